// UiViewport: layout passes, pointer picking and event delivery, and rendering with Cairo.
#include "engine/ui/ui_viewport.h"

#include "engine/core/engine_context.h"
#include "engine/core/log.h"
#include "engine/render/texture.h"
#include "engine/ui/canvas_state.h"
#include "engine/ui/control.h"
#include "engine/ui/sub_viewport_container.h"
#include "engine/ui/theme.h"
#include "engine/ui/ui_render_feed.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace engine {

// Takes a page of controls from layout through input to pixels. Setters that affect the look only
// mark layout or picture as dirty; the RENDER stage hook, render_now or save_png then draws, and
// input brings the layout up to date first. A render gathers the controls whose look, place or
// clip changed, measures what they now touch, repaints those rectangles with Cairo and copies them
// to the image and texture. Signals and callbacks may free controls or the viewport itself, which
// is why ObjectRef handles are held across such calls and tested afterwards.
struct UiViewport::Renderer
{
    cairo_surface_t* surface = nullptr;
    int width = 0;
    int height = 0;
    CanvasImageCache images;

    ~Renderer()
    {
        if (surface != nullptr)
        {
            cairo_surface_destroy(surface);
        }
    }

    // Keeps the surface while the size is the same, so the pixels of the last render remain as the
    // base for a partial one. A new size starts from a blank surface, and afterwards width and
    // height already hold the new values, so a caller that must know about the change has to
    // compare before calling.
    bool ensure(int w, int h)
    {
        if (surface != nullptr && w == width && h == height)
        {
            return true;
        }
        if (surface != nullptr)
        {
            cairo_surface_destroy(surface);
        }
        surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
        width = w;
        height = h;
        return cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS;
    }
};

UiViewport::UiViewport()
    : UiViewport("UiViewport")
{
}

UiViewport::UiViewport(std::string_view name)
    : Node(name)
    , _texture(std::make_shared<Texture2D>())
    , _renderer(std::make_shared<Renderer>())
{
}

UiViewport::~UiViewport() = default;

// The tree is remembered in _hook_tree so that _exit_tree unhooks from the very tree that was
// hooked. The frame hook captures this as a raw pointer, so it has to be removed before the
// viewport dies. The queued layout also forces a full redraw.
void UiViewport::_enter_tree()
{
    _hook_tree = get_tree();
    _render_hook = _hook_tree->add_frame_hook(FrameStage::RENDER, [this](double) { _on_render_stage(); });
    _hook_tree->extension<UiRenderFeed>().add(this);
    queue_layout();
}

void UiViewport::_exit_tree()
{
    if (_hook_tree != nullptr)
    {
        _hook_tree->remove_frame_hook(_render_hook);
        _hook_tree->extension<UiRenderFeed>().remove(this);
    }
    // With the pointer cleared, a further exit without an enter in between does nothing.
    _hook_tree = nullptr;
    _render_hook = 0;
}

void UiViewport::set_size(Vector2i size)
{
    // Each side is at least one pixel: (0, -5) becomes (1, 1). Clamping comes before the
    // comparison, so asking for (0, 0) on a 1 x 1 page queues no layout.
    size = size.max({1, 1});
    if (size != _size)
    {
        _size = size;
        queue_layout();
    }
}

void UiViewport::set_transparent_background(bool transparent)
{
    _transparent = transparent;
    queue_redraw();
}

// The colour's alpha has no effect: an opaque page is cleared with alpha 1, and a transparent page
// does not use the colour at all.
void UiViewport::set_clear_color(const Color& color)
{
    _clear_color = color;
    queue_redraw();
}

// ONCE draws at the next RENDER stage and then falls back to DISABLED by itself. render_now and
// save_png draw in any mode.
void UiViewport::set_update_mode(UpdateMode mode)
{
    _update_mode = mode;
}

// Null is allowed: the next default_theme() call then builds the package theme again.
void UiViewport::set_default_theme(std::shared_ptr<Theme> theme)
{
    _default_theme = std::move(theme);
    queue_layout();
}

// Built at the first call and kept, so the package folder known at that moment decides the fonts
// until set_default_theme replaces the theme. The viewport keeps shared ownership; the returned
// pointer is only borrowed.
Theme* UiViewport::default_theme() const
{
    if (!_default_theme)
    {
        std::string package = "package";
        if (get_tree() != nullptr && get_tree()->context() != nullptr)
        {
            package = get_tree()->context()->paths.package_dir();
        }
        _default_theme = Theme::create_default_from_package(package);
    }
    return _default_theme.get();
}

// A layout may move anything, so it implies a full redraw, which skips the comparison of each
// control with its last drawn state.
void UiViewport::queue_layout()
{
    _layout_dirty = true;
    _render_dirty = true;
    _full_redraw = true;
}

void UiViewport::queue_redraw()
{
    _render_dirty = true;
    _full_redraw = true;
}

void UiViewport::set_texture_mipmaps(bool mipmaps)
{
    _texture_mipmaps = mipmaps;
    _texture->set_device_mipmaps(mipmaps);
}

Control* UiViewport::focus_owner() const
{
    return _focus.get();
}

Control* UiViewport::hovered_control() const
{
    return _hover.get();
}

// Child order is drawing order, so the last entry lies on top and picking walks the list
// backwards. Hidden controls are included, and callers test visibility themselves. Child nodes
// that are not controls are left out together with whatever is below them.
std::vector<Control*> UiViewport::top_controls() const
{
    std::vector<Control*> out;
    for (const auto& child : children())
    {
        if (auto* c = dynamic_cast<Control*>(child.get()))
        {
            out.push_back(c);
        }
    }
    return out;
}

// --- Layout ---

void UiViewport::layout_now()
{
    if (_layout_dirty)
    {
        _layout();
    }
}

