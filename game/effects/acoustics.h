// Acoustics: the global service that owns the "Gunshot" bus with a reverb that follows the player's
// surroundings, and plays another participant's shot as the listener hears it.
#pragma once

#include "engine/core/node.h"
#include "engine/core/object.h"
#include "engine/core/rng.h"
#include "engine/core/variant.h"
#include "engine/math/vector3.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace engine {
class AudioEffectReverb;
class AudioStream;
class AudioStreamPCM;
class AudioStreamPlayer3D;
}  // namespace engine

namespace game {

/// The global service `Acoustics` directly under the root, made with the other services after `Settings`
/// and kept for the whole run, in the hub as in a match. The listener is the main view's current camera.
///
/// Start-up (ready): the bus "Gunshot" is made at the end of the bus list when missing, sending to "SFX"
/// when that bus exists then (the settings service makes it) and to "Master" otherwise; a reverb is
/// appended to it (high-pass 0.05, dry 1, spread 0.8, the open-air room at once). Then the positional
/// players, all on "Gunshot", unit size 10, no distance muffling until a play sets it: "Blast0" … "Blast5"
/// (the shot sample, heard to 400 m), "Crack0" … "Crack2" (the synthesized crack, 120 m), "Whiz0" …
/// "Whiz2" (the synthesized whiz, or a fly-by sample of the package at a random pitch, 60 m) and "Echo0" …
/// "Echo2" (the shot sample, 500 m). Other shot sounds (the own rifle's owner, the explosions) look the bus
/// up by name and play on it when it exists.
///
/// Probe: every 0.25 s of frame time (the excess dropped), while a current camera exists, nine 30 m rays
/// from the camera (one up, eight around the horizon) measure how enclosed the place is and how far the
/// surfaces are, and the reverb moves halfway to the matching room.
///
/// `remote_shot` schedules up to four sounds of another participant's shot on one-shot tree timers whose
/// values are fixed when the shot arrives: the muzzle blast after the sound's travel time, muffled with the
/// distance (shooters up to 450 m), an echo from the farthest of four walls whose extra delay lies in
/// 0.18 … 2.5 s, the crack where the bullet passed nearest (within 45 m) and a whiz just after it (within
/// 15 m). Each pool hands out its last-freed player, which comes back on `finished`; when all of a pool
/// are busy the sound is dropped, never cutting one short. Main thread only.
class Acoustics : public engine::Node
{
public:
    static constexpr std::string_view NODE_NAME = "Acoustics";
    static constexpr std::string_view BUS_NAME = "Gunshot";
    static constexpr std::string_view SFX_BUS = "SFX";
    static constexpr std::string_view MASTER_BUS = "Master";
    static constexpr double SPEED_OF_SOUND = 343.0;
    /// The bullet speed of the crack timing (the drawn bullets fly at 780 m/s).
    static constexpr double BULLET_SPEED = 750.0;
    static constexpr double CRACK_MAX_DIST = 45.0;
    static constexpr double WHIZ_MAX_DIST = 15.0;
    static constexpr double BLAST_MAX_DIST = 450.0;
    static constexpr double ECHO_MIN_DELAY_S = 0.18;
    static constexpr double ECHO_MAX_DELAY_S = 2.5;
    static constexpr double ECHO_RAY_LEN = 600.0;
    static constexpr double ECHO_DB = -13.0;
    static constexpr double PROBE_INTERVAL_S = 0.25;
    static constexpr double PROBE_LEN = 30.0;
    /// Physics layers 1 and 10: the static world and the match world.
    static constexpr uint32_t RAY_MASK = 1u | (1u << 9);
    static constexpr int POOL_BLAST = 6;
    static constexpr int POOL_CRACK = 3;
    static constexpr int POOL_ECHO = 3;
    static constexpr int POOL_WHIZ = 3;
    /// Fly-by samples of the package, numbered from 1 to `FLYBY_COUNT`.
    static constexpr std::string_view FLYBY_DIR = "assets/audio/weapons/flyby/flyby_v%d.ogg";
    static constexpr int FLYBY_COUNT = 4;
    static constexpr std::string_view SHOT_WAV = "assets/hub/audio/shot.wav";

    static constexpr double UNIT_SIZE = 10.0;
    /// A distance low-pass cutoff this high leaves the sound unmuffled.
    static constexpr double NO_MUFFLE_HZ = 20500.0;
    static constexpr double ECHO_CUTOFF_HZ = 2500.0;
    static constexpr double BLAST_HEARD_M = 400.0;
    static constexpr double CRACK_HEARD_M = 120.0;
    static constexpr double WHIZ_HEARD_M = 60.0;
    static constexpr double ECHO_HEARD_M = 500.0;
    static constexpr double BLAST_DB = 0.0;
    static constexpr double CRACK_DB = -2.0;
    static constexpr double WHIZ_DB = -4.0;
    static constexpr double WHIZ_AFTER_CRACK_S = 0.02;
    /// A sound due within this plays at once, without a timer.
    static constexpr double PLAY_AT_ONCE_S = 0.01;
    static constexpr double FLYBY_PITCH_MIN = 0.94;
    static constexpr double FLYBY_PITCH_MAX = 1.06;
    /// The echo rays start this high above the muzzle.
    static constexpr double ECHO_RAY_LIFT_M = 1.0;

