// PartyAvatar: the body of another party member, posed from the poses the master relays, with a name tag.
#pragma once

#include "engine/core/object.h"
#include "engine/math/transform3d.h"
#include "engine/scene/node_3d.h"

#include <string>
#include <string_view>

namespace engine {
class Label3D;
}

namespace game {

class PlayerBody;

/// One other party member in the scene: a node "Avatar_<peer id>" under `PartyAvatars`, holding the remote
/// `PlayerBody` "Body" and the nickname tag "Tag" (a camera-facing 3D label, 48 px at 0.002 m per pixel).
/// The node itself never moves: the relayed transforms are world transforms, and posing from them is the
/// body's work. The tag floats 0.35 m above the head and shows only within NAME_TAG_DISTANCE of the current
/// camera (with no camera its visibility stays as it was).
class PartyAvatar : public engine::Node3D
{
public:
    static constexpr double NAME_TAG_DISTANCE = 12.0;
    static constexpr double TAG_HEIGHT = 0.35;
    static constexpr int TAG_FONT_SIZE = 48;
    static constexpr double TAG_PIXEL_SIZE = 0.002;
    static constexpr std::string_view BODY_NAME = "Body";
    static constexpr std::string_view TAG_NAME = "Tag";

    [[nodiscard]] const std::string& nickname() const { return _nickname; }
    /// Also sets the tag's text.
    void set_nickname(std::string_view nickname);

    /// Remembers the head and poses the body as a remote body (ground 0); turns the per-frame step on.
    void update_state(const engine::Transform3D& head, const engine::Transform3D& left,
                      const engine::Transform3D& right);
    /// The position of the last head pose (the origin before the first).
    [[nodiscard]] engine::Vector3 head_origin() const { return _head.origin; }

    [[nodiscard]] PlayerBody* body() const;
    [[nodiscard]] engine::Label3D* tag() const;

protected:
    void _enter_tree() override;
    void _process(double delta) override;

private:
    std::string _nickname;
    engine::Transform3D _head;
    engine::NodeRef _body;
    engine::NodeRef _tag;
};

}  // namespace game
