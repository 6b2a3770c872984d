// ModelScene: turning a GltfDocument into shared resources and node templates, and instancing them.
#include "engine/scene/model_scene.h"

#include "engine/core/log.h"
#include "engine/io/gltf_document.h"
#include "engine/io/image.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/texture.h"
#include "engine/scene/bone_attachment_3d.h"
#include "engine/scene/clip_player.h"
#include "engine/scene/geometry_instance_3d.h"
#include "engine/scene/skeleton_3d.h"

#include <algorithm>
#include <map>
#include <unordered_map>
#include <unordered_set>

namespace engine {

/// The one-time conversion; a friend of ModelScene.
struct ModelSceneBuilder
{
    const GltfDocument& doc;
    // Filled in place. Templates refer to each other and to meshes by index, so the lists here are
    // only appended to.
    ModelScene& out;

    // One skeleton of the model. It may serve several skins, since skins that share joints are
    // gathered into one plan.
    struct SkeletonPlan
    {
        std::vector<int> joints;  ///< node indices, parents first
        int anchor = -1;          ///< glTF node the skeleton hangs under, -1 for the model root
        // Stays -1 until create_skeletons_at has made the template, and so also tells whether the
        // skeleton exists yet.
        int template_index = -1;
        std::string name;
        std::unordered_map<int, int> bone_of;        ///< node index -> bone index
        std::unordered_map<int, int> attachment_of;  ///< node index of a joint -> attachment template
    };

    // Complete after plan_skeletons and not resized later; _remapped relies on that, because it
    // keeps the addresses of its elements.
    std::vector<SkeletonPlan> skeletons;
    std::vector<int> skeleton_of_node;  ///< per node: the skeleton whose joint it is, or -1
    std::vector<int> template_of_node;  ///< per node: its template, or -1
    /// Skinned mesh nodes whose skeleton hangs at or below themselves.
    std::vector<int> meshes_after_skeleton;

    static void warn(const std::string& text) { log_warning("ModelScene: " + text); }

    // --- Resources ---

    void build_resources()
    {
        for (const GltfImage& image : doc.images)
        {
            ImageLoadResult decoded = decode_image(image.bytes);
            if (!decoded.ok)
            {
                warn("Bild '" + image.name + "' nicht lesbar: " + decoded.message);
                // The empty entry keeps textures at the same index as the document's images, which
                // the materials use to find them.
                out._textures.push_back(nullptr);
                continue;
            }
            std::shared_ptr<Texture2D> texture = Texture2D::create_from_image(decoded.image, true);
            texture->set_resource_name(image.name);
            out._textures.push_back(std::move(texture));
        }
        for (const GltfMaterial& src : doc.materials)
        {
            auto mat = std::make_shared<StandardMaterial3D>();
            mat->set_resource_name(src.name);
            mat->albedo_color = src.base_color;
            // Covers both a material without an image (a negative index) and an index past the
            // end. An image that failed to decode passes this test and leaves the texture null.
            if (src.base_color_image >= 0 && static_cast<size_t>(src.base_color_image) < out._textures.size())
            {
                mat->albedo_texture = out._textures[static_cast<size_t>(src.base_color_image)];
            }
            mat->metallic = src.metallic;
            mat->roughness = src.roughness;
            // One channel above 0 is enough to turn emission on; a black emission leaves the
            // material's defaults alone.
            if (src.emission.r > 0.0 || src.emission.g > 0.0 || src.emission.b > 0.0)
            {
                mat->emission_enabled = true;
                mat->emission = src.emission;
            }
            if (src.double_sided)
            {
                mat->cull_mode = StandardMaterial3D::CullMode::DISABLED;
            }
            if (src.alpha_blend)
            {
                mat->transparency = StandardMaterial3D::Transparency::ALPHA;
            }
            out._materials.push_back(std::move(mat));
        }
        for (const GltfMesh& src : doc.meshes)
        {
            auto mesh = std::make_shared<Mesh>();
            mesh->set_resource_name(src.name);
            for (int i = 0; i < src.blend_shape_count; ++i)
            {
                mesh->add_blend_shape("shape_" + std::to_string(i));
            }
            for (const GltfSurface& s : src.surfaces)
            {
                SurfaceArrays arrays;
                arrays.vertices = s.positions;
                arrays.normals = s.normals;
                arrays.tangents = s.tangents;
                arrays.colors = s.colors;
                arrays.uvs = s.uvs;
                arrays.bones = s.bones;
                arrays.weights = s.weights;
                arrays.indices = s.indices;
                std::vector<SurfaceArrays> shapes;
                // The file gives each blend shape as offsets from the base, while the mesh is
                // handed whole positions. A vertex at (1, 0, 0) with the offset (0, 0.5, 0)
                // becomes (1, 0.5, 0); vertices beyond the end of the offset list keep their base
                // position.
                for (const std::vector<Vector3>& offsets : s.blend_shapes)
                {
                    SurfaceArrays shape;
                    shape.vertices = s.positions;
                    for (size_t v = 0; v < shape.vertices.size() && v < offsets.size(); ++v)
                    {
                        shape.vertices[v] = shape.vertices[v] + offsets[v];
                    }
                    shapes.push_back(std::move(shape));
                }
                std::shared_ptr<Material> material;
                if (s.material >= 0 && static_cast<size_t>(s.material) < out._materials.size())
                {
                    material = out._materials[static_cast<size_t>(s.material)];
                }
                // A negative result means that the surface was refused. Only that surface is lost,
                // and the surfaces after it move down by one.
                if (mesh->add_surface(PrimitiveType::TRIANGLES, std::move(arrays), material, {},
                                      std::move(shapes)) < 0)
                {
                    warn("Mesh '" + src.name + "': Teilfläche verworfen");
                }
            }
            // Added even when surfaces were refused, so that a node's mesh index still finds its
            // own mesh.
            out._meshes.push_back(std::move(mesh));
        }
    }

