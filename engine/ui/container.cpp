// Container base and the box containers' layout rule.
#include "engine/ui/container.h"

#include <algorithm>
#include <cmath>

namespace engine {

namespace {

// Measures and places the visible children of a box along one axis, chosen by a flag that turns
// into vector index 0 or 1, so rows and columns share the same code. Measuring reports what the
// children need; placing works out a size for each slot, turns the slots into whole-pixel
// rectangles and hands each to the base control's fitting step. The two must agree on the child
// list and on the separation with its fallback of 4, or the box would ask for a different room
// than it fills.
constexpr std::string_view CONTAINER_TYPES[] = {"Container", "Control"};
constexpr std::string_view BOX_TYPES[] = {"BoxContainer", "Container", "Control"};
constexpr std::string_view VBOX_TYPES[] = {"VBoxContainer", "BoxContainer", "Container", "Control"};
constexpr std::string_view HBOX_TYPES[] = {"HBoxContainer", "BoxContainer", "Container", "Control"};

}  // namespace

Container::Container()
    : Container("Container")
{
}

Container::Container(std::string_view name)
    : Control(name)
{
    set_mouse_filter(MouseFilter::PASS);
}

std::span<const std::string_view> Container::theme_types() const
{
    return CONTAINER_TYPES;
}

BoxContainer::BoxContainer(std::string_view name, bool vertical)
    : Container(name)
    , _vertical(vertical)
{
}

std::span<const std::string_view> BoxContainer::theme_types() const
{
    return BOX_TYPES;
}

std::span<const std::string_view> VBoxContainer::theme_types() const
{
    return VBOX_TYPES;
}

std::span<const std::string_view> HBoxContainer::theme_types() const
{
    return HBOX_TYPES;
}

void BoxContainer::set_alignment(BoxAlignment alignment)
{
    _alignment = alignment;
    _queue_layout();
}

Vector2 BoxContainer::_get_minimum_size() const
{
    const int axis = _vertical ? 1 : 0;
    const int cross = 1 - axis;
    const double sep = get_theme_constant("separation", 4.0);
    Vector2 min;
    int count = 0;
    for (Control* c : _layout_children_list())
    {
        const Vector2 m = c->get_combined_minimum_size();
        min[axis] += m[axis];
        min[cross] = std::max(min[cross], m[cross]);
        ++count;
    }
    // Children of 20, 30 and 10 with separation 4 need 60 + 8 = 68. Without the check an empty box
    // would get minus one separation.
    if (count > 1)
    {
        min[axis] += sep * (count - 1);
    }
    return min;
}

void BoxContainer::_layout_children()
{
    const int axis = _vertical ? 1 : 0;
    const int cross = 1 - axis;
    const double sep = get_theme_constant("separation", 4.0);
    const std::vector<Control*> kids = _layout_children_list();
    // Must come before the gap count below: size() - 1 is unsigned and would wrap for an empty
    // list.
    if (kids.empty())
    {
        return;
    }
    struct Slot
    {
        double min = 0.0;
        double size = 0.0;
        bool expand = false;
        // Set once an expanding child has been held at its minimum; it then takes no further part
        // in the sharing.
        bool fixed = false;
    };
    std::vector<Slot> slots(kids.size());
    double used = sep * static_cast<double>(kids.size() - 1);
    bool any_expand = false;
    for (size_t i = 0; i < kids.size(); ++i)
    {
        slots[i].min = kids[i]->get_combined_minimum_size()[axis];
        slots[i].size = slots[i].min;
        const int flags = _vertical ? kids[i]->v_size_flags() : kids[i]->h_size_flags();
        slots[i].expand = (flags & size_flags::EXPAND) != 0;
        any_expand = any_expand || slots[i].expand;
        used += slots[i].min;
    }
    const double total = size()[axis];
    if (any_expand)
    {
        // Share the room among expanding children by ratio; one whose share is below its minimum keeps the
        // minimum and leaves the sharing, and the rest is shared again.
        double room = total - sep * static_cast<double>(kids.size() - 1);
        for (size_t i = 0; i < kids.size(); ++i)
        {
            if (!slots[i].expand)
            {
                room -= slots[i].min;
            }
        }
        bool changed = true;
        // With 100 to share, equal ratios and minimums of 70 and 10, the first pass offers 50
        // each, so the first child is fixed at 70; the second pass gives the other 30. Each repeat
        // fixes one more child, so the loop ends.
        while (changed)
        {
            changed = false;
            double ratio_sum = 0.0;
            double fixed_room = 0.0;
            for (size_t i = 0; i < kids.size(); ++i)
            {
                if (slots[i].expand && !slots[i].fixed)
                {
                    ratio_sum += kids[i]->stretch_ratio();
                }
                else if (slots[i].expand)
                {
                    fixed_room += slots[i].min;
                }
            }
            // Minimums larger than the box leave no room; the clamp keeps shares from going
            // negative.
            const double share_room = std::max(0.0, room - fixed_room);
            for (size_t i = 0; i < kids.size(); ++i)
            {
                if (slots[i].expand && !slots[i].fixed)
                {
                    const double share =
                        ratio_sum > 0.0 ? share_room * kids[i]->stretch_ratio() / ratio_sum : 0.0;
                    if (share < slots[i].min)
                    {
                        slots[i].fixed = true;
                        slots[i].size = slots[i].min;
                        changed = true;
                        // The ratio sum and the room still count the child just fixed, so the
                        // remaining shares would be wrong; start a new pass.
                        break;
                    }
                    slots[i].size = share;
                }
            }
        }
    }
    double pos = 0.0;
    if (!any_expand)
    {
        // When the children need more than the box has, the spare is zero and they run over the
        // end whatever the alignment.
        const double spare = std::max(0.0, total - used);
        if (_alignment == BoxAlignment::CENTER)
        {
            pos = std::floor(spare / 2.0);
        }
        else if (_alignment == BoxAlignment::END)
        {
            pos = spare;
        }
    }
    for (size_t i = 0; i < kids.size(); ++i)
    {
        Rect2 r;
        r.position[axis] = pos;
        r.size[axis] = slots[i].size;
        r.position[cross] = 0.0;
        r.size[cross] = size()[cross];
        // Whole pixels along the axis, so neighbours never overlap or leave hairline gaps.
        const double start = std::round(r.position[axis]);
        // The end is rounded from the exact position, so errors don't add up: three slots of 33.33
        // without separation become 0 to 33, 33 to 67 and 67 to 100.
        const double end = std::round(pos + slots[i].size);
        r.position[axis] = start;
        // Rounding can cut a fraction off the minimum: 10.4 from 0 ends at 10, and is raised back
        // to 10.4.
        r.size[axis] = std::max(end - start, slots[i].min);
        // The child's own size flags decide here whether it fills or shrinks within the slot,
        // along the axis as well as across it.
        fit_child_in_rect(kids[i], r);
        pos += slots[i].size + sep;
    }
}

}  // namespace engine
