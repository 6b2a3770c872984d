// The geometry passes of a world: the draw lists, opaque (grouped and instanced) then everything blended in
// one list (back to front), material binding and the draw calls.
#include "engine/gles/gles_device_impl.h"
#include "engine/gles/gles_shaders.h"

#include "engine/render/environment.h"
#include "engine/render/shader.h"

#include <algorithm>
#include <cmath>

namespace engine {

using namespace gles;

namespace {

// Turns a world into draw calls for one or more eyes. Mesh surfaces are gathered and culled once
// into an opaque and a blended list. Each eye then clears its part of the picture, draws the sky
// and the opaque list, and builds and sorts its own see-through list, since distances differ per
// eye. Both lists end in the same path: neighbours that can share a call become a batch, the first
// item's material sets the program and GL state, and the instance data is streamed into one shared
// buffer. List items are pointers, so the world and its uploaded meshes must stay put until the
// last eye is drawn.
struct SurfaceLook
{
    bool transparent = false;
    bool billboard = false;
};

/// How a surface's material draws: blended (alpha blend, additive, a game shader with a blend define) or
/// not, and turned toward the camera (billboard) or not.
SurfaceLook look_of(const Material* m)
{
    SurfaceLook look;
    // A null material fails both casts and so counts as opaque and not a billboard. The blending
    // rule here has to agree with the one in bind_material, or a surface would be drawn blended
    // from the unsorted opaque list.
    if (const auto* sm = dynamic_cast<const StandardMaterial3D*>(m))
    {
        look.transparent = sm->transparency == StandardMaterial3D::Transparency::ALPHA ||
                           sm->blend_mode == StandardMaterial3D::BlendMode::ADD;
        look.billboard = sm->billboard_mode != StandardMaterial3D::BillboardMode::DISABLED;
    }
    else if (const auto* shm = dynamic_cast<const ShaderMaterial*>(m); shm != nullptr && shm->shader())
    {
        // The shared prefix catches both the ADD and the MIX define that bind_material tells
        // apart.
        look.transparent = shm->shader()->code().find("#define VT_BLEND_") != std::string::npos;
    }
    return look;
}

}  // namespace

void GlesRenderDevice::Impl::render_eyes(const RenderView& view, const RenderWorld& world,
                                         const std::vector<Eye>& eyes, uint32_t cull_mask, int height)
{
    // Without a camera these ranges stand in. They bound the culling volume and are passed on to
    // the shadow map. At least one eye is required, as the first is read unconditionally.
    const double near_m = view.camera ? view.camera->near : 0.05;
    const double far_m = view.camera ? view.camera->far : 4000.0;
    // The volume every eye sees: their frustums' common hull, so one gathering serves them all.
    Frustum volume = Frustum::of_view(eyes.front().transform, eyes.front().projection, near_m, far_m);
    for (size_t e = 1; e < eyes.size(); ++e)
    {
        volume = Frustum::enclosing(volume,
                                    Frustum::of_view(eyes[e].transform, eyes[e].projection, near_m, far_m));
    }
    ViewDraws draws;
    ViewState first;
    for (size_t e = 0; e < eyes.size(); ++e)
    {
        const Eye& eye = eyes[e];
        ViewState vs;
        prepare_view(vs, world, eye.transform, eye.projection, cull_mask, height);
        // World-wide work happens with the first eye only: particles advance, the draw lists fill
        // and the shadow map is rendered. It must follow prepare_view, because gathering reads the
        // cull mask and decals, and the shadow test reads the light index.
        if (e == 0)
        {
            simulate_particles(world);
            gather(draws, vs, world, volume);
            if (vs.shadow_light >= 0)
            {
                render_shadow_map(vs, world, near_m, far_m, eyes);
            }
            // Copied after the shadow pass, so the copy carries what that pass wrote into the view
            // state.
            first = vs;
        }
        else
        {
            // Later eyes take over only how to read the shared shadow map; their matrices, camera
            // position and lights come from their own prepare_view.
            vs.shadow_on = first.shadow_on;
            vs.shadow_texture = first.shadow_texture;
            vs.shadow_matrix = first.shadow_matrix;
            vs.shadow_texel_m = first.shadow_texel_m;
            vs.shadow_fade_begin_m = first.shadow_fade_begin_m;
            vs.shadow_fade_end_m = first.shadow_fade_end_m;
        }
        render_eye(view, world, vs, draws, volume, eye.x, 0, eye.width, height);
    }
}

void GlesRenderDevice::Impl::gather(ViewDraws& out, const ViewState& vs, const RenderWorld& world,
                                    const Frustum& volume)
{
    ++gathers;
    out.opaque.clear();
    out.blended.clear();
    std::vector<SurfaceLook> looks;
    for (const RenderMeshInstance& inst : world.meshes)
    {
        if (!inst.visible || (inst.layers & vs.cull_mask) == 0 || inst.cast_shadow == CAST_SHADOWS_ONLY)
        {
            continue;
        }
        GlMesh* gm = mesh_for(inst.mesh);
        if (gm == nullptr)
        {
            continue;
        }
        // One look per surface, in surface order, so the second loop can index it. A single
        // billboard surface switches the whole instance to the sphere test. Surfaces beyond the
        // instance's material list count as having no material.
        looks.clear();
        bool billboard = false;
        for (size_t si = 0; si < gm->surfaces.size(); ++si)
        {
            looks.push_back(look_of(si < inst.materials.size() ? inst.materials[si].get() : nullptr));
            billboard = billboard || looks.back().billboard;
        }
        // Skinned meshes are always drawn (their bones may carry them out of their rest bounds); one turned
        // toward the camera keeps within the sphere its box spans about its origin.
        if (inst.skin.empty())
        {
            if (billboard)
            {
                // The farthest the box reaches from the mesh's origin on each axis, whichever
                // sign. A box from (-1, 0, 0) to (1, 2, 0) gives (1, 2, 0) and a radius of about
                // 2.24, which holds the box in any rotation about the origin.
                const Vector3 reach{std::max(std::abs(gm->aabb_min.x), std::abs(gm->aabb_max.x)),
                                    std::max(std::abs(gm->aabb_min.y), std::abs(gm->aabb_max.y)),
                                    std::max(std::abs(gm->aabb_min.z), std::abs(gm->aabb_max.z))};
                const double r = reach.length();
                const Basis& b = inst.transform.basis;
                // The longest basis axis bounds an uneven scale: with axis lengths 1, 3 and 2 the
                // radius is tripled.
                const double s = std::max({b.x.length(), b.y.length(), b.z.length()});
                if (!volume.may_see_sphere(inst.transform.origin, r * s))
                {
                    continue;
                }
            }
            else if (!volume.may_see_box(inst.transform, gm->aabb_min, gm->aabb_max))
            {
                continue;
            }
        }
        // Blended surfaces sort by the middle of the mesh's box, which for a panel or a label-like quad is
        // where the player sees it.
        const Vector3 centre = inst.transform.xform((gm->aabb_min + gm->aabb_max) * 0.5);
        uint32_t decal_set = 0;
        for (size_t d = 0; d < vs.decals.size() && d < 32; ++d)
        {
            // Bit d says that decal d projects onto this instance, so matches on decals 0 and 2
            // give 5. Batching compares these sets because bind_decals runs for the first item of
            // a batch only.
            decal_set |= (vs.decals[d]->cull_mask & inst.layers) != 0 ? (1u << d) : 0u;
        }
        for (size_t si = 0; si < gm->surfaces.size(); ++si)
        {
            DrawItem item;
            item.instance = &inst;
            item.surface = &gm->surfaces[si];
            item.material = si < inst.materials.size() ? inst.materials[si].get() : nullptr;
            item.centre = centre;
            item.decal_set = decal_set;
            const Material* m = item.material;
            item.priority = m != nullptr ? clamp_priority(m->render_priority) : 0;
            item.transparent = looks[si].transparent;
            (item.transparent ? out.blended : out.opaque).push_back(item);
            if (inst.overlay != nullptr)
            {
                // The overlay is a second draw of the same surface and goes into the blended list
                // even when the surface itself is opaque. It shares the surface's centre, so at
                // equal priority and depth it is the gathering order that puts it after a blended
                // surface.
                DrawItem o = item;
                o.material = inst.overlay.get();
                o.overlay = true;
                o.transparent = true;
                o.priority = clamp_priority(inst.overlay->render_priority);
                out.blended.push_back(o);
            }
        }
    }
    // Opaque: by priority, then grouped by surface and material so repeated objects draw instanced.
    std::stable_sort(out.opaque.begin(), out.opaque.end(), [](const DrawItem& a, const DrawItem& b) {
        // Priority comes first because it decides what is drawn earlier. The pointer comparisons
        // carry no meaning of their own; they only bring equal materials and surfaces together,
        // since draw_items joins neighbours only. Decal sets come last, splitting a group no more
        // than batching requires. The stable sort keeps equal items in gathering order.
        if (a.priority != b.priority)
        {
            return a.priority < b.priority;
        }
        if (a.material != b.material)
        {
            return a.material < b.material;
        }
        if (a.surface != b.surface)
        {
            return a.surface < b.surface;
        }
        return a.decal_set < b.decal_set;
    });
}

void GlesRenderDevice::Impl::render_eye(const RenderView& view, const RenderWorld& world, ViewState& vs,
                                        const ViewDraws& draws, const Frustum& volume, int x, int y, int w,
                                        int h)
{
    glViewport(x, y, w, h);
    // glClear ignores the viewport but obeys the scissor box, so without it clearing one eye would
    // wipe the picture of the other.
    glEnable(GL_SCISSOR_TEST);
    glScissor(x, y, w, h);
    const Environment* env = world.environment.get();
    const Environment::BackgroundMode mode =
        env != nullptr ? env->background_mode : Environment::BackgroundMode::CLEAR_COLOR;
    // Depth is cleared in every mode; KEEP leaves the colour that is already in the framebuffer.
    GLbitfield clear = GL_DEPTH_BUFFER_BIT;
    if (mode != Environment::BackgroundMode::KEEP)
    {
        // A transparent background overrides the environment's colour as well as its sky, leaving
        // alpha 0 where nothing is drawn. Otherwise grey serves until a background colour replaces
        // it or the sky is drawn over it.
        Color c = view.transparent_background ? Color{0.0, 0.0, 0.0, 0.0} : Color{0.3, 0.3, 0.3, 1.0};
        if (mode == Environment::BackgroundMode::COLOR && !view.transparent_background)
        {
            c = env->background_color * env->background_energy_multiplier;
            c.a = 1.0;
        }
        glClearColor(static_cast<float>(c.r), static_cast<float>(c.g), static_cast<float>(c.b),
                     static_cast<float>(c.a));
        clear |= GL_COLOR_BUFFER_BIT;
    }
    // Clearing obeys the write masks, so a mask left off by an earlier pass would let old depth or
    // colour survive.
    glDepthMask(GL_TRUE);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClear(clear);
    glDisable(GL_SCISSOR_TEST);

    if (mode == Environment::BackgroundMode::SKY && !view.transparent_background)
    {
        draw_sky(vs);
    }

    // Opaque surfaces and non-blending particles come before anything see-through, so that their
    // depth is in place to hide the blended draws behind them.
    draw_items(vs, draws.opaque);
    for (const RenderParticles& rp : world.particles)
    {
        if (!particles_blend(rp))
        {
            draw_particles(vs, rp);
        }
    }
    // Everything see-through in one list, back to front: surfaces, labels and blending particles alike, so
    // a near panel covers a far label and a near label a far one.
    std::vector<BlendedDraw> blended;
    collect_blended(vs, world, draws.blended, volume, blended);
    sort_blended(blended);
    // The blended figure is the growth of the running draw call total across the loop below.
    const int blended_before = draw_calls;
    std::vector<DrawItem> run;
    size_t i = 0;
    while (i < blended.size())
    {
        // Neighbours in the list that share a surface and a material draw as one instanced call, in the
        // list's order.
        size_t end = i + 1;
        if (blended[i].kind == BlendedDraw::Kind::SURFACE)
        {
            // The kind must be checked before batchable, which reads through the item's instance
            // pointer; that is null in label and particle entries. Only direct neighbours join, so
            // the order A, A, B, A takes three calls and the last A still covers B.
            while (end < blended.size() && blended[end].kind == BlendedDraw::Kind::SURFACE &&
                   batchable(blended[i].item, blended[end].item))
            {
                ++end;
            }
        }
        if (end - i > 1)
        {
            // draw_batch takes consecutive DrawItems, while here they sit inside larger records,
            // so they are copied out first.
            run.clear();
            for (size_t k = i; k < end; ++k)
            {
                run.push_back(blended[k].item);
            }
            draw_batch(vs, run.data(), run.size());
        }
        else
        {
            draw_blended(vs, blended[i]);
        }
        i = end;
    }
    blended_draw_calls += draw_calls - blended_before;
    // Blended draws leave blending on, depth writes off and perhaps the overlay's depth function;
    // this puts back the state that opaque drawing uses.
    glDisable(GL_BLEND);
    glDepthMask(GL_TRUE);
    glDepthFunc(GL_LESS);
}

void GlesRenderDevice::Impl::draw_surface(const GlSurface& surface, int instances, const float* data)
{
    glBindVertexArray(surface.vao);
    // The instance buffer must be bound before the attribute pointers are set, as each pointer
    // records the buffer bound at that moment. They are stored in the surface's vertex array,
    // which is therefore bound first.
    glBindBuffer(GL_ARRAY_BUFFER, instance_vbo);
    // Gives the shared buffer fresh storage for every call, so data that earlier draws still need
    // is not overwritten. Three instances take 3 × 20 floats, or 240 bytes.
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(instances) * INSTANCE_FLOATS * sizeof(float), data,
                 GL_STREAM_DRAW);
    const GLsizei stride = INSTANCE_FLOATS * sizeof(float);
    // Attributes 8 to 11 are the columns of the model matrix and 12 is the tint, at byte offsets
    // 0, 16, 32, 48 and 64 of an 80-byte stride. The divisor of 1 moves them on per instance
    // instead of per vertex.
    for (GLuint i = 0; i < 5; ++i)
    {
        glEnableVertexAttribArray(8 + i);
        glVertexAttribPointer(8 + i, 4, GL_FLOAT, GL_FALSE, stride,
                              reinterpret_cast<const void*>(i * 4 * sizeof(float)));
        glVertexAttribDivisor(8 + i, 1);
    }
    timed_draw([&surface, instances] {
        if (surface.indexed)
        {
            // The null pointer is an offset of zero into the index buffer held by the vertex
            // array; indices are 32 bits wide.
            glDrawElementsInstanced(surface.mode, surface.count, GL_UNSIGNED_INT, nullptr, instances);
        }
        else
        {
            glDrawArraysInstanced(surface.mode, 0, surface.count, instances);
        }
    });
    count_draw(surface.mode, surface.count, instances);
}

