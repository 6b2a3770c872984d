// UiViewport: layout passes, pointer picking and event delivery, and rendering with Cairo.
#include "engine/ui/ui_viewport.h"

#include "engine/core/engine_context.h"
#include "engine/core/log.h"
#include "engine/render/texture.h"
#include "engine/ui/canvas_state.h"
#include "engine/ui/control.h"
#include "engine/ui/theme.h"
#include "engine/ui/ui_render_feed.h"

#include <algorithm>
#include <cmath>

namespace engine {

struct UiViewport::Renderer
{
    cairo_surface_t* surface = nullptr;
    int width = 0;
    int height = 0;

    ~Renderer()
    {
        if (surface != nullptr)
        {
            cairo_surface_destroy(surface);
        }
    }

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
    _hook_tree = nullptr;
    _render_hook = 0;
}

void UiViewport::set_size(Vector2i size)
{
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

void UiViewport::set_clear_color(const Color& color)
{
    _clear_color = color;
    queue_redraw();
}

void UiViewport::set_update_mode(UpdateMode mode)
{
    _update_mode = mode;
}

void UiViewport::set_default_theme(std::shared_ptr<Theme> theme)
{
    _default_theme = std::move(theme);
    queue_layout();
}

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

void UiViewport::queue_layout()
{
    _layout_dirty = true;
    _render_dirty = true;
}

void UiViewport::queue_redraw()
{
    _render_dirty = true;
}

Control* UiViewport::focus_owner() const
{
    return _focus.get();
}

Control* UiViewport::hovered_control() const
{
    return _hover.get();
}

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
    _layout_dirty = false;
    ++_layout_count;
    // Text that wraps and flow containers get their minimum height from their width, which is known only
    // once their parent placed them: a pass that changed such a width runs again (bounded).
    for (int pass = 0; pass < 4; ++pass)
    {
        ++_layout_pass;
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
    pending.swap(_resized_pending);
    for (const ObjectRef<Control>& ref : pending)
    {
        if (Control* c = ref.get())
        {
            c->resized.emit();
        }
    }
}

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
    p -= c->_pos;
    if (c->_rotation != 0.0)
    {
        p = (p - c->_pivot).rotated(-c->_rotation) + c->_pivot;
    }
    const bool inside = c->has_point(p);
    if (!inside && c->_clips_input())
    {
        return nullptr;
    }
    const auto& kids = c->children();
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
    return inside && c->_mouse_filter != MouseFilter::IGNORE ? c : nullptr;
}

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
    _focus = ObjectRef<Control>(control);
    ObjectRef<Control> now(control);
    queue_redraw();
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

void UiViewport::_set_hover(Control* control)
{
    ObjectRef<Control> old = _hover;
    if (old.get() == control)
    {
        return;
    }
    _hover = ObjectRef<Control>(control);
    ObjectRef<Control> now(control);
    queue_redraw();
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
        _buttons_held = 0;
    }
}

// --- Delivery ---

