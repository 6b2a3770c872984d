/*
 * Shows a minimap on the wrist by drawing it into an off-screen viewport whose texture covers a
 * quad parented to a hand. Each frame runs `tick`, which asks `blocking_reason` first and
 * `should_show` second, moves the fade towards the answer and turns the viewport's rendering on or
 * off to match. `setup` has to store the hands before `set_hand` can mount on one; until then
 * `set_hand` returns without effect. The last answer, `_shown`, goes back into the next test, so
 * the angle limits differ between appearing and disappearing.
 */
#include "game/hud/wrist_minimap.h"

#include "engine/core/log.h"
#include "engine/core/scene_tree.h"
#include "engine/math/math_funcs.h"
#include "engine/render/material.h"
#include "engine/render/primitive_mesh.h"
#include "engine/render/texture.h"
#include "engine/scene/geometry_instance_3d.h"
#include "engine/ui/ui_viewport.h"
#include "game/hud/minimap.h"
#include "game/match/match_state.h"
#include "game/player/settings.h"
#include "game/player/wrist_menu_control.h"
#include "game/weapons/weapon_node.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace game {

namespace {

/// Intervals summed from frame times are compared with this slack, so six frames of 1/60 s make 0.1 s.
constexpr double TIME_EPS = 1e-9;

// Converts from radians, as the angle limits it is compared with are in degrees.
double degrees_between(const engine::Vector3& a, const engine::Vector3& b)
{
    return a.angle_to(b) * 180.0 / std::numbers::pi;
}

// The looking direction is the node's -Z axis; normalizing removes any scale of the node or its
// parents.
engine::Vector3 forward_of(const engine::Node3D* node)
{
    return -node->global_transform().basis.z.normalized();
}

}  // namespace

WristMinimap::WristMinimap()
    : engine::Node3D(NODE_NAME)
{
    _viewport = create_child<engine::UiViewport>("MinimapViewport");
    _viewport->set_size({VIEW_PX, VIEW_PX});
    _viewport->set_input_enabled(false);
    _viewport->set_update_mode(engine::UpdateMode::DISABLED);
    minimap = _viewport->create_child<Minimap>("Minimap");

    _display = create_child<engine::MeshInstance3D>("Display");
    _display->set_mesh(std::make_shared<engine::QuadMesh>(engine::Vector2{DISPLAY_SIZE_M, DISPLAY_SIZE_M}));
    _display->set_cast_shadow(engine::GeometryInstance3D::ShadowCasting::OFF);
    _display->set_visible(false);
    set_process(true);
}

WristMinimap::~WristMinimap() = default;

void WristMinimap::_enter_tree()
{
    // Built once: a later entry into the tree finds the material set and keeps it.
    if (_display->material_override() == nullptr)
    {
        auto mat = std::make_shared<engine::StandardMaterial3D>();
        mat->shading_mode = engine::StandardMaterial3D::ShadingMode::UNSHADED;
        mat->transparency = engine::StandardMaterial3D::Transparency::ALPHA;
        // Without the depth test the map is drawn even where the hand or a sleeve lies in front of
        // the quad.
        mat->no_depth_test = true;
        mat->albedo_texture = _viewport->get_texture();
        _display->set_material_override(mat);
    }
}

void WristMinimap::setup(engine::Node3D* cam, engine::Node3D* left, engine::Node3D* right, engine::Node* menu)
{
    _cam = engine::ObjectRef<engine::Node3D>(cam);
    _left = engine::ObjectRef<engine::Node3D>(left);
    _right = engine::ObjectRef<engine::Node3D>(right);
    _menu = engine::ObjectRef<engine::Node>(menu);
    minimap->set_camera(cam);
    std::string side = "left";
    // The settings are reached through the left hand's tree. With no such hand, or one outside the
    // tree, the side stays "left" and setting changes are not followed.
    if (left != nullptr && left->is_inside_tree())
    {
        if (auto* settings = left->get_tree()->get_service<Settings>(Settings::NODE_NAME);
            settings != nullptr)
        {
            side = settings->get_value(SETTING_KEY).as_string("left");
            // Calling `setup` again must not connect a second time, or each change would run the
            // handler twice.
            if (!_setting_connected)
            {
                settings->setting_changed.connect(this, &WristMinimap::_on_setting_changed);
                _setting_connected = true;
            }
        }
    }
    set_hand(side);
}

