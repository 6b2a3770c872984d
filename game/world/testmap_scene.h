// TestmapScene: the root of the test-run scene: loads the map, builds world, walker and overlay, reports.
#pragma once

#include "engine/core/node.h"
#include "engine/core/variant.h"
#include "engine/scene/node_3d.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace engine {
class SceneRegistry;
class UiLayer;
}  // namespace engine

namespace game {

/// Where the lines for the map editor go: standard output and standard error (UTF-8, one line each, flushed)
/// unless a test catches them.
struct TestmapOutput
{
    std::function<void(const std::string&)> out;
    std::function<void(const std::string&)> err;

    void print_out(const std::string& line) const;
    void print_err(const std::string& line) const;
};

/// The scene `scenes/testmap`. When ready, in this order: the map path from `TestmapMode::info`; the map read
/// with `VtmapReader::load_from_file`; the world ("VtmapWorld", with its own environment and sun, which hands
/// its weather to the `Weather` service); the first spawn; the walker "TestPlayer" at the spawn + 0.2 m, its
/// feet settled on the surface below; its water level; the overlay "TestHUD"; the window title; the loaded
/// line; in smoke mode the smoke line 0.5 s later and quit with 0. A fatal error (no path, a map that does
/// not load, no usable first spawn) goes to standard error, shows on the overlay and quits with 1 after 4 s.
class TestmapScene : public engine::Node3D
{
public:
    static constexpr std::string_view SCENE_PATH = "scenes/testmap";
    static constexpr std::string_view NODE_NAME = "TestmapScene";
    static constexpr std::string_view HUD_NAME = "TestHUD";
    static constexpr std::string_view PANEL_NAME = "Panel";
    static constexpr std::string_view LABEL_NAME = "Label";
    static constexpr double SMOKE_DELAY_S = 0.5;
    static constexpr double FATAL_QUIT_S = 4.0;
    static constexpr double SPAWN_LIFT_M = 0.2;
    static constexpr int EXIT_FATAL = 1;
    static constexpr std::string_view LOADED_FORMAT =
        "[TestRun] Karte geladen: %s (%d Objekte) — Spawn %s bei %s";
    static constexpr std::string_view SMOKE_FORMAT = "TESTMAP_SMOKE_OK map=%s objects=%d spawn=%s";
    static constexpr std::string_view TITLE_FORMAT = "Veltrane — Karte testen: %s";
    static constexpr std::string_view HUD_FORMAT =
        "▶ Karte testen: %s    —    WASD laufen · Maus umsehen · Shift "
        "sprinten · Leertaste springen · ESC zurück zum Editor";
    static constexpr std::string_view NO_MAP_MESSAGE = "Keine Karte angegeben.\n"
                                                       "Start: veltrane -- --testmap <pfad.vtmap>";
    static constexpr std::string_view LOAD_FAILED = "Map konnte nicht geladen werden:";
    static constexpr std::string_view NO_SPAWN_MESSAGE =
        "Keine Spawn-Punkte in der Map — im Map-Editor zuerst Spawn-Zonen setzen.";
    static constexpr std::string_view FATAL_TAIL = "\n\n(Fenster schließt gleich.)";

    explicit TestmapScene(TestmapOutput output = {});

    /// Registers `scenes/testmap`; every instance writes to `output`.
    static void register_scene(engine::SceneRegistry& registry, TestmapOutput output = {});

    /// The map name of a document: `info`'s `name`, "?" when absent or not text.
    [[nodiscard]] static std::string map_name(const engine::Dictionary& data);
    /// The number of entries of `objects` (0 when it is no list).
    [[nodiscard]] static int64_t object_count(const engine::Dictionary& data);
    /// The fatal line for standard error: "[TestRun] " and the message with its line breaks as " | ".
    [[nodiscard]] static std::string fatal_line(std::string_view message);
    /// The overlay layer with its panel and label; the label is the first child of the panel.
    [[nodiscard]] static std::unique_ptr<engine::UiLayer> build_overlay(std::string_view name);

    /// Whether the run ended in a fatal error.
    [[nodiscard]] bool failed() const { return _failed; }
    /// Runs the fatal path with `message` (the start calls it; tests reach the no-path case with it).
    void fatal(std::string_view message);

protected:
    void _ready() override;

private:
    void _start();
    void _add_overlay(std::string_view name);

    TestmapOutput _output;
    bool _failed = false;
    bool _started = false;
};

}  // namespace game
