// Voice: the session flag and its change signal.
#include "game/voice/voice.h"

namespace game {

Voice::Voice()
{
    set_name(NODE_NAME);
}

void Voice::start_voice(engine::Node* rig)
{
    _rig = rig;
    if (_voice_active)
    {
        return;
    }
    _voice_active = true;
    voice_active_changed.emit(true);
}

void Voice::stop_voice()
{
    if (!_voice_active)
    {
        return;
    }
    _voice_active = false;
    _rig = nullptr;
    voice_active_changed.emit(false);
}

}  // namespace game
