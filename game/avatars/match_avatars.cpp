// MatchRemoteAvatars: discovery of the voice relay and the match link, avatars by peer id, visibility from
// the voice state lists, pose relays, names and teams from the scoreboard, and the frees.
#include "game/avatars/match_avatars.h"

#include "engine/core/log.h"
#include "engine/core/peer_text.h"
#include "engine/core/scene_tree.h"
#include "engine/core/text_format.h"
#include "engine/core/timer.h"
#include "engine/net/multiplayer_root.h"
#include "game/avatars/bot_avatar.h"
#include "game/match/match_state.h"
#include "game/match/match_team.h"
#include "game/match/wire_value.h"
#include "game/net/match_net.h"
#include "game/voice/voice.h"
#include "game/voice/voice_net.h"

#include <algorithm>
#include <cstdlib>

namespace game {

namespace {

/// The peer id of a scoreboard row, NO_PEER when missing or unusable.
int64_t row_peer(const engine::Dictionary& row)
{
    const WireInt id = read_wire_int(wire_field(row, "peer_id"));
    // A row with a missing or unreadable id gets the sentinel instead of 0, because 0 is what
    // _own_id() answers outside the tree and the two must not match in _learn_own_team.
    return id.kind == WireNumber::OK ? id.value : MatchRemoteAvatars::NO_PEER;
}

/// Deletes a node already taken out of its parent at this frame's deferred stage.
void release_detached(engine::SceneTree* tree, std::unique_ptr<engine::Node> node)
{
    if (node == nullptr || tree == nullptr)
    {
        return;
    }
    // The empty lambda does its work through its capture: the node dies when the deferred call is
    // dropped, so code still running on it in this frame keeps a live object. The unique_ptr
    // becomes a shared_ptr because std::function needs a copyable callable.
    tree->call_deferred(nullptr, [held = std::shared_ptr<engine::Node>(std::move(node))] {});
}

}  // namespace

MatchRemoteAvatars::MatchRemoteAvatars()
{
    set_name(NODE_NAME);
}

MatchRemoteAvatars::~MatchRemoteAvatars() = default;

MatchRemoteAvatar* MatchRemoteAvatars::avatar(int64_t id) const
{
    const auto it = avatars.find(id);
    // The cast yields null both for a node that has died and for one of another type, so a null
    // answer does not prove that the id has no entry in the map.
    return it != avatars.end() ? dynamic_cast<MatchRemoteAvatar*>(it->second.get()) : nullptr;
}

int64_t MatchRemoteAvatars::_own_id() const
{
    engine::SceneTree* tree = get_tree();
    return tree != nullptr ? tree->extension<engine::TreeMultiplayer>().default_root().unique_id() : 0;
}

int64_t MatchRemoteAvatars::_now_ms() const
{
    const engine::SceneTree* tree = get_tree();
    return tree != nullptr ? static_cast<int64_t>(tree->clock().ticks_msec()) : 0;
}

void MatchRemoteAvatars::_ready()
{
    auto* discover_timer = create_child<engine::Timer>("DiscoverTimer");
    discover_timer->set_wait_time(DISCOVER_INTERVAL_S);
    discover_timer->timeout.connect(this, &MatchRemoteAvatars::discover);
    discover_timer->start();
    // Runs once right away so that services already mounted are bound without waiting out the
    // first interval. The timer stays useful after that, since _discover_net must notice a
    // replaced match link.
    discover();
    auto* poll_timer = create_child<engine::Timer>("ScoreboardPoll");
    poll_timer->set_wait_time(SCOREBOARD_POLL_S);
    poll_timer->timeout.connect(this, &MatchRemoteAvatars::poll_scoreboard);
    poll_timer->start();
    set_process(true);
}

// --- Discovery ---

void MatchRemoteAvatars::discover()
{
    // The voice side is bound at most once, and before the match link: _discover_net reads
    // _voice_active to decide whether to ask for the scoreboard at once.
    if (!_voice_connected)
    {
        _discover_voice();
    }
    _discover_net();
}

void MatchRemoteAvatars::_discover_voice()
{
    engine::SceneTree* tree = get_tree();
    if (voice.get() == nullptr && tree != nullptr)
    {
        voice = dynamic_cast<Voice*>(tree->root()->find_child(Voice::NODE_NAME));
    }
    Voice* v = voice.get();
    VoiceNet* relay = v != nullptr ? v->net() : nullptr;
    // Nothing is connected until both the voice node and its relay exist, so a failed attempt
    // leaves no half-made binding and the next one can simply start again.
    if (relay == nullptr)
    {
        return;
    }
    relay->state_received.connect(this, &MatchRemoteAvatars::on_voice_state);
    relay->peer_gone_received.connect(this, &MatchRemoteAvatars::on_peer_gone);
    v->voice_active_changed.connect(this, &MatchRemoteAvatars::on_voice_active_changed);
    _voice_net = relay;
    // The signal reports later changes, so a session that was already running at this point has to
    // be read here. Otherwise lists and poses would be dropped until the flag next changed.
    _voice_active = v->voice_active();
    _voice_connected = true;
}

void MatchRemoteAvatars::_discover_net()
{
    engine::SceneTree* tree = get_tree();
    MatchNet* mounted = tree != nullptr ? tree->root()->find_child<MatchNet>(MatchNet::NODE_NAME) : nullptr;
    if (_net_connected)
    {
        // Follow a new match link: a join through a new server browser page mounts another node.
        if (net.get() != nullptr && (mounted == nullptr || mounted == net.get()))
        {
            return;
        }
        // The replaced node may still be alive, and its rows and poses would mix with those of the
        // new link if it stayed connected.
        if (MatchNet* old = net.get())
        {
            old->scoreboard_received.disconnect(this);
            old->pose_received.disconnect(this);
        }
        _net_connected = false;
        // Clearing the reference lets the next test take the mounted node. On a first bind the
        // reference may have been set from outside, and then it wins over the lookup.
        net = nullptr;
    }
    if (net.get() == nullptr)
    {
        net = mounted;
    }
    MatchNet* n = net.get();
    if (n == nullptr)
    {
        return;
    }
    if (!n->scoreboard_received.is_connected(this))
    {
        n->scoreboard_received.connect(this, &MatchRemoteAvatars::on_scoreboard);
    }
    if (!n->pose_received.is_connected(this))
    {
        n->pose_received.connect(this, &MatchRemoteAvatars::on_pose);
    }
    _net_connected = true;
    // Asks at once instead of leaving avatars with placeholder names until the next poll, up to
    // four seconds later.
    if (_voice_active)
    {
        _request_scoreboard();
    }
}

void MatchRemoteAvatars::_request_scoreboard()
{
    if (MatchNet* n = net.get())
    {
        ++_requests;
        n->send_scoreboard_request();
    }
}

void MatchRemoteAvatars::poll_scoreboard()
{
    if (_net_connected && _voice_active)
    {
        _request_scoreboard();
    }
}

// --- Session ---

void MatchRemoteAvatars::on_voice_active_changed(bool active)
{
    _voice_active = active;
    if (!active)
    {
        // Frees the avatars but keeps the mirrored names and teams, so a peer met again in a later
        // session is named before the first scoreboard arrives. The flag is already down here, so
        // a late list or pose cannot bring an avatar back.
        _free_all();
        MatchTeam::viewer_team.clear();
        return;
    }
    _request_scoreboard();
}

// --- Avatars ---

MatchRemoteAvatar* MatchRemoteAvatars::_get_or_create(int64_t id)
{
    if (MatchRemoteAvatar* existing = avatar(id))
    {
        return existing;
    }
    // An entry can remain although its node has died. Dropping it first keeps it from counting
    // against the cap; for an unknown id this does nothing.
    avatars.erase(id);
    if (avatars.size() >= MAX_AVATARS)
    {
        // The flag is not reset, so a flood of ids yields one warning for this node's lifetime,
        // not one per list or pose.
        if (!_cap_logged)
        {
            _cap_logged = true;
            engine::log_warning(engine::vformat(
                "MatchRemoteAvatars: mehr als %d Avatare — weitere Teilnehmer werden nicht gezeigt",
                static_cast<int64_t>(MAX_AVATARS)));
        }
        return nullptr;
    }
    std::unique_ptr<MatchRemoteAvatar> made;
    const std::string name = "Remote_" + std::to_string(id);
    if (id < 0)
    {
        made = std::make_unique<BotAvatar>(name);
    }
    else
    {
        made = std::make_unique<MatchRemoteAvatar>(name);
    }
    made->peer_id = id;
    // Rows may arrive before the avatar exists, so what they said is taken from the mirrors.
    // Without a known name, id -3 becomes "Bot 3" and id 7 becomes "Spieler 7".
    if (const auto n = _names.find(id); n != _names.end())
    {
        made->set_display_name(n->second);
    }
    else if (id < 0)
    {
        made->set_display_name("Bot " + std::to_string(-id));
    }
    else
    {
        made->set_display_name("Spieler " + std::to_string(id));
    }
    if (const auto t = _teams.find(id); t != _teams.end())
    {
        made->set_team(t->second);
    }
    // Starts the stale clock at creation, so _process gives the new avatar its full five seconds.
    made->last_seen_ms = _now_ms();
    // The tree takes ownership here; the map holds just a reference, which is why lookups must
    // allow for a node that is gone.
    auto* added = dynamic_cast<MatchRemoteAvatar*>(add_child(std::move(made)));
    if (added == nullptr)
    {
        return nullptr;
    }
    avatars[id] = engine::ObjectRef<engine::Node3D>(added);
    return added;
}

void MatchRemoteAvatars::_free_avatar(int64_t id)
{
    const auto it = avatars.find(id);
    if (it == avatars.end())
    {
        return;
    }
    // The pointer is read before the erase, which invalidates the iterator.
    engine::Node3D* node = it->second.get();
    avatars.erase(it);
    // Detaching frees the child name "Remote_<id>" at once. A node that was moved under another
    // parent cannot be removed from here, so it is queued for deletion where it is.
    if (node != nullptr && node->parent() == this)
    {
        release_detached(get_tree(), remove_child(node));
    }
    else if (node != nullptr)
    {
        node->queue_free();
    }
}

void MatchRemoteAvatars::_free_all()
{
    // The ids are copied because _free_avatar erases from the map, which would invalidate the
    // iterator of a loop over it.
    std::vector<int64_t> ids;
    for (const auto& [id, ref] : avatars)
    {
        ids.push_back(id);
    }
    for (int64_t id : ids)
    {
        _free_avatar(id);
    }
    avatars.clear();
}

void MatchRemoteAvatars::on_voice_state(const engine::Array& peers)
{
    if (!_voice_active)
    {
        return;
    }
    const int64_t now = _now_ms();
    const int64_t own = _own_id();
    std::vector<int64_t> listed;
    for (const engine::Variant& entry : peers)
    {
        const engine::Dictionary* record = entry.get_if<engine::Dictionary>();
        if (record == nullptr)
        {
            continue;
        }
        const WireInt id = read_wire_int(wire_field(*record, "id"));
        const engine::Vector3* pos = wire_field(*record, "pos").get_if<engine::Vector3>();
        if (id.kind != WireNumber::OK || pos == nullptr || id.value == own)
        {
            continue;
        }
        listed.push_back(id.value);
        if (MatchRemoteAvatar* a = _get_or_create(id.value))
        {
            a->set_visible(true);
            a->set_state(*pos, now);
        }
    }
    // Peers missing from the list are hidden, not freed, and an empty list hides them all. Their
    // last_seen_ms is not touched here, so without further news _process removes them.
    for (const auto& [id, ref] : avatars)
    {
        if (std::find(listed.begin(), listed.end(), id) == listed.end())
        {
            if (engine::Node3D* node = ref.get())
            {
                node->set_visible(false);
            }
        }
    }
}

void MatchRemoteAvatars::on_pose(int64_t sender_peer, const engine::Transform3D& head,
                                 const engine::Transform3D& left, const engine::Transform3D& right,
                                 int64_t /*state*/, double /*speed*/)
{
    if (!_voice_active || sender_peer == _own_id())
    {
        return;
    }
    if (MatchRemoteAvatar* a = _get_or_create(sender_peer))
    {
        // A pose counts as a sign of life by itself: it shows a sender that the last list left
        // out, until another list omits it again.
        a->set_visible(true);
        a->set_pose(head, left, right, _now_ms());
    }
}

void MatchRemoteAvatars::on_peer_gone(int64_t peer_id)
{
    _free_avatar(peer_id);
}

// --- Scoreboard ---

void MatchRemoteAvatars::_remember(std::map<int64_t, std::string>& mirror, std::vector<int64_t>& order,
                                   int64_t id, std::string value)
{
    // An id enters the order list once, so updates do not renew its age and the one dropped is the
    // one first seen longest ago. With 256 ids stored, the 257th pushes out the front entry; map
    // and order must shrink together.
    if (mirror.find(id) == mirror.end())
    {
        order.push_back(id);
        if (order.size() > MAX_MIRRORED)
        {
            mirror.erase(order.front());
            order.erase(order.begin());
        }
    }
    mirror[id] = std::move(value);
}

void MatchRemoteAvatars::_learn_own_team(const engine::Array& rows)
{
    const int64_t mine = _own_id();
    for (const engine::Variant& entry : rows)
    {
        const engine::Dictionary* row = entry.get_if<engine::Dictionary>();
        if (row == nullptr || row_peer(*row) != mine)
        {
            continue;
        }
        const std::string t = MatchTeam::normalize(wire_field(*row, "team"));
        // An empty team in the own row leaves the team learned earlier in place.
        if (t.empty())
        {
            return;
        }
        MatchTeam::viewer_team = t;
        if (engine::SceneTree* tree = get_tree())
        {
            if (auto* state = dynamic_cast<MatchState*>(tree->root()->find_child(MatchState::NODE_NAME)))
            {
                state->my_team = t;
            }
        }
        return;
    }
}

void MatchRemoteAvatars::on_scoreboard(const engine::Array& rows, int64_t /*team_a*/, int64_t /*team_b*/,
                                       double /*time_remaining*/)
{
    // Runs before the loop so that the viewer's team is current when avatars receive theirs.
    _learn_own_team(rows);
    for (const engine::Variant& entry : rows)
    {
        const engine::Dictionary* row = entry.get_if<engine::Dictionary>();
        if (row == nullptr)
        {
            continue;
        }
        const int64_t id = row_peer(*row);
        const std::string* name = wire_field(*row, "name").get_if<std::string>();
        if (name != nullptr)
        {
            // Kept as the plate shows it, so a server's endless name costs no memory here either.
            _remember(_names, _name_order, id,
                      engine::display_peer_text(*name, MatchRemoteAvatar::MAX_NAME_CHARS));
        }
        // A row without a team keeps the remembered one, while a team that is present replaces it
        // even if it normalizes to empty.
        if (!wire_field(*row, "team").is_nil())
        {
            _remember(_teams, _team_order, id, MatchTeam::normalize(wire_field(*row, "team")));
        }
        MatchRemoteAvatar* a = avatar(id);
        // Rows never create avatars; for an absent peer the mirrors hold the data until
        // _get_or_create needs it.
        if (a == nullptr)
        {
            continue;
        }
        if (name != nullptr)
        {
            a->set_display_name(*name);
        }
        const auto t = _teams.find(id);
        a->set_team(t != _teams.end() ? t->second : std::string());
    }
}

// --- Stale check ---

void MatchRemoteAvatars::_process(double /*delta*/)
{
    const int64_t now = _now_ms();
    std::vector<int64_t> gone;
    for (const auto& [id, ref] : avatars)
    {
        const auto* a = dynamic_cast<MatchRemoteAvatar*>(ref.get());
        // With last_seen_ms at 12000 an avatar survives at 17000 and goes at 17001. Entries whose
        // node has died are collected too.
        if (a == nullptr || now - a->last_seen_ms > STALE_AVATAR_MS)
        {
            gone.push_back(id);
        }
    }
    for (int64_t id : gone)
    {
        _free_avatar(id);
    }
}

}  // namespace game
