// load_project_settings_overrides: config file sections and keys joined into setting names.
#include "engine/io/project_settings_file.h"

#include "engine/core/log.h"
#include "engine/core/project_settings.h"
#include "engine/io/config_file.h"

namespace engine {

// Copies a config file's values into the settings, one set() call per key, and counts those taken
// and refused. A missing file counts as success, while an unreadable one returns with a warning
// before any setting is touched.
ProjectSettingsLoadResult load_project_settings_overrides(ProjectSettings& settings, const std::string& path)
{
    ProjectSettingsLoadResult result;
    ConfigFile file;
    const ConfigLoadResult loaded = file.load(path);
    if (loaded.missing)
    {
        result.ok = true;
        result.missing = true;
        return result;
    }
    if (!loaded.ok)
    {
        result.message = loaded.message;
        result.kept_aside_path = loaded.kept_aside_path;
        log_warning("ProjectSettings: Einstellungsdatei nicht lesbar: " + path + " (" + loaded.message + ")");
        return result;
    }
    for (const std::string& section : file.get_sections())
    {
        for (const std::string& key : file.get_section_keys(section))
        {
            // Section "physics" with key "ticks_per_second" gives "physics/ticks_per_second"; an
            // empty section adds no leading slash.
            const std::string name = section.empty() ? key : section + "/" + key;
            if (settings.set(name, file.get_value(section, key)))
            {
                ++result.applied;
            }
            else
            {
                ++result.rejected;
            }
        }
    }
    // Refused keys do not make the load fail; callers see them only in rejected.
    result.ok = true;
    return result;
}

}  // namespace engine
