// Loading ProjectSettings overrides from a sectioned config file.
#pragma once

#include <string>

namespace engine {

class ProjectSettings;

/// Outcome of load_project_settings_overrides().
struct ProjectSettingsLoadResult
{
    bool ok = false;              ///< true when the file was read (or is missing)
    bool missing = false;         ///< no file at the path; nothing applied
    std::string message;          ///< what went wrong, when not ok
    std::string kept_aside_path;  ///< where an unreadable file was moved, when not ok
    size_t applied = 0;           ///< overrides taken
    size_t rejected = 0;          ///< overrides refused (type differs from the default)
};

/// Reads the config file at `path` and overrides one setting per key: section "veltrane", key "master_host"
/// overrides "veltrane/master_host"; keys may hold '/' themselves (section "physics", key
/// "ticks_per_second"), and keys before any section are taken as whole names. A missing file is fine.
/// An unreadable file is kept aside by the config reader, reported, and every setting keeps its value.
ProjectSettingsLoadResult load_project_settings_overrides(ProjectSettings& settings, const std::string& path);

}  // namespace engine
