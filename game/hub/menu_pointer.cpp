// MenuPointer: the ray per physics step, screen mapping, trigger, stick and laser.
#include "game/hub/menu_pointer.h"

#include "engine/core/clock.h"
#include "engine/core/log.h"
#include "engine/core/scene_tree.h"
#include "engine/core/variant.h"
#include "engine/physics/area.h"
#include "engine/physics/collision_object.h"
#include "engine/physics/physics_space.h"
#include "engine/render/material.h"
#include "engine/render/primitive_mesh.h"
#include "engine/scene/geometry_instance_3d.h"
#include "engine/ui/input_event.h"
#include "engine/ui/ui_viewport.h"
#include "engine/xr/xr_controller_3d.h"
#include "game/hub/hub_parts.h"
#include "game/hub/wrist_menu.h"
#include "game/player/wrist_menu_control.h"

#include <algorithm>

namespace game {

namespace {

constexpr double LASER_WIDTH = 0.005;

// Null passes through each step: a null hub, a hub that is not a WristMenuHost and a host without
// a WristMenu all give nullptr, so callers need just one check. The lookup is repeated at each use
// instead of keeping a menu pointer.
WristMenu* menu_of(engine::Node3D* hub)
{
    auto* host = dynamic_cast<WristMenuHost*>(hub);
    return host != nullptr ? dynamic_cast<WristMenu*>(host->wrist_menu()) : nullptr;
}

}  // namespace

MenuPointer::MenuPointer()
    : engine::Node3D(NODE_NAME)
{
    auto* laser = create_child<engine::MeshInstance3D>(NODE_LASER);
    laser->set_mesh(std::make_shared<engine::BoxMesh>(engine::Vector3{LASER_WIDTH, LASER_WIDTH, 1.0}));
    auto material = std::make_shared<engine::StandardMaterial3D>();
    material->shading_mode = engine::StandardMaterial3D::ShadingMode::UNSHADED;
    material->albedo_color = {0.4, 0.85, 1.0, 1.0};
    laser->set_material_override(material);
    laser->set_cast_shadow(engine::GeometryInstance3D::ShadowCasting::OFF);
    // The box is centred on its origin, so scaling alone would push half of it behind the hand.
    // Moving it forward by half its length puts the near end at the controller: with 3.0 it spans
    // z = 0 to -3.
    laser->set_scale({1.0, 1.0, RAY_LENGTH});
    laser->set_position({0.0, 0.0, -RAY_LENGTH * 0.5});
    laser->hide();
    _laser = engine::ObjectRef<engine::MeshInstance3D>(laser);
    set_physics_process(true);
}

void MenuPointer::setup(engine::Node3D* hub)
{
    _hub = engine::ObjectRef<engine::Node3D>(hub);
    // Button signals are connected only if the parent is already a controller at this call, so the
    // node has to be attached to it first. Physics steps may run before setup; the flag keeps the
    // trigger handlers inactive until then.
    _set_up = true;
    if (auto* controller = dynamic_cast<engine::XRController3D*>(parent()))
    {
        controller->button_pressed.connect(this, &MenuPointer::_on_pressed);
        controller->button_released.connect(this, &MenuPointer::_on_released);
    }
}

void MenuPointer::_physics_process(double delta)
{
    (void)delta;
    engine::SceneTree* tree = get_tree();
    auto* controller = dynamic_cast<engine::XRController3D*>(parent());
    if (tree == nullptr || controller == nullptr)
    {
        return;
    }
    WristMenu* menu = menu_of(_hub.get());
    const bool open = menu != nullptr && menu->is_open();
    const engine::Transform3D& from = controller->global_transform();
    // Normalizing keeps the ray at RAY_LENGTH even if the controller's basis is scaled.
    const engine::Vector3 forward = (-from.basis.z).normalized();
    engine::RayQuery query;
    query.from = from.origin;
    query.to = from.origin + forward * RAY_LENGTH;
    query.mask = RAY_MASK;
    query.collide_with_areas = true;
    const engine::RayHit hit = engine::PhysicsSpace::of(*tree).intersect_ray(query);
    // The plaque is found anew each step, so one the ray has left can no longer be dismissed by
    // the trigger.
    _plaque = {};
    engine::Vector3 end = query.to;
    _last_hit = "nichts";
    bool on_screen = false;
    if (hit.hit)
    {
        end = hit.position;
        auto* node = dynamic_cast<engine::Node*>(engine::object_from_id(hit.collider_owner));
        if (node != nullptr)
        {
            _last_hit = node->get_path();
        }
        engine::MeshInstance3D* mesh = menu != nullptr ? menu->panel_mesh() : nullptr;
        // The screen is recognised by structure, as a static body directly under the panel mesh.
        // Any other static body merely ends the ray and shortens the laser.
        if (dynamic_cast<engine::StaticBody*>(node) != nullptr && mesh != nullptr && node->parent() == mesh)
        {
            on_screen = true;
            // In the panel's own space its position, rotation and scale drop out, so the hit can
            // be compared with the unscaled quad size.
            const engine::Vector3 local = mesh->global_transform().affine_inverse().xform(hit.position);
            engine::Vector2 size{0.3, 0.22};
            if (auto quad = std::dynamic_pointer_cast<engine::QuadMesh>(mesh->mesh()))
            {
                size = quad->size();
            }
            // Local x and y run from minus half to plus half the size, with y up, while page
            // pixels start at the top left with y down. On a 0.3 by 0.22 panel, local (0.075,
            // 0.055) gives u = 0.75 and v = 0.25, which is pixel (750, 200) on a 1000 by 800 page.
            const double u = local.x / size.x + 0.5;
            const double v = 0.5 - local.y / size.y;
            engine::UiViewport* view = menu->page_view();
            const engine::Vector2i px = view != nullptr ? view->size() : WristMenu::PAGE_SIZE;
            _hover = {u * px.x, v * px.y};
            if (view != nullptr && u >= 0.0 && u <= 1.0 && v >= 0.0 && v <= 1.0)
            {
                // Input can run page handlers that free this pointer. The reference then turns
                // null, and the step must end before it touches another member.
                engine::ObjectRef<MenuPointer> self(this);
                view->push_input(engine::InputEvent::mouse_motion(_hover));
                if (!self)
                {
                    return;
                }
            }
        }
        else if (auto* area = dynamic_cast<engine::Area*>(node); area != nullptr && area->has_meta("plaque"))
        {
            // The area carries only an id, so the plaque node is looked up in the group by that
            // id. The first match wins; without one, nothing is hovered.
            const std::string id = area->get_meta("plaque").stringify();
            for (engine::Node* plaque : tree->get_nodes_in_group("hint_plaques"))
            {
                if (plaque_id_of(plaque) == id)
                {
                    _plaque = engine::ObjectRef<engine::Node>(plaque);
                    break;
                }
            }
        }
    }
    if (engine::MeshInstance3D* laser = _laser.get())
    {
        if (open || _plaque)
        {
            // The lower bound keeps the z scale from reaching zero when the hit lies at the
            // controller's origin.
            const double length = std::max(LASER_MIN, (end - from.origin).length());
            laser->set_scale({1.0, 1.0, length});
            laser->set_position({0.0, 0.0, -length * 0.5});
            laser->show();
        }
        else
        {
            laser->set_scale({1.0, 1.0, RAY_LENGTH});
            laser->set_position({0.0, 0.0, -RAY_LENGTH * 0.5});
            laser->hide();
        }
    }
    _hovering = open && on_screen;
    if (_hovering)
    {
        _scroll();
    }
}

void MenuPointer::_scroll()
{
    auto* controller = dynamic_cast<engine::XRController3D*>(parent());
    WristMenu* menu = menu_of(_hub.get());
    if (controller == nullptr || menu == nullptr || menu->page_view() == nullptr)
    {
        return;
    }
    const double y = controller->get_vector2(STICK).y;
    const int dir = y > STICK_THRESHOLD ? 1 : (y < -STICK_THRESHOLD ? -1 : 0);
    if (dir == 0)
    {
        // Returning to the dead zone clears the direction, so the next push scrolls at once, even
        // within WHEEL_REPEAT_S.
        _wheel_dir = 0;
        return;
    }
    const double now = static_cast<double>(get_tree()->clock().ticks_usec()) / 1e6;
    // A stick held from t = 10.00 s scrolls then and again on the first physics step at or after
    // 10.22 s. Reversing it scrolls immediately, because the direction differs.
    if (dir != _wheel_dir || now - _wheel_time >= WHEEL_REPEAT_S)
    {
        _wheel_dir = dir;
        _wheel_time = now;
        menu->page_view()->push_input(engine::InputEvent::wheel(_hover, dir > 0));
    }
}

// The button event uses the position stored by the latest physics step, so it lands where the page
// last saw the pointer move.
void MenuPointer::_push_button(bool pressed)
{
    WristMenu* menu = menu_of(_hub.get());
    if (menu == nullptr || menu->page_view() == nullptr)
    {
        return;
    }
    menu->page_view()->push_input(
        engine::InputEvent::mouse_button(_hover, engine::MouseButton::LEFT, pressed));
}

void MenuPointer::_on_pressed(const std::string& action)
{
    if (action != TRIGGER || !_set_up)
    {
        return;
    }
    WristMenu* menu = menu_of(_hub.get());
    // This only logs what the ray met; a hovered plaque is still dismissed below.
    if (menu != nullptr && menu->is_open() && !_hovering)
    {
        engine::log_info("POINTER: Klick ohne Panel-Treffer (Strahl-Ziel: " + _last_hit + ")");
    }
    // One ray has one hit, so screen and plaque exclude each other within a step.
    if (_hovering)
    {
        _push_button(true);
    }
    else if (engine::Node* plaque = _plaque.get())
    {
        (void)dismiss_plaque(plaque);
    }
}

// Plaques need nothing here, since they are dismissed on the press.
void MenuPointer::_on_released(const std::string& action)
{
    if (action != TRIGGER || !_set_up || !_hovering)
    {
        return;
    }
    _push_button(false);
}

}  // namespace game
