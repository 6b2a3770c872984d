// Viewports: the tree's main view and off-screen SubViewports, their worlds and current cameras.
#pragma once

#include "engine/core/node.h"
#include "engine/core/scene_tree.h"
#include "engine/math/transform3d.h"
#include "engine/math/vector2.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace engine {

class Camera3D;
class ViewportTexture;

/// A 3D world: what one set of views draws. The main view has one; a SubViewport shares the world of the
/// view it sits in, or has its own (then nothing outside it shows in it, and it needs its own environment
/// and lights).
class World3D
{
public:
    World3D();
    [[nodiscard]] uint64_t world_id() const { return _id; }

private:
    uint64_t _id;
};

/// What every view has: a size, multisampling, its world and its current camera.
///
/// Cameras: a Camera3D registers with the view it is in (see viewport_of) when it enters the tree. The
/// first camera of a view becomes its current camera, and so does a camera made current; when the current
/// camera leaves or is cleared, the first other camera still registered takes over (or none).
class Viewport
{
public:
    enum class Msaa
    {
        DISABLED = 0,
        X2 = 1,
        X4 = 2,
        X8 = 3,
    };

    Viewport();
    virtual ~Viewport() = default;
    Viewport(const Viewport&) = delete;
    Viewport& operator=(const Viewport&) = delete;

    /// A process-wide number of this view, never reused (the device's key for its target).
    [[nodiscard]] uint64_t viewport_id() const { return _id; }
    /// The current camera, or null.
    [[nodiscard]] Camera3D* get_camera_3d() const;
    /// The cameras registered with this view, in the order they entered.
    [[nodiscard]] std::vector<Camera3D*> cameras() const;

    [[nodiscard]] virtual Vector2i size() const = 0;
    /// width / height (1 for an empty size).
    [[nodiscard]] double aspect() const;
    /// The world this view draws.
    [[nodiscard]] virtual std::shared_ptr<World3D> find_world_3d() const = 0;

    [[nodiscard]] Msaa msaa_3d() const { return _msaa_3d; }
    void set_msaa_3d(Msaa msaa) { _msaa_3d = msaa; }

private:
    friend class Camera3D;
    void _add_camera(Camera3D* camera);
    void _remove_camera(Camera3D* camera);
    void _set_current(Camera3D* camera);
    /// Makes the first other registered camera current, or none.
    void _current_to_next(Camera3D* leaving);

    uint64_t _id;
    Msaa _msaa_3d = Msaa::DISABLED;
    std::vector<ObjectRef<Object>> _cameras;
    ObjectRef<Object> _current;
};

/// One eye of the headset as the XR runtime reports it: its place relative to the head (the current
/// camera) and its field of view as four angles in radians (left and down negative for a centred eye).
struct XREyeView
{
    Transform3D offset;
    double angle_left = -0.785;
    double angle_right = 0.785;
    double angle_up = 0.785;
    double angle_down = -0.785;
};

/// The tree's main view (the window or the headset): `tree.extension<MainViewport>()`. The root of a tree is
/// a plain Node, so these settings live beside it, one set per tree.
class MainViewport : public TreeExtension, public Viewport
{
public:
    enum class VrsMode
    {
        DISABLED = 0,
        TEXTURE = 1,
        XR = 2,  ///< follows the XR runtime's foveation
    };

    explicit MainViewport(SceneTree& tree);

    [[nodiscard]] Vector2i size() const override { return _size; }
    /// Set by the platform when the window or headset target changes (1920 × 1080 until then).
    void set_size(const Vector2i& size);
    [[nodiscard]] std::shared_ptr<World3D> find_world_3d() const override { return _world; }

