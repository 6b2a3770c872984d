// Desktop play: the desktop driver wired to the game's body (holsters, wrist, support grip) and its pages.
#include "app/desktop_play.h"

#include "engine/core/log.h"
#include "engine/core/scene_tree.h"
#include "engine/math/basis.h"
#include "engine/ui/line_edit.h"
#include "engine/ui/ui_viewport.h"
#include "engine/xr/simulated_xr_interface.h"
#include "game/holsters/holster.h"
#include "game/weapons/m40_weapon.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <unordered_set>

namespace app {
namespace {

using engine::Basis;
using engine::Transform3D;
using engine::Vector3;

// The wrist menu's screen on the left hand: its centre and tilt in the hand's frame.
constexpr Vector3 WRIST_SCREEN_AT{0.0, 0.04, 0.12};
constexpr double WRIST_SCREEN_TILT_DEG = -60.0;
// The right hand while the wrist is up, from the point it aims at: a little to the lower right and nearer
// the eyes, so its laser shows as a short stub that ends where the view's middle meets the screen.
constexpr Vector3 WRIST_POINTER_FROM_TARGET{0.025, -0.035, 0.03};
// The depth of the box the wrist menu's screen is hit on (the menu's `SCREEN_DEPTH`).
constexpr double WRIST_SCREEN_BODY_DEPTH_M = 0.01;

// A hand at a holster's anchor: its place beside the point under the head (x right, z back) and its height
// above the origin for the head's height.
Transform3D at_holster(double side, double back, double anchor_height, double head_height)
{
    return Transform3D{Basis{}, {side, anchor_height - head_height, back}};
}

engine::UiViewport* viewport_with_text_focus(engine::Node* node)
{
    if (auto* view = dynamic_cast<engine::UiViewport*>(node))
    {
        if (dynamic_cast<engine::LineEdit*>(view->focus_owner()) != nullptr && view->input_enabled())
        {
            return view;
        }
    }
    for (int i = 0; i < node->get_child_count(); ++i)
    {
        if (engine::UiViewport* found = viewport_with_text_focus(node->get_child(i)))
        {
            return found;
        }
    }
    return nullptr;
}

}  // namespace

Transform3D right_hip_offset(double head_height)
{
    using game::HipSlot;
    return at_holster(HipSlot::SIDE_OFFSET, -HipSlot::FRONT_OFFSET,
                      std::clamp(head_height * HipSlot::HIP_RATIO, HipSlot::HIP_MIN, HipSlot::HIP_MAX),
                      head_height);
}

Transform3D left_hip_offset(double head_height)
{
    using game::HipSlot;
    return at_holster(-HipSlot::SIDE_OFFSET, -HipSlot::FRONT_OFFSET,
                      std::clamp(head_height * HipSlot::HIP_RATIO, HipSlot::HIP_MIN, HipSlot::HIP_MAX),
                      head_height);
}

Transform3D back_offset(double head_height)
{
    using game::BackSlot;
    return at_holster(
        BackSlot::SIDE_OFFSET, BackSlot::BACK_OFFSET,
        std::clamp(head_height * BackSlot::SHOULDER_RATIO, BackSlot::SHOULDER_MIN, BackSlot::SHOULDER_MAX),
        head_height);
}

Transform3D wrist_offset()
{
    // The hand is turned so that the screen faces the eyes, upright and square to the view, its centre
    // straight ahead of them.
    const Basis hand = Basis::from_euler({-WRIST_SCREEN_TILT_DEG * std::numbers::pi / 180.0, 0.0, 0.0});
    const Vector3 screen{0.0, 0.0, -WRIST_SCREEN_DISTANCE_M};
    return Transform3D{hand, screen - hand.xform(WRIST_SCREEN_AT)};
}

Transform3D wrist_pointer_offset(double pitch)
{
    // The screen stands upright in the yaw frame; the view's middle meets it tan(pitch) above its centre.
    // The pointer's ray meets the screen's body on its front face, half its depth before the picture.
    const double face = WRIST_SCREEN_DISTANCE_M - WRIST_SCREEN_BODY_DEPTH_M / 2.0;
    const Vector3 target{0.0, face * std::tan(pitch), -face};
    return Transform3D{Basis::looking_at(-WRIST_POINTER_FROM_TARGET), target + WRIST_POINTER_FROM_TARGET};
}

Transform3D support_grip_offset(const engine::DesktopDriverConfig& config)
{
    // A weapon hangs from its trigger hand by its rear grip in the hand's orientation.
    return config.right_rest *
           Transform3D{Basis{}, game::M40Weapon::GRIP_FRONT_AT - game::M40Weapon::GRIP_REAR_AT};
}

engine::DesktopDriverConfig desktop_driver_config()
{
    engine::DesktopDriverConfig config;
    auto add = [&config](engine::Key key, const char* tracker, bool follow_pitch,
                         const Transform3D& offset) -> engine::DesktopHandPreset& {
        engine::DesktopHandPreset preset;
        preset.key = key;
        preset.tracker = tracker;
        preset.offset = offset;
        preset.follow_pitch = follow_pitch;
        config.presets.push_back(std::move(preset));
        return config.presets.back();
    };
    add(DesktopPresetKeys::RIGHT_HIP, "right_hand", false, {}).offset_for_height = right_hip_offset;
    add(DesktopPresetKeys::LEFT_HIP, "left_hand", false, {}).offset_for_height = left_hip_offset;
    add(DesktopPresetKeys::BACK, "right_hand", false, {}).offset_for_height = back_offset;
    add(DesktopPresetKeys::WRIST, "left_hand", false, wrist_offset()).hidden_layers = WRIST_HIDDEN_LAYERS;
    engine::DesktopHandPreset& pointer = add(DesktopPresetKeys::WRIST, "right_hand", false, {});
    pointer.offset_for_pitch = wrist_pointer_offset;
    pointer.hidden_layers = WRIST_HIDDEN_LAYERS;
    add(DesktopPresetKeys::SUPPORT, "left_hand", true, support_grip_offset(config));
    return config;
}

engine::Control* focused_text_field(engine::SceneTree& tree)
{
    engine::UiViewport* view = tree.root() != nullptr ? viewport_with_text_focus(tree.root()) : nullptr;
    return view != nullptr ? view->focus_owner() : nullptr;
}

void start_desktop_play(engine::SceneTree& tree, engine::SimulatedXRInterface& xr)
{
    engine::DesktopXRDriver& driver = engine::DesktopXRDriver::of(tree);
    driver.start(xr, desktop_driver_config());
    engine::SceneTree* t = &tree;
    driver.set_text_entry_active([t] { return focused_text_field(*t) != nullptr; });
    // Connected after the driver, so it has already left these keys alone.
    engine::InputState::of(tree).event_applied.connect(&driver, [t](const engine::InputEvent& event) {
        const bool typing = event.type == engine::InputEventType::TEXT ||
                            (event.type == engine::InputEventType::KEY && event.key != engine::Key::ESCAPE);
        if (!typing || t->root() == nullptr)
        {
            return;
        }
        if (engine::UiViewport* view = viewport_with_text_focus(t->root()))
        {
            (void)view->push_input(event);
        }
    });
}

void log_weapon_shots(engine::SceneTree& tree)
{
    engine::SceneTree* t = &tree;
    auto heard = std::make_shared<std::unordered_set<engine::ObjectId>>();
    tree.add_frame_hook(engine::FrameStage::INPUT, [t, heard](double) {
        for (engine::Node* node : t->get_nodes_in_group(game::WeaponNode::GROUP))
        {
            auto* weapon = dynamic_cast<game::WeaponNode*>(node);
            if (weapon == nullptr || !heard->insert(weapon->object_id()).second)
            {
                continue;
            }
            weapon->fire_requested.connect(weapon, [weapon](const engine::Vector3&, const engine::Vector3&) {
                engine::log_info("INPUT-SCRIPT: Schuss aus '" + weapon->profile_name() + "'");
            });
        }
    });
}

}  // namespace app
