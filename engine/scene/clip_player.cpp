// ClipPlayer: playback state, cross-fades and the per-frame pose write.
#include "engine/scene/clip_player.h"

#include "engine/core/log.h"

#include <algorithm>
#include <cmath>

namespace engine {

ClipPlayer::ClipPlayer()
    : Node("ClipPlayer")
{
}

ClipPlayer::ClipPlayer(std::string_view name)
    : Node(name)
{
}

void ClipPlayer::set_root_node(Node* root)
{
    _root = NodeRef(root);
    _has_root = root != nullptr;
}

Node* ClipPlayer::root_node() const
{
    // The flag decides, not the reference, so a root that was set and has since been freed does
    // not turn into the parent.
    return _has_root ? _root.get() : parent();
}

bool ClipPlayer::play(std::string_view name, double blend_s)
{
    const AnimationClip* clip = _library.find(name);
    if (clip == nullptr)
    {
        log_warning("ClipPlayer: Clip fehlt: " + std::string(name));
        return false;
    }
    // The position and a running fade stay untouched here, and blend_s is ignored. A clip that is
    // merely held at its end does not match and starts again from 0.
    if (_playing && _current == name)
    {
        return true;
    }
    // A fade needs a different clip to come from, so after stop() the new clip starts at full
    // weight. The test for a positive length also keeps _apply() from dividing by zero.
    const bool fade = std::isfinite(blend_s) && blend_s > 0.0 && !_current.empty() && _current != name;
    if (fade)
    {
        _previous = _current;
        _previous_position = _position;
        _fade_s = blend_s;
        _fade_elapsed_s = 0.0;
    }
    else
    {
        _previous.clear();
    }
    _current = name;
    _position = 0.0;
    _playing = true;
    _update_processing();
    return true;
}

void ClipPlayer::stop()
{
    _playing = false;
    _current.clear();
    _previous.clear();
    _position = 0.0;
    _update_processing();
}

void ClipPlayer::seek(double time_s, bool update)
{
    const AnimationClip* clip = _library.find(_current);
    if (clip == nullptr)
    {
        return;
    }
    _position = clip->wrap_time(time_s);
    if (update)
    {
        _apply();
    }
}

double ClipPlayer::current_length() const
{
    const AnimationClip* clip = _library.find(_current);
    return clip != nullptr ? clip->length() : 0.0;
}

void ClipPlayer::set_speed_scale(double scale)
{
    // Negative scales are kept and play backwards; 0 freezes the clip while it still counts as
    // playing.
    _speed_scale = std::isfinite(scale) ? scale : 1.0;
}

void ClipPlayer::set_active(bool active)
{
    _active = active;
    _update_processing();
}

void ClipPlayer::_update_processing()
{
    // Switching the player off also halts the position, which continues from the same place when
    // it is switched on again.
    set_process(_active && _playing);
}

void ClipPlayer::_process(double delta)
{
    if (!_active || !_playing)
    {
        _update_processing();
        return;
    }
    const AnimationClip* clip = _library.find(_current);
    // The clip can be removed from the library while it plays.
    if (clip == nullptr)
    {
        stop();
        return;
    }
    const double step = delta * _speed_scale;
    const double raw = _position + step;
    // At length 1.0, position 0.9 and step 0.2, raw is 1.1, so the clip ends at 1.0. The step test
    // keeps a clip at position 0 from ending when time or speed is zero.
    if (!clip->loop() && (raw >= clip->length() || raw <= 0.0) && step != 0.0)
    {
        // A clip that does not loop holds its end (or its start when played backwards).
        _position = std::clamp(raw, 0.0, clip->length());
        _playing = false;
    }
    else
    {
        _position = clip->wrap_time(raw);
    }
    if (!_previous.empty())
    {
        const AnimationClip* previous = _library.find(_previous);
        _previous_position = previous != nullptr ? previous->wrap_time(_previous_position + step) : 0.0;
        // The fade counts plain delta, not the scaled step, so it lasts the requested seconds at
        // any speed.
        _fade_elapsed_s += delta;
        if (previous == nullptr || _fade_elapsed_s >= _fade_s)
        {
            _previous.clear();
        }
    }
    // Runs even if the clip has just ended, so the final pose is written before processing turns
    // off.
    _apply();
    _update_processing();
}

void ClipPlayer::_apply()
{
    // Tests only _active, not _playing, so that seek() and the last frame of a clip can still
    // write.
    if (!_active)
    {
        return;
    }
    const AnimationClip* clip = _library.find(_current);
    if (clip == nullptr)
    {
        return;
    }
    // Has to precede reset_pose(), which sizes the pose by the mixer's current channels.
    _mixer.prepare(root_node(), _library);
    _mixer.reset_pose(_pose);
    const AnimationClip* previous = _previous.empty() ? nullptr : _library.find(_previous);
    if (previous != nullptr)
    {
        _mixer.sample(*previous, _previous_position, _pose);
        // Reset after the previous clip was sampled, so this pose includes the channels that clip
        // resolved.
        _mixer.reset_pose(_fade_pose);
        _mixer.sample(*clip, _position, _fade_pose);
        // The weight is the finished share of the fade: 0.125 of 0.5 seconds gives 0.25.
        PoseMixer::blend(_pose, _fade_pose, _fade_elapsed_s / _fade_s);
    }
    else
    {
        _mixer.sample(*clip, _position, _pose);
    }
    _mixer.apply(_pose);
}

}  // namespace engine
