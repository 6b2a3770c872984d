// WristMenu: the wrist menu under the left controller, so far its open state and context; its pages,
// pointer and panel come with the hub work.
#pragma once

#include "engine/scene/node_3d.h"
#include "game/player/wrist_menu_control.h"

#include <string>

namespace game {

class WristMenu : public engine::Node3D, public WristMenuControl
{
public:
    WristMenu();

    [[nodiscard]] bool is_open() const override { return _open; }
    void set_open(bool open) override;
    [[nodiscard]] std::string menu_context() const override { return _context; }
    void set_menu_context(std::string_view context) override { _context = context; }

private:
    bool _open = false;
    std::string _context = std::string(CONTEXT_HUB);
};

}  // namespace game
