#include "game/player/hip_belt.h"

#include "engine/core/log.h"
#include "engine/core/object.h"
#include "engine/math/basis.h"
#include "engine/math/math_funcs.h"
#include "engine/math/transform3d.h"
#include "engine/render/primitive_mesh.h"
#include "engine/scene/bone_attachment_3d.h"
#include "engine/scene/geometry_instance_3d.h"
#include "engine/scene/skeleton_3d.h"
#include "engine/xr/xr_camera_3d.h"
#include "engine/xr/xr_origin_3d.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace game {

namespace {

using engine::Basis;
using engine::Node;
using engine::Transform3D;
using engine::Vector3;

/// A plain box display model of a holstered weapon or the strap.
void add_box(engine::Node3D* parent, std::string_view name, const Vector3& size, const Vector3& at)
{
    auto* mesh = parent->create_child<engine::MeshInstance3D>(name);
    mesh->set_mesh(std::make_shared<engine::BoxMesh>(size));
    mesh->set_position(at);
}

engine::Skeleton3D* first_skeleton(Node* root)
{
    for (const std::unique_ptr<Node>& child : root->children())
    {
        if (auto* skeleton = dynamic_cast<engine::Skeleton3D*>(child.get()))
        {
            return skeleton;
        }
        if (engine::Skeleton3D* below = first_skeleton(child.get()))
        {
            return below;
        }
    }
    return nullptr;
}

engine::XRCamera3D* head_camera(const Node* origin)
{
    for (const std::unique_ptr<Node>& child : origin->children())
    {
        if (auto* camera = dynamic_cast<engine::XRCamera3D*>(child.get()))
        {
            return camera;
        }
    }
    return nullptr;
}

}  // namespace

HipBelt::HipBelt()
    : engine::Node3D(NODE_NAME)
{
    // The holsters sit on the hip sides, a little behind the belt's origin; the displays hang downward.
    auto* right = create_child<engine::Node3D>(NODE_RIGHT_HOLSTER);
    right->set_position({0.19, -0.03, 0.03});
    add_box(right, NODE_DISPLAY, {0.05, 0.45, 0.09}, {0.0, -0.12, 0.0});
    auto* left = create_child<engine::Node3D>(NODE_LEFT_HOLSTER);
    left->set_position({-0.19, -0.03, 0.03});
    add_box(left, NODE_DISPLAY, {0.04, 0.17, 0.12}, {0.0, -0.05, 0.0});
    add_box(this, NODE_BAND, {0.4, 0.05, 0.26}, {0.0, 0.0, 0.0});
}

double HipBelt::smooth_factor(double rate, double dt)
{
    return std::clamp(1.0 - std::exp(-rate * dt), 0.0, 1.0);
}

double HipBelt::hip_height(double head_height)
{
    return std::clamp(head_height * HIP_RATIO, HIP_MIN, HIP_MAX);
}

void HipBelt::_enter_tree()
{
    add_to_group(GROUP);
    set_process(_mode == Mode::FOLLOW);
}

void HipBelt::_process(double delta)
{
    if (_mode == Mode::FOLLOW)
    {
        _follow(delta);
    }
}

void HipBelt::_follow(double delta)
{
    auto* origin = dynamic_cast<engine::XROrigin3D*>(parent());
    engine::XRCamera3D* camera = origin != nullptr ? head_camera(origin) : nullptr;
    if (camera == nullptr)
    {
        return;
    }
    const Transform3D head = camera->global_transform();
    const Vector3 origin_pos = origin->global_position();
    const double h = head.origin.y - origin_pos.y;
    if (!_placed)
    {
        _head_height = h > MIN_HEAD_HEIGHT ? h : FIRST_HEAD_HEIGHT;
    }
    _head_height += (h - _head_height) * smooth_factor(HEAD_HEIGHT_TAU, delta);

    const Vector3 look = -head.basis.column(2);
    const Vector3 flat{look.x, 0.0, look.z};
    const bool has_yaw = flat.length() > MIN_YAW_LENGTH;
    const double new_yaw = has_yaw ? std::atan2(-flat.x, -flat.z) : 0.0;
    if (!_placed)
    {
        _yaw = new_yaw;
    }
    else if (has_yaw)
    {
        _yaw += engine::angle_difference(_yaw, new_yaw) * smooth_factor(YAW_TAU, delta);
    }

    const Basis target_basis = Basis::from_axis_angle(Vector3::UP, _yaw);
    const Vector3 forward = -target_basis.column(2);
    const Vector3 target{head.origin.x + forward.x * BODY_BACK_OFFSET,
                         origin_pos.y + hip_height(_head_height),
                         head.origin.z + forward.z * BODY_BACK_OFFSET};
    if (!_placed)
    {
        _placed = true;
        set_global_transform({target_basis, target});
        return;
    }
    const Transform3D now = global_transform();
    const Vector3 pos = now.origin + (target - now.origin) * smooth_factor(POS_TAU, delta);
    const Basis rot = now.basis.orthonormalized().slerp(target_basis, smooth_factor(YAW_TAU, delta));
    set_global_transform({rot, pos});
}

