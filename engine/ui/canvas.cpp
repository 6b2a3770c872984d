// Canvas drawing calls on Cairo.
#include "engine/ui/canvas.h"

#include "engine/io/image.h"
#include "engine/render/texture.h"
#include "engine/ui/canvas_state.h"
#include "engine/ui/font_impl.h"
#include "engine/ui/style_box.h"
#include "engine/ui/text_layout.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>

namespace engine {

namespace {

// Draws on a Cairo context and, alongside each drawing, grows a device-space box of the pixels
// touched (the ink), kept inside the current clip box. The public calls set the source colour
// times the modulate, record ink and then paint; while measuring, fills and strokes drop their
// path instead. Costly results are kept in the image cache: converted textures by texture id, and
// coverage masks of lines, circles, arcs and text outlines by a byte key. Masks hold shape without
// colour, so recolouring reuses them. Each end_render() advances the render count by which unused
// entries age out.
constexpr uint64_t KEEP_RENDERS = 64;

// Multiplies without premultiplying, since cairo_set_source_rgba takes plain channels. The clamp
// comes after the product, so a modulate above 1 can brighten a dark colour but the result stays
// within 0 to 1.
void set_color(cairo_t* cr, const Color& c, const Color& mod)
{
    cairo_set_source_rgba(cr, std::clamp(c.r * mod.r, 0.0, 1.0), std::clamp(c.g * mod.g, 0.0, 1.0),
                          std::clamp(c.b * mod.b, 0.0, 1.0), std::clamp(c.a * mod.a, 0.0, 1.0));
}

// Radii run clockwise from the top left: 0 top left, 1 top right, 2 bottom right, 3 bottom left.
// Only the path is added; the caller fills it, which lets fill_rounded_ring() put two of these
// into one fill.
void rounded_rect_path(cairo_t* cr, const Rect2& r, const double radius[4])
{
    const double x = r.position.x;
    const double y = r.position.y;
    const double w = r.size.x;
    const double h = r.size.y;
    // Radii that do not fit are scaled down together, so opposite corners never overlap.
    double scale = 1.0;
    // Each side is checked against the two radii that share it, and the smallest scale wins for
    // all four. With w = 100 and top radii 80 and 40, the scale is 100 / 120, giving about 66.7
    // and 33.3, which just fill the side.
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
    // Without a new sub-path the first arc would be joined by a line to the current point of a
    // path already added. Between the arcs that same joining is wanted: cairo_arc draws the
    // straight sides by itself.
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - tr, y + tr, tr, -PI_2, 0.0);
    cairo_arc(cr, x + w - br, y + h - br, br, 0.0, PI_2);
    cairo_arc(cr, x + bl, y + h - bl, bl, PI_2, 2.0 * PI_2);
    cairo_arc(cr, x + tl, y + tl, tl, 2.0 * PI_2, 3.0 * PI_2);
    cairo_close_path(cr);
}

/// Shows the glyphs of `run` at `origin`, or adds their outlines to the path; returns their ink box in user
/// space when `ink` (else an empty box).
Rect2 glyph_path_or_show(cairo_t* cr, const TextRun& run, Vector2 origin, bool path, bool ink);

/// The ink box of glyphs about to be shown (the font already set), in user space.
Rect2 glyph_ink(cairo_t* cr, const std::vector<cairo_glyph_t>& glyphs)
{
    cairo_text_extents_t e;
    cairo_glyph_extents(cr, glyphs.data(), static_cast<int>(glyphs.size()), &e);
    if (e.width <= 0.0 || e.height <= 0.0)
    {
        return {};
    }
    // Cairo gives the bearings relative to the first glyph's origin, so that origin is added back
    // to get a box in the coordinates the glyphs were placed in. Blank text such as spaces has no
    // extents and yields an empty box above.
    return Rect2{{glyphs.front().x + e.x_bearing, glyphs.front().y + e.y_bearing}, {e.width, e.height}};
}

// The font face and size are set on the context first because the extents, the path and the shown
// glyphs all depend on them; they stay set afterwards. With `path` nothing is painted: the
// outlines join the current path, so several runs can be stroked together.
Rect2 glyph_path_or_show(cairo_t* cr, const TextRun& run, Vector2 origin, bool path, bool ink)
{
    if (run.glyphs.empty())
    {
        return {};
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
    const Rect2 box = ink ? glyph_ink(cr, glyphs) : Rect2{};
    if (path)
    {
        cairo_glyph_path(cr, glyphs.data(), static_cast<int>(glyphs.size()));
    }
    else
    {
        cairo_show_glyphs(cr, glyphs.data(), static_cast<int>(glyphs.size()));
    }
    return box;
}

// The points must not be empty, since the box starts from the first one. The callers check their
// minimum count before they get here.
Rect2 points_box(const std::vector<Vector2>& points)
{
    Rect2 box{points.front(), {}};
    for (const Vector2& p : points)
    {
        box = box.expand(p);
    }
    return box;
}

/// Premultiplies `image` tinted by `tint` (8-bit channels) into an ARGB32 surface of its size.
cairo_surface_t* premultiplied_surface(const Image& image, const uint32_t tint[4])
{
    const int w = image.width();
    const int h = image.height();
    const int n = image.format() == Image::Format::L8 ? 1 : (image.format() == Image::Format::RGB8 ? 3 : 4);
    // A picture without alpha under an opaque tint is opaque: Cairo then copies it instead of blending.
    const bool opaque = n < 4 && tint[3] == 255;
    // The caller owns the surface and destroys it. Null comes back when Cairo cannot create it,
    // for instance for a size it does not support.
    cairo_surface_t* src =
        cairo_image_surface_create(opaque ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32, w, h);
    if (cairo_surface_status(src) != CAIRO_STATUS_SUCCESS)
    {
        cairo_surface_destroy(src);
        return nullptr;
    }
    cairo_surface_flush(src);
    const int stride = cairo_image_surface_get_stride(src);
    unsigned char* data = cairo_image_surface_get_data(src);
    const uint8_t* in = image.data().data();
    for (int y = 0; y < h; ++y)
    {
        // Cairo may pad its rows, so each output row is found through the stride, while the input
        // is read as tightly packed pixels of n bytes.
        auto* row = reinterpret_cast<uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride);
        for (int x = 0; x < w; ++x, in += n)
        {
            const uint32_t r0 = in[0];
            const uint32_t g0 = n >= 3 ? in[1] : in[0];
            const uint32_t b0 = n >= 3 ? in[2] : in[0];
            const uint32_t a0 = n == 4 ? in[3] : 255;
            // Tinted, then premultiplied for Cairo.
            const uint32_t a = (a0 * tint[3] + 127) / 255;
            // Adding 127 before dividing by 255 rounds to the nearest value. For r0 = 200, a red
            // tint of 128 and a = 128: (25600 + 127) / 255 = 100, then (12800 + 127) / 255 = 50.
            // Alpha has to be computed first because each colour channel is scaled by it.
            const uint32_t r = (((r0 * tint[0] + 127) / 255) * a + 127) / 255;
            const uint32_t g = (((g0 * tint[1] + 127) / 255) * a + 127) / 255;
            const uint32_t b = (((b0 * tint[2] + 127) / 255) * a + 127) / 255;
            row[x] = (a << 24) | (r << 16) | (g << 8) | b;
        }
    }
    cairo_surface_mark_dirty(src);
    return src;
}

// Rounds to the nearest byte: 0.5 becomes 127.5 + 0.5 = 128. Clamping first keeps the cast within
// 0 to 255, which the packed tint key relies on.
void tint_bytes(const Color& t, uint32_t out[4])
{
    const auto mul = [](double c) {
        return static_cast<uint32_t>(std::clamp(c, 0.0, 1.0) * 255.0 + 0.5);
    };
    out[0] = mul(t.r);
    out[1] = mul(t.g);
    out[2] = mul(t.b);
    out[3] = mul(t.a);
}

/// Paints `src` (w × h) stretched over `rect`.
void paint_surface(cairo_t* cr, cairo_surface_t* src, int w, int h, const Rect2& rect)
{
    // The save and restore pair undoes the clip, the translation and the scale, and also drops the
    // context's hold on `src` as its source, so the caller may destroy the surface afterwards.
    cairo_save(cr);
    cairo_rectangle(cr, rect.position.x, rect.position.y, rect.size.x, rect.size.y);
    cairo_clip(cr);
    cairo_translate(cr, rect.position.x, rect.position.y);
    cairo_scale(cr, rect.size.x / w, rect.size.y / h);
    cairo_set_source_surface(cr, src, 0, 0);
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    if (m.xx == 1.0 && m.yy == 1.0 && m.xy == 0.0 && m.yx == 0.0 && m.x0 == std::floor(m.x0) &&
        m.y0 == std::floor(m.y0))
    {
        // Pixel for pixel on whole pixels: every sample falls on a texel's centre, so the plain copy gives
        // the same pixels as the filtered one, by the blitter's fast path.
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
        cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_NONE);
    }
    else
    {
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
        // Bilinear sampling at the border reaches past the picture. Padding repeats the edge
        // pixels there; otherwise the edges would blend towards transparent.
        cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    }
    cairo_paint(cr);
    cairo_restore(cr);
}

}  // namespace

