// Decals: the ones a view sees, and the projector boxes and pictures bound for each surface they reach.
#include "engine/gles/gles_device_impl.h"

#include <algorithm>
#include <string>

namespace engine {

using namespace gles;

// Narrows a world's decals down to those that one surface shows, in two steps. The first step
// leaves pointers into the world in the view state, so the world's decal list must not change
// while the view is drawn. The second runs each time a standard material is bound, and turns the
// matches for that item's instance into uniforms and texture units of the current program.
void GlesRenderDevice::Impl::collect_decals(ViewState& vs, const RenderWorld& world, uint32_t cull_mask)
{
    vs.decals.clear();
    for (const RenderDecal& d : world.decals)
    {
        if (d.visible && (d.layers & cull_mask) != 0)
        {
            vs.decals.push_back(&d);
        }
    }
}

int GlesRenderDevice::Impl::bind_decals(Program& p, const ViewState& vs, const DrawItem& item)
{
    // Decals projecting onto this instance's layers.
    int count = 0;
    std::array<float, 16 * MAX_DECALS> inv{};
    std::array<float, 4 * MAX_DECALS> mod{};
    std::array<GLint, MAX_DECALS> tex_on{};
    for (const RenderDecal* d : vs.decals)
    {
        // Slots go to the first MAX_DECALS matches in the world's order, so of six matches the
        // last two are dropped. An item without an instance gets none.
        if (count >= MAX_DECALS || item.instance == nullptr || (d->cull_mask & item.instance->layers) == 0)
        {
            continue;
        }
        const Transform3D box{d->transform.basis.scaled_local(d->size), d->transform.origin};
        // The inverse takes a world point into the decal box's own space, with the decal's size
        // already in the basis.
        const Mat4 m = inverse(to_mat4(box));
        std::copy(m.begin(), m.end(), inv.begin() + count * 16);
        mod[static_cast<size_t>(count * 4 + 0)] = static_cast<float>(d->modulate.r);
        mod[static_cast<size_t>(count * 4 + 1)] = static_cast<float>(d->modulate.g);
        mod[static_cast<size_t>(count * 4 + 2)] = static_cast<float>(d->modulate.b);
        mod[static_cast<size_t>(count * 4 + 3)] = static_cast<float>(d->modulate.a * d->albedo_mix);
        tex_on[static_cast<size_t>(count)] = d->albedo != nullptr ? 1 : 0;
        const GLuint unit = UNIT_DECAL + static_cast<GLuint>(count);
        glActiveTexture(GL_TEXTURE0 + unit);
        glBindTexture(GL_TEXTURE_2D, d->albedo != nullptr ? texture_id(d->albedo, nullptr) : white);
        glBindSampler(unit, clamp_sampler);
        const std::string name = "u_decal_tex" + std::to_string(count);
        glUniform1i(p.loc(name), static_cast<GLint>(unit));
        ++count;
    }
    // Written even when zero: a program keeps its uniforms between draws and would otherwise reuse
    // the previous surface's count.
    glUniform1i(p.loc("u_decal_count"), count);
    if (count > 0)
    {
        glUniformMatrix4fv(p.loc("u_decal_inv"), count, GL_FALSE, inv.data());
        glUniform4fv(p.loc("u_decal_mod"), count, mod.data());
        glUniform1iv(p.loc("u_decal_tex_on"), count, tex_on.data());
    }
    return count;
}

}  // namespace engine