void WristMinimap::_on_setting_changed(const std::string& key, const engine::Variant& value)
{
    if (key == SETTING_KEY)
    {
        set_hand(value.as_string("left"));
    }
}

void WristMinimap::set_hand(std::string_view side)
{
    const std::string s = side == "right" ? "right" : "left";
    engine::Node3D* hand = s == "right" ? _right.get() : _left.get();
    // With no such hand, the mount, `hand_side` and the transform stay as they were.
    if (hand == nullptr)
    {
        return;
    }
    // Wrapping `this` in a `unique_ptr` hands over ownership, so it may happen only while nothing
    // else owns the node; with a parent present the node is moved instead.
    if (parent() == nullptr)
    {
        hand->add_child(std::unique_ptr<engine::Node>(this));
    }
    else if (parent() != hand)
    {
        reparent(hand);
    }
    hand_side = s;
    set_transform(mount_transform(s));
    engine::log_info("WRIST_MAP: am Handgelenk " + s + " (" + hand->get_path() + ")");
}

// Builds a right-handed basis whose Z is the display's normal, so the picture is turned and not
// mirrored on either hand. Left: normal (1, 0, 0), X axis (0, 0, -1), origin (0.045, -0.03, 0.17).
// Right: normal (-1, 0, 0), X axis (0, 0, 1), origin (-0.045, -0.03, 0.17).
engine::Transform3D WristMinimap::mount_transform(std::string_view side)
{
    const double s = side == "right" ? -1.0 : 1.0;
    const engine::Vector3 normal{s, 0.0, 0.0};
    const engine::Vector3 up{0.0, 1.0, 0.0};
    engine::Transform3D t;
    t.basis.x = up.cross(normal);
    t.basis.y = up;
    t.basis.z = normal;
    t.origin = {MOUNT_OFFSET.x * s, MOUNT_OFFSET.y, MOUNT_OFFSET.z};
    return t;
}

// Both angles must be under their limits, and the limits are wider once the map is shown, which
// stops flicker at the edge. With the wrist turned 45 degrees from the eye and the gaze 20 degrees
// off, a hidden map stays hidden (45 is not below 40), while a shown one stays (45 < 50 and 20 <
// 32).
bool WristMinimap::should_show(const engine::Vector3& normal, const engine::Vector3& display_pos,
                               const engine::Vector3& cam_pos, const engine::Vector3& cam_forward,
                               bool was_shown)
{
    const engine::Vector3 to_eye = cam_pos - display_pos;
    // Closer than 1 mm the direction to the eye means nothing, so no angle is taken.
    if (to_eye.length() < 0.001)
    {
        return false;
    }
    const double palm = degrees_between(normal, to_eye);
    const double gaze = degrees_between(cam_forward, -to_eye);
    if (was_shown)
    {
        return palm < FACING_OFF_DEG && gaze < GAZE_OFF_DEG;
    }
    return palm < FACING_ON_DEG && gaze < GAZE_ON_DEG;
}

// An active scope hides the map only while the weapon is held and points within SCOPE_ALIGN_DEG of
// the view direction.
bool WristMinimap::scope_blocks(bool scope_active, bool held, const engine::Vector3& weapon_fwd,
                                const engine::Vector3& cam_fwd)
{
    return scope_active && held && degrees_between(weapon_fwd, cam_fwd) < SCOPE_ALIGN_DEG;
}

bool WristMinimap::is_rendering() const
{
    return _viewport->update_mode() != engine::UpdateMode::DISABLED;
}

