// The executable's global services, in their order.
#include "app/services.h"

#include "engine/core/scene_tree.h"
#include "game/bridge/match_bridge.h"
#include "game/effects/acoustics.h"
#include "game/match/match_state.h"
#include "game/menus/party_panel.h"
#include "game/net/client_version.h"
#include "game/net/log_shipper.h"
#include "game/net/meta_platform.h"
#include "game/net/party.h"
#include "game/player/settings.h"
#include "game/voice/voice.h"
#include "game/world/weather.h"

namespace app {

// Hands ownership of the process-wide services to the scene tree in a fixed order, and passes the
// settings and the scene registry on to the game classes that fill them. The log shipper takes two
// steps: it is made on its own and held by the caller, then moved into register_global_services(),
// which puts it behind the others.
std::unique_ptr<game::LogShipper> make_log_shipper()
{
    return std::make_unique<game::LogShipper>();
}

void register_global_services(engine::SceneTree& tree, std::unique_ptr<game::LogShipper> shipper)
{
    tree.add_service(std::make_unique<game::MatchState>());
    tree.add_service(std::make_unique<game::MatchBridge>());
    tree.add_service(std::make_unique<game::Weather>());
    tree.add_service(std::make_unique<game::Settings>());
    tree.add_service(std::make_unique<game::Voice>());
    tree.add_service(std::make_unique<game::Party>());
    tree.add_service(std::make_unique<game::Acoustics>());
    tree.add_service(std::make_unique<game::MetaPlatform>());
    // A null shipper is skipped and the tree gets eight services instead of nine. After the move
    // the parameter must not be read again.
    if (shipper != nullptr)
    {
        tree.add_service(std::move(shipper));
    }
}

void register_project_settings(engine::ProjectSettings& settings)
{
    game::ClientVersion::register_default(settings);
}

void register_service_scenes(engine::SceneRegistry& registry)
{
    game::PartyPanel::register_scene(registry);
}

}  // namespace app
