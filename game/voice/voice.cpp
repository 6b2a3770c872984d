/*
 * Runs voice chat for one player: microphone samples gather in `_send_buffer`, are cut into fixed
 * frames, encoded and handed to VoiceNet, while frames and positions arriving from VoiceNet feed
 * one VoiceSpeaker child per peer. start_voice and stop_voice switch `_active` and the per-frame
 * work, and _process drives sending, timeouts, the indicator and diagnostics. The microphone mute
 * is kept in step with Settings in both directions, and per-peer mutes are saved through the
 * store. Signal handlers may free this node, so methods that go on after an emit first check a
 * weak handle to themselves.
 */
#include "game/voice/voice.h"

#include "engine/core/close_request.h"
#include "engine/core/engine_context.h"
#include "engine/core/log.h"
#include "engine/core/platform.h"
#include "engine/core/scene_tree.h"
#include "engine/core/text_format.h"
#include "engine/net/multiplayer_root.h"
#include "engine/scene/camera_3d.h"
#include "engine/scene/node_3d.h"
#include "engine/scene/viewport.h"
#include "game/match/wire_value.h"
#include "game/player/rig_nodes.h"
#include "game/player/settings.h"
#include "game/voice/voice_codec.h"
#include "game/voice/voice_indicator.h"
#include "game/voice/voice_mic.h"
#include "game/voice/voice_net.h"
#include "game/voice/voice_speaker.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace game {

Voice::Voice()
{
    set_name(NODE_NAME);
}

Voice::~Voice() = default;

VoiceNet* Voice::net() const
{
    return _net.get();
}

VoiceMic* Voice::mic() const
{
    return _mic.get();
}

VoiceIndicator* Voice::indicator() const
{
    return _indicator.get();
}

// Clock behind the send intervals, the speaking hold, the speaker timeouts and the polling limits;
// reads 0 when the node is outside a tree.
int64_t Voice::_now_ms() const
{
    const engine::SceneTree* tree = get_tree();
    return tree != nullptr ? static_cast<int64_t>(tree->clock().ticks_msec()) : 0;
}

// Used to drop this player's own frames and state entries; 0 when the node is outside a tree.
int64_t Voice::_own_peer_id() const
{
    engine::SceneTree* tree = get_tree();
    if (tree == nullptr)
    {
        return 0;
    }
    return tree->extension<engine::TreeMultiplayer>().default_root().unique_id();
}

// --- Start-up ---

void Voice::_ready()
{
    engine::SceneTree* tree = get_tree();
    // A store_dir set before the node enters the tree wins over the user data directory. If it
    // stays empty, no store is created and peer mutes last only as long as this node.
    if (store_dir.empty() && tree->context() != nullptr)
    {
        store_dir = tree->context()->paths.user_data_dir();
    }
    if (!store_dir.empty())
    {
        _store.emplace(store_dir);
        for (const engine::Variant& id : _store->load_muted_ids())
        {
            const WireInt read = read_wire_int(id);
            // Saved entries that do not read as an integer are skipped, so one bad entry does not
            // lose the rest of the list.
            if (read.kind == WireNumber::OK)
            {
                _muted_ids.push_back(read.value);
            }
        }
    }

    // `_pending_net` owns the node until the deferred call moves it under the root; `_net` refers
    // to it from now on. The signals are connected here, before it joins the tree.
    _pending_net = std::make_unique<VoiceNet>();
    _net = engine::ObjectRef<VoiceNet>(_pending_net.get());
    _pending_net->frame_received.connect(this, &Voice::_on_frame_received);
    _pending_net->state_received.connect(this, &Voice::_on_state_received);
    _pending_net->peer_gone_received.connect(this, &Voice::_on_peer_gone);
    tree->call_deferred(this, [this] {
        // By the time this runs the node may have left the tree, so both conditions are tested
        // again.
        if (_pending_net != nullptr && get_tree() != nullptr)
        {
            get_tree()->root()->add_child(std::move(_pending_net));
        }
    });

    _mic = engine::ObjectRef<VoiceMic>(create_child<VoiceMic>(VoiceMic::NODE_NAME));
    _permission_granted = _mic->has_permission();
    _connect_settings();
    // No per-frame work until start_voice turns it on.
    set_process(false);
    // A lost server and a close request both end the session through stop_voice, which does
    // nothing when voice is already inactive.
    tree->extension<engine::TreeMultiplayer>().default_root().server_disconnected.connect(this,
                                                                                          &Voice::stop_voice);
    engine::CloseRequest::of(*tree).close_requested.connect(this, &Voice::stop_voice);
}

