// Tests for theme lookup: overrides, ancestor themes, class chains and type variations.
#include "engine/ui/button.h"
#include "engine/ui/container.h"
#include "engine/ui/label.h"
#include "engine/ui/style_box.h"
#include "engine/ui/theme.h"
#include "tests/support/ui_harness.h"

#include <gtest/gtest.h>

namespace engine {
namespace {

using test::UiHarness;

TEST(ThemeTest, LookupOrderOverridesAncestorsVariationsAndClassChain)
{
    UiHarness ui;
    const Color page_text{0.1, 0.2, 0.3};
    const Color header{0.9, 0.7, 0.0};
    const Color own{1, 0, 1};
    // Only Page carries this theme. Inner has none of its own, so the lookups from the labels have
    // to climb past it.
    auto page_theme = std::make_shared<Theme>();
    page_theme->set_color("Label", "font_color", page_text);
    page_theme->set_color("Button", "font_color", page_text);
    page_theme->set_font_size("HeaderLabel", "font_size", 28);
    page_theme->set_type_variation("HeaderLabel", "Label");
    // This builds the chain TitleLabel, HeaderLabel, Label. TitleLabel sets a colour but no size,
    // so its size of 28 comes from one step further down the chain.
    page_theme->set_type_variation("TitleLabel", "HeaderLabel");
    page_theme->set_color("TitleLabel", "font_color", header);
    auto panel_box = std::make_shared<StyleBoxFlat>();
    page_theme->set_stylebox("Button", "normal", panel_box);

    auto* page = ui.add<VBoxContainer>("Page");
    page->set_theme(page_theme);
    auto* inner = page->create_child<VBoxContainer>("Inner");
    auto* plain = inner->create_child<Label>("Plain");
    auto* title = inner->create_child<Label>("Title");
    title->set_theme_type_variation("TitleLabel");
    auto* check = inner->create_child<CheckButton>("Check");
    auto* outside = ui.add<Label>("Outside");

    EXPECT_EQ(plain->get_theme_color("font_color"), page_text);  // from the ancestor's theme
    EXPECT_EQ(title->get_theme_color("font_color"), header);     // the variation's own colour
    EXPECT_EQ(title->get_theme_font_size(), 28);                 // from the variation's base
    EXPECT_EQ(plain->get_theme_font_size(), 16);                 // the default size
    EXPECT_EQ(check->get_theme_color("font_color"), page_text);  // CheckButton falls back to Button
    // Comparing pointers shows that the lookup hands out the very style box stored in the theme,
    // not a copy.
    EXPECT_EQ(check->get_theme_stylebox("normal"), panel_box.get());
    // Outside the page: the viewport's default theme.
    EXPECT_EQ(outside->get_theme_color("font_color"),
              ui.viewport()->default_theme()->get_color("Label", "font_color"));
    EXPECT_NE(outside->get_theme_font(), nullptr);

    title->add_theme_color_override("font_color", own);
    EXPECT_EQ(title->get_theme_color("font_color"), own);
    title->remove_theme_color_override("font_color");
    EXPECT_EQ(title->get_theme_color("font_color"), header);
    // No theme defines this constant, so the caller's fallback comes back.
    EXPECT_EQ(plain->get_theme_constant("missing", 7.0), 7.0);
}

TEST(ThemeTest, ChangingAThemeFontSizeResizesTheLabel)
{
    UiHarness ui;
    // A copy of the default theme, so the edit below leaves the viewport's own theme as it was.
    auto theme = std::make_shared<Theme>(*ui.viewport()->default_theme());
    auto* box = ui.add<VBoxContainer>("Box");
    box->set_theme(theme);
    auto* l = box->create_child<Label>("L");
    l->set_text("Zurück");
    const double h16 = ui.rect("Box/L").size.y;
    // This is a plain field write on an object the box already holds, so nothing learns of it
    // until the next line.
    theme->default_font_size = 32;
    box->set_theme(theme);  // a theme edit is announced by setting it again
    // Twice the font size gives about twice the height. The factor 1.9 leaves room for rounding to
    // whole pixels: with 19 before, 37 still passes against 36.1.
    EXPECT_GT(ui.rect("Box/L").size.y, 1.9 * h16);
}

}  // namespace
}  // namespace engine