// --- Ink and clip boxes ---

Rect2 Canvas::State::to_device(const Rect2& local) const
{
    // All four corners are transformed, since under a rotation any of them can become the extreme
    // one. The result is the upright box around the turned rectangle.
    double xs[4] = {local.position.x, local.position.x + local.size.x, local.position.x,
                    local.position.x + local.size.x};
    double ys[4] = {local.position.y, local.position.y, local.position.y + local.size.y,
                    local.position.y + local.size.y};
    double x0 = 0.0;
    double y0 = 0.0;
    double x1 = 0.0;
    double y1 = 0.0;
    for (int i = 0; i < 4; ++i)
    {
        cairo_user_to_device(cr, &xs[i], &ys[i]);
        // The first corner replaces the zero start values; taking a minimum with them would pull
        // the device origin into the box.
        x0 = i == 0 ? xs[i] : std::min(x0, xs[i]);
        y0 = i == 0 ? ys[i] : std::min(y0, ys[i]);
        x1 = i == 0 ? xs[i] : std::max(x1, xs[i]);
        y1 = i == 0 ? ys[i] : std::max(y1, ys[i]);
    }
    return Rect2{{x0, y0}, {x1 - x0, y1 - y0}};
}

void Canvas::State::add_ink(const Rect2& local, double grow)
{
    // Written as a negated comparison because every comparison with NaN is false. Negative sizes
    // are rejected too, which is why callers with possibly flipped rectangles pass rect.abs(). A
    // zero size passes, so a horizontal line still counts once it is grown.
    if (!(local.size.x >= 0.0 && local.size.y >= 0.0))
    {
        return;  // not a number
    }
    // One pixel more for antialiased edges.
    const Rect2 device = to_device(local.grow(grow)).grow(1.0).intersection(clip);
    if (!device.has_area())
    {
        return;
    }
    // The first box is taken as it is, because merging with the initial `ink` could stretch the
    // result to a place where nothing was drawn.
    ink = has_ink ? ink.merge(device) : device;
    has_ink = true;
}

