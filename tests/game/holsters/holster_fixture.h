// A hub-like scene for the holster tests: the hub with a recording range and a wrist menu stand-in, the XR
// origin with head camera, both hands with their four owners, the three holsters and the belt, a ground body
// on layer 1; the two legacy weapon scenes registered and the loadout store on a temporary file.
#pragma once

#include "engine/math/basis.h"
#include "engine/physics/collision_object.h"
#include "engine/physics/collision_shape.h"
#include "engine/physics/physics_shape.h"
#include "engine/scene/resource_cache.h"
#include "engine/xr/simulated_xr_interface.h"
#include "engine/xr/xr_camera_3d.h"
#include "engine/xr/xr_controller_3d.h"
#include "engine/xr/xr_origin_3d.h"
#include "engine/xr/xr_server.h"
#include "game/holsters/holster.h"
#include "game/holsters/hub_services.h"
#include "game/holsters/hub_weapon_owner.h"
#include "game/holsters/loadout_stow.h"
#include "game/player/hip_belt.h"
#include "game/player/rig_nodes.h"
#include "game/player/wrist_menu_control.h"
#include "game/weapons/dropped_weapon.h"
#include "game/weapons/grab_arbiter.h"
#include "game/weapons/loadout_store.h"
#include "game/weapons/m40_weapon.h"
#include "game/weapons/pistol_weapon.h"
#include "game/weapons/weapon_node.h"
#include "tests/game/weapons/weapon_test_util.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace game::test {

/// Records every range shot.
class FixtureRange : public engine::Node, public RangeShots
{
public:
    // One entry per shot, appended in call order. A `fire` entry leaves the three numbers at 0, so
    // a test can tell it from a `fire_profile` entry that has a velocity.
    struct Shot
    {
        engine::Transform3D muzzle;
        double velocity = 0.0;  ///< 0 for `fire`
        double drag_k = 0.0;
        double zero_angle = 0.0;
    };
    FixtureRange()
        : engine::Node("Ballistics")
    {
    }
    void fire(const engine::Transform3D& muzzle) override { shots.push_back({muzzle, 0.0, 0.0, 0.0}); }
    void fire_profile(const engine::Transform3D& muzzle, double velocity, double drag_k, double zero_angle,
                      int) override
    {
        // The trailing int argument is not recorded, so a test cannot check it here.
        shots.push_back({muzzle, velocity, drag_k, zero_angle});
    }
    std::vector<Shot> shots;
};

// Wrist menu reduced to a flag: `set_open` and `is_open` share `open`, the context stays "hub" and
// a new context is dropped.
class FixtureMenu : public engine::Node3D, public WristMenuControl
{
public:
    [[nodiscard]] bool is_open() const override { return open; }
    void set_open(bool o) override { open = o; }
    [[nodiscard]] std::string menu_context() const override { return "hub"; }
    void set_menu_context(std::string_view) override {}
    bool open = false;
};

// Counts restock calls. SetUp puts it into `WeaponRestock::GROUP`.
class FixtureWall : public engine::Node, public WeaponRestock
{
public:
    void restock() override { ++restocks; }
    int restocks = 0;
};

class FixtureHub : public engine::Node3D, public WristMenuHost
{
public:
    // Null until SetUp has created the menu under the left hand.
    [[nodiscard]] WristMenuControl* wrist_menu() const override { return menu.get(); }
    engine::ObjectRef<FixtureMenu> menu;
};

