// Shared set-up of the reload tests: a weapon of the registry in the right hand, the left hand as the free
// hand placed in weapon space, trigger pulls counted.
#pragma once

#include "game/weapons/manual_action.h"
#include "game/weapons/weapon_node.h"
#include "tests/game/weapons/weapon_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string_view>

namespace game::test {

class ReloadTest : public HandsTest
{
protected:
    /// A weapon of the registry held in the right hand at (0, 1.2, 0), grip held, its manual action found.
    WeaponNode* held(std::string_view id)
    {
        place(right, {0.0, 1.2, 0.0});
        place(left, {-0.6, 1.2, 0.3});
        grip(right, true);
        frames(1);
        std::unique_ptr<WeaponNode> made = WeaponNode::create(id);
        EXPECT_NE(made, nullptr) << id;
        weapon = static_cast<WeaponNode*>(scene->add_child(std::move(made)));
        weapon->attach(right);
        weapon->fire_requested.connect(weapon,
                                       [this](const engine::Vector3&, const engine::Vector3&) { ++shots; });
        ma = weapon->manual_action();
        frames(1);
        return weapon;
    }
    [[nodiscard]] engine::Vector3 world(const engine::Vector3& weapon_space) const
    {
        return weapon->global_transform().xform(weapon_space);
    }
    [[nodiscard]] engine::Vector3 local_of(const engine::Vector3& world_point) const
    {
        return weapon->global_transform().affine_inverse().xform(world_point);
    }
    /// The free hand to a point of weapon space, and `n` frames.
    void free_to(const engine::Vector3& p, int n = 1)
    {
        place(left, world(p));
        frames(n);
    }
    /// Moves the free hand in `steps` frames from `from` to `to` (weapon space).
    void free_move(const engine::Vector3& from, const engine::Vector3& to, int steps = 6)
    {
        for (int i = 1; i <= steps; ++i)
        {
            free_to(from + (to - from) * (static_cast<double>(i) / steps));
        }
    }
    void free_grip(bool on, int n = 1)
    {
        grip(left, on);
        frames(n);
    }
    /// One trigger pull after the cooldown; the number of shots it made.
    int pull()
    {
        const int before = shots;
        frames(static_cast<int>(std::ceil(weapon->fire_interval * 60.0)) + 2);
        trigger(right, true);
        frames(2);
        trigger(right, false);
        frames(1);
        return shots - before;
    }

    WeaponNode* weapon = nullptr;
    ManualAction* ma = nullptr;
    int shots = 0;
};

}  // namespace game::test