// Stores the previous box and narrows the current one, so nested clips can only shrink. Under a
// rotation the box is larger than the real clip, which makes the ink too large rather than too
// small.
void Canvas::State::push_clip_box(const Rect2& local)
{
    clip_stack.push_back(clip);
    clip = clip.intersection(to_device(local));
}

void Canvas::State::pop_clip_box()
{
    if (!clip_stack.empty())
    {
        clip = clip_stack.back();
        clip_stack.pop_back();
    }
}

// --- Cached texture surfaces ---

CanvasImageCache::~CanvasImageCache()
{
    // The cache owns its surfaces. The pointers and masks it hands out are borrowed, so callers
    // must not destroy them.
    for (auto& [rid, e] : _entries)
    {
        (void)rid;
        cairo_surface_destroy(e.surface);
    }
    for (auto& [key, e] : _masks)
    {
        (void)key;
        cairo_surface_destroy(e.mask.surface);
    }
}

// `make` runs only on a miss, so the key has to contain everything that changes the mask's pixels.
// Marking the entry as used on hits as well keeps a mask alive while it is still being drawn.
const CanvasImageCache::Mask& CanvasImageCache::coverage_mask(const std::string& key,
                                                              const std::function<Mask()>& make)
{
    auto it = _masks.find(key);
    if (it == _masks.end())
    {
        it = _masks.emplace(key, MaskEntry{make(), 0}).first;
    }
    it->second.used = _render;
    return it->second.mask;
}

