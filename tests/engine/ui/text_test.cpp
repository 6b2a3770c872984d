// Tests for fonts, text metrics, line breaking, soft hyphens, ellipsis and the markup subset.
#include "engine/ui/container.h"
#include "engine/ui/font.h"
#include "engine/ui/label.h"
#include "engine/ui/rich_text_label.h"
#include "engine/ui/text_layout.h"
#include "engine/ui/theme.h"
#include "tests/support/log_capture.h"
#include "tests/support/package_dir.h"
#include "tests/support/ui_harness.h"

#include <gtest/gtest.h>

#include <cmath>

namespace engine {
namespace {

using test::UiHarness;

// The tests that pass f.get() to TextLayout::build keep this shared_ptr in a local, so the raw
// pointer stays valid for as long as the layout call needs the font.
std::shared_ptr<Font> regular()
{
    return Font::load(test::test_package_dir() + "/fonts/DejaVuSans.ttf");
}

std::shared_ptr<Font> bold()
{
    return Font::load(test::test_package_dir() + "/fonts/DejaVuSans-Bold.ttf");
}

TEST(FontTest, LoadsThePackageFontsWithRealMetrics)
{
    const auto f = regular();
    // These are fatal checks because the lines below dereference both fonts. A missing package
    // font ends the test here with a plain failure.
    ASSERT_NE(f, nullptr);
    ASSERT_NE(bold(), nullptr);
    // DejaVu Sans: ascender 1901, descender 483 of 2048 units per em.
    EXPECT_NEAR(f->ascent(20), 18.564, 1e-3);
    // The expected values are size × units / 2048: 20 × 1901 / 2048 = 18.564 and 20 × 483 / 2048 =
    // 4.717. The descent counts as a positive distance.
    EXPECT_NEAR(f->descent(20), 4.717, 1e-3);
    EXPECT_EQ(Font::load(f->path()), f);  // one face per file
    const double w16 = f->string_width("Server-Browser", 16);
    EXPECT_GT(w16, 80);
    EXPECT_NEAR(f->string_width("Server-Browser", 32), 2 * w16, 1e-6);  // unhinted: widths scale linearly
    // Bold must be wider at the same size, which would fail if both paths led to the same face.
    EXPECT_GT(bold()->string_width("Server-Browser", 16), w16);
}

TEST(FontTest, MissingOrBrokenFileIsRefusedWithAWarning)
{
    test::LogCapture log;
    EXPECT_EQ(Font::load(test::test_package_dir() + "/fonts/none.ttf"), nullptr);
    // A directory exists as a path but holds no font, so an existence check alone would let it
    // through.
    EXPECT_EQ(Font::load(test::test_package_dir() + "/fonts"), nullptr);
    EXPECT_TRUE(log.contains("Font: Schrift nicht lesbar: "));
}

TEST(FontTest, GameSymbolsAndUmlautsHaveGlyphs)
{
    const auto f = regular();
    ASSERT_NE(f, nullptr);
    const char* symbols[] = {"★", "☆", "●", "⚑", "▶", "⌫", "⇧", "»", "→", "…", "—", "–", "·", "×", "°",
                             "≤", "−", "‹", "⟲", "⟳", "„", "“", "•", "ß", "ä", "ö", "ü", "Ä", "Ö", "Ü"};
    for (const char* s : symbols)
    {
        SCOPED_TRACE(s);
        EXPECT_TRUE(f->has_glyphs(s));
        EXPECT_TRUE(bold()->has_glyphs(s));
        EXPECT_GT(f->string_width(s, 20), 0.0);
    }
    // The negative case: this CJK character is absent from the font. Without it, a has_glyphs that
    // answers true to everything would pass the loop above.
    EXPECT_FALSE(f->has_glyph(U'\u4E00'));
    // Soft hyphen and newline steer the layout and are not drawn as such, so has_glyphs must not
    // report a text as unprintable because of them.
    EXPECT_TRUE(f->has_glyphs("Akkuscho\u00ADnend\n"));
}

TEST(FontTest, SoftHyphenIsInvisibleUnlessTheLineBreaksThere)
{
    const auto f = regular();
    ASSERT_NE(f, nullptr);
    const std::string text = "72 Hz (Akkuscho\u00ADnend)";
    // The soft hyphen adds no advance, so a text with the hint measures exactly like the same word
    // written without it.
    EXPECT_DOUBLE_EQ(f->string_width(text, 20), f->string_width("72 Hz (Akkuschonend)", 20));

    TextLayoutOptions opt;
    opt.size = 20;
    opt.wrap = true;
    opt.max_width = 1000;
    EXPECT_EQ(TextLayout::build({{text}}, f.get(), nullptr, opt).lines.size(), 1u);

    // Narrow enough that "(Akkuschonend)" does not fit after "72 Hz ", wide enough for "(Akkuscho-".
    opt.max_width = f->string_width("(Akkuscho-", 20) + 1;
    const TextLayout l = TextLayout::build({{text}}, f.get(), nullptr, opt);
    // The lines are "72 Hz", "(Akkuscho-" and "nend)". The hyphen at the end of the second is in
    // no source string: the layout adds it because it broke at the soft hyphen, and its width
    // counts towards the line.
    ASSERT_EQ(l.lines.size(), 3u);
    EXPECT_NEAR(l.lines[1].width, f->string_width("(Akkuscho-", 20), 0.5);
    EXPECT_NEAR(l.lines[2].width, f->string_width("nend)", 20), 0.5);
}

TEST(LabelTest, MinimumSizeFollowsTheFontAndItsSize)
{
    UiHarness ui;
    const auto f = regular();
    for (double size : {14.0, 20.0, 32.0})
    {
        SCOPED_TRACE(size);
        auto* label = ui.add<Label>("L");
        label->set_text("Spielerzahl ★");
        label->add_theme_font_size_override("font_size", size);
        ui.layout();
        // Width and height are each rounded up to whole pixels, so the label never asks for less
        // than its text measures.
        EXPECT_EQ(label->get_combined_minimum_size(),
                  (Vector2{std::ceil(f->string_width("Spielerzahl ★", size)), std::ceil(f->height(size))}));
        EXPECT_EQ(label->size(), label->get_combined_minimum_size());
        // The label is taken out again before the next size, so each round lays out a single label
        // under the name "L".
        ui.viewport()->remove_child(label);
    }
}

TEST(LabelTest, EllipsisCutsTheTextToTheWidth)
{
    UiHarness ui;
    const auto f = regular();
    auto* row = ui.add<HBoxContainer>("Row");
    row->set_size({120, 0});
    auto* name = row->create_child<Label>("Name");
    name->set_text("Ein sehr langer Servername, der nicht passt");
    name->set_ellipsis(true);
    // As the only child with EXPAND_FILL, the label gets the full 120 of the row. The size check
    // below also shows that the long text does not push the row wider.
    name->set_h_size_flags(size_flags::EXPAND_FILL);
    ui.layout();
    EXPECT_EQ(name->size().x, 120);
    const TextLayout& l = name->text_layout();
    ASSERT_EQ(l.lines.size(), 1u);
    EXPECT_LE(l.lines[0].width, 120.0);
    // The lower bound keeps the cut tight: dropping far more text than necessary would satisfy the
    // 120 limit but leave the line shorter than 90.
    EXPECT_GT(l.lines[0].width, 90.0);
    const ShapedText& dots = f->shape("…", 16);
    ASSERT_FALSE(l.lines[0].runs.empty());
    // The layout holds glyphs, not characters, so the ellipsis is recognised by its glyph index.
    // It sits in a run of its own after the remaining text, hence the first glyph of the last run.
    // Size 16 is the label's default font size.
    EXPECT_EQ(l.lines[0].runs.back().glyphs.front().index, dots.glyphs.front().index);

    name->set_text("Kurz");
    ui.layout();
    EXPECT_EQ(name->text_layout().lines[0].runs.size(), 1u);  // fits: no ellipsis
}

TEST(LabelTest, WrappedLabelGrowsToItsLinesAtTheGivenWidth)
{
    UiHarness ui;
    const auto f = regular();
    auto* column = ui.add<VBoxContainer>("Column");
    column->set_size({150, 0});
    auto* text = column->create_child<Label>("Text");
    text->set_autowrap(true);
    text->set_text("Die Karte wird geladen und gleich danach gebaut, bitte warten");
    ui.layout();
    const TextLayout& l = text->text_layout();
    EXPECT_GE(l.lines.size(), 3u);
    for (const TextLine& line : l.lines)
    {
        EXPECT_LE(line.width, 150.0);
    }
    // The sum of the line heights is rounded up once. Rounding each line first would add up to
    // almost a pixel per line and leave the label too tall.
    EXPECT_EQ(text->size().y, std::ceil(l.lines.size() * f->height(16)));
    // The column started with height 0 and has to grow to what its child needs at width 150.
    EXPECT_EQ(column->size().y, text->size().y);

    // A word longer than the line is broken between characters.
    text->set_text("Donaudampfschifffahrtsgesellschaftskapitän");
    // The new text has to be laid out at the column's width before its lines can be counted.
    ui.layout();
    EXPECT_GE(text->line_count(), 2);
    for (const TextLine& line : text->text_layout().lines)
    {
        EXPECT_LE(line.width, 150.0);
    }
}

// One markup input with the spans it must yield; name only labels a failure through SCOPED_TRACE.
struct MarkupCase
{
    const char* name;
    const char* markup;
    std::vector<TextSpan> spans;
};

TEST(MarkupTest, ParsesColourBoldAndEscapes)
{
    const Color base = Color::WHITE;
    const Color red = Color::from_html("ff0000").color;
    const Color teal = Color::from_html("38e06a").color;
    // The cases also fix how spans are cut. Neighbouring text of the same style is one span, so
    // "[lb]b[rb] ist kein Tag" gives a single "[b] ist kein Tag", and the brackets made by the
    // escapes are not read again as a tag. Rejected tags join the text around them, and closing
    // tags in a row leave no empty span behind.
    const MarkupCase cases[] = {
        {"plain", "Hallo", {{"Hallo", base, false}}},
        {"colour",
         "a [color=#ff0000]rot[/color] b",
         {{"a ", base, false}, {"rot", red, false}, {" b", base, false}}},
        {"bold inside colour",
         "[color=#38e06a]Team [b]A[/b][/color]",
         {{"Team ", teal, false}, {"A", teal, true}}},
        {"escapes", "[lb]b[rb] ist kein Tag", {{"[b] ist kein Tag", base, false}}},
        {"unknown tag stays", "[i]x[/i]", {{"[i]x[/i]", base, false}}},
        {"bad colour stays", "[color=#zz]x", {{"[color=#zz]x", base, false}}},
        {"unmatched close stays", "x[/b]", {{"x[/b]", base, false}}},
        {"unclosed bracket", "5 [ 6", {{"5 [ 6", base, false}}},
        {"open tag to the end", "[b]fett", {{"fett", base, true}}},
        {"nested brackets", "[[b]x[/b]]", {{"[", base, false}, {"x", base, true}, {"]", base, false}}},
    };
    for (const MarkupCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::vector<TextSpan> got = parse_markup(c.markup, base);
        // This must be fatal: the loop below indexes both vectors with the same i.
        ASSERT_EQ(got.size(), c.spans.size());
        for (size_t i = 0; i < got.size(); ++i)
        {
            EXPECT_EQ(got[i].text, c.spans[i].text);
            EXPECT_EQ(got[i].color, c.spans[i].color);
            EXPECT_EQ(got[i].bold, c.spans[i].bold);
        }
    }
}

TEST(MarkupTest, LongRunsOfBracketsStayText)
{
    // Each bracket could start a tag. A parser that searched ahead for the closing bracket from
    // each of the 200000 positions would take about 2 × 10^10 steps, so such a change shows up
    // here as a test that hardly ends.
    std::string text(200000, '[');
    text += "]";
    const std::vector<TextSpan> spans = parse_markup(text, Color::WHITE);
    ASSERT_EQ(spans.size(), 1u);
    EXPECT_EQ(spans[0].text, text);
}

TEST(MarkupTest, DeepNestingAndRunsOfUnmatchedClosesParseInOnePass)
{
    // A megabyte of nested bold tags: one bold run, then the plain rest.
    constexpr size_t DEPTH = 250000;
    std::string nested;
    for (size_t i = 0; i < DEPTH; ++i)
    {
        nested += "[b]x";
    }
    for (size_t i = 0; i < DEPTH; ++i)
    {
        nested += "[/b]";
    }
    nested += "y";
    std::vector<TextSpan> spans = parse_markup(nested, Color::WHITE);
    // Depth does not separate spans, only style does: 250000 single letters, each one level
    // deeper, join into one bold span. The equal number of closes brings the depth back to zero,
    // so "y" is plain.
    ASSERT_EQ(spans.size(), 2u);
    EXPECT_EQ(spans[0].text, std::string(DEPTH, 'x'));
    EXPECT_TRUE(spans[0].bold);
    EXPECT_EQ(spans[1].text, "y");
    EXPECT_FALSE(spans[1].bold);

    // One colour under a deep bold stack, closed many times: only the first close matches.
    std::string closes = "[color=#ff0000]";
    for (size_t i = 0; i < 100000; ++i)
    {
        closes += "[b]";
    }
    std::string rest;
    for (size_t i = 0; i < 100000; ++i)
    {
        closes += "[/color]";
        // The first close is consumed by the open colour and leaves no text. The other 99999 have
        // nothing to match and stay as literal text.
        rest += i == 0 ? "" : "[/color]";
    }
    spans = parse_markup(closes, Color::WHITE);
    ASSERT_EQ(spans.size(), 1u);
    EXPECT_EQ(spans[0].text, rest);
    // The colour was opened below 100000 bold tags, and closing it takes it out from under them.
    // Bold therefore stays on while the colour returns to the base.
    EXPECT_TRUE(spans[0].bold);
    EXPECT_EQ(spans[0].color, Color::WHITE);
}

TEST(RichTextLabelTest, FitContentMakesRoomForTheWrappedText)
{
    UiHarness ui;
    auto* column = ui.add<VBoxContainer>("Column");
    column->set_size({200, 0});
    auto* rich = column->create_child<RichTextLabel>("Rich");
    rich->set_text("[b]Regeln:[/b] keine Cheats, kein Teamkill, [color=#ff6b6b]kein Spawncamping[/color] und "
                   "fair bleiben");
    EXPECT_EQ(rich->get_parsed_text(),
              "Regeln: keine Cheats, kein Teamkill, kein Spawncamping und fair bleiben");
    ui.layout();
    // Without fit_content the label asks for no height, so the column gives it none, however much
    // text it holds.
    EXPECT_EQ(rich->size().y, 0);
    rich->set_fit_content(true);
    ui.layout();
    EXPECT_GE(rich->text_layout().lines.size(), 3u);
    EXPECT_EQ(rich->size().y, std::ceil(rich->text_layout().height));
}

TEST(RichTextLabelTest, UnwrappedLineIsAsWideAsItsText)
{
    UiHarness ui;
    auto* box = ui.add<VBoxContainer>("Box");
    auto* rich = box->create_child<RichTextLabel>("Line");
    rich->set_autowrap(false);
    rich->set_fit_content(true);
    rich->add_theme_font_size_override("font_size", 26);
    // Only the opening bracket of "[BOT]" needs an escape; a lone "]" is ordinary text.
    rich->set_text("[color=#38e06a][b]Gegner1[/b][/color] » [color=#ff5555][b][lb]BOT] Alpha[/b][/color]");
    ui.layout();
    ASSERT_EQ(rich->text_layout().lines.size(), 1u);
    const double measured = rich->text_layout().width;
    EXPECT_GT(measured, 100.0);
    EXPECT_EQ(rich->get_combined_minimum_size().x, std::ceil(measured));
    EXPECT_EQ(box->size().x, std::ceil(measured));
    EXPECT_EQ(rich->size().y, std::ceil(rich->text_layout().height));
    // A wrapping label asks for no width of its own.
    rich->set_autowrap(true);
    // The new minimum is visible straight after the setter, without another layout pass.
    EXPECT_EQ(rich->get_combined_minimum_size().x, 0.0);
}

TEST(RichTextLabelTest, OutlineFromTheThemeSurroundsTheGlyphs)
{
    // Finds the leftmost nearly opaque pixel of the row whose red and green are both high. Green
    // tells the white fill from the red outline, which has none. Returns -1 if the row holds no
    // such pixel.
    auto first_white_column = [](const Image& img, int y) {
        for (int x = 0; x < img.width(); ++x)
        {
            const Color c = img.get_pixel(x, y);
            if (c.a > 0.9 && c.r > 0.9 && c.g > 0.9)
            {
                return x;
            }
        }
        return -1;
    };
    // Outline 0 is the control: the same spot beside the stem must then stay empty.
    for (const int outline : {0, 8})
    {
        SCOPED_TRACE(outline);
        UiHarness ui({200, 120});
        ui.viewport()->set_transparent_background(true);
        auto* rich = ui.add<RichTextLabel>("Line");
        rich->set_autowrap(false);
        rich->set_position({40, 10});
        rich->set_size({120, 100});
        rich->add_theme_font_size_override("font_size", 80);
        rich->add_theme_constant_override("outline_size", outline);
        rich->add_theme_color_override("font_outline_color", Color{1.0, 0.0, 0.0, 1.0});
        rich->set_text("l");
        const Image& img = ui.render();
        const int y = 60;
        const int stem = first_white_column(img, y);
        // The label starts at x = 40, so this rejects the -1 of a failed search and keeps stem - 2
        // inside the image.
        ASSERT_GT(stem, 40);
        // Two pixels to the left is past the smoothed edge of the stem but still well within an
        // outline of 8.
        const Color beside = img.get_pixel(stem - 2, y);
        if (outline > 0)
        {
            EXPECT_GT(beside.a, 0.9);
            EXPECT_GT(beside.r, 0.9);
            EXPECT_LT(beside.g, 0.1);
        }
        else
        {
            EXPECT_LT(beside.a, 0.1);
        }
    }
}

}  // namespace
}  // namespace engine
