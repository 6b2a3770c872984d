// WeaponBuilder: assemblies of the shipped catalog against the complete models, every slot and choice, the
// scope lens and eye, the reflex glass, groups, the overlay, the rear caps, single parts and bad files.
#include "game/catalog/weapon_builder.h"

#include "engine/io/file_access.h"
#include "engine/render/material.h"
#include "engine/scene/geometry_instance_3d.h"
#include "engine/scene/model_scene.h"
#include "engine/scene/node_3d.h"
#include "game/catalog/game_package.h"
#include "game/catalog/reflex_sight.h"
#include "game/catalog/weapon_materials.h"
#include "game/catalog/weapon_registry.h"
#include "tests/support/log_capture.h"
#include "tests/support/package_dir.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <functional>

namespace game {
namespace {

using engine::AABB;
using engine::MeshInstance3D;
using engine::Node;
using engine::Node3D;
using engine::Transform3D;
using engine::Vector3;

// Drops what the five catalog classes hold statically. Both fixtures set the package directory
// first and reset afterwards, so nothing loaded from the previous directory is carried into the
// next test.
void reset_all()
{
    WeaponRegistry::reset();
    AttachmentCatalog::reset();
    WeaponBuilder::reset();
    WeaponMaterials::reset();
    ReflexSight::reset();
}

// Base fixture for the whole file. Each test starts from the shipped package with cleared catalog
// state, so no test depends on models, materials or warnings that an earlier one left behind.
class WeaponBuilderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        set_game_package_dir(engine::test::test_package_dir());
        reset_all();
    }
    // Sets the directory again because a derived fixture may have pointed it at a temporary one.
    // GoogleTest calls this before it destroys the fixture object, so the switch happens while
    // that directory member still exists.
    void TearDown() override
    {
        set_game_package_dir(engine::test::test_package_dir());
        reset_all();
    }
};

/// Every mesh below `node` with its transform relative to `node`'s parent frame given as `xf`.
void each_mesh(const Node* node, const Transform3D& xf,
               const std::function<void(const MeshInstance3D&, const Transform3D&)>& visit)
{
    // `xf` already places this node, so it goes to the visitor unchanged. Callers start with the
    // identity, which leaves the root's own transform out of the result. Nodes without a mesh are
    // passed over, but their children are still walked.
    if (const auto* mi = dynamic_cast<const MeshInstance3D*>(node); mi != nullptr && mi->mesh())
    {
        visit(*mi, xf);
    }
    for (const auto& child : node->children())
    {
        // A child without a transform of its own hands the parent's on, so meshes below it keep
        // their place. With plain shifts, a child at z = 1 holding a mesh node at z = 0.5 gives a
        // visit at z = 1.5.
        const auto* c3 = dynamic_cast<const Node3D*>(child.get());
        each_mesh(child.get(), c3 != nullptr ? xf * c3->transform() : xf, visit);
    }
}

/// The box over every mesh node below (and at) the root, in the root's own frame.
AABB box_of(const Node3D& root)
{
    AABB box;
    // Tells the first box from later ones. Merging the first mesh into the default box instead
    // would stretch the result towards that box's position. A tree without meshes returns the
    // default box.
    bool any = false;
    each_mesh(&root, Transform3D::IDENTITY, [&](const MeshInstance3D& mi, const Transform3D& xf) {
        const AABB b = xf * mi.mesh()->get_aabb();
        box = any ? box.merge(b) : b;
        any = true;
    });
    return box;
}

bool has_material_prefix(const Node3D& root, std::string_view prefix)
{
    bool found = false;
    each_mesh(&root, Transform3D::IDENTITY, [&](const MeshInstance3D& mi, const Transform3D&) {
        for (int s = 0; s < mi.mesh()->surface_count(); ++s)
        {
            // Both the material in effect on the node and the one stored in the mesh are examined,
            // so an override cannot hide a forbidden material underneath it. Either may be null,
            // which the check below skips.
            const auto m = mi.get_active_material(s);
            const auto own = mi.mesh()->surface_get_material(s);
            for (const auto& x : {m, own})
            {
                // `rfind` with start position 0 can match only at the beginning of the name, so
                // this is a prefix test and not a search.
                if (x && x->resource_name().rfind(prefix, 0) == 0)
                {
                    found = true;
                }
            }
        }
    });
    return found;
}

