// XrTestRuntime: opening the runtime library and reading its record.
#include "tests/support/xr_test_runtime.h"

#include "engine/math/quaternion.h"

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>

namespace engine::test {

// Connects a test to the scripted runtime and reads back its record. The constructor points the
// loader at the manifest, opens the library and keeps a pointer to the state that lives inside it;
// a failed step leaves that pointer null and a text in `_error`. Callers therefore check `ok()`
// before `state()`, which dereferences the pointer, while `frame_image()` tests for null itself.
XrTestRuntime::XrTestRuntime()
{
    ::setenv("XR_RUNTIME_JSON", VT_XR_TEST_RUNTIME_JSON, 1);
    _library = ::dlopen(VT_XR_TEST_RUNTIME_LIB, RTLD_NOW | RTLD_LOCAL);
    if (_library == nullptr)
    {
        const char* why = ::dlerror();
        _error = why != nullptr ? why : "dlopen";
        return;
    }
    using StateFn = XrTestRuntimeState* (*)();
    auto fn = reinterpret_cast<StateFn>(::dlsym(_library, "vt_xr_test_runtime_state"));
    if (fn == nullptr)
    {
        // `_library` is already set here, so the destructor still closes it.
        _error = "vt_xr_test_runtime_state fehlt";
        return;
    }
    _state = fn();
    _state->reset();
}

XrTestRuntime::~XrTestRuntime()
{
    use_no_runtime();
    if (_library != nullptr)
    {
        ::dlclose(_library);
    }
}

std::string XrTestRuntime::manifest_path()
{
    return VT_XR_TEST_RUNTIME_JSON;
}

void XrTestRuntime::use_no_runtime()
{
    ::setenv("XR_RUNTIME_JSON", "/nonexistent/veltrane_no_runtime.json", 1);
}

XrPosef XrTestRuntime::pose(const Transform3D& transform)
{
    const Quaternion q = Quaternion::from_basis(transform.basis);
    return {
        {static_cast<float>(q.x), static_cast<float>(q.y), static_cast<float>(q.z), static_cast<float>(q.w)},
        {static_cast<float>(transform.origin.x), static_cast<float>(transform.origin.y),
         static_cast<float>(transform.origin.z)}};
}

Image XrTestRuntime::frame_image(int index) const
{
    if (_state == nullptr)
    {
        return {};
    }
    const auto& frames = _state->frames;
    const int n = static_cast<int>(frames.size());
    // With 3 frames, -1 becomes 2 and -3 becomes 0; -4 becomes -1 and gives an empty image,
    // because the range check runs before the element is read.
    const int i = index < 0 ? n + index : index;
    if (i < 0 || i >= n || frames[static_cast<size_t>(i)].rgba.empty())
    {
        return {};
    }
    const XrTestFrame& f = frames[static_cast<size_t>(i)];
    const size_t row = static_cast<size_t>(f.image_width) * 4;
    std::vector<uint8_t> flipped(f.rgba.size());
    // Rows are copied in reverse order: in a 256-row image, output row 0 comes from recorded row
    // 255.
    for (int y = 0; y < f.image_height; ++y)
    {
        std::memcpy(&flipped[static_cast<size_t>(y) * row],
                    &f.rgba[static_cast<size_t>(f.image_height - 1 - y) * row], row);
    }
    return Image::from_data(f.image_width, f.image_height, Image::Format::RGBA8, std::move(flipped));
}

}  // namespace engine::test