    // --- Skeletons ---

    [[nodiscard]] int depth_of(int node) const
    {
        // Counts the steps up to the top of the tree: a root has depth 0, its child 1. The parent
        // links must not form a loop.
        int depth = 0;
        for (int p = doc.nodes[static_cast<size_t>(node)].parent; p >= 0;
             p = doc.nodes[static_cast<size_t>(p)].parent)
        {
            ++depth;
        }
        return depth;
    }

    [[nodiscard]] bool is_ancestor(int ancestor, int node) const
    {
        // Starts at the node itself, so a node counts as its own ancestor. visit_one needs this
        // for a skeleton that hangs at the mesh node. An ancestor of -1 is never met and gives
        // false.
        for (int p = node; p >= 0; p = doc.nodes[static_cast<size_t>(p)].parent)
        {
            if (p == ancestor)
            {
                return true;
            }
        }
        return false;
    }

    /// The transform from `ancestor`'s space (exclusive; -1 for the model root) to `node`'s (inclusive).
    [[nodiscard]] Transform3D chain(int ancestor, int node) const
    {
        Transform3D t;
        // Climbs from the node upwards, so each parent is multiplied in from the left. For the
        // chain 1, 2, 3 with ancestor 1 the result is transform(2) * transform(3). If node and
        // ancestor are the same, it is the identity.
        for (int p = node; p >= 0 && p != ancestor; p = doc.nodes[static_cast<size_t>(p)].parent)
        {
            t = doc.nodes[static_cast<size_t>(p)].transform * t;
        }
        return t;
    }

