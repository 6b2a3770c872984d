// Canvas drawing calls on Cairo.
#include "engine/ui/canvas.h"

#include "engine/io/image.h"
#include "engine/ui/canvas_state.h"
#include "engine/ui/font_impl.h"
#include "engine/ui/style_box.h"
#include "engine/ui/text_layout.h"

#include <algorithm>
#include <cmath>

namespace engine {

namespace {

void set_color(cairo_t* cr, const Color& c, const Color& mod)
{
    cairo_set_source_rgba(cr, std::clamp(c.r * mod.r, 0.0, 1.0), std::clamp(c.g * mod.g, 0.0, 1.0),
                          std::clamp(c.b * mod.b, 0.0, 1.0), std::clamp(c.a * mod.a, 0.0, 1.0));
}

void rounded_rect_path(cairo_t* cr, const Rect2& r, const double radius[4])
{
    const double x = r.position.x;
    const double y = r.position.y;
    const double w = r.size.x;
    const double h = r.size.y;
    // Radii that do not fit are scaled down together, so opposite corners never overlap.
    double scale = 1.0;
    auto fit = [&](double a, double b, double len) {
        if (a + b > len && a + b > 0.0)
        {
            scale = std::min(scale, len / (a + b));
        }
    };
    fit(radius[0], radius[1], w);
    fit(radius[3], radius[2], w);
    fit(radius[0], radius[3], h);
    fit(radius[1], radius[2], h);
    const double tl = std::max(0.0, radius[0] * scale);
    const double tr = std::max(0.0, radius[1] * scale);
    const double br = std::max(0.0, radius[2] * scale);
    const double bl = std::max(0.0, radius[3] * scale);
    constexpr double PI_2 = 1.5707963267948966;
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - tr, y + tr, tr, -PI_2, 0.0);
    cairo_arc(cr, x + w - br, y + h - br, br, 0.0, PI_2);
    cairo_arc(cr, x + bl, y + h - bl, bl, PI_2, 2.0 * PI_2);
    cairo_arc(cr, x + tl, y + tl, tl, 2.0 * PI_2, 3.0 * PI_2);
    cairo_close_path(cr);
}

void glyph_path_or_show(cairo_t* cr, const TextRun& run, Vector2 origin, bool path)
{
    if (run.glyphs.empty())
    {
        return;
    }
    cairo_set_font_face(cr, run.font->impl().cairo_face);
    cairo_set_font_size(cr, run.size);
    std::vector<cairo_glyph_t> glyphs(run.glyphs.size());
    for (size_t i = 0; i < run.glyphs.size(); ++i)
    {
        glyphs[i].index = run.glyphs[i].index;
        glyphs[i].x = origin.x + run.x + run.glyphs[i].x;
        glyphs[i].y = origin.y + run.glyphs[i].y_offset;
    }
    if (path)
    {
        cairo_glyph_path(cr, glyphs.data(), static_cast<int>(glyphs.size()));
    }
    else
    {
        cairo_show_glyphs(cr, glyphs.data(), static_cast<int>(glyphs.size()));
    }
}

}  // namespace

void Canvas::draw_rect(const Rect2& rect, const Color& color)
{
    set_color(_s.cr, color, _s.modulate);
    cairo_rectangle(_s.cr, rect.position.x, rect.position.y, rect.size.x, rect.size.y);
    cairo_fill(_s.cr);
}

