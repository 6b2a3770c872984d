// glTF 2.0 models as plain data: reading binary (.glb) and text (.gltf) files, writing binary files.
#pragma once

#include "engine/math/color.h"
#include "engine/math/quaternion.h"
#include "engine/math/transform3d.h"
#include "engine/math/vector2.h"
#include "engine/math/vector3.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

/// One drawable part of a mesh (a glTF primitive): vertex arrays of equal length plus triangle indices.
/// Optional arrays are empty when absent.
struct GltfSurface
{
    std::vector<Vector3> positions;
    std::vector<Vector3> normals;
    std::vector<double> tangents;  ///< 4 per vertex (x, y, z, handedness w)
    std::vector<Vector2> uvs;
    std::vector<Color> colors;
    std::vector<int32_t> bones;    ///< 4 joint indices per vertex (indices into the skin's joint list)
    std::vector<double> weights;   ///< 4 weights per vertex
    std::vector<int32_t> indices;  ///< triangle list; empty means the vertices in order
    int material = -1;             ///< index into GltfDocument::materials, -1 for none
    /// Morph targets: per target, the offset of every vertex position.
    std::vector<std::vector<Vector3>> blend_shapes;
};

struct GltfMesh
{
    std::string name;
    std::vector<GltfSurface> surfaces;
    int blend_shape_count = 0;  ///< morph targets per surface (every surface has as many)
};

struct GltfMaterial
{
    std::string name;
    Color base_color{1.0, 1.0, 1.0, 1.0};  ///< base colour factor
    int base_color_image = -1;             ///< index into GltfDocument::images, -1 for none
    double metallic = 1.0;
    double roughness = 1.0;
    Color emission{0.0, 0.0, 0.0, 1.0};
    bool double_sided = false;
    bool alpha_blend = false;  ///< alphaMode BLEND
};

/// An embedded picture, kept encoded (PNG or JPEG bytes); the scene side decodes it.
struct GltfImage
{
    std::string name;
    std::string mime_type;  ///< "image/png" or "image/jpeg"
    std::string bytes;
};

struct GltfNode
{
    std::string name;
    Transform3D transform;  ///< local, relative to the parent node
    int parent = -1;
    std::vector<int> children;
    int mesh = -1;
    int skin = -1;
};

/// A skin: the nodes that act as its joints and, per joint, the inverse of its bind pose in model space.
struct GltfSkin
{
    std::string name;
    std::vector<int> joints;                 ///< node indices
    std::vector<Transform3D> inverse_binds;  ///< one per joint (identity when the file gives none)
    int skeleton = -1;                       ///< the skeleton root node named by the file, or -1
};

enum class GltfChannelPath
{
    TRANSLATION = 0,
    ROTATION = 1,
    SCALE = 2,
};

enum class GltfInterpolation
{
    LINEAR = 0,
    STEP = 1,
    CUBIC_SPLINE = 2,  ///< read as linear between the key values (the tangents are dropped)
};

/// One animated property of one node: key times and values (Vector3 for translation and scale,
/// Quaternion for rotation).
struct GltfChannel
{
    int node = -1;
    GltfChannelPath path = GltfChannelPath::TRANSLATION;
    GltfInterpolation interpolation = GltfInterpolation::LINEAR;
    std::vector<double> times;
    std::vector<Vector3> vectors;       ///< translation or scale keys
    std::vector<Quaternion> rotations;  ///< rotation keys
};

/// A named animation. glTF has no loop flag or length of its own: ours are kept in the animation's
/// "extras" ({"loop": true, "length": 1.2}); without them an animation does not loop and lasts until
/// its last key.
struct GltfAnimation
{
    std::string name;
    double length = 0.0;
    bool loop = false;
    std::vector<GltfChannel> channels;
};

/// A whole model. Indices refer into the vectors of the same document; the readers guarantee every index
/// is in range and that the node hierarchy is a forest.
struct GltfDocument
{
    std::vector<GltfNode> nodes;
    std::vector<int> roots;  ///< the top nodes of the scene, in file order
    std::vector<GltfMesh> meshes;
    std::vector<GltfMaterial> materials;
    std::vector<GltfImage> images;
    std::vector<GltfSkin> skins;
    std::vector<GltfAnimation> animations;
};

struct GltfReadResult
{
    bool ok = false;
    std::string message;                ///< German text with the reason, when not ok
    std::vector<std::string> warnings;  ///< parts that were dropped (each also logged)
    GltfDocument document;
};

/// The deepest node hierarchy a file may hold (a root is level 1). The package's models stay far below it;
/// an instanced model's nodes are entered and freed recursively, so a deeper chain would use up the stack.
inline constexpr int GLTF_MAX_NODE_DEPTH = 256;

/// Parses a binary (.glb) or text (.gltf) model from memory. Buffers and images must be embedded (in the
/// binary chunk or as data URIs): the reader opens no other file. Broken references (an index out of range,
/// an accessor that runs past its buffer, a node with two parents or a cycle) drop the part that holds them
/// with a warning; a file that cannot be parsed at all, or whose hierarchy is deeper than
/// GLTF_MAX_NODE_DEPTH, is not ok.
[[nodiscard]] GltfReadResult parse_gltf(std::string_view bytes);
/// Reads a regular file and parses it (see parse_gltf).
[[nodiscard]] GltfReadResult load_gltf_file(const std::string& path);

struct GltfWriteResult
{
    bool ok = false;
    std::string message;
    std::string bytes;  ///< the .glb file
};

/// Writes the document as a binary glTF (.glb): one buffer, floats as 32-bit, joints as 16-bit, indices as
/// 32-bit, images embedded, loop and length in each animation's extras. Not ok when an index is out of range.
[[nodiscard]] GltfWriteResult write_glb(const GltfDocument& document);
/// write_glb, then an atomic write of the bytes to `path`.
[[nodiscard]] GltfWriteResult save_glb_file(const std::string& path, const GltfDocument& document);

}  // namespace engine
