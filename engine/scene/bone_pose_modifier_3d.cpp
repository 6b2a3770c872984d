// BonePoseModifier3D: finding its skeleton.
#include "engine/scene/bone_pose_modifier_3d.h"

#include "engine/scene/skeleton_3d.h"

namespace engine {

Skeleton3D* BonePoseModifier3D::get_skeleton() const
{
    return dynamic_cast<Skeleton3D*>(parent());
}

}  // namespace engine
