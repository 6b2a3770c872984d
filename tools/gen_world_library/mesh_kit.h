// MeshKit: the generators' shape builder. Shapes (boxes, tapered cylinders along an axis, flat quads,
// discs) go into surfaces named by their material; every vertex of a surface carries the texture coordinate
// of its palette swatch, so the palette texture and the surface's base colour agree.
#pragma once

#include "engine/io/gltf_document.h"
#include "engine/math/aabb.h"
#include "engine/math/transform3d.h"
#include "tools/gen_world_library/weapon_palette.h"

#include <functional>
#include <string>
#include <vector>

namespace tools {

struct KitSurface
{
    std::string material;  ///< "Color", "Metal", "Glass", "Sight_*", "Laser", "Emissive", ...
    Swatch swatch = Swatch::GUNMETAL;
    std::vector<engine::Vector3> positions;
    std::vector<engine::Vector3> normals;
    std::vector<int32_t> indices;
};

class MeshKit
{
public:
    /// An axis-aligned box between two corners.
    void box(const std::string& material, Swatch swatch, const engine::Vector3& lo,
             const engine::Vector3& hi);
    /// A box of `size` around `centre`.
    void box_at(const std::string& material, Swatch swatch, const engine::Vector3& centre,
                const engine::Vector3& size)
    {
        box(material, swatch, centre - size / 2.0, centre + size / 2.0);
    }
    /// A cylinder along Z from z0 (radius r0) to z1 (radius r1) around (x, y), `segs` sides, with flat caps.
    void tube_z(const std::string& material, Swatch swatch, double x, double y, double z0, double z1,
                double r0, double r1, int segs = 12, bool caps = true);
    /// A cylinder along Y from y0 to y1 around (x, z).
    void tube_y(const std::string& material, Swatch swatch, double x, double z, double y0, double y1,
                double r, int segs = 10);
    /// A flat disc facing −Z (and +Z: both sides) at z, radius r, around (x, y).
    void disc_z(const std::string& material, Swatch swatch, double x, double y, double z, double r,
                int segs = 16);
    /// A flat quad in the XY plane at z, both sides.
    void quad_z(const std::string& material, Swatch swatch, double x0, double y0, double x1, double y1,
                double z);

    /// Removes the triangles `drop(a, b, c)` is true for (their vertices stay, unused).
    void drop_triangles(const std::function<bool(const engine::Vector3& a, const engine::Vector3& b,
                                                 const engine::Vector3& c)>& drop);
    /// Every vertex carried by `t` (normals by its basis).
    void transform(const engine::Transform3D& t);
    /// Appends another kit's surfaces (carried by t), merging surfaces of equal material and swatch.
    void append(const MeshKit& other, const engine::Transform3D& t = {});

    [[nodiscard]] bool empty() const;
    [[nodiscard]] engine::AABB bounds() const;
    [[nodiscard]] const std::vector<KitSurface>& surfaces() const { return _surfaces; }

    /// The mesh with one glTF surface per kit surface; materials are added to (or found in) `doc` by name and
    /// swatch.
    [[nodiscard]] engine::GltfMesh to_mesh(engine::GltfDocument& doc, const std::string& name) const;

private:
    KitSurface& surface(const std::string& material, Swatch swatch);
    void tri(KitSurface& s, const engine::Vector3& a, const engine::Vector3& b, const engine::Vector3& c);

    std::vector<KitSurface> _surfaces;
};

/// The material of a surface: its name, the swatch's colour as base colour (glass half transparent,
/// emissive and laser glowing), no texture.
int kit_material(engine::GltfDocument& doc, const std::string& name, Swatch swatch);

}  // namespace tools
