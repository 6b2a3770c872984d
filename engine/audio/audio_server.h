// AudioServer: one tree's bus graph, voices and mixer, with its output device and microphone queue.
#pragma once

#include "engine/audio/audio_device.h"
#include "engine/audio/audio_effect.h"
#include "engine/audio/audio_frame.h"
#include "engine/audio/audio_stream.h"
#include "engine/audio/biquad.h"
#include "engine/audio/spsc_ring.h"
#include "engine/core/object.h"
#include "engine/core/scene_tree.h"
#include "engine/math/transform3d.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

/// Identifies one play of one player; 0 is never issued.
using AudioVoiceId = uint64_t;

/// What a player asks of its voice.
struct AudioVoiceSettings
{
    std::string bus = "Master";  ///< a bus that does not exist plays on "Master"
    double volume_db = 0.0;
    double pitch_scale = 1.0;
    bool positional = false;
    Vector3 position;                              ///< world metres, positional voices only
    double unit_size = 10.0;                       ///< distance up to which the voice is at full level
    double max_distance = 0.0;                     ///< beyond this the voice is silent; 0 = no limit
    double attenuation_filter_cutoff_hz = 5000.0;  ///< distance low-pass; 20000 Hz and above = off
};

/// Implemented by the nodes that own voices. The server calls them on the main thread only.
class AudioVoiceOwner
{
public:
    /// The voice `id` played to its natural end (never called for a stopped voice).
    virtual void _on_audio_voice_finished(AudioVoiceId id) = 0;
    /// Before each mix on the main thread: refresh the voice's settings (a positional player its position).
    virtual void _sync_audio_voice() {}

protected:
    ~AudioVoiceOwner() = default;
};

/// The audio of one SceneTree (`AudioServer::of(tree)`), created on first use with the silent device.
///
/// Buses: bus 0 is "Master" and always exists; the others are added at the end (or at an index), named,
/// and send their output to a bus by name ("Master" by default). A send must point to a bus earlier in the
/// list; one that names a later bus, the bus itself or no bus goes to "Master". Per mix block every bus
/// sums its voices and the buses sending to it, runs its effects in list order, then applies its mute and
/// volume (dB) and passes the result on. Mute and volume act after the effects, so a capture effect hears a
/// muted bus. Effects are added and removed by identity (the shared pointer the caller keeps).
///
/// Positional voices: level = min(1, unit_size / distance) × volume, silent beyond max_distance (when set),
/// balanced left/right by the direction in the listener's frame, and low-passed at the voice's cutoff by a
/// share that grows as the level falls (1 − level), so far sources sound muffled. The listener is the main
/// viewport's current camera; without one, the world origin looking along −Z.
///
/// Threads: the bus graph and the voices are guarded by one mutex, taken briefly by main-thread setters and
/// for each mix. Audio that crosses threads (generator push buffers, captures, the microphone queue) goes
/// through single-producer/single-consumer rings that never block. `finished` callbacks run on the main
/// thread at the start of the next frame (POLL stage), or right at the end of a manual `mix()`.
class AudioServer : public TreeExtension
{
public:
    static constexpr int DEFAULT_MIX_RATE = 48000;
    static constexpr int MIX_CHUNK_FRAMES = 256;
    static constexpr std::string_view MASTER_BUS = "Master";
    /// Seconds of microphone audio queued for the mixer before the oldest is dropped.
    static constexpr double MICROPHONE_QUEUE_S = 1.0;

    explicit AudioServer(SceneTree& tree);
    ~AudioServer() override;

    /// The tree's server (created on first use).
    static AudioServer& of(SceneTree& tree) { return tree.extension<AudioServer>(); }

    /// Output rate in Hz of everything the server mixes.
    [[nodiscard]] int get_mix_rate() const { return _mix_rate; }

    // --- Buses ---

    [[nodiscard]] int get_bus_count() const { return static_cast<int>(_buses.size()); }
    /// Adds a bus named "Bus N" at `at` (−1 or out of range: at the end; never before "Master").
    void add_bus(int at = -1);
    /// Removes a bus; "Master" (index 0) cannot be removed. Voices on it play on "Master".
    void remove_bus(int index);
    /// Index of the first bus with this name, or −1.
    [[nodiscard]] int get_bus_index(std::string_view name) const;
    [[nodiscard]] std::string get_bus_name(int index) const;
    /// Renames a bus; "Master" keeps its name.
    void set_bus_name(int index, std::string_view name);
    void set_bus_volume_db(int index, double db);
    [[nodiscard]] double get_bus_volume_db(int index) const;
    void set_bus_mute(int index, bool mute);
    [[nodiscard]] bool is_bus_mute(int index) const;
    void set_bus_send(int index, std::string_view target);
    [[nodiscard]] std::string get_bus_send(int index) const;

    // --- Effects ---