void UiViewport::_layout()
{
    // Cleared before the work, so that a queue_layout() made during the passes or by a `resized`
    // handler stays pending for the next layout instead of being lost.
    _layout_dirty = false;
    ++_layout_count;
    // Text that wraps and flow containers get their minimum height from their width, which is known only
    // once their parent placed them: a pass that changed such a width runs again (bounded).
    for (int pass = 0; pass < 4; ++pass)
    {
        ++_layout_pass;
        // Example: a wrapping text gets a new width in the first pass, which sets the flag, and
        // its parent still used the old height. The second pass places it with the right height,
        // changes no width, leaves the flag false and ends the loop. The limit of four stops
        // layouts whose widths never settle.
        _width_dependent_changed = false;
        for (Control* top : top_controls())
        {
            if (top->_visible)
            {
                top->_apply_anchors(_size.to_vector2());
                _layout_subtree(top);
            }
        }
        if (!_width_dependent_changed)
        {
            break;
        }
    }
    // `resized` handlers may free controls or this viewport: they run once nothing walks the tree, each
    // control looked up again; the list is local, so nothing of the viewport is touched after a handler.
    std::vector<ObjectRef<Control>> pending;
    // Swapping empties the member first, so resizes recorded while the handlers run go to a fresh
    // list and not into the one being walked.
    pending.swap(_resized_pending);
    for (const ObjectRef<Control>& ref : pending)
    {
        if (Control* c = ref.get())
        {
            c->resized.emit();
        }
    }
}

// Parents come before children: a control places its children from its own size, so that size must
// be final for this pass before the recursion goes down.
void UiViewport::_layout_subtree(Control* c)
{
    c->_layout_children();
    for (Control* child : c->_layout_children_list())
    {
        _layout_subtree(child);
    }
}

// --- Picking ---

Control* UiViewport::_pick(Control* c, Vector2 p) const
{
    if (!c->_visible)
    {
        return nullptr;
    }
    // Takes the point from the parent's space into the control's own, undoing the drawing
    // transform: first the position, then the rotation about the pivot. Example: position (100,
    // 50), a quarter turn, pivot (0, 0): the point (100, 60) becomes (0, 10) and then (10, 0).
    p -= c->_pos;
    if (c->_rotation != 0.0)
    {
        p = (p - c->_pivot).rotated(-c->_rotation) + c->_pivot;
    }
    const bool inside = c->has_point(p);
    // Children may stick out of their parent and still be hit there; only a control that clips its
    // input cuts them off at its own shape.
    if (!inside && c->_clips_input())
    {
        return nullptr;
    }
    const auto& kids = c->children();
    // Last child first, because it is drawn on top. The first hit wins, so a child takes
    // precedence over its parent.
    for (auto it = kids.rbegin(); it != kids.rend(); ++it)
    {
        if (auto* child = dynamic_cast<Control*>(it->get()))
        {
            if (Control* hit = _pick(child, p))
            {
                return hit;
            }
        }
    }
    // IGNORE removes only the control itself from picking; its children were already tried above.
    return inside && c->_mouse_filter != MouseFilter::IGNORE ? c : nullptr;
}

// Works on the positions of the last layout and does not run one itself, so a caller with pending
// layout changes needs layout_now() first.
Control* UiViewport::control_at(Vector2 point) const
{
    const std::vector<Control*> tops = top_controls();
    for (auto it = tops.rbegin(); it != tops.rend(); ++it)
    {
        if (Control* hit = _pick(*it, point))
        {
            return hit;
        }
    }
    return nullptr;
}

// --- Focus and hover ---

void UiViewport::_set_focus(Control* control)
{
    ObjectRef<Control> old = _focus;
    if (old.get() == control)
    {
        return;
    }
    // The new owner is stored before any signal goes out, so handlers that ask for focus_owner()
    // already see it. From here on only the local handles are used, since a handler may free
    // either control or this viewport.
    _focus = ObjectRef<Control>(control);
    ObjectRef<Control> now(control);
    // Controls whose look follows the focus or the hover redraw in _on_state_changed.
    if (Control* o = old.get())
    {
        o->_on_state_changed();
        o->focus_exited.emit();
    }
    if (Control* n = now.get())
    {
        n->_on_state_changed();
        n->focus_entered.emit();
    }
}

// Follows the same order as _set_focus: store first, then tell the old control, then the new one,
// using only local handles. Moving within one control returns early, so enter and exit are emitted
// only on a real change.
void UiViewport::_set_hover(Control* control)
{
    ObjectRef<Control> old = _hover;
    if (old.get() == control)
    {
        return;
    }
    _hover = ObjectRef<Control>(control);
    ObjectRef<Control> now(control);
    // Controls whose look follows the focus or the hover redraw in _on_state_changed.
    if (Control* o = old.get())
    {
        o->_on_state_changed();
        o->mouse_exited.emit();
    }
    if (Control* n = now.get())
    {
        n->_on_state_changed();
        n->mouse_entered.emit();
    }
}

// Clears the handles silently: no focus_exited or mouse_exited is emitted here, unlike in
// _set_focus and _set_hover.
void UiViewport::_control_leaving(Control* control)
{
    // A control that leaves or hides takes its focus, hover and pointer grab along (its subtree's too).
    auto inside = [control](Control* c) {
        return c != nullptr && (c == control || control->is_ancestor_of(c));
    };
    if (inside(_focus.get()))
    {
        _focus.reset();
    }
    if (inside(_hover.get()))
    {
        _hover.reset();
    }
    if (inside(_mouse_grab.get()))
    {
        _mouse_grab.reset();
        // The held buttons go with the grab. If their bits stayed set, the next press would count
        // as an additional button and would not take a new grab.
        _buttons_held = 0;
    }
}

