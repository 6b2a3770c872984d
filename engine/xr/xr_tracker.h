// XR trackers: a controller's poses and inputs, and the body tracker's joints.
#pragma once

#include "engine/core/object.h"
#include "engine/core/signal.h"
#include "engine/math/transform3d.h"
#include "engine/math/vector2.h"

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace engine {

/// One named pose of a tracker ("aim", "grip", "default"), in the XR origin's space.
struct XRPose
{
    Transform3D transform;
    bool has_tracking_data = false;  ///< false once tracking is lost: the transform is the last known one
    Vector3 linear_velocity;         ///< m/s
    Vector3 angular_velocity;        ///< rad/s
};

/// A hand controller or the head, as the XR interface reports it: poses by name, buttons, analog values
/// and two-axis inputs by action name. The interface writes it on the main thread (POLL stage); writes that
/// change a button emit `button_pressed` / `button_released`, other inputs emit their change signals. Any
/// handler may free the nodes listening; the tracker itself belongs to the XRServer.
class XRControllerTracker : public Object
{
public:
    enum class Hand
    {
        UNKNOWN = 0,
        LEFT = 1,
        RIGHT = 2,
    };

    explicit XRControllerTracker(std::string name);

    Signal<const std::string&> button_pressed;
    Signal<const std::string&> button_released;
    Signal<const std::string&, double> input_float_changed;
    Signal<const std::string&, Vector2> input_vector2_changed;

    [[nodiscard]] const std::string& name() const { return _name; }
    /// LEFT for "left_hand", RIGHT for "right_hand", else UNKNOWN.
    [[nodiscard]] Hand hand() const { return _hand; }

    void set_pose(const std::string& pose, const XRPose& value) { _poses[pose] = value; }
    /// Keeps the pose's last transform and marks it untracked.
    void set_pose_lost(const std::string& pose);
    /// The pose, or null when the interface never reported it.
    [[nodiscard]] const XRPose* get_pose(std::string_view pose) const;

    /// Sets a button; emits on a change only.
    void set_button(const std::string& action, bool pressed);
    [[nodiscard]] bool is_button_pressed(std::string_view action) const;
    void set_float(const std::string& action, double value);
    [[nodiscard]] double get_float(std::string_view action) const;
    void set_vector2(const std::string& action, Vector2 value);
    [[nodiscard]] Vector2 get_vector2(std::string_view action) const;
    /// Releases every pressed button (with signals) and zeroes the analog inputs: the controller went away.
    void reset_inputs();

private:
    std::string _name;
    Hand _hand = Hand::UNKNOWN;
    std::map<std::string, XRPose, std::less<>> _poses;
    std::map<std::string, bool, std::less<>> _buttons;
    std::map<std::string, double, std::less<>> _floats;
    std::map<std::string, Vector2, std::less<>> _vectors;
};

/// The optional full-body tracker ("/user/body_tracker"): joint transforms in the XR origin's space, each
/// with validity and tracked flags (the XR runtime's location flags: a tracked value is measured, a merely
/// valid one inferred).
class XRBodyTracker : public Object
{
public:
    enum class Joint
    {
        ROOT = 0,
        HIPS = 1,
        SPINE = 2,
        CHEST = 3,
        UPPER_CHEST = 4,
        NECK = 5,
        HEAD = 6,
        LEFT_SHOULDER = 7,
        LEFT_UPPER_ARM = 8,
        LEFT_LOWER_ARM = 9,
        LEFT_HAND = 10,
        RIGHT_SHOULDER = 11,
        RIGHT_UPPER_ARM = 12,
        RIGHT_LOWER_ARM = 13,
        RIGHT_HAND = 14,
        LEFT_UPPER_LEG = 15,
        LEFT_LOWER_LEG = 16,
        LEFT_FOOT = 17,
        RIGHT_UPPER_LEG = 18,
        RIGHT_LOWER_LEG = 19,
        RIGHT_FOOT = 20,
        COUNT = 21,
    };

    /// Bits of a joint's flags.
    static constexpr uint32_t ORIENTATION_VALID = 1;
    static constexpr uint32_t POSITION_VALID = 2;
    static constexpr uint32_t ORIENTATION_TRACKED = 4;
    static constexpr uint32_t POSITION_TRACKED = 8;

    explicit XRBodyTracker(std::string name)
        : _name(std::move(name))
    {
    }

    [[nodiscard]] const std::string& name() const { return _name; }
    [[nodiscard]] bool has_tracking_data() const { return _has_tracking_data; }
    void set_has_tracking_data(bool value) { _has_tracking_data = value; }

    void set_joint_transform(Joint joint, const Transform3D& transform);
    [[nodiscard]] Transform3D get_joint_transform(Joint joint) const;
    void set_joint_flags(Joint joint, uint32_t flags);
    [[nodiscard]] uint32_t get_joint_flags(Joint joint) const;

private:
    static size_t _index(Joint joint);

    std::string _name;
    bool _has_tracking_data = false;
    std::array<Transform3D, static_cast<size_t>(Joint::COUNT)> _transforms{};
    std::array<uint32_t, static_cast<size_t>(Joint::COUNT)> _flags{};
};

}  // namespace engine
