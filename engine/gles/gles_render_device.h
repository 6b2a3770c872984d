// GlesRenderDevice: the OpenGL ES 3.0 renderer behind the RenderDevice interface.
#pragma once

#include "engine/io/image.h"
#include "engine/render/render_device.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

class Font;
class GlesContext;

/// Draws every RenderFrame with GLES 3.0 and GLSL ES 3.00 (the headset's GPU class): every view into a
/// framebuffer object of its own (multisampled when the view asks for MSAA, then resolved), off-screen views
/// first so their pictures can be sampled by the main view, then the main view, which a window context
/// shows. See docs/architecture.md ("engine/gles") for what is drawn and how.
///
/// All GL work happens inside draw_frame and the read-backs, with the device's context made current.
class GlesRenderDevice : public RenderDevice
{
public:
    struct CreateResult
    {
        bool ok = false;
        std::string message;  ///< German reason, when not ok
        std::shared_ptr<GlesRenderDevice> device;
    };

    /// A device on an off-screen EGL context (tests, screenshots, CI).
    static CreateResult create_offscreen();
    /// A device on the given context (a window's); fails when its shaders do not build.
    static CreateResult create(std::unique_ptr<GlesContext> context);

    ~GlesRenderDevice() override;
    GlesRenderDevice(const GlesRenderDevice&) = delete;
    GlesRenderDevice& operator=(const GlesRenderDevice&) = delete;

    /// The share of a directional light's light on open ground that bounces back onto faces turned from the
    /// sky: a face with normal n gets light colour × energy × max(toward-light.y, 0) × GROUND_BOUNCE ×
    /// (1 − n.y) / 2 on top of the ambient light (nothing facing up, half of it for a wall).
    static constexpr double GROUND_BOUNCE = 0.5;

    [[nodiscard]] std::string_view name() const override { return "gles3"; }
    [[nodiscard]] bool is_available() const override { return true; }
    void draw_frame(const RenderFrame& frame) override;

    /// The last picture of a view (by viewport id; the main view's too) as RGBA8, row 0 at the top, not
    /// mirrored. Empty when the view has not rendered.
    [[nodiscard]] Image read_view(uint64_t viewport_id);
    /// The main view's last picture.
    [[nodiscard]] Image read_main();
    /// The GL framebuffer holding the main view's picture of the last frame, and its size; framebuffer 0
    /// when the last frame drew no main view. For the XR swapchain copy (gles_xr_binding.h).
    struct GlPicture
    {
        uint32_t framebuffer = 0;
        Vector2i size;
    };
    [[nodiscard]] GlPicture main_picture() const;
    /// The picture of a UI page after its embedded views were drawn onto it (empty when unknown).
    [[nodiscard]] Image read_canvas(uint64_t node_id);

    /// The font 3D labels are drawn in (the UI toolkit's; the package's regular face). Without one labels
    /// are not drawn.
    void set_label_font(std::shared_ptr<Font> font);

    /// The side of the shadow maps in texels (2048 unless set). A size the GPU cannot allocate draws no
    /// shadows, with one warning, until another size is set.
    void set_shadow_map_size(int texels);
    /// Waits until the GPU has finished every command given so far (benchmarks).
    void finish();
    /// Draw calls issued by the last frame (every view, sky, layers and blits included).
    [[nodiscard]] int draw_calls() const;

    /// What one view drew in the last frame (both eyes of a stereo view together).
    struct ViewStats
    {
        uint64_t viewport_id = 0;
        std::string name;  ///< the SubViewport's node name, "" for the main view
        bool main = false;
        int draw_calls = 0;          ///< all its calls: shadow map, sky, geometry, see-through list, layers
        int shadow_draw_calls = 0;   ///< of those, the shadow map's casters
        int blended_draw_calls = 0;  ///< of those, the see-through list's
        int64_t triangles = 0;       ///< triangles drawn by the view's calls, every instance counted
        int shadow_maps = 0;         ///< times the view rendered its world's shadow map
        int gathers = 0;             ///< times the view's draw lists were gathered and culled
    };
    /// The last frame's figures, per view in drawing order, and in all (the pages' embedded views included).
    struct FrameStats
    {
        std::vector<ViewStats> views;
        int draw_calls = 0;
        int64_t triangles = 0;
        int shadow_maps = 0;
        /// Main-thread CPU time spent inside the GL draw calls themselves (where a software rasteriser
        /// shades vertices), measured only while `set_time_draw_calls(true)`; 0 otherwise.
        double draw_call_cpu_ms = 0.0;

        /// The view of that viewport id (the main view: `main_view()`), or null.
        [[nodiscard]] const ViewStats* view(uint64_t viewport_id) const;
        [[nodiscard]] const ViewStats* main_view() const;
    };
    [[nodiscard]] const FrameStats& frame_stats() const;
    /// Times the calling thread's CPU inside every GL draw call into `FrameStats::draw_call_cpu_ms` (two
    /// clock reads per call; off by default, for benchmarks that split the driver's share from ours).
    void set_time_draw_calls(bool on);
    /// The anisotropic filtering of mipmapped textures drawn with linear filtering: the most the device
    /// offers, up to 8×, except on a software rasteriser (llvmpipe and the like), where it costs many times a
    /// whole frame and starts at 1 (off).
    [[nodiscard]] float anisotropy() const;
    /// Asks for a level, clamped to 1 … `offered_anisotropy()`.
    void set_anisotropy(float level);
    /// The most the device offers (up to 8×); 1 without the extension.
    [[nodiscard]] float offered_anisotropy() const;
    /// The context this device draws with.
    [[nodiscard]] GlesContext& context();

private:
    struct Impl;
    explicit GlesRenderDevice(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> _impl;
};

}  // namespace engine