class HolsterTest : public WeaponTreeTest
{
protected:
    void SetUp() override
    {
        WeaponTreeTest::SetUp();
        // The arbiter and the loadout store keep static state, so it is cleared here and again in
        // TearDown; otherwise one test's grabs or map loadout could reach the next.
        GrabArbiter::reset();
        LoadoutStore::clear_map_loadout();
        LoadoutStore::set_store_path(dir.file("veltrane_loadout.cfg"));
        M40Weapon::register_scene(harness.tree().scene_registry());
        PistolWeapon::register_scene(harness.tree().scene_registry());
        // The XR server takes ownership through the unique_ptr; `sim` is only a borrowed pointer
        // for driving poses and buttons.
        sim = static_cast<engine::SimulatedXRInterface*>(
            engine::XRServer::of(harness.tree())
                .add_interface(std::make_unique<engine::SimulatedXRInterface>()));
        sim->initialize();
        sim->set_controller_connected("left_hand", true);
        sim->set_controller_connected("right_hand", true);
        // The holster heights follow from this head height: at 1.7 m the hips settle at 0.62 * 1.7
        // = 1.054 m and the back at 0.88 * 1.7 = 1.496 m.
        sim->set_head_transform({engine::Basis::IDENTITY, {0.0, 1.7, 0.0}});

        // The whole rig hangs under the hub, so a test that frees the hub also frees the hands,
        // owners, holsters and belt.
        hub = harness.root()->create_child<FixtureHub>("Hub");
        range = hub->create_child<engine::Node>("Range")->create_child<FixtureRange>("Ballistics");
        wall = hub->create_child<FixtureWall>("WeaponWall");
        wall->add_to_group(WeaponRestock::GROUP);
        auto* ground = hub->create_child<engine::StaticBody>("GroundBody");
        ground->set_collision_layer(DroppedWeapon::GROUND_LAYER);
        ground->create_child<engine::CollisionShape>("Shape")->set_shape(
            engine::PhysicsShape::box({40, 1, 40}));
        // With a box 1 m high, a centre at -0.5 puts the top face at y = 0, level with the origin.
        ground->set_position({0.0, -0.5, 0.0});
        origin = hub->create_child<engine::XROrigin3D>(NODE_XR_ORIGIN);
        camera = origin->create_child<engine::XRCamera3D>(NODE_HEAD_CAMERA);
        right = origin->create_child<engine::XRController3D>(NODE_RIGHT_HAND, "right_hand");
        left = origin->create_child<engine::XRController3D>(NODE_LEFT_HAND, "left_hand");
        hub->menu = left->create_child<FixtureMenu>(WristMenuControl::NODE_NAME);
        rifle = right->create_child<HubRifle>("Rifle");
        pistol = right->create_child<HubPistol>("PistolGrab");
        pistol->show_placeholder = false;
        left_rifle = left->create_child<HubRifle>("RifleGrab");
        left_rifle->show_placeholder = false;
        left_pistol = left->create_child<HubPistol>("Pistol");
        // The side argument decides the slot id, "hip_r" or "hip_l"; `add_child` returns the base
        // node type, hence the cast.
        hip_r = static_cast<HipSlot*>(origin->add_child(std::make_unique<HipSlot>("HipSlot", "right")));
        hip_l = static_cast<HipSlot*>(origin->add_child(std::make_unique<HipSlot>("HipSlotL", "left")));
        back = origin->create_child<BackSlot>("BackSlot");
        belt = origin->create_child<HipBelt>(HipBelt::NODE_NAME);
        // As after the hub's first stow: the belt offers nothing of its own.
        belt->force_take(HipBelt::SLOT_RIFLE);
        belt->force_take(HipBelt::SLOT_PISTOL);
        place(right, {0.5, 1.2, -0.5});
        place(left, {-0.5, 1.2, -0.5});
        frames(1);
        // Runs last, when the menu, range, wall, holsters and belt are all in the tree and one
        // frame has been stepped.
        for (HubWeaponOwner* owner : owners())
        {
            owner->setup(hub);
        }
    }
    void TearDown() override
    {
        LoadoutStore::clear_map_loadout();
        // The store path is static and outlives the fixture, while `dir` does not, so the path is
        // replaced here.
        LoadoutStore::set_store_path("");
        GrabArbiter::reset();
        WeaponTreeTest::TearDown();
    }

    // Reads the stored pointers as they are; not to be used once a test has freed an owner, its
    // hand or the hub.
    [[nodiscard]] std::vector<HubWeaponOwner*> owners() const
    {
        return {rifle, pistol, left_rifle, left_pistol};
    }
    void frames(int n) { harness.step_frames(n); }
    // `at` is relative to the XR origin, not a world point; `move_to` converts.
    void place(engine::XRController3D* hand, const engine::Vector3& at)
    {
        sim->set_pose(hand->tracker(), "aim", {engine::Basis::IDENTITY, at});
    }
    /// Puts the hand at a world point now and for the next frame's poll.
    void move_to(engine::XRController3D* hand, const engine::Vector3& at)
    {
        // Subtracts the position only, so this holds while the origin is neither rotated nor
        // scaled. With the origin at {300, 0, -200}, world {300.5, 1.2, -200.5} becomes {0.5, 1.2,
        // -0.5}.
        place(hand, at - origin->global_position());
    }
    void grip(engine::XRController3D* hand, bool on) { sim->set_button(hand->tracker(), "grip_click", on); }
    void trigger(engine::XRController3D* hand, bool on)
    {
        sim->set_button(hand->tracker(), "trigger_click", on);
    }

