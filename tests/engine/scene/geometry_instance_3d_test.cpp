// Tests for mesh instances: the active material of a surface, overrides, overlay and render layers.
#include "engine/scene/geometry_instance_3d.h"

#include "engine/render/material.h"
#include "engine/render/primitive_mesh.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

namespace engine {
namespace {

// The three levels are set from the weakest to the strongest and then removed in reverse, so each
// removal must bring back the level below it unchanged.
TEST(MeshInstance3DTest, ActiveMaterialIsNodeOverrideThenSurfaceOverrideThenTheMeshsOwn)
{
    auto own0 = std::make_shared<StandardMaterial3D>();
    auto own1 = std::make_shared<StandardMaterial3D>();
    auto surface_override = std::make_shared<StandardMaterial3D>();
    auto node_override = std::make_shared<ShaderMaterial>();
    auto mesh = std::make_shared<Mesh>();
    // The same quad serves all three surfaces, since only their materials matter here.
    const SurfaceArrays quad = QuadMesh().surface_get_arrays(0);
    mesh->add_surface(PrimitiveType::TRIANGLES, quad, own0, "Body");
    mesh->add_surface(PrimitiveType::TRIANGLES, quad, own1, "Glass");
    mesh->add_surface(PrimitiveType::TRIANGLES, quad, nullptr, "Bare");

    MeshInstance3D a;
    MeshInstance3D b;
    a.set_mesh(mesh);
    b.set_mesh(mesh);
    EXPECT_EQ(a.get_surface_override_material_count(), 3);
    EXPECT_EQ(a.get_active_material(0), own0);  // the very object the mesh holds
    EXPECT_EQ(a.get_active_material(2), nullptr);

    // The override is stored in node a, not in the mesh that a and b share.
    a.set_surface_override_material(1, surface_override);
    EXPECT_EQ(a.get_active_material(1), surface_override);
    EXPECT_EQ(a.get_active_material(0), own0);
    EXPECT_EQ(b.get_active_material(1), own1);  // per node: the other user and the mesh keep theirs
    EXPECT_EQ(mesh->surface_get_material(1), own1);

    a.set_material_override(node_override);
    // The node override covers all surfaces, including surface 2, which has no material of its
    // own.
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(a.get_active_material(i), node_override);
    }
    a.set_material_override(nullptr);
    EXPECT_EQ(a.get_active_material(1), surface_override);
    a.set_surface_override_material(1, nullptr);
    EXPECT_EQ(a.get_active_material(1), own1);

    // An overlay draws over everything and replaces nothing.
    auto glow = std::make_shared<ShaderMaterial>();
    a.set_material_overlay(glow);
    EXPECT_EQ(a.material_overlay(), glow);
    EXPECT_EQ(a.get_active_material(0), own0);

    test::LogCapture log;
    // The valid surfaces are 0 to 2, so 3 is one too far: it is refused with a single warning and
    // nothing is stored.
    a.set_surface_override_material(3, surface_override);
    EXPECT_EQ(log.warnings().size(), 1u);
    EXPECT_EQ(a.get_surface_override_material(3), nullptr);

    // A new mesh starts without the old overrides.
    a.set_surface_override_material(0, surface_override);
    a.set_mesh(std::make_shared<BoxMesh>(Vector3{2, 4, 6}));
    EXPECT_EQ(a.get_surface_override_material(0), nullptr);
    // The box is centred on its origin, so size (2, 4, 6) starts at (-1, -2, -3).
    EXPECT_EQ(a.get_aabb(), (AABB{{-1, -2, -3}, {2, 4, 6}}));
    // Without a mesh the box is the empty default.
    EXPECT_EQ(MeshInstance3D().get_aabb(), AABB{});
}

// Layers count from 1, so layer n is bit n - 1: 1u << 19 is layer 20, and adding layer 18 sets bit
// 17.
TEST(MeshInstance3DTest, RenderLayersAreTwentyBitsDefaultingToLayerOne)
{
    MeshInstance3D node;
    EXPECT_EQ(node.layers(), 1u);
    EXPECT_EQ(node.cast_shadow(), GeometryInstance3D::ShadowCasting::ON);
    node.set_layers(1u << 19);
    EXPECT_TRUE(node.get_layer_mask_value(20));
    EXPECT_FALSE(node.get_layer_mask_value(1));
    node.set_layer_mask_value(18, true);
    EXPECT_EQ(node.layers(), (1u << 19) | (1u << 17));
    // Of the 32 set bits only the lower twenty are kept, which makes 2^20 - 1.
    node.set_layers(0xFFFFFFFFu);
    EXPECT_EQ(node.layers(), 1048575u);
    node.set_layer_mask_value(21, false);  // outside the 20 layers: ignored
    EXPECT_EQ(node.layers(), 1048575u);
}

}  // namespace
}  // namespace engine
