// OptionButton and its pop-up list.
#include "engine/ui/option_button.h"

#include "engine/ui/canvas.h"
#include "engine/ui/style_box.h"
#include "engine/ui/ui_viewport.h"

#include <algorithm>
#include <cmath>

namespace engine {

namespace {
// Keeps a list of text items with one selected index and shows that list in a pop-up over the
// page. _activate() either closes the open pop-up or emits pressed and calls show_popup(), which
// builds a PopupList, hands it to the viewport and keeps a reference. The pop-up has no items of
// its own: it reads rows, font and selection from the button through _owner. A click travels from
// its _gui_input() through choose() to _on_popup_chosen(), which closes, selects and emits in that
// order.
constexpr std::string_view OPTION_TYPES[] = {"OptionButton", "Button", "Control"};
constexpr std::string_view POPUP_TYPES[] = {"PopupList", "Control"};
constexpr double ARROW_W = 18.0;
const std::string EMPTY;

// Font height plus 8 pixels, rounded up: a height of 17.3 gives 26. Without a font the result is
// 28, the same height item_rect() falls back to when the button is gone.
double row_height(const Control& c)
{
    const Font* f = c.get_theme_font();
    const double h = f != nullptr ? f->height(c.get_theme_font_size()) : 20.0;
    return std::ceil(h + 8.0);
}
}  // namespace

OptionButton::OptionButton()
    : OptionButton("OptionButton")
{
}

OptionButton::OptionButton(std::string_view name)
    : Button(name)
{
    set_text_alignment(HAlign::LEFT);
}

OptionButton::~OptionButton() = default;

std::span<const std::string_view> OptionButton::theme_types() const
{
    return OPTION_TYPES;
}

void OptionButton::add_item(std::string text, int id)
{
    // A negative id is replaced by the size before the push, which is the new item's index.
    _items.push_back({std::move(text), id < 0 ? static_cast<int>(_items.size()) : id});
    // With nothing selected, item 0 is taken rather than the new one; the two differ when
    // select(-1) was called on a filled list.
    if (_selected < 0)
    {
        select(0);
    }
    update_minimum_size();
}

void OptionButton::clear()
{
    // The open list draws from _items, so it is closed before they go.
    close_popup();
    _items.clear();
    _selected = -1;
    set_text("");
}

const std::string& OptionButton::item_text(int index) const
{
    // Returns a reference, so a bad index needs an object that outlives the call; EMPTY serves for
    // that.
    return index >= 0 && index < item_count() ? _items[static_cast<size_t>(index)].text : EMPTY;
}

int OptionButton::item_id(int index) const
{
    return index >= 0 && index < item_count() ? _items[static_cast<size_t>(index)].id : -1;
}

void OptionButton::select(int index)
{
    // With no items the upper bound is also -1, so the result is -1. With three items, select(7)
    // picks index 2.
    _selected = std::clamp(index, -1, item_count() - 1);
    set_text(_selected >= 0 ? _items[static_cast<size_t>(_selected)].text : "");
}

PopupList* OptionButton::popup() const
{
    return _popup.get();
}

void OptionButton::_activate()
{
    if (popup() != nullptr)
    {
        close_popup();
        return;
    }
    // A handler of pressed may delete this button, so the list is opened through a reference that
    // is tested after the signal.
    ObjectRef<OptionButton> self(this);
    pressed.emit();
    if (self)
    {
        self->show_popup();
    }
}

void OptionButton::show_popup()
{
    UiViewport* vp = get_viewport();
    if (vp == nullptr || _items.empty() || popup() != nullptr)
    {
        return;
    }
    const double rh = row_height(*this);
    const Rect2 g = global_rect();
    const Vector2 vps = vp->size().to_vector2();
    // The extra 8 is the 4 pixel border that item_rect() leaves above the first row and below the
    // last: three rows of 28 need 92.
    Vector2 size{g.size.x, rh * item_count() + 8.0};
    size.y = std::min(size.y, vps.y);
    Vector2 pos{g.position.x, g.end().y};
    // Kept inside the page: above the button when there is no room below, and never past an edge.
    if (pos.y + size.y > vps.y)
    {
        // On a page 600 high, a button from y 560 to 590 with a list of 92 would end at 682, so
        // the list starts at 560 - 92 = 468.
        pos.y = std::max(0.0, g.position.y - size.y);
    }
    // The inner max keeps the upper bound from dropping below 0 when the list is wider than the
    // page, which std::clamp does not allow.
    pos.x = std::clamp(pos.x, 0.0, std::max(0.0, vps.x - size.x));
    auto list = std::make_unique<PopupList>(this, Rect2{pos, size});
    // Taken before add_child() receives ownership and leaves `list` empty.
    PopupList* p = list.get();
    // The list looks like the page it opens from: it takes the nearest theme above the button.
    for (const Control* c = this; c != nullptr; c = c->parent_control())
    {
        if (c->theme())
        {
            p->set_theme(c->theme());
            break;
        }
    }
    vp->add_child(std::move(list));
    _popup = ObjectRef<PopupList>(p);
}

void OptionButton::close_popup()
{
    if (PopupList* p = popup())
    {
        // Hidden at once (no more hits or drawing), deleted with the frame's frees: the pop-up may be the
        // control whose input is being delivered right now.
        _popup.reset();
        p->hide();
        p->queue_free();
    }
}

void OptionButton::_exit_tree()
{
    // The pop-up is a child of the viewport, not of this button, so it would stay behind on the
    // page when the button leaves.
    close_popup();
    Button::_exit_tree();
}

void OptionButton::_on_popup_chosen(int index)
{
    close_popup();
    if (index < 0 || index >= item_count())
    {
        return;
    }
    // Selected before the signal, so a handler already reads the new selected(). Choosing the
    // current item again emits too.
    select(index);
    item_selected.emit(index);
}

Vector2 OptionButton::_decoration_size() const
{
    // Room for the widest item, so the button does not change size with the choice.
    double widest = 0.0;
    if (const Font* f = get_theme_font())
    {
        const double fs = get_theme_font_size();
        const double cur = f->string_width(text(), fs);
        for (const Item& it : _items)
        {
            widest = std::max(widest, f->string_width(it.text, fs));
        }
        // Just the excess over the current text is added: a widest item of 120.4 beside a current
        // text of 80 gives 41. The max covers a button text wider than all items.
        widest = std::max(0.0, std::ceil(widest - cur));
    }
    return {widest + ARROW_W, 0.0};
}

void OptionButton::_draw(Canvas& canvas)
{
    Button::_draw(canvas);
    StyleBox* box = get_theme_stylebox("normal");
    const Rect2 content = box != nullptr ? box->content_rect(Rect2{{}, size()}) : Rect2{{}, size()};
    // The arrow is centred in the ARROW_W strip at the right end of the content, the strip that
    // _decoration_size() reserves.
    const double cx = content.end().x - ARROW_W / 2.0;
    const double cy = content.position.y + content.size.y / 2.0;
    canvas.draw_polygon({{cx - 5, cy - 3}, {cx + 5, cy - 3}, {cx, cy + 3}}, _current_font_color());
}

PopupList::PopupList(OptionButton* owner, Rect2 list_rect)
    : Control("OptionPopup")
    , _owner(owner)
    , _list(list_rect)
{
    // Covers the whole viewport so that clicks beside the list arrive here too; _list is the
    // visible part.
    set_anchors_preset(LayoutPreset::FULL_RECT);
    set_mouse_filter(MouseFilter::STOP);
}

std::span<const std::string_view> PopupList::theme_types() const
{
    return POPUP_TYPES;
}

Rect2 PopupList::item_rect(int index) const
{
    OptionButton* o = _owner.get();
    const double rh = o != nullptr ? row_height(*o) : 28.0;
    return Rect2{{_list.position.x + 4.0, _list.position.y + 4.0 + rh * index}, {_list.size.x - 8.0, rh}};
}

// Tests the same rectangles that _draw() paints, so hits and picture agree. Returns -1 on the
// border around the rows.
int PopupList::_row_at(Vector2 p) const
{
    OptionButton* o = _owner.get();
    if (o == nullptr)
    {
        return -1;
    }
    for (int i = 0; i < o->item_count(); ++i)
    {
        if (item_rect(i).has_point(p))
        {
            return i;
        }
    }
    return -1;
}

void PopupList::choose(int index)
{
    if (OptionButton* o = _owner.get())
    {
        o->_on_popup_chosen(index);  // frees this pop-up
    }
}

void PopupList::_gui_input(const InputEvent& event)
{
    // Accepted before any decision, so events the list has no use for do not reach the page
    // beneath.
    accept_event();
    OptionButton* o = _owner.get();
    if (o == nullptr)
    {
        // Closing normally runs through the button; without it the pop-up has to remove itself.
        hide();
        queue_free();
        return;
    }
    if (event.type == InputEventType::MOUSE_MOTION)
    {
        const int row = _row_at(event.position);
        if (row != _hover_row)
        {
            _hover_row = row;
            queue_redraw();
        }
        return;
    }
    if (event.is_cancel())
    {
        o->close_popup();
        return;
    }
    // Acts on the release of the left button. A release on the list's border hits no row and
    // leaves the list open.
    if (event.type == InputEventType::MOUSE_BUTTON && event.button == MouseButton::LEFT && !event.pressed)
    {
        if (_list.has_point(event.position))
        {
            const int row = _row_at(event.position);
            if (row >= 0)
            {
                choose(row);
            }
        }
        else
        {
            o->close_popup();
        }
    }
}

void PopupList::_draw(Canvas& canvas)
{
    OptionButton* o = _owner.get();
    if (o == nullptr)
    {
        return;
    }
    if (StyleBox* panel = get_theme_stylebox("panel"))
    {
        canvas.draw_style_box(*panel, _list);
    }
    canvas.push_clip(_list);
    const Font* font = o->get_theme_font();
    const double fs = o->get_theme_font_size();
    const Color color = get_theme_color("font_color", Color::WHITE);
    for (int i = 0; i < o->item_count(); ++i)
    {
        const Rect2 r = item_rect(i);
        // The selected row is highlighted until the pointer is over a row, so there is at most one
        // highlight.
        if (i == _hover_row || (i == o->selected() && _hover_row < 0))
        {
            if (StyleBox* hover = get_theme_stylebox("hover"))
            {
                canvas.draw_style_box(*hover, r);
            }
        }
        if (font != nullptr)
        {
            // Centres the line in the row, then goes down to the baseline: a row at 104 of height
            // 28, font height 20 and ascent 15 give 104 + 4 + 15 = 123.
            const double base = r.position.y + (r.size.y - font->height(fs)) / 2.0 + font->ascent(fs);
            canvas.draw_string(*font, {r.position.x + 8.0, base}, o->item_text(i), fs, color);
        }
    }
    canvas.pop_clip();
}

}  // namespace engine
