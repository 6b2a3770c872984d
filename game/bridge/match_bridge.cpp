/*
 * Turns what the server sends through CombatNet, MatchNet and a JoinService into events for
 * MatchState, and sends the player's spawn choice back over whichever link is in use. On start the
 * bridge creates the HUD, the avatar nodes and the network and effect nodes, then a timer keeps
 * looking for a scoreboard source, a join service and a new HUD camera. Kill and death events take
 * names and teams from a name book filled by scoreboard rows. Spawn offers become numbered
 * entries, and the list of server ids kept beside them turns a chosen number back into an id.
 * After a round end a rotation window stays open until a clock jump, a score reset or a weather
 * message shows that a new round has begun, or until new spawn data closes it.
 */
#include "game/bridge/match_bridge.h"

#include "engine/core/log.h"
#include "engine/core/peer_text.h"
#include "engine/core/scene_tree.h"
#include "engine/core/string_utils.h"
#include "engine/core/text_format.h"
#include "engine/core/timer.h"
#include "engine/net/multiplayer_root.h"
#include "engine/scene/camera_3d.h"
#include "engine/scene/viewport.h"
#include "game/avatars/match_avatars.h"
#include "game/effects/effect_nodes.h"
#include "game/hud/match_hud.h"
#include "game/match/conquest_view.h"
#include "game/match/koth_view.h"
#include "game/match/match_state.h"
#include "game/match/match_team.h"
#include "game/match/mode_info.h"
#include "game/match/wire_value.h"
#include "game/net/combat_net.h"
#include "game/net/join_service.h"
#include "game/net/master_client.h"
#include "game/net/match_net.h"
#include "game/world/testmap_mode.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace game {

using engine::Array;
using engine::Dictionary;
using engine::Variant;
using State = JoinService::State;

namespace {

/// A position of a server record with only finite numbers, else an empty list (nested numbers are not
/// checked by the link).
Variant finite_pos(const Variant& pos)
{
    // A single NaN or infinity discards the whole position, since the remaining numbers would no
    // longer be a usable point. Nil also becomes an empty list, while a value that is neither nil
    // nor a list passes through unchanged.
    const auto* a = pos.get_if<Array>();
    if (a == nullptr)
    {
        return pos.is_nil() ? Variant(Array{}) : pos;
    }
    for (const Variant& v : *a)
    {
        if (v.type() == Variant::Type::FLOAT && !std::isfinite(v.as_float(0.0)))
        {
            return Variant(Array{});
        }
    }
    return pos;
}

// Ids, labels and names may arrive as something other than a string, such as an integer id.
// Strings are used directly and other types go through stringify.
std::string text_of(const Variant& v)
{
    return v.type() == Variant::Type::STRING ? v.as_string("") : v.stringify();
}

/// The "label" of a record as shown, "" when absent (zones of `ModeInfo` keep an empty label).
std::string raw_label(const Variant& record)
{
    const auto* d = record.get_if<Dictionary>();
    if (d == nullptr)
    {
        return {};
    }
    const Variant& label = wire_field(*d, "label");
    return label.is_nil() ? std::string()
                          : engine::display_peer_text(text_of(label), ModeInfo::MAX_LABEL_CHARS);
}

/// The first `max` elements of `list`; `list` itself when it has no more.
const Array& first_of(const Array& list, size_t max, Array& storage)
{
    // The result refers either to `list` or to `storage`, so both must outlive it. The caller
    // declares `storage` itself, and it stays untouched when nothing is cut.
    if (list.size() <= max)
    {
        return list;
    }
    storage = Array(std::vector<Variant>(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(max)));
    return storage;
}

// `raw` must be the record that `cp` was parsed from, because the label is taken from it and not
// from `cp`.
ZoneRecord zone_of(const ControlPointRecord& cp, const Variant& raw)
{
    ZoneRecord z;
    z.pos = cp.pos;
    z.r = cp.r;
    z.owner = cp.owner;
    z.contested = cp.contested;
    z.label = raw_label(raw);
    return z;
}

}  // namespace

MatchBridge::MatchBridge()
{
    set_name(NODE_NAME);
}

MatchBridge::~MatchBridge() = default;

// Null before _start has run, when the bridge is inert, and after the HUD has been freed, so
// callers must test the result. The other accessors follow the same rule for their own objects.
MatchHUD* MatchBridge::hud() const
{
    return _hud.get();
}

CombatNet* MatchBridge::combat_net() const
{
    return _combat_net.get();
}

JoinService* MatchBridge::current_join_service() const
{
    return _join_service.get();
}

ConquestView* MatchBridge::conquest_view() const
{
    return _conquest_view.get();
}

KothView* MatchBridge::koth_view() const
{
    return _koth_view.get();
}

MatchNet* MatchBridge::name_source() const
{
    return _name_source.get();
}

MatchState* MatchBridge::_state() const
{
    return _match_state.get();
}

