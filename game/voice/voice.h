// Voice: the global voice service (the voice session's gate, start and stop).
#pragma once

#include "engine/core/node.h"
#include "engine/core/signal.h"

#include <string_view>

namespace game {

/// The global voice service, reached by the fixed node name `Voice` directly under the root. `voice_active`
/// is the in-match gate for remote avatars and for sending the own pose; the party service opens it on every
/// accepted lobby state and closes it on leaving.
///
/// So far only the session gate: microphone capture, sending, the speakers and the speaking indicator are not
/// built yet, so starting and stopping only switch the flag and report it.
class Voice : public engine::Node
{
public:
    static constexpr std::string_view NODE_NAME = "Voice";

    Voice();

    /// Emitted when voice_active changes: true by start_voice, false by stop_voice.
    engine::Signal<bool> voice_active_changed;

    [[nodiscard]] bool voice_active() const { return _voice_active; }

    /// Starts the voice session; `rig` is the node under which the head camera gives the own position (null:
    /// none). Emits voice_active_changed(true) when it was off; nothing again while active.
    void start_voice(engine::Node* rig = nullptr);
    /// Ends the voice session: no effect while inactive, else voice_active_changed(false).
    void stop_voice();

private:
    bool _voice_active = false;
    engine::NodeRef _rig;
};

}  // namespace game
