// LoadoutMenu: building the rows once, the pick rules and the refresh.
#include "game/hub/loadout_menu.h"

#include "engine/core/log.h"
#include "engine/core/string_utils.h"
#include "engine/ui/button.h"
#include "engine/ui/container.h"
#include "engine/ui/flow_container.h"
#include "engine/ui/label.h"
#include "engine/ui/scroll_container.h"
#include "game/catalog/weapon_def.h"
#include "game/catalog/weapon_registry.h"
#include "game/weapons/loadout_store.h"

#include <algorithm>
#include <cctype>

namespace game {

namespace {

// `_slot` is compared with this one value: whatever differs from it counts as the secondary slot,
// both when a weapon is picked and when the slot buttons are coloured.
constexpr std::string_view SLOT_PRIMARY = LoadoutStore::SLOT_PRIMARY;
constexpr std::string_view CAPTION_PRIMARY = "PRIMÄR · RÜCKEN";
constexpr std::string_view CAPTION_SECONDARY = "SEKUNDÄR · HÜFTE";
constexpr std::string_view HEAD = "STARTAUSRÜSTUNG";
constexpr std::string_view HINT = "1. Slot antippen   2. Kategorie wählen   3. Waffe antippen — wird sofort "
                                  "gespeichert.\nWeitere Waffen hängen in der Lobby an der Wand.";

// Pairs a category id with its tab text in capitals. It is not `engine::Label`, which is why the
// control type is written with its namespace in this file.
struct Label
{
    std::string_view category;
    std::string_view label;
};
// Captions only: the order of the tabs comes from CATEGORY_ORDER, so moving an entry here changes
// nothing on screen. A category without an entry still gets a tab, captioned from its id.
constexpr std::array<Label, 10> CATEGORY_LABELS = {{
    {"pistol", "PISTOLEN"},
    {"ar", "STURMGEWEHRE"},
    {"smg", "MASCHINENPISTOLEN"},
    {"sr", "SCHARFSCHÜTZEN"},
    {"shotgun", "SCHROTFLINTEN"},
    {"mg", "MASCHINENGEWEHRE"},
    {"gl", "GRANATWERFER"},
    {"special", "SPEZIAL"},
    {"melee", "MESSER"},
    {"sonstige", "SONSTIGE"},
}};

// Narrows the half-open range [a, b) from both ends. For " ar " it ends at a = 1, b = 3 and
// returns "ar"; text of white space alone lets a reach b and gives "". The casts keep bytes above
// 0x7F from reaching `isspace` as negative values.
std::string trim(std::string_view s)
{
    size_t a = 0;
    size_t b = s.size();
    while (a < b && std::isspace(static_cast<unsigned char>(s[a])) != 0)
    {
        ++a;
    }
    while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1])) != 0)
    {
        --b;
    }
    return std::string(s.substr(a, b - a));
}

/// Lower-cases ASCII and the upper-case umlauts of the labels (two-byte UTF-8).
std::string lower(std::string_view s)
{
    std::string out(s);
    for (size_t i = 0; i < out.size(); ++i)
    {
        const auto c = static_cast<unsigned char>(out[i]);
        // 0xC3 leads the two-byte letters U+00C0 to U+00FF, so the letter's case is decided by the
        // byte after it.
        if (c == 0xC3 && i + 1 < out.size())
        {
            auto& next = reinterpret_cast<unsigned char&>(out[i + 1]);
            // The capitals lie 0x20 below their small letters: Ä is C3 84 and becomes C3 A4. 0x97
            // is the multiplication sign, which has no small form, and ß (0x9F) lies outside the
            // range.
            if (next >= 0x80 && next <= 0x9E && next != 0x97)
            {
                next = static_cast<unsigned char>(next + 0x20);
            }
            // Steps over the second byte too, so that it is not passed to `tolower` as a character
            // of its own.
            ++i;
            continue;
        }
        out[i] = static_cast<char>(std::tolower(c));
    }
    return out;
}

std::string upper_ascii(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
    {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return out;
}

// Creates the button under `parent`; the caller adds text, size flags and the click handler. The
// minimum width stays 0 so that the container decides the width.
engine::Button* make_button(engine::Control* parent, std::string_view name, double font, double min_h)
{
    auto* button = parent->create_child<engine::Button>(name);
    button->add_theme_font_size_override("font_size", font);
    button->set_custom_minimum_size({0.0, min_h});
    return button;
}

}  // namespace

