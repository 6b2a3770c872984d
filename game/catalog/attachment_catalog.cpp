// AttachmentCatalog: loading catalog.json, slot order, selections, the attachment string, stats and texts.
#include "game/catalog/attachment_catalog.h"

#include "engine/core/log.h"
#include "engine/core/string_utils.h"
#include "engine/core/text_format.h"
#include "engine/io/file_access.h"
#include "engine/io/json.h"
#include "game/catalog/game_package.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace game {

using engine::Dictionary;
using engine::Variant;

namespace {

constexpr std::string_view MINUS_SIGN = "\xE2\x88\x92";  // U+2212, not a hyphen
// Shown by part_name() for the empty part id, which stands for an empty slot throughout this
// catalog.
constexpr std::string_view NOTHING_NAME = "\xE2\x80\x94 nichts \xE2\x80\x94";

// One mounting place of a weapon. `data` keeps the raw record for slot_data(), while the other
// fields hold what the lookups here need, already checked for type.
struct Slot
{
    std::string id;
    Dictionary data;
    std::vector<std::string> options;
    // Copied from the record without a check against `options`; empty when the record names no
    // default as a string.
    std::string default_part;
    bool optional = false;

    // The empty id means "nothing mounted" and passes only on an optional slot; other ids must
    // match an option exactly. With options {a, b} and optional false, "a" passes, while "" and
    // "c" do not.
    [[nodiscard]] bool accepts(std::string_view part_id) const
    {
        return part_id.empty() ? optional
                               : std::find(options.begin(), options.end(), part_id) != options.end();
    }
};

// A parsed weapon record. The raw `data` stays beside the extracted fields because weapon_data()
// hands it out whole.
struct Weapon
{
    Dictionary data;
    std::string category;
    bool overlay = false;
    std::vector<Slot> slots;  ///< in slot order