void MatchBridge::_ready()
{
    // Nodes, connections and the timer are created once per bridge. A second pass through _start
    // would double the children and deliver events twice.
    if (!_started)
    {
        _started = true;
        _start();
    }
}

void MatchBridge::_start()
{
    engine::SceneTree* tree = get_tree();
    if (TestmapMode::active(*tree))
    {
        // Inert means that no child, connection or timer is created, and poll_bindings returns at
        // once even if someone calls it directly.
        _inert = true;
        set_process(false);
        return;
    }
    MatchState* state = tree->get_service<MatchState>(MatchState::NODE_NAME);
    if (state == nullptr)
    {
        _inert = true;
        set_process(false);
        engine::log_error("MatchBridge: globaler Dienst 'MatchState' fehlt — bitte die Liste der globalen "
                          "Dienste des Projekts prüfen; die Match-Brücke bleibt aus.");
        return;
    }
    _match_state = engine::ObjectRef<MatchState>(state);

    _hud = engine::ObjectRef<MatchHUD>(create_child<MatchHUD>(MatchHUD::NODE_NAME));

    // The reference and the connections are made while the node is still held here, before it
    // enters the tree, so no message can arrive ahead of its handler. `combat` is moved away below
    // and must not be used after that.
    auto combat = std::make_unique<CombatNet>();
    _combat_net = engine::ObjectRef<CombatNet>(combat.get());
    combat->hit_confirm_received.connect(this, &MatchBridge::_on_hit_confirm);
    combat->kill_feed_received.connect(this, &MatchBridge::_on_kill_feed);
    combat->damage_received.connect(this, &MatchBridge::_on_damage);
    combat->death_received.connect(this, &MatchBridge::_on_death);
    combat->respawn_ready_received.connect(this, &MatchBridge::_on_respawn_ready);
    combat->respawned_received.connect(this, &MatchBridge::_on_respawned);
    combat->score_received.connect(this, &MatchBridge::_on_score);
    combat->round_end_received.connect(this, &MatchBridge::_on_round_end);
    combat->conquest_state_received.connect(this, &MatchBridge::_on_conquest_state);
    combat->mode_state_received.connect(this, &MatchBridge::_on_mode_state);
    // The list order is the order of entry into the tree, so CombatNet has to stay first.
    _pending_root_nodes.push_back(std::move(combat));
    _pending_root_nodes.push_back(std::make_unique<ShotVisuals>());
    _pending_root_nodes.push_back(std::make_unique<MineWorld>());
    _pending_root_nodes.push_back(std::make_unique<ShotFXExplosion>());
    _pending_root_nodes.push_back(std::make_unique<GrenadeWorld>());
    // These nodes belong under the root, not under the bridge, and are added only in a deferred
    // call. Until then _pending_root_nodes owns them; if the bridge has left the tree by that
    // time, they stay in the list.
    tree->call_deferred(this, [this] {
        engine::SceneTree* t = get_tree();
        if (t == nullptr)
        {
            return;
        }
        // In order: the effect nodes look for /root/CombatNet when they enter.
        std::vector<std::unique_ptr<engine::Node>> nodes = std::move(_pending_root_nodes);
        // The list is emptied into a local one before the walk, so code that runs while a node is
        // added cannot change the sequence being iterated.
        _pending_root_nodes.clear();
        for (auto& node : nodes)
        {
            t->root()->add_child(std::move(node));
        }
    });

    create_child<MatchRemoteAvatars>(MatchRemoteAvatars::NODE_NAME);
    create_child<MatchPoseSender>(MatchPoseSender::NODE_NAME);

    state->spawn_requested.connect(this, &MatchBridge::_on_spawn_requested);
    state->scoreboard_updated.connect(this, &MatchBridge::_learn_rows);
    state->phase_changed.connect(this, [this](Phase to, Phase) {
        if (to == Phase::IDLE)
        {
            _name_book.clear();  // the next match's peers are others
        }
    });

    auto* timer = create_child<engine::Timer>("DiscoverTimer", JOIN_DISCOVER_INTERVAL_S, false);
    timer->timeout.connect(this, &MatchBridge::poll_bindings);
    timer->start();
    set_process(true);
    // Binds whatever exists already without waiting for the timer's first timeout. It comes last
    // because it relies on the state, the HUD and the connections made above.
    poll_bindings();
}

// --- HUD ---

void MatchBridge::_process(double delta)
{
    (void)delta;
    _attach_hud();
}

void MatchBridge::_attach_hud()
{
    // Per-frame processing runs just for the camera search. It ends here when there is no HUD or a
    // camera is already attached; a missing camera below leaves it on, so the next frame tries
    // again.
    MatchHUD* hud = _hud.get();
    if (hud == nullptr || _hud_camera)
    {
        set_process(false);
        return;
    }
    engine::Viewport* view = engine::viewport_of(this);
    engine::Camera3D* camera = view != nullptr ? view->get_camera_3d() : nullptr;
    if (camera == nullptr)
    {
        return;
    }
    _hud_camera = engine::ObjectRef<engine::Camera3D>(camera);
    set_process(false);
    hud->attach_to_camera(camera);
}

