// GrabArbiter: one grip press takes one thing; per hand and per frame the nearest claim wins.
#pragma once

#include "engine/core/object.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace engine {
class Node;
}

namespace game {

/// A process-wide table of the latest grip claim per hand, with static operations only.
///
/// Every candidate a grip press finds in reach (a weapon on the ground, a wall hook, the grenade pouch, a
/// belt holster) files a claim with its distance on the press and decides deferred at the end of the same
/// frame; only the key holding the hand's claim of that frame takes its object. Within a frame a hand keeps
/// its nearest claim, the first of equal distances. Claims of earlier frames never win; once the table holds
/// more than `PRUNE_ABOVE` hands they are removed. The table is keyed by the hand's object id, so a freed
/// hand's claim can never be taken for a new node at the same address. Main thread only.
///
/// Keys: "rifle" and "pistol" (belt draw), "wall_<id>" (weapon wall), a weapon's profile name (weapon on the
/// ground), "grenade" (grenade pouch).
class GrabArbiter
{
public:
    static constexpr size_t PRUNE_ABOVE = 8;

    struct Claim
    {
        uint64_t frame = 0;
        double dist = 0.0;
        std::string weapon;
    };

    /// Files a claim of `hand` for `key` at `dist` metres in the hand's tree's current frame. Nothing for a
    /// missing hand, a hand outside a tree, or a distance that is not finite.
    static void propose(const engine::Node* hand, std::string_view key, double dist);
    /// Whether `key` holds the hand's claim of the current frame; false for a missing hand.
    [[nodiscard]] static bool winner(const engine::Node* hand, std::string_view key);
    /// Forgets every claim.
    static void reset();
    /// Number of hands in the table.
    [[nodiscard]] static size_t size();

private:
    static std::unordered_map<engine::ObjectId, Claim> _claims;
};

}  // namespace game
