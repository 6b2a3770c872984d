#include "game/avatars/match_avatars.h"

namespace game {

MatchRemoteAvatar::MatchRemoteAvatar()
    : MatchRemoteAvatar("MatchRemoteAvatar")
{
}

MatchRemoteAvatar::MatchRemoteAvatar(std::string_view name)
    : engine::Node3D(name)
{
}

MatchRemoteAvatars::MatchRemoteAvatars()
{
    set_name(NODE_NAME);
}

}  // namespace game
