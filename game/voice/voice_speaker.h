// VoiceSpeaker: one remote talker, played from a positional source at the talker's head.
#pragma once

#include "engine/core/object.h"
#include "engine/math/vector3.h"
#include "engine/scene/node_3d.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace engine {
class AudioStreamGenerator;
class AudioStreamPlayer3D;
}  // namespace engine

namespace game {

/// Plays the decoded frames of one peer from the node's world position. The voice service makes one per
/// peer id on demand, as its child named "Speaker_<id>", moves it to the positions the server reports and
/// frees it when the peer is gone, stale or the session ends; nothing in the speaker ends it.
///
/// The source, made when the node enters the tree: a generator stream at the mixer's rate holding 0.25 s
/// (about six frames at 48 kHz), played by a positional player `Player` (unit size 12 m, silent beyond
/// 35 m, bus "Master", so the voice volume setting does not change how loud other players are). It starts
/// with the first push. A frame is queued whole or not at all: a backlog beyond the buffer is dropped
/// frame by frame and counted.
class VoiceSpeaker : public engine::Node3D
{
public:
    static constexpr std::string_view NAME_PREFIX = "Speaker_";
    static constexpr std::string_view PLAYER_NAME = "Player";
    static constexpr double GENERATOR_BUFFER_S = 0.25;
    static constexpr double UNIT_SIZE_M = 12.0;
    /// The relay radius (VoiceNet::VOICE_RANGE_M) plus 5 m.
    static constexpr double MAX_DISTANCE_M = 35.0;
    static constexpr int DEFAULT_OUTPUT_RATE = 48000;

    explicit VoiceSpeaker(int64_t peer_id = 0);
    ~VoiceSpeaker() override;

    /// "Speaker_<id>" in decimal, a negative id with its minus sign.
    [[nodiscard]] static std::string node_name_for(int64_t peer_id);

    int64_t peer_id = 0;
    /// Frames queued for playback.
    int64_t pushed_frames = 0;
    /// Frames thrown away: no room in the buffer, or no playback to take them.
    int64_t dropped_frames = 0;
    /// Tree-clock milliseconds of the last frame or state entry of this peer; set by the voice service.
    int64_t last_seen_ms = 0;

    /// Puts the speaker (and its sound) at `pos`, world metres.
    void set_voice_position(const engine::Vector3& pos);
    /// Queues one decoded frame of 16 kHz mono: nothing for an empty block; starts the player when it is
    /// stopped; queues the frame converted to the output rate when it fits whole, else counts a drop.
    void push(std::span<const float> pcm_16k);

    /// The output rate (48000 until the node enters a tree, then the mixer's).
    [[nodiscard]] int output_rate() const { return _output_rate; }
    /// The positional player, or null before the node entered a tree.
    [[nodiscard]] engine::AudioStreamPlayer3D* player() const;

protected:
    void _enter_tree() override;

private:
    int _output_rate = DEFAULT_OUTPUT_RATE;
    std::shared_ptr<engine::AudioStreamGenerator> _stream;
    engine::ObjectRef<engine::AudioStreamPlayer3D> _player;
};

}  // namespace game