    // Null for an unknown slot. The pointer leads into `slots`, so it lives no longer than the
    // loaded catalog.
    [[nodiscard]] const Slot* slot(std::string_view id) const
    {
        for (const Slot& s : slots)
        {
            if (s.id == id)
            {
                return &s;
            }
        }
        return nullptr;
    }
};

// The whole catalog in memory. The transparent std::less<> lets the maps be searched with a
// string_view without building a string first.
struct CatalogState
{
    // Says that loading was attempted, not that it succeeded: after a failed attempt it is true
    // and both maps are empty.
    bool loaded = false;
    std::map<std::string, Weapon, std::less<>> weapons;  ///< ordered by code points
    std::map<std::string, Dictionary, std::less<>> parts;
};

// Access without loading. reset() and catalog() go through here, so a reset does not itself read
// the file.
CatalogState& raw_state()
{
    static CatalogState s;
    return s;
}

// A missing key and a value of another type both give the empty string, so callers cannot tell
// them apart.
std::string text_of(const Dictionary& d, std::string_view key)
{
    const Variant* v = d.find(Variant(key));
    const std::string* s = v != nullptr ? v->get_if<std::string>() : nullptr;
    return s != nullptr ? *s : std::string();
}

// Only a real boolean true counts; a number such as 1 in the file reads as false.
bool flag_of(const Dictionary& d, std::string_view key)
{
    const Variant* v = d.find(Variant(key));
    const bool* b = v != nullptr ? v->get_if<bool>() : nullptr;
    return b != nullptr && *b;
}

/// A member of a record of a given type, or null; points into the record (never into a temporary copy).
template <typename T>
const T* member(const Dictionary& d, std::string_view key)
{
    const Variant* v = d.find(Variant(key));
    return v != nullptr ? v->get_if<T>() : nullptr;
}

/// A number key of a record; INT and FLOAT both count, anything else gives the fallback.
double number_of(const Dictionary& d, std::string_view key, double fallback)
{
    const Variant* v = d.find(Variant(key));
    return v != nullptr && v->is_number() ? v->as_float(fallback) : fallback;
}

// Position in the slot table. An id outside the table gets the table's size, one past the last
// valid rank, and so sorts behind the known slots.
int slot_rank(std::string_view id)
{
    const auto& order = AttachmentCatalog::SLOT_ORDER;
    const auto it = std::find(order.begin(), order.end(), id);
    return it == order.end() ? static_cast<int>(order.size()) : static_cast<int>(it - order.begin());
}

// Tolerates incomplete records: a weapon without a slot dictionary is still created, with no
// slots, and then exists for has_weapon() but not for is_modular().
Weapon parse_weapon(const Dictionary& data)
{
    Weapon w;
    w.data = data;
    w.category = text_of(data, "category");
    w.overlay = flag_of(data, "overlay");
    if (const Dictionary* slots = member<Dictionary>(data, "slots"))
    {
        for (const auto& [key, value] : *slots)
        {
            const std::string* id = key.get_if<std::string>();
            const Dictionary* entry = value.get_if<Dictionary>();
            // One malformed slot entry is passed over without losing the rest of the weapon.
            if (id == nullptr || entry == nullptr)
            {
                continue;
            }
            Slot s;
            s.id = *id;
            s.data = *entry;
            if (const engine::Array* opts = member<engine::Array>(*entry, "options"))
            {
                for (const Variant& o : *opts)
                {
                    if (const std::string* part = o.get_if<std::string>())
                    {
                        s.options.push_back(*part);
                    }
                }
            }
            s.default_part = text_of(*entry, "default");
            s.optional = flag_of(*entry, "optional");
            w.slots.push_back(std::move(s));
        }
    }
    // Table slots in table order, then the others in file order (stable sort keeps file order).
    std::stable_sort(w.slots.begin(), w.slots.end(),
                     [](const Slot& a, const Slot& b) { return slot_rank(a.id) < slot_rank(b.id); });
    return w;
}

// Fills the state from the packaged JSON file. On failure it logs a warning and leaves the maps
// empty, so later queries give their "unknown weapon" or "unknown part" results.
void load(CatalogState& s)
{
    // Marked first: a missing or unreadable file is not tried again while the process runs.
    s.loaded = true;
    const std::optional<std::string> file = game_package_file(AttachmentCatalog::CATALOG_PATH);
    if (!file || !engine::file_exists(*file))
    {
        engine::log_warning(engine::vformat("AttachmentCatalog: %s fehlt", AttachmentCatalog::CATALOG_PATH));
        return;
    }
    const engine::ReadResult read = engine::read_file(*file);
    const engine::JsonParseResult parsed =
        read.ok ? engine::parse_json(read.data) : engine::JsonParseResult{};
    const Dictionary* root = parsed.ok ? parsed.value.get_if<Dictionary>() : nullptr;
    // A failed read, a parse error and a root that is not a dictionary all end here.
    if (root == nullptr)
    {
        engine::log_warning("AttachmentCatalog: catalog.json nicht lesbar");
        return;
    }
    if (const Dictionary* weapons = member<Dictionary>(*root, "weapons"))
    {
        for (const auto& [key, value] : *weapons)
        {
            const std::string* id = key.get_if<std::string>();
            const Dictionary* entry = value.get_if<Dictionary>();
            if (id != nullptr && entry != nullptr)
            {
                s.weapons[*id] = parse_weapon(*entry);
            }
        }
    }
    // Parts are kept as raw records and read by key on demand. Slots refer to them by id only, and
    // nothing here checks that those ids exist, so find_part() may return null for an option of a
    // slot.
    if (const Dictionary* parts = member<Dictionary>(*root, "parts"))
    {
        for (const auto& [key, value] : *parts)
        {
            const std::string* id = key.get_if<std::string>();
            const Dictionary* entry = value.get_if<Dictionary>();
            if (id != nullptr && entry != nullptr)
            {
                s.parts[*id] = *entry;
            }
        }
    }
}

// The gate for all lookups: the first query loads the file, later ones use the state in memory.
const CatalogState& catalog()
{
    CatalogState& s = raw_state();
    if (!s.loaded)
    {
        load(s);
    }
    return s;
}

// The pointer leads into the map and becomes invalid with reset(). The public methods therefore
// return copies instead of passing it on.
const Weapon* find_weapon(std::string_view weapon_id)
{
    const CatalogState& s = catalog();
    const auto it = s.weapons.find(weapon_id);
    return it == s.weapons.end() ? nullptr : &it->second;
}

const Dictionary* find_part(std::string_view part_id)
{
    const CatalogState& s = catalog();
    const auto it = s.parts.find(part_id);
    return it == s.parts.end() ? nullptr : &it->second;
}

/// The part a request names for a slot; the last entry wins when a slot is named twice.
const std::string* requested(const AttachmentSelection& request, std::string_view slot)
{
    // Null means the slot was not named at all. A pointer to an empty string is different: an
    // explicit wish to mount nothing.
    const std::string* found = nullptr;
    for (const auto& [s, part] : request)
    {
        if (s == slot)
        {
            found = &part;
        }
    }
    return found;
}

// One entry per slot in slot order, including slots whose default is empty. stats() uses it as the
// baseline for its ratios.
AttachmentSelection defaults_of(const Weapon& w)
{
    AttachmentSelection out;
    for (const Slot& s : w.slots)
    {
        out.emplace_back(s.id, s.default_part);
    }
    return out;
}

// Multiplies one key over the selected parts. Empty slots, unknown parts and parts without that
// number count as 1.0, so 0.9 on one part and 0.8 on another give 0.72, whatever else is mounted.
double product(const AttachmentSelection& selection, std::string_view key)
{
    double p = 1.0;
    for (const auto& [slot, part_id] : selection)
    {
        if (const Dictionary* part = part_id.empty() ? nullptr : find_part(part_id))
        {
            p *= number_of(*part, key, 1.0);
        }
    }
    return p;
}

// Labels are found by the key's index, so STAT_LABELS must keep the order of MULT_KEYS. An unknown
// key is its own label.
std::string label_of(std::string_view key)
{
    const auto& keys = AttachmentCatalog::MULT_KEYS;
    const auto it = std::find(keys.begin(), keys.end(), key);
    return it == keys.end()
               ? std::string(key)
               : std::string(AttachmentCatalog::STAT_LABELS[static_cast<size_t>(it - keys.begin())]);
}

}  // namespace

