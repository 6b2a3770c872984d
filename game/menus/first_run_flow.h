// FirstRunFlow: the first-run pages (welcome, nickname, microphone, done) and the XR error page on a 3D
// panel.
#pragma once

#include "engine/core/object.h"
#include "engine/core/signal.h"
#include "engine/core/task.h"
#include "engine/math/transform3d.h"
#include "engine/scene/node_3d.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace engine {
class Button;
class Label;
class LineEdit;
class SceneRegistry;
class VBoxContainer;
class XRCamera3D;
class XRController3D;
}  // namespace engine

namespace game {

class LocalStore;
class PanelPointer;
class Settings;
class VRPanel3D;

/// The root of the scene SCENE_PATH: the panel that floats before the player until the first run is done,
/// or while XR failed to start. The host (the hub) adds it, then calls `start_flow()` or
/// `show_xr_error(detail)`; it frees the flow on `finished`, and on `retry_requested` frees it and reloads
/// the scene. The flow never frees itself.
///
/// Start, on first entering the tree: without a preset `store` it makes and loads its own identity store;
/// without a preset `settings` it takes `/root/Settings` (which may be missing); it makes its `VRPanel3D`
/// child with the page column mounted on it, places itself once in front of the head (below) and puts its
/// pointer `FirstRunPointer` (a PanelPointer) under the right-hand controller: the XRController3D with
/// tracker "right_hand" found depth first below the XR origin above the head camera. The pointer is active
/// while a page shows and is freed when the flow leaves the tree.
///
/// Placement: the first XRCamera3D of the current scene, depth first; the flow stands 1 m ahead of it along
/// its view direction made horizontal (world −Z when that is too short), 0.05 m below the eye, turned so
/// that its −Z points away from the player, which puts the panel's quad 1.6 m ahead. Without a camera it
/// stands at (0, 1.4, −1), unturned. It does not follow the head afterwards.
///
/// Pages ("welcome" → "nickname" → "mic" → "done", and "xr_error" from anywhere) are built anew in the
/// column each time one shows; the old elements are hidden and freed at the end of the frame, so a page may
/// change inside a handler of its own button.
///
/// Microphone step: `grant_mic()` waits for `request_mic_permission_async()` of Settings in a task of the
/// flow (off Android the wait is over at once, so the step ends inside the call); `skip_mic()` ends it at
/// once. The step's end writes `set_mic_muted(!granted)` (with a settings service) and shows "done". It ends
/// once: a second "Mikrofon aktivieren" during the wait starts no second wait, and an answer that arrives
/// after "Später" has ended the step changes nothing, so a player who chose to start muted stays muted.
///
/// Handlers of `finished`, `retry_requested` and of Settings' signals may free the flow; nothing of it is
/// touched afterwards.
class FirstRunFlow : public engine::Node3D
{
public:
    static constexpr std::string_view SCENE_PATH = "scenes/ui/first_run_flow";
    static constexpr std::string_view NODE_NAME = "FirstRunFlow";
    static constexpr std::string_view SETTINGS_PATH = "/root/Settings";
    static constexpr std::string_view NODE_POINTER = "FirstRunPointer";
    static constexpr std::string_view NODE_COLUMN = "PageColumn";
    static constexpr std::string_view RIGHT_TRACKER = "right_hand";
    static constexpr int NICK_MIN = 2;
    static constexpr int NICK_MAX = 16;
    static constexpr double COLUMN_SEPARATION = 14.0;
    static constexpr double TITLE_FONT_SIZE = 40.0;
    static constexpr double TEXT_FONT_SIZE = 24.0;
    static constexpr double TEXT_MIN_WIDTH = 1500.0;
    static constexpr double BUTTON_HEIGHT = 72.0;
    static constexpr double BUTTON_FONT_SIZE = 28.0;
    static constexpr double FIELD_FONT_SIZE = 30.0;
    static constexpr double FIELD_HEIGHT = 80.0;
    static constexpr double ERROR_FONT_SIZE = 22.0;
    static constexpr double STATUS_FONT_SIZE = 24.0;
    /// The XR error page shows only when the headset did not start, so it is read on a flat window, where
    /// the panel (1.6 m away) draws a page pixel at about 0.3 px of a 1280 × 720 view: its texts are about
    /// twice the other pages' size.
    static constexpr double XR_ERROR_TITLE_FONT_SIZE = 80.0;
    static constexpr double XR_ERROR_TEXT_FONT_SIZE = 46.0;
    static constexpr double XR_ERROR_BUTTON_HEIGHT = 132.0;
    static constexpr double XR_ERROR_BUTTON_FONT_SIZE = 56.0;
    /// Placement: distance ahead of the eye, drop below it, and the place without a camera.
    static constexpr double PLACE_DISTANCE_M = 1.0;
    static constexpr double PLACE_DROP_M = 0.05;
    static constexpr engine::Vector3 FALLBACK_POSITION{0.0, 1.4, -1.0};

