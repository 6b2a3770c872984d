// Tests for the hub mirror: on and off by where the head camera stands and looks, the avatar on its own
// layer, the camera placement through the screen, the picture tiers and hiding.
#include "engine/math/basis.h"
#include "engine/scene/camera_3d.h"
#include "engine/scene/geometry_instance_3d.h"
#include "engine/scene/viewport.h"
#include "engine/xr/simulated_xr_interface.h"
#include "engine/xr/xr_camera_3d.h"
#include "engine/xr/xr_controller_3d.h"
#include "engine/xr/xr_origin_3d.h"
#include "engine/xr/xr_server.h"
#include "game/hub/hub_mirror.h"
#include "game/player/player_body.h"
#include "game/player/rig_nodes.h"
#include "tests/game/weapons/weapon_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace game::test {
namespace {

using engine::Vector3;

constexpr double PI = std::numbers::pi;

// Collects the node itself and everything below it, depth first. The pointers are borrowed and
// valid as long as the subtree lives.
void geometry_below(engine::Node* node, std::vector<engine::GeometryInstance3D*>& out)
{
    if (auto* g = dynamic_cast<engine::GeometryInstance3D*>(node))
    {
        out.push_back(g);
    }
    for (const auto& c : node->children())
    {
        geometry_below(c.get(), out);
    }
}

// Fixture with the mirror plane at x = 3.3, its front toward -X. The tests move the simulated head
// with look and then read what the mirror made of it. The raw pointers belong to the scene tree or
// the XR server.
class MirrorTest : public WeaponTreeTest
{
protected:
    void SetUp() override
    {
        WeaponTreeTest::SetUp();
        sim = static_cast<engine::SimulatedXRInterface*>(
            engine::XRServer::of(harness.tree())
                .add_interface(std::make_unique<engine::SimulatedXRInterface>()));
        sim->initialize();
        hub = harness.root()->create_child<engine::Node3D>("Hub");
        origin = hub->create_child<engine::XROrigin3D>(NODE_XR_ORIGIN);
        head = origin->create_child<engine::XRCamera3D>(NODE_HEAD_CAMERA);
        origin->create_child<engine::XRController3D>(NODE_LEFT_HAND, "left_hand");
        origin->create_child<engine::XRController3D>(NODE_RIGHT_HAND, "right_hand");
        platform = hub->create_child<engine::Node3D>("SpawnPlatform");
        auto m = std::make_unique<HubMirror>("Mirror");
        // The turn of -90 degrees takes the mirror's front, local +Z, to -X, where the viewer
        // stands.
        m->set_transform({engine::Basis::from_axis_angle(Vector3::UP, -PI / 2.0), {3.3, 0.0, 0.0}});
        mirror = static_cast<HubMirror*>(platform->add_child(std::move(m)));
        mirror->setup(origin);
        // Each test starts 2.9 m in front of the mirror but looking away, so the mirror is off
        // until the test turns the head.
        look({0.4, 1.7, 0.2}, false);
    }
    /// The head at `at`, looking toward +X (at the mirror) or −X.
    void look(const Vector3& at, bool toward_mirror)
    {
        // An unturned head looks along -Z: -90 degrees about the up axis makes that +X, and +90
        // degrees makes it -X.
        sim->set_head_transform(
            {engine::Basis::from_axis_angle(Vector3::UP, toward_mirror ? -PI / 2.0 : PI / 2.0), at});
        // The new pose takes effect when frames run. Two of them also cover one redraw of the
        // mirror, which happens on every second frame.
        harness.step_frames(2);
    }

