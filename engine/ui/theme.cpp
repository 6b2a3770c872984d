// Theme tables and the engine's default look.
#include "engine/ui/theme.h"

namespace engine {

// Stores look values in one table per kind, each under the joined key "type/name", and builds the
// default look. The setters write through _key and the getters read through find_in, which builds
// the same key. A getter looks up exactly the type it is given: it follows no type variation and
// uses no default font, so such fallbacks are the caller's part. create_default fills a new theme
// through the same setters, so its entries can be replaced afterwards like others.
std::string Theme::_key(std::string_view type, std::string_view name)
{
    std::string k;
    k.reserve(type.size() + name.size() + 1);
    k.append(type);
    k.push_back('/');
    k.append(name);
    return k;
}

namespace {

// Must build the key exactly as Theme::_key does, or stored entries are no longer found. A miss
// gives the map's end, which the getters turn into null or nullopt.
template <class Map>
auto find_in(const Map& map, std::string_view type, std::string_view name) -> decltype(map.begin())
{
    // Small keys: build on the stack-friendly string and look up transparently.
    std::string k;
    k.reserve(type.size() + name.size() + 1);
    k.append(type);
    k.push_back('/');
    k.append(name);
    return map.find(k);
}

}  // namespace

// A second call with the same type and name replaces the box.
void Theme::set_stylebox(std::string_view type, std::string_view name, std::shared_ptr<StyleBox> box)
{
    _styleboxes[_key(type, name)] = std::move(box);
}

// The theme keeps ownership: the pointer lasts only while the theme's entry or another shared_ptr
// holds the box. Null means that there is no entry or that a null box was stored.
StyleBox* Theme::get_stylebox(std::string_view type, std::string_view name) const
{
    auto it = find_in(_styleboxes, type, name);
    return it != _styleboxes.end() ? it->second.get() : nullptr;
}

void Theme::set_color(std::string_view type, std::string_view name, const Color& color)
{
    _colors[_key(type, name)] = color;
}

// The optional tells a missing entry from a stored colour, even a fully transparent one.
std::optional<Color> Theme::get_color(std::string_view type, std::string_view name) const
{
    auto it = find_in(_colors, type, name);
    return it != _colors.end() ? std::optional<Color>(it->second) : std::nullopt;
}

void Theme::set_font_size(std::string_view type, std::string_view name, double size)
{
    _font_sizes[_key(type, name)] = size;
}

std::optional<double> Theme::get_font_size(std::string_view type, std::string_view name) const
{
    auto it = find_in(_font_sizes, type, name);
    return it != _font_sizes.end() ? std::optional<double>(it->second) : std::nullopt;
}

void Theme::set_constant(std::string_view type, std::string_view name, double value)
{
    _constants[_key(type, name)] = value;
}

// A stored 0 is a real value here, for example a separation of none; only a missing entry gives
// nullopt.
std::optional<double> Theme::get_constant(std::string_view type, std::string_view name) const
{
    auto it = find_in(_constants, type, name);
    return it != _constants.end() ? std::optional<double>(it->second) : std::nullopt;
}

void Theme::set_font(std::string_view type, std::string_view name, std::shared_ptr<Font> font)
{
    _fonts[_key(type, name)] = std::move(font);
}

// Gives null for a missing entry and does not turn to default_font. The font stays owned by its
// shared_ptr, as with the style boxes.
Font* Theme::get_font(std::string_view type, std::string_view name) const
{
    auto it = find_in(_fonts, type, name);
    return it != _fonts.end() ? it->second.get() : nullptr;
}

// Each variation has one base, and a later call replaces it. Both names are copied, so the
// caller's strings need not last.
void Theme::set_type_variation(std::string_view variation, std::string_view base)
{
    _variation_base[std::string(variation)] = std::string(base);
}

// The view points into the stored string, so it must not be kept past a change of that variation
// or the life of the theme. An unknown variation gives an empty view.
std::string_view Theme::get_type_variation_base(std::string_view variation) const
{
    auto it = _variation_base.find(variation);
    return it != _variation_base.end() ? std::string_view(it->second) : std::string_view();
}

std::shared_ptr<Theme> Theme::create_default(std::shared_ptr<Font> regular, std::shared_ptr<Font> bold)
{
    auto theme = std::make_shared<Theme>();
    theme->default_font = std::move(regular);
    theme->default_bold_font = std::move(bold);
    theme->default_font_size = 16.0;

    // These two colours serve many controls below, so a change here alters the look of all of them
    // together.
    const Color text{0.9, 0.92, 0.95};
    const Color muted{0.55, 0.58, 0.63};
    // Makes a new box on each call, so changing one entry's box later leaves the others alone. The
    // last two numbers are the margins left and right, then top and bottom: (0, 4, 8, 4) means no
    // border, radius 4 and a minimum size of 16 by 8.
    auto flat = [](Color bg, Color border, double border_w, double radius, double mx, double my) {
        auto b = std::make_shared<StyleBoxFlat>();
        b->bg_color = bg;
        b->border_color = border;
        b->set_border_width_all(border_w);
        b->set_corner_radius_all(radius);
        // The margins are always set, so the fallback to the border width in
        // StyleBoxFlat::get_margin does not apply: a box with border 1 and margin 4 insets by 4,
        // not 5.
        b->set_content_margin(Side::LEFT, mx);
        b->set_content_margin(Side::RIGHT, mx);
        b->set_content_margin(Side::TOP, my);
        b->set_content_margin(Side::BOTTOM, my);
        return b;
    };
    const Color btn{0.2, 0.22, 0.26};
    // The boxes are made inside the loop, so the two types look alike but share no box.
    for (std::string_view type : {"Button", "OptionButton"})
    {
        theme->set_stylebox(type, "normal", flat(btn, btn, 0, 4, 8, 4));
        // The states are derived from btn, so a new base colour carries over to them. Their equal
        // margins keep the content from moving when the state changes.
        theme->set_stylebox(type, "hover", flat(btn.lightened(0.12), btn, 0, 4, 8, 4));
        theme->set_stylebox(type, "pressed", flat(btn.darkened(0.3), btn, 0, 4, 8, 4));
        theme->set_stylebox(type, "disabled", flat(btn.with_alpha(0.5), btn, 0, 4, 8, 4));
        auto focus = flat(Color::TRANSPARENT, Color{0.45, 0.65, 1.0}, 1, 4, 8, 4);
        // Leaves only the border ring, so the box can lie over another one without hiding it.
        focus->draw_center = false;
        theme->set_stylebox(type, "focus", focus);
        theme->set_color(type, "font_color", text);
        theme->set_color(type, "font_hover_color", Color::WHITE);
        theme->set_color(type, "font_pressed_color", text);
        theme->set_color(type, "font_disabled_color", muted);
        theme->set_color(type, "font_focus_color", text);
    }
    theme->set_stylebox("LineEdit", "normal",
                        flat(Color{0.1, 0.11, 0.13}, Color{0.3, 0.32, 0.36}, 1, 3, 6, 4));
    // Differs from the normal box in border colour alone; the same border width and margins keep
    // the field's size and text in place on focus.
    theme->set_stylebox("LineEdit", "focus",
                        flat(Color{0.1, 0.11, 0.13}, Color{0.45, 0.65, 1.0}, 1, 3, 6, 4));
    theme->set_color("LineEdit", "font_color", text);
    theme->set_color("LineEdit", "font_placeholder_color", muted);
    theme->set_color("LineEdit", "caret_color", text);
    theme->set_color("Label", "font_color", text);
    theme->set_color("Label", "font_outline_color", Color::BLACK);
    theme->set_color("RichTextLabel", "default_color", text);
    // Zero margins let the content reach the panel's edges.
    theme->set_stylebox("Panel", "panel", flat(Color{0.12, 0.13, 0.15}, Color{0.12, 0.13, 0.15}, 0, 0, 0, 0));
    theme->set_stylebox("PanelContainer", "panel",
                        flat(Color{0.12, 0.13, 0.15}, Color{0.12, 0.13, 0.15}, 0, 0, 0, 0));
    theme->set_stylebox("PopupList", "panel",
                        flat(Color{0.16, 0.17, 0.2}, Color{0.3, 0.32, 0.36}, 1, 4, 4, 4));
    theme->set_stylebox("PopupList", "hover", flat(Color{0.3, 0.4, 0.6}, Color{0.3, 0.4, 0.6}, 0, 3, 8, 4));
    theme->set_color("PopupList", "font_color", text);
    // The background and the fill share radius 3, so their corners match; with zero margins
    // neither box asks for space.
    theme->set_stylebox("ProgressBar", "background",
                        flat(Color{0.1, 0.11, 0.13}, Color{0.1, 0.11, 0.13}, 0, 3, 0, 0));
    theme->set_stylebox("ProgressBar", "fill",
                        flat(Color{0.3, 0.55, 0.95}, Color{0.3, 0.55, 0.95}, 0, 3, 0, 0));
    theme->set_color("ProgressBar", "font_color", text);
    // The vertical margins of 3 give this box a minimum height of 6, and the grabber_area box
    // below has the same.
    theme->set_stylebox("HSlider", "slider",
                        flat(Color{0.1, 0.11, 0.13}, Color{0.1, 0.11, 0.13}, 0, 2, 0, 3));
    theme->set_stylebox("HSlider", "grabber_area",
                        flat(Color{0.3, 0.55, 0.95}, Color{0.3, 0.55, 0.95}, 0, 2, 0, 3));
    theme->set_color("HSlider", "grabber_color", text);
    theme->set_constant("HSlider", "grabber_radius", 8);
    theme->set_color("CheckButton", "switch_on_color", Color{0.3, 0.55, 0.95});
    theme->set_color("CheckButton", "switch_off_color", Color{0.35, 0.37, 0.42});
    theme->set_color("Separator", "color", Color{0.3, 0.32, 0.36});
    theme->set_constant("Separator", "separation", 4);
    theme->set_constant("BoxContainer", "separation", 4);
    theme->set_constant("GridContainer", "h_separation", 4);
    theme->set_constant("GridContainer", "v_separation", 4);
    theme->set_constant("FlowContainer", "h_separation", 4);
    theme->set_constant("FlowContainer", "v_separation", 4);
    // The same colour that ScrollContainer::_draw_foreground passes along with its lookup, so the
    // indicator looks alike with or without this entry.
    theme->set_color("ScrollContainer", "scroll_color", Color{0.4, 0.42, 0.47, 0.8});
    return theme;
}

std::shared_ptr<Theme> Theme::create_default_from_package(const std::string& package_dir)
{
    // The '/' is added here, so package_dir needs none at its end.
    std::shared_ptr<Font> regular = Font::load(package_dir + "/" + std::string(FONT_REGULAR_PATH));
    std::shared_ptr<Font> bold = Font::load(package_dir + "/" + std::string(FONT_BOLD_PATH));
    return create_default(std::move(regular), std::move(bold));
}

}  // namespace engine
