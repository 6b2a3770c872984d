// ProjectSettings: default and override storage, type-checked overrides, engine defaults.
#include "engine/core/project_settings.h"

#include "engine/core/log.h"

namespace engine {

// Keeps each setting as an entry with a default and an override, and lets the override win on
// reading. Entries sit in a vector in first-seen order, and a hash map leads from the name to the
// position. Entries are never removed, only emptied, so stored positions stay valid. The type rule
// is enforced from both sides: set() refuses a mismatching override, and set_default() drops one
// that came first.
ProjectSettings::ProjectSettings()
{
    register_engine_defaults();
}

void ProjectSettings::register_engine_defaults()
{
    set_default(SETTING_PHYSICS_TICKS_PER_SECOND, DEFAULT_PHYSICS_TICKS_PER_SECOND);
}

void ProjectSettings::set_default(std::string_view name, Variant value)
{
    Entry& entry = _find_or_add(name);
    // An override read before its default was registered must still obey the type rule.
    if (entry.has_override && !value.is_nil() && entry.override_value.type() != value.type())
    {
        log_warning("ProjectSettings: Falscher Typ für " + entry.name + ": " +
                    std::string(Variant::type_name(entry.override_value.type())) + " statt " +
                    std::string(Variant::type_name(value.type())));
        entry.override_value = Variant();
        entry.has_override = false;
    }
    // Stored last, because the check above still needs the value's type. A nil value takes the
    // default away and with it the type rule, and an existing override then stays whatever its
    // type.
    entry.default_value = std::move(value);
}

bool ProjectSettings::set(std::string_view name, Variant value)
{
    // Checked before _find_or_add(), so a refused value changes nothing. An unknown name has no
    // type to match and passes.
    if (const Entry* existing = _find(name))
    {
        const Variant::Type expected = existing->default_value.type();
        // Nil is a type of its own here, so a nil value is refused where a non-nil default exists;
        // clear_override() is the way back to the default.
        if (expected != Variant::Type::NIL && value.type() != expected)
        {
            log_warning("ProjectSettings: Falscher Typ für " + std::string(name) + ": " +
                        std::string(Variant::type_name(value.type())) + " statt " +
                        std::string(Variant::type_name(expected)));
            return false;
        }
    }
    Entry& entry = _find_or_add(name);
    entry.override_value = std::move(value);
    // A separate flag lets nil count as an override: for a name without a default, get() then
    // returns nil and not the fallback.
    entry.has_override = true;
    return true;
}

size_t ProjectSettings::apply_overrides(const Dictionary& name_to_value)
{
    size_t applied = 0;
    for (const auto& [key, value] : name_to_value)
    {
        const std::string* name = key.get_if<std::string>();
        if (name == nullptr)
        {
            log_warning("ProjectSettings: Name ist kein Text: " + key.to_text());
            continue;
        }
        // Each pair stands alone: a refused one neither stops the loop nor undoes earlier ones.
        // Three pairs with one non-string key and one wrong type return 1.
        if (set(*name, value))
        {
            ++applied;
        }
    }
    return applied;
}

void ProjectSettings::clear_override(std::string_view name)
{
    // Looks up without adding, so clearing an unknown name does not create an entry.
    const auto it = _index.find(std::string(name));
    if (it != _index.end())
    {
        // The entry itself stays. Erasing it would shift later entries away from their indexed
        // positions, and a later set() reuses the same place in names().
        Entry& entry = _entries[it->second];
        entry.override_value = Variant();
        entry.has_override = false;
    }
}

Variant ProjectSettings::get(std::string_view name, const Variant& fallback) const
{
    const Entry* entry = _find(name);
    if (entry == nullptr)
    {
        return fallback;
    }
    if (entry->has_override)
    {
        return entry->override_value;
    }
    // An entry whose override was cleared and that never had a default is as good as absent.
    return entry->default_value.is_nil() ? fallback : entry->default_value;
}

bool ProjectSettings::has(std::string_view name) const
{
    const Entry* entry = _find(name);
    return entry != nullptr && (entry->has_override || !entry->default_value.is_nil());
}

bool ProjectSettings::is_overridden(std::string_view name) const
{
    const Entry* entry = _find(name);
    return entry != nullptr && entry->has_override;
}

Variant ProjectSettings::get_default(std::string_view name) const
{
    const Entry* entry = _find(name);
    return entry == nullptr ? Variant() : entry->default_value;
}

std::vector<std::string> ProjectSettings::names() const
{
    std::vector<std::string> out;
    out.reserve(_entries.size());
    for (const Entry& entry : _entries)
    {
        // Skips emptied entries by the same test as has(), so the two agree.
        if (entry.has_override || !entry.default_value.is_nil())
        {
            out.push_back(entry.name);
        }
    }
    return out;
}

const ProjectSettings::Entry* ProjectSettings::_find(std::string_view name) const
{
    const auto it = _index.find(std::string(name));
    // The pointer leads into the vector and holds only until _find_or_add() appends, which may
    // move the entries.
    return it == _index.end() ? nullptr : &_entries[it->second];
}

ProjectSettings::Entry& ProjectSettings::_find_or_add(std::string_view name)
{
    // The size before the append is the position the new entry will get: with three entries a new
    // name maps to 3 and lands in _entries[3]. For a known name the map keeps its old position and
    // the size is ignored.
    const auto [it, inserted] = _index.try_emplace(std::string(name), _entries.size());
    if (inserted)
    {
        _entries.push_back(Entry{std::string(name), Variant(), Variant(), false});
    }
    return _entries[it->second];
}

}  // namespace engine
