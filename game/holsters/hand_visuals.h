// HandVisuals: optional hand models on the two controllers, posed after the legacy weapon the hands hold.
#pragma once

#include "engine/core/object.h"
#include "engine/math/vector3.h"
#include "engine/scene/node_3d.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace engine {
class ClipPlayer;
class SceneRegistry;
class XRController3D;
}  // namespace engine

namespace game {

class WeaponNode;

/// A 3D node "HandVisuals" directly under the XR origin. At start it hangs a left and a right hand model
/// (the scenes `assets/hands/left_hand` and `right_hand`) under the `LeftHand` and `RightHand` controllers
/// and adds a grip anchor per side (a second controller on the "grip" pose, "<controller>GripPose"); models
/// and anchors enter the tree at the end of the start-up frame. Hand geometry renders on VIS_LAYER alone
/// (the weapon bit the scope camera leaves out) without shadow.
///
/// Every frame a model is shown while `show_meshes` is on and its controller is active and tracked; every
/// 0.25 s each hand's pose is chosen from the legacy weapon the hands hold (exactly `M40Weapon` or
/// `PistolWeapon`, found at most two levels below a controller; weapons built from a definition id are not
/// recognised) and, only when it changes, played with a 0.15 s cross-fade and the model moved to the
/// pose's grip offset. The offsets are the same for both hands (not mirrored). Nothing else calls this node.
/// Main thread only.
class HandVisuals : public engine::Node3D
{
public:
    static constexpr std::string_view NODE_NAME = "HandVisuals";
    static constexpr std::string_view HAND_SCENE_LEFT = "assets/hands/left_hand";
    static constexpr std::string_view HAND_SCENE_RIGHT = "assets/hands/right_hand";
    static constexpr std::string_view HAND_MODEL_LEFT = "assets/hands/left_hand.glb";
    static constexpr std::string_view HAND_MODEL_RIGHT = "assets/hands/right_hand.glb";
    static constexpr uint32_t VIS_LAYER = 1u << 19;
    static constexpr std::string_view POSE_FREE = "Default pose";
    static constexpr std::string_view POSE_GRIP = "Grip";
    static constexpr std::string_view POSE_SHAFT = "Grip Shaft";
    static constexpr std::string_view POSE_PISTOL = "Pistol";
    static constexpr double POSE_BLEND = 0.15;
    static constexpr double CONTEXT_POLL = 0.25;
    static constexpr double FRONT_GRIP_RADIUS = 0.16;
    static constexpr std::string_view GRIP_ACTION = "grip";
    static constexpr std::string_view GRIP_ANCHOR_SUFFIX = "GripPose";
    static constexpr std::string_view ROOT_PREFIX = "HandVisuals_";
    static constexpr std::string_view CLIP_PLAYER_NAME = "ClipPlayer";
    static constexpr engine::Vector3 GRIP_OFFSET_TRIGGER{0.018, -0.008, 0.036};
    static constexpr engine::Vector3 GRIP_OFFSET_SUPPORT{0.0, 0.028, 0.0};

    /// One side's record.
    struct Hand
    {
        engine::ObjectRef<engine::XRController3D> base;
        engine::ObjectRef<engine::XRController3D> grip;
        engine::ObjectRef<engine::Node3D> hand_root;
        engine::ObjectRef<engine::ClipPlayer> anim;
        std::string side;
        std::string pose = std::string(POSE_FREE);
    };

    HandVisuals();

    bool show_meshes = false;
    engine::Vector3 grip_offset_trigger = GRIP_OFFSET_TRIGGER;
    engine::Vector3 grip_offset_support = GRIP_OFFSET_SUPPORT;

    /// Left first, then right; a side without controller or model has none.
    [[nodiscard]] const std::vector<Hand>& hands() const { return _hands; }
    /// The record of "left" or "right", or null.
    [[nodiscard]] const Hand* hand(std::string_view side) const;

    /// The scenes of the two hand models: each instances its generated model from the game package.
    static void register_scenes(engine::SceneRegistry& registry);
    /// The legacy weapon a controller holds: its children in order, each child's own children before the
    /// next child; exactly `M40Weapon` or `PistolWeapon`; null for none.
    [[nodiscard]] static WeaponNode* held_legacy_weapon(const engine::Node* controller);

protected:
    void _ready() override;
    void _process(double delta) override;

private:
    struct Pending
    {
        engine::ObjectRef<engine::Node> parent;
        std::unique_ptr<engine::Node> node;
    };

    void _add_pending();
    void _choose_poses();
    [[nodiscard]] std::string _choose(const Hand& hand) const;
    void _apply(Hand& hand, const std::string& pose);

    std::vector<Hand> _hands;
    std::vector<Pending> _pending;
    double _poll = 0.0;
    bool _anchor_logged = false;
    bool _inert = false;
};

}  // namespace game
