#include "game/weapons/loadout_store.h"

#include "engine/core/log.h"
#include "engine/core/string_utils.h"

#include <algorithm>

namespace game {

engine::Dictionary LoadoutStore::_map;

namespace {

std::string weapon_id(const engine::Variant& v)
{
    return engine::to_lower_ascii(engine::strip_edges(v.as_string("")));
}

bool valid_id(std::string_view id)
{
    return !id.empty() && std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    });
}

}  // namespace

bool LoadoutStore::set_map_loadout(const engine::Variant& block)
{
    _map.clear();
    const auto* d = block.get_if<engine::Dictionary>();
    if (d == nullptr)
    {
        return false;
    }
    const std::string primary = weapon_id(d->get("primary", ""));
    const std::string secondary = weapon_id(d->get("secondary", ""));
    if (d->get("mode", "").as_string("") != "fixed" || !valid_id(primary) ||
        (!secondary.empty() && !valid_id(secondary)))
    {
        engine::log_warning("LoadoutStore: Map-Loadout abgelehnt");
        return false;
    }
    engine::Dictionary attachments;
    if (const engine::Variant* a = d->find("attachments"))
    {
        if (const auto* ad = a->get_if<engine::Dictionary>())
        {
            for (const auto& [key, value] : *ad)
            {
                const std::string id = weapon_id(key);
                if ((id == primary || id == secondary) && value.type() == engine::Variant::Type::STRING)
                {
                    attachments.set(id, value);
                }
            }
        }
    }
    _map = engine::Dictionary{{"primary", primary}, {"secondary", secondary}, {"attachments", attachments}};
    return true;
}

void LoadoutStore::clear_map_loadout()
{
    _map.clear();
}

engine::Dictionary LoadoutStore::map_loadout()
{
    return _map;
}

std::string LoadoutStore::map_loadout_text()
{
    if (_map.empty())
    {
        return "";
    }
    const std::string secondary = _map.get("secondary", "").as_string("");
    return "Festes Loadout: " + _map.get("primary", "").as_string("") + " · " +
           (secondary.empty() ? std::string("keine Sekundärwaffe") : secondary);
}

void LoadoutStore::refresh()
{
    // No loadout file yet: the defaults stand for the player's choice.
}

std::string LoadoutStore::primary()
{
    return _map.empty() ? std::string(DEFAULT_PRIMARY) : _map.get("primary", "").as_string("");
}

std::string LoadoutStore::secondary()
{
    return _map.empty() ? std::string(DEFAULT_SECONDARY) : _map.get("secondary", "").as_string("");
}

std::string LoadoutStore::description()
{
    const std::string s = secondary();
    return "primär=" + primary() + ", sekundär=" + (s.empty() ? std::string("keine") : s);
}

}  // namespace game