double AttachmentStats::multiplier(std::string_view key) const
{
    // Must list the fields in the order of MULT_KEYS, as must the pointer table in stats(); a new
    // or moved key has to be changed in both places.
    const double values[] = {kick, spread, velocity, steady, flash, noise, mag};
    const auto& keys = AttachmentCatalog::MULT_KEYS;
    const auto it = std::find(keys.begin(), keys.end(), key);
    // An unknown key gives the neutral factor, which percent_text() turns into no text.
    return it == keys.end() ? 1.0 : values[it - keys.begin()];
}

// Also clears the loaded mark, so the next query reads the file again, even after an earlier
// failure.
void AttachmentCatalog::reset()
{
    raw_state() = CatalogState{};
}

bool AttachmentCatalog::has_weapon(std::string_view weapon_id)
{
    return find_weapon(weapon_id) != nullptr;
}

// False for an unknown weapon as well as for a known one without slots.
bool AttachmentCatalog::is_modular(std::string_view weapon_id)
{
    const Weapon* w = find_weapon(weapon_id);
    return w != nullptr && !w->slots.empty();
}

bool AttachmentCatalog::is_overlay(std::string_view weapon_id)
{
    const Weapon* w = find_weapon(weapon_id);
    return w != nullptr && w->overlay;
}

Dictionary AttachmentCatalog::weapon_data(std::string_view weapon_id)
{
    const Weapon* w = find_weapon(weapon_id);
    return w != nullptr ? w->data : Dictionary();
}