// --- Bindings poll ---

void MatchBridge::poll_bindings()
{
    if (_inert || !is_inside_tree())
    {
        return;
    }
    _poll_name_source();
    // The HUD's camera was freed (a scene reload): look for the new one every frame until attached.
    if (_hud && !_hud_camera)
    {
        set_process(true);
    }
    _discover_join_service();
}

void MatchBridge::_poll_name_source()
{
    // The cast gives null for a missing node and for one of another type that bears the name. A
    // MatchNet that is already bound ends the poll here, so the snapshot request below goes out
    // once per new source and not at every timeout.
    auto* net = dynamic_cast<MatchNet*>(get_tree()->root()->find_child(MatchNet::NODE_NAME));
    if (net == nullptr || net == _name_source.get())
    {
        return;
    }
    // The source may be one this bridge was connected to earlier, and a second connection would
    // learn each scoreboard twice.
    if (!net->scoreboard_received.is_connected(this))
    {
        net->scoreboard_received.connect(
            this, [this](const Array& rows, int64_t, int64_t, double) { _learn_rows(rows); });
    }
    _name_source = engine::ObjectRef<MatchNet>(net);
    _request_snapshot();
}

// The offline peer does not count as a link. With `need_connected` false, a peer that is still
// connecting is accepted too, which is what spawn routing asks for; snapshot requests insist on an
// established connection.
bool MatchBridge::_has_live_peer(bool need_connected) const
{
    engine::SceneTree* tree = get_tree();
    if (tree == nullptr)
    {
        return false;
    }
    engine::MultiplayerRoot& mp = tree->extension<engine::TreeMultiplayer>().default_root();
    if (!mp.has_peer() || mp.is_offline_peer())
    {
        return false;
    }
    return !need_connected || mp.connection_status() == engine::MultiplayerRoot::ConnectionStatus::CONNECTED;
}

// Asks for a scoreboard so that the name book can be filled. Without a tree, a MatchNet or an
// established connection it does nothing, and nothing here queues the request for later.
void MatchBridge::_request_snapshot()
{
    if (!is_inside_tree())
    {
        return;
    }
    auto* net = dynamic_cast<MatchNet*>(get_tree()->root()->find_child(MatchNet::NODE_NAME));
    if (net != nullptr && _has_live_peer(true))
    {
        net->send_scoreboard_request();
    }
}

// Walks the tree with an explicit stack instead of recursion and returns the services in tree
// order, parents before children and siblings first to last. The subtree of a service that was
// found is not searched. A null root gives an empty list.
std::vector<JoinService*> MatchBridge::find_join_services(engine::Node* root)
{
    std::vector<JoinService*> found;
    if (root == nullptr)
    {
        return found;
    }
    std::vector<engine::Node*> stack{root};
    while (!stack.empty())
    {
        engine::Node* n = stack.back();
        stack.pop_back();
        if (auto* service = dynamic_cast<JoinService*>(n))
        {
            found.push_back(service);
            continue;
        }
        // Children are pushed last to first because the stack reverses them: for A, B, C the
        // pushes are C, B, A, so A is popped next along with its whole subtree.
        for (int i = n->get_child_count(); i > 0; --i)
        {
            stack.push_back(n->get_child(i - 1));
        }
    }
    return found;
}

// A service in the middle of a join wins over everything else, the first in tree order if there
// are several. If all are idle or failed, `current` is kept while it is still among them, so the
// binding does not flip between polls: for idle X and Y with current Y the answer is Y, not X.
JoinService* MatchBridge::pick_join_service(const std::vector<JoinService*>& found, JoinService* current)
{
    for (JoinService* s : found)
    {
        if (s->state() != State::IDLE && s->state() != State::FAILED)
        {
            return s;
        }
    }
    if (found.empty())
    {
        return nullptr;
    }
    // Compares addresses only and does not look inside `current`.
    const bool among = current != nullptr && std::find(found.begin(), found.end(), current) != found.end();
    return among ? current : found.front();
}

void MatchBridge::_discover_join_service()
{
    const std::vector<JoinService*> found = find_join_services(get_tree()->root());
    if (found.empty())
    {
        return;
    }
    JoinService* current = _join_service.get();
    JoinService* pick = MatchBridge::pick_join_service(found, current);
    if (pick == current)
    {
        return;
    }
    // A replaced service is freed only if it is this bridge's own child and has no join under way.
    // One that lives elsewhere belongs to its own parent and is left alone.
    if (current != nullptr && current->parent() == this &&
        (current->state() == State::IDLE || current->state() == State::FAILED))
    {
        current->queue_free();
    }
    _join_service = engine::ObjectRef<JoinService>(pick);
    _wire(pick);
}

