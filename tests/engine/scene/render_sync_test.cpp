// Tests for handing a tree's drawable nodes to the null render device.
#include "engine/scene/render_sync.h"

#include "engine/render/environment.h"
#include "engine/render/material.h"
#include "engine/render/null_render_device.h"
#include "engine/render/primitive_mesh.h"
#include "engine/render/texture.h"
#include "engine/scene/camera_3d.h"
#include "engine/scene/decal.h"
#include "engine/scene/label_3d.h"
#include "engine/scene/light_3d.h"
#include "engine/scene/particles_3d.h"
#include "engine/scene/viewport.h"
#include "engine/scene/world_environment.h"
#include "tests/engine/math/math_expect.h"
#include "tests/support/tree_harness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace engine {
namespace {

using test::near;

// Fixture that attaches a null device to the tree's RenderSync before a test adds nodes. Both
// members are initialized before the constructor body runs, although they are declared below it.
// The fixture shares ownership of the device, so tests can inspect what it recorded.
class RenderSyncTest : public ::testing::Test
{
protected:
    RenderSyncTest() { harness.tree().extension<RenderSync>().set_device(device); }

    test::TreeHarness harness;
    std::shared_ptr<NullRenderDevice> device = std::make_shared<NullRenderDevice>();
};

TEST_F(RenderSyncTest, NullDeviceSeesEveryDrawableThingOfTheScene)
{
    Node* scene = harness.root()->create_child<Node3D>("Scene");
    auto environment = std::make_shared<Environment>();
    auto sky = std::make_shared<Sky>();
    auto panorama = std::make_shared<PanoramaSkyMaterial>();
    // The texture hangs four links deep: environment, sky, sky material, panorama. The device must
    // still be told about it, which the rid loop below checks.
    panorama->panorama = Texture2D::create_from_image(Image(4, 2, Image::Format::RGB8));
    sky->sky_material = panorama;
    environment->sky = sky;
    environment->background_mode = Environment::BackgroundMode::SKY;
    scene->create_child<WorldEnvironment>("Env")->set_environment(environment);

    auto albedo = Texture2D::create_from_image(Image(2, 2, Image::Format::RGBA8), true);
    auto own = std::make_shared<StandardMaterial3D>();
    own->albedo_texture = albedo;
    // The duplicate is a separate object, so the override can be told apart from the mesh's own
    // material by pointer.
    auto tint = own->duplicate();
    auto mesh = std::make_shared<BoxMesh>();
    mesh->set_material(own);
    auto* box = scene->create_child<MeshInstance3D>("Crate");
    box->set_mesh(mesh);
    box->set_position({1, 2, 3});
    box->set_layers(1u << 19);
    box->set_surface_override_material(0, tint);

    auto* label = scene->create_child<Label3D>("Zoom");
    label->set_text("5x");
    label->set_font_size(48);
    label->set_pixel_size(0.0002);
    // A hidden node is still handed over, with its visible flag off, instead of being left out of
    // the frame.
    label->hide();
    auto* decal = scene->create_child<Decal>("Crater0");
    decal->set_size({3, 1, 3});
    decal->set_cull_mask(1);
    auto* fire = scene->create_child<Particles3D>("Fire");
    fire->params.amount = 16;
    fire->params.one_shot = true;
    // The frame carries a count of restarts, so this single call must show up there as 1.
    fire->restart();
    auto* glow = scene->create_child<OmniLight3D>("Glow");
    glow->set_omni_range(8.0);
    glow->set_light_color({1.0, 0.66, 0.26, 1.0});
    auto* sun = scene->create_child<DirectionalLight3D>("Sun");
    sun->set_rotation_degrees({-50, 30, 0});
    auto* camera = scene->create_child<Camera3D>("Head");
    camera->set_position({0, 1.7, 0});

    // Stepping the tree is what builds and draws the frame, so the whole scene has to be set up
    // before this. One step must draw exactly once.
    harness.step_frames(1);
    ASSERT_EQ(device->frames_drawn(), 1u);
    // These references are used only until the next step. The checks after it ask the device
    // again.
    const RenderFrame& frame = device->last_frame();
    ASSERT_EQ(frame.worlds.size(), 1u);
    const RenderWorld& world = frame.worlds[0];
    EXPECT_EQ(world.environment, environment);

    const RenderMeshInstance* crate = device->find_mesh_instance(box->object_id());
    ASSERT_NE(crate, nullptr);
    EXPECT_EQ(crate->name, "Crate");
    EXPECT_TRUE(near(crate->transform.origin, {1, 2, 3}));
    EXPECT_EQ(crate->layers, 1u << 19);
    EXPECT_EQ(crate->mesh, mesh);
    ASSERT_EQ(crate->materials.size(), 1u);
    EXPECT_EQ(crate->materials[0], tint);  // the active material, not the mesh's own

    const RenderLabel* zoom = device->find_label(label->object_id());
    ASSERT_NE(zoom, nullptr);
    EXPECT_FALSE(zoom->visible);
    EXPECT_EQ(zoom->text, "5x");
    EXPECT_EQ(zoom->font_size, 48);
    ASSERT_NE(device->find_decal(decal->object_id()), nullptr);
    EXPECT_EQ(device->find_decal(decal->object_id())->cull_mask, 1u);
    const RenderParticles* burst = device->find_particles(fire->object_id());
    ASSERT_NE(burst, nullptr);
    EXPECT_EQ(burst->params.amount, 16);
    EXPECT_EQ(burst->restart_count, 1u);
    ASSERT_NE(device->find_light(glow->object_id()), nullptr);
    EXPECT_EQ(device->find_light(glow->object_id())->kind, RenderLight::Kind::OMNI);
    EXPECT_DOUBLE_EQ(device->find_light(glow->object_id())->range, 8.0);
    EXPECT_EQ(device->find_light(sun->object_id())->kind, RenderLight::Kind::DIRECTIONAL);

    const RenderView* main = frame.main_view();
    ASSERT_NE(main, nullptr);
    ASSERT_TRUE(main->camera.has_value());
    // The camera was never explicitly made current. Being the only one in the main viewport is
    // enough for it to be picked.
    EXPECT_EQ(main->camera->node_id, camera->object_id());
    EXPECT_EQ(main->world_id, world.world_id);

    // Resources must be found through whatever refers to them. The mesh's own material counts as
    // well, although the override replaces it on the crate, and the albedo texture is reachable
    // only through materials.
    for (const uint64_t rid : {mesh->rid(), own->rid(), tint->rid(), albedo->rid(), environment->rid(),
                               panorama->rid(), panorama->panorama->rid()})
    {
        EXPECT_TRUE(device->has_seen(rid)) << rid;
    }

    // Freed nodes leave the next frame; a moved one stays once.
    const ObjectId decal_id = decal->object_id();
    decal->queue_free();
    // Reparenting takes the box out of one parent and puts it under another. If the two were not
    // matched in the registry, the box would be listed twice or not at all. The world pose is
    // kept, so the origin stays (1, 2, 3).
    ASSERT_TRUE(box->reparent(harness.root()));
    harness.step_frames(1);
    EXPECT_EQ(device->find_decal(decal_id), nullptr);
    EXPECT_EQ(device->last_frame().worlds[0].meshes.size(), 1u);
    EXPECT_TRUE(near(device->find_mesh_instance("Crate")->transform.origin, {1, 2, 3}));
}

TEST_F(RenderSyncTest, OffscreenViewsDrawTheirWorldByUpdateMode)
{
    auto* scope = harness.root()->create_child<SubViewport>("ScopeView");
    scope->set_size({1024, 1024});
    scope->set_update_mode(SubViewport::UpdateMode::DISABLED);
    // 524287 is 2^19 - 1, so bits 0 to 18 are set and a node whose only layer is 1u << 19 falls
    // outside the mask.
    scope->create_child<Camera3D>("ScopeCamera")->set_cull_mask(524287);

    auto* preview = harness.root()->create_child<SubViewport>("Preview");
    // With its own world, the preview must keep its environment, mesh and light apart from the
    // main scene. ScopeView does not ask for one and so shares the main world.
    preview->set_own_world_3d(true);
    preview->set_update_mode(SubViewport::UpdateMode::ONCE);
    auto preview_env = std::make_shared<Environment>();
    preview->create_child<WorldEnvironment>("Env")->set_environment(preview_env);
    auto* gun = preview->create_child<MeshInstance3D>("Gun");
    gun->set_mesh(std::make_shared<BoxMesh>());
    preview->create_child<DirectionalLight3D>("Light");
    auto* world_box = harness.root()->create_child<MeshInstance3D>("WorldBox");
    world_box->set_mesh(std::make_shared<BoxMesh>());

    harness.step_frames(1);
    {
        // The block limits these references to the first frame, since the next step produces
        // another one.
        const RenderFrame& frame = device->last_frame();
        EXPECT_EQ(frame.find_view(scope->viewport_id()), nullptr);  // disabled
        const RenderView* view = frame.find_view(preview->viewport_id());
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->target, preview->get_texture());
        // A viewport without a camera still gets a view with its target and world; only the camera
        // is empty.
        EXPECT_FALSE(view->camera.has_value());
        const RenderWorld* own = frame.find_world(view->world_id);
        ASSERT_NE(own, nullptr);
        EXPECT_EQ(own->environment, preview_env);
        ASSERT_EQ(own->meshes.size(), 1u);
        EXPECT_EQ(own->meshes[0].name, "Gun");
        EXPECT_EQ(own->lights.size(), 1u);
        const RenderWorld* shared = frame.find_world(frame.main_view()->world_id);
        ASSERT_NE(shared, nullptr);
        // Gun is below the same tree root as WorldBox, yet it must not leak into the shared world.
        ASSERT_EQ(shared->meshes.size(), 1u);
        EXPECT_EQ(shared->meshes[0].name, "WorldBox");
        // The main view comes last, so a device that draws views in list order has finished the
        // offscreen targets before it.
        EXPECT_EQ(frame.views.back().main, true);
    }
    // ONCE switches itself to DISABLED after the frame, which is why the preview has no view in
    // the next one.
    EXPECT_EQ(preview->update_mode(), SubViewport::UpdateMode::DISABLED);

