#include "game/avatars/match_avatars.h"

namespace game {

MatchRemoteAvatars::MatchRemoteAvatars()
{
    set_name(NODE_NAME);
}

}  // namespace game
