// Writing GltfDocument as a binary glTF (.glb) with tinygltf.
#include "engine/io/gltf_document.h"

#include "engine/io/file_access.h"

#include <tiny_gltf.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <map>
#include <sstream>

namespace engine {
namespace {

/// Builds the tinygltf model: every array goes into the single buffer, 4-byte aligned.
struct Writer
{
    // Filled step by step by build(); when build() returns false it is only partly filled, and
    // write_glb then drops it.
    tinygltf::Model model;
    // Holds the message of the first failed check and stays empty while every check passes.
    std::string error;

    // Needs buffers[0] to exist, so build() adds the buffer before its first use. The reference
    // must not be kept across a change to model.buffers.
    std::vector<unsigned char>& data() { return model.buffers[0].data; }

    // Appends a block of bytes to the buffer and returns the index of the new view. With 10 bytes
    // already stored, two zeros are added and the view starts at offset 12. A target of 0 marks
    // data that is neither vertices nor indices, such as images, matrices and animation keys.
    int add_view(const void* bytes, size_t size, int target)
    {
        auto& d = data();
        // Padding goes in before the offset is taken, so it belongs to no view and byteLength
        // stays the exact data size. glTF wants accessor data aligned to its component size, and 4
        // covers both the 32-bit and the 16-bit values written here.
        while (d.size() % 4 != 0)
        {
            d.push_back(0);
        }
        tinygltf::BufferView view;
        view.buffer = 0;
        view.byteOffset = d.size();
        view.byteLength = size;
        view.target = target;
        const auto* p = static_cast<const unsigned char*>(bytes);
        d.insert(d.end(), p, p + size);
        model.bufferViews.push_back(view);
        return static_cast<int>(model.bufferViews.size()) - 1;
    }

    /// A float accessor of `comps` components per element; positions and key times carry min and max.
    int add_floats(const std::vector<double>& values, int comps, int type, bool min_max, int target)
    {
        // Narrowing to float comes first so that the bounds below are taken from the stored
        // values. Bounds of the original doubles could differ slightly from the data in the
        // buffer.
        std::vector<float> f(values.begin(), values.end());
        tinygltf::Accessor acc;
        acc.bufferView = add_view(f.data(), f.size() * sizeof(float), target);
        acc.componentType = TINYGLTF_COMPONENT_TYPE_FLOAT;
        // Counts elements, not numbers: 12 values with 3 components give 4. The length of values
        // must therefore be a multiple of comps.
        acc.count = values.size() / static_cast<size_t>(comps);
        acc.type = type;
        // An empty array gets no bounds, since otherwise the start values below would be written
        // as if they were real limits.
        if (min_max && acc.count > 0)
        {
            // Minimum and maximum start at the opposite ends of the double range, so the first
            // element replaces both. lowest() is needed because min() of a double is the smallest
            // positive value, and all-negative data would then get a wrong maximum.
            acc.minValues.assign(static_cast<size_t>(comps), std::numeric_limits<double>::max());
            acc.maxValues.assign(static_cast<size_t>(comps), std::numeric_limits<double>::lowest());
            for (size_t i = 0; i < f.size(); ++i)
            {
                // The values are interleaved, so the remainder gives the component: with comps 3,
                // value 7 is component 1 of element 2.
                const size_t c = i % static_cast<size_t>(comps);
                acc.minValues[c] = std::min(acc.minValues[c], static_cast<double>(f[i]));
                acc.maxValues[c] = std::max(acc.maxValues[c], static_cast<double>(f[i]));
            }
        }
        model.accessors.push_back(acc);
        return static_cast<int>(model.accessors.size()) - 1;
    }