// Selects one part and leaves the other slots to `normalize`. They are not simply empty: sr1 with
// only a muzzle part chosen still gets its default scope, which a test below relies on.
AttachmentSelection with(std::string_view wid, std::string slot, std::string part)
{
    return AttachmentCatalog::normalize(wid, {{std::move(slot), std::move(part)}});
}

TEST_F(WeaponBuilderTest, DefaultAssemblyMatchesTheCompleteModel)
{
    // Counts the weapons really compared. Without it, a catalog that is empty or holds only
    // overlays would pass with no comparison made.
    int checked = 0;
    for (const std::string& wid : AttachmentCatalog::weapon_ids())
    {
        // An overlay holds just the chosen parts and no base model, so its box cannot match that
        // of a complete weapon.
        if (AttachmentCatalog::is_overlay(wid))
        {
            continue;
        }
        const auto def = WeaponRegistry::get_def(wid);
        ASSERT_TRUE(def) << wid;
        const auto built = WeaponBuilder::build(wid, AttachmentCatalog::normalize(wid, {}));
        ASSERT_TRUE(built && built->root) << wid;
        const auto complete = WeaponBuilder::cached_model(def->model_path);
        ASSERT_TRUE(complete) << def->model_path;
        const AABB a = box_of(*built->root);
        // The instantiated tree is a temporary that lives until the end of this statement. That is
        // long enough, because `box_of` returns its box by value.
        const AABB b = box_of(*complete->instantiate());
        // The bound is the diagonal of a cube with 0.01 sides, about 0.0173. The axis checks that
        // follow are stricter and also show which axis is off. Corner and end are both checked, so
        // a shifted box and a wrongly sized one are both caught.
        EXPECT_LE((a.position - b.position).length(), 0.01 * std::sqrt(3.0)) << wid;
        EXPECT_NEAR(a.position.x, b.position.x, 0.01) << wid;
        EXPECT_NEAR(a.position.y, b.position.y, 0.01) << wid;
        EXPECT_NEAR(a.position.z, b.position.z, 0.01) << wid;
        EXPECT_NEAR(a.end().x, b.end().x, 0.01) << wid;
        EXPECT_NEAR(a.end().y, b.end().y, 0.01) << wid;
        EXPECT_NEAR(a.end().z, b.end().z, 0.01) << wid;
        ++checked;
    }
    EXPECT_GT(checked, 0);
}

TEST_F(WeaponBuilderTest, EverySlotAndChoiceBuilds)
{
    for (const std::string& wid : AttachmentCatalog::weapon_ids())
    {
        for (const std::string& slot : AttachmentCatalog::slot_ids(wid))
        {
            for (const std::string& part : AttachmentCatalog::choices(wid, slot))
            {
                const AttachmentSelection sel = with(wid, slot, part);
                const auto built = WeaponBuilder::build(wid, sel);
                ASSERT_TRUE(built && built->root) << wid << " " << slot << "=" << part;
                const bool overlay = AttachmentCatalog::is_overlay(wid);
                EXPECT_EQ(built->root->name(), overlay ? "AttachOverlay" : "Model");
                // An overlay may rightly have no children when nothing is chosen, so only full
                // weapons must have some.
                if (!overlay)
                {
                    EXPECT_GT(built->root->get_child_count(), 0) << wid << " " << slot << "=" << part;
                }
                // The emptiness test comes first, so the catalog is not asked for a part with an
                // empty id when a slot's choice is to have none.
                const bool zoom = !part.empty() && AttachmentCatalog::part(part).get("zoom", false).as_bool();
                if (slot == "sight" && zoom)
                {
                    EXPECT_TRUE(built->has_scope) << wid << " " << part;
                    EXPECT_NE(built->root->find_child("M40_ScopeLensR"), nullptr) << wid << " " << part;
                }
                if (slot == "muzzle" && part.rfind("muzzle_suppressor", 0) == 0)
                {
                    EXPECT_GT(built->muzzle_len, 0.1) << wid << " " << part;
                }
            }
        }
    }
}