void GlesRenderDevice::Impl::count_draw(GLenum mode, int64_t vertices, int64_t instances)
{
    ++draw_calls;
    if (mode == GL_TRIANGLES)
    {
        // A list of 36 vertices drawn 10 times adds 120 triangles. Lines and points add to the
        // draw calls alone.
        triangles += vertices / 3 * instances;
    }
    else if (mode == GL_TRIANGLE_STRIP || mode == GL_TRIANGLE_FAN)
    {
        // A strip or fan of 4 vertices makes 2 triangles; the clamp keeps fewer than 2 vertices
        // from counting negative.
        triangles += std::max<int64_t>(vertices - 2, 0) * instances;
    }
}

// Selects the program, fills its uniforms and sets blending, depth and culling for the draw that
// follows. The chosen program comes back through the reference; when it is null no state was set,
// and the caller must not draw.
void GlesRenderDevice::Impl::bind_material(ViewState& vs, const Material* material, const DrawItem& item,
                                           Program*& program, bool particles)
{
    const auto* sm = dynamic_cast<const StandardMaterial3D*>(material);
    const auto* shm = dynamic_cast<const ShaderMaterial*>(material);
    if (sm == nullptr && shm == nullptr)
    {
        // A missing material, or one of neither known kind, is drawn with the device's default.
        sm = &default_material;
    }
    bool blend = false;
    bool additive = false;
    bool depth_test = true;
    GLenum cull = GL_BACK;
    bool cull_on = true;
    if (sm != nullptr)
    {
        program = &standard;
        // The program must be current before any uniform is set, because glUniform calls act on
        // the current program.
        glUseProgram(program->id);
        set_view_uniforms(*program, vs);
        Program& p = *program;
        glUniform4f(p.loc("u_albedo"), static_cast<float>(sm->albedo_color.r),
                    static_cast<float>(sm->albedo_color.g), static_cast<float>(sm->albedo_color.b),
                    static_cast<float>(sm->albedo_color.a));
        const int filter = static_cast<int>(sm->texture_filter);
        // Binds a texture to its unit, or the white one with the switch off when there is none, so
        // the sampler always has a valid texture.
        const auto bind_tex = [&](const std::shared_ptr<Texture>& tex, GLuint unit, const char* on,
                                  const char* flip_name, const char* sampler_name) {
            glUniform1i(p.loc(on), tex != nullptr ? 1 : 0);
            glActiveTexture(GL_TEXTURE0 + unit);
            bool flip = false;
            const GLuint id = tex != nullptr ? texture_id(tex, &flip) : white;
            glBindTexture(GL_TEXTURE_2D, id);
            const GlTexture* gt = tex != nullptr ? texture_for(tex) : nullptr;
            const bool mips = gt != nullptr && gt->mipmaps;
            // The samplers run nearest, linear, then the same two with mipmaps. A texture without
            // mip levels falls back by the remainder: filter 3 becomes 1 and filter 2 becomes 0. A
            // mipmapping sampler would make such a texture incomplete.
            glBindSampler(unit, samplers[static_cast<size_t>(mips ? filter : filter % 2)]);
            glUniform1i(p.loc(flip_name), flip ? 1 : 0);
            glUniform1i(p.loc(sampler_name), static_cast<GLint>(unit));
        };
        bind_tex(sm->albedo_texture, UNIT_ALBEDO, "u_albedo_tex_on", "u_albedo_flip", "u_albedo_tex");
        glUniform1i(p.loc("u_vertex_color"), sm->vertex_color_use_as_albedo ? 1 : 0);
        glUniform1i(p.loc("u_receive_shadows"), sm->receive_shadows ? 1 : 0);
        // The conditional binds looser than the or, so particles are unshaded whatever their
        // material says.
        glUniform1i(p.loc("u_unshaded"),
                    sm->shading_mode == StandardMaterial3D::ShadingMode::UNSHADED || particles ? 1 : 0);
        glUniform1i(p.loc("u_transparency"), static_cast<int>(sm->transparency));
        // With emission off, both the colour and the texture are reset, so nothing remains from
        // the material bound before.
        const Color e =
            sm->emission_enabled ? sm->emission * sm->emission_energy_multiplier : Color{0, 0, 0, 1};
        glUniform3f(p.loc("u_emission"), static_cast<float>(e.r), static_cast<float>(e.g),
                    static_cast<float>(e.b));
        bind_tex(sm->emission_enabled ? sm->emission_texture : nullptr, UNIT_EMISSION, "u_emission_tex_on",
                 "u_emission_flip", "u_emission_tex");
        glUniform1i(p.loc("u_emission_op"), static_cast<int>(sm->emission_operator));
        glUniform1f(p.loc("u_roughness"), static_cast<float>(sm->roughness));
        glUniform1i(p.loc("u_specular"), sm->specular_mode == StandardMaterial3D::SpecularMode::ON ? 1 : 0);
        glUniform1i(p.loc("u_billboard"), particles ? 3 : static_cast<int>(sm->billboard_mode));
        bind_decals(p, vs, item);
        blend = sm->transparency == StandardMaterial3D::Transparency::ALPHA ||
                sm->blend_mode == StandardMaterial3D::BlendMode::ADD;
        additive = sm->blend_mode == StandardMaterial3D::BlendMode::ADD;
        depth_test = !sm->no_depth_test;
        cull_on = sm->cull_mode != StandardMaterial3D::CullMode::DISABLED;
        cull = sm->cull_mode == StandardMaterial3D::CullMode::FRONT ? GL_FRONT : GL_BACK;
    }
    else
    {
        // No usable program leaves the reference null, which makes draw_batch skip the whole
        // batch.
        program = program_for(*shm);
        if (program == nullptr)
        {
            return;
        }
        glUseProgram(program->id);
        set_view_uniforms(*program, vs);
        Program& p = *program;
        const std::string& code = shm->shader()->code();
        // ADD is looked for first and wins if the source defines both.
        const int blend_mode = code.find("#define VT_BLEND_ADD") != std::string::npos   ? 2
                               : code.find("#define VT_BLEND_MIX") != std::string::npos ? 1
                                                                                        : 0;
        glUniform1i(p.loc("u_blend"), blend_mode);
        glUniform1i(p.loc("u_receive_shadows"), 1);
        glUniform1i(p.loc("u_billboard"), particles ? 3 : 0);
        // Every sampler parameter takes the next unit from UNIT_CUSTOM on, in declaration order,
        // so the third one gets unit 10.
        GLuint unit = UNIT_CUSTOM;
        for (const Shader::Param& param : shm->shader()->params())
        {
            const GLint l = p.loc(param.name);
            // A value whose type does not fit the parameter is replaced by a zero or default
            // value, so a stale uniform never shows through. Only FLOAT converts, taking an
            // integer 2 as 2.0; an INT given a double becomes 0.
            const ShaderValue v = shm->get_shader_parameter(param.name);
            switch (param.type)
            {
            case Shader::ParamType::BOOL:
                glUniform1i(l, std::holds_alternative<bool>(v) && std::get<bool>(v) ? 1 : 0);
                break;
            case Shader::ParamType::INT:
                glUniform1i(l, std::holds_alternative<int64_t>(v) ? static_cast<GLint>(std::get<int64_t>(v))
                                                                  : 0);
                break;
            case Shader::ParamType::FLOAT:
                glUniform1f(l, std::holds_alternative<double>(v)    ? static_cast<float>(std::get<double>(v))
                               : std::holds_alternative<int64_t>(v) ? static_cast<float>(std::get<int64_t>(v))
                                                                    : 0.0f);
                break;
            case Shader::ParamType::VEC2:
            {
                const Vector2 x = std::holds_alternative<Vector2>(v) ? std::get<Vector2>(v) : Vector2{};
                glUniform2f(l, static_cast<float>(x.x), static_cast<float>(x.y));
                break;
            }
            case Shader::ParamType::VEC3:
            {
                const Vector3 x = std::holds_alternative<Vector3>(v) ? std::get<Vector3>(v) : Vector3{};
                glUniform3f(l, static_cast<float>(x.x), static_cast<float>(x.y), static_cast<float>(x.z));
                break;
            }
            case Shader::ParamType::VEC4:
            {
                const Color x = std::holds_alternative<Color>(v) ? std::get<Color>(v) : Color{};
                glUniform4f(l, static_cast<float>(x.r), static_cast<float>(x.g), static_cast<float>(x.b),
                            static_cast<float>(x.a));
                break;
            }
            case Shader::ParamType::SAMPLER2D:
            case Shader::ParamType::SAMPLER2DARRAY:
            {
                const GLenum target =
                    param.type == Shader::ParamType::SAMPLER2D ? GL_TEXTURE_2D : GL_TEXTURE_2D_ARRAY;
                const std::shared_ptr<Texture> tex = std::holds_alternative<std::shared_ptr<Texture>>(v)
                                                         ? std::get<std::shared_ptr<Texture>>(v)
                                                         : nullptr;
                glActiveTexture(GL_TEXTURE0 + unit);
                bool flip = false;
                glBindTexture(target, tex != nullptr ? texture_id(tex, &flip, target)
                                                     : (target == GL_TEXTURE_2D ? white : white_array));
                const GlTexture* gt = tex != nullptr ? texture_for(tex) : nullptr;
                // Game shaders sample linearly, with mipmaps where the texture has them.
                glBindSampler(unit, samplers[gt != nullptr && gt->mipmaps ? 3 : 1]);
                glUniform1i(l, static_cast<GLint>(unit));
                if (param.type == Shader::ParamType::SAMPLER2D)
                {
                    // The translated source samples through the flip switch (see translate_game_shader).
                    glUniform1i(p.loc(std::string(gles::GAME_SAMPLER_FLIP_PREFIX) + param.name),
                                flip ? 1 : 0);
                }
                ++unit;
                break;
            }
            }
        }
        blend = blend_mode != 0;
        additive = blend_mode == 2;
        depth_test = code.find("#define VT_NO_DEPTH_TEST") == std::string::npos;
        cull_on = code.find("#define VT_CULL_DISABLED") == std::string::npos;
    }
    if (blend)
    {
        glEnable(GL_BLEND);
        if (additive)
        {
            // Adds light in proportion to source alpha and keeps the target's own alpha.
            glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE, GL_ZERO, GL_ONE);
        }
        else
        {
            // Alpha has its own factors so that coverage builds up: 0.5 drawn over 0.5 gives 0.5 +
            // 0.5 × 0.5 = 0.75.
            glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        }
        // Blended surfaces write no depth, so they cannot hide see-through draws that come later
        // in the list.
        glDepthMask(GL_FALSE);
    }
    else
    {
        glDisable(GL_BLEND);
        glDepthMask(GL_TRUE);
    }
    // An overlay repeats its surface's geometry at the same depth, which GL_LESS would reject.
    // This must follow the blend branch, whose depth mask it overrides for an overlay material
    // that does not blend.
    if (item.overlay)
    {
        glDepthFunc(GL_LEQUAL);
        glDepthMask(GL_FALSE);
    }
    else
    {
        glDepthFunc(GL_LESS);
    }
    if (depth_test)
    {
        glEnable(GL_DEPTH_TEST);
    }
    else
    {
        glDisable(GL_DEPTH_TEST);
    }
    // Particles are drawn from both sides whatever their material's culling.
    if (cull_on && !particles)
    {
        glEnable(GL_CULL_FACE);
        glCullFace(cull);
    }
    else
    {
        glDisable(GL_CULL_FACE);
    }
}

