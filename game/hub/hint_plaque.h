// HintPlaque: a one-time hint sign of the hub, stored as seen in the hint file.
#pragma once

#include "engine/core/object.h"
#include "engine/scene/node_3d.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace engine {
class Label3D;
class SceneTree;
class StandardMaterial3D;
}  // namespace engine

namespace game {

/// A sign placed in the hub scene with the children "Text" (a 3D text) and "OkArea" (an area on a layer the
/// menu pointer's ray sees, 2 or 16), both required. It shows its hint once: it disappears when the player
/// points at "OkArea" and pulls the trigger (the menu pointer calls `dismiss`), or by itself
/// `AUTO_HIDE_AFTER` seconds after it appeared; either way the hint file records it as seen.
///
/// Set-up: the hub calls `load_state()` on every member of `GROUP` during its start-up, before the first
/// frame. Until `load_state` has run the plaque stays hidden and does not count down, so a plaque that never
/// loaded its state is never stored as seen.
///
/// The hint file (`CONFIG_FILE` in the user data folder, or `config_path` when set): section "hints", one key
/// per plaque id, true once dismissed; a plaque that writes reads the whole file first, so other keys and
/// sections stay. Main thread only.
class HintPlaque : public engine::Node3D
{
public:
    static constexpr std::string_view GROUP = "hint_plaques";
    static constexpr std::string_view CONFIG_FILE = "veltrane_hub.cfg";
    static constexpr std::string_view SECTION = "hints";
    static constexpr std::string_view META_PLAQUE = "plaque";
    static constexpr std::string_view NODE_TEXT = "Text";
    static constexpr std::string_view NODE_OK_AREA = "OkArea";
    static constexpr double AUTO_HIDE_AFTER = 25.0;
    static constexpr double FADE_S = 0.4;

    explicit HintPlaque(std::string_view name = "HintPlaque");

    /// Shows the plaque with `AUTO_HIDE_AFTER` seconds left, or releases it when the hint file holds it as
    /// seen.
    void load_state();
    /// Stores the plaque as seen, fades it out in `FADE_S` (every text and surface below it) and releases it;
    /// acts once only.
    void dismiss();

    [[nodiscard]] bool is_dismissed() const { return _dismissed; }
    [[nodiscard]] double time_left() const { return _time_left; }
    /// The hint file this plaque reads and writes ("" when there is none: no tree context, no override).
    [[nodiscard]] std::string hint_file() const;
    /// Whether the hint file at `path` holds `id` as seen.
    [[nodiscard]] static bool is_seen(const std::string& path, std::string_view id);

    std::string plaque_id = "hint_1";
    std::string plaque_text = "Hinweis";
    /// Replaces the user data folder's hint file when not empty.
    std::string config_path;

protected:
    void _ready() override;
    void _process(double delta) override;

private:
    void _store_seen() const;
    /// Collects what the fade dims: the texts, and a blended copy of every standard surface material.
    void _prepare_fade();
    void _set_alpha(double alpha);

    struct FadedText
    {
        engine::ObjectRef<engine::Label3D> label;
        double alpha = 1.0;
        double outline_alpha = 1.0;
    };
    struct FadedSurface
    {
        std::shared_ptr<engine::StandardMaterial3D> material;
        double alpha = 1.0;
    };

    bool _loaded = false;
    bool _dismissed = false;
    double _time_left = 0.0;
    double _fade_left = 0.0;
    std::vector<FadedText> _faded_texts;
    std::vector<FadedSurface> _faded_surfaces;
};

}  // namespace game
