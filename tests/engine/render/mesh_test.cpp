// Tests for mesh surfaces, the surface tools and the primitive meshes' geometry.
#include "engine/render/mesh.h"

#include "engine/render/material.h"
#include "engine/render/primitive_mesh.h"
#include "tests/engine/math/math_expect.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace engine {
namespace {

using test::near;

/// Every triangle winds counter-clockwise seen from the side its vertex normals point to.
void expect_front_faces_outward(const SurfaceArrays& a)
{
    const std::vector<int32_t> corners = a.triangle_corners(PrimitiveType::TRIANGLES);
    // Without this check an empty surface would pass, since the loop below would never run.
    ASSERT_FALSE(corners.empty());
    for (size_t t = 0; t < corners.size(); t += 3)
    {
        const auto i = static_cast<size_t>(corners[t]);
        const auto j = static_cast<size_t>(corners[t + 1]);
        const auto k = static_cast<size_t>(corners[t + 2]);
        // The cross product of two edges from the same corner points to the side from which the
        // triangle looks counter-clockwise. For (0,0,0), (1,0,0), (0,1,0) it gives +Z.
        const Vector3 face = (a.vertices[j] - a.vertices[i]).cross(a.vertices[k] - a.vertices[i]);
        // The sum needs no normalising because only the sign of the dot product matters. A
        // degenerate triangle has a zero cross product and fails the strict comparison too.
        const Vector3 n = a.normals[i] + a.normals[j] + a.normals[k];
        ASSERT_GT(face.dot(n), 0.0) << "triangle " << t / 3;
    }
}

TEST(MeshTest, QuadFacesPlusZWithThePicturesTopRowUpAndFirstColumnLeft)
{
    QuadMesh quad({0.03, 0.02});
    ASSERT_EQ(quad.surface_count(), 1);
    const SurfaceArrays& a = quad.surface_get_arrays(0);
    // The two triangles share their diagonal corners, so six indices refer to four vertices.
    ASSERT_EQ(a.vertices.size(), 4u);
    EXPECT_EQ(a.indices.size(), 6u);
    for (size_t i = 0; i < 4; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_TRUE(near(a.normals[i], {0, 0, 1}));
        // u = 0 at −X, v = 0 (the top row) at +Y.
        EXPECT_NEAR(a.vertices[i].x, (a.uvs[i].x - 0.5) * 0.03, 1e-12);
        // V runs down the picture while Y runs up, hence the swapped terms: v = 0 gives 0.5 * 0.02
        // = +0.01 and v = 1 gives -0.01.
        EXPECT_NEAR(a.vertices[i].y, (0.5 - a.uvs[i].y) * 0.02, 1e-12);
        EXPECT_DOUBLE_EQ(a.vertices[i].z, 0.0);
    }
    expect_front_faces_outward(a);
    // An AABB is written as minimum corner and size, not as two corners: -0.015 with a width of
    // 0.03 ends at +0.015. The flat quad has zero depth.
    EXPECT_TRUE(near(quad.get_aabb(), AABB{{-0.015, -0.01, 0}, {0.03, 0.02, 0}}));
}

TEST(MeshTest, PrimitivesMatchTheirParameters)
{
    // One primitive with the geometry expected from its constructor arguments; the bounds are
    // again minimum corner and size.
    struct Case
    {
        const char* label;
        std::shared_ptr<PrimitiveMesh> mesh;
        AABB bounds;
        size_t vertices;
        size_t triangles;
        double radius_at_top;  ///< distance from the Y axis of the top row (side walls), -1 to skip
    };
    // The box has 24 vertices because its six faces each need four corners with their own normal.
    // Round shapes repeat the first column at the seam, so 12 segments make rows of 13, and the
    // cone's three rows give 39. Segment counts are multiples of four, which puts vertices on both
    // the X and Z axes; otherwise the bounds would fall short of the full radius. The torus tube
    // fills the gap between radii 0.5 and 1.0, so its own radius is 0.25 and its height 0.5.
    const Case cases[] = {
        {"box", std::make_shared<BoxMesh>(Vector3{1, 2, 3}), {{-0.5, -1, -1.5}, {1, 2, 3}}, 24, 12, -1},
        {"plane", std::make_shared<PlaneMesh>(Vector2{4, 2}), {{-2, 0, -1}, {4, 0, 2}}, 4, 2, -1},
        // 7 rings: 9 rows of 17 vertices (the middle one on the equator); the pole rows lose one triangle
        // per segment.
        {"sphere",
         std::make_shared<SphereMesh>(1.0, 2.0, 16, 7),
         {{-1, -1, -1}, {2, 2, 2}},
         153,
         16 * 8 * 2 - 32,
         -1},
        {"ellipsoid",
         std::make_shared<SphereMesh>(0.5, 3.0, 8, 3),
         {{-0.5, -1.5, -0.5}, {1, 3, 1}},
         45,
         8 * 4 * 2 - 16,
         -1},
        // 24 segments, no extra rings: 2 side rows of 25 + two caps of 26 vertices.
        {"belt cylinder",
         std::make_shared<CylinderMesh>(0.17, 0.17, 0.11, 24, 0),
         {{-0.17, -0.055, -0.17}, {0.34, 0.11, 0.34}},
         50 + 52,
         48 + 48,
         0.17},
        {"neck cone without caps",
         std::make_shared<CylinderMesh>(0.06, 0.075, 0.14, 12, 1, false, false),
         {{-0.075, -0.07, -0.075}, {0.15, 0.14, 0.15}},
         39,
         48,
         0.06},
        {"torus",
         std::make_shared<TorusMesh>(0.5, 1.0, 12, 8),
         {{-1, -0.25, -1}, {2, 0.5, 2}},
         13 * 9,
         12 * 8 * 2,
         -1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        const SurfaceArrays& a = c.mesh->surface_get_arrays(0);
        // validate() returns the reason for a refusal, so an empty string means the arrays are
        // consistent.
        EXPECT_EQ(a.validate(PrimitiveType::TRIANGLES), "");
        EXPECT_TRUE(near(c.mesh->get_aabb(), c.bounds, 1e-9));
        EXPECT_EQ(a.vertices.size(), c.vertices);
        EXPECT_EQ(a.indices.size() / 3, c.triangles);
        expect_front_faces_outward(a);
        if (c.radius_at_top >= 0.0)
        {
            // Relies on the side wall being stored first, from the top row down. Index 3 lies in
            // that row for both shapes, whose rows have 25 and 13 vertices. For the cone it also
            // tells the top radius 0.06 from the bottom 0.075.
            EXPECT_NEAR(std::hypot(a.vertices[3].x, a.vertices[3].z), c.radius_at_top, 1e-12);
        }
    }
}

TEST(MeshTest, PrimitiveRegeneratesAndKeepsItsMaterial)
{
    auto material = std::make_shared<StandardMaterial3D>();
    SphereMesh sphere;
    sphere.set_material(material);
    // Read after the material is set, so the increase checked below can only come from the
    // geometry setters.
    const uint64_t version = sphere.version();
    sphere.set_radius(2.0);
    sphere.set_height(4.0);
    sphere.set_rings(31);  // an even number of divisions puts a row on the equator
    EXPECT_GT(sphere.version(), version);
    // Changing a size rebuilds the surface, and the rebuilt surface must still carry the material
    // given earlier.
    EXPECT_EQ(sphere.surface_get_material(0), material);
    EXPECT_TRUE(near(sphere.get_aabb(), AABB{{-2, -2, -2}, {4, 4, 4}}, 1e-9));
    sphere.set_radial_segments(1);  // clamped to a usable minimum
    EXPECT_EQ(sphere.radial_segments(), 3);
}

TEST(MeshTest, InvalidArraysAreRefusedAndLeaveTheMeshAlone)
{
    struct Case
    {
        const char* label;
        PrimitiveType primitive;
        SurfaceArrays arrays;
    };
    // Each entry is meant to break a single rule. Three vertices allow indices 0 to 2, so 3 is the
    // first one out of range. The twelve weights are the right number for three vertices at four
    // each, which leaves the absent bones as the only fault. Three points cannot be split into the
    // pairs a line list needs.
    const Case cases[] = {
        {"no vertices", PrimitiveType::TRIANGLES, {}},
        {"normals too short",
         PrimitiveType::TRIANGLES,
         {.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, .normals = {{0, 0, 1}}}},
        {"index out of range",
         PrimitiveType::TRIANGLES,
         {.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, .indices = {0, 1, 3}}},
        {"negative index",
         PrimitiveType::TRIANGLES,
         {.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, .indices = {0, -1, 2}}},
        {"partial triangle", PrimitiveType::TRIANGLES, {.vertices = {{0, 0, 0}, {1, 0, 0}}}},
        {"weights without bones",
         PrimitiveType::TRIANGLES,
         {.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, .weights = std::vector<double>(12, 0.25)}},
        {"odd line list", PrimitiveType::LINES, {.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        // Captured separately for each case, because the check is for exactly one warning per
        // refused surface.
        test::LogCapture log;
        Mesh mesh;
        // A refused surface returns -1 in place of its index, and the surface count shows that
        // nothing was stored halfway.
        EXPECT_EQ(mesh.add_surface(c.primitive, c.arrays), -1);
        EXPECT_EQ(mesh.surface_count(), 0);
        EXPECT_EQ(log.warnings().size(), 1u);
    }
}

TEST(MeshTest, SurfacesReadBackAndRebuildKeepingMaterialAndName)
{
    auto glass = std::make_shared<StandardMaterial3D>();
    Mesh mesh;
    BoxMesh box;
    // The return value is the index of the new surface, which is 0 for the first.
    ASSERT_EQ(mesh.add_surface(PrimitiveType::TRIANGLES, box.surface_get_arrays(0), glass, "Glass"), 0);
    EXPECT_EQ(mesh.surface_find_by_name("Glass"), 0);
    EXPECT_EQ(mesh.surface_find_by_name("Metal"), -1);
    EXPECT_EQ(mesh.surface_get_material(0), glass);  // the very object, not a copy

    // A copy, so the edit below leaves the mesh alone until surface_set_arrays() puts the result
    // back.
    SurfaceArrays arrays = mesh.surface_get_arrays(0);
    for (Vector3& v : arrays.vertices)
    {
        v = v * 2.0;
    }
    ASSERT_TRUE(mesh.surface_set_arrays(0, arrays));
    EXPECT_EQ(mesh.surface_get_name(0), "Glass");
    EXPECT_EQ(mesh.surface_get_material(0), glass);
    // The default box spans -0.5 to 0.5, so after doubling it starts at -1 and is 2 wide. Bounds
    // still cached from the old arrays would fail here.
    EXPECT_TRUE(near(mesh.get_aabb(), AABB{{-1, -1, -1}, {2, 2, 2}}));
    // Faces come back as loose corners: 12 triangles with 3 points each.
    EXPECT_EQ(mesh.get_faces().size(), 36u);

    test::LogCapture log;
    EXPECT_FALSE(mesh.surface_set_arrays(3, arrays));
    // An index out of range reads as an empty surface, so callers can inspect the result without
    // checking the index first.
    EXPECT_EQ(mesh.get_surface(7).arrays.vertices.size(), 0u);
}

TEST(MeshTest, BlendShapesAreNamedBeforeSurfacesAndCounted)
{
    Mesh mesh;
    ASSERT_TRUE(mesh.add_blend_shape("smile"));
    ASSERT_TRUE(mesh.add_blend_shape("blink"));
    QuadMesh quad;
    const SurfaceArrays& base = quad.surface_get_arrays(0);
    test::LogCapture log;
    // Two shapes are named but no shape arrays are passed. A surface has to bring one set for each
    // name, as the next call does with its two copies of the base.
    EXPECT_EQ(mesh.add_surface(PrimitiveType::TRIANGLES, base), -1);  // shapes missing
    ASSERT_EQ(mesh.add_surface(PrimitiveType::TRIANGLES, base, nullptr, "Face", {base, base}), 0);
    EXPECT_EQ(mesh.blend_shape_count(), 2);
    EXPECT_EQ(mesh.blend_shape_names()[1], "blink");
    // Refused once a surface exists, since that surface has no arrays for a third shape.
    EXPECT_FALSE(mesh.add_blend_shape("late"));
}

TEST(MeshTest, AppendSurfaceTransformsAndFillsMissingArrays)
{
    // Deliberately without indices, UVs or tangents, so that merging has to supply all three for
    // these vertices.
    SurfaceArrays a{.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}},
                    .normals = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}}};
    // Copied and not bound by reference, because the temporary mesh is gone at the end of the
    // statement.
    const SurfaceArrays quad = QuadMesh().surface_get_arrays(0);  // indexed, with UVs and tangents
    // The yaw of 90 degrees turns +Z into +X and +X into -Z. The checks on the normal and the
    // tangent below rest on these two directions.
    const Transform3D xf{Basis::from_euler_deg({0, 90, 0}).scaled_local({2, 2, 2}), {5, 0, 0}};
    append_surface(a, quad, xf);

