// WeaponAmmo: the action table, the firing cycle per model and the clamped snapshot reader.
#include "game/weapons/weapon_ammo.h"

#include "engine/core/text_format.h"

#include <algorithm>
#include <limits>

namespace game {

namespace {

// Keeps a weapon's ammunition as a few integers and lets hand actions, shots and snapshots change
// them. State enters through `fresh`, directly or from `from_block`, or through `load_snapshot`;
// `apply` then moves rounds between hand, magazine and chamber, and `try_fire` spends them once
// `can_fire` agrees. In `_mag` and `_held`, -1 means nothing is there while 0 is an empty
// magazine, so the two must not be mixed up. Each refusal returns before the first write, which is
// what keeps a refused action free of side effects.
int32_t clamp_to(int64_t value, int32_t lo, int32_t hi)
{
    return static_cast<int32_t>(std::clamp<int64_t>(value, lo, hi));
}

/// Wire integers are 64 bits wide; saturate them to the 32-bit state first so a huge value can never wrap
/// into a small one before it is clamped to its field.
int64_t saturate32(int64_t value)
{
    // Example: 4294967297 cast straight to 32 bits would become 1; saturated it is 2147483647,
    // which the field clamp then turns into 250.
    return std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                               std::numeric_limits<int32_t>::max());
}

}  // namespace

WeaponAmmo::WeaponAmmo() = default;

bool WeaponAmmo::is_valid_model(std::string_view model)
{
    return std::find(MODELS.begin(), MODELS.end(), model) != MODELS.end();
}

WeaponAmmo WeaponAmmo::fresh(int64_t mag_size, int64_t reserve, std::string_view model, bool cover_feed)
{
    WeaponAmmo ammo;
    // The model is settled first because the cover flag, the chamber and the shape of the reserve
    // all depend on it.
    ammo._model = is_valid_model(model) ? std::string(model) : std::string(MODEL_BOLT);
    ammo._cover_feed = cover_feed && ammo._model == MODEL_AUTO;
    ammo._mag_size = clamp_to(mag_size, 1, MAX_MAG);
    ammo._reserve_max = clamp_to(reserve, 0, MAX_RESERVE);
    ammo._mag = ammo._mag_size;
    // For "breech" this field counts spent shells, so a full weapon starts at 0 and its live
    // rounds are all in `_mag`.
    ammo._chamber = ammo._model == MODEL_BREECH ? CH_EMPTY : CH_LIVE;
    ammo._bolt = 0;
    ammo._cover = 0;
    ammo._held = -1;
    if (ammo.is_single())
    {
        // Single feed stores one entry, the number of cartridges; the other models store one entry
        // per magazine, holding its rounds. Reserve 4 with magazines of 30 gives {30, 30, 30, 30},
        // while 4 spare cartridges give {4}.
        ammo._reserve = {ammo._reserve_max};
    }
    else
    {
        ammo._reserve.assign(static_cast<size_t>(ammo._reserve_max), ammo._mag_size);
    }
    return ammo;
}

WeaponAmmo WeaponAmmo::from_block(const engine::Dictionary& block)
{
    const int64_t mag_size = block.get("mag_size", 5).as_int(5);
    int64_t reserve = 4;
    if (const engine::Variant* rounds = block.find("reserve_rounds"))
    {
        reserve = rounds->as_int(4);
    }
    else if (const engine::Variant* mags = block.find("reserve_mags"))
    {
        reserve = mags->as_int(4);
    }
    const std::string model = block.get("model", std::string(MODEL_BOLT)).as_string(MODEL_BOLT);
    const bool cover = block.get("cover", false).as_bool(false);
    return fresh(mag_size, reserve, model, cover);
}

bool WeaponAmmo::is_single() const
{
    return _model == MODEL_PUMP || _model == MODEL_BREECH;
}

