// LoadoutMenu: the wrist-menu page on which the player picks the starting primary and secondary weapons.
#pragma once

#include "engine/core/object.h"
#include "engine/core/signal.h"
#include "engine/math/color.h"
#include "engine/ui/control.h"

#include <array>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace engine {
class Button;
class Label;
class ScrollContainer;
}  // namespace engine

namespace game {

struct WeaponDef;

/// A page filling the area it is given: slot buttons (`Slot_Primary`, `Slot_Secondary`), category tabs
/// `Cat_<category>`, one row `Row_<id>` with pick button `Pick_<id>` and tag `Tag` per registry weapon, and
/// the footer buttons `ClearSecondaryButton` and `ResetButton`. Rows are built once, when the page first
/// enters the tree (and on `rebuild`); a refresh rewrites texts, colours and visibility only. Every pick is
/// saved to the loadout store at once and announced by `selection_changed`.
class LoadoutMenu : public engine::Control
{
public:
    static constexpr std::string_view NODE_NAME = "LoadoutMenu";
    static constexpr std::array<std::string_view, 10> CATEGORY_ORDER = {
        "pistol", "ar", "smg", "sr", "shotgun", "mg", "gl", "special", "melee", "sonstige"};
    static constexpr std::string_view OTHER_CATEGORY = "sonstige";
    static constexpr double PAGE_MARGIN = 16.0;
    static constexpr double ROW_HEIGHT = 64.0;
    static constexpr double FONT_ROW = 26.0;
    static constexpr double FONT_HEAD = 30.0;
    static constexpr engine::Color COLOR_PRIMARY{0.45, 1.0, 0.55, 1.0};
    static constexpr engine::Color COLOR_SECONDARY{1.0, 0.85, 0.4, 1.0};
    static constexpr engine::Color COLOR_GREY{0.85, 0.85, 0.85, 1.0};
    static constexpr engine::Color COLOR_TAB{0.75, 0.9, 1.0, 1.0};

    LoadoutMenu();

    /// (primary, secondary) as the store reads them after every saved change.
    engine::Signal<const std::string&, const std::string&> selection_changed;

    void set_active_slot(std::string_view slot);
    void set_category(std::string_view category);
    bool select_primary(std::string_view id);
    bool select_secondary(std::string_view id);
    void refresh();
    void rebuild();
    void clear_secondary();
    void reset_to_default();

    [[nodiscard]] int entry_count() const;
    [[nodiscard]] std::vector<std::string> weapon_ids() const;
    [[nodiscard]] std::vector<std::string> categories() const;
    [[nodiscard]] std::vector<std::shared_ptr<const WeaponDef>>
    defs_in_category(std::string_view category) const;
    [[nodiscard]] engine::Button* button_for(std::string_view id, std::string_view slot = {}) const;
    [[nodiscard]] engine::Button* slot_button(std::string_view slot) const;
    [[nodiscard]] engine::Button* category_button(std::string_view category) const;
    [[nodiscard]] const std::string& active_slot() const { return _slot; }
    [[nodiscard]] const std::string& active_category() const { return _category; }
    [[nodiscard]] bool is_built() const { return _built; }

    /// The category of a definition: its trimmed `category`, OTHER_CATEGORY when empty.
    [[nodiscard]] static std::string category_of(const WeaponDef& def);
    /// A tab's caption: the label (or the id upper-cased) in title case.
    [[nodiscard]] static std::string tab_caption(std::string_view category);

protected:
    void _enter_tree() override;

private:
    struct Row
    {
        engine::ObjectRef<engine::Control> row;
        engine::ObjectRef<engine::Button> pick;
        engine::ObjectRef<engine::Label> tag;
        std::string category;
    };

    void _build();
    bool _save(const std::string& primary, const std::string& secondary);

    std::string _slot = "rifle";
    std::string _category;
    bool _built = false;
    std::map<std::string, Row, std::less<>> _rows;
    std::map<std::string, engine::ObjectRef<engine::Button>, std::less<>> _slot_buttons;
    std::map<std::string, engine::ObjectRef<engine::Button>, std::less<>> _tabs;
    engine::ObjectRef<engine::Label> _head;
    engine::ObjectRef<engine::Label> _hint;
    engine::ObjectRef<engine::ScrollContainer> _scroll;
    engine::ObjectRef<engine::Button> _clear;
};

}  // namespace game