void Voice::_connect_settings()
{
    auto* settings = get_tree()->get_service<Settings>(Settings::NODE_NAME);
    if (settings == nullptr)
    {
        return;
    }
    settings->voice_mute_changed.connect(this, &Voice::set_mic_muted);
    // At start-up the value held here wins and is pushed into Settings. The signal is connected
    // first, but the echo stops in set_mic_muted because the value is already equal.
    if (settings->is_mic_muted() != _mic_muted)
    {
        settings->set_mic_muted(_mic_muted);
    }
}

// --- Session ---

void Voice::start_voice(engine::Node* rig)
{
    // Taken before the first emit, since afterwards it is the only way to tell whether this node
    // still exists.
    const engine::NodeRef self(this);
    _rig = engine::ObjectRef<engine::Node>(rig);
    VoiceMic* mic = _mic.get();
    // Repeated calls to start_voice set the microphone up again only while it is not available.
    if (mic != nullptr && !mic->available())
    {
        mic->setup(this);
    }
    if (!_active)
    {
        _active = true;
        voice_active_changed.emit(true);
        if (self.get() == nullptr)
        {
            return;
        }
    }
    // Uses `_active` instead of true, because a handler of voice_active_changed may already have
    // called stop_voice.
    set_process(_active);
    // Both the reference and the pending owner are tested, so a second start_voice does not create
    // a second indicator. It is handed to the root in a deferred call, like the VoiceNet node.
    if (_indicator.get() == nullptr && _pending_indicator == nullptr && get_tree() != nullptr)
    {
        _pending_indicator = std::make_unique<VoiceIndicator>();
        _indicator = engine::ObjectRef<VoiceIndicator>(_pending_indicator.get());
        get_tree()->call_deferred(this, [this] {
            if (_pending_indicator != nullptr && get_tree() != nullptr)
            {
                get_tree()->root()->add_child(std::move(_pending_indicator));
            }
        });
    }
    if (mic != nullptr)
    {
        _permission_granted = mic->has_permission();
        const engine::EngineContext* context = get_tree() != nullptr ? get_tree()->context() : nullptr;
        // The system dialog is requested only on Android and only while permission is missing. The
        // state is read again right after the request; an answer that comes later is noticed by
        // _poll_permission.
        if (!_permission_granted && context != nullptr &&
            context->platform.has_feature(engine::FEATURE_ANDROID))
        {
            engine::log_info("VOICE_PERM: Mikrofon-Freigabe fehlt — fordere System-Dialog an (" +
                             mic->permission_state() + ")");
            mic->request_permission();
            _permission_granted = mic->has_permission();
        }
    }
    _update_indicator();
}

void Voice::stop_voice()
{
    if (!_active)
    {
        return;
    }
    const engine::NodeRef self(this);
    // Cleared before any signal goes out, so handlers see the session as ended, and a nested
    // stop_voice returns at once.
    _active = false;
    if (!_set_speaking(false))
    {
        return;
    }
    set_process(false);
    std::map<int64_t, engine::ObjectRef<VoiceSpeaker>> speakers;
    // The map is emptied before the speakers are freed, so `_speakers` holds no entry for a
    // speaker that is being deleted.
    speakers.swap(_speakers);
    for (auto& [id, ref] : speakers)
    {
        _free_speaker(ref.get());
    }
    voice_active_changed.emit(false);
    if (self.get() == nullptr)
    {
        return;
    }
    _update_indicator();
}

// --- Mute ---

void Voice::set_mic_muted(bool muted)
{
    // This equality test ends the loop between this service and Settings, each of which reports
    // its changes to the other.
    if (muted == _mic_muted)
    {
        return;
    }
    const engine::NodeRef self(this);
    _mic_muted = muted;
    if (VoiceMic* mic = _mic.get())
    {
        // Both the microphone's own backlog and the unsent samples are dropped, so sound captured
        // before the change is not sent after unmuting.
        mic->clear();
    }
    _send_buffer.clear();
    if (!_set_speaking(false))
    {
        return;
    }
    mic_muted_changed.emit(muted);
    if (self.get() == nullptr)
    {
        return;
    }
    if (auto* settings =
            get_tree() != nullptr ? get_tree()->get_service<Settings>(Settings::NODE_NAME) : nullptr;
        settings != nullptr && settings->is_mic_muted() != muted)
    {
        // Its echo voice_mute_changed(muted) finds the mute already equal.
        settings->set_mic_muted(muted);
        if (self.get() == nullptr)
        {
            return;
        }
    }
    _update_indicator();
}

