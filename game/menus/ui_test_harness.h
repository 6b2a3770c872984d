// UiTestHarness: a stand-alone desktop scene that mounts a server browser off-screen and saves its picture.
#pragma once

#include "engine/core/node.h"
#include "engine/core/object.h"

#include <string>
#include <string_view>

namespace engine {
class SceneRegistry;
class UiViewport;
struct InputEvent;
}  // namespace engine

namespace game {

class ServerBrowserUI;

/// A developer's scene that no game code loads (start it by naming SCENE_PATH in
/// `application/run/main_scene`). Its root holds "UIContainer" with the off-screen viewport "Viewport"
/// inside. On entering the tree it mounts a new ServerBrowserUI filling that viewport and prints
/// "[UI-Test] ServerBrowserUI gemountet, mock_mode=" with the project setting `veltrane/mock_mode` as true or
/// false; SAVE_DELAY_S later it writes the viewport's picture to `save_path` as PNG and prints
/// "[UI-Test] Self-Screenshot gespeichert: " with that path. Esc (or the cancel key) quits the program.
class UiTestHarness : public engine::Node
{
public:
    static constexpr std::string_view SCENE_PATH = "scenes/ui/ui_test_harness";
    static constexpr std::string_view NODE_NAME = "UiTestHarness";
    static constexpr std::string_view NODE_CONTAINER = "UIContainer";
    static constexpr std::string_view NODE_VIEWPORT = "Viewport";
    static constexpr std::string_view DEFAULT_SAVE_PATH = "/tmp/vtr_ui_render.png";
    static constexpr double SAVE_DELAY_S = 2.0;
    static constexpr int VIEWPORT_WIDTH = 1024;
    static constexpr int VIEWPORT_HEIGHT = 768;

    UiTestHarness();

    /// Registers SCENE_PATH.
    static void register_scene(engine::SceneRegistry& registry);

    /// Where the picture goes; set before the scene enters the tree to change it.
    std::string save_path{DEFAULT_SAVE_PATH};

    [[nodiscard]] engine::UiViewport* viewport() const;
    [[nodiscard]] ServerBrowserUI* browser() const;
    /// Whether the picture was written.
    [[nodiscard]] bool saved() const { return _saved; }

protected:
    void _enter_tree() override;

private:
    void _save();
    void _on_input(const engine::InputEvent& event);

    bool _mounted = false;
    bool _saved = false;
    engine::ObjectRef<engine::UiViewport> _viewport;
    engine::ObjectRef<ServerBrowserUI> _browser;
};

}  // namespace game
