// AudioFrame (one stereo sample pair) and the decibel conversions the audio module shares.
#pragma once

#include <algorithm>
#include <cmath>

namespace engine {

/// One stereo sample pair, full scale ±1.0.
struct AudioFrame
{
    float left = 0.0f;
    float right = 0.0f;
};

/// The quietest level the mixer distinguishes; at or below it a gain counts as silence.
inline constexpr double SILENCE_DB = -80.0;

/// 10^(db / 20); SILENCE_DB and below give 0.
inline double db_to_linear(double db)
{
    return db <= SILENCE_DB ? 0.0 : std::pow(10.0, db / 20.0);
}

/// 20 · log10(linear); 0 and below give SILENCE_DB.
inline double linear_to_db(double linear)
{
    return linear <= 0.0 ? SILENCE_DB : std::max(SILENCE_DB, 20.0 * std::log10(linear));
}

}  // namespace engine
