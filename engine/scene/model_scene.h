// ModelScene: a glTF model turned once into shared meshes, materials, textures and clips, instanced as nodes.
#pragma once

#include "engine/math/transform3d.h"
#include "engine/scene/animation_clip.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

struct GltfDocument;
class Material;
class Mesh;
class Node3D;
class Texture2D;

/// Name of the clip player a model instance holds when its file has animations.
inline constexpr std::string_view NODE_MODEL_CLIP_PLAYER = "ClipPlayer";
/// Name of a skeleton whose skin has no name of its own.
inline constexpr std::string_view NODE_MODEL_SKELETON = "Skeleton";

/// A model ready to be instanced: built from a parsed glTF file once, then instanced as node subtrees that
/// share its meshes, materials, textures and clips (a tint copies a material explicitly).
///
/// The subtree of an instance:
/// - a Node3D root (named after the model) holding the file's top nodes with their names and transforms;
/// - every node with a mesh becomes a MeshInstance3D whose mesh has one surface per glTF primitive, each with
///   its named material: a StandardMaterial3D with the base colour factor and, when given, the base colour
///   picture as a mipmapped texture;
/// - every skin becomes a Skeleton3D (named after the skin, else "Skeleton") in place of its joint nodes,
///   under the joints' common parent; bones keep the joint names (empty or repeated names get a "_<n>"
///   suffix), parents and local transforms as rests (a top joint's rest is its transform from that parent);
///   the skinned mesh node sits directly under its skeleton with an identity transform, its vertices' bone
///   indices numbering the skeleton's bones (a copy of the mesh is renumbered where the skin lists its
///   joints in another order than the skeleton's parents-first order); a non-joint node
///   hanging from a joint hangs from a BoneAttachment3D (named "<bone>_Attachment") following that joint,
///   and so does a joint's own rigid mesh (a MeshInstance3D named after the joint);
/// - when the file has animations, a ClipPlayer "ClipPlayer" as the root's last child, holding one clip per
///   animation under its name: translation, rotation and scale channels become tracks whose paths run from
///   the root ("Skeleton:Hips" for a joint, "Armature/Hat" for a node); glTF step keys stay nearest, linear
///   and cubic ones become linear.
/// Broken parts are dropped with a warning "ModelScene: <text>": a picture that does not decode leaves its
/// material untextured, a primitive that does not make a valid surface is left out.
class ModelScene
{
public:
    /// Builds from a parsed document; `name` names the instances' root.
    [[nodiscard]] static std::shared_ptr<const ModelScene> from_document(const GltfDocument& document,
                                                                         std::string_view name);
    ~ModelScene();

    /// A new node subtree (see the class comment). Cheap: nodes only, resources shared.
    [[nodiscard]] std::unique_ptr<Node3D> instantiate() const;

    [[nodiscard]] const std::string& name() const { return _name; }
    [[nodiscard]] const std::vector<std::shared_ptr<Mesh>>& meshes() const { return _meshes; }
    [[nodiscard]] const std::vector<std::shared_ptr<Material>>& materials() const { return _materials; }
    [[nodiscard]] const std::vector<AnimationClipRef>& clips() const { return _clips; }

private:
    ModelScene() = default;

    enum class Kind
    {
        NODE = 0,
        MESH = 1,
        SKELETON = 2,
        ATTACHMENT = 3,
        CLIP_PLAYER = 4,
    };
    struct Bone
    {
        std::string name;
        int parent = -1;
        Transform3D rest;
    };
    /// One node of an instance; parents come before their children.
    struct Template
    {
        Kind kind = Kind::NODE;
        std::string name;
        int parent = -1;  ///< index into _templates, -1 for the root
        Transform3D transform;
        int mesh = -1;
        std::vector<Bone> bones;  ///< SKELETON
        std::string bone;         ///< ATTACHMENT
    };

    std::string _name;
    std::vector<Template> _templates;
    std::vector<std::shared_ptr<Mesh>> _meshes;
    std::vector<std::shared_ptr<Material>> _materials;
    std::vector<std::shared_ptr<Texture2D>> _textures;
    std::vector<AnimationClipRef> _clips;

    friend struct ModelSceneBuilder;
};

}  // namespace engine
