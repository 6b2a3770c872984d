/*
 * Builds the three objective strips and fills them from the received match state. The constructors
 * create the fixed labels and bars once as child nodes and keep plain pointers to them; each
 * `apply` compares the mode with its own, shows or hides the strip, and rewrites the contents only
 * on a match. Conquest also adds and removes chips as control points come and go. King of the hill
 * keeps the last state with its arrival time, so that its lines can be recomputed each frame
 * between two calls of `apply`.
 */
#include "game/hud/mode_strips.h"

#include "engine/core/scene_tree.h"
#include "engine/ui/container.h"
#include "engine/ui/label.h"
#include "engine/ui/range.h"
#include "engine/ui/style_box.h"
#include "game/hud/scoreboard_theme.h"
#include "game/match/conquest_view.h"
#include "game/match/koth_view.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace game {

namespace {

std::string num(int64_t v)
{
    return std::to_string(v);
}

/// Sets the text colour; an unchanged colour leaves the page as it is (the hill lines are refreshed every
/// frame).
void set_color(engine::Label* label, const engine::Color& color)
{
    if (label->get_theme_color("font_color") != color)
    {
        label->add_theme_color_override("font_color", color);
    }
}

// Makes a new box per call, so the bars share no style object.
std::shared_ptr<engine::StyleBoxFlat> flat(const engine::Color& color)
{
    auto box = std::make_shared<engine::StyleBoxFlat>();
    box->bg_color = color;
    return box;
}

}  // namespace

// --- ModeStrip ---

ModeStrip::ModeStrip(std::string_view name, double top, double height)
    : engine::Control(name)
{
    set_mouse_filter(engine::MouseFilter::IGNORE);
    set_visible(false);
    _stack = create_child<engine::VBoxContainer>("Stack");
    _stack->set_mouse_filter(engine::MouseFilter::IGNORE);
    _stack->add_theme_constant_override("separation", ROW_GAP);
    _stack->set_position({-STACK_WIDTH / 2.0, top});
    _stack->set_size({STACK_WIDTH, height});
}

// A null `parent` means the stack, which the base constructor has created before a derived one
// calls this. The white set here is the starting colour that `set_color` replaces later.
engine::Label* ModeStrip::_add_label(engine::Control* parent, std::string_view name, int font_size,
                                     int outline)
{
    auto* label = (parent != nullptr ? parent : _stack)->create_child<engine::Label>(name);
    label->set_horizontal_alignment(engine::HAlign::CENTER);
    label->set_vertical_alignment(engine::VAlign::CENTER);
    label->add_theme_font_size_override("font_size", font_size);
    label->add_theme_color_override("font_color", engine::Color::WHITE);
    label->add_theme_constant_override("outline_size", outline);
    label->add_theme_color_override("font_outline_color", OUTLINE_COLOR);
    return label;
}

// --- ConquestStrip ---

ConquestStrip::ConquestStrip()
    : ModeStrip("ConquestStrip", 14.0, 90.0)
{
    _score = _add_label(nullptr, "ScoreLine", SCORE_FONT);
    _chips = stack()->create_child<engine::HBoxContainer>("Chips");
    _chips->set_mouse_filter(engine::MouseFilter::IGNORE);
    _chips->set_alignment(engine::BoxAlignment::CENTER);
    _chips->add_theme_constant_override("separation", CHIP_GAP);
}

// The map's transparent comparison finds the id without building a string from the view.
engine::Label* ConquestStrip::chip(std::string_view id) const
{
    auto it = _chip_by_id.find(id);
    return it != _chip_by_id.end() ? it->second.get() : nullptr;
}

// Reads the row's children and not `_chip_by_id`, because the map is sorted by id and says nothing
// about the order on screen.
std::vector<engine::Label*> ConquestStrip::chips_in_order() const
{
    std::vector<engine::Label*> out;
    for (const auto& child : _chips->children())
    {
        if (auto* label = dynamic_cast<engine::Label*>(child.get()); label != nullptr)
        {
            out.push_back(label);
        }
    }
    return out;
}

