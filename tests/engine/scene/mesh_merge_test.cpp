// merge_static_meshes: static pieces become one mesh with a surface per material; pieces that move, pose or
// turn on their own stay as they are.
#include "engine/scene/mesh_merge.h"

#include "engine/render/material.h"
#include "engine/render/primitive_mesh.h"
#include "engine/scene/clip_player.h"
#include "engine/scene/geometry_instance_3d.h"
#include "engine/scene/skeleton_3d.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace engine {
namespace {

// Each call makes a new material object. Body and Mag are given the same one, and the tests
// compare the merged surfaces' materials by pointer.
std::shared_ptr<StandardMaterial3D> colour(const Color& c)
{
    auto m = std::make_shared<StandardMaterial3D>();
    m->albedo_color = c;
    return m;
}

/// A model of three boxes at different places, two of them red, one grey, below a moved and turned root.
struct Model
{
    Model()
    {
        root = std::make_unique<Node3D>("Model");
        // The root's turn, its scale of 2 and its shift must not get into the merged vertices,
        // which are in the root's own space. Baking them in would double the sizes the tests
        // expect.
        root->set_transform({Basis::from_axis_angle(Vector3::UP, 0.5).scaled_local({2, 2, 2}), {5, 0, 0}});
        body = piece("Body", {0, 0, 0}, red);
        auto* group = root->create_child<Node3D>("Group");
        // Lifts the bolt through its parent: (0, 1, 0) plus the bolt's own (1, 0, 0) puts it at
        // (1, 1, 0) in the root's space.
        group->set_position({0, 1, 0});
        bolt = piece("Bolt", {1, 0, 0}, grey, group);
        mag = piece("Mag", {0, -1, 0}, red);
    }

    MeshInstance3D* piece(const std::string& name, const Vector3& at,
                          const std::shared_ptr<Material>& material, Node3D* parent = nullptr)
    {
        // Without a parent the piece goes under the root, so the root has to be made before the
        // first call.
        auto* node = (parent != nullptr ? parent : root.get())->create_child<MeshInstance3D>(name);
        auto box = std::make_shared<BoxMesh>();
        // The material is put on the mesh rather than on the node, which leaves the node's
        // override free for the cases that replace it.
        box->set_material(material);
        node->set_mesh(box);
        node->set_position(at);
        return node;
    }

    /// Every mesh node below the root with its transform into the root's space.
    [[nodiscard]] std::vector<MeshInstance3D*> mesh_nodes() const
    {
        std::vector<MeshInstance3D*> out;
        // A std::function, because the lambda has to call itself by name. It visits a node before
        // its children and siblings in order, and that order is what the tests expect of the
        // result; the root itself is not listed.
        std::function<void(Node&)> walk = [&](Node& n) {
            for (const auto& child : n.children())
            {
                if (auto* m = dynamic_cast<MeshInstance3D*>(child.get()))
                {
                    out.push_back(m);
                }
                walk(*child);
            }
        };
        walk(*root);
        return out;
    }