    ASSERT_EQ(a.validate(PrimitiveType::TRIANGLES), "");
    ASSERT_EQ(a.vertices.size(), 7u);
    // The unindexed triangle receives the indices 0, 1, 2 before the quad's six are added, which
    // makes nine.
    ASSERT_EQ(a.indices.size(), 9u);
    EXPECT_EQ((std::vector<int32_t>(a.indices.begin(), a.indices.begin() + 3)),
              (std::vector<int32_t>{0, 1, 2}));
    for (size_t i = 3; i < 9; ++i)
    {
        EXPECT_GE(a.indices[i], 3);  // offset past the first surface
    }
    EXPECT_TRUE(near(a.vertices[3], xf.xform(quad.vertices[0])));
    EXPECT_TRUE(near(a.normals[4], {1, 0, 0}));  // +Z turned by the yaw, unit length despite the scale
    ASSERT_EQ(a.uvs.size(), 7u);
    EXPECT_TRUE(near(a.uvs[0], {0, 0}));
    // Tangents take four numbers per vertex, so 7 vertices need 28. The first appended vertex is
    // number 3 and its tangent starts at 12.
    ASSERT_EQ(a.tangents.size(), 28u);
    EXPECT_DOUBLE_EQ(a.tangents[0], 1.0);  // neutral tangent for the side that had none
    EXPECT_DOUBLE_EQ(a.tangents[3], 1.0);
    EXPECT_TRUE(near(Vector3{a.tangents[12], a.tangents[13], a.tangents[14]}, {0, 0, -1}));
    // Cuts the appended part out as a surface of its own. Its indices must go down by 3 as well,
    // or they would point past the shortened vertex list.
    SurfaceArrays appended{.vertices = {a.vertices.begin() + 3, a.vertices.end()},
                           .normals = {a.normals.begin() + 3, a.normals.end()}};
    for (size_t i = 3; i < a.indices.size(); ++i)
    {
        appended.indices.push_back(a.indices[i] - 3);
    }
    // Turning and uniformly enlarging a surface must not flip its winding.
    expect_front_faces_outward(appended);
}

