// Reading glTF 2.0 files into GltfDocument with tinygltf, checking every index and accessor range.
#include "engine/io/gltf_document.h"

#include "engine/core/log.h"
#include "engine/io/file_access.h"
#include "engine/io/json.h"

#include <tiny_gltf.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <limits>

namespace engine {
namespace {

// Turns the bytes of a glTF model into a GltfDocument. parse_gltf lets tinygltf parse the
// container and its JSON, with hooks that keep pictures encoded and refuse other files, then a
// Reader copies the parsed model into the result part by part. Number arrays go through
// read_accessor, which checks shape, ranges and a shared budget before it decodes them to doubles.
// A broken part is dropped with a warning, yet images, materials, meshes, nodes, skins and
// animations keep one entry per source entry, so the file's indices stay valid in the document. A
// hierarchy that is too deep discards the whole result.
constexpr size_t MAX_FILE_BYTES = size_t{1} << 30;
/// Largest accessor without a buffer view (all zeros) that is read.
constexpr size_t MAX_ZERO_ELEMENTS = size_t{1} << 22;
/// Most accessor values (elements × components) one file decodes in total (256 MB of doubles).
constexpr size_t MAX_DECODED_VALUES = size_t{1} << 25;

/// The reader's image hook: images stay encoded; the scene side decodes them when it builds textures.
bool keep_image_bytes(tinygltf::Image* image, int, std::string*, std::string*, int, int,
                      const unsigned char* bytes, int size, void*)
{
    // A negative size becomes an empty range here instead of an end pointer that lies before the
    // start.
    image->image.assign(bytes, bytes + std::max(size, 0));
    // as_is tells the library that the bytes are still encoded, so it does not treat them as raw
    // pixels. Since nothing is decoded, a damaged picture does not make the load fail at this
    // point.
    image->as_is = true;
    return true;
}

// The reader never opens another file: buffers and images must be embedded.
bool no_file_exists(const std::string&, void*)
{
    // Answering "no" for any name makes the library's search for an external buffer end in its own
    // "File not found" error, which parse_gltf turns into a clearer message.
    return false;
}
std::string keep_path(const std::string& path, void*)
{
    // Handing the path back unchanged keeps the name as the model file spells it.
    return path;
}
// Stands behind no_file_exists: should the library try to read without asking first, the read
// fails here too and leaves a reason. The error string may be null, so it is tested before text is
// appended.
bool no_file_read(std::vector<unsigned char>*, std::string* err, const std::string& path, void*)
{
    if (err != nullptr)
    {
        *err += "externe Datei nicht erlaubt: " + path + "\n";
    }
    return false;
}
bool no_file_write(std::string*, const std::string&, const std::vector<unsigned char>&, void*)
{
    return false;
}

/// Collects warnings for one read; each is logged as "GltfReader: <text>".
struct Reader
{
    // Both references are borrowed: the parsed model and the result must outlive the Reader.
    // parse_gltf keeps them as locals next to it.
    const tinygltf::Model& model;
    GltfReadResult& result;
    // Raised after within_total has agreed, so it stays at or below MAX_DECODED_VALUES and the
    // subtraction in that check cannot wrap.
    size_t decoded_values = 0;  ///< accessor values decoded so far (MAX_DECODED_VALUES)

    void warn(const std::string& text)
    {
        log_warning("GltfReader: " + text);
        result.warnings.push_back(text);
    }

    // Zero stands for a shape the reader has no use for, such as a 2 × 2 or 3 × 3 matrix. Callers
    // of read_accessor ask for 1, 2, 3, 4 or 16 components, so a zero never matches and the
    // accessor is refused.
    static int components_of(int type)
    {
        switch (type)
        {
        case TINYGLTF_TYPE_SCALAR:
            return 1;
        case TINYGLTF_TYPE_VEC2:
            return 2;
        case TINYGLTF_TYPE_VEC3:
            return 3;
        case TINYGLTF_TYPE_VEC4:
            return 4;
        case TINYGLTF_TYPE_MAT4:
            return 16;
        default:
            return 0;
        }
    }

    // Bytes per component, or zero for an unknown type. read_accessor refuses a zero before it
    // decodes, which is why the default branch of read_component can take whatever is left as a
    // float. A type added here needs its own case there as well.
    static size_t component_size(int component_type)
    {
        switch (component_type)
        {
        case TINYGLTF_COMPONENT_TYPE_BYTE:
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
            return 1;
        case TINYGLTF_COMPONENT_TYPE_SHORT:
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT:
            return 2;
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
        case TINYGLTF_COMPONENT_TYPE_FLOAT:
            return 4;
        default:
            return 0;
        }
    }

