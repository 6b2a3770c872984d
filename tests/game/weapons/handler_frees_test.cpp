// Handlers that free what called them: a shot, the fire gate, the dry click and every hand action of the
// manual action and the eject button, each with a handler that frees the weapon, the free hand or the whole
// scene at once. Nothing may touch the freed nodes afterwards (the sanitizer build checks).
#include "game/weapons/manual_action.h"
#include "tests/game/weapons/reload_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace game::test {
namespace {

using engine::Vector3;

enum class Victim
{
    WEAPON,
    FREE_HAND,
    SCENE,
};

enum class Hook
{
    FIRE_REQUESTED,
    FIRE_GATE,
    DRY_FIRE,
    ACTION_CHANGED,
};

class HandlerFreesTest;

struct Case
{
    std::string name;
    std::string weapon;
    Hook hook;
    Victim victim;
    /// Runs before the handler is connected (the weapon is held, nothing freed yet).
    std::function<void(HandlerFreesTest&)> setup;
    /// Runs with the handler connected; it must not touch the weapon or the hands once frames ran.
    std::function<void(HandlerFreesTest&)> drive;
    /// The handler frees at this emit of the hooked signal.
    int nth = 1;
};

void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

class HandlerFreesTest : public ReloadTest, public ::testing::WithParamInterface<Case>
{
public:
    using ReloadTest::frames;
    using ReloadTest::left;
    using ReloadTest::local_of;
    using ReloadTest::ma;
    using ReloadTest::marker_at;
    using ReloadTest::place;
    using ReloadTest::right;
    using ReloadTest::weapon;
    using ReloadTest::world;

