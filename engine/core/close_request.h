// CloseRequest: the platform's request to close the program (the desktop window's close button), announced
// before the tree quits.
#pragma once

#include "engine/core/scene_tree.h"
#include "engine/core/signal.h"

namespace engine {

/// Per-tree notice of a close request (`CloseRequest::of(tree)`). The window's event pump calls
/// `request_close` instead of quitting the tree directly, so services can end what they run (a voice
/// session, a connection's last message) while the tree is still whole. `close_requested` is emitted once
/// per run, at the first request; later requests only quit again (the first exit code wins in any case).
class CloseRequest : public TreeExtension
{
public:
    explicit CloseRequest(SceneTree& tree)
        : _tree(tree)
    {
    }
    [[nodiscard]] static CloseRequest& of(SceneTree& tree) { return tree.extension<CloseRequest>(); }

    /// Emitted at the first close request, before the tree is asked to quit. A listener may free itself.
    Signal<> close_requested;

    /// Emits close_requested the first time, then `SceneTree::quit(code)`.
    void request_close(int code = 0)
    {
        if (!_requested)
        {
            _requested = true;
            close_requested.emit();
        }
        _tree.quit(code);
    }
    /// True once a close was requested.
    [[nodiscard]] bool is_requested() const { return _requested; }

private:
    SceneTree& _tree;
    bool _requested = false;
};

}  // namespace engine
