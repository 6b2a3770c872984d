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

struct CoveredSphere
{
    Vector3 centre;
    double radius = 0.0;
};

/// A sphere around the part of the view that receives shadows: for a perspective, the frustum's sector
/// within `d1` of the camera (its near corners included); for an orthographic view, the box from `d0` to
/// `d1`.
CoveredSphere covered_sphere(const Projection& p, const Transform3D& camera_xf, double d0, double d1)
{
    std::array<Vector3, 8> corners;
    for (int i = 0; i < 8; ++i)
    {
        corners[static_cast<size_t>(i)] =
            view_point(p, (i & 1) ? 1.0 : -1.0, (i & 2) ? 1.0 : -1.0, (i & 4) ? d1 : d0);
    }
    CoveredSphere s;
    if (std::abs(p.m[2][3]) > 1e-9)
    {
        // The sector's axis runs between the four edge rays; the sphere through the apex and the ends of
        // the widest ray, centred on that axis, holds the whole sector (its cap bulges no further out).
        Vector3 axis;
        for (int i = 4; i < 8; ++i)
        {
            axis = axis + corners[static_cast<size_t>(i)].normalized();
        }
        axis = axis.normalized();
        double cos_widest = 1.0;
        for (int i = 4; i < 8; ++i)
        {
            cos_widest = std::min(cos_widest, axis.dot(corners[static_cast<size_t>(i)].normalized()));
        }
        cos_widest = std::clamp(cos_widest, 0.0, 1.0);
        // Wider than 45° the ring of ray ends bounds it; narrower, the sphere also reaches back to the apex.
        const double along =
            cos_widest <= std::sqrt(0.5) ? d1 * cos_widest : d1 / (2.0 * std::max(cos_widest, 1e-6));
        s.radius = cos_widest <= std::sqrt(0.5) ? d1 * std::sqrt(1.0 - cos_widest * cos_widest) : along;
        s.centre = axis * along;
        for (int i = 0; i < 4; ++i)
        {
            s.radius = std::max(s.radius, (corners[static_cast<size_t>(i)] - s.centre).length());
        }
    }
    else
    {
        for (const Vector3& c : corners)
        {
            s.centre = s.centre + c * 0.125;
        }
        for (const Vector3& c : corners)
        {
            s.radius = std::max(s.radius, (c - s.centre).length());
        }
    }
    s.centre = camera_xf.xform(s.centre);
    return s;
}

/// The smallest sphere holding both.
CoveredSphere enclosing(const CoveredSphere& a, const CoveredSphere& b)
{
    const Vector3 ab = b.centre - a.centre;
    const double d = ab.length();
    if (d + b.radius <= a.radius)
    {
        return a;
    }
    if (d + a.radius <= b.radius)
    {
        return b;
    }
    const double radius = (d + a.radius + b.radius) * 0.5;
    return {a.centre + ab * ((radius - a.radius) / d), radius};
}

}  // namespace