    // Works in two passes. The first assigns every joint to a skeleton, the second sorts each
    // skeleton's joints and finds its anchor. They can't be joined, because the second asks
    // nearest_joint_ancestor, which needs the finished skeleton_of_node.
    void plan_skeletons()
    {
        skeleton_of_node.assign(doc.nodes.size(), -1);
        for (const GltfSkin& skin : doc.skins)
        {
            int target = -1;
            // One joint already claimed is enough to join that skeleton. Skins with the joints {3,
            // 4} and {4, 5} end up as one skeleton with the joints 3, 4 and 5.
            for (int j : skin.joints)
            {
                if (skeleton_of_node[static_cast<size_t>(j)] >= 0)
                {
                    target = skeleton_of_node[static_cast<size_t>(j)];
                    break;
                }
            }
            if (target < 0)
            {
                // A skin without joints makes no skeleton; visit_one then treats its mesh as an
                // unskinned one.
                if (skin.joints.empty())
                {
                    continue;
                }
                skeletons.emplace_back();
                target = static_cast<int>(skeletons.size()) - 1;
                skeletons.back().name = skin.name.empty() ? std::string(NODE_MODEL_SKELETON) : skin.name;
            }
            for (int j : skin.joints)
            {
                // A joint keeps its first owner, so it is listed once however many skins name it.
                if (skeleton_of_node[static_cast<size_t>(j)] < 0)
                {
                    skeleton_of_node[static_cast<size_t>(j)] = target;
                    skeletons[static_cast<size_t>(target)].joints.push_back(j);
                }
            }
        }
        for (size_t s = 0; s < skeletons.size(); ++s)
        {
            SkeletonPlan& plan = skeletons[s];
            // An ancestor is always less deep than its descendants, so sorting by depth puts
            // parents first, as make_bones needs. The stable sort keeps the skin's order among
            // joints of equal depth, which makes the bone numbers repeatable.
            std::stable_sort(plan.joints.begin(), plan.joints.end(),
                             [this](int a, int b) { return depth_of(a) < depth_of(b); });
            // The anchor: the deepest node that is an ancestor of every top joint's parent.
            std::vector<int> tops;
            for (int j : plan.joints)
            {
                // A top joint has no other joint of this skeleton above it, even with plain nodes
                // in between. A skeleton may have several.
                if (nearest_joint_ancestor(j, static_cast<int>(s)) < 0)
                {
                    tops.push_back(j);
                }
            }
            // Starts at the first top joint's parent and climbs until the node lies above all the
            // others. With top joints under the nodes 4 and 6, both children of 1, it starts at 4
            // and ends at 1. Climbing never loses a joint already covered, so one pass is enough.
            // Top joints in separate trees lead to -1, the model root.
            int anchor = tops.empty() ? -1 : doc.nodes[static_cast<size_t>(tops.front())].parent;
            for (int top : tops)
            {
                while (anchor >= 0 && !is_ancestor(anchor, top))
                {
                    anchor = doc.nodes[static_cast<size_t>(anchor)].parent;
                }
            }
            // The anchor must not itself be a joint of this skeleton (it would vanish into the bones).
            while (anchor >= 0 && skeleton_of_node[static_cast<size_t>(anchor)] == static_cast<int>(s))
            {
                anchor = doc.nodes[static_cast<size_t>(anchor)].parent;
            }
            plan.anchor = anchor;
        }
    }

    // Looks strictly above the node and steps over nodes that are not joints of this skeleton, so
    // a bone's parent need not be the node's direct parent. Returns -1 for a top joint.
    [[nodiscard]] int nearest_joint_ancestor(int node, int skeleton) const
    {
        for (int p = doc.nodes[static_cast<size_t>(node)].parent; p >= 0;
             p = doc.nodes[static_cast<size_t>(p)].parent)
        {
            if (skeleton_of_node[static_cast<size_t>(p)] == skeleton)
            {
                return p;
            }
        }
        return -1;
    }