// --- Delivery ---

bool UiViewport::_call_input(Control* target, const InputEvent& event)
{
    // Each receiver gets its own copy with the position in its local space; the caller's event
    // keeps page coordinates, so the next control up the chain converts from the original again.
    InputEvent local = event;
    if (event.is_mouse())
    {
        local.position = target->to_local(event.position);
    }
    ObjectRef<UiViewport> self(this);
    ObjectRef<Control> ref(target);
    // Reset for each receiver, so that an acceptance left from an earlier event or control cannot
    // count for this one.
    _accepted = false;
    if (target->_input_callback)
    {
        // A copy: the callback may replace itself or free its control.
        const std::function<void(const InputEvent&)> callback = target->_input_callback;
        callback(local);
        // A freed viewport reports the event as handled, and _accepted can no longer be read.
        if (!self)
        {
            return true;
        }
    }
    // The user callback comes first and can suppress the built-in behaviour by accepting the
    // event. The control may also have been freed by its callback, hence the test of ref.
    if (!_accepted && ref)
    {
        ref->_gui_input(local);
        if (!self)
        {
            return true;
        }
    }
    return _accepted;
}

// Returns true when the event was used up, so the caller can pass on what comes back false. The
// layout runs first because picking and local positions depend on current rectangles.
bool UiViewport::push_input(const InputEvent& event)
{
    if (!_input_enabled)
    {
        return false;
    }
    // A `resized` handler run by the layout may free this viewport.
    const ObjectRef<UiViewport> self(this);
    layout_now();
    if (self.get() == nullptr)
    {
        return false;
    }
    if (event.is_mouse())
    {
        return _deliver_mouse(event);
    }
    return _deliver_key(event);
}

// Updates hover, focus and grab first, then offers the event to the target and on to its parents
// until one of them takes it. After each step that may run handlers the viewport is tested, and a
// freed one ends the delivery as handled.
bool UiViewport::_deliver_mouse(const InputEvent& event)
{
    ObjectRef<UiViewport> self(this);
    const bool is_button = event.type == InputEventType::MOUSE_BUTTON && !event.is_wheel();
    // One bit per button: a button with the value 3 gives 1 << 2, so mask 4. Wheel events get no
    // bit, because they have no matching release and would leave the grab held for good.
    const int bit = is_button ? 1 << (static_cast<int>(event.button) - 1) : 0;
    Control* under = control_at(event.position);

    if (event.type == InputEventType::MOUSE_MOTION)
    {
        _set_hover(under);
        if (!self)
        {
            return true;
        }
        // The hover handlers may have moved, hidden or freed controls, so the pointer from before
        // is not used again.
        under = control_at(event.position);
    }

    Control* target = under;
    if (is_button && event.pressed)
    {
        // Only the first button of a series picks the grab. With left down, right down, left up,
        // the grab stays with the control under the left press until the right button is released
        // too.
        if (_buttons_held == 0)
        {
            _mouse_grab = ObjectRef<Control>(under);
        }
        _buttons_held |= bit;
        if (event.button == MouseButton::LEFT)
        {
            // A left press on empty page area drops the focus. A press on a control with
            // FocusMode::NONE leaves the focus where it is.
            if (under == nullptr)
            {
                _set_focus(nullptr);
            }
            else if (under->_focus_mode != FocusMode::NONE)
            {
                // Focus handlers may free the pressed control, so it is read back through the
                // handle and can be null afterwards.
                ObjectRef<Control> u(under);
                _set_focus(under);
                if (!self)
                {
                    return true;
                }
                under = u.get();
            }
            if (!self)
            {
                return true;
            }
        }
        // While a grab is alive, further buttons go to it as well, even when pressed over another
        // control.
        target = _mouse_grab.get() != nullptr ? _mouse_grab.get() : under;
    }
    else if (!event.is_wheel() && _buttons_held != 0)
    {
        // Motion and release go to the control that took the press, wherever the pointer is now.
        target = _mouse_grab.get();
        // If the press hit no control, or its control is gone, the target is null: the release
        // still clears its bit, and the event ends up in unhandled_input.
        if (is_button && !event.pressed)
        {
            _buttons_held &= ~bit;
        }
    }
    // Decided before the delivery, because handlers may change the held buttons; the grab itself
    // is dropped only after the receivers have seen the release.
    const bool release_grab = is_button && !event.pressed && _buttons_held == 0;

    bool handled = false;
    ObjectRef<Control> cur(target);
    while (Control* c = cur.get())
    {
        // The parent is noted before the call, since the receiver may free or move itself while
        // handling the event.
        ObjectRef<Control> parent(c->parent_control());
        const MouseFilter filter = c->_mouse_filter;
        // An ignoring ancestor is passed over. The target itself still gets the event, which
        // matters for a grabbed control that was switched to IGNORE after the press.
        if (filter == MouseFilter::IGNORE && c != target)
        {
            cur = parent;
            continue;
        }
        const bool accepted = _call_input(c, event);
        if (!self)
        {
            return true;
        }
        if (accepted)
        {
            handled = true;
            break;
        }
        // STOP ends the way up for buttons and motion. A wheel event counts as handled but still
        // travels on, so a scrolling ancestor behind a stopping control can react to it.
        if (filter == MouseFilter::STOP)
        {
            handled = true;
            if (!event.is_wheel())
            {
                break;
            }
        }
        cur = parent;
    }
    if (release_grab)
    {
        _mouse_grab.reset();
    }
    if (!handled)
    {
        unhandled_input.emit(event);
    }
    return handled;
}