namespace gles {

bool lets_light_through(const Material* m)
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

GLenum shadow_culled_face(const Material* m)
{
    if (const auto* sm = dynamic_cast<const StandardMaterial3D*>(m))
    {
        if (sm->cull_mode == StandardMaterial3D::CullMode::DISABLED)
        {
            return GL_NONE;
        }
        return sm->cull_mode == StandardMaterial3D::CullMode::FRONT ? GL_FRONT : GL_BACK;
    }
    if (const auto* shm = dynamic_cast<const ShaderMaterial*>(m); shm != nullptr && shm->shader())
    {
        return shm->shader()->code().find("#define VT_CULL_DISABLED") != std::string::npos ? GL_NONE
                                                                                           : GL_BACK;
    }
    return GL_BACK;
}

int billboard_of(const Material* m)
{
    const auto* sm = dynamic_cast<const StandardMaterial3D*>(m);
    return sm != nullptr ? static_cast<int>(sm->billboard_mode) : 0;
}

}  // namespace gles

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
                                               double far_m, const std::vector<Eye>& eyes)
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

    // The covered range: the part of the view's frustum within SHADOW_DISTANCE_M of the camera (the
    // receivers fade by that distance), inside a sphere, so the map's extent does not change while the camera
    // turns. Both eyes of a stereo view read the one map: it covers both eyes' ranges.
    const double d0 = std::max(near_m, 0.01);
    const double d1 = std::clamp(far_m, d0 + 0.1, SHADOW_DISTANCE_M);
    CoveredSphere covered = covered_sphere(eyes.front().projection, eyes.front().transform, d0, d1);
    Frustum seen = Frustum::of_view(eyes.front().transform, eyes.front().projection, d0, d1);
    for (size_t e = 1; e < eyes.size(); ++e)
    {
        covered = enclosing(covered, covered_sphere(eyes[e].projection, eyes[e].transform, d0, d1));
        seen = Frustum::enclosing(seen, Frustum::of_view(eyes[e].transform, eyes[e].projection, d0, d1));
    }
    const Vector3 centre = covered.centre;
    const double radius = std::max(std::ceil(covered.radius), 1.0);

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
    // whose bounds reach the covered cylinder toward the light (skinned meshes always: their bones may carry
    // them out of their rest bounds).
    struct Caster
    {
        DrawItem item;
        GLenum cull = GL_BACK;
        int billboard = 0;  ///< the material's billboard mode
    };
    std::vector<Caster> casters;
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
            const Vector3 mid = light_xf.xform_inv(inst.transform.xform((gm->aabb_min + gm->aabb_max) * 0.5));
            double reach = 0.0;
            for (int c = 0; c < 8; ++c)
            {
                const Vector3 corner{(c & 1) ? gm->aabb_max.x : gm->aabb_min.x,
                                     (c & 2) ? gm->aabb_max.y : gm->aabb_min.y,
                                     (c & 4) ? gm->aabb_max.z : gm->aabb_min.z};
                const Vector3 l = light_xf.xform_inv(inst.transform.xform(corner));
                reach = std::max(reach, (l - mid).length());
                outside[0] += l.x < -radius ? 1 : 0;
                outside[1] += l.x > radius ? 1 : 0;
                outside[2] += l.y < -radius ? 1 : 0;
                outside[3] += l.y > radius ? 1 : 0;
                outside[4] += l.z > 0.0 ? 1 : 0;
                outside[5] += l.z < -depth_range ? 1 : 0;
            }
            // By its bounding sphere: outside the square's inscribed circle it throws nothing into the
            // covered sphere, and its shadow (the sphere swept away from the light across the covered sphere)
            // must meet the view's frustum.
            const double across = std::sqrt(mid.x * mid.x + mid.y * mid.y);
            if (std::any_of(outside.begin(), outside.end(), [](int n) { return n == 8; }) ||
                across > radius + reach)
            {
                continue;
            }
            const Vector3 from = light_xf.xform(mid);
            const Vector3 to = from - z * ((from - centre).length() + radius);
            if (std::any_of(seen.planes.begin(), seen.planes.end(), [&](const InwardPlane& pl) {
                    return pl.normal.dot(from) + pl.offset < -reach && pl.normal.dot(to) + pl.offset < -reach;
                }))
            {
                continue;
            }
        }
        // A mesh whose surfaces throw their shadows alike draws as its one shadow surface when the instance's
        // materials agree with the mesh's own: one call for the instance, whatever its materials.
        if (gm->shadow_surface.vao != 0 && inst.skin.empty())
        {
            bool agree = true;
            for (size_t si = 0; si < gm->surfaces.size() && agree; ++si)
            {
                const Material* m = si < inst.materials.size() ? inst.materials[si].get() : nullptr;
                agree = gm->in_shadow_surface[si] ? !lets_light_through(m) && billboard_of(m) == 0 &&
                                                        shadow_culled_face(m) == gm->shadow_cull
                                                  : lets_light_through(m);
            }
            if (agree)
            {
                Caster c;
                c.item.instance = &inst;
                c.item.surface = &gm->shadow_surface;
                c.cull = gm->shadow_cull;
                casters.push_back(c);
                continue;
            }
        }
        for (size_t si = 0; si < gm->surfaces.size(); ++si)
        {
            const Material* m = si < inst.materials.size() ? inst.materials[si].get() : nullptr;
            const GlSurface& surface = gm->surfaces[si];
            if (lets_light_through(m) || (surface.mode != GL_TRIANGLES && surface.mode != GL_TRIANGLE_STRIP))
            {
                continue;
            }
            Caster c;
            c.item.instance = &inst;
            c.item.surface = &surface;
            c.item.material = m;
            c.cull = shadow_culled_face(m);
            c.billboard = billboard_of(m);
            casters.push_back(c);
        }
    }
    std::stable_sort(casters.begin(), casters.end(), [](const Caster& a, const Caster& b) {
        if (a.item.surface != b.item.surface)
        {
            return a.item.surface < b.item.surface;
        }
        return a.cull != b.cull ? a.cull < b.cull : a.billboard < b.billboard;
    });

    glBindFramebuffer(GL_FRAMEBUFFER, map->fbo);
    glViewport(0, 0, map->size, map->size);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glDepthMask(GL_TRUE);
    glClear(GL_DEPTH_BUFFER_BIT);
    // A surface throws its shadow with the faces its material draws (a closed mesh's front faces toward
    // the light, a two-sided one's both); the slope bias keeps lit faces from shadowing themselves.
    glEnable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(1.5f, 2.0f);

    const Mat4 light_camera = to_mat4(light_xf);
    ++shadow_maps_rendered;
    const int calls_before = draw_calls;
    Program* bound = nullptr;
    size_t i = 0;
    while (i < casters.size())
    {
        const Caster& first = casters[i];
        const bool skinned = !first.item.instance->skin.empty() && first.item.surface->skinnable;
        size_t end = i + 1;
        if (first.item.instance->skin.empty())
        {
            while (end < casters.size() && casters[end].item.surface == first.item.surface &&
                   casters[end].cull == first.cull && casters[end].billboard == first.billboard &&
                   casters[end].item.instance->skin.empty())
            {
                ++end;
            }
        }
        if (first.cull == GL_NONE)
        {
            glDisable(GL_CULL_FACE);
        }
        else
        {
            glEnable(GL_CULL_FACE);
            glCullFace(first.cull);
        }
        // Posed casters (skinned, or turned toward the light as billboards) need the full vertex stage.
        Program& p = skinned || first.billboard != 0 ? depth : depth_plain;
        if (bound != &p)
        {
            bound = &p;
            glUseProgram(p.id);
            glUniformMatrix4fv(p.loc("u_view"), 1, GL_FALSE, light_view.data());
            glUniformMatrix4fv(p.loc("u_proj"), 1, GL_FALSE, light_proj.data());
            if (&p == &depth)
            {
                glUniformMatrix4fv(p.loc("u_camera"), 1, GL_FALSE, light_camera.data());
                glUniform1i(p.loc("u_bone_tex"), static_cast<GLint>(UNIT_BONES));
            }
        }
        if (&p == &depth)
        {
            glUniform1i(p.loc("u_billboard"), first.billboard);
            glUniform1i(p.loc("u_skinned"), skinned ? 1 : 0);
            if (skinned)
            {
                upload_bones(*first.item.instance, p);
            }
        }
        instance_data.clear();
        for (size_t k = i; k < end; ++k)
        {
            const Mat4 m = to_mat4(casters[k].item.instance->transform);
            instance_data.insert(instance_data.end(), m.begin(), m.end());
            instance_data.insert(instance_data.end(), {1.0f, 1.0f, 1.0f, 1.0f});
        }
        draw_surface(*first.item.surface, static_cast<int>(end - i), instance_data.data());
        i = end;
    }
    shadow_draw_calls += draw_calls - calls_before;
    glDisable(GL_POLYGON_OFFSET_FILL);
    glDisable(GL_CULL_FACE);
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