    // Decodes one component at `p`, which needs no alignment because wider values are copied out
    // with memcpy. Normalized integers become fractions: unsigned 255 gives 1.0. Unsigned 32-bit
    // values and floats ignore the flag. The caller must have checked that the bytes lie inside
    // the buffer.
    static double read_component(const unsigned char* p, int component_type, bool normalized)
    {
        switch (component_type)
        {
        case TINYGLTF_COMPONENT_TYPE_BYTE:
        {
            int8_t v;
            std::memcpy(&v, p, 1);
            // The signed range has one more negative value than positive ones: -128 / 127 is about
            // -1.008, so the result is clamped to -1. The 16-bit case does the same for -32768.
            return normalized ? std::max(v / 127.0, -1.0) : v;
        }
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
            return normalized ? p[0] / 255.0 : p[0];
        case TINYGLTF_COMPONENT_TYPE_SHORT:
        {
            int16_t v;
            std::memcpy(&v, p, 2);
            return normalized ? std::max(v / 32767.0, -1.0) : v;
        }
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT:
        {
            uint16_t v;
            std::memcpy(&v, p, 2);
            return normalized ? v / 65535.0 : v;
        }
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
        {
            uint32_t v;
            std::memcpy(&v, p, 4);
            return v;
        }
        default:
        {
            float v;
            std::memcpy(&v, p, 4);
            return v;
        }
        }
    }

    /// Reads accessor `index` as doubles, `components` per element. False (with a warning) when the accessor
    /// is missing, has another shape, or runs past its buffer.
    bool read_accessor(int index, int components, std::vector<double>& out, const char* what)
    {
        // Clearing first means that a refused accessor leaves `out` empty. Callers reuse one
        // vector for several attributes, and old values must not pass for the new ones.
        out.clear();
        if (index < 0 || index >= static_cast<int>(model.accessors.size()))
        {
            warn(std::string(what) + ": Accessor " + std::to_string(index) + " fehlt");
            return false;
        }
        const tinygltf::Accessor& acc = model.accessors[static_cast<size_t>(index)];
        const int comps = components_of(acc.type);
        const size_t csize = component_size(acc.componentType);
        // The component count must match exactly; nothing is padded or cut. The component type is
        // free, so callers get doubles whether the file stores bytes, shorts or floats.
        if (comps != components || csize == 0)
        {
            warn(std::string(what) + ": Accessor " + std::to_string(index) + " hat die falsche Form");
            return false;
        }
        // A sparse accessor lists replacements for some elements of its base data. Reading the
        // base alone would give wrong values without notice, so the accessor is refused.
        if (acc.sparse.isSparse)
        {
            warn(std::string(what) + ": dünn besetzte Accessoren werden nicht gelesen");
            return false;
        }
        const size_t count = acc.count;
        // Accessors may be read many times (several meshes share one) or be unbacked zeros: the values one
        // file decodes are capped in total, so a small file cannot fill memory. Checked once the accessor
        // itself is known to be sound (its count capped or backed by data, so `values` does not wrap).
        const size_t values = count * static_cast<size_t>(comps);
        const auto within_total = [&] {
            // Written as a subtraction because decoded_values + values could wrap for a huge
            // count. The element cap below does not replace this check: 2^22 matrices of 16 values
            // are 2^26 values, twice the total of 2^25.
            if (values > MAX_DECODED_VALUES - decoded_values)
            {
                warn(std::string(what) + ": Accessor " + std::to_string(index) +
                     " überschreitet die Datenmenge einer Datei");
                return false;
            }
            return true;
        };
        if (acc.bufferView < 0)
        {
            // All zeros by definition; the count is not backed by data, so it is capped.
            if (count > MAX_ZERO_ELEMENTS)
            {
                warn(std::string(what) + ": Accessor " + std::to_string(index) + " zu groß");
                return false;
            }
            if (!within_total())
            {
                return false;
            }
            out.assign(values, 0.0);
            decoded_values += values;
            return true;
        }
        if (acc.bufferView >= static_cast<int>(model.bufferViews.size()))
        {
            warn(std::string(what) + ": Pufferansicht fehlt");
            return false;
        }
        const tinygltf::BufferView& view = model.bufferViews[static_cast<size_t>(acc.bufferView)];
        if (view.buffer < 0 || view.buffer >= static_cast<int>(model.buffers.size()))
        {
            warn(std::string(what) + ": Puffer fehlt");
            return false;
        }
        const std::vector<unsigned char>& data = model.buffers[static_cast<size_t>(view.buffer)].data;
        // One element's size in bytes, also the step when the view gives no stride. With positions
        // and normals interleaved as floats, an element has 12 bytes and the stride is 24, so
        // element 2 begins 48 bytes after `start`.
        const size_t element = csize * static_cast<size_t>(comps);
        // Matrices of one-byte or two-byte components pad their columns to four bytes; only floats are used.
        const size_t stride = view.byteStride != 0 ? view.byteStride : element;
        const size_t start = view.byteOffset + acc.byteOffset;
        // An empty accessor skips the range checks, since count - 1 would wrap to a huge number.
        // It touches no data: the decoding loop does not run, and `start` is used nowhere else.
        if (count > 0)
        {
            // Checked without overflow: the view lies in the buffer, the accessor's first element in the
            // view, and the last element's end within it too.
            const bool view_ok =
                view.byteOffset <= data.size() && view.byteLength <= data.size() - view.byteOffset;
            // A stride below the element size is refused. That also keeps the stride above zero
            // for the division that follows, and ties the count to real bytes, so a short buffer
            // cannot claim a huge number of elements.
            const bool first_ok = view_ok && acc.byteOffset <= view.byteLength &&
                                  element <= view.byteLength - acc.byteOffset && stride >= element;
            // Asks how many further strides fit behind the first element. With a view of 100
            // bytes, offset 4, element 12 and stride 24, (100 - 4 - 12) / 24 gives 3, so up to 4
            // elements pass: the fourth ends at byte 88, a fifth would end at 112.
            const bool last_ok =
                first_ok && count - 1 <= (view.byteLength - acc.byteOffset - element) / stride;
            if (!last_ok)
            {
                warn(std::string(what) + ": Accessor " + std::to_string(index) +
                     " reicht über seinen Puffer");
                out.clear();
                return false;
            }
        }
        if (!within_total())
        {
            return false;
        }
        out.assign(values, 0.0);
        decoded_values += values;
        for (size_t i = 0; i < count; ++i)
        {
            const unsigned char* p = data.data() + start + i * stride;
            for (int c = 0; c < comps; ++c)
            {
                out[i * static_cast<size_t>(comps) + static_cast<size_t>(c)] =
                    read_component(p + static_cast<size_t>(c) * csize, acc.componentType, acc.normalized);
            }
        }
        return true;
    }