    scope->set_update_mode(SubViewport::UpdateMode::ALWAYS);
    harness.step_frames(1);
    const RenderFrame& frame = device->last_frame();
    EXPECT_EQ(frame.find_view(preview->viewport_id()), nullptr);  // rendered once only
    const RenderView* view = frame.find_view(scope->viewport_id());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->world_id, frame.main_view()->world_id);  // the scope looks into the shared world
    EXPECT_EQ(view->size, (Vector2i{1024, 1024}));
    ASSERT_TRUE(view->camera.has_value());
    EXPECT_EQ(view->camera->cull_mask, 524287u);
}

TEST_F(RenderSyncTest, AnEnvironmentWithoutBackgroundGivesWayToOneWithASky)
{
    // A brightness-only environment under the root comes first in the registry; the scene's sky, ambient
    // light and fog must still be the world's.
    auto keep = std::make_shared<Environment>();
    keep->background_mode = Environment::BackgroundMode::KEEP;
    harness.root()->create_child<WorldEnvironment>("Brightness")->set_environment(keep);
    Node* scene = harness.root()->create_child<Node3D>("Scene");
    auto sky = std::make_shared<Environment>();
    sky->background_mode = Environment::BackgroundMode::SKY;
    scene->create_child<WorldEnvironment>("Env")->set_environment(sky);
    // This environment has a background too but is registered after the sky one. It checks that
    // the first match wins, not the last.
    auto second = std::make_shared<Environment>();
    second->background_mode = Environment::BackgroundMode::COLOR;
    scene->create_child<WorldEnvironment>("Other")->set_environment(second);
    harness.step_frames(1);
    EXPECT_EQ(device->last_frame().worlds.front().environment, sky) << "the first one with a background";

    // Alone, the environment without background is the world's.
    scene->queue_free();
    harness.step_frames(2);
    // Freeing the scene removes both environments with a background. The one set to KEEP is passed
    // over only while a better one exists, so the world does not end up without an environment.
    EXPECT_EQ(device->last_frame().worlds.front().environment, keep);
}