void MatchBridge::_wire(JoinService* service)
{
    // The five connections are made together, so testing one stands for all. They are not undone
    // when another service is picked, and without this test a service picked a second time would
    // report each event twice.
    if (service->spawn_data_ready.is_connected(this))
    {
        return;
    }
    service->spawn_data_ready.connect(this, &MatchBridge::_on_spawn_data);
    service->spawn_confirmed.connect(this, &MatchBridge::_on_spawn_confirmed);
    service->load_progress.connect(this, &MatchBridge::_on_load_progress);
    service->weather_received.connect(this, &MatchBridge::_on_weather);
    service->join_failed.connect(this, &MatchBridge::_on_join_failed);
}

// --- Name book ---

void MatchBridge::_learn_rows(const Array& rows)
{
    // Rows come from the scoreboard signals of MatchState and of MatchNet, so the same peer is
    // usually seen repeatedly. A row that is no dictionary, lacks an id or a name, or has an id
    // that does not read as an integer is skipped without affecting the others.
    for (const Variant& row_v : rows)
    {
        const auto* row = row_v.get_if<Dictionary>();
        if (row == nullptr)
        {
            continue;
        }
        const Variant& peer = wire_field(*row, "peer_id");
        const Variant& name = wire_field(*row, "name");
        if (peer.is_nil() || name.is_nil())
        {
            continue;
        }
        const WireInt id = read_wire_int(peer);
        if (id.kind != WireNumber::OK)
        {
            continue;
        }
        const Variant& team_v = wire_field(*row, "team");
        // A missing team counts as "A", and so does anything that does not normalise to "B". The
        // book therefore holds just these two values, and "?" from team_of means that the peer is
        // unknown.
        const std::string team = MatchTeam::normalize(team_v.is_nil() ? Variant("A") : team_v);
        NameEntry entry{engine::display_peer_text(text_of(name), MAX_NAME_CHARS), team == "B" ? "B" : "A", 0};
        if (const auto it = _name_book.find(id.value); it != _name_book.end())
        {
            // An update keeps the old sequence number, so eviction goes by when a peer was first
            // learned, not by when it was last seen.
            entry.seq = it->second.seq;
            it->second = std::move(entry);
            continue;
        }
        // Bounds the book however many ids the server names. With sequence numbers 5, 6 and 7 in a
        // full book, the entry with 5 leaves and the newcomer gets 8. Updates of known peers
        // returned earlier and evict nobody.
        if (_name_book.size() >= MAX_NAME_BOOK)
        {
            _name_book.erase(
                std::min_element(_name_book.begin(), _name_book.end(),
                                 [](const auto& a, const auto& b) { return a.second.seq < b.second.seq; }));
        }
        entry.seq = ++_name_seq;
        _name_book.emplace(id.value, std::move(entry));
    }
}

// A peer that is in the book with an empty name is treated like an unknown one. Negative ids then
// read "Bot", and an id of 7 reads "Spieler 7".
std::string MatchBridge::name_of(int64_t peer_id) const
{
    const auto it = _name_book.find(peer_id);
    if (it != _name_book.end() && !it->second.name.empty())
    {
        return it->second.name;
    }
    return peer_id < 0 ? std::string("Bot") : engine::vformat("Spieler %d", peer_id);
}

std::string MatchBridge::team_of(int64_t peer_id) const
{
    const auto it = _name_book.find(peer_id);
    return it != _name_book.end() ? it->second.team : std::string("?");
}

// --- Message mapping ---

void MatchBridge::_apply(Dictionary event)
{
    // The event is dropped if MatchState is gone. Applying it can run handlers that free this
    // bridge, which is why _on_respawned, _on_score and _on_weather check a reference to
    // themselves before they go on.
    if (MatchState* state = _state())
    {
        state->apply_server_event(Variant(std::move(event)));
    }
}

void MatchBridge::_on_hit_confirm(const std::string& zone, double distance_m, bool killed)
{
    (void)distance_m;
    _apply(Dictionary{{"type", "hit"}, {"headshot", zone == "head"}, {"killed", killed}});
}

void MatchBridge::_on_kill_feed(int64_t killer, int64_t victim, const std::string& zone, double distance_m,
                                const std::string& weapon)
{
    (void)distance_m;
    // An unknown id triggers a scoreboard request, but this entry is still built from what the
    // book holds now, with the fallback name and "?" as team. The rows that come back serve later
    // entries.
    if (_name_book.count(killer) == 0 || _name_book.count(victim) == 0)
    {
        _request_snapshot();
    }
    _apply(Dictionary{{"type", "kill"},
                      {"killer", name_of(killer)},
                      {"killer_id", killer},
                      {"killer_team", team_of(killer)},
                      {"victim", name_of(victim)},
                      {"victim_id", victim},
                      {"victim_team", team_of(victim)},
                      {"headshot", zone == "head"},
                      {"weapon", weapon}});
}

