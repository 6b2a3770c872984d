// Theme: fonts, font sizes, colours, constants and style boxes by control type, with type variations.
#pragma once

#include "engine/math/color.h"
#include "engine/ui/font.h"
#include "engine/ui/style_box.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

/// Items are keyed by (type, name): type is a control type ("Button") or a variation ("HeaderLabel"), name is
/// the item ("normal", "hover", "pressed", "disabled", "focus" for style boxes; "font_color",
/// "font_hover_color", "font_pressed_color", "font_disabled_color", "font_focus_color" for colours;
/// "font_size"; constants such as "separation").
///
/// Lookup (done by Control): the control's own overrides first; then, from the control up its ancestors, each
/// ancestor's theme is asked for the control's type list (its variation, the variation's bases, then its
/// class types from the most derived); then the viewport's default theme. A variation declares its base type
/// with `set_type_variation`, so "HeaderLabel" falls back to "Label".
class Theme
{
public:
    std::shared_ptr<Font> default_font;
    std::shared_ptr<Font> default_bold_font;  ///< for [b] in rich text; the regular font when null
    double default_font_size = 16.0;

    void set_stylebox(std::string_view type, std::string_view name, std::shared_ptr<StyleBox> box);
    [[nodiscard]] StyleBox* get_stylebox(std::string_view type, std::string_view name) const;
    void set_color(std::string_view type, std::string_view name, const Color& color);
    [[nodiscard]] std::optional<Color> get_color(std::string_view type, std::string_view name) const;
    void set_font_size(std::string_view type, std::string_view name, double size);
    [[nodiscard]] std::optional<double> get_font_size(std::string_view type, std::string_view name) const;
    void set_constant(std::string_view type, std::string_view name, double value);
    [[nodiscard]] std::optional<double> get_constant(std::string_view type, std::string_view name) const;
    void set_font(std::string_view type, std::string_view name, std::shared_ptr<Font> font);
    [[nodiscard]] Font* get_font(std::string_view type, std::string_view name) const;

    /// Declares `variation` as a variation of `base` (items not found for the variation come from the base).
    void set_type_variation(std::string_view variation, std::string_view base);
    /// The base of a variation, or "" for a plain type.
    [[nodiscard]] std::string_view get_type_variation_base(std::string_view variation) const;

    /// The engine's default look: dark flat boxes, light text, the given fonts at 16 px.
    [[nodiscard]] static std::shared_ptr<Theme> create_default(std::shared_ptr<Font> regular,
                                                               std::shared_ptr<Font> bold);
    /// The default theme with the package fonts "<package_dir>/fonts/DejaVuSans.ttf" and
    /// "<package_dir>/fonts/DejaVuSans-Bold.ttf" (a warning names a font that cannot be loaded).
    [[nodiscard]] static std::shared_ptr<Theme> create_default_from_package(const std::string& package_dir);

private:
    template <class T>
    using Table = std::map<std::string, T, std::less<>>;
    static std::string _key(std::string_view type, std::string_view name);

    Table<std::shared_ptr<StyleBox>> _styleboxes;
    Table<Color> _colors;
    Table<double> _font_sizes;
    Table<double> _constants;
    Table<std::shared_ptr<Font>> _fonts;
    Table<std::string> _variation_base;
};

/// Package paths of the interface fonts.
inline constexpr std::string_view FONT_REGULAR_PATH = "fonts/DejaVuSans.ttf";
inline constexpr std::string_view FONT_BOLD_PATH = "fonts/DejaVuSans-Bold.ttf";

}  // namespace engine
