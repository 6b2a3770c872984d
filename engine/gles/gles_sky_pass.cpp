// The sky pass: the procedural gradient or the panorama behind everything, as one full-screen triangle.
#include "engine/gles/gles_device_impl.h"

#include "engine/render/environment.h"

namespace engine {

using namespace gles;

namespace gles {

// The result is never null: a missing sky and a sky without a material both fall back to one
// shared default, which lives as long as the program. Otherwise the pointer is borrowed from the
// environment's sky, so it holds only while that sky keeps its material.
const Material* sky_material_of(const Environment& env)
{
    // A sky without a material of its own shows the procedural sky at its defaults.
    static const ProceduralSkyMaterial DEFAULT_SKY;
    if (env.sky == nullptr || env.sky->sky_material == nullptr)
    {
        return &DEFAULT_SKY;
    }
    return env.sky->sky_material.get();
}

}  // namespace gles

// Without an environment nothing is drawn and no GL state changes. One program serves both kinds
// of sky, with u_mode choosing between them, so the uniforms are set again on each call.
void GlesRenderDevice::Impl::draw_sky(const ViewState& vs)
{
    const Environment* env = vs.env;
    if (env == nullptr)
    {
        return;
    }
    const Material* material = sky_material_of(*env);
    Program& p = sky;
    glUseProgram(p.id);
    // The inverse takes clip space back to world space, so it must be built from the same view and
    // projection as the rest of the view.
    const Mat4 inv = inverse(mul(vs.proj, vs.view));
    glUniformMatrix4fv(p.loc("u_inv_view_proj"), 1, GL_FALSE, inv.data());
    glUniform3f(p.loc("u_camera_pos"), static_cast<float>(vs.camera_pos.x),
                static_cast<float>(vs.camera_pos.y), static_cast<float>(vs.camera_pos.z));
    const auto set3 = [&p](const char* name, const Color& c) {
        glUniform3f(p.loc(name), static_cast<float>(c.r), static_cast<float>(c.g), static_cast<float>(c.b));
    };
    if (const auto* proc = dynamic_cast<const ProceduralSkyMaterial*>(material))
    {
        glUniform1i(p.loc("u_mode"), 0);
        set3("u_top", proc->sky_top_color);
        set3("u_horizon", proc->sky_horizon_color);
        set3("u_ground_bottom", proc->ground_bottom_color);
        set3("u_ground_horizon", proc->ground_horizon_color);
        glUniform1f(p.loc("u_sky_energy"), static_cast<float>(proc->sky_energy_multiplier));
        glUniform1f(p.loc("u_ground_energy"), static_cast<float>(proc->ground_energy_multiplier));
    }
    else if (const auto* pano = dynamic_cast<const PanoramaSkyMaterial*>(material))
    {
        glUniform1i(p.loc("u_mode"), 1);
        // The unit is selected before texture_id runs, because a first upload in there binds
        // textures too. The bind that follows then settles what this unit holds. A null panorama
        // resolves to the white texture.
        glActiveTexture(GL_TEXTURE0 + UNIT_PANORAMA);
        glBindTexture(GL_TEXTURE_2D, texture_id(pano->panorama, nullptr));
        glBindSampler(UNIT_PANORAMA, samplers[1]);
        glUniform1i(p.loc("u_panorama"), static_cast<GLint>(UNIT_PANORAMA));
        glUniform1f(p.loc("u_sky_energy"), static_cast<float>(pano->energy_multiplier));
    }
    glUniform1i(p.loc("u_fog"), env->fog_enabled ? 1 : 0);
    set3("u_fog_color", env->fog_light_color * env->fog_light_energy);
    glUniform1f(p.loc("u_fog_sky_affect"), static_cast<float>(env->fog_sky_affect));
    glUniform1i(p.loc("u_tonemap"), static_cast<int>(env->tonemap_mode));
    glUniform1f(p.loc("u_exposure"), static_cast<float>(env->tonemap_exposure));
    glUniform1i(p.loc("u_adjust"), env->adjustment_enabled ? 1 : 0);
    glUniform3f(p.loc("u_adjustment"), static_cast<float>(env->adjustment_brightness),
                static_cast<float>(env->adjustment_contrast), static_cast<float>(env->adjustment_saturation));
    // With the depth test off the triangle covers whatever colour is already in the target, so
    // geometry has to be drawn after the sky.
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    glBindVertexArray(empty_vao);
    timed_draw([] { glDrawArrays(GL_TRIANGLES, 0, 3); });
    count_draw(GL_TRIANGLES, 3, 1);
    // Only the depth mask is put back, since a later depth clear or write would have no effect
    // without it. Depth test, blending and culling stay off, so the next pass sets what it needs.
    glDepthMask(GL_TRUE);
}

}  // namespace engine
