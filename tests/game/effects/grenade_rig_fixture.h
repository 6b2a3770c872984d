// A small rig for the grenade tests: the fake match server connected over a loopback link, CombatNet and
// GrenadeWorld under the root, a hub with the XR origin, head camera, both simulated hands and the belt, a
// static floor whose top is at y = 0, and the grenade rig as the hub's child.
#pragma once

#include "engine/math/basis.h"
#include "engine/net/multiplayer_root.h"
#include "engine/physics/collision_object.h"
#include "engine/physics/collision_shape.h"
#include "engine/physics/physics_shape.h"
#include "engine/physics/rigid_body.h"
#include "engine/xr/simulated_xr_interface.h"
#include "engine/xr/xr_camera_3d.h"
#include "engine/xr/xr_controller_3d.h"
#include "engine/xr/xr_origin_3d.h"
#include "engine/xr/xr_server.h"
#include "game/effects/grenade_held.h"
#include "game/effects/grenade_rig.h"
#include "game/effects/grenade_world.h"
#include "game/player/hip_belt.h"
#include "game/player/rig_nodes.h"
#include "game/weapons/grab_arbiter.h"
#include "tests/game/effects/effects_test_util.h"
#include "tests/support/fake_match_server.h"
#include "tests/support/loopback_peer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace game::test {

// Builds the whole path from a simulated hand to the server: poses and buttons go into the XR
// interface, the rig reacts to the hand nodes, and its messages cross a loopback link to the fake
// server, which records them. SetUp adds CombatNet and GrenadeWorld before the rig, connects the
// client and waits until the rig is bound. Helpers only set inputs, so a frame has to run before
// their effect can be seen. Use frames for anything that reaches the server, because it runs both
// ends. The node pointers are borrowed from the tree and dangle once a test frees their node.
class GrenadeRigTest : public ::testing::Test
{
protected:
    static constexpr engine::Vector3 BELT_AT{0.0, 1.0, 0.0};

    void SetUp() override
    {
        // Package directory, effect caches and grab claims are shared beyond one test, so they are
        // reset before any node that might use them exists.
        set_game_package_dir(engine::test::test_package_dir());
        reset_effect_caches();
        GrabArbiter::reset();
        harness.tree().extension<engine::ResourceCache>().set_package_dir(engine::test::test_package_dir());
        // The XR server owns the interface; this pointer is only kept to feed it input.
        sim = static_cast<engine::SimulatedXRInterface*>(
            engine::XRServer::of(harness.tree())
                .add_interface(std::make_unique<engine::SimulatedXRInterface>()));
        sim->initialize();
        sim->set_controller_connected("left_hand", true);
        sim->set_controller_connected("right_hand", true);
        sim->set_head_transform({engine::Basis::IDENTITY, {0.0, 1.7, 0.0}});
        combat = harness.root()->create_child<CombatNet>(CombatNet::NODE_NAME);
        world = static_cast<GrenadeWorld*>(harness.root()->add_child(std::make_unique<GrenadeWorld>()));
        hub = harness.root()->create_child<engine::Node3D>("Hub");
        auto* floor = hub->create_child<engine::StaticBody>("Floor");
        floor->create_child<engine::CollisionShape>("Shape")->set_shape(
            engine::PhysicsShape::box({40, 1, 40}));
        // The box is 1 m tall, so its top lies at y = 0.
        floor->set_position({0.0, -0.5, 0.0});
        origin = hub->create_child<engine::XROrigin3D>(NODE_XR_ORIGIN);
        camera = origin->create_child<engine::XRCamera3D>(NODE_HEAD_CAMERA);
        left = origin->create_child<engine::XRController3D>(NODE_LEFT_HAND, "left_hand");
        right = origin->create_child<engine::XRController3D>(NODE_RIGHT_HAND, "right_hand");
        belt = static_cast<HipBelt*>(origin->add_child(std::make_unique<HipBelt>()));
        belt->set_position(BELT_AT);
        rig = static_cast<GrenadeRig*>(hub->add_child(std::make_unique<GrenadeRig>()));
        // Both hands start away from the belt and from each other, so that no grip lands on
        // something by chance.
        move_to(left, {-0.5, 1.2, -0.5});
        move_to(right, {0.5, 1.2, -0.5});
        server.start_with(net->make_server());
        peer = net->make_client();
        harness.tree().extension<engine::TreeMultiplayer>().default_root().set_peer(peer);
        // Runs client and server in turn until the link is up; a connection that never comes fails
        // here and not later in a test.
        ASSERT_TRUE(server.host().run_until(harness, [&] {
            return harness.tree().extension<engine::TreeMultiplayer>().default_root().connection_status() ==
                   engine::NetPeer::ConnectionStatus::CONNECTED;
        }));
        // The rig has to be bound before a test sends it any stock.
        frames(2);
        ASSERT_TRUE(rig->is_bound());
        // Drops what arrived during the connection and the pulses so far, so that tests see only
        // what they caused.
        server.host().clear_received();
        sim->clear_pulses();
    }
    void TearDown() override
    {
        // Leaves the shared state as it was found, also after a test that swapped the package or
        // left claims behind.
        GrabArbiter::reset();
        set_game_package_dir(engine::test::test_package_dir());
        reset_effect_caches();
    }

