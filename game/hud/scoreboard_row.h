// ScoreboardRow: one player's row of the scoreboard, and the column header that lines up with it.
#pragma once

#include "engine/core/variant.h"
#include "engine/ui/label.h"
#include "engine/ui/margin_container.h"

#include <array>
#include <memory>
#include <string_view>

namespace engine {
class HBoxContainer;
class Theme;
}  // namespace engine

namespace game {

/// A panel container at least ROW_MIN_HEIGHT high holding the horizontal box `RowHBox` with one cell per
/// COLUMNS entry, built once; `setup` fills every cell and the variation and may run any number of times.
/// Takes a view row of the scoreboard model or a raw scoreboard row (numbers read as wire values).
///
/// Theme: on entering a tree the row looks at itself and each ancestor for a theme that holds a panel
/// style of a row variation; when none has one, it takes the one shared fallback `build_theme()`.
class ScoreboardRow : public engine::PanelContainer
{
public:
    enum class Kind
    {
        LABEL = 0,
        AVATAR = 1,
        CHIP = 2,
    };
    struct Column
    {
        std::string_view id;
        Kind kind;
        double width;  ///< px; 0 for the expanding name column
        bool expand;
        engine::HAlign align;
        std::string_view head;
        std::string_view node;
        bool small;
    };

    static constexpr double ROW_MIN_HEIGHT = 32.0;
    static constexpr double HEADER_MIN_HEIGHT = 28.0;
    static constexpr double COLUMN_SPACING = 6.0;
    static constexpr double COL_PLACE = 26.0;
    static constexpr double COL_AVATAR = 28.0;
    static constexpr double COL_LEVEL = 50.0;
    static constexpr double COL_KILLS = 36.0;
    static constexpr double COL_DEATHS = 36.0;
    /// Wide enough for "20.0" in the row size with a clear gap to the deaths figure before it.
    static constexpr double COL_KD = 58.0;
    static constexpr double COL_OBJ = 56.0;
    static constexpr double COL_PING = 48.0;
    static const std::array<Column, 9> COLUMNS;

    ScoreboardRow();

    /// A new row, set up.
    [[nodiscard]] static std::unique_ptr<ScoreboardRow> make(const engine::Dictionary& row, bool even = true);
    /// A new column header for "blue" or "red" (any text `team_color` reads). Heads are as wide as their
    /// cells; a head text wider than its fixed column in the head size is set smaller until it fits.
    [[nodiscard]] static std::unique_ptr<engine::PanelContainer> make_header(std::string_view team);
    /// The shared theme of rows outside a themed ancestor (made when first needed).
    [[nodiscard]] static const std::shared_ptr<engine::Theme>& fallback_theme();

    void setup(const engine::Dictionary& row, bool even = true);
    /// Applies the variation again for a new position; an own row stays "ScoreboardOwnRow".
    void set_zebra(bool even);

    /// A deep copy of the last row given to setup.
    engine::Dictionary data;

    /// The text cell of a column node name ("KillsLabel"; "AvatarBox" and "LevelBox" give their labels).
    [[nodiscard]] engine::Label* cell(std::string_view node) const;
    [[nodiscard]] engine::HBoxContainer* hbox() const { return _hbox; }

protected:
    void _enter_tree() override;

private:
    void _apply_variation(bool even);

    engine::HBoxContainer* _hbox = nullptr;
};

}  // namespace game
