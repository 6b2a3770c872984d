// ScoreboardPanel: the scoreboard of a match (both teams side by side, score chips, header line, own strip),
// which also serves as the round-end board with its banner.
#pragma once

#include "engine/core/variant.h"
#include "engine/math/color.h"
#include "engine/math/vector2.h"
#include "engine/ui/control.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace engine {
class ColorRect;
class HBoxContainer;
class Label;
class PanelContainer;
class VBoxContainer;
}  // namespace engine

namespace game {

/// Fills its parent, with its own theme from `ScoreboardTheme::build_theme()`; a backdrop, and the board box
/// (BOX_SIZE, centred, at least at 0) with, top to bottom: the round-end banner (hidden at first), the header
/// line, the score chips, the two team columns and the own strip. Built complete; every element lets the
/// pointer pass. Texts from the server go into plain labels. The round-end board shows the banner in place
/// of the header line and hides the own strip (the own row stays marked in its list), so full teams fit.
class ScoreboardPanel : public engine::Control
{
public:
    static constexpr engine::Vector2 BOX_SIZE{1000.0, 494.0};
    static constexpr double TIME_MIN_WIDTH = 74.0;
    static constexpr double STAT_MIN_WIDTH = 62.0;
    static constexpr double STRIP_MIN_HEIGHT = 60.0;
    static constexpr double OWN_AVATAR_PX = 44.0;
    static constexpr engine::Color BACKDROP{0.0, 0.0, 0.0, 0.55};

    ScoreboardPanel();
    explicit ScoreboardPanel(std::string_view name);

    void show_panel() { set_visible(true); }
    void hide_panel() { set_visible(false); }
    /// Rebuilds both row lists, the chips, the chip titles, the objective column and the own strip for the
    /// mode of `ModeInfo` now. A non-empty `local_name` becomes the panel's own name, which the model is
    /// always given.
    void set_rows(const engine::Array& rows, std::optional<int64_t> local_peer_id = std::nullopt,
                  std::string_view local_name = "");
    /// The map label (with the mode caption outside team deathmatch) and the time label ("m:ss" of the
    /// seconds cut toward zero; "--:--" when negative).
    void set_match_info(std::string_view map_name, double time_remaining);
    /// Banner on, header line and own strip off.
    void show_round_end(std::string_view winner_text, const engine::Color& winner_color,
                        std::string_view next_map, int64_t seconds_left, std::string_view top_text = "");
    void set_round_end_countdown(int64_t seconds_left);
    /// Banner off, header line and own strip on again.
    void hide_round_end();
    [[nodiscard]] bool round_end_shown() const;

    /// The banner's labels (the HUD keeps them as its round-end labels).
    engine::Label* banner_winner = nullptr;
    engine::Label* banner_next = nullptr;
    engine::Label* banner_countdown = nullptr;
    engine::Label* banner_top = nullptr;

    [[nodiscard]] const std::string& own_name() const { return _own_name; }
    [[nodiscard]] engine::PanelContainer* box() const { return _box; }
    [[nodiscard]] engine::VBoxContainer* banner() const { return _banner; }
    [[nodiscard]] engine::HBoxContainer* header_line() const { return _header_line; }
    [[nodiscard]] engine::Label* caption_label() const { return _caption; }
    [[nodiscard]] engine::Label* time_label() const { return _time; }
    [[nodiscard]] engine::Label* map_label() const { return _map; }
    [[nodiscard]] engine::HBoxContainer* chips() const { return _chips; }
    [[nodiscard]] engine::PanelContainer* chip(bool red) const { return red ? _chip_red : _chip_blue; }
    [[nodiscard]] engine::Label* chip_title(bool red) const
    {
        return red ? _chip_title_red : _chip_title_blue;
    }
    [[nodiscard]] engine::Label* chip_number(bool red) const { return red ? _chip_num_red : _chip_num_blue; }
    [[nodiscard]] engine::PanelContainer* column(bool red) const { return red ? _col_red : _col_blue; }
    [[nodiscard]] engine::PanelContainer* column_header(bool red) const
    {
        return red ? _head_red : _head_blue;
    }
    [[nodiscard]] engine::VBoxContainer* row_list(bool red) const { return red ? _list_red : _list_blue; }
    [[nodiscard]] engine::PanelContainer* own_strip() const { return _strip; }
    [[nodiscard]] engine::Label* own_name_label() const { return _own_name_label; }
    [[nodiscard]] engine::Label* own_level_label() const { return _own_level; }
    /// The own strip's values: Score, Kills, Deaths, K/D.
    [[nodiscard]] engine::Label* own_value(int index) const
    {
        return _own_values[static_cast<size_t>(index)];
    }

protected:
    void _layout_children() override;

private:
    void _apply_mode();
    void _fill_list(engine::VBoxContainer* list, const engine::Array& players);

    std::string _own_name;
    engine::ColorRect* _backdrop = nullptr;
    engine::PanelContainer* _box = nullptr;
    engine::VBoxContainer* _banner = nullptr;
    engine::HBoxContainer* _header_line = nullptr;
    engine::Label* _caption = nullptr;
    engine::Label* _time = nullptr;
    engine::Label* _map = nullptr;
    engine::HBoxContainer* _chips = nullptr;
    engine::PanelContainer* _chip_blue = nullptr;
    engine::PanelContainer* _chip_red = nullptr;
    engine::Label* _chip_title_blue = nullptr;
    engine::Label* _chip_title_red = nullptr;
    engine::Label* _chip_num_blue = nullptr;
    engine::Label* _chip_num_red = nullptr;
    engine::PanelContainer* _col_blue = nullptr;
    engine::PanelContainer* _col_red = nullptr;
    engine::PanelContainer* _head_blue = nullptr;
    engine::PanelContainer* _head_red = nullptr;
    engine::VBoxContainer* _list_blue = nullptr;
    engine::VBoxContainer* _list_red = nullptr;
    engine::PanelContainer* _strip = nullptr;
    engine::Label* _own_name_label = nullptr;
    engine::Label* _own_level = nullptr;
    engine::Label* _own_values[4] = {};
};

}  // namespace game