TEST(MeshTest, RemoveTrianglesDropsThemAndTheirUnusedVertices)
{
    // Two boxes side by side; remove every triangle of the one at +X.
    SurfaceArrays merged;
    const SurfaceArrays box = BoxMesh().surface_get_arrays(0);
    append_surface(merged, box, Transform3D{Basis::IDENTITY, {-2, 0, 0}});
    append_surface(merged, box, Transform3D{Basis::IDENTITY, {2, 0, 0}});
    ASSERT_EQ(merged.vertices.size(), 48u);
    // The callback gets the three corner positions of a triangle and returns true to remove it.
    // The right box spans x from 1.5 to 2.5, so its 12 triangles match and none of the left box's
    // do.
    const int removed = remove_triangles(merged, [](const Vector3& p, const Vector3& q, const Vector3& r) {
        return p.x > 0 && q.x > 0 && r.x > 0;
    });
    EXPECT_EQ(removed, 12);
    EXPECT_EQ(merged.validate(PrimitiveType::TRIANGLES), "");
    // The vertices that no triangle uses any more go too, 48 down to 24. Every other array has to
    // shrink alongside and the indices be renumbered, which validate() would otherwise report.
    EXPECT_EQ(merged.vertices.size(), 24u);
    EXPECT_EQ(merged.normals.size(), 24u);
    EXPECT_EQ(merged.indices.size(), 36u);
    // The remaining box is centred at x = -2 and so starts at -2.5.
    EXPECT_TRUE(near(merged.aabb(), AABB{{-2.5, -0.5, -0.5}, {1, 1, 1}}));
    EXPECT_EQ(remove_triangles(merged, [](const Vector3&, const Vector3&, const Vector3&) { return false; }),
              0);
}