    /// Runs client and server frames.
    void frames(int n) { server.host().run_frames(harness, n); }
    void move_to(engine::XRController3D* hand, const engine::Vector3& at)
    {
        // Poses are relative to the XR origin, so its position is taken off the wanted world
        // position. This holds while the origin is not turned. The hand node follows in the next
        // frame.
        sim->set_pose(hand->tracker(), "aim", {engine::Basis::IDENTITY, at - origin->global_position()});
    }
    void grip(engine::XRController3D* hand, bool on) { sim->set_button(hand->tracker(), "grip_click", on); }
    void trigger(engine::XRController3D* hand, bool on)
    {
        sim->set_button(hand->tracker(), "trigger_click", on);
    }
    // Emits the signal directly on the client, as if the stock had come from the server, so no
    // round trip is needed.
    void set_stock(const engine::Dictionary& stock) { combat->grenade_stock_received.emit(stock); }
    /// The world position of a slot's centre.
    [[nodiscard]] engine::Vector3 slot_at(std::string_view id) const
    {
        // A missing slot gives the zero vector, so a test that depends on the slot should check
        // for it separately.
        engine::Node3D* slot = rig->slot_node(id);
        return slot != nullptr ? slot->global_position() : engine::Vector3{};
    }
    /// Puts the hand `offset` from the slot and presses its grip for one frame.
    void take_at(engine::XRController3D* hand, std::string_view id,
                 const engine::Vector3& offset = {0.02, 0, 0})
    {
        // Releases first, because a grip that is already down would not count as a new press. The
        // hand then spends one frame at the slot before it closes.
        grip(hand, false);
        frames(1);
        move_to(hand, slot_at(id) + offset);
        frames(1);
        grip(hand, true);
        frames(1);
    }
    /// Grips the grenade's pin with the left hand and pulls it 0.3 m out, the left grip kept pressed.
    void pull_pin(GrenadeHeld* grenade)
    {
        // The hand must be at the pin before the grip closes, since a grip begun elsewhere does
        // not take it. One frame between the steps lets each of them register.
        move_to(left, grenade->pin_world_position());
        frames(1);
        grip(left, true);
        frames(1);
        move_to(left, grenade->pin_world_position() + engine::Vector3{-0.3, 0.0, 0.0});
        frames(1);
    }
    /// Calls the server received of `method`, in order.
    [[nodiscard]] std::vector<std::vector<engine::Variant>> sent(std::string_view method)
    {
        std::vector<std::vector<engine::Variant>> out;
        for (const auto& call : server.host().received())
        {
            if (call.method == method)
            {
                out.push_back(call.args);
            }
        }
        return out;
    }
    /// Method names the server received, in order, of the grenade and mine messages.
    [[nodiscard]] std::vector<std::string> grenade_calls()
    {
        std::vector<std::string> out;
        for (const auto& call : server.host().received())
        {
            // Keeps the weapon state as well, since taking and putting away a mine is reported
            // through it. Other traffic is left out so that tests can compare the whole list.
            if (call.method.starts_with("grenade_") || call.method == "mine_place" ||
                call.method == "weapon_state")
            {
                out.push_back(call.method);
            }
        }
        return out;
    }
    [[nodiscard]] int count_named(std::string_view name)
    {
        int n = 0;
        for (const auto& child : harness.root()->children())
        {
            // Compares only the start of the name, and skips nodes that are already queued for
            // deletion but still children of the root.
            n += child->name().starts_with(name) && !child->is_queued_for_deletion() ? 1 : 0;
        }
        return n;
    }

    // Declared first and so destroyed last, after the server, network and peer below it.
    engine::test::TreeHarness harness;
    engine::SimulatedXRInterface* sim = nullptr;
    CombatNet* combat = nullptr;
    GrenadeWorld* world = nullptr;
    engine::Node3D* hub = nullptr;
    engine::XROrigin3D* origin = nullptr;
    engine::XRCamera3D* camera = nullptr;
    engine::XRController3D* left = nullptr;
    engine::XRController3D* right = nullptr;
    HipBelt* belt = nullptr;
    GrenadeRig* rig = nullptr;
    engine::test::FakeMatchServer server;
    std::shared_ptr<engine::test::LoopbackNetwork> net = engine::test::LoopbackNetwork::create();
    std::shared_ptr<engine::test::LoopbackPeer> peer;
};

}  // namespace game::test
