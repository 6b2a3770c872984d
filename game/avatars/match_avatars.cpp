#include "game/avatars/match_avatars.h"

namespace game {

MatchRemoteAvatars::MatchRemoteAvatars()
{
    set_name(NODE_NAME);
}

MatchPoseSender::MatchPoseSender()
{
    set_name(NODE_NAME);
}

PoseFrame MatchPoseSender::current_pose() const
{
    return pose_source ? pose_source() : PoseFrame{};
}

}  // namespace game