TEST_F(WeaponBuilderTest, Ar1SuppressorKeepsBoltAndMagazineApart)
{
    // The third argument names the groups that must stay nodes of their own, so they can move
    // separately. The remaining geometry is expected in the single node `WeaponMesh`.
    const auto built =
        WeaponBuilder::build("ar1", with("ar1", "muzzle", "muzzle_suppressor_01"), {"ar1_bolt", "ar1_mag"});
    ASSERT_TRUE(built);
    const Node* bolt = built->root->find_child("ar1_bolt");
    const Node* mag = built->root->find_child("ar1_mag");
    ASSERT_NE(bolt, nullptr);
    ASSERT_NE(mag, nullptr);
    EXPECT_GT(bolt->get_child_count(), 0);
    EXPECT_GT(mag->get_child_count(), 0);
    EXPECT_NE(built->root->find_child("WeaponMesh"), nullptr);
    EXPECT_GT(built->muzzle_len, 0.1);
    EXPECT_FALSE(built->has_scope);
    const auto* merged = built->root->find_child<MeshInstance3D>("WeaponMesh");
    ASSERT_TRUE(merged->mesh());
    // One surface shows that the pieces were merged. Comparing pointers requires the shared
    // palette object itself; an equal copy would fail.
    EXPECT_EQ(merged->mesh()->surface_count(), 1);
    EXPECT_EQ(merged->mesh()->surface_get_material(0).get(), WeaponMaterials::palette().get());
}

TEST_F(WeaponBuilderTest, ScopeLensAndEye)
{
    const auto built = WeaponBuilder::build("ar1", with("ar1", "sight", "sight_10"));
    ASSERT_TRUE(built);
    ASSERT_TRUE(built->has_scope);
    const auto* lens = built->root->find_child<MeshInstance3D>("M40_ScopeLensR");
    ASSERT_NE(lens, nullptr);
    // The lens mesh must be centred on its own origin and its node unrotated. The node's position
    // is then the lens centre, which the distance check below depends on.
    const AABB lens_box = lens->mesh()->get_aabb();
    EXPECT_NEAR(lens_box.size.x, WeaponBuilder::SCOPE_LENS_DIAMETER, 1e-6);
    EXPECT_NEAR(lens_box.get_center().length(), 0.0, 1e-6);
    EXPECT_TRUE(lens->transform().basis.is_equal_approx(engine::Basis::IDENTITY));
    // The eye lies 46 mm behind the lens on the same axis and looks toward the muzzle (+Z of the model).
    const Vector3 d = lens->position() - built->scope_eye.origin;
    EXPECT_NEAR(d.z, WeaponBuilder::SCOPE_EYE_BACK + WeaponBuilder::SCOPE_LENS_INSET, 1e-6);
    EXPECT_NEAR(d.x, 0.0, 1e-6);
    EXPECT_NEAR(d.y, 0.0, 1e-6);
    // The view direction is the negated Z axis of the eye's basis. A dot product above 0.9999
    // allows a deviation of roughly 0.8 degrees from the model's +Z.
    EXPECT_GT((-built->scope_eye.basis.z).dot(Vector3{0, 0, 1}), 0.9999);

    const auto comp = WeaponBuilder::build("sr1", with("sr1", "muzzle", "muzzle_compensator_01"));
    ASSERT_TRUE(comp);
    EXPECT_TRUE(comp->has_scope) << "sr1 keeps its default scope";
    EXPECT_NE(comp->root->find_child("M40_ScopeLensR"), nullptr);
    // Replacing the scope with a sight that has no zoom must remove all three traces of it: the
    // flag, the lens node and the eye, which falls back to the identity.
    const auto dot = WeaponBuilder::build("sr1", with("sr1", "sight", "sight_collimator"));
    ASSERT_TRUE(dot);
    EXPECT_FALSE(dot->has_scope);
    EXPECT_EQ(dot->root->find_child("M40_ScopeLensR"), nullptr);
    EXPECT_TRUE(dot->scope_eye.is_equal_approx(Transform3D::IDENTITY));
}

