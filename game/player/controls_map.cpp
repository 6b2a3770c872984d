// ControlsMap: slot and button lookups and the binding read from Settings.
#include "game/player/controls_map.h"

#include "engine/xr/xr_controller_3d.h"
#include "game/player/settings.h"

namespace game {

const ControlSlot* ControlsMap::_slot(std::string_view slot)
{
    for (const ControlSlot& s : SLOTS)
    {
        if (s.slot == slot)
        {
            return &s;
        }
    }
    return nullptr;
}

const ControlButton* ControlsMap::_bindable(std::string_view id)
{
    // The table has a row for "none" with an empty tracker and action. Without this early return,
    // matches() would accept an event with both texts empty, and is_down() would query the right
    // controller for an empty action.
    if (id == NONE)
    {
        return nullptr;
    }
    for (const ControlButton& b : BUTTONS)
    {
        if (b.id == id)
        {
            return &b;
        }
    }
    return nullptr;
}

std::string_view ControlsMap::key_of(std::string_view slot)
{
    const ControlSlot* s = _slot(slot);
    return s != nullptr ? s->key : std::string_view();
}

std::string_view ControlsMap::default_of(std::string_view slot)
{
    const ControlSlot* s = _slot(slot);
    return s != nullptr ? s->default_button : std::string_view();
}

std::vector<std::pair<std::string, std::string>> ControlsMap::options()
{
    std::vector<std::pair<std::string, std::string>> out;
    out.reserve(ORDER.size());
    // ORDER sets the sequence; an id listed there without a row in BUTTONS would be left out of
    // the result.
    for (std::string_view id : ORDER)
    {
        for (const ControlButton& b : BUTTONS)
        {
            if (b.id == id)
            {
                out.emplace_back(b.id, b.label);
            }
        }
    }
    return out;
}

std::string_view ControlsMap::binding(const engine::Node* settings, std::string_view slot)
{
    const std::string_view fallback = default_of(slot);
    // The cast gives null for a null pointer as well as for a node of another class, so both end
    // in the default.
    const auto* service = dynamic_cast<const Settings*>(settings);
    if (service == nullptr)
    {
        return fallback;
    }
    const engine::Variant value = service->get_value(key_of(slot));
    const std::string* id = value.get_if<std::string>();
    if (id == nullptr)
    {
        return fallback;
    }
    // Hand out the table's own text, so the view outlives the value read here.
    for (const ControlButton& b : BUTTONS)
    {
        // The "none" row counts here, unlike in _bindable(): for "sprint", a stored "none" is
        // returned as it is and leaves the slot unbound, while an unknown id such as "l_z" gives
        // "l_stick".
        if (b.id == *id)
        {
            return b.id;
        }
    }
    return fallback;
}

std::string_view ControlsMap::tracker_of(std::string_view id)
{
    const ControlButton* b = _bindable(id);
    return b != nullptr ? b->tracker : std::string_view();
}

std::string_view ControlsMap::action_of(std::string_view id)
{
    const ControlButton* b = _bindable(id);
    return b != nullptr ? b->action : std::string_view();
}

bool ControlsMap::matches(std::string_view id, std::string_view tracker, std::string_view action)
{
    // Both texts must agree, since "by_button" alone fits l_y and r_b.
    const ControlButton* b = _bindable(id);
    return b != nullptr && b->tracker == tracker && b->action == action;
}

bool ControlsMap::is_down(std::string_view id, const engine::XRController3D* left,
                          const engine::XRController3D* right)
{
    const ControlButton* b = _bindable(id);
    if (b == nullptr)
    {
        return false;
    }
    // _bindable() has already ruled out "none", so a tracker other than the left one is the right
    // one: "r_b" asks `right` for "by_button".
    const engine::XRController3D* controller = b->tracker == TRACKER_LEFT ? left : right;
    return controller != nullptr && controller->is_button_pressed(b->action);
}

}  // namespace game
