// GrabGlow: the highlight overlay on grabbable parts.
#include "game/weapons/grab_glow.h"

#include "engine/core/node.h"
#include "engine/render/material.h"
#include "engine/render/shader.h"
#include "engine/scene/geometry_instance_3d.h"
#include "game/catalog/game_package.h"

#include <optional>
#include <string>

namespace game {

namespace {

// The flag is separate from the pointer so that a failed load is remembered too, and not tried
// again on each call.
struct GlowCache
{
    bool loaded = false;
    std::shared_ptr<engine::ShaderMaterial> material;
};

GlowCache& glow_cache()
{
    static GlowCache cache;
    return cache;
}

int visit(engine::Node* node, const std::shared_ptr<engine::Material>& overlay)
{
    int count = 0;
    if (auto* mesh = dynamic_cast<engine::MeshInstance3D*>(node))
    {
        // Replaces whatever overlay the mesh had; a null overlay clears it, even one set
        // elsewhere.
        mesh->set_material_overlay(overlay);
        ++count;
    }
    for (const auto& child : node->children())
    {
        count += visit(child.get(), overlay);
    }
    return count;
}

// Any overlay counts, not just the highlight. The search stops at the first hit.
bool any_overlay(const engine::Node* node)
{
    if (const auto* mesh = dynamic_cast<const engine::MeshInstance3D*>(node);
        mesh != nullptr && mesh->material_overlay() != nullptr)
    {
        return true;
    }
    for (const auto& child : node->children())
    {
        if (any_overlay(child.get()))
        {
            return true;
        }
    }
    return false;
}

}  // namespace

// The reference is to the cache's own pointer, so reset() empties it for a caller still holding
// the reference; copy the pointer to keep the material.
const std::shared_ptr<engine::ShaderMaterial>& GrabGlow::material()
{
    GlowCache& cache = glow_cache();
    if (!cache.loaded)
    {
        cache.loaded = true;
        const std::optional<std::string> file = game_package_file(engine::shader_file_for(SHADER_PATH));
        std::shared_ptr<engine::Shader> shader = file ? engine::load_shader_file(*file) : nullptr;
        if (shader)
        {
            cache.material = std::make_shared<engine::ShaderMaterial>(std::move(shader));
            cache.material->set_resource_name("grab_glow");
        }
    }
    return cache.material;
}

int GrabGlow::set_glow(engine::Node* node, bool on)
{
    // A node about to be deleted is left alone and counts as no meshes visited.
    if (node == nullptr || node->is_queued_for_deletion())
    {
        return 0;
    }
    // Stays null for "off", so switching off works even when the shader never loaded.
    std::shared_ptr<engine::Material> overlay;
    if (on)
    {
        overlay = material();
        if (!overlay)
        {
            return 0;
        }
    }
    return visit(node, overlay);
}

bool GrabGlow::is_glowing(const engine::Node* node)
{
    return node != nullptr && any_overlay(node);
}

void GrabGlow::reset()
{
    // Clears the flag with the material, so the next material() call loads again. Overlays already
    // set on meshes are not touched here.
    glow_cache() = GlowCache{};
}

}  // namespace game
