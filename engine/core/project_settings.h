// ProjectSettings: named settings with defaults registered in code and overrides on top.
#pragma once

#include "engine/core/variant.h"

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace engine {

inline constexpr std::string_view SETTING_PHYSICS_TICKS_PER_SECOND = "physics/ticks_per_second";
inline constexpr int64_t DEFAULT_PHYSICS_TICKS_PER_SECOND = 60;

/// Named settings ("physics/ticks_per_second", "veltrane/master_host"). Each has an optional default set in
/// code and an optional override (from a config file or code); get() prefers the override.
///
/// A setting whose default is not nil only takes overrides of the same Variant type, so a config file
/// cannot turn an integer into a string (or into a real: INT and FLOAT differ). Names are listed in the
/// order they first appeared. Main thread only.
class ProjectSettings
{
public:
    /// Holds the engine's own defaults (register_engine_defaults()); the game adds its own.
    ProjectSettings();

    /// Registers or replaces the default of `name`. An existing override stays unless its type differs from
    /// the new default (then it is dropped with a warning).
    void set_default(std::string_view name, Variant value);
    /// Overrides `name`. False (with a warning, nothing changed) when the value's type differs from a non-nil
    /// default. A name without a default is added.
    bool set(std::string_view name, Variant value);
    /// Applies each STRING key -> value of the dictionary with set(); returns how many were taken.
    /// Keys that are not strings are skipped with a warning.
    size_t apply_overrides(const Dictionary& name_to_value);
    /// Drops the override of `name`, so get() returns the default again.
    void clear_override(std::string_view name);

    /// The override, else the default, else `fallback`.
    [[nodiscard]] Variant get(std::string_view name, const Variant& fallback = {}) const;
    /// True when `name` has a default or an override.
    [[nodiscard]] bool has(std::string_view name) const;
    [[nodiscard]] bool is_overridden(std::string_view name) const;
    /// The default of `name`; nil when it has none.
    [[nodiscard]] Variant get_default(std::string_view name) const;
    /// Every known name in first-seen order.
    [[nodiscard]] std::vector<std::string> names() const;

    /// Registers the engine's defaults (physics ticks per second).
    void register_engine_defaults();

private:
    struct Entry
    {
        std::string name;
        Variant default_value;
        Variant override_value;
        bool has_override = false;
    };

    [[nodiscard]] const Entry* _find(std::string_view name) const;
    Entry& _find_or_add(std::string_view name);

    std::vector<Entry> _entries;
    std::unordered_map<std::string, size_t> _index;
};

}  // namespace engine
