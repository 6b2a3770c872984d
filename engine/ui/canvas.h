// Canvas: the drawing calls a control makes while its viewport renders (Cairo inside).
#pragma once

#include "engine/math/color.h"
#include "engine/math/rect2.h"
#include "engine/math/vector2.h"

#include <string_view>
#include <vector>

namespace engine {

class Font;
class Image;
class StyleBox;
class Texture2D;
struct TextLayout;
struct TextLine;

/// Drawing in the current control's local pixels (origin at its top-left corner). Every colour is multiplied
/// by the control's effective modulate. A Canvas exists only during a viewport's render; controls get one in
/// `_draw` and in their draw callback.
class Canvas
{
public:
    struct State;

    explicit Canvas(State& state)
        : _s(state)
    {
    }

    void draw_rect(const Rect2& rect, const Color& color);
    /// The outline of `rect`, `width` pixels wide, inside the rectangle.
    void draw_rect_outline(const Rect2& rect, const Color& color, double width = 1.0);
    void draw_line(Vector2 from, Vector2 to, const Color& color, double width = 1.0);
    void draw_polyline(const std::vector<Vector2>& points, const Color& color, double width = 1.0,
                       bool closed = false);
    /// A filled polygon (non-zero winding).
    void draw_polygon(const std::vector<Vector2>& points, const Color& color);
    void draw_circle(Vector2 center, double radius, const Color& color);
    /// An arc from `start_angle` to `end_angle` (radians, clockwise on screen since +Y is down), stroked.
    void draw_arc(Vector2 center, double radius, double start_angle, double end_angle, const Color& color,
                  double width = 1.0);
    /// One line of text with its baseline starting at `baseline`.
    void draw_string(const Font& font, Vector2 baseline, std::string_view text, double size,
                     const Color& color);
    /// Laid-out text with the top-left corner of its first line at `origin`; `align` 0 left, 0.5 centre, 1
    /// right inside `box_width` per line. The run colours are used unless `color_override` is given;
    /// `outline_size` > 0 strokes an outline first.
    void draw_text_layout(const TextLayout& layout, Vector2 origin, double box_width = 0.0,
                          double align = 0.0, const Color* color_override = nullptr,
                          double outline_size = 0.0, const Color& outline_color = Color::BLACK);
    /// Clips the following drawing to `rect` until the matching pop_clip().
    void push_clip(const Rect2& rect);
    void pop_clip();
    void draw_style_box(const StyleBox& box, const Rect2& rect);
    /// An image stretched over `rect`, multiplied by `tint`.
    void draw_texture(const Image& image, const Rect2& rect, const Color& tint = Color::WHITE);
    /// A texture's picture stretched over `rect`, multiplied by `tint`; the viewport keeps its converted
    /// copy while the texture's version stays, so redrawing an unchanged picture costs no conversion.
    void draw_texture(const Texture2D& texture, const Rect2& rect, const Color& tint = Color::WHITE);

    /// Rounded-rectangle primitives for style boxes (radii by corner; border widths by side).
    void fill_rounded_rect(const Rect2& rect, const double radius[4], const Color& color);
    void fill_rounded_ring(const Rect2& outer, const double outer_radius[4], const Rect2& inner,
                           const double inner_radius[4], const Color& color);

    [[nodiscard]] State& state() { return _s; }

private:
    /// The outline of one laid-out line's glyphs, stroked `width` wide in the current colour.
    void _draw_outline(const TextLine& line, Vector2 base, double width);
    /// Fills or strokes the current path (drops it when only the ink is measured).
    void _fill();
    void _stroke();

    State& _s;
};

}  // namespace engine
