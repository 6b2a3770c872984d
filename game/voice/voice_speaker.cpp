/*
 * Plays one peer's decoded voice from a point in the world. Entering the tree creates a generator
 * stream and a positional child player; push then starts that player if needed, converts each
 * block to the output rate and queues it on the current playback. Every non-empty push raises
 * exactly one of the two counters.
 */
#include "game/voice/voice_speaker.h"

#include "engine/audio/audio_server.h"
#include "engine/audio/audio_stream_generator.h"
#include "engine/audio/audio_stream_player_3d.h"
#include "engine/core/scene_tree.h"
#include "game/voice/voice_codec.h"

#include <vector>

namespace game {

VoiceSpeaker::VoiceSpeaker(int64_t id)
    : peer_id(id)
{
    set_name(node_name_for(id));
}

VoiceSpeaker::~VoiceSpeaker() = default;

std::string VoiceSpeaker::node_name_for(int64_t id)
{
    return std::string(NAME_PREFIX) + std::to_string(id);
}

engine::AudioStreamPlayer3D* VoiceSpeaker::player() const
{
    return _player.get();
}

void VoiceSpeaker::_enter_tree()
{
    // Entering a tree again keeps the existing player, stream and rate. The rate has to stay the
    // one the generator was given, because push converts to it.
    if (_player.get() != nullptr)
    {
        return;
    }
    _output_rate = engine::AudioServer::of(*get_tree()).get_mix_rate();
    _stream = std::make_shared<engine::AudioStreamGenerator>();
    _stream->set_mix_rate(_output_rate);
    _stream->set_buffer_length(GENERATOR_BUFFER_S);
    auto* player = create_child<engine::AudioStreamPlayer3D>(PLAYER_NAME);
    player->set_stream(_stream);
    player->set_unit_size(UNIT_SIZE_M);
    player->set_max_distance(MAX_DISTANCE_M);
    player->set_bus(engine::AudioServer::MASTER_BUS);
    _player = engine::ObjectRef<engine::AudioStreamPlayer3D>(player);
}

void VoiceSpeaker::set_voice_position(const engine::Vector3& pos)
{
    // The player is a child node, so it moves along.
    set_global_position(pos);
}

void VoiceSpeaker::push(std::span<const float> pcm_16k)
{
    if (pcm_16k.empty())
    {
        return;
    }
    engine::AudioStreamPlayer3D* player = _player.get();
    if (player != nullptr && !player->is_playing())
    {
        player->play();
    }
    // A new play makes a new playback, so the handle is taken afresh each time.
    const std::shared_ptr<engine::AudioStreamPlayback> any =
        player != nullptr ? player->get_stream_playback() : nullptr;
    // Also null when there is no player or playback. The shared pointer above keeps the object
    // alive while this raw one is used.
    auto* playback = dynamic_cast<engine::AudioStreamGeneratorPlayback*>(any.get());
    if (playback == nullptr)
    {
        ++dropped_frames;
        return;
    }
    const std::vector<engine::AudioFrame> frames = VoiceCodec::from_16k(pcm_16k, _output_rate);
    // The room is checked first, so a frame that does not fit is never offered to the buffer.
    if (playback->can_push_buffer(static_cast<int>(frames.size())) && playback->push_buffer(frames))
    {
        ++pushed_frames;
    }
    else
    {
        ++dropped_frames;
    }
}

}  // namespace game
