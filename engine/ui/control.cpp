// Control: rectangle, anchors, minimum sizes, theme lookup, focus and the input callback.
#include "engine/ui/control.h"

#include "engine/scene/viewport.h"
#include "engine/ui/theme.h"
#include "engine/ui/ui_viewport.h"

#include <algorithm>
#include <cmath>

namespace engine {

// Keeps a control's rectangle, minimum size, look and focus, and reports changes to the page
// viewport found when the control enters the tree. Setters store a value and then note either a
// layout or only a redraw; outside a page they just mark the look as changed. In layout, a parent
// derives each visible child's rectangle from anchors or from a container slot, never below the
// child's minimum, and both ways end in one function that stores it and announces a resize. Theme
// items are sought in the control's own overrides, then in themes from the control upward, then in
// the viewport's default theme.
struct Control::Overrides
{
    // The transparent comparator lets lookups use a string_view without building a std::string.
    std::map<std::string, std::shared_ptr<StyleBox>, std::less<>> styleboxes;
    std::map<std::string, Color, std::less<>> colors;
    std::map<std::string, double, std::less<>> font_sizes;
    std::map<std::string, double, std::less<>> constants;
    std::map<std::string, std::shared_ptr<Font>, std::less<>> fonts;
};

namespace {

constexpr std::string_view CONTROL_TYPES[] = {"Control"};

// Finds the nearest enclosing page, starting above the node itself. The page test comes before the
// 3D one, so a node that is both counts as a page.
UiViewport* find_viewport(const Node* node)
{
    for (Node* p = node->parent(); p != nullptr; p = p->parent())
    {
        if (auto* vp = dynamic_cast<UiViewport*>(p))
        {
            return vp;
        }
        if (dynamic_cast<SubViewport*>(p) != nullptr)
        {
            return nullptr;  // controls inside a 3D view belong to a page inside it, not to the outer page
        }
    }
    return nullptr;
}

}  // namespace

Control::Control()
    : Control("Control")
{
}

Control::Control(std::string_view name)
    : Node(name)
{
}

Control::~Control() = default;

std::span<const std::string_view> Control::theme_types() const
{
    return CONTROL_TYPES;
}

void Control::_enter_tree()
{
    // Cached until the control leaves the tree; theme lookup, focus and change notes all depend on
    // it.
    _viewport = find_viewport(this);
    _queue_layout();
}

void Control::_exit_tree()
{
    if (_viewport != nullptr)
    {
        // The viewport is told while the pointer is still set; it is cleared last.
        _viewport->_control_leaving(this);
        // The pixels it covered are known to the viewport's record of its last picture.
        _viewport->_note_layout();
    }
    _viewport = nullptr;
}

Control* Control::parent_control() const
{
    return dynamic_cast<Control*>(parent());
}

// For changes that can move or resize something; queue_redraw is for those that alter only the
// picture. Without a viewport the flag alone records the change.
void Control::_queue_layout()
{
    _look_changed = true;
    if (_viewport != nullptr)
    {
        _viewport->_note_layout();
    }
}

void Control::queue_redraw()
{
    _look_changed = true;
    if (_viewport != nullptr)
    {
        _viewport->_note_change();
    }
}

// Adds up positions only, so rotation of the control or its ancestors is not reflected; to_local
// does take it into account. The walk stops at the first parent that is not a control.
Rect2 Control::global_rect() const
{
    Vector2 p = _pos;
    for (const Control* c = parent_control(); c != nullptr; c = c->parent_control())
    {
        p += c->_pos;
    }
    return {p, _size};
}

void Control::set_position(Vector2 position)
{
    // All four offsets shift by the same amount, so the next anchor pass gives the new place and
    // an unchanged size. Moving from x 10 to 25 adds 15 to both the left and the right offset.
    const Vector2 d = position - _pos;
    _offset[0] += d.x;
    _offset[2] += d.x;
    _offset[1] += d.y;
    _offset[3] += d.y;
    _pos = position;
    _queue_layout();
}

void Control::set_size(Vector2 size)
{
    // Only the right and bottom offsets move, so the top left corner stays put.
    _offset[2] += size.x - _size.x;
    _offset[3] += size.y - _size.y;
    if (_size != size)
    {
        _size = size;
        _queue_layout();
    }
}

void Control::set_anchor(int side, double anchor)
{
    // Sides are 0 left, 1 top, 2 right, 3 bottom; the mask wraps other values into that range, so
    // 4 means left again.
    _anchor[static_cast<size_t>(side & 3)] = anchor;
    _queue_layout();
}

void Control::set_offset(int side, double offset)
{
    _offset[static_cast<size_t>(side & 3)] = offset;
    _queue_layout();
}

void Control::set_anchors_preset(LayoutPreset preset)
{
    switch (preset)
    {
    case LayoutPreset::FULL_RECT:
        _anchor = {0.0, 0.0, 1.0, 1.0};
        break;
    case LayoutPreset::CENTER:
        _anchor = {0.5, 0.5, 0.5, 0.5};
        break;
    case LayoutPreset::TOP_LEFT:
        _anchor = {0.0, 0.0, 0.0, 0.0};
        break;
    }
    // With zero offsets, FULL_RECT covers the parent exactly, and TOP_LEFT has no extent of its
    // own and grows to its minimum size.
    _offset = {0.0, 0.0, 0.0, 0.0};
    if (preset == LayoutPreset::CENTER)
    {
        // Centres the size the control has now, so set the size first: 100 by 40 gives offsets
        // -50, -20, 50 and 20.
        const Vector2 half = _size / 2.0;
        _offset = {-half.x, -half.y, half.x, half.y};
    }
    _queue_layout();
}

void Control::set_grow_direction(GrowDirection horizontal, GrowDirection vertical)
{
    _grow[0] = horizontal;
    _grow[1] = vertical;
    _queue_layout();
}

void Control::set_custom_minimum_size(Vector2 size)
{
    if (_custom_min != size)
    {
        _custom_min = size;
        update_minimum_size();
    }
}

void Control::update_minimum_size()
{
    // Zero never matches a running pass, so the next query measures afresh even within the same
    // layout pass.
    _min_cache_pass = 0;
    _queue_layout();
    minimum_size_changed.emit();
}

Vector2 Control::get_combined_minimum_size() const
{
    const uint64_t pass = _viewport != nullptr ? _viewport->layout_pass() : 0;
    // A minimum is asked for many times in a pass, by the control's parent and again when it is
    // fitted, so it is kept for that pass. Pass 0 means no pass to cache for; without that test 0
    // would match the reset mark and return a stale value.
    if (pass != 0 && _min_cache_pass == pass)
    {
        return _min_cache;
    }
    const Vector2 own = _get_minimum_size();
    // The larger of the two is taken for each axis, so the custom minimum can raise the control's
    // own but never lower it.
    _min_cache = own.max(_custom_min);
    _min_cache_pass = pass;
    return _min_cache;
}

void Control::set_h_size_flags(int flags)
{
    _size_flags[0] = flags;
    _queue_layout();
}

void Control::set_v_size_flags(int flags)
{
    _size_flags[1] = flags;
    _queue_layout();
}

void Control::set_stretch_ratio(double ratio)
{
    // Box containers divide by the sum of these ratios, so zero, negative, infinite and NaN values
    // become 1.
    _stretch_ratio = ratio > 0.0 && std::isfinite(ratio) ? ratio : 1.0;
    _queue_layout();
}

void Control::set_rotation(double radians)
{
    _rotation = std::isfinite(radians) ? radians : 0.0;
    queue_redraw();
}

void Control::set_pivot_offset(Vector2 pivot)
{
    _pivot = pivot;
    queue_redraw();
}

void Control::set_visible(bool visible)
{
    if (_visible == visible)
    {
        return;
    }
    _visible = visible;
    if (!visible && _viewport != nullptr)
    {
        // The viewport hears of a control being hidden as it does of one leaving the tree. Showing
        // one needs no such call.
        _viewport->_control_leaving(this);
    }
    _queue_layout();
    // Emitted last, when the new state is in place and no member is touched afterwards. Only this
    // control emits, not its descendants.
    visibility_changed.emit();
}

bool Control::is_visible_in_tree() const
{
    for (const Control* c = this; c != nullptr; c = c->parent_control())
    {
        if (!c->_visible)
        {
            return false;
        }
    }
    return true;
}

void Control::set_modulate(const Color& color)
{
    _modulate = color;
    queue_redraw();
}

void Control::set_self_modulate(const Color& color)
{
    _self_modulate = color;
    queue_redraw();
}

void Control::set_clip_contents(bool clip)
{
    _clip = clip;
    queue_redraw();
}

void Control::set_draw_callback(std::function<void(Canvas&)> callback)
{
    _draw_callback = std::move(callback);
    queue_redraw();
}

// --- Layout ---

void Control::_set_rect_from_layout(Vector2 pos, Vector2 size)
{
    // A difference within the tolerance is still stored below but does not count as a resize, so
    // rounding noise raises no signals.
    const bool resized_now = !size.is_equal_approx(_size);
    if (resized_now && size.x != _size.x && _viewport != nullptr && _height_depends_on_width())
    {
        // The minimum height measured for the old width may no longer hold, which the viewport has
        // to know.
        _viewport->_width_dependent_changed = true;
    }
    _pos = pos;
    _size = size;
    if (resized_now)
    {
        // Unlike the signal, this hook runs at once, in the middle of a layout pass when there is
        // a viewport, so the reason given below for deferring applies to what an override may do.
        _on_resized();
        if (_viewport != nullptr)
        {
            // A handler may free this control, a sibling, the container or the viewport: the viewport emits
            // after its layout pass, when no walk holds a pointer any more.
            _viewport->_resized_pending.emplace_back(this);
        }
        else
        {
            resized.emit();
        }
    }
}

// Each edge is its anchor times the parent's extent plus its offset; even indices are horizontal.
// In a parent 200 wide, anchors of 0.5 with offsets -50 and 50 give edges 50 and 150, a width of
// 100.
void Control::_apply_anchors(Vector2 parent_size)
{
    double edges[4];
    for (int i = 0; i < 4; ++i)
    {
        edges[i] = _anchor[static_cast<size_t>(i)] * (i % 2 == 0 ? parent_size.x : parent_size.y) +
                   _offset[static_cast<size_t>(i)];
    }
    Vector2 pos{edges[0], edges[1]};
    Vector2 size{edges[2] - edges[0], edges[3] - edges[1]};
    const Vector2 min = get_combined_minimum_size();
    for (int axis = 0; axis < 2; ++axis)
    {
        if (size[axis] < min[axis])
        {
            // The missing extent is added on the side the grow direction names. A width of 100 at
            // 50 with a minimum of 120 becomes 120 at 30 for BEGIN, at 40 for BOTH and at 50 for
            // END.
            const double grow = min[axis] - size[axis];
            switch (_grow[axis])
            {
            case GrowDirection::BEGIN:
                pos[axis] -= grow;
                break;
            case GrowDirection::BOTH:
                pos[axis] -= grow / 2.0;
                break;
            case GrowDirection::END:
                break;
            }
            size[axis] = min[axis];
        }
    }
    _set_rect_from_layout(pos, size);
}

void Control::fit_child_in_rect(Control* child, const Rect2& rect)
{
    const Vector2 min = child->get_combined_minimum_size();
    Vector2 pos = rect.position;
    Vector2 size = rect.size;
    for (int axis = 0; axis < 2; ++axis)
    {
        const int flags = child->_size_flags[axis];
        // Without FILL the child takes its minimum, capped by the slot, and sits at the beginning
        // unless a shrink flag says otherwise. A minimum of 30 centred in 101 lands at 35, floored
        // from 35.5.
        if ((flags & size_flags::FILL) == 0)
        {
            const double w = std::min(min[axis], rect.size[axis]);
            if ((flags & size_flags::SHRINK_CENTER) != 0)
            {
                pos[axis] += std::floor((rect.size[axis] - w) / 2.0);
            }
            else if ((flags & size_flags::SHRINK_END) != 0)
            {
                pos[axis] += rect.size[axis] - w;
            }
            size[axis] = w;
        }
        // The minimum wins over the slot: a child that needs more sticks out past the right or
        // bottom edge.
        size[axis] = std::max(size[axis], min[axis]);
    }
    child->_set_rect_from_layout(pos, size);
    // Keep the offsets in step, so a child taken out of the container stays where it was.
    child->_anchor = {0.0, 0.0, 0.0, 0.0};
    child->_offset = {pos.x, pos.y, pos.x + size.x, pos.y + size.y};
}

// Hidden children are left out, so they take no room and keep their last rectangle. The pointers
// are borrowed from the child list and last only as long as the children do.
std::vector<Control*> Control::_layout_children_list() const
{
    std::vector<Control*> out;
    out.reserve(children().size());
    for (const auto& child : children())
    {
        auto* c = dynamic_cast<Control*>(child.get());
        if (c != nullptr && c->_visible)
        {
            out.push_back(c);
        }
    }
    return out;
}

// The plain rule, by anchors; containers replace it with their own.
void Control::_layout_children()
{
    for (Control* c : _layout_children_list())
    {
        c->_apply_anchors(_size);
    }
}

// --- Theme ---

void Control::set_theme(std::shared_ptr<Theme> theme)
{
    _theme = std::move(theme);
    // Every control below looks its items up through this one.
    std::vector<Control*> stack{this};
    // Marks the whole subtree with an explicit stack instead of recursion. Children that are not
    // controls are not entered, just as the upward lookup stops at them.
    while (!stack.empty())
    {
        Control* c = stack.back();
        stack.pop_back();
        c->_look_changed = true;
        for (const auto& child : c->children())
        {
            if (auto* cc = dynamic_cast<Control*>(child.get()))
            {
                stack.push_back(cc);
            }
        }
    }
    _queue_layout();
}

void Control::set_theme_type_variation(std::string variation)
{
    _variation = std::move(variation);
    // The variation can bring other fonts, boxes and constants, so the size is measured again, not
    // just the picture redrawn.
    update_minimum_size();
}

void Control::add_theme_stylebox_override(std::string_view name, std::shared_ptr<StyleBox> box)
{
    // The maps are created with the first override, so a control without overrides carries only an
    // empty pointer.
    if (!_overrides)
    {
        _overrides = std::make_unique<Overrides>();
    }
    _overrides->styleboxes[std::string(name)] = std::move(box);
    update_minimum_size();
}

void Control::add_theme_color_override(std::string_view name, const Color& color)
{
    if (!_overrides)
    {
        _overrides = std::make_unique<Overrides>();
    }
    _overrides->colors[std::string(name)] = color;
    // A colour cannot change the minimum size, so a redraw is enough; the other kinds of override
    // go through update_minimum_size.
    queue_redraw();
}

void Control::remove_theme_color_override(std::string_view name)
{
    if (_overrides)
    {
        if (auto it = _overrides->colors.find(name); it != _overrides->colors.end())
        {
            _overrides->colors.erase(it);
        }
    }
    queue_redraw();
}

void Control::add_theme_font_size_override(std::string_view name, double size)
{
    if (!_overrides)
    {
        _overrides = std::make_unique<Overrides>();
    }
    _overrides->font_sizes[std::string(name)] = size;
    update_minimum_size();
}

void Control::add_theme_constant_override(std::string_view name, double value)
{
    if (!_overrides)
    {
        _overrides = std::make_unique<Overrides>();
    }
    _overrides->constants[std::string(name)] = value;
    update_minimum_size();
}

void Control::add_theme_font_override(std::string_view name, std::shared_ptr<Font> font)
{
    if (!_overrides)
    {
        _overrides = std::make_unique<Overrides>();
    }
    _overrides->fonts[std::string(name)] = std::move(font);
    update_minimum_size();
}

// Lists type names from most to least specific: the variation, its bases, then the class's own
// types. The first entry points into _variation, so the list must not outlive a change of it.
std::vector<std::string_view> Control::_type_chain() const
{
    std::vector<std::string_view> types;
    if (!_variation.empty())
    {
        types.push_back(_variation);
        // Bases of the variation, as declared by the first theme up the chain that knows them.
        std::string_view v = _variation;
        // At most eight bases are followed, so variations that name each other in a circle cannot
        // loop forever.
        for (int depth = 0; depth < 8; ++depth)
        {
            std::string_view base;
            // Each step starts again from this control, so a base may be declared in a different
            // theme than the variation that leads to it.
            for (const Control* c = this; c != nullptr && base.empty(); c = c->parent_control())
            {
                if (c->_theme)
                {
                    base = c->_theme->get_type_variation_base(v);
                }
            }
            if (base.empty() && _viewport != nullptr && _viewport->default_theme() != nullptr)
            {
                base = _viewport->default_theme()->get_type_variation_base(v);
            }
            if (base.empty())
            {
                break;
            }
            types.push_back(base);
            v = base;
        }
    }
    for (std::string_view t : theme_types())
    {
        types.push_back(t);
    }
    return types;
}

// Themes are the outer loop and types the inner one, so nearness beats specificity: an item for
// "Control" in this control's theme wins over one for a more specific type in an ancestor's theme.
// Overrides are not looked at here; the callers check them first.
template <class T, class Get>
std::optional<T> Control::_lookup(Get get) const
{
    const std::vector<std::string_view> types = _type_chain();
    for (const Control* c = this; c != nullptr; c = c->parent_control())
    {
        if (c->_theme)
        {
            for (std::string_view t : types)
            {
                if (std::optional<T> v = get(*c->_theme, t))
                {
                    return v;
                }
            }
        }
    }
    if (_viewport != nullptr)
    {
        if (Theme* def = _viewport->default_theme())
        {
            for (std::string_view t : types)
            {
                if (std::optional<T> v = get(*def, t))
                {
                    return v;
                }
            }
        }
    }
    return std::nullopt;
}

// The returned pointer is borrowed from the override or the theme that holds the box. An override
// set to null is still found and hides the themes' boxes.
StyleBox* Control::get_theme_stylebox(std::string_view name) const
{
    if (_overrides)
    {
        if (auto it = _overrides->styleboxes.find(name); it != _overrides->styleboxes.end())
        {
            return it->second.get();
        }
    }
    std::optional<StyleBox*> box =
        _lookup<StyleBox*>([&](const Theme& th, std::string_view t) -> std::optional<StyleBox*> {
            StyleBox* b = th.get_stylebox(t, name);
            // A null has to become an empty optional; an optional holding a null pointer would
            // count as found and end the search too early.
            return b != nullptr ? std::optional<StyleBox*>(b) : std::nullopt;
        });
    return box.value_or(nullptr);
}

Color Control::get_theme_color(std::string_view name, const Color& fallback) const
{
    if (_overrides)
    {
        if (auto it = _overrides->colors.find(name); it != _overrides->colors.end())
        {
            return it->second;
        }
    }
    return _lookup<Color>([&](const Theme& th, std::string_view t) { return th.get_color(t, name); })
        .value_or(fallback);
}

double Control::get_theme_font_size(std::string_view name) const
{
    if (_overrides)
    {
        if (auto it = _overrides->font_sizes.find(name); it != _overrides->font_sizes.end())
        {
            return it->second;
        }
    }
    // A size named in any theme on the way up, or in the default theme, goes before every theme's
    // general default size.
    if (std::optional<double> v =
            _lookup<double>([&](const Theme& th, std::string_view t) { return th.get_font_size(t, name); }))
    {
        return *v;
    }
    // The nearest theme's default size.
    for (const Control* c = this; c != nullptr; c = c->parent_control())
    {
        // The first theme met decides, whatever its default is; 16 is left for a control with no
        // theme at all.
        if (c->_theme)
        {
            return c->_theme->default_font_size;
        }
    }
    if (_viewport != nullptr && _viewport->default_theme() != nullptr)
    {
        return _viewport->default_theme()->default_font_size;
    }
    return 16.0;
}

double Control::get_theme_constant(std::string_view name, double fallback) const
{
    if (_overrides)
    {
        if (auto it = _overrides->constants.find(name); it != _overrides->constants.end())
        {
            return it->second;
        }
    }
    return _lookup<double>([&](const Theme& th, std::string_view t) { return th.get_constant(t, name); })
        .value_or(fallback);
}

Font* Control::get_theme_font(std::string_view name) const
{
    if (_overrides)
    {
        if (auto it = _overrides->fonts.find(name); it != _overrides->fonts.end())
        {
            return it->second.get();
        }
    }
    if (std::optional<Font*> f =
            _lookup<Font*>([&](const Theme& th, std::string_view t) -> std::optional<Font*> {
                Font* font = th.get_font(t, name);
                return font != nullptr ? std::optional<Font*>(font) : std::nullopt;
            }))
    {
        return *f;
    }
    const bool bold = name == "bold_font";
    auto pick = [bold](const Theme& th) -> Font* {
        // Only the name "bold_font" asks for the bold default. A theme without one offers its
        // regular font before the search moves outward, so a near regular font wins over a farther
        // bold one.
        if (bold && th.default_bold_font)
        {
            return th.default_bold_font.get();
        }
        return th.default_font.get();
    };
    for (const Control* c = this; c != nullptr; c = c->parent_control())
    {
        if (c->_theme)
        {
            // Unlike the default size, a default font may be missing, in which case the walk goes
            // on to the next theme.
            if (Font* f = pick(*c->_theme))
            {
                return f;
            }
        }
    }
    if (_viewport != nullptr && _viewport->default_theme() != nullptr)
    {
        return pick(*_viewport->default_theme());
    }
    return nullptr;
}

// --- Input and focus ---

void Control::set_focus_mode(FocusMode mode)
{
    _focus_mode = mode;
    // A control that can no longer take focus must not go on holding it.
    if (mode == FocusMode::NONE && has_focus())
    {
        release_focus();
    }
}

void Control::grab_focus()
{
    // The request is dropped silently when the control cannot take focus, is outside a page, or is
    // hidden itself or through an ancestor.
    if (_focus_mode == FocusMode::NONE || _viewport == nullptr || !is_visible_in_tree())
    {
        return;
    }
    _viewport->_set_focus(this);
}

void Control::release_focus()
{
    // Holding the focus implies a viewport, so the pointer needs no check of its own.
    if (has_focus())
    {
        _viewport->_set_focus(nullptr);
    }
}

bool Control::has_focus() const
{
    return _viewport != nullptr && _viewport->focus_owner() == this;
}

bool Control::is_hovered() const
{
    return _viewport != nullptr && _viewport->hovered_control() == this;
}

void Control::set_gui_input_callback(std::function<void(const InputEvent&)> callback)
{
    _input_callback = std::move(callback);
}

void Control::accept_event()
{
    if (_viewport != nullptr)
    {
        // Only raises a flag on the viewport; outside a page the call does nothing.
        _viewport->_accepted = true;
    }
}

Vector2 Control::to_local(Vector2 point) const
{
    // Undo the ancestors' transforms from the top down.
    std::vector<const Control*> chain;
    for (const Control* c = this; c != nullptr; c = c->parent_control())
    {
        chain.push_back(c);
    }
    Vector2 p = point;
    // The chain was collected from this control upward, so it is walked in reverse. With a parent
    // at 100, 50 and this control at 10, 5, the point 115, 60 becomes 15, 10 and then 5, 5.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
    {
        const Control* c = *it;
        // The position comes off before the rotation is undone, because the pivot is measured from
        // the control's own corner.
        p -= c->_pos;
        if (c->_rotation != 0.0)
        {
            p = (p - c->_pivot).rotated(-c->_rotation) + c->_pivot;
        }
    }
    return p;
}

bool Control::has_point(Vector2 local) const
{
    // The right and bottom edges are excluded, so a point on the border of two adjoining controls
    // belongs to one of them: at width 50, 0 is inside and 50 is not. A control without extent
    // contains no point.
    return local.x >= 0.0 && local.y >= 0.0 && local.x < _size.x && local.y < _size.y;
}

}  // namespace engine
