// ClipPlayer: a node that plays clips of its library on the nodes and bones below its root.
#pragma once

#include "engine/core/node.h"
#include "engine/scene/animation_mixer.h"

#include <string>
#include <string_view>

namespace engine {

/// Plays one clip at a time, cross-fading from the previous one, and writes the poses in its per-frame
/// update.
///
/// Track paths are resolved from the root node: `set_root_node`, by default the player's parent.
/// `play(name, blend_s)` starts a clip from 0 (a clip already playing keeps its position); over `blend_s`
/// seconds the pose moves from the previous clip (which keeps advancing) to the new one. A clip that does not
/// loop stops at its end and holds its last pose (`is_playing()` false, `current_clip()` stays its name
/// until stop()). `stop()` ends playback, clears the current clip and leaves the pose as it is.
/// `seek(t, update)` moves the position and, with update, writes the pose at once.
///
/// The playback switch (`set_active(false)`) stops the player from writing any pose, even while a clip
/// "plays"; the clips stay in its library to be sampled by other code.
///
/// Processing turns itself on while a clip plays and the player is active.
class ClipPlayer : public Node
{
public:
    ClipPlayer();
    explicit ClipPlayer(std::string_view name);

    // --- Clips ---

    [[nodiscard]] AnimationLibrary& library() { return _library; }
    [[nodiscard]] const AnimationLibrary& library() const { return _library; }
    void add_clip(std::string_view name, AnimationClipRef clip) { _library.add_clip(name, std::move(clip)); }
    [[nodiscard]] bool has_clip(std::string_view name) const { return _library.has_clip(name); }
    /// The clip, or null.
    [[nodiscard]] AnimationClipRef get_clip(std::string_view name) const { return _library.get_clip(name); }
    [[nodiscard]] std::vector<std::string> clip_names() const { return _library.clip_names(); }

    // --- Root ---

    /// The node track paths start from; null means the parent.
    void set_root_node(Node* root);
    [[nodiscard]] Node* root_node() const;

    // --- Playback ---

    /// Plays `name` with a cross-fade of `blend_s` seconds from what played before. False, with the warning
    /// "ClipPlayer: Clip fehlt: <name>", for an unknown clip (nothing changes then).
    bool play(std::string_view name, double blend_s = 0.0);
    void stop();
    /// Moves the position of the current clip (wrapped or clamped to it); with `update` writes the pose now.
    void seek(double time_s, bool update = true);
    [[nodiscard]] bool is_playing() const { return _playing; }
    /// Name of the clip being played or held, "" after stop().
    [[nodiscard]] const std::string& current_clip() const { return _current; }
    /// Seconds into the current clip.
    [[nodiscard]] double current_position() const { return _position; }
    [[nodiscard]] double current_length() const;
    [[nodiscard]] double speed_scale() const { return _speed_scale; }
    void set_speed_scale(double scale);

    /// The playback switch: while off the player writes no pose.
    void set_active(bool active);
    [[nodiscard]] bool is_active() const { return _active; }

protected:
    void _process(double delta) override;

private:
    void _update_processing();
    void _apply();

    AnimationLibrary _library;
    PoseMixer _mixer{"ClipPlayer"};
    AnimationPose _pose;
    AnimationPose _fade_pose;
    NodeRef _root;
    bool _has_root = false;
    std::string _current;
    double _position = 0.0;
    std::string _previous;  ///< the clip faded out of, "" when no fade runs
    double _previous_position = 0.0;
    double _fade_s = 0.0;
    double _fade_elapsed_s = 0.0;
    double _speed_scale = 1.0;
    bool _playing = false;
    bool _active = true;
};

}  // namespace engine
