// The combat effect nodes that the match bridge puts under the root after CombatNet: MineWorld,
// ShotFXExplosion and GrenadeWorld (ShotVisuals has its own header, included here for the bridge). So far
// these three bind to CombatNet's signals as the bridge's start-up order needs; their effects come later.
#pragma once

#include "engine/core/node.h"
#include "engine/scene/node_3d.h"
#include "game/effects/shot_visuals.h"

#include <string_view>

namespace game {

/// The mines in the world. Joins the group "mine_world" when it enters the tree and, only then, connects
/// to the three mine signals of `/root/CombatNet`.
class MineWorld : public engine::Node3D
{
public:
    static constexpr std::string_view NODE_NAME = "MineWorld";
    static constexpr std::string_view GROUP = "mine_world";
    MineWorld();

protected:
    void _enter_tree() override;

private:
    bool _bound = false;
};

/// The explosion pool. Joins "shot_fx_explosion_pool" and connects to `shot_fired_received` of
/// `/root/CombatNet`, trying again every frame until it is bound.
class ShotFXExplosion : public engine::Node3D
{
public:
    static constexpr std::string_view NODE_NAME = "ShotFXExplosion";
    static constexpr std::string_view GROUP = "shot_fx_explosion_pool";
    ShotFXExplosion();

protected:
    void _enter_tree() override;
    void _process(double delta) override;

private:
    bool _bound = false;
};

/// The grenade mirror. Joins "grenade_world" and connects to the seven grenade signals of
/// `/root/CombatNet`, trying again every frame until it is bound.
class GrenadeWorld : public engine::Node
{
public:
    static constexpr std::string_view NODE_NAME = "GrenadeWorld";
    static constexpr std::string_view GROUP = "grenade_world";
    GrenadeWorld();

protected:
    void _enter_tree() override;
    void _process(double delta) override;

private:
    bool _bound = false;
};

}  // namespace game