// One call has one set of uniforms and textures, so everything bind_material derives from the item
// must be equal. Skinned instances stay apart because the single bone texture holds one skeleton
// at a time. Both items need an instance.
bool gles::batchable(const DrawItem& first, const DrawItem& other)
{
    return first.instance->skin.empty() && other.instance->skin.empty() && other.surface == first.surface &&
           other.material == first.material && other.decal_set == first.decal_set &&
           other.overlay == first.overlay;
}

void GlesRenderDevice::Impl::draw_items(ViewState& vs, const std::vector<DrawItem>& items)
{
    size_t i = 0;
    while (i < items.size())
    {
        size_t end = i + 1;
        // Comparing with the first item is enough, since the conditions are plain equalities.
        while (end < items.size() && batchable(items[i], items[end]))
        {
            ++end;
        }
        draw_batch(vs, &items[i], end - i);
        i = end;
    }
}

void GlesRenderDevice::Impl::draw_batch(ViewState& vs, const DrawItem* first, size_t count)
{
    Program* program = nullptr;
    bind_material(vs, first->material, *first, program, false);
    if (program == nullptr)
    {
        return;
    }
    // Takes both an instance with bones and a surface that can use them. The uniform is written
    // either way, because the program keeps the value of its last draw.
    const bool skinned = !first->instance->skin.empty() && first->surface->skinnable;
    glUniform1i(program->loc("u_skinned"), skinned ? 1 : 0);
    if (skinned)
    {
        upload_bones(*first->instance, *program);
    }
    // The member vector is reused, so its storage carries over between batches.
    instance_data.clear();
    for (size_t k = 0; k < count; ++k)
    {
        const Mat4 m = to_mat4(first[k].instance->transform);
        instance_data.insert(instance_data.end(), m.begin(), m.end());
        // The tint of four ones completes the 20 floats per instance that draw_surface's stride
        // expects.
        instance_data.insert(instance_data.end(), {1.0f, 1.0f, 1.0f, 1.0f});
    }
    draw_surface(*first->surface, static_cast<int>(count), instance_data.data());
}

