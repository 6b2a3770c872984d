// XR trackers: change detection on inputs and the joint tables.
#include "engine/xr/xr_tracker.h"

#include <cmath>
#include <vector>

namespace engine {

// "left_hand" gives LEFT, "right_hand" gives RIGHT, and another name such as "head" gives UNKNOWN.
// The match is exact and reads `_name`, because the parameter has already been moved from.
XRControllerTracker::XRControllerTracker(std::string name)
    : _name(std::move(name))
{
    _hand = _name == "left_hand" ? Hand::LEFT : (_name == "right_hand" ? Hand::RIGHT : Hand::UNKNOWN);
}

void XRControllerTracker::set_pose_lost(const std::string& pose)
{
    // A lookup rather than `operator[]`: losing a pose that was never reported must not create an
    // entry, or `get_pose` would stop returning null for it.
    auto it = _poses.find(pose);
    if (it != _poses.end())
    {
        it->second.has_tracking_data = false;
        // The transform stays at its last value, but the velocities are cleared so a lost pose
        // doesn't go on reporting motion.
        it->second.linear_velocity = {};
        it->second.angular_velocity = {};
    }
}

// The pointer leads into the map. Adding other poses leaves it valid, and a later `set_pose` of
// the same name changes the value behind it.
const XRPose* XRControllerTracker::get_pose(std::string_view pose) const
{
    auto it = _poses.find(pose);
    return it == _poses.end() ? nullptr : &it->second;
}

void XRControllerTracker::set_button(const std::string& action, bool pressed)
{
    // An unknown action starts as released, so a first report of false emits nothing and a first
    // report of true emits a press.
    bool& state = _buttons[action];
    if (state == pressed)
    {
        return;
    }
    // Stored before the signal goes out, so a handler that asks `is_button_pressed` already sees
    // the new state.
    state = pressed;
    // The action name is copied: a handler may change this tracker's inputs (and so the map) meanwhile.
    const std::string name = action;
    if (pressed)
    {
        button_pressed.emit(name);
    }
    else
    {
        button_released.emit(name);
    }
}

bool XRControllerTracker::is_button_pressed(std::string_view action) const
{
    auto it = _buttons.find(action);
    return it != _buttons.end() && it->second;
}

void XRControllerTracker::set_float(const std::string& action, double value)
{
    // Rejected before the map is touched. NaN never compares equal to itself, so once stored it
    // would make the change test below succeed on each write.
    if (!std::isfinite(value))
    {
        return;
    }
    double& state = _floats[action];
    if (state == value)
    {
        return;
    }
    state = value;
    const std::string name = action;
    input_float_changed.emit(name, value);
}

double XRControllerTracker::get_float(std::string_view action) const
{
    auto it = _floats.find(action);
    return it == _floats.end() ? 0.0 : it->second;
}

void XRControllerTracker::set_vector2(const std::string& action, Vector2 value)
{
    if (!std::isfinite(value.x) || !std::isfinite(value.y))
    {
        return;
    }
    Vector2& state = _vectors[action];
    // The axes are compared as one value: a change in either emits the whole vector, and a first
    // report of the default vector emits nothing.
    if (state == value)
    {
        return;
    }
    state = value;
    const std::string name = action;
    input_vector2_changed.emit(name, value);
}

Vector2 XRControllerTracker::get_vector2(std::string_view action) const
{
    auto it = _vectors.find(action);
    return it == _vectors.end() ? Vector2{} : it->second;
}

void XRControllerTracker::reset_inputs()
{
    // Handlers run inside the setters below and may write this tracker's inputs, so the names are
    // collected first and the maps aren't iterated while signals fire.
    std::vector<std::string> pressed;
    for (const auto& [name, down] : _buttons)
    {
        if (down)
        {
            pressed.push_back(name);
        }
    }
    for (const std::string& name : pressed)
    {
        set_button(name, false);
    }
    std::vector<std::string> floats;
    for (const auto& [name, value] : _floats)
    {
        floats.push_back(name);
    }
    for (const std::string& name : floats)
    {
        set_float(name, 0.0);
    }
    std::vector<std::string> vectors;
    for (const auto& [name, value] : _vectors)
    {
        vectors.push_back(name);
    }
    for (const std::string& name : vectors)
    {
        set_vector2(name, {});
    }
}

size_t XRBodyTracker::_index(Joint joint)
{
    const auto i = static_cast<size_t>(joint);
    // An index outside the table, such as COUNT (21) or a negative value cast to a huge one, falls
    // back to slot 0, which is ROOT, so the arrays are not read or written out of bounds.
    return i < static_cast<size_t>(Joint::COUNT) ? i : 0;
}

void XRBodyTracker::set_joint_transform(Joint joint, const Transform3D& transform)
{
    _transforms[_index(joint)] = transform;
}

Transform3D XRBodyTracker::get_joint_transform(Joint joint) const
{
    return _transforms[_index(joint)];
}

void XRBodyTracker::set_joint_flags(Joint joint, uint32_t flags)
{
    _flags[_index(joint)] = flags;
}

uint32_t XRBodyTracker::get_joint_flags(Joint joint) const
{
    return _flags[_index(joint)];
}

}  // namespace engine
