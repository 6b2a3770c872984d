// Tests for drawing: style box and text pixels, modulate and clipping, render on request, update modes, and a
// screenshot of a sample page with every control kind.
#include "engine/io/file_access.h"
#include "engine/render/texture.h"
#include "engine/scene/viewport.h"
#include "engine/ui/button.h"
#include "engine/ui/canvas.h"
#include "engine/ui/color_rect.h"
#include "engine/ui/container.h"
#include "engine/ui/flow_container.h"
#include "engine/ui/font.h"
#include "engine/ui/grid_container.h"
#include "engine/ui/label.h"
#include "engine/ui/line_edit.h"
#include "engine/ui/margin_container.h"
#include "engine/ui/option_button.h"
#include "engine/ui/range.h"
#include "engine/ui/rich_text_label.h"
#include "engine/ui/scroll_container.h"
#include "engine/ui/style_box.h"
#include "engine/ui/sub_viewport_container.h"
#include "engine/ui/texture_rect.h"
#include "engine/ui/theme.h"
#include "tests/support/package_dir.h"
#include "tests/support/ui_harness.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace engine {
namespace {

using test::UiHarness;

/// The pixel at (x, y) as 0xRRGGBBAA; 0 outside.
uint32_t pixel(const Image& image, int x, int y)
{
    // Checked before the pointer is formed, so a bad coordinate reads no memory. The 0 it returns
    // equals a fully transparent pixel, so a test that expects 0 should use a point inside the
    // image.
    if (x < 0 || y < 0 || x >= image.width() || y >= image.height())
    {
        return 0;
    }
    // Rows lie one after another with four bytes per pixel: in an image 200 wide, (3, 2) starts at
    // byte (2 * 200 + 3) * 4 = 1612.
    const uint8_t* p =
        &image.data()[(static_cast<size_t>(y) * static_cast<size_t>(image.width()) + static_cast<size_t>(x)) *
                      4];
    // The bytes are red, green, blue, alpha. Each is widened before the shift, since a red of 255
    // moved up 24 bits would not fit a signed int.
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// Opaque black is also what a page shows where nothing is drawn, as long as its background is not
// transparent, so it doubles as the "untouched" colour in these tests.
constexpr uint32_t BLACK = 0x000000FF;
constexpr uint32_t RED = 0xFF0000FF;
constexpr uint32_t BLUE = 0x0000FFFF;

// The style callback adjusts a box that already has a red fill and a blue border colour. The
// pixels are page coordinates, not positions inside the panel.
struct PixelCase
{
    const char* name;
    std::function<void(StyleBoxFlat&)> style;
    std::vector<std::pair<Vector2i, uint32_t>> pixels;
};

TEST(StyleBoxRenderTest, BorderRadiusAndShadowPixels)
{
    // The panel covers x 50 to 149 and y 50 to 109. With a 4 px border, columns 50 to 53 and 146
    // to 149 are blue, and 49 and 150 already lie outside. With radius 20 the top left corner is
    // centred on (70, 70), so (51, 51) is about 26 px away and stays black, while the middles of
    // the edges keep their fill.
    const PixelCase cases[] = {
        {"fill and border",
         [](StyleBoxFlat& b) { b.set_border_width_all(4); },
         {{{52, 80}, BLUE},
          {{53, 51}, BLUE},
          {{60, 80}, RED},
          {{146, 80}, BLUE},
          {{49, 80}, BLACK},
          {{150, 80}, BLACK}}},
        {"per-side border",
         [](StyleBoxFlat& b) {
             // The sides go left, top, right, bottom, so just the bottom has a border. It takes
             // rows 100 to 109, which is why row 99 is still red.
             b.border_width = {0, 0, 0, 10};
         },
         {{{52, 80}, RED}, {{100, 101}, BLUE}, {{100, 99}, RED}}},
        {"rounded corners",
         [](StyleBoxFlat& b) { b.set_corner_radius_all(20); },
         {{{51, 51}, BLACK}, {{148, 108}, BLACK}, {{70, 70}, RED}, {{100, 50}, RED}, {{50, 80}, RED}}},
        {"no center",
         [](StyleBoxFlat& b) {
             // Without the centre the border is still drawn, and the page's black shows through
             // the middle.
             b.draw_center = false;
             b.set_border_width_all(2);
         },
         {{{100, 80}, BLACK}, {{50, 80}, BLUE}}},
    };
    for (const PixelCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        UiHarness ui({200, 200});
        auto* panel = ui.add<Panel>("Panel");
        panel->set_position({50, 50});
        panel->set_size({100, 60});
        auto box = std::make_shared<StyleBoxFlat>();
        box->bg_color = Color::RED;
        box->border_color = Color::BLUE;
        // Runs after the shared colours are set, so a case may change whatever it needs before the
        // panel gets the box.
        c.style(*box);
        panel->add_theme_stylebox_override("panel", box);
        const Image& px = ui.render();
        for (const auto& [at, want] : c.pixels)
        {
            EXPECT_EQ(pixel(px, at.x, at.y), want) << at.x << "," << at.y;
        }
    }
}

TEST(StyleBoxRenderTest, ShadowFadesOutsideTheBox)
{
    UiHarness ui({200, 200});
    auto* panel = ui.add<Panel>("Panel");
    panel->set_position({50, 50});
    panel->set_size({100, 60});
    auto box = std::make_shared<StyleBoxFlat>();
    box->bg_color = Color::RED;
    box->shadow_color = Color{0, 1, 0, 1};
    // The shadow reaches 10 px beyond the panel's left edge at x = 50. Pixel 47 is about 2.5 px
    // out and pixel 42 about 7.5, so both are tinted and the nearer one more strongly. Pixel 35 is
    // out of reach.
    box->shadow_size = 10;
    panel->add_theme_stylebox_override("panel", box);
    const Image& px = ui.render();
    const uint32_t near = pixel(px, 47, 80);
    const uint32_t far = pixel(px, 42, 80);
    EXPECT_EQ(near >> 24, 0u);  // no red outside
    // Bits 16 to 23 hold green, the shadow's colour. Comparing two samples checks the direction of
    // the fade without fixing its exact curve.
    EXPECT_GT((near >> 16) & 0xFF, (far >> 16) & 0xFF);
    EXPECT_GT((far >> 16) & 0xFF, 0u);
    EXPECT_EQ(pixel(px, 35, 80), BLACK);
    // The fill is opaque and lies over the shadow, so no green mixes into it.
    EXPECT_EQ(pixel(px, 100, 80), RED);
}

TEST(TextRenderTest, GlyphsAreDrawnAtTheBaselineInTheLabelColour)
{
    UiHarness ui({200, 100});
    auto* label = ui.add<Label>("Block");
    // A solid block makes the test independent of letter shapes: the middle of the label is
    // certain to lie inside the ink.
    label->set_text("\xE2\x96\x88");  // U+2588 full block
    label->add_theme_font_size_override("font_size", 40);
    label->add_theme_color_override("font_color", Color{1, 1, 0});
    label->set_position({20, 10});
    // The label needs its size before the centre of its rectangle means anything.
    ui.layout();
    const Image& px = ui.render();
    const Vector2 mid = label->global_rect().get_center();
    EXPECT_EQ(pixel(px, static_cast<int>(mid.x), static_cast<int>(mid.y)), 0xFFFF00FFu);
    EXPECT_EQ(pixel(px, 10, 50), BLACK);
    // The glyph's ink stays inside the label's rectangle.
    const Rect2 r = label->global_rect();
    // Scans the whole page, so ink that strays anywhere is found and not just ink near the label.
    for (int y = 0; y < 100; ++y)
    {
        for (int x = 0; x < 200; ++x)
        {
            if (pixel(px, x, y) != BLACK)
            {
                // Half a pixel is added to test the pixel's centre. Growing the rectangle by 1
                // lets soft glyph edges touch the neighbouring pixel.
                EXPECT_TRUE(r.grow(1).has_point({x + 0.5, y + 0.5})) << x << "," << y;
            }
        }
    }
}

TEST(RenderTest, ModulateTintsChildrenAndSelfModulateOnlyItself)
{
    UiHarness ui({100, 100});
    auto* parent = ui.add<ColorRect>("Parent");
    parent->set_size({100, 50});
    parent->set_color(Color::WHITE);
    // Modulate is passed on to the child, self modulate is not. If it were, the child would be
    // black too and the check at (10, 40) would fail.
    parent->set_modulate(Color{1, 0, 0});
    parent->set_self_modulate(Color{0, 0, 0});
    auto* child = parent->create_child<ColorRect>("Child");
    // The child covers rows 25 to 74 and the parent 0 to 49, so row 10 shows the parent alone, row
    // 40 the child over it, and row 60 the child outside it.
    child->set_position({0, 25});
    child->set_size({100, 50});  // sticks out of the parent by 25 px
    child->set_color(Color::WHITE);
    const Image& px = ui.render();
    EXPECT_EQ(pixel(px, 10, 10), BLACK);  // parent: white * red * black
    EXPECT_EQ(pixel(px, 10, 40), RED);    // child: white * red
    EXPECT_EQ(pixel(px, 10, 60), RED);
    // Nothing but the clip flag changes between the two pictures, so the flag itself has to cause
    // a redraw.
    parent->set_clip_contents(true);
    EXPECT_EQ(pixel(ui.render(), 10, 60), BLACK);
}

TEST(RenderTest, ProgressBarFillsFromTheChosenEnd)
{
    struct Case
    {
        const char* name;
        FillMode mode;
        uint32_t left;
        uint32_t right;
    };
    const Case cases[] = {
        {"from the left end", FillMode::BEGIN_TO_END, RED, BLUE},
        {"from the right end", FillMode::END_TO_BEGIN, BLUE, RED},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        UiHarness ui({100, 20});
        auto* bar = ui.add<ProgressBar>("Bar");
        bar->set_size({100, 20});
        // The percentage text would put other colours over the bar, possibly on a sampled pixel.
        bar->set_show_percentage(false);
        auto bg = std::make_shared<StyleBoxFlat>();
        bg->bg_color = Color{0, 0, 1};
        auto fill = std::make_shared<StyleBoxFlat>();
        fill->bg_color = Color{1, 0, 0};
        bar->add_theme_stylebox_override("background", bg);
        bar->add_theme_stylebox_override("fill", fill);
        bar->set_max(250);
        // 125 of 250 is one half, so the colours meet at x = 50. The samples stop at 48 and start
        // again at 52 to stay clear of that edge.
        bar->set_value(125);
        bar->set_fill_mode(c.mode);
        EXPECT_EQ(bar->fill_mode(), c.mode);
        const Image& px = ui.render();
        for (int x : {1, 25, 48})
        {
            EXPECT_EQ(pixel(px, x, 10), c.left) << "x " << x;
        }
        for (int x : {52, 75, 98})
        {
            EXPECT_EQ(pixel(px, x, 10), c.right) << "x " << x;
        }
    }
}

TEST(RenderTest, TransparentBackgroundKeepsAlpha)
{
    UiHarness ui({50, 50});
    // Without this the page would start as opaque black, and the alpha of both samples would be
    // 255.
    ui.viewport()->set_transparent_background(true);
    auto* r = ui.add<ColorRect>("R");
    r->set_size({10, 10});
    r->set_color(Color{0, 0, 1, 0.5});
    const Image& px = ui.render();
    EXPECT_EQ(pixel(px, 30, 30), 0x00000000u);
    // 0.5 * 255 = 127.5, which rounds up to 128. The blue beside it stays 255; premultiplied
    // colour would have halved it as well.
    EXPECT_EQ(pixel(px, 5, 5) & 0xFFu, 128u);
    EXPECT_EQ((pixel(px, 5, 5) >> 8) & 0xFFu, 255u);  // straight alpha: full blue
}

TEST(RenderTest, UnchangedPageCostsNothingAndUpdateModesHold)
{
    UiHarness ui;
    UiViewport* vp = ui.viewport();
    auto* label = ui.add<Label>("Status");
    label->set_text("Aktualisiert vor 1 s");
    ui.harness().step_frames(1);
    EXPECT_EQ(vp->render_count(), 1u);
    // The layout count is taken after the first frame, because that frame has to lay out the new
    // label. The 30 idle frames after it may add neither a layout nor a render.
    const uint64_t layouts = vp->layout_count();
    ui.harness().step_frames(30);
    EXPECT_EQ(vp->render_count(), 1u);
    EXPECT_EQ(vp->layout_count(), layouts);
    label->set_text("Aktualisiert vor 2 s");
    // Three frames for one change: the first one draws, the other two have to stay idle.
    ui.harness().step_frames(3);
    EXPECT_EQ(vp->render_count(), 2u);
    label->set_text("Aktualisiert vor 2 s");  // same text: nothing to do
    ui.harness().step_frames(1);
    EXPECT_EQ(vp->render_count(), 2u);

    vp->set_update_mode(UpdateMode::DISABLED);
    // The page is still marked as changed while updates are disabled. Nothing is drawn, but
    // needs_render() remembers the work for later.
    label->set_text("x");
    ui.harness().step_frames(2);
    EXPECT_EQ(vp->render_count(), 2u);
    EXPECT_TRUE(vp->needs_render());
    // ONCE draws the pending change in one of the three frames and then falls back to DISABLED by
    // itself, so the count rises by exactly one.
    vp->set_update_mode(UpdateMode::ONCE);
    ui.harness().step_frames(3);
    EXPECT_EQ(vp->render_count(), 3u);
    EXPECT_EQ(vp->update_mode(), UpdateMode::DISABLED);
}

/// A page of overlapping controls of most kinds: text with an outline, a shadowed box, a turned bar, a
/// clipping box with a child that reaches out of it, a scroll list, a control that draws far beyond its
/// rectangle and a tinted group.
struct DirtyPage
{
    // Declared first, so it exists before the constructor body adds controls and is destroyed
    // last. The pointers below refer to nodes in its tree and own nothing.
    UiHarness ui{{320, 240}};
    Label* title = nullptr;
    PanelContainer* card = nullptr;
    ColorRect* bar = nullptr;
    Control* clip_box = nullptr;
    ColorRect* clipped = nullptr;
    ScrollContainer* scroll = nullptr;
    Control* halo = nullptr;
    // Read by the draw callback at draw time. Changing it alone marks nothing as changed, so
    // queue_redraw() on the halo has to follow.
    Color halo_color = Color::RED;
    Control* group = nullptr;
    Label* group_label = nullptr;

    DirtyPage()
    {
        // The page is see-through and its back layer has an alpha of 0.6. A partial redraw that
        // painted over old pixels without clearing them first would end up with a higher alpha
        // than a whole redraw and be noticed.
        ui.viewport()->set_transparent_background(true);
        auto* back = ui.add<ColorRect>("Back");
        back->set_position({0, 0});
        back->set_size({320, 240});
        back->set_color(Color{0.1, 0.2, 0.3, 0.6});
        title = ui.add<Label>("Title");
        title->set_text("Runde 3 — 4:59");
        title->set_position({8, 4});
        // The outline puts ink around the glyphs, so redrawing the bare letter shapes would leave
        // traces of the old text.
        title->add_theme_constant_override("outline_size", 5);
        title->add_theme_color_override("font_outline_color", Color{0, 0, 0, 0.85});
        card = ui.add<PanelContainer>("Card");
        auto style = std::make_shared<StyleBoxFlat>();
        style->bg_color = Color{0.8, 0.8, 0.2, 0.9};
        // The card spans (40, 60) to (130, 100). By its size and offset the shadow reaches 13 px
        // further to the right and down, to (143, 113), and 7 px to the left and up.
        style->shadow_size = 10;
        style->shadow_offset = {3, 3};
        style->shadow_color = Color{0, 0, 0, 0.6};
        style->set_corner_radius_all(6);
        card->add_theme_stylebox_override("panel", style);
        card->set_position({40, 60});
        card->set_size({90, 40});
        card->create_child<Label>("Text")->set_text("Karte");
        bar = ui.add<ColorRect>("Bar");
        bar->set_position({200, 30});
        bar->set_size({60, 8});
        // Turning happens around the bar's own middle, page point (230, 34). No corner is further
        // than about 30.3 px from it, so at any angle the bar stays between rows 3 and 65.
        bar->set_pivot_offset({30, 4});
        bar->set_rotation(0.4);
        bar->set_color(Color{1, 1, 1, 0.95});
        clip_box = ui.add<Control>("ClipBox");
        clip_box->set_position({180, 120});
        clip_box->set_size({60, 50});
        clip_box->set_clip_contents(true);
        clipped = clip_box->create_child<ColorRect>("Clipped");
        // The child would reach (110, 110) inside a box of 60 by 50, so what can be seen of it
        // ends at the box.
        clipped->set_position({20, 20});
        clipped->set_size({90, 90});
        clipped->set_color(Color{0.2, 0.9, 0.3, 1.0});
        scroll = ui.add<ScrollContainer>("Scroll");
        scroll->set_position({10, 130});
        scroll->set_size({120, 60});
        auto* list = scroll->create_child<VBoxContainer>("List");
        for (int i = 0; i < 8; ++i)
        {
            list->create_child<Label>("Row_" + std::to_string(i))->set_text("Zeile " + std::to_string(i));
        }
        halo = ui.add<Control>("Halo");
        halo->set_position({250, 200});
        halo->set_size({4, 4});
        // The circle has a radius of 30 around page point (252, 202), although the control is just
        // 4 by 4. The callback keeps a pointer to this page, so a DirtyPage must not be copied or
        // moved.
        halo->set_draw_callback([this](Canvas& c) { c.draw_circle({2, 2}, 30, halo_color.with_alpha(0.5)); });
        group = ui.add<Control>("Group");
        group->set_position({150, 190});
        group->set_size({90, 30});
        group_label = group->create_child<Label>("Label");
        group_label->set_text("Gruppe");
        // The first render draws everything and leaves the page clean. Whatever is redrawn
        // afterwards comes from the change a test makes.
        ui.render();
    }
};

// The name becomes part of the test's name, so it has to be unique and made of letters, digits or
// underscores, with no spaces.
struct DirtyCase
{
    const char* name;
    std::function<void(DirtyPage&)> change;
    /// The page pixels the change must leave alone (away from everything it touched).
    Rect2i untouched;
};

void PrintTo(const DirtyCase& c, std::ostream* os)
{
    *os << c.name;
}

// GoogleTest would otherwise number the cases, and a failure would not say which change it was.
std::string dirty_case_name(const testing::TestParamInfo<DirtyCase>& info)
{
    return info.param.name;
}

// Empty on purpose: each test body builds its own DirtyPage, so no change carries over into the
// next case.
class DirtyRenderTest : public testing::TestWithParam<DirtyCase>
{
};

// A picture drawn only where the page changed equals the page drawn whole, and leaves the rest alone.
TEST_P(DirtyRenderTest, RedrawsOnlyWhatChangedAndEqualsAWholeRedraw)
{
    const DirtyCase& c = GetParam();
    DirtyPage page;
    UiViewport* vp = page.ui.viewport();
    c.change(page);
    // One frame handles the change, so last_redrawn() describes just that drawing. It also gives
    // queued work, such as queue_free(), its turn.
    page.ui.harness().step_frames(1);
    // Ends the test at once, since without a single rectangle the checks in the loop below would
    // pass without testing anything.
    ASSERT_FALSE(vp->last_redrawn().empty()) << "a visible change draws";
    int64_t redrawn = 0;
    for (const Rect2i& r : vp->last_redrawn())
    {
        // Overlapping rectangles would be counted twice, so the sum can be too high but never too
        // low, and the limit of 38400 pixels errs on the strict side.
        redrawn += r.area();
        EXPECT_FALSE(r.intersects(c.untouched)) << r.x << "," << r.y << " " << r.width << "x" << r.height;
    }
    EXPECT_LT(redrawn, 320 * 240 / 2) << "far less than the page";
    // A copy, not a reference, because the whole redraw below changes the viewport's image and the
    // comparison would then be the picture against itself.
    const Image partial = vp->image();
    // Marks the complete page as changed. Without it render_now() would find nothing to do and
    // draw nothing.
    vp->queue_redraw();
    vp->render_now();
    ASSERT_EQ(vp->last_redrawn().size(), 1u);
    EXPECT_EQ(vp->last_redrawn()[0], (Rect2i{0, 0, 320, 240}));
    const Image& whole = vp->image();
    int differing = 0;
    for (int y = 0; y < 240; ++y)
    {
        for (int x = 0; x < 320; ++x)
        {
            // The counter is increased only when the pixels differ, so it ends as the full number
            // of differences while just the first three are printed.
            if (pixel(partial, x, y) != pixel(whole, x, y) && differing++ < 3)
            {
                ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << pixel(partial, x, y)
                              << " drawn in parts, " << pixel(whole, x, y) << " drawn whole";
            }
        }
    }
    EXPECT_EQ(differing, 0);
}

// Each rectangle is x, y, width, height and keeps clear of the place before the change as well as
// the one after it, because both are redrawn. The first case makes the title longer as well as
// different, so the new text covers ground the old one did not.
INSTANTIATE_TEST_SUITE_P(
    Changes, DirtyRenderTest,
    testing::Values(
        DirtyCase{"TextOfAnOutlinedLabel",
                  [](DirtyPage& p) { p.title->set_text("Runde 3 — 4:58 Überlänge"); },
                  {0, 120, 320, 120}},
        DirtyCase{"MovedShadowedBox",
                  [](DirtyPage& p) {
                      // The card's right edge moves from 130 to 150, and its shadow then ends at
                      // 163. The untouched area begins at 175.
                      p.card->set_position({60, 75});
                  },
                  {175, 0, 145, 240}},
        DirtyCase{"HiddenBox", [](DirtyPage& p) { p.card->hide(); }, {150, 0, 170, 240}},
        DirtyCase{"TurnedBar", [](DirtyPage& p) { p.bar->set_rotation(-0.7); }, {0, 80, 320, 160}},
        DirtyCase{"ClippingBoxShrinks",
                  [](DirtyPage& p) {
                      // The child keeps its size, so the strip that the box gives up has to show
                      // the back layer again.
                      p.clip_box->set_size({30, 30});
                  },
                  {0, 0, 170, 240}},
        DirtyCase{"ClippedChildMoves",
                  [](DirtyPage& p) {
                      // The child now starts left of its box but still covers its right and bottom
                      // edges. Only the part inside the box, from page x 180 on, may change.
                      p.clipped->set_position({-10, 5});
                  },
                  {0, 0, 170, 240}},
        DirtyCase{"ListScrolls", [](DirtyPage& p) { p.scroll->set_scroll_vertical(25); }, {150, 0, 170, 180}},
        DirtyCase{"DrawingFarBeyondItsRectangle",
                  [](DirtyPage& p) {
                      // The colour lives in the page and not in the control, so the redraw has to
                      // be asked for. It must cover the circle, x 222 to 282 and y 172 to 232, and
                      // not just the 4 by 4 rectangle.
                      p.halo_color = Color::BLUE;
                      p.halo->queue_redraw();
                  },
                  {0, 0, 200, 150}},
        DirtyCase{"TintOfAGroup",
                  [](DirtyPage& p) {
                      // The tint is set on the group, which draws nothing itself. What changes is
                      // the label below it, so the redraw has to reach the children.
                      p.group->set_modulate(Color{1, 0.5, 0.5, 0.7});
                  },
                  {0, 0, 320, 150}},
        DirtyCase{"RemovedControl", [](DirtyPage& p) { p.group_label->queue_free(); }, {0, 0, 320, 150}},
        DirtyCase{"AddedControl",
                  [](DirtyPage& p) {
                      // A new control has no earlier place to clear. It covers (100, 20) to (130,
                      // 30), well above the untouched area, which begins at row 60.
                      auto* extra = p.ui.add<ColorRect>("Extra");
                      extra->set_position({100, 20});
                      extra->set_size({30, 10});
                      extra->set_color(Color::GREEN);
                  },
                  {0, 60, 320, 180}}),
    dirty_case_name);

TEST(RenderTest, NothingVisibleChangedDrawsNoPixel)
{
    DirtyPage page;
    UiViewport* vp = page.ui.viewport();
    // Both counters are taken after the constructor's render, so they include the first drawing of
    // the page and later checks compare against them.
    const uint64_t renders = vp->render_count();
    const uint64_t pixels = vp->pixels_redrawn();
    page.ui.harness().step_frames(5);
    EXPECT_EQ(vp->render_count(), renders) << "nothing changed: no render";
    // A change below a hidden control, and the same text set again, show nowhere.
    page.group->hide();
    page.ui.harness().step_frames(1);
    // Hiding the group is itself visible and costs some pixels. The total is taken again here, so
    // that the next steps are measured without them.
    const uint64_t hidden = vp->pixels_redrawn();
    EXPECT_GT(hidden, pixels);
    // Two changes that show nowhere: a new text below the hidden group, and a title set to the
    // text it already has.
    page.group_label->set_text("Unsichtbar");
    page.title->set_text("Runde 3 — 4:59");
    page.ui.harness().step_frames(2);
    EXPECT_EQ(vp->pixels_redrawn(), hidden);
    // An asked-for picture of an unchanged page counts, but draws nothing.
    vp->render_now();
    // render_now() still runs when nothing is dirty, but its list of redrawn rectangles has to be
    // empty and the pixel total must not move.
    EXPECT_TRUE(vp->last_redrawn().empty());
    EXPECT_EQ(vp->pixels_redrawn(), hidden);
}

TEST(RenderTest, PageTextureTakesOnlyTheRedrawnRectangles)
{
    DirtyPage page;
    UiViewport* vp = page.ui.viewport();
    const std::shared_ptr<Texture2D>& texture = vp->get_texture();
    // The version marks a point in the texture's history, and changed_since() reports what was
    // updated after it. It has to be read before the change.
    const uint64_t before = texture->version();
    page.title->set_text("Runde 3 — 4:58");
    // Exactly one frame, so the changes since that version and the viewport's last redraw describe
    // the same drawing and can be compared directly.
    page.ui.harness().step_frames(1);
    const std::optional<std::vector<Rect2i>> changed = texture->changed_since(before);
    // Stops here if the texture cannot tell what changed, because the next line reads the value.
    ASSERT_TRUE(changed.has_value());
    EXPECT_EQ(*changed, vp->last_redrawn());
    // The partial update must still leave the texture equal to the page's whole image, not just
    // correct in the new rectangles.
    EXPECT_EQ(texture->image().data(), vp->image().data());
    EXPECT_EQ(texture->level_count(), 1);
    vp->set_texture_mipmaps(true);
    EXPECT_TRUE(texture->has_mipmaps()) << "built by the device at upload";
    EXPECT_EQ(texture->level_count(), 1) << "no chain on the CPU";
}

TEST(RenderTest, LayerOverA3DViewIsTransparentAndIgnoresInput)
{
    // The plain tree harness is used because the layer is the viewport under test. It therefore
    // needs its own size and default theme here.
    test::TreeHarness h;
    auto* layer = h.root()->create_child<UiLayer>("Vignette");
    layer->set_size({64, 64});
    layer->set_default_theme(Theme::create_default_from_package(test::test_package_dir()));
    auto* ring = layer->create_child<Control>("Ring");
    ring->set_anchors_preset(LayoutPreset::FULL_RECT);
    // The ring is 8 wide around radius 28, so it covers distances 24 to 32 from the middle. The
    // end angle of 6.3 is slightly more than a full turn of 6.283, so no gap is left.
    ring->set_draw_callback([](Canvas& c) { c.draw_arc({32, 32}, 28, 0.0, 6.3, Color::BLACK, 8.0); });
    int hits = 0;
    ring->set_gui_input_callback([&](const InputEvent&) { ++hits; });
    // The click lands on the drawn ring, in a control that fills the layer and has an input
    // callback. It must still be reported as not handled, and the callback must not run.
    EXPECT_FALSE(layer->push_input(InputEvent::mouse_button({4, 32}, MouseButton::LEFT, true)));
    EXPECT_EQ(hits, 0);
    h.step_frames(1);
    EXPECT_EQ(layer->render_count(), 1u);
    EXPECT_EQ(pixel(layer->image(), 32, 32), 0u);    // the middle stays see-through
    EXPECT_EQ(pixel(layer->image(), 4, 32), BLACK);  // the ring is opaque black
}

TEST(RenderTest, DrawCallbackDrawsShapesInLocalPixels)
{
    UiHarness ui({100, 100});
    auto* c = ui.add<Control>("Map");
    // Callback coordinates start at the control's own corner, so a page pixel is the local point
    // plus 20: the circle's centre (30, 30) appears at (50, 50).
    c->set_position({20, 20});
    c->set_size({60, 60});
    c->set_draw_callback([](Canvas& canvas) {
        canvas.draw_circle({30, 30}, 10, Color::RED);
        canvas.draw_polygon({{0, 0}, {10, 0}, {0, 10}}, Color::BLUE);
        canvas.draw_line({0, 59.5}, {60, 59.5}, Color::WHITE, 1.0);
        // The top edge starts at local (40, 40), so page pixel (61, 60) lies inside the 2 px
        // outline.
        canvas.draw_rect_outline(Rect2{{40, 40}, {20, 10}}, Color::GREEN, 2.0);
        canvas.draw_arc({30, 30}, 20, 0.0, 3.14159, Color::WHITE, 2.0);
        canvas.draw_polyline({{0, 20}, {10, 25}, {0, 30}}, Color::WHITE, 1.0, true);
    });
    const Image& px = ui.render();
    EXPECT_EQ(pixel(px, 50, 50), RED);
    EXPECT_EQ(pixel(px, 22, 22), BLUE);
    EXPECT_EQ(pixel(px, 40, 79), 0xFFFFFFFFu);
    EXPECT_EQ(pixel(px, 61, 60), 0x00FF00FFu);
    // The lowest point of the arc is local (30, 50), page (50, 70). The limit leaves room for soft
    // edges, so the pixel need not be pure white.
    EXPECT_GT(pixel(px, 50, 70) >> 24, 0xE0u);  // bottom of the arc (clockwise from +X through +Y)
}

TEST(RenderTest, TextureRectShowsAPictureAndAnotherViewportsImage)
{
    auto img = std::make_shared<Image>(2, 2, Image::Format::RGBA8);
    img->set_pixel(0, 0, Color::RED);
    img->set_pixel(1, 0, Color::GREEN);
    img->set_pixel(0, 1, Color::BLUE);
    // Fully transparent, but with white in its colour channels. If alpha were ignored when
    // drawing, the last quarter would come out white instead of black.
    img->set_pixel(1, 1, Color{1, 1, 1, 0});
    UiHarness ui({100, 100});
    auto* t = ui.add<TextureRect>("Pic");
    t->set_texture(Texture2D::create_from_image(*img));
    ui.layout();
    // With no size set, the control takes the 2 by 2 size of its picture.
    EXPECT_EQ(t->size(), (Vector2{2, 2}));
    t->set_ignore_texture_size(true);
    // Each texel now covers 50 by 50 px. The samples at 10 and 90 lie nearer to the page edge than
    // the texel centres at 25 and 75, so even smooth scaling would not mix colours there.
    t->set_anchors_preset(LayoutPreset::FULL_RECT);
    const Image& px = ui.render();
    EXPECT_EQ(pixel(px, 10, 10), RED);
    EXPECT_EQ(pixel(px, 90, 10), 0x00FF00FFu);
    EXPECT_EQ(pixel(px, 10, 90), BLUE);
    EXPECT_EQ(pixel(px, 90, 90), BLACK);  // transparent texel over the black background

    // The picture of one page as a texture: one object for the page's life, refreshed by every render, shown
    // here on another page as a 3D quad would show it.
    const std::shared_ptr<Texture2D> tex = ui.viewport()->get_texture();
    EXPECT_EQ(tex->image(), ui.viewport()->image());
    // The page is then changed and drawn again: the pointer has to stay the same while the version
    // rises and the content follows.
    const uint64_t version = tex->version();
    t->hide();
    ui.render();
    EXPECT_EQ(ui.viewport()->get_texture(), tex);
    EXPECT_GT(tex->version(), version);
    EXPECT_EQ(pixel(tex->image(), 10, 10), BLACK);
    // Shown again and rendered, so the shared texture is red at (10, 10) once more before the
    // second page draws it.
    t->show();
    ui.render();
    UiHarness other({100, 100});
    auto* shown = other.add<TextureRect>("Shown");
    shown->set_texture(tex);
    EXPECT_EQ(pixel(other.render(), 10, 10), RED);
}

TEST(SubViewportContainerTest, SizesItsViewsRecordsWhereTheyShowAndPassesInputThrough)
{
    UiHarness ui;
    auto* card = ui.add<PanelContainer>("Card");
    card->set_position({100, 50});
    auto* preview = card->create_child<SubViewportContainer>("Preview");
    preview->set_custom_minimum_size({440, 280});
    auto* view = preview->create_child<SubViewport>("View");
    view->set_own_world_3d(true);
    ui.layout();
    EXPECT_EQ(view->size(), (Vector2i{440, 280}));
    // The view is rendered at half the size in each direction, 440 / 2 by 280 / 2, while the
    // container keeps its place on the page.
    preview->set_stretch_shrink(2);
    ui.layout();
    EXPECT_EQ(view->size(), (Vector2i{220, 140}));
    // The list of embedded views is read after a render, and its rectangle is in page coordinates,
    // so it can be compared with global_rect().
    ui.render();
    ASSERT_EQ(ui.viewport()->embedded_views().size(), 1u);
    EXPECT_EQ(ui.viewport()->embedded_views()[0].view, view);
    EXPECT_EQ(ui.viewport()->embedded_views()[0].rect, preview->global_rect());

    int card_presses = 0;
    card->set_gui_input_callback([&](const InputEvent& e) {
        // Just presses are counted, so a release that belongs to the same click does not raise the
        // number.
        if (e.type == InputEventType::MOUSE_BUTTON && e.pressed)
        {
            ++card_presses;
        }
    });
    ui.click("Card/Preview");
    EXPECT_EQ(card_presses, 1);
    // Controls inside the 3D view are not part of this page.
    auto* inside = view->create_child<Label>("Inside");
    EXPECT_EQ(inside->get_viewport(), nullptr);
}

/// Builds a page with every control kind, in the dark look of the game's menus.
void build_sample_page(UiHarness& ui)
{
    // The node names matter: the sample page test clicks the option button by its full path from
    // Root and recognises the list rows by their prefix.
    auto* root = ui.add<PanelContainer>("Root");
    root->set_anchors_preset(LayoutPreset::FULL_RECT);
    auto* margin = root->create_child<MarginContainer>("Margin");
    margin->set_margins(16, 16, 16, 16);
    auto* cols = margin->create_child<HBoxContainer>("Cols");
    cols->add_theme_constant_override("separation", 16);

    auto* left = cols->create_child<VBoxContainer>("Left");
    left->set_h_size_flags(size_flags::EXPAND_FILL);
    left->set_stretch_ratio(1.15);
    auto* title = left->create_child<Label>("Title");
    title->set_text("Server-Browser ★ Übersicht");
    title->add_theme_font_size_override("font_size", 28);
    title->add_theme_constant_override("outline_size", 2);
    left->create_child<HSeparator>("Sep");
    auto* filters = left->create_child<HBoxContainer>("Filters");
    auto* search = filters->create_child<LineEdit>("Search");
    search->set_placeholder("Suche …");
    search->set_h_size_flags(size_flags::EXPAND_FILL);
    auto* ping = filters->create_child<OptionButton>("Ping");
    for (const char* t : {"Egal", "≤ 50 ms", "≤ 80 ms", "≤ 120 ms"})
    {
        ping->add_item(t);
    }
    auto* fav = filters->create_child<Button>("Fav");
    fav->set_text("★ Favoriten");
    fav->set_toggle_mode(true);
    fav->set_pressed(true);
    auto* scroll = left->create_child<ScrollContainer>("Scroll");
    scroll->set_v_size_flags(size_flags::EXPAND_FILL);
    auto* list = scroll->create_child<VBoxContainer>("List");
    list->set_h_size_flags(size_flags::EXPAND_FILL);
    for (int i = 0; i < 12; ++i)
    {
        // Rows in the scroll list may lie outside the page. The "Row_" prefix is how the bounds
        // check knows to skip them.
        auto* row = list->create_child<Button>("Row_" + std::to_string(i));
        row->set_text("● Server " + std::to_string(i + 1) + " — Wüste » Eroberung");
        row->set_text_alignment(HAlign::LEFT);
        row->set_ellipsis(true);
        // One disabled row, the one labelled Server 4, brings the disabled look into the picture.
        if (i == 3)
        {
            row->set_disabled(true);
        }
    }

    auto* right = cols->create_child<VBoxContainer>("Right");
    right->set_h_size_flags(size_flags::EXPAND_FILL);
    auto* card = right->create_child<PanelContainer>("Card");
    auto card_box = std::make_shared<StyleBoxFlat>();
    card_box->bg_color = Color::from_html("1b2230").color;
    card_box->border_color = Color::from_html("3a4760").color;
    card_box->set_border_width_all(1);
    card_box->set_corner_radius_all(10);
    card_box->set_content_margin_all(10);
    card_box->shadow_size = 6;
    card->add_theme_stylebox_override("panel", card_box);
    auto* card_col = card->create_child<VBoxContainer>("Col");
    auto* rich = card_col->create_child<RichTextLabel>("Rules");
    rich->set_fit_content(true);
    rich->set_text("[b]Regeln:[/b] [color=#ff6b6b]kein Spawncamping[/color], fair bleiben. "
                   "Akkuscho\u00ADnend [lb]72 Hz[rb] · ⚑ ▶ ⌫ ⇧ → … – × ° − ‹ ⟲ ⟳ „Zitat“ • ß");
    auto* grid = card_col->create_child<GridContainer>("Grid");
    // Six labels in two columns make three rows of a key and its value.
    grid->set_columns(2);
    grid->add_theme_constant_override("h_separation", 24);
    for (const char* kv : {"Map:", "Wüste", "Modus:", "Eroberung", "Spieler:", "12 / 16"})
    {
        grid->create_child<Label>("Cell")->set_text(kv);
    }
    auto* wrap = card_col->create_child<Label>("Hint");
    // The sentence is far longer than its column is wide, so without wrapping its minimum width
    // would push the page apart.
    wrap->set_autowrap(true);
    wrap->set_text("Wähle links einen Server, um Details, Regeln und die Map-Rotation zu sehen.");
    auto* flow = right->create_child<FlowContainer>("Recents");
    for (const char* a : {"10.0.0.5:24565", "[::1]:24565", "match.example:24565", "192.168.1.20:24565"})
    {
        flow->create_child<Button>("Recent")->set_text(a);
    }
    auto* sw = right->create_child<CheckButton>("Mute");
    sw->set_text("Mikrofon stumm (sofort)");
    sw->set_pressed(true);
    auto* slider = right->create_child<HSlider>("Volume");
    slider->set_max(1.0);
    slider->set_step(0.05);
    slider->set_value(0.65);
    auto* progress = right->create_child<ProgressBar>("Download");
    progress->set_value(42);
    auto* swatches = right->create_child<HBoxContainer>("Swatches");
    for (const char* hex : {"38e06a", "ff5555", "3f9dff", "e2372e", "ffb300"})
    {
        auto* sw_rect = swatches->create_child<ColorRect>("Swatch");
        sw_rect->set_color(Color::from_html(hex).color);
        sw_rect->set_custom_minimum_size({32, 20});
    }
    auto* center = right->create_child<CenterContainer>("Center");
    center->set_v_size_flags(size_flags::EXPAND_FILL);
    auto* join = center->create_child<Button>("Join");
    join->set_text("Beitreten");
    join->add_theme_font_size_override("font_size", 26);
    // Just the height is fixed. The width of 0 leaves it to the text to set the minimum.
    join->set_custom_minimum_size({0, 52});
    auto* icons = right->create_child<HBoxContainer>("Icons");
    auto icon = std::make_shared<Image>(16, 16, Image::Format::RGBA8);
    for (int y = 0; y < 16; ++y)
    {
        for (int x = 0; x < 16; ++x)
        {
            // The largest hue is 30 / 32, just under a full turn, so the gradient runs along the
            // diagonal without coming back to its first colour.
            icon->set_pixel(x, y, Color::from_hsv((x + y) / 32.0, 0.7, 1.0));
        }
    }
    for (StretchMode mode :
         {StretchMode::SCALE, StretchMode::KEEP_ASPECT_CENTERED, StretchMode::KEEP_CENTERED})
    {
        auto* pic = icons->create_child<TextureRect>("Icon");
        pic->set_texture(Texture2D::create_from_image(*icon));
        // The minimum size below then decides the room. A square picture in a 64 by 32 box makes
        // the stretch modes look different from one another.
        pic->set_ignore_texture_size(true);
        pic->set_stretch_mode(mode);
        pic->set_custom_minimum_size({64, 32});
    }
    auto* preview = icons->create_child<SubViewportContainer>("Preview");
    preview->set_custom_minimum_size({64, 32});
    preview->create_child<SubViewport>("View");
    auto* custom = right->create_child<Control>("Compass");
    // Nothing but a draw callback fills this control, so it would have no height without an
    // explicit minimum. The shapes below stay within its 60 px.
    custom->set_custom_minimum_size({0, 60});
    custom->set_draw_callback([](Canvas& c) {
        c.draw_circle({30, 30}, 26, Color{0.2, 0.25, 0.35});
        c.draw_arc({30, 30}, 26, -1.57, 1.0, Color{1.0, 0.7, 0.0}, 3.0);
        c.draw_polygon({{30, 8}, {36, 30}, {24, 30}}, Color{1, 0.33, 0.33});
        c.draw_polyline({{70, 50}, {90, 20}, {110, 40}, {130, 10}}, Color{0.22, 0.88, 0.42}, 2.0);
        c.draw_line({140, 30}, {220, 30}, Color::WHITE, 1.0);
        c.draw_rect_outline(Rect2{{230, 10}, {40, 40}}, Color{0.4, 0.6, 1.0}, 2.0);
    });
}

TEST(SamplePageTest, EveryControlKindRendersInsideThePage)
{
    UiHarness ui;
    build_sample_page(ui);
    ui.layout();
    // Nothing sticks out of the 1024 × 768 page.
    std::function<void(Node*)> check = [&](Node* n) {
        // Skips hidden controls, the direct content of a scroll container and the rows in it,
        // since scrolled content may reach past the page. The walk still goes on to the children
        // of a skipped node.
        if (auto* c = dynamic_cast<Control*>(n); c != nullptr && c->is_visible_in_tree() &&
                                                 dynamic_cast<ScrollContainer*>(c->parent()) == nullptr &&
                                                 c->name().rfind("Row_", 0) != 0)
        {
            const Rect2 r = c->global_rect();
            // The rectangle runs from -1.5 to 1025.5 across and to 769.5 down, which allows 1.5 px
            // on every side for rounding.
            EXPECT_TRUE(Rect2({-1.5, -1.5}, {1027, 771}).encloses(r)) << c->get_path();
        }
        for (const auto& child : n->children())
        {
            check(child.get());
        }
    };
    check(ui.viewport());
    const std::string path = std::string(VT_TEST_OUTPUT_DIR) + "/ui_sample_page.png";
    ASSERT_TRUE(ui.save_screenshot(path));
    const ReadResult png = read_file(path);
    ASSERT_TRUE(png.ok);
    // A PNG file starts with one byte that is not text, followed by these three letters, so the
    // comparison begins at offset 1.
    EXPECT_EQ(png.data.substr(1, 3), "PNG");
    // The open option list is drawn over the page too.
    ui.click("Root/Margin/Cols/Left/Filters/Ping");
    ASSERT_TRUE(ui.save_screenshot(std::string(VT_TEST_OUTPUT_DIR) + "/ui_sample_page_popup.png"));
}

}  // namespace
}  // namespace engine
