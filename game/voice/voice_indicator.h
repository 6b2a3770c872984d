// VoiceIndicator: the head-locked microphone sign of the voice chat (speaking, silent, muted, no permission).
#pragma once

#include "engine/core/object.h"
#include "engine/io/image.h"
#include "engine/math/color.h"
#include "engine/math/vector3.h"
#include "engine/scene/node_3d.h"

#include <memory>
#include <string>
#include <string_view>

namespace engine {
class Label3D;
class MeshInstance3D;
class StandardMaterial3D;
class Texture2D;
}  // namespace engine

namespace game {

/// A small sign 0.36 m below and 0.6 m ahead of the eye, in the lower middle of the view, showing the own
/// microphone while a voice session runs: a white microphone glyph with a dot (green while speaking, grey
/// while silent), the glyph struck through with a red dot while muted, and the text "MIKRO-RECHT FEHLT"
/// instead of the glyph while the microphone permission is missing. It draws over the world and follows
/// the current camera every frame.
///
/// The voice service makes one named `VoiceIndicator` under the root at the first session and keeps it;
/// it only sets the state. The parts are built when the node enters the tree; a state set before that is
/// dropped (the service sets it again every frame). The glyph and dot textures are made once per run and
/// shared by every indicator; a state change only switches visibility and the dot's one colour.
class VoiceIndicator : public engine::Node3D
{
public:
    static constexpr std::string_view NODE_NAME = "VoiceIndicator";
    static constexpr std::string_view STATE_SPEAKING = "speaking";
    static constexpr std::string_view STATE_SILENT = "silent";
    static constexpr std::string_view STATE_MUTED = "muted";
    static constexpr std::string_view STATE_NOPERM = "noperm";
    static constexpr std::string_view STATE_HIDDEN = "hidden";

    static constexpr engine::Vector3 OFFSET_LOCAL{0.0, -0.36, -0.6};
    static constexpr std::string_view NO_PERM_TEXT = "MIKRO-RECHT FEHLT";
    static constexpr int NO_PERM_FONT_SIZE = 30;
    static constexpr double LABEL_PIXEL_SIZE_M = 0.001;
    static constexpr int LABEL_OUTLINE_SIZE = 4;
    static constexpr int GLYPH_PX = 96;
    static constexpr int DOT_PX = 64;
    static constexpr double ICON_SIZE_M = 0.046;
    static constexpr double DOT_SIZE_M = 0.0155;
    static constexpr engine::Vector3 DOT_OFFSET{0.0175, -0.018, 0.0015};
    static constexpr engine::Vector3 SLASH_OFFSET{0.0, 0.0, 0.001};
    static constexpr engine::Color COL_SPEAK{0.3, 0.93, 0.4, 1.0};
    static constexpr engine::Color COL_SILENT{0.62, 0.65, 0.7, 1.0};
    static constexpr engine::Color COL_MUTED{1.0, 0.28, 0.25, 1.0};
    /// The rim colour of glyph and dot.
    static constexpr engine::Color COL_RIM{0.02, 0.02, 0.03, 1.0};

    VoiceIndicator();
    ~VoiceIndicator() override;

    /// Stores and applies a new state; ignored before the parts are built and when unchanged. Known states
    /// are "speaking", "silent", "muted" and "noperm"; every other text hides the indicator.
    void set_state(std::string_view state);
    [[nodiscard]] const std::string& state() const { return _state; }
    /// The dot colour of the state: COL_SPEAK, COL_SILENT, COL_MUTED, else transparent black.
    [[nodiscard]] engine::Color dot_color() const;
    /// Milliseconds spent building the two glyph textures (once per run).
    [[nodiscard]] static int build_ms();

    /// The parts (null before the node entered a tree).
    [[nodiscard]] engine::MeshInstance3D* icon() const;
    [[nodiscard]] engine::MeshInstance3D* slash() const;
    [[nodiscard]] engine::MeshInstance3D* dot() const;
    [[nodiscard]] engine::Label3D* label() const;
    /// The dot's own material, whose albedo colour carries the state.
    [[nodiscard]] const std::shared_ptr<engine::StandardMaterial3D>& dot_material() const
    {
        return _dot_material;
    }

    /// The texture pictures, built on first use and shared for the run.
    [[nodiscard]] static const engine::Image& glyph_image(bool struck_through);
    [[nodiscard]] static const engine::Image& dot_image();

protected:
    void _enter_tree() override;
    void _process(double delta) override;

private:
    void _build();
    void _apply();
    void _follow_camera();

    std::string _state;
    bool _built = false;
    engine::ObjectRef<engine::MeshInstance3D> _icon;
    engine::ObjectRef<engine::MeshInstance3D> _slash;
    engine::ObjectRef<engine::MeshInstance3D> _dot;
    engine::ObjectRef<engine::Label3D> _label;
    std::shared_ptr<engine::StandardMaterial3D> _dot_material;
};

}  // namespace game