    // Builds a node's local transform. A matrix of 16 values takes precedence over separate
    // rotation, scale and translation; of its columns, the fourth row (values 3, 7, 11 and 15) is
    // not used. Otherwise a part the file leaves out is skipped, and the others are applied in a
    // fixed order.
    static Transform3D node_transform(const tinygltf::Node& node)
    {
        if (node.matrix.size() == 16)
        {
            const auto& m = node.matrix;  // column-major
            Transform3D t;
            t.basis.x = {m[0], m[1], m[2]};
            t.basis.y = {m[4], m[5], m[6]};
            t.basis.z = {m[8], m[9], m[10]};
            t.origin = {m[12], m[13], m[14]};
            return t;
        }
        Transform3D t;
        if (node.rotation.size() == 4)
        {
            // The file stores x, y, z, w. Normalizing matters because a quaternion that is
            // slightly off unit length would bring an unwanted scale into the basis.
            const Quaternion q =
                Quaternion{node.rotation[0], node.rotation[1], node.rotation[2], node.rotation[3]}
                    .normalized();
            t.basis = Basis::from_quaternion(q);
        }
        if (node.scale.size() == 3)
        {
            // Must follow the rotation, which overwrites the whole basis and would wipe out a
            // scale set earlier. The origin is assigned separately, so the node's own scale does
            // not change its translation.
            t.basis = t.basis.scaled_local({node.scale[0], node.scale[1], node.scale[2]});
        }
        if (node.translation.size() == 3)
        {
            t.origin = {node.translation[0], node.translation[1], node.translation[2]};
        }
        return t;
    }

    // Takes matrix `i` from a flat list of 16 values each, so matrix 2 starts at value 32. The
    // list must hold at least (i + 1) · 16 values; read_skins checks this before it calls.
    static Transform3D matrix_at(const std::vector<double>& m, size_t i)
    {
        const double* c = m.data() + i * 16;
        Transform3D t;
        t.basis.x = {c[0], c[1], c[2]};
        t.basis.y = {c[4], c[5], c[6]};
        t.basis.z = {c[8], c[9], c[10]};
        t.origin = {c[12], c[13], c[14]};
        return t;
    }

    // A negative index is invalid here too. Where -1 merely means "none", the callers test for it
    // first, so that an absent reference does not raise a warning.
    bool valid_index(int index, size_t size) const { return index >= 0 && index < static_cast<int>(size); }

    // Copies each image, even an empty one, because materials refer to images by position.
    // Skipping one would make later materials point at the wrong picture.
    void read_images()
    {
        for (const tinygltf::Image& image : model.images)
        {
            GltfImage out;
            out.name = image.name;
            out.mime_type = image.mimeType;
            out.bytes.assign(image.image.begin(), image.image.end());
            result.document.images.push_back(std::move(out));
        }
    }

    void read_materials()
    {
        for (const tinygltf::Material& mat : model.materials)
        {
            GltfMaterial out;
            out.name = mat.name;
            const auto& f = mat.pbrMetallicRoughness.baseColorFactor;
            if (f.size() == 4)
            {
                out.base_color = {f[0], f[1], f[2], f[3]};
            }
            out.metallic = mat.pbrMetallicRoughness.metallicFactor;
            out.roughness = mat.pbrMetallicRoughness.roughnessFactor;
            if (mat.emissiveFactor.size() == 3)
            {
                out.emission = {mat.emissiveFactor[0], mat.emissiveFactor[1], mat.emissiveFactor[2], 1.0};
            }
            out.double_sided = mat.doubleSided;
            out.alpha_blend = mat.alphaMode == "BLEND";
            // The way to the picture has two steps: the material names a texture and the texture
            // names its image. If the material uses texture 2 and that has source 0, the result is
            // image 0. When either step fails, the material is kept and its image stays -1.
            const int tex = mat.pbrMetallicRoughness.baseColorTexture.index;
            if (tex >= 0)
            {
                if (valid_index(tex, model.textures.size()) &&
                    valid_index(model.textures[static_cast<size_t>(tex)].source, model.images.size()))
                {
                    out.base_color_image = model.textures[static_cast<size_t>(tex)].source;
                }
                else
                {
                    warn("Material '" + mat.name + "': Textur " + std::to_string(tex) + " fehlt");
                }
            }
            result.document.materials.push_back(std::move(out));
        }
    }

