// WeaponScope: the scope view of one weapon: its off-screen view with camera and vignette, the picture quad,
// reticle and zoom label, the eye zone, the zoom and the render budget guard.
#pragma once

#include "engine/core/object.h"
#include "engine/io/image.h"
#include "engine/math/transform3d.h"
#include "engine/math/vector3.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

namespace engine {
class Camera3D;
class Label3D;
class MeshInstance3D;
class Node3D;
class Shader;
class SubViewport;
}  // namespace engine

namespace game {

class WeaponNode;

/// A second camera at the weapon's `ScopeEye` renders the shared world (every layer but the weapon's,
/// bit 19) into the off-screen view "ScopeView"; the quad "ScopeImage" just behind the lens shows that
/// picture in a circle, with the "Reticle" in front of it and the magnification below it. The view renders
/// only while a hand holds the weapon and the head camera is strictly closer than 0.45 m to `ScopeEye`: a
/// weapon on a holster, on a wall or on the ground never renders its view (nobody looks through the scope
/// of the rifle on their back, though the head comes that close to it); the zoom steps on a fresh press of
/// "ax_button" on either hand while the view is on. In a running match a frame rate below 60 at one of the
/// checks every 2 s of an activation halves the picture to 512 × 512 until the next activation.
///
/// Nodes (children of the weapon): "ScopeView" (a SubViewport sharing the main world, no audio listener,
/// 1024 × 1024, update mode DISABLED while off and ALWAYS while on) holding a UiLayer with the vignette and
/// "ScopeCamera" (cull mask 524287, near 0.02 m, far 1500 m, field of view 100° / magnification, the view's
/// current camera only while on); "ScopeImage" (a 0.03 m quad facing +Z at the lens position in the weapon
/// frame plus 0.0025 m along +Z); the zoom label 11 mm below and 1 mm beyond the picture; "Reticle"
/// (0.008 m, 2 mm in front of the picture, no depth test, render priority 10). All of them are drawn on the
/// weapon layer only, as is every mesh below the weapon at build time.
///
/// The camera takes the eye marker's world position and rotation, never its scale: an eye lifted out of a
/// scaled model would otherwise distort the picture. The picture's top row lies at the quad's +Y edge and
/// its first column at its −X edge, so seen from the eye it is upright and not mirrored.
///
/// The object lives as long as its weapon; `build` and `teardown` make and remove the nodes, the zoom step
/// survives both. The references to nodes are weak, so a torn-down view is never reached. Main thread only.
class WeaponScope
{
public:
    static constexpr double EYE_ZONE_RADIUS = 0.45;
    static constexpr std::array<int, 6> SCOPE_ZOOM_STEPS = {5, 10, 20, 50, 70, 100};
    static constexpr double SCOPE_BASE_FOV = 100.0;
    static constexpr double SCOPE_NEAR_CLIP = 0.02;
    static constexpr double SCOPE_FAR_CLIP = 1500.0;
    static constexpr int SCOPE_BUDGET_FULL = 1024;
    static constexpr int SCOPE_BUDGET_LOW = 512;
    static constexpr double SCOPE_FPS_LIMIT = 60.0;
    static constexpr double SCOPE_FPS_WINDOW = 2.0;
    static constexpr double SCOPE_IMAGE_SIZE = 0.03;
    static constexpr double SCOPE_IMAGE_LIFT = 0.0025;
    static constexpr double RETICLE_SIZE = 0.008;
    /// The reticle in front of the picture (toward the eye), or before the lens when there is no picture.
    static constexpr double RETICLE_LIFT = 0.002;
    static constexpr double RETICLE_LENS_OFFSET = -0.01;
    static constexpr int RETICLE_RENDER_PRIORITY = 10;
    static constexpr engine::Vector3 LABEL_OFFSET{0.0, -0.011, -0.001};
    static constexpr double LABEL_PIXEL_SIZE = 0.0002;
    static constexpr int LABEL_FONT_SIZE = 48;
    /// Every render layer but the weapon's (bit 19).
    static constexpr uint32_t SCOPE_CULL_MASK = 0xFFFFFu & ~(1u << 19);
    /// An eyecup triangle whose corners span at most this along the weapon's Z is a flat cap.
    static constexpr double EYECUP_FLAT_SPAN = 0.001;
    static constexpr double ZOOM_PULSE_STRENGTH = 0.3;
    static constexpr double ZOOM_PULSE_S = 0.06;
    static constexpr int RETICLE_PICTURE_SIZE = 64;
    static constexpr int VIGNETTE_PICTURE_SIZE = 256;

