// MatchPoseSender: sends the local player's pose frame to the match server ten times a second.
#pragma once

#include "engine/core/node.h"
#include "engine/core/object.h"
#include "engine/core/variant.h"
#include "game/player/player_body.h"

#include <cstdint>
#include <functional>
#include <string_view>

namespace game {

class MatchNet;
class Voice;

/// The bridge's child "MatchPoseSender". Every POSE_HZ-th of a second it runs its gates in order, and the
/// first closed one ends the tick without a send (nothing is made up later): a `MatchNet` (the field `net`
/// while live, else the node "MatchNet" under the root, looked up on every tick); the tree's default link
/// with a transport that is not the offline placeholder and is connected (skipped with `peer_gate_bypass`);
/// `Voice::voice_active`; `PlayerLock::active` false. Then `current_pose()` goes to `MatchNet::send_pose`.
///
/// Pose sources in order: the own `tracking_provider`; `Party::tracking_provider`; the current camera and
/// the tracked `LeftHand` / `RightHand` of the first XR origin under the current scene (identity for each
/// part it cannot find). A provider returns the pose record {"head", "left", "right"}; a key that is
/// missing or holds no transform reads as the identity.
class MatchPoseSender : public engine::Node
{
public:
    static constexpr std::string_view NODE_NAME = "MatchPoseSender";
    static constexpr double POSE_HZ = 10.0;
    static constexpr std::string_view TIMER_NAME = "PoseTimer";

    using PoseProvider = std::function<engine::Dictionary()>;

    MatchPoseSender();

    /// Skips the link gate (tests and local runs).
    bool peer_gate_bypass = false;
    /// A `MatchNet` to use instead of the node under the root, while it lives.
    engine::ObjectRef<MatchNet> net;
    /// The voice service; looked up under the root while unset or gone.
    engine::ObjectRef<Voice> voice;
    /// The first pose source.
    PoseProvider tracking_provider;

    /// The pose the next send would carry.
    [[nodiscard]] PoseFrame current_pose() const;
    /// Poses handed to `send_pose` since the node was made.
    [[nodiscard]] int64_t sent_count() const { return _sent_count; }
    /// The pose of the last send (identity before the first).
    [[nodiscard]] const PoseFrame& last_sent() const { return _last_sent; }

    /// One tick of the timer (public for tests that drive it without time).
    void tick();

protected:
    void _ready() override;

private:
    [[nodiscard]] MatchNet* _match_net() const;
    [[nodiscard]] bool _link_open() const;
    [[nodiscard]] bool _session_open();
    [[nodiscard]] PoseFrame _fallback_pose() const;

    int64_t _sent_count = 0;
    PoseFrame _last_sent;
};

}  // namespace game