namespace {

// Parent before children, siblings in child order: this is the Tab order. A hidden control takes
// its whole subtree out. Controls with a focus mode other than ALL are skipped here, though a left
// press can focus them unless the mode is NONE.
void collect_focusable(Control* c, std::vector<Control*>& out)
{
    if (!c->is_visible())
    {
        return;
    }
    if (c->focus_mode() == FocusMode::ALL)
    {
        out.push_back(c);
    }
    for (const auto& child : c->children())
    {
        if (auto* cc = dynamic_cast<Control*>(child.get()))
        {
            collect_focusable(cc, out);
        }
    }
}

}  // namespace

// Order of receivers: the topmost visible modal control, then the focused control and its parents,
// then Tab navigation, then unhandled_input. Each comes into play only if those before it did not
// accept the key.
bool UiViewport::_deliver_key(const InputEvent& event)
{
    ObjectRef<UiViewport> self(this);
    bool handled = false;
    ObjectRef<Control> cur(_focus.get());
    // An open pop-up takes the keys first (Esc closes it).
    const std::vector<Control*> tops = top_controls();
    for (auto it = tops.rbegin(); it != tops.rend(); ++it)
    {
        if ((*it)->_visible && (*it)->_is_modal())
        {
            if (_call_input(*it, event))
            {
                return true;
            }
            if (!self)
            {
                return true;
            }
            // Only the topmost modal control is asked; one lying below it does not get the key in
            // this step.
            break;
        }
    }
    while (Control* c = cur.get())
    {
        ObjectRef<Control> parent(c->parent_control());
        if (_call_input(c, event))
        {
            handled = true;
            break;
        }
        if (!self)
        {
            return true;
        }
        cur = parent;
    }
    if (!self)
    {
        return true;
    }
    // Tab moves the focus only after the focus chain refused it, so a text field can keep the key
    // for itself.
    if (!handled && event.is_key_press(Key::TAB))
    {
        std::vector<Control*> order;
        for (Control* top : top_controls())
        {
            collect_focusable(top, order);
        }
        if (!order.empty())
        {
            auto it = std::find(order.begin(), order.end(), _focus.get());
            size_t i = it == order.end() ? 0 : static_cast<size_t>(it - order.begin());
            const size_t n = order.size();
            // With three entries, Tab on index 2 gives (2 + 1) % 3 = 0, and Shift+Tab on index 0
            // gives (0 + 3 - 1) % 3 = 2. Adding n first keeps the unsigned value from going below
            // zero. Without a focused entry, Tab starts at the first and Shift+Tab at the last.
            const size_t next =
                it == order.end() ? (event.shift ? n - 1 : 0) : (event.shift ? (i + n - 1) % n : (i + 1) % n);
            _set_focus(order[next]);
            return true;
        }
    }
    if (!handled)
    {
        unhandled_input.emit(event);
    }
    return handled;
}

// --- Rendering ---

void UiViewport::_on_render_stage()
{
    switch (_update_mode)
    {
    case UpdateMode::DISABLED:
        return;
    case UpdateMode::ONCE:
        // Switched before rendering, because a handler run by the render may set a new mode, which
        // must not be overwritten, or free the viewport.
        _update_mode = UpdateMode::DISABLED;
        _render(true);
        return;
    case UpdateMode::ALWAYS:
        // ALWAYS means whenever something is pending: an idle page costs no drawing.
        if (_render_dirty || _layout_dirty || _render_requested)
        {
            _render(_render_requested);
        }
        return;
    }
}

// Draws regardless of the update mode. Being a requested render, it emits `rendered` even when no
// pixel had to change.
void UiViewport::render_now()
{
    _render(true);
}

/// The drawing hooks of a control, for the renderer.
struct UiDrawAccess
{
    static void draw(Control& c, Canvas& canvas)
    {
        c._draw(canvas);
        if (c._draw_callback)
        {
            // A copy: the callback may replace itself.
            const std::function<void(Canvas&)> callback = c._draw_callback;
            callback(canvas);
        }
    }
    static void draw_foreground(Control& c, Canvas& canvas) { c._draw_foreground(canvas); }
    /// Whether the running render redraws the control as changed.
    static bool changed(const Control& c) { return c._paint_changed; }
    /// The page pixels its own drawing touched at its last drawing.
    static const Rect2i& ink(const Control& c) { return c._ink; }
    static void set_ink(Control& c, const Rect2i& ink) { c._ink = ink; }
};