// Compares the name with each action in turn; a name that matches none falls through to the
// formatted refusal at the end. "sync" is accepted without changing anything.
std::string WeaponAmmo::apply(std::string_view action)
{
    if (action == "pouch_take")
    {
        if (_held >= 0)
        {
            return "Hand hält schon etwas";
        }
        _held = is_single() ? 1 : _mag_size;
        return "";
    }
    if (action == "pouch_stow")
    {
        if (_held < 0)
        {
            return "nichts in der Hand";
        }
        _held = -1;
        return "";
    }
    if (action == "mag_remove")
    {
        return _apply_mag_remove();
    }
    if (action == "mag_insert")
    {
        return _apply_mag_insert();
    }
    // Has the same effect on the state as "pouch_stow": only the hand is cleared.
    if (action == "mag_drop")
    {
        if (_held < 0)
        {
            return "nichts in der Hand";
        }
        _held = -1;
        return "";
    }
    if (action == "bolt_open")
    {
        if (_bolt == 1)
        {
            return "Verschluss schon offen";
        }
        // Opening throws out whatever the chamber held, a live cartridge too; for "breech" every spent shell.
        _bolt = 1;
        _chamber = CH_EMPTY;
        return "";
    }
    if (action == "bolt_close")
    {
        if (_bolt == 0)
        {
            return "Verschluss schon geschlossen";
        }
        _bolt = 0;
        // Closing feeds one round: `_mag` 5 with an empty chamber becomes 4 and a live chamber.
        // With `_mag` at 0 or -1 the bolt closes on an empty chamber. The chamber test matters
        // after a snapshot that has an open bolt and a filled chamber, where feeding would
        // overwrite that cartridge.
        if (_model != MODEL_BREECH && _mag > 0 && _chamber == CH_EMPTY)
        {
            _mag -= 1;
            _chamber = CH_LIVE;
        }
        return "";
    }
    if (action == "cover_open")
    {
        if (!_cover_feed)
        {
            return "kein Zuführdeckel";
        }
        if (_cover == 1)
        {
            return "Deckel schon auf";
        }
        _cover = 1;
        return "";
    }
    if (action == "cover_close")
    {
        if (!_cover_feed)
        {
            return "kein Zuführdeckel";
        }
        if (_cover == 0)
        {
            return "Deckel schon zu";
        }
        _cover = 0;
        return "";
    }
    if (action == "sync")
    {
        return "";
    }
    return engine::vformat("unbekannte Aktion '%s'", std::string(action));
}

std::string WeaponAmmo::_apply_mag_remove()
{
    if (_held >= 0)
    {
        return "Hand hält schon etwas";
    }
    if (_model == MODEL_PUMP)
    {
        // The tube empties only through the action.
        return "Rohrmagazin wird durchs Repetieren entladen";
    }
    if (_model == MODEL_BREECH)
    {
        if (_bolt != 1)
        {
            return "Verschluss zu";
        }
        if (_mag <= 0)
        {
            return "nichts zu entladen";
        }
        _mag -= 1;
        _held = 1;
        return "";
    }
    if (_cover_feed && _cover != 1)
    {
        return "Zuführdeckel zu";
    }
    // An empty magazine (0) is still seated and can be taken out. `_held` then becomes 0, which
    // counts as a full hand until it is stowed, dropped or inserted.
    if (_mag < 0)
    {
        return "kein Magazin im Schacht";
    }
    // A magazine keeps its count through its life: its rounds go into the hand with it.
    _held = _mag;
    _mag = -1;
    return "";
}

std::string WeaponAmmo::_apply_mag_insert()
{
    if (_held < 0)
    {
        return "nichts in der Hand";
    }
    // The tube takes cartridges with the action open or closed, so `_bolt` is not consulted here.
    if (_model == MODEL_PUMP)
    {
        if (_mag >= _mag_size)
        {
            return "Rohr voll";
        }
        _mag += 1;
        _held = -1;
        return "";
    }
    if (_model == MODEL_BREECH)
    {
        if (_bolt != 1)
        {
            return "Verschluss zu";
        }
        // Spent shells take up room too: at capacity 2, one loaded round and one shell fill the
        // breech. "bolt_open" clears the shells, so they count here only when a snapshot brought
        // them in with an open breech.
        if (static_cast<int64_t>(_mag) + _chamber >= _mag_size)
        {
            return "Lager voll";
        }
        _mag += 1;
        _held = -1;
        return "";
    }
    if (_cover_feed && _cover != 1)
    {
        return "Zuführdeckel zu";
    }
    if (_mag >= 0)
    {
        return "Schacht belegt";
    }
    // Seating never chambers: a spent case or an empty chamber stays until the bolt is cycled.
    _mag = _held;
    _held = -1;
    return "";
}

