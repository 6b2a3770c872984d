// The shadow pass: the world's first shadowed sun renders the casters' depth into the world's shadow map,
// fitted around the near range of the view, before the view's own passes read it.
#include "engine/gles/gles_device_impl.h"

#include "engine/core/log.h"
#include "engine/render/shader.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace engine {

using namespace gles;

namespace {

/// Whether a surface's material lets light through (blended): such surfaces throw no shadow.
bool blended(const Material* m)
{
    if (const auto* sm = dynamic_cast<const StandardMaterial3D*>(m))
    {
        return sm->transparency == StandardMaterial3D::Transparency::ALPHA ||
               sm->blend_mode == StandardMaterial3D::BlendMode::ADD;
    }
    if (const auto* shm = dynamic_cast<const ShaderMaterial*>(m); shm != nullptr && shm->shader())
    {
        return shm->shader()->code().find("#define VT_BLEND_") != std::string::npos;
    }
    return false;
}

/// The point at view distance `d` through the normalised device corner (x, y) of a projection, in the
/// camera's space.
Vector3 frustum_corner(const Mat4& inv_proj, const Projection& p, double x, double y, double d)
{
    // The depth that distance lands at: (A·(−d) + B) / d for a perspective, A·(−d) + B for an ortho.
    const double a = p.m[2][2];
    const double b = p.m[3][2];
    const bool perspective = std::abs(p.m[2][3]) > 1e-9;
    const double z = perspective ? (-a * d + b) / d : -a * d + b;
    const float in[4] = {static_cast<float>(x), static_cast<float>(y), static_cast<float>(z), 1.0f};
    float out[4];
    for (int r = 0; r < 4; ++r)
    {
        out[r] = inv_proj[static_cast<size_t>(r)] * in[0] + inv_proj[static_cast<size_t>(4 + r)] * in[1] +
                 inv_proj[static_cast<size_t>(8 + r)] * in[2] + inv_proj[static_cast<size_t>(12 + r)] * in[3];
    }
    const double w = std::abs(out[3]) > 1e-12 ? out[3] : 1.0;
    return {out[0] / w, out[1] / w, out[2] / w};
}

}  // namespace

