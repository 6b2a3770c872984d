// Tests for the layout rules: boxes with expansion and ratios, grid, flow, margins, anchors, minimum sizes.
#include "engine/ui/container.h"
#include "engine/ui/flow_container.h"
#include "engine/ui/grid_container.h"
#include "engine/ui/label.h"
#include "engine/ui/margin_container.h"
#include "engine/ui/scroll_container.h"
#include "engine/ui/style_box.h"
#include "tests/support/ui_harness.h"

#include <gtest/gtest.h>

namespace engine {
namespace {

using test::UiHarness;

// Builds small control trees in a UiHarness and compares the rectangles the layout produces with
// numbers worked out by hand. Most tests add a container to the page, hang children below it
// through the helper here, and read results back by node path such as "Box/B". The helper sets a
// child's minimum size, horizontal flags and stretch ratio and hands back a plain pointer to a
// node that lives in its parent's tree. Separations are overridden where gaps matter, so the
// expected numbers do not rest on theme defaults. The last test deletes nodes while a layout pass
// is running.
Control* fixed(Control* parent, std::string_view name, Vector2 min, int hflags = size_flags::FILL,
               double ratio = 1.0)
{
    auto* c = parent->create_child<Control>(name);
    c->set_custom_minimum_size(min);
    c->set_h_size_flags(hflags);
    c->set_stretch_ratio(ratio);
    return c;
}

// One row of the ratio test: B's minimum width and C's ratio go in, the x and width of both come
// out. B's own ratio stays 1.
struct BoxCase
{
    const char* name;
    double min_b;
    double ratio_c;
    double want_b_x, want_b_w, want_c_x, want_c_w;
};

TEST(BoxContainerTest, ExpandingChildrenShareSpareRoomByRatioAndKeepTheirMinimum)
{
    // In the first row B gets 230 / 3 = 76.67, rounded to 77, and C the remaining 153, so 50 + 10
    // + 77 + 10 + 153 still makes 300. In the third row an equal share would be 115, below B's
    // minimum of 200, so B stays at 200 and C is left with 30.
    const BoxCase cases[] = {
        // 300 wide, 10 px gaps, A is 50 fixed: 230 px are shared by B and C.
        {"ratios 1:2", 0.0, 2.0, 60, 77, 147, 153},
        {"equal ratios", 0.0, 1.0, 60, 115, 185, 115},
        {"share below minimum keeps minimum", 200.0, 1.0, 60, 200, 270, 30},
    };
    for (const BoxCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        UiHarness ui;
        auto* box = ui.add<HBoxContainer>("Box");
        box->add_theme_constant_override("separation", 10);
        box->set_size({300, 40});
        fixed(box, "A", {50, 10});
        fixed(box, "B", {c.min_b, 10}, size_flags::EXPAND_FILL, 1.0);
        fixed(box, "C", {0, 10}, size_flags::EXPAND_FILL, c.ratio_c);
        EXPECT_EQ(ui.rect("Box/A"), (Rect2{{0, 0}, {50, 40}}));
        EXPECT_EQ(ui.rect("Box/B"), (Rect2{{c.want_b_x, 0}, {c.want_b_w, 40}}));
        EXPECT_EQ(ui.rect("Box/C"), (Rect2{{c.want_c_x, 0}, {c.want_c_w, 40}}));
    }
}

TEST(BoxContainerTest, AlignmentAndCrossAxisFlags)
{
    // Two 50 px children and the 10 px gap use 110 of 300, which leaves 190: none of it goes
    // before A at BEGIN, half (95) at CENTER, all at END. Neither child expands, otherwise no
    // spare room would be left to align.
    const struct
    {
        BoxAlignment align;
        double first_x;
    } cases[] = {{BoxAlignment::BEGIN, 0}, {BoxAlignment::CENTER, 95}, {BoxAlignment::END, 190}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(static_cast<int>(c.align));
        UiHarness ui;
        auto* box = ui.add<HBoxContainer>("Box");
        box->add_theme_constant_override("separation", 10);
        box->set_alignment(c.align);
        box->set_size({300, 100});
        fixed(box, "A", {50, 20});
        Control* b = fixed(box, "B", {50, 20});
        // A keeps the default vertical flags and is stretched to the full 100, while B falls back
        // to its minimum of 20 and sits at (100 - 20) / 2 = 40.
        b->set_v_size_flags(size_flags::SHRINK_CENTER);
        EXPECT_EQ(ui.rect("Box/A"), (Rect2{{c.first_x, 0}, {50, 100}}));
        EXPECT_EQ(ui.rect("Box/B"), (Rect2{{c.first_x + 60, 40}, {50, 20}}));
    }
}

TEST(BoxContainerTest, HiddenChildrenTakeNoRoom)
{
    UiHarness ui;
    auto* box = ui.add<VBoxContainer>("Box");
    box->add_theme_constant_override("separation", 4);
    fixed(box, "A", {10, 20});
    fixed(box, "B", {10, 30})->hide();
    fixed(box, "C", {10, 40});
    // A hidden child drops its gap as well as its height: 20 + 4 + 40 = 64, where a visible B
    // would make 98. The box was given no size, so it shows its minimum.
    EXPECT_EQ(ui.rect("Box"), (Rect2{{0, 0}, {10, 64}}));
    EXPECT_EQ(ui.rect("Box/C").position, (Vector2{0, 24}));
}

TEST(ContainerTest, MinimumSizesPropagateUpThroughNestedContainers)
{
    UiHarness ui;
    auto* panel = ui.add<PanelContainer>("Panel");
    auto box = std::make_shared<StyleBoxFlat>();
    box->set_content_margin_all(5);
    panel->add_theme_stylebox_override("panel", box);
    auto* margin = panel->create_child<MarginContainer>("Margin");
    // The sides go left, top, right, bottom. The column therefore starts at 5 + 10 = 15 across and
    // 5 + 20 = 25 down.
    margin->set_margins(10, 20, 30, 40);
    auto* column = margin->create_child<VBoxContainer>("Column");
    column->add_theme_constant_override("separation", 4);
    fixed(column, "A", {100, 20});
    Control* b = fixed(column, "B", {80, 30});

    // Column (100, 54) + margins (40, 60) + panel margins (10, 10).
    EXPECT_EQ(ui.rect("Panel"), (Rect2{{0, 0}, {150, 124}}));
    EXPECT_EQ(ui.rect("Panel/Margin/Column"), (Rect2{{15, 25}, {100, 54}}));

    // This change comes after a finished layout, so the new minimum has to climb through Column,
    // Margin and Panel again: 200 + 40 + 10 = 250. B's y is 25 + 20 + 4 = 49.
    b->set_custom_minimum_size({200, 30});
    EXPECT_EQ(ui.rect("Panel").size, (Vector2{250, 124}));
    EXPECT_EQ(ui.rect("Panel/Margin/Column/B"), (Rect2{{15, 49}, {200, 30}}));
}

TEST(ContainerTest, StyleBoxMarginNotGivenEqualsBorderWidth)
{
    StyleBoxFlat box;
    box.border_width = {1, 2, 3, 4};
    // A margin that is set replaces the border width of that side and is not added to it: the top
    // gives 10, not 12, and the minimum is 1 + 3 by 10 + 4.
    box.set_content_margin(Side::TOP, 10);
    EXPECT_EQ(box.get_margin(Side::LEFT), 1);
    EXPECT_EQ(box.get_margin(Side::TOP), 10);
    EXPECT_EQ(box.get_margin(Side::RIGHT), 3);
    EXPECT_EQ(box.get_margin(Side::BOTTOM), 4);
    EXPECT_EQ(box.minimum_size(), (Vector2{4, 14}));
}

TEST(GridContainerTest, ColumnsTakeTheWidestAndRowsTheTallestMinimum)
{
    UiHarness ui;
    auto* grid = ui.add<GridContainer>("Grid");
    grid->set_columns(3);
    grid->add_theme_constant_override("h_separation", 4);
    grid->add_theme_constant_override("v_separation", 2);
    fixed(grid, "A", {10, 10});
    fixed(grid, "B", {30, 5});
    fixed(grid, "C", {20, 20});
    fixed(grid, "D", {15, 8});
    // Five children leave the last cell of row two empty, so C alone sets the third column.
    // Children fill their cells: B asks for a height of 5 and gets the row's 20.
    fixed(grid, "E", {5, 12});
    // Columns 15, 30, 20; rows 20, 12.
    EXPECT_EQ(ui.rect("Grid").size, (Vector2{73, 34}));
    EXPECT_EQ(ui.rect("Grid/B"), (Rect2{{19, 0}, {30, 20}}));
    EXPECT_EQ(ui.rect("Grid/D"), (Rect2{{0, 22}, {15, 12}}));
    EXPECT_EQ(ui.rect("Grid/E"), (Rect2{{19, 22}, {30, 12}}));
}

TEST(GridContainerTest, ExpandingColumnTakesTheSpareWidth)
{
    UiHarness ui;
    auto* grid = ui.add<GridContainer>("Grid");
    grid->set_columns(2);
    grid->add_theme_constant_override("h_separation", 24);
    grid->set_size({200, 10});
    fixed(grid, "Key", {40, 10});
    // Key and the gap take 40 + 24 = 64, and Value gets the other 136 although its minimum is 50.
    fixed(grid, "Value", {50, 10}, size_flags::EXPAND_FILL);
    EXPECT_EQ(ui.rect("Grid/Value"), (Rect2{{64, 0}, {136, 10}}));
}

TEST(FlowContainerTest, WrapsWhenTheWidthRunsOut)
{
    UiHarness ui;
    auto* outer = ui.add<VBoxContainer>("Outer");
    outer->set_size({100, 0});
    auto* flow = outer->create_child<FlowContainer>("Flow");
    flow->add_theme_constant_override("h_separation", 4);
    flow->add_theme_constant_override("v_separation", 6);
    // A and B need 40 + 4 + 40 = 84 of 100. C would make it 128, so it starts a new row at 20 + 6
    // = 26, and the height becomes 26 + 20 = 46.
    for (const char* n : {"A", "B", "C"})
    {
        fixed(flow, n, {40, 20});
    }
    EXPECT_EQ(ui.rect("Outer/Flow/B").position, (Vector2{44, 0}));
    EXPECT_EQ(ui.rect("Outer/Flow/C").position, (Vector2{0, 26}));
    EXPECT_EQ(ui.rect("Outer/Flow").size, (Vector2{100, 46}));
}

TEST(AnchorTest, AnchorsOffsetsAndGrowDirection)
{
    UiHarness ui({400, 300});
    auto* full = ui.add<Control>("Full");
    full->set_anchors_preset(LayoutPreset::FULL_RECT);
    // Index 0 is the left side, 2 the right and 3 the bottom. A positive left offset and a
    // negative bottom offset both move their edge inwards.
    full->set_offset(0, 10);
    full->set_offset(3, -20);
    EXPECT_EQ(ui.rect("Full"), (Rect2{{10, 0}, {390, 280}}));

    auto* right = ui.add<Control>("Right");
    right->set_anchor(0, 1.0);
    right->set_anchor(2, 1.0);
    right->set_offset(0, -10);
    right->set_offset(2, -10);
    right->set_custom_minimum_size({50, 20});
    // Both side edges land on 400 - 10 = 390, so the width is zero and the 50 px minimum has to
    // grow out of that line. BEGIN sends it left, to 340.
    right->set_grow_direction(GrowDirection::BEGIN, GrowDirection::END);
    EXPECT_EQ(ui.rect("Right"), (Rect2{{340, 0}, {50, 20}}));

    auto* mid = ui.add<Control>("Mid");
    mid->set_anchors_preset(LayoutPreset::CENTER);
    mid->set_custom_minimum_size({40, 40});
    // The centre anchor is the point (200, 150), and BOTH splits the 40 px evenly around it.
    mid->set_grow_direction(GrowDirection::BOTH, GrowDirection::BOTH);
    EXPECT_EQ(ui.rect("Mid"), (Rect2{{180, 130}, {40, 40}}));
}

TEST(ScrollContainerTest, ScrollPositionIsClampedAndShiftsTheContent)
{
    UiHarness ui;
    auto* scroll = ui.add<ScrollContainer>("Scroll");
    scroll->set_size({200, 100});
    auto* list = scroll->create_child<VBoxContainer>("List");
    list->add_theme_constant_override("separation", 0);
    for (int i = 0; i < 10; ++i)
    {
        fixed(list, "Row_" + std::to_string(i), {50, 30});
    }
    EXPECT_EQ(ui.rect("Scroll").size, (Vector2{200, 100}));
    EXPECT_EQ(ui.rect("Scroll/List").size, (Vector2{200, 300}));
    scroll->set_scroll_vertical(50);
    EXPECT_EQ(ui.rect("Scroll/List/Row_2").position, (Vector2{0, 10}));
    // Ten rows of 30 make 300 in a view of 100, so 200 is the furthest scroll. The layout runs
    // before the position is read.
    scroll->set_scroll_vertical(1000);
    ui.layout();
    EXPECT_EQ(scroll->scroll_vertical(), 200);
    scroll->set_scroll_vertical(-5);
    ui.layout();
    EXPECT_EQ(scroll->scroll_vertical(), 0);
    // Row_5 spans 150 to 180 in the list. From scroll 0, the least movement that shows it whole is
    // 180 - 100 = 80.
    scroll->ensure_control_visible(ui.control("Scroll/List/Row_5"));
    ui.layout();
    EXPECT_EQ(scroll->scroll_vertical(), 80);
}

TEST(LayoutReentrancyTest, ResizedHandlerMayFreeTheControlASiblingItsContainerOrTheViewport)
{
    // Deleted at once from inside `resized`, not queued: the worst case for a layout pass still running. The
    // layout runs on its own, before a picture and before an input event.
    const char* victims[] = {"Page/A", "Page/B", "Page", "Other", "viewport"};
    // Every victim meets every trigger with a fresh harness, 15 runs in all.
    const char* triggers[] = {"layout", "render", "input"};
    for (const char* victim : victims)
    {
        for (const char* trigger : triggers)
        {
            SCOPED_TRACE(std::string(victim) + " by " + trigger);
            UiHarness ui;
            auto* page = ui.add<VBoxContainer>("Page");
            page->set_size({200, 300});
            for (const char* name : {"A", "B", "C"})
            {
                fixed(page, name, {50, 20});
            }
            ui.add<Control>("Other")->set_size({10, 10});
            int calls = 0;
            // The connection is bound to the viewport's parent because that node is none of the
            // victims and outlives them, the viewport included.
            Node* keeper = ui.viewport()->parent();
            // A gets its 200 px width in the first layout pass, so the handler has to be connected
            // before the trigger starts one.
            ui.control("Page/A")->resized.connect(keeper, [&ui, &calls, victim] {
                ++calls;
                if (std::string_view(victim) == "viewport")
                {
                    (void)ui.viewport()->parent()->remove_child(ui.viewport());
                    return;
                }
                Control* c = ui.control(victim);
                (void)c->parent()->remove_child(c);
            });
            const std::string_view how = trigger;
            if (how == "layout")
            {
                ui.layout();
            }
            else if (how == "render")
            {
                ui.viewport()->render_now();
            }
            else
            {
                ui.viewport()->push_input(InputEvent::mouse_button({5, 5}, MouseButton::LEFT, true));
            }
            EXPECT_EQ(calls, 1);
            if (std::string_view(victim) == "viewport")
            {
                EXPECT_EQ(ui.viewport(), nullptr);
                // Without a viewport there is no page left to look up or render, so the remaining
                // checks are skipped.
                continue;
            }
            EXPECT_EQ(ui.control(victim), nullptr);
            ui.render();
            // C goes away together with Page. In the other runs its full width shows that the
            // layout still completes after the deletion.
            if (ui.control("Page/C") != nullptr)
            {
                EXPECT_EQ(ui.rect("Page/C").size.x, 200);
            }
        }
    }
}

}  // namespace
}  // namespace engine
