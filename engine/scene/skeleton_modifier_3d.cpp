// SkeletonModifier3D: finding its skeleton.
#include "engine/scene/skeleton_modifier_3d.h"

#include "engine/scene/skeleton_3d.h"

namespace engine {

Skeleton3D* SkeletonModifier3D::get_skeleton() const
{
    return dynamic_cast<Skeleton3D*>(parent());
}

}  // namespace engine