// Keeps one surface per texture id, for the version and tint drawn last; a change in either
// converts the picture again. `tint` is packed with red in the top byte and alpha in the lowest.
// If the conversion fails, null is stored and returned, and the next call tries again.
cairo_surface_t* CanvasImageCache::surface(const Texture2D& texture, uint32_t tint)
{
    Entry& e = _entries[texture.rid()];
    e.used = _render;
    if (e.surface != nullptr && e.version == texture.version() && e.tint == tint)
    {
        return e.surface;
    }
    if (e.surface != nullptr)
    {
        cairo_surface_destroy(e.surface);
    }
    const uint32_t t[4] = {(tint >> 24) & 0xFF, (tint >> 16) & 0xFF, (tint >> 8) & 0xFF, tint & 0xFF};
    e.surface = premultiplied_surface(texture.image(), t);
    e.version = texture.version();
    e.tint = tint;
    return e.surface;
}

void CanvasImageCache::end_render()
{
    // A picture or mask not drawn in the last KEEP_RENDERS renders goes; it is made again when next drawn.
    ++_render;
    std::erase_if(_entries, [this](auto& item) {
        // Entries whose conversion failed go at once; cairo_surface_destroy accepts null.
        if (_render - item.second.used > KEEP_RENDERS || item.second.surface == nullptr)
        {
            cairo_surface_destroy(item.second.surface);
            return true;
        }
        return false;
    });
    std::erase_if(_masks, [this](auto& item) {
        if (_render - item.second.used > KEEP_RENDERS)
        {
            cairo_surface_destroy(item.second.mask.surface);
            return true;
        }
        return false;
    });
}

namespace {

/// Draws a shape (`draw` makes it around the origin of the context it gets, filled or stroked in opaque
/// black) at `anchor` in the current colour through its coverage, kept per sub-pixel place under the key
/// `shape`; `box` holds it around the anchor. False (nothing drawn) when it cannot be kept: no cache, only
/// measuring, or a turned or scaled transform.
bool cached_shape(Canvas::State& st, const std::string& shape, Vector2 anchor, const Rect2& box,
                  const std::function<void(cairo_t*)>& draw)
{
    cairo_t* cr = st.cr;
    cairo_matrix_t ctm;
    cairo_get_matrix(cr, &ctm);
    // A kept mask is copied pixel for pixel, so only a pure translation can use it. Callers must
    // draw the shape themselves when false is returned; while measuring, that path ends in _fill()
    // or _stroke(), which discard it.
    if (st.images == nullptr || st.measuring || ctm.xx != 1.0 || ctm.yy != 1.0 || ctm.xy != 0.0 ||
        ctm.yx != 0.0 || !std::isfinite(anchor.x) || !std::isfinite(anchor.y))
    {
        return false;
    }
    // The shape's coverage depends only on its place within a pixel: kept per sub-pixel place.
    const Vector2 device{anchor.x + ctm.x0, anchor.y + ctm.y0};
    // Splits the place into a whole pixel and a remainder from 0 up to 1. An anchor at 10.25 under
    // an offset of 100 lies at device 110.25: whole 110, remainder 0.25. Rounding down keeps the
    // remainder positive for negative places too.
    const Vector2 whole{std::floor(device.x), std::floor(device.y)};
    const Vector2 frac = device - whole;
    std::string key = shape;
    key.append(reinterpret_cast<const char*>(&frac), sizeof frac);
    // Join and cap belong to the key because the mask copies them from the context, and earlier
    // calls can change them: draw_polyline() leaves round joins behind.
    const cairo_line_join_t join = cairo_get_line_join(cr);
    const cairo_line_cap_t cap = cairo_get_line_cap(cr);
    key.append(reinterpret_cast<const char*>(&join), sizeof join);
    key.append(reinterpret_cast<const char*>(&cap), sizeof cap);
    const CanvasImageCache::Mask& mask = st.images->coverage_mask(key, [&]() {
        CanvasImageCache::Mask m;
        // Two pixels of margin leave room for antialiased edges. The box's corner is kept in the
        // mask as its offset from the anchor's whole pixel, so it is usually negative.
        const Rect2i pixels = Rect2i::covering(Rect2{frac + box.position, box.size}.grow(2.0));
        m.x = pixels.x;
        m.y = pixels.y;
        m.surface = cairo_image_surface_create(CAIRO_FORMAT_A8, std::max(pixels.width, 1),
                                               std::max(pixels.height, 1));
        cairo_t* mc = cairo_create(m.surface);
        // Moves the anchor to its place inside the mask. With a remainder of 0.25 and pixels.x =
        // -5, it lands at 5.25.
        cairo_translate(mc, frac.x - pixels.x, frac.y - pixels.y);
        cairo_set_source_rgba(mc, 0, 0, 0, 1);
        cairo_set_line_join(mc, join);
        cairo_set_line_cap(mc, cap);
        cairo_set_miter_limit(mc, cairo_get_miter_limit(cr));
        draw(mc);
        cairo_destroy(mc);
        cairo_surface_flush(m.surface);
        return m;
    });
    cairo_new_path(cr);
    // Paints the current source colour through the mask. The transform still applies, so its
    // offset is subtracted: 110 - 5 - 100 = 5 places the mask at x = 5, and the anchor inside it
    // at 5 + 5.25 = 10.25, where it was asked for.
    cairo_mask_surface(cr, mask.surface, whole.x + mask.x - ctm.x0, whole.y + mask.y - ctm.y0);
    return true;
}

}  // namespace

