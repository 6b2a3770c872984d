// ControlsMap: the bindable controller slots (scoreboard, sprint, magazine eject) and their buttons.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace engine {
class Node;
class XRController3D;
}  // namespace engine

namespace game {

/// One bindable action slot; its chosen button is a Settings key.
struct ControlSlot
{
    std::string_view slot;            ///< "scoreboard", "sprint", "eject"
    std::string_view key;             ///< the Settings key holding the button id
    std::string_view label;           ///< shown by the settings panel
    std::string_view default_button;  ///< the button id without a setting
};

/// One controller button a slot can be bound to.
struct ControlButton
{
    std::string_view id;       ///< "l_stick", ..., "none"
    std::string_view tracker;  ///< the controller's tracker name; empty for "none"
    std::string_view action;   ///< the controller action; empty for "none"
    std::string_view label;    ///< shown by the settings panel
};

/// Maps three action slots to controller buttons. Static members only; it holds no state, so a binding is
/// read from Settings on every call and a changed binding acts at once.
///
/// Bindings are not exclusive: one button may serve several slots, and nothing checks a binding against the
/// fixed uses of the same button elsewhere (wrist menu toggle, scope zoom, launcher ammunition); every user
/// of a button acts on it. An id that is not in the button table, and "none", never match nor count as held.
class ControlsMap
{
public:
    ControlsMap() = delete;

    static constexpr std::string_view SLOT_SCOREBOARD = "scoreboard";
    static constexpr std::string_view SLOT_SPRINT = "sprint";
    static constexpr std::string_view SLOT_EJECT = "eject";
    static constexpr std::string_view NONE = "none";
    static constexpr std::string_view TRACKER_LEFT = "left_hand";
    static constexpr std::string_view TRACKER_RIGHT = "right_hand";

    /// The slots in the order the settings panel lists them.
    static constexpr std::array<ControlSlot, 3> SLOTS{{
        {SLOT_SCOREBOARD, "controls/scoreboard", "Scoreboard (halten)", "r_stick"},
        {SLOT_SPRINT, "controls/sprint", "Sprint (halten)", "l_stick"},
        {SLOT_EJECT, "controls/eject", "Magazin auswerfen", "r_b"},
    }};

    /// The buttons in the list order `ORDER`. On the left controller "ax_button" is X and "by_button" Y, on
    /// the right one A and B; "primary_click" is the thumbstick's click.
    static constexpr std::array<ControlButton, 7> BUTTONS{{
        {"l_stick", TRACKER_LEFT, "primary_click", "Linker Stick-Klick"},
        {"r_stick", TRACKER_RIGHT, "primary_click", "Rechter Stick-Klick"},
        {"l_x", TRACKER_LEFT, "ax_button", "X (links)"},
        {"l_y", TRACKER_LEFT, "by_button", "Y (links)"},
        {"r_a", TRACKER_RIGHT, "ax_button", "A (rechts)"},
        {"r_b", TRACKER_RIGHT, "by_button", "B (rechts)"},
        {NONE, "", "", "Nicht belegt"},
    }};

    /// The button ids in list order.
    static constexpr std::array<std::string_view, 7> ORDER{"l_stick", "r_stick", "l_x", "l_y",
                                                           "r_a",     "r_b",     NONE};

    /// The slot's settings key; "" for a name that is none of the three slots.
    [[nodiscard]] static std::string_view key_of(std::string_view slot);
    /// The slot's default button id; "" for a name that is none of the three slots.
    [[nodiscard]] static std::string_view default_of(std::string_view slot);
    /// [id, label] of all seven buttons in `ORDER`, for the settings panel's choice lists.
    [[nodiscard]] static std::vector<std::pair<std::string, std::string>> options();
    /// The slot's current button id: the text Settings holds for the slot's key when `settings` is the
    /// settings service and that text is one of the seven ids, else the slot's default. The view points into
    /// the static button table (nothing is allocated; readers call this every frame).
    [[nodiscard]] static std::string_view binding(const engine::Node* settings, std::string_view slot);
    /// The id's tracker; empty for "none" and ids not in the table.
    [[nodiscard]] static std::string_view tracker_of(std::string_view id);
    /// The id's action; empty for "none" and ids not in the table.
    [[nodiscard]] static std::string_view action_of(std::string_view id);
    /// Whether a button event of the controller `tracker` and `action` is this binding.
    [[nodiscard]] static bool matches(std::string_view id, std::string_view tracker, std::string_view action);
    /// Whether the bound button is held now: on `left` when the id's tracker is "left_hand", else on `right`;
    /// false when that controller is null.
    [[nodiscard]] static bool is_down(std::string_view id, const engine::XRController3D* left,
                                      const engine::XRController3D* right);

private:
    /// The bindable button of this id, or null for "none" and ids not in the table.
    [[nodiscard]] static const ControlButton* _bindable(std::string_view id);
    [[nodiscard]] static const ControlSlot* _slot(std::string_view slot);
};

}  // namespace game