    /// 3D resolution factor of the view's target (1.0 = full size).
    [[nodiscard]] double scaling_3d_scale() const { return _scaling_3d_scale; }
    void set_scaling_3d_scale(double scale) { _scaling_3d_scale = scale; }
    [[nodiscard]] VrsMode vrs_mode() const { return _vrs_mode; }
    void set_vrs_mode(VrsMode mode) { _vrs_mode = mode; }
    /// True when the view renders to the headset (stereo) instead of the window.
    [[nodiscard]] bool use_xr() const { return _use_xr; }
    void set_use_xr(bool use_xr) { _use_xr = use_xr; }

    /// The headset's eyes for this frame, set by the XR interface, and the size of the picture they share
    /// (eyes side by side, first eye left). While `use_xr` is on and eyes are set, the main view renders
    /// one picture of that size with each eye's camera and projection; otherwise it renders the camera's
    /// single picture at `size()`.
    void set_xr_eyes(const Vector2i& picture_size, std::vector<XREyeView> eyes);
    void clear_xr_eyes() { _xr_eyes.clear(); }
    [[nodiscard]] const std::vector<XREyeView>& xr_eyes() const { return _xr_eyes; }
    [[nodiscard]] Vector2i xr_picture_size() const { return _xr_picture_size; }

private:
    Vector2i _size{1920, 1080};
    std::shared_ptr<World3D> _world;
    double _scaling_3d_scale = 1.0;
    VrsMode _vrs_mode = VrsMode::DISABLED;
    bool _use_xr = false;
    std::vector<XREyeView> _xr_eyes;
    Vector2i _xr_picture_size;
};

/// An off-screen view rendered into a texture (`get_texture()`) that materials can sample.
///
/// Its children are drawn by it: Node3Ds below it are in its world, and its cameras are its own. With
/// `own_world_3d` it has a world of its own; otherwise it draws the world of the view it sits in (a scope
/// looking into the shared world). 2D nodes under it are drawn over its 3D picture by the UI layer.
/// `update_mode` says when it renders; ONCE renders in the next frame and then turns to DISABLED.
class SubViewport : public Node, public Viewport
{
public:
    enum class UpdateMode
    {
        DISABLED = 0,
        ONCE = 1,
        WHEN_VISIBLE = 2,
        WHEN_PARENT_VISIBLE = 3,
        ALWAYS = 4,
    };

    SubViewport();
    explicit SubViewport(std::string_view name);
    ~SubViewport() override;

    [[nodiscard]] Vector2i size() const override { return _size; }
    /// Each side clamped to 1..16384; the texture follows.
    void set_size(const Vector2i& size);
    [[nodiscard]] UpdateMode update_mode() const { return _update_mode; }
    void set_update_mode(UpdateMode mode) { _update_mode = mode; }

    [[nodiscard]] bool own_world_3d() const { return _own_world != nullptr; }
    /// Switching on makes a fresh world; switching off shares the surrounding view's world again.
    void set_own_world_3d(bool own);
    [[nodiscard]] std::shared_ptr<World3D> find_world_3d() const override;

    [[nodiscard]] bool transparent_background() const { return _transparent_bg; }
    void set_transparent_background(bool transparent) { _transparent_bg = transparent; }
    /// Whether a 3D audio listener inside may hear for this view (off: the view is silent).
    [[nodiscard]] bool audio_listener_enable_3d() const { return _audio_listener_3d; }
    void set_audio_listener_enable_3d(bool enable) { _audio_listener_3d = enable; }

    /// The view's picture, shared: the same texture object for the view's whole life.
    [[nodiscard]] const std::shared_ptr<ViewportTexture>& get_texture() const { return _texture; }

private:
    Vector2i _size{512, 512};
    UpdateMode _update_mode = UpdateMode::WHEN_VISIBLE;
    std::shared_ptr<World3D> _own_world;
    bool _transparent_bg = false;
    bool _audio_listener_3d = false;
    std::shared_ptr<ViewportTexture> _texture;
};

/// The view a node draws in: its nearest SubViewport ancestor, else its tree's main view, else null (a node
/// outside any tree).
[[nodiscard]] Viewport* viewport_of(const Node* node);

}  // namespace engine