    // Page ids.
    static constexpr std::string_view PAGE_WELCOME = "welcome";
    static constexpr std::string_view PAGE_NICKNAME = "nickname";
    static constexpr std::string_view PAGE_MIC = "mic";
    static constexpr std::string_view PAGE_DONE = "done";
    static constexpr std::string_view PAGE_XR_ERROR = "xr_error";

    // Element names in the column (titles "Title", texts "Text").
    static constexpr std::string_view NODE_TITLE = "Title";
    static constexpr std::string_view NODE_TEXT = "Text";
    static constexpr std::string_view NODE_START = "Start";
    static constexpr std::string_view NODE_FIELD = "NicknameField";
    static constexpr std::string_view NODE_ERROR = "Error";
    static constexpr std::string_view NODE_NEXT = "Next";
    static constexpr std::string_view NODE_STATUS = "Status";
    static constexpr std::string_view NODE_GRANT = "Grant";
    static constexpr std::string_view NODE_SKIP = "Skip";
    static constexpr std::string_view NODE_FINISH = "Finish";
    static constexpr std::string_view NODE_RETRY = "Retry";
    static constexpr std::string_view NODE_CONTINUE = "Continue";

    FirstRunFlow();
    ~FirstRunFlow() override;

    /// Registers SCENE_PATH: a new flow.
    static void register_scene(engine::SceneRegistry& registry);

    /// The flow saved `first_run_done` ("Zum Hub", or "Trotzdem weiter (ohne VR)"); emitted once.
    engine::Signal<> finished;
    /// "Erneut versuchen" on the XR error page.
    engine::Signal<> retry_requested;

    /// The identity store; made and loaded at start when the host set none.
    std::shared_ptr<LocalStore> store;
    /// The settings service; `/root/Settings` at start when the host set none.
    engine::ObjectRef<Settings> settings;

    void start_flow();
    void show_xr_error(const std::string& detail);
    /// Trims blanks; shorter than NICK_MIN: the page's error line, nothing stored; else stores, saves and
    /// shows "mic".
    void submit_nickname(const std::string& nick);
    /// Only on the "mic" page, and once per step.
    void grant_mic();
    void skip_mic();

    /// The page shown; "" until the first.
    [[nodiscard]] const std::string& page() const { return _page; }
    [[nodiscard]] bool mic_granted() const { return _mic_granted; }
    /// Whether "Mikrofon aktivieren" waits for the permission now.
    [[nodiscard]] bool mic_waiting() const { return _mic_waiting; }
    [[nodiscard]] VRPanel3D* panel() const;
    [[nodiscard]] engine::VBoxContainer* column() const;
    [[nodiscard]] PanelPointer* pointer() const;
    /// The element of the shown page named `name`, or null.
    [[nodiscard]] engine::Node* element(std::string_view name) const;

    /// The first XRCamera3D below `root`, depth first, or null.
    [[nodiscard]] static engine::XRCamera3D* find_xr_camera(engine::Node* root);
    /// The XRController3D with tracker "right_hand" below the XR origin above `camera`, or null.
    [[nodiscard]] static engine::XRController3D* find_right_controller(engine::XRCamera3D* camera);
    /// Where the flow stands for a head camera at `camera` (world), by the placement rule.
    [[nodiscard]] static engine::Transform3D placement_for(const engine::Transform3D& camera);
    /// Where the flow stands without a camera.
    [[nodiscard]] static engine::Transform3D fallback_placement();

protected:
    void _enter_tree() override;
    void _exit_tree() override;

private:
    void _start();
    void _place();
    void _attach_pointer();
    void _show_page(std::string_view id);
    void _clear_column();
    engine::Label* _add_title(std::string text, double font_size = TITLE_FONT_SIZE);
    engine::Label* _add_text(std::string text, double font_size = TEXT_FONT_SIZE);
    engine::Button* _add_button(std::string_view name, std::string text, double height = BUTTON_HEIGHT,
                                double font_size = BUTTON_FONT_SIZE);
    void _build_welcome();
    void _build_nickname();
    void _build_mic();
    void _build_done();
    void _build_xr_error();
    engine::Task _await_mic(uint64_t step);
    void _end_mic_step(bool granted);
    void _finish();

    bool _started = false;
    bool _finished = false;
    bool _mic_waiting = false;
    bool _mic_granted = false;
    /// Counts microphone steps, so the wait of an ended step finds itself stale.
    uint64_t _mic_step = 0;
    int _discarded = 0;
    std::string _page;
    std::string _xr_detail;
    engine::TaskHandle _mic_task;
    engine::ObjectRef<VRPanel3D> _panel;
    engine::ObjectRef<engine::VBoxContainer> _column;
    engine::ObjectRef<PanelPointer> _pointer;
    engine::ObjectRef<engine::Label> _error_line;
    engine::ObjectRef<engine::Label> _status_line;
    engine::ObjectRef<engine::LineEdit> _field;
};

}  // namespace game
