// A match server on the test host.
#include "tests/support/fake_match_server.h"

#include "game/weapons/weapon_ammo.h"

#include "engine/io/sha256.h"

#include <algorithm>

namespace engine::test {

namespace {

using T = Variant::Type;
// Answers client calls from lists of replies built by reactions. The constructor declares three
// nodes on the host and binds each handled message to a lambda or a private handler. A handler
// reads the public fields when its call arrives, so a test can change them between calls, and the
// replies go out in list order. Ammunition and acknowledged sequence numbers are kept per client
// and weapon id. Map files are kept by hash, which ties the announced info to the chunk requests
// that follow it.
constexpr auto ANY = RpcPermission::ANY_PEER;
constexpr auto SERVER = RpcPermission::SERVER_ONLY;
constexpr auto RELIABLE = TransferMode::RELIABLE;
constexpr auto UNRELIABLE = TransferMode::UNRELIABLE;
constexpr auto ORDERED = TransferMode::ORDERED_UNRELIABLE;

// Ids and positions come from the loop counters: A2 lands at (20, 10) and B2 at (20, 90), so the
// two teams face each other inside the default 100 by 100 map.
Array default_teams()
{
    Array teams;
    const char* ids[] = {"A", "B"};
    const char* colors[] = {"38e06a", "ff5555"};
    for (int t = 0; t < 2; ++t)
    {
        Array points;
        for (int i = 1; i <= 4; ++i)
        {
            Dictionary point;
            point["id"] = std::string(ids[t]) + std::to_string(i);
            point["pos"] = Array{Variant(10.0 * i), Variant(t == 0 ? 10.0 : 90.0)};
            points.push_back(point);
        }
        Dictionary team;
        team["id"] = ids[t];
        // The explicit std::string is needed because two C string pointers cannot be added.
        team["name"] = std::string("Team ") + ids[t];
        team["color"] = colors[t];
        team["spawn_points"] = points;
        teams.push_back(team);
    }
    return teams;
}

// Builds a reply for a chosen peer, or for everyone with ALL_PEERS. Replies built without it name
// no peer and are meant for the caller. The peer comes first here but last in Reply's constructor.
Reply to(int peer, std::string method, std::vector<Variant> args, std::string path = {})
{
    return Reply(std::move(method), std::move(args), std::move(path), peer);
}

}  // namespace

// The table is built on the first call and lives until the program ends, so the returned reference
// stays valid. A row gives the name, who may call it, the transfer mode and the argument types in
// order. Only the two pose messages, c_ms_pos and s_ms_pos, are ORDERED; the rest are RELIABLE.
const std::vector<ScriptedMethod>& FakeMatchServer::match_net_methods()
{
    static const std::vector<ScriptedMethod> methods = {
        {"join_request", ANY, RELIABLE, {{T::STRING}, {T::STRING}, {T::STRING}}},
        {"join_ack", SERVER, RELIABLE, {{T::BOOL}, {T::STRING}}},
        {"spawn_data", SERVER, RELIABLE, {{T::ARRAY}, {T::ARRAY}}},
        {"spawn_choice", ANY, RELIABLE, {{T::STRING}}},
        {"spawn_confirmed", SERVER, RELIABLE, {{T::ARRAY}}},
        {"s_match_weather", SERVER, RELIABLE, {{T::STRING}}},
        {"c_ms_scoreboard_request", ANY, RELIABLE, {}},
        {"s_ms_scoreboard", SERVER, RELIABLE, {{T::ARRAY}, {T::INT}, {T::INT}, {T::FLOAT}}},
        {"s_ms_ping", SERVER, RELIABLE, {{T::INT}}},
        {"c_ms_pong", ANY, RELIABLE, {{T::INT}}},
        {"c_ms_pos", ANY, ORDERED, {{T::TRANSFORM3D}, {T::TRANSFORM3D}, {T::TRANSFORM3D}}},
        {"s_ms_pos",
         SERVER,
         ORDERED,
         {{T::INT}, {T::TRANSFORM3D}, {T::TRANSFORM3D}, {T::TRANSFORM3D}, {T::INT}, {T::FLOAT}}},
        {"c_ms_auth", ANY, RELIABLE, {{T::STRING}}},
    };
    return methods;
}

// Declaring a message does not mean it is answered: the constructor registers reactions for
// fire_request, respawn_choice, weapon_state and weapon_action, while others such as melee_swing
// or mine_place are declared without one. grenade_sync is the one UNRELIABLE row.
const std::vector<ScriptedMethod>& FakeMatchServer::combat_net_methods()
{
    static const std::vector<ScriptedMethod> methods = {
        {"fire_request", ANY, RELIABLE, {{T::VECTOR3}, {T::VECTOR3}, {T::STRING}}},
        {"respawn_choice", ANY, RELIABLE, {{T::STRING}}},
        {"shot_fired", SERVER, RELIABLE, {{T::INT}, {T::VECTOR3}, {T::PACKED_VECTOR3_ARRAY}}},
        {"hit_confirm", SERVER, RELIABLE, {{T::STRING}, {T::FLOAT}, {T::BOOL}}},
        {"kill_feed",
         SERVER,
         RELIABLE,
         {{T::INT}, {T::INT}, {T::STRING}, {T::FLOAT}, {T::STRING}},
         {Variant("")}},
        {"damage", SERVER, RELIABLE, {{T::INT}, {T::STRING}, {T::INT}}},
        {"death", SERVER, RELIABLE, {{T::INT}, {T::FLOAT}}},
        {"respawn_ready", SERVER, RELIABLE, {{T::ARRAY}}},
        {"respawned", SERVER, RELIABLE, {{T::VECTOR3}, {T::INT}}},
        {"score", SERVER, RELIABLE, {{T::INT}, {T::INT}, {T::FLOAT}}},
        {"round_end", SERVER, RELIABLE, {{T::STRING}, {T::STRING}, {T::FLOAT}}},
        {"weapon_state", ANY, RELIABLE, {{T::STRING}, {T::STRING}, {T::STRING}}},
        {"weapon_action", ANY, RELIABLE, {{T::STRING}, {T::STRING}, {T::INT}}},
        {"ammo_state", SERVER, RELIABLE, {{T::STRING}, {T::PACKED_INT32_ARRAY}, {T::INT}}},
        {"melee_swing", ANY, RELIABLE, {{T::STRING}, {T::STRING}, {T::VECTOR3}, {T::VECTOR3}}},
        {"mine_place", ANY, RELIABLE, {{T::VECTOR3}, {T::VECTOR3}}},
        {"mine_placed",
         SERVER,
         RELIABLE,
         {{T::INT}, {T::INT}, {T::INT}, {T::VECTOR3}, {T::VECTOR3}, {T::INT}}},
        {"mine_detonated", SERVER, RELIABLE, {{T::INT}, {T::VECTOR3}}},
        {"mines_cleared", SERVER, RELIABLE, {}},
        {"weapon_attachments", ANY, RELIABLE, {{T::STRING}, {T::STRING}}},
        {"grenade_pin", ANY, RELIABLE, {{T::STRING}}},
        {"grenade_lever", ANY, RELIABLE, {{T::STRING}}},
        {"grenade_throw", ANY, RELIABLE, {{T::STRING}, {T::VECTOR3}, {T::VECTOR3}}},
        {"grenade_stock", SERVER, RELIABLE, {{T::DICTIONARY}}},
        {"grenade_spawned",
         SERVER,
         RELIABLE,
         {{T::INT}, {T::INT}, {T::STRING}, {T::VECTOR3}, {T::VECTOR3}, {T::FLOAT}}},
        {"grenade_sync", SERVER, UNRELIABLE, {{T::PACKED_INT32_ARRAY}, {T::PACKED_VECTOR3_ARRAY}}},
        {"grenade_bounce", SERVER, RELIABLE, {{T::INT}, {T::VECTOR3}, {T::FLOAT}}},
        {"grenade_detonated",
         SERVER,
         RELIABLE,
         {{T::INT}, {T::STRING}, {T::STRING}, {T::VECTOR3}, {T::DICTIONARY}}},
        {"flash_effect", SERVER, RELIABLE, {{T::FLOAT}, {T::FLOAT}, {T::FLOAT}}},
        {"smoke_ended", SERVER, RELIABLE, {{T::INT}}},
        {"conquest_state", SERVER, RELIABLE, {{T::STRING}, {T::ARRAY}, {T::INT}, {T::INT}, {T::INT}}},
        {"mode_state", SERVER, RELIABLE, {{T::STRING}, {T::DICTIONARY}}},
    };
    return methods;
}

// Request and answer both carry the hash and the chunk index, so a client can match a chunk to
// what it asked for even when answers arrive late.
const std::vector<ScriptedMethod>& FakeMatchServer::map_net_methods()
{
    static const std::vector<ScriptedMethod> methods = {
        {"c_map_info_request", ANY, RELIABLE, {}},
        {"c_map_chunk_request", ANY, RELIABLE, {{T::STRING}, {T::INT}}},
        {"s_map_info", SERVER, RELIABLE, {{T::DICTIONARY}}},
        {"s_map_chunk", SERVER, RELIABLE, {{T::STRING}, {T::INT}, {T::PACKED_BYTE_ARRAY}}},
    };
    return methods;
}

// The reactions capture this, so they are tied to this one object, which the deleted copy
// operations keep from being duplicated. Both point lists filled here are plain defaults that a
// test may replace before clients join.
FakeMatchServer::FakeMatchServer(double frame_s)
    : _host(frame_s)
{
    teams = default_teams();
    Dictionary point;
    point["id"] = "A1";
    // Respawn positions have three numbers, unlike the two-number positions in the team spawn
    // points.
    point["pos"] = Array{Variant(10.0), Variant(0.0), Variant(10.0)};
    respawn_points.push_back(point);

    _host.add_node("MatchNet", match_net_methods());
    _host.add_node("CombatNet", combat_net_methods());
    _host.add_node("MapNet", map_net_methods());

    // Stores the latest string per sender and answers nothing. The check happens in _on_join, so
    // on a protected server this call has to arrive before join_request.
    _host.on("c_ms_auth", Reaction::answer_with([this](const ReceivedCall& call) {
                 _auth[call.sender] = call.args.at(0).as_string();
                 return std::vector<Reply>{};
             }));
    _host.on("join_request",
             Reaction::answer_with([this](const ReceivedCall& call) { return _on_join(call); }));
    // The chosen point is ignored: the client is confirmed at spawn_position whatever it asked
    // for.
    _host.on("spawn_choice", Reaction::answer_with([this](const ReceivedCall&) {
                 return std::vector<Reply>{Reply("spawn_confirmed", {spawn_position}),
                                           Reply("s_match_weather", {weather})};
             }));
    _host.on("c_ms_scoreboard_request", Reaction::answer_with([this](const ReceivedCall&) {
                 return std::vector<Reply>{
                     Reply("s_ms_scoreboard", {scoreboard_rows, Variant(team_a_score), Variant(team_b_score),
                                               Variant(time_remaining_s)})};
             }));
    // The sender is left out of its own relay. With peers 2, 3 and 4 connected, a pose from 2
    // gives two replies, and a lone client's pose gives none.
    _host.on("c_ms_pos", Reaction::answer_with([this](const ReceivedCall& call) {
                 std::vector<Reply> replies;
                 for (int peer : _host.peers())
                 {
                     if (peer != call.sender)
                     {
                         replies.push_back(to(peer, "s_ms_pos",
                                              {Variant(call.sender), call.args.at(0), call.args.at(1),
                                               call.args.at(2), Variant(0), Variant(0.0)}));
                     }
                 }
                 return replies;
             }));
    // Called for its side effect of creating the full ammunition entry. A report with any other
    // second argument creates nothing, so ammo() stays empty for that weapon until it is held,
    // fired or acted on.
    _host.on("weapon_state", Reaction::answer_with([this](const ReceivedCall& call) {
                 if (call.args.at(1).as_string() == "hand")
                 {
                     (void)_ammo_for(call.sender, call.args.at(0).as_string());
                 }
                 return std::vector<Reply>{};
             }));
    _host.on("fire_request",
             Reaction::answer_with([this](const ReceivedCall& call) { return _on_fire(call); }));
    _host.on("weapon_action",
             Reaction::answer_with([this](const ReceivedCall& call) { return _on_weapon_action(call); }));
    // As with the first spawn, the choice does not matter: position and health come from the
    // fields.
    _host.on(
        "respawn_choice", Reaction::answer_with([this](const ReceivedCall&) {
            return std::vector<Reply>{Reply("respawned", {Variant(respawn_position), Variant(respawn_hp)})};
        }));
    _host.on("c_map_info_request", Reaction::answer_with([this](const ReceivedCall&) {
                 // An empty list means that no message leaves at all, so the client has to rely on
                 // its own timeout.
                 if (info_mode == InfoMode::NO_ANSWER)
                 {
                     return std::vector<Reply>{};
                 }
                 return std::vector<Reply>{Reply("s_map_info", {map_info()})};
             }));
    _host.on("c_map_chunk_request",
             Reaction::answer_with([this](const ReceivedCall& call) { return _on_chunk_request(call); }));
}

// --- session ---

std::vector<Reply> FakeMatchServer::_on_join(const ReceivedCall& call)
{
    // The password is checked before refuse_reason, so a caller failing both is told
    // "wrong_password". A caller that never sent c_ms_auth is treated like one that sent the wrong
    // string.
    if (!password.empty())
    {
        const auto it = _auth.find(call.sender);
        if (it == _auth.end() || it->second != password)
        {
            return {Reply("join_ack", {Variant(false), Variant("wrong_password")})};
        }
    }
    if (!refuse_reason.empty())
    {
        return {Reply("join_ack", {Variant(false), Variant(refuse_reason)})};
    }
    // _joined is a set, so a repeated join adds nothing but still gets the full answer again.
    // Refused callers return earlier and are never recorded.
    _joined.insert(call.sender);
    return {Reply("join_ack", {Variant(true), Variant("")}), Reply("spawn_data", {map_size, teams})};
}

void FakeMatchServer::announce_restart()
{
    for (int peer : _joined)
    {
        _host.send(peer, "MatchNet", "join_ack", {Variant(false), Variant("server_restart")});
    }
    // Cleared after the loop because the loop walks this set. Stored passwords, ammunition and
    // acknowledgements survive the restart, so a client can join again without repeating
    // c_ms_auth.
    _joined.clear();
}

void FakeMatchServer::set_weather(const std::string& preset)
{
    // Stored as well as sent, so a client that picks its spawn later is told the same weather.
    weather = preset;
    _host.send(ALL_PEERS, "MatchNet", "s_match_weather", {Variant(preset)});
}

void FakeMatchServer::ping(int peer, int64_t stamp_ms)
{
    _host.send(peer, "MatchNet", "s_ms_ping", {Variant(stamp_ms)});
}

// Uses the same message as relayed client poses, but goes to all peers and carries the given state
// and speed instead of the zeros used in the relay.
void FakeMatchServer::send_bot_pose(int64_t bot_id, const Transform3D& head, const Transform3D& left,
                                    const Transform3D& right, int64_t state, double speed)
{
    _host.send(
        ALL_PEERS, "MatchNet", "s_ms_pos",
        {Variant(bot_id), Variant(head), Variant(left), Variant(right), Variant(state), Variant(speed)});
}

// --- combat ---

PackedInt32Array& FakeMatchServer::_ammo_for(int peer, const std::string& weapon_id)
{
    // One lookup both finds and creates: inserted is true only for a new client and weapon pair,
    // so an existing state is never refilled. The map does not move its elements, so the reference
    // stays valid when other weapons are added.
    auto [it, inserted] = _ammo.try_emplace({peer, weapon_id});
    if (inserted)
    {
        // The profile is read for the first state only here. Adding a block after the entry exists
        // does not reset the stored snapshot.
        if (auto block = ammo_blocks.find(weapon_id); block != ammo_blocks.end())
        {
            const std::vector<int32_t> full = game::WeaponAmmo::from_block(block->second).snapshot();
            it->second = PackedInt32Array(full.begin(), full.end());
            return it->second;
        }
        // Full: magazine seated, a round chambered, bolt closed, free hand empty, cover closed, one spare.
        const auto mag = static_cast<int32_t>(mag_size);
        // With the default mag_size of 30 this is {30, 1, 0, -1, 0, 30}. _on_fire relies on index
        // 0 being the rounds in the magazine and index 1 the chambered round.
        it->second = PackedInt32Array{mag, 1, 0, -1, 0, mag};
    }
    return it->second;
}

// Looks up without creating, so a test can tell a weapon the server has never tracked (empty) from
// a full one. The result is a copy and does not follow later shots.
PackedInt32Array FakeMatchServer::ammo(int peer, const std::string& weapon_id) const
{
    const auto it = _ammo.find({peer, weapon_id});
    return it != _ammo.end() ? it->second : PackedInt32Array{};
}

std::vector<Reply> FakeMatchServer::_on_fire(const ReceivedCall& call)
{
    const Vector3 origin = call.args.at(0).as_vector3();
    const Vector3 dir = call.args.at(1).as_vector3();
    const std::string weapon = call.args.at(2).as_string();
    PackedInt32Array& state = _ammo_for(call.sender, weapon);
    std::vector<Reply> replies;
    // Decides the shot for weapons without a block; with a block the value is replaced by the
    // result of try_fire.
    bool live = state[1] == 1;
    if (auto block = ammo_blocks.find(weapon); block != ammo_blocks.end())
    {
        // The model is rebuilt for each shot from the profile plus the stored snapshot, then
        // written back. The stored array is therefore the only state that lasts between calls.
        game::WeaponAmmo ammo = game::WeaponAmmo::from_block(block->second);
        (void)ammo.load_snapshot(std::vector<int64_t>(state.begin(), state.end()));
        live = ammo.try_fire();
        const std::vector<int32_t> after = ammo.snapshot();
        state = PackedInt32Array(after.begin(), after.end());
    }
    else if (live)
    {
        // The chamber is refilled before the magazine is reduced. From {1, 1} this gives {0, 1},
        // and the next shot gives {0, 0}; reducing first would lose the last magazine round. A
        // full default weapon fires 31 times.
        state[1] = state[0] > 0 ? 1 : 0;
        state[0] = std::max(0, state[0] - 1);
    }
    if (live)
    {
        // The path ends at origin + dir * 100, so origin (0, 1, 0) with dir (0, 0, -1) ends at (0,
        // 1, -100). The direction is used as received, without normalizing.
        replies.push_back(to(ALL_PEERS, "shot_fired",
                             {Variant(call.sender), Variant(origin),
                              Variant(PackedVector3Array{origin, origin + dir * 100.0})},
                             "CombatNet"));
    }
    // Indexing creates a zero entry, so a client that has fired but sent no weapon_action gets 0.
    // The ammo_state is sent for dry shots too, which lets the client correct its own count.
    const int64_t ack = _ack[{call.sender, weapon}];
    replies.push_back(Reply("ammo_state", {Variant(weapon), Variant(state), Variant(ack)}));
    // A dry shot leaves next_hit waiting for the next live one.
    if (live && next_hit)
    {
        // Copied before the reset, which destroys the stored value. One scripted hit therefore
        // serves exactly one shot.
        const Hit hit = *next_hit;
        next_hit.reset();
        replies.push_back(
            Reply("hit_confirm", {Variant(hit.zone), Variant(hit.distance_m), Variant(hit.killed)}));
        if (hit.killed)
        {
            replies.push_back(to(ALL_PEERS, "kill_feed",
                                 {Variant(call.sender), Variant(hit.victim), Variant(hit.zone),
                                  Variant(hit.distance_m), Variant(weapon)},
                                 "CombatNet"));
            // The victim hears of the death first and then gets its respawn points; both are
            // addressed to hit.victim, since an unaddressed reply would go to the shooter.
            replies.push_back(
                to(hit.victim, "death", {Variant(call.sender), Variant(hit.respawn_wait_s)}, "CombatNet"));
            replies.push_back(to(hit.victim, "respawn_ready", {respawn_points}, "CombatNet"));
        }
    }
    return replies;
}

std::vector<Reply> FakeMatchServer::_on_weapon_action(const ReceivedCall& call)
{
    const std::string weapon = call.args.at(0).as_string();
    const std::string action = call.args.at(1).as_string();
    const int64_t seq = call.args.at(2).as_int();
    // Recorded before anything is applied, so refused actions and "sync" show up in the list too.
    actions.push_back({weapon, action, seq});
    int64_t& ack = _ack[{call.sender, weapon}];
    // Keeps the highest number for this client and weapon: after 5, a late 3 is still answered
    // with 5.
    ack = std::max(ack, seq);
    PackedInt32Array& state = _ammo_for(call.sender, weapon);
    if (auto block = ammo_blocks.find(weapon); block != ammo_blocks.end() && action != "sync")
    {
        // The server's own copy: a refused action leaves it as it is, like the client's.
        game::WeaponAmmo ammo = game::WeaponAmmo::from_block(block->second);
        (void)ammo.load_snapshot(std::vector<int64_t>(state.begin(), state.end()));
        (void)ammo.apply(action);
        const std::vector<int32_t> after = ammo.snapshot();
        state = PackedInt32Array(after.begin(), after.end());
    }
    return {Reply("ammo_state", {Variant(weapon), Variant(state), Variant(ack)})};
}

// --- map serving ---

void FakeMatchServer::set_map(const std::string& name, std::string bytes)
{
    _map_kind = "vtmap";
    _map_name = name;
    // The hash has to be taken before the next line moves the bytes away. Identical contents share
    // one entry.
    _map_sha = sha256_hex(bytes);
    _files[_map_sha] = std::move(bytes);
}

void FakeMatchServer::set_builtin(const std::string& name)
{
    _map_kind = "builtin";
    _map_name = name;
    // Only the current hash is cleared; files already stored can still be requested by their hash.
    _map_sha.clear();
}

Dictionary FakeMatchServer::map_info() const
{
    Dictionary info;
    info["kind"] = _map_kind;
    info["name"] = _map_name;
    if (_map_kind == "vtmap")
    {
        // at() throws if the hash has no file; set_map keeps the two in step by setting both
        // together.
        const std::string& file = _files.at(_map_sha);
        const auto size = static_cast<int64_t>(file.size());
        // A chunk_size of zero or less counts as 1, which avoids dividing by zero.
        // _on_chunk_request applies the same limit, so the count and the pieces agree.
        const int64_t piece = std::max<int64_t>(1, chunk_size);
        info["sha256"] = wrong_sha.empty() ? _map_sha : wrong_sha;
        info["size"] = size;
        // Rounds up: 150000 bytes in pieces of 65536 give 3 chunks, exactly 65536 give 1. An empty
        // file is still announced as 1 chunk.
        info["chunks"] = std::max<int64_t>(1, (size + piece - 1) / piece);
    }
    else
    {
        info["sha256"] = "";
    }
    // Runs last and for both kinds, so an override can replace any key above or add one, such as a
    // size for a built-in map.
    for (const auto& [key, value] : info_overrides)
    {
        info[key] = value;
    }
    return info;
}

std::vector<Reply> FakeMatchServer::_on_chunk_request(const ReceivedCall& call)
{
    const std::string sha = call.args.at(0).as_string();
    const int64_t index = call.args.at(1).as_int();
    // Unanswered requests are not counted. With stop_after_chunks at 2, two requests are answered
    // and later ones get nothing.
    if (index == drop_chunk || (stop_after_chunks >= 0 && _chunks_answered >= stop_after_chunks))
    {
        return {};
    }
    ++_chunks_answered;
    // Maps the announced false hash back to the real file. The reply still carries the hash the
    // client asked for.
    const std::string served_sha = !wrong_sha.empty() && sha == wrong_sha ? _map_sha : sha;
    PackedByteArray data;
    const auto it = _files.find(served_sha);
    // A refusal or an unknown hash still produces a reply, with empty data, and counts as
    // answered.
    if (!refuse_chunks && it != _files.end())
    {
        std::string_view file = it->second;
        if (short_file && !file.empty())
        {
            // Shortens only the view; the stored file and the size given by map_info() keep the
            // full length.
            file.remove_suffix(1);
        }
        const int64_t piece = std::max<int64_t>(1, chunk_size);
        // Both ends are capped at the file size. For 150000 bytes and pieces of 65536, index 2
        // covers 131072 to 150000, which is 18928 bytes, and index 3 is empty.
        const auto begin =
            static_cast<size_t>(std::min<int64_t>(index * piece, static_cast<int64_t>(file.size())));
        const auto end =
            static_cast<size_t>(std::min<int64_t>((index + 1) * piece, static_cast<int64_t>(file.size())));
        data.assign(file.begin() + static_cast<ptrdiff_t>(begin), file.begin() + static_cast<ptrdiff_t>(end));
    }
    std::vector<Reply> replies{
        Reply("s_map_chunk", {Variant(sha), Variant(index), Variant(std::move(data))})};
    if (chunk_delay_s > 0.0)
    {
        const int sender = call.sender;
        // The replies are copied into the callback because the local list is gone when the timer
        // fires. The empty return below keeps the chunk from also being sent at once.
        _host.tree().create_timer(chunk_delay_s, nullptr, [this, sender, replies] {
            for (const Reply& r : replies)
            {
                _host.send(sender, "MapNet", r.method, r.args);
            }
        });
        return {};
    }
    return replies;
}

}  // namespace engine::test
