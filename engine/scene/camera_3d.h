// Camera3D: a view into the 3D world with its projection and its place as a view's current camera.
#pragma once

#include "engine/math/projection.h"
#include "engine/math/vector2.h"
#include "engine/scene/node_3d.h"

#include <cstdint>

namespace engine {

class Viewport;

/// A camera looking along its −Z axis.
///
/// Projection: PERSPECTIVE with a vertical field of view `fov` in degrees; ORTHOGONAL with `size` the
/// height of the view box; FRUSTUM, an off-centre perspective whose near-plane rectangle is `size` high and
/// `size` × aspect wide, shifted by `frustum_offset` (metres at the near plane; a mirror's view through its
/// glass). All three keep the height: a wider view shows more at the sides, never less at top and bottom.
///
/// Current camera: inside a tree the camera belongs to the view it is in (`viewport_of`). The first camera
/// of a view, or one made current, is the view's current camera; `current` set before the camera enters a
/// tree takes effect when it enters. See Viewport for what happens when it leaves.
///
/// `cull_mask`: the render layers it draws (20 bits, all by default: 1048575).
class Camera3D : public Node3D
{
public:
    enum class ProjectionType
    {
        PERSPECTIVE = 0,
        ORTHOGONAL = 1,
        FRUSTUM = 2,
    };

    static constexpr uint32_t ALL_LAYERS = (1u << 20) - 1;

    Camera3D() = default;
    explicit Camera3D(std::string_view name)
        : Node3D(name)
    {
    }

    [[nodiscard]] ProjectionType projection() const { return _projection; }
    void set_projection(ProjectionType projection) { _projection = projection; }
    [[nodiscard]] double fov() const { return _fov_deg; }
    /// Vertical field of view in degrees, clamped to 1..179.
    void set_fov(double fov_deg);
    [[nodiscard]] double size() const { return _size; }
    void set_size(double size) { _size = size; }
    [[nodiscard]] Vector2 frustum_offset() const { return _frustum_offset; }
    void set_frustum_offset(const Vector2& offset) { _frustum_offset = offset; }
    [[nodiscard]] double near() const { return _near; }
    void set_near(double near) { _near = near; }
    [[nodiscard]] double far() const { return _far; }
    void set_far(double far) { _far = far; }
    /// Sets PERSPECTIVE with these values.
    void set_perspective(double fov_deg, double z_near, double z_far);
    /// Sets FRUSTUM with these values.
    void set_frustum(double size, const Vector2& offset, double z_near, double z_far);
    /// Sets ORTHOGONAL with these values.
    void set_orthogonal(double size, double z_near, double z_far);

    [[nodiscard]] uint32_t cull_mask() const { return _cull_mask; }
    /// Only the low 20 bits are kept.
    void set_cull_mask(uint32_t mask) { _cull_mask = mask & ALL_LAYERS; }
    [[nodiscard]] bool get_cull_mask_value(int layer) const;
    /// Layer numbers 1..20.
    void set_cull_mask_value(int layer, bool value);

    /// The projection for a view of this aspect (width / height).
    [[nodiscard]] Projection get_projection(double aspect) const;
    /// The projection for the view the camera is in (aspect 1 outside a tree).
    [[nodiscard]] Projection get_camera_projection() const;
    /// A world point in normalised device coordinates of this camera's view (x right, y up, z −1 at the
    /// near plane); check is_position_behind first, a point behind the eye gives meaningless values.
    [[nodiscard]] Vector3 project_to_ndc(const Vector3& world_point) const;
    [[nodiscard]] Vector3 project_to_ndc(const Vector3& world_point, double aspect) const;
    /// True when the point lies behind the camera's near plane.
    [[nodiscard]] bool is_position_behind(const Vector3& world_point) const;

    /// Makes this the current camera of its view (now, or when it enters a tree).
    void make_current();
    /// Stops being current; with `enable_next` the view's first other camera takes over, else none is.
    void clear_current(bool enable_next = true);
    [[nodiscard]] bool is_current() const;
    void set_current(bool current) { current ? make_current() : clear_current(); }
    /// The view the camera is registered with while in a tree, else null.
    [[nodiscard]] Viewport* viewport() const { return _viewport; }

protected:
    void _notification(int what) override;

private:
    ProjectionType _projection = ProjectionType::PERSPECTIVE;
    double _fov_deg = 75.0;
    double _size = 1.0;
    Vector2 _frustum_offset;
    double _near = 0.05;
    double _far = 4000.0;
    uint32_t _cull_mask = ALL_LAYERS;
    bool _want_current = false;
    Viewport* _viewport = nullptr;
};

}  // namespace engine