void HipBelt::_try_attach_body()
{
    if (_mode == Mode::BONE)
    {
        return;
    }
    Node* origin = parent();
    Node* body = origin != nullptr ? origin->find_child(NODE_BODY_VISUALS) : nullptr;
    engine::Skeleton3D* skeleton = body != nullptr ? first_skeleton(body) : nullptr;
    const int hips = skeleton != nullptr ? skeleton->find_bone(BONE_HIPS) : -1;
    if (hips < 0)
    {
        return;
    }
    auto* attach = skeleton->create_child<engine::BoneAttachment3D>(NODE_BELT_ATTACH);
    attach->set_bone_name(BONE_HIPS);
    auto* frame = attach->create_child<engine::Node3D>(NODE_BONE_FRAME);
    const Basis rest = skeleton->get_bone_global_rest(hips).basis.orthonormalized();
    frame->set_transform({rest.inverse() * Basis::from_axis_angle(Vector3::UP, BONE_FRAME_FIX), Vector3{}});
    reparent(frame);
    set_transform(Transform3D{});
    if (auto* band = find_child<engine::Node3D>(NODE_BAND))
    {
        band->set_visible(false);
    }
    _mode = Mode::BONE;
    set_process(false);
    engine::log_info(LOG_ATTACHED);
}

engine::Node3D* HipBelt::_holster(std::string_view slot) const
{
    if (slot == SLOT_RIFLE)
    {
        return find_child<engine::Node3D>(NODE_RIGHT_HOLSTER);
    }
    if (slot == SLOT_PISTOL)
    {
        return find_child<engine::Node3D>(NODE_LEFT_HOLSTER);
    }
    return nullptr;
}

engine::Node3D* HipBelt::_display(std::string_view slot) const
{
    engine::Node3D* holster = _holster(slot);
    return holster != nullptr ? holster->find_child<engine::Node3D>(NODE_DISPLAY) : nullptr;
}

HipBelt::SlotFlags* HipBelt::_flags(std::string_view slot)
{
    return slot == SLOT_RIFLE ? &_rifle : slot == SLOT_PISTOL ? &_pistol : nullptr;
}

double HipBelt::holster_distance(const Vector3& hand_pos, std::string_view slot) const
{
    const engine::Node3D* holster = _holster(slot);
    return holster != nullptr ? (holster->global_position() - hand_pos).length()
                              : std::numeric_limits<double>::infinity();
}

bool HipBelt::is_taken(std::string_view slot) const
{
    return slot == SLOT_RIFLE ? _rifle.taken : slot == SLOT_PISTOL && _pistol.taken;
}

bool HipBelt::is_refill_pending(std::string_view slot) const
{
    return slot == SLOT_RIFLE ? _rifle.refill != 0 : slot == SLOT_PISTOL && _pistol.refill != 0;
}

bool HipBelt::try_take(const Vector3& hand_pos, std::string_view slot)
{
    if (_holster(slot) == nullptr || _display(slot) == nullptr || is_taken(slot) ||
        !(holster_distance(hand_pos, slot) <= TAKE_RADIUS))
    {
        return false;
    }
    _set_taken(slot, true);
    return true;
}

bool HipBelt::try_stow(std::string_view slot, bool force)
{
    if (_display(slot) == nullptr || (!is_taken(slot) && !force))
    {
        return false;
    }
    _set_taken(slot, false);
    weapon_stowed.emit(std::string(slot));
    return true;
}

void HipBelt::force_take(std::string_view slot)
{
    if (_display(slot) != nullptr)
    {
        _set_taken(slot, true);
    }
}

void HipBelt::force_stow(std::string_view slot)
{
    if (_display(slot) != nullptr)
    {
        _set_taken(slot, false);
    }
}

void HipBelt::_set_taken(std::string_view slot, bool taken)
{
    SlotFlags* flags = _flags(slot);
    if (flags == nullptr)
    {
        return;
    }
    _cancel_refill(slot);
    flags->taken = taken;
    if (engine::Node3D* display = _display(slot))
    {
        display->set_visible(!taken);
    }
}

void HipBelt::_cancel_refill(std::string_view slot)
{
    SlotFlags* flags = _flags(slot);
    if (flags == nullptr || flags->refill == 0)
    {
        return;
    }
    if (engine::SceneTree* tree = get_tree())
    {
        tree->cancel_timer(flags->refill);
    }
    flags->refill = 0;
}

void HipBelt::schedule_refill(std::string_view slot, double delay_s)
{
    SlotFlags* flags = _flags(slot);
    engine::SceneTree* tree = get_tree();
    if (flags == nullptr || !flags->taken || flags->refill != 0 || tree == nullptr)
    {
        return;
    }
    // The timer holds the belt weakly: a refill still pending when the belt goes does nothing.
    const engine::ObjectRef<HipBelt> self(this);
    auto generation = std::make_shared<engine::TimerToken>(0);
    const std::string name(slot);
    *generation = tree->create_timer(delay_s, this, [self, name, generation] {
        if (HipBelt* belt = self.get())
        {
            belt->_refill_due(name, *generation);
        }
    });
    flags->refill = *generation;
}

void HipBelt::_refill_due(const std::string& slot, engine::TimerToken generation)
{
    SlotFlags* flags = _flags(slot);
    if (flags == nullptr || flags->refill != generation)
    {
        return;
    }
    flags->refill = 0;
    if (flags->taken)
    {
        flags->taken = false;
        if (engine::Node3D* display = _display(slot))
        {
            display->set_visible(true);
        }
    }
}

}  // namespace game