void gles::sort_blended(std::vector<BlendedDraw>& draws)
{
    std::sort(draws.begin(), draws.end(), [](const BlendedDraw& a, const BlendedDraw& b) {
        if (a.priority != b.priority)
        {
            return a.priority < b.priority;
        }
        // Squared distances sort like distances: 25 is drawn before 4. The gathering order is
        // unique within a list, so it settles each tie and the result does not depend on the sort
        // being stable.
        if (a.depth != b.depth)
        {
            return a.depth > b.depth;
        }
        return a.order < b.order;
    });
}

void GlesRenderDevice::Impl::collect_blended(ViewState& vs, const RenderWorld& world,
                                             const std::vector<DrawItem>& surfaces, const Frustum& volume,
                                             std::vector<BlendedDraw>& draws)
{
    const Vector3 eye = vs.camera_pos;
    draws.reserve(surfaces.size() + world.labels.size() + world.particles.size());
    for (const DrawItem& item : surfaces)
    {
        BlendedDraw d;
        d.kind = BlendedDraw::Kind::SURFACE;
        d.priority = item.priority;
        d.depth = (item.centre - eye).length_squared();
        d.item = item;
        // The list's size before the push serves as the entry's order, which keeps it unique
        // across all three loops.
        d.order = static_cast<uint32_t>(draws.size());
        draws.push_back(d);
    }
    for (const RenderLabel& l : world.labels)
    {
        if (!l.visible || (l.layers & vs.cull_mask) == 0)
        {
            continue;
        }
        const LabelPicture* pic = label_picture(l);
        if (pic == nullptr)
        {
            continue;
        }
        BlendedDraw d;
        d.kind = BlendedDraw::Kind::LABEL;
        d.label = &l;
        // The fade uses the distance to the label's own origin, whereas sorting uses the middle of
        // its text quad. A label faded out entirely is dropped before its quad is worked out.
        d.label_alpha = label_near_fade(l, (l.transform.origin - eye).length());
        if (d.label_alpha <= 0.0f)
        {
            continue;
        }
        d.label_xf = label_quad(l, *pic);
        // The text's quad, turned toward the camera or not, stays within half its diagonal of its middle.
        const double half_diagonal = 0.5 * (d.label_xf.basis.x.length() + d.label_xf.basis.y.length());
        // Half the sum of the sides is never less than half the diagonal: a 3 × 4 quad gets 3.5
        // where 2.5 would do, so the test errs toward drawing.
        if (!volume.may_see_sphere(d.label_xf.origin, half_diagonal))
        {
            continue;
        }
        d.depth = (d.label_xf.origin - eye).length_squared();
        d.order = static_cast<uint32_t>(draws.size());
        draws.push_back(d);
    }
    for (const RenderParticles& rp : world.particles)
    {
        if (!rp.visible || (rp.layers & vs.cull_mask) == 0 || !particles_blend(rp))
        {
            continue;
        }
        const AABB& box = rp.params.visibility_aabb;
        BlendedDraw d;
        d.kind = BlendedDraw::Kind::PARTICLES;
        d.particles = &rp;
        if (const auto* m = rp.params.draw_material.get())
        {
            d.priority = clamp_priority(m->render_priority);
        }
        // An emitter sorts as a whole by the middle of its visibility box in the world: position
        // (-4, 0, -4) with size (8, 4, 8) gives the local point (0, 2, 0). Its particles are not
        // sorted against other draws one by one.
        d.depth = (rp.transform.xform(box.position + box.size * 0.5) - eye).length_squared();
        d.order = static_cast<uint32_t>(draws.size());
        draws.push_back(d);
    }
}

