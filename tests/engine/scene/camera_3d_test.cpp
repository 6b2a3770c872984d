// Tests for Camera3D projections and the current camera of main and off-screen views.
#include "engine/scene/camera_3d.h"

#include "engine/render/texture.h"
#include "engine/scene/viewport.h"
#include "tests/engine/math/math_expect.h"
#include "tests/support/tree_harness.h"

#include <gtest/gtest.h>

#include <cmath>

namespace engine {
namespace {

using test::near;

/// The world point at a corner (sx, sy = ±1) of the near or far plane of a camera's frustum.
Vector3 frustum_corner(const Camera3D& camera, double aspect, double sx, double sy, bool far_plane)
{
    // The plane's distance along the view axis, taken as positive; it becomes -d in the eye point
    // because the camera looks down its own -Z.
    const double d = far_plane ? camera.far() : camera.near();
    double half_h = 0.0;
    Vector2 shift;
    switch (camera.projection())
    {
    case Camera3D::ProjectionType::PERSPECTIVE:
        // fov is the full vertical angle, so half of it spans from the axis to the top edge. For
        // 70 degrees and d = 0.1 this gives 0.1 * tan(35°), about 0.07.
        half_h = d * std::tan(deg_to_rad(camera.fov()) / 2.0);
        break;
    case Camera3D::ProjectionType::FRUSTUM:
        // Here size is the height of the near plane, and everything grows in proportion to the
        // distance. With size 0.3, near 0.25 and d = 80 the factor is 320, so the half height goes
        // from 0.15 to 48.
        half_h = camera.size() / 2.0 * d / camera.near();
        // The offset is also measured on the near plane and must grow by the same factor, or the
        // far corners would not lie on the rays through the near ones: 0.12 becomes 38.4 at d =
        // 80.
        shift = camera.frustum_offset() * (d / camera.near());
        break;
    case Camera3D::ProjectionType::ORTHOGONAL:
        // Parallel rays keep the same cross-section at every depth, so d plays no part; size 4
        // gives a half height of 2.
        half_h = camera.size() / 2.0;
        break;
    }
    // The aspect widens only the half width. The shift is added afterwards, unscaled, since it is
    // already a length on the plane.
    const Vector3 eye{sx * half_h * aspect + shift.x, sy * half_h + shift.y, -d};
    return camera.global_transform().xform(eye);
}

// The corners are computed from the camera's getters without its projection code, then projected
// back. Each must land on its own sx, sy, with z at -1 on the near plane and 1 on the far plane.
TEST(Camera3DTest, FrustumCornersProjectToTheNdcCorners)
{
    struct Case
    {
        const char* label;
        Camera3D::ProjectionType type;
        double aspect;
    };
    const Case cases[] = {
        {"perspective 16:9", Camera3D::ProjectionType::PERSPECTIVE, 16.0 / 9.0},
        {"perspective square", Camera3D::ProjectionType::PERSPECTIVE, 1.0},
        {"mirror frustum", Camera3D::ProjectionType::FRUSTUM, 1.5},
        {"orthogonal", Camera3D::ProjectionType::ORTHOGONAL, 2.0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        Node3D rig;
        // The parent is turned and moved so that the camera's global transform differs from its
        // local one; a projection using only the local one would miss the corners.
        rig.set_transform({Basis::from_euler_deg({-20, 35, 5}), {3, 1.7, -2}});
        auto* camera = rig.create_child<Camera3D>("Camera");
        camera->set_position({0, 0.2, 0});
        if (c.type == Camera3D::ProjectionType::PERSPECTIVE)
        {
            camera->set_perspective(70.0, 0.1, 50.0);
        }
        else if (c.type == Camera3D::ProjectionType::FRUSTUM)
        {
            camera->set_frustum(0.3, {0.12, -0.05}, 0.25, 80.0);
        }
        else
        {
            camera->set_orthogonal(4.0, 0.5, 30.0);
        }
        for (const bool far_plane : {false, true})
        {
            for (const double sx : {-1.0, 1.0})
            {
                for (const double sy : {-1.0, 1.0})
                {
                    const Vector3 p = frustum_corner(*camera, c.aspect, sx, sy, far_plane);
                    if (far_plane)  // near-plane corners sit on the limit itself
                    {
                        EXPECT_FALSE(camera->is_position_behind(p));
                    }
                    EXPECT_TRUE(
                        near(camera->project_to_ndc(p, c.aspect), {sx, sy, far_plane ? 1.0 : -1.0}, 0.01));
                }
            }
        }
        // One unit along the camera's +Z lies behind the eye, whatever the projection type.
        EXPECT_TRUE(camera->is_position_behind(camera->global_transform().xform({0, 0, 1})));
    }
}

TEST(Camera3DTest, DefaultsAndCullMaskBits)
{
    Camera3D camera;
    // 1048575 is 2^20 - 1: all twenty layers are on by default.
    EXPECT_EQ(camera.cull_mask(), 1048575u);
    EXPECT_DOUBLE_EQ(camera.fov(), 75.0);
    // Layers are numbered from 1, so layer 20 is bit 19. Clearing it takes 524288 from 1048575 and
    // leaves 524287, with layer 19 untouched.
    camera.set_cull_mask_value(20, false);
    EXPECT_EQ(camera.cull_mask(), 524287u);
    EXPECT_FALSE(camera.get_cull_mask_value(20));
    EXPECT_TRUE(camera.get_cull_mask_value(19));
    // Bits above the twentieth are dropped when a whole mask is set, so the result equals the
    // default again.
    camera.set_cull_mask(0xFFFFFFFFu);
    EXPECT_EQ(camera.cull_mask(), 1048575u);
}

// The steps build on each other: each expectation depends on which cameras are still in the tree
// and which was made current last.
TEST(Camera3DTest, FirstCameraOfAViewIsCurrentAndTheNextTakesOver)
{
    test::TreeHarness harness;
    MainViewport& main = harness.tree().extension<MainViewport>();
    EXPECT_EQ(main.get_camera_3d(), nullptr);
    // Head enters a view without a camera and becomes current by itself; Other enters later and
    // must not displace it.
    auto* head = harness.root()->create_child<Camera3D>("Head");
    auto* other = harness.root()->create_child<Camera3D>("Other");
    EXPECT_EQ(main.get_camera_3d(), head);
    EXPECT_TRUE(head->is_current());
    EXPECT_FALSE(other->is_current());

    auto* scope = harness.root()->create_child<SubViewport>("ScopeView");
    auto* scope_camera = scope->create_child<Camera3D>("ScopeCamera");
    EXPECT_EQ(scope_camera->viewport(), scope);
    EXPECT_EQ(scope->get_camera_3d(), scope_camera);  // its own view, not the main one
    EXPECT_EQ(main.get_camera_3d(), head);
    scope_camera->clear_current();
    EXPECT_EQ(scope->get_camera_3d(), nullptr);  // no other camera in the scope view
    scope_camera->make_current();
    EXPECT_TRUE(scope_camera->is_current());

    other->make_current();
    EXPECT_EQ(main.get_camera_3d(), other);
    // queue_free only marks the node, so a frame has to run before Other is gone and Head, the
    // remaining camera of the main view, takes over.
    other->queue_free();
    harness.step_frames(1);
    EXPECT_EQ(main.get_camera_3d(), head);
    head->clear_current(false);
    EXPECT_EQ(main.get_camera_3d(), nullptr);

    // Made current before entering: takes over when it enters.
    auto spare = std::make_unique<Camera3D>("Spare");
    spare->make_current();
    // add_child takes the ownership and leaves spare empty, so the plain pointer is fetched before
    // the move.
    Camera3D* spare_raw = spare.get();
    harness.root()->add_child(std::move(spare));
    EXPECT_EQ(main.get_camera_3d(), spare_raw);
    // A current camera moved keeps being current where it lands.
    auto* holder = harness.root()->create_child<Node3D>("Holder");
    ASSERT_TRUE(spare_raw->reparent(holder));
    EXPECT_EQ(main.get_camera_3d(), spare_raw);
}

TEST(Camera3DTest, CameraProjectionUsesItsViewsAspect)
{
    test::TreeHarness harness;
    auto* view = harness.root()->create_child<SubViewport>("View");
    // 200 by 100 gives the aspect 2.0 that is passed to frustum_corner below. project_to_ndc
    // without an aspect has to find the same value through the camera's view.
    view->set_size({200, 100});
    auto* camera = view->create_child<Camera3D>("Camera");
    camera->set_perspective(60.0, 0.1, 10.0);
    const Vector3 corner = frustum_corner(*camera, 2.0, 1.0, 1.0, false);
    EXPECT_TRUE(near(camera->project_to_ndc(corner), {1, 1, -1}, 0.01));
    EXPECT_EQ(view->get_texture()->width(), 200);
    EXPECT_EQ(view->get_texture()->height(), 100);
}

TEST(Camera3DTest, SubViewportSharesTheSurroundingWorldUnlessItHasItsOwn)
{
    test::TreeHarness harness;
    MainViewport& main = harness.tree().extension<MainViewport>();
    auto* shared = harness.root()->create_child<SubViewport>("Shared");
    auto* own = harness.root()->create_child<SubViewport>("Own");
    // Nested has no world of its own and takes the one of the nearest view above it that has:
    // first Own's, then the main view's once Own gives its world up.
    own->set_own_world_3d(true);
    auto* nested = own->create_child<SubViewport>("Nested");
    EXPECT_EQ(shared->find_world_3d(), main.find_world_3d());
    EXPECT_NE(own->find_world_3d(), main.find_world_3d());
    EXPECT_EQ(nested->find_world_3d(), own->find_world_3d());
    own->set_own_world_3d(false);
    EXPECT_EQ(nested->find_world_3d(), main.find_world_3d());
    // For a view itself, viewport_of answers the view around it; for a plain node such as Inside
    // it answers the view that holds it.
    EXPECT_EQ(viewport_of(nested), own);
    EXPECT_EQ(viewport_of(own), &main);
    auto* inside = nested->create_child<Node3D>("Inside");
    EXPECT_EQ(viewport_of(inside), nested);
}

}  // namespace
}  // namespace engine