namespace {

/// The straight value of each premultiplied channel value under alpha `a` (1..254): (c · 255 + a / 2) / a.
const uint8_t* unpremultiply_table(uint32_t a)
{
    // Built once at first use: 256 rows of 256 bytes, one row per alpha. Example: alpha 128,
    // channel 64 gives (64 * 255 + 64) / 128 = 128. The minimum caps entries whose channel exceeds
    // alpha; row 0 stays zero, which avoids dividing by it.
    static const std::vector<uint8_t> table = [] {
        std::vector<uint8_t> t(256 * 256);
        for (uint32_t alpha = 1; alpha < 256; ++alpha)
        {
            for (uint32_t c = 0; c < 256; ++c)
            {
                t[alpha * 256 + c] =
                    static_cast<uint8_t>(std::min<uint32_t>(255, (c * 255 + alpha / 2) / alpha));
            }
        }
        return t;
    }();
    return table.data() + static_cast<size_t>(a) * 256;
}

/// More separate rectangles than this are drawn as their bounding box.
constexpr size_t MAX_REGION_RECTS = 12;
/// Passes after which a render that still finds ink outside its region draws the whole page.
constexpr int MAX_PASSES = 4;

using Region = std::vector<Rect2i>;

/// Adds `r` (clipped to `bounds`) to the region, merging it with rectangles it overlaps.
void add_to_region(Region& region, Rect2i r, const Rect2i& bounds)
{
    r = r.intersected(bounds);
    if (r.is_empty())
    {
        return;
    }
    bool merged = true;
    // Starts over after each merge, because the grown rectangle may now reach pieces that were
    // already passed.
    while (merged)
    {
        merged = false;
        for (size_t i = 0; i < region.size(); ++i)
        {
            if (region[i].contains(r))
            {
                return;
            }
            // Example: 10 x 10 boxes at (0, 0) and (8, 0) have a union of 180, within 100 + 100 +
            // 50, and merge. At (0, 0) and (9, 9) the union is 361, so they stay apart even though
            // they overlap.
            const Rect2i u = region[i].merged(r);
            // Overlapping or touching rectangles whose union wastes little become one.
            if (r.contains(region[i]) ||
                (region[i].merged(r).intersects(region[i]) &&
                 u.area() <= region[i].area() + r.area() + std::min(region[i].area(), r.area()) / 2 &&
                 Rect2i{region[i].x - 1, region[i].y - 1, region[i].width + 2, region[i].height + 2}
                     .intersects(r)))
            {
                r = u;
                region.erase(region.begin() + static_cast<ptrdiff_t>(i));
                merged = true;
                break;
            }
        }
    }
    region.push_back(r);
    if (region.size() > MAX_REGION_RECTS)
    {
        Rect2i all;
        for (const Rect2i& piece : region)
        {
            all = all.merged(piece);
        }
        region.assign(1, all);
    }
}

/// True when the region's rectangles cover all of `r`.
bool region_covers(const Region& region, const Rect2i& r)
{
    // Subtracts piece after piece from what is left of r. Example: taking {2, 3, 4, 5} out of {0,
    // 0, 10, 10} leaves {0, 0, 10, 3} above, {0, 8, 10, 2} below, {0, 3, 2, 5} left and {6, 3, 4,
    // 5} right: 80 of 100 pixels. Nothing left means covered.
    std::vector<Rect2i> rest{r};
    for (const Rect2i& piece : region)
    {
        std::vector<Rect2i> next;
        for (const Rect2i& q : rest)
        {
            const Rect2i i = q.intersected(piece);
            if (i.is_empty())
            {
                next.push_back(q);
                continue;
            }
            // The parts of q outside piece: above, below, left, right.
            if (i.y > q.y)
            {
                next.push_back({q.x, q.y, q.width, i.y - q.y});
            }
            if (i.bottom() < q.bottom())
            {
                next.push_back({q.x, i.bottom(), q.width, q.bottom() - i.bottom()});
            }
            if (i.x > q.x)
            {
                next.push_back({q.x, i.y, i.x - q.x, i.height});
            }
            if (i.right() < q.right())
            {
                next.push_back({i.right(), i.y, q.right() - i.right(), i.height});
            }
        }
        rest.swap(next);
        if (rest.empty())
        {
            return true;
        }
    }
    return rest.empty();
}

// An empty rectangle meets nothing, so an unchanged control that drew no pixels is not drawn again
// in a partial render.
bool region_meets(const Region& region, const Rect2i& r)
{
    if (r.is_empty())
    {
        return false;
    }
    for (const Rect2i& piece : region)
    {
        if (piece.intersects(r))
        {
            return true;
        }
    }
    return false;
}

/// The page box of a local rectangle under a Cairo matrix.
Rect2 matrix_box(const cairo_matrix_t& m, const Rect2& local)
{
    const double xs[2] = {local.position.x, local.position.x + local.size.x};
    const double ys[2] = {local.position.y, local.position.y + local.size.y};
    Rect2 box;
    for (int i = 0; i < 4; ++i)
    {
        double x = xs[i % 2];
        double y = ys[i / 2];
        cairo_matrix_transform_point(&m, &x, &y);
        // The first corner starts the box; expanding a default box instead would always draw in
        // the page origin. All four corners are needed because a rotation can make any of them the
        // outermost.
        box = i == 0 ? Rect2{{x, y}, {}} : box.expand({x, y});
    }
    return box;
}

std::array<double, 6> matrix_values(const cairo_matrix_t& m)
{
    return {m.xx, m.yx, m.xy, m.yy, m.x0, m.y0};
}

struct PaintPass
{
    Canvas::State& state;
    const Region& region;
    bool full;
    /// Only the changed controls draw, into a context that clips everything away: it measures their ink.
    bool measure;
    ObjectRef<UiViewport> vp;
};

/// Draws one control and its children; returns false when the viewport was freed by a callback.
bool draw_control(Control* c, PaintPass& pass, const Color& parent_mod);

}  // namespace

/// What a render walk collects before drawing.
struct UiViewport::Gather
{
    // Page pixels to repaint: first the old places of changed or vanished controls, later also the
    // new places.
    Region region;
    Rect2i bounds;
    bool full = false;
    std::vector<ObjectRef<Control>> changed;
};