// Sets name and layout only. The controls are made on entering the tree, so until then the lookups
// return null and `refresh` does nothing.
LoadoutMenu::LoadoutMenu()
{
    set_name(NODE_NAME);
    set_anchors_preset(engine::LayoutPreset::FULL_RECT);
}

// Tabs, rows and filters all compare this form, so " ar" and "ar" share a tab. Case is not folded:
// "AR" would be a category of its own, listed after the known ones.
std::string LoadoutMenu::category_of(const WeaponDef& def)
{
    std::string c = trim(def.category);
    return c.empty() ? std::string(OTHER_CATEGORY) : c;
}

// Known labels and the id fallback take the same path: lower everything, then raise each word's
// first letter. "sr" gives "Scharfschützen"; an unlisted "heavy_mg2" gives "Heavy Mg 2", as the
// underscore becomes a space and a space is put between letter and digit.
std::string LoadoutMenu::tab_caption(std::string_view category)
{
    std::string label = upper_ascii(category);
    for (const Label& l : CATEGORY_LABELS)
    {
        if (l.category == category)
        {
            label = l.label;
        }
    }
    const std::string low = lower(label);
    std::string out;
    bool word_start = true;
    char prev = 0;
    for (size_t i = 0; i < low.size(); ++i)
    {
        char c = low[i] == '_' ? ' ' : low[i];
        const bool digit = std::isdigit(static_cast<unsigned char>(c)) != 0;
        // `prev` is the last character written, so the gap is made once per number: "m40" becomes
        // "M 40", not "M 4 0". It starts at 0, which keeps a leading digit from getting a space
        // before it.
        if (digit && std::isalpha(static_cast<unsigned char>(prev)) != 0)
        {
            out += ' ';
            word_start = true;
        }
        if (c == ' ')
        {
            out += c;
            word_start = true;
            prev = c;
            continue;
        }
        if (word_start && std::isalpha(static_cast<unsigned char>(c)) != 0)
        {
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        // A multi-byte letter at a word's start is an umlaut the labels never begin with; it stays.
        word_start = false;
        out += c;
        prev = c;
    }
    return out;
}

// Counts the registry, not the built rows; the two agree only as long as the registry has not
// changed since the last build.
int LoadoutMenu::entry_count() const
{
    return static_cast<int>(WeaponRegistry::all().size());
}

std::vector<std::string> LoadoutMenu::weapon_ids() const
{
    return WeaponRegistry::ids();
}

// Collects the categories in use, then emits the known ones in CATEGORY_ORDER and after them the
// unknown ones in order of first appearance. Weapons of "mg", "laser" and "ar" give "ar", "mg",
// "laser". A category without weapons is left out and so gets no tab.
std::vector<std::string> LoadoutMenu::categories() const
{
    std::vector<std::string> found;
    for (const auto& def : WeaponRegistry::all())
    {
        std::string c = category_of(*def);
        if (std::find(found.begin(), found.end(), c) == found.end())
        {
            found.push_back(std::move(c));
        }
    }
    std::vector<std::string> out;
    for (std::string_view c : CATEGORY_ORDER)
    {
        if (std::find(found.begin(), found.end(), c) != found.end())
        {
            out.emplace_back(c);
        }
    }
    for (const std::string& c : found)
    {
        if (std::find(CATEGORY_ORDER.begin(), CATEGORY_ORDER.end(), c) == CATEGORY_ORDER.end())
        {
            out.push_back(c);
        }
    }
    return out;
}

// Keeps the registry's order. `category` must be in the form `category_of` returns; an untrimmed
// name matches nothing.
std::vector<std::shared_ptr<const WeaponDef>> LoadoutMenu::defs_in_category(std::string_view category) const
{
    std::vector<std::shared_ptr<const WeaponDef>> out;
    for (const auto& def : WeaponRegistry::all())
    {
        if (category_of(*def) == category)
        {
            out.push_back(def);
        }
    }
    return out;
}

void LoadoutMenu::_enter_tree()
{
    engine::Control::_enter_tree();
    // Entering the tree again keeps the existing rows together with the chosen slot and category.
    if (!_built)
    {
        _build();
    }
}

// Reads the registry afresh. The active slot is kept, and so is the category if it still has a
// tab.
void LoadoutMenu::rebuild()
{
    _build();
}

void LoadoutMenu::_build()
{
    // Set before the work starts because the `refresh` at the end returns early while this is
    // false.
    _built = true;
    while (get_child_count() > 0)
    {
        (void)remove_child(get_child(get_child_count() - 1));
    }
    // The entries go with their controls. A leftover tab entry would let the `_tabs.contains` test
    // below accept a category that no longer has a tab.
    _rows.clear();
    _slot_buttons.clear();
    _tabs.clear();

    auto* root = create_child<engine::VBoxContainer>("LoadoutRoot");
    root->set_anchors_preset(engine::LayoutPreset::FULL_RECT);
    // Offsets count from the anchors, so the last two, for the far edges, must be negative to move
    // inwards.
    root->set_offset(0, PAGE_MARGIN);
    root->set_offset(1, 6.0);
    root->set_offset(2, -PAGE_MARGIN);
    root->set_offset(3, -PAGE_MARGIN);
    root->add_theme_constant_override("separation", 8.0);

    auto* head = root->create_child<engine::Label>("Head");
    head->set_horizontal_alignment(engine::HAlign::CENTER);
    head->add_theme_font_size_override("font_size", FONT_HEAD);
    _head = engine::ObjectRef<engine::Label>(head);

    auto* slots = root->create_child<engine::HBoxContainer>("Slots");
    slots->add_theme_constant_override("separation", 10.0);
    for (std::string_view slot : {LoadoutStore::SLOT_PRIMARY, LoadoutStore::SLOT_SECONDARY})
    {
        auto* button =
            make_button(slots, slot == SLOT_PRIMARY ? "Slot_Primary" : "Slot_Secondary", 24.0, 92.0);
        button->set_clip_text(true);
        button->set_h_size_flags(engine::size_flags::EXPAND_FILL);
        // An owned copy serves as the map key and is captured by the handler, which runs long
        // after this loop has ended.
        std::string s(slot);
        button->pressed.connect(this, [this, s] { set_active_slot(s); });
        _slot_buttons[s] = engine::ObjectRef<engine::Button>(button);
    }

    auto* hint = root->create_child<engine::Label>("Hint");
    hint->add_theme_font_size_override("font_size", 20.0);
    hint->set_autowrap(true);
    hint->set_modulate({1.0, 1.0, 1.0, 0.7});
    _hint = engine::ObjectRef<engine::Label>(hint);

    auto* tabs = root->create_child<engine::FlowContainer>("Tabs");
    tabs->add_theme_constant_override("h_separation", 6.0);
    tabs->add_theme_constant_override("v_separation", 6.0);

    auto* scroll = root->create_child<engine::ScrollContainer>("Scroll");
    scroll->set_v_size_flags(engine::size_flags::EXPAND_FILL);
    _scroll = engine::ObjectRef<engine::ScrollContainer>(scroll);
    auto* list = scroll->create_child<engine::VBoxContainer>("List");
    list->set_h_size_flags(engine::size_flags::EXPAND_FILL);
    list->add_theme_constant_override("separation", 4.0);

    // Rows of every category are created now and `refresh` hides those of the closed ones, so
    // changing the tab creates and removes no controls.
    for (const std::string& category : categories())
    {
        auto* tab = make_button(tabs, "Cat_" + category, 20.0, 48.0);
        tab->set_text(tab_caption(category));
        // Captured by value: the list that `categories()` returned is gone once the build ends.
        tab->pressed.connect(this, [this, category] { set_category(category); });
        _tabs[category] = engine::ObjectRef<engine::Button>(tab);
        for (const auto& def : defs_in_category(category))
        {
            auto* row = list->create_child<engine::HBoxContainer>("Row_" + def->id);
            row->add_theme_constant_override("separation", 8.0);
            auto* pick = make_button(row, "Pick_" + def->id, FONT_ROW, ROW_HEIGHT);
            pick->set_text(def->display_name.empty() ? def->id : def->display_name);
            pick->set_text_alignment(engine::HAlign::LEFT);
            pick->set_h_size_flags(engine::size_flags::EXPAND_FILL);
            std::string id = def->id;
            // The slot is read when the button is pressed, not when it is built, so one button per
            // weapon serves both slots. The result is dropped because a refused save leaves the
            // page as it was.
            pick->pressed.connect(this, [this, id] {
                if (_slot == SLOT_PRIMARY)
                {
                    (void)select_primary(id);
                }
                else
                {
                    (void)select_secondary(id);
                }
            });
            auto* tag = row->create_child<engine::Label>("Tag");
            tag->add_theme_font_size_override("font_size", 22.0);
            tag->set_custom_minimum_size({190.0, 0.0});
            tag->set_v_size_flags(engine::size_flags::SHRINK_CENTER);
            _rows[id] = Row{engine::ObjectRef<engine::Control>(row), engine::ObjectRef<engine::Button>(pick),
                            engine::ObjectRef<engine::Label>(tag), category};
        }
    }

    auto* footer = root->create_child<engine::HBoxContainer>("Footer");
    footer->add_theme_constant_override("separation", 10.0);
    auto* clear = make_button(footer, "ClearSecondaryButton", 22.0, ROW_HEIGHT - 8.0);
    clear->set_text("Sekundär leeren");
    clear->pressed.connect(this, [this] { clear_secondary(); });
    // Kept because `refresh` disables this button while there is no secondary weapon; the reset
    // button needs no such reference.
    _clear = engine::ObjectRef<engine::Button>(clear);
    auto* reset = make_button(footer, "ResetButton", 22.0, ROW_HEIGHT - 8.0);
    reset->set_text("Standard (Pistole + M40)");
    reset->set_h_size_flags(engine::size_flags::EXPAND_FILL);
    reset->pressed.connect(this, [this] { reset_to_default(); });

    // A rebuild keeps the open tab if it still exists, otherwise the first one opens. With an
    // empty registry the category stays empty.
    if (_category.empty() || !_tabs.contains(_category))
    {
        const std::vector<std::string> cats = categories();
        _category = cats.empty() ? std::string() : cats.front();
    }
    refresh();
}

// Changes which slot the next pick goes to, not the loadout itself. The name is stored unchecked.
void LoadoutMenu::set_active_slot(std::string_view slot)
{
    _slot = slot;
    refresh();
}

// The id is not checked: one that no row carries hides all rows. The list returns to the top
// because the old scroll position belonged to another category's rows.
void LoadoutMenu::set_category(std::string_view category)
{
    _category = category;
    refresh();
    if (engine::ScrollContainer* scroll = _scroll.get())
    {
        scroll->set_scroll_vertical(0.0);
    }
}

// Picking the current secondary swaps the two, so one weapon does not fill both slots. With A
// primary and B secondary, picking B saves (B, A) and picking C saves (C, B).
bool LoadoutMenu::select_primary(std::string_view id)
{
    const std::string primary = LoadoutStore::primary();
    const std::string secondary = LoadoutStore::secondary();
    if (!secondary.empty() && id == secondary)
    {
        return _save(std::string(id), primary);
    }
    return _save(std::string(id), secondary);
}

// With A primary and B secondary, picking B again empties the slot and saves (A, ""), picking A
// swaps to (B, A), and picking C saves (A, C).
bool LoadoutMenu::select_secondary(std::string_view id)
{
    const std::string primary = LoadoutStore::primary();
    const std::string secondary = LoadoutStore::secondary();
    if (!secondary.empty() && id == secondary)
    {
        return _save(primary, "");
    }
    if (id == primary)
    {
        return _save(secondary, std::string(id));
    }
    return _save(primary, std::string(id));
}

void LoadoutMenu::clear_secondary()
{
    (void)_save(LoadoutStore::primary(), "");
}

// Both pick rules and `clear_secondary` end here. If the store refuses, nothing is redrawn or
// announced and the caller gets false.
bool LoadoutMenu::_save(const std::string& primary, const std::string& secondary)
{
    if (!LoadoutStore::save_selection(primary, secondary))
    {
        return false;
    }
    engine::ObjectRef<LoadoutMenu> self(this);
    // The page is redrawn before the signal, so listeners find it up to date. They are given what
    // the store now holds, not the arguments of this call.
    refresh();
    selection_changed.emit(LoadoutStore::primary(), LoadoutStore::secondary());
    engine::log_info("LOADOUT: " + LoadoutStore::description() + " → gespeichert (im Benutzerdatenordner)");
    return true;
}

// Redraws and announces whatever the store holds afterwards, whatever `reset` returned. The active
// slot and the open tab stay as they are.
void LoadoutMenu::reset_to_default()
{
    (void)LoadoutStore::reset();
    refresh();
    selection_changed.emit(LoadoutStore::primary(), LoadoutStore::secondary());
    engine::log_info("LOADOUT: Auswahl zurückgesetzt → " + LoadoutStore::description());
}

// Derives the whole display from the store, `_slot` and `_category`. A slot or category set before
// the build is only remembered and takes effect in the refresh that ends `_build`.
void LoadoutMenu::refresh()
{
    if (!_built)
    {
        return;
    }
    const std::string primary = LoadoutStore::primary();
    const std::string secondary = LoadoutStore::secondary();
    if (engine::Label* head = _head.get())
    {
        head->set_text(std::string(HEAD));
    }
    for (auto& [slot, ref] : _slot_buttons)
    {
        engine::Button* button = ref.get();
        if (button == nullptr)
        {
            continue;
        }
        const bool is_primary = slot == SLOT_PRIMARY;
        const std::string id = is_primary ? primary : secondary;
        const std::string name = id.empty() ? std::string("— keine —") : LoadoutStore::display_name_of(id);
        button->set_text(std::string(is_primary ? CAPTION_PRIMARY : CAPTION_SECONDARY) + "\n" + name);
        // Compares two yes/no answers instead of the names, so a `_slot` that is not the primary
        // one marks the secondary button: false == false is true.
        const bool active = (slot == SLOT_PRIMARY) == (_slot == SLOT_PRIMARY);
        const engine::Color colour = is_primary ? COLOR_PRIMARY : COLOR_SECONDARY;
        button->set_modulate({1.0, 1.0, 1.0, active ? 1.0 : 0.6});
        button->add_theme_color_override("font_color", active ? colour : COLOR_GREY);
        button->add_theme_color_override("font_hover_color", colour);
    }
    if (engine::Label* hint = _hint.get())
    {
        hint->set_text(std::string(HINT));
    }
    if (engine::Button* clear = _clear.get())
    {
        clear->set_disabled(secondary.empty());
    }
    for (auto& [category, ref] : _tabs)
    {
        if (engine::Button* tab = ref.get())
        {
            const bool active = category == _category;
            tab->set_modulate({1.0, 1.0, 1.0, active ? 1.0 : 0.55});
            tab->add_theme_color_override("font_color", active ? COLOR_TAB : COLOR_GREY);
        }
    }
    for (auto& [id, row] : _rows)
    {
        if (engine::Control* r = row.row.get())
        {
            r->set_visible(row.category == _category);
        }
        if (engine::Label* tag = row.tag.get())
        {
            // The primary test comes first, so a row carries one tag even if both slots held the
            // same id.
            if (id == primary)
            {
                tag->set_text("● PRIMÄR");
                tag->add_theme_color_override("font_color", COLOR_PRIMARY);
            }
            else if (!secondary.empty() && id == secondary)
            {
                tag->set_text("● SEKUNDÄR");
                tag->add_theme_color_override("font_color", COLOR_SECONDARY);
            }
            else
            {
                // Wipes the mark of an earlier selection; the old colour may stay, since empty
                // text shows none.
                tag->set_text("");
            }
        }
    }
}

// The same button serves both slots, hence the ignored argument. Null for an unknown id or a
// control that is gone.
engine::Button* LoadoutMenu::button_for(std::string_view id, std::string_view slot) const
{
    (void)slot;
    auto it = _rows.find(id);
    return it != _rows.end() ? it->second.pick.get() : nullptr;
}

// Looks up by the store's slot id, not by the node name such as `Slot_Primary`.
engine::Button* LoadoutMenu::slot_button(std::string_view slot) const
{
    auto it = _slot_buttons.find(slot);
    return it != _slot_buttons.end() ? it->second.get() : nullptr;
}

// Expects the trimmed id; null for a category without weapons, as it has no tab.
engine::Button* LoadoutMenu::category_button(std::string_view category) const
{
    auto it = _tabs.find(category);
    return it != _tabs.end() ? it->second.get() : nullptr;
}

}  // namespace game