// The first match wins. The camera has to be tested first because the scene tree used by the later
// tests comes from it.
std::string WristMinimap::blocking_reason() const
{
    const engine::Node3D* cam = _cam.get();
    if (cam == nullptr || !cam->is_inside_tree())
    {
        return "keine Kamera";
    }
    engine::SceneTree* tree = cam->get_tree();
    if (active_override == 0)
    {
        return "Phase";
    }
    if (active_override != 1)
    {
        const auto* state = tree->get_service<MatchState>(MatchState::NODE_NAME);
        if (state == nullptr || state->phase != Phase::ACTIVE)
        {
            return "Phase";
        }
    }
    // A null menu, or a node of another type, gives a null cast and blocks nothing.
    if (const auto* menu = dynamic_cast<const WristMenuControl*>(_menu.get());
        menu != nullptr && menu->is_open())
    {
        return "Menü";
    }
    const engine::Vector3 cam_fwd = forward_of(cam);
    for (engine::Node* n : tree->get_nodes_in_group(WeaponNode::GROUP))
    {
        const auto* weapon = dynamic_cast<const WeaponNode*>(n);
        if (weapon != nullptr && scope_blocks(weapon->_scope_active, weapon->_trigger_hand.get() != nullptr,
                                              forward_of(weapon), cam_fwd))
        {
            return "Zielfernrohr";
        }
    }
    return "";
}

void WristMinimap::_process(double delta)
{
    tick(delta);
}

void WristMinimap::tick(double delta)
{
    // Fully hidden, the work below runs only once per HIDDEN_CHECK_S; a map still fading out goes
    // on every frame.
    if (!_shown && _fade <= 0.0)
    {
        _hidden_accum += delta;
        if (_hidden_accum < HIDDEN_CHECK_S - TIME_EPS)
        {
            return;
        }
        // Passes on the whole time waited. After six frames of 1/60 s the delta is 0.1, so a map
        // that now appears starts its fade at 0.1 / 0.15, about 0.67.
        delta = _hidden_accum;
        _hidden_accum = 0.0;
        _map_timer += delta;
        // The timer starts full, so the first check while hidden refreshes the map at once.
        if (_map_timer >= MAP_CHECK_S - TIME_EPS)
        {
            _map_timer = 0.0;
            minimap->refresh_map();
        }
    }
    const std::string reason = blocking_reason();
    bool shown = false;
    // An empty reason also means the camera exists and is in the tree, which the dereference below
    // relies on.
    if (reason.empty())
    {
        const engine::Node3D* cam = _cam.get();
        const engine::Transform3D& me = global_transform();
        shown =
            should_show(me.basis.z.normalized(), me.origin, cam->global_position(), forward_of(cam), _shown);
    }
    _shown = shown;
    const std::string state = _shown ? std::string("sichtbar") : reason;
    // Logs changes only. The initial `_last_state` equals no real state, so the first evaluation
    // is logged too; "bereit" stands for unblocked but not looked at.
    if (state != _last_state)
    {
        _last_state = state;
        engine::log_info("WRIST_MAP: " + (state.empty() ? std::string("bereit") : state) + " (Hand " +
                         hand_side + ")");
    }
    const double step = delta / FADE_S;
    _fade = _shown ? std::min(1.0, _fade + step) : std::max(0.0, _fade - step);
    _display->set_visible(_fade > 0.0);
    // Resetting the redraw timer makes the next appearance redraw at once instead of showing an
    // old picture first.
    if (_fade <= 0.0)
    {
        _viewport->set_update_mode(engine::UpdateMode::DISABLED);
        _redraw_timer = 0.0;
        return;
    }
    // Eases the linear fade: 0.25 gives a scale of about 0.16 and 0.5 gives 0.5. The floor of 0.01
    // keeps the scale from reaching zero, which would leave a basis that cannot be inverted.
    const double scale = std::max(engine::smoothstep(0.0, 1.0, _fade), 0.01);
    _display->set_scale({scale, scale, scale});
    _redraw_timer -= delta;
    if (_redraw_timer <= TIME_EPS)
    {
        _redraw_timer = REDRAW_S;
        minimap->refresh_map();
        minimap->queue_redraw();
        // The page changes only here, so the viewport renders once per redraw.
        _viewport->set_update_mode(engine::UpdateMode::ALWAYS);
    }
}

}  // namespace game
