// GrenadeWorld: stock, ghosts, server bodies, bounces, detonations and the blinding.
#include "game/effects/grenade_world.h"

#include "engine/core/log.h"
#include "engine/core/scene_tree.h"
#include "engine/math/basis.h"
#include "engine/net/multiplayer_root.h"
#include "engine/scene/camera_3d.h"
#include "engine/xr/xr_controller_3d.h"
#include "game/effects/effect_lookup.h"
#include "game/effects/flash_effect.h"
#include "game/effects/grenade_fx.h"
#include "game/effects/grenade_models.h"
#include "game/effects/shot_fx_explosion.h"
#include "game/effects/smoke_cloud.h"
#include "game/match/match_notices.h"
#include "game/match/wire_value.h"
#include "game/net/combat_net.h"

#include <algorithm>
#include <cmath>

namespace game {

using engine::Vector3;

namespace {

// Turns the server's grenade messages into nodes, effects and vibration, and keeps the own stock.
// Signals from CombatNet reach the handlers, which edit the collections of bodies, ghosts and
// clouds; _process then moves bodies and ghosts each frame. An own throw starts as a ghost,
// normally becomes a body when its spawn message arrives, and ends with the detonation message.
// These nodes hang under the tree root, not under this node, and are held through references that
// turn null once a node is freed, so a reference has to be tested before use.
constexpr std::string_view OWNER = "GrenadeWorld";
// Ghosts share this one axis, while a server body gets a random axis of its own in _on_spawned.
const Vector3 GHOST_SPIN_AXIS = Vector3{0.3, 1.0, 0.2}.normalized();

// Walks the whole subtree depth first and goes on below a controller too, so it does not matter
// where in the scene the controllers hang.
void pulse_controllers(engine::Node* node, double amplitude, double duration_s)
{
    if (auto* hand = dynamic_cast<engine::XRController3D*>(node))
    {
        hand->trigger_haptic_pulse("haptic", 0.0, amplitude, duration_s, 0.0);
    }
    for (const auto& child : node->children())
    {
        pulse_controllers(child.get(), amplitude, duration_s);
    }
}

}  // namespace

GrenadeWorld::GrenadeWorld()
    : engine::Node(NODE_NAME)
{
}

GrenadeWorld::~GrenadeWorld() = default;

GrenadeWorld* GrenadeWorld::find(engine::SceneTree* tree)
{
    return tree != nullptr ? dynamic_cast<GrenadeWorld*>(tree->first_node_in_group(GROUP)) : nullptr;
}

void GrenadeWorld::_enter_tree()
{
    add_to_group(GROUP);
    if (!_flash)
    {
        _flash = static_cast<FlashEffect*>(add_child(std::make_unique<FlashEffect>()));
    }
    // The node can leave the tree and enter it again; the flag keeps the exit watch from being
    // connected a second time.
    if (!_started)
    {
        _started = true;
        (void)SmokeCloud::noise_texture();
        if (engine::SceneTree* tree = get_tree())
        {
            // Deferred, so the pool is not requested while this node is still entering the tree.
            // Effects fetch it through _pool() themselves and do not depend on this call having
            // run.
            tree->call_deferred(this, [this] { (void)_pool(); });
        }
        _watch_match_exit();
    }
    _try_bind();
    set_process(true);
}

void GrenadeWorld::_try_bind()
{
    if (_bound)
    {
        return;
    }
    CombatNet* net = root_combat_net(this);
    // Without CombatNet _bound stays false, and _process tries again in the next frame.
    if (net == nullptr)
    {
        return;
    }
    // The connections are made together and _bound is set after the last one; a second pass would
    // run each handler twice per message.
    net->grenade_stock_received.connect(this, &GrenadeWorld::_on_stock);
    net->grenade_spawned_received.connect(this, &GrenadeWorld::_on_spawned);
    net->grenade_sync_received.connect(this, &GrenadeWorld::_on_sync);
    net->grenade_bounce_received.connect(this, &GrenadeWorld::_on_bounce);
    net->grenade_detonated_received.connect(this, &GrenadeWorld::_on_detonated);
    net->flash_effect_received.connect(this, &GrenadeWorld::_on_flash);
    // An empty handler: the end of a smoke, as reported by the server, removes no cloud here.
    net->smoke_ended_received.connect(this, [](int64_t) {});
    _bound = true;
}

void GrenadeWorld::_watch_match_exit()
{
    engine::SceneTree* tree = get_tree();
    if (tree == nullptr)
    {
        return;
    }
    // Connected before the search below, so a notice already in the tree and one added later are
    // both found.
    tree->node_added.connect(this, [this](engine::Node* node) {
        if (node != nullptr && node->name() == MatchExitNotice::NODE_NAME)
        {
            _bind_match_exit(node);
        }
    });
    if (engine::Node* entry = tree->root()->find_descendant(MatchExitNotice::NODE_NAME))
    {
        _bind_match_exit(entry);
    }
}

void GrenadeWorld::_bind_match_exit(engine::Node* node)
{
    auto* notice = dynamic_cast<MatchExitNotice*>(node);
    // The name alone does not prove the type, hence the cast. A notice that is already bound is
    // skipped, since the same node can be added to the tree again and would otherwise clear the
    // world twice per exit.
    if (notice == nullptr || _exit_source.get() == node)
    {
        return;
    }
    _exit_source = node;
    notice->match_exited.connect(this, [this] { clear_world(); });
}

int64_t GrenadeWorld::_own_peer_id() const
{
    // A function set from outside wins over the multiplayer peer, even when a peer exists.
    if (my_peer_id)
    {
        return my_peer_id();
    }
    engine::SceneTree* tree = get_tree();
    if (tree == nullptr)
    {
        return -1;
    }
    auto& root = tree->extension<engine::TreeMultiplayer>().default_root();
    return root.has_peer() ? root.unique_id() : -1;
}

uint64_t GrenadeWorld::_now_ms() const
{
    const engine::SceneTree* tree = get_tree();
    return tree != nullptr ? tree->clock().ticks_msec() : 0;
}

GrenadeFX* GrenadeWorld::_pool()
{
    // The reference is empty at first and again if the pool was freed, so it is looked up anew.
    // The result can still be null, and callers check it.
    if (!_fx)
    {
        _fx = GrenadeFX::pool_for(get_tree());
    }
    return _fx.get();
}

int GrenadeWorld::count_of(std::string_view grenade_id) const
{
    const auto it = _stock.find(grenade_id);
    return it != _stock.end() ? it->second : 0;
}

void GrenadeWorld::consume_local(std::string_view grenade_id)
{
    const auto it = _stock.find(grenade_id);
    if (it != _stock.end())
    {
        // A count of 2 becomes 1, a count of 1 removes the id. A stored 0 or negative count is
        // removed as well, so the count never sinks further.
        if (it->second - 1 <= 0)
        {
            _stock.erase(it);
        }
        else
        {
            --it->second;
        }
    }
    // Announced even when the id was not in stock and nothing changed.
    stock_changed.emit(_stock);
}

void GrenadeWorld::_on_stock(const engine::Dictionary& stock)
{
    ShotFXExplosion::legacy_shot_trigger = false;
    GrenadeStock next;
    if (stock.size() > MAX_STOCK_IDS)
    {
        (void)_log_limit.warn_with("stock_ids", _now_ms(), [&] {
            return "GrenadeWorld: grenade_stock mit " + std::to_string(stock.size()) +
                   " Einträgen — nur die ersten " + std::to_string(MAX_STOCK_IDS) + " gelten";
        });
    }
    size_t read = 0;
    for (const auto& [key, value] : stock)
    {
        // Cut before the walk: a stock of thousands of ids costs no more than its first few.
        if (++read > MAX_STOCK_IDS)
        {
            // Entries with a key of the wrong type count toward the limit too, because read rises
            // before the type check.
            break;
        }
        if (key.type() != engine::Variant::Type::STRING)
        {
            continue;
        }
        const std::string id = key.as_string();
        // The field is named by us, not by the server's key: a stock of thousands of bad entries is one
        // line per interval.
        next[id] = wire_int_or(value, 0, OWNER, "grenade_stock");
    }
    // The message replaces the stock as a whole: ids it does not name are gone, and counts lowered
    // by consume_local are overwritten by the server's.
    _stock = std::move(next);
    stock_changed.emit(_stock);
}

engine::Node3D* GrenadeWorld::_make_body(std::string_view grenade_id, const Vector3& pos)
{
    engine::SceneTree* tree = get_tree();
    if (tree == nullptr)
    {
        return nullptr;
    }
    auto node = std::make_unique<engine::Node3D>("Grenade_" + std::string(grenade_id));
    node->add_child(GrenadeModels::body(grenade_id));
    auto* added = static_cast<engine::Node3D*>(tree->root()->add_child(std::move(node)));
    // Set after add_child, because a global position depends on the parent.
    added->set_global_position(pos);
    return added;
}

void GrenadeWorld::spawn_ghost(std::string_view grenade_id, const Vector3& pos, const Vector3& vel)
{
    engine::Node3D* node = _make_body(grenade_id, pos);
    if (node == nullptr)
    {
        return;
    }
    // The id is kept so that _on_spawned can match the ghost to the server's spawn message.
    _ghosts.push_back(Ghost{node, vel, 0.0, std::string(grenade_id)});
}

void GrenadeWorld::_on_spawned(int64_t gid, int64_t thrower_id, const std::string& grenade_id,
                               const Vector3& pos, const Vector3& vel, double fuse_left)
{
    (void)fuse_left;
    engine::Node3D* node = nullptr;
    // Ghosts carry no server number, so an own throw is matched by grenade id. The search runs
    // from the front, where the oldest ghost is: with two "he1" in flight, the first spawn message
    // takes the first throw.
    if (thrower_id == _own_peer_id())
    {
        for (auto it = _ghosts.begin(); it != _ghosts.end(); ++it)
        {
            if (it->id == grenade_id && it->node)
            {
                node = it->node.get();
                _ghosts.erase(it);
                break;
            }
        }
    }
    // Reached for throws of other players, and for an own throw whose ghost has already expired or
    // lost its node.
    if (node == nullptr)
    {
        node = _make_body(grenade_id, pos);
        if (node == nullptr)
        {
            return;
        }
    }
    if (const auto it = _bodies.find(gid); it != _bodies.end())
    {
        // A repeated spawn replaces the entry; its earlier body would otherwise stay in the world for good.
        if (engine::Node3D* old = it->second.node.get(); old != nullptr && old != node)
        {
            old->queue_free();
        }
        // The old entry goes before the new one is written, so a repeated gid never counts against
        // the cap and pushes out no other body.
        _bodies.erase(it);
    }
    else if (_bodies.size() >= MAX_BODIES)
    {
        // The map is sorted by gid, which says nothing about arrival; seq rises with each spawn,
        // so the smallest one is the oldest body.
        auto oldest = std::min_element(_bodies.begin(), _bodies.end(), [](const auto& a, const auto& b) {
            return a.second.seq < b.second.seq;
        });
        if (!_body_cap_warned)
        {
            _body_cap_warned = true;
            engine::log_warning("GrenadeWorld: mehr als " + std::to_string(MAX_BODIES) +
                                " Granaten gemeldet, die älteste wird entfernt");
        }
        if (engine::Node3D* old = oldest->second.node.get())
        {
            old->queue_free();
        }
        _bodies.erase(oldest);
    }
    Vector3 axis{_rng.randf_range(-1.0, 1.0), _rng.randf_range(-1.0, 1.0), _rng.randf_range(-1.0, 1.0)};
    // A random vector close to zero has no usable direction, and normalizing it would divide by
    // almost nothing, so the vertical axis stands in.
    axis = axis.length_squared() > 1e-12 ? axis.normalized() : Vector3{0.0, 1.0, 0.0};
    // Only the target is set to pos. An adopted ghost stays where it was drawn and glides over in
    // _process, which avoids a visible jump.
    _bodies[gid] = Body{node, pos, vel, 0.0, _now_ms(), axis, ++_seq};
}

void GrenadeWorld::_on_sync(const engine::PackedInt32Array& gids, const engine::PackedVector3Array& positions)
{
    const size_t n = std::min(gids.size(), positions.size());
    if (gids.size() != positions.size())
    {
        (void)_log_limit.warn_with("sync_lengths", _now_ms(), [&] {
            return "GrenadeWorld: grenade_sync mit " + std::to_string(gids.size()) + " Nummern und " +
                   std::to_string(positions.size()) + " Positionen, es gelten die ersten " +
                   std::to_string(n);
        });
    }
    const uint64_t now = _now_ms();
    for (size_t i = 0; i < n; ++i)
    {
        const auto it = _bodies.find(gids[i]);
        if (it == _bodies.end())
        {
            continue;
        }
        Body& body = it->second;
        // Messages can arrive almost together, and the lower bound keeps the division from blowing
        // up. For a step of 0.1 m within 1 ms, dt is 0.02 and the speed 5 m/s instead of 100.
        const double dt = std::max(MIN_SYNC_DT_S, static_cast<double>(now - body.last_sync) / 1000.0);
        // Measured between two server positions, not from the drawn node, which lags behind;
        // target must therefore be overwritten after this line.
        body.vel = (positions[i] - body.target) / dt;
        body.target = positions[i];
        body.since = 0.0;
        body.last_sync = now;
    }
}

void GrenadeWorld::_on_bounce(int64_t gid, const Vector3& pos, double speed)
{
    (void)gid;
    GrenadeFX* fx = _pool();
    if (fx == nullptr)
    {
        return;
    }
    const std::string_view sound = BOUNCE_SOUNDS[_rng.randi_range(0, 1)];
    const double pitch = _rng.randf_range(1.15, 1.45);
    // The last argument grows with speed between fixed ends: speed 0 gives -16, speed 5 gives -11,
    // and 12 or more gives -4.
    fx->_play(sound, pos, 0.0, pitch, std::clamp(-16.0 + speed, -16.0, -4.0));
}

void GrenadeWorld::_on_detonated(int64_t gid, const std::string& kind, const std::string& grenade_id,
                                 const Vector3& pos, const engine::Dictionary& params)
{
    (void)grenade_id;
    // The body goes first and whatever the kind, so an unknown kind still removes it. An unknown
    // gid is no error; the effect plays all the same.
    if (const auto it = _bodies.find(gid); it != _bodies.end())
    {
        if (engine::Node3D* node = it->second.node.get())
        {
            node->queue_free();
        }
        _bodies.erase(it);
    }
    GrenadeFX* fx = _pool();
    const double radius = wire_real_or(wire_field(params, "radius"), 6.0, OWNER, "radius");
    // A negative gid marks a launcher's blast, and explode_he is told so.
    const bool launcher = gid < 0;
    if (kind == "he")
    {
        if (fx != nullptr)
        {
            fx->explode_he(pos, radius, launcher);
        }
        // Outside the check for fx: vibration, like the smoke cloud below, does not depend on the
        // pool.
        vibrate(0.9, 0.25, pos);
    }
    else if (kind == "blend")
    {
        if (fx != nullptr)
        {
            fx->explode_flash(pos, radius);
        }
    }
    else if (kind == "smoke")
    {
        if (fx != nullptr)
        {
            fx->smoke_start(pos);
        }
        (void)spawn_cloud(pos, params, 0.0);
    }
}

void GrenadeWorld::_on_flash(double white_s, double fade_s, double ear_s)
{
    if (FlashEffect* flash = _flash.get())
    {
        flash->trigger(white_s, fade_s, ear_s);
    }
    // No source is given, so the strength is not reduced by distance.
    vibrate(0.6, 0.2, std::nullopt);
}

void GrenadeWorld::vibrate(double strength, double duration_s, const std::optional<Vector3>& source)
{
    engine::Camera3D* camera = current_camera(this);
    engine::SceneTree* tree = get_tree();
    if (camera == nullptr || tree == nullptr)
    {
        return;
    }
    double s = strength;
    if (source)
    {
        const double r = (camera->global_position() - *source).length();
        // Written as a negated comparison so that a distance that is not a number also ends here.
        if (!(r < HAPTIC_RADIUS_M))
        {
            return;
        }
        // Falls off linearly: a strength of 0.9 at 7 m, half of the radius of 14 m, leaves 0.45.
        s = strength * (1.0 - r / HAPTIC_RADIUS_M);
    }
    pulse_controllers(tree->root(), std::clamp(s, 0.0, 1.0), duration_s);
}

SmokeCloud* GrenadeWorld::spawn_cloud(const Vector3& pos, const engine::Dictionary& params, double elapsed)
{
    engine::SceneTree* tree = get_tree();
    if (tree == nullptr)
    {
        return nullptr;
    }
    // Clouds that are gone must leave the list before the cap is checked; they would count as
    // live, and front() below could be a null reference.
    std::erase_if(_spawned_clouds, [](const auto& ref) { return !ref || ref->is_queued_for_deletion(); });
    if (_spawned_clouds.size() >= MAX_CLOUDS)
    {
        if (!_cloud_cap_warned)
        {
            _cloud_cap_warned = true;
            engine::log_warning("GrenadeWorld: mehr als " + std::to_string(MAX_CLOUDS) +
                                " Rauchwolken, die älteste wird entfernt");
        }
        _spawned_clouds.front()->queue_free();
        // New clouds are appended and pruning keeps the order, so the front is the oldest.
        _spawned_clouds.erase(_spawned_clouds.begin());
    }
    auto* cloud = static_cast<SmokeCloud*>(tree->root()->add_child(SmokeCloud::create(pos, params, elapsed)));
    _spawned_clouds.emplace_back(cloud);
    const int sid = wire_int_or(wire_field(params, "sid"), -1, OWNER, "sid");
    if (sid >= 0)
    {
        // A repeated sid only replaces the registration. The earlier cloud remains in
        // _spawned_clouds, so the cap and clear_world still reach it.
        _clouds[sid] = cloud;
    }
    return cloud;
}

int GrenadeWorld::cloud_count()
{
    // Evicted or freed clouds are not taken out of _clouds when they go, so they are dropped here
    // before counting.
    std::erase_if(_clouds,
                  [](const auto& entry) { return !entry.second || entry.second->is_queued_for_deletion(); });
    return static_cast<int>(_clouds.size());
}

int GrenadeWorld::spawned_cloud_count()
{
    std::erase_if(_spawned_clouds, [](const auto& ref) { return !ref || ref->is_queued_for_deletion(); });
    return static_cast<int>(_spawned_clouds.size());
}

engine::Node3D* GrenadeWorld::body_node(int64_t gid) const
{
    const auto it = _bodies.find(gid);
    // Null means either an unknown gid or a body whose node has been freed.
    return it != _bodies.end() ? it->second.node.get() : nullptr;
}

Vector3 GrenadeWorld::body_velocity(int64_t gid) const
{
    const auto it = _bodies.find(gid);
    // Until the first sync this is the velocity from the spawn message.
    return it != _bodies.end() ? it->second.vel : Vector3{};
}

FlashEffect* GrenadeWorld::flash_effect() const
{
    return _flash.get();
}

void GrenadeWorld::clear_world()
{
    for (auto& [gid, body] : _bodies)
    {
        if (engine::Node3D* node = body.node.get())
        {
            node->queue_free();
        }
    }
    _bodies.clear();
    for (Ghost& ghost : _ghosts)
    {
        if (engine::Node3D* node = ghost.node.get())
        {
            node->queue_free();
        }
    }
    _ghosts.clear();
    // Registered clouds are in this list as well, so one pass frees them all and _clouds needs
    // only to be emptied.
    for (auto& cloud : _spawned_clouds)
    {
        if (cloud)
        {
            cloud->queue_free();
        }
    }
    _spawned_clouds.clear();
    _clouds.clear();
    // Lets the next match log each cap warning once more.
    _body_cap_warned = false;
    _cloud_cap_warned = false;
}

void GrenadeWorld::_process(double delta)
{
    _try_bind();
    // The share of the remaining distance covered in this frame, independent of the frame rate for
    // a resting target. A delta of 0.1 s gives 1 - exp(-2.2), about 0.89.
    const double k = std::clamp(1.0 - std::exp(-SMOOTH_RATE * delta), 0.0, 1.0);
    for (auto it = _bodies.begin(); it != _bodies.end();)
    {
        Body& body = it->second;
        engine::Node3D* node = body.node.get();
        if (node == nullptr)
        {
            it = _bodies.erase(it);
            continue;
        }
        body.since += delta;
        // The prediction stops after 0.12 s without a sync: at 10 m/s a body runs at most 1.2 m
        // ahead of its last known position.
        const Vector3 predicted = body.target + body.vel * std::min(body.since, EXTRAPOLATE_MAX_S);
        const Vector3 p = node->global_position();
        const Vector3 next = p + (predicted - p) * k;
        const double moved = (next - p).length();
        node->set_global_position(next);
        // Spin follows the distance moved, 0.9 for 0.1 m, so a grenade at rest stops turning; the
        // threshold hides the last tiny steps of the glide.
        if (moved > 0.0005)
        {
            node->rotate(body.spin_axis, 9.0 * moved);
        }
        ++it;
    }
    // Runs backwards, since erasing entry i shifts only entries that were already visited.
    for (size_t i = _ghosts.size(); i-- > 0;)
    {
        Ghost& ghost = _ghosts[i];
        ghost.t += delta;
        engine::Node3D* node = ghost.node.get();
        // Without a spawn message in time the ghost disappears; a later one builds a new body.
        if (node == nullptr || ghost.t > GHOST_MAX_S)
        {
            if (node != nullptr)
            {
                node->queue_free();
            }
            _ghosts.erase(_ghosts.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        // Velocity changes before the position: with vel.y at 5 and a delta of 0.1 s it drops to
        // 4.019, and the ghost rises 0.4019 m.
        ghost.vel.y -= GRAVITY * delta;
        node->set_global_position(node->global_position() + ghost.vel * delta);
        node->rotate(GHOST_SPIN_AXIS, 12.0 * delta);
    }
}

}  // namespace game