void MatchBridge::_on_damage(int64_t hp, const std::string& zone, int64_t by_id)
{
    (void)zone;
    (void)by_id;
    _apply(Dictionary{{"type", "damage"}, {"hp_remaining", hp}});
}

void MatchBridge::_on_death(int64_t killer, double respawn_wait_s)
{
    _apply(Dictionary{{"type", "death"}, {"killer", name_of(killer)}, {"respawn_seconds", respawn_wait_s}});
}

namespace {

/// The raw points of an offer, each with its team name (nil for a respawn offer).
using RawPoints = std::vector<std::pair<const Dictionary*, const Variant*>>;

/// The entries of `raw`, by the one rule for join data, resync data and respawn offers; `cut_from` > 0: the
/// server sent that many, and the warning says so.
Array map_raw_points(const RawPoints& raw, size_t cut_from, bool with_teams, std::vector<std::string>* ids)
{
    // Join data and respawn offers use separate limiter keys, so a warning about one does not use
    // up the other's.
    if (cut_from > 0)
    {
        engine::WarningLimiter::warn_shared_with(
            with_teams ? "MatchBridge|spawn_data" : "MatchBridge|respawn", [&] {
                return engine::vformat("MatchBridge: %d Spawn-Punkte gemeldet — nur die ersten %d gelten",
                                       static_cast<int64_t>(cut_from),
                                       static_cast<int64_t>(MatchBridge::MAX_SPAWN_POINTS));
            });
    }
    Array out;
    // Cleared even when the new offer is empty, so a choice cannot resolve to an id from an
    // earlier offer.
    if (ids != nullptr)
    {
        ids->clear();
    }
    for (size_t i = 0; i < raw.size(); ++i)
    {
        const Dictionary* d = raw[i].first;
        const Variant& id_v = d != nullptr ? wire_field(*d, "id") : Variant();
        // A record without an id, or an entry that is no dictionary, gets its index as id: the
        // third one becomes "2". It still produces an entry, which keeps the numbering of `out`
        // and `ids` in step.
        const std::string point_id = id_v.is_nil() ? std::to_string(i) : text_of(id_v);
        std::string label = ConquestView::spawn_display_name(
            engine::display_peer_text(point_id, MatchBridge::MAX_NAME_CHARS));
        if (with_teams && raw[i].second != nullptr && !raw[i].second->is_nil())
        {
            label = engine::display_peer_text(point_id, MatchBridge::MAX_NAME_CHARS) + " — " +
                    engine::display_peer_text(text_of(*raw[i].second), MatchBridge::MAX_NAME_CHARS);
        }
        const Variant pos = d != nullptr ? finite_pos(wire_field(*d, "pos")) : Variant(Array{});
        // "id" is the index that comes back through spawn_requested, and "point_id" is the
        // server's own text. The id is stored unshortened because it is sent back to the server;
        // only the label is cut and prepared for display.
        out.push_back(Dictionary{
            {"id", static_cast<int64_t>(i)}, {"name", label}, {"point_id", point_id}, {"pos", pos}});
        if (ids != nullptr)
        {
            ids->push_back(point_id);
        }
    }
    return out;
}

}  // namespace

Array MatchBridge::map_spawn_points(const Array& offer, std::vector<std::string>* ids)
{
    // Cut before the walk: an offer of thousands of points costs no more than its first few.
    RawPoints raw;
    const size_t kept = std::min(offer.size(), MAX_SPAWN_POINTS);
    raw.reserve(kept);
    for (size_t i = 0; i < kept; ++i)
    {
        // An entry that is no dictionary is kept as null instead of being skipped, so the fallback
        // id, which is the index, still matches the place in the server's offer.
        raw.emplace_back(offer[i].get_if<Dictionary>(), nullptr);
    }
    return map_raw_points(raw, offer.size() > kept ? offer.size() : 0, false, ids);
}

Array MatchBridge::map_spawn_points(const Dictionary& data, std::vector<std::string>* ids)
{
    // Flattened: the records of each team's "spawn_points", teams in order, then point order. Walked only
    // until the list is full; the rest is only counted.
    RawPoints raw;
    size_t reported = 0;
    bool cut = false;
    if (const auto* teams = wire_field(data, "teams").get_if<Array>())
    {
        for (const Variant& team_v : *teams)
        {
            const auto* team = team_v.get_if<Dictionary>();
            const auto* list = team != nullptr ? wire_field(*team, "spawn_points").get_if<Array>() : nullptr;
            if (list == nullptr)
            {
                continue;
            }
            reported += list->size();
            for (size_t i = 0; i < list->size() && !cut; ++i)
            {
                // The cut is noted only when one more element turns up after the list is full, so
                // an offer of exactly the limit gives no warning. With a limit of 4 and two teams
                // of 3 points, the second team adds one, its next point sets `cut`, and `reported`
                // ends at 6.
                if (raw.size() == MAX_SPAWN_POINTS)
                {
                    cut = true;
                }
                else if (const auto* d = (*list)[i].get_if<Dictionary>())
                {
                    // Stores pointers into `data`, not copies, so `data` must stay unchanged until
                    // map_raw_points has returned. Elements that are no dictionaries are skipped
                    // here and take up no index.
                    raw.emplace_back(d, &wire_field(*d, "team_name"));
                }
            }
        }
    }
    return map_raw_points(raw, cut ? reported : 0, true, ids);
}

