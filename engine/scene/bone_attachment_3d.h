// BoneAttachment3D: a 3D node that follows one bone of its parent skeleton.
#pragma once

#include "engine/scene/node_3d.h"

#include <string>
#include <string_view>

namespace engine {

class Skeleton3D;

/// Placed as a direct child of a Skeleton3D, it takes the named bone's global pose as its local transform,
/// so whatever hangs below it moves with the bone. It follows when it enters the tree, when the bone is
/// renamed with set_bone_name, and at the end of every frame in which the skeleton's pose changed. Under any
/// other parent, or with a bone name the skeleton lacks, it warns once and keeps its transform.
class BoneAttachment3D : public Node3D
{
public:
    BoneAttachment3D() = default;
    explicit BoneAttachment3D(std::string_view name, std::string_view bone_name = {})
        : Node3D(name)
        , _bone_name(bone_name)
    {
    }

    [[nodiscard]] const std::string& bone_name() const { return _bone_name; }
    void set_bone_name(std::string_view bone_name);
    /// The bone's index in the parent skeleton, or -1.
    [[nodiscard]] int bone_index() const;
    /// Moves to the bone's current pose now (otherwise that happens at the end of the frame).
    void follow_now();

protected:
    void _notification(int what) override;

private:
    friend class Skeleton3D;
    void _follow(const Skeleton3D& skeleton);
    [[nodiscard]] Skeleton3D* _skeleton() const;

    std::string _bone_name;
    bool _warned = false;
};

}  // namespace engine