    /// The hub's start: the stow at the end of its first frame, and time for the holsters to settle.
    void stow()
    {
        LoadoutStow::stow_loadout(harness.tree());
        frames(30);
    }
    // Returns a snapshot, so a caller may free weapons while it walks the list. Weapons queued for
    // deletion can still be in the group and are left out.
    [[nodiscard]] std::vector<WeaponNode*> weapons()
    {
        std::vector<WeaponNode*> out;
        for (engine::Node* n : harness.tree().get_nodes_in_group(WeaponNode::GROUP))
        {
            if (auto* w = dynamic_cast<WeaponNode*>(n); w != nullptr && !w->is_queued_for_deletion())
            {
                out.push_back(w);
            }
        }
        return out;
    }
    [[nodiscard]] std::vector<DroppedWeapon*> bodies()
    {
        std::vector<DroppedWeapon*> out;
        for (engine::Node* n : harness.tree().get_nodes_in_group(DroppedWeapon::GROUP))
        {
            if (auto* b = dynamic_cast<DroppedWeapon*>(n); b != nullptr && !b->is_queued_for_deletion())
            {
                out.push_back(b);
            }
        }
        return out;
    }
    // Counts over `weapons()`, so a held weapon that is queued for deletion no longer counts.
    [[nodiscard]] int held_by(const engine::Node* hand)
    {
        int n = 0;
        for (WeaponNode* w : weapons())
        {
            n += w->is_held_by(hand) ? 1 : 0;
        }
        return n;
    }
    static engine::Vector3 grip_of(const WeaponNode* w)
    {
        const auto* g = w->find_child<engine::Node3D>(WeaponNode::MARKER_GRIP_REAR);
        // World position of the rear grip, the point a stow puts on the holster's anchor; a weapon
        // without that marker gives its own origin instead.
        return g != nullptr ? g->global_position() : w->global_position();
    }
    /// Draws from a holster: the hand at the anchor, a fresh press after the take grace.
    void draw(engine::XRController3D* hand, const Holster* holster)
    {
        // Opens the grip for a frame first, because only a new press within reach draws: a grip
        // held while moving in takes nothing.
        grip(hand, false);
        frames(1);
        // The anchor is read once, so the head should be at rest; a holster still following it
        // would drift away from the hand.
        move_to(hand, holster->global_position());
        // Outlasts the take grace: a press made right after a stow is refused at 3 frames and
        // honoured by 18.
        frames(20);
        grip(hand, true);
        // Nothing is checked here, so callers assert the result. A left hand at the back, for one,
        // draws nothing.
        frames(2);
    }
    /// Lets go where the hand is now; the weapon's grace has run out after a draw of some frames.
    void release(engine::XRController3D* hand)
    {
        // Opening the grip too soon after a draw leaves the weapon in the hand, as its grace is
        // still running.
        frames(15);
        grip(hand, false);
        frames(3);
    }

    engine::test::TempDir dir;
    engine::SimulatedXRInterface* sim = nullptr;
    // These are plain pointers to nodes the tree owns, and nothing resets them. After a test frees
    // the hub or a hand they dangle, so such tests must go on by tracker name or through an
    // ObjectRef or NodeRef.
    FixtureHub* hub = nullptr;
    FixtureRange* range = nullptr;
    FixtureWall* wall = nullptr;
    engine::XROrigin3D* origin = nullptr;
    engine::XRCamera3D* camera = nullptr;
    engine::XRController3D* right = nullptr;
    engine::XRController3D* left = nullptr;
    HubRifle* rifle = nullptr;
    HubPistol* pistol = nullptr;
    HubRifle* left_rifle = nullptr;
    HubPistol* left_pistol = nullptr;
    HipSlot* hip_r = nullptr;
    HipSlot* hip_l = nullptr;
    BackSlot* back = nullptr;
    HipBelt* belt = nullptr;
};

}  // namespace game::test
