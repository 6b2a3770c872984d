// GlesRenderDevice: creation and release, the order of a frame's views, the cache sweep and the public
// surface. The passes live in the gles_*_pass.cpp files beside it.
#include "engine/gles/gles_device_impl.h"

#include "engine/gles/gles_context.h"
#include "engine/gles/gles_shaders.h"

#include <GLES2/gl2ext.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <string>

namespace engine {

using namespace gles;

// Sets up and tears down the GL device and runs each frame. create makes the context current and
// calls init, which builds the shared programs, textures, samplers and the particle quad; if that
// fails, release frees what was made. draw_frame resets the counters, renders the views in their
// given order, composes the canvases once, copies the main view to the window if there is one and
// publishes the statistics. Every 60th frame it also calls sweep to drop cache entries no longer
// in use. Public methods here that call GL make the context current first, and the Impl methods
// rely on it.
bool GlesRenderDevice::Impl::init(std::string& message)
{
    const auto build = [&message](Program& p, const std::string& vs, const std::string& fs,
                                  const char* what) {
        const CompileResult r = link_program(vs, fs);
        if (r.program == 0)
        {
            message = std::string("Shader \"") + what + "\" lässt sich nicht bauen: " + r.log;
            return false;
        }
        p.id = r.program;
        return true;
    };
    // The chain stops at the first program that fails, so message names that one.
    if (!build(standard, gles::SURFACE_VERTEX, gles::STANDARD_FRAGMENT, "standard") ||
        !build(sky, gles::SCREEN_VERTEX, gles::SKY_FRAGMENT, "sky") ||
        !build(rect, gles::RECT_VERTEX, gles::RECT_FRAGMENT, "rect") ||
        !build(depth, gles::SURFACE_VERTEX, gles::DEPTH_FRAGMENT, "depth") ||
        !build(depth_plain, gles::SHADOW_VERTEX, gles::DEPTH_FRAGMENT, "depth_plain"))
    {
        return false;
    }
    const uint8_t white_px[4] = {255, 255, 255, 255};
    glGenTextures(1, &white);
    glBindTexture(GL_TEXTURE_2D, white);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white_px);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glGenTextures(1, &white_array);
    glBindTexture(GL_TEXTURE_2D_ARRAY, white_array);
    glTexImage3D(GL_TEXTURE_2D_ARRAY, 0, GL_RGBA8, 1, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white_px);
    glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glGenTextures(1, &bone_tex);
    glBindTexture(GL_TEXTURE_2D, bone_tex);
    // One bone as three RGBA texels, each a row of a 3 × 4 matrix; these rows are the identity.
    const float identity_rows[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, 3, 1, 0, GL_RGBA, GL_FLOAT, identity_rows);
    // A three-texel texture with a single level is incomplete under GL's default mipmapped filter,
    // and 32-bit float texels are not filterable in plain GLES 3, so both filters have to be
    // nearest.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    // The shadow unit always holds a depth texture, so shadow samplers never read a colour one.
    glGenTextures(1, &shadow_dummy);
    glBindTexture(GL_TEXTURE_2D, shadow_dummy);
    // The largest unsigned value means depth 1.0, the far end. With the LEQUAL comparison every
    // reference up to 1 passes, so a lookup in this texture never reports shadow.
    const GLuint far_depth = 0xFFFFFFFFu;
    glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, 1, 1, 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT,
                 &far_depth);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
    glActiveTexture(GL_TEXTURE0 + UNIT_SHADOW);
    glBindTexture(GL_TEXTURE_2D, shadow_dummy);
    // Back to unit 0, so that later texture binds do not replace the one on the shadow unit.
    glActiveTexture(GL_TEXTURE0);
    glGenBuffers(1, &instance_vbo);
    glGenVertexArrays(1, &empty_vao);
    glGenFramebuffers(1, &compose_fbo);
    glGenSamplers(4, samplers.data());
    // Samplers 0 and 1 are nearest and linear without mipmaps, 2 and 3 the same with mipmaps.
    // Magnification has no mipmapped modes, so mags repeats the plain ones. set_anisotropy relies
    // on index 3 being the linear mipmapped one.
    const GLint mins[4] = {GL_NEAREST, GL_LINEAR, GL_NEAREST_MIPMAP_NEAREST, GL_LINEAR_MIPMAP_LINEAR};
    const GLint mags[4] = {GL_NEAREST, GL_LINEAR, GL_NEAREST, GL_LINEAR};
    for (size_t i = 0; i < 4; ++i)
    {
        glSamplerParameteri(samplers[i], GL_TEXTURE_MIN_FILTER, mins[i]);
        glSamplerParameteri(samplers[i], GL_TEXTURE_MAG_FILTER, mags[i]);
        glSamplerParameteri(samplers[i], GL_TEXTURE_WRAP_S, GL_REPEAT);
        glSamplerParameteri(samplers[i], GL_TEXTURE_WRAP_T, GL_REPEAT);
    }
    // Anisotropic filtering where the device offers it, for the mipmapped linear sampler: ground seen at a
    // grazing angle stays sharp instead of smearing into streaks across the view. A software rasteriser
    // offers it too, but there it costs many times the whole frame, so it starts off there.
    offered_anisotropy = 1.0f;
    GLint extension_count = 0;
    glGetIntegerv(GL_NUM_EXTENSIONS, &extension_count);
    for (GLint i = 0; i < extension_count; ++i)
    {
        const auto* name = reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(i)));
        if (name != nullptr && std::strcmp(name, "GL_EXT_texture_filter_anisotropic") == 0)
        {
            GLfloat offered = 1.0f;
            // This query is valid only where the extension exists, hence inside the match. Without
            // it the offer stays at 1, which set_anisotropy takes as not available.
            glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &offered);
            offered_anisotropy = std::clamp(offered, 1.0f, MAX_ANISOTROPY);
        }
    }
    const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    const std::string renderer_name = renderer != nullptr ? renderer : "";
    software_rasteriser = renderer_name.find("llvmpipe") != std::string::npos ||
                          renderer_name.find("softpipe") != std::string::npos ||
                          renderer_name.find("SwiftShader") != std::string::npos;
    // Has to come after the samplers are generated and the offer is known, since it clamps to the
    // offer and writes to sampler 3.
    set_anisotropy(software_rasteriser ? 1.0f : offered_anisotropy);
    glGenSamplers(1, &clamp_sampler);
    glSamplerParameteri(clamp_sampler, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glSamplerParameteri(clamp_sampler, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // Clamping keeps linear filtering at the border from mixing in texels of the opposite edge.
    glSamplerParameteri(clamp_sampler, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glSamplerParameteri(clamp_sampler, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glGetIntegerv(GL_MAX_SAMPLES, &max_samples);
    GLint max_rb = 0;
    GLint max_tex = 0;
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &max_rb);
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_tex);
    // The smaller of the two limits fits renderbuffers and textures alike; the floor of 1 keeps
    // the size usable if a query returns 0.
    max_size = std::max(1, std::min(max_rb, max_tex));

    // The particle quad: 1 × 1 in the XY plane facing +Z, UV (0, 0) at its top left.
    const float quad[4][VERTEX_FLOATS] = {
        {-0.5f, -0.5f, 0, 0, 0, 1, 1, 1, 1, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {0.5f, -0.5f, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {-0.5f, 0.5f, 0, 0, 0, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {0.5f, 0.5f, 0, 0, 0, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    };
    glGenVertexArrays(1, &particle_quad.vao);
    glGenBuffers(1, &particle_quad.vbo);
    glBindVertexArray(particle_quad.vao);
    glBindBuffer(GL_ARRAY_BUFFER, particle_quad.vbo);
    glBufferData(GL_ARRAY_BUFFER, sizeof(quad), quad, GL_STATIC_DRAW);
    const GLsizei stride = VERTEX_FLOATS * sizeof(float);
    // The same attribute layout as in mesh_for, so draw_particles can pass either the quad or a
    // mesh surface to draw_surface. Both places have to change together.
    const int sizes[7] = {3, 3, 4, 2, 2, 4, 4};
    size_t offset = 0;
    for (GLuint a = 0; a < 7; ++a)
    {
        glEnableVertexAttribArray(a);
        glVertexAttribPointer(a, sizes[a], GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(offset));
        offset += static_cast<size_t>(sizes[a]) * sizeof(float);
    }
    glBindVertexArray(0);
    particle_quad.count = 4;
    // Four vertices without indices: the strip forms the triangles 0-1-2 and 2-1-3, both facing
    // +Z.
    particle_quad.mode = GL_TRIANGLE_STRIP;
    // A pending GL error fails the start while message stays empty; create then supplies a general
    // text.
    return glGetError() == GL_NO_ERROR;
}

// Deletes the GL objects but leaves the maps and ids as they are, so nothing may be drawn
// afterwards. It also serves a half-finished init, because GL ignores the name 0 when deleting.
// The context must be current.
void GlesRenderDevice::Impl::release()
{
    for (auto& [id, t] : textures)
    {
        glDeleteTextures(1, &t.id);
    }
    for (auto& [id, t] : canvases)
    {
        glDeleteTextures(1, &t.id);
    }
    for (auto& [id, m] : meshes)
    {
        m.release();
    }
    for (auto& [id, t] : targets)
    {
        t.release();
    }
    for (auto& [id, p] : custom)
    {
        glDeleteProgram(p->id);
    }
    glDeleteProgram(standard.id);
    glDeleteProgram(sky.id);
    glDeleteProgram(rect.id);
    glDeleteProgram(depth.id);
    glDeleteProgram(depth_plain.id);
    for (auto& [id, m] : shadow_maps)
    {
        m.release();
    }
    glDeleteTextures(1, &shadow_dummy);
    const GLuint texs[] = {white, white_array, bone_tex};
    glDeleteTextures(3, texs);
    glDeleteBuffers(1, &instance_vbo);
    glDeleteBuffers(1, &particle_quad.vbo);
    glDeleteVertexArrays(1, &particle_quad.vao);
    glDeleteVertexArrays(1, &empty_vao);
    glDeleteFramebuffers(1, &compose_fbo);
    glDeleteSamplers(4, samplers.data());
    glDeleteSamplers(1, &clamp_sampler);
}

// Runs from draw_frame with the context current. Entries tied to a resource go when that resource
// has died; those tied to a view, emitter or label go by the frame they were last used in. GL
// names are deleted before the entry that holds them is erased, or they would be lost.
void GlesRenderDevice::Impl::sweep()
{
    for (auto it = textures.begin(); it != textures.end();)
    {
        if (it->second.source.expired())
        {
            glDeleteTextures(1, &it->second.id);
            it = textures.erase(it);
        }
        else
        {
            ++it;
        }
    }
    for (auto it = meshes.begin(); it != meshes.end();)
    {
        if (it->second.source.expired())
        {
            it->second.release();
            it = meshes.erase(it);
        }
        else
        {
            ++it;
        }
    }
    for (auto it = custom_sources.begin(); it != custom_sources.end();)
    {
        if (it->second.expired())
        {
            // Program holds no link to its shader, so the walk goes over custom_sources and
            // removes the matching program along with the entry.
            const auto p = custom.find(it->first);
            if (p != custom.end())
            {
                glDeleteProgram(p->second->id);
                custom.erase(p);
            }
            it = custom_sources.erase(it);
        }
        else
        {
            ++it;
        }
    }
    // Views and emitters that were not in the last frames are gone.
    for (auto it = targets.begin(); it != targets.end();)
    {
        // With sweeps every 60 frames, a target last used in frame 100 survives the sweep at 180
        // and goes at 240, as 220 < 240. Adding on the left avoids a subtraction that could fall
        // below zero in the first frames.
        if (it->second.frame + 120 < frame_number)
        {
            it->second.release();
            it = targets.erase(it);
        }
        else
        {
            ++it;
        }
    }
    for (auto it = shadow_maps.begin(); it != shadow_maps.end();)
    {
        if (it->second.frame + 120 < frame_number)
        {
            it->second.release();
            it = shadow_maps.erase(it);
        }
        else
        {
            ++it;
        }
    }
    // An emitter last seen in frame 57 goes at the sweep of frame 60, one seen in 58 stays. Losing
    // the state means that the emitter starts a new cycle if it comes back.
    std::erase_if(emitters, [this](const auto& e) { return e.second.seen_frame + 2 < frame_number; });
    std::erase_if(labels, [this](const auto& e) { return e.second.seen_frame + 2 < frame_number; });
}

GlesRenderDevice::GlesRenderDevice(std::unique_ptr<Impl> impl)
    : _impl(std::move(impl))
{
}

GlesRenderDevice::~GlesRenderDevice()
{
    // GL calls need a current context, so if it cannot be made current the deletions are skipped.
    if (_impl != nullptr && _impl->context != nullptr && _impl->context->make_current())
    {
        _impl->release();
    }
}

GlesRenderDevice::CreateResult GlesRenderDevice::create_offscreen()
{
    GlesContextResult ctx = create_offscreen_context();
    if (!ctx.ok)
    {
        CreateResult r;
        r.message = ctx.message;
        return r;
    }
    return create(std::move(ctx.context));
}

// Takes ownership of the context; on failure it is destroyed and the result holds a message but no
// device. A device that is returned therefore always has a context.
GlesRenderDevice::CreateResult GlesRenderDevice::create(std::unique_ptr<GlesContext> context)
{
    CreateResult r;
    if (context == nullptr || !context->make_current())
    {
        r.message = "kein aktiver GLES-Kontext";
        return r;
    }
    auto impl = std::make_unique<Impl>();
    impl->context = std::move(context);
    if (!impl->init(r.message))
    {
        if (r.message.empty())
        {
            r.message = "GLES-Grundausstattung fehlt";
        }
        // Needed here because only the destructor of GlesRenderDevice calls release, and no device
        // exists yet. It must run before impl and its context go out of scope.
        impl->release();
        return r;
    }
    r.ok = true;
    r.device = std::shared_ptr<GlesRenderDevice>(new GlesRenderDevice(std::move(impl)));
    return r;
}

void GlesRenderDevice::draw_frame(const RenderFrame& frame)
{
    Impl& s = *_impl;
    if (!s.context->make_current())
    {
        return;
    }
    // Counted before any drawing, since particles, targets and caches compare their stamps with
    // this number. A frame dropped for lack of a context does not count.
    ++s.frame_number;
    s.time_s = frame.time_s;
    s.draw_calls = 0;
    s.triangles = 0;
    s.shadow_draw_calls = 0;
    s.blended_draw_calls = 0;
    s.shadow_maps_rendered = 0;
    s.gathers = 0;
    s.draw_cpu_ns = 0;
    s.stats = FrameStats{};
    bool composed = false;
    for (const RenderView& view : frame.views)
    {
        if (view.main)
        {
            s.main_id = view.viewport_id;
        }
        // Canvases are composed right before the first main view, so views listed earlier are
        // rendered ahead of them. The flag keeps a second main view from composing again, and a
        // frame without one composes after the loop.
        if (view.main && !composed)
        {
            s.compose_canvases(frame);
            composed = true;
        }
        s.render_view(frame, view);
    }
    if (!composed)
    {
        s.compose_canvases(frame);
    }
    if (s.context->has_window())
    {
        if (const RenderView* main = frame.main_view(); main != nullptr)
        {
            const GlTarget& t = s.targets[main->viewport_id];
            const Vector2i ws = s.context->drawable_size();
            glBindFramebuffer(GL_READ_FRAMEBUFFER, t.fbo);
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
            // The picture is stretched to the window's drawable size, so the view may have been
            // rendered at another resolution. Framebuffer 0 is the window.
            glBlitFramebuffer(0, 0, t.size.x, t.size.y, 0, 0, ws.x, ws.y, GL_COLOR_BUFFER_BIT, GL_LINEAR);
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
        }
        s.context->present();
    }
    // Placed after the views and the blit, so no reference into the caches is still in use when
    // entries are erased.
    if (s.frame_number % 60 == 0)
    {
        s.sweep();
    }
    s.frame_draw_calls = s.draw_calls;
    s.stats.draw_calls = s.draw_calls;
    s.stats.triangles = s.triangles;
    s.stats.shadow_maps = s.shadow_maps_rendered;
    // Nanoseconds to milliseconds: 2,500,000 becomes 2.5.
    s.stats.draw_call_cpu_ms = static_cast<double>(s.draw_cpu_ns) * 1e-6;
    // Published only once complete, so frame_stats shows the last finished frame. The moved-from
    // stats are set anew at the start of the next one.
    s.last_stats = std::move(s.stats);
}

void GlesRenderDevice::set_label_font(std::shared_ptr<Font> font)
{
    _impl->label_font = std::move(font);
    // Ensures that no entry made with the former font stays in the cache.
    _impl->labels.clear();
}

// The old maps are freed at once, and later ones can be made at the new size. Clearing
// shadows_failed gives shadows another try after an earlier failure. If the context cannot be made
// current, the old size stays in force.
void GlesRenderDevice::set_shadow_map_size(int texels)
{
    Impl& s = *_impl;
    if (!s.context->make_current())
    {
        return;
    }
    for (auto& [id, m] : s.shadow_maps)
    {
        m.release();
    }
    s.shadow_maps.clear();
    s.shadow_map_size = texels;
    s.shadows_failed = false;
}

// Blocks until GL has completed all commands issued so far.
void GlesRenderDevice::finish()
{
    if (_impl->context->make_current())
    {
        glFinish();
    }
}

void GlesRenderDevice::Impl::set_anisotropy(float level)
{
    // With an offer of 8, a request for 16 gives 8 and 0.5 gives 1; NaN and infinity also give 1.
    anisotropy = std::isfinite(level) ? std::clamp(level, 1.0f, offered_anisotropy) : 1.0f;
    // Without the extension the parameter is unknown to GL and setting it would raise an error.
    if (offered_anisotropy > 1.0f)
    {
        glSamplerParameterf(samplers[3], GL_TEXTURE_MAX_ANISOTROPY_EXT, anisotropy);
    }
}

void GlesRenderDevice::set_anisotropy(float level)
{
    if (_impl->context->make_current())
    {
        _impl->set_anisotropy(level);
    }
}

float GlesRenderDevice::anisotropy() const
{
    return _impl->anisotropy;
}

float GlesRenderDevice::offered_anisotropy() const
{
    return _impl->offered_anisotropy;
}

int GlesRenderDevice::draw_calls() const
{
    return _impl->frame_draw_calls;
}

void GlesRenderDevice::set_time_draw_calls(bool on)
{
    _impl->time_draws = on;
}

// Processor time of the calling thread, not wall time, so waiting is not counted. The start point
// is arbitrary; only differences between two calls on the same thread mean something.
int64_t GlesRenderDevice::Impl::thread_cpu_ns()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// The reference stays valid with the device, but the next draw_frame replaces its contents.
const GlesRenderDevice::FrameStats& GlesRenderDevice::frame_stats() const
{
    return _impl->last_stats;
}

// Returns a pointer into views, or null if that viewport has no entry. It must not outlive these
// statistics or a change to them.
const GlesRenderDevice::ViewStats* GlesRenderDevice::FrameStats::view(uint64_t viewport_id) const
{
    const auto it = std::find_if(views.begin(), views.end(),
                                 [viewport_id](const ViewStats& v) { return v.viewport_id == viewport_id; });
    return it != views.end() ? &*it : nullptr;
}

// Takes the first view marked main, or null if the frame had none.
const GlesRenderDevice::ViewStats* GlesRenderDevice::FrameStats::main_view() const
{
    const auto it = std::find_if(views.begin(), views.end(), [](const ViewStats& v) { return v.main; });
    return it != views.end() ? &*it : nullptr;
}

GlesContext& GlesRenderDevice::context()
{
    return *_impl->context;
}

}  // namespace engine