void UiViewport::_gather(Control* c, Gather& g, const void* parent_matrix, const Color& parent_mod,
                         const Rect2& clip)
{
    if (!c->_visible)
    {
        return;
    }
    // A copy per control, so siblings start again from the parent's matrix. The steps mirror those
    // in draw_control; if they differed, clip boxes and change detection would no longer match the
    // drawing.
    cairo_matrix_t m = *static_cast<const cairo_matrix_t*>(parent_matrix);
    cairo_matrix_translate(&m, c->_pos.x, c->_pos.y);
    if (c->_rotation != 0.0)
    {
        cairo_matrix_translate(&m, c->_pivot.x, c->_pivot.y);
        cairo_matrix_rotate(&m, c->_rotation);
        cairo_matrix_translate(&m, -c->_pivot.x, -c->_pivot.y);
    }
    const Color mod = parent_mod * c->_modulate;
    const Color own = mod * c->_self_modulate;
    const std::array<double, 6> values = matrix_values(m);
    // The stamp tells whether the control is part of the last picture of this very page. Example:
    // with _picture at 7, drawn controls carry 7 and this walk stamps them 8; a hidden one keeps 7
    // and is found as vanished by _render.
    const bool drawn_before = c->_drawn_viewport == object_id() && c->_drawn_picture == _picture;
    // The matrix, modulate and clip are accumulated values, so moving, tinting or clipping a
    // parent marks the affected descendants without their own flags being set.
    const bool changed = g.full || !drawn_before || c->_look_changed || c->_look_outdated() ||
                         values != c->_drawn_matrix || c->_size != c->_drawn_size ||
                         own != c->_drawn_modulate || clip != c->_drawn_clip;
    if (changed)
    {
        // Its old pixels; the new ones are measured by drawing it once more, clipped away.
        if (drawn_before)
        {
            add_to_region(g.region, c->_ink, g.bounds);
        }
        c->_ink = {};
        g.changed.emplace_back(c);
    }
    c->_paint_changed = changed;
    // Cleared before any drawing, so a change flagged by a draw callback is kept for the next
    // render.
    c->_look_changed = false;
    c->_drawn_viewport = object_id();
    c->_drawn_picture = _picture + 1;
    c->_drawn_matrix = values;
    c->_drawn_size = c->_size;
    c->_drawn_modulate = own;
    c->_drawn_clip = clip;
    if (auto* container = dynamic_cast<SubViewportContainer*>(c))
    {
        for (SubViewport* v : container->sub_viewports())
        {
            _embedded.push_back({v, c->global_rect()});
        }
    }
    // The clip applies to the children, not to the control itself. For a rotated control it is the
    // upright box around the rotated area, while the exact clip is set through Cairo in
    // draw_control.
    const Rect2 inner = c->_clip ? clip.intersection(matrix_box(m, Rect2{{}, c->_size}.abs())) : clip;
    for (const auto& child : c->children())
    {
        if (auto* cc = dynamic_cast<Control*>(child.get()))
        {
            _gather(cc, g, &m, mod, inner);
        }
    }
}

