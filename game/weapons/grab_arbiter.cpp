#include "game/weapons/grab_arbiter.h"

#include "engine/core/node.h"
#include "engine/core/scene_tree.h"

#include <cmath>

namespace game {

std::unordered_map<engine::ObjectId, GrabArbiter::Claim> GrabArbiter::_claims;

void GrabArbiter::propose(const engine::Node* hand, std::string_view key, double dist)
{
    // A NaN compares false with everything, so it would replace any claim and never be replaced: no
    // distance that is not finite may file anything.
    if (hand == nullptr || !std::isfinite(dist) || hand->get_tree() == nullptr)
    {
        return;
    }
    const uint64_t frame = hand->get_tree()->frame_count();
    const engine::ObjectId id = hand->object_id();
    const auto it = _claims.find(id);
    if (it != _claims.end() && it->second.frame == frame && it->second.dist <= dist)
    {
        return;
    }
    _claims[id] = Claim{frame, dist, std::string(key)};
    if (_claims.size() > PRUNE_ABOVE)
    {
        std::erase_if(_claims, [frame](const auto& entry) { return entry.second.frame != frame; });
    }
}

bool GrabArbiter::winner(const engine::Node* hand, std::string_view key)
{
    if (hand == nullptr || hand->get_tree() == nullptr)
    {
        return false;
    }
    const auto it = _claims.find(hand->object_id());
    return it != _claims.end() && it->second.frame == hand->get_tree()->frame_count() &&
           it->second.weapon == key;
}

void GrabArbiter::reset()
{
    _claims.clear();
}

size_t GrabArbiter::size()
{
    return _claims.size();
}

}  // namespace game
