// Tests for the settings service's brightness step: the scene's first environment node, last child first,
// else the service's own node.
// No engine context here (the settings then live in memory only): its process environment shares its name
// with the 3D environment.
#include "engine/core/scene_tree.h"
#include "engine/render/environment.h"
#include "engine/scene/world_environment.h"
#include "game/player/settings.h"
#include "tests/support/tree_harness.h"

#include <gtest/gtest.h>

#include <memory>
#include <string_view>

namespace game {
namespace {

class SettingsBrightnessTest : public ::testing::Test
{
protected:
    Settings* start()
    {
        return static_cast<Settings*>(harness.tree().add_service(std::make_unique<Settings>()));
    }

    engine::test::TreeHarness harness;
};

/// A world environment node carrying a fresh environment (or none).
std::unique_ptr<engine::WorldEnvironment> environment_node(std::string_view name,
                                                           bool with_environment = true)
{
    auto node = std::make_unique<engine::WorldEnvironment>(name);
    if (with_environment)
    {
        node->set_environment(std::make_shared<engine::Environment>());
    }
    return node;
}

engine::WorldEnvironment* own_node(engine::test::TreeHarness& h)
{
    return h.root()->find_child<engine::WorldEnvironment>("SettingsBrightnessEnv");
}

TEST_F(SettingsBrightnessTest, WithoutASceneTheOwnEnvironmentNodeCarriesTheBrightness)
{
    Settings* settings = start();
    // Made during start-up, added under the root at the end of the first frame.
    EXPECT_EQ(own_node(harness), nullptr);
    harness.step_frames(1);
    engine::WorldEnvironment* own = own_node(harness);
    ASSERT_NE(own, nullptr);
    ASSERT_NE(own->environment(), nullptr);
    EXPECT_EQ(own->environment()->background_mode, engine::Environment::BackgroundMode::KEEP);
    EXPECT_TRUE(own->environment()->adjustment_enabled);
    EXPECT_DOUBLE_EQ(own->environment()->adjustment_brightness, 1.0);

    struct Case
    {
        engine::Variant value;
        double expected;
    };
    for (const Case& c : {Case{1.3, 1.3}, Case{2.0, 1.5}, Case{0.1, 0.5}, Case{1, 1.0}})
    {
        SCOPED_TRACE(c.value.to_text());
        settings->set_value(Settings::K_BRIGHTNESS, c.value, false);
        EXPECT_DOUBLE_EQ(own->environment()->adjustment_brightness, c.expected);
    }

    // Freed: made anew, once, however often it is needed in that frame.
    own->queue_free();
    harness.step_frames(1);
    settings->set_value(Settings::K_BRIGHTNESS, 0.7, false);
    settings->set_value(Settings::K_BRIGHTNESS, 0.8, false);
    harness.step_frames(1);
    ASSERT_NE(own_node(harness), nullptr);
    EXPECT_DOUBLE_EQ(own_node(harness)->environment()->adjustment_brightness, 0.8);
    EXPECT_EQ(harness.root()->find_child("SettingsBrightnessEnv2"), nullptr);
}

TEST_F(SettingsBrightnessTest, BrightnessInASceneWithoutEnvironmentGoesToTheOwnNode)
{
    harness.tree().scene_registry().register_scene("scenes/bare", [] {
        auto root = std::make_unique<engine::Node>("Bare");
        root->create_child<engine::Node>("Child");
        // An environment node without an environment does not count.
        root->add_child(environment_node("Empty", false));
        return root;
    });
    ASSERT_TRUE(harness.tree().change_scene("scenes/bare"));
    harness.step_frames(1);
    Settings* settings = start();
    settings->set_value(Settings::K_BRIGHTNESS, 1.3);
    harness.step_frames(2);
    ASSERT_NE(own_node(harness), nullptr);
    EXPECT_DOUBLE_EQ(own_node(harness)->environment()->adjustment_brightness, 1.3);
    EXPECT_TRUE(own_node(harness)->environment()->adjustment_enabled);
}

TEST_F(SettingsBrightnessTest, BrightnessGoesToTheFirstSceneEnvironmentLastChildFirst)
{
    // Root A; children: B (environment), C (plain, with child D: environment), E (environment without one).
    // Last child first: E does not count, then C's subtree whole: D, before B.
    harness.tree().scene_registry().register_scene("scenes/lit", [] {
        auto root = std::make_unique<engine::Node>("A");
        root->add_child(environment_node("B"));
        engine::Node* c = root->create_child<engine::Node>("C");
        c->add_child(environment_node("D"));
        root->add_child(environment_node("E", false));
        return std::unique_ptr<engine::Node>(std::move(root));
    });
    harness.tree().scene_registry().register_scene("scenes/lit_root", [] {
        std::unique_ptr<engine::Node> root = environment_node("Root");
        root->add_child(environment_node("Inner"));
        return root;
    });
    ASSERT_TRUE(harness.tree().change_scene("scenes/lit"));
    harness.step_frames(1);
    Settings* settings = start();
    settings->set_value(Settings::K_BRIGHTNESS, 1.2, false);
    harness.step_frames(2);

    engine::Node* scene = harness.tree().current_scene();
    auto* b = scene->get_node<engine::WorldEnvironment>("B");
    auto* d = scene->get_node<engine::WorldEnvironment>("C/D");
    EXPECT_TRUE(d->environment()->adjustment_enabled);
    EXPECT_DOUBLE_EQ(d->environment()->adjustment_brightness, 1.2);
    EXPECT_FALSE(b->environment()->adjustment_enabled);
    EXPECT_EQ(own_node(harness), nullptr);

    // The scene root comes first of all.
    ASSERT_TRUE(harness.tree().change_scene("scenes/lit_root"));
    harness.step_frames(1);
    settings->set_value(Settings::K_BRIGHTNESS, 0.9, false);
    auto* root_env = dynamic_cast<engine::WorldEnvironment*>(harness.tree().current_scene());
    ASSERT_NE(root_env, nullptr);
    EXPECT_DOUBLE_EQ(root_env->environment()->adjustment_brightness, 0.9);
    EXPECT_FALSE(root_env->get_node<engine::WorldEnvironment>("Inner")->environment()->adjustment_enabled);
}

TEST_F(SettingsBrightnessTest, ServiceFreedBeforeItsEnvironmentNodeIsAdded)
{
    // Deleted at once, before the deferred add of the node it made during start-up.
    Settings* settings = start();
    (void)harness.root()->remove_child(settings);
    harness.step_frames(2);
    EXPECT_EQ(harness.root()->find_child("Settings"), nullptr);
    EXPECT_EQ(own_node(harness), nullptr);
}

}  // namespace
}  // namespace game