void MatchBridge::_on_respawn_ready(const Array& points)
{
    // Replaces the id list before the event goes out, so a choice made by a handler of that event
    // already resolves against this offer.
    const Array entries = map_spawn_points(points, &_spawn_point_ids);
    _apply(Dictionary{{"type", "spawn_select"}, {"points", entries}});
}

void MatchBridge::_on_respawned(const engine::Vector3& pos, int64_t hp)
{
    const engine::ObjectRef<MatchBridge> self(this);
    _apply(Dictionary{{"type", "round_start"}});
    if (self)
    {
        // Emitted after the state has taken the event, so listeners find MatchState already
        // updated.
        respawn_applied.emit(pos, hp);
    }
}

void MatchBridge::_on_score(int64_t a, int64_t b, double time_remaining)
{
    MatchState* state = _state();
    if (state == nullptr)
    {
        return;
    }
    // The old clock and scores are read before the events below overwrite them. A normally falling
    // clock is never a jump; only a rise of more than ROTATION_CLOCK_JUMP_S is. A reset needs a
    // point on the board beforehand: 5:3 to 0:0 counts, 0:0 to 0:0 does not.
    const double c0 = state->match_time_remaining;
    const int64_t a0 = state->team_scores.get("A", 0).as_int(0);
    const int64_t b0 = state->team_scores.get("B", 0).as_int(0);
    const bool jump = time_remaining > c0 + ROTATION_CLOCK_JUMP_S;
    const bool reset = a == 0 && b == 0 && (a0 > 0 || b0 > 0);
    const engine::ObjectRef<MatchBridge> self(this);
    _apply(Dictionary{{"type", "scores"}, {"a", a}, {"b", b}});
    _apply(Dictionary{{"type", "timer_sync"}, {"remaining", time_remaining}});
    // Outside the window a clock correction or a score of 0:0 only updates the display values.
    // `self` is tested first because the members may no longer exist after the two events.
    if (!self || !_rotation_open)
    {
        return;
    }
    const Dictionary info{{"time_remaining", time_remaining}, {"kills_team_a", a}, {"kills_team_b", b}};
    if (jump)
    {
        _restart(engine::vformat("Uhr %.0f -> %.0f s", c0, time_remaining), info);
    }
    else if (reset)
    {
        _restart(engine::vformat("Score-Reset %d:%d -> 0:0", a0, b0), info);
    }
}

void MatchBridge::_restart(const std::string& evidence, const Dictionary& info)
{
    // Closed before the signal goes out. One rotation can show several signs, such as a score
    // reset followed by weather, and only the first may announce the restart.
    _rotation_open = false;
    engine::log_info("MATCH_BRIDGE: Runden-Neustart erkannt (" + evidence + ") — Map-Rotation.");
    round_restarted.emit(info);
}

void MatchBridge::_on_round_end(const std::string& winner, const std::string& reason, double view_seconds)
{
    // Only the end of a round opens the window: a round end repeated while the board is up is the same
    // round end, and each rotation rebuilds the world and re-equips the loadout.
    const MatchState* state = _state();
    if (state == nullptr || state->phase != Phase::ROUND_END)
    {
        _rotation_open = true;
    }
    _apply(Dictionary{
        {"type", "round_end"}, {"winner", winner}, {"reason", reason}, {"view_seconds", view_seconds}});
}