    // Integer counterpart of add_floats, without bounds. Joint numbers are stored with 16 bits and
    // triangle indices with 32, because glTF does not allow 32-bit joint numbers.
    int add_uints(const std::vector<int32_t>& values, int comps, int type, bool shorts, int target)
    {
        tinygltf::Accessor acc;
        if (shorts)
        {
            std::vector<uint16_t> s(values.size());
            for (size_t i = 0; i < values.size(); ++i)
            {
                // Clamping keeps the cast from wrapping: 65536 would become 0 and -1 would become
                // 65535, while here they end as 65535 and 0.
                s[i] = static_cast<uint16_t>(std::clamp(values[i], 0, 65535));
            }
            acc.bufferView = add_view(s.data(), s.size() * sizeof(uint16_t), target);
            acc.componentType = TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT;
        }
        else
        {
            std::vector<uint32_t> u(values.size());
            for (size_t i = 0; i < values.size(); ++i)
            {
                // Negative values become 0 instead of huge unsigned numbers. Triangle indices have
                // already been range-checked by build() when they arrive here.
                u[i] = static_cast<uint32_t>(std::max(values[i], 0));
            }
            acc.bufferView = add_view(u.data(), u.size() * sizeof(uint32_t), target);
            acc.componentType = TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT;
        }
        acc.count = values.size() / static_cast<size_t>(comps);
        acc.type = type;
        model.accessors.push_back(acc);
        return static_cast<int>(model.accessors.size()) - 1;
    }

    // Lays vectors out as x, y, z, x, y, z, the interleaved order add_floats expects with 3
    // components.
    static std::vector<double> flat(const std::vector<Vector3>& v)
    {
        std::vector<double> out;
        out.reserve(v.size() * 3);
        for (const Vector3& p : v)
        {
            out.insert(out.end(), {p.x, p.y, p.z});
        }
        return out;
    }

    // Splits the transform into translation, rotation and scale and sets only the parts that
    // differ noticeably from the identity. tinygltf leaves out empty vectors, and glTF readers
    // then use the identity for that part.
    static void put_transform(const Transform3D& t, tinygltf::Node& node)
    {
        const Vector3 s = t.basis.get_scale();
        const Quaternion q = t.basis.get_rotation_quaternion();
        if (!t.origin.is_equal_approx(Vector3{}))
        {
            node.translation = {t.origin.x, t.origin.y, t.origin.z};
        }
        if (!q.is_equal_approx(Quaternion::IDENTITY))
        {
            // glTF stores quaternions with w last.
            node.rotation = {q.x, q.y, q.z, q.w};
        }
        if (!s.is_equal_approx(Vector3{1.0, 1.0, 1.0}))
        {
            node.scale = {s.x, s.y, s.z};
        }
    }

    // Returns ok unchanged so it can stand inside a condition, and records the text on failure. A
    // later failure never overwrites an earlier message.
    bool check(bool ok, const std::string& what)
    {
        if (!ok && error.empty())
        {
            error = what;
        }
        return ok;
    }

    // The test for negative values comes first; callers for which a negative index means none test
    // for that themselves before calling.
    static bool in_range(int index, size_t size) { return index >= 0 && index < static_cast<int>(size); }