    // Makes the bones in the order of plan.joints, so a bone's index is its place in that list,
    // and records each index in plan.bone_of. Attachments, skinned meshes and clips read that map,
    // so this must run before any of them.
    std::vector<ModelScene::Bone> make_bones(SkeletonPlan& plan, int skeleton)
    {
        std::vector<ModelScene::Bone> bones;
        std::unordered_set<std::string> taken;
        for (int j : plan.joints)
        {
            const int parent_joint = nearest_joint_ancestor(j, skeleton);
            ModelScene::Bone bone;
            std::string name = doc.nodes[static_cast<size_t>(j)].name;
            // Names must be unique within the skeleton, since attachments and clip tracks find a
            // bone by its name. The number starts at the bone's own index: a second "arm" at index
            // 3 becomes "arm_3", or "arm_4" if that is taken too; an unnamed first bone becomes
            // "bone_0".
            if (name.empty() || taken.contains(name))
            {
                const std::string base = name.empty() ? "bone" : name;
                for (int n = static_cast<int>(bones.size());; ++n)
                {
                    name = base + "_" + std::to_string(n);
                    if (!taken.contains(name))
                    {
                        break;
                    }
                }
            }
            taken.insert(name);
            bone.name = name;
            // The lookup throws for a joint without a bone yet; the parents-first order guarantees
            // that the parent is there.
            bone.parent = parent_joint >= 0 ? plan.bone_of.at(parent_joint) : -1;
            // Plain nodes between two joints get folded into the rest pose. With joint 2, plain
            // node 3 and joint 4 in a chain, bone 4 rests at transform(3) * transform(4) relative
            // to bone 2. A top joint is measured from the anchor, where the skeleton node itself
            // hangs.
            bone.rest = chain(parent_joint >= 0 ? parent_joint : plan.anchor, j);
            plan.bone_of.emplace(j, static_cast<int>(bones.size()));
            bones.push_back(std::move(bone));
        }
        return bones;
    }

    // --- Templates ---

    int add_template(ModelScene::Template t)
    {
        // A template's parent must be in the list before it: instantiate builds front to back and
        // looks the parent up among the nodes already made.
        out._templates.push_back(std::move(t));
        return static_cast<int>(out._templates.size()) - 1;
    }

    int parent_template(int anchor) const
    {
        return anchor >= 0 ? template_of_node[static_cast<size_t>(anchor)] : -1;
    }

    // Makes the skeletons that hang under this node. The node's own template must be recorded
    // first, as it becomes their parent. Skeletons already made are passed over, so repeated calls
    // for the same anchor do no harm.
    void create_skeletons_at(int anchor)
    {
        for (size_t s = 0; s < skeletons.size(); ++s)
        {
            SkeletonPlan& plan = skeletons[s];
            if (plan.anchor != anchor || plan.template_index >= 0)
            {
                continue;
            }
            ModelScene::Template t;
            t.kind = ModelScene::Kind::SKELETON;
            t.name = plan.name;
            t.parent = parent_template(anchor);
            t.bones = make_bones(plan, static_cast<int>(s));
            plan.template_index = add_template(std::move(t));
        }
    }

    // Everything that rides on a joint shares one attachment, made when first asked for. The
    // joint's skeleton must have its template by then; visit_one sees to that by creating
    // skeletons at their anchor before it descends to the joints.
    int attachment_for(int joint)
    {
        SkeletonPlan& plan = skeletons[static_cast<size_t>(skeleton_of_node[static_cast<size_t>(joint)])];
        const auto it = plan.attachment_of.find(joint);
        if (it != plan.attachment_of.end())
        {
            return it->second;
        }
        const std::string& bone = out._templates[static_cast<size_t>(plan.template_index)]
                                      .bones[static_cast<size_t>(plan.bone_of.at(joint))]
                                      .name;
        ModelScene::Template t;
        t.kind = ModelScene::Kind::ATTACHMENT;
        t.name = bone + "_Attachment";
        t.parent = plan.template_index;
        // Copied before add_template is called, because the reference points into the list which
        // that call extends.
        t.bone = bone;
        const int index = add_template(std::move(t));
        plan.attachment_of.emplace(joint, index);
        return index;
    }