void MatchBridge::_on_conquest_state(const std::string& mode, const Array& all_cps, int64_t score_a,
                                     int64_t score_b, int64_t target)
{
    if (all_cps.size() > ModeInfo::MAX_ZONES)
    {
        (void)_warnings.warn_with("conquest_state", get_tree()->clock().ticks_msec(), [&] {
            return engine::vformat("MatchBridge: conquest_state mit %d Punkten — nur die ersten %d gelten",
                                   static_cast<int64_t>(all_cps.size()),
                                   static_cast<int64_t>(ModeInfo::MAX_ZONES));
        });
    }
    Array kept;
    const Array& cps = first_of(all_cps, ModeInfo::MAX_ZONES, kept);
    if (mode == "conquest")
    {
        ModeInfo::set_mode("conquest");
        ModeInfo::score_a = static_cast<int>(score_a);
        ModeInfo::score_b = static_cast<int>(score_b);
        ModeInfo::target = static_cast<int>(target);
        ModeInfo::zones.clear();
        for (const Variant& entry : cps)
        {
            bool ok = false;
            const ControlPointRecord cp = ControlPointRecord::from_variant(entry, &ok);
            // Entries that are no dictionaries add no zone, so the zone list can be shorter than
            // `cps`.
            if (entry.get_if<Dictionary>() != nullptr)
            {
                ModeInfo::zones.push_back(zone_of(cp, entry));
            }
        }
    }
    else if (ModeInfo::mode == "conquest")
    {
        // Falls back only from conquest itself. If the mode is "koth" or "dm", _on_mode_state has
        // set it, and a conquest message for another mode must not overwrite it.
        ModeInfo::set_mode("tdm");
    }
    if (!_conquest_view)
    {
        _conquest_view = engine::ObjectRef<ConquestView>(create_child<ConquestView>(ConquestView::NODE_NAME));
    }
    if (mode == "conquest")
    {
        _conquest_view->apply(cps);
    }
    else
    {
        _conquest_view->clear();
    }
    if (MatchHUD* hud = _hud.get())
    {
        hud->set_conquest(mode, cps, score_a, score_b, target);
    }
}

void MatchBridge::_on_mode_state(const std::string& mode, const Dictionary& state)
{
    if (!_koth_view)
    {
        _koth_view = engine::ObjectRef<KothView>(create_child<KothView>(KothView::NODE_NAME));
    }
    if (mode == "koth")
    {
        const KothState k = KothState::from_variant(Variant(state));
        ModeInfo::set_mode("koth");
        ModeInfo::score_a = k.score_a;
        ModeInfo::score_b = k.score_b;
        ModeInfo::target = k.target;
        ModeInfo::zones.clear();
        // Without a hill the zone list stays empty, which also removes the zone of the previous
        // message.
        if (k.has_hill)
        {
            const Variant& hill = wire_field(state, "hill");
            ModeInfo::zones.push_back(
                ZoneRecord{k.hill.pos, k.hill.r, k.owner, k.contested, raw_label(hill)});
        }
        ModeInfo::has_next_zone = k.has_next;
        // The next zone has neither owner nor contest yet, hence -1 and false. Without one the
        // record is reset, so an old zone does not linger.
        ModeInfo::next_zone =
            k.has_next ? ZoneRecord{k.next.pos, k.next.r, -1, false, raw_label(wire_field(state, "next"))}
                       : ZoneRecord{};
        _koth_view->apply(Variant(state));
    }
    else
    {
        _koth_view->clear();
        if (mode == "dm")
        {
            ModeInfo::set_mode("dm");
            // A missing or unreadable target falls back to 0.
            ModeInfo::target = wire_int_or(wire_field(state, "target"), 0, "MatchBridge", "target");
        }
        else if (ModeInfo::mode == "koth" || ModeInfo::mode == "dm")
        {
            // Any other mode name is taken over only when leaving "koth" or "dm". If conquest is
            // active, a "tdm" message here changes nothing, because leaving conquest is up to
            // _on_conquest_state.
            ModeInfo::set_mode(mode);
        }
    }
    if (MatchHUD* hud = _hud.get())
    {
        hud->set_mode_state(mode, state);
    }
}

void MatchBridge::_on_spawn_data(const Dictionary& data)
{
    // Fresh spawn data ends the rotation window, so the scores and weather that follow it are not
    // mistaken for another restart.
    _rotation_open = false;
    const Array entries = map_spawn_points(data, &_spawn_point_ids);
    _apply(Dictionary{{"type", "spawn_select"}, {"points", entries}, {"map", data}});
}

void MatchBridge::_on_spawn_confirmed(const Array& pos)
{
    (void)pos;
    _apply(Dictionary{{"type", "round_start_countdown"},
                      {"seconds", static_cast<int64_t>(ROUND_START_COUNTDOWN_S)}});
    if (!is_inside_tree())
    {
        return;
    }
    // The state is fetched again when the timer fires and must still be in ROUND_START. If the
    // match has moved on during the countdown, for example back to the hub, a late round_start
    // would throw it into a round that is not running.
    get_tree()->create_timer(ROUND_START_COUNTDOWN_S, this, [this] {
        MatchState* state = _state();
        if (state != nullptr && state->phase == Phase::ROUND_START)
        {
            _apply(Dictionary{{"type", "round_start"}});
        }
    });
}

void MatchBridge::_on_load_progress(double fraction, const std::string& map_name)
{
    (void)map_name;
    MatchState* state = _state();
    // Progress counts only in the two loading phases, so a late report cannot disturb a match that
    // has already moved on.
    if (state != nullptr && (state->phase == Phase::MAP_LOADING || state->phase == Phase::ROTATION_LOAD))
    {
        _apply(Dictionary{{"type", "map_load"}, {"progress", fraction}});
    }
}

