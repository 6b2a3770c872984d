// Camera projections and current-camera handling.
#include "engine/scene/camera_3d.h"

#include "engine/scene/viewport.h"

#include <algorithm>

namespace engine {

// Both limits keep the angle inside the open range from 0 to 180 degrees, where a perspective has
// a finite, non-zero height.
void Camera3D::set_fov(double fov_deg)
{
    _fov_deg = std::clamp(fov_deg, 1.0, 179.0);
}

void Camera3D::set_perspective(double fov_deg, double z_near, double z_far)
{
    _projection = ProjectionType::PERSPECTIVE;
    // Goes through the setter for its clamp: an angle of 200 is stored as 179.
    set_fov(fov_deg);
    _near = z_near;
    _far = z_far;
}

void Camera3D::set_frustum(double size, const Vector2& offset, double z_near, double z_far)
{
    _projection = ProjectionType::FRUSTUM;
    _size = size;
    _frustum_offset = offset;
    _near = z_near;
    _far = z_far;
}

// The field of view and the frustum offset keep their values, so a later set_projection() finds
// them unchanged.
void Camera3D::set_orthogonal(double size, double z_near, double z_far)
{
    _projection = ProjectionType::ORTHOGONAL;
    _size = size;
    _near = z_near;
    _far = z_far;
}

bool Camera3D::get_cull_mask_value(int layer) const
{
    // The range test comes first because a shift by a negative count is undefined. Layer 3 tests
    // bit 2, the value 4.
    return layer >= 1 && layer <= 20 && (_cull_mask & (1u << (layer - 1))) != 0;
}

void Camera3D::set_cull_mask_value(int layer, bool value)
{
    // Layers above 20 are ignored too, which keeps the mask within ALL_LAYERS.
    if (layer < 1 || layer > 20)
    {
        return;
    }
    const uint32_t bit = 1u << (layer - 1);
    _cull_mask = value ? (_cull_mask | bit) : (_cull_mask & ~bit);
}

Projection Camera3D::get_projection(double aspect) const
{
    // Written as a negation so that NaN is caught along with zero and negative aspects.
    if (!(aspect > 0.0))
    {
        aspect = 1.0;
    }
    switch (_projection)
    {
    case ProjectionType::PERSPECTIVE:
        return Projection::perspective(_fov_deg, aspect, _near, _far);
    case ProjectionType::ORTHOGONAL:
    {
        // Size 10 at aspect 2 gives a box from -10 to 10 across and -5 to 5 in height.
        const double h = _size * 0.5;
        return Projection::orthographic(-h * aspect, h * aspect, -h, h, _near, _far);
    }
    case ProjectionType::FRUSTUM:
    {
        const double h = _size * 0.5;
        const double w = h * aspect;
        // The offset moves both opposite edges alike, so the rectangle keeps its size: size 2,
        // aspect 1.5 and offset x 0.5 give -1 to 2 across.
        return Projection::frustum(-w + _frustum_offset.x, w + _frustum_offset.x, -h + _frustum_offset.y,
                                   h + _frustum_offset.y, _near, _far);
    }
    }
    return {};
}

Projection Camera3D::get_camera_projection() const
{
    // The registered view is preferred; the search with viewport_of() serves a camera that has not
    // registered with one.
    const Viewport* view = _viewport != nullptr ? _viewport : viewport_of(this);
    return get_projection(view != nullptr ? view->aspect() : 1.0);
}

Vector3 Camera3D::project_to_ndc(const Vector3& world_point) const
{
    const Viewport* view = _viewport != nullptr ? _viewport : viewport_of(this);
    return project_to_ndc(world_point, view != nullptr ? view->aspect() : 1.0);
}

Vector3 Camera3D::project_to_ndc(const Vector3& world_point, double aspect) const
{
    const Vector3 eye = global_transform().affine_inverse().xform(world_point);
    return get_projection(aspect).project(eye);
}

bool Camera3D::is_position_behind(const Vector3& world_point) const
{
    const Vector3 eye = global_transform().affine_inverse().xform(world_point);
    // The camera looks along -Z, so -eye.z is the distance in front of it. With the near plane at
    // 0.05, a point 0.03 ahead already counts as behind.
    return -eye.z < _near;
}

void Camera3D::make_current()
{
    _want_current = true;
    if (_viewport != nullptr)
    {
        _viewport->_set_current(this);
    }
}

void Camera3D::clear_current(bool enable_next)
{
    _want_current = false;
    // If another camera is current, only this camera's own wish is dropped and the view stays as
    // it is.
    if (_viewport == nullptr || _viewport->get_camera_3d() != this)
    {
        return;
    }
    if (enable_next)
    {
        _viewport->_current_to_next(this);
    }
    else
    {
        _viewport->_set_current(nullptr);
    }
}

bool Camera3D::is_current() const
{
    if (_viewport == nullptr)
    {
        // Without a view this reports the wish that ENTER_TREE will act on.
        return _want_current;
    }
    return _viewport->get_camera_3d() == this;
}

void Camera3D::_notification(int what)
{
    Node3D::_notification(what);
    if (what == NOTIFICATION_ENTER_TREE)
    {
        _viewport = viewport_of(this);
        if (_viewport != nullptr)
        {
            // The camera joins the view's list before it asks to become current.
            _viewport->_add_camera(this);
            if (_want_current)
            {
                _viewport->_set_current(this);
            }
        }
    }
    else if (what == NOTIFICATION_EXIT_TREE)
    {
        if (_viewport != nullptr)
        {
            // Remembered across the move so a camera that was current stays so when it comes back.
            _want_current = _viewport->get_camera_3d() == this;
            // The current state has to be read before this call, since afterwards the view no
            // longer has this camera.
            _viewport->_remove_camera(this);
            _viewport = nullptr;
        }
    }
}

}  // namespace engine
