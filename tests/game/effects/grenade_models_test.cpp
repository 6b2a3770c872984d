// GrenadeModels: the catalog, the generated models with their shared material, and the silent fallbacks.
#include "game/effects/grenade_models.h"

#include "engine/render/material.h"
#include "engine/render/primitive_mesh.h"
#include "engine/scene/geometry_instance_3d.h"
#include "engine/scene/node_3d.h"
#include "game/weapons/weapon_node.h"
#include "tests/game/effects/effects_test_util.h"
#include "tests/support/log_capture.h"

#include <algorithm>
#include <functional>

namespace game {
namespace {

using engine::Vector3;

/// Every mesh node of a subtree.
std::vector<const engine::MeshInstance3D*> meshes_of(const engine::Node* root)
{
    std::vector<const engine::MeshInstance3D*> out;
    // Held in a std::function because the lambda calls itself and needs a name to capture. The
    // root is tested as well, and a parent comes before its children.
    std::function<void(const engine::Node*)> walk = [&](const engine::Node* node) {
        if (const auto* mesh = dynamic_cast<const engine::MeshInstance3D*>(node))
        {
            out.push_back(mesh);
        }
        for (int i = 0; i < node->get_child_count(); ++i)
        {
            walk(node->get_child(i));
        }
    };
    walk(root);
    return out;
}

// Adds nothing to the shared fixture; it only gives these tests a suite of their own.
class GrenadeModelsTest : public test::EffectsTreeTest
{
};

TEST_F(GrenadeModelsTest, CatalogLookups)
{
    struct Case
    {
        const char* id;
        const char* kind;
        const char* label;
        bool pin;
    };
    // "mine1" and "turbo" stand for ids outside the catalog: their kind is empty, the label falls
    // back to the id and there is no pin. "bomb" is in the catalog and still has no pin.
    const Case cases[] = {
        {"he1", "he", "Splitter", true},         {"he2", "he", "Splitter leicht", true},
        {"bomb", "he", "Bombe", false},          {"blend1", "blend", "Blend", true},
        {"blend2", "blend", "Blend kurz", true}, {"smoke1", "smoke", "Rauch", true},
        {"smoke2", "smoke", "Nebel", true},      {"mine1", "", "mine1", false},
        {"turbo", "", "turbo", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.id);
        // An empty kind in the table doubles as the mark for an unknown id, so no separate column
        // is needed.
        EXPECT_EQ(GrenadeModels::known(c.id), *c.kind != '\0');
        EXPECT_EQ(GrenadeModels::kind_of(c.id), c.kind);
        EXPECT_EQ(GrenadeModels::label_of(c.id), c.label);
        EXPECT_EQ(GrenadeModels::has_pin(c.id), c.pin);
    }
    EXPECT_EQ(GrenadeModels::pin_offset("blend2"), (Vector3{0.0201, 0.0489, 0.0304}));
    // An unknown id gives a zero offset and not an error, so callers can ask without checking
    // first.
    EXPECT_EQ(GrenadeModels::pin_offset("turbo"), Vector3{});
    EXPECT_EQ(GrenadeModels::POUCH_ORDER.size(), GrenadeModels::TABLE.size());
    for (std::string_view id : GrenadeModels::POUCH_ORDER)
    {
        EXPECT_TRUE(GrenadeModels::known(id)) << id;
    }
}

TEST_F(GrenadeModelsTest, GeneratedBodiesShareTheMaterialAndCastNoShadow)
{
    const std::shared_ptr<engine::Material> material = GrenadeModels::shared_material();
    // Asserted before the loop, since with a null material the comparison of the overrides would
    // say nothing about sharing.
    ASSERT_NE(material, nullptr) << "grenade_color.json fehlt im Paket";
    for (const GrenadeModels::Entry& entry : GrenadeModels::TABLE)
    {
        SCOPED_TRACE(std::string(entry.id));
        std::unique_ptr<engine::Node3D> body = GrenadeModels::body(entry.id);
        ASSERT_NE(body, nullptr);
        EXPECT_EQ(body->name(), "Body");
        const std::vector<const engine::MeshInstance3D*> meshes = meshes_of(body.get());
        ASSERT_FALSE(meshes.empty());
        for (const engine::MeshInstance3D* mesh : meshes)
        {
            EXPECT_EQ(mesh->material_override(), material);
            EXPECT_EQ(mesh->cast_shadow(), engine::GeometryInstance3D::ShadowCasting::OFF);
            // The fallback body is a sphere, so finding one here would mean that the generated
            // model was not used.
            EXPECT_EQ(dynamic_cast<const engine::SphereMesh*>(mesh->mesh().get()), nullptr) << "Ersatzkugel";
        }
        const engine::AABB extent = WeaponNode::mesh_extent(body.get(), body->transform());
        // The longest side must lie between 8 and 30 cm, which catches a model built in the wrong
        // unit or scale.
        const double longest = std::max({extent.size.x, extent.size.y, extent.size.z});
        EXPECT_GE(longest, 0.08);
        EXPECT_LE(longest, 0.3);
        std::unique_ptr<engine::Node3D> pin = GrenadeModels::pin(entry.id);
        // A pin exists exactly when the catalog entry names one; a null result is normal for the
        // others.
        EXPECT_EQ(pin != nullptr, !entry.pin.empty());
        if (pin)
        {
            EXPECT_EQ(pin->name(), "Pin");
        }
    }
    // Each file is looked up once, also when asked again.
    const int looked_up = GrenadeModels::lookups();
    (void)GrenadeModels::body("he1");
    (void)GrenadeModels::pin("he1");
    EXPECT_EQ(GrenadeModels::lookups(), looked_up);
}

TEST_F(GrenadeModelsTest, FallbacksWithoutALogLine)
{
    // The package is made from an empty list, so the models cannot be found. It is a named object
    // so that it lasts through both rounds.
    test::SoundPackage empty({});
    engine::test::LogCapture log;
    // The second round must give the same results from the remembered misses as the first gave
    // from real lookups.
    for (int round = 0; round < 2; ++round)
    {
        std::unique_ptr<engine::Node3D> body = GrenadeModels::body("he1");
        ASSERT_NE(body, nullptr);
        EXPECT_EQ(body->name(), "Body");
        const auto* sphere = dynamic_cast<const engine::MeshInstance3D*>(body.get());
        ASSERT_NE(sphere, nullptr);
        const auto* mesh = dynamic_cast<const engine::SphereMesh*>(sphere->mesh().get());
        ASSERT_NE(mesh, nullptr);
        EXPECT_DOUBLE_EQ(mesh->radius(), 0.04);
        // The height is twice the radius, which makes the mesh a true ball 8 cm across.
        EXPECT_DOUBLE_EQ(mesh->height(), 0.08);
        EXPECT_EQ(GrenadeModels::pin("he1"), nullptr);
        EXPECT_EQ(GrenadeModels::pin("bomb"), nullptr);
        // An id outside the catalog still gets a body, so a caller always has a node to show here,
        // while pin and material may be null.
        EXPECT_EQ(GrenadeModels::body("turbo")->name(), "Body");
        EXPECT_EQ(GrenadeModels::shared_material(), nullptr);
    }
    // The misses are remembered: body and pin of "he1", the body of "bomb" is never asked.
    EXPECT_EQ(GrenadeModels::lookups(), 2);
    EXPECT_TRUE(log.all().empty());
}

}  // namespace
}  // namespace game