void MatchBridge::_on_weather(const std::string& preset)
{
    MatchState* state = _state();
    // Decided before the event is applied, because its handlers may change the phase or close the
    // window. Weather received in the IDLE phase is no sign of a rotation.
    const bool evidence = _rotation_open && state != nullptr && state->phase != Phase::IDLE;
    const engine::ObjectRef<MatchBridge> self(this);
    _apply(Dictionary{{"type", "weather"}, {"preset", preset}});
    if (self && evidence)
    {
        _restart("Wetter '" + engine::printable_peer_text(preset) + "' (Map-Load)",
                 Dictionary{{"weather", preset}});
    }
}

// --- Spawn routing ---

void MatchBridge::_on_spawn_requested(int spawn_id)
{
    // Reverses the numbering of map_spawn_points: with ids "north" and "south", a choice of 1
    // gives "south". A number outside the list is passed on as text, so 5 becomes "5".
    const std::string point_id = spawn_id >= 0 && static_cast<size_t>(spawn_id) < _spawn_point_ids.size()
                                     ? _spawn_point_ids[static_cast<size_t>(spawn_id)]
                                     : std::to_string(spawn_id);
    JoinService* service = _join_service.get();
    // The join service goes first because a first spawn belongs to the join flow, even though a
    // live peer may exist by then. In any other state the choice is treated as a respawn.
    if (service != nullptr && service->state() == State::SPAWN_SELECT)
    {
        engine::log_info("MATCH_BRIDGE: Spawn-Wahl '" + engine::printable_peer_text(point_id) +
                         "' -> JoinService (Join-Flow, Fall 1)");
        service->choose_spawn(point_id);
        return;
    }
    CombatNet* combat = _combat_net.get();
    if (_has_live_peer(false) && combat != nullptr)
    {
        engine::log_info("MATCH_BRIDGE: Spawn-Wahl '" + engine::printable_peer_text(point_id) +
                         "' -> respawn_choice an den Match-Server (Fall 2)");
        combat->send_respawn_choice(point_id);
        return;
    }
    engine::log_warning("MatchBridge: kein aktiver Peer — Spawn-Wahl '" +
                        engine::printable_peer_text(point_id) + "' verworfen");
}

void MatchBridge::_on_join_failed(const std::string& reason)
{
    (void)reason;
    // Whatever the server sent before the join failed must not outlive it: back to the hub's state.
    MatchState* state = _state();
    if (state != nullptr && state->phase != Phase::IDLE)
    {
        state->reset_to_hub();
    }
}

// --- Adoption and resync ---

bool MatchBridge::adopt_active_join_service(engine::Node* from_node)
{
    const std::vector<JoinService*> found = find_join_services(from_node);
    if (found.empty())
    {
        return false;
    }
    JoinService* service = found.front();
    // Only the first service found is considered. If it is idle or failed, the call returns false
    // before anything has been moved.
    if (service->state() == State::IDLE || service->state() == State::FAILED)
    {
        return false;
    }
    // Each move's handlers may free the master client, the service or this bridge.
    const engine::ObjectRef<JoinService> ref(service);
    const engine::ObjectRef<MatchBridge> self(this);
    if (MasterClient* master = service->master.get(); master != nullptr && master->parent() != nullptr)
    {
        // The master client moves ahead of the service, and its multiplayer binding is renewed
        // only if the move succeeded.
        if (master->reparent(this))
        {
            master->rebind_multiplayer();
        }
    }
    if (!ref || !self)
    {
        return false;
    }
    // The flag is up only for the duration of the move. It is lowered after the check below, since
    // the move's handlers may have freed the service and it could not be written then.
    service->reparenting = true;
    service->reparent(this);
    if (!ref || !self)
    {
        return false;
    }
    service->reparenting = false;
    _join_service = ref;
    _wire(service);
    engine::log_info(engine::vformat("MATCH_BRIDGE: JoinService adoptiert (state=%d) — überlebt jetzt das "
                                     "Panel-Schließen.",
                                     static_cast<int64_t>(service->state())));
    return true;
}

void MatchBridge::apply_resync_spawn_data(const Dictionary& data)
{
    MatchState* state = _state();
    // The id list is renewed even when there is no MatchState. The fields below are written
    // directly instead of through a spawn_select event, so a resync fills in the spawn data
    // without sending that event.
    const Array entries = map_spawn_points(data, &_spawn_point_ids);
    if (state == nullptr)
    {
        return;
    }
    state->spawn_points = entries;
    state->spawn_map = data;
    state->spawn_from_respawn = false;
    // Keeps the remembered choice inside the new list: with 3 entries, 2 stays and 3 becomes 0. An
    // empty list gives 0 as well, so 0 does not prove that an entry exists.
    if (state->last_spawn_id >= static_cast<int>(entries.size()))
    {
        state->last_spawn_id = 0;
    }
}

}  // namespace game