bool UiViewport::_call_input(Control* target, const InputEvent& event)
{
    InputEvent local = event;
    if (event.is_mouse())
    {
        local.position = target->to_local(event.position);
    }
    ObjectRef<UiViewport> self(this);
    ObjectRef<Control> ref(target);
    _accepted = false;
    if (target->_input_callback)
    {
        // A copy: the callback may replace itself or free its control.
        const std::function<void(const InputEvent&)> callback = target->_input_callback;
        callback(local);
        if (!self)
        {
            return true;
        }
    }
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

bool UiViewport::_deliver_mouse(const InputEvent& event)
{
    ObjectRef<UiViewport> self(this);
    const bool is_button = event.type == InputEventType::MOUSE_BUTTON && !event.is_wheel();
    const int bit = is_button ? 1 << (static_cast<int>(event.button) - 1) : 0;
    Control* under = control_at(event.position);

    if (event.type == InputEventType::MOUSE_MOTION)
    {
        _set_hover(under);
        if (!self)
        {
            return true;
        }
        under = control_at(event.position);
    }

    Control* target = under;
    if (is_button && event.pressed)
    {
        if (_buttons_held == 0)
        {
            _mouse_grab = ObjectRef<Control>(under);
        }
        _buttons_held |= bit;
        if (event.button == MouseButton::LEFT)
        {
            if (under == nullptr)
            {
                _set_focus(nullptr);
            }
            else if (under->_focus_mode != FocusMode::NONE)
            {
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
        target = _mouse_grab.get() != nullptr ? _mouse_grab.get() : under;
    }
    else if (!event.is_wheel() && _buttons_held != 0)
    {
        // Motion and release go to the control that took the press, wherever the pointer is now.
        target = _mouse_grab.get();
        if (is_button && !event.pressed)
        {
            _buttons_held &= ~bit;
        }
    }
    const bool release_grab = is_button && !event.pressed && _buttons_held == 0;

    bool handled = false;
    ObjectRef<Control> cur(target);
    while (Control* c = cur.get())
    {
        ObjectRef<Control> parent(c->parent_control());
        const MouseFilter filter = c->_mouse_filter;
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
        _update_mode = UpdateMode::DISABLED;
        render_now();
        return;
    case UpdateMode::ALWAYS:
        if (_render_dirty || _layout_dirty)
        {
            render_now();
        }
        return;
    }
}

void UiViewport::render_now()
{
    _render();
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
};

namespace {

/// Draws one control and its children; returns false when the viewport was freed by a callback.
bool draw_control(Control* c, Canvas::State& state, const Color& parent_mod, const ObjectRef<UiViewport>& vp);

}  // namespace

void UiViewport::_render()
{
    ObjectRef<UiViewport> self(this);
    layout_now();
    if (self.get() == nullptr)
    {
        return;  // freed by a `resized` handler
    }
    // The renderer outlives a viewport freed by a draw callback until this call returns.
    std::shared_ptr<Renderer> renderer = _renderer;
    if (!renderer->ensure(_size.x, _size.y))
    {
        log_warning("UiViewport: Zeichenfläche konnte nicht angelegt werden");
        return;
    }
    _render_dirty = false;
    _embedded.clear();
    cairo_t* cr = cairo_create(renderer->surface);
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
    cairo_font_options_t* fo = cairo_font_options_create();
    // Unhinted outlines at fractional positions: drawn widths are the measured widths.
    cairo_font_options_set_hint_style(fo, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(fo, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_antialias(fo, CAIRO_ANTIALIAS_GRAY);
    cairo_set_font_options(cr, fo);
    cairo_font_options_destroy(fo);

    Canvas::State state;
    state.cr = cr;
    bool alive = true;
    std::vector<ObjectRef<Control>> tops;
    for (Control* c : top_controls())
    {
        tops.emplace_back(c);
    }
    for (const ObjectRef<Control>& ref : tops)
    {
        if (Control* c = ref.get(); c != nullptr && c->parent() == this)
        {
            if (!draw_control(c, state, Color::WHITE, self))
            {
                alive = false;
                break;
            }
        }
    }
    cairo_destroy(cr);
    if (!alive || !self)
    {
        return;  // freed by a draw callback; the shared renderer dies here
    }
    cairo_surface_flush(renderer->surface);
    const int w = renderer->width;
    const int h = renderer->height;
    const int stride = cairo_image_surface_get_stride(renderer->surface);
    const unsigned char* data = cairo_image_surface_get_data(renderer->surface);
    if (_image.width() != w || _image.height() != h || _image.format() != Image::Format::RGBA8)
    {
        _image = Image(w, h, Image::Format::RGBA8);
    }
    uint8_t* out = _image.data().data();
    for (int y = 0; y < h; ++y)
    {
        const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride);
        for (int x = 0; x < w; ++x)
        {
            const uint32_t p = row[x];
            const uint32_t a = p >> 24;
            uint32_t r = (p >> 16) & 0xFF;
            uint32_t g = (p >> 8) & 0xFF;
            uint32_t b = p & 0xFF;
            if (a != 0 && a != 255)
            {
                // Cairo keeps premultiplied alpha; the picture is straight alpha.
                r = (r * 255 + a / 2) / a;
                g = (g * 255 + a / 2) / a;
                b = (b * 255 + a / 2) / a;
            }
            out[0] = static_cast<uint8_t>(r);
            out[1] = static_cast<uint8_t>(g);
            out[2] = static_cast<uint8_t>(b);
            out[3] = static_cast<uint8_t>(a);
            out += 4;
        }
    }
    _texture->set_image(_image, _texture_mipmaps);
    ++_render_count;
    rendered.emit();
}

namespace {

bool draw_control(Control* c, Canvas::State& state, const Color& parent_mod, const ObjectRef<UiViewport>& vp)
{
    if (!c->is_visible())
    {
        return true;
    }
    ObjectRef<Control> ref(c);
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
    state.modulate = mod * c->self_modulate();
    Canvas canvas(state);
    UiDrawAccess::draw(*c, canvas);
    if (!vp)
    {
        cairo_restore(cr);
        return false;
    }
    if (!ref)
    {
        cairo_restore(cr);
        return true;
    }
    state.modulate = mod;
    if (c->clip_contents())
    {
        cairo_rectangle(cr, 0, 0, c->size().x, c->size().y);
        cairo_clip(cr);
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
        if (kc == nullptr || !ref || kc->parent() != ref.get())
        {
            continue;
        }
        if (!draw_control(kc, state, mod, vp))
        {
            cairo_restore(cr);
            return false;
        }
    }
    if (ref)
    {
        state.modulate = mod * c->self_modulate();
        Canvas fg(state);
        UiDrawAccess::draw_foreground(*c, fg);
    }
    cairo_restore(cr);
    return true;
}

}  // namespace

bool UiViewport::save_png(const std::string& path)
{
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
    set_transparent_background(true);
    set_input_enabled(false);
}

}  // namespace engine
