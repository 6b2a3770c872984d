// The four combat effect nodes that the match bridge puts under the root: ShotVisuals, MineWorld,
// ShotFXExplosion and GrenadeWorld. MineWorld and ShotFXExplosion have their own headers; the other two so
// far only bind to CombatNet's signals as the bridge's start-up order needs.
#pragma once

#include "engine/core/node.h"
#include "engine/scene/node_3d.h"
#include "game/effects/mine_world.h"
#include "game/effects/shot_fx_explosion.h"

#include <string_view>

namespace game {

/// The server's shots as tracers. Connects to `shot_fired_received` of `/root/CombatNet` when it enters the
/// tree, and only then.
class ShotVisuals : public engine::Node3D
{
public:
    static constexpr std::string_view NODE_NAME = "ShotVisuals";
    ShotVisuals();

protected:
    void _enter_tree() override;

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
