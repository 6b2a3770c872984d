// XrTestRuntime: a test's handle on the project's scripted OpenXR runtime.
#pragma once

#include "engine/io/image.h"
#include "engine/math/transform3d.h"
#include "tests/support/xr_test_runtime_state.h"

#include <string>

namespace engine::test {

/// Opens the test runtime library the build made, points the OpenXR loader at its manifest
/// (XR_RUNTIME_JSON) and resets the runtime's script and record. The runtime stays loaded while the handle
/// lives, so the record survives the loader unloading it at xrDestroyInstance. On destruction the loader is
/// pointed at a manifest that does not exist, so later tests find no runtime unless they open one.
class XrTestRuntime
{
public:
    XrTestRuntime();
    ~XrTestRuntime();
    XrTestRuntime(const XrTestRuntime&) = delete;
    XrTestRuntime& operator=(const XrTestRuntime&) = delete;

    /// False (with `error()`) when the library could not be opened.
    [[nodiscard]] bool ok() const { return _state != nullptr; }
    [[nodiscard]] const std::string& error() const { return _error; }
    [[nodiscard]] XrTestRuntimeState& state() { return *_state; }

    /// The manifest the build wrote (absolute path).
    [[nodiscard]] static std::string manifest_path();
    /// Points the loader at a manifest that does not exist: "no runtime on this machine".
    static void use_no_runtime();

    [[nodiscard]] static XrPosef pose(const Transform3D& transform);
    /// The image of submitted frame `index` (from the end when negative) with row 0 at the top; empty when
    /// it was not captured.
    [[nodiscard]] Image frame_image(int index = -1) const;

private:
    void* _library = nullptr;
    XrTestRuntimeState* _state = nullptr;
    std::string _error;
};

}  // namespace engine::test
