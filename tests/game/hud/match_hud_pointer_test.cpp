// Tests for the HUD pointer: hovering a spawn point through the simulated XR interface, the one spawn request
// of a trigger press, inactivity outside the spawn choice, and bodies on the panel layer that stop the ray.
#include "game/hud/match_hud_pointer.h"

#include "engine/physics/area.h"
#include "engine/physics/collision_object.h"
#include "engine/physics/collision_shape.h"
#include "engine/scene/camera_3d.h"
#include "engine/scene/geometry_instance_3d.h"
#include "engine/xr/xr_controller_3d.h"
#include "engine/xr/xr_server.h"
#include "tests/game/hud/hud_aim.h"
#include "tests/game/hud/match_hud_fixture.h"

#include <gtest/gtest.h>

namespace game {
namespace {

using engine::Array;
using engine::Dictionary;
using engine::Vector3;

/// Respawn points with world positions: A1, A2 and B1 (index 1 is "A2").
Array respawn_points()
{
    // The point id doubles as the display name. The position is a world position of three numbers
    // with the height in the middle, so A2 becomes {60, 0, 20}.
    auto p = [](int id, const char* point, double x, double z) {
        return Dictionary{{"id", id}, {"name", point}, {"point_id", point}, {"pos", Array{x, 0.0, z}}};
    };
    return Array{p(0, "A1", 10.0, 10.0), p(1, "A2", 60.0, 20.0), p(2, "B1", 90.0, 90.0)};
}

// Puts a simulated XR rig around a HudFixture and finds the pointer that the HUD hangs under the
// right-hand controller when it is attached to the camera. The rig keeps a reference to the
// fixture, so the fixture has to be declared first and outlive it.
struct PointerRig
{
    explicit PointerRig(test::HudFixture& f)
        : f(f)
    {
        // The unique_ptr hands the interface over, so sim is a plain non-owning pointer. The cast
        // holds because the object just passed in has exactly that type.
        sim = static_cast<engine::SimulatedXRInterface*>(
            engine::XRServer::of(f.harness.tree())
                .add_interface(std::make_unique<engine::SimulatedXRInterface>()));
        sim->initialize();
        origin = f.harness.root()->create_child<engine::XROrigin3D>("XROrigin3D");
        cam = origin->create_child<engine::Camera3D>("XRCamera3D");
        cam->set_position({0.0, 1.6, 0.0});
        right = origin->create_child<engine::XRController3D>("RightHand", "right_hand");
        // The right-hand controller has to exist before this call, because attaching searches the
        // rig for it and the lookup of the pointer node below relies on the result.
        f.hud->attach_to_camera(cam);
        pointer = dynamic_cast<MatchHUDPointer*>(right->find_child("MatchHUDPointer"));
        // The lambda captures this, so the rig must stay at its address and alive while the state
        // can still emit.
        f.state->spawn_requested.connect(f.hud, [this](int i) { requests.push_back(i); });
    }

    /// Aims at the spawn map's drawing of a respawn point (its layout position from the view).
    engine::Vector2 aim_at_point(std::string_view id)
    {
        // Keeps its default value if no team holds the id. The search goes on after a match, so
        // with a duplicate id the last one would count.
        engine::Vector2 map_pos;
        for (const engine::Variant& t : f.hud->spawn_map->teams())
        {
            for (const engine::Variant& p : t.as_dictionary().get("spawn_points").as_array())
            {
                const Dictionary d = p.as_dictionary();
                if (d.get("id").as_string() == id)
                {
                    const Array pos = d.get("pos").as_array();
                    // Index 1 is read as the second map axis here, whereas in respawn_points()
                    // index 1 is the height.
                    map_pos = {pos[0].as_float(), pos[1].as_float()};
                }
            }
        }
        const engine::Vector2 px = test::spawn_point_pixel(*f.hud, map_pos);
        test::aim_right_hand(*sim, *origin, hand_pos, test::hud_pixel_world(*f.hud, px));
        // The new hand pose only takes effect as frames run, so hover checks have to come after
        // these steps.
        f.harness.step_frames(3);
        return px;
    }

    // One full click. Press and release get a frame each, so the press is handled before the
    // button goes up and a later call starts from a released button.
    void trigger()
    {
        sim->set_button("right_hand", "trigger_click", true);
        f.harness.step_frames(1);
        sim->set_button("right_hand", "trigger_click", false);
        f.harness.step_frames(1);
    }