    /// Frees `node` now, not at the end of the frame.
    static void free_now(engine::Node* node)
    {
        std::unique_ptr<engine::Node> gone = node->parent()->remove_child(node);
    }
    /// World points of a straight move of the free hand in weapon space, taken while the weapon exists.
    [[nodiscard]] std::vector<Vector3> path(const Vector3& from, const Vector3& to, int steps = 6) const
    {
        std::vector<Vector3> out;
        for (int i = 0; i <= steps; ++i)
        {
            out.push_back(world(from + (to - from) * (static_cast<double>(i) / steps)));
        }
        return out;
    }
    /// The free hand through `points`, one frame each, by tracker name only.
    void walk(const std::vector<Vector3>& points)
    {
        for (const Vector3& p : points)
        {
            sim->set_pose("left_hand", "aim", {engine::Basis::IDENTITY, p});
            frames(1);
        }
    }
    void left_grip(bool on, int n = 1)
    {
        sim->set_button("left_hand", "grip_click", on);
        frames(n);
    }
    /// One trigger pull after the cooldown, by tracker name only.
    void trigger_pull(double interval)
    {
        frames(static_cast<int>(std::ceil(interval * 60.0)) + 2);
        sim->set_button("right_hand", "trigger_click", true);
        frames(2);
        sim->set_button("right_hand", "trigger_click", false);
        frames(1);
    }
    void press_b()
    {
        sim->set_button("right_hand", "by_button", true);
        frames(2);
        sim->set_button("right_hand", "by_button", false);
        frames(1);
    }
    /// Grips the seated magazine at its base and pulls it out along the magazine direction.
    void pull_mag_out()
    {
        const Vector3 dir = ma->spec.mag_dir.normalized();
        const Vector3 base = ma->mag_seat() + dir * (ma->_mag_length() / 2.0);
        walk(path(base, base, 1));
        frames(1);
        const std::vector<Vector3> out = path(base, base + dir * 0.06);
        left_grip(true);
        walk(out);
    }
    /// The pouch in front of a head at (0, 1.7, 0) on the free hand's side, the free hand at it.
    void at_pouch()
    {
        ma->head_override = Vector3{0.0, 1.7, 0.0};
        place(left, {-0.3, 1.2, 0.0});
        frames(2);
        place(left, ma->pouch_position());
        frames(2);
    }
};

TEST_P(HandlerFreesTest, NothingTouchesTheFreedNodes)
{
    const Case& c = GetParam();
    held(c.weapon);
    ASSERT_NE(ma, nullptr);
    if (c.setup)
    {
        c.setup(*this);
    }
    engine::Node* victim = c.victim == Victim::WEAPON      ? static_cast<engine::Node*>(weapon)
                           : c.victim == Victim::FREE_HAND ? static_cast<engine::Node*>(left)
                                                           : static_cast<engine::Node*>(scene);
    const engine::NodeRef victim_ref(victim);
    const engine::ObjectRef<WeaponNode> weapon_ref(weapon);
    auto count = std::make_shared<int>(0);
    auto frees = [victim, count, nth = c.nth] {
        if (++*count == nth)
        {
            free_now(victim);  // last: this closure may die with the node
        }
    };
    switch (c.hook)
    {
    case Hook::FIRE_REQUESTED:
        weapon->fire_requested.connect(nullptr, [frees](const Vector3&, const Vector3&) { frees(); });
        break;
    case Hook::FIRE_GATE:
        weapon->fire_gate = [frees] {
            frees();
            return false;
        };
        break;
    case Hook::DRY_FIRE:
        ma->dry_fire.connect(nullptr, [frees] { frees(); });
        break;
    case Hook::ACTION_CHANGED:
        ma->state_changed.connect(nullptr, [frees] { frees(); });
        break;
    }
    c.drive(*this);
    EXPECT_FALSE(victim_ref) << "the handler never ran";
    if (c.victim == Victim::FREE_HAND)
    {
        EXPECT_TRUE(weapon_ref);
    }
    frames(5);
}

std::vector<Case> cases()
{
    std::vector<Case> out;
    const auto shoot = [](HandlerFreesTest& t) {
        t.trigger_pull(t.weapon->fire_interval);
    };
    const auto shoot_twice = [](HandlerFreesTest& t) {
        const double interval = t.weapon->fire_interval;
        t.trigger_pull(interval);
        t.trigger_pull(interval);
    };
    for (const auto& [victim, word] :
         {std::pair{Victim::WEAPON, std::string("Weapon")}, std::pair{Victim::SCENE, std::string("Scene")}})
    {
        out.push_back({"ShotRequestFrees" + word, "m40", Hook::FIRE_REQUESTED, victim, {}, shoot});
        out.push_back({"FireGateFrees" + word, "ar1", Hook::FIRE_GATE, victim, {}, shoot});
        out.push_back({"DryClickFrees" + word, "m40", Hook::DRY_FIRE, victim, {}, shoot_twice});
        out.push_back({"ShotCycleFrees" + word, "m40", Hook::ACTION_CHANGED, victim, {}, shoot});
        out.push_back({"EjectButtonFrees" + word, "ar1", Hook::ACTION_CHANGED, victim,
                       [](HandlerFreesTest& t) {
                           ASSERT_TRUE(t.ma->ammo.load_snapshot({5, 1, 0, -1, 0, 40, 40, 40, 40}));
                       },
                       [](HandlerFreesTest& t) {
                           t.press_b();
                       }});
    }
    for (const auto& [victim, word] : {std::pair{Victim::WEAPON, std::string("Weapon")},
                                       std::pair{Victim::FREE_HAND, std::string("FreeHand")}})
    {
        out.push_back(
            {"MagPullFrees" + word, "m40", Hook::ACTION_CHANGED, victim, {}, [](HandlerFreesTest& t) {
                 t.pull_mag_out();
             }});
        out.push_back({"PouchTakeFrees" + word, "m40", Hook::ACTION_CHANGED, victim,
                       [](HandlerFreesTest& t) { t.at_pouch(); },
                       [](HandlerFreesTest& t) {
                           t.left_grip(true);
                       }});
        out.push_back(
            {"BoltGripFrees" + word, "m40", Hook::ACTION_CHANGED, victim, {}, [](HandlerFreesTest& t) {
                 const Vector3 knob = t.ma->spec.bolt_offset;
                 t.walk(t.path(knob, knob, 1));
                 t.left_grip(true);
             }});
        // The slide gripped (one emit), then pulled back until it opens.
        out.push_back({"SlideOpenFrees" + word, "pistol1", Hook::ACTION_CHANGED, victim,
                       [](HandlerFreesTest& t) {
                           ASSERT_TRUE(t.ma->ammo.load_snapshot({12, 0, 0, -1, 0, 12, 12, 12, 12}));
                           const Vector3 grab = t.ma->bolt_rest_box().get_center();
                           t.walk(t.path(grab, grab, 1));
                           t.left_grip(true);
                       },
                       [](HandlerFreesTest& t) {
                           const Vector3 grab = t.ma->bolt_rest_box().get_center();
                           t.walk(t.path(grab, grab + Vector3{0.0, 0.0, t.ma->spec.bolt_stroke + 0.03}));
                       }});
        out.push_back({"CoverOpenFrees" + word, "mg3", Hook::ACTION_CHANGED, victim,
                       [](HandlerFreesTest& t) {
                           const Vector3 cover = t.ma->spec.cover_offset;
                           t.walk(t.path(cover, cover, 1));
                           t.left_grip(true);
                           ASSERT_EQ(t.ma->hold_state(), static_cast<int>(ManualAction::Hold::COVER));
                       },
                       [](HandlerFreesTest& t) {
                           const Vector3 cover = t.ma->spec.cover_offset;
                           t.walk(t.path(cover, cover + Vector3{0.0, 0.05, 0.0}));
                       }});
        for (const auto& [where, drop] :
             {std::pair{std::string("Insert"), 0}, std::pair{std::string("Stow"), 1},
              std::pair{std::string("Drop"), 2}})
        {
            out.push_back({"Mag" + where + "Frees" + word, "m40", Hook::ACTION_CHANGED, victim,
                           [](HandlerFreesTest& t) {
                               t.ma->head_override = Vector3{0.0, 1.7, 0.0};
                               t.pull_mag_out();
                               ASSERT_EQ(t.ma->hold_state(), static_cast<int>(ManualAction::Hold::MAG));
                           },
                           [drop](HandlerFreesTest& t) {
                               const Vector3 from = t.local_of(t.left->global_position());
                               const Vector3 to = drop == 0   ? t.ma->spec.mag_offset
                                                  : drop == 1 ? t.local_of(t.ma->pouch_position())
                                                              : from + Vector3{0.6, -0.9, 0.0};
                               t.walk(t.path(from, to));
                               t.left_grip(false);
                           }});
        }
    }
    // Pulled open, let go (the release emits first), then it springs forward and closes.
    out.push_back({"SlideSpringFreesWeapon", "pistol1", Hook::ACTION_CHANGED, Victim::WEAPON,
                   [](HandlerFreesTest& t) {
                       ASSERT_TRUE(t.ma->ammo.load_snapshot({12, 0, 0, -1, 0, 12, 12, 12, 12}));
                       const Vector3 grab = t.ma->bolt_rest_box().get_center();
                       t.walk(t.path(grab, grab, 1));
                       t.left_grip(true);
                       t.walk(t.path(grab, grab + Vector3{0.0, 0.0, t.ma->spec.bolt_stroke + 0.03}));
                       ASSERT_EQ(t.ma->ammo.bolt(), 1);
                   },
                   [](HandlerFreesTest& t) { t.left_grip(false, 20); }, 2});
    // The pump: a shot, the support hand on the fore grip, then pumped back until it opens.
    out.push_back({"PumpOpenFreesWeapon", "shotgun1", Hook::ACTION_CHANGED, Victim::WEAPON,
                   [](HandlerFreesTest& t) {
                       t.trigger_pull(t.weapon->fire_interval);
                       t.place(t.left, HandlerFreesTest::marker_at(t.weapon, WeaponNode::MARKER_GRIP_FRONT));
                       t.frames(2);
                       t.left_grip(true, 2);
                       ASSERT_EQ(t.weapon->grip_mode, WeaponNode::Grip::TWO_HANDS);
                   },
                   [](HandlerFreesTest& t) {
                       const Vector3 front =
                           HandlerFreesTest::marker_at(t.weapon, WeaponNode::MARKER_GRIP_FRONT);
                       const Vector3 toward = (t.right->global_position() - front).normalized();
                       const double stroke = t.ma->spec.bolt_stroke;
                       std::vector<Vector3> points;
                       for (int i = 1; i <= 4; ++i)
                       {
                           points.push_back(front + toward * ((stroke + 0.03) * i / 4.0));
                       }
                       t.walk(points);
                   }});
    return out;
}

INSTANTIATE_TEST_SUITE_P(Handlers, HandlerFreesTest, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
}  // namespace game::test
