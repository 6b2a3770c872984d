#include "game/hub/wrist_menu.h"

#include "engine/core/object.h"

namespace game {

WristMenu::WristMenu()
{
    set_name(NODE_NAME);
    set_visible(false);
}

void WristMenu::set_open(bool open)
{
    if (open == _open)
    {
        return;
    }
    _open = open;
    set_visible(open);
    open_changed.emit(open);
}

}  // namespace game