    test::HudFixture& f;
    engine::SimulatedXRInterface* sim = nullptr;
    engine::XROrigin3D* origin = nullptr;
    engine::Camera3D* cam = nullptr;
    engine::XRController3D* right = nullptr;
    MatchHUDPointer* pointer = nullptr;
    // Shared by aim_at_point() and the blocker of the last test, which is placed relative to it;
    // moving the hand moves both.
    Vector3 hand_pos{0.25, 1.3, -0.3};
    std::vector<int> requests;
};

TEST(MatchHudPointerTest, HoversAndPicksTheAimedSpawnPoint)
{
    test::HudFixture f;
    PointerRig rig(f);
    ASSERT_NE(rig.pointer, nullptr);
    // There is no "map" entry, so the view builds its layout from the points and their positions.
    f.event(Dictionary{{"type", "spawn_select"}, {"points", respawn_points()}});
    ASSERT_EQ(f.state->phase, Phase::SPAWN_SELECT);
    const engine::Vector2 px = rig.aim_at_point("A2");
    EXPECT_TRUE(rig.pointer->hovering());
    // Both values are canvas pixels. The hover may miss the computed pixel by less than 24.
    EXPECT_LT((rig.pointer->hover_pos() - px).length(), 24.0);
    EXPECT_TRUE(rig.pointer->laser()->is_visible());

    const uint64_t before = f.renders();
    rig.trigger();
    EXPECT_EQ(f.hud->spawn_map->selected_point_id(), "A2");
    // The request carries the index of A2 in the point list, which is 1. Comparing the whole
    // vector rejects a second request as well as a missing one.
    EXPECT_EQ(rig.requests, std::vector<int>{1});
    // A lower bound, since other redraws in the same frames are allowed.
    EXPECT_GE(f.renders(), before + 1);
    // No automatic pick is left: nothing more within its 5 s.
    f.harness.step(6.0);
    EXPECT_EQ(rig.requests, std::vector<int>{1});
}

TEST(MatchHudPointerTest, InactiveOutsideTheSpawnChoice)
{
    test::HudFixture f;
    PointerRig rig(f);
    f.event(Dictionary{{"type", "spawn_select"}, {"points", respawn_points()}});
    rig.aim_at_point("A2");
    ASSERT_TRUE(rig.pointer->hovering());
    // The hover was established first, so the checks below show it being cleared and not merely
    // absent.
    f.event(Dictionary{{"type", "round_start"}});
    ASSERT_EQ(f.state->phase, Phase::ACTIVE);
    f.harness.step_frames(2);
    EXPECT_FALSE(rig.pointer->laser()->is_visible());
    EXPECT_FALSE(rig.pointer->hovering());
    // Both coordinates are -1 while nothing is hovered, a position outside the canvas.
    EXPECT_EQ(rig.pointer->hover_pos(), (engine::Vector2{-1.0, -1.0}));
    // The hand still aims at A2, so it is the phase alone that keeps this press from choosing.
    rig.trigger();
    EXPECT_TRUE(rig.requests.empty());
    EXPECT_EQ(f.hud->spawn_map->selected_point_id(), "");
}

TEST(MatchHudPointerTest, OtherBodiesOnThePanelLayerStopTheRay)
{
    // Covers an area as well as a solid body, each with a fresh fixture so that no selection or
    // blocker carries over.
    for (const bool area : {false, true})
    {
        SCOPED_TRACE(area ? "ragdoll bone area" : "wrist menu panel");
        test::HudFixture f;
        PointerRig rig(f);
        f.event(Dictionary{{"type", "spawn_select"}, {"points", respawn_points()}});
        rig.aim_at_point("A2");
        ASSERT_TRUE(rig.pointer->hovering());
        // A body on layer 16 right in front of the hand.
        engine::CollisionObject* blocker = nullptr;
        if (area)
        {
            blocker = f.harness.root()->create_child<engine::Area>("Bone");
        }
        else
        {
            blocker = f.harness.root()->create_child<engine::StaticBody>("WristPanel");
        }
        blocker->set_collision_layer(16);
        // With an empty mask the blocker looks for nothing itself; it matters only as something
        // the ray can hit.
        blocker->set_collision_mask(0);
        blocker->create_child<engine::CollisionShape>("Shape")->set_shape(
            engine::PhysicsShape::box({2.0, 2.0, 0.02}));
        blocker->set_position(rig.hand_pos + Vector3{0.0, 0.0, -0.1});
        f.harness.step_frames(3);
        EXPECT_FALSE(rig.pointer->hovering());
        EXPECT_TRUE(rig.pointer->laser()->is_visible());
        // The z scale stands for the beam's length. The box is 0.02 thick and centred 0.1 ahead,
        // so its near face is 0.09 from the hand and the beam ends there instead of at the HUD.
        EXPECT_LT(rig.pointer->laser()->scale().z, 0.3);
        rig.trigger();
        EXPECT_TRUE(rig.requests.empty());
        EXPECT_EQ(f.hud->spawn_map->selected_point_id(), "");
    }
}

}  // namespace
}  // namespace game
