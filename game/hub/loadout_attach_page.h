// LoadoutAttachPage: the wrist-menu page on which the player fits attachments to the two loadout weapons.
#pragma once

#include "engine/core/object.h"
#include "engine/core/signal.h"
#include "engine/math/aabb.h"
#include "engine/math/color.h"
#include "engine/scene/camera_3d.h"
#include "engine/scene/viewport.h"
#include "engine/ui/button.h"
#include "engine/ui/control.h"

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace engine {
class Button;
class Camera3D;
class Label;
class Node3D;
class SubViewport;
class ScrollContainer;
class VBoxContainer;
}  // namespace engine

namespace game {

/// A page filling the area it is given: the weapon cards `Weapon_rifle` and `Weapon_pistol`, the list of
/// the fitted weapon's attachment slots (`Slot_<slot>`) or of one open slot's parts (`Opt_<part>`,
/// `Opt_none`), `BackToSlots`, the crumb, the effect block `Stats`, `ResetButton` "Werkszustand" and the
/// box `Preview` with the turn buttons. Every choice is saved to the loadout store at once and announced by
/// `attachments_changed`. The page builds its controls when it first enters the tree and refreshes after
/// each of its own actions and each time it enters the tree again, so a weapon changed on the loadout page
/// shows at once.
class LoadoutAttachPage : public engine::Control
{
public:
    static constexpr std::string_view NODE_NAME = "AttachPage";
    static constexpr double FONT_ROW = 24.0;
    static constexpr double FONT_SUB = 19.0;
    static constexpr double ROW_H = 72.0;
    static constexpr double ROTATE_STEP_DEG = 45.0;
    static constexpr double PREVIEW_W = 440.0;
    static constexpr double PREVIEW_H = 280.0;
    static constexpr engine::Color COLOR_PRIMARY{0.45, 1.0, 0.55, 1.0};
    static constexpr engine::Color COLOR_SECONDARY{1.0, 0.85, 0.4, 1.0};
    static constexpr engine::Color COLOR_GREY{0.85, 0.85, 0.85, 1.0};

    using Selection = std::vector<std::pair<std::string, std::string>>;

    LoadoutAttachPage();

    engine::Signal<const std::string&> attachments_changed;

    void select_weapon(std::string_view slot);
    void open_slot(std::string_view att_slot);
    void close_slot();
    bool pick(std::string_view att_slot, std::string_view part_id);
    void reset_weapon();
    void rotate_preview(double deg);
    void refresh();

    [[nodiscard]] std::string weapon_id() const;
    [[nodiscard]] Selection current_selection() const;
    [[nodiscard]] const std::string& current_att_slot() const { return _att_slot; }
    [[nodiscard]] const std::string& active_weapon_slot() const { return _slot; }
    [[nodiscard]] double preview_yaw() const { return _yaw; }
    [[nodiscard]] engine::Button* weapon_card(std::string_view slot) const;
    [[nodiscard]] engine::Button* slot_button(std::string_view att_slot) const;
    [[nodiscard]] engine::Button* option_button(std::string_view part_id) const;
    [[nodiscard]] engine::Button* reset_button() const { return _reset.get(); }
    [[nodiscard]] std::string stats_text() const;
    [[nodiscard]] std::string crumb_text() const;
    [[nodiscard]] bool is_built() const { return _built; }

    /// " · n Umbau" / " · n Umbauten" for n changed slots ("" for none).
    [[nodiscard]] static std::string changes_suffix(int changed);

protected:
    void _enter_tree() override;

private:
    void _build();
    void _build_preview_scene(engine::Control* box);
    void _rebuild_preview(const std::string& id, bool modular);
    /// Puts the camera before the model's box for the viewport's current aspect and renders once.
    void _frame_preview();
    engine::Button* _row(std::string_view name, std::string text, bool marked);

    std::string _slot = "rifle";
    std::string _att_slot;
    double _yaw = 90.0;
    bool _built = false;
    std::map<std::string, engine::ObjectRef<engine::Button>, std::less<>> _cards;
    engine::ObjectRef<engine::VBoxContainer> _list;
    engine::ObjectRef<engine::ScrollContainer> _scroll;
    engine::ObjectRef<engine::Button> _back;
    engine::ObjectRef<engine::Label> _crumb;
    engine::ObjectRef<engine::Label> _stats;
    engine::ObjectRef<engine::Button> _reset;
    engine::ObjectRef<engine::Control> _preview;
    engine::ObjectRef<engine::SubViewport> _preview_view;
    engine::ObjectRef<engine::Camera3D> _preview_camera;
    engine::ObjectRef<engine::Node3D> _preview_holder;
    engine::AABB _preview_box;     ///< the shown model's box, centred on the holder
    bool _preview_framed = false;  ///< a model with meshes is shown and the camera stands before it
};

}  // namespace game
