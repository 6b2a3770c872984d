// A tree with MatchState and a MatchHUD on the virtual clock, the package theme and a scripted environment.
#pragma once

#include "engine/core/command_line.h"
#include "engine/core/engine_context.h"
#include "engine/ui/ui_viewport.h"
#include "game/hud/match_hud.h"
#include "game/match/match_state.h"
#include "game/match/mode_info.h"
#include "tests/support/package_dir.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tree_harness.h"

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>

namespace game::test {

struct HudFixture
{
    struct Options
    {
        std::initializer_list<std::pair<const std::string, std::string>> env = {};
        bool package = true;
        /// Runs on the HUD before it enters the tree.
        std::function<void(MatchHUD&)> before;
        /// Runs on the tree before the HUD is added (services such as a bridge stand-in).
        std::function<void(engine::test::TreeHarness&)> services;
    };

    HudFixture()
        : HudFixture(Options{})
    {
    }

    explicit HudFixture(const Options& options)
    {
        ModeInfo::reset();
        context = std::make_shared<engine::EngineContext>();
        context->paths.set_user_data_dir(dir.path());
        if (options.package)
        {
            context->paths.set_package_dir(engine::test::test_package_dir());
        }
        context->environment = std::make_shared<engine::MapEnvironment>(options.env);
        harness.tree().set_context(context);
        state = static_cast<MatchState*>(harness.tree().add_service(std::make_unique<MatchState>()));
        if (options.services)
        {
            options.services(harness);
        }
        auto node = std::make_unique<MatchHUD>();
        node->loadout_text = [this] {
            return loadout;
        };
        if (options.before)
        {
            options.before(*node);
        }
        hud = static_cast<MatchHUD*>(harness.root()->add_child(std::move(node)));
        harness.step_frames(1);
    }

    ~HudFixture() { ModeInfo::reset(); }

    void event(engine::Dictionary ev) { state->apply_server_event(engine::Variant(std::move(ev))); }
    [[nodiscard]] uint64_t renders() const { return hud->_viewport->render_count(); }

    engine::test::TempDir dir;
    std::shared_ptr<engine::EngineContext> context;
    engine::test::TreeHarness harness;
    MatchState* state = nullptr;
    MatchHUD* hud = nullptr;
    std::string loadout;
};

}  // namespace game::test
