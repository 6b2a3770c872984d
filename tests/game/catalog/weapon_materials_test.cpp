// WeaponMaterials: kinds, the shared materials by name, the palette fix, and the shipped M40 model's
// surfaces.
#include "game/catalog/weapon_materials.h"

#include "engine/io/gltf_document.h"
#include "engine/render/material.h"
#include "engine/render/primitive_mesh.h"
#include "engine/render/texture.h"
#include "engine/scene/geometry_instance_3d.h"
#include "engine/scene/model_scene.h"
#include "engine/scene/node_3d.h"
#include "game/catalog/game_package.h"
#include "tests/support/package_dir.h"

#include <gtest/gtest.h>

namespace game {
namespace {

using engine::StandardMaterial3D;

// WeaponMaterials is reached through static calls, so what one test caches could still be there
// for the next. Resetting before and after each test keeps the pointer comparisons below
// independent of the order in which tests run.
class WeaponMaterialsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        set_game_package_dir(engine::test::test_package_dir());
        WeaponMaterials::reset();
    }
    void TearDown() override { WeaponMaterials::reset(); }
};

// The match is exact and case-sensitive: "Color" is a palette name, while "color" falls to
// KIND_OTHER. An empty name counts as palette.
TEST_F(WeaponMaterialsTest, KindsByName)
{
    const struct
    {
        const char* name;
        int kind;
    } cases[] = {{"Color", WeaponMaterials::KIND_PALETTE}, {"Metal", WeaponMaterials::KIND_PALETTE},
                 {"", WeaponMaterials::KIND_PALETTE},      {"Glass", WeaponMaterials::KIND_OTHER},
                 {"Laser", WeaponMaterials::KIND_OTHER},   {"color", WeaponMaterials::KIND_OTHER}};
    for (const auto& c : cases)
    {
        EXPECT_EQ(WeaponMaterials::kind_of(c.name), c.kind) << c.name;
    }
}

TEST_F(WeaponMaterialsTest, ByNameSharesOneMaterialPerName)
{
    const auto color = WeaponMaterials::palette();
    ASSERT_TRUE(color);
    // These compare object addresses, not contents. All three palette names must lead to the one
    // shared material, so two equal copies would fail here.
    EXPECT_EQ(WeaponMaterials::by_name("Color").get(), color.get());
    EXPECT_EQ(WeaponMaterials::by_name("Metal").get(), color.get());
    EXPECT_EQ(WeaponMaterials::by_name("").get(), color.get());
    EXPECT_EQ(color->resource_name(), "Color");
    EXPECT_TRUE(color->albedo_texture) << "the palette texture is in the package";
    EXPECT_EQ(color->cull_mode, StandardMaterial3D::CullMode::BACK);
    EXPECT_DOUBLE_EQ(color->roughness, 0.5);

    // A name with no look of its own still gets a separate material under that name, which borrows
    // the palette texture. The second lookup must return the same object instead of building
    // another.
    const auto odd = WeaponMaterials::by_name("Griffband");
    EXPECT_EQ(odd->resource_name(), "Griffband");
    EXPECT_EQ(odd->albedo_texture, color->albedo_texture);
    EXPECT_EQ(WeaponMaterials::by_name("Griffband").get(), odd.get());

    const auto glass = WeaponMaterials::by_name("Glass");
    EXPECT_EQ(glass->transparency, StandardMaterial3D::Transparency::ALPHA);
    EXPECT_DOUBLE_EQ(glass->albedo_color.a, 0.5);
    // Sight_Glass is not an alias of Glass: it has no albedo texture and carries its own metallic
    // and roughness values.
    const auto sight = WeaponMaterials::by_name("Sight_Glass");
    EXPECT_FALSE(sight->albedo_texture);
    EXPECT_DOUBLE_EQ(sight->metallic, 0.96);
    EXPECT_DOUBLE_EQ(sight->roughness, 0.33);
    const auto laser = WeaponMaterials::by_name("Laser");
    EXPECT_EQ(laser->shading_mode, StandardMaterial3D::ShadingMode::UNSHADED);
    EXPECT_TRUE(laser->emission_enabled);
    EXPECT_TRUE(laser->emission_texture);
    const auto small = WeaponMaterials::by_name("Sight_Crosshair_Small");
    const auto big = WeaponMaterials::by_name("Sight_Crosshair_Big");
    EXPECT_TRUE(small->albedo_texture);
    // Both crosshair sizes are textured, and the textures must differ. Otherwise the two names
    // would be indistinguishable by texture.
    EXPECT_NE(small->albedo_texture, big->albedo_texture);
    EXPECT_DOUBLE_EQ(WeaponMaterials::by_name("Emissive")->emission_energy_multiplier, 2.0);
}

