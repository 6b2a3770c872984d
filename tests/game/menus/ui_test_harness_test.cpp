// Tests for the browser's developer harness scene: started as the main scene, it reports, saves its
// picture and quits on Esc.
#include "game/menus/ui_test_harness.h"

#include "app/main_loop.h"
#include "engine/core/engine_context.h"
#include "engine/io/file_access.h"
#include "engine/io/image.h"
#include "engine/ui/input_event.h"
#include "engine/ui/ui_viewport.h"
#include "game/menus/server_browser_ui.h"
#include "game/player/local_store.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tree_harness.h"

#include <gtest/gtest.h>

namespace game {
namespace {

using engine::test::LogCapture;
using engine::test::TempDir;
using engine::test::TreeHarness;

// Every test starts with a fresh context and scene tree and its own temporary user data directory,
// with mock mode on and both scenes registered. The members are destroyed in reverse order, so the
// tree goes first, then the fixture's hold on the context, and the directory last.
class UiTestHarnessTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // LocalStore keeps state at class level, which outlives a fixture object. Resetting it
        // here and again in TearDown keeps one test's state from reaching the next.
        LocalStore::reset_class_state();
        context = std::make_shared<engine::EngineContext>();
        context->paths.set_user_data_dir(dir.path());
        context->settings.set(std::string(engine::SETTING_MAIN_SCENE),
                              std::string(UiTestHarness::SCENE_PATH));
        context->settings.set("veltrane/mock_mode", true);
        tree.tree().set_context(context);
        ServerBrowserUI::register_scene(tree.tree().scene_registry());
        UiTestHarness::register_scene(tree.tree().scene_registry());
    }
    void TearDown() override { LocalStore::reset_class_state(); }

    TempDir dir;
    std::shared_ptr<engine::EngineContext> context;
    TreeHarness tree;
};

TEST_F(UiTestHarnessTest, MountsTheBrowserReportsAndSavesItsPicture)
{
    LogCapture logs;
    ASSERT_TRUE(engine::start_main_scene(tree.tree(), context->settings));
    tree.step_frames(1);
    auto* harness = dynamic_cast<UiTestHarness*>(tree.tree().current_scene());
    ASSERT_NE(harness, nullptr);
    const std::string path = dir.file("ui.png");
    // The path is set after the scene has started but well before the save is due, so the picture
    // lands in the test's own directory.
    harness->save_path = path;
    ASSERT_NE(harness->viewport(), nullptr);
    EXPECT_EQ(harness->viewport()->name(), "Viewport");
    EXPECT_EQ(harness->viewport()->parent()->name(), "UIContainer");
    ASSERT_NE(harness->browser(), nullptr);
    EXPECT_EQ(harness->browser()->parent(), harness->viewport());
    EXPECT_TRUE(logs.contains("[UI-Test] ServerBrowserUI gemountet, mock_mode=true"));
    // Mock mode: the list is there at once.
    EXPECT_EQ(harness->browser()->shown_servers().size(), 4u);

    // The two steps bracket the save: nothing is saved after 1.8, and it is done once 1.8 + 0.3 =
    // 2.1 have passed on top of the first frame.
    tree.step(1.8);
    EXPECT_FALSE(harness->saved());
    tree.step(0.3);
    EXPECT_TRUE(harness->saved());
    EXPECT_TRUE(logs.contains("[UI-Test] Self-Screenshot gespeichert: " + path));
    const engine::ImageLoadResult image = engine::load_image(path);
    ASSERT_TRUE(image.ok) << image.message;
    EXPECT_EQ(image.image.width(), UiTestHarness::VIEWPORT_WIDTH);
    EXPECT_EQ(image.image.height(), UiTestHarness::VIEWPORT_HEIGHT);

    // Checked just before the key goes in, so the quit below can only come from Esc. No frame is
    // stepped after the event: applying it must set the flag at once.
    EXPECT_FALSE(tree.tree().is_quitting());
    engine::InputState::of(tree.tree()).apply(engine::InputEvent::key_event(engine::Key::ESCAPE, true));
    EXPECT_TRUE(tree.tree().is_quitting());
}

TEST_F(UiTestHarnessTest, ThePageSceneMakesABrowserPage)
{
    // The node stays owned by this pointer and never enters the tree; page only borrows it.
    std::unique_ptr<engine::Node> node =
        tree.tree().scene_registry().instantiate(ServerBrowserUI::SCENE_PATH);
    auto* page = dynamic_cast<ServerBrowserUI*>(node.get());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->name(), ServerBrowserUI::NODE_NAME);
}

TEST_F(UiTestHarnessTest, ReportsMockModeOff)
{
    // Overrides the fixture's value, and has to happen before the scene starts, because the report
    // is expected after a single frame.
    context->settings.set("veltrane/mock_mode", false);
    context->settings.set("veltrane/master_port", int64_t{1});
    LogCapture logs;
    ASSERT_TRUE(engine::start_main_scene(tree.tree(), context->settings));
    tree.step_frames(1);
    EXPECT_TRUE(logs.contains("[UI-Test] ServerBrowserUI gemountet, mock_mode=false"));
}

}  // namespace
}  // namespace game