void GlesRenderDevice::Impl::draw_blended(ViewState& vs, const BlendedDraw& d)
{
    switch (d.kind)
    {
    case BlendedDraw::Kind::SURFACE:
        // A single surface goes through the batch path with a count of 1, so it gets the same
        // material and instance setup.
        draw_batch(vs, &d.item, 1);
        break;
    case BlendedDraw::Kind::LABEL:
        draw_label(vs, d);
        break;
    case BlendedDraw::Kind::PARTICLES:
        draw_particles(vs, *d.particles);
        break;
    }
}

void GlesRenderDevice::Impl::upload_bones(const RenderMeshInstance& instance, Program& program)
{
    glUniform1i(program.loc("u_bone_count"), static_cast<GLint>(instance.skin.size()));
    std::vector<float> rows;
    rows.reserve(instance.skin.size() * 12);
    for (const Transform3D& b : instance.skin)
    {
        const Mat4 m = to_mat4(b);
        // Matrices are column-major, so row r is found at r, 4 + r, 8 + r and 12 + r, with the
        // translation last. The fourth row is constant for such a transform and is left out,
        // making 12 floats per bone.
        for (int r = 0; r < 3; ++r)
        {
            rows.insert(rows.end(), {m[static_cast<size_t>(r)], m[static_cast<size_t>(4 + r)],
                                     m[static_cast<size_t>(8 + r)], m[static_cast<size_t>(12 + r)]});
        }
    }
    glActiveTexture(GL_TEXTURE0 + UNIT_BONES);
    glBindTexture(GL_TEXTURE_2D, bone_tex);
    // Unbinds any sampler object from the unit so the texture's own filtering applies; 32-bit
    // float textures cannot be filtered linearly in plain GLES 3.
    glBindSampler(UNIT_BONES, 0);
    // Three texels wide, one per matrix row, and one texel row per bone. Respecifying the image
    // lets every skeleton have its own bone count.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, 3, static_cast<GLsizei>(instance.skin.size()), 0, GL_RGBA,
                 GL_FLOAT, rows.data());
}

}  // namespace engine
