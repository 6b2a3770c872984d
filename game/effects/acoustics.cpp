/*
 * Plays the delayed sounds of remote shots around the listener and fits a reverb bus to the
 * surroundings. `_ready` builds the bus, then the player pools that send to it. `_process`
 * regularly casts rays from the camera; their distances become an enclosure and a mean distance,
 * then reverb settings towards which the bus is blended. `remote_shot` works out when blast, echo,
 * crack and whiz reach the camera and passes each to `_schedule`, which plays it at once or
 * through a timer. `_play` takes a player from its pool's free list, and the player's `finished`
 * signal puts it back.
 */
#include "game/effects/acoustics.h"

#include "engine/audio/audio_effect_reverb.h"
#include "engine/audio/audio_loader.h"
#include "engine/audio/audio_server.h"
#include "engine/audio/audio_stream_pcm.h"
#include "engine/audio/audio_stream_player_3d.h"
#include "engine/core/log.h"
#include "engine/core/scene_tree.h"
#include "engine/math/math_funcs.h"
#include "engine/physics/physics_space.h"
#include "engine/scene/camera_3d.h"
#include "engine/scene/viewport.h"
#include "game/catalog/game_package.h"
#include "game/weapons/shot_fx.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

namespace game {

using engine::PackedVector3Array;
using engine::Vector3;

namespace {

// The four OPEN values are both the state the bus starts in and the zero-enclosure end of
// `reverb_params`, so a listener in the open hears no drift after start-up.
constexpr double OPEN_ROOM_SIZE = 0.15;
constexpr double OPEN_WET = 0.03;
constexpr double OPEN_DAMPING = 0.7;
constexpr double OPEN_PREDELAY_MS = 5.0;
constexpr double REVERB_HPF = 0.05;
constexpr double REVERB_DRY = 1.0;
constexpr double REVERB_SPREAD = 0.8;
/// The eight side rays of a probe rise by this before normalising (about 8.5°); the echo rays by less.
constexpr double PROBE_RAY_RISE = 0.15;
constexpr double ECHO_RAY_RISE = 0.05;
/// Each probe closes this share of the gap to the target room (0.25 s × 2).
constexpr double PROBE_BLEND = 0.5;
// Squared length below which a path segment counts as a point, which keeps `closest_on_path` from
// dividing by zero.
constexpr double MIN_SEGMENT_SQ = 1e-9;

// Does not clamp `k`; callers pass a share already limited to 0..1.
double lerp(double x, double y, double k)
{
    return x + (y - x) * k;
}

/// Little-endian 16-bit mono PCM at the synthesis rate.
std::shared_ptr<engine::AudioStreamPCM> pcm_stream(const std::vector<int16_t>& samples)
{
    std::vector<uint8_t> bytes;
    bytes.reserve(samples.size() * 2);
    for (int16_t s : samples)
    {
        // The unsigned copy makes the shift and mask work on the plain bit pattern: -2 becomes
        // 0xFFFE and is stored as FE, FF.
        const auto u = static_cast<uint16_t>(s);
        bytes.push_back(static_cast<uint8_t>(u & 0xFF));
        bytes.push_back(static_cast<uint8_t>(u >> 8));
    }
    auto stream = std::make_shared<engine::AudioStreamPCM>();
    stream->set_mix_rate(Acoustics::SYNTH_RATE_HZ);
    stream->set_stereo(false);
    stream->set_loop_mode(engine::AudioStreamPCM::LoopMode::DISABLED);
    stream->set_data(bytes);
    return stream;
}

// Clamping comes before the cast because converting an out-of-range double to `int16_t` is
// undefined. Full scale is symmetric, -32767 to 32767, and 0.5 gives 16383.
int16_t to_sample(double v)
{
    // Truncated towards zero, as the conversion does.
    return static_cast<int16_t>(std::clamp(v, -1.0, 1.0) * 32767.0);
}

// A sound that the package does not hold gives null without a log entry, so such files are
// optional; only a file that is there but fails to load is warned about.
std::shared_ptr<engine::AudioStream> load_package_sound(const std::string& package_path)
{
    if (!game_package_has(package_path))
    {
        return nullptr;
    }
    const std::optional<std::string> file = game_package_file(package_path);
    if (!file)
    {
        return nullptr;
    }
    engine::AudioLoadResult loaded = engine::load_audio_file(*file);
    if (!loaded.ok)
    {
        engine::log_warning("Acoustics: " + loaded.message);
        return nullptr;
    }
    return loaded.stream;
}

}  // namespace

Acoustics::Acoustics()
{
    set_name(NODE_NAME);
    _rng.randomize();
}

Acoustics::~Acoustics() = default;

// --- Start-up ---

void Acoustics::_ready()
{
    // The bus comes first because every player made below is assigned to it by name.
    _make_bus();
    _shot_stream = ShotFX::shot_stream();
    _make_players(Pool::BLAST, "Blast", POOL_BLAST, _shot_stream, BLAST_HEARD_M);
    _make_players(Pool::CRACK, "Crack", POOL_CRACK, crack_stream(), CRACK_HEARD_M);
    for (int i = 1; i <= FLYBY_COUNT; ++i)
    {
        char path[128];
        // `FLYBY_DIR` serves as the format string and must hold exactly one integer conversion,
        // which receives numbers from 1 to `FLYBY_COUNT`. Files that do not load are skipped, so
        // `_flybys` may end up shorter or empty; `_play` then stays with the synthesised whiz.
        std::snprintf(path, sizeof path, std::string(FLYBY_DIR).c_str(), i);
        if (std::shared_ptr<engine::AudioStream> flyby = load_package_sound(path))
        {
            _flybys.push_back(std::move(flyby));
        }
    }
    _make_players(Pool::WHIZ, "Whiz", POOL_WHIZ, whiz_stream(), WHIZ_HEARD_M);
    _make_players(Pool::ECHO, "Echo", POOL_ECHO, _shot_stream, ECHO_HEARD_M);
    _timer = 0.0;
    set_process(true);
}

void Acoustics::_make_bus()
{
    engine::AudioServer& audio = engine::AudioServer::of(*get_tree());
    // An existing bus of this name is reused and keeps its send; only a newly added one is named
    // and routed here.
    _bus_idx = audio.get_bus_index(BUS_NAME);
    if (_bus_idx < 0)
    {
        audio.add_bus();
        _bus_idx = audio.get_bus_count() - 1;
        audio.set_bus_name(_bus_idx, BUS_NAME);
        // The mixer sends only to an earlier bus, so "SFX" counts only when it exists already.
        audio.set_bus_send(_bus_idx, audio.get_bus_index(SFX_BUS) >= 0 ? SFX_BUS : MASTER_BUS);
    }
    reverb = std::make_shared<engine::AudioEffectReverb>();
    reverb->set_hpf(REVERB_HPF);
    reverb->set_dry(REVERB_DRY);
    reverb->set_spread(REVERB_SPREAD);
    reverb->set_room_size(OPEN_ROOM_SIZE);
    reverb->set_wet(OPEN_WET);
    reverb->set_damping(OPEN_DAMPING);
    reverb->set_predelay_msec(OPEN_PREDELAY_MS);
    audio.add_bus_effect(_bus_idx, reverb);
}

// Creates the players of one pool as children named prefix plus index, such as "Blast0", and puts
// each on the free list. The pool never grows later, so `count` is the limit of sounds it can play
// at the same time.
void Acoustics::_make_players(Pool pool, std::string_view prefix, int count,
                              const std::shared_ptr<engine::AudioStream>& stream, double max_distance)
{
    for (int i = 0; i < count; ++i)
    {
        auto* player = create_child<engine::AudioStreamPlayer3D>(std::string(prefix) + std::to_string(i));
        player->set_stream(stream);
        player->set_bus(BUS_NAME);
        player->set_unit_size(UNIT_SIZE);
        player->set_max_distance(max_distance);
        player->set_attenuation_filter_cutoff_hz(NO_MUFFLE_HZ);
        const PlayerRef ref(player);
        // The only way back to the free list after `_play` has taken a player off it. The handler
        // holds a `PlayerRef` instead of the raw pointer so that it can tell when the player is
        // gone.
        player->finished.connect(this, [this, ref, pool] {
            if (ref)
            {
                _free(pool).push_back(ref);
            }
        });
        _free(pool).push_back(ref);
    }
}

// Counts live references only, because entries of deleted players stay in the list until the next
// `_play` on that pool removes them.
int Acoustics::free_count(Pool pool) const
{
    const std::vector<PlayerRef>& list = _pools[static_cast<int>(pool)];
    return static_cast<int>(
        std::count_if(list.begin(), list.end(), [](const PlayerRef& r) { return bool(r); }));
}

// --- Probe ---

void Acoustics::_process(double delta)
{
    _timer += delta;
    if (_timer >= PROBE_INTERVAL_S)
    {
        // Set to zero instead of reduced by the interval, so one long frame leads to a single
        // probe and not to a burst that catches up.
        _timer = 0.0;
        probe_environment();
    }
}

// Uses the position of the viewport's current camera as the ear. Returns false without touching
// `out` when there is no viewport or camera.
bool Acoustics::_listener(Vector3& out) const
{
    const engine::Viewport* view = engine::viewport_of(this);
    const engine::Camera3D* camera = view != nullptr ? view->get_camera_3d() : nullptr;
    if (camera == nullptr)
    {
        return false;
    }
    out = camera->global_position();
    return true;
}

void Acoustics::probe_environment()
{
    engine::SceneTree* tree = get_tree();
    Vector3 origin;
    if (tree == nullptr || !_listener(origin))
    {
        return;
    }
    engine::PhysicsSpace& space = engine::PhysicsSpace::of(*tree);
    std::vector<double> entries;
    entries.reserve(9);
    auto cast = [&](const Vector3& dir) {
        engine::RayQuery query;
        query.from = origin;
        query.to = origin + dir * PROBE_LEN;
        query.mask = RAY_MASK;
        const engine::RayHit hit = space.intersect_ray(query);
        // A miss is stored as -1, the mark that `enclosure_from` reads as open; a hit is never
        // negative.
        entries.push_back(hit.hit ? (hit.position - origin).length() : -1.0);
    };
    // The upward ray must stay first, since `entries.front()` is read below as the answer to
    // whether there is a roof.
    cast(Vector3::UP);
    for (int i = 0; i < 8; ++i)
    {
        const double a = 2.0 * engine::PI * i / 8.0;
        cast(Vector3{std::cos(a), PROBE_RAY_RISE, std::sin(a)}.normalized());
    }
    // With all eight side rays hitting and nothing overhead, the share is 8/9 and is then halved
    // to about 0.44; with a roof as well it is 1. The mean distance is not halved.
    const Enclosure r = enclosure_from(entries, PROBE_LEN);
    // Open sky above counts the place as half as enclosed as its walls say.
    enclosure = r.enclosure * (entries.front() >= 0.0 ? 1.0 : 0.5);
    mean_hit_dist = r.mean;
    blend_reverb(reverb_params(enclosure, mean_hit_dist), PROBE_BLEND);
}

// Starts from the values the effect holds now, so repeated calls approach the target in shrinking
// steps: with a blend of 0.5, a quarter of the gap is left after two probes. A blend of 1 sets the
// target directly. Does nothing until `_make_bus` has created the effect.
void Acoustics::blend_reverb(const ReverbParams& target, double blend)
{
    if (!reverb)
    {
        return;
    }
    const double k = std::clamp(blend, 0.0, 1.0);
    reverb->set_room_size(lerp(reverb->room_size(), target.room_size, k));
    reverb->set_wet(lerp(reverb->wet(), target.wet, k));
    reverb->set_damping(lerp(reverb->damping(), target.damping, k));
    reverb->set_predelay_msec(lerp(reverb->predelay_msec(), target.predelay_msec, k));
}

// --- A remote shot ---

void Acoustics::remote_shot(const PackedVector3Array& trajectory)
{
    Vector3 listener;
    // A path needs two points to have a segment, and the tree is needed for the ray casts and
    // timers further down.
    if (trajectory.size() < 2 || !is_inside_tree() || !_listener(listener))
    {
        return;
    }
    const Vector3 src = trajectory.front();
    const double dist = (src - listener).length();
    // Blast and crack are judged separately: the blast by the distance to the muzzle, the crack by
    // the distance to the nearest point of the path. A far shooter can thus be heard by the crack
    // alone.
    if (dist <= BLAST_MAX_DIST)
    {
        const double delay = blast_delay(dist);
        _schedule(Pool::BLAST, delay, src, BLAST_DB, blast_cutoff(dist));
        const Echo echo = _find_echo(src, listener);
        if (echo.found)
        {
            // The echo's extra time is counted from the arrival of the direct blast, so both
            // delays add up.
            _schedule(Pool::ECHO, delay + echo.extra_delay_s, echo.point, ECHO_DB, ECHO_CUTOFF_HZ);
        }
    }
    const PathPoint c = closest_on_path(trajectory, listener);
    if (c.dist <= CRACK_MAX_DIST)
    {
        const double crack = crack_time(c.travel, c.dist);
        _schedule(Pool::CRACK, crack, c.point, CRACK_DB, NO_MUFFLE_HZ);
        if (c.dist <= WHIZ_MAX_DIST)
        {
            _schedule(Pool::WHIZ, crack + WHIZ_AFTER_CRACK_S, c.point, WHIZ_DB, NO_MUFFLE_HZ);
        }
    }
}

// Casts four rays a quarter turn apart from a random starting angle and keeps the farthest hit
// whose extra delay lies within the allowed window. The random angle means that two shots from the
// same place can find different walls or none; `found` then stays unset and no echo is played.
Acoustics::Echo Acoustics::_find_echo(const Vector3& src, const Vector3& listener)
{
    Echo best;
    double best_dist = -1.0;
    engine::PhysicsSpace& space = engine::PhysicsSpace::of(*get_tree());
    const double base = _rng.randf_range(0.0, 2.0 * engine::PI);
    const Vector3 from = src + Vector3::UP * ECHO_RAY_LIFT_M;
    for (int i = 0; i < 4; ++i)
    {
        const double a = base + 2.0 * engine::PI * i / 4.0;
        engine::RayQuery query;
        query.from = from;
        query.to = from + Vector3{std::cos(a), ECHO_RAY_RISE, std::sin(a)}.normalized() * ECHO_RAY_LEN;
        query.mask = RAY_MASK;
        const engine::RayHit hit = space.intersect_ray(query);
        if (!hit.hit)
        {
            continue;
        }
        // Measured from the muzzle itself, although the ray started `ECHO_RAY_LIFT_M` above it.
        const double extra = echo_extra_delay(src, hit.position, listener);
        if (extra < ECHO_MIN_DELAY_S || extra > ECHO_MAX_DELAY_S)
        {
            continue;
        }
        const double d = (hit.position - src).length();
        if (d > best_dist)
        {
            best_dist = d;
            best = Echo{true, hit.position, extra};
        }
    }
    return best;
}

// The player is chosen when the delay is over, not now, so a waiting sound reserves nothing and is
// dropped if its pool is empty by then.
void Acoustics::_schedule(Pool pool, double delay_s, const Vector3& at, double volume_db, double cutoff_hz)
{
    if (delay_s <= PLAY_AT_ONCE_S)
    {
        _play(pool, at, volume_db, cutoff_hz);
        return;
    }
    // The lambda copies the position and levels, since the references passed in are no longer
    // valid when the timer fires.
    get_tree()->create_timer(
        delay_s, this, [this, pool, at, volume_db, cutoff_hz] { _play(pool, at, volume_db, cutoff_hz); });
}

void Acoustics::_play(Pool pool, const Vector3& at, double volume_db, double cutoff_hz)
{
    std::vector<PlayerRef>& list = _free(pool);
    std::erase_if(list, [](const PlayerRef& r) { return !r; });
    if (list.empty())
    {
        return;  // every player of the pool still sounds; none is cut short
    }
    engine::AudioStreamPlayer3D* player = list.back().get();
    // Recorded fly-bys replace the synthesised stream, with a new pick and pitch for each use, so
    // a player does not keep the one from its last shot.
    if (pool == Pool::WHIZ && !_flybys.empty())
    {
        const auto pick = _rng.randi_range(0, static_cast<int64_t>(_flybys.size()) - 1);
        player->set_stream(_flybys[static_cast<size_t>(pick)]);
        player->set_pitch_scale(_rng.randf_range(FLYBY_PITCH_MIN, FLYBY_PITCH_MAX));
    }
    if (!player->stream())
    {
        return;  // a missing sample stays silent and keeps its player free
    }
    // Taken off the list before it plays; left on it, the next call could pick the sounding
    // player, and `finished` would enter it twice.
    list.pop_back();
    player->set_global_position(at);
    player->set_volume_db(volume_db);
    // Set on every play because a reused player still carries the cutoff of its previous sound.
    player->set_attenuation_filter_cutoff_hz(cutoff_hz);
    player->play();
}

// --- Stateless ---

Acoustics::Enclosure Acoustics::enclosure_from(const std::vector<double>& dists, double max_len)
{
    // No rays at all count as open space.
    if (dists.empty())
    {
        return Enclosure{0.0, max_len};
    }
    int hits = 0;
    double sum = 0.0;
    for (double d : dists)
    {
        if (d >= 0.0)
        {
            ++hits;
            sum += d;
        }
        else
        {
            // A miss counts with the full ray length, so openings raise the mean. For distances 2,
            // 4, -1, -1 and a `max_len` of 10, the enclosure is 0.5 and the mean (2 + 4 + 10 + 10)
            // / 4 = 6.5.
            sum += max_len;
        }
    }
    const auto n = static_cast<double>(dists.size());
    return Enclosure{hits / n, sum / n};
}

// Blends from the open values to a room by enclosure `e`, where the room's size and predelay also
// grow with the mean distance `s`. For e = 0.5 and s = 0.5: room size 0.15 to 0.60 gives 0.375,
// damping 0.55, predelay 5 to 40 ms gives 22.5. Wet uses the square of `e`, so half-open places
// stay fairly dry: 0.0975 here.
Acoustics::ReverbParams Acoustics::reverb_params(double encl, double mean_dist)
{
    const double e = std::clamp(encl, 0.0, 1.0);
    const double s = std::clamp(mean_dist / PROBE_LEN, 0.0, 1.0);
    ReverbParams p;
    p.room_size = lerp(OPEN_ROOM_SIZE, 0.35 + 0.5 * s, e);
    p.wet = lerp(OPEN_WET, 0.3, e * e);
    p.damping = lerp(OPEN_DAMPING, 0.4, e);
    p.predelay_msec = lerp(OPEN_PREDELAY_MS, 20.0 + 40.0 * s, e);
    return p;
}

double Acoustics::blast_delay(double dist)
{
    return std::max(dist, 0.0) / SPEED_OF_SOUND;
}

double Acoustics::blast_cutoff(double dist)
{
    // Falls in a straight line from 14000 Hz at the muzzle to 1500 Hz at `BLAST_HEARD_M`, 7750 Hz
    // halfway, and stays at 1500 beyond.
    return 14000.0 + (1500.0 - 14000.0) * std::clamp(dist / BLAST_HEARD_M, 0.0, 1.0);
}

// Projects the listener onto each segment, clamped to its ends, and keeps the nearest point with
// the path length up to it. For a path (0,0,0), (10,0,0), (10,0,10) and a listener at (12,0,4),
// the second segment wins with u = 0.4: point (10,0,4), distance 2, travel 14. On a tie the
// earlier segment stays. Fewer than two points give an infinite distance.
Acoustics::PathPoint Acoustics::closest_on_path(const PackedVector3Array& path, const Vector3& listener)
{
    PathPoint best{std::numeric_limits<double>::infinity(), Vector3{}, 0.0};
    double travelled = 0.0;
    for (size_t i = 0; i + 1 < path.size(); ++i)
    {
        const Vector3& a = path[i];
        const Vector3 ab = path[i + 1] - a;
        const double len_sq = ab.length_squared();
        const double u =
            len_sq < MIN_SEGMENT_SQ ? 0.0 : std::clamp((listener - a).dot(ab) / len_sq, 0.0, 1.0);
        const Vector3 p = a + ab * u;
        const double d = (p - listener).length();
        const double len = std::sqrt(len_sq);
        if (d < best.dist)
        {
            best = PathPoint{d, p, travelled + len * u};
        }
        travelled += len;
    }
    return best;
}

double Acoustics::crack_time(double travel, double dist)
{
    // The bullet's flight to the nearest point of the path, followed by the sound's way from there
    // to the listener.
    return travel / BULLET_SPEED + dist / SPEED_OF_SOUND;
}

double Acoustics::echo_extra_delay(const Vector3& src, const Vector3& wall, const Vector3& listener)
{
    // Only the detour counts: 50 to the wall and 60 on to the listener against 20 directly leave
    // 90 to divide by the speed of sound. A wall on the straight line between the two gives about
    // zero.
    return ((wall - src).length() + (listener - wall).length() - (listener - src).length()) / SPEED_OF_SOUND;
}

const std::shared_ptr<engine::AudioStreamPCM>& Acoustics::crack_stream()
{
    // Built once on first use and then shared by all players of the pool; the fixed seed makes the
    // noise repeat on every run.
    static const std::shared_ptr<engine::AudioStreamPCM> stream = [] {
        engine::RandomNumberGenerator noise(CRACK_SEED);
        std::vector<int16_t> samples(CRACK_SAMPLES);
        const double n = CRACK_SAMPLES;
        double prev = 0.0;
        for (int i = 0; i < CRACK_SAMPLES; ++i)
        {
            // The decay falls to about 37 % after 18 % of the samples.
            const double env = std::exp(-i / (0.18 * n));
            const double white = noise.randf_range(-1.0, 1.0);
            // A first difference takes the lows out, so the crack is a snap, not a thump.
            const double hp = white - 0.6 * prev;
            prev = white;
            // The difference can reach 1.6 in size, so early samples may go past full scale even
            // after the 0.9; `to_sample` clips them.
            samples[static_cast<size_t>(i)] = to_sample(hp * env * 0.9);
        }
        return pcm_stream(samples);
    }();
    return stream;
}

const std::shared_ptr<engine::AudioStreamPCM>& Acoustics::whiz_stream()
{
    static const std::shared_ptr<engine::AudioStreamPCM> stream = [] {
        engine::RandomNumberGenerator noise(WHIZ_SEED);
        std::vector<int16_t> samples(WHIZ_SAMPLES);
        const double n = WHIZ_SAMPLES;
        double phase = 0.0;
        for (int i = 0; i < WHIZ_SAMPLES; ++i)
        {
            const double t = i / n;
            const double f = 3600.0 + (1500.0 - 3600.0) * t;  // falling as the bullet passes
            // The phase is summed sample by sample because the frequency changes; multiplying the
            // current frequency by the elapsed time would bend the sweep.
            phase += 2.0 * engine::PI * f / SYNTH_RATE_HZ;
            // The sine part starts at zero, peaks at t = 0.3125 and is back at zero from t = 0.625
            // on, so the whiz fades in and out without a click and the rest of the buffer is
            // practically silent.
            const double env = std::sin(engine::PI * std::min(1.6 * t, 1.0)) * std::exp(-3.0 * t);
            // The two weights add up to 0.73, so this mix cannot clip.
            const double v = (0.55 * std::sin(phase) + 0.18 * noise.randf_range(-1.0, 1.0)) * env;
            samples[static_cast<size_t>(i)] = to_sample(v);
        }
        return pcm_stream(samples);
    }();
    return stream;
}

}  // namespace game
