// UiViewport: an off-screen 2D page of controls, laid out and drawn into an RGBA picture on request.
#pragma once

#include "engine/core/node.h"
#include "engine/core/scene_tree.h"
#include "engine/core/signal.h"
#include "engine/io/image.h"
#include "engine/math/color.h"
#include "engine/math/rect2.h"
#include "engine/math/vector2.h"
#include "engine/ui/input_event.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace engine {

class Control;
class SubViewport;
class Texture2D;
class Theme;

/// How often a viewport draws its page.
enum class UpdateMode
{
    DISABLED = 0,  ///< never (changes are remembered and drawn once enabled again)
    ONCE = 1,      ///< draws at the next render stage, then switches itself to DISABLED
    ALWAYS = 2,    ///< draws at every render stage in which the page changed
};

/// A page of controls: every Control below this node (up to the next viewport) belongs to it. It can sit
/// anywhere in the tree, under a 3D node too. In the tree's RENDER stage it lays out and draws the page when
/// something changed since the last picture and the update mode allows; an unchanged page costs nothing.
/// `render_now()` draws at once (tests, screenshots).
///
/// A picture is drawn only where it changed. The viewport keeps, for every control of its last picture, the
/// pixels its own drawing touched; a render redraws the union of the changed rectangles (a control whose
/// look changed, that moved, resized, turned, changed its effective modulate or clip, appeared or went: its
/// old pixels and its new rectangle) with Cairo clipped to them, and converts and hands on only those
/// pixels (`Texture2D::update_rects`). A control whose drawing reaches beyond its predicted rectangle is
/// found by its measured ink and drawn again over the larger region, so the picture always equals one drawn
/// whole. A render in which nothing visible changed draws no pixel.
///
/// Input is pushed in viewport pixels with `push_input`, which runs the whole delivery synchronously (layout
/// first when needed): pointer picking with the mouse filters, hover tracking, the pointer grab of a pressed
/// control (it gets motion and release until the buttons are up), focus on press, keys to the focus owner,
/// and `unhandled_input` for what no control took. Pop-ups of the page (option lists) are children of the
/// viewport drawn last and hit first.
class UiViewport : public Node
{
public:
    UiViewport();
    explicit UiViewport(std::string_view name);
    ~UiViewport() override;

    /// Events no control took (game code: keys, pointer outside controls).
    Signal<const InputEvent&> unhandled_input;
    /// After each new picture.
    Signal<> rendered;

    void set_size(Vector2i size);
    [[nodiscard]] Vector2i size() const { return _size; }
    void set_transparent_background(bool transparent);
    [[nodiscard]] bool transparent_background() const { return _transparent; }
    /// The background of an opaque viewport (default black).
    void set_clear_color(const Color& color);
    void set_update_mode(UpdateMode mode);
    [[nodiscard]] UpdateMode update_mode() const { return _update_mode; }
    void set_input_enabled(bool enabled) { _input_enabled = enabled; }
    [[nodiscard]] bool input_enabled() const { return _input_enabled; }

    /// The theme every control falls back to; by default the engine theme with the package fonts (from the
    /// tree's context), created when first needed.
    void set_default_theme(std::shared_ptr<Theme> theme);
    [[nodiscard]] Theme* default_theme() const;

    /// Delivers one event synchronously (see the class comment). Returns true when a control took it. Ignored
    /// (false) while input is disabled. The viewport may be freed by a handler during the call.
    bool push_input(const InputEvent& event);

    /// Lays out now when something changed.
    void layout_now();
    /// Lays out and draws now what changed, whatever the update mode; always counts as a picture.
    void render_now();
    /// Marks the whole page for layout and drawing (code that reorders children calls it: the order of
    /// controls is not watched).
    void queue_layout();
    /// Marks the whole page for drawing (controls mark only themselves, with Control::queue_redraw).
    void queue_redraw();
    /// Asks for a picture at the next render stage of an ALWAYS viewport even when nothing changed (it draws
    /// only what changed, maybe nothing).
    void request_render() { _render_requested = true; }
    [[nodiscard]] bool needs_layout() const { return _layout_dirty; }
    [[nodiscard]] bool needs_render() const { return _render_dirty; }
    /// Pictures drawn so far and layout passes run so far (to show that an unchanged page costs nothing).
    [[nodiscard]] uint64_t render_count() const { return _render_count; }
    [[nodiscard]] uint64_t layout_count() const { return _layout_count; }
    /// The rectangles the last picture redrew (the whole page for a first or full one; empty when it
    /// drew nothing), and the pixels redrawn by all pictures so far.
    [[nodiscard]] const std::vector<Rect2i>& last_redrawn() const { return _last_redrawn; }
    [[nodiscard]] uint64_t pixels_redrawn() const { return _pixels_redrawn; }

