// The generated sounds: shaped noise and tones encoded as Ogg Vorbis (and three WAV files for the hub).
#pragma once

#include "tools/gen_world_library/package_writer.h"

#include <string>
#include <vector>

namespace tools {

inline constexpr int SOUND_RATE = 44100;

/// What a sound is made of; the name (file name without folder and extension) picks the recipe.
enum class SoundKind
{
    GUNSHOT,
    MG_SHOT,
    ACTION,
    IMPACT,
    EXPLOSION,
    FLYBY,
};

/// The samples (mono, −1..1) of a sound.
[[nodiscard]] std::vector<float> synth_sound(SoundKind kind, const std::string& name);
/// An Ogg Vorbis file of the samples; the stream's serial number comes from `name`, so the same sound gives
/// the same bytes. Empty on failure.
[[nodiscard]] std::string encode_ogg(const std::vector<float>& samples, const std::string& name);
/// A 16-bit PCM WAV file of the samples.
[[nodiscard]] std::string encode_wav(const std::vector<float>& samples);

/// Adds every sound: the definitions' `sound_paths` (read from the weapon data folder), the actions,
/// impacts, explosions and fly-bys the game names, and the hub's WAV files.
void add_sounds(PackageWriter& writer, const std::string& weapons_dir, std::vector<std::string>& errors);

}  // namespace tools