/// A mesh node with one surface per (material name, textured) entry; "-" stands for no material.
std::unique_ptr<engine::MeshInstance3D>
surfaces_node(const std::vector<std::pair<std::string, bool>>& surfaces)
{
    auto mesh = std::make_shared<engine::Mesh>();
    auto tex = engine::Texture2D::create_from_image(engine::Image(2, 2, engine::Image::Format::RGBA8));
    for (const auto& [name, textured] : surfaces)
    {
        engine::SurfaceArrays a;
        a.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
        // The pointer stays null for "-", so the surface is added with no material at all. That is
        // a different case from a material whose name is empty, and the textured flag has no
        // effect on it.
        std::shared_ptr<engine::Material> m;
        if (name != "-")
        {
            auto sm = std::make_shared<StandardMaterial3D>();
            sm->set_resource_name(name);
            if (textured)
            {
                sm->albedo_texture = tex;
            }
            m = sm;
        }
        mesh->add_surface(engine::PrimitiveType::TRIANGLES, a, m);
    }
    auto node = std::make_unique<engine::MeshInstance3D>("M");
    node->set_mesh(mesh);
    return node;
}

// A surface is overridden only when it has no texture of its own and either has no material or has
// a palette name. The six entries cover each side of that rule.
TEST_F(WeaponMaterialsTest, ApplyPaletteFixesOnlyUntexturedPaletteSurfaces)
{
    engine::Node3D root("Root");
    // The root takes ownership of the child and hands back a plain pointer, which stays usable
    // while root lives. The mesh sits two levels below the root, so apply_palette has to walk the
    // tree and not just look at direct children.
    auto* child = static_cast<engine::Node3D*>(root.add_child(std::make_unique<engine::Node3D>("Arm")));
    auto* mi = static_cast<engine::MeshInstance3D*>(child->add_child(surfaces_node({{"Color", true},
                                                                                    {"Color", false},
                                                                                    {"-", false},
                                                                                    {"Metal", false},
                                                                                    {"Glass", false},
                                                                                    {"Laser", false}})));
    WeaponMaterials::apply_palette(&root);
    const auto palette = WeaponMaterials::palette();
    EXPECT_EQ(mi->get_surface_override_material(0), nullptr) << "own texture stays";
    // Surface 1 has the same name as surface 0 and lacks only the texture, so the texture alone
    // decides between them. The override must be the shared palette object itself, not a copy.
    EXPECT_EQ(mi->get_surface_override_material(1).get(), palette.get());
    EXPECT_EQ(mi->get_surface_override_material(2).get(), palette.get());
    EXPECT_EQ(mi->get_surface_override_material(3).get(), palette.get());
    // Glass and Laser are untextured too, but their kind is KIND_OTHER, so apply_palette leaves
    // them without an override.
    EXPECT_EQ(mi->get_surface_override_material(4), nullptr);
    EXPECT_EQ(mi->get_surface_override_material(5), nullptr);
}

TEST_F(WeaponMaterialsTest, M40ModelHasNoNearWhiteUntexturedSurface)
{
    const auto file = game_package_file("assets/weapons/m40_rifle.glb");
    ASSERT_TRUE(file);
    const engine::GltfReadResult read = engine::load_gltf_file(*file);
    ASSERT_TRUE(read.ok) << read.message;
    const auto model = engine::ModelScene::from_document(read.document, "m40_rifle");
    // Without this check a model with no meshes would skip the loop and pass without testing
    // anything.
    ASSERT_FALSE(model->meshes().empty());
    for (const auto& mesh : model->meshes())
    {
        for (int s = 0; s < mesh->surface_count(); ++s)
        {
            // The cast gives null both for a surface without a material and for a material of
            // another type. Both are skipped below, as are textured surfaces, whose base colour is
            // not judged here.
            const auto* m = dynamic_cast<const StandardMaterial3D*>(mesh->surface_get_material(s).get());
            if (m == nullptr || m->albedo_texture)
            {
                continue;
            }
            const engine::Color c = m->albedo_color;
            // All three channels must exceed 0.97 for a surface to fail. A colour of (0.98, 0.98,
            // 0.98) fails, while (1.0, 1.0, 0.9) passes because blue is below the limit.
            EXPECT_FALSE(c.r > 0.97 && c.g > 0.97 && c.b > 0.97) << mesh->resource_name() << " surface " << s;
        }
    }
}

}  // namespace
}  // namespace game