    static constexpr int SYNTH_RATE_HZ = 22050;
    static constexpr int CRACK_SAMPLES = 1102;
    static constexpr int WHIZ_SAMPLES = 7717;
    static constexpr uint64_t CRACK_SEED = 4242;
    static constexpr uint64_t WHIZ_SEED = 777;

    enum class Pool
    {
        BLAST = 0,
        CRACK = 1,
        WHIZ = 2,
        ECHO = 3,
    };

    /// `enclosure_from`: the share of entries ≥ 0 (hits) and the mean with misses counted as the length.
    struct Enclosure
    {
        double enclosure = 0.0;
        double mean = 0.0;
    };
    /// The reverb's four settings that follow the place.
    struct ReverbParams
    {
        double room_size = 0.0;
        double wet = 0.0;
        double damping = 0.0;
        double predelay_msec = 0.0;
    };
    /// The point of a path nearest a listener.
    struct PathPoint
    {
        double dist = 0.0;      ///< its distance to the listener, m (infinite without a segment)
        engine::Vector3 point;  ///< the point
        double travel = 0.0;    ///< path length from point 0 to it, m
    };
    /// The wall an echo comes from.
    struct Echo
    {
        bool found = false;
        engine::Vector3 point;
        double extra_delay_s = 0.0;  ///< after the blast
    };

    Acoustics();
    ~Acoustics() override;

    /// Another participant's shot (point 0 the muzzle, the last point the flight's end). Nothing with fewer
    /// than two points, outside the tree or without a current camera.
    void remote_shot(const engine::PackedVector3Array& trajectory);
    /// One probe from the current camera and one reverb step halfway to its room; nothing without a camera.
    void probe_environment();
    /// Moves the reverb's four settings by `blend` (clamped to 0..1) towards `target`.
    void blend_reverb(const ReverbParams& target, double blend);

    // --- Stateless ---
    [[nodiscard]] static Enclosure enclosure_from(const std::vector<double>& dists, double max_len);
    [[nodiscard]] static ReverbParams reverb_params(double encl, double mean_dist);
    [[nodiscard]] static double blast_delay(double dist);
    [[nodiscard]] static double blast_cutoff(double dist);
    [[nodiscard]] static PathPoint closest_on_path(const engine::PackedVector3Array& path,
                                                   const engine::Vector3& listener);
    [[nodiscard]] static double crack_time(double travel, double dist);
    [[nodiscard]] static double echo_extra_delay(const engine::Vector3& src, const engine::Vector3& wall,
                                                 const engine::Vector3& listener);
    /// 16-bit mono PCM at 22050 Hz, synthesized on the first call and then shared.
    [[nodiscard]] static const std::shared_ptr<engine::AudioStreamPCM>& crack_stream();
    [[nodiscard]] static const std::shared_ptr<engine::AudioStreamPCM>& whiz_stream();

    // --- State ---
    double enclosure = 0.0;       ///< share of probe rays that hit, halved when the up ray missed
    double mean_hit_dist = 30.0;  ///< mean probe ray length, a miss counted as 30 m
    std::shared_ptr<engine::AudioEffectReverb> reverb;

    /// The index of "Gunshot", −1 before start-up.
    [[nodiscard]] int bus_index() const { return _bus_idx; }
    [[nodiscard]] int free_count(Pool pool) const;
    [[nodiscard]] int flyby_count() const { return static_cast<int>(_flybys.size()); }

protected:
    void _ready() override;
    void _process(double delta) override;

private:
    using PlayerRef = engine::ObjectRef<engine::AudioStreamPlayer3D>;

    void _make_bus();
    void _make_players(Pool pool, std::string_view prefix, int count,
                       const std::shared_ptr<engine::AudioStream>& stream, double max_distance);
    [[nodiscard]] bool _listener(engine::Vector3& out) const;
    [[nodiscard]] Echo _find_echo(const engine::Vector3& src, const engine::Vector3& listener);
    void _schedule(Pool pool, double delay_s, const engine::Vector3& at, double volume_db, double cutoff_hz);
    void _play(Pool pool, const engine::Vector3& at, double volume_db, double cutoff_hz);
    [[nodiscard]] std::vector<PlayerRef>& _free(Pool pool) { return _pools[static_cast<int>(pool)]; }

    int _bus_idx = -1;
    double _timer = 0.0;
    std::array<std::vector<PlayerRef>, 4> _pools;
    std::vector<std::shared_ptr<engine::AudioStream>> _flybys;
    std::shared_ptr<engine::AudioStream> _shot_stream;
    engine::RandomNumberGenerator _rng;
};

}  // namespace game
