// VoiceMic: what other subsystems need of the microphone capture (its Android permission name).
#pragma once

#include <string_view>

namespace game {

/// The microphone capture of the voice chat. Only its permission name lives here so far; the settings
/// service asks for exactly this permission and tests for it under this name.
class VoiceMic
{
public:
    /// The Android permission the microphone capture needs.
    static constexpr std::string_view ANDROID_MIC_PERMISSION = "android.permission.RECORD_AUDIO";
};

}  // namespace game