    /// Inserts `effect` into the bus's list at `at` (−1: the end). One effect object belongs to one place.
    void add_bus_effect(int bus, std::shared_ptr<AudioEffect> effect, int at = -1);
    /// Removes exactly this effect object from the bus; false when it is not there.
    bool remove_bus_effect(int bus, const AudioEffect* effect);
    void remove_bus_effect_at(int bus, int index);
    [[nodiscard]] int get_bus_effect_count(int bus) const;
    [[nodiscard]] std::shared_ptr<AudioEffect> get_bus_effect(int bus, int index) const;
    /// Position of this effect object in the bus's list, or −1.
    [[nodiscard]] int get_bus_effect_index(int bus, const AudioEffect* effect) const;

    // --- Device and mixing ---

    /// Replaces the output device (the old one is stopped first). A device that fails to open is replaced by
    /// the silent device, with a warning.
    void set_device(std::unique_ptr<AudioDevice> device);
    [[nodiscard]] const AudioDevice& device() const { return *_device; }
    /// True while nothing is heard (silent device or a dummy driver).
    [[nodiscard]] bool is_silent_device() const { return _device->is_silent(); }
    /// True when a real microphone delivers audio.
    [[nodiscard]] bool capture_available() const { return _device->capture_available(); }
    /// Manual mode: the frame hook mixes nothing and only `mix()` advances the audio (tests).
    void set_manual_mix(bool manual) { _manual = manual; }
    [[nodiscard]] bool is_manual_mix() const { return _manual; }
    /// Mixes `frames` frames now and returns the master output; then delivers `finished` callbacks. Only in
    /// manual mode, and never while a device thread mixes (empty result with a warning).
    std::vector<AudioFrame> mix(int frames);
    /// Called by a device thread: writes `frames` mixed frames to `out`.
    void mix_from_device(AudioFrame* out, int frames);

    /// Producer side of the microphone queue (the capture device thread, or a scripted microphone on the
    /// main thread, never both). Returns how many frames fitted.
    size_t push_microphone_frames(std::span<const AudioFrame> frames);
    /// Consumer side, read by microphone playbacks on the mixing thread.
    [[nodiscard]] SpscRing<AudioFrame>& microphone_input() { return _microphone; }

    // --- Listener ---

    /// The listener's world transform used by the last mix.
    [[nodiscard]] Transform3D listener_transform() const;

    // --- Voices (used by the player nodes) ---

    /// Starts a new voice of `stream` for `owner` (an Object that is an AudioVoiceOwner). 0 without stream.
    AudioVoiceId play_voice(Object* owner, const std::shared_ptr<AudioStream>& stream, double from_s,
                            const AudioVoiceSettings& settings);
    /// Ends a voice without a finished callback.
    void stop_voice(AudioVoiceId id);
    void update_voice(AudioVoiceId id, const AudioVoiceSettings& settings);
    /// True while the voice exists and has not reached its end.
    [[nodiscard]] bool is_voice_playing(AudioVoiceId id) const;
    [[nodiscard]] double voice_position_s(AudioVoiceId id) const;
    [[nodiscard]] std::shared_ptr<AudioStreamPlayback> voice_playback(AudioVoiceId id) const;
    [[nodiscard]] int voice_count() const;

private:
    struct Bus
    {
        std::string name;
        double volume_db = 0.0;
        float gain = 1.0f;
        bool mute = false;
        std::string send{MASTER_BUS};
        int send_index = 0;
        std::vector<std::shared_ptr<AudioEffect>> effects;
        std::vector<AudioFrame> buffer;
    };
    struct Voice
    {
        AudioVoiceId id = 0;
        ObjectId owner = NULL_OBJECT_ID;
        std::shared_ptr<AudioStreamPlayback> playback;
        AudioVoiceSettings settings;
        int bus_index = 0;
        float volume = 1.0f;
        bool ended = false;
        double applied_cutoff_hz = 0.0;
        Biquad lp_left;
        Biquad lp_right;
    };

    void _relink_locked();
    [[nodiscard]] Voice* _find_locked(AudioVoiceId id) const;
    void _apply_settings_locked(Voice& voice, const AudioVoiceSettings& settings);
    void _mix_locked(AudioFrame* out, int frames);
    void _mix_voice_locked(Voice& voice, int frames);
    void _sync_main_thread();
    void _dispatch_finished();
    [[nodiscard]] Transform3D _find_listener() const;
    [[nodiscard]] bool _valid_bus(int index) const { return index >= 0 && index < get_bus_count(); }
    void _on_render(double delta);

    SceneTree& _tree;
    int _mix_rate = DEFAULT_MIX_RATE;
    mutable std::mutex _lock;
    std::vector<Bus> _buses;
    std::vector<std::unique_ptr<Voice>> _voices;
    AudioVoiceId _next_voice = 1;
    std::unique_ptr<AudioDevice> _device;
    bool _manual = false;
    double _owed_frames = 0.0;
    Transform3D _listener;
    SpscRing<AudioFrame> _microphone;
    std::vector<AudioFrame> _voice_buffer;
    std::vector<AudioFrame> _scratch;
    FrameHookId _poll_hook = 0;
    FrameHookId _render_hook = 0;
};

}  // namespace engine
