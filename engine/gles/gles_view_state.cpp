// A view's per-frame state: camera matrices, the lights it sees, its ambient light, and the uniforms that
// carry them (with fog and tone mapping) to every program.
#include "engine/gles/gles_device_impl.h"

#include "engine/render/environment.h"
#include "engine/render/texture.h"

#include <algorithm>
#include <cmath>

namespace engine {

using namespace gles;

// Turns a camera and a world into a ViewState and hands that state to shader programs.
// prepare_view fills the state and gives it a fresh epoch; set_view_uniforms then uploads it to a
// program once, returning early while the program's stored epoch matches. A ViewState must
// therefore be complete, shadow fields included, before the first program takes it: later changes
// under the same epoch do not reach that program. glUniform calls act on the program in use, so
// `p` must be bound first.
void GlesRenderDevice::Impl::set_view_uniforms(Program& p, const ViewState& vs)
{
    if (p.view_epoch == vs.epoch)
    {
        return;
    }
    p.view_epoch = vs.epoch;
    glUniformMatrix4fv(p.loc("u_view"), 1, GL_FALSE, vs.view.data());
    glUniformMatrix4fv(p.loc("u_proj"), 1, GL_FALSE, vs.proj.data());
    glUniformMatrix4fv(p.loc("u_camera"), 1, GL_FALSE, vs.camera.data());
    glUniform3f(p.loc("u_camera_pos"), static_cast<float>(vs.camera_pos.x),
                static_cast<float>(vs.camera_pos.y), static_cast<float>(vs.camera_pos.z));
    glUniform1f(p.loc("u_time"), static_cast<float>(time_s));
    glUniform1f(p.loc("u_pixel_angle"), vs.pixel_angle);
    glUniform1i(p.loc("u_light_count"), vs.light_count);
    // The arrays hold four floats per light, so light_count is also the number of vec4s to upload.
    if (vs.light_count > 0)
    {
        glUniform4fv(p.loc("u_light_pos"), vs.light_count, vs.light_pos.data());
        glUniform4fv(p.loc("u_light_color"), vs.light_count, vs.light_color.data());
    }
    glUniform3fv(p.loc("u_ambient"), 1, vs.ambient.data());
    glUniform1f(p.loc("u_ground_bounce"), static_cast<float>(GlesRenderDevice::GROUND_BOUNCE));
    const Environment* env = vs.env;
    glUniform1i(p.loc("u_fog"), env != nullptr && env->fog_enabled ? 1 : 0);
    // Without an environment the fog density and colour are not written and keep their earlier
    // values; u_fog has just been set to 0.
    if (env != nullptr)
    {
        glUniform1f(p.loc("u_fog_density"), static_cast<float>(env->fog_density));
        const Color fc = env->fog_light_color * env->fog_light_energy;
        glUniform3f(p.loc("u_fog_color"), static_cast<float>(fc.r), static_cast<float>(fc.g),
                    static_cast<float>(fc.b));
        glUniform1i(p.loc("u_tonemap"), static_cast<int>(env->tonemap_mode));
        glUniform1f(p.loc("u_exposure"), static_cast<float>(env->tonemap_exposure));
        glUniform1f(p.loc("u_white"), static_cast<float>(env->tonemap_white));
        glUniform1i(p.loc("u_adjust"), env->adjustment_enabled ? 1 : 0);
        glUniform3f(p.loc("u_adjustment"), static_cast<float>(env->adjustment_brightness),
                    static_cast<float>(env->adjustment_contrast),
                    static_cast<float>(env->adjustment_saturation));
    }
    else
    {
        glUniform1i(p.loc("u_tonemap"), 0);
        glUniform1f(p.loc("u_exposure"), 1.0f);
        glUniform1i(p.loc("u_adjust"), 0);
    }
    glUniform1i(p.loc("u_bone_tex"), static_cast<GLint>(UNIT_BONES));
    // Every program's shadow sampler reads its own unit, even while unused: samplers of different types
    // may not share a unit.
    glUniform1i(p.loc("u_shadow_tex"), static_cast<GLint>(UNIT_SHADOW));
    glUniform1i(p.loc("u_shadow_on"), vs.shadow_on ? 1 : 0);
    // An index into the light arrays above; -1 matches no light.
    glUniform1i(p.loc("u_shadow_light"), vs.shadow_on ? vs.shadow_light : -1);
    if (vs.shadow_on)
    {
        glUniformMatrix4fv(p.loc("u_shadow_matrix"), 1, GL_FALSE, vs.shadow_matrix.data());
        glUniform1f(p.loc("u_shadow_texel"), vs.shadow_texel_m);
        glUniform2f(p.loc("u_shadow_fade"), vs.shadow_fade_begin_m, vs.shadow_fade_end_m);
    }
}

// Resets the light list and shadow choice, so one ViewState can be reused from view to view.
// shadow_on stays false here: this method just picks the candidate light, and the matrix and fade
// range must be filled in before the flag is raised.
void GlesRenderDevice::Impl::prepare_view(ViewState& vs, const RenderWorld& world,
                                          const Transform3D& camera_xf, const Projection& projection,
                                          uint32_t cull_mask, int height)
{
    vs.world = &world;
    // Incrementing first gives each prepared view a number of its own, even when the same camera
    // is prepared twice, which makes programs take the uniforms again.
    vs.epoch = ++epoch;
    vs.camera_xf = camera_xf;
    vs.camera = to_mat4(camera_xf);
    vs.view = to_mat4(camera_xf.affine_inverse());
    vs.proj = to_mat4(projection);
    vs.camera_pos = camera_xf.origin;
    vs.cull_mask = cull_mask;
    // The angle one pixel spans at the centre of the picture: 2 / (height × P[1][1]) for a perspective.
    const double p11 = projection.m[1][1];
    // With P[1][1] = 1 and 1000 rows this is 2 / 1000 = 0.002 radians. The absolute value allows
    // for a projection that flips Y; a zero entry or height gives 0 instead of a division by zero.
    vs.pixel_angle = p11 != 0.0 && height > 0 ? static_cast<float>(2.0 / (height * std::abs(p11))) : 0.0f;
    // A borrowed pointer, like vs.world: the world and its environment must outlive the use of
    // this state.
    vs.env = world.environment.get();
    vs.light_pos.clear();
    vs.light_color.clear();
    vs.light_count = 0;
    vs.shadow_light = -1;
    vs.shadow_on = false;
    // Directional lights first, so a crowded scene keeps its sun.
    for (int pass = 0; pass < 2; ++pass)
    {
        for (const RenderLight& l : world.lights)
        {
            const bool directional = l.kind == RenderLight::Kind::DIRECTIONAL;
            // Pass 0 admits directional lights and pass 1 the rest, so a light is taken at most
            // once. Hidden lights use up no slot. Once MAX_LIGHTS is reached the remaining lights
            // are dropped in the world's order, regardless of distance.
            if (!l.visible || directional != (pass == 0) || vs.light_count >= MAX_LIGHTS)
            {
                continue;
            }
            double fade = 1.0;
            if (l.distance_fade_enabled)
            {
                const double d = (l.transform.origin - camera_xf.origin).length();
                // With begin 40 and length 10, a light 45 away gets 1 - 5 / 10 = 0.5. A length of
                // 0 would divide by zero, so it becomes a hard cut: full up to and including
                // begin, nothing beyond.
                fade = l.distance_fade_length > 0.0
                           ? 1.0 - std::clamp((d - l.distance_fade_begin) / l.distance_fade_length, 0.0, 1.0)
                           : (d > l.distance_fade_begin ? 0.0 : 1.0);
            }
            if (directional)
            {
                // A directional light shines along its −Z; the shader wants the way toward it.
                const Vector3 to_light = l.transform.basis.z.normalized();
                // A unit vector has squared length 1, so the 0.5 threshold rejects a degenerate
                // direction. The index stored is light_count before its increment, which is the
                // slot this light is about to take in both arrays.
                if (l.shadow && vs.shadow_light < 0 && fade > 0.0 && to_light.length_squared() > 0.5)
                {
                    // The world's shadow map belongs to its first visible sun with shadows on.
                    vs.shadow_light = vs.light_count;
                    vs.shadow_to_light = to_light;
                }
                // The fourth component tells the kinds apart: 0 marks a direction, 1 a position.
                vs.light_pos.insert(vs.light_pos.end(),
                                    {static_cast<float>(to_light.x), static_cast<float>(to_light.y),
                                     static_cast<float>(to_light.z), 0.0f});
            }
            else
            {
                vs.light_pos.insert(vs.light_pos.end(), {static_cast<float>(l.transform.origin.x),
                                                         static_cast<float>(l.transform.origin.y),
                                                         static_cast<float>(l.transform.origin.z), 1.0f});
            }
            // Energy and fade are folded into the colour, which frees the fourth component for the
            // range. A light faded to 0 is still appended, as black.
            const Color c = l.color * (l.energy * fade);
            vs.light_color.insert(vs.light_color.end(),
                                  {static_cast<float>(c.r), static_cast<float>(c.g), static_cast<float>(c.b),
                                   static_cast<float>(l.range)});
            // Must advance once for each four floats pushed to both arrays; three lights mean
            // twelve floats in each.
            ++vs.light_count;
        }
    }
    // Black is the result without an environment, for DISABLED, and for BACKGROUND when neither of
    // its two cases applies.
    Color ambient{0.0, 0.0, 0.0, 1.0};
    if (const Environment* env = vs.env; env != nullptr)
    {
        Color sky_mean{0.0, 0.0, 0.0, 1.0};
        bool have_sky = false;
        {
            const Material* sky_material = sky_material_of(*env);
            if (const auto* proc = dynamic_cast<const ProceduralSkyMaterial*>(sky_material))
            {
                // The midpoint of the two sky colours stands for the whole sky: 0.2 at the top and
                // 0.6 at the horizon give 0.4 at multiplier 1.
                sky_mean =
                    (proc->sky_top_color + proc->sky_horizon_color) * (0.5 * proc->sky_energy_multiplier);
                have_sky = true;
            }
            else if (const auto* pano = dynamic_cast<const PanoramaSkyMaterial*>(sky_material))
            {
                if (const auto* tex = dynamic_cast<const Texture2D*>(pano->panorama.get()); tex != nullptr)
                {
                    // The last mip level is the smallest. When the chain runs down to 1×1, its
                    // single texel is the average of the panorama, so no pixels need summing here.
                    const Image& last = tex->level(tex->level_count() - 1);
                    if (!last.is_empty())
                    {
                        sky_mean = last.get_pixel(0, 0) * pano->energy_multiplier;
                        have_sky = true;
                    }
                }
            }
        }
        switch (env->ambient_light_source)
        {
        case Environment::AmbientSource::DISABLED:
            break;
        case Environment::AmbientSource::COLOR:
            ambient = env->ambient_light_color * env->ambient_light_energy;
            break;
        case Environment::AmbientSource::SKY:
            // Uses the sky whatever the background mode is; with no usable sky material sky_mean
            // is still black.
            ambient = sky_mean * env->ambient_light_energy;
            break;
        case Environment::AmbientSource::BACKGROUND:
            if (env->background_mode == Environment::BackgroundMode::SKY && have_sky)
            {
                ambient = sky_mean * env->ambient_light_energy;
            }
            else if (env->background_mode == Environment::BackgroundMode::COLOR)
            {
                // Both energies apply: a background of 0.5 with multiplier 2 and ambient energy
                // 0.5 gives 0.5.
                ambient =
                    env->background_color * (env->background_energy_multiplier * env->ambient_light_energy);
            }
            break;
        }
    }
    vs.ambient = {static_cast<float>(ambient.r), static_cast<float>(ambient.g),
                  static_cast<float>(ambient.b)};
    // Comes last because it receives the state with the camera and mask already filled in.
    collect_decals(vs, world, cull_mask);
}

}  // namespace engine
