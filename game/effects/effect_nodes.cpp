/*
 * Three nodes that join a group on entering the tree and connect handlers with empty bodies to
 * signals of the CombatNet. `_bound` is set after connecting and not cleared here, so entering the
 * tree again adds no second set of handlers. MineWorld tries once per entry, while the other two
 * try again each frame until a CombatNet is found and then switch their processing off.
 */
#include "game/effects/effect_nodes.h"

#include "engine/core/scene_tree.h"
#include "game/net/combat_net.h"

namespace game {

namespace {

/// `/root/CombatNet` of `node`'s tree, or null.
CombatNet* find_combat_net(const engine::Node* node)
{
    const engine::SceneTree* tree = node != nullptr ? node->get_tree() : nullptr;
    if (tree == nullptr)
    {
        return nullptr;
    }
    return dynamic_cast<CombatNet*>(tree->root()->find_child(CombatNet::NODE_NAME));
}

}  // namespace

MineWorld::MineWorld()
{
    set_name(NODE_NAME);
}

void MineWorld::_enter_tree()
{
    add_to_group(GROUP);
    if (_bound)
    {
        return;
    }
    // With no CombatNet under the root at this moment nothing is connected, and the next try comes
    // with the next entry into the tree.
    if (CombatNet* net = find_combat_net(this))
    {
        net->mine_placed_received.connect(
            this, [](int64_t, int64_t, int64_t, const engine::Vector3&, const engine::Vector3&, int64_t) {});
        net->mine_detonated_received.connect(this, [](int64_t, const engine::Vector3&) {});
        net->mines_cleared_received.connect(this, [] {});
        _bound = true;
    }
}

ShotFXExplosion::ShotFXExplosion()
{
    set_name(NODE_NAME);
}

void ShotFXExplosion::_enter_tree()
{
    add_to_group(GROUP);
    set_process(!_bound);
    // The direct call tries to bind at once instead of a frame later.
    _process(0.0);
}

void ShotFXExplosion::_process(double delta)
{
    (void)delta;
    if (_bound)
    {
        return;
    }
    if (CombatNet* net = find_combat_net(this))
    {
        net->shot_fired_received.connect(
            this, [](int64_t, const engine::Vector3&, const engine::PackedVector3Array&) {});
        _bound = true;
        set_process(false);
    }
}

GrenadeWorld::GrenadeWorld()
{
    set_name(NODE_NAME);
}

void GrenadeWorld::_enter_tree()
{
    add_to_group(GROUP);
    set_process(!_bound);
    _process(0.0);
}

void GrenadeWorld::_process(double delta)
{
    (void)delta;
    if (_bound)
    {
        return;
    }
    CombatNet* net = find_combat_net(this);
    if (net == nullptr)
    {
        return;
    }
    net->grenade_stock_received.connect(this, [](const engine::Dictionary&) {});
    net->grenade_spawned_received.connect(this, [](auto&&...) {});
    net->grenade_sync_received.connect(
        this, [](const engine::PackedInt32Array&, const engine::PackedVector3Array&) {});
    net->grenade_bounce_received.connect(this, [](int64_t, const engine::Vector3&, double) {});
    net->grenade_detonated_received.connect(this, [](auto&&...) {});
    net->flash_effect_received.connect(this, [](double, double, double) {});
    net->smoke_ended_received.connect(this, [](int64_t) {});
    // Set after the last connect: a call either finds the CombatNet and connects the whole set, or
    // connects nothing.
    _bound = true;
    set_process(false);
}

}  // namespace game