    // Fills one surface from a primitive. False drops the whole surface and happens for another
    // draw mode, unusable positions, indices or morph targets, or a vertex count that forms no
    // whole triangles. Unusable optional attributes are just left out. On false `out` may be
    // partly filled, so the caller has to discard it.
    bool read_surface(const tinygltf::Primitive& prim, GltfSurface& out, const std::string& mesh_name)
    {
        if (prim.mode != TINYGLTF_MODE_TRIANGLES)
        {
            warn("Mesh '" + mesh_name + "': nur Dreieckslisten werden gelesen");
            return false;
        }
        const auto attr = [&](const char* name) {
            auto it = prim.attributes.find(name);
            return it == prim.attributes.end() ? -1 : it->second;
        };
        std::vector<double> v;
        if (!read_accessor(attr("POSITION"), 3, v, "POSITION"))
        {
            return false;
        }
        // The vertex count that the other arrays are measured against. The optional attributes and
        // the morph offsets must have exactly this many elements, and indices must stay below it.
        const size_t n = v.size() / 3;
        out.positions.resize(n);
        for (size_t i = 0; i < n; ++i)
        {
            out.positions[i] = {v[i * 3], v[i * 3 + 1], v[i * 3 + 2]};
        }
        // Reads an attribute the surface can do without. An absent one gives false silently; one
        // that cannot be read or has another length gives false with a warning. When it is absent
        // `dst` is not touched and may still hold the previous attribute's values, so test the
        // result before using it.
        const auto optional = [&](const char* name, int comps, std::vector<double>& dst) {
            const int index = attr(name);
            if (index < 0)
            {
                return false;
            }
            if (!read_accessor(index, comps, dst, name))
            {
                return false;
            }
            if (dst.size() != n * static_cast<size_t>(comps))
            {
                warn("Mesh '" + mesh_name + "': " + name + " hat eine andere Länge als POSITION");
                dst.clear();
                return false;
            }
            return true;
        };
        if (optional("NORMAL", 3, v))
        {
            out.normals.resize(n);
            for (size_t i = 0; i < n; ++i)
            {
                out.normals[i] = {v[i * 3], v[i * 3 + 1], v[i * 3 + 2]};
            }
        }
        if (optional("TANGENT", 4, v))
        {
            out.tangents = v;
        }
        if (optional("TEXCOORD_0", 2, v))
        {
            out.uvs.resize(n);
            for (size_t i = 0; i < n; ++i)
            {
                out.uvs[i] = {v[i * 2], v[i * 2 + 1]};
            }
        }
        if (optional("COLOR_0", 4, v))
        {
            out.colors.resize(n);
            for (size_t i = 0; i < n; ++i)
            {
                out.colors[i] = {v[i * 4], v[i * 4 + 1], v[i * 4 + 2], v[i * 4 + 3]};
            }
        }
        std::vector<double> joints;
        std::vector<double> weights;
        // Joints and weights are useful only as a pair. Both go into local vectors first, so if
        // the weights are absent or unusable the surface gets neither.
        if (optional("JOINTS_0", 4, joints) && optional("WEIGHTS_0", 4, weights))
        {
            // Joint numbers may come as reals: one outside the int32 range (or not a number) drops the skin
            // data rather than reaching a conversion that has no result.
            const bool in_range = std::all_of(joints.begin(), joints.end(), [](double j) {
                return j >= 0.0 && j <= static_cast<double>(std::numeric_limits<int32_t>::max());
            });
            if (in_range)
            {
                out.bones.resize(joints.size());
                for (size_t i = 0; i < joints.size(); ++i)
                {
                    out.bones[i] = static_cast<int32_t>(joints[i]);
                }
                out.weights = weights;
            }
            else
            {
                warn("Mesh '" + mesh_name + "': JOINTS_0 außerhalb des Bereichs");
            }
        }
        // Indices pass through double without loss, since a double holds each 32-bit integer
        // exactly. With 4 vertices, index 3 passes and index 4 drops the surface; a list of 7
        // indices is refused because it leaves an incomplete triangle. Without an index accessor
        // the vertices themselves are taken in threes, so their count must divide by 3.
        if (prim.indices >= 0)
        {
            if (!read_accessor(prim.indices, 1, v, "indices"))
            {
                return false;
            }
            if (v.size() % 3 != 0)
            {
                warn("Mesh '" + mesh_name + "': Indexzahl ist kein Vielfaches von 3");
                return false;
            }
            out.indices.resize(v.size());
            for (size_t i = 0; i < v.size(); ++i)
            {
                // "!(in range)" also refuses a real index that is not a number.
                if (!(v[i] >= 0.0 && v[i] < static_cast<double>(n)))
                {
                    warn("Mesh '" + mesh_name + "': Index außerhalb der Vertices");
                    out.indices.clear();
                    return false;
                }
                out.indices[i] = static_cast<int32_t>(v[i]);
            }
        }
        else if (n % 3 != 0)
        {
            warn("Mesh '" + mesh_name + "': Vertexzahl ist kein Vielfaches von 3");
            return false;
        }
        for (const auto& target : prim.targets)
        {
            const auto it = target.find("POSITION");
            // Starts as zero offsets, so a target without positions still takes its place and
            // later targets keep their numbers. For the same reason an unreadable target drops the
            // surface instead of being skipped. Other target attributes, such as normals, are not
            // read.
            std::vector<Vector3> offsets(n);
            if (it != target.end())
            {
                if (!read_accessor(it->second, 3, v, "Morph-Ziel") || v.size() != n * 3)
                {
                    warn("Mesh '" + mesh_name + "': Morph-Ziel unbrauchbar");
                    return false;
                }
                for (size_t i = 0; i < n; ++i)
                {
                    offsets[i] = {v[i * 3], v[i * 3 + 1], v[i * 3 + 2]};
                }
            }
            out.blend_shapes.push_back(std::move(offsets));
        }
        // A missing material does not cost the geometry: the surface stays and its material
        // remains -1.
        if (prim.material >= 0)
        {
            if (valid_index(prim.material, model.materials.size()))
            {
                out.material = prim.material;
            }
            else
            {
                warn("Mesh '" + mesh_name + "': Material " + std::to_string(prim.material) + " fehlt");
            }
        }
        return true;
    }

