// AnimationClip: a named set of keyed position, rotation and scale tracks with a length and a loop flag.
#pragma once

#include "engine/math/quaternion.h"
#include "engine/math/vector3.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

enum class TrackType
{
    POSITION = 0,
    ROTATION = 1,
    SCALE = 2,
};

enum class TrackInterpolation
{
    NEAREST = 0,  ///< the value of the last key at or before the time
    LINEAR = 1,   ///< lerp for positions and scales, slerp for rotations
};

/// One keyed channel. The path names the target relative to the animated root: "Skeleton:Hips" is the bone
/// Hips of the skeleton node at "Skeleton"; a path without ':' names a 3D node, whose own position, rotation
/// or scale the track moves. Keys are sorted by time; `vectors` holds position and scale keys, `rotations`
/// the rotation keys, one per time.
struct AnimationTrack
{
    TrackType type = TrackType::POSITION;
    std::string path;
    TrackInterpolation interpolation = TrackInterpolation::LINEAR;
    std::vector<double> times;
    std::vector<Vector3> vectors;
    std::vector<Quaternion> rotations;

    /// The part before the last ':' ("Skeleton"), or the whole path when it has none.
    [[nodiscard]] std::string_view node_path() const;
    /// The part after the last ':' ("Hips"), or "" when the path names a node.
    [[nodiscard]] std::string_view bone_name() const;
};

/// A clip: tracks, a length in seconds and whether it loops. Clips are shared (std::shared_ptr) between the
/// players and graphs that use them and are not changed while they play.
///
/// Sampling at time t: a looping clip wraps t into [0, length), a non-looping one clamps it to [0, length].
/// Before the first key a track gives its first key, after the last key its last key. A track without keys
/// gives its default (zero position, identity rotation, unit scale).
class AnimationClip
{
public:
    explicit AnimationClip(std::string name = {}, double length = 1.0, bool loop = false);

    [[nodiscard]] const std::string& name() const { return _name; }
    void set_name(std::string name) { _name = std::move(name); }
    [[nodiscard]] double length() const { return _length; }
    /// Negative and non-finite lengths become 0.
    void set_length(double length_s);
    [[nodiscard]] bool loop() const { return _loop; }
    void set_loop(bool loop) { _loop = loop; }

    /// Adds an empty track and returns its index.
    int add_track(TrackType type, std::string path,
                  TrackInterpolation interpolation = TrackInterpolation::LINEAR);
    /// Adds a complete track; keys must be sorted and match the type (else -1, nothing added).
    int add_track(AnimationTrack track);
    [[nodiscard]] int track_count() const { return static_cast<int>(_tracks.size()); }
    [[nodiscard]] const AnimationTrack& track(int index) const { return _tracks[static_cast<size_t>(index)]; }
    [[nodiscard]] const std::vector<AnimationTrack>& tracks() const { return _tracks; }
    /// The track with this exact path and type, or -1.
    [[nodiscard]] int find_track(std::string_view path, TrackType type) const;

    /// Inserts a key at its place in time order (a key at the same time is replaced). Ignored when `track`
    /// is out of range or of the other kind.
    void insert_vector_key(int track, double time, const Vector3& value);
    void insert_rotation_key(int track, double time, const Quaternion& value);

    /// The clip time for a playback time (wrapped or clamped, see the class comment).
    [[nodiscard]] double wrap_time(double time) const;
    /// Samples a position or scale track at clip time `time` (already wrapped or not: it is wrapped here).
    [[nodiscard]] Vector3 sample_vector(int track, double time) const;
    /// Samples a rotation track (unit quaternion).
    [[nodiscard]] Quaternion sample_rotation(int track, double time) const;

private:
    /// The key interval holding t: keys i and i + 1 with the weight between them.
    struct Span
    {
        size_t from = 0;
        size_t to = 0;
        double weight = 0.0;
    };
    [[nodiscard]] Span _span(const AnimationTrack& track, double time) const;

    std::string _name;
    double _length = 1.0;
    bool _loop = false;
    std::vector<AnimationTrack> _tracks;
};

using AnimationClipRef = std::shared_ptr<const AnimationClip>;

}  // namespace engine
