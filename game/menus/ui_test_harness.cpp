// UiTestHarness: mounts a server browser in an off-screen viewport, reports, saves its picture.
#include "game/menus/ui_test_harness.h"

#include "engine/core/engine_context.h"
#include "engine/core/log.h"
#include "engine/core/scene_tree.h"
#include "engine/ui/input_event.h"
#include "engine/ui/ui_viewport.h"
#include "game/menus/server_browser_ui.h"
#include "game/net/mock_mode.h"

namespace game {

// Sets up a server browser for a picture test without a visible page. Entering the tree builds
// container, viewport and browser once, then leaves two callbacks behind: a timer that ends in
// _save and an input handler that can quit the program. The viewport is held by a reference
// because it may be gone when the timer fires.
UiTestHarness::UiTestHarness()
    : engine::Node(NODE_NAME)
{
}

void UiTestHarness::register_scene(engine::SceneRegistry& registry)
{
    registry.register_scene(SCENE_PATH, [] { return std::unique_ptr<engine::Node>(new UiTestHarness()); });
}

engine::UiViewport* UiTestHarness::viewport() const
{
    return _viewport.get();
}

ServerBrowserUI* UiTestHarness::browser() const
{
    return _browser.get();
}

void UiTestHarness::_enter_tree()
{
    // Entering the tree again must not add a second browser, timer or input connection.
    if (_mounted)
    {
        return;
    }
    _mounted = true;
    engine::SceneTree* tree = get_tree();

    auto* container = create_child<engine::Node>(NODE_CONTAINER);
    auto* viewport = container->create_child<engine::UiViewport>(NODE_VIEWPORT);
    viewport->set_size({VIEWPORT_WIDTH, VIEWPORT_HEIGHT});
    _viewport = engine::ObjectRef<engine::UiViewport>(viewport);
    auto* page = viewport->create_child<ServerBrowserUI>(ServerBrowserUI::NODE_NAME);
    _browser = engine::ObjectRef<ServerBrowserUI>(page);

    const engine::EngineContext* context = tree->context();
    // A missing context or a missing setting is reported as false.
    const bool mock = context != nullptr && context->settings.get(MockMode::SETTING, false).as_bool(false);
    engine::log_info(std::string("[UI-Test] ServerBrowserUI gemountet, mock_mode=") +
                     (mock ? "true" : "false"));

    tree->create_timer(SAVE_DELAY_S, this, [this] { _save(); });
    engine::InputState::of(*tree).event_applied.connect(this, &UiTestHarness::_on_input);
}

void UiTestHarness::_save()
{
    engine::UiViewport* viewport = _viewport.get();
    if (viewport == nullptr)
    {
        return;
    }
    // Draws now, so the picture shows the page as it is at this moment.
    viewport->render_now();
    // On failure saved() stays false and nothing here tries again.
    if (!viewport->save_png(save_path))
    {
        engine::log_warning("UiTestHarness: Bild nicht gespeichert: " + save_path);
        return;
    }
    _saved = true;
    engine::log_info("[UI-Test] Self-Screenshot gespeichert: " + save_path);
}

void UiTestHarness::_on_input(const engine::InputEvent& event)
{
    if (event.is_cancel())
    {
        // The node may have left the tree while the input connection still exists.
        if (engine::SceneTree* tree = get_tree())
        {
            tree->quit(0);
        }
    }
}

}  // namespace game
