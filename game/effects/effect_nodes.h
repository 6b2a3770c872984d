// The combat effect nodes that the match bridge puts under the root after CombatNet: ShotVisuals, MineWorld,
// ShotFXExplosion and GrenadeWorld. Each has its own header, included here for the bridge.
#pragma once

#include "game/effects/grenade_world.h"
#include "game/effects/mine_world.h"
#include "game/effects/shot_fx_explosion.h"
#include "game/effects/shot_visuals.h"