bool WeaponAmmo::can_fire() const
{
    if (_bolt != 0 || _cover != 0)
    {
        return false;
    }
    // `_chamber` cannot be compared with CH_LIVE here, because a value of 1 means one spent shell
    // in a breech.
    if (_model == MODEL_BREECH)
    {
        return _mag > 0;
    }
    return _chamber == CH_LIVE;
}

bool WeaponAmmo::try_fire()
{
    if (!can_fire())
    {
        return false;
    }
    if (_model == MODEL_AUTO)
    {
        _chamber = CH_EMPTY;
        // The shot reloads itself: `_mag` 30 becomes 29 with a live chamber. After the last round
        // the bolt stays open, so inserting a magazine and "bolt_close" make the weapon ready
        // again.
        if (_mag > 0)
        {
            _mag -= 1;
            _chamber = CH_LIVE;
        }
        else
        {
            // Empty magazine or none seated: the bolt is held open after the last round.
            _bolt = 1;
        }
    }
    else if (_model == MODEL_BREECH)
    {
        _mag -= 1;
        _chamber += 1;
    }
    else
    {
        // The spent case blocks the next shot until "bolt_open" throws it out and "bolt_close"
        // feeds a new round. `_mag` drops on that close, not here.
        _chamber = CH_SPENT;
    }
    return true;
}

std::vector<int32_t> WeaponAmmo::snapshot() const
{
    // `load_snapshot` reads the same positions, so the order must change in both places together.
    std::vector<int32_t> values = {_mag, _chamber, _bolt, _held, _cover};
    values.insert(values.end(), _reserve.begin(), _reserve.end());
    return values;
}

bool WeaponAmmo::load_snapshot(const std::vector<int64_t>& values)
{
    if (values.size() < SNAPSHOT_MIN || values.size() > SNAPSHOT_MAX)
    {
        return false;
    }
    _mag = clamp_to(saturate32(values[0]), -1, MAX_MAG);
    // The upper limit depends on the model: a breech counts shells up to MAX_MAG, the others hold
    // one of the three CH_ values. The model itself is not in the snapshot, so it must be set
    // beforehand.
    _chamber = clamp_to(saturate32(values[1]), 0, _model == MODEL_BREECH ? MAX_MAG : CH_SPENT);
    _bolt = clamp_to(saturate32(values[2]), 0, 1);
    _held = clamp_to(saturate32(values[3]), -1, MAX_MAG);
    _cover = _cover_feed ? clamp_to(saturate32(values[4]), 0, 1) : 0;
    // The reserve's length follows the snapshot, not reserve_max.
    _reserve.clear();
    for (size_t i = SNAPSHOT_MIN; i < values.size(); ++i)
    {
        _reserve.push_back(clamp_to(saturate32(values[i]), 0, MAX_MAG));
    }
    return true;
}

int64_t WeaponAmmo::total_rounds() const
{
    // The floor of 0 stops a missing magazine or an empty hand from subtracting a round. Example
    // for "auto": `_mag` -1, `_held` 30, a live chamber and reserve {30, 30} give 0 + 30 + 1 + 60
    // = 91.
    int64_t total = std::max<int64_t>(_mag, 0) + std::max<int64_t>(_held, 0);
    if (_model != MODEL_BREECH && _chamber == CH_LIVE)
    {
        total += 1;
    }
    for (int32_t entry : _reserve)
    {
        total += entry;
    }
    return total;
}

}  // namespace game