std::string AttachmentCatalog::weapon_category(std::string_view weapon_id)
{
    const Weapon* w = find_weapon(weapon_id);
    return w != nullptr ? w->category : std::string();
}

// Sorted by id, because the map is walked in key order.
std::vector<std::string> AttachmentCatalog::weapon_ids()
{
    std::vector<std::string> out;
    for (const auto& [id, w] : catalog().weapons)
    {
        out.push_back(id);
    }
    return out;
}

std::vector<std::string> AttachmentCatalog::slot_ids(std::string_view weapon_id)
{
    std::vector<std::string> out;
    if (const Weapon* w = find_weapon(weapon_id))
    {
        for (const Slot& s : w->slots)
        {
            out.push_back(s.id);
        }
    }
    return out;
}

// An unknown weapon and an unknown slot give the same empty result, as in the other slot lookups
// below.
Dictionary AttachmentCatalog::slot_data(std::string_view weapon_id, std::string_view slot)
{
    const Weapon* w = find_weapon(weapon_id);
    const Slot* s = w != nullptr ? w->slot(slot) : nullptr;
    return s != nullptr ? s->data : Dictionary();
}

std::vector<std::string> AttachmentCatalog::options(std::string_view weapon_id, std::string_view slot)
{
    const Weapon* w = find_weapon(weapon_id);
    const Slot* s = w != nullptr ? w->slot(slot) : nullptr;
    return s != nullptr ? s->options : std::vector<std::string>();
}

std::string AttachmentCatalog::default_part(std::string_view weapon_id, std::string_view slot)
{
    const Weapon* w = find_weapon(weapon_id);
    const Slot* s = w != nullptr ? w->slot(slot) : nullptr;
    return s != nullptr ? s->default_part : std::string();
}

bool AttachmentCatalog::is_optional(std::string_view weapon_id, std::string_view slot)
{
    const Weapon* w = find_weapon(weapon_id);
    const Slot* s = w != nullptr ? w->slot(slot) : nullptr;
    return s != nullptr && s->optional;
}

// What can be picked for a slot. The empty id leads the list on an optional slot: options {a, b}
// become {"", a, b}. Each id returned passes accepts().
std::vector<std::string> AttachmentCatalog::choices(std::string_view weapon_id, std::string_view slot)
{
    std::vector<std::string> out;
    const Weapon* w = find_weapon(weapon_id);
    const Slot* s = w != nullptr ? w->slot(slot) : nullptr;
    if (s == nullptr)
    {
        return out;
    }
    if (s->optional)
    {
        out.emplace_back();
    }
    out.insert(out.end(), s->options.begin(), s->options.end());
    return out;
}

Dictionary AttachmentCatalog::part(std::string_view part_id)
{
    const Dictionary* p = find_part(part_id);
    return p != nullptr ? *p : Dictionary();
}

// Falls back to the id itself when the part is unknown or has no name, so a missing entry still
// shows as something traceable.
std::string AttachmentCatalog::part_name(std::string_view part_id)
{
    if (part_id.empty())
    {
        return std::string(NOTHING_NAME);
    }
    const Dictionary* p = find_part(part_id);
    const std::string name = p != nullptr ? text_of(*p, "name") : std::string();
    return name.empty() ? std::string(part_id) : name;
}

std::string AttachmentCatalog::slot_label(std::string_view slot)
{
    const auto it = std::find(SLOT_ORDER.begin(), SLOT_ORDER.end(), slot);
    return it == SLOT_ORDER.end() ? std::string(slot)
                                  : std::string(SLOT_LABELS[static_cast<size_t>(it - SLOT_ORDER.begin())]);
}

