// MatchRemoteAvatars and MatchPoseSender: the remote players of a match and the sender of the own pose, as
// the match bridge creates them, and the avatar's team. Their discovery, avatars and pose frames come with
// the remote-players work.
#pragma once

#include "engine/core/node.h"
#include "engine/core/object.h"
#include "engine/math/transform3d.h"
#include "engine/scene/node_3d.h"
#include "game/avatars/match_pose_sender.h"
#include "game/avatars/match_remote_avatar.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace game {

/// The remote-avatar manager, the bridge's child "MatchRemoteAvatars" (path
/// `/root/MatchBridge/MatchRemoteAvatars`, which the minimap reads).
class MatchRemoteAvatars : public engine::Node3D
{
public:
    static constexpr std::string_view NODE_NAME = "MatchRemoteAvatars";
    MatchRemoteAvatars();

    /// Avatar node by peer id (bots negative).
    std::map<int64_t, engine::ObjectRef<engine::Node3D>> avatars;
};

}  // namespace game