void Canvas::draw_rect_outline(const Rect2& rect, const Color& color, double width)
{
    set_color(_s.cr, color, _s.modulate);
    cairo_rectangle(_s.cr, rect.position.x, rect.position.y, rect.size.x, rect.size.y);
    cairo_rectangle(_s.cr, rect.position.x + width, rect.position.y + width,
                    std::max(0.0, rect.size.x - 2 * width), std::max(0.0, rect.size.y - 2 * width));
    cairo_set_fill_rule(_s.cr, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_fill(_s.cr);
    cairo_set_fill_rule(_s.cr, CAIRO_FILL_RULE_WINDING);
}

void Canvas::draw_line(Vector2 from, Vector2 to, const Color& color, double width)
{
    set_color(_s.cr, color, _s.modulate);
    cairo_set_line_width(_s.cr, width);
    cairo_move_to(_s.cr, from.x, from.y);
    cairo_line_to(_s.cr, to.x, to.y);
    cairo_stroke(_s.cr);
}

void Canvas::draw_polyline(const std::vector<Vector2>& points, const Color& color, double width, bool closed)
{
    if (points.size() < 2)
    {
        return;
    }
    set_color(_s.cr, color, _s.modulate);
    cairo_set_line_width(_s.cr, width);
    cairo_set_line_join(_s.cr, CAIRO_LINE_JOIN_ROUND);
    cairo_move_to(_s.cr, points[0].x, points[0].y);
    for (size_t i = 1; i < points.size(); ++i)
    {
        cairo_line_to(_s.cr, points[i].x, points[i].y);
    }
    if (closed)
    {
        cairo_close_path(_s.cr);
    }
    cairo_stroke(_s.cr);
}

void Canvas::draw_polygon(const std::vector<Vector2>& points, const Color& color)
{
    if (points.size() < 3)
    {
        return;
    }
    set_color(_s.cr, color, _s.modulate);
    cairo_move_to(_s.cr, points[0].x, points[0].y);
    for (size_t i = 1; i < points.size(); ++i)
    {
        cairo_line_to(_s.cr, points[i].x, points[i].y);
    }
    cairo_close_path(_s.cr);
    cairo_fill(_s.cr);
}

void Canvas::draw_circle(Vector2 center, double radius, const Color& color)
{
    set_color(_s.cr, color, _s.modulate);
    cairo_new_sub_path(_s.cr);
    cairo_arc(_s.cr, center.x, center.y, std::max(0.0, radius), 0.0, 6.283185307179586);
    cairo_fill(_s.cr);
}

void Canvas::draw_arc(Vector2 center, double radius, double start_angle, double end_angle, const Color& color,
                      double width)
{
    set_color(_s.cr, color, _s.modulate);
    cairo_set_line_width(_s.cr, width);
    cairo_new_sub_path(_s.cr);
    cairo_arc(_s.cr, center.x, center.y, std::max(0.0, radius), start_angle, end_angle);
    cairo_stroke(_s.cr);
}

void Canvas::draw_string(const Font& font, Vector2 baseline, std::string_view text, double size,
                         const Color& color)
{
    const ShapedText& shaped = font.shape(text, size);
    TextRun run;
    run.font = &font;
    run.size = size;
    run.glyphs = shaped.glyphs;
    set_color(_s.cr, color, _s.modulate);
    glyph_path_or_show(_s.cr, run, baseline, false);
}

void Canvas::push_clip(const Rect2& rect)
{
    cairo_save(_s.cr);
    cairo_rectangle(_s.cr, rect.position.x, rect.position.y, rect.size.x, rect.size.y);
    cairo_clip(_s.cr);
}

void Canvas::pop_clip()
{
    cairo_restore(_s.cr);
}

void Canvas::draw_text_layout(const TextLayout& layout, Vector2 origin, double box_width, double align,
                              const Color* color_override, double outline_size, const Color& outline_color)
{
    double y = origin.y;
    for (const TextLine& line : layout.lines)
    {
        const double x = origin.x + std::max(0.0, box_width - line.width) * align;
        const Vector2 base{std::round(x * 4.0) / 4.0, y + line.ascent};
        if (outline_size > 0.0)
        {
            set_color(_s.cr, outline_color, _s.modulate);
            cairo_set_line_width(_s.cr, outline_size);
            cairo_set_line_join(_s.cr, CAIRO_LINE_JOIN_ROUND);
            for (const TextRun& run : line.runs)
            {
                glyph_path_or_show(_s.cr, run, base, true);
            }
            cairo_stroke(_s.cr);
        }
        for (const TextRun& run : line.runs)
        {
            set_color(_s.cr, color_override != nullptr ? *color_override : run.color, _s.modulate);
            glyph_path_or_show(_s.cr, run, base, false);
        }
        y += line.ascent + line.descent;
    }
}

void Canvas::draw_style_box(const StyleBox& box, const Rect2& rect)
{
    box.draw(*this, rect);
}

void Canvas::draw_texture(const Image& image, const Rect2& rect, const Color& tint)
{
    if (image.is_empty() || !rect.has_area())
    {
        return;
    }
    const Color t = tint * _s.modulate;
    const int w = image.width();
    const int h = image.height();
    cairo_surface_t* src = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    if (cairo_surface_status(src) != CAIRO_STATUS_SUCCESS)
    {
        cairo_surface_destroy(src);
        return;
    }
    cairo_surface_flush(src);
    const int stride = cairo_image_surface_get_stride(src);
    unsigned char* data = cairo_image_surface_get_data(src);
    const auto mul = [](double c) {
        return static_cast<uint32_t>(std::clamp(c, 0.0, 1.0) * 255.0 + 0.5);
    };
    const uint32_t tr = mul(t.r);
    const uint32_t tg = mul(t.g);
    const uint32_t tb = mul(t.b);
    const uint32_t ta = mul(t.a);
    for (int y = 0; y < h; ++y)
    {
        auto* row = reinterpret_cast<uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride);
        for (int x = 0; x < w; ++x)
        {
            const Color c = image.get_pixel(x, y);
            // Tinted, then premultiplied for Cairo.
            const uint32_t a = (mul(c.a) * ta + 127) / 255;
            const uint32_t r = (((mul(c.r) * tr + 127) / 255) * a + 127) / 255;
            const uint32_t g = (((mul(c.g) * tg + 127) / 255) * a + 127) / 255;
            const uint32_t b = (((mul(c.b) * tb + 127) / 255) * a + 127) / 255;
            row[x] = (a << 24) | (r << 16) | (g << 8) | b;
        }
    }
    cairo_surface_mark_dirty(src);
    cairo_save(_s.cr);
    cairo_rectangle(_s.cr, rect.position.x, rect.position.y, rect.size.x, rect.size.y);
    cairo_clip(_s.cr);
    cairo_translate(_s.cr, rect.position.x, rect.position.y);
    cairo_scale(_s.cr, rect.size.x / w, rect.size.y / h);
    cairo_set_source_surface(_s.cr, src, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(_s.cr), CAIRO_FILTER_BILINEAR);
    cairo_pattern_set_extend(cairo_get_source(_s.cr), CAIRO_EXTEND_PAD);
    cairo_paint(_s.cr);
    cairo_restore(_s.cr);
    cairo_surface_destroy(src);
}

void Canvas::fill_rounded_rect(const Rect2& rect, const double radius[4], const Color& color)
{
    if (!rect.has_area())
    {
        return;
    }
    set_color(_s.cr, color, _s.modulate);
    rounded_rect_path(_s.cr, rect, radius);
    cairo_fill(_s.cr);
}

void Canvas::fill_rounded_ring(const Rect2& outer, const double outer_radius[4], const Rect2& inner,
                               const double inner_radius[4], const Color& color)
{
    if (!outer.has_area())
    {
        return;
    }
    set_color(_s.cr, color, _s.modulate);
    rounded_rect_path(_s.cr, outer, outer_radius);
    if (inner.has_area())
    {
        rounded_rect_path(_s.cr, inner, inner_radius);
    }
    cairo_set_fill_rule(_s.cr, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_fill(_s.cr);
    cairo_set_fill_rule(_s.cr, CAIRO_FILL_RULE_WINDING);
}

}  // namespace engine
