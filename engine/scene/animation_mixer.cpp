// AnimationLibrary and PoseMixer: channel resolution, sampling, blending and applying poses.
#include "engine/scene/animation_mixer.h"

#include "engine/core/log.h"
#include "engine/core/node.h"
#include "engine/scene/node_3d.h"
#include "engine/scene/skeleton_3d.h"

#include <algorithm>

namespace engine {

// --- AnimationLibrary ---

void AnimationLibrary::add_clip(std::string_view name, AnimationClipRef clip)
{
    // The version also rises when a clip is replaced under its old name, because PoseMixer keys
    // its track maps by clip pointer and has to drop them when a name leads to another clip.
    ++_version;
    for (auto& [n, c] : _clips)
    {
        if (n == name)
        {
            c = std::move(clip);
            return;
        }
    }
    // Reached only when no entry had this name, so names stay unique and the lookups can stop at
    // their first match.
    _clips.emplace_back(std::string(name), std::move(clip));
}

bool AnimationLibrary::remove_clip(std::string_view name)
{
    const auto it =
        std::find_if(_clips.begin(), _clips.end(), [&](const auto& e) { return e.first == name; });
    // A failed removal leaves the version alone, so mixers keep their resolved channels.
    if (it == _clips.end())
    {
        return false;
    }
    _clips.erase(it);
    ++_version;
    return true;
}

// Hands out a bare pointer for use on the spot; get_clip() returns the reference itself for
// callers that keep the clip.
const AnimationClip* AnimationLibrary::find(std::string_view name) const
{
    for (const auto& [n, c] : _clips)
    {
        if (n == name)
        {
            return c.get();
        }
    }
    return nullptr;
}

AnimationClipRef AnimationLibrary::get_clip(std::string_view name) const
{
    for (const auto& [n, c] : _clips)
    {
        if (n == name)
        {
            return c;
        }
    }
    return nullptr;
}

std::vector<std::string> AnimationLibrary::clip_names() const
{
    std::vector<std::string> out;
    out.reserve(_clips.size());
    for (const auto& entry : _clips)
    {
        out.push_back(entry.first);
    }
    return out;
}

// --- PoseMixer ---

void PoseMixer::prepare(Node* root, const AnimationLibrary& library)
{
    const ObjectId root_id = root != nullptr ? root->object_id() : NULL_OBJECT_ID;
    // The address is compared as well as the version, since two libraries can have the same
    // version number.
    bool stale = root_id != _root || &library != _library || library.version() != _library_version;
    if (!stale)
    {
        for (const Channel& c : _channels)
        {
            // A bone channel fills only its skeleton reference and a node channel only its node
            // reference, so the bone index decides which one to test. The unused one is null even
            // while the target is alive.
            if ((c.bone >= 0 ? static_cast<Object*>(c.skeleton.get()) : c.node.get()) == nullptr)
            {
                stale = true;
                break;
            }
        }
    }
    if (stale)
    {
        _rebuild(root, library);
    }
}

// Only records the new root and library and empties the caches; _track_channels() fills them again
// as clips are sampled. The track maps hold indices into _channels, so both must be cleared
// together. A pose filled before this has to go through reset_pose() again.
void PoseMixer::_rebuild(Node* root, const AnimationLibrary& library)
{
    _root = root != nullptr ? root->object_id() : NULL_OBJECT_ID;
    _root_node = root;
    _library = &library;
    _library_version = library.version();
    _channels.clear();
    _track_map.clear();
}

// Resolves a clip's tracks on first use and caches the result. With three tracks of which the
// second has no target, the map of the first clip can be {0, -1, 1}. Failures are cached too,
// which keeps the warning from repeating every frame.
const std::vector<int>& PoseMixer::_track_channels(const AnimationClip& clip)
{
    auto it = _track_map.find(&clip);
    if (it != _track_map.end())
    {
        return it->second;
    }
    std::vector<int> map(static_cast<size_t>(clip.track_count()), -1);
    // _root_node is a plain pointer, so it is used only if its id still leads to the same object;
    // a root freed since prepare() then counts as null.
    Node* root = _root_node != nullptr && object_from_id(_root) == _root_node ? _root_node : nullptr;
    for (int i = 0; i < clip.track_count(); ++i)
    {
        const AnimationTrack& track = clip.track(i);
        if (root == nullptr)
        {
            continue;
        }
        const std::string_view node_path = track.node_path();
        Node* target = node_path.empty() || node_path == "." ? root : root->get_node(node_path);
        Channel channel;
        channel.type = track.type;
        const std::string_view bone_name = track.bone_name();
        if (!bone_name.empty())
        {
            auto* skeleton = dynamic_cast<Skeleton3D*>(target);
            channel.bone = skeleton != nullptr ? skeleton->find_bone(bone_name) : -1;
            // Covers both failures: a target that is missing or no skeleton, and a skeleton
            // without this bone.
            if (channel.bone < 0)
            {
                log_warning(_owner + ": Ziel der Spur fehlt: " + track.path);
                continue;
            }
            channel.skeleton = skeleton;
            const Transform3D rest = skeleton->get_bone_rest(channel.bone);
            // One vector serves position and scale. Rotation channels get the origin as well, but
            // apply() never reads it for them.
            channel.base_vector = track.type == TrackType::SCALE ? rest.basis.get_scale() : rest.origin;
            channel.base_rotation = rest.basis.get_rotation_quaternion();
        }
        else
        {
            auto* node = dynamic_cast<Node3D*>(target);
            if (node == nullptr)
            {
                log_warning(_owner + ": Ziel der Spur fehlt: " + track.path);
                continue;
            }
            channel.node = node;
            // The node's value at this moment becomes the base, so after a rebuild it is whatever
            // the node holds then.
            channel.base_vector = track.type == TrackType::SCALE ? node->scale() : node->position();
            channel.base_rotation = node->quaternion();
        }
        // Tracks of other clips on the same target and property share the channel.
        int found = -1;
        for (size_t c = 0; c < _channels.size(); ++c)
        {
            const Channel& other = _channels[c];
            // The type is part of the match, so position and rotation of the same bone get
            // separate channels.
            if (other.type == channel.type && other.bone == channel.bone &&
                other.skeleton == channel.skeleton && other.node == channel.node)
            {
                found = static_cast<int>(c);
                break;
            }
        }
        if (found < 0)
        {
            // Between rebuilds channels are only appended, so cached indices stay valid and a
            // shorter pose can be extended at its end.
            _channels.push_back(channel);
            found = static_cast<int>(_channels.size()) - 1;
        }
        map[static_cast<size_t>(i)] = found;
    }
    // References to unordered_map values survive later insertions, so the returned map stays valid
    // until _rebuild() clears the cache.
    return _track_map.emplace(&clip, std::move(map)).first->second;
}

void PoseMixer::reset_pose(AnimationPose& pose) const
{
    const size_t n = _channels.size();
    pose.vectors.resize(n);
    pose.rotations.resize(n);
    pose.touched.assign(n, 0);
    for (size_t i = 0; i < n; ++i)
    {
        pose.vectors[i] = _channels[i].base_vector;
        pose.rotations[i] = _channels[i].base_rotation;
    }
}

void PoseMixer::sample(const AnimationClip& clip, double time, AnimationPose& pose)
{
    // Must come before the size check, because resolving the clip can append channels that the
    // pose has no slots for yet.
    const std::vector<int>& map = _track_channels(clip);
    if (pose.touched.size() < _channels.size())
    {
        // Channels resolved by this clip for the first time: extend the pose with their bases.
        for (size_t i = pose.touched.size(); i < _channels.size(); ++i)
        {
            pose.vectors.push_back(_channels[i].base_vector);
            pose.rotations.push_back(_channels[i].base_rotation);
            pose.touched.push_back(0);
        }
    }
    const double t = clip.wrap_time(time);
    for (size_t i = 0; i < map.size(); ++i)
    {
        const int c = map[i];
        if (c < 0)
        {
            continue;
        }
        const size_t slot = static_cast<size_t>(c);
        if (clip.track(static_cast<int>(i)).type == TrackType::ROTATION)
        {
            pose.rotations[slot] = clip.sample_rotation(static_cast<int>(i), t);
        }
        else
        {
            pose.vectors[slot] = clip.sample_vector(static_cast<int>(i), t);
        }
        pose.touched[slot] = 1;
    }
}

// Slots are matched by index, so both poses must come from the same mixer without a rebuild in
// between. A channel only one side wrote blends with the other side's base: x = 4 in a, an
// untouched 0 in b and weight 0.25 give 3.
void PoseMixer::blend(AnimationPose& a, const AnimationPose& b, double weight)
{
    // Channels that b resolved after a was filled: a holds their bases, which b's untouched slots hold too.
    for (size_t i = a.touched.size(); i < b.touched.size(); ++i)
    {
        a.vectors.push_back(b.vectors[i]);
        a.rotations.push_back(b.rotations[i]);
        a.touched.push_back(0);
    }
    // After the extension a is at least as long as b, so this is b's size; further slots in a stay
    // as they are.
    const size_t n = std::min(a.touched.size(), b.touched.size());
    if (weight <= 0.0)
    {
        return;
    }
    const double w = std::min(weight, 1.0);
    for (size_t i = 0; i < n; ++i)
    {
        // Keeps channels that neither pose wrote unmarked, so apply() does not write their bases
        // over the target.
        if (!a.touched[i] && !b.touched[i])
        {
            continue;
        }
        a.vectors[i] = a.vectors[i].lerp(b.vectors[i], w);
        // At full weight b's rotation is copied, so the end of a blend gives exactly that value.
        a.rotations[i] = w >= 1.0 ? b.rotations[i] : a.rotations[i].slerp(b.rotations[i], w);
        a.touched[i] = 1;
    }
}

void PoseMixer::apply(const AnimationPose& pose) const
{
    const size_t n = std::min(pose.touched.size(), _channels.size());
    for (size_t i = 0; i < n; ++i)
    {
        if (!pose.touched[i])
        {
            continue;
        }
        const Channel& c = _channels[i];
        if (c.bone >= 0)
        {
            Skeleton3D* skeleton = c.skeleton.get();
            // Checked for each channel because a target can be freed between prepare() and this
            // write.
            if (skeleton == nullptr)
            {
                continue;
            }
            switch (c.type)
            {
            case TrackType::POSITION:
                skeleton->set_bone_pose_position(c.bone, pose.vectors[i]);
                break;
            case TrackType::ROTATION:
                skeleton->set_bone_pose_rotation(c.bone, pose.rotations[i]);
                break;
            case TrackType::SCALE:
                skeleton->set_bone_pose_scale(c.bone, pose.vectors[i]);
                break;
            }
            continue;
        }
        Node3D* node = c.node.get();
        if (node == nullptr)
        {
            continue;
        }
        switch (c.type)
        {
        case TrackType::POSITION:
            node->set_position(pose.vectors[i]);
            break;
        case TrackType::ROTATION:
            node->set_quaternion(pose.rotations[i]);
            break;
        case TrackType::SCALE:
            node->set_scale(pose.vectors[i]);
            break;
        }
    }
}

}  // namespace engine