    engine::SimulatedXRInterface* sim = nullptr;
    engine::Node3D* hub = nullptr;
    engine::XROrigin3D* origin = nullptr;
    engine::XRCamera3D* head = nullptr;
    engine::Node3D* platform = nullptr;
    HubMirror* mirror = nullptr;
};

TEST_F(MirrorTest, OnWhileLookedAtWithTheAvatarOnItsOwnLayer)
{
    ASSERT_TRUE(head->is_current());
    EXPECT_FALSE(mirror->active());
    // The avatar is not built before the mirror is first looked at.
    EXPECT_EQ(origin->find_child(HubMirror::NODE_BODY), nullptr);
    EXPECT_EQ(mirror->view()->update_mode(), engine::SubViewport::UpdateMode::DISABLED);
    EXPECT_EQ(mirror->renders(), 0);
    EXPECT_EQ(mirror->view()->size(), HubMirror::TEX_SIZE_NEAR);
    EXPECT_EQ(mirror->mirror_camera()->cull_mask(), 917503U);

    look({0.4, 1.7, 0.2}, true);
    EXPECT_TRUE(mirror->active());
    auto* body = origin->find_child<PlayerBody>(HubMirror::NODE_BODY);
    ASSERT_NE(body, nullptr);
    EXPECT_TRUE(body->is_visible());
    EXPECT_TRUE(body->is_processing());
    // The avatar must not appear in the viewer's own eyes, so the head camera leaves out the layer
    // that the avatar is drawn on.
    EXPECT_EQ(head->cull_mask() & HubMirror::MIRROR_ONLY_BIT, 0U);
    std::vector<engine::GeometryInstance3D*> geometry;
    geometry_below(body, geometry);
    // An empty list would let the loop below pass without checking anything.
    EXPECT_FALSE(geometry.empty());
    for (engine::GeometryInstance3D* g : geometry)
    {
        // Compared for equality, not for a set bit: one more layer on a single part could make it
        // visible to the head camera.
        EXPECT_EQ(g->layers(), HubMirror::MIRROR_ONLY_BIT);
    }
    EXPECT_GE(mirror->renders(), 1);

    // The camera: the viewer mirrored in the plane, near plane on the mirror, the screen filling the view.
    engine::Camera3D* cam = mirror->mirror_camera();
    const Vector3 eye = head->global_position();
    // The eye at x = 0.4 is 2.9 m before the plane, so its reflection lies at 3.3 + 2.9 = 6.2,
    // with height and depth unchanged. The near plane at that same 2.9 m cuts away what lies
    // between the reflected camera and the mirror.
    EXPECT_NEAR(cam->global_position().x, 6.2, 0.001);
    EXPECT_NEAR(cam->global_position().y, eye.y, 0.001);
    EXPECT_NEAR(cam->global_position().z, eye.z, 0.001);
    EXPECT_NEAR(cam->near(), 2.9, 0.001);
    // Width to height of the screen: 1.4 m by 2.1 m, matching the corners below, which run from
    // -0.7 to 0.7 and from 0 to 2.1.
    const double aspect = 2.0 / 3.0;
    for (const auto& [sx, sy] : {std::pair{-0.7, 0.0}, {0.7, 0.0}, {-0.7, 2.1}, {0.7, 2.1}})
    {
        const Vector3 corner = mirror->global_transform().xform({sx, sy, 0.0});
        const Vector3 ndc = cam->project_to_ndc(corner, aspect);
        // The eye is off the screen's middle (height 1.7 against 1.05, z 0.2 against 0), so the
        // frustum has to be skewed for all four corners to land on the picture's edge. The
        // absolute value leaves open which side each corner lands on.
        EXPECT_NEAR(std::abs(ndc.x), 1.0, 0.01);
        EXPECT_NEAR(std::abs(ndc.y), 1.0, 0.01);
    }

    look({0.4, 1.7, 0.2}, false);
    EXPECT_FALSE(mirror->active());
    // Looking away hides the avatar and stops its processing but does not free it, so the pointer
    // from before is still valid.
    EXPECT_FALSE(body->is_visible());
    EXPECT_FALSE(body->is_processing());
    EXPECT_EQ(mirror->view()->update_mode(), engine::SubViewport::UpdateMode::DISABLED);
}

TEST_F(MirrorTest, RendersEverySecondFrame)
{
    look({0.4, 1.7, 0.2}, true);
    // Counted as a difference, because look has already run frames with the mirror on. Over 10
    // frames the result is 5 whichever frame the redraws fall on.
    const int before = mirror->renders();
    harness.step_frames(10);
    EXPECT_EQ(mirror->renders() - before, 5);
}

TEST_F(MirrorTest, OffFromTooFarBehindOrHidden)
{
    struct Case
    {
        const char* name;
        Vector3 at;
        bool on;
    };
    // The head is turned toward +X in each case, so the position decides. 5.0 lies 1.7 m beyond
    // the plane. The case that switches on comes last, so the hiding check below starts from an
    // active mirror.
    const Case cases[] = {
        {"23.3 m in front", {-20.0, 1.7, 0.0}, false},
        {"behind the mirror", {5.0, 1.7, 0.0}, false},
        {"in front", {0.4, 1.7, 0.0}, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        look(c.at, true);
        EXPECT_EQ(mirror->active(), c.on);
    }
    // The parent is hidden, not the mirror, so the mirror has to react to inherited visibility.
    platform->hide();
    harness.step_frames(1);
    EXPECT_FALSE(mirror->active());
}

TEST_F(MirrorTest, PictureSizeTiersWithHysteresis)
{
    struct Case
    {
        double x;  ///< viewer x; the mirror plane lies at 3.3
        engine::Vector2i size;
    };
    // The order is part of the test: 4.0 m gives the near size when coming from close by and the
    // far size when coming from 5.0 m. Between the two switching distances the last size is kept,
    // so a viewer standing there does not make the picture flip back and forth.
    const Case cases[] = {
        {3.3 - 4.0, HubMirror::TEX_SIZE_NEAR},  // 4.0 m: stays near
        {3.3 - 5.0, HubMirror::TEX_SIZE_FAR},   // 5.0 m: far
        {3.3 - 4.0, HubMirror::TEX_SIZE_FAR},   // back to 4.0 m: stays far
        {3.3 - 3.0, HubMirror::TEX_SIZE_NEAR},  // 3.0 m: near
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.x);
        look({c.x, 1.7, 0.0}, true);
        ASSERT_TRUE(mirror->active());
        EXPECT_EQ(mirror->view()->size(), c.size);
    }
}

TEST_F(MirrorTest, WithoutAnOriginNoAvatar)
{
    // This mirror never gets a setup call. It shares the first one's place and still switches on,
    // since the viewer's camera is enough for that, but without the origin there is no rig to
    // build an avatar for.
    auto* other = platform->create_child<HubMirror>("Mirror2");
    other->set_transform(mirror->transform());
    look({0.4, 1.7, 0.2}, true);
    EXPECT_TRUE(other->active());
    EXPECT_EQ(other->avatar(), nullptr);
}

}  // namespace
}  // namespace game::test