    /// The last picture: RGBA8 with straight alpha, the viewport's size (empty before the first render).
    /// A 3D quad shows it as its texture; it is replaced, never resized in place, by each render.
    [[nodiscard]] const Image& image() const { return _image; }
    /// The picture as a texture for a 3D quad: the same object for the viewport's whole life, its changed
    /// rectangles copied in after every render. With `set_texture_mipmaps(true)` the device builds its mip
    /// chain at upload (for a quad seen smaller than the page); the texture stores none.
    [[nodiscard]] const std::shared_ptr<Texture2D>& get_texture() const { return _texture; }
    void set_texture_mipmaps(bool mipmaps);

    /// A 3D view shown on the page: the device draws its picture over the page's at `rect` (page pixels).
    struct EmbeddedView
    {
        SubViewport* view = nullptr;
        Rect2 rect;
    };
    /// The 3D views shown by SubViewportContainers at the last render, in drawing order.
    [[nodiscard]] const std::vector<EmbeddedView>& embedded_views() const { return _embedded; }

    /// Writes the last picture as PNG (rendering first when it was never drawn). False with a warning on
    /// error.
    bool save_png(const std::string& path);

    [[nodiscard]] Control* focus_owner() const;
    [[nodiscard]] Control* hovered_control() const;
    /// The control that would receive a pointer event at `point` (mouse filters honoured), or null.
    [[nodiscard]] Control* control_at(Vector2 point) const;
    /// The top-level controls of the page in drawing order (pop-ups last).
    [[nodiscard]] std::vector<Control*> top_controls() const;
    /// A counter that advances with every layout pass (min-size caches key on it).
    [[nodiscard]] uint64_t layout_pass() const { return _layout_pass; }

protected:
    void _enter_tree() override;
    void _exit_tree() override;

private:
    friend class Control;
    friend class SubViewportContainer;
    struct Renderer;
    struct Gather;

    void _on_render_stage();
    void _layout();
    static void _layout_subtree(Control* c);
    /// Draws what changed; `requested` makes it count as a picture even when nothing did.
    void _render(bool requested);
    void _gather(Control* c, Gather& g, const void* parent_matrix, const Color& parent_mod,
                 const Rect2& clip);
    /// A control's look changed (it redraws at the next picture).
    void _note_change() { _render_dirty = true; }
    /// The layout may have changed (sizes, positions, visibility, the control set).
    void _note_layout()
    {
        _layout_dirty = true;
        _render_dirty = true;
    }
    void _set_focus(Control* control);
    void _set_hover(Control* control);
    void _control_leaving(Control* control);
    bool _deliver_mouse(const InputEvent& event);
    bool _deliver_key(const InputEvent& event);
    /// Runs `_gui_input` and the callback of `target` with the event in its local pixels; true when accepted.
    bool _call_input(Control* target, const InputEvent& event);
    Control* _pick(Control* control, Vector2 point) const;

    Vector2i _size{1024, 768};
    bool _transparent = false;
    Color _clear_color = Color::BLACK;
    UpdateMode _update_mode = UpdateMode::ALWAYS;
    bool _input_enabled = true;
    mutable std::shared_ptr<Theme> _default_theme;
    bool _layout_dirty = true;
    bool _render_dirty = true;
    bool _full_redraw = true;
    bool _render_requested = false;
    uint64_t _picture = 0;  ///< advances with every render walk; controls record it when drawn
    /// The controls of the last picture with the pixels they touched (to clear what went or moved away).
    std::vector<std::pair<ObjectRef<Control>, Rect2i>> _drawn;
    std::vector<Rect2i> _last_redrawn;
    uint64_t _pixels_redrawn = 0;
    uint64_t _render_count = 0;
    uint64_t _layout_count = 0;
    uint64_t _layout_pass = 1;
    bool _width_dependent_changed = false;
    Image _image;
    std::shared_ptr<Texture2D> _texture;
    bool _texture_mipmaps = false;
    std::vector<EmbeddedView> _embedded;
    std::shared_ptr<Renderer> _renderer;
    FrameHookId _render_hook = 0;
    SceneTree* _hook_tree = nullptr;
    /// Controls whose size changed during the running layout; their `resized` is emitted after the pass.
    std::vector<ObjectRef<Control>> _resized_pending;
    ObjectRef<Control> _focus;
    ObjectRef<Control> _hover;
    ObjectRef<Control> _mouse_grab;
    int _buttons_held = 0;
    bool _accepted = false;  ///< set by Control::accept_event during a delivery
};

/// A 2D layer drawn over a 3D view (a scope's vignette, an overlay): a transparent viewport whose input is
/// off. `layer` orders several layers (higher on top); the renderer composes it over the camera's picture.
class UiLayer : public UiViewport
{
public:
    UiLayer();
    explicit UiLayer(std::string_view name);
    void set_layer(int layer) { _layer = layer; }
    [[nodiscard]] int layer() const { return _layer; }

private:
    int _layer = 1;
};

}  // namespace engine