TEST(MeshTest, ImmediateMeshBuildsLineStripsAtRunTime)
{
    ImmediateMesh trail;
    auto material = std::make_shared<StandardMaterial3D>();
    trail.surface_begin(PrimitiveType::LINE_STRIP, material);
    // Set once, before the points: the colour applies to the vertices added after it, so all three
    // carry one.
    trail.surface_set_color({1.0, 0.55, 0.15, 0.55});
    trail.surface_add_vertex({0, 0, 0});
    trail.surface_add_vertex({0, 1, 0});
    trail.surface_add_vertex({0, 1, -1});
    // The points become a surface only here; until then they are merely collected.
    ASSERT_TRUE(trail.surface_end());
    ASSERT_EQ(trail.surface_count(), 1);
    EXPECT_EQ(trail.surface_get_primitive_type(0), PrimitiveType::LINE_STRIP);
    EXPECT_EQ(trail.surface_get_arrays(0).vertices.size(), 3u);
    EXPECT_EQ(trail.surface_get_arrays(0).colors.size(), 3u);
    EXPECT_EQ(trail.surface_get_material(0), material);
    // Lines enclose no area, so this mesh has nothing to offer where triangles are wanted.
    EXPECT_TRUE(trail.get_faces().empty());

    // Removes the finished trail, so that the count of 0 below shows the failed surface was not
    // added.
    trail.clear_surfaces();
    trail.surface_begin(PrimitiveType::LINE_STRIP);
    trail.surface_add_vertex({0, 0, 0});
    EXPECT_FALSE(trail.surface_end());  // one point is no line
    EXPECT_EQ(trail.surface_count(), 0);
    // Ending again without a new begin must fail as well and not bring the rejected point back as
    // a surface.
    EXPECT_FALSE(trail.surface_end());
}

}  // namespace
}  // namespace engine