    // Translates the whole document and returns false at the first broken reference or length
    // mismatch. Images, materials, meshes, nodes and skins are appended one for one in document
    // order, so an index in the document is also valid in the model. Skipping or reordering an
    // entry would break those references.
    bool build(const GltfDocument& doc)
    {
        model.asset.version = "2.0";
        model.asset.generator = "veltrane";
        // Must come before any add_view call, because data() accesses buffers[0].
        model.buffers.emplace_back();

        for (const GltfImage& image : doc.images)
        {
            tinygltf::Image out;
            out.name = image.name;
            out.mimeType = image.mime_type.empty() ? "image/png" : image.mime_type;
            out.bufferView = add_view(image.bytes.data(), image.bytes.size(), 0);
            model.images.push_back(out);
            tinygltf::Texture tex;
            // Each image gets exactly one texture, so texture i shows image i. The material loop
            // relies on this when it uses an image index as a texture index.
            tex.source = static_cast<int>(model.images.size()) - 1;
            // All textures share sampler 0, which is added after this loop whenever there is at
            // least one image.
            tex.sampler = 0;
            model.textures.push_back(tex);
        }
        if (!doc.images.empty())
        {
            tinygltf::Sampler sampler;
            sampler.magFilter = TINYGLTF_TEXTURE_FILTER_LINEAR;
            sampler.minFilter = TINYGLTF_TEXTURE_FILTER_LINEAR_MIPMAP_LINEAR;
            model.samplers.push_back(sampler);
        }

        for (const GltfMaterial& mat : doc.materials)
        {
            tinygltf::Material out;
            out.name = mat.name;
            out.pbrMetallicRoughness.baseColorFactor = {mat.base_color.r, mat.base_color.g, mat.base_color.b,
                                                        mat.base_color.a};
            out.pbrMetallicRoughness.metallicFactor = mat.metallic;
            out.pbrMetallicRoughness.roughnessFactor = mat.roughness;
            out.emissiveFactor = {mat.emission.r, mat.emission.g, mat.emission.b};
            out.doubleSided = mat.double_sided;
            out.alphaMode = mat.alpha_blend ? "BLEND" : "OPAQUE";
            // A negative index means no texture, and the texture index then keeps its unset
            // default.
            if (mat.base_color_image >= 0)
            {
                if (!check(in_range(mat.base_color_image, doc.images.size()), "Bild eines Materials fehlt"))
                {
                    return false;
                }
                out.pbrMetallicRoughness.baseColorTexture.index = mat.base_color_image;
            }
            model.materials.push_back(out);
        }

        for (const GltfMesh& mesh : doc.meshes)
        {
            tinygltf::Mesh out;
            out.name = mesh.name;
            for (const GltfSurface& s : mesh.surfaces)
            {
                const size_t n = s.positions.size();
                // Optional arrays may be empty but must otherwise match the vertex count.
                // Tangents, bones and weights are flat with four numbers per vertex, so 3 vertices
                // need 12 of each. Bones and weights must be both present or both absent.
                const bool sizes_ok =
                    (s.normals.empty() || s.normals.size() == n) &&
                    (s.tangents.empty() || s.tangents.size() == n * 4) &&
                    (s.uvs.empty() || s.uvs.size() == n) && (s.colors.empty() || s.colors.size() == n) &&
                    (s.bones.size() == s.weights.size()) && (s.bones.empty() || s.bones.size() == n * 4);
                if (!check(sizes_ok, "Mesh '" + mesh.name + "': Arrays verschieden lang") ||
                    !check(s.material < 0 || in_range(s.material, doc.materials.size()),
                           "Mesh '" + mesh.name + "': Material fehlt"))
                {
                    return false;
                }
                // An index equal to n is already out of range. Checking here, before the surface
                // adds data, also means the clamp in add_uints never alters a triangle index.
                for (int32_t index : s.indices)
                {
                    if (!check(index >= 0 && static_cast<size_t>(index) < n,
                               "Mesh '" + mesh.name + "': Index außerhalb"))
                    {
                        return false;
                    }
                }
                tinygltf::Primitive prim;
                prim.mode = TINYGLTF_MODE_TRIANGLES;
                // A negative material is passed on and means that the surface has none.
                prim.material = s.material;
                // Positions are written with bounds because glTF requires min and max on this
                // attribute.
                prim.attributes["POSITION"] =
                    add_floats(flat(s.positions), 3, TINYGLTF_TYPE_VEC3, true, TINYGLTF_TARGET_ARRAY_BUFFER);
                if (!s.normals.empty())
                {
                    prim.attributes["NORMAL"] = add_floats(flat(s.normals), 3, TINYGLTF_TYPE_VEC3, false,
                                                           TINYGLTF_TARGET_ARRAY_BUFFER);
                }
                if (!s.tangents.empty())
                {
                    prim.attributes["TANGENT"] =
                        add_floats(s.tangents, 4, TINYGLTF_TYPE_VEC4, false, TINYGLTF_TARGET_ARRAY_BUFFER);
                }
                if (!s.uvs.empty())
                {
                    std::vector<double> uv;
                    for (const Vector2& p : s.uvs)
                    {
                        uv.insert(uv.end(), {p.x, p.y});
                    }
                    prim.attributes["TEXCOORD_0"] =
                        add_floats(uv, 2, TINYGLTF_TYPE_VEC2, false, TINYGLTF_TARGET_ARRAY_BUFFER);
                }
                if (!s.colors.empty())
                {
                    std::vector<double> c;
                    for (const Color& p : s.colors)
                    {
                        c.insert(c.end(), {p.r, p.g, p.b, p.a});
                    }
                    prim.attributes["COLOR_0"] =
                        add_floats(c, 4, TINYGLTF_TYPE_VEC4, false, TINYGLTF_TARGET_ARRAY_BUFFER);
                }
                // Testing bones alone is enough, since the length check above guarantees weights
                // of the same size.
                if (!s.bones.empty())
                {
                    prim.attributes["JOINTS_0"] =
                        add_uints(s.bones, 4, TINYGLTF_TYPE_VEC4, true, TINYGLTF_TARGET_ARRAY_BUFFER);
                    prim.attributes["WEIGHTS_0"] =
                        add_floats(s.weights, 4, TINYGLTF_TYPE_VEC4, false, TINYGLTF_TARGET_ARRAY_BUFFER);
                }
                // Each shape needs one vector per base vertex. The values are written unchanged,
                // and glTF reads them as offsets from the base positions, so the document has to
                // hold offsets already.
                for (const std::vector<Vector3>& shape : s.blend_shapes)
                {
                    if (!check(shape.size() == n,
                               "Mesh '" + mesh.name + "': Morph-Ziel hat die falsche Länge"))
                    {
                        return false;
                    }
                    std::map<std::string, int> target;
                    target["POSITION"] =
                        add_floats(flat(shape), 3, TINYGLTF_TYPE_VEC3, true, TINYGLTF_TARGET_ARRAY_BUFFER);
                    prim.targets.push_back(target);
                }
                // Without indices the primitive stays non-indexed, and readers take the vertices
                // three at a time as triangles.
                if (!s.indices.empty())
                {
                    prim.indices = add_uints(s.indices, 1, TINYGLTF_TYPE_SCALAR, false,
                                             TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER);
                }
                out.primitives.push_back(prim);
            }
            model.meshes.push_back(out);
        }

        for (const GltfNode& node : doc.nodes)
        {
            tinygltf::Node out;
            out.name = node.name;
            put_transform(node.transform, out);
            // Children are checked against the document, not against model.nodes, because a child
            // may come later in the list and not be added yet.
            for (int child : node.children)
            {
                if (!check(in_range(child, doc.nodes.size()), "Knoten '" + node.name + "': Kind fehlt"))
                {
                    return false;
                }
            }
            out.children = node.children;
            // Negative means no mesh or no skin. Skins are converted after the nodes, so this
            // check too has to use the document's list.
            if (!check(node.mesh < 0 || in_range(node.mesh, doc.meshes.size()), "Mesh eines Knotens fehlt") ||
                !check(node.skin < 0 || in_range(node.skin, doc.skins.size()), "Skin eines Knotens fehlt"))
            {
                return false;
            }
            out.mesh = node.mesh;
            out.skin = node.skin;
            model.nodes.push_back(out);
        }

        for (const GltfSkin& skin : doc.skins)
        {
            tinygltf::Skin out;
            out.name = skin.name;
            for (int j : skin.joints)
            {
                if (!check(in_range(j, doc.nodes.size()), "Skin '" + skin.name + "': Gelenk fehlt"))
                {
                    return false;
                }
            }
            out.joints = skin.joints;
            // The skeleton root is optional in glTF, so an invalid index is dropped here, whereas
            // an invalid joint above aborts the write.
            out.skeleton = in_range(skin.skeleton, doc.nodes.size()) ? skin.skeleton : -1;
            if (!skin.joints.empty())
            {
                std::vector<double> m;
                // Exactly one matrix is written per joint. With 3 joints and 2 inverse binds the
                // third joint gets a default Transform3D, giving 48 numbers and a count of 3;
                // surplus binds are ignored.
                for (size_t i = 0; i < skin.joints.size(); ++i)
                {
                    const Transform3D t =
                        i < skin.inverse_binds.size() ? skin.inverse_binds[i] : Transform3D{};
                    // glTF stores matrices column by column. Each basis vector fills one column
                    // with a trailing 0, and the origin fills the fourth with a trailing 1.
                    m.insert(m.end(), {t.basis.x.x, t.basis.x.y, t.basis.x.z, 0.0, t.basis.y.x, t.basis.y.y,
                                       t.basis.y.z, 0.0, t.basis.z.x, t.basis.z.y, t.basis.z.z, 0.0,
                                       t.origin.x, t.origin.y, t.origin.z, 1.0});
                }
                out.inverseBindMatrices = add_floats(m, 16, TINYGLTF_TYPE_MAT4, false, 0);
            }
            model.skins.push_back(out);
        }

        for (const GltfAnimation& anim : doc.animations)
        {
            tinygltf::Animation out;
            out.name = anim.name;
            for (const GltfChannel& ch : anim.channels)
            {
                // Rotation channels keep their keys in rotations, all others in vectors. This flag
                // picks the array to count and later the component count and accessor type, which
                // must agree.
                const bool rot = ch.path == GltfChannelPath::ROTATION;
                const size_t keys = rot ? ch.rotations.size() : ch.vectors.size();
                // Each time needs exactly one value, and a channel without keys is rejected.
                if (!check(in_range(ch.node, doc.nodes.size()),
                           "Animation '" + anim.name + "': Knoten fehlt") ||
                    !check(keys == ch.times.size() && !ch.times.empty(),
                           "Animation '" + anim.name + "': Schlüssel passen nicht"))
                {
                    return false;
                }
                tinygltf::AnimationSampler sampler;
                // Key times carry bounds because glTF requires them on animation inputs.
                sampler.input = add_floats(ch.times, 1, TINYGLTF_TYPE_SCALAR, true, 0);
                std::vector<double> values;
                if (rot)
                {
                    for (const Quaternion& q : ch.rotations)
                    {
                        values.insert(values.end(), {q.x, q.y, q.z, q.w});
                    }
                }
                else
                {
                    values = flat(ch.vectors);
                }
                sampler.output =
                    add_floats(values, rot ? 4 : 3, rot ? TINYGLTF_TYPE_VEC4 : TINYGLTF_TYPE_VEC3, false, 0);
                // Cubic keys were reduced to their values on reading, so they are written as linear.
                sampler.interpolation = ch.interpolation == GltfInterpolation::STEP ? "STEP" : "LINEAR";
                out.samplers.push_back(sampler);
                tinygltf::AnimationChannel channel;
                // Sampler indices count within this animation, not across the model, so they start
                // at 0 for each one.
                channel.sampler = static_cast<int>(out.samplers.size()) - 1;
                channel.target_node = ch.node;
                // Any path other than rotation and scale is written as translation.
                channel.target_path =
                    rot ? "rotation" : (ch.path == GltfChannelPath::SCALE ? "scale" : "translation");
                out.channels.push_back(channel);
            }
            // Core glTF has no field for looping or for an explicit length, so both go into
            // extras, where readers that do not know them can ignore them.
            tinygltf::Value::Object extras;
            extras["loop"] = tinygltf::Value(anim.loop);
            extras["length"] = tinygltf::Value(anim.length);
            out.extras = tinygltf::Value(extras);
            model.animations.push_back(out);
        }

        tinygltf::Scene scene;
        scene.name = "Scene";
        for (int root : doc.roots)
        {
            if (!check(in_range(root, doc.nodes.size()), "Wurzelknoten fehlt"))
            {
                return false;
            }
        }
        scene.nodes = doc.roots;
        model.scenes.push_back(scene);
        model.defaultScene = 0;
        // glTF does not allow a buffer of zero length, so it is removed when nothing was stored.
        // data() must not be called after that.
        if (data().empty())
        {
            model.buffers.clear();
        }
        else
        {
            // In a .glb, a first buffer without a URI refers to the binary chunk of the same file.
            model.buffers[0].uri.clear();
        }
        return true;
    }
};

}  // namespace

// Builds the file in memory. ok is set only after both the model and the stream have succeeded,
// and the failure paths return a message without bytes.
GltfWriteResult write_glb(const GltfDocument& document)
{
    GltfWriteResult result;
    Writer writer;
    if (!writer.build(document))
    {
        result.message = "glTF nicht schreibbar: " + writer.error;
        return result;
    }
    tinygltf::TinyGLTF gltf;
    std::ostringstream stream;
    // The two flags turn pretty printing off and binary output on; without the second, the stream
    // would receive JSON text.
    if (!gltf.WriteGltfSceneToStream(&writer.model, stream, false, true))
    {
        result.message = "glTF nicht schreibbar";
        return result;
    }
    result.bytes = stream.str();
    result.ok = true;
    return result;
}

// Writes to disk only once the complete file exists in memory, so a document that cannot be
// converted never reaches the file at path.
GltfWriteResult save_glb_file(const std::string& path, const GltfDocument& document)
{
    GltfWriteResult result = write_glb(document);
    if (!result.ok)
    {
        return result;
    }
    const IoResult io = write_file_atomic(path, result.bytes);
    if (!io.ok)
    {
        // ok is still true from write_glb and has to be reset. The bytes stay in the result even
        // though saving failed.
        result.ok = false;
        result.message = io.message;
    }
    return result;
}

}  // namespace engine