    // Each mesh is added even when none of its surfaces could be read, because nodes refer to
    // meshes by position and read_nodes checks those numbers against the model's mesh count.
    void read_meshes()
    {
        for (const tinygltf::Mesh& mesh : model.meshes)
        {
            GltfMesh out;
            out.name = mesh.name;
            for (const tinygltf::Primitive& prim : mesh.primitives)
            {
                GltfSurface surface;
                if (read_surface(prim, surface, mesh.name))
                {
                    out.surfaces.push_back(std::move(surface));
                }
            }
            if (!out.surfaces.empty())
            {
                out.blend_shape_count = static_cast<int>(out.surfaces.front().blend_shapes.size());
            }
            // Blend shapes are counted per mesh: surfaces with another number of targets are dropped.
            const auto count = static_cast<size_t>(out.blend_shape_count);
            // The first surface that was read sets the number of targets. Surfaces with 2, 2 and 0
            // targets lose the third; with 0, 2 and 2 the last two go. The size is kept from
            // before the erase so that the warning appears only when something was dropped.
            const size_t before = out.surfaces.size();
            std::erase_if(out.surfaces,
                          [count](const GltfSurface& s) { return s.blend_shapes.size() != count; });
            if (out.surfaces.size() != before)
            {
                warn("Mesh '" + mesh.name +
                     "': Teilflächen mit abweichender Zahl von Morph-Zielen verworfen");
            }
            result.document.meshes.push_back(std::move(out));
        }
    }

