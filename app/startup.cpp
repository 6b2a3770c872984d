// Start-up checks of the executable.
#include "app/startup.h"

#include "engine/core/log.h"
#include "engine/core/variant.h"

#include <cstdint>
#include <limits>

namespace engine {

// Turns a setting, a folder path and the platform's features into answers the start-up can act on,
// with each function independent of the others. A bad physics rate is survivable and falls back to
// the default, while a folder failure is handed back to the caller.
int physics_ticks_from_settings(const ProjectSettings& settings)
{
    const Variant value =
        settings.get(SETTING_PHYSICS_TICKS_PER_SECOND, Variant(int64_t{DEFAULT_PHYSICS_TICKS_PER_SECOND}));
    // Null when the variant holds another type, so neither a real 60.0 nor the text "60" is
    // converted.
    const int64_t* ticks = value.get_if<int64_t>();
    // Checked before narrowing: 2147483648 must not become a negative rate, nor 4294967297 a rate of 1.
    if (ticks == nullptr || *ticks < 1 || *ticks > std::numeric_limits<int>::max())
    {
        log_warning("Main: Ungültige Physikrate " + value.to_text() + " in " +
                    std::string(SETTING_PHYSICS_TICKS_PER_SECOND) + ", es bleibt bei " +
                    std::to_string(DEFAULT_PHYSICS_TICKS_PER_SECOND));
        return DEFAULT_PHYSICS_TICKS_PER_SECOND;
    }
    return static_cast<int>(*ticks);
}

IoResult prepare_user_data_dir(const std::string& dir)
{
    const IoResult made = make_dirs(dir);
    if (!made.ok)
    {
        // The cause from make_dirs() is kept at the end of the message.
        return IoResult{false, "Benutzerdatenordner " + dir + " ist nicht nutzbar: " + made.message};
    }
    return made;
}

bool terrain_lite_variant(const Platform& platform)
{
    return platform.has_feature(FEATURE_ANDROID);
}

}  // namespace engine