    /// The mesh to draw for `mesh` skinned by `skin`: its vertices name the skin's joints by their place in
    /// the skin's joint list, the renderer by skeleton bone index, and the skeleton orders its bones parents
    /// first. Where the two orders differ, a copy of the mesh with its bone indices renumbered is made.
    int skinned_mesh(int mesh, const GltfSkin& skin, const SkeletonPlan& plan)
    {
        // An index without a mesh is handed back unchanged; instantiate checks the range again and
        // leaves such a node empty.
        if (mesh < 0 || static_cast<size_t>(mesh) >= out._meshes.size() ||
            out._meshes[static_cast<size_t>(mesh)] == nullptr)
        {
            return mesh;
        }
        // Maps a place in the skin's joint list to a bone index. If the skin lists the joints 7
        // and 4 and 4 is the parent of 7, the bones are 4, 7 and the table is {1, 0}: a vertex
        // bound to entry 0 must then name bone 1.
        std::vector<int32_t> bone_of_joint(skin.joints.size(), 0);
        bool identity = true;
        for (size_t j = 0; j < skin.joints.size(); ++j)
        {
            const auto it = plan.bone_of.find(skin.joints[j]);
            bone_of_joint[j] = it != plan.bone_of.end() ? it->second : 0;
            identity = identity && bone_of_joint[j] == static_cast<int32_t>(j);
        }
        // When both orders agree, the shared mesh can be drawn as it is and no copy is needed.
        if (identity)
        {
            return mesh;
        }
        const auto key = std::make_pair(mesh, &plan);
        if (const auto it = _remapped.find(key); it != _remapped.end())
        {
            return it->second;
        }
        // Renumbering works on a copy because other nodes may draw the same mesh with the file's
        // numbering.
        std::shared_ptr<Mesh> copy = out._meshes[static_cast<size_t>(mesh)]->duplicate();
        for (int si = 0; si < copy->surface_count(); ++si)
        {
            SurfaceArrays arrays = copy->surface_get_arrays(si);
            for (int32_t& b : arrays.bones)
            {
                // Indices outside the joint list fall back to bone 0, so the table is never read
                // out of bounds.
                b = b >= 0 && static_cast<size_t>(b) < bone_of_joint.size()
                        ? bone_of_joint[static_cast<size_t>(b)]
                        : 0;
            }
            copy->surface_set_arrays(si, std::move(arrays));
        }
        // Goes to the end of the list, so the mesh indices taken from the document stay valid.
        out._meshes.push_back(std::move(copy));
        const int index = static_cast<int>(out._meshes.size()) - 1;
        _remapped.emplace(key, index);
        return index;
    }

    // Remembers the index of each renumbered copy in out._meshes.
    std::map<std::pair<int, const SkeletonPlan*>, int> _remapped;

    /// Creates the templates of `node` and its subtree in pre-order; a skinned mesh whose skeleton is not
    /// made yet waits in `deferred` (its subtree with it). The walk keeps its own stack: node chains from a
    /// file may be thousands deep.
    void visit(int root, std::vector<int>& deferred)
    {
        std::vector<int> pending{root};
        while (!pending.empty())
        {
            const int node = pending.back();
            pending.pop_back();
            // The children of a waiting node are not pushed either: they need its template as
            // their parent, and get visited with it in the second round.
            if (!visit_one(node, deferred))
            {
                continue;
            }
            const std::vector<int>& children = doc.nodes[static_cast<size_t>(node)].children;
            // Pushed in reverse because the stack hands out the last entry first. The children {2,
            // 5} go in as 5, 2, so 2 and its whole subtree come before 5.
            pending.insert(pending.end(), children.rbegin(), children.rend());
        }
    }