// Follows weapon, muzzle slot, default part and number in turn; a gap at any of these steps gives
// 0.0.
double AttachmentCatalog::default_muzzle_len(std::string_view weapon_id)
{
    const Weapon* w = find_weapon(weapon_id);
    const Slot* s = w != nullptr ? w->slot("muzzle") : nullptr;
    const Dictionary* p = s != nullptr && !s->default_part.empty() ? find_part(s->default_part) : nullptr;
    return p != nullptr ? number_of(*p, "muzzle_len", 0.0) : 0.0;
}

// Reads twelve numbers: nine for the basis, then three for the origin. {1,0,0, 0,1,0, 0,0,1,
// 0,0,0.2} is an unrotated frame moved by 0.2 along Z. A shorter array or another type gives the
// identity, and numbers after the twelfth are ignored.
engine::Transform3D AttachmentCatalog::xf(const Variant& numbers)
{
    const engine::Array* a = numbers.get_if<engine::Array>();
    if (a == nullptr || a->size() < 12)
    {
        return engine::Transform3D::IDENTITY;
    }
    double n[12];
    for (size_t i = 0; i < 12; ++i)
    {
        n[i] = a->get(i).as_float(0.0);
    }
    // Row by row: the frame's X axis is the first column (m00, m10, m20).
    const engine::Basis basis =
        engine::Basis::from_rows({n[0], n[1], n[2]}, {n[3], n[4], n[5]}, {n[6], n[7], n[8]});
    return engine::Transform3D{basis, {n[9], n[10], n[11]}};
}

// Makes a complete selection out of any request. It walks the weapon's slots, not the request, so
// the result has each slot exactly once in slot order and foreign slots drop out. An unknown
// weapon gives an empty selection.
AttachmentSelection AttachmentCatalog::normalize(std::string_view weapon_id,
                                                 const AttachmentSelection& request)
{
    AttachmentSelection out;
    const Weapon* w = find_weapon(weapon_id);
    if (w == nullptr)
    {
        return out;
    }
    for (const Slot& s : w->slots)
    {
        const std::string* part = requested(request, s.id);
        // An unsuitable part is replaced by the default without notice; that includes the empty id
        // on a slot that is not optional. validate() is the method that reports such entries.
        out.emplace_back(s.id, part != nullptr && s.accepts(*part) ? *part : s.default_part);
    }
    return out;
}

// The strict counterpart of normalize(): returns a message for the first entry that does not fit,
// or an empty string when all do. Slots left out are no error, so an empty request passes for a
// known weapon. When a slot is named twice, both entries are checked, although normalize() uses
// only the last.
std::string AttachmentCatalog::validate(std::string_view weapon_id, const AttachmentSelection& request)
{
    const Weapon* w = find_weapon(weapon_id);
    if (w == nullptr)
    {
        return engine::vformat("Waffe '%s' hat keinen Aufsatz-Katalog", std::string(weapon_id));
    }
    for (const auto& [slot_id, part_id] : request)
    {
        const Slot* s = w->slot(slot_id);
        if (s == nullptr)
        {
            return engine::vformat("Slot '%s' gibt es an '%s' nicht", slot_id, std::string(weapon_id));
        }
        if (!s->accepts(part_id))
        {
            return engine::vformat("Teil '%s' passt nicht an Slot '%s' von '%s'", part_id, slot_id,
                                   std::string(weapon_id));
        }
    }
    return "";
}

// Compares after normalizing, so a request whose parts are all rejected counts as default. An
// unknown weapon gives true as well, because its diff is empty.
bool AttachmentCatalog::is_default(std::string_view weapon_id, const AttachmentSelection& request)
{
    return diff(weapon_id, request).empty();
}

// The entries that differ from the defaults. An emptied optional slot stays in the result with an
// empty part id if its default is a real part.
AttachmentSelection AttachmentCatalog::diff(std::string_view weapon_id, const AttachmentSelection& request)
{
    AttachmentSelection out;
    const Weapon* w = find_weapon(weapon_id);
    if (w == nullptr)
    {
        return out;
    }
    for (const auto& [slot_id, part_id] : normalize(weapon_id, request))
    {
        // The slot pointer needs no null check: normalize() takes its slot ids from this same
        // weapon.
        if (part_id != w->slot(slot_id)->default_part)
        {
            out.emplace_back(slot_id, part_id);
        }
    }
    return out;
}