// Draws what changed, or everything when the page was marked for it or its size changed.
// `requested` only decides whether `rendered` is emitted when there turns out to be nothing to
// draw.
void UiViewport::_render(bool requested)
{
    ObjectRef<UiViewport> self(this);
    layout_now();
    if (self.get() == nullptr)
    {
        return;  // freed by a `resized` handler
    }
    // The renderer outlives a viewport freed by a draw callback until this call returns.
    std::shared_ptr<Renderer> renderer = _renderer;
    // Must be read before ensure(), which overwrites the old size.
    const bool new_surface =
        renderer->surface == nullptr || renderer->width != _size.x || renderer->height != _size.y;
    if (!renderer->ensure(_size.x, _size.y))
    {
        log_warning("UiViewport: Zeichenfläche konnte nicht angelegt werden");
        return;
    }
    // Reset before the draw callbacks run, so that a queue_redraw() made by one of them leads to
    // another render.
    _render_dirty = false;
    _render_requested = false;

    // Walk the page: what changed, where it was and where it will be.
    Gather g;
    g.bounds = {0, 0, renderer->width, renderer->height};
    g.full = _full_redraw || new_surface || _image.width() != renderer->width ||
             _image.height() != renderer->height;
    _full_redraw = false;
    _embedded.clear();
    const Rect2 page{{0.0, 0.0}, {double(renderer->width), double(renderer->height)}};
    cairo_matrix_t identity;
    cairo_matrix_init_identity(&identity);
    const std::vector<Control*> tops = top_controls();
    for (Control* c : tops)
    {
        _gather(c, g, &identity, Color::WHITE, page);
    }
    // Controls the walk did not reach have no new stamp. The ink stored beside the handle still
    // tells which pixels to clean, even when the control no longer exists.
    for (const auto& [ref, ink] : _drawn)
    {
        const Control* c = ref.get();
        if (c == nullptr || c->_drawn_viewport != object_id() || c->_drawn_picture != _picture + 1)
        {
            add_to_region(g.region, ink, g.bounds);  // hidden, gone or moved to another page
        }
    }
    ++_picture;
    _last_redrawn.clear();
    if (g.region.empty() && g.changed.empty() && !g.full)
    {
        if (requested)
        {
            ++_render_count;
            rendered.emit();
        }
        return;
    }

    cairo_t* cr = cairo_create(renderer->surface);
    cairo_font_options_t* fo = cairo_font_options_create();
    // Unhinted outlines at fractional positions: drawn widths are the measured widths.
    cairo_font_options_set_hint_style(fo, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(fo, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_antialias(fo, CAIRO_ANTIALIAS_GRAY);
    cairo_set_font_options(cr, fo);
    cairo_font_options_destroy(fo);

    const auto walk = [&](PaintPass& paint) {
        // Handles instead of pointers, because a draw callback may free a later top control or
        // move it to another parent; such a control is skipped.
        std::vector<ObjectRef<Control>> refs;
        for (Control* c : top_controls())
        {
            refs.emplace_back(c);
        }
        for (const ObjectRef<Control>& ref : refs)
        {
            if (Control* c = ref.get(); c != nullptr && c->parent() == this)
            {
                if (!draw_control(c, paint, Color::WHITE))
                {
                    return false;
                }
            }
        }
        return true;
    };
    if (g.full)
    {
        g.region.assign(1, g.bounds);
    }
    else
    {
        // Where the changed controls draw now: their drawing measured with everything clipped away.
        cairo_save(cr);
        // The current path is not part of what cairo_save stores, so it is cleared explicitly.
        // Clipping to the zero-sized rectangle then lets no pixel through.
        cairo_new_path(cr);
        cairo_rectangle(cr, 0, 0, 0, 0);
        cairo_clip(cr);
        Canvas::State state;
        state.cr = cr;
        state.clip = page;
        state.images = &renderer->images;
        state.measuring = true;
        const Region none;
        PaintPass measure{state, none, false, true, self};
        const bool measured = walk(measure);
        cairo_restore(cr);
        if (!measured || !self)
        {
            cairo_destroy(cr);
            return;  // freed by a draw callback
        }
        for (const ObjectRef<Control>& ref : g.changed)
        {
            if (const Control* c = ref.get())
            {
                add_to_region(g.region, c->_ink, g.bounds);
            }
        }
        // The changed controls neither left old pixels nor draw new ones, so the picture stays as
        // it is.
        if (g.region.empty())
        {
            cairo_destroy(cr);
            if (requested)
            {
                ++_render_count;
                rendered.emit();
            }
            return;
        }
    }

    Region drawn_region;
    Region pass_region = g.region;
    bool alive = true;
    // The first pass usually covers everything. Later passes paint only ink found outside the area
    // drawn so far, and changed controls draw in each of them. A draw callback can therefore run
    // several times in one render, once more for measuring, and should not count its calls.
    for (int pass = 0; alive && !pass_region.empty(); ++pass)
    {
        if (pass == MAX_PASSES)
        {
            // Ink that keeps growing (should not happen): the whole page settles it.
            pass_region.assign(1, g.bounds);
        }
        cairo_save(cr);
        cairo_new_path(cr);
        if (pass_region.size() != 1 || pass_region.front() != g.bounds)
        {
            // The rectangles may overlap; under Cairo's default winding rule their union is the
            // clip.
            for (const Rect2i& r : pass_region)
            {
                cairo_rectangle(cr, r.x, r.y, r.width, r.height);
            }
            cairo_clip(cr);
        }
        // SOURCE replaces the old pixels. With the usual OVER operator, a fully transparent colour
        // would leave the previous picture standing.
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        if (_transparent)
        {
            cairo_set_source_rgba(cr, 0, 0, 0, 0);
        }
        else
        {
            cairo_set_source_rgba(cr, _clear_color.r, _clear_color.g, _clear_color.b, 1.0);
        }
        cairo_paint(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);

        Canvas::State state;
        state.cr = cr;
        state.clip = page;
        state.images = &renderer->images;
        PaintPass paint{state, pass_region, g.full || pass == MAX_PASSES, false, self};
        alive = walk(paint);
        cairo_restore(cr);
        if (!alive || !self)
        {
            break;
        }
        for (const Rect2i& r : pass_region)
        {
            add_to_region(drawn_region, r, g.bounds);
        }
        // A changed control that drew beyond the region, or one a draw callback freed meanwhile: draw
        // there too.
        Region more;
        for (const ObjectRef<Control>& ref : g.changed)
        {
            // Empty ink is reported as not covered, but add_to_region drops it, so it causes no
            // further pass.
            if (const Control* c = ref.get(); c != nullptr && !region_covers(drawn_region, c->_ink))
            {
                add_to_region(more, c->_ink, g.bounds);
            }
        }
        for (const auto& [ref, ink] : _drawn)
        {
            if (!ref && !region_covers(drawn_region, ink))
            {
                add_to_region(more, ink, g.bounds);
            }
        }
        pass_region.swap(more);
        if (pass == MAX_PASSES)
        {
            break;
        }
    }
    cairo_destroy(cr);
    if (!alive || !self)
    {
        return;  // freed by a draw callback; the shared renderer dies here
    }
    renderer->images.end_render();

    // The record of this picture: every control it holds with the pixels it touched.
    _drawn.clear();
    // Looked up again: draw callbacks may have freed controls.
    const std::vector<Control*> now = top_controls();
    std::vector<Control*> stack(now.rbegin(), now.rend());
    while (!stack.empty())
    {
        Control* c = stack.back();
        stack.pop_back();
        // Without the current stamp the control was not gathered, for example because it was
        // hidden or was added by a draw callback, and its subtree is left out with it.
        if (c->_drawn_viewport != object_id() || c->_drawn_picture != _picture)
        {
            continue;  // hidden
        }
        if (!c->_ink.is_empty())
        {
            _drawn.emplace_back(ObjectRef<Control>(c), c->_ink);
        }
        for (const auto& child : c->children())
        {
            if (auto* cc = dynamic_cast<Control*>(child.get()))
            {
                stack.push_back(cc);
            }
        }
    }

    // Straight alpha for the picture, in the redrawn rectangles only.
    cairo_surface_flush(renderer->surface);
    const int w = renderer->width;
    const int h = renderer->height;
    const int stride = cairo_image_surface_get_stride(renderer->surface);
    const unsigned char* data = cairo_image_surface_get_data(renderer->surface);
    if (_image.width() != w || _image.height() != h || _image.format() != Image::Format::RGBA8)
    {
        _image = Image(w, h, Image::Format::RGBA8);
    }
    for (const Rect2i& r : drawn_region)
    {
        for (int y = r.y; y < r.bottom(); ++y)
        {
            // Rows are reached by stride, in bytes, since Cairo may pad them; the image's rows are
            // packed at four bytes per pixel.
            const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride);
            uint8_t* out = _image.data().data() + (static_cast<size_t>(y) * w + r.x) * 4;
            for (int x = r.x; x < r.right(); ++x, out += 4)
            {
                const uint32_t p = row[x];
                // ARGB32 is one native-endian word with alpha on top. Example: 0x80400000 has
                // alpha 128 and red 64, which is written as the bytes 128, 0, 0, 128.
                const uint32_t a = p >> 24;
                out[3] = static_cast<uint8_t>(a);
                // Opaque pixels have the same values in both forms, and fully transparent ones
                // hold zeros, so the table is needed only in between.
                if (a == 255 || a == 0)
                {
                    out[0] = static_cast<uint8_t>(p >> 16);
                    out[1] = static_cast<uint8_t>(p >> 8);
                    out[2] = static_cast<uint8_t>(p);
                    continue;
                }
                // Cairo keeps premultiplied alpha; the picture is straight alpha.
                const uint8_t* un = unpremultiply_table(a);
                out[0] = un[(p >> 16) & 0xFF];
                out[1] = un[(p >> 8) & 0xFF];
                out[2] = un[p & 0xFF];
            }
        }
        _pixels_redrawn += static_cast<uint64_t>(r.area());
    }
    if (_texture->width() != w || _texture->height() != h || g.full)
    {
        _texture->set_image(_image);
    }
    else
    {
        // A partial render uploads only the repainted rectangles; the rest of the texture already
        // matches the image.
        _texture->update_rects(_image, drawn_region);
    }
    _last_redrawn = drawn_region;
    ++_render_count;
    // Last on purpose: a handler may free this viewport, and no member is used afterwards.
    rendered.emit();
}

namespace {

// Serves both the measuring and the painting walk. A freed control only ends its own branch and
// returns true; a freed viewport returns false, which stops the walk all the way up.
bool draw_control(Control* c, PaintPass& pass, const Color& parent_mod)
{
    if (!c->is_visible())
    {
        return true;
    }
    ObjectRef<Control> ref(c);
    Canvas::State& state = pass.state;
    cairo_t* cr = state.cr;
    cairo_save(cr);
    cairo_translate(cr, c->position().x, c->position().y);
    if (c->rotation() != 0.0)
    {
        cairo_translate(cr, c->pivot_offset().x, c->pivot_offset().y);
        cairo_rotate(cr, c->rotation());
        cairo_translate(cr, -c->pivot_offset().x, -c->pivot_offset().y);
    }
    const Color mod = parent_mod * c->modulate();
    // An unchanged control is drawn again only where the region meets the pixels it covers.
    const bool draw_self = pass.measure ? UiDrawAccess::changed(*c)
                                        : pass.full || UiDrawAccess::changed(*c) ||
                                              region_meets(pass.region, UiDrawAccess::ink(*c));
    if (draw_self)
    {
        // The own modulate colours just this control's drawing; children inherit `mod`, which does
        // not contain it.
        state.modulate = mod * c->self_modulate();
        state.has_ink = false;
        Canvas canvas(state);
        UiDrawAccess::draw(*c, canvas);
        if (!pass.vp)
        {
            cairo_restore(cr);
            return false;
        }
        if (!ref)
        {
            cairo_restore(cr);
            return true;
        }
    }
    // The children draw through the same state and replace its ink, so the control's own is put
    // aside and restored before the foreground adds to it.
    const Rect2 own_ink = state.ink;
    const bool own_has_ink = draw_self && state.has_ink;
    state.modulate = mod;
    // The depth on entry marks how far to unwind, so the clip boxes pushed here do not reach the
    // siblings.
    const size_t clip_depth = state.clip_stack.size();
    if (c->clip_contents())
    {
        cairo_rectangle(cr, 0, 0, c->size().x, c->size().y);
        cairo_clip(cr);
        state.push_clip_box(Rect2{{}, c->size()}.abs());
    }
    std::vector<ObjectRef<Control>> kids;
    for (const auto& child : c->children())
    {
        if (auto* cc = dynamic_cast<Control*>(child.get()))
        {
            kids.emplace_back(cc);
        }
    }
    for (const ObjectRef<Control>& k : kids)
    {
        Control* kc = k.get();
        // A draw callback may have freed or moved the child, or freed this control, since the list
        // was made.
        if (kc == nullptr || !ref || kc->parent() != ref.get())
        {
            continue;
        }
        if (!draw_control(kc, pass, mod))
        {
            cairo_restore(cr);
            return false;
        }
    }
    if (ref && draw_self)
    {
        // The foreground (drawn over the children, inside the control's own clip) is part of its pixels.
        state.modulate = mod * c->self_modulate();
        state.ink = own_ink;
        state.has_ink = own_has_ink;
        Canvas fg(state);
        UiDrawAccess::draw_foreground(*c, fg);
        // Stores the ink of drawing and foreground together, rounded out to whole pixels. The next
        // render repaints this area if the control changes or disappears.
        UiDrawAccess::set_ink(*c, state.has_ink ? Rect2i::covering(state.ink) : Rect2i{});
    }
    while (state.clip_stack.size() > clip_depth)
    {
        state.pop_clip_box();
    }
    cairo_restore(cr);
    return true;
}

}  // namespace

bool UiViewport::save_png(const std::string& path)
{
    // Draws first if there is no picture yet or changes are pending, whatever the update mode;
    // otherwise the existing image is written as it is.
    if (_render_count == 0 || _render_dirty || _layout_dirty)
    {
        render_now();
    }
    const ImageEncodeResult r = engine::save_png(_image, path);
    if (!r.ok)
    {
        log_warning("UiViewport: Bild konnte nicht gespeichert werden: " + r.message);
        return false;
    }
    return true;
}

UiLayer::UiLayer()
    : UiLayer("UiLayer")
{
}

UiLayer::UiLayer(std::string_view name)
    : UiViewport(name)
{
    // A layer lies over a view, so its empty areas must let it show through. Input is off at
    // first, and push_input returns false until it is enabled.
    set_transparent_background(true);
    set_input_enabled(false);
}

}  // namespace engine
