// The mode strips: the objective state of conquest, deathmatch and king of the hill at the top centre of the
// HUD's play layer.
#pragma once

#include "engine/core/object.h"
#include "engine/core/variant.h"
#include "engine/math/color.h"
#include "engine/ui/control.h"
#include "game/match/mode_info.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace engine {
class HBoxContainer;
class Label;
class ProgressBar;
class VBoxContainer;
}  // namespace engine

namespace game {

/// The common frame of the three strips: a control that ignores the pointer and starts hidden, whose
/// origin the HUD puts at the top centre of its canvas, holding a vertical stack 600 px wide centred on that
/// origin (its left edge 300 px to the left), rows 4 px apart. Texts are centred, white unless stated, with
/// a black outline (alpha 0.9).
class ModeStrip : public engine::Control
{
public:
    static constexpr double STACK_WIDTH = 600.0;
    static constexpr double ROW_GAP = 4.0;
    static constexpr int OUTLINE_PX = 8;
    static constexpr engine::Color OUTLINE_COLOR{0.0, 0.0, 0.0, 0.9};

    [[nodiscard]] engine::VBoxContainer* stack() const { return _stack; }

protected:
    ModeStrip(std::string_view name, double top, double height);
    /// A centred label with the strip outline in the stack (or in `parent`).
    engine::Label* _add_label(engine::Control* parent, std::string_view name, int font_size,
                              int outline = OUTLINE_PX);

private:
    engine::VBoxContainer* _stack = nullptr;
};

/// Conquest: the score line and one chip per control point.
class ConquestStrip : public ModeStrip
{
public:
    static constexpr double CHIP_GAP = 14.0;
    static constexpr int SCORE_FONT = 34;
    static constexpr int CHIP_FONT = 22;
    static constexpr int CHIP_OUTLINE_PX = 6;
    /// A chip shows a percentage only above this progress.
    static constexpr double PROGRESS_SHOWN = 0.01;

    ConquestStrip();

    /// Shown exactly when `mode` is "conquest", then filled; otherwise hidden with its chips kept.
    void apply(std::string_view mode, const engine::Array& cps, int64_t score_a, int64_t score_b,
               int64_t target);

    [[nodiscard]] engine::Label* score_label() const { return _score; }
    [[nodiscard]] engine::HBoxContainer* chip_row() const { return _chips; }
    /// The chip of a control point id, or null.
    [[nodiscard]] engine::Label* chip(std::string_view id) const;
    /// Chip labels left to right.
    [[nodiscard]] std::vector<engine::Label*> chips_in_order() const;

private:
    engine::Label* _score = nullptr;
    engine::HBoxContainer* _chips = nullptr;
    std::map<std::string, engine::ObjectRef<engine::Label>, std::less<>> _chip_by_id;
};

/// Deathmatch: the title with the kill target and the leader line.
class DmStrip : public ModeStrip
{
public:
    static constexpr int TITLE_FONT = 30;
    static constexpr int LINE_FONT = 22;
    static constexpr engine::Color TITLE_COLOR{1.0, 0.7, 0.3};
    static constexpr engine::Color LEADER_COLOR{0.4, 1.0, 0.5};

    DmStrip();

    /// Shown exactly when `mode` is "dm", then filled from the state (read with DmState); `my_id` is the
    /// local peer id (0 without a connection).
    void apply(std::string_view mode, const engine::Dictionary& state, int64_t my_id);

    [[nodiscard]] engine::Label* title_label() const { return _title; }
    [[nodiscard]] engine::Label* leader_label() const { return _leaders; }

private:
    engine::Label* _title = nullptr;
    engine::Label* _leaders = nullptr;
};

/// King of the hill: two point bars growing toward the middle with their numbers, the hill line with its
/// countdown and the status line. The countdown runs on from the state's arrival on the program clock and
/// stands still in overtime; while visible the two lines are recomputed every frame.
class KothStrip : public ModeStrip
{
public:
    static constexpr int NUMBER_FONT = 28;
    static constexpr double NUMBER_MIN_WIDTH = 64.0;
    static constexpr engine::Vector2 BAR_MIN_SIZE{205.0, 18.0};
    static constexpr double ROW_ITEM_GAP = 10.0;
    static constexpr int TITLE_FONT = 30;
    static constexpr int STATUS_FONT = 22;
    static constexpr engine::Color BAR_BACKGROUND{0.0, 0.0, 0.0, 0.55};
    static constexpr engine::Color OVERTIME_COLOR{1.0, 0.35, 0.3};

    KothStrip();

    /// Shown exactly when `mode` is "koth"; stores the state (read with KothState) with its arrival time and
    /// fills the strip.
    void apply(std::string_view mode, const engine::Dictionary& state);
    /// Seconds left of the current phase: the received countdown in overtime, else the countdown less the
    /// time since the state arrived, at least 0.
    [[nodiscard]] double remaining() const;

    [[nodiscard]] const KothState& state() const { return _state; }
    [[nodiscard]] uint64_t recv_ms() const { return _recv_ms; }
    [[nodiscard]] engine::Label* number_a() const { return _num_a; }
    [[nodiscard]] engine::Label* number_b() const { return _num_b; }
    [[nodiscard]] engine::ProgressBar* bar_a() const { return _bar_a; }
    [[nodiscard]] engine::ProgressBar* bar_b() const { return _bar_b; }
    [[nodiscard]] engine::Label* title_label() const { return _title; }
    [[nodiscard]] engine::Label* status_label() const { return _status; }

    /// "UMKÄMPFT!", "gehalten von Team A/B" or "frei".
    [[nodiscard]] static std::string hold_text(const KothState& state);

protected:
    void _process(double delta) override;

private:
    void _update_lines();
    [[nodiscard]] uint64_t _now_ms() const;

    KothState _state;
    uint64_t _recv_ms = 0;
    engine::Label* _num_a = nullptr;
    engine::Label* _num_b = nullptr;
    engine::ProgressBar* _bar_a = nullptr;
    engine::ProgressBar* _bar_b = nullptr;
    engine::Label* _title = nullptr;
    engine::Label* _status = nullptr;
};

}  // namespace game