// Writes only the deviations, as "slot=part" joined by semicolons; an all-default selection
// becomes the empty string. Ids are not escaped, so they must not contain the separators that
// decode() splits on.
std::string AttachmentCatalog::encode(std::string_view weapon_id, const AttachmentSelection& request)
{
    AttachmentSelection entries = diff(weapon_id, request);
    // Sorting by slot id makes the text independent of the slot table's order: equal selections of
    // a weapon give equal strings.
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string out;
    for (const auto& [slot_id, part_id] : entries)
    {
        if (!out.empty())
        {
            out += ';';
        }
        out += slot_id;
        out += '=';
        // For an emptied slot nothing follows the equals sign. decode() reads "muzzle=" back as an
        // explicit empty part, whereas leaving the entry out would bring the default back.
        out += part_id;
    }
    return out;
}

// Checks form only, since no weapon is given; normalize() or validate() has to match the ids
// against the catalog. "muzzle=a;;=x;grip=b=c;muzzle=d" gives muzzle=d and grip=b=c: the empty
// piece and the one without a slot are skipped, and only the first equals sign splits.
AttachmentSelection AttachmentCatalog::decode(std::string_view text)
{
    AttachmentSelection out;
    // The limit counts code points, not bytes. Text that is too long is dropped whole, because a
    // cut could leave a truncated part id.
    if (text.empty() || engine::utf8_length(text) > MAX_WIRE_LEN)
    {
        return out;
    }
    size_t start = 0;
    // Ends because `start` moves one past the separator: after the last piece it is size + 1. With
    // a trailing semicolon it first equals the size, which gives one empty piece that is skipped
    // below.
    while (start <= text.size())
    {
        size_t end = text.find(';', start);
        if (end == std::string_view::npos)
        {
            end = text.size();
        }
        const std::string_view piece = text.substr(start, end - start);
        start = end + 1;
        const size_t eq = piece.find('=');
        if (piece.empty() || eq == std::string_view::npos || eq == 0)
        {
            continue;
        }
        std::string slot(piece.substr(0, eq));
        std::string part(piece.substr(eq + 1));
        const auto same =
            std::find_if(out.begin(), out.end(), [&](const auto& e) { return e.first == slot; });
        if (same != out.end())
        {
            // The last value wins, as in requested(), but the entry keeps the place of its first
            // mention.
            same->second = std::move(part);
        }
        else
        {
            out.emplace_back(std::move(slot), std::move(part));
        }
    }
    return out;
}

AttachmentStats AttachmentCatalog::stats(std::string_view weapon_id, const AttachmentSelection& request)
{
    AttachmentStats st;
    const Weapon* w = find_weapon(weapon_id);
    if (w == nullptr)
    {
        return st;
    }
    const AttachmentSelection full = normalize(weapon_id, request);
    const AttachmentSelection defaults = defaults_of(*w);
    // Same order as MULT_KEYS, since the loop below writes by index.
    double* fields[] = {&st.kick, &st.spread, &st.velocity, &st.steady, &st.flash, &st.noise, &st.mag};
    for (size_t i = 0; i < MULT_KEYS.size(); ++i)
    {
        const std::string_view key = MULT_KEYS[i];
        // The lower bound on the divisor prevents a division by zero when a default part carries a
        // factor of 0.
        const double value = product(full, key) / std::max(product(defaults, key), 0.001);
        // Noise and flash have their own clamping range, separate from the other keys.
        const bool loudness = key == "noise" || key == "flash";
        *fields[i] =
            std::clamp(value, loudness ? LOUDNESS_MIN : STAT_MIN, loudness ? LOUDNESS_MAX : STAT_MAX);
    }
    for (const auto& [slot_id, part_id] : full)
    {
        const Dictionary* p = part_id.empty() ? nullptr : find_part(part_id);
        if (p == nullptr)
        {
            continue;
        }
        // If several mounted parts have zoom, the one in the last slot in slot order becomes the
        // scope part.
        if (flag_of(*p, "zoom"))
        {
            st.scope = true;
            st.scope_part = part_id;
        }
        st.laser = st.laser || flag_of(*p, "laser");
        st.light = st.light || flag_of(*p, "light");
        // An absolute length taken from the mounted part, not a ratio to the default like the
        // multipliers. With no known muzzle part the field keeps its initial value.
        if (slot_id == "muzzle")
        {
            st.muzzle_len = number_of(*p, "muzzle_len", 0.0);
        }
    }
    return st;
}

