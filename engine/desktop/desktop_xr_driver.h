// DesktopXRDriver: the desktop's mouse and keyboard as a headset and two controllers.
#pragma once

#include "engine/core/object.h"
#include "engine/core/scene_tree.h"
#include "engine/math/transform3d.h"
#include "engine/math/vector2.h"
#include "engine/ui/input_event.h"

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

class Camera3D;
class SimulatedXRInterface;

/// Where a key brings a hand while it is held. The pose is in the head's frame: at the head, turned by
/// its yaw (and its pitch too with `follow_pitch`), so a hand brought to a holster or the wrist moves with
/// the player as it would on a body.
struct DesktopHandPreset
{
    Key key = Key::NONE;
    std::string tracker;  ///< "left_hand" or "right_hand"
    Transform3D offset;   ///< the hand's "aim" and "grip" pose in the head's frame
    bool follow_pitch = false;
    /// When set, the pose for the head's current height in place of `offset` (a holster that sits lower
    /// while the player crouches).
    std::function<Transform3D(double head_height)> offset_for_height;
    /// When set (and `offset_for_height` is not), the pose for the head's current pitch in place of
    /// `offset`: a hand that aims where the player looks.
    std::function<Transform3D(double pitch)> offset_for_pitch;
    /// Render layers the view leaves out while the preset holds: the hands' own meshes, which would hide
    /// what the preset brings before the eyes.
    uint32_t hidden_layers = 0;
};

/// The head heights, look speed and hand poses the driver works with. The rest poses and presets come
/// from the application; the driver knows no game.
struct DesktopDriverConfig
{
    double standing_height_m = 1.7;
    double crouch_height_m = 1.0;
    double prone_height_m = 0.5;
    double look_radians_per_pixel = 0.0025;
    double pitch_limit_rad = 1.48;  ///< about 85°: short of looking straight up or down
    double hand_metres_per_pixel = 0.001;
    double hand_metres_per_wheel_step = 0.02;
    /// Rest poses in the head's frame: the left hand turned with the yaw only, the right hand with the
    /// pitch too, so its aim points where the player looks.
    Transform3D left_rest{Basis{}, {-0.2, -0.45, -0.3}};
    Transform3D right_rest{Basis{}, {0.2, -0.25, -0.4}};
    std::vector<DesktopHandPreset> presets;
};

/// Turns the window's input (InputState's `event_applied`) into the input of an input-only
/// SimulatedXRInterface: the head pose, both controllers' "aim" and "grip" poses, their buttons, the
/// analog "trigger" and "grip" (1 while their button is down) and the "primary" sticks.
///
/// Keys (by position on a US layout):
/// - mouse: look (while the mouse is captured); Esc frees the mouse, a click in the window captures it
///   again (that click presses nothing);
/// - W A S D: the left stick (move), unit length on diagonals; Q / E: the right stick to the left and
///   right (turn);
/// - C: crouch, X: prone (each again: stand);
/// - left / right mouse button: right trigger / right grip; R / F: left trigger / left grip;
/// - B / N: right A / B button; Z / V: left X / Y button; G / H: left / right stick click; M: menu button;
/// - Tab: the mouse moves the right hand, then the left hand, then looks again; the wheel moves the hand
///   in depth;
/// - the application's presets' keys: the hand goes to the preset while the key is held (a key may bring
///   both hands, each by a preset of its own); the main view's current camera leaves out the presets'
///   `hidden_layers` meanwhile (only the bits it drew before, which it gets back on release).
///
/// Input is taken in as it comes (the window's events arrive in the INPUT stage, before the interface
/// processes in POLL). A press released before a frame and a physics step saw it stays down until they
/// have, so a quick click is never lost. Losing the window's focus releases every button, centres the
/// sticks and frees the mouse. While `text_entry_active` answers true (a page's text field has the
/// focus), keys other than Esc are left to the page.
class DesktopXRDriver : public Object, public TreeExtension
{
public:
    explicit DesktopXRDriver(SceneTree& tree);
    ~DesktopXRDriver() override;

    [[nodiscard]] static DesktopXRDriver& of(SceneTree& tree) { return tree.extension<DesktopXRDriver>(); }

    /// Starts driving `xr` (made input-only and initialised here): rest poses, connected controllers,
    /// the captured mouse. The interface must outlive the driver's use of it (the XR server owns it).
    void start(SimulatedXRInterface& xr, DesktopDriverConfig config);
    [[nodiscard]] bool is_started() const { return _xr != nullptr; }
    void set_text_entry_active(std::function<bool()> active) { _text_entry_active = std::move(active); }

    enum class HandMode
    {
        LOOK,
        MOVE_RIGHT,
        MOVE_LEFT,
    };

    // --- Read back (tests, the window title) ---

    [[nodiscard]] double yaw() const { return _yaw; }
    [[nodiscard]] double pitch() const { return _pitch; }
    [[nodiscard]] double head_height() const;
    [[nodiscard]] Transform3D head_transform() const;
    [[nodiscard]] Vector2 move_stick() const { return _move; }
    [[nodiscard]] Vector2 turn_stick() const { return _turn; }
    [[nodiscard]] HandMode hand_mode() const { return _hand_mode; }
    /// The pose last sent for "left_hand" or "right_hand".
    [[nodiscard]] Transform3D hand_transform(std::string_view tracker) const;
    /// The preset key holding the hand of "left_hand" or "right_hand" (Key::NONE: none).
    [[nodiscard]] Key preset_held(std::string_view tracker) const;

private:
    enum class Stance
    {
        STANDING,
        CROUCHING,
        PRONE,
    };

    struct Control
    {
        std::string tracker;
        std::string button;
        std::string analog;  ///< empty when the button has no analog value
        bool down = false;   ///< held by the player
        bool sent = false;   ///< pressed as the interface knows it
        uint64_t physics_steps_at_press = 0;
    };

    void _on_event(const InputEvent& event);
    void _on_key(Key key, bool pressed);
    void _set_control(Control& control, bool down);
    void _send_release_if_seen(Control& control);
    void _release_everything();
    void _send_head_and_hands();
    void _send_sticks();
    [[nodiscard]] Control* _control_for_key(Key key);
    [[nodiscard]] Control* _control_for_mouse(MouseButton button);
    [[nodiscard]] Transform3D _frame(bool with_pitch) const;
    [[nodiscard]] Transform3D _hand_pose(bool left) const;
    void _update_hidden_layers();

    SceneTree& _tree;
    SimulatedXRInterface* _xr = nullptr;
    DesktopDriverConfig _config;
    std::function<bool()> _text_entry_active;
    FrameHookId _input_hook = 0;
    FrameHookId _physics_hook = 0;
    uint64_t _physics_steps = 0;

    double _yaw = 0.0;
    double _pitch = 0.0;
    Stance _stance = Stance::STANDING;
    Vector2 _move;
    Vector2 _turn;
    HandMode _hand_mode = HandMode::LOOK;
    Vector3 _hand_nudge[2];  ///< the hand moved by the mouse, in the head's frame (left, right)
    Key _preset_held[2] = {Key::NONE, Key::NONE};
    Transform3D _sent_hand[2];
    ObjectRef<Camera3D> _hiding_camera;  ///< the camera whose cull mask lacks `_hidden_bits`
    uint32_t _hidden_bits = 0;
    std::set<int> _held;  ///< the stick and preset keys down, as the driver took them
    std::vector<Control> _controls;
    std::vector<Key> _control_keys;  ///< the key of each control (Key::NONE for the mouse buttons)
};

}  // namespace engine
