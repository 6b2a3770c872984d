// XRCamera3D: the head camera, following the headset's pose.
#pragma once

#include "engine/scene/camera_3d.h"
#include "engine/xr/xr_server.h"

namespace engine {

/// The head camera, a child of the XR origin. Each frame in the POLL stage its local transform becomes the
/// head tracker's pose ("head" / "default") while that is tracked; otherwise it keeps its last transform.
/// It is a normal Camera3D otherwise: as the main view's current camera it is the audio listener and
/// what effects face.
class XRCamera3D : public Camera3D, public XRNodeSync
{
public:
    XRCamera3D() = default;
    explicit XRCamera3D(std::string_view name)
        : Camera3D(name)
    {
    }

    void _xr_sync(XRServer& server) override;

protected:
    void _enter_tree() override;
    void _exit_tree() override;
};

}  // namespace engine
