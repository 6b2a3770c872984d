// The combat effect nodes that the match bridge puts under the root after CombatNet: ShotVisuals, MineWorld,
// ShotFXExplosion and GrenadeWorld. The first three have their own headers, included here for the bridge;
// GrenadeWorld so far binds to CombatNet's signals as the bridge's start-up order needs.
#pragma once

#include "engine/core/node.h"
#include "game/effects/mine_world.h"
#include "game/effects/shot_fx_explosion.h"
#include "game/effects/shot_visuals.h"

#include <string_view>

namespace game {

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