    /// False when the hierarchy is deeper than GLTF_MAX_NODE_DEPTH levels (the document is then refused).
    [[nodiscard]] bool read_nodes()
    {
        // The vector gets its final size before anything is linked. A child may come later in the
        // file than its parent, and the reference `dst` must not be invalidated by growth.
        auto& nodes = result.document.nodes;
        nodes.resize(model.nodes.size());
        for (size_t i = 0; i < model.nodes.size(); ++i)
        {
            const tinygltf::Node& src = model.nodes[i];
            GltfNode& dst = nodes[i];
            dst.name = src.name;
            dst.transform = node_transform(src);
            if (src.mesh >= 0)
            {
                if (valid_index(src.mesh, model.meshes.size()))
                {
                    dst.mesh = src.mesh;
                }
                else
                {
                    warn("Knoten '" + src.name + "': Mesh " + std::to_string(src.mesh) + " fehlt");
                }
            }
            // Checked against the parsed model, because the document's own skins are filled later
            // by read_skins. That works as long as read_skins adds one entry per source skin,
            // including unusable ones.
            if (src.skin >= 0)
            {
                if (valid_index(src.skin, model.skins.size()))
                {
                    dst.skin = src.skin;
                }
                else
                {
                    warn("Knoten '" + src.name + "': Skin " + std::to_string(src.skin) + " fehlt");
                }
            }
        }
        // Parent links: a child named twice, by two parents or in a cycle is dropped from all but the first.
        for (size_t i = 0; i < model.nodes.size(); ++i)
        {
            for (int child : model.nodes[i].children)
            {
                // A parent that is already set marks the child as taken, so file order decides. If
                // nodes 0 and 2 both list node 5, it stays under node 0 and node 2 gets a warning.
                if (!valid_index(child, nodes.size()) || child == static_cast<int>(i) ||
                    nodes[static_cast<size_t>(child)].parent >= 0)
                {
                    warn("Knoten '" + model.nodes[i].name + "': ungültiges Kind " + std::to_string(child));
                    continue;
                }
                // A cycle: the child is an ancestor of this node. Links are only ever added, so a chain of
                // ancestors longer than the limit already makes the file too deep: the walk stops there.
                bool cycle = false;
                int walked = 0;
                // Walks from this node up to its root. The links made so far contain no cycle, so
                // the walk ends. If 0 holds 1 and 1 holds 2, and node 2 now lists 0, the walk
                // visits 2, 1, 0 and meets the child. The child is compared before the depth is
                // counted, so a cycle is reported as one even at the limit.
                for (int a = static_cast<int>(i); a >= 0; a = nodes[static_cast<size_t>(a)].parent)
                {
                    if (a == child)
                    {
                        cycle = true;
                        break;
                    }
                    if (++walked > GLTF_MAX_NODE_DEPTH)
                    {
                        return false;
                    }
                }
                if (cycle)
                {
                    warn("Knoten '" + model.nodes[i].name + "': Kreis in der Hierarchie");
                    continue;
                }
                // Both directions are set together and after the checks, so `parent` and
                // `children` agree and the hierarchy stays a forest.
                nodes[static_cast<size_t>(child)].parent = static_cast<int>(i);
                nodes[i].children.push_back(child);
            }
        }
        // Links made in a late order can still join into a long chain: every node's depth once, in linear
        // time (a node's depth is its parent's plus one).
        std::vector<int> depth(nodes.size(), 0);
        // The walk above looks upward only: hanging a finished tree of 200 levels under a node at
        // level 100 passes it, though the result has 300 levels. `chain` holds the nodes whose
        // depth is still unknown and replaces recursion, which a long chain could take too deep.
        std::vector<int> chain;
        for (size_t i = 0; i < nodes.size(); ++i)
        {
            int a = static_cast<int>(i);
            // Zero means "not known yet", as a root has depth 1. For 0 above 1 above 2, starting
            // at node 2 collects 2, 1, 0; taking them off in reverse gives the depths 1, 2 and 3.
            // Later walks stop at the first known node, so a node is collected once.
            while (a >= 0 && depth[static_cast<size_t>(a)] == 0)
            {
                chain.push_back(a);
                a = nodes[static_cast<size_t>(a)].parent;
            }
            int d = a >= 0 ? depth[static_cast<size_t>(a)] : 0;
            while (!chain.empty())
            {
                depth[static_cast<size_t>(chain.back())] = ++d;
                chain.pop_back();
            }
            if (d > GLTF_MAX_NODE_DEPTH)
            {
                return false;
            }
        }
        // Roots: the default scene's nodes, else every node without a parent.
        int scene = model.defaultScene >= 0 ? model.defaultScene : 0;
        // A file that names no default scene uses scene 0. If the scene number does not exist, as
        // in a file without scenes, the nodes without a parent become the roots instead.
        if (valid_index(scene, model.scenes.size()))
        {
            for (int n : model.scenes[static_cast<size_t>(scene)].nodes)
            {
                // A scene may list a node twice or one that is a child of another. Such entries
                // are skipped, since the node would otherwise appear more than once in the tree.
                // Nodes outside the scene stay in the document but do not become roots.
                if (valid_index(n, nodes.size()) && nodes[static_cast<size_t>(n)].parent < 0 &&
                    std::find(result.document.roots.begin(), result.document.roots.end(), n) ==
                        result.document.roots.end())
                {
                    result.document.roots.push_back(n);
                }
            }
        }
        else
        {
            for (size_t i = 0; i < nodes.size(); ++i)
            {
                if (nodes[i].parent < 0)
                {
                    result.document.roots.push_back(static_cast<int>(i));
                }
            }
        }
        return true;
    }

    // A skin with an invalid or repeated joint is emptied, not removed, so nodes keep their skin
    // numbers. Dropping just the bad joint would not do: vertices name joints by position in this
    // list, and the ones behind it would move up by one.
    void read_skins()
    {
        for (const tinygltf::Skin& skin : model.skins)
        {
            GltfSkin out;
            out.name = skin.name;
            bool ok = true;
            for (int j : skin.joints)
            {
                if (!valid_index(j, model.nodes.size()) ||
                    std::find(out.joints.begin(), out.joints.end(), j) != out.joints.end())
                {
                    warn("Skin '" + skin.name + "': ungültiges Gelenk " + std::to_string(j));
                    ok = false;
                    break;
                }
                out.joints.push_back(j);
            }
            // Identity is the value for a file without bind matrices, and also the fallback when
            // they cannot be used, so both lists have the same length.
            out.inverse_binds.assign(out.joints.size(), Transform3D::IDENTITY);
            if (ok && skin.inverseBindMatrices >= 0)
            {
                std::vector<double> m;
                // Surplus matrices are ignored, but too few discard the set: 3 joints need at
                // least 48 values, and with 32 all three keep the identity.
                if (read_accessor(skin.inverseBindMatrices, 16, m, "inverseBindMatrices") &&
                    m.size() >= out.joints.size() * 16)
                {
                    for (size_t i = 0; i < out.joints.size(); ++i)
                    {
                        out.inverse_binds[i] = matrix_at(m, i);
                    }
                }
                else
                {
                    warn("Skin '" + skin.name + "': Bindungsmatrizen unbrauchbar");
                }
            }
            if (!ok)
            {
                out.joints.clear();
                out.inverse_binds.clear();
            }
            out.skeleton = valid_index(skin.skeleton, model.nodes.size()) ? skin.skeleton : -1;
            result.document.skins.push_back(std::move(out));
        }
    }