bool Voice::toggle_mic_muted()
{
    set_mic_muted(!_mic_muted);
    return _mic_muted;
}

// Changes the list only when the state really differs, so it gains no duplicates, and a call
// without effect neither saves nor emits. Existing speakers are kept; _on_frame_received simply
// stops feeding them.
void Voice::mute_peer(int64_t peer_id, bool muted)
{
    const auto at = std::find(_muted_ids.begin(), _muted_ids.end(), peer_id);
    if (muted && at == _muted_ids.end())
    {
        _muted_ids.push_back(peer_id);
    }
    else if (!muted && at != _muted_ids.end())
    {
        _muted_ids.erase(at);
    }
    else
    {
        return;
    }
    // The result of saving is ignored: if it fails, the mute still applies in memory.
    if (_store.has_value())
    {
        (void)_store->save_muted_ids(muted_peer_ids());
    }
    peer_muted_changed.emit(peer_id, muted);
}

bool Voice::is_peer_muted(int64_t peer_id) const
{
    return std::find(_muted_ids.begin(), _muted_ids.end(), peer_id) != _muted_ids.end();
}

engine::Array Voice::muted_peer_ids() const
{
    engine::Array ids;
    for (int64_t id : _muted_ids)
    {
        ids.push_back(engine::Variant(id));
    }
    return ids;
}

// --- Permission ---

bool Voice::has_mic_permission() const
{
    const VoiceMic* mic = _mic.get();
    // Without a microphone node this answers true, so its absence is not reported as a missing
    // permission.
    return mic != nullptr ? mic->has_permission() : true;
}

bool Voice::request_mic_permission()
{
    VoiceMic* mic = _mic.get();
    if (mic == nullptr)
    {
        return _permission_granted;
    }
    mic->request_permission();
    _permission_granted = mic->has_permission();
    return _permission_granted;
}

// Asks for the permission at most once per PERMISSION_CHECK_MS, the first time at once, and emits
// permission_changed only when the answer differs from the stored one. This catches a grant or
// withdrawal made outside this class.
void Voice::_poll_permission()
{
    const int64_t now = _now_ms();
    if (_last_permission_poll_ms.has_value() && now - *_last_permission_poll_ms < PERMISSION_CHECK_MS)
    {
        return;
    }
    _last_permission_poll_ms = now;
    const bool granted = has_mic_permission();
    if (granted == _permission_granted)
    {
        return;
    }
    _permission_granted = granted;
    engine::log_info(engine::vformat("VOICE_PERM: Freigabe jetzt %s", granted ? "erteilt" : "entzogen"));
    permission_changed.emit(granted);
}

// --- Per frame ---

void Voice::_process(double delta)
{
    (void)delta;
    const engine::NodeRef self(this);
    _update_position();
    _poll_permission();
    if (self.get() == nullptr)
    {
        return;
    }
    if (_active && !_mic_muted)
    {
        // Runs before the hold check below, so a loud frame sent now extends the hold before it
        // can expire.
        _send_own_audio();
        if (self.get() == nullptr)
        {
            return;
        }
    }
    // Speaking ends at once on mute; otherwise it lasts until SPEAK_HOLD_MS after the last loud
    // frame, so short pauses between words do not make the state flicker.
    if (_mic_muted || (_speaking && _now_ms() >= _speak_hold_end_ms))
    {
        if (!_set_speaking(false))
        {
            return;
        }
    }
    if (VoiceNet* net = _net.get())
    {
        net->send_position(local_position);
    }
    ++_positions_handed;
    _last_position_handed = local_position;
    _sweep_stale();
    _update_indicator();
    _print_diag_when_due();
}

