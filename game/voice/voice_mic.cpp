/*
 * Builds a microphone capture chain on the engine's audio server and reports on it and on the
 * Android recording permission. Sound runs from the microphone stream through a player onto the
 * capture bus, where the effect held in _capture buffers it until poll fetches it and mixes it
 * down. That pointer doubles as the mark that setup is done: until then poll returns nothing and
 * the capture figures are zero. The permission methods do not touch the chain and depend only on
 * this node's own tree.
 */
#include "game/voice/voice_mic.h"

#include "engine/audio/audio_effect_capture.h"
#include "engine/audio/audio_server.h"
#include "engine/audio/audio_stream_microphone.h"
#include "engine/audio/audio_stream_player.h"
#include "engine/core/engine_context.h"
#include "engine/core/log.h"
#include "engine/core/platform.h"
#include "engine/core/scene_tree.h"
#include "engine/core/text_format.h"
#include "engine/scene/display_info.h"
#include "game/player/settings.h"

#include <utility>
#include <vector>

namespace game {

VoiceMic::VoiceMic()
    : engine::Node(NODE_NAME)
{
}

VoiceMic::~VoiceMic() = default;

void VoiceMic::setup(engine::Node* parent)
{
    if (available())
    {
        return;
    }
    // A given parent supplies both the tree and the place for the player, so this node's own tree
    // is not consulted in that case.
    engine::Node* owner = parent != nullptr ? parent : this;
    engine::SceneTree* tree = owner->get_tree();
    if (tree == nullptr)
    {
        return;
    }
    engine::AudioServer& audio = engine::AudioServer::of(*tree);
    // A negative index means that no bus has this name yet. The new bus is then the last one: with
    // one bus before, its index is 2 - 1 = 1. Mute and volume are set again even on a bus that
    // already existed.
    int bus = audio.get_bus_index(CAPTURE_BUS);
    if (bus < 0)
    {
        audio.add_bus();
        bus = audio.get_bus_count() - 1;
        audio.set_bus_name(bus, CAPTURE_BUS);
    }
    audio.set_bus_mute(bus, true);
    audio.set_bus_volume_db(bus, CAPTURE_BUS_DB);
    _mix_rate = audio.get_mix_rate();
    auto capture = std::make_shared<engine::AudioEffectCapture>();
    capture->set_buffer_length(CAPTURE_BUFFER_S);
    audio.add_bus_effect(bus, capture);
    // From here on available() is true, so a repeated setup stops at its first check instead of
    // adding a second effect and player.
    _capture = std::move(capture);
    auto* player = owner->create_child<engine::AudioStreamPlayer>(PLAYER_NAME);
    player->set_stream(std::make_shared<engine::AudioStreamMicrophone>());
    player->set_bus(CAPTURE_BUS);
    player->play();
    _player = engine::ObjectRef<engine::AudioStreamPlayer>(player);
}

engine::PackedFloat32Array VoiceMic::poll()
{
    engine::PackedFloat32Array mono;
    if (_capture == nullptr)
    {
        return mono;
    }
    const std::vector<engine::AudioFrame> frames = _capture->get_buffer(_capture->get_frames_available());
    mono.reserve(frames.size());
    for (const engine::AudioFrame& f : frames)
    {
        // The mean keeps the level in range: two channels at 1.0 give 1.0, where a plain sum would
        // give 2.0.
        mono.push_back((f.left + f.right) * 0.5f);
    }
    return mono;
}

void VoiceMic::clear()
{
    if (_capture != nullptr)
    {
        _capture->clear_buffer();
    }
}

bool VoiceMic::_on_android() const
{
    // Outside a tree, or without a context, the answer is false, so permission_state then says
    // "unsupported" and request_permission returns true without asking.
    const engine::SceneTree* tree = get_tree();
    const engine::EngineContext* context = tree != nullptr ? tree->context() : nullptr;
    return context != nullptr && context->platform.has_feature(engine::FEATURE_ANDROID);
}

bool VoiceMic::has_permission() const
{
    return Settings::mic_permission_granted_in(get_tree());
}

std::string VoiceMic::permission_state() const
{
    if (!_on_android())
    {
        return "unsupported";
    }
    return has_permission() ? "granted" : "denied";
}

bool VoiceMic::request_permission()
{
    if (!_on_android() || has_permission())
    {
        return true;
    }
    // _on_android() has just returned true, which it does only with a tree and a context, so
    // neither is checked again.
    engine::SceneTree* tree = get_tree();
    engine::Platform& platform = tree->context()->platform;
    // The answer may come before request() returns; only a grant given at once means nothing was asked.
    // The flag is shared, so a late answer after this node is gone writes nowhere harmful. The platform
    // offers no request of all declared permissions, so there is no second way to ask.
    auto granted_at_once = std::make_shared<bool>(false);
    const std::string permission(ANDROID_MIC_PERMISSION);
    platform.permissions().request(permission,
                                   [granted_at_once](bool granted) { *granted_at_once = granted; });
    const bool dispatched = !*granted_at_once;
    // Read afresh instead of taken from the callback's flag: while the user has yet to answer this
    // is false, and the caller has to query again later.
    const bool granted = has_permission();
    engine::log_info(engine::vformat("VOICE_PERM: Anfrage %s (dispatch=%s, granted=%s)", permission,
                                     dispatched ? "true" : "false", granted ? "true" : "false"));
    return granted;
}

bool VoiceMic::capture_available() const
{
    engine::SceneTree* tree = get_tree();
    if (!available() || tree == nullptr)
    {
        return false;
    }
    return engine::DisplayInfo::of(*tree).has_display() && !engine::AudioServer::of(*tree).is_silent_device();
}

int64_t VoiceMic::capture_discarded() const
{
    return _capture != nullptr ? _capture->get_discarded_frames() : 0;
}

double VoiceMic::capture_buffer_length() const
{
    return _capture != nullptr ? _capture->get_buffer_length() : 0.0;
}

bool VoiceMic::self_output_muted() const
{
    engine::SceneTree* tree = get_tree();
    if (tree == nullptr)
    {
        return false;
    }
    const engine::AudioServer& audio = engine::AudioServer::of(*tree);
    // The live bus is inspected, not this node's setup state, so a later change to its mute or
    // volume shows up here.
    const int bus = audio.get_bus_index(CAPTURE_BUS);
    return bus >= 0 && audio.is_bus_mute(bus) && audio.get_bus_volume_db(bus) <= CAPTURE_BUS_DB;
}

}  // namespace game