    /// The templates of one node; false when it waits in `deferred`.
    bool visit_one(int node, std::vector<int>& deferred)
    {
        const GltfNode& n = doc.nodes[static_cast<size_t>(node)];
        // Only nodes that are not joints get a template of their own; a joint lives on as a bone
        // of its skeleton.
        if (skeleton_of_node[static_cast<size_t>(node)] < 0)
        {
            ModelScene::Template t;
            t.name = n.name.empty() ? "Node" : n.name;
            t.transform = n.transform;
            t.mesh = n.mesh;
            t.kind = n.mesh >= 0 ? ModelScene::Kind::MESH : ModelScene::Kind::NODE;
            // The skin's first joint decides which skeleton the mesh belongs to. It stays -1 for
            // an unskinned mesh and for a skin without joints.
            const int skinned_to =
                n.skin >= 0 && n.mesh >= 0 && !doc.skins[static_cast<size_t>(n.skin)].joints.empty()
                    ? skeleton_of_node[static_cast<size_t>(
                          doc.skins[static_cast<size_t>(n.skin)].joints.front())]
                    : -1;
            const int skeleton_template =
                skinned_to >= 0 ? skeletons[static_cast<size_t>(skinned_to)].template_index : -1;
            const int anchor = skinned_to >= 0 ? skeletons[static_cast<size_t>(skinned_to)].anchor : -1;
            // Asks whether waiting could ever help. If the skeleton's anchor is this node or lies
            // below it, deferring the node would also hold back the anchor, and the skeleton would
            // never be made at its place.
            const bool skeleton_below =
                skinned_to >= 0 && skeleton_template < 0 && anchor >= 0 && is_ancestor(node, anchor);
            if (skeleton_below)
            {
                // The skeleton hangs at or below this very node (the mesh node is its joints' parent): the
                // node is made plain now, so the skeleton has its place, and its mesh once the skeleton
                // exists.
                t.kind = ModelScene::Kind::NODE;
                t.mesh = -1;
                meshes_after_skeleton.push_back(node);
            }
            if (skinned_to >= 0 && !skeleton_below)
            {
                // The anchor is elsewhere in the trees and has not been reached yet, so the node
                // can wait for it.
                if (skeleton_template < 0)
                {
                    deferred.push_back(node);
                    return false;
                }
                // A skinned mesh is drawn in its skeleton's space, so its own transform does not apply.
                t.parent = skeleton_template;
                t.transform = Transform3D::IDENTITY;
                t.mesh = skinned_mesh(n.mesh, doc.skins[static_cast<size_t>(n.skin)],
                                      skeletons[static_cast<size_t>(skinned_to)]);
            }
            else if (n.parent >= 0 && skeleton_of_node[static_cast<size_t>(n.parent)] >= 0)
            {
                // A plain child of a joint must follow the bone, but a bone is not a node to hang
                // it under. The attachment stands in for the joint, and the child keeps its own
                // transform relative to it.
                t.parent = attachment_for(n.parent);
            }
            else
            {
                // The parent has its template already, because the walk goes from parents to
                // children.
                t.parent = n.parent >= 0 ? template_of_node[static_cast<size_t>(n.parent)] : -1;
            }
            // Recorded before create_skeletons_at runs below, which reads it as the parent of the
            // skeletons anchored here.
            template_of_node[static_cast<size_t>(node)] = add_template(std::move(t));
        }
        else if (n.mesh >= 0)
        {
            // A rigid mesh on a joint: it rides the bone through an attachment.
            ModelScene::Template t;
            t.kind = ModelScene::Kind::MESH;
            t.name = n.name.empty() ? "Mesh" : n.name;
            t.mesh = n.mesh;
            t.parent = attachment_for(node);
            // The index is not recorded in template_of_node: the node is still a joint, and its
            // children and clip channels reach it through the skeleton.
            add_template(std::move(t));
        }
        // Must happen before the children are visited, since the joints among them expect their
        // skeleton to exist.
        create_skeletons_at(node);
        return true;
    }

    void build_templates()
    {
        template_of_node.assign(doc.nodes.size(), -1);
        std::vector<int> deferred;
        // Skeletons that hang directly under the model root have no anchor node to trigger them,
        // so they are made before the walk starts.
        create_skeletons_at(-1);
        for (int root : doc.roots)
        {
            visit(root, deferred);
        }
        // Skinned meshes met before their skeleton's anchor: every skeleton exists now.
        std::vector<int> again;
        for (int node : deferred)
        {
            visit(node, again);
        }
        // Skinned meshes whose own node holds their skeleton: the mesh goes into the skeleton's space.
        for (int node : meshes_after_skeleton)
        {
            const GltfNode& n = doc.nodes[static_cast<size_t>(node)];
            const int skeleton =
                skeleton_of_node[static_cast<size_t>(doc.skins[static_cast<size_t>(n.skin)].joints.front())];
            const int skeleton_template = skeletons[static_cast<size_t>(skeleton)].template_index;
            if (skeleton_template < 0)
            {
                continue;
            }
            ModelScene::Template t;
            t.kind = ModelScene::Kind::MESH;
            t.name = n.name.empty() ? "Mesh" : n.name;
            t.mesh = n.mesh;
            t.parent = skeleton_template;
            add_template(std::move(t));
        }
        for (size_t s = 0; s < skeletons.size(); ++s)
        {
            if (skeletons[s].template_index < 0)
            {
                // The anchor is outside the scene's node trees: hang the skeleton under the root.
                skeletons[s].anchor = -1;
                // The anchor was reset just before because make_bones measures the top bones from
                // it: their rest poses now hold the whole chain from the model root. Skeletons
                // made in an earlier turn of this loop are skipped.
                create_skeletons_at(-1);
            }
        }
    }