// Prefers the head camera under the rig's XR origin, then the viewport's current camera. If
// neither is found, the last known position stays in use.
void Voice::_update_position()
{
    if (engine::Node* rig = _rig.get())
    {
        engine::Node* origin = rig->find_child(NODE_XR_ORIGIN);
        auto* head = origin != nullptr ? origin->find_child<engine::Node3D>(NODE_HEAD_CAMERA) : nullptr;
        if (head != nullptr)
        {
            local_position = head->global_position();
            return;
        }
    }
    const engine::Viewport* view = engine::viewport_of(this);
    if (const engine::Camera3D* camera = view != nullptr ? view->get_camera_3d() : nullptr)
    {
        local_position = camera->global_position();
    }
}

void Voice::_send_own_audio()
{
    VoiceMic* mic = _mic.get();
    if (mic != nullptr && mic->available() && !_mic_muted)
    {
        const engine::PackedFloat32Array captured = mic->poll();
        if (!captured.empty())
        {
            // Captured audio is converted from the microphone's mix rate before it is buffered, so
            // `_send_buffer` holds 16 kHz mono samples throughout.
            const engine::PackedFloat32Array pcm = VoiceCodec::mono_to_16k(captured, mic->mix_rate());
            _send_buffer.insert(_send_buffer.end(), pcm.begin(), pcm.end());
        }
    }
    const engine::NodeRef self(this);
    size_t taken = 0;
    // Only whole frames leave the buffer. With two and a half frames waiting, two are processed
    // and the remaining half waits for later samples. `taken` marks the progress, so the buffer is
    // shifted once after the loop and not once per frame.
    while (_send_buffer.size() - taken >= static_cast<size_t>(VoiceCodec::FRAME_SAMPLES))
    {
        const std::span<const float> frame(_send_buffer.data() + taken, VoiceCodec::FRAME_SAMPLES);
        taken += VoiceCodec::FRAME_SAMPLES;
        const int64_t now = _now_ms();
        _local_level = block_rms(frame);
        // Loudness drives the speaking state only; quiet frames are encoded and sent as well.
        if (_local_level >= SPEAK_RMS)
        {
            _speak_hold_end_ms = now + SPEAK_HOLD_MS;
            if (!_set_speaking(true))
            {
                return;
            }
        }
        _diag_samples += VoiceCodec::FRAME_SAMPLES;
        const engine::PackedByteArray bytes = VoiceCodec::encode_frame(frame);
        if (bytes.empty())
        {
            // A frame that encodes to nothing is already counted in `taken`, so it is dropped, not
            // retried, and it leaves the send statistics alone.
            continue;
        }
        ++_diag_sent;
        _last_frame_bytes = static_cast<int64_t>(bytes.size());
        // The first frame has no predecessor and so gives no interval. Count, sum and sum of
        // squares are enough for diag_line to work out the jitter without storing each interval.
        if (_last_send_ms.has_value())
        {
            const double interval = static_cast<double>(now - *_last_send_ms);
            _last_interval_ms = static_cast<int64_t>(std::lround(interval));
            ++_ivl_count;
            _ivl_sum += interval;
            _ivl_sum_sq += interval * interval;
        }
        _last_send_ms = now;
        if (VoiceNet* net = _net.get())
        {
            net->send_frame(bytes);
        }
    }
    _send_buffer.erase(_send_buffer.begin(), _send_buffer.begin() + static_cast<std::ptrdiff_t>(taken));
}

// Emits speaking_changed only on a real change and returns whether this node survived the emit. On
// false the caller must return without touching a member.
bool Voice::_set_speaking(bool speaking)
{
    if (speaking == _speaking)
    {
        return true;
    }
    const engine::NodeRef self(this);
    _speaking = speaking;
    speaking_changed.emit(speaking);
    return self.get() != nullptr;
}

// Feeds samples into the same buffer as the microphone, so they are framed, measured and sent by
// the next _process while voice is active and unmuted. No resampling happens here: the input must
// already be 16 kHz mono.
void Voice::inject_local_pcm(std::span<const float> pcm_16k)
{
    _send_buffer.insert(_send_buffer.end(), pcm_16k.begin(), pcm_16k.end());
}

// Root mean square of the samples, 0 for an empty block. For 0.3 and -0.4 the squares add up to
// 0.25, the mean is 0.125 and the result about 0.354.
double Voice::block_rms(std::span<const float> pcm)
{
    if (pcm.empty())
    {
        return 0.0;
    }
    double sum = 0.0;
    for (float s : pcm)
    {
        sum += static_cast<double>(s) * static_cast<double>(s);
    }
    return std::sqrt(sum / static_cast<double>(pcm.size()));
}