// --- Drawing ---

void Canvas::_fill()
{
    if (_s.measuring)
    {
        cairo_new_path(_s.cr);  // only the ink was wanted
        return;
    }
    cairo_fill(_s.cr);
}

void Canvas::_stroke()
{
    if (_s.measuring)
    {
        cairo_new_path(_s.cr);
        return;
    }
    cairo_stroke(_s.cr);
}

void Canvas::draw_rect(const Rect2& rect, const Color& color)
{
    set_color(_s.cr, color, _s.modulate);
    cairo_rectangle(_s.cr, rect.position.x, rect.position.y, rect.size.x, rect.size.y);
    // Cairo accepts negative sizes, but add_ink() rejects them, so the rectangle is normalised for
    // the ink only.
    _s.add_ink(rect.abs());
    _fill();
}

void Canvas::draw_rect_outline(const Rect2& rect, const Color& color, double width)
{
    set_color(_s.cr, color, _s.modulate);
    cairo_rectangle(_s.cr, rect.position.x, rect.position.y, rect.size.x, rect.size.y);
    cairo_rectangle(_s.cr, rect.position.x + width, rect.position.y + width,
                    std::max(0.0, rect.size.x - 2 * width), std::max(0.0, rect.size.y - 2 * width));
    // Both rectangles run the same way round, so the winding rule would fill the inside as well;
    // even-odd leaves it open. When `width` is at least half a side, the inner size becomes 0 and
    // the whole rectangle is filled. The rule is set back afterwards because the other fills rely
    // on winding.
    cairo_set_fill_rule(_s.cr, CAIRO_FILL_RULE_EVEN_ODD);
    _s.add_ink(rect.abs());
    _fill();
    cairo_set_fill_rule(_s.cr, CAIRO_FILL_RULE_WINDING);
}

void Canvas::draw_line(Vector2 from, Vector2 to, const Color& color, double width)
{
    set_color(_s.cr, color, _s.modulate);
    // Ink is recorded before the cache is tried, so it counts whichever way the line is then
    // drawn.
    _s.add_ink(Rect2{from, {}}.expand(to), std::abs(width));
    const Vector2 d = to - from;
    // The key holds the line relative to its start. Lines from (10, 5) to (30, 5) and from (40, 8)
    // to (60, 8) both give (20, 0) and share one mask. The leading letter keeps lines, circles,
    // arcs and text outlines apart in the common mask table.
    const double params[3] = {d.x, d.y, width};
    char shape[1 + sizeof params] = {'L'};
    std::memcpy(shape + 1, params, sizeof params);
    const Rect2 box = Rect2{{}, {}}.expand(d).grow(std::abs(width));
    if (cached_shape(_s, std::string(shape, sizeof shape), from, box, [=](cairo_t* mc) {
            cairo_set_line_width(mc, width);
            cairo_move_to(mc, 0.0, 0.0);
            cairo_line_to(mc, d.x, d.y);
            cairo_stroke(mc);
        }))
    {
        return;
    }
    cairo_set_line_width(_s.cr, width);
    cairo_move_to(_s.cr, from.x, from.y);
    cairo_line_to(_s.cr, to.x, to.y);
    _stroke();
}