TEST_F(RenderSyncTest, ManyRemovalsKeepTheRegistryInOrder)
{
    std::vector<MeshInstance3D*> nodes;
    for (int i = 0; i < 200; ++i)
    {
        nodes.push_back(harness.root()->create_child<MeshInstance3D>("M" + std::to_string(i)));
    }
    RenderSync& sync = harness.tree().extension<RenderSync>();
    EXPECT_EQ(sync.registered_count(), 200u);
    for (int i = 0; i < 200; ++i)
    {
        if (i % 4 != 0)
        {
            // Deletion is deferred to the next step, so the pointers in the vector stay valid
            // throughout this loop.
            nodes[static_cast<size_t>(i)]->queue_free();
        }
    }
    harness.step_frames(1);
    // Every fourth index from 0 to 196 survives, which makes 50 of 200.
    EXPECT_EQ(sync.registered_count(), 50u);
    const std::vector<RenderMeshInstance>& meshes = device->last_frame().worlds[0].meshes;
    ASSERT_EQ(meshes.size(), 50u);
    // Survivor k must be M(4k), so index 49 is M196. A removal that filled each gap with the last
    // entry would keep the count right but break this order.
    EXPECT_EQ(meshes[0].name, "M0");
    EXPECT_EQ(meshes[1].name, "M4");
    EXPECT_EQ(meshes[49].name, "M196");
    harness.root()->create_child<MeshInstance3D>("Late");
    harness.step_frames(1);
    // A node added after the mass removal goes to the end, not into a freed place.
    EXPECT_EQ(device->last_frame().worlds[0].meshes.back().name, "Late");
}

// This test does without the fixture, whose constructor would create the RenderSync before any
// node exists.
TEST(RenderSyncLateTest, ASyncMadeLaterFindsTheNodesAlreadyThereAndNoDeviceDrawsNothing)
{
    test::TreeHarness harness;
    harness.root()->create_child<Node3D>("Holder")->create_child<MeshInstance3D>("Early");
    harness.root()->create_child<Node>("Plain");
    RenderSync& sync = harness.tree().extension<RenderSync>();
    // The first request for the extension comes after the nodes were added, so it has to search
    // the existing tree. It must look past Holder to find Early, and neither Holder nor Plain
    // counts as drawable.
    EXPECT_EQ(sync.registered_count(), 1u);
    // Without a device sync() reports false, yet build_frame() can still assemble a frame.
    EXPECT_FALSE(sync.sync());
    const RenderFrame frame = sync.build_frame();
    ASSERT_FALSE(frame.worlds.empty());
    EXPECT_EQ(frame.worlds[0].meshes.size(), 1u);
    // A mesh instance with no mesh is still listed, with a null mesh and no materials, so code
    // reading a frame has to allow for that.
    EXPECT_EQ(frame.worlds[0].meshes[0].mesh, nullptr);
    EXPECT_TRUE(frame.worlds[0].meshes[0].materials.empty());
}

}  // namespace
}  // namespace engine
