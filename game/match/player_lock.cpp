// PlayerLock: answers from the tree's MatchState.
#include "game/match/player_lock.h"

#include "game/match/match_state.h"

namespace game {

bool PlayerLock::active(const engine::Node* node)
{
    const MatchState* state = MatchState::find(node);
    return state != nullptr && state->player_locked();
}

}  // namespace game