// Turns a factor into a signed percentage: 1.2 gives "+20 %" behind the label, 0.85 gives 15 with
// the minus sign. A change that rounds to zero, such as 1.004, gives no text, and callers leave
// the line out.
std::string AttachmentCatalog::percent_text(std::string_view key, double multiplier)
{
    const double n = engine::round_half_away((multiplier - 1.0) * 100.0);
    // Infinity and NaN must stop here, as NaN has no valid integer conversion below.
    if (n == 0.0 || !std::isfinite(n))
    {
        return "";
    }
    const std::string sign = n > 0.0 ? "+" : std::string(MINUS_SIGN);
    // The catalog is outside data: a huge multiplier is clamped before it becomes an integer.
    const double magnitude = std::min(std::abs(n), MAX_PERCENT_TEXT);
    return label_of(key) + " " + sign + std::to_string(static_cast<int64_t>(magnitude)) + " %";
}

// Describes the part on its own, using its raw factors. The figures can differ from stats_lines(),
// which compares with the defaults: a kick of 0.6 reads as 40 percent less here, but as 25 percent
// less there against a default of 0.8.
std::string AttachmentCatalog::part_effects(std::string_view part_id)
{
    if (part_id.empty())
    {
        return "";
    }
    const Dictionary* p = find_part(part_id);
    if (p == nullptr)
    {
        return "";
    }
    std::vector<std::string> texts;
    for (std::string_view key : MULT_KEYS)
    {
        // Looks the key up directly so that only numbers the part really carries are listed.
        const Variant* v = p->find(Variant(key));
        if (v != nullptr && v->is_number())
        {
            if (std::string t = percent_text(key, v->as_float(1.0)); !t.empty())
            {
                texts.push_back(std::move(t));
            }
        }
    }
    if (flag_of(*p, "zoom"))
    {
        texts.emplace_back("Zoom-Durchblick");
    }
    if (flag_of(*p, "reflex"))
    {
        texts.emplace_back("Leuchtpunkt ohne Parallaxe");
    }
    if (flag_of(*p, "laser"))
    {
        texts.emplace_back("Laser");
    }
    if (flag_of(*p, "light"))
    {
        texts.emplace_back("Lampe");
    }
    return engine::join(texts, ", ");
}

// Texts for the complete selection, percentages first in MULT_KEYS order. The scope, laser and
// lamp lines describe what is mounted, not what changed, so a default part with a laser is listed
// too.
std::vector<std::string> AttachmentCatalog::stats_lines(std::string_view weapon_id,
                                                        const AttachmentSelection& request)
{
    const AttachmentStats st = stats(weapon_id, request);
    std::vector<std::string> lines;
    for (std::string_view key : MULT_KEYS)
    {
        if (std::string t = percent_text(key, st.multiplier(key)); !t.empty())
        {
            lines.push_back(std::move(t));
        }
    }
    if (st.scope)
    {
        lines.push_back(part_name(st.scope_part) + " (Durchblick)");
    }
    if (st.laser)
    {
        lines.emplace_back("Laser");
    }
    if (st.light)
    {
        lines.emplace_back("Lampe");
    }
    return lines;
}

}  // namespace game
