// Internal to engine/ui: the Cairo context, the running modulate and the ink record behind a Canvas.
#pragma once

#include "engine/math/rect2.h"
#include "engine/ui/canvas.h"

#include <cairo.h>

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

namespace engine {

/// Premultiplied Cairo copies of textures drawn by a viewport's pages, kept across renders so that an
/// unchanged picture (a minimap's map) is converted once, not at every redraw.
class CanvasImageCache
{
public:
    CanvasImageCache() = default;
    CanvasImageCache(const CanvasImageCache&) = delete;
    CanvasImageCache& operator=(const CanvasImageCache&) = delete;
    ~CanvasImageCache();

    /// The surface of `texture` tinted by `tint` (premultiplied); made when missing or outdated.
    cairo_surface_t* surface(const Texture2D& texture, uint32_t tint);

    /// The coverage (A8) of a shape drawn in opaque black (a text line's stroked glyph outlines, a circle),
    /// placed `x`, `y` pixels from the whole pixel at or left of and above the shape's anchor.
    struct Mask
    {
        cairo_surface_t* surface = nullptr;
        int x = 0;
        int y = 0;
    };
    /// The mask under `key` (the shape, its size, its stroke and the anchor's sub-pixel place), made by
    /// `make` when missing.
    const Mask& coverage_mask(const std::string& key, const std::function<Mask()>& make);

    /// Ends a render: entries unused for a while are released.
    void end_render();

private:
    struct MaskEntry
    {
        Mask mask;
        uint64_t used = 0;
    };
    std::unordered_map<std::string, MaskEntry> _masks;
    struct Entry
    {
        uint64_t version = 0;
        uint32_t tint = 0;
        cairo_surface_t* surface = nullptr;
        uint64_t used = 0;
    };
    std::unordered_map<uint64_t, Entry> _entries;
    uint64_t _render = 0;
};

struct Canvas::State
{
    cairo_t* cr = nullptr;
    Color modulate = Color::WHITE;  ///< the product of the modulates of the control and its ancestors
    /// The device-space box of the clips in force (the controls' clip_contents and push_clip), which the
    /// ink of a drawing call is cut to.
    Rect2 clip;
    std::vector<Rect2> clip_stack;
    /// The device-space box of what the current control drew, unclipped by the picture's redraw region
    /// (the viewport keeps it to know which pixels the control covers).
    Rect2 ink;
    bool has_ink = false;
    CanvasImageCache* images = nullptr;
    /// Only the ink is wanted (everything is clipped away): drawing calls may skip Cairo.
    bool measuring = false;

    /// Adds the box `local` (user space, before the current transform) grown by `grow` to the ink.
    void add_ink(const Rect2& local, double grow = 0.0);
    /// Narrows the clip box by `local` (user space); `pop_clip_box` restores the previous one.
    void push_clip_box(const Rect2& local);
    void pop_clip_box();
    /// The device-space box of a user-space rectangle under the current transform.
    [[nodiscard]] Rect2 to_device(const Rect2& local) const;
};

}  // namespace engine