GlShadowMap* GlesRenderDevice::Impl::shadow_map_for(uint64_t world_id)
{
    if (shadows_failed)
    {
        return nullptr;
    }
    GlShadowMap& m = shadow_maps[world_id];
    if (m.fbo != 0 && m.size == shadow_map_size)
    {
        return &m;
    }
    m.release();
    const int size = shadow_map_size;
    bool ok = size > 0 && size <= max_size;
    if (ok)
    {
        while (glGetError() != GL_NO_ERROR)
        {
        }
        glGenTextures(1, &m.depth);
        glBindTexture(GL_TEXTURE_2D, m.depth);
        glTexStorage2D(GL_TEXTURE_2D, 1, GL_DEPTH_COMPONENT24, size, size);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
        glGenFramebuffers(1, &m.fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, m.fbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, m.depth, 0);
        const GLenum none = GL_NONE;
        glDrawBuffers(1, &none);
        glReadBuffer(GL_NONE);
        ok = glGetError() == GL_NO_ERROR &&
             glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
    if (!ok)
    {
        m.release();
        shadow_maps.erase(world_id);
        shadows_failed = true;
        log_warning("GlesRenderDevice: Schattenkarte mit " + std::to_string(size) + " × " +
                    std::to_string(size) +
                    " Texeln lässt sich nicht anlegen; es werden keine Schatten gezeichnet");
        return nullptr;
    }
    m.size = size;
    return &m;
}

void GlesRenderDevice::Impl::render_shadow_map(ViewState& vs, const RenderWorld& world, double near_m,
                                               double far_m, const Projection& projection)
{
    GLint previous_fbo = 0;
    GLint previous_viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous_fbo);
    glGetIntegerv(GL_VIEWPORT, previous_viewport);
    GlShadowMap* map = shadow_map_for(world.world_id);
    if (map == nullptr)
    {
        // Making the map may have bound another framebuffer.
        glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous_fbo));
        return;
    }
    map->frame = frame_number;

    // The covered range: the view's frustum from its near plane to SHADOW_DISTANCE_M, inside a sphere, so
    // the map's extent does not change while the camera turns.
    const double d0 = std::max(near_m, 0.01);
    const double d1 = std::clamp(far_m, d0 + 0.1, SHADOW_DISTANCE_M);
    const Mat4 inv_proj = inverse(vs.proj);
    std::array<Vector3, 8> corners;
    Vector3 centre;
    for (int i = 0; i < 8; ++i)
    {
        const Vector3 local = frustum_corner(inv_proj, projection, (i & 1) ? 1.0 : -1.0, (i & 2) ? 1.0 : -1.0,
                                             (i & 4) ? d1 : d0);
        corners[static_cast<size_t>(i)] = vs.camera_xf.xform(local);
        centre = centre + corners[static_cast<size_t>(i)] * 0.125;
    }
    double radius = 0.0;
    for (const Vector3& c : corners)
    {
        radius = std::max(radius, (c - centre).length());
    }
    radius = std::max(std::ceil(radius), 1.0);

    // The light's frame: +Z toward the light; X and Y span the map.
    const Vector3 z = vs.shadow_to_light.normalized();
    const Vector3 up = std::abs(z.y) < 0.99 ? Vector3{0.0, 1.0, 0.0} : Vector3{1.0, 0.0, 0.0};
    const Vector3 x = up.cross(z).normalized();
    const Vector3 y = z.cross(x);
    // Snapping the centre to whole texels keeps shadow edges still while the camera moves.
    const double texel = 2.0 * radius / map->size;
    const double cx = std::floor(centre.dot(x) / texel) * texel;
    const double cy = std::floor(centre.dot(y) / texel) * texel;
    const double cz = centre.dot(z);
    const Vector3 snapped = x * cx + y * cy + z * cz;
    const double depth_range = 2.0 * radius + SHADOW_CASTER_REACH_M;
    const Transform3D light_xf{Basis{x, y, z}, snapped + z * (radius + SHADOW_CASTER_REACH_M)};
    const Mat4 light_view = to_mat4(light_xf.affine_inverse());
    Mat4 light_proj{};
    light_proj[0] = static_cast<float>(1.0 / radius);
    light_proj[5] = static_cast<float>(1.0 / radius);
    light_proj[10] = static_cast<float>(-2.0 / depth_range);
    light_proj[14] = -1.0f;
    light_proj[15] = 1.0f;
    const Mat4 light_vp = mul(light_proj, light_view);

    // Casters: visible geometry on the camera's layers that casts, with a surface that does not blend,
    // inside the light's box (skinned meshes always: their bones may carry them out of their rest box).
    std::vector<DrawItem> casters;
    for (const RenderMeshInstance& inst : world.meshes)
    {
        if (!inst.visible || (inst.layers & vs.cull_mask) == 0 || inst.cast_shadow == CAST_SHADOW_OFF)
        {
            continue;
        }
        GlMesh* gm = mesh_for(inst.mesh);
        if (gm == nullptr || gm->surfaces.empty())
        {
            continue;
        }
        if (inst.skin.empty())
        {
            std::array<int, 6> outside{};
            for (int c = 0; c < 8; ++c)
            {
                const Vector3 corner{(c & 1) ? gm->aabb_max.x : gm->aabb_min.x,
                                     (c & 2) ? gm->aabb_max.y : gm->aabb_min.y,
                                     (c & 4) ? gm->aabb_max.z : gm->aabb_min.z};
                const Vector3 l = light_xf.xform_inv(inst.transform.xform(corner));
                outside[0] += l.x < -radius ? 1 : 0;
                outside[1] += l.x > radius ? 1 : 0;
                outside[2] += l.y < -radius ? 1 : 0;
                outside[3] += l.y > radius ? 1 : 0;
                outside[4] += l.z > 0.0 ? 1 : 0;
                outside[5] += l.z < -depth_range ? 1 : 0;
            }
            if (std::any_of(outside.begin(), outside.end(), [](int n) { return n == 8; }))
            {
                continue;
            }
        }
        for (size_t si = 0; si < gm->surfaces.size(); ++si)
        {
            const Material* m = si < inst.materials.size() ? inst.materials[si].get() : nullptr;
            const GlSurface& surface = gm->surfaces[si];
            if (blended(m) || (surface.mode != GL_TRIANGLES && surface.mode != GL_TRIANGLE_STRIP))
            {
                continue;
            }
            DrawItem item;
            item.instance = &inst;
            item.surface = &surface;
            item.material = m;
            casters.push_back(item);
        }
    }
    std::stable_sort(casters.begin(), casters.end(),
                     [](const DrawItem& a, const DrawItem& b) { return a.surface < b.surface; });

    glBindFramebuffer(GL_FRAMEBUFFER, map->fbo);
    glViewport(0, 0, map->size, map->size);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glDepthMask(GL_TRUE);
    glClear(GL_DEPTH_BUFFER_BIT);
    // Both faces throw shadows (thin walls and planes have one face toward the light); the slope bias
    // keeps lit faces from shadowing themselves.
    glDisable(GL_CULL_FACE);
    glEnable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(1.5f, 2.0f);

    Program& p = depth;
    glUseProgram(p.id);
    const Mat4 light_camera = to_mat4(light_xf);
    glUniformMatrix4fv(p.loc("u_view"), 1, GL_FALSE, light_view.data());
    glUniformMatrix4fv(p.loc("u_proj"), 1, GL_FALSE, light_proj.data());
    glUniformMatrix4fv(p.loc("u_camera"), 1, GL_FALSE, light_camera.data());
    glUniform1i(p.loc("u_bone_tex"), static_cast<GLint>(UNIT_BONES));
    size_t i = 0;
    while (i < casters.size())
    {
        const DrawItem& first = casters[i];
        size_t end = i + 1;
        if (first.instance->skin.empty())
        {
            while (end < casters.size() && casters[end].surface == first.surface &&
                   casters[end].instance->skin.empty())
            {
                ++end;
            }
        }
        const auto* sm = dynamic_cast<const StandardMaterial3D*>(first.material);
        glUniform1i(p.loc("u_billboard"), sm != nullptr ? static_cast<int>(sm->billboard_mode) : 0);
        const bool skinned = !first.instance->skin.empty() && first.surface->skinnable;
        glUniform1i(p.loc("u_skinned"), skinned ? 1 : 0);
        if (skinned)
        {
            upload_bones(*first.instance, p);
        }
        instance_data.clear();
        for (size_t k = i; k < end; ++k)
        {
            const Mat4 m = to_mat4(casters[k].instance->transform);
            instance_data.insert(instance_data.end(), m.begin(), m.end());
            instance_data.insert(instance_data.end(), {1.0f, 1.0f, 1.0f, 1.0f});
        }
        draw_surface(*first.surface, static_cast<int>(end - i), instance_data.data());
        i = end;
    }
    glDisable(GL_POLYGON_OFFSET_FILL);
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous_fbo));
    glViewport(previous_viewport[0], previous_viewport[1], previous_viewport[2], previous_viewport[3]);

    // Texture coordinates and depth in 0..1 for the surfaces that read the map.
    const Mat4 bias{0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 0.5f, 0, 0.5f, 0.5f, 0.5f, 1.0f};
    vs.shadow_matrix = mul(bias, light_vp);
    vs.shadow_texel_m = static_cast<float>(texel);
    vs.shadow_fade_begin_m = static_cast<float>(d1 * 0.8);
    vs.shadow_fade_end_m = static_cast<float>(d1);
    vs.shadow_texture = map->depth;
    vs.shadow_on = true;
    glActiveTexture(GL_TEXTURE0 + UNIT_SHADOW);
    glBindTexture(GL_TEXTURE_2D, map->depth);
    glBindSampler(UNIT_SHADOW, 0);
    glActiveTexture(GL_TEXTURE0);
}

}  // namespace engine