void Canvas::draw_polyline(const std::vector<Vector2>& points, const Color& color, double width, bool closed)
{
    // The guard also protects points[0] and points_box(), which need at least one point.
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
    // Grows by the full width although a stroke reaches only half of it to each side, so the ink
    // errs on the large side.
    _s.add_ink(points_box(points), std::abs(width));
    _stroke();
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
    _s.add_ink(points_box(points));
    _fill();
}

void Canvas::draw_circle(Vector2 center, double radius, const Color& color)
{
    set_color(_s.cr, color, _s.modulate);
    const double r = std::max(0.0, radius);
    // A point grown by the radius gives the circle's box. The radius is clamped first because a
    // negative one would shrink it.
    _s.add_ink(Rect2{center, {}}, r);
    char shape[1 + sizeof r] = {'C'};
    std::memcpy(shape + 1, &r, sizeof r);
    if (cached_shape(_s, std::string(shape, sizeof shape), center, Rect2{{-r, -r}, {2 * r, 2 * r}},
                     [r](cairo_t* mc) {
                         cairo_new_sub_path(mc);
                         cairo_arc(mc, 0.0, 0.0, r, 0.0, 6.283185307179586);
                         cairo_fill(mc);
                     }))
    {
        return;
    }
    cairo_new_sub_path(_s.cr);
    cairo_arc(_s.cr, center.x, center.y, r, 0.0, 6.283185307179586);
    _fill();
}

void Canvas::draw_arc(Vector2 center, double radius, double start_angle, double end_angle, const Color& color,
                      double width)
{
    set_color(_s.cr, color, _s.modulate);
    const double r = std::max(0.0, radius);
    _s.add_ink(Rect2{center, {}}, r + std::abs(width));
    const double params[4] = {r, start_angle, end_angle, width};
    char shape[1 + sizeof params] = {'A'};
    std::memcpy(shape + 1, params, sizeof params);
    const double reach = r + std::abs(width);
    if (cached_shape(_s, std::string(shape, sizeof shape), center,
                     Rect2{{-reach, -reach}, {2 * reach, 2 * reach}}, [=](cairo_t* mc) {
                         cairo_set_line_width(mc, width);
                         cairo_new_sub_path(mc);
                         // Cairo raises the end angle by full turns until it is not below the
                         // start. From 3 to 1 therefore ends at about 7.28 and sweeps 4.28
                         // radians, the long way round.
                         cairo_arc(mc, 0.0, 0.0, r, start_angle, end_angle);
                         cairo_stroke(mc);
                     }))
    {
        return;
    }
    cairo_set_line_width(_s.cr, width);
    cairo_new_sub_path(_s.cr);
    cairo_arc(_s.cr, center.x, center.y, r, start_angle, end_angle);
    _stroke();
}

// Wraps the shaped glyphs in a single run so that the text takes the same path as laid-out runs.
// Text without visible ink adds none.
void Canvas::draw_string(const Font& font, Vector2 baseline, std::string_view text, double size,
                         const Color& color)
{
    const ShapedText& shaped = font.shape(text, size);
    TextRun run;
    run.font = &font;
    run.size = size;
    run.glyphs = shaped.glyphs;
    set_color(_s.cr, color, _s.modulate);
    if (const Rect2 ink = glyph_path_or_show(_s.cr, run, baseline, false, true); ink.has_area())
    {
        _s.add_ink(ink);
    }
}

// A Cairo clip can only be narrowed, so the state is saved first and pop_clip() restores it. The
// restore also brings back the colour, line width and transform from before the push. The clip box
// follows on its own stack, so pushes and pops must pair up.
void Canvas::push_clip(const Rect2& rect)
{
    cairo_save(_s.cr);
    cairo_rectangle(_s.cr, rect.position.x, rect.position.y, rect.size.x, rect.size.y);
    cairo_clip(_s.cr);
    _s.push_clip_box(rect.abs());
}

void Canvas::pop_clip()
{
    _s.pop_clip_box();
    cairo_restore(_s.cr);
}

