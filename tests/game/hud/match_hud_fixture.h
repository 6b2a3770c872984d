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
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace game::test {

// Builds a running MatchHUD with its MatchState in a tree that tests step by hand. Options choose
// the environment, the package and two hooks; the constructor applies them in a fixed order:
// context, state, services, the HUD's own hook, then the HUD itself and one frame. Tests then send
// server events through event or emit signals on state, and read the outcome from hud.
struct HudFixture
{
    // The defaults give an empty environment, the package and no hooks; an empty function is
    // skipped. The helpers below set one field each, so a test that needs two fills an Options
    // itself.
    struct Options
    {
        std::vector<std::pair<std::string, std::string>> env;
        bool package = true;
        /// Runs on the HUD before it enters the tree.
        std::function<void(MatchHUD&)> before;
        /// Runs on the tree before the HUD is added (services such as a bridge stand-in).
        std::function<void(engine::test::TreeHarness&)> services;
    };

    [[nodiscard]] static Options with_env(std::string name, std::string value)
    {
        Options o;
        o.env.emplace_back(std::move(name), std::move(value));
        return o;
    }
    [[nodiscard]] static Options with_before(std::function<void(MatchHUD&)> fn)
    {
        Options o;
        o.before = std::move(fn);
        return o;
    }
    [[nodiscard]] static Options with_services(std::function<void(engine::test::TreeHarness&)> fn)
    {
        Options o;
        o.services = std::move(fn);
        return o;
    }
    [[nodiscard]] static Options without_package()
    {
        Options o;
        o.package = false;
        return o;
    }

    HudFixture()
        : HudFixture(Options{})
    {
    }

    explicit HudFixture(const Options& options)
    {
        // ModeInfo is static, so building a second fixture in a test also clears the mode for the
        // first. Tests set their mode after construction for the same reason.
        ModeInfo::reset();
        context = std::make_shared<engine::EngineContext>();
        context->paths.set_user_data_dir(dir.path());
        if (options.package)
        {
            context->paths.set_package_dir(engine::test::test_package_dir());
        }
        auto env = std::make_shared<engine::MapEnvironment>();
        for (const auto& [name, value] : options.env)
        {
            env->set(name, value);
        }
        context->environment = env;
        harness.tree().set_context(context);
        state = static_cast<MatchState*>(harness.tree().add_service(std::make_unique<MatchState>()));
        if (options.services)
        {
            options.services(harness);
        }
        auto node = std::make_unique<MatchHUD>();
        // Captures the fixture and reads `loadout` at the time of the call, so a test can change
        // the text later. The fixture must therefore stay at its address.
        node->loadout_text = [this] {
            return loadout;
        };
        if (options.before)
        {
            options.before(*node);
        }
        // The tree owns the HUD from here on; `hud` and `state` are borrowed pointers, valid as
        // long as the harness keeps the nodes.
        hud = static_cast<MatchHUD*>(harness.root()->add_child(std::move(node)));
        harness.step_frames(1);
    }

    ~HudFixture() { ModeInfo::reset(); }

    void event(engine::Dictionary ev) { state->apply_server_event(engine::Variant(std::move(ev))); }
    [[nodiscard]] uint64_t renders() const { return hud->_viewport->render_count(); }

    // Members are destroyed in reverse order, so the harness with its tree goes before the context
    // and the temporary directory; keep this order.
    engine::test::TempDir dir;
    std::shared_ptr<engine::EngineContext> context;
    engine::test::TreeHarness harness;
    MatchState* state = nullptr;
    MatchHUD* hud = nullptr;
    std::string loadout;
};

}  // namespace game::test