// Chips are matched by id across calls, so a point that stays keeps its label. With chips a, b, c
// and records for a, c, d, the labels of a and c are rewritten, d gets a new one and b is removed
// at the end.
void ConquestStrip::apply(std::string_view mode, const engine::Array& cps, int64_t score_a, int64_t score_b,
                          int64_t target)
{
    set_visible(mode == "conquest");
    if (mode != "conquest")
    {
        return;
    }
    _score->set_text("A " + num(score_a) + "  :  " + num(score_b) + " B   (Ziel " + num(target) + ")");
    std::map<std::string, bool, std::less<>> seen;
    for (size_t i = 0; i < cps.size(); ++i)
    {
        bool ok = false;
        const ControlPointRecord cp = ControlPointRecord::from_variant(cps[i], &ok);
        // An unreadable record is not entered in `seen`, so a chip its point already had is
        // removed below, as if the point were absent. Two records with the same id share one chip,
        // and the later one decides its text.
        if (!ok)
        {
            continue;
        }
        seen[cp.id] = true;
        engine::Label* label = chip(cp.id);
        if (label == nullptr)
        {
            label = _add_label(_chips, "Chip", CHIP_FONT, CHIP_OUTLINE_PX);
            _chip_by_id[cp.id] = engine::ObjectRef<engine::Label>(label);
        }
        std::string suffix;
        engine::Color color;
        // Contested comes first and hides the percentage. Otherwise a capture under way shows its
        // progress in the capturer's colour: 0.346 becomes " 35%". In the remaining cases,
        // including a progress of exactly `PROGRESS_SHOWN`, the owner's colour stands without a
        // suffix.
        if (cp.contested)
        {
            suffix = " !";
            color = ConquestView::COLOR_CONTESTED;
        }
        else if (cp.capturer >= 0 && cp.progress > PROGRESS_SHOWN)
        {
            suffix = " " + num(std::lround(cp.progress * 100.0)) + "%";
            color = ConquestView::team_color(cp.capturer);
        }
        else
        {
            color = ConquestView::team_color(cp.owner);
        }
        label->set_text("● " + cp.label + suffix);
        set_color(label, color);
    }
    // `erase` returns the next entry, so the iterator is advanced by hand only for chips that
    // stay.
    for (auto it = _chip_by_id.begin(); it != _chip_by_id.end();)
    {
        if (seen.contains(it->first))
        {
            ++it;
            continue;
        }
        if (engine::Label* label = it->second.get(); label != nullptr)
        {
            // Out of the row at once, so the layout and the order no longer see it.
            std::unique_ptr<engine::Node> gone = _chips->remove_child(label);
            // `remove_child` hands over ownership, so the label is destroyed here.
            gone.reset();
        }
        it = _chip_by_id.erase(it);
    }
}

// --- DmStrip ---

DmStrip::DmStrip()
    : ModeStrip("DmStrip", 10.0, 90.0)
{
    _title = _add_label(nullptr, "Title", TITLE_FONT);
    set_color(_title, TITLE_COLOR);
    _leaders = _add_label(nullptr, "Leaders", LINE_FONT);
}

// The entries keep the order in which they arrive; nothing is sorted by kills here. With the own
// id in second place the line reads like "1. Fox 5   ▶ 2. Owl 3".
void DmStrip::apply(std::string_view mode, const engine::Dictionary& state, int64_t my_id)
{
    set_visible(mode == "dm");
    if (mode != "dm")
    {
        return;
    }
    const DmState dm = DmState::from_variant(engine::Variant(state));
    std::string line;
    // Index of the first entry with the own id, -1 while there is none.
    int my_place = -1;
    for (size_t i = 0; i < dm.top.size(); ++i)
    {
        const RankingEntry& e = dm.top[i];
        std::string entry = num(static_cast<int64_t>(i) + 1) + ". " + e.name + " " + num(e.kills);
        if (e.id == my_id)
        {
            entry = "▶ " + entry;
            if (my_place < 0)
            {
                my_place = static_cast<int>(i);
            }
        }
        if (!line.empty())
        {
            line += "   ";
        }
        line += entry;
    }
    std::string title = "Deathmatch";
    if (dm.target > 0)
    {
        title += "  ·  Ziel " + num(dm.target) + " Kills";
    }
    _title->set_text(title);
    _leaders->set_text(dm.top.empty() ? std::string("noch keine Kills") : line);
    // White has to be set again explicitly, because the label keeps the leader colour from an
    // earlier call once the lead is lost.
    set_color(_leaders, my_place == 0 ? LEADER_COLOR : engine::Color::WHITE);
}

// --- KothStrip ---

KothStrip::KothStrip()
    : ModeStrip("KothStrip", 10.0, 110.0)
{
    // Children are created in the order of the row: number A, bar A, bar B, number B.
    auto* row = stack()->create_child<engine::HBoxContainer>("Bars");
    row->set_mouse_filter(engine::MouseFilter::IGNORE);
    row->set_alignment(engine::BoxAlignment::CENTER);
    row->add_theme_constant_override("separation", ROW_ITEM_GAP);
    _num_a = _add_label(row, "NumberA", NUMBER_FONT);
    // The minimum width keeps the bars from shifting when a short number gains a digit.
    _num_a->set_custom_minimum_size({NUMBER_MIN_WIDTH, 0.0});
    set_color(_num_a, ScoreboardTheme::TEAM_BLUE);
    const auto make_bar = [row](std::string_view name, const engine::Color& fill, engine::FillMode mode) {
        auto* bar = row->create_child<engine::ProgressBar>(name);
        bar->set_custom_minimum_size(BAR_MIN_SIZE);
        bar->set_v_size_flags(engine::size_flags::SHRINK_CENTER);
        bar->set_show_percentage(false);
        bar->set_fill_mode(mode);
        bar->add_theme_stylebox_override("background", flat(BAR_BACKGROUND));
        bar->add_theme_stylebox_override("fill", flat(fill));
        bar->set_min(0.0);
        bar->set_max(1.0);
        return bar;
    };
    _bar_a = make_bar("BarA", ScoreboardTheme::TEAM_BLUE, engine::FillMode::BEGIN_TO_END);
    _bar_b = make_bar("BarB", ScoreboardTheme::TEAM_RED, engine::FillMode::END_TO_BEGIN);
    _num_b = _add_label(row, "NumberB", NUMBER_FONT);
    _num_b->set_custom_minimum_size({NUMBER_MIN_WIDTH, 0.0});
    set_color(_num_b, ScoreboardTheme::TEAM_RED);
    _title = _add_label(nullptr, "Title", TITLE_FONT);
    _status = _add_label(nullptr, "Status", STATUS_FONT);
    // Lets `_process` run each frame, which keeps the countdown and the contested pulse moving.
    set_process(true);
}

