// Tests for reloading by hand across the line-up: the data rules over the reloadable ids and the others
// (part names in the model, zone points inside the model, agreement with the server's ammunition profiles),
// the charging-handle sequence of ar1, pistol1 and smg5, the bolt rifle sr3, the drum of mg5, the rifle's
// visible carried magazine, and an assembled ar1 that still reloads.
#include "engine/core/scene_tree.h"
#include "engine/scene/geometry_instance_3d.h"
#include "game/catalog/weapon_registry.h"
#include "game/net/combat_net.h"
#include "game/weapons/casings_pool.h"
#include "game/weapons/mag_eject.h"
#include "game/weapons/manual_action.h"
#include "tests/game/weapons/reload_test_util.h"
#include "tests/support/server_ammo_profiles.h"

#include <gtest/gtest.h>

#include <cmath>

namespace game::test {
namespace {

using engine::AABB;
using engine::Node3D;
using engine::Vector3;
using Hold = ManualAction::Hold;

constexpr std::array<std::string_view, 13> NOT_BY_HAND = {
    "pistol4", "pistol5", "shotgun3", "shotgun4", "shotgun5",  "gl1",       "gl2",
    "gl3",     "gl4",     "gl5",      "gl6",      "flare_gun", "taser_gun",
};

class ReloadLineupTest : public ReloadTest
{
protected:
    /// Grips the handle where the hand finds it at the current travel and returns the grab point.
    Vector3 grip_handle()
    {
        const Vector3 grab = ma->bolt_part() != nullptr
                                 ? ma->bolt_rest_box().get_center() +
                                       Vector3{0.0, 0.0, ma->bolt_travel() * ma->spec.bolt_stroke}
                                 : ma->handle_point();
        free_to(grab, 2);
        free_grip(true);
        EXPECT_EQ(ma->hold_state(), static_cast<int>(Hold::BOLT));
        return grab;
    }
    void hand_away() { free_to({-0.6, 0.0, 0.4}, 1); }
    /// Pulls the seated magazine out by `pull` along its direction; true when it came out.
    bool pull_mag(double pull)
    {
        const Vector3 dir = ma->spec.mag_dir.normalized();
        const Vector3 grab = ma->mag_part() != nullptr ? ma->mag_seat() + dir * (ma->_mag_length() / 2.0)
                                                       : ma->spec.mag_offset;
        free_to(grab, 2);
        free_grip(true);
        if (ma->hold_state() != static_cast<int>(Hold::MAG_PULL))
        {
            return false;
        }
        free_move(grab, grab + dir * pull, 4);
        return ma->hold_state() == static_cast<int>(Hold::MAG);
    }
    void drop_far()
    {
        free_move(local_of(left->global_position()), {-0.5, -0.6, 0.5}, 3);
        free_grip(false);
    }
    void seat_from_pouch()
    {
        place(left, ma->pouch_position());
        frames(2);
        grip(left, true);
        frames(1);
        ASSERT_EQ(ma->hold_state(), static_cast<int>(Hold::MAG));
        free_move(local_of(left->global_position()),
                  ma->mag_part() != nullptr ? ma->mag_seat() : ma->spec.mag_offset, 6);
        free_grip(false);
        hand_away();
    }
};

TEST_F(ReloadLineupTest, DataRules)
{
    size_t reloadable = 0;
    for (const engine::test::ServerAmmoProfile& profile : engine::test::SERVER_AMMO_PROFILES)
    {
        SCOPED_TRACE(profile.id);
        const WeaponRegistry::DefPtr def = WeaponRegistry::get_def(profile.id);
        ASSERT_NE(def, nullptr);
        ASSERT_TRUE(def->has_reload());
        if (profile.id != "m40")
        {
            ASSERT_TRUE(def->reload.has_value());
            ++reloadable;
        }
        const ReloadSpec spec = *def->reload_spec();
        EXPECT_TRUE(spec.problems().empty());
        // The server's profile agrees in model, magazine size and cover.
        const engine::Dictionary block = spec.ammo_block();
        const engine::Dictionary server = profile.block();
        for (const char* key : {"model", "mag_size", "cover"})
        {
            EXPECT_EQ(block.get(key), server.get(key)) << key;
        }
        // The parts are in the model, the zone points inside the model grown by 6 cm.
        held(profile.id);
        ASSERT_NE(ma, nullptr);
        if (!spec.bolt_node.empty())
        {
            EXPECT_NE(ma->bolt_part(), nullptr) << spec.bolt_node;
        }
        if (!spec.mag_node.empty())
        {
            EXPECT_NE(ma->mag_part(), nullptr) << spec.mag_node;
        }
        const auto* model = weapon->find_child<Node3D>(WeaponNode::NODE_MODEL);
        ASSERT_NE(model, nullptr);
        const AABB box = (model->transform() * ManualAction::_aabb_of(model)).grow(0.06);
        if (profile.id != "m40")
        {
            EXPECT_TRUE(box.has_point(spec.mag_offset));
            EXPECT_TRUE(box.has_point(spec.bolt_offset));
            if (spec.cover)
            {
                EXPECT_TRUE(box.has_point(spec.cover_offset));
            }
        }
        weapon->queue_free();
        frames(1);
    }
    EXPECT_EQ(reloadable, 41U);
    for (std::string_view id : NOT_BY_HAND)
    {
        const WeaponRegistry::DefPtr def = WeaponRegistry::get_def(id);
        ASSERT_NE(def, nullptr) << id;
        EXPECT_FALSE(def->has_reload()) << id;
    }
}

TEST_F(ReloadLineupTest, ChargingHandleSequence)
{
    for (const char* id : {"ar1", "pistol1", "smg5"})
    {
        SCOPED_TRACE(id);
        held(id);
        ASSERT_NE(ma, nullptr);
        ma->head_override = Vector3{0.0, 1.7, 0.0};
        const int32_t size = ma->ammo.mag_size();
        EXPECT_EQ(ma->ammo.mag(), size);
        EXPECT_EQ(ma->ammo.chamber(), WeaponAmmo::CH_LIVE);
        EXPECT_EQ(pull(), 1);
        EXPECT_EQ(pull(), 1);
        // The magazine run dry: the last shot opens the bolt.
        const std::vector<int32_t> now = ma->ammo.snapshot();
        std::vector<int64_t> dry(now.begin(), now.end());
        dry[0] = 0;
        ASSERT_TRUE(ma->ammo.load_snapshot(dry));
        EXPECT_EQ(pull(), 1);
        EXPECT_EQ(pull(), 0);
        EXPECT_EQ(ma->ammo.bolt(), 1);
        harness.step(60 * 0.016);
        EXPECT_GT(ma->bolt_travel(), 0.97);
        EXPECT_EQ(pull(), 0);
        // The empty magazine out, dropped; a full one from the pouch.
        ASSERT_TRUE(pull_mag(0.07));
        EXPECT_EQ(ma->ammo.held(), 0);
        EXPECT_FALSE(ma->mag_part()->is_visible());
        drop_far();
        seat_from_pouch();
        EXPECT_EQ(ma->ammo.mag(), size);
        EXPECT_TRUE(ma->mag_part()->is_visible());
        EXPECT_FALSE(ma->can_fire());
        // Gripped and let go: it springs forward and chambers.
        grip_handle();
        free_grip(false, 80);
        hand_away();
        EXPECT_EQ(ma->ammo.bolt(), 0);
        EXPECT_EQ(ma->ammo.chamber(), WeaponAmmo::CH_LIVE);
        EXPECT_EQ(ma->ammo.mag(), size - 1);
        EXPECT_EQ(pull(), 1);
        // Drawn a full stroke with a cartridge chambered: it flies out.
        frames(10);  // the shot's slide recoil is over
        Node3D* handle = ma->bolt_part();
        const Vector3 rest = local_of(handle->global_position());
        const Vector3 grab = grip_handle();
        free_move(grab, grab + Vector3{0.0, 0.0, ma->spec.bolt_stroke + 0.01});
        EXPECT_NEAR((local_of(handle->global_position()) - rest).z, ma->spec.bolt_stroke, 0.01);
        EXPECT_EQ(ma->ammo.bolt(), 1);
        EXPECT_EQ(ma->ammo.chamber(), WeaponAmmo::CH_EMPTY);
        free_grip(false, 80);
        hand_away();
        EXPECT_TRUE(ma->can_fire());
        weapon->queue_free();
        frames(1);
    }
}

TEST_F(ReloadLineupTest, BoltRifleSr3)
{
    held("sr3");
    ASSERT_NE(ma, nullptr);
    EXPECT_EQ(pull(), 1);
    Node3D* bolt = ma->bolt_part();
    ASSERT_NE(bolt, nullptr);
    const Vector3 knob = ma->handle_point();
    const Vector3 rest = bolt->position();
    free_to(knob, 2);
    free_grip(true);
    free_move(knob, knob + Vector3{0.0, 0.05, 0.0});
    free_move(knob + Vector3{0.0, 0.05, 0.0}, knob + Vector3{0.0, 0.05, 0.12});
    EXPECT_EQ(ma->ammo.bolt(), 1);
    EXPECT_EQ(ma->ammo.chamber(), WeaponAmmo::CH_EMPTY);
    EXPECT_GT(bolt->basis().get_euler().z, 1.0);
    EXPECT_GT(bolt->position().distance_to(rest), 0.0);
    free_move(knob + Vector3{0.0, 0.05, 0.12}, knob + Vector3{0.0, 0.05, 0.0});
    free_move(knob + Vector3{0.0, 0.05, 0.0}, knob);
    free_grip(false, 30);
    hand_away();
    EXPECT_TRUE(ma->can_fire());
    EXPECT_EQ(ma->ammo.mag(), ma->ammo.mag_size() - 1);
}

TEST_F(ReloadLineupTest, MachineGunsBeltOrDrum)
{
    for (const char* id : {"mg3", "mg5"})
    {
        SCOPED_TRACE(id);
        held(id);
        ASSERT_NE(ma, nullptr);
        ma->head_override = Vector3{0.0, 1.7, 0.0};
        if (ma->spec.cover)
        {
            EXPECT_FALSE(pull_mag(0.07));  // a closed cover refuses
            free_grip(false);
            ASSERT_TRUE(ma->ammo.apply("cover_open").empty());
        }
        else
        {
            EXPECT_FALSE(ma->ammo.cover_feed());
        }
        ASSERT_TRUE(pull_mag(0.07));
        drop_far();
        seat_from_pouch();
        EXPECT_EQ(ma->ammo.mag(), ma->ammo.mag_size());
        weapon->queue_free();
        frames(1);
    }
}

TEST_F(ReloadLineupTest, CarriedRifleMagazineIsVisible)
{
    held("m40");
    ASSERT_NE(ma, nullptr);
    ASSERT_TRUE(pull_mag(0.06));
    Node3D* held_mag = ma->held_object();
    ASSERT_NE(held_mag, nullptr);
    EXPECT_EQ(held_mag->name(), ManualAction::NODE_HELD_MAG);
    EXPECT_FALSE(ma->mag_part()->is_visible());
    int meshes = 0;
    auto walk = [&](auto&& self, const engine::Node* n) -> void {
        if (const auto* mesh = dynamic_cast<const engine::MeshInstance3D*>(n))
        {
            ++meshes;
            EXPECT_TRUE(mesh->is_visible_in_tree());
            EXPECT_EQ(mesh->material_overlay(), nullptr);
        }
        for (const auto& c : n->children())
        {
            self(self, c.get());
        }
    };
    walk(walk, held_mag);
    EXPECT_GT(meshes, 0);
}

TEST_F(ReloadLineupTest, AssembledAr1StillReloads)
{
    place(right, {0.0, 1.2, 0.0});
    grip(right, true);
    frames(1);
    std::unique_ptr<WeaponNode> made = WeaponNode::create("ar1");
    made->set_attachments({{"muzzle", "muzzle_suppressor_02"}, {"sight", "sight_03"}});
    weapon = static_cast<WeaponNode*>(scene->add_child(std::move(made)));
    weapon->attach(right);
    ma = weapon->manual_action();
    frames(1);
    ASSERT_TRUE(weapon->is_assembled());
    ASSERT_NE(ma, nullptr);
    EXPECT_NE(ma->bolt_part(), nullptr);
    EXPECT_NE(ma->mag_part(), nullptr);
    ASSERT_TRUE(pull_mag(0.06));
    EXPECT_EQ(ma->ammo.held(), ma->ammo.mag_size());
}

TEST_F(ReloadLineupTest, PouchMagazineOfAr2IsFullShownAndInTheHand)
{
    held("ar2");
    ASSERT_NE(ma, nullptr);
    ma->head_override = Vector3{0.0, 1.7, 0.0};
    ASSERT_TRUE(ma->find_child<MagEject>(ManualAction::NODE_MAG_EJECT)->try_eject());
    frames(14);
    place(left, ma->pouch_position());
    frames(2);
    grip(left, true);
    frames(2);
    ASSERT_EQ(ma->hold_state(), static_cast<int>(Hold::MAG));
    EXPECT_EQ(ma->ammo.held(), ma->ammo.mag_size());
    Node3D* held_mag = ma->held_object();
    ASSERT_NE(held_mag, nullptr);
    EXPECT_GT(ManualAction::_aabb_of(held_mag).get_volume(), 0.0);
    EXPECT_TRUE(held_mag->is_visible_in_tree());
    EXPECT_LT(held_mag->global_position().distance_to(left->global_position()), 0.06);
}

TEST_F(ReloadLineupTest, BreechByHand)
{
    held("shotgun2");
    ASSERT_NE(ma, nullptr);
    ma->head_override = Vector3{0.0, 1.7, 0.0};
    ASSERT_EQ(ma->ammo.model(), WeaponAmmo::MODEL_BREECH);
    const int32_t loads = ma->ammo.mag_size();
    for (int32_t i = 0; i < loads; ++i)
    {
        EXPECT_EQ(pull(), 1);
    }
    EXPECT_EQ(pull(), 0);
    EXPECT_EQ(ma->ammo.chamber(), loads);  // the spent shells stay until the breech opens
    CasingsPool* pool = CasingsPool::pool_for(&harness.tree());
    const int before = pool != nullptr ? pool->active_count() : 0;
    // The breech opened by hand along its stroke throws out every spent shell.
    const Vector3 grab = grip_handle();
    free_move(grab, grab + Vector3{0.0, 0.0, ma->spec.bolt_stroke + 0.01});
    ASSERT_EQ(ma->ammo.bolt(), 1);
    EXPECT_EQ(ma->ammo.chamber(), 0);
    pool = CasingsPool::pool_for(&harness.tree());
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(pool->active_count() - before, std::min(loads, 3));
    free_grip(false, 30);
    hand_away();
    EXPECT_EQ(ma->bolt_travel(), 1.0);  // a hinge settles at its open stop
    // One cartridge at a time into the open breech, then closed by hand.
    seat_from_pouch();
    EXPECT_EQ(ma->ammo.mag(), 1);
    const Vector3 back = grip_handle();
    free_move(back, back - Vector3{0.0, 0.0, ma->spec.bolt_stroke + 0.01});
    EXPECT_EQ(ma->ammo.bolt(), 0);
    free_grip(false, 30);
    hand_away();
    EXPECT_EQ(pull(), 1);
}

TEST_F(ReloadLineupTest, PistolSlideAndMagazine)
{
    held("pistol1");
    ASSERT_NE(ma, nullptr);
    ma->head_override = Vector3{0.0, 1.7, 0.0};
    Node3D* slide = ma->bolt_part();
    ASSERT_NE(slide, nullptr);
    ASSERT_NE(ma->mag_part(), nullptr);
    EXPECT_GT(ma->bolt_rest_box().position.y, ma->mag_rest_box().position.y + 0.05);
    EXPECT_GE(ma->spec.mag_radius, 0.04);
    EXPECT_LE(ma->spec.mag_radius, 0.09);
    const Vector3 rest = local_of(slide->global_position());
    const double stroke = ma->spec.bolt_stroke;
    auto behind = [&] {
        return (local_of(slide->global_position()) - rest).z;
    };

    // Right after a shot the slide runs back by itself, then returns.
    trigger(right, true);
    while (shots == 0)
    {
        harness.step_once(0.016);
    }
    trigger(right, false);
    harness.step_once(0.016);  // the shot's frame and one more
    EXPECT_GT(ma->slide_travel(), 0.5);
    EXPECT_GT(behind(), 0.015);
    EXPECT_EQ(ma->bolt_travel(), 0.0);
    for (int i = 0; i < 12; ++i)
    {
        harness.step_once(0.016);
    }
    EXPECT_LT(std::abs(behind()), 0.001);

    // The last shot locks the slide back one stroke.
    const int32_t size = ma->ammo.mag_size();
    ASSERT_TRUE(ma->ammo.load_snapshot({0, 1, 0, -1, 0, size, size, size, size}));
    EXPECT_EQ(pull(), 1);
    frames(30);
    EXPECT_EQ(ma->bolt_travel(), 1.0);
    EXPECT_NEAR(behind(), stroke, 0.001);

    // A magazine let go 0.3 m beside and 0.2 m below the well is dropped.
    ASSERT_TRUE(pull_mag(0.06));
    free_move(local_of(left->global_position()), ma->mag_seat() + Vector3{0.3, -0.2, 0.0}, 4);
    free_grip(false);
    EXPECT_EQ(ma->ammo.mag(), -1);
    EXPECT_EQ(ma->ammo.held(), -1);
    EXPECT_EQ(ma->falling_objects().size(), 1U);
}

TEST_F(ReloadLineupTest, LiveAttachmentChangeRebindsTheParts)
{
    held("ar1");
    ASSERT_NE(ma, nullptr);
    ASSERT_TRUE(weapon->apply_attachments_live({{"muzzle", "muzzle_suppressor_02"}}));
    ASSERT_TRUE(weapon->is_assembled());
    ASSERT_NE(ma->bolt_part(), nullptr);
    ASSERT_NE(ma->mag_part(), nullptr);
    EXPECT_TRUE(weapon->is_ancestor_of(ma->bolt_part()));
    EXPECT_TRUE(ma->mag_part()->is_visible());
    ASSERT_TRUE(pull_mag(0.06));
    EXPECT_FALSE(ma->mag_part()->is_visible());
}

TEST_F(ReloadLineupTest, ObjectsFreedElsewhereLeaveTheirLists)
{
    held("m40");
    ASSERT_NE(ma, nullptr);
    // A carried magazine freed by someone else: the hold goes on without it and ends cleanly.
    ASSERT_TRUE(pull_mag(0.06));
    ASSERT_NE(ma->held_object(), nullptr);
    ma->held_object()->queue_free();
    frames(2);
    EXPECT_EQ(ma->held_object(), nullptr);
    free_move(local_of(left->global_position()), {-0.5, -0.6, 0.5}, 3);
    free_grip(false);
    EXPECT_EQ(ma->ammo.held(), -1);
    // A falling object freed elsewhere is forgotten.
    seat_from_pouch();
    ASSERT_TRUE(ma->find_child<MagEject>(ManualAction::NODE_MAG_EJECT)->try_eject());
    frames(14);
    ASSERT_EQ(ma->falling_objects().size(), 1U);
    ma->falling_objects().front()->queue_free();
    frames(2);
    EXPECT_TRUE(ma->falling_objects().empty());
    // The network node freed: actions are counted and nothing is touched.
    auto* net = harness.root()->create_child<CombatNet>(CombatNet::NODE_NAME);
    frames(1);
    const int64_t seq = ma->_seq;
    net->queue_free();
    frames(1);
    seat_from_pouch();
    EXPECT_GT(ma->_seq, seq);
}

}  // namespace
}  // namespace game::test
