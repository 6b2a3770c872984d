// Shared set-up of the weapon node tests: the build's package for the catalog classes and the tree's cache.
#pragma once

#include "engine/scene/resource_cache.h"
#include "game/catalog/attachment_catalog.h"
#include "game/catalog/game_package.h"
#include "game/catalog/reflex_sight.h"
#include "game/catalog/weapon_builder.h"
#include "game/catalog/weapon_materials.h"
#include "game/catalog/weapon_registry.h"
#include "tests/support/package_dir.h"
#include "tests/support/tree_harness.h"

#include <gtest/gtest.h>

namespace game::test {

// Supplies the fixtures for tests that run weapons in a scene tree. The catalog data is shared by
// the whole process, so it is reset before and after each test, and the package directory is set
// first so that anything loaded later comes from the test package. On top of that, the hands
// fixture builds an XR rig whose controllers are driven by tracker name: a test sets poses and
// buttons, steps frames, and then looks at the weapon.
inline void reset_weapon_data()
{
    set_game_package_dir(engine::test::test_package_dir());
    WeaponRegistry::reset();
    AttachmentCatalog::reset();
    WeaponBuilder::reset();
    WeaponMaterials::reset();
    ReflexSight::reset();
}

class WeaponTreeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        reset_weapon_data();
        // The resource cache belongs to this harness's tree, so it needs the directory anew for
        // each test, apart from the shared catalogs.
        harness.tree().extension<engine::ResourceCache>().set_package_dir(engine::test::test_package_dir());
    }
    void TearDown() override { reset_weapon_data(); }

    engine::test::TreeHarness harness;
};

}  // namespace game::test

#include "engine/math/basis.h"
#include "engine/xr/simulated_xr_interface.h"
#include "engine/xr/xr_camera_3d.h"
#include "engine/xr/xr_controller_3d.h"
#include "engine/xr/xr_origin_3d.h"
#include "engine/xr/xr_server.h"
#include "game/player/rig_nodes.h"
#include "game/weapons/weapon_node.h"

#include <memory>
#include <string>

namespace game::test {

/// The player's hands on the simulated XR interface: a scene "Main" with the XR origin, head camera and
/// both controllers (all at the origin, tracked). Poses and buttons take effect at the next frame.
class HandsTest : public WeaponTreeTest
{
protected:
    void SetUp() override
    {
        // The base set-up runs first, so the package data is in place before any node is created.
        WeaponTreeTest::SetUp();
        // The XR server owns the interface; the pointer kept here is only borrowed and lives no
        // longer than the server does.
        sim = static_cast<engine::SimulatedXRInterface*>(
            engine::XRServer::of(harness.tree())
                .add_interface(std::make_unique<engine::SimulatedXRInterface>()));
        sim->initialize();
        scene = harness.root()->create_child<engine::Node3D>("Main");
        origin = scene->create_child<engine::XROrigin3D>(NODE_XR_ORIGIN);
        origin->create_child<engine::XRCamera3D>(NODE_HEAD_CAMERA);
        left = origin->create_child<engine::XRController3D>(NODE_LEFT_HAND, "left_hand");
        right = origin->create_child<engine::XRController3D>(NODE_RIGHT_HAND, "right_hand");
        // The names must match the trackers given to the controllers above, or poses and buttons
        // would not reach them.
        sim->set_controller_connected("left_hand", true);
        sim->set_controller_connected("right_hand", true);
        // One frame makes the connected controllers known before the test body starts.
        harness.step_frames(1);
    }

    static std::string tracker(const engine::XRController3D* hand) { return hand->tracker(); }
    void pose(engine::XRController3D* hand, const engine::Transform3D& xf)
    {
        sim->set_pose(tracker(hand), "aim", xf);
    }
    // With the identity basis the hand points along -Z, the same way as the barrel of an unrotated
    // weapon.
    void place(engine::XRController3D* hand, const engine::Vector3& at)
    {
        pose(hand, {engine::Basis::IDENTITY, at});
    }
    void grip(engine::XRController3D* hand, bool on) { sim->set_button(tracker(hand), "grip_click", on); }
    void trigger(engine::XRController3D* hand, bool on)
    {
        sim->set_button(tracker(hand), "trigger_click", on);
    }
    void frames(int n) { harness.step_frames(n); }

    /// A weapon without definition under `parent` with the markers of the grip edge cases.
    WeaponNode* bare_weapon(engine::Node* parent, bool front = true)
    {
        auto* weapon = parent->create_child<WeaponNode>("Weapon");
        weapon->create_child<engine::Node3D>(WeaponNode::MARKER_GRIP_REAR)->set_position(GRIP_REAR);
        // Without the front marker the weapon offers no second grip point.
        if (front)
        {
            weapon->create_child<engine::Node3D>(WeaponNode::MARKER_GRIP_FRONT)->set_position(GRIP_FRONT);
        }
        weapon->create_child<engine::Node3D>(WeaponNode::MARKER_MUZZLE)->set_position(MUZZLE);
        return weapon;
    }
    [[nodiscard]] static engine::Vector3 marker_at(const WeaponNode* weapon, std::string_view name)
    {
        return weapon->find_child<engine::Node3D>(name)->global_position();
    }

    // The three markers share x and y, so the line through them is the barrel axis: the grips lie
    // 0.52 apart and the muzzle 0.18 ahead of the front grip.
    static constexpr engine::Vector3 GRIP_REAR{0.0, 0.05, 0.1};
    static constexpr engine::Vector3 GRIP_FRONT{0.0, 0.05, -0.42};
    static constexpr engine::Vector3 MUZZLE{0.0, 0.05, -0.6};

    // Borrowed pointers, null until SetUp() has run; the nodes belong to the tree.
    engine::SimulatedXRInterface* sim = nullptr;
    engine::Node3D* scene = nullptr;
    engine::XROrigin3D* origin = nullptr;
    engine::XRController3D* left = nullptr;
    engine::XRController3D* right = nullptr;
};

}  // namespace game::test