void Canvas::draw_text_layout(const TextLayout& layout, Vector2 origin, double box_width, double align,
                              const Color* color_override, double outline_size, const Color& outline_color)
{
    double y = origin.y;
    for (const TextLine& line : layout.lines)
    {
        // A line wider than the box starts at the left edge whatever `align` says, and so does
        // every line with the default box width of 0. With a box of 200, a line of 150 and align
        // 0.5, the line starts 25 in.
        const double x = origin.x + std::max(0.0, box_width - line.width) * align;
        // Snaps x to quarter pixels, so 10.3 becomes 10.25. This keeps the number of distinct
        // sub-pixel places low, and with it the number of outline masks made for the same line.
        const Vector2 base{std::round(x * 4.0) / 4.0, y + line.ascent};
        // The whole line's outline goes down before any of its runs, so no run's outline can cover
        // a neighbour's glyphs.
        if (outline_size > 0.0)
        {
            set_color(_s.cr, outline_color, _s.modulate);
            _draw_outline(line, base, outline_size);
        }
        for (const TextRun& run : line.runs)
        {
            set_color(_s.cr, color_override != nullptr ? *color_override : run.color, _s.modulate);
            // Under an outline the glyphs lie inside the outline's ink.
            if (const Rect2 ink = glyph_path_or_show(_s.cr, run, base, false, outline_size <= 0.0);
                ink.has_area())
            {
                _s.add_ink(ink);
            }
        }
        y += line.ascent + line.descent;
    }
}

// Expects the outline colour to be set already. The glyph boxes are gathered relative to the
// line's own origin, without `base`, because the same box later gives the mask's size, which must
// not depend on where the line stands.
void Canvas::_draw_outline(const TextLine& line, Vector2 base, double width)
{
    cairo_t* cr = _s.cr;
    // The ink: the glyphs' boxes grown by half the stroke.
    Rect2 ink;
    bool any = false;
    for (const TextRun& run : line.runs)
    {
        if (run.glyphs.empty())
        {
            continue;
        }
        cairo_set_font_face(cr, run.font->impl().cairo_face);
        cairo_set_font_size(cr, run.size);
        std::vector<cairo_glyph_t> glyphs(run.glyphs.size());
        for (size_t i = 0; i < run.glyphs.size(); ++i)
        {
            glyphs[i].index = run.glyphs[i].index;
            glyphs[i].x = run.x + run.glyphs[i].x;
            glyphs[i].y = run.glyphs[i].y_offset;
        }
        if (const Rect2 box = glyph_ink(cr, glyphs); box.has_area())
        {
            ink = any ? ink.merge(box) : box;
            any = true;
        }
    }
    if (!any)
    {
        return;
    }
    _s.add_ink(Rect2{base + ink.position, ink.size}, width / 2.0);
    // Returns only after the ink is recorded, since that is all a measuring pass needs.
    if (_s.measuring)
    {
        return;
    }
    cairo_matrix_t ctm;
    cairo_get_matrix(cr, &ctm);
    if (_s.images == nullptr || ctm.xx != 1.0 || ctm.yy != 1.0 || ctm.xy != 0.0 || ctm.yx != 0.0)
    {
        // Turned or scaled: stroked as it stands.
        cairo_set_line_width(cr, width);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        // All runs go into one path and are stroked once, so a translucent outline does not darken
        // where neighbouring glyphs overlap.
        for (const TextRun& run : line.runs)
        {
            (void)glyph_path_or_show(cr, run, base, true, false);
        }
        cairo_stroke(cr);
        return;
    }
    // Stroking glyph outlines is the dear part of outlined text: its coverage is kept per line and
    // sub-pixel place, so an unchanged line (a fading kill line, a line under a redrawn neighbour) only
    // composites it.
    const Vector2 device{base.x + ctm.x0, base.y + ctm.y0};
    const Vector2 whole{std::floor(device.x), std::floor(device.y)};
    const Vector2 frac = device - whole;
    std::string key = "T";
    const auto put = [&key](const auto& v) {
        key.append(reinterpret_cast<const char*>(&v), sizeof v);
    };
    put(frac.x);
    put(frac.y);
    put(width);
    // Everything that shapes the outline goes into the key, byte for byte. The glyph count before
    // each run's glyphs marks where the next run begins, so differently split runs cannot produce
    // the same bytes. The colour is left out, which is why a fading line keeps its mask.
    for (const TextRun& run : line.runs)
    {
        put(static_cast<const void*>(run.font->impl().cairo_face));
        put(run.size);
        put(run.x);
        put(run.glyphs.size());
        for (const auto& g : run.glyphs)
        {
            put(g.index);
            put(g.x);
            put(g.y_offset);
        }
    }
    const CanvasImageCache::Mask& mask = _s.images->coverage_mask(key, [&]() {
        CanvasImageCache::Mask m;
        const Rect2i box = Rect2i::covering(Rect2{frac + ink.position, ink.size}.grow(width / 2.0 + 2.0));
        m.x = box.x;
        m.y = box.y;
        m.surface =
            cairo_image_surface_create(CAIRO_FORMAT_A8, std::max(box.width, 1), std::max(box.height, 1));
        cairo_t* mc = cairo_create(m.surface);
        cairo_font_options_t* fo = cairo_font_options_create();
        // A new context starts with its own font options. Copying those of the target keeps the
        // glyph outlines in the mask the same as the glyphs drawn over them.
        cairo_get_font_options(cr, fo);
        cairo_set_font_options(mc, fo);
        cairo_font_options_destroy(fo);
        cairo_translate(mc, frac.x - box.x, frac.y - box.y);
        cairo_set_source_rgba(mc, 0, 0, 0, 1);
        cairo_set_line_width(mc, width);
        cairo_set_line_join(mc, CAIRO_LINE_JOIN_ROUND);
        for (const TextRun& run : line.runs)
        {
            (void)glyph_path_or_show(mc, run, Vector2{}, true, false);
        }
        cairo_stroke(mc);
        cairo_destroy(mc);
        cairo_surface_flush(m.surface);
        return m;
    });
    cairo_mask_surface(cr, mask.surface, whole.x + mask.x - ctm.x0, whole.y + mask.y - ctm.y0);
}

