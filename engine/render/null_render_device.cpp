// The null render device's frame store and lookups.
#include "engine/render/null_render_device.h"

#include "engine/render/environment.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/texture.h"

#include <variant>

namespace engine {

// The three lookups of a frame scan its lists in order and return a pointer to the element itself,
// or null without a match. The result is not a copy, so it must not be used after the list changes
// or the frame is gone.
const RenderWorld* RenderFrame::find_world(uint64_t world_id) const
{
    for (const RenderWorld& w : worlds)
    {
        if (w.world_id == world_id)
        {
            return &w;
        }
    }
    return nullptr;
}

const RenderView* RenderFrame::find_view(uint64_t viewport_id) const
{
    for (const RenderView& v : views)
    {
        if (v.viewport_id == viewport_id)
        {
            return &v;
        }
    }
    return nullptr;
}

// If several views carry the `main` flag, the first one in the list wins.
const RenderView* RenderFrame::main_view() const
{
    for (const RenderView& v : views)
    {
        if (v.main)
        {
            return &v;
        }
    }
    return nullptr;
}

// Keeps two records that differ in lifetime: `_last` is overwritten by each call, while `_seen`
// only grows, so a rid stays in it after its resource has left the frame. Pointers handed out by
// this class's find methods point into `_last` and must not be used past the next call.
void NullRenderDevice::draw_frame(const RenderFrame& frame)
{
    ++_frames;
    _last = frame;
    for (const RenderWorld& w : frame.worlds)
    {
        if (w.environment != nullptr)
        {
            _seen.insert(w.environment->rid());
            if (w.environment->sky != nullptr)
            {
                _seen.insert(w.environment->sky->rid());
                // The environment and the sky are entered directly, since `_note` has overloads
                // for materials, textures and meshes alone.
                _note(w.environment->sky->sky_material);
            }
        }
        for (const RenderMeshInstance& m : w.meshes)
        {
            // Brings in the mesh's own surface materials as well; the instance's list is noted on
            // top of them, so both count as seen.
            _note(m.mesh);
            for (const std::shared_ptr<Material>& material : m.materials)
            {
                _note(material);
            }
            _note(m.overlay);
        }
        for (const RenderDecal& d : w.decals)
        {
            _note(d.albedo);
        }
        for (const RenderParticles& p : w.particles)
        {
            _note(p.params.draw_mesh);
            _note(p.params.draw_material);
        }
    }
    for (const RenderView& v : frame.views)
    {
        if (v.target != nullptr)
        {
            _seen.insert(v.target->rid());
        }
    }
}

void NullRenderDevice::_note(const std::shared_ptr<Texture>& texture)
{
    if (texture != nullptr)
    {
        _seen.insert(texture->rid());
    }
}

void NullRenderDevice::_note(const std::shared_ptr<Mesh>& mesh)
{
    if (mesh == nullptr)
    {
        return;
    }
    _seen.insert(mesh->rid());
    for (int i = 0; i < mesh->surface_count(); ++i)
    {
        _note(mesh->surface_get_material(i));
    }
}

void NullRenderDevice::_note(const std::shared_ptr<Material>& material)
{
    if (material == nullptr)
    {
        return;
    }
    // Entered before the type is looked at, so a material of a kind without a branch below still
    // counts as seen, only without its textures.
    _seen.insert(material->rid());
    if (const auto* standard = dynamic_cast<const StandardMaterial3D*>(material.get()); standard != nullptr)
    {
        _note(standard->albedo_texture);
        _note(standard->emission_texture);
    }
    else if (const auto* shader = dynamic_cast<const ShaderMaterial*>(material.get()); shader != nullptr)
    {
        if (shader->shader() != nullptr)
        {
            _seen.insert(shader->shader()->rid());
        }
        for (const std::string& name : shader->parameter_names())
        {
            // The value is held in a local because `get_if` returns a pointer into it; that
            // pointer is null when the parameter holds another type.
            const ShaderValue value = shader->get_shader_parameter(name);
            if (const auto* texture = std::get_if<std::shared_ptr<Texture>>(&value); texture != nullptr)
            {
                _note(*texture);
            }
        }
    }
    else if (const auto* panorama = dynamic_cast<const PanoramaSkyMaterial*>(material.get());
             panorama != nullptr)
    {
        _note(panorama->panorama);
    }
}

namespace {

// `Record` comes first because it appears only in the return type and has to be named by the
// caller; the other types are deduced. `member` is a pointer to one of RenderWorld's lists, so one
// loop serves all the finders below. Worlds are searched in order and the first match ends the
// search.
template <class Record, class Member, class Key, class Match>
const Record* find_in(const RenderFrame& frame, Member member, const Key& key, Match match)
{
    for (const RenderWorld& w : frame.worlds)
    {
        for (const Record& r : w.*member)
        {
            if (match(r, key))
            {
                return &r;
            }
        }
    }
    return nullptr;
}

// Generic over the record, so it fits each list whose elements have a `node_id`.
constexpr auto BY_ID = [](const auto& r, uint64_t id) {
    return r.node_id == id;
};

}  // namespace

const RenderMeshInstance* NullRenderDevice::find_mesh_instance(uint64_t node_id) const
{
    return find_in<RenderMeshInstance>(_last, &RenderWorld::meshes, node_id, BY_ID);
}

const RenderMeshInstance* NullRenderDevice::find_mesh_instance(std::string_view name) const
{
    return find_in<RenderMeshInstance>(
        _last, &RenderWorld::meshes, name,
        [](const RenderMeshInstance& r, std::string_view n) { return r.name == n; });
}

const RenderLabel* NullRenderDevice::find_label(uint64_t node_id) const
{
    return find_in<RenderLabel>(_last, &RenderWorld::labels, node_id, BY_ID);
}

const RenderDecal* NullRenderDevice::find_decal(uint64_t node_id) const
{
    return find_in<RenderDecal>(_last, &RenderWorld::decals, node_id, BY_ID);
}

const RenderParticles* NullRenderDevice::find_particles(uint64_t node_id) const
{
    return find_in<RenderParticles>(_last, &RenderWorld::particles, node_id, BY_ID);
}

const RenderLight* NullRenderDevice::find_light(uint64_t node_id) const
{
    return find_in<RenderLight>(_last, &RenderWorld::lights, node_id, BY_ID);
}

}  // namespace engine
