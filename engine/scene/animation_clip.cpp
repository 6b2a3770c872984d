// AnimationClip: key insertion, time wrapping and interpolated sampling.
#include "engine/scene/animation_clip.h"

#include <algorithm>
#include <cmath>

namespace engine {

// Stores keyed tracks and samples them at a playback time. Keys enter singly through the insert
// methods or as a complete track; both ways keep times sorted and parallel to the value list of
// the track's type, which sampling relies on. The sample methods check the index, type and
// presence of keys, then _span wraps the time and picks two keys and a weight for lerp or slerp.
std::string_view AnimationTrack::node_path() const
{
    // Splits at the last colon, so "A:B:Hips" gives "A:B" here and "Hips" in bone_name. The view
    // points into path and is valid only while path is unchanged.
    const size_t colon = path.rfind(':');
    return colon == std::string::npos ? std::string_view(path) : std::string_view(path).substr(0, colon);
}

std::string_view AnimationTrack::bone_name() const
{
    const size_t colon = path.rfind(':');
    return colon == std::string::npos ? std::string_view() : std::string_view(path).substr(colon + 1);
}

AnimationClip::AnimationClip(std::string name, double length, bool loop)
    : _name(std::move(name))
    , _loop(loop)
{
    set_length(length);
}

void AnimationClip::set_length(double length_s)
{
    // Keys beyond the length stay in their tracks, and sampling still blends towards them.
    _length = std::isfinite(length_s) && length_s > 0.0 ? length_s : 0.0;
}

int AnimationClip::add_track(TrackType type, std::string path, TrackInterpolation interpolation)
{
    AnimationTrack track;
    track.type = type;
    track.path = std::move(path);
    track.interpolation = interpolation;
    _tracks.push_back(std::move(track));
    return track_count() - 1;
}

int AnimationClip::add_track(AnimationTrack track)
{
    const size_t values = track.type == TrackType::ROTATION ? track.rotations.size() : track.vectors.size();
    const size_t others = track.type == TrackType::ROTATION ? track.vectors.size() : track.rotations.size();
    // The list of the other kind must be empty. Equal neighbouring times pass the sort test.
    if (values != track.times.size() || others != 0 ||
        !std::is_sorted(track.times.begin(), track.times.end()))
    {
        return -1;
    }
    _tracks.push_back(std::move(track));
    return track_count() - 1;
}

int AnimationClip::find_track(std::string_view path, TrackType type) const
{
    // Paths may repeat, since add_track does not compare them; the first match wins.
    for (size_t i = 0; i < _tracks.size(); ++i)
    {
        if (_tracks[i].type == type && _tracks[i].path == path)
        {
            return static_cast<int>(i);
        }
    }
    return -1;
}

void AnimationClip::insert_vector_key(int track, double time, const Vector3& value)
{
    if (track < 0 || track >= track_count() ||
        _tracks[static_cast<size_t>(track)].type == TrackType::ROTATION)
    {
        return;
    }
    AnimationTrack& t = _tracks[static_cast<size_t>(track)];
    const auto it = std::lower_bound(t.times.begin(), t.times.end(), time);
    // Kept as a number because inserting into times invalidates the iterator, and the value must
    // go to the same position. With keys at 0, 1 and 2, time 1.5 gets index 2.
    const auto index = it - t.times.begin();
    if (it != t.times.end() && *it == time)
    {
        t.vectors[static_cast<size_t>(index)] = value;
        return;
    }
    t.times.insert(it, time);
    t.vectors.insert(t.vectors.begin() + index, value);
}

void AnimationClip::insert_rotation_key(int track, double time, const Quaternion& value)
{
    if (track < 0 || track >= track_count() ||
        _tracks[static_cast<size_t>(track)].type != TrackType::ROTATION)
    {
        return;
    }
    AnimationTrack& t = _tracks[static_cast<size_t>(track)];
    const auto it = std::lower_bound(t.times.begin(), t.times.end(), time);
    const auto index = it - t.times.begin();
    if (it != t.times.end() && *it == time)
    {
        // Normalised on both paths so that slerp works on unit quaternions.
        t.rotations[static_cast<size_t>(index)] = value.normalized();
        return;
    }
    t.times.insert(it, time);
    t.rotations.insert(t.rotations.begin() + index, value.normalized());
}

double AnimationClip::wrap_time(double time) const
{
    if (!std::isfinite(time))
    {
        return 0.0;
    }
    if (_loop && _length > 0.0)
    {
        double t = std::fmod(time, _length);
        // fmod keeps the sign of time: with length 2, -0.5 stays -0.5 and becomes 1.5 here. A tiny
        // negative value can round up to the length itself, which the return turns into 0.
        if (t < 0.0)
        {
            t += _length;
        }
        return t >= _length ? 0.0 : t;
    }
    return std::clamp(time, 0.0, _length);
}

AnimationClip::Span AnimationClip::_span(const AnimationTrack& track, double time) const
{
    const std::vector<double>& times = track.times;
    const double t = wrap_time(time);
    // Needs at least one key, which the callers check. A looping clip holds its last key until the
    // wrap and does not blend into the first.
    if (t <= times.front())
    {
        return {0, 0, 0.0};
    }
    if (t >= times.back())
    {
        return {times.size() - 1, times.size() - 1, 0.0};
    }
    // The first key after t; keys are sorted, so the one before it is at or before t.
    const size_t to = static_cast<size_t>(std::upper_bound(times.begin(), times.end(), t) - times.begin());
    // t is strictly between the first and last key, so both indices are valid. Keys at 0, 1 and 3
    // with t = 1.5 give from 1, to 2 and weight 0.25.
    const size_t from = to - 1;
    if (track.interpolation == TrackInterpolation::NEAREST)
    {
        return {from, from, 0.0};
    }
    const double gap = times[to] - times[from];
    return {from, to, gap > 0.0 ? (t - times[from]) / gap : 0.0};
}

Vector3 AnimationClip::sample_vector(int track, double time) const
{
    if (track < 0 || track >= track_count())
    {
        return {};
    }
    const AnimationTrack& t = _tracks[static_cast<size_t>(track)];
    if (t.type == TrackType::ROTATION || t.times.empty())
    {
        // A scale track without keys must give 1, as zero would collapse the target.
        return t.type == TrackType::SCALE ? Vector3{1.0, 1.0, 1.0} : Vector3{};
    }
    const Span s = _span(t, time);
    return t.vectors[s.from].lerp(t.vectors[s.to], s.weight);
}

Quaternion AnimationClip::sample_rotation(int track, double time) const
{
    if (track < 0 || track >= track_count())
    {
        return Quaternion::IDENTITY;
    }
    const AnimationTrack& t = _tracks[static_cast<size_t>(track)];
    if (t.type != TrackType::ROTATION || t.times.empty())
    {
        return Quaternion::IDENTITY;
    }
    const Span s = _span(t, time);
    // With a single key, slerp is skipped and the stored rotation is returned exactly.
    return s.from == s.to ? t.rotations[s.from] : t.rotations[s.from].slerp(t.rotations[s.to], s.weight);
}

}  // namespace engine
