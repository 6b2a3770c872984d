// Label3D: text drawn in the 3D world.
#pragma once

#include "engine/math/color.h"
#include "engine/render/material.h"
#include "engine/scene/geometry_instance_3d.h"

#include <string>
#include <string_view>

namespace engine {

/// A line (or lines) of text in 3D, facing +Z. Its size in the world is `font_size` × `pixel_size` metres
/// per line (font size 48 at 0.0002 m per pixel is a 9.6 mm line). A billboard label turns to the camera.
class Label3D : public GeometryInstance3D
{
public:
    enum class HorizontalAlignment
    {
        LEFT = 0,
        CENTER = 1,
        RIGHT = 2,
    };

    Label3D() = default;
    explicit Label3D(std::string_view name)
        : GeometryInstance3D(name)
    {
    }

    [[nodiscard]] const std::string& text() const { return _text; }
    void set_text(std::string_view text) { _text = text; }
    [[nodiscard]] int font_size() const { return _font_size; }
    /// Clamped to 1..1024.
    void set_font_size(int size);
    [[nodiscard]] double pixel_size() const { return _pixel_size; }
    void set_pixel_size(double metres) { _pixel_size = metres; }
    [[nodiscard]] Color modulate() const { return _modulate; }
    void set_modulate(const Color& color) { _modulate = color; }
    [[nodiscard]] int outline_size() const { return _outline_size; }
    /// Clamped to 0..127.
    void set_outline_size(int size);
    [[nodiscard]] Color outline_modulate() const { return _outline_modulate; }
    void set_outline_modulate(const Color& color) { _outline_modulate = color; }
    [[nodiscard]] StandardMaterial3D::BillboardMode billboard() const { return _billboard; }
    void set_billboard(StandardMaterial3D::BillboardMode mode) { _billboard = mode; }
    [[nodiscard]] bool no_depth_test() const { return _no_depth_test; }
    void set_no_depth_test(bool enabled) { _no_depth_test = enabled; }
    [[nodiscard]] bool double_sided() const { return _double_sided; }
    void set_double_sided(bool enabled) { _double_sided = enabled; }
    [[nodiscard]] HorizontalAlignment horizontal_alignment() const { return _alignment; }
    void set_horizontal_alignment(HorizontalAlignment alignment) { _alignment = alignment; }
    /// Above 0: the text wraps at spaces into lines of at most this many font pixels, so the label is at most
    /// `width × pixel_size` metres wide (plus its outline); a word wider than that is not broken, the whole
    /// label is drawn smaller instead. 0, the default: one line per "\n".
    [[nodiscard]] double width() const { return _width; }
    void set_width(double pixels) { _width = pixels > 0.0 ? pixels : 0.0; }
    /// Fading near the camera, judged per view from the camera to the label's origin: within `hidden_m` it
    /// is not drawn, beyond `shown_m` it is drawn fully, and in between it fades in smoothly. (0, 0), the
    /// default, never fades. A `shown_m` below `hidden_m` counts as equal to it (a hard cut).
    void set_near_fade(double hidden_m, double shown_m);
    [[nodiscard]] double near_fade_hidden() const { return _near_fade_hidden; }
    [[nodiscard]] double near_fade_shown() const { return _near_fade_shown; }

private:
    std::string _text;
    int _font_size = 32;
    double _pixel_size = 0.005;
    Color _modulate{1.0, 1.0, 1.0, 1.0};
    int _outline_size = 12;
    Color _outline_modulate{0.0, 0.0, 0.0, 1.0};
    StandardMaterial3D::BillboardMode _billboard = StandardMaterial3D::BillboardMode::DISABLED;
    bool _no_depth_test = false;
    bool _double_sided = true;
    HorizontalAlignment _alignment = HorizontalAlignment::CENTER;
    double _width = 0.0;
    double _near_fade_hidden = 0.0;
    double _near_fade_shown = 0.0;
};

}  // namespace engine
