#include "game/voice/voice.h"

namespace game {

Voice::Voice()
{
    set_name(NODE_NAME);
}

void Voice::start_voice(engine::Node* rig)
{
    _rig = engine::ObjectRef<engine::Node>(rig);
    if (_active)
    {
        return;
    }
    _active = true;
    voice_active_changed.emit(true);
}

void Voice::stop_voice()
{
    if (!_active)
    {
        return;
    }
    _active = false;
    voice_active_changed.emit(false);
}

}  // namespace game
