// AudioServer: buses, effects and voices, and the mixer that runs them block by block.
#include "engine/audio/audio_server.h"

#include "engine/core/log.h"
#include "engine/scene/camera_3d.h"
#include "engine/scene/viewport.h"

#include <algorithm>
#include <cmath>

namespace engine {
namespace {

constexpr double FILTER_OFF_HZ = 20000.0;
/// Frames a single frame hook mixes at most: a stalled frame must not make the next one mix for seconds.
constexpr double MAX_FRAMES_PER_HOOK_S = 0.25;

}  // namespace

// Sets up the Master bus and the mix buffers before the device starts, because a device may ask
// for audio as soon as it runs. The starting device is the silent one, which cannot fail, so its
// result is not checked.
AudioServer::AudioServer(SceneTree& tree)
    : _tree(tree)
    , _device(std::make_unique<SilentAudioDevice>())
    , _microphone(static_cast<size_t>(MICROPHONE_QUEUE_S * DEFAULT_MIX_RATE))
{
    Bus master;
    master.name = MASTER_BUS;
    // Master sends to no bus; its output goes straight to the caller's buffer.
    master.send.clear();
    master.buffer.resize(MIX_CHUNK_FRAMES);
    _buses.push_back(std::move(master));
    _voice_buffer.resize(MIX_CHUNK_FRAMES);
    _device->start(*this);
    // Finished voices are reported in the POLL stage, while listener updates and mixing run in
    // RENDER. Both hooks capture `this`, so the destructor has to remove them.
    _poll_hook = _tree.add_frame_hook(FrameStage::POLL, [this](double) { _dispatch_finished(); });
    _render_hook = _tree.add_frame_hook(FrameStage::RENDER, [this](double delta) { _on_render(delta); });
}

AudioServer::~AudioServer()
{
    // The device thread must be gone before the graph it mixes.
    _device->stop();
    _tree.remove_frame_hook(_poll_hook);
    _tree.remove_frame_hook(_render_hook);
}

// --- Buses ---

void AudioServer::add_bus(int at)
{
    Bus bus;
    // The search starts at the current count: with Master alone the first name is "Bus 1". With
    // Master and "Bus 2" left after a removal, "Bus 2" is taken and the new bus becomes "Bus 3".
    int n = get_bus_count();
    while (get_bus_index("Bus " + std::to_string(n)) >= 0)
    {
        ++n;
    }
    bus.name = "Bus " + std::to_string(n);
    bus.buffer.resize(MIX_CHUNK_FRAMES);
    const std::lock_guard guard(_lock);
    // Index 0 is reserved for Master, so anything below 1 or past the end appends.
    const int index = (at < 1 || at > get_bus_count()) ? get_bus_count() : at;
    _buses.insert(_buses.begin() + index, std::move(bus));
    _relink_locked();
}

void AudioServer::remove_bus(int index)
{
    // Index 0 is both the final output and the fallback for sends and voices that name no usable
    // bus, so it has to exist at all times.
    if (index == 0)
    {
        log_warning("AudioServer: Der Bus \"Master\" kann nicht entfernt werden");
        return;
    }
    if (!_valid_bus(index))
    {
        return;
    }
    // The effects leave the lock's scope before they are destroyed, outside the mixer's way.
    Bus removed;
    {
        const std::lock_guard guard(_lock);
        removed = std::move(_buses[static_cast<size_t>(index)]);
        _buses.erase(_buses.begin() + index);
        // Voices and sends that named the removed bus now lead to Master. They keep the name, so a
        // later bus of that name picks them up again.
        _relink_locked();
    }
}

// Takes no lock itself, because `_relink_locked` and `_apply_settings_locked` call it with the
// lock held. Names are not forced to be unique; the first match wins.
int AudioServer::get_bus_index(std::string_view name) const
{
    for (size_t i = 0; i < _buses.size(); ++i)
    {
        if (_buses[i].name == name)
        {
            return static_cast<int>(i);
        }
    }
    return -1;
}

std::string AudioServer::get_bus_name(int index) const
{
    return _valid_bus(index) ? _buses[static_cast<size_t>(index)].name : std::string();
}

void AudioServer::set_bus_name(int index, std::string_view name)
{
    if (index == 0 || !_valid_bus(index))
    {
        return;
    }
    const std::lock_guard guard(_lock);
    _buses[static_cast<size_t>(index)].name = name;
    // Routing goes by name: whatever pointed at the old name falls back to Master, and whatever
    // already asked for the new name connects now.
    _relink_locked();
}

void AudioServer::set_bus_volume_db(int index, double db)
{
    // A NaN or infinite gain would spoil every sample that passes through the bus, so such a value
    // is ignored and the old volume stays.
    if (!_valid_bus(index) || !std::isfinite(db))
    {
        return;
    }
    const std::lock_guard guard(_lock);
    Bus& bus = _buses[static_cast<size_t>(index)];
    bus.volume_db = db;
    // The gain is worked out once here, so the mixer does no power calculation per block: -6 dB
    // gives about 0.501, -80 dB and below give 0.
    bus.gain = static_cast<float>(db_to_linear(db));
}

double AudioServer::get_bus_volume_db(int index) const
{
    return _valid_bus(index) ? _buses[static_cast<size_t>(index)].volume_db : 0.0;
}

void AudioServer::set_bus_mute(int index, bool mute)
{
    if (!_valid_bus(index))
    {
        return;
    }
    const std::lock_guard guard(_lock);
    _buses[static_cast<size_t>(index)].mute = mute;
}

bool AudioServer::is_bus_mute(int index) const
{
    return _valid_bus(index) && _buses[static_cast<size_t>(index)].mute;
}

void AudioServer::set_bus_send(int index, std::string_view target)
{
    if (index == 0 || !_valid_bus(index))
    {
        return;
    }
    const std::lock_guard guard(_lock);
    // The name is stored even if no usable bus has it, so `get_bus_send` returns what was asked
    // for while the audio may be going to Master.
    _buses[static_cast<size_t>(index)].send = target;
    _relink_locked();
}

std::string AudioServer::get_bus_send(int index) const
{
    return _valid_bus(index) ? _buses[static_cast<size_t>(index)].send : std::string();
}

// Turns the names of sends and voices into the indices the mixer uses. It must run, under the same
// lock, after any change to the bus list, a name or a send; otherwise a stored index could point
// at the wrong bus or past the end.
void AudioServer::_relink_locked()
{
    for (size_t i = 0; i < _buses.size(); ++i)
    {
        Bus& bus = _buses[i];
        // Bus 2 may send to bus 1, but bus 1 sending to bus 2 goes to Master instead.
        const int target = get_bus_index(bus.send);
        // Sends only run toward the front of the list: the back-to-front pass then needs no graph search and
        // a cycle cannot form.
        bus.send_index = (target >= 0 && target < static_cast<int>(i)) ? target : 0;
    }
    for (auto& voice : _voices)
    {
        voice->bus_index = std::max(get_bus_index(voice->settings.bus), 0);
    }
}

// --- Effects ---

void AudioServer::add_bus_effect(int bus, std::shared_ptr<AudioEffect> effect, int at)
{
    if (!_valid_bus(bus) || !effect)
    {
        return;
    }
    const std::lock_guard guard(_lock);
    // Prepared before it enters the list, so the mixer never runs an effect whose buffers are not
    // sized yet.
    effect->prepare(_mix_rate);
    auto& effects = _buses[static_cast<size_t>(bus)].effects;
    const auto index =
        (at < 0 || at > static_cast<int>(effects.size())) ? effects.size() : static_cast<size_t>(at);
    effects.insert(effects.begin() + static_cast<std::ptrdiff_t>(index), std::move(effect));
}

// Matches by address, not by type or settings, and removes the first entry if the same effect is
// on the bus more than once.
bool AudioServer::remove_bus_effect(int bus, const AudioEffect* effect)
{
    const int index = get_bus_effect_index(bus, effect);
    if (index < 0)
    {
        return false;
    }
    remove_bus_effect_at(bus, index);
    return true;
}

void AudioServer::remove_bus_effect_at(int bus, int index)
{
    if (!_valid_bus(bus) || index < 0 || index >= get_bus_effect_count(bus))
    {
        return;
    }
    // Declared before the guard, so it is destroyed after the lock is released: if this was the
    // last reference, the effect is freed without holding up the mixer.
    std::shared_ptr<AudioEffect> removed;
    const std::lock_guard guard(_lock);
    auto& effects = _buses[static_cast<size_t>(bus)].effects;
    removed = std::move(effects[static_cast<size_t>(index)]);
    effects.erase(effects.begin() + index);
}

int AudioServer::get_bus_effect_count(int bus) const
{
    return _valid_bus(bus) ? static_cast<int>(_buses[static_cast<size_t>(bus)].effects.size()) : 0;
}

std::shared_ptr<AudioEffect> AudioServer::get_bus_effect(int bus, int index) const
{
    if (!_valid_bus(bus) || index < 0 || index >= get_bus_effect_count(bus))
    {
        return nullptr;
    }
    return _buses[static_cast<size_t>(bus)].effects[static_cast<size_t>(index)];
}

int AudioServer::get_bus_effect_index(int bus, const AudioEffect* effect) const
{
    if (!_valid_bus(bus) || effect == nullptr)
    {
        return -1;
    }
    const auto& effects = _buses[static_cast<size_t>(bus)].effects;
    for (size_t i = 0; i < effects.size(); ++i)
    {
        if (effects[i].get() == effect)
        {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// --- Device and mixing ---

void AudioServer::set_device(std::unique_ptr<AudioDevice> device)
{
    // The old device has to stop first, since only then is its thread certain to make no more
    // calls into the server while the device is replaced.
    _device->stop();
    // A null pointer means going back to silence, so `_device` is never null and the rest of the
    // code uses it unchecked.
    _device = device ? std::move(device) : std::make_unique<SilentAudioDevice>();
    if (!_device->start(*this))
    {
        // One line, with the device's reason: the library's own chatter is quietened by the device.
        const std::string why = _device->failure();
        log_warning("AudioServer: Audiogerät \"" + _device->name() + "\" nicht verfügbar" +
                    (why.empty() ? std::string() : " (" + why + ")") + ", Ausgabe stumm");
        _device = std::make_unique<SilentAudioDevice>();
        _device->start(*this);
    }
}

// Mixes on demand in manual mode and runs the same steps as a frame would: sync with the scene,
// mix, report finished voices. The sync and the report stay outside the locked block because both
// take the lock themselves and call into voice owners.
std::vector<AudioFrame> AudioServer::mix(int frames)
{
    if (!_manual || _device->drives_mixing())
    {
        log_warning("AudioServer: mix() nur im manuellen Modus ohne Gerätethread");
        return {};
    }
    std::vector<AudioFrame> out(static_cast<size_t>(std::max(frames, 0)));
    _sync_main_thread();
    {
        const std::lock_guard guard(_lock);
        _mix_locked(out.data(), static_cast<int>(out.size()));
    }
    _dispatch_finished();
    return out;
}

// Runs on the device's thread, so it only mixes. Syncing with the scene and reporting finished
// voices touch scene objects and are left to the frame hooks.
void AudioServer::mix_from_device(AudioFrame* out, int frames)
{
    const std::lock_guard guard(_lock);
    _mix_locked(out, frames);
}

// Goes around the server's lock, so capturing does not wait for a mix in progress. The result is
// the number of frames stored, which can be less than given when the queue is full.
size_t AudioServer::push_microphone_frames(std::span<const AudioFrame> frames)
{
    return _microphone.push(frames.data(), frames.size());
}

void AudioServer::_on_render(double delta)
{
    // Comes before the early return because positions and the listener must also follow the scene
    // when a device thread or a test does the mixing.
    _sync_main_thread();
    // Written as a negated comparison so that a NaN delta is turned away along with zero and
    // negative ones.
    if (_manual || _device->drives_mixing() || !(delta > 0.0))
    {
        return;
    }
    // The silent device keeps time with the tree: each frame mixes what its delta is worth.
    _owed_frames = std::min(_owed_frames + delta * _mix_rate, MAX_FRAMES_PER_HOOK_S * _mix_rate);
    // The fraction of a frame is carried over, so rounding does not add up to drift: at 48000 Hz a
    // delta of 0.0167 s owes 801.6 frames, of which 801 are mixed now and 0.6 wait for the next
    // hook.
    const auto frames = static_cast<int>(_owed_frames);
    _owed_frames -= frames;
    _scratch.resize(static_cast<size_t>(frames));
    const std::lock_guard guard(_lock);
    _mix_locked(_scratch.data(), frames);
}

// Works in chunks because the bus and voice buffers hold `MIX_CHUNK_FRAMES` frames. Per chunk it
// clears the buses, adds the voices to them, then folds the buses into one another down to Master.
// The caller holds the lock.
void AudioServer::_mix_locked(AudioFrame* out, int frames)
{
    for (int done = 0; done < frames;)
    {
        const int n = std::min(MIX_CHUNK_FRAMES, frames - done);
        for (Bus& bus : _buses)
        {
            std::fill_n(bus.buffer.begin(), n, AudioFrame{});
        }
        for (auto& voice : _voices)
        {
            if (!voice->ended)
            {
                _mix_voice_locked(*voice, n);
            }
        }
        // Runs from the last bus to the first. A bus only receives from buses behind it, so its
        // buffer is complete by the time its effects run.
        for (size_t b = _buses.size(); b-- > 0;)
        {
            Bus& bus = _buses[b];
            for (auto& effect : bus.effects)
            {
                effect->process(bus.buffer.data(), n);
            }
            // Applied after the effects, which therefore keep running on a muted bus, and their
            // tails and captures go on.
            const float gain = bus.mute ? 0.0f : bus.gain;
            AudioFrame* dest =
                b == 0 ? out + done : _buses[static_cast<size_t>(bus.send_index)].buffer.data();
            for (int i = 0; i < n; ++i)
            {
                const AudioFrame f = bus.buffer[static_cast<size_t>(i)];
                if (b == 0)
                {
                    // Master overwrites, because the caller's buffer is not cleared first; the
                    // other buses add to what their target already holds.
                    dest[i] = {f.left * gain, f.right * gain};
                }
                else
                {
                    dest[i].left += f.left * gain;
                    dest[i].right += f.right * gain;
                }
            }
        }
        done += n;
    }
}

// Pulls a chunk from the voice's playback, works out its level, balance and muffling, and adds it
// to its bus. Gains are computed once per chunk, not per frame.
void AudioServer::_mix_voice_locked(Voice& voice, int frames)
{
    const AudioVoiceSettings& s = voice.settings;
    const int got = voice.playback->mix(_voice_buffer.data(), frames, _mix_rate, s.pitch_scale);
    // Fewer frames than asked for means the sound is over. The frames that did come are still
    // mixed below, and the voice stays in the list until `_dispatch_finished` collects it on the
    // main thread.
    if (got < frames)
    {
        voice.ended = true;
    }
    float left = voice.volume;
    float right = voice.volume;
    float muffle = 0.0f;
    if (s.positional)
    {
        const Vector3 rel = s.position - _listener.origin;
        const double distance = rel.length();
        double level = 1.0;
        // Full level up to `unit_size`, then falling with distance: with a unit size of 10, a
        // source 25 away plays at 0.4. Beyond `max_distance` it is silent; a maximum of 0 means no
        // limit.
        if (s.max_distance > 0.0 && distance > s.max_distance)
        {
            level = 0.0;
        }
        else if (distance > s.unit_size)
        {
            level = s.unit_size / distance;
        }
        // Balance by the side the source is on in the listener's frame; a source straight ahead (or at
        // the listener) plays equally on both sides.
        const double side =
            distance > 1e-6 ? std::clamp(_listener.basis.xform_inv(rel).x / distance, -1.0, 1.0) : 0.0;
        // The far side loses at most half: a source fully to the right (side 1) plays at 0.5 on
        // the left and in full on the right, and at side 0.5 the left gets 0.75.
        left *= static_cast<float>(level * (1.0 - 0.5 * std::max(side, 0.0)));
        right *= static_cast<float>(level * (1.0 - 0.5 * std::max(-side, 0.0)));
        if (s.attenuation_filter_cutoff_hz < FILTER_OFF_HZ)
        {
            // The share of filtered sound grows as the level drops: at level 0.4 the mix is 60
            // percent filtered and 40 percent direct, and within `unit_size` it is all direct.
            muffle = static_cast<float>(1.0 - level);
            // Coefficients are recomputed only when the cutoff changes, not for every chunk.
            if (voice.applied_cutoff_hz != s.attenuation_filter_cutoff_hz)
            {
                voice.applied_cutoff_hz = s.attenuation_filter_cutoff_hz;
                voice.lp_left.set_low_pass(s.attenuation_filter_cutoff_hz, _mix_rate);
                voice.lp_right.set_low_pass(s.attenuation_filter_cutoff_hz, _mix_rate);
            }
        }
    }
    if (muffle > 0.0f)
    {
        voice.lp_left.flush_denormals();
        voice.lp_right.flush_denormals();
    }
    AudioFrame* bus = _buses[static_cast<size_t>(voice.bus_index)].buffer.data();
    for (int i = 0; i < got; ++i)
    {
        AudioFrame f = _voice_buffer[static_cast<size_t>(i)];
        if (muffle > 0.0f)
        {
            // The filters run whenever the share is above zero, so their memory stays continuous.
            float l = f.left;
            float r = f.right;
            voice.lp_left.process_pair(voice.lp_right, l, r);
            f.left += (l - f.left) * muffle;
            f.right += (r - f.right) * muffle;
        }
        bus[i].left += f.left * left;
        bus[i].right += f.right * right;
    }
}

// --- Listener ---

Transform3D AudioServer::listener_transform() const
{
    const std::lock_guard guard(_lock);
    return _listener;
}

// Brings scene positions into the mixer in three steps: find the listener without the lock, store
// it and collect owners under the lock, then call the owners without it. An owner may answer with
// `update_voice`, which takes the lock itself.
void AudioServer::_sync_main_thread()
{
    const Transform3D listener = _find_listener();
    std::vector<ObjectId> owners;
    {
        const std::lock_guard guard(_lock);
        _listener = listener;
        for (const auto& voice : _voices)
        {
            if (voice->settings.positional && !voice->ended)
            {
                // Ids are collected instead of pointers, because one owner's callback may free
                // another owner before its turn.
                owners.push_back(voice->owner);
            }
        }
    }
    for (ObjectId id : owners)
    {
        if (auto* owner = dynamic_cast<AudioVoiceOwner*>(object_from_id(id)))
        {
            owner->_sync_audio_voice();
        }
    }
}

// --- Voices ---

AudioVoiceId AudioServer::play_voice(Object* owner, const std::shared_ptr<AudioStream>& stream, double from_s,
                                     const AudioVoiceSettings& settings)
{
    if (!stream)
    {
        // Id 0 tells the caller that nothing was started.
        return 0;
    }
    auto voice = std::make_unique<Voice>();
    voice->id = _next_voice++;
    voice->owner = owner != nullptr ? owner->object_id() : NULL_OBJECT_ID;
    // The playback is created and positioned before the lock is taken, so a slow start does not
    // stall the mixer; the voice becomes visible to it only once it is complete.
    voice->playback = stream->instantiate_playback(*this);
    voice->playback->start(std::isfinite(from_s) ? from_s : 0.0);
    const AudioVoiceId id = voice->id;
    const std::lock_guard guard(_lock);
    _apply_settings_locked(*voice, settings);
    _voices.push_back(std::move(voice));
    return id;
}

void AudioServer::stop_voice(AudioVoiceId id)
{
    // Outlives the guard below, so the voice and its playback are released after the lock. A voice
    // stopped here gets no finished callback, unless `_dispatch_finished` had already collected
    // it.
    std::unique_ptr<Voice> removed;
    const std::lock_guard guard(_lock);
    for (auto it = _voices.begin(); it != _voices.end(); ++it)
    {
        if ((*it)->id == id)
        {
            removed = std::move(*it);
            _voices.erase(it);
            return;
        }
    }
}

void AudioServer::update_voice(AudioVoiceId id, const AudioVoiceSettings& settings)
{
    const std::lock_guard guard(_lock);
    if (Voice* voice = _find_locked(id))
    {
        _apply_settings_locked(*voice, settings);
    }
}

void AudioServer::_apply_settings_locked(Voice& voice, const AudioVoiceSettings& settings)
{
    // Kept so that a broken position leaves the voice where it last was, instead of making it jump
    // to the origin.
    const Vector3 previous = voice.settings.position;
    voice.settings = settings;
    AudioVoiceSettings& s = voice.settings;
    // Non-finite values would poison the bus for every voice on it; they fall back to neutral ones.
    s.volume_db = std::isfinite(s.volume_db) ? s.volume_db : 0.0;
    s.pitch_scale = std::isfinite(s.pitch_scale) && s.pitch_scale > 0.0 ? s.pitch_scale : 1.0;
    if (!std::isfinite(s.position.x) || !std::isfinite(s.position.y) || !std::isfinite(s.position.z))
    {
        s.position = previous;
    }
    s.unit_size = std::isfinite(s.unit_size) && s.unit_size > 0.0 ? s.unit_size : 10.0;
    s.max_distance = std::isfinite(s.max_distance) && s.max_distance > 0.0 ? s.max_distance : 0.0;
    if (!std::isfinite(s.attenuation_filter_cutoff_hz) || s.attenuation_filter_cutoff_hz <= 0.0)
    {
        s.attenuation_filter_cutoff_hz = FILTER_OFF_HZ;
    }
    voice.volume = static_cast<float>(db_to_linear(s.volume_db));
    // An unknown bus name plays on Master; the name stays in the settings for the next relink.
    voice.bus_index = std::max(get_bus_index(s.bus), 0);
}

// The pointer is good only while the caller holds the lock, since the voice may be removed as soon
// as it is released.
AudioServer::Voice* AudioServer::_find_locked(AudioVoiceId id) const
{
    for (const auto& voice : _voices)
    {
        if (voice->id == id)
        {
            return voice.get();
        }
    }
    return nullptr;
}

bool AudioServer::is_voice_playing(AudioVoiceId id) const
{
    const std::lock_guard guard(_lock);
    const Voice* voice = _find_locked(id);
    // A voice that has run out counts as not playing at once, although `voice_count` includes it
    // until its end has been reported.
    return voice != nullptr && !voice->ended;
}

double AudioServer::voice_position_s(AudioVoiceId id) const
{
    const std::lock_guard guard(_lock);
    const Voice* voice = _find_locked(id);
    return voice != nullptr ? voice->playback->position_s() : 0.0;
}

std::shared_ptr<AudioStreamPlayback> AudioServer::voice_playback(AudioVoiceId id) const
{
    const std::lock_guard guard(_lock);
    const Voice* voice = _find_locked(id);
    // Shares ownership, so the caller may keep using the playback after the voice has ended or
    // been stopped.
    return voice != nullptr ? voice->playback : nullptr;
}

int AudioServer::voice_count() const
{
    const std::lock_guard guard(_lock);
    return static_cast<int>(_voices.size());
}

void AudioServer::_dispatch_finished()
{
    // Ended voices are moved out under the lock and reported after it is released, so a callback
    // can start or stop voices without blocking on the lock or disturbing the loop over the list.
    std::vector<std::unique_ptr<Voice>> ended;
    {
        const std::lock_guard guard(_lock);
        for (auto it = _voices.begin(); it != _voices.end();)
        {
            if ((*it)->ended)
            {
                ended.push_back(std::move(*it));
                it = _voices.erase(it);
            }
            else
            {
                ++it;
            }
        }
    }
    // Each owner is resolved afresh: an earlier callback may have freed it (or any other owner).
    for (const auto& voice : ended)
    {
        if (auto* owner = dynamic_cast<AudioVoiceOwner*>(object_from_id(voice->owner)))
        {
            owner->_on_audio_voice_finished(voice->id);
        }
    }
}

Transform3D AudioServer::_find_listener() const
{
    // Only the main view's camera listens: cameras of sub-viewports (scopes, mirrors, panels) belong to
    // their own view and are never current here.
    const Camera3D* camera = _tree.extension<MainViewport>().get_camera_3d();
    // Without a current camera the listener sits at the origin, unrotated, so positional voices
    // stay audible by their distance from there.
    return camera != nullptr ? camera->global_transform() : Transform3D::IDENTITY;
}

}  // namespace engine