// --- Speakers ---

VoiceSpeaker* Voice::speaker(int64_t peer_id) const
{
    const auto it = _speakers.find(peer_id);
    return it != _speakers.end() ? it->second.get() : nullptr;
}

// Counts live speakers only, so entries whose node has already gone do not use up the MAX_SPEAKERS
// limit.
size_t Voice::speaker_count() const
{
    return static_cast<size_t>(std::count_if(_speakers.begin(), _speakers.end(),
                                             [](const auto& e) { return e.second.get() != nullptr; }));
}

// Returns the peer's speaker, refreshing its last_seen_ms, or creates one. Null means that the
// limit is reached or the child could not be added, so callers must check.
VoiceSpeaker* Voice::_find_or_create(int64_t peer_id)
{
    const int64_t now = _now_ms();
    if (VoiceSpeaker* live = speaker(peer_id))
    {
        live->last_seen_ms = now;
        return live;
    }
    // Reached only without a live speaker, so this removes at most an entry whose node is gone.
    _speakers.erase(peer_id);
    if (speaker_count() >= MAX_SPEAKERS)
    {
        // One warning per period at the limit: frames arrive constantly and would otherwise flood
        // the log. The flag is cleared once there is room for a new speaker again.
        if (!_speaker_cap_logged)
        {
            _speaker_cap_logged = true;
            engine::log_warning(engine::vformat("Voice: mehr als %d Sprecher, Peer %d wird nicht abgespielt",
                                                static_cast<int64_t>(MAX_SPEAKERS), peer_id));
        }
        return nullptr;
    }
    _speaker_cap_logged = false;
    auto* created = static_cast<VoiceSpeaker*>(add_child(std::make_unique<VoiceSpeaker>(peer_id)));
    if (created == nullptr)
    {
        return nullptr;
    }
    created->last_seen_ms = now;
    _speakers[peer_id] = engine::ObjectRef<VoiceSpeaker>(created);
    return created;
}

// Accepts null. Callers take the entry out of `_speakers` first, because the node may be deleted
// before this returns.
void Voice::_free_speaker(VoiceSpeaker* speaker)
{
    if (speaker == nullptr)
    {
        return;
    }
    // Taken out at once, so a new speaker of the same id gets its exact name in this same frame.
    if (speaker->parent() == this)
    {
        std::unique_ptr<engine::Node> detached = remove_child(speaker);
        if (detached != nullptr)
        {
            return;  // deleted here
        }
    }
    speaker->queue_free();
}

void Voice::_sweep_stale()
{
    const int64_t now = _now_ms();
    for (auto it = _speakers.begin(); it != _speakers.end();)
    {
        VoiceSpeaker* live = it->second.get();
        // An age of exactly STALE_SPEAKER_MS is still kept. Entries whose node has gone are
        // removed too, and _free_speaker ignores their null pointer.
        if (live == nullptr || now - live->last_seen_ms > STALE_SPEAKER_MS)
        {
            // erase returns the next valid iterator, and the entry is gone before its node is
            // freed.
            it = _speakers.erase(it);
            _free_speaker(live);
        }
        else
        {
            ++it;
        }
    }
}

void Voice::_on_frame_received(int64_t speaker_id, int64_t seq, const engine::PackedByteArray& data)
{
    (void)seq;  // played in arrival order
    // Rejected before a speaker is looked up, so an unwanted frame neither creates a speaker nor
    // refreshes its timeout.
    if (!_active || speaker_id == _own_peer_id() || is_peer_muted(speaker_id))
    {
        return;
    }
    VoiceSpeaker* target = _find_or_create(speaker_id);
    if (target == nullptr)
    {
        return;
    }
    const engine::PackedFloat32Array pcm = VoiceCodec::decode_frame(data);
    target->push(pcm);
    voice_frame_played.emit(speaker_id, static_cast<int64_t>(pcm.size()));
}