TEST_F(WeaponBuilderTest, CollimatorGlassHasTheDotMaterialOffAndNoCrosshair)
{
    const auto built = WeaponBuilder::build("sr1", with("sr1", "sight", "sight_collimator"));
    ASSERT_TRUE(built);
    ASSERT_NE(built->reflex_glass, nullptr);
    EXPECT_EQ(built->reflex_glass->name(), "sight_collimator_Glass");
    EXPECT_EQ(built->reflex_glass->parent(), built->root.get());
    EXPECT_EQ(built->reflex_part, "sight_collimator");
    ASSERT_TRUE(built->reflex_glass->mesh());
    EXPECT_EQ(built->reflex_glass->mesh()->surface_count(), 1);
    // The dot material sits on the node as a surface override, so it is read from there and not
    // from the mesh.
    const auto* mat = dynamic_cast<const engine::ShaderMaterial*>(
        built->reflex_glass->get_surface_override_material(0).get());
    ASSERT_NE(mat, nullptr);
    ASSERT_TRUE(mat->shader()) << "shaders/reflex_dot is in the package";
    const engine::ShaderValue enabled = mat->get_shader_parameter("dot_enabled");
    // The type is asserted first because `std::get` throws if the variant holds something other
    // than a bool.
    ASSERT_TRUE(std::holds_alternative<bool>(enabled));
    EXPECT_FALSE(std::get<bool>(enabled));
    EXPECT_FALSE(has_material_prefix(*built->root, "Sight_Crosshair"));
    const auto part = WeaponBuilder::build_part("sight_collimator");
    EXPECT_EQ(part->name(), "Part_sight_collimator");
    EXPECT_GT(part->get_child_count(), 0);
    EXPECT_FALSE(has_material_prefix(*part, "Sight_Crosshair"));
    // A loose part keeps the plain glass.
    bool shader_glass = false;
    each_mesh(part.get(), Transform3D::IDENTITY, [&](const MeshInstance3D& mi, const Transform3D&) {
        for (int s = 0; s < mi.mesh()->surface_count(); ++s)
        {
            shader_glass |=
                dynamic_cast<const engine::ShaderMaterial*>(mi.get_active_material(s).get()) != nullptr;
        }
    });
    EXPECT_FALSE(shader_glass);
    // A sight that is not a reflex sight keeps its painted crosshair.
    const auto scope = WeaponBuilder::build_part("sight_10");
    EXPECT_GT(WeaponBuilder::part_box(scope.get()).size.z, 0.0);
    EXPECT_FALSE(WeaponBuilder::build("sr1", AttachmentCatalog::normalize("sr1", {}))->reflex_glass);
}

TEST_F(WeaponBuilderTest, OverlayHoldsOnlyTheChosenParts)
{
    const auto built = WeaponBuilder::build(
        "m40", AttachmentCatalog::normalize(
                   "m40", {{"muzzle", "muzzle_suppressor_01"}, {"bar_bottom", "foregrip_vertical_01"}}));
    ASSERT_TRUE(built);
    EXPECT_EQ(built->root->name(), "AttachOverlay");
    EXPECT_GT(built->root->get_child_count(), 0);
    EXPECT_GT(built->muzzle_len, 0.103);
    // No base model: every mesh lies near the muzzle or the fore grip of the overlay frame (barrel along -Z).
    const AABB box = box_of(*built->root);
    // The far end of the box on Z is the part nearest the shooter. Requiring it below -0.1 puts
    // every mesh ahead of that plane; a base model reaching back to the origin would fail.
    EXPECT_LT(box.end().z, -0.1);
    // Two different empty results: a known overlay with nothing chosen gives a root without
    // children, while an id absent from the catalog gives no value at all.
    const auto empty = WeaponBuilder::build("m40", AttachmentCatalog::normalize("m40", {}));
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->root->get_child_count(), 0);
    EXPECT_FALSE(WeaponBuilder::build("knife1", {}).has_value()) << "no catalog entry";
}

TEST_F(WeaponBuilderTest, RearCapThresholds)
{
    // Rear end at z = 0.1; each case is one triangle beside a long side wall that fixes the rear end.
    const struct
    {
        // Together the cases bracket two limits. A flat triangle 10 mm from the rear end is
        // removed and one 16 mm away stays; a depth of 0.9 mm still counts as flat and 1 mm does
        // not.
        const char* what;
        double z0, z1;  ///< Z of the triangle's corners (two at z0, one at z1)
        bool stripped;
    } cases[] = {
        {"flat 10 mm in front", 0.110, 0.110, true},  {"flat at the end", 0.100, 0.100, true},
        {"flat 16 mm in front", 0.116, 0.116, false}, {"1 mm deep", 0.100, 0.101, false},
        {"0.9 mm deep", 0.100, 0.1009, true},
    };
    for (const auto& c : cases)
    {
        engine::SurfaceArrays a;
        a.vertices = {{0, 0, 0.1},  {0, 1, 0.1},  {0, 0, 0.5},  // the wall, 400 mm deep
                      {0, 0, c.z0}, {1, 0, c.z0}, {0, 1, c.z1}};
        a.indices = {0, 1, 2, 3, 4, 5};
        // The wall spans z = 0.1 to 0.5, so it is never flat and always survives. A stripped case
        // therefore goes from 6 indices to 3, and the removed triangle's vertices remain
        // unreferenced.
        EXPECT_EQ(WeaponBuilder::strip_rear_caps(a), c.stripped ? 1 : 0) << c.what;
        EXPECT_EQ(a.indices.size(), c.stripped ? 3u : 6u) << c.what;
        EXPECT_EQ(a.vertices.size(), 6u) << "vertex arrays stay";
    }
    // This triangle is flat and lies at the rear end, yet nothing is removed, because there are no
    // indices to take out.
    engine::SurfaceArrays unindexed;
    unindexed.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    EXPECT_EQ(WeaponBuilder::strip_rear_caps(unindexed), 0);
}

