// PartyAvatar: body and tag made on entering, the tag placed and shown by the camera's distance.
#include "game/net/party_avatar.h"

#include "engine/scene/camera_3d.h"
#include "engine/scene/label_3d.h"
#include "engine/scene/viewport.h"
#include "game/player/player_body.h"

namespace game {

// Makes the member's body and label as child nodes on entering the tree and keeps them in step
// with incoming poses. update_state passes a pose to the body at once and stores the head, which
// _process reads each frame to place the label. Both children are reached through a node reference
// and a cast that may give null, so the users here test for it.
PlayerBody* PartyAvatar::body() const
{
    return dynamic_cast<PlayerBody*>(_body.get());
}

engine::Label3D* PartyAvatar::tag() const
{
    return dynamic_cast<engine::Label3D*>(_tag.get());
}

void PartyAvatar::set_nickname(std::string_view nickname)
{
    _nickname = nickname;
    if (engine::Label3D* label = tag())
    {
        label->set_text(_nickname);
    }
}

void PartyAvatar::_enter_tree()
{
    // Existing children are kept when the node enters the tree again, so no second body or label
    // is made.
    if (_body.get() == nullptr)
    {
        _body = create_child<PlayerBody>(BODY_NAME);
    }
    if (_tag.get() == nullptr)
    {
        auto* label = create_child<engine::Label3D>(TAG_NAME);
        label->set_billboard(engine::StandardMaterial3D::BillboardMode::ENABLED);
        label->set_font_size(TAG_FONT_SIZE);
        label->set_pixel_size(TAG_PIXEL_SIZE);
        label->set_text(_nickname);
        _tag = label;
    }
}

void PartyAvatar::update_state(const engine::Transform3D& head, const engine::Transform3D& left,
                               const engine::Transform3D& right)
{
    _head = head;
    if (PlayerBody* b = body())
    {
        b->update_state(head, left, right, 0.0);
    }
    set_process(true);
}

void PartyAvatar::_process(double /*delta*/)
{
    engine::Label3D* label = tag();
    if (label == nullptr)
    {
        return;
    }
    // Runs ahead of the camera test, so the label follows the head even without a camera.
    label->set_global_position(_head.origin + engine::Vector3{0.0, TAG_HEIGHT, 0.0});
    const engine::Viewport* view = engine::viewport_of(this);
    const engine::Camera3D* camera = view != nullptr ? view->get_camera_3d() : nullptr;
    if (camera == nullptr)
    {
        return;
    }
    // Measured to the head, not to the raised label; exactly 12.0 still shows it.
    label->set_visible(camera->global_transform().origin.distance_to(_head.origin) <= NAME_TAG_DISTANCE);
}

}  // namespace game
