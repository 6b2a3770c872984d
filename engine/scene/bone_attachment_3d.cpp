// BoneAttachment3D: registration with the parent skeleton and following the bone's pose.
#include "engine/scene/bone_attachment_3d.h"

#include "engine/core/log.h"
#include "engine/scene/skeleton_3d.h"

namespace engine {

// Looks the skeleton up anew on each call instead of storing it, so no pointer can outlive a
// change of parent. The result is null without a parent or under another kind of node.
Skeleton3D* BoneAttachment3D::_skeleton() const
{
    return dynamic_cast<Skeleton3D*>(parent());
}

void BoneAttachment3D::set_bone_name(std::string_view bone_name)
{
    // The flag is shared by both warnings of this class; clearing it lets a new name that is also
    // missing be reported once.
    _bone_name = bone_name;
    _warned = false;
    follow_now();
}

int BoneAttachment3D::bone_index() const
{
    const Skeleton3D* skeleton = _skeleton();
    return skeleton != nullptr ? skeleton->find_bone(_bone_name) : -1;
}

void BoneAttachment3D::follow_now()
{
    if (const Skeleton3D* skeleton = _skeleton())
    {
        _follow(*skeleton);
    }
}

void BoneAttachment3D::_follow(const Skeleton3D& skeleton)
{
    // Searching by name each time means no bone index has to be kept in step with the skeleton.
    const int bone = skeleton.find_bone(_bone_name);
    if (bone < 0)
    {
        // An empty name means no bone was chosen, so it stays silent.
        if (!_warned && !_bone_name.empty())
        {
            _warned = true;
            log_warning("BoneAttachment3D: Knochen '" + _bone_name + "' fehlt im Skelett '" +
                        skeleton.name() + "'");
        }
        return;
    }
    set_transform(skeleton.get_bone_global_pose(bone));
}

void BoneAttachment3D::_notification(int what)
{
    Node3D::_notification(what);
    if (what == NOTIFICATION_ENTER_TREE)
    {
        Skeleton3D* skeleton = _skeleton();
        if (skeleton == nullptr)
        {
            if (!_warned)
            {
                _warned = true;
                log_warning("BoneAttachment3D: '" + name() + "' hängt nicht direkt an einem Skelett");
            }
            return;
        }
        skeleton->_register_attachment(this);
        _follow(*skeleton);
    }
    else if (what == NOTIFICATION_EXIT_TREE)
    {
        // Relies on parent() still returning the skeleton during this notification.
        if (Skeleton3D* skeleton = _skeleton())
        {
            skeleton->_unregister_attachment(this);
        }
    }
}

}  // namespace engine
