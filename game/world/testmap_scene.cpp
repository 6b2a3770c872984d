// TestmapScene: the desktop test run of one map, and its lines for the map editor.
#include "game/world/testmap_scene.h"

#include "game/world/testmap_mode.h"
#include "game/world/testmap_player.h"
#include "game/world/vtmap_reader.h"
#include "game/world/vtmap_world.h"

#include "engine/core/scene_tree.h"
#include "engine/core/string_utils.h"
#include "engine/core/text_format.h"
#include "engine/core/window_title.h"
#include "engine/scene/resource_cache.h"
#include "engine/scene/viewport.h"
#include "engine/ui/label.h"
#include "engine/ui/margin_container.h"
#include "engine/ui/style_box.h"
#include "engine/ui/ui_viewport.h"

#include <cstdio>

namespace game {

namespace {

constexpr engine::Color PANEL_COLOR{0.05, 0.05, 0.07, 0.55};
constexpr double PANEL_RADIUS = 8.0;
constexpr double PANEL_MARGIN_X = 14.0;
constexpr double PANEL_MARGIN_Y = 6.0;
constexpr double LABEL_FONT_SIZE = 14.0;
constexpr std::string_view FATAL_PREFIX = "[TestRun] ";
constexpr std::string_view ERROR_DOC_NAME = "Fehler";
constexpr std::string_view MESSAGE_BULLET = "• ";

// The flush hands each line to the reader at once. C streams that go to a pipe or file are
// normally buffered in blocks, so a process waiting for the line would otherwise get it late.
void write_line(std::FILE* stream, const std::string& line)
{
    std::fputs(line.c_str(), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

std::string position_text(const engine::Vector3& p)
{
    return engine::vformat("(%.2f, %.2f, %.2f)", p.x, p.y, p.z);
}

}  // namespace

// The lines hold the map's name, spawn id and path: their control characters are escaped, so a map can never
// print a line of its own (the editor reads the smoke line as the run's verdict).
void TestmapOutput::print_out(const std::string& text) const
{
    // Escaping comes before the choice of receiver, so a catcher gets the same text as the stream
    // would.
    const std::string line = engine::escape_controls(text);
    if (out)
    {
        out(line);
        return;
    }
    write_line(stdout, line);
}

void TestmapOutput::print_err(const std::string& text) const
{
    const std::string line = engine::escape_controls(text);
    if (err)
    {
        err(line);
        return;
    }
    write_line(stderr, line);
}

TestmapScene::TestmapScene(TestmapOutput output)
    : engine::Node3D(NODE_NAME)
    , _output(std::move(output))
{
}

void TestmapScene::register_scene(engine::SceneRegistry& registry, TestmapOutput output)
{
    // The factory keeps its own copy of the receivers and passes it to each new scene, so it does
    // not depend on the caller's object staying alive.
    registry.register_scene(SCENE_PATH, [output]() { return std::make_unique<TestmapScene>(output); });
}

// Each lookup gives null when its record is missing or of another type, and the next one passes
// the null on. A name that is present but empty is returned as it is, not as "?". The pointers
// lead into the local `info`, so the text has to leave as a copy.
std::string TestmapScene::map_name(const engine::Dictionary& data)
{
    const engine::Variant info = data.get("info", engine::Dictionary());
    const engine::Dictionary* record = info.get_if<engine::Dictionary>();
    const engine::Variant* name = record != nullptr ? record->find("name") : nullptr;
    const std::string* text = name != nullptr ? name->get_if<std::string>() : nullptr;
    return text != nullptr ? *text : std::string("?");
}

int64_t TestmapScene::object_count(const engine::Dictionary& data)
{
    const engine::Variant* objects = data.find("objects");
    const engine::Array* list = objects != nullptr ? objects->get_if<engine::Array>() : nullptr;
    return list != nullptr ? static_cast<int64_t>(list->size()) : 0;
}

// Line breaks must be replaced before print_err escapes control characters, or they would show as
// escapes: "A\nB" becomes "[TestRun] A | B".
std::string TestmapScene::fatal_line(std::string_view message)
{
    std::string line(FATAL_PREFIX);
    for (const char c : message)
    {
        if (c == '\n')
        {
            line += " | ";
        }
        else
        {
            line += c;
        }
    }
    return line;
}

// The tree is layer, panel, label. fatal() finds the label by position, as the first child of the
// layer's first child, so nothing may be put in front of either of them.
std::unique_ptr<engine::UiLayer> TestmapScene::build_overlay(std::string_view name)
{
    auto layer = std::make_unique<engine::UiLayer>(HUD_NAME);
    auto panel = std::make_unique<engine::PanelContainer>(PANEL_NAME);
    // Bottom centre of the window, growing left, right and upward with its text.
    panel->set_anchor(static_cast<int>(engine::Side::LEFT), 0.5);
    panel->set_anchor(static_cast<int>(engine::Side::RIGHT), 0.5);
    panel->set_anchor(static_cast<int>(engine::Side::TOP), 1.0);
    panel->set_anchor(static_cast<int>(engine::Side::BOTTOM), 1.0);
    panel->set_grow_direction(engine::GrowDirection::BOTH, engine::GrowDirection::BEGIN);
    auto style = std::make_shared<engine::StyleBoxFlat>();
    style->bg_color = PANEL_COLOR;
    style->set_corner_radius_all(PANEL_RADIUS);
    style->set_content_margin(engine::Side::LEFT, PANEL_MARGIN_X);
    style->set_content_margin(engine::Side::RIGHT, PANEL_MARGIN_X);
    style->set_content_margin(engine::Side::TOP, PANEL_MARGIN_Y);
    style->set_content_margin(engine::Side::BOTTOM, PANEL_MARGIN_Y);
    panel->add_theme_stylebox_override("panel", std::move(style));
    auto label = std::make_unique<engine::Label>(LABEL_NAME);
    label->add_theme_font_size_override("font_size", LABEL_FONT_SIZE);
    label->set_text(engine::vformat(HUD_FORMAT, name));
    panel->add_child(std::move(label));
    layer->add_child(std::move(panel));
    return layer;
}

void TestmapScene::_add_overlay(std::string_view name)
{
    std::unique_ptr<engine::UiLayer> layer = build_overlay(name);
    // Outside a tree there is no viewport to ask, and the layer keeps the size it was built with.
    if (engine::SceneTree* tree = get_tree())
    {
        const engine::Vector2i size = tree->extension<engine::MainViewport>().size();
        layer->set_size(size);
    }
    add_child(std::move(layer));
}

void TestmapScene::_ready()
{
    if (_started)
    {
        return;
    }
    // Set before the start runs, so a repeated _ready cannot build a second world, walker and
    // overlay.
    _started = true;
    _start();
}

void TestmapScene::_start()
{
    engine::SceneTree* tree = get_tree();
    if (tree == nullptr)
    {
        return;
    }
    const TestmapInfo info = TestmapMode::info(*tree);
    if (info.testmap.empty())
    {
        fatal(NO_MAP_MESSAGE);
        return;
    }
    const VtmapLoadResult loaded = VtmapReader::load_from_file(info.testmap);
    if (!loaded.ok)
    {
        std::string message(LOAD_FAILED);
        // Each reader error gets its own bulleted line. The overlay shows them below each other,
        // while fatal_line joins them for standard error: "… | • first | • second".
        for (const std::string& error : loaded.errors)
        {
            message += "\n";
            message += MESSAGE_BULLET;
            message += error;
        }
        fatal(message);
        return;
    }
    const engine::Dictionary& data = loaded.data;
    const std::string name = map_name(data);
    // Taken while the scene surely exists. After any call that may free it, only this handle may
    // be asked, not a member.
    const engine::ObjectRef<TestmapScene> self(this);
    std::unique_ptr<VtmapWorld> built = VtmapWorld::build_from_data(
        data, VtmapWorld::load_manifest(), true, &tree->extension<engine::ResourceCache>());
    // Entering hands the world's weather to the weather service, whose listeners may end this scene.
    const engine::ObjectRef<VtmapWorld> world(static_cast<VtmapWorld*>(add_child(std::move(built))));
    if (!self)
    {
        return;
    }
    // The spawn is looked up only after the world was added, so a map without a spawn still stands
    // behind the error overlay.
    const VtmapSpawn spawn = VtmapReader::first_spawn(data);
    if (!spawn.ok)
    {
        fatal(NO_SPAWN_MESSAGE);
        return;
    }
    auto* player = static_cast<TestmapPlayer*>(add_child(std::make_unique<TestmapPlayer>()));
    if (player != nullptr)
    {
        // The world has to be in place by now, because settle_feet casts a ray at the surface
        // under the body. A spawn at height 3.0 puts the body at 3.2 first. A miss is ignored and
        // does not end the run.
        player->set_global_position(spawn.pos + engine::Vector3{0.0, SPAWN_LIFT_M, 0.0});
        (void)player->settle_feet();
        // The world may be gone although the scene survived. The walker then keeps its infinite
        // level, which counts as no water.
        if (const VtmapWorld* w = world.get())
        {
            player->wasser_level = w->wasser_level();
        }
        player->out = _output.out;
    }
    _add_overlay(name);
    engine::WindowTitle::of(*tree).set_title(engine::vformat(TITLE_FORMAT, name));
    const int64_t objects = object_count(data);
    // The receivers of the lines may end this scene: they are called on copies, and `this` is checked after.
    const TestmapOutput output = _output;
    // The position is the one the map gives, not where the walker ended up after lifting and
    // settling.
    output.print_out(engine::vformat(LOADED_FORMAT, name, objects, spawn.id, position_text(spawn.pos)));
    if (info.smoke && self)
    {
        const std::string smoke = engine::vformat(SMOKE_FORMAT, name, objects, spawn.id);
        // Bound to this scene, unlike the timer in fatal(): a scene freed within the 0.5 s reports
        // no success. The callback works on captured copies, and it writes the line before
        // quitting so the verdict is out before the process ends.
        tree->create_timer(SMOKE_DELAY_S, this, [output, tree, smoke]() {
            output.print_out(smoke);
            tree->quit(0);
        });
    }
}

// The order matters. The flag and the quit timer come first because the receiver of the error line
// may free this scene, and the run must still end with status 1. The message goes out twice: on
// one line to standard error, and with its line breaks and the closing note on the overlay.
void TestmapScene::fatal(std::string_view message)
{
    _failed = true;
    engine::SceneTree* tree = get_tree();
    if (tree != nullptr)
    {
        // Bound to nobody: the run ends even when something frees this scene meanwhile.
        tree->create_timer(FATAL_QUIT_S, nullptr, [tree]() { tree->quit(EXIT_FATAL); });
    }
    const std::string text = std::string(message) + std::string(FATAL_TAIL);
    const engine::ObjectRef<TestmapScene> self(this);
    const TestmapOutput output = _output;
    output.print_err(fatal_line(message));
    if (!self)
    {
        return;
    }
    // The overlay is built like the normal one, under the name "Fehler", and its label text is
    // then replaced as a whole. If a link of the lookup below is missing, the label is left alone
    // and the run still quits.
    _add_overlay(ERROR_DOC_NAME);
    engine::Node* hud = find_child(HUD_NAME);
    engine::Node* panel = hud != nullptr && hud->get_child_count() > 0 ? hud->get_child(0) : nullptr;
    engine::Node* first = panel != nullptr && panel->get_child_count() > 0 ? panel->get_child(0) : nullptr;
    if (auto* label = dynamic_cast<engine::Label*>(first))
    {
        label->set_text(text);
    }
}

}  // namespace game
