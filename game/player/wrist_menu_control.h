// WristMenuControl and WristMenuHost: what libraries below the hub see of the wrist menu and of the hub
// that carries it.
#pragma once

#include "engine/core/signal.h"

#include <string>
#include <string_view>

namespace game {

/// The wrist menu as the rig, the weapon owners, the match entry and the HUD use it. The hub's wrist menu
/// (a node of `game_hub`, the left controller's child `WristMenu`) implements it; users reach it through
/// `WristMenuHost::wrist_menu()` or by a dynamic_cast of the node. Main thread only.
///
/// Re-entrancy: handlers of `open_changed` and `leave_server_requested` may free the menu, so an
/// implementation touches itself after emitting only through a weak handle.
class WristMenuControl
{
public:
    static constexpr std::string_view NODE_NAME = "WristMenu";
    static constexpr std::string_view CONTEXT_HUB = "hub";
    static constexpr std::string_view CONTEXT_MATCH = "match";

    virtual ~WristMenuControl() = default;

    /// Emitted by set_open after `is_open` and the visibility changed, with the new `is_open`.
    engine::Signal<bool> open_changed;
    /// Emitted after the player confirmed leaving the server; the menu has closed itself before.
    engine::Signal<> leave_server_requested;

    /// True while the menu is shown; false at start.
    [[nodiscard]] virtual bool is_open() const = 0;
    /// Shows or hides the menu; no effect when `open` equals `is_open()`, otherwise emits open_changed.
    virtual void set_open(bool open) = 0;
    /// CONTEXT_HUB (at start) or CONTEXT_MATCH: which buttons the main page offers when next built.
    [[nodiscard]] virtual std::string menu_context() const = 0;
    virtual void set_menu_context(std::string_view context) = 0;
};

/// The hub node as the rig sees it: the node handed to `PlayerRig::setup`. The hub implements it.
class WristMenuHost
{
public:
    virtual ~WristMenuHost() = default;

    /// The wrist menu, or null when the hub scene has none (or it is gone). Set during the hub's start-up,
    /// before the rig's setup, and never changed afterwards.
    [[nodiscard]] virtual WristMenuControl* wrist_menu() const = 0;
};

}  // namespace game