    static constexpr std::string_view NODE_VIEW = "ScopeView";
    static constexpr std::string_view NODE_CAMERA = "ScopeCamera";
    static constexpr std::string_view NODE_IMAGE = "ScopeImage";
    static constexpr std::string_view NODE_RETICLE = "Reticle";
    static constexpr std::string_view NODE_LABEL = "ScopeZoomLabel";
    static constexpr std::string_view NODE_VIGNETTE = "ScopeVignette";
    static constexpr std::string_view NODE_LENS = "M40_ScopeLensR";
    static constexpr std::string_view NODE_EYECUP = "M40_ScopeEyecup";
    static constexpr std::string_view SHADER_PATH = "shaders/scope_image";
    static constexpr std::string_view IMAGE_TEXTURE_PARAM = "scope_tex";

    explicit WeaponScope(WeaponNode& weapon);
    ~WeaponScope();
    WeaponScope(const WeaponScope&) = delete;
    WeaponScope& operator=(const WeaponScope&) = delete;

    /// Builds the nodes from the weapon's current model: false, with the warning "WeaponNode:
    /// Scope-Lens/ScopeEye fehlt — kein Scope-View" and nothing built, without the lens or `ScopeEye`.
    bool build();
    /// Switches an active view off, removes every node of the view and forgets lens and eye.
    void teardown();
    /// Puts every drawable node below the weapon on the weapon layer alone (also after a new overlay).
    void put_meshes_on_weapon_layer();
    /// The frame step: the reticle, the activation with the guard, the zoom.
    void update(double delta);

    [[nodiscard]] bool is_built() const;
    [[nodiscard]] bool is_active() const { return _active; }
    /// Whether the head camera (the current camera of the weapon's view) is strictly within the eye zone.
    [[nodiscard]] bool eye_in_zone() const;
    /// Whether a hand holds the weapon (in the hand, with a trigger hand): only then is it looked through.
    [[nodiscard]] bool in_hand() const;
    /// Switches the view on or off as the activation does.
    void set_active(bool active);

    [[nodiscard]] int zoom_index() const { return _zoom_idx; }
    [[nodiscard]] double magnification() const { return SCOPE_ZOOM_STEPS[static_cast<size_t>(_zoom_idx)]; }
    /// 100° / magnification.
    [[nodiscard]] double fov() const { return SCOPE_BASE_FOV / magnification(); }
    /// The next zoom step (100× is followed by 5×): camera, label, pulse and log.
    void step_zoom();

    [[nodiscard]] int budget() const { return _budget; }
    [[nodiscard]] bool budget_lowered() const { return _lowered; }
    /// Sets the picture's side and resizes the view to it.
    void set_budget(int side);
    /// Resizes the view to the budget on both sides.
    void apply_budget();

    [[nodiscard]] engine::SubViewport* viewport() const;
    [[nodiscard]] engine::Camera3D* camera() const;
    [[nodiscard]] engine::MeshInstance3D* image() const;
    [[nodiscard]] engine::MeshInstance3D* reticle() const;
    [[nodiscard]] engine::Label3D* zoom_label() const;
    [[nodiscard]] engine::Node3D* lens() const;
    [[nodiscard]] engine::Node3D* eye() const;

    /// The reticle picture: 64 × 64, transparent, a black cross through (32, 32) from 7 to 57 without 31 to
    /// 33, the centre pixel, and ticks three pixels wide at rows 18, 25, 39 and 46.
    [[nodiscard]] static engine::Image reticle_image();
    /// The vignette picture: 256 × 256 black, alpha (d − 99.84) / 25.6 clamped to 0..1, d the distance of a
    /// pixel's centre from (128, 128).
    [[nodiscard]] static engine::Image vignette_image();
    /// Removes the triangles of the eyecup's indexed surfaces whose corners span at most 0.001 m along Z in
    /// the frame `to_weapon` carries them into; the eyecup gets a new mesh when any went. Logs one line per
    /// stripped surface; returns how many triangles went.
    static int strip_eyecup_caps(engine::MeshInstance3D& eyecup, const engine::Transform3D& to_weapon);
    /// The shader of the picture quad (loaded once from the game package; null when missing).
    [[nodiscard]] static std::shared_ptr<engine::Shader> image_shader();

private:
    [[nodiscard]] engine::Node3D* _head_camera() const;
    [[nodiscard]] engine::Transform3D _to_weapon(const engine::Node* node) const;
    void _update_reticle(bool in_zone);
    void _update_view(bool in_zone, double delta);
    void _perf_tick(double delta);
    void _update_zoom();
    void _apply_zoom();
    [[nodiscard]] bool _match_running() const;

    WeaponNode& _weapon;
    engine::ObjectRef<engine::Node3D> _lens;
    engine::ObjectRef<engine::Node3D> _eye;
    engine::ObjectRef<engine::SubViewport> _view;
    engine::ObjectRef<engine::Camera3D> _camera;
    engine::ObjectRef<engine::MeshInstance3D> _image;
    engine::ObjectRef<engine::MeshInstance3D> _reticle;
    engine::ObjectRef<engine::Label3D> _label;
    bool _active = false;
    int _budget = SCOPE_BUDGET_FULL;
    bool _lowered = false;
    double _guard_timer = 0.0;
    int _zoom_idx = 0;
    bool _zoom_prev = false;
};

}  // namespace game
