// Rasterising label text through an off-tree UI page.
#include "engine/gles/label_raster.h"

#include "engine/core/clock.h"
#include "engine/core/node.h"
#include "engine/core/scene_tree.h"
#include "engine/ui/font.h"
#include "engine/ui/label.h"
#include "engine/ui/text_layout.h"
#include "engine/ui/theme.h"
#include "engine/ui/ui_viewport.h"

#include <algorithm>
#include <cmath>

namespace engine::gles {

// Turns a label into a picture by laying it out on a private UI page, and builds the key that
// identifies such a picture. LabelRasterizer keeps one page and one text control and overwrites
// their settings on each call, so rasterize must set everything that affects the result and calls
// can't overlap. The key's separators keep neighbouring fields apart: text "a1" at size 2 and "a"
// at size 12 differ. A new RenderLabel field that changes the picture belongs in both label_key
// and rasterize.
std::string label_key(const RenderLabel& l)
{
    const auto c = [](const Color& k) {
        return std::to_string(k.r) + "," + std::to_string(k.g) + "," + std::to_string(k.b) + "," +
               std::to_string(k.a);
    };
    return l.text + "\x1f" + std::to_string(l.font_size) + "\x1f" + std::to_string(l.outline_size) + "\x1f" +
           c(l.modulate) + "\x1f" + c(l.outline_modulate) + "\x1f" + std::to_string(l.horizontal_alignment) +
           "\x1f" + std::to_string(l.width);
}

// `clock` must be declared before `tree`, which is constructed from it. The raw pointers refer to
// nodes created in the tree.
struct LabelRasterizer::Impl
{
    VirtualClock clock;
    SceneTree tree{clock};
    UiViewport* page = nullptr;
    Label* text = nullptr;
    const Font* theme_font = nullptr;
};

LabelRasterizer::LabelRasterizer()
    : _impl(std::make_unique<Impl>())
{
    _impl->page = _impl->tree.root()->create_child<UiViewport>("LabelPage");
    _impl->page->set_transparent_background(true);
    _impl->page->set_update_mode(UpdateMode::DISABLED);
    _impl->text = _impl->page->create_child<Label>("Text");
}

LabelRasterizer::~LabelRasterizer() = default;

Image LabelRasterizer::rasterize(const RenderLabel& label, const std::shared_ptr<Font>& font)
{
    if (font == nullptr || label.text.empty())
    {
        return {};
    }
    Impl& s = *_impl;
    // Compared by address, so the theme is rebuilt only when a different font object arrives.
    if (s.theme_font != font.get())
    {
        s.page->set_default_theme(Theme::create_default(font, font));
        s.theme_font = font.get();
    }
    const double size = std::clamp(label.font_size, 1, 512);
    const double outline = std::clamp(label.outline_size, 0, 64);
    s.text->set_text(label.text);
    s.text->add_theme_font_size_override("font_size", size);
    s.text->add_theme_color_override("font_color", label.modulate);
    s.text->add_theme_constant_override("outline_size", outline);
    s.text->add_theme_color_override("font_outline_color", label.outline_modulate);
    s.text->set_horizontal_alignment(static_cast<HAlign>(std::clamp(label.horizontal_alignment, 0, 2)));
    // A wrapping label breaks its text at spaces within its width, never inside a word: a word wider than
    // the width widens the picture (the device then draws it smaller, at the label's width).
    double wrap = label.width > 0.0 ? std::min(label.width, 4000.0) : 0.0;
    // With width 40 and a longest word of 55.2, wrap becomes 56 + 1 = 57; the extra pixel leaves
    // room for rounding.
    if (wrap > 0.0)
    {
        size_t start = 0;
        while (start < label.text.size())
        {
            size_t end = label.text.find_first_of(" \n", start);
            if (end == std::string::npos)
            {
                end = label.text.size();
            }
            if (end > start)
            {
                const double word = font->string_width(label.text.substr(start, end - start), size);
                wrap = std::max(wrap, std::min(std::ceil(word) + 1.0, 4000.0));
            }
            // Steps over the separator. After the last word this passes the end of the text and
            // stops the loop; doubled spaces give an empty word, skipped above.
            start = end + 1;
        }
    }
    s.text->set_autowrap(wrap > 0.0);
    if (wrap > 0.0)
    {
        // Set before the layout is read, since the line breaks depend on this width.
        s.text->set_size({wrap, s.text->size().y});
    }
    // A text of several lines is as wide as its widest line and as high as all of them.
    const TextLayout& layout = s.text->text_layout();
    const double text_w = std::max(layout.width, 0.0);
    const double text_h = std::max(layout.height, font->height(size));
    // Text 100.3 wide with outline 4 gives ceil(108.3) + 2 = 111. Placed at 5, the control is 111
    // - 8 - 2 = 101 wide, enough for the text, with outline plus one pixel free on each side.
    const int w = std::clamp(static_cast<int>(std::ceil(text_w + 2 * outline)) + 2, 1, 4096);
    const int h = std::clamp(static_cast<int>(std::ceil(text_h + 2 * outline)) + 2, 1, 4096);
    s.page->set_size({w, h});
    s.text->set_position({outline + 1.0, outline + 1.0});
    s.text->set_size({w - 2 * outline - 2.0, h - 2 * outline - 2.0});
    s.page->render_now();
    return s.page->image();
}

}  // namespace engine::gles
