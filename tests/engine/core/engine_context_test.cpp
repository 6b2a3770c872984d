// Tests for make_engine_context: folder switches and the environment reach UserPaths.
#include "engine/core/engine_context.h"

#include <gtest/gtest.h>

namespace engine {
namespace {

// Checks that make_engine_context joins arguments, environment and executable folder into one
// shared context. Engine switches decide the folders first; without them the user folder comes
// from the environment and the package folder from the executable's location.
TEST(EngineContextTest, FolderSwitchesOverrideTheEnvironment)
{
    const MapEnvironment env{{"XDG_DATA_HOME", "/x"}, {"HOME", "/home/p"}};
    const std::shared_ptr<EngineContext> context = make_engine_context(
        {"--headless", "--user-data-dir", "/tmp/ud", "--package-dir=/opt/pkg", "--", "--user-data-dir=/game"},
        env, "/opt/bin");
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context->paths.user_data_dir(), "/tmp/ud");
    EXPECT_EQ(context->paths.package_dir(), "/opt/pkg");
    EXPECT_TRUE(context->command_line.has_engine_flag("--headless"));
    EXPECT_TRUE(context->command_line.has_user_flag("--user-data-dir"));
}

TEST(EngineContextTest, WithoutSwitchesUsesTheEnvironmentAndTheExecutableFolder)
{
    const MapEnvironment env{{"HOME", "/home/p"}};
    // The switch stands behind the separator, so it must not move the user folder, which is built
    // from HOME instead.
    const std::shared_ptr<EngineContext> context =
        make_engine_context({"--", "--user-data-dir=/game"}, env, "/opt/bin");
    EXPECT_EQ(context->paths.user_data_dir(), "/home/p/.local/share/veltrane");
    EXPECT_EQ(context->paths.package_dir(), "/opt/bin/package");
    EXPECT_EQ(context->settings.get("physics/ticks_per_second"), Variant(60));
    EXPECT_FALSE(context->platform.has_feature("android"));
}

TEST(EngineContextTest, KeepsACopyOfTheRunsEnvironment)
{
    // Declared outside the block so that it outlives `env`. Reading the variable afterwards works
    // only if the context holds its own copy, and the later change to `env` must not show in it.
    std::shared_ptr<EngineContext> context;
    {
        MapEnvironment env{{"PARTY_NICK", "Kai"}, {"HOME", "/home/p"}};
        context = make_engine_context({}, env);
        env.set("PARTY_NICK", "später");
    }
    EXPECT_EQ(context->env().get_env("PARTY_NICK"), std::optional<std::string>("Kai"));
    EXPECT_EQ(context->env().get_env("META_USER_ID"), std::nullopt);

    // A context built by hand starts with an empty environment, not with that of the process.
    const EngineContext by_hand;
    EXPECT_EQ(by_hand.env().get_env("HOME"), std::nullopt);
}

}  // namespace
}  // namespace engine
