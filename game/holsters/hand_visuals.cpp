/*
 * Puts a hand model on each controller and matches its clip and offset to the weapon being held.
 * `_ready` builds the models and grip anchors, keeps references in `_hands` and parks ownership in
 * `_pending`, until a deferred call hands the nodes to their parents. From then on the frame step
 * shows or hides each hand by its tracking state and looks for its clip player. At intervals it
 * also picks a pose for each hand from the weapons below both controllers. The scenes from
 * `register_scenes` have to be registered before `_ready` instantiates them.
 */
#include "game/holsters/hand_visuals.h"

#include "engine/core/log.h"
#include "engine/core/scene_tree.h"
#include "engine/core/variant.h"
#include "engine/scene/clip_player.h"
#include "engine/scene/geometry_instance_3d.h"
#include "engine/scene/model_scene.h"
#include "engine/xr/xr_controller_3d.h"
#include "engine/xr/xr_origin_3d.h"
#include "game/catalog/weapon_builder.h"
#include "game/player/rig_nodes.h"
#include "game/weapons/m40_weapon.h"
#include "game/weapons/pistol_weapon.h"

#include <memory>
#include <typeinfo>

namespace game {

namespace {

using engine::Node;

// Compares the exact type, so a class derived from either weapon does not count. The node must not
// be null.
bool is_legacy(const Node* node)
{
    return typeid(*node) == typeid(M40Weapon) || typeid(*node) == typeid(PistolWeapon);
}

// Covers the whole subtree as it is at the time of the call; nodes added to the model later keep
// their own layers.
void to_hand_layer(Node* node)
{
    if (auto* geometry = dynamic_cast<engine::GeometryInstance3D*>(node))
    {
        geometry->set_layers(HandVisuals::VIS_LAYER);
        geometry->set_cast_shadow(engine::GeometryInstance3D::ShadowCasting::OFF);
    }
    for (const std::unique_ptr<Node>& child : node->children())
    {
        to_hand_layer(child.get());
    }
}

// Depth first, and the root itself is not tested. Name and type must both match; a node with only
// the right name is still searched below.
engine::ClipPlayer* find_clip_player(Node* root)
{
    for (const std::unique_ptr<Node>& child : root->children())
    {
        if (child->name() == HandVisuals::CLIP_PLAYER_NAME)
        {
            if (auto* player = dynamic_cast<engine::ClipPlayer*>(child.get()))
            {
                return player;
            }
        }
        if (engine::ClipPlayer* below = find_clip_player(child.get()))
        {
            return below;
        }
    }
    return nullptr;
}

// Null when the model is not available; `_ready` then warns and leaves that side without a hand.
std::unique_ptr<Node> hand_model(std::string_view package_path)
{
    std::shared_ptr<const engine::ModelScene> model = WeaponBuilder::cached_model(package_path);
    return model != nullptr ? std::unique_ptr<Node>(model->instantiate()) : nullptr;
}

}  // namespace

HandVisuals::HandVisuals()
    : engine::Node3D(NODE_NAME)
{
}

void HandVisuals::register_scenes(engine::SceneRegistry& registry)
{
    registry.register_scene(HAND_SCENE_LEFT, [] { return hand_model(HAND_MODEL_LEFT); });
    registry.register_scene(HAND_SCENE_RIGHT, [] { return hand_model(HAND_MODEL_RIGHT); });
}

// Null for a side that `_ready` skipped. The pointer leads into `_hands` and holds only while that
// vector is unchanged.
const HandVisuals::Hand* HandVisuals::hand(std::string_view side) const
{
    for (const Hand& h : _hands)
    {
        if (h.side == side)
        {
            return &h;
        }
    }
    return nullptr;
}

// Looks at children and grandchildren only, and the first match in child order wins. A weapon
// nested deeper is not found.
WeaponNode* HandVisuals::held_legacy_weapon(const Node* controller)
{
    if (controller == nullptr)
    {
        return nullptr;
    }
    for (const std::unique_ptr<Node>& child : controller->children())
    {
        if (is_legacy(child.get()))
        {
            return static_cast<WeaponNode*>(child.get());
        }
        for (const std::unique_ptr<Node>& grandchild : child->children())
        {
            if (is_legacy(grandchild.get()))
            {
                return static_cast<WeaponNode*>(grandchild.get());
            }
        }
    }
    return nullptr;
}

void HandVisuals::_ready()
{
    auto* origin = dynamic_cast<engine::XROrigin3D*>(parent());
    if (origin == nullptr)
    {
        engine::log_warning("HandVisuals: nicht unter dem XR-Origin — Handmodelle bleiben aus");
        // Without an XR origin as parent there is nothing to attach to, so neither models nor the
        // frame step are set up.
        _inert = true;
        set_process(false);
        return;
    }
    set_process(true);
    struct Side
    {
        std::string_view controller;
        std::string_view scene;
        std::string_view side;
    };
    for (const Side& s :
         {Side{NODE_LEFT_HAND, HAND_SCENE_LEFT, "left"}, Side{NODE_RIGHT_HAND, HAND_SCENE_RIGHT, "right"}})
    {
        auto* controller = origin->find_child<engine::XRController3D>(s.controller);
        if (controller == nullptr)
        {
            // A missing controller costs only its own side; the other hand is still built.
            continue;
        }
        std::unique_ptr<Node> model = get_tree()->scene_registry().instantiate(s.scene);
        auto* model_3d = dynamic_cast<engine::Node3D*>(model.get());
        if (model_3d == nullptr)
        {
            engine::log_warning("HandVisuals: Hand-Szene nicht ladbar: " + std::string(s.scene));
            continue;
        }
        (void)model.release();
        // Ownership passes to a pointer of the narrower type only after the cast has succeeded; on
        // failure `model` still frees the node.
        std::unique_ptr<engine::Node3D> root(model_3d);
        root->set_name(std::string(ROOT_PREFIX) + std::string(s.side));
        to_hand_layer(root.get());
        root->set_position({});
        // A second node for the same tracker, but following the grip pose. It goes under the
        // origin, while the hand model goes under the existing controller.
        auto anchor =
            std::make_unique<engine::XRController3D>(controller->tracker(), std::string(GRIP_ACTION));
        anchor->set_name(std::string(s.controller) + std::string(GRIP_ANCHOR_SUFFIX));

        Hand hand;
        hand.base = controller;
        hand.side = std::string(s.side);
        // These references must be taken before the moves below, which leave `anchor` and `root`
        // empty.
        hand.grip = anchor.get();
        hand.hand_root = root.get();
        _hands.push_back(std::move(hand));
        _pending.push_back({engine::ObjectRef<engine::Node>(origin), std::move(anchor)});
        _pending.push_back({engine::ObjectRef<engine::Node>(controller), std::move(root)});
        engine::log_info("HANDVIS: " + std::string(s.side) + " Hand-Mesh hängt am Aim-Pose des Controllers");
    }
    // Anchors and models enter the tree at the end of the start-up frame.
    get_tree()->call_deferred(this, [this] { _add_pending(); });
}

void HandVisuals::_add_pending()
{
    for (Pending& p : _pending)
    {
        // If the parent is gone by now, the node stays in its entry and is destroyed by the clear
        // below.
        if (engine::Node* parent_node = p.parent.get())
        {
            parent_node->add_child(std::move(p.node));
        }
    }
    _pending.clear();
}

void HandVisuals::_process(double delta)
{
    for (Hand& h : _hands)
    {
        engine::Node3D* root = h.hand_root.get();
        engine::XRController3D* base = h.base.get();
        // The models are outside the tree until `_add_pending` has run.
        if (root == nullptr || !root->is_inside_tree())
        {
            continue;
        }
        if (base == nullptr || !base->get_is_active() || !base->get_has_tracking_data())
        {
            root->set_visible(false);
            continue;
        }
        root->set_visible(show_meshes);
        // Repeated each frame in which the hand is tracked, until a player is found.
        if (!h.anim)
        {
            if (engine::ClipPlayer* player = find_clip_player(root))
            {
                h.anim = player;
                player->play(POSE_FREE);
                engine::log_info("HANDVIS: " + h.side + " Animation gefunden, Pose " +
                                 std::string(POSE_FREE));
            }
        }
    }
    if (!_anchor_logged)
    {
        for (const Hand& h : _hands)
        {
            engine::XRController3D* anchor = h.grip.get();
            if (anchor != nullptr && anchor->is_inside_tree() && anchor->get_has_tracking_data())
            {
                _anchor_logged = true;
                engine::log_info("HANDVIS: Grip-Pose aktiv (Anker-Node) — left=" +
                                 engine::Variant(anchor->global_position()).to_text());
                break;
            }
        }
    }
    _poll += delta;
    if (_poll >= CONTEXT_POLL)
    {
        // Reset to zero rather than reduced by the interval, so a long frame leads to one choice
        // and not to several in a row.
        _poll = 0.0;
        _choose_poses();
    }
}

void HandVisuals::_choose_poses()
{
    for (Hand& h : _hands)
    {
        const std::string pose = _choose(h);
        // Only a change is applied; otherwise every poll would start the blend anew.
        if (pose != h.pose)
        {
            _apply(h, pose);
        }
    }
}

std::string HandVisuals::_choose(const Hand& hand) const
{
    const engine::XRController3D* c = hand.base.get();
    if (c == nullptr)
    {
        return std::string(POSE_FREE);
    }
    std::string_view pose = POSE_FREE;
    const WeaponNode* rifle = nullptr;
    const engine::Node* holder = nullptr;
    // Both hands are examined, because a rifle below one controller also decides the pose of the
    // other hand. A pistol affects only the hand holding it.
    for (const Hand& other : _hands)
    {
        const engine::XRController3D* oc = other.base.get();
        const WeaponNode* weapon = held_legacy_weapon(oc);
        if (weapon == nullptr)
        {
            continue;
        }
        if (typeid(*weapon) == typeid(PistolWeapon))
        {
            if (oc == c)
            {
                pose = POSE_PISTOL;
            }
        }
        else
        {
            rifle = weapon;
            holder = oc;
        }
    }
    // A hand with its own pistol keeps that pose even when the other holds a rifle.
    if (pose == POSE_FREE && rifle != nullptr)
    {
        const engine::Node3D* support = rifle->_support_hand.get();
        const engine::Node3D* trigger = rifle->_trigger_hand.get();
        // The order matters: the supporting hand takes the shaft first, then the trigger hand
        // takes the grip. With no supporting hand, the controller carrying the rifle counts as the
        // trigger hand too.
        if (support == c)
        {
            pose = POSE_SHAFT;
        }
        else if (trigger == c || (support == nullptr && holder == c))
        {
            pose = POSE_GRIP;
        }
        else if (const auto* front = rifle->find_child<engine::Node3D>(WeaponNode::MARKER_GRIP_FRONT);
                 front != nullptr &&
                 (c->global_position() - front->global_position()).length() <= FRONT_GRIP_RADIUS)
        {
            // A hand not yet on the rifle closes around the shaft once it is within
            // `FRONT_GRIP_RADIUS` of the front grip marker; farther away it stays free.
            pose = POSE_SHAFT;
        }
    }
    return std::string(pose);
}

void HandVisuals::_apply(Hand& hand, const std::string& pose)
{
    // Remembered even if the model lacks the clip, so the same pose is not tried again at each
    // poll.
    hand.pose = pose;
    if (engine::Node3D* root = hand.hand_root.get())
    {
        // Pistol and grip share the trigger offset, the shaft has its own, and any other pose
        // returns the model to the controller's origin.
        root->set_position(pose == POSE_PISTOL || pose == POSE_GRIP ? grip_offset_trigger
                           : pose == POSE_SHAFT                     ? grip_offset_support
                                                                    : engine::Vector3{});
    }
    engine::ClipPlayer* player = hand.anim.get();
    // Without a player or a matching clip the current animation is left alone, though the offset
    // has already changed.
    if (player != nullptr && player->has_clip(pose))
    {
        player->play(pose, POSE_BLEND);
        engine::log_info("HANDVIS: Pose -> " + pose + " (" + hand.side + ")");
    }
}

}  // namespace game
