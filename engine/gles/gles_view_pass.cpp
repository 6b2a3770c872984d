// Views: the framebuffers of each view (render scale, MSAA) and the rendering of one view into them.
#include "engine/gles/gles_device_impl.h"

#include <algorithm>
#include <cmath>

namespace engine {

using namespace gles;

// Keeps one set of framebuffers per view id and renders a view into it. render_view gets the set
// from target_for, draws into the multisampled buffer if there is one, else the scaled one, else
// `fbo`, and then copies the colour step by step until it lies in `fbo` at the view's full size.
// The set is rebuilt when size, render size or sample count changes, so GL names read from it hold
// only until then. Both methods issue GL calls and need the device's context to be current.
GlTarget& GlesRenderDevice::Impl::target_for(uint64_t id, Vector2i size, int msaa, double scale)
{
    size = size.max({1, 1}).min({max_size, max_size});
    const double s = std::isfinite(scale) ? std::clamp(scale, 0.1, 2.0) : 1.0;
    // Rounding may reach 0 for a thin view, hence the floor of 1: 1000×1 at scale 0.25 gives
    // 250×1.
    const Vector2i render_size{std::max(1, static_cast<int>(std::lround(size.x * s))),
                               std::max(1, static_cast<int>(std::lround(size.y * s)))};
    // `msaa` is an exponent: 1, 2, 3 ask for 2, 4, 8 samples, and higher values count as 3. With
    // max_samples 4, msaa 3 yields 4.
    const int samples = msaa <= 0 ? 0 : std::min(1 << std::min(msaa, 3), std::max(max_samples, 1));
    GlTarget& t = targets[id];
    if (t.fbo != 0 && t.size == size && t.render_size == render_size && t.samples == samples)
    {
        return t;
    }
    t.release();
    t.size = size;
    t.render_size = render_size;
    t.samples = samples;
    const auto make_color_depth = [](GLuint& fbo, GLuint& color, GLuint& depth, Vector2i sz) {
        glGenFramebuffers(1, &fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glGenTextures(1, &color);
        glBindTexture(GL_TEXTURE_2D, color);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, sz.x, sz.y, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        // The default minifying filter expects mipmaps; with level 0 alone the texture would be
        // incomplete and could not be sampled.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, color, 0);
        glGenRenderbuffers(1, &depth);
        glBindRenderbuffer(GL_RENDERBUFFER, depth);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, sz.x, sz.y);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth);
    };
    make_color_depth(t.fbo, t.color, t.depth, size);
    if (render_size != size)
    {
        make_color_depth(t.scaled_fbo, t.scaled_color, t.scaled_depth, render_size);
    }
    if (samples > 0)
    {
        glGenFramebuffers(1, &t.ms_fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, t.ms_fbo);
        glGenRenderbuffers(1, &t.ms_color);
        glBindRenderbuffer(GL_RENDERBUFFER, t.ms_color);
        // The resolve blit requires equal colour formats on both sides, so this must stay GL_RGBA8
        // like the textures above.
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_RGBA8, render_size.x, render_size.y);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, t.ms_color);
        glGenRenderbuffers(1, &t.ms_depth);
        glBindRenderbuffer(GL_RENDERBUFFER, t.ms_depth);
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_DEPTH_COMPONENT24, render_size.x,
                                         render_size.y);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, t.ms_depth);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return t;
}

// The counters are running totals of the device, so their values on entry are kept and subtracted
// at the end to get this view's share.
void GlesRenderDevice::Impl::render_view(const RenderFrame& frame, const RenderView& view)
{
    const int calls_before = draw_calls;
    const int shadow_before = shadow_draw_calls;
    const int blended_before = blended_draw_calls;
    const int64_t triangles_before = triangles;
    const int maps_before = shadow_maps_rendered;
    const int gathers_before = gathers;
    GlTarget& t = target_for(view.viewport_id, view.size, view.msaa, view.main ? view.scaling_3d_scale : 1.0);
    t.frame = frame_number;
    const GLuint draw_fbo = t.ms_fbo != 0 ? t.ms_fbo : (t.scaled_fbo != 0 ? t.scaled_fbo : t.fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, draw_fbo);
    const RenderWorld* world = frame.find_world(view.world_id);
    static const RenderWorld EMPTY_WORLD;
    if (world == nullptr)
    {
        world = &EMPTY_WORLD;
    }
    const Vector2i rs = t.render_size;
    if (!view.eyes.empty() || view.camera)
    {
        std::vector<Eye> eyes;
        const int count = static_cast<int>(view.eyes.size());
        for (int e = 0; e < count; ++e)
        {
            const RenderEye& eye = view.eyes[static_cast<size_t>(e)];
            // Eyes lie side by side. Both edges come from the same formula, so strips meet without
            // gap or overlap: 1001 pixels for two eyes give 0–500 and 500–1001, widths 500 and
            // 501.
            const int x0 = rs.x * e / count;
            const int x1 = rs.x * (e + 1) / count;
            eyes.push_back({eye.transform, eye.projection, x0, x1 - x0});
        }
        if (eyes.empty())
        {
            // An empty list here means the view has no eyes, so the enclosing condition guarantees
            // a camera.
            eyes.push_back({view.camera->transform, view.camera->projection, 0, rs.x});
        }
        const uint32_t mask = view.camera ? view.camera->cull_mask : (1u << 20) - 1;
        render_eyes(view, *world, eyes, mask, rs.y);
    }
    else
    {
        glViewport(0, 0, rs.x, rs.y);
        const float a = view.transparent_background ? 0.0f : 1.0f;
        glClearColor(0.0f, 0.0f, 0.0f, a);
        glDepthMask(GL_TRUE);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    if (t.ms_fbo != 0)
    {
        // A multisample resolve may not change the size, so it goes to the buffer of render size;
        // stretching to the view's size is the separate, filtered blit below.
        const GLuint resolve = t.scaled_fbo != 0 ? t.scaled_fbo : t.fbo;
        glBindFramebuffer(GL_READ_FRAMEBUFFER, t.ms_fbo);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, resolve);
        glBlitFramebuffer(0, 0, rs.x, rs.y, 0, 0, rs.x, rs.y, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
    if (t.scaled_fbo != 0)
    {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, t.scaled_fbo);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, t.fbo);
        glBlitFramebuffer(0, 0, rs.x, rs.y, 0, 0, t.size.x, t.size.y, GL_COLOR_BUFFER_BIT, GL_LINEAR);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // Runs once `fbo` holds the full-size picture; earlier, the blits above would overwrite what
    // it puts there.
    compose_layers(frame, view, t);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // Together with the frame number stamped above, this lets main_picture tell a picture of this
    // frame from an old one.
    t.rendered = true;
    GlesRenderDevice::ViewStats vstats;
    vstats.viewport_id = view.viewport_id;
    vstats.name = view.name;
    vstats.main = view.main;
    vstats.draw_calls = draw_calls - calls_before;
    vstats.shadow_draw_calls = shadow_draw_calls - shadow_before;
    vstats.blended_draw_calls = blended_draw_calls - blended_before;
    vstats.triangles = triangles - triangles_before;
    vstats.shadow_maps = shadow_maps_rendered - maps_before;
    vstats.gathers = gathers - gathers_before;
    stats.views.push_back(std::move(vstats));
}

}  // namespace engine