    // Default member initialisers run before the constructor's body, so both colours exist when
    // the constructor hands them to piece().
    std::shared_ptr<StandardMaterial3D> red = colour({0.8, 0.1, 0.1});
    std::shared_ptr<StandardMaterial3D> grey = colour({0.5, 0.5, 0.5});
    std::unique_ptr<Node3D> root;
    // These only observe nodes owned by the root. Once a piece has been merged it is no longer
    // below the root, so its pointer must not be followed.
    MeshInstance3D* body = nullptr;
    MeshInstance3D* bolt = nullptr;
    MeshInstance3D* mag = nullptr;
};

TEST(MeshMergeTest, StaticPiecesBecomeOneMeshWithASurfacePerMaterialInTheRootsSpace)
{
    Model model;
    const Transform3D root_xf = model.root->transform();
    // The result counts the pieces that went in, not the meshes that came out.
    EXPECT_EQ(merge_static_meshes(*model.root), 3);
    EXPECT_EQ(model.root->transform(), root_xf);
    const std::vector<MeshInstance3D*> nodes = model.mesh_nodes();
    ASSERT_EQ(nodes.size(), 1u);
    MeshInstance3D* merged = nodes.front();
    EXPECT_EQ(merged->name(), "MergedMesh");
    EXPECT_EQ(merged->parent(), model.root.get());
    // The merged node sits at the root's origin without a turn or scale, because the places are
    // already in the vertices.
    EXPECT_EQ(merged->transform(), Transform3D{});
    ASSERT_NE(model.root->find_child("Group"), nullptr) << "plain nodes stay";
    const std::shared_ptr<Mesh>& mesh = merged->mesh();
    ASSERT_EQ(mesh->surface_count(), 2);
    // Materials in the order they are first met: the body's red, then the bolt's grey; the mag joins red.
    EXPECT_EQ(mesh->surface_get_material(0), model.red);
    EXPECT_EQ(mesh->surface_get_material(1), model.grey);
    // A box has six faces of four vertices, 24 in all; the two red boxes together make 48.
    EXPECT_EQ(mesh->surface_get_arrays(0).vertex_count(), 48u);
    EXPECT_EQ(mesh->surface_get_arrays(1).vertex_count(), 24u);
    // The pieces' places are in the vertices: the grey bolt's box is centred at (1, 1, 0).
    const AABB bolt_box = mesh->get_surface(1).aabb;
    EXPECT_NEAR(bolt_box.get_center().x, 1.0, 1e-9);
    EXPECT_NEAR(bolt_box.get_center().y, 1.0, 1e-9);
    const AABB all = mesh->get_aabb();
    // The unit boxes reach half a unit from their centres: the mag's at y = -1 goes down to -1.5
    // and the bolt's at y = 1 goes up to 1.5.
    EXPECT_NEAR(all.position.y, -1.5, 1e-9);
    EXPECT_NEAR(all.end().y, 1.5, 1e-9);
}

// Most cases disqualify only the mag, so the body and the bolt still merge and the mag must
// survive as its own node.
TEST(MeshMergeTest, PiecesThatMoveTurnOrPoseOnTheirOwnStay)
{
    struct Case
    {
        const char* name;
        std::function<void(Model&)> change;
        int merged;  ///< pieces merged
    };
    const Case cases[] = {
        {"a hidden piece", [](Model& m) { m.mag->set_visible(false); }, 2},
        {"a piece with an overlay", [](Model& m) { m.mag->set_material_overlay(m.grey); }, 2},
        {"a piece with a child", [](Model& m) { m.mag->create_child<Node3D>("Marker"); }, 2},
        {"a top-level piece", [](Model& m) { m.mag->set_top_level(true); }, 2},
        {"a billboard material",
         [](Model& m) {
             // Such a surface turns to face the camera about its own node, and that turning point
             // would be lost in a shared mesh.
             auto b = colour({1, 1, 1});
             b->billboard_mode = StandardMaterial3D::BillboardMode::ENABLED;
             m.mag->set_material_override(b);
         },
         2},
        {"a shader material",
         [](Model& m) { m.mag->set_material_override(std::make_shared<ShaderMaterial>()); }, 2},
        {"a piece under a skeleton",
         [](Model& m) {
             auto* skeleton = m.root->create_child<Skeleton3D>("Skeleton");
             m.mag->reparent(skeleton);
         },
         2},
        {"only one piece left",
         [](Model& m) {
             // With two pieces hidden only the body qualifies. One piece has nothing to merge
             // with, so the result is 0 and the nodes stay as they are.
             m.bolt->set_visible(false);
             m.mag->set_visible(false);
         },
         0},
        {"a model with clips", [](Model& m) { m.root->create_child<ClipPlayer>("ClipPlayer"); }, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Model model;
        c.change(model);
        // Counted after the change, so that the difference below comes from the merge alone.
        const size_t before = model.mesh_nodes().size();
        EXPECT_EQ(merge_static_meshes(*model.root), c.merged);
        const size_t after = model.mesh_nodes().size();
        // The merged pieces go and one new node comes: 3 nodes with 2 merged leave 3 - 2 + 1 = 2.
        // When nothing merges, no node is added either.
        EXPECT_EQ(after, c.merged == 0 ? before : before - static_cast<size_t>(c.merged) + 1);
        if (c.merged > 0)
        {
            const std::vector<MeshInstance3D*> nodes = model.mesh_nodes();
            EXPECT_NE(std::find(nodes.begin(), nodes.end(), model.mag), nodes.end()) << "the mag stays";
        }
    }
}

// The pieces are grouped by layers and shadow casting first; materials only divide the surfaces
// within a group.
TEST(MeshMergeTest, PiecesOnOtherLayersOrCastingOtherwiseGetAMergedMeshOfTheirOwn)
{
    Model model;
    model.mag->set_layers(4);
    model.bolt->set_layers(4);
    model.body->set_cast_shadow(GeometryInstance3D::ShadowCasting::OFF);
    model.piece("Stock", {0, 0, 1}, model.red);  // beside the body: layer 1, casting
    // All four count as merged, although the body and the stock each end up alone in their mesh.
    EXPECT_EQ(merge_static_meshes(*model.root), 4);
    // Merged meshes in the order their first piece is met: the body's, the bolt's (with the mag), the
    // stock's.
    struct Seen
    {
        std::string name;
        uint32_t layers;
        GeometryInstance3D::ShadowCasting cast;
        int surfaces;
        bool operator==(const Seen&) const = default;
    };
    std::vector<Seen> seen;
    // The nodes come in tree order, so this also checks the order in which the merged nodes were
    // added.
    for (MeshInstance3D* n : model.mesh_nodes())
    {
        seen.push_back({n->name(), n->layers(), n->cast_shadow(), n->mesh()->surface_count()});
    }
    using Cast = GeometryInstance3D::ShadowCasting;
    // The stock shares the body's red and layer but casts a shadow, so it does not join it. The
    // second mesh has two surfaces, the bolt's grey and the mag's red.
    const std::vector<Seen> expected = {
        {"MergedMesh", 1, Cast::OFF, 1}, {"MergedMesh2", 4, Cast::ON, 2}, {"MergedMesh3", 1, Cast::ON, 1}};
    EXPECT_EQ(seen, expected);
}

}  // namespace
}  // namespace engine
