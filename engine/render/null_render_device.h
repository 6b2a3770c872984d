// NullRenderDevice: a render device that draws nothing and keeps every frame inspectable.
#pragma once

#include "engine/render/render_device.h"

#include <cstdint>
#include <memory>
#include <string_view>
#include <unordered_set>

namespace engine {

/// The headless backend of tests and headless runs: it keeps the last frame it was given, counts the frames
/// and remembers which meshes, materials and textures it has seen (by rid), so tests can check what a real
/// renderer would have received.
class NullRenderDevice : public RenderDevice
{
public:
    [[nodiscard]] std::string_view name() const override { return "null"; }
    [[nodiscard]] bool is_available() const override { return true; }
    void draw_frame(const RenderFrame& frame) override;

    [[nodiscard]] uint64_t frames_drawn() const { return _frames; }
    [[nodiscard]] const RenderFrame& last_frame() const { return _last; }

    /// The record of the node with this id in the last frame, in any world; null when it was not there.
    [[nodiscard]] const RenderMeshInstance* find_mesh_instance(uint64_t node_id) const;
    [[nodiscard]] const RenderLabel* find_label(uint64_t node_id) const;
    [[nodiscard]] const RenderDecal* find_decal(uint64_t node_id) const;
    [[nodiscard]] const RenderParticles* find_particles(uint64_t node_id) const;
    [[nodiscard]] const RenderLight* find_light(uint64_t node_id) const;
    /// The same, looked up by node name (the first match).
    [[nodiscard]] const RenderMeshInstance* find_mesh_instance(std::string_view name) const;

    /// True once a frame held the mesh, material, texture or environment with this rid (through an
    /// instance, a surface, a material's textures, a decal, an emitter, a sky or a view's target).
    [[nodiscard]] bool has_seen(uint64_t rid) const { return _seen.contains(rid); }
    [[nodiscard]] size_t seen_count() const { return _seen.size(); }

private:
    void _note(const std::shared_ptr<Material>& material);
    void _note(const std::shared_ptr<Texture>& texture);
    void _note(const std::shared_ptr<Mesh>& mesh);

    uint64_t _frames = 0;
    RenderFrame _last;
    std::unordered_set<uint64_t> _seen;
};

}  // namespace engine