// Outside a scene tree there is no clock and the time reads 0.
uint64_t KothStrip::_now_ms() const
{
    const engine::SceneTree* tree = get_tree();
    return tree != nullptr ? tree->clock().ticks_msec() : 0;
}

void KothStrip::apply(std::string_view mode, const engine::Dictionary& state)
{
    set_visible(mode == "koth");
    if (mode != "koth")
    {
        return;
    }
    // State and arrival time are stored before `_update_lines` runs, since it reads both through
    // `remaining`.
    _state = KothState::from_variant(engine::Variant(state));
    _recv_ms = _now_ms();
    // At least 1, so that the bars never get an empty range from a target of 0.
    const int target = std::max(1, _state.target);
    // The maximum must be raised before the values are set. The range clamps them, so a score of
    // 40 against the constructor's maximum of 1 would be cut to 1.
    for (engine::ProgressBar* bar : {_bar_a, _bar_b})
    {
        bar->set_max(target);
    }
    // A score above the target shows a full bar (the range clamps the value).
    _bar_a->set_value(_state.score_a);
    _bar_b->set_value(_state.score_b);
    _num_a->set_text(num(_state.score_a));
    _num_b->set_text(num(_state.score_b));
    _update_lines();
}

double KothStrip::remaining() const
{
    if (_state.phase == "overtime")
    {
        return _state.countdown;
    }
    const uint64_t now = _now_ms();
    // The comparison guards the unsigned subtraction, which would wrap to a huge number if the
    // clock read less than the arrival time. A countdown of 12 s that arrived at 5000 ms leaves
    // 8.5 s at 8500 ms.
    const double since = now > _recv_ms ? static_cast<double>(now - _recv_ms) / 1000.0 : 0.0;
    return std::max(0.0, _state.countdown - since);
}

// Contested outranks the owner. Owner 0 is team A, any higher number reads as B, and a negative
// one means the hill is free.
std::string KothStrip::hold_text(const KothState& state)
{
    if (state.contested)
    {
        return "UMKÄMPFT!";
    }
    if (state.owner >= 0)
    {
        return std::string("gehalten von Team ") + (state.owner == 0 ? "A" : "B");
    }
    return "frei";
}

// Called by `apply` for a new state and by `_process` in between. Any phase other than "transit"
// and "overtime" is shown as a normal hill with its clock.
void KothStrip::_update_lines()
{
    const double left = remaining();
    const std::string hill = _state.has_hill ? _state.hill.label : std::string();
    const std::string next = _state.has_next ? _state.next.label : std::string();
    std::string title;
    std::string status;
    engine::Color color;
    if (_state.phase == "transit")
    {
        title = "HILL WANDERT  " + ModeInfo::clock(left);
        // Tests the text and not `has_next`, so a next hill with an empty label also gets the
        // general line.
        status = next.empty() ? std::string("Nächster Hill wird aktiviert") : "Nächster Hill: " + next;
        color = KothView::COLOR_NEXT;
    }
    else if (_state.phase == "overtime")
    {
        title = "VERLÄNGERUNG";
        status = "Hill: " + hill + "  ·  " + hold_text(_state);
        color = OVERTIME_COLOR;
    }
    else
    {
        title = "HILL: " + hill + "  ·  " + ModeInfo::clock(left);
        status = hold_text(_state);
        if (_state.has_next)
        {
            status += "  ·  nächster: " + next;
        }
        color = _state.contested ? KothView::COLOR_CONTESTED : KothView::team_color(_state.owner);
    }
    if (_state.contested)
    {
        // A pulse taken from the clock, so no phase needs storing: `b` swings between 0 and 1
        // about every 524 ms (2π / 0.012), and the colour moves at most halfway to white.
        const double b = 0.5 + 0.5 * std::sin(0.012 * static_cast<double>(_now_ms()));
        color = color.lerp(engine::Color::WHITE, b * 0.5);
    }
    _title->set_text(title);
    _status->set_text(status);
    set_color(_title, color);
    set_color(_status, color);
}

void KothStrip::_process(double delta)
{
    (void)delta;
    // A hidden strip is skipped without loss, because `apply` refreshes the lines itself when it
    // shows the strip.
    if (is_visible())
    {
        _update_lines();
    }
}

}  // namespace game