void Canvas::draw_style_box(const StyleBox& box, const Rect2& rect)
{
    box.draw(*this, rect);
}

// Converts the picture on every call and frees it again; the Texture2D overload keeps the result.
// The modulate is folded into the tint before conversion, so painting needs no further colour
// step.
void Canvas::draw_texture(const Image& image, const Rect2& rect, const Color& tint)
{
    if (image.is_empty() || image.is_compressed() || !rect.has_area())
    {
        return;
    }
    _s.add_ink(rect);
    if (_s.measuring)
    {
        return;
    }
    uint32_t t[4];
    tint_bytes(tint * _s.modulate, t);
    cairo_surface_t* src = premultiplied_surface(image, t);
    if (src == nullptr)
    {
        return;
    }
    paint_surface(_s.cr, src, image.width(), image.height(), rect);
    cairo_surface_destroy(src);
}

void Canvas::draw_texture(const Texture2D& texture, const Rect2& rect, const Color& tint)
{
    const Image& image = texture.image();
    if (image.is_empty() || image.is_compressed() || !rect.has_area())
    {
        return;
    }
    // Without a cache the plain image path does the work, and while measuring it stops after
    // recording the ink, so nothing is converted.
    if (_s.images == nullptr || _s.measuring)
    {
        draw_texture(image, rect, tint);
        return;
    }
    uint32_t t[4];
    tint_bytes(tint * _s.modulate, t);
    // Packed in the order surface() unpacks it; opaque white gives 0xFFFFFFFF. The surface still
    // belongs to the cache and is not destroyed here. A changing tint or modulate needs a new
    // conversion for each new value.
    cairo_surface_t* src = _s.images->surface(texture, (t[0] << 24) | (t[1] << 16) | (t[2] << 8) | t[3]);
    if (src == nullptr)
    {
        return;
    }
    _s.add_ink(rect);
    paint_surface(_s.cr, src, image.width(), image.height(), rect);
}

void Canvas::fill_rounded_rect(const Rect2& rect, const double radius[4], const Color& color)
{
    if (!rect.has_area())
    {
        return;
    }
    set_color(_s.cr, color, _s.modulate);
    rounded_rect_path(_s.cr, rect, radius);
    _s.add_ink(rect.abs());
    _fill();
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
    // An inner rectangle without area adds no hole, so borders that meet in the middle fill the
    // whole outer shape.
    if (inner.has_area())
    {
        rounded_rect_path(_s.cr, inner, inner_radius);
    }
    // Inner and outer paths run the same way round, so only the even-odd rule keeps the middle
    // open.
    cairo_set_fill_rule(_s.cr, CAIRO_FILL_RULE_EVEN_ODD);
    _s.add_ink(outer.abs());
    _fill();
    cairo_set_fill_rule(_s.cr, CAIRO_FILL_RULE_WINDING);
}

}  // namespace engine
