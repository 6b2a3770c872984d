// Voice: the global voice service (fixed node name `Voice` under the root). So far the session switch that
// match entry and the party use; capture, speakers and the speaking indicator come with the voice work.
#pragma once

#include "engine/core/node.h"
#include "engine/core/object.h"
#include "engine/core/signal.h"

#include <string_view>

namespace game {

class Voice : public engine::Node
{
public:
    static constexpr std::string_view NODE_NAME = "Voice";

    Voice();

    /// Emitted when `voice_active` changes, with the new value.
    engine::Signal<bool> voice_active_changed;

    /// True while the voice session runs: the in-match gate for remote avatars and the own pose.
    [[nodiscard]] bool voice_active() const { return _active; }
    /// Starts the session; `rig` is the node whose XR origin's head camera gives the own position (match
    /// entry passes the hub, the party nothing). Emits nothing when already active.
    void start_voice(engine::Node* rig = nullptr);
    /// No effect while inactive; otherwise ends the session and emits voice_active_changed(false).
    void stop_voice();

private:
    bool _active = false;
    engine::ObjectRef<engine::Node> _rig;
};

}  // namespace game
