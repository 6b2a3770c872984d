// HubMirror: the mirror on the lobby platform, showing the player's own full body with the hub behind it.
#pragma once

#include "engine/core/object.h"
#include "engine/math/vector2.h"
#include "engine/math/vector3.h"
#include "engine/scene/node_3d.h"

#include <cstdint>
#include <string_view>

namespace engine {
class Camera3D;
class SubViewport;
}  // namespace engine

namespace game {

class PlayerBody;

/// A 1.4 × 2.1 m mirror whose screen's bottom edge lies on the node's origin, facing the node's +Z. It
/// renders only while the head camera looks at its front from close enough: then its off-screen view
/// "MirrorView" renders the shared world every `UPDATE_EVERY` frames from the viewer mirrored in the mirror
/// plane, through an off-centre frustum whose near rectangle is the screen itself, and the avatar
/// "MirrorBody" (a `PlayerBody` under the XR origin, on `MIRROR_ONLY_BIT` alone) shows and poses itself.
/// Off, the view does not render and the avatar is hidden and stopped.
///
/// Set-up: the hub makes it as "Mirror" under "SpawnPlatform" at (3.3, 0, 0), turned −90° about the
/// vertical axis, and calls `setup(origin)` with the XR origin. Without an origin it renders without an
/// avatar. The avatar is built at the first activation only. Main thread only.
class HubMirror : public engine::Node3D
{
public:
    static constexpr double WIDTH = 1.4;
    static constexpr double HEIGHT = 2.1;
    static constexpr engine::Vector2i TEX_SIZE_NEAR{1280, 1920};
    static constexpr engine::Vector2i TEX_SIZE_FAR{640, 960};
    static constexpr double NEAR_TIER_BELOW = 3.5;
    static constexpr double FAR_TIER_ABOVE = 4.5;
    static constexpr uint32_t MIRROR_ONLY_BIT = 1u << 18;
    static constexpr uint32_t CAMERA_MASK = ((1u << 20) - 1) & ~(1u << 17);
    static constexpr double FAR_CLIP = 120.0;
    static constexpr int UPDATE_EVERY = 2;
    static constexpr double MIN_DISTANCE = 0.25;
    static constexpr double MAX_DISTANCE = 8.0;
    static constexpr double VIEW_COS = 0.25;
    static constexpr double MIN_NEAR = 0.05;
    static constexpr double FRAME_MARGIN = 0.14;
    static constexpr double FRAME_DEPTH = 0.05;
    static constexpr engine::Vector3 SCREEN_CENTRE{0.0, HEIGHT / 2.0, 0.0};

    static constexpr std::string_view NODE_VIEW = "MirrorView";
    static constexpr std::string_view NODE_CAMERA = "MirrorCamera";
    static constexpr std::string_view NODE_SCREEN = "Screen";
    static constexpr std::string_view NODE_FRAME = "Frame";
    static constexpr std::string_view NODE_BODY = "MirrorBody";

    explicit HubMirror(std::string_view name = "Mirror");

    /// The XR origin under which the avatar is made.
    void setup(engine::Node3D* origin);
    /// Places the mirror camera for a viewer at that world position: mirrored in the mirror plane, looking
    /// out of the mirror, with the frustum through the screen and the near plane on the mirror plane.
    void update_mirror_camera(const engine::Vector3& viewer_pos);

    [[nodiscard]] bool active() const { return _active; }
    [[nodiscard]] engine::SubViewport* view() const { return _view.get(); }
    [[nodiscard]] engine::Camera3D* mirror_camera() const { return _camera.get(); }
    [[nodiscard]] PlayerBody* avatar() const;
    /// How many pictures the mirror asked its view for so far.
    [[nodiscard]] int renders() const { return _renders; }

protected:
    void _ready() override;
    void _process(double delta) override;

private:
    void _build();
    void _switch(bool on);
    void _choose_size(double d);

    engine::ObjectRef<engine::Node3D> _origin;
    engine::ObjectRef<engine::SubViewport> _view;
    engine::ObjectRef<engine::Camera3D> _camera;
    engine::ObjectRef<PlayerBody> _avatar;
    bool _active = false;
    bool _first_frame = false;
    int _frame = 0;
    int _renders = 0;
};

}  // namespace game