void Voice::_on_state_received(const engine::Array& peers)
{
    const int64_t own = _own_peer_id();
    for (const engine::Variant& entry : peers)
    {
        const engine::Dictionary* record = entry.get_if<engine::Dictionary>();
        if (record == nullptr)
        {
            continue;
        }
        const WireInt id = read_wire_int(wire_field(*record, VoiceNet::KEY_ID));
        const engine::Vector3* pos = wire_field(*record, VoiceNet::KEY_POS).get_if<engine::Vector3>();
        // Entries without a valid id or position are skipped one by one, as is this player's own
        // entry; the rest of the list still applies.
        if (id.kind != WireNumber::OK || pos == nullptr || id.value == own)
        {
            continue;
        }
        // Being listed here also keeps a speaker alive, so a silent peer does not time out while
        // state messages go on naming it. Muted peers are not filtered out, so their position
        // stays current for when they are unmuted.
        if (VoiceSpeaker* target = _find_or_create(id.value))
        {
            target->set_voice_position(*pos);
            target->last_seen_ms = _now_ms();
        }
    }
}

void Voice::_on_peer_gone(int64_t peer_id)
{
    const auto it = _speakers.find(peer_id);
    if (it == _speakers.end())
    {
        return;
    }
    VoiceSpeaker* live = it->second.get();
    _speakers.erase(it);
    _free_speaker(live);
}

// --- Indicator and diagnostics ---

std::string_view Voice::indicator_state() const
{
    if (!_active)
    {
        return VoiceIndicator::STATE_HIDDEN;
    }
    if (!_permission_granted)
    {
        return VoiceIndicator::STATE_NOPERM;
    }
    if (_mic_muted)
    {
        return VoiceIndicator::STATE_MUTED;
    }
    return _speaking ? VoiceIndicator::STATE_SPEAKING : VoiceIndicator::STATE_SILENT;
}

void Voice::_update_indicator()
{
    // Skipped while the indicator still waits for its deferred add to the root; the next _process
    // after that sets the state.
    if (VoiceIndicator* shown = _indicator.get(); shown != nullptr && _pending_indicator == nullptr)
    {
        shown->set_state(indicator_state());
    }
}

std::string Voice::mic_state() const
{
    const VoiceMic* mic = _mic.get();
    return mic != nullptr && mic->capture_available() ? "available" : "unavailable";
}

std::string Voice::diag_line() const
{
    const VoiceMic* mic = _mic.get();
    double jitter = 0.0;
    if (_ivl_count > 0)
    {
        const double n = static_cast<double>(_ivl_count);
        const double mean = _ivl_sum / n;
        // Standard deviation of the send intervals. For 10 ms and 30 ms the mean is 20, the mean
        // square 500, and the square root of 500 - 400 gives 10 ms. The max guards against a tiny
        // negative value from rounding, whose root would be NaN.
        jitter = std::sqrt(std::max(0.0, _ivl_sum_sq / n - mean * mean));
    }
    int64_t speaker_drops = 0;
    for (const auto& [id, ref] : _speakers)
    {
        // Drops are summed over the speakers alive now, so the figure can fall when a speaker is
        // removed.
        if (const VoiceSpeaker* live = ref.get())
        {
            speaker_drops += live->dropped_frames;
        }
    }
    return engine::vformat("VOICE_DIAG rms=%.3f frames=%d sent=%d mic=%s perm=%s muted=%s ", _local_level,
                           _diag_samples, _diag_sent, mic_state(),
                           mic != nullptr ? mic->permission_state() : std::string("unsupported"),
                           _mic_muted ? "true" : "false") +
           engine::vformat("ivl=%dms want=%dms jit=%.1fms B/f=%d buf=%d cap_drop=%d spk_drop=%d",
                           _last_interval_ms, NOMINAL_FRAME_MS, jitter, _last_frame_bytes,
                           static_cast<int64_t>(_send_buffer.size()),
                           mic != nullptr ? mic->capture_discarded() : int64_t{0}, speaker_drops);
}

// Logs on the first call and then at most once per DIAG_INTERVAL_MS.
void Voice::_print_diag_when_due()
{
    const int64_t now = _now_ms();
    if (_last_diag_ms.has_value() && now - *_last_diag_ms < DIAG_INTERVAL_MS)
    {
        return;
    }
    _last_diag_ms = now;
    engine::log_info(diag_line());
    // Sample, send and jitter counters start afresh for each logged line. `_last_send_ms` is kept,
    // so the next frame's interval still reaches back to the last one sent before the reset.
    _diag_samples = 0;
    _diag_sent = 0;
    _ivl_count = 0;
    _ivl_sum = 0.0;
    _ivl_sum_sq = 0.0;
}

}  // namespace game
