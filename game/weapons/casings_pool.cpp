// CasingsPool: throws, flight, bounces and release of the pooled casings.
#include "game/weapons/casings_pool.h"

#include "engine/core/scene_tree.h"
#include "engine/math/basis.h"
#include "engine/math/math_funcs.h"
#include "engine/physics/physics_space.h"
#include "engine/scene/geometry_instance_3d.h"

#include <algorithm>
#include <string>

namespace game {

using engine::Basis;
using engine::Transform3D;
using engine::Vector3;

// Simulates spent casings by hand, without rigid bodies, over a fixed set of mesh nodes. A node's
// handle sits either in the free list or in an active entry: a throw moves it from free to active,
// and release moves it back. Entering the tree joins the group by which later lookups find this
// pool and fills the free list. Throwing switches the physics step on, and the step switches
// itself off once the active list is empty.
CasingsPool::CasingsPool(std::string_view name)
    : Node3D(name)
{
    _rng.randomize();
}

CasingsPool* CasingsPool::pool_for(engine::SceneTree* tree)
{
    if (tree == nullptr || tree->root() == nullptr)
    {
        return nullptr;
    }
    if (auto* pool = dynamic_cast<CasingsPool*>(tree->first_node_in_group(POOL_GROUP)))
    {
        return pool;
    }
    return tree->root()->create_child<CasingsPool>(NODE_NAME);
}

void CasingsPool::eject_from(engine::SceneTree* tree, const Transform3D& weapon_xf, const Vector3& port_local,
                             CartridgeLibrary::Kind kind)
{
    if (CasingsPool* pool = pool_for(tree))
    {
        pool->eject(weapon_xf, port_local, kind);
    }
}

CasingsPool* CasingsPool::warm(engine::SceneTree* tree)
{
    CasingsPool* pool = pool_for(tree);
    if (pool != nullptr)
    {
        pool->ensure_nodes();
    }
    return pool;
}

void CasingsPool::_enter_tree()
{
    add_to_group(POOL_GROUP);
    (void)CartridgeLibrary::casing_mesh(CartridgeLibrary::Kind::RIFLE);
    (void)CartridgeLibrary::casing_mesh(CartridgeLibrary::Kind::PISTOL);
    ensure_nodes();
}

void CasingsPool::ensure_nodes()
{
    // Active casings count too, so calling this mid-flight adds nothing beyond the limit. The name
    // counter only grows, so a node made later never reuses an earlier name.
    while (static_cast<int>(_free.size() + _active.size()) < MAX_CASINGS)
    {
        auto* node = create_child<engine::MeshInstance3D>("Casing" + std::to_string(_made));
        ++_made;
        node->set_top_level(true);
        node->hide();
        node->set_cast_shadow(engine::GeometryInstance3D::ShadowCasting::OFF);
        _free.emplace_back(node);
    }
}

void CasingsPool::eject(const Transform3D& weapon_xf, const Vector3& port_local, CartridgeLibrary::Kind kind)
{
    // Drop handles of nodes freed meanwhile, so a pool entry never points at nothing.
    std::erase_if(_free, [](const auto& ref) { return !ref; });
    if (_free.empty())
    {
        if (_active.empty())
        {
            return;
        }
        // Throws are appended and removal keeps the order, so index 0 is the oldest. If its node
        // is gone, release returns nothing to the free list and this throw is dropped.
        _release(0);
        if (_free.empty())
        {
            return;
        }
    }
    engine::MeshInstance3D* node = _free.back().get();
    _free.pop_back();
    node->set_mesh(CartridgeLibrary::casing_mesh(kind));
    // The quarter turn lays the cylinder's Y axis along the weapon's Z axis.
    const Basis turn = weapon_xf.basis * Basis::from_axis_angle(Vector3{1.0, 0.0, 0.0}, engine::PI / 2.0);
    node->set_global_transform(Transform3D{turn, weapon_xf.xform(port_local)});
    node->show();

    const Vector3 jitter{_rng.randf_range(-EJECT_JITTER, EJECT_JITTER),
                         _rng.randf_range(-EJECT_JITTER / 2.0, EJECT_JITTER / 2.0),
                         _rng.randf_range(-EJECT_JITTER, EJECT_JITTER)};
    Casing casing;
    casing.node = node;
    // Only the base velocity turns with the weapon; the jitter is added along world axes. For an
    // unrotated weapon x lies between 1.05 and 1.95 and y between 1.875 and 2.325.
    casing.velocity = weapon_xf.basis.xform(EJECT_VELOCITY_LOCAL) + jitter;
    Vector3 axis{_rng.randf_range(-1.0, 1.0), _rng.randf_range(-1.0, 1.0), _rng.randf_range(-1.0, 1.0)};
    // A zero draw has no direction to normalize, so X stands in.
    axis = axis.length_squared() > 0.0 ? axis.normalized() : Vector3{1.0, 0.0, 0.0};
    casing.spin = axis * _rng.randf_range(SPIN_MIN, SPIN_MAX);
    _active.push_back(casing);
    set_physics_process(true);
}

void CasingsPool::_release(size_t index)
{
    // The handle is copied first because the erase destroys the entry that holds it.
    engine::ObjectRef<engine::MeshInstance3D> node = _active[index].node;
    _active.erase(_active.begin() + static_cast<std::ptrdiff_t>(index));
    if (node)
    {
        node->hide();
        node->set_mesh(nullptr);
        _free.push_back(node);
    }
}

void CasingsPool::_physics_process(double delta)
{
    engine::SceneTree* tree = get_tree();
    size_t i = 0;
    while (i < _active.size())
    {
        Casing& c = _active[i];
        engine::MeshInstance3D* node = c.node.get();
        c.life += delta;
        // Total life is tested before the settled state, so it also cuts the rest short: a casing
        // that settles at 2.5 s vanishes at 4.0 s, after 1.5 s on the ground.
        if (node == nullptr || c.life >= MAX_LIFE)
        {
            _release(i);
            // The index stays put, since the erase moved the next casing into this slot; the
            // reference c must not be used after a release.
            continue;
        }
        if (c.settled)
        {
            c.settle -= delta;
            if (c.settle <= 0.0)
            {
                _release(i);
                continue;
            }
            ++i;
            continue;
        }
        c.velocity.y -= GRAVITY * delta;
        const Vector3 position = node->global_position();
        Vector3 next = position + c.velocity * delta;
        // Gravity has already been added, so this tests the new velocity; a rising casing skips
        // the ray.
        if (c.velocity.y < 0.0 && tree != nullptr)
        {
            engine::RayQuery query;
            query.from = position + Vector3{0.0, RAY_MARGIN, 0.0};
            query.to = next - Vector3{0.0, RAY_MARGIN, 0.0};
            query.mask = GROUND_LAYER;
            const engine::RayHit hit = engine::PhysicsSpace::of(*tree).intersect_ray(query);
            if (hit.hit)
            {
                next = hit.position + Vector3{0.0, CASING_GROUND_CLEAR, 0.0};
                // A contact at (1, -4, 0) leaves as (0.5, 1.4, 0), a speed of about 1.49. That is
                // above SETTLE_SPEED, so the casing flies on and comes to rest at its second
                // contact.
                c.velocity = Vector3{c.velocity.x * 0.5, -c.velocity.y * BOUNCE_DAMP, c.velocity.z * 0.5};
                ++c.bounces;
                c.spin *= 0.4;
                if (c.bounces >= BOUNCE_MAX || c.velocity.length() < SETTLE_SPEED)
                {
                    c.settled = true;
                    c.settle = SETTLE_TIME;
                    c.velocity = Vector3{};
                    c.spin = Vector3{};
                }
            }
        }
        Transform3D xf = node->global_transform();
        xf.origin = next;
        const double rate = c.spin.length();
        // The guard also keeps the division by rate away from zero, which is the spin of a casing
        // that has just settled.
        if (c.spin.length_squared() > 0.000001)
        {
            xf.basis = Basis::from_axis_angle(c.spin / rate, rate * delta) * xf.basis;
        }
        node->set_global_transform(xf);
        ++i;
    }
    if (_active.empty())
    {
        set_physics_process(false);
    }
}

}  // namespace game