    // --- Clips ---

    void build_clips()
    {
        // A model without animations gets no clip player.
        if (doc.animations.empty())
        {
            return;
        }
        // Paths come from a prototype instance, so they hold the names the nodes really get.
        std::unique_ptr<Node3D> proto = out.instantiate();
        std::vector<Node*> nodes;
        nodes.reserve(out._templates.size());
        // Afterwards nodes[i] is the prototype's node for template i, which lets path_of turn a
        // template index into a path.
        collect(proto.get(), nodes);
        const auto path_of = [&](int template_index) {
            return proto->get_path_to(nodes[static_cast<size_t>(template_index)]);
        };
        std::unordered_set<std::string> names;
        for (size_t a = 0; a < doc.animations.size(); ++a)
        {
            const GltfAnimation& anim = doc.animations[a];
            std::string name = anim.name.empty() ? "Animation" + std::to_string(a) : anim.name;
            // The name is the key under which instantiate gives the clip to the player, so it must
            // be unique. Two clips called "walk" at the indices 0 and 1 become "walk" and
            // "walk_1". Each turn lengthens the name, so the loop ends.
            while (names.contains(name))
            {
                name += "_" + std::to_string(a);
            }
            names.insert(name);
            auto clip = std::make_shared<AnimationClip>(name, anim.length, anim.loop);
            for (const GltfChannel& ch : anim.channels)
            {
                std::string path;
                const int skeleton = skeleton_of_node[static_cast<size_t>(ch.node)];
                // A joint has no node to address, so its track names the skeleton's path and the
                // bone, joined by a colon: "Rig" and "arm" give "Rig:arm". The bone name is read
                // from the template, where it is already made unique.
                if (skeleton >= 0)
                {
                    const SkeletonPlan& plan = skeletons[static_cast<size_t>(skeleton)];
                    path = path_of(plan.template_index) + ":" +
                           out._templates[static_cast<size_t>(plan.template_index)]
                               .bones[static_cast<size_t>(plan.bone_of.at(ch.node))]
                               .name;
                }
                else if (template_of_node[static_cast<size_t>(ch.node)] >= 0)
                {
                    path = path_of(template_of_node[static_cast<size_t>(ch.node)]);
                }
                else
                {
                    // The channel's node is outside the scene's trees and has no counterpart in an
                    // instance, so there is nothing to animate.
                    continue;
                }
                AnimationTrack track;
                track.path = std::move(path);
                track.type =
                    ch.path == GltfChannelPath::ROTATION
                        ? TrackType::ROTATION
                        : (ch.path == GltfChannelPath::SCALE ? TrackType::SCALE : TrackType::POSITION);
                track.interpolation = ch.interpolation == GltfInterpolation::STEP
                                          ? TrackInterpolation::NEAREST
                                          : TrackInterpolation::LINEAR;
                track.times = ch.times;
                track.vectors = ch.vectors;
                track.rotations = ch.rotations;
                // Only the refused track is dropped; the clip stays available under its name.
                if (clip->add_track(std::move(track)) < 0)
                {
                    warn("Animation '" + name + "': Spur verworfen");
                }
            }
            out._clips.push_back(std::move(clip));
        }
        ModelScene::Template player;
        player.kind = ModelScene::Kind::CLIP_PLAYER;
        player.name = NODE_MODEL_CLIP_PLAYER;
        // The player template needs no clip list of its own: instantiate hands it everything in
        // _clips.
        add_template(std::move(player));
    }

