// Control: the base of every 2D interface element, a node laid out in its viewport's pixels.
#pragma once

#include "engine/core/node.h"
#include "engine/core/signal.h"
#include "engine/math/color.h"
#include "engine/math/rect2.h"
#include "engine/ui/input_event.h"

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace engine {

class Canvas;
class Font;
class StyleBox;
class Theme;
class UiViewport;

enum class MouseFilter
{
    STOP = 0,    ///< takes pointer events; they go no further up
    PASS = 1,    ///< takes pointer events; what it does not accept goes on to its parent
    IGNORE = 2,  ///< never hit: the pointer sees through it to what lies below
};

enum class FocusMode
{
    NONE = 0,   ///< never takes the focus (pad keys: pressing them keeps the field's focus)
    CLICK = 1,  ///< by a pointer press or grab_focus()
    ALL = 2,    ///< also by Tab
};

/// Size flags per axis (bits): how a container places a child in the space it gives it.
namespace size_flags {
inline constexpr int SHRINK_BEGIN = 0;
inline constexpr int FILL = 1;    ///< take the whole cell on this axis
inline constexpr int EXPAND = 2;  ///< share the container's spare room (by stretch ratio)
inline constexpr int SHRINK_CENTER = 4;
inline constexpr int SHRINK_END = 8;
inline constexpr int EXPAND_FILL = EXPAND | FILL;
}  // namespace size_flags

enum class GrowDirection
{
    BEGIN = 0,  ///< grows left / up when the minimum size pushes
    END = 1,    ///< grows right / down (default)
    BOTH = 2,   ///< grows evenly to both sides
};

/// Anchor presets for set_anchors_preset().
enum class LayoutPreset
{
    TOP_LEFT = 0,
    FULL_RECT = 15,
    CENTER = 8,
};

/// A retained 2D element. Controls are nodes of the ordinary tree (found by path); a control belongs to the
/// nearest UiViewport above it and is laid out, drawn and hit in that viewport's pixels.
///
/// Layout: a control's rectangle is its position (relative to its parent control, or to the viewport) and
/// size. Outside a container it follows anchors (fractions of the parent's size, per side) plus offsets
/// (pixels); `set_position` / `set_size` move the offsets. A container places its children itself
/// (`fit_child_in_rect`) from their size flags, stretch ratio and combined minimum size. The combined minimum
/// size is the larger of `custom_minimum_size` and the control's own content minimum (`_get_minimum_size`);
/// a control is never smaller than it, the overflow going by the grow direction. Layout runs in the viewport,
/// top-down, before input is delivered and before each render, and only when something changed.
///
/// Drawing: parent before children, children in order; hidden controls and their subtrees are skipped.
/// `modulate` tints the control and its children, `self_modulate` only itself. `clip_contents` clips the
/// children's drawing to the rectangle (not their input). Rotation turns the control about its pivot.
///
/// Input: pointer events go to the topmost visible control under the pointer whose mouse filter is not
/// IGNORE; the event reaches `_gui_input` and then the input callback in local pixels. When neither accepts
/// it and the filter is PASS it goes on to the parent control; STOP ends it there. Wheel steps that no
/// control accepted go on to the parents even past STOP (so a scroll area scrolls over its rows). Keys and
/// typed text go to the focus owner and then up its parents. What no control took reaches
/// `UiViewport::unhandled_input`.
///
/// Re-entrancy: the input callback, `gui_input` handlers and the signals of controls may free the control,
/// its page or its viewport; the delivery re-checks every node through weak handles after each call.
class Control : public Node
{
public:
    Control();
    explicit Control(std::string_view name);
    ~Control() override;

    Signal<> resized;
    Signal<> focus_entered;
    Signal<> focus_exited;
    Signal<> mouse_entered;
    Signal<> mouse_exited;
    Signal<> visibility_changed;
    Signal<> minimum_size_changed;

    // --- Rectangle and anchors ---

    [[nodiscard]] Vector2 position() const { return _pos; }
    [[nodiscard]] Vector2 size() const { return _size; }
    [[nodiscard]] Rect2 rect() const { return {_pos, _size}; }
    /// Rectangle in viewport pixels (rotation ignored: the axis-aligned position of the top-left corner).
    [[nodiscard]] Rect2 global_rect() const;
    [[nodiscard]] Vector2 global_position() const { return global_rect().position; }
    void set_position(Vector2 position);
    void set_size(Vector2 size);
    /// Anchors per side in fractions of the parent size (Side order: left, top, right, bottom).
    void set_anchor(int side, double anchor);
    [[nodiscard]] double anchor(int side) const { return _anchor[static_cast<size_t>(side)]; }
    void set_offset(int side, double offset);
    [[nodiscard]] double offset(int side) const { return _offset[static_cast<size_t>(side)]; }
    /// Sets anchors (and zero offsets) for a preset: FULL_RECT fills the parent.
    void set_anchors_preset(LayoutPreset preset);
    void set_grow_direction(GrowDirection horizontal, GrowDirection vertical);

    void set_custom_minimum_size(Vector2 size);
    [[nodiscard]] Vector2 custom_minimum_size() const { return _custom_min; }
    /// max(custom_minimum_size, content minimum), cached per layout.
    [[nodiscard]] Vector2 get_combined_minimum_size() const;
    /// Tells the layout that the content minimum changed (controls call it from their setters).
    void update_minimum_size();

    void set_h_size_flags(int flags);
    void set_v_size_flags(int flags);
    [[nodiscard]] int h_size_flags() const { return _size_flags[0]; }
    [[nodiscard]] int v_size_flags() const { return _size_flags[1]; }
    void set_stretch_ratio(double ratio);
    [[nodiscard]] double stretch_ratio() const { return _stretch_ratio; }

    void set_rotation(double radians);
    [[nodiscard]] double rotation() const { return _rotation; }
    void set_pivot_offset(Vector2 pivot);
    [[nodiscard]] Vector2 pivot_offset() const { return _pivot; }

    // --- Visibility and look ---

    void set_visible(bool visible);
    [[nodiscard]] bool is_visible() const { return _visible; }
    /// Visible and every ancestor control visible.
    [[nodiscard]] bool is_visible_in_tree() const;
    void show() { set_visible(true); }
    void hide() { set_visible(false); }
    void set_modulate(const Color& color);
    [[nodiscard]] const Color& modulate() const { return _modulate; }
    void set_self_modulate(const Color& color);
    [[nodiscard]] const Color& self_modulate() const { return _self_modulate; }
    void set_clip_contents(bool clip);
    [[nodiscard]] bool clip_contents() const { return _clip; }
    void set_tooltip_text(std::string text) { _tooltip = std::move(text); }
    [[nodiscard]] const std::string& tooltip_text() const { return _tooltip; }

    /// Tells the viewport that this control's look changed: its next picture redraws the control's
    /// rectangle (the page is otherwise drawn only where something changed).
    void queue_redraw();
    /// A drawing callback run after the control's own drawing, in local pixels.
    void set_draw_callback(std::function<void(Canvas&)> callback);

    // --- Theme ---

    void set_theme(std::shared_ptr<Theme> theme);
    [[nodiscard]] const std::shared_ptr<Theme>& theme() const { return _theme; }
    /// A variation type tried before the class types ("HeaderLabel").
    void set_theme_type_variation(std::string variation);
    [[nodiscard]] const std::string& theme_type_variation() const { return _variation; }

    void add_theme_stylebox_override(std::string_view name, std::shared_ptr<StyleBox> box);
    void add_theme_color_override(std::string_view name, const Color& color);
    void add_theme_font_size_override(std::string_view name, double size);
    void add_theme_constant_override(std::string_view name, double value);
    void add_theme_font_override(std::string_view name, std::shared_ptr<Font> font);
    void remove_theme_color_override(std::string_view name);

    /// Theme lookups (see Theme). Missing items give null / the fallback.
    [[nodiscard]] StyleBox* get_theme_stylebox(std::string_view name) const;
    [[nodiscard]] Color get_theme_color(std::string_view name, const Color& fallback = Color::WHITE) const;
    [[nodiscard]] double get_theme_font_size(std::string_view name = "font_size") const;
    [[nodiscard]] double get_theme_constant(std::string_view name, double fallback = 0.0) const;
    /// The font for `name` ("font" or "bold_font"), else the theme's default font; null without any theme.
    [[nodiscard]] Font* get_theme_font(std::string_view name = "font") const;

    // --- Input and focus ---

    void set_mouse_filter(MouseFilter filter) { _mouse_filter = filter; }
    [[nodiscard]] MouseFilter mouse_filter() const { return _mouse_filter; }
    void set_focus_mode(FocusMode mode);
    [[nodiscard]] FocusMode focus_mode() const { return _focus_mode; }
    /// Takes the keyboard focus (not for FocusMode::NONE or outside a viewport).
    void grab_focus();
    void release_focus();
    [[nodiscard]] bool has_focus() const;
    /// True while the pointer is over this control (from pushed motion events too).
    [[nodiscard]] bool is_hovered() const;

    /// A callback for every input event this control receives, in local pixels. Call accept_event() to take
    /// it.
    void set_gui_input_callback(std::function<void(const InputEvent&)> callback);
    /// Marks the event being delivered as taken.
    void accept_event();

    /// The viewport this control belongs to, or null outside one.
    [[nodiscard]] UiViewport* get_viewport() const { return _viewport; }
    /// The parent as a Control, or null.
    [[nodiscard]] Control* parent_control() const;

    /// Point in viewport pixels to this control's local pixels (through rotations).
    [[nodiscard]] Vector2 to_local(Vector2 viewport_point) const;
    /// Whether a local point lies inside the rectangle (the default hit test).
    [[nodiscard]] virtual bool has_point(Vector2 local) const;

    /// Type names for theme lookup, most derived first ("CheckButton", "Button").
    [[nodiscard]] virtual std::span<const std::string_view> theme_types() const;

protected:
    void _enter_tree() override;
    void _exit_tree() override;

    /// The content minimum (text, style box margins, children for containers).
    [[nodiscard]] virtual Vector2 _get_minimum_size() const { return {}; }
    /// Places the children; the default applies each child's anchors and offsets to this size.
    virtual void _layout_children();
    /// True for controls whose minimum height depends on their width (wrapping text, flow containers).
    [[nodiscard]] virtual bool _height_depends_on_width() const { return false; }
    virtual void _draw(Canvas& canvas) { (void)canvas; }
    /// Drawn after the children (scroll indicators, focus rings over content).
    virtual void _draw_foreground(Canvas& canvas) { (void)canvas; }
    virtual void _gui_input(const InputEvent& event) { (void)event; }
    /// Called when the focus, hover or press state changed (controls redraw).
    virtual void _on_state_changed() {}
    /// Called after the size changed by layout.
    virtual void _on_resized() {}
    /// True for pop-ups that take the keys before the focus owner while they are shown.
    [[nodiscard]] virtual bool _is_modal() const { return false; }
    /// True when pointer picking must not reach children outside this control's rectangle (scroll areas).
    [[nodiscard]] virtual bool _clips_input() const { return false; }
    /// True when the control would draw differently from its last drawing for a reason no setter reported
    /// (the picture of a texture it shows changed); the page's next render then redraws it.
    [[nodiscard]] virtual bool _look_outdated() const { return false; }

    /// Sets a child's rectangle (containers).
    void fit_child_in_rect(Control* child, const Rect2& rect);
    /// Places a child by its own anchors and offsets inside `parent_size`.
    static void place_by_anchors(Control* child, Vector2 parent_size) { child->_apply_anchors(parent_size); }
    /// The child controls that take part in layout (visible ones) in order.
    [[nodiscard]] std::vector<Control*> _layout_children_list() const;
    /// Marks the page for layout and this control for drawing.
    void _queue_layout();

private:
    friend class UiViewport;
    friend struct UiDrawAccess;
    struct Overrides;

    void _set_rect_from_layout(Vector2 pos, Vector2 size);
    void _apply_anchors(Vector2 parent_size);
    void _update_offsets_from_rect();
    [[nodiscard]] std::vector<std::string_view> _type_chain() const;
    template <class T, class Get>
    std::optional<T> _lookup(Get get) const;

    UiViewport* _viewport = nullptr;
    Vector2 _pos;
    Vector2 _size;
    std::array<double, 4> _anchor{0.0, 0.0, 0.0, 0.0};
    std::array<double, 4> _offset{0.0, 0.0, 0.0, 0.0};
    GrowDirection _grow[2]{GrowDirection::END, GrowDirection::END};
    Vector2 _custom_min;
    int _size_flags[2]{size_flags::FILL, size_flags::FILL};
    double _stretch_ratio = 1.0;
    double _rotation = 0.0;
    Vector2 _pivot;
    bool _visible = true;
    bool _clip = false;
    Color _modulate = Color::WHITE;
    Color _self_modulate = Color::WHITE;
    std::string _tooltip;
    std::function<void(Canvas&)> _draw_callback;
    std::shared_ptr<Theme> _theme;
    std::string _variation;
    std::unique_ptr<Overrides> _overrides;
    MouseFilter _mouse_filter = MouseFilter::STOP;
    FocusMode _focus_mode = FocusMode::NONE;
    std::function<void(const InputEvent&)> _input_callback;
    mutable Vector2 _min_cache;
    mutable uint64_t _min_cache_pass = 0;

    // What the viewport's last picture holds of this control (see UiViewport's rendering).
    bool _look_changed = true;              ///< its own drawing changed since that picture
    uint64_t _drawn_viewport = 0;           ///< the object id of the viewport that drew it last, 0 for none
    uint64_t _drawn_picture = 0;            ///< that viewport's picture number at which it was last visible
    std::array<double, 6> _drawn_matrix{};  ///< page pixels from local pixels (Cairo's xx yx xy yy x0 y0)
    Vector2 _drawn_size;
    Color _drawn_modulate;        ///< the effective modulate of its own drawing
    Rect2 _drawn_clip;            ///< the page box its drawing was cut to
    Rect2i _ink;                  ///< the page pixels its own drawing touched (empty: none)
    bool _paint_changed = false;  ///< set while a render redraws it as changed
};

}  // namespace engine
