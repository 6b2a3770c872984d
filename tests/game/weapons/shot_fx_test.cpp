// Tests for the shot effects pool: flashes with their light, impacts, shot sounds, shared resources.
#include "engine/render/material.h"
#include "engine/render/texture.h"
#include "engine/scene/camera_3d.h"
#include "engine/scene/geometry_instance_3d.h"
#include "engine/scene/light_3d.h"
#include "game/weapons/shot_fx.h"
#include "tests/game/weapons/weapon_test_util.h"

#include <gtest/gtest.h>

#include <functional>

namespace game::test {
namespace {

using engine::Basis;
using engine::Transform3D;
using engine::Vector3;

/// A fresh tree per case, on the build's package.
struct FxScene
{
    // Weapon data is reset both here and in the destructor, so a case does not start from what the
    // previous one loaded. The harness is a member and outlives the destructor's body, so the
    // second reset runs while the tree still exists.
    FxScene()
    {
        reset_weapon_data();
        harness.tree().extension<engine::ResourceCache>().set_package_dir(engine::test::test_package_dir());
    }
    ~FxScene() { reset_weapon_data(); }

    engine::test::TreeHarness harness;
    // The first call makes the pool and later calls return the same one, so a case can ask for it
    // again at any point without holding a pointer.
    ShotFX* pool() { return ShotFX::pool_for(&harness.tree()); }
    static Transform3D at(const Vector3& p) { return Transform3D{Basis::IDENTITY, p}; }
    /// The shown flash quads.
    std::vector<engine::MeshInstance3D*> shown_flashes()
    {
        std::vector<engine::MeshInstance3D*> out;
        for (int i = 0; i < ShotFX::MAX_FLASHES; ++i)
        {
            // The quads are found by their node names, Flash0 upwards, so this list shows what is
            // really visible and can be compared with the pool's own counters.
            auto* quad = pool()->find_child<engine::MeshInstance3D>("Flash" + std::to_string(i));
            if (quad != nullptr && quad->is_visible())
            {
                out.push_back(quad);
            }
        }
        return out;
    }
};

TEST(ShotFXTest, EdgeCases)
{
    // A row is a name and a function on its own scene. An ASSERT that fails inside the function
    // leaves just that function, so the rows after it still run.
    struct Case
    {
        const char* name;
        std::function<void(FxScene&)> run;
    };
    const Case cases[] = {
        {"pool_for makes one pool under the root",
         [](FxScene& t) {
             ShotFX* p = t.pool();
             ASSERT_NE(p, nullptr);
             EXPECT_EQ(p->name(), ShotFX::NODE_NAME);
             EXPECT_EQ(p->parent(), t.harness.root());
             EXPECT_EQ(t.pool(), p);
             EXPECT_EQ(ShotFX::pool_for(nullptr), nullptr);
             ShotFX::warm(&t.harness.tree());
             // Warming adds up to 17 children: 4 flash quads, 6 impacts, 1 shared light and 6
             // sound players. A change to one of the pool sizes has to be carried over to this
             // sum.
             EXPECT_EQ(p->get_child_count(), 4 + 6 + 1 + 6);
         }},
        {"two flashes: both active, the light at the second",
         [](FxScene& t) {
             ShotFX::muzzle_flash(&t.harness.tree(), FxScene::at({1.0, 2.0, 3.0}));
             ShotFX::muzzle_flash(&t.harness.tree(), FxScene::at({9.0, 2.0, -4.0}));
             EXPECT_EQ(t.pool()->active_flash_count(), 2);
             ASSERT_NE(t.pool()->flash_light(), nullptr);
             EXPECT_TRUE(t.pool()->flash_light()->is_visible());
             EXPECT_LT((t.pool()->flash_light()->global_position() - Vector3{9.0, 2.0, -4.0}).length(), 0.01);
             // No frame has been stepped since the flash, so the light must still have its full
             // starting energy.
             EXPECT_DOUBLE_EQ(t.pool()->flash_light()->light_energy(), ShotFX::FLASH_LIGHT_ENERGY);
             for (int i = 0; i < 6; ++i)
             {
                 // Together with the two above, eight flashes are requested without a frame in
                 // between. The count must stay within 4, so the later ones have to reuse slots
                 // that are still active.
                 ShotFX::muzzle_flash(&t.harness.tree(), FxScene::at({0.0, 1.0, double(i)}));
                 EXPECT_LE(t.pool()->active_flash_count(), 4);
             }
             EXPECT_EQ(t.shown_flashes().size(), 4U);
             // 24 frames are enough for the flashes to end. After that the counters, the light and
             // the visible quads must agree that nothing is left.
             t.harness.step_frames(24);
             EXPECT_EQ(t.pool()->active_flash_count(), 0);
             EXPECT_FALSE(t.pool()->flash_light()->is_visible());
             // Active and free slots must still add up to 4, which shows that reusing busy slots
             // neither lost one nor counted one twice.
             EXPECT_EQ(t.pool()->active_flash_count() + t.pool()->free_flash_count(), 4);
             EXPECT_TRUE(t.shown_flashes().empty());
         }},
        {"a flash of size 0.2: a 0.044 m quad and no light",
         [](FxScene& t) {
             ShotFX::muzzle_flash(&t.harness.tree(), FxScene::at({0.0, 1.0, 0.0}), 0.2);
             ASSERT_EQ(t.shown_flashes().size(), 1U);
             const engine::MeshInstance3D* quad = t.shown_flashes().front();
             // Mesh width times global scale gives the size in the world, whether the pool sizes
             // the mesh or scales the node. With 0.044 m at size 0.2, a flash of size 1 comes to
             // 0.22 m.
             const double side = quad->mesh()->get_aabb().size.x * quad->global_basis().get_scale().x;
             EXPECT_NEAR(side, 0.044, 1e-9);
             for (int i = 0; i < 4; ++i)
             {
                 // The check comes before the step, so it covers the moment of the shot as well as
                 // the three frames after it.
                 EXPECT_FALSE(t.pool()->flash_light()->is_visible());
                 t.harness.step_frames(1);
             }
             // The energy is scaled with the flash size even though the light stays hidden for one
             // this small.
             EXPECT_DOUBLE_EQ(t.pool()->flash_light()->light_energy(), ShotFX::FLASH_LIGHT_ENERGY * 0.2);
         }},
        {"shot sounds: busy at once, the pool keeps six",
         [](FxScene& t) {
             ShotFX::remote_shot_sound(&t.harness.tree(), {1.0, 0.0, 0.0});
             // This is read before a frame is stepped, so the player must count as busy as soon as
             // the sound is requested.
             EXPECT_GE(t.pool()->busy_sound_count(), 1);
             for (int i = 0; i < 8; ++i)
             {
                 ShotFX::remote_shot_sound(&t.harness.tree(), {double(i), 0.0, 0.0});
             }
             // Nine sounds were requested in total. Busy and free must still add up to six, so the
             // pool neither grows nor loses a player.
             EXPECT_EQ(t.pool()->busy_sound_count() + t.pool()->free_sound_count(), 6);
         }},
        {"the flash material has a soft texture",
         [](FxScene&) {
             const auto& texture = ShotFX::flash_material()->albedo_texture;
             ASSERT_TRUE(texture);
             const auto* tex2d = dynamic_cast<const engine::Texture2D*>(texture.get());
             ASSERT_NE(tex2d, nullptr);
             const engine::Image& image = tex2d->image();
             EXPECT_EQ(image.width(), 64);
             // The shape of the glow is in the alpha channel, sampled along the middle row from
             // the centre out to the right edge.
             const double centre = image.get_pixel(32, 32).a;
             const double middle = image.get_pixel(32 + 11, 32).a;  // about 0.35 of the radius
             const double edge = image.get_pixel(63, 32).a;
             EXPECT_GT(centre, 0.9);
             EXPECT_NEAR(middle, 0.55, 0.06);
             EXPECT_LT(edge, 0.05);
             // Additive blending adds the glow to the scene behind it, so a flash can brighten the
             // picture but not darken it.
             EXPECT_EQ(ShotFX::flash_material()->blend_mode, engine::StandardMaterial3D::BlendMode::ADD);
         }},
        {"an impact starts at once, goes within 1 s, the seventh takes the oldest",
         [](FxScene& t) {
             ShotFX::impact(&t.harness.tree(), {0.0, 0.0, -5.0});
             EXPECT_EQ(t.pool()->active_impact_count(), 1);
             t.harness.step(1.0);
             EXPECT_EQ(t.pool()->active_impact_count(), 0);
             for (int i = 0; i < 7; ++i)
             {
                 // Seven impacts start without a step between them, so none can have ended when
                 // the seventh needs a slot. It has to take one in use, which leaves six active
                 // and none free.
                 ShotFX::impact(&t.harness.tree(), {double(i), 0.0, -5.0}, {0.0, 0.0, 0.0}, i % 2 == 0);
             }
             EXPECT_EQ(t.pool()->active_impact_count(), 6);
             EXPECT_EQ(t.pool()->free_impact_count(), 0);
         }},
        {"an impact 200 m from the camera grows by 5",
         [](FxScene& t) {
             auto* camera = t.harness.root()->create_child<engine::Camera3D>("Camera");
             // The camera stays at the origin, which puts the impact at z = -200 exactly 200 m
             // away. It must be current before the impact is made, because the distance is
             // measured to the current camera.
             camera->make_current();
             ShotFX::impact(&t.harness.tree(), {0.0, 0.0, -200.0});
             engine::Node3D* slot = nullptr;
             for (int i = 0; i < ShotFX::MAX_IMPACTS; ++i)
             {
                 auto* node = t.pool()->find_child<engine::Node3D>("Impact" + std::to_string(i));
                 // Just one impact is running, so the visible slot is the one that was used.
                 if (node->is_visible())
                 {
                     slot = node;
                 }
             }
             ASSERT_NE(slot, nullptr);
             const auto* spark = slot->find_child<engine::MeshInstance3D>("Spark");
             // The spark's own scale is 1 here, so the factor 5 is not found on this child. It
             // shows in the slot instead, whose starting height is 0.04 * 5 = 0.2 m.
             EXPECT_NEAR(spark->transform().basis.get_scale().x, 1.0, 1e-9);
             const double start_y = slot->global_position().y;
             EXPECT_NEAR(start_y, 0.04 * 5.0, 1e-9);
             t.harness.step(0.54);
             // The slot climbs evenly by 2.5 m over 0.55 s, so after 0.54 s it should have risen
             // about 2.45 m. The tolerance of 0.06 m equals roughly 0.013 s of climbing, which
             // leaves room for the length of a step.
             EXPECT_NEAR(slot->global_position().y - start_y, 2.5 * (0.54 / 0.55), 0.06);
             camera->queue_free();
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Built inside the loop, so that pool, tree and weapon data are torn down before the next
        // case begins.
        FxScene scene;
        c.run(scene);
    }
}

}  // namespace
}  // namespace game::test
