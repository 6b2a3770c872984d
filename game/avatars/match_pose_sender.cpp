// MatchPoseSender: the 0.1 s tick with its four gates, and the pose sources.
#include "game/avatars/match_pose_sender.h"

#include "engine/core/scene_tree.h"
#include "engine/core/timer.h"
#include "engine/net/multiplayer_root.h"
#include "engine/scene/camera_3d.h"
#include "engine/scene/viewport.h"
#include "engine/xr/xr_controller_3d.h"
#include "engine/xr/xr_origin_3d.h"
#include "game/match/player_lock.h"
#include "game/net/match_net.h"
#include "game/net/party.h"
#include "game/player/rig_nodes.h"
#include "game/voice/voice.h"

namespace game {

namespace {

using engine::Dictionary;
using engine::Transform3D;
using engine::Variant;

PoseFrame frame_of(const Dictionary& pose)
{
    return {pose.get("head", Variant()).as_transform(), pose.get("left", Variant()).as_transform(),
            pose.get("right", Variant()).as_transform()};
}

/// The first XR origin among the descendants of `node`, depth first in tree order.
engine::XROrigin3D* first_origin(const engine::Node* node)
{
    for (const auto& child : node->children())
    {
        // Each child is tested before its own subtree, so an origin higher up a branch wins over
        // one nested in it. The starting node itself is not tested.
        if (auto* origin = dynamic_cast<engine::XROrigin3D*>(child.get()))
        {
            return origin;
        }
        if (engine::XROrigin3D* below = first_origin(child.get()))
        {
            return below;
        }
    }
    return nullptr;
}

}  // namespace

MatchPoseSender::MatchPoseSender()
    : engine::Node(NODE_NAME)
{
}

void MatchPoseSender::_ready()
{
    // A timer that is already there is kept, since a second one would run tick twice per interval
    // and double the send rate.
    if (find_child(TIMER_NAME) != nullptr)
    {
        return;
    }
    auto* timer = create_child<engine::Timer>(TIMER_NAME);
    timer->set_wait_time(1.0 / POSE_HZ);
    timer->timeout.connect(this, &MatchPoseSender::tick);
    timer->start();
}

MatchNet* MatchPoseSender::_match_net() const
{
    if (MatchNet* own = net.get())
    {
        return own;
    }
    const engine::SceneTree* tree = get_tree();
    // The result is not stored, so a match node that replaces another is used from the next tick
    // on.
    return tree != nullptr ? tree->root()->find_child<MatchNet>(MatchNet::NODE_NAME) : nullptr;
}

bool MatchPoseSender::_link_open() const
{
    engine::SceneTree* tree = get_tree();
    if (tree == nullptr)
    {
        return false;
    }
    const engine::MultiplayerRoot& link = tree->extension<engine::TreeMultiplayer>().default_root();
    // A transport that is still connecting has a peer but fails the last test, so no pose is
    // handed over before the link stands.
    return link.has_peer() && !link.is_offline_peer() &&
           link.connection_status() == engine::NetPeer::ConnectionStatus::CONNECTED;
}

bool MatchPoseSender::_session_open()
{
    if (voice.get() == nullptr)
    {
        if (const engine::SceneTree* tree = get_tree())
        {
            // Unlike the match node, the service found is remembered, which is why this method is
            // not const; the search repeats once the reference has gone dead.
            voice = tree->root()->find_child<Voice>(Voice::NODE_NAME);
        }
    }
    const Voice* v = voice.get();
    return v != nullptr && v->voice_active();
}

void MatchPoseSender::tick()
{
    MatchNet* match = _match_net();
    if (match == nullptr)
    {
        return;
    }
    if (!peer_gate_bypass && !_link_open())
    {
        return;
    }
    if (!_session_open())
    {
        return;
    }
    if (PlayerLock::active(this))
    {
        return;
    }
    // Stored before sending, so last_sent() holds exactly what was handed over. A tick stopped by
    // a gate changes neither this pose nor the count.
    _last_sent = current_pose();
    match->send_pose(_last_sent.head, _last_sent.left, _last_sent.right);
    ++_sent_count;
}

PoseFrame MatchPoseSender::current_pose() const
{
    if (tracking_provider)
    {
        return frame_of(tracking_provider());
    }
    if (const engine::SceneTree* tree = get_tree())
    {
        const auto* party = tree->root()->find_child<Party>(Party::NODE_NAME);
        // The provider is tested as well as the node, because calling an empty std::function
        // throws.
        if (party != nullptr && party->tracking_provider)
        {
            return frame_of(party->tracking_provider());
        }
    }
    return _fallback_pose();
}

PoseFrame MatchPoseSender::_fallback_pose() const
{
    PoseFrame pose;
    const engine::SceneTree* tree = get_tree();
    if (tree == nullptr)
    {
        return pose;
    }
    // The head comes from the camera alone, so it is filled in even when the scene has no XR
    // origin and both hands stay at identity.
    if (const engine::Viewport* view = engine::viewport_of(this))
    {
        if (const engine::Camera3D* camera = view->get_camera_3d())
        {
            pose.head = camera->global_transform();
        }
    }
    const engine::Node* scene = tree->current_scene();
    engine::XROrigin3D* origin = scene != nullptr ? first_origin(scene) : nullptr;
    if (origin == nullptr)
    {
        return pose;
    }
    const auto hand = [origin](std::string_view name, Transform3D& out) {
        const auto* controller = origin->find_child<engine::XRController3D>(name);
        // A controller that exists but is not tracked leaves its hand at identity, so a stale
        // transform is not sent as a live one.
        if (controller != nullptr && controller->get_has_tracking_data())
        {
            out = controller->global_transform();
        }
    };
    hand(NODE_LEFT_HAND, pose.left);
    hand(NODE_RIGHT_HAND, pose.right);
    return pose;
}

}  // namespace game
