// Clip libraries and the pose mixer that the clip player and the animation graph share.
#pragma once

#include "engine/core/object.h"
#include "engine/scene/animation_clip.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace engine {

class Node;
class Node3D;
class Skeleton3D;

/// Clips by name, in the order they were added. Adding under a taken name replaces that clip in place.
class AnimationLibrary
{
public:
    void add_clip(std::string_view name, AnimationClipRef clip);
    bool remove_clip(std::string_view name);
    [[nodiscard]] bool has_clip(std::string_view name) const { return find(name) != nullptr; }
    /// The clip, or null.
    [[nodiscard]] const AnimationClip* find(std::string_view name) const;
    [[nodiscard]] AnimationClipRef get_clip(std::string_view name) const;
    [[nodiscard]] std::vector<std::string> clip_names() const;
    [[nodiscard]] int size() const { return static_cast<int>(_clips.size()); }
    /// Grows with every change, so users can tell when their cached lookups are stale.
    [[nodiscard]] uint64_t version() const { return _version; }

private:
    std::vector<std::pair<std::string, AnimationClipRef>> _clips;
    uint64_t _version = 1;
};

/// The values of all channels of one evaluation: one slot per resolved channel, and whether any clip wrote
/// it.
struct AnimationPose
{
    std::vector<Vector3> vectors;       ///< position or scale, by channel
    std::vector<Quaternion> rotations;  ///< rotation, by channel
    std::vector<uint8_t> touched;       ///< 1 when a clip wrote the channel
};

/// Resolves clip tracks against a root node and writes blended poses to the targets.
///
/// A channel is one animated property of one target: a bone's position, rotation or scale, or a 3D node's.
/// Tracks of different clips with the same target and type share a channel. Channels are resolved once and
/// again when the library or the root changes or a target is freed; an unresolvable track path is warned
/// about once (`<owner>: Ziel der Spur fehlt: <path>`) and skipped.
///
/// Blending fills a channel a clip does not write with the target's base: the rest for bones, the value the
/// node had when the channel was resolved for 3D nodes. Only channels some clip wrote are applied.
class PoseMixer
{
public:
    explicit PoseMixer(std::string owner_name)
        : _owner(std::move(owner_name))
    {
    }

    /// Makes the channels current for `root` and `library`; cheap when nothing changed.
    void prepare(Node* root, const AnimationLibrary& library);
    [[nodiscard]] int channel_count() const { return static_cast<int>(_channels.size()); }

    /// Sets `pose` to the base values with nothing touched.
    void reset_pose(AnimationPose& pose) const;
    /// Writes `clip`'s tracks sampled at `time` into `pose` (touching their channels).
    void sample(const AnimationClip& clip, double time, AnimationPose& pose);
    /// a = a blended toward b by weight (0 keeps a, 1 gives b), per channel; touched channels are the union.
    static void blend(AnimationPose& a, const AnimationPose& b, double weight);
    /// Writes every touched channel to its target (skipping targets that are gone).
    void apply(const AnimationPose& pose) const;

private:
    struct Channel
    {
        ObjectRef<Skeleton3D> skeleton;
        ObjectRef<Node3D> node;
        int bone = -1;
        TrackType type = TrackType::POSITION;
        Vector3 base_vector;
        Quaternion base_rotation;
    };

    void _rebuild(Node* root, const AnimationLibrary& library);
    [[nodiscard]] const std::vector<int>& _track_channels(const AnimationClip& clip);

    std::string _owner;
    ObjectId _root = NULL_OBJECT_ID;
    uint64_t _library_version = 0;
    const AnimationLibrary* _library = nullptr;
    Node* _root_node = nullptr;
    std::vector<Channel> _channels;
    /// Track index -> channel index (-1 when unresolved), per clip object.
    std::unordered_map<const AnimationClip*, std::vector<int>> _track_map;
};

}  // namespace engine