TEST_F(WeaponBuilderTest, PartBox)
{
    // The shift by 1 along Z shows that the given transform reaches the measured box: the centre
    // must lie beyond 0.9.
    const auto part =
        WeaponBuilder::build_part("muzzle_suppressor_01", Transform3D{engine::Basis::IDENTITY, {0, 0, 1}});
    const AABB box = WeaponBuilder::part_box(part.get());
    EXPECT_GT(box.size.z, 0.1);
    EXPECT_GT(box.get_center().z, 0.9);
    // An unknown part id must give a zero box at the origin instead of failing.
    const AABB none = WeaponBuilder::part_box(WeaponBuilder::build_part("kein_teil").get());
    EXPECT_EQ(none.size, Vector3{});
    EXPECT_EQ(none.position, Vector3{});
}

/// A package of its own: the shipped catalog and definitions with chosen piece files missing or broken.
class BrokenPieceTest : public WeaponBuilderTest
{
protected:
    void SetUp() override
    {
        WeaponBuilderTest::SetUp();
        const std::string src = engine::test::test_package_dir();
        for (const char* rel :
             {"assets/weapons/attach/catalog.json", "assets/weapons/attach/glb/ar1_base.glb",
              "assets/weapons/attach/glb/ar1_bolt.glb"})
        {
            const auto bytes = engine::read_file(src + "/" + rel);
            // A fatal failure here ends the setup, and GoogleTest then skips the test body, so no
            // test runs on a half-copied package.
            ASSERT_TRUE(bytes.ok) << rel;
            std::string data = bytes.data;
            if (std::string_view(rel).find("ar1_base") != std::string_view::npos)
            {
                // Half the bytes remain, so the file exists but cannot be loaded. This is a
                // different case from a missing file.
                data.resize(data.size() / 2);  // truncated
            }
            ASSERT_TRUE(engine::make_dirs(dir.path() + "/assets/weapons/attach/glb").ok);
            ASSERT_TRUE(engine::write_file_atomic(dir.path() + "/" + rel, data).ok);
        }
        // The switch comes last, once all files are written, and the reset makes the builder read
        // from the new directory.
        set_game_package_dir(dir.path());
        reset_all();
    }
    engine::test::TempDir dir;
};

TEST_F(BrokenPieceTest, MissingPiecesWarnOnceAndBrokenOnesAreSkipped)
{
    engine::test::LogCapture log;
    const auto a =
        WeaponBuilder::build("ar1", AttachmentCatalog::normalize("ar1", {}), {"ar1_bolt", "ar1_mag"});
    ASSERT_TRUE(a);
    // The truncated base gives no mesh; the bolt group is there; every other piece is missing.
    EXPECT_NE(a->root->find_child("ar1_bolt"), nullptr);
    EXPECT_EQ(a->root->find_child("ar1_mag"), nullptr);
    // The count is kept for the second build, which must not raise it.
    const size_t missing = log.count("WeaponBuilder: Teil fehlt: ");
    EXPECT_GT(missing, 0u);
    EXPECT_EQ(log.count("Teil fehlt: " + dir.path() + "/assets/weapons/attach/glb/ar1_base.glb"), 0u)
        << "a broken file is skipped without that message";
    // This build asks for the same piece files again but without separate groups, so the warning
    // is shown to depend on the file and not on the kind of build.
    const auto b = WeaponBuilder::build("ar1", AttachmentCatalog::normalize("ar1", {}));
    ASSERT_TRUE(b);
    EXPECT_EQ(log.count("WeaponBuilder: Teil fehlt: "), missing) << "once per file";
}

}  // namespace
}  // namespace game