    /// Template order is creation order, which is also the pre-order of the built tree per template list.
    void collect(Node* root, std::vector<Node*>& nodes) const
    {
        // Instances are built template by template; the mapping is recorded through metadata-free order:
        // walk the templates and resolve each by its parent and child position.
        std::vector<int> child_counter(out._templates.size() + 1, 0);
        // instantiate adds exactly one child per template, in list order, so the nth template of a
        // parent is that parent's nth child. This breaks if a node kind brings children of its own
        // or if instantiate changes its order.
        for (size_t i = 0; i < out._templates.size(); ++i)
        {
            const int parent = out._templates[i].parent;
            Node* parent_node = parent >= 0 ? nodes[static_cast<size_t>(parent)] : root;
            // Slot 0 counts the root's children, slot p + 1 those of template p. For the parents
            // -1, 0, 0, -1 the positions come out as 0, 0, 1, 1.
            int& counter = child_counter[parent >= 0 ? static_cast<size_t>(parent) + 1 : 0];
            nodes.push_back(parent_node->get_child(counter++));
        }
    }
};

ModelScene::~ModelScene() = default;

std::shared_ptr<const ModelScene> ModelScene::from_document(const GltfDocument& document,
                                                            std::string_view name)
{
    std::shared_ptr<ModelScene> scene(new ModelScene());
    scene->_name = name.empty() ? "Model" : std::string(name);
    // The values follow the order in which the struct declares its members, so a member added or
    // moved there has to be matched here.
    ModelSceneBuilder builder{document, *scene, {}, {}, {}, {}, {}};
    // The order of the four steps is fixed. Templates need the meshes, to which they may add
    // renumbered copies, and the planned skeletons; clips need the finished templates, because
    // they build an instance to read paths from.
    builder.build_resources();
    builder.plan_skeletons();
    builder.build_templates();
    builder.build_clips();
    return scene;
}

// Builds a new node tree on each call, while the meshes and clips in it are shared with every
// other instance. It reads only the finished lists, but build_clips also calls it before any clip
// exists, just for the paths.
std::unique_ptr<Node3D> ModelScene::instantiate() const
{
    auto root = std::make_unique<Node3D>(_name);
    std::vector<Node*> nodes;
    nodes.reserve(_templates.size());
    for (const Template& t : _templates)
    {
        std::unique_ptr<Node> node;
        switch (t.kind)
        {
        case Kind::NODE:
            node = std::make_unique<Node3D>(t.name);
            break;
        case Kind::MESH:
        {
            auto mesh = std::make_unique<MeshInstance3D>(t.name);
            // A missing or unusable mesh index still gives a node, only without a mesh, so the
            // template indices keep matching the nodes.
            if (t.mesh >= 0 && static_cast<size_t>(t.mesh) < _meshes.size())
            {
                mesh->set_mesh(_meshes[static_cast<size_t>(t.mesh)]);
            }
            node = std::move(mesh);
            break;
        }
        case Kind::SKELETON:
        {
            auto skeleton = std::make_unique<Skeleton3D>(t.name);
            for (const Bone& bone : t.bones)
            {
                // Added in list order, so that the bone indices held by the skinned meshes and by
                // bone.parent refer to the right bones.
                skeleton->add_bone(bone.name, bone.parent, bone.rest);
            }
            node = std::move(skeleton);
            break;
        }
        case Kind::ATTACHMENT:
            node = std::make_unique<BoneAttachment3D>(t.name, t.bone);
            break;
        case Kind::CLIP_PLAYER:
        {
            auto player = std::make_unique<ClipPlayer>(t.name);
            for (const AnimationClipRef& clip : _clips)
            {
                player->add_clip(clip->name(), clip);
            }
            node = std::move(player);
            break;
        }
        }
        // Nodes that are not Node3D have no transform to set.
        if (auto* spatial = dynamic_cast<Node3D*>(node.get()))
        {
            spatial->set_transform(t.transform);
        }
        // The parent is found because it stands earlier in the list; -1 means the model's root.
        Node* parent = t.parent >= 0 ? nodes[static_cast<size_t>(t.parent)] : root.get();
        // The tree takes ownership and the plain pointer is kept for lookups. One entry per
        // template, in order, keeps nodes[i] in step with template i.
        nodes.push_back(parent->add_child(std::move(node)));
    }
    return root;
}

}  // namespace engine