    // Reads a number from the extras, whether written as 2 or 2.0. On false `out` keeps its value.
    // The object test comes first because extras may be absent or of another JSON type.
    static bool number_of(const tinygltf::Value& extras, const char* key, double& out)
    {
        if (!extras.IsObject() || !extras.Has(key))
        {
            return false;
        }
        const tinygltf::Value& v = extras.Get(key);
        if (v.IsNumber())
        {
            out = v.GetNumberAsDouble();
            return true;
        }
        return false;
    }

    void read_animations()
    {
        for (const tinygltf::Animation& anim : model.animations)
        {
            GltfAnimation out;
            out.name = anim.name;
            // Collects the latest key time over the channels that are accepted; a dropped channel
            // does not lengthen the animation.
            double last_key = 0.0;
            for (const tinygltf::AnimationChannel& ch : anim.channels)
            {
                if (!valid_index(ch.sampler, anim.samplers.size()) ||
                    !valid_index(ch.target_node, model.nodes.size()))
                {
                    warn("Animation '" + anim.name + "': Kanal ohne gültigen Sampler oder Knoten");
                    continue;
                }
                GltfChannel channel;
                channel.node = ch.target_node;
                // Components per value: 3 for translation and scale, 4 for a rotation. It sets the
                // shape asked of the output accessor, the expected number of values and which key
                // list is filled.
                int comps = 3;
                if (ch.target_path == "translation")
                {
                    channel.path = GltfChannelPath::TRANSLATION;
                }
                else if (ch.target_path == "rotation")
                {
                    channel.path = GltfChannelPath::ROTATION;
                    comps = 4;
                }
                else if (ch.target_path == "scale")
                {
                    channel.path = GltfChannelPath::SCALE;
                }
                else
                {
                    warn("Animation '" + anim.name + "': Kanal '" + ch.target_path + "' wird nicht gelesen");
                    continue;
                }
                // An interpolation name other than STEP or CUBICSPLINE leaves the channel at its
                // default, LINEAR.
                const tinygltf::AnimationSampler& sampler = anim.samplers[static_cast<size_t>(ch.sampler)];
                if (sampler.interpolation == "STEP")
                {
                    channel.interpolation = GltfInterpolation::STEP;
                }
                else if (sampler.interpolation == "CUBICSPLINE")
                {
                    channel.interpolation = GltfInterpolation::CUBIC_SPLINE;
                }
                std::vector<double> times;
                std::vector<double> values;
                if (!read_accessor(sampler.input, 1, times, "Animationszeiten") ||
                    !read_accessor(sampler.output, comps, values, "Animationswerte"))
                {
                    continue;
                }
                // Cubic splines store in-tangent, value, out-tangent per key; only the values are kept.
                const size_t per_key = channel.interpolation == GltfInterpolation::CUBIC_SPLINE ? 3 : 1;
                const size_t keys = times.size();
                // Equal neighbouring times pass. Infinite times and values that are not numbers
                // are refused, the latter because ordering means nothing for them. The length
                // below relies on this, since it takes the last time as the greatest.
                bool sorted =
                    std::is_sorted(times.begin(), times.end()) &&
                    std::all_of(times.begin(), times.end(), [](double t) { return std::isfinite(t); });
                // The number of values must fit exactly: 3 rotation keys with cubic splines need 3
                // · 3 · 4 = 36 values, with linear keys 12. This is what keeps the pointer
                // arithmetic in the key loop inside `values`.
                if (!sorted || values.size() != keys * per_key * static_cast<size_t>(comps))
                {
                    warn("Animation '" + anim.name + "': Kanal mit unpassenden Schlüsseln");
                    continue;
                }
                channel.times = times;
                for (size_t k = 0; k < keys; ++k)
                {
                    // For cubic splines the extra 1 steps over the in-tangent. Rotation key 2
                    // starts at (2 · 3 + 1) · 4 = 28, so values 28 to 31 are its quaternion.
                    const double* v =
                        values.data() + (k * per_key + (per_key == 3 ? 1 : 0)) * static_cast<size_t>(comps);
                    if (comps == 4)
                    {
                        channel.rotations.push_back(Quaternion{v[0], v[1], v[2], v[3]}.normalized());
                    }
                    else
                    {
                        channel.vectors.push_back({v[0], v[1], v[2]});
                    }
                }
                if (!times.empty())
                {
                    last_key = std::max(last_key, times.back());
                }
                out.channels.push_back(std::move(channel));
            }
            out.length = last_key;
            double length = 0.0;
            // A stored length replaces the last key time, whether longer or shorter: with the last
            // key at 1.0 and a length of 1.2 the animation lasts 1.2. A negative or non-finite
            // length is ignored and the key time stays.
            if (number_of(anim.extras, "length", length) && std::isfinite(length) && length >= 0.0)
            {
                out.length = length;
            }
            // Has to be a JSON boolean; a number such as 1 does not switch the loop on.
            if (anim.extras.IsObject() && anim.extras.Has("loop") && anim.extras.Get("loop").IsBool())
            {
                out.loop = anim.extras.Get("loop").Get<bool>();
            }
            result.document.animations.push_back(std::move(out));
        }
    }
};

/// The JSON of a .gltf text, or the JSON chunk of a GLB container (clamped to the bytes present).
std::string_view gltf_json_text(std::string_view bytes)
{
    // Bytes without the container's magic word are taken as plain JSON text and returned whole.
    // The view points into the caller's bytes and is valid as long as they are.
    if (bytes.size() < 4 || bytes.substr(0, 4) != "glTF")
    {
        return bytes;
    }
    constexpr size_t CHUNK_START = 20;
    // A container starts with a 12-byte header, then 4 bytes of chunk length and 4 of chunk type,
    // so the JSON begins at byte 20. Anything shorter yields empty text here and is left to the
    // library to judge.
    if (bytes.size() < CHUNK_START)
    {
        return {};
    }
    uint32_t length = 0;
    std::memcpy(&length, bytes.data() + 12, 4);  // little-endian like the container
    // The stored length is not trusted: a file of 120 bytes that claims 5000 gives the 100 bytes
    // that are there.
    return bytes.substr(CHUNK_START, std::min<size_t>(length, bytes.size() - CHUNK_START));
}

}  // namespace

GltfReadResult parse_gltf(std::string_view bytes)
{
    GltfReadResult result;
    // Besides bounding the work, the limit of 2^30 bytes ensures that the size fits the unsigned
    // int the library takes, so the casts below lose nothing.
    if (bytes.size() > MAX_FILE_BYTES)
    {
        result.message = "glTF-Datei zu groß";
        return result;
    }
    // The library's JSON parser recurses once per level: text nested deeper than the project's limit is
    // refused before it gets there.
    if (json_too_deep(gltf_json_text(bytes)))
    {
        result.message = "glTF nicht lesbar: JSON tiefer verschachtelt als " + std::to_string(JSON_MAX_DEPTH);
        return result;
    }
    tinygltf::TinyGLTF loader;
    // Both sets of hooks must be in place before loading starts, because the library resolves
    // buffers and images while it parses.
    loader.SetImageLoader(&keep_image_bytes, nullptr);
    loader.SetFsCallbacks({&no_file_exists, &keep_path, &no_file_read, &no_file_write, nullptr});
    tinygltf::Model model;
    std::string err;
    std::string warn;
    bool ok = false;
    // An exception from the library becomes an ordinary failed result, with its text as the
    // reason.
    try
    {
        const bool binary = bytes.size() >= 4 && bytes.substr(0, 4) == "glTF";
        if (binary)
        {
            ok = loader.LoadBinaryFromMemory(&model, &err, &warn,
                                             reinterpret_cast<const unsigned char*>(bytes.data()),
                                             static_cast<unsigned int>(bytes.size()), "");
        }
        else
        {
            ok = loader.LoadASCIIFromString(&model, &err, &warn, bytes.data(),
                                            static_cast<unsigned int>(bytes.size()), "");
        }
    }
    catch (const std::exception& e)
    {
        err = e.what();
        ok = false;
    }
    if (!ok)
    {
        // The library names a buffer outside the file as missing, though the reader never looks for it.
        const std::string_view missing = "File not found : ";
        // Cuts the file name out of the library's text, up to the end of that line. "File not
        // found : mesh.bin" becomes a message that names mesh.bin and says that only embedded data
        // is read. It replaces the whole error text, including other lines.
        if (const size_t at = err.find(missing); at != std::string::npos)
        {
            const size_t from = at + missing.size();
            const size_t end = err.find('\n', from);
            const std::string name = err.substr(from, end == std::string::npos ? end : end - from);
            err = "externe Datei '" + name + "' wird nicht gelesen, nur eingebettete Puffer und GLB-Dateien";
        }
        // Library messages can end in line breaks, which would look odd in a one-line message.
        // Trimming comes before the test for an empty text, so an error of blanks alone also gets
        // the fallback wording.
        while (!err.empty() && (err.back() == '\n' || err.back() == ' '))
        {
            err.pop_back();
        }
        result.message = "glTF nicht lesbar: " + (err.empty() ? std::string("unbekannter Fehler") : err);
        return result;
    }
    // The Reader writes straight into `result`. The calls below share one decoding budget: meshes
    // draw on it first, then skins and animations, so a model near the limit loses its later parts
    // with warnings.
    Reader reader{model, result};
    reader.read_images();
    reader.read_materials();
    reader.read_meshes();
    if (!reader.read_nodes())
    {
        // Starts over with an empty result, so a refused file hands out neither a half-filled
        // document nor warnings about its parts.
        result = GltfReadResult{};
        result.message = "glTF nicht lesbar: Knotenhierarchie tiefer als " +
                         std::to_string(GLTF_MAX_NODE_DEPTH) + " Ebenen";
        return result;
    }
    reader.read_skins();
    reader.read_animations();
    // Set last, once the parts have been read. Warnings do not prevent it: a model with dropped
    // parts still counts as read.
    result.ok = true;
    return result;
}

GltfReadResult load_gltf_file(const std::string& path)
{
    const ReadResult file = read_file(path);
    if (!file.ok)
    {
        GltfReadResult result;
        result.message = file.message;
        return result;
    }
    GltfReadResult result = parse_gltf(file.data);
    if (!result.ok)
    {
        // The path is added only for parse errors, as parse_gltf does not know it. Messages from
        // read_file already name the path and are passed on unchanged above.
        result.message = path + ": " + result.message;
    }
    return result;
}

}  // namespace engine
