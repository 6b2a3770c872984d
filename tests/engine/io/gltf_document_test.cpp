// Tests for glTF reading and writing: the round trip of a skinned, animated model and broken files.
#include "engine/io/gltf_document.h"

#include "engine/io/base64.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <optional>

namespace engine {
namespace {

// These tests drive the glTF writer and reader from two sides. One side builds a skinned, animated
// model in memory, writes it as GLB, parses it back and compares the two documents by index and
// value. The other side assembles glTF text by string splicing, with one deliberate defect per
// case, and hands it to parse_gltf. A defect has one of two expected outcomes: the file is refused
// with a message, or it loads without the bad part and a warning is logged. The German fragments
// in the tests are matched against those messages, so rewording one in the reader or writer means
// changing it here too.
constexpr double EPS = 1e-5;

// Compares the nine basis and three origin numbers one by one with an absolute tolerance. Inverse
// binds are stored as 32-bit floats in glTF, so exact equality would be too strict. EXPECT rather
// than ASSERT lets one run show every number that is off.
void expect_transform_near(const Transform3D& a, const Transform3D& b)
{
    for (int c = 0; c < 3; ++c)
    {
        for (int r = 0; r < 3; ++r)
        {
            EXPECT_NEAR(a.basis.column(c)[r], b.basis.column(c)[r], EPS);
        }
        EXPECT_NEAR(a.origin[c], b.origin[c], EPS);
    }
}

/// A small skinned figure: Figure -> Armature -> Hips -> Spine, and the skinned Body mesh under Armature.
GltfDocument make_figure()
{
    GltfDocument doc;
    // The 18 bytes are the 8-byte PNG signature and ten letters, not a decodable picture, so the
    // round trip passes only if image bytes are carried along without being decoded.
    doc.images.push_back({"skin_png", "image/png", std::string("\x89PNG\r\n\x1a\nfake-bytes", 18)});
    GltfMaterial mat;
    mat.name = "Skin";
    mat.base_color = {0.8, 0.6, 0.4, 1.0};
    mat.base_color_image = 0;
    mat.roughness = 0.7;
    mat.metallic = 0.0;
    doc.materials.push_back(mat);

    GltfSurface s;
    s.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 2, 0}};
    s.normals = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
    s.uvs = {{0, 0}, {1, 0}, {0, 1}, {0.5, 0.25}};
    // Four joint numbers per vertex in one flat list. They are positions in the skin's joint list,
    // not node numbers: 0 is Hips (node 2) and 1 is Spine (node 3). Vertex 1 hangs half on each,
    // vertices 2 and 3 on Spine alone.
    s.bones = {0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    s.weights = {1, 0, 0, 0, 0.5, 0.5, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    s.indices = {0, 1, 2, 2, 1, 3};
    s.material = 0;
    // One shape with one vector per vertex, so its length has to match the positions.
    s.blend_shapes = {{{0, 0, 0.1}, {0, 0, 0.1}, {0, 0, 0}, {0, 0, 0.2}}};
    doc.meshes.push_back({"BodyMesh", {s}, 1});

    // Appends a node and links it in both directions. A parent must be added before its children,
    // because its child list is updated here. Callers get an index and not a reference, since a
    // later push_back may move the nodes.
    auto add = [&](std::string name, Transform3D t, int parent) {
        GltfNode n;
        n.name = std::move(name);
        n.transform = t;
        n.parent = parent;
        doc.nodes.push_back(n);
        const int index = static_cast<int>(doc.nodes.size()) - 1;
        // A parent of -1 marks a root, which has no child list to enter.
        if (parent >= 0)
        {
            doc.nodes[static_cast<size_t>(parent)].children.push_back(index);
        }
        return index;
    };
    const int figure = add("Figure", {Basis::from_euler_deg({0, 30, 0}), {1, 0, -2}}, -1);
    const int armature = add("Armature", Transform3D::IDENTITY, figure);
    const int hips = add("Hips", {Basis::from_euler_deg({10, 0, 5}), {0, 1, 0}}, armature);
    // The uneven scale (1.5 along y only) on top of a rotation makes the round trip cover scale as
    // well as turn and offset.
    const int spine =
        add("Spine", {Basis::from_euler_deg({-15, 20, 0}).scaled_local({1, 1.5, 1}), {0, 0.3, 0}}, hips);
    const int body = add("Body", Transform3D::IDENTITY, armature);
    // Mesh and skin are referred to by position. Skin 0 does not exist yet at this point; it is
    // pushed further down.
    doc.nodes[static_cast<size_t>(body)].mesh = 0;
    doc.nodes[static_cast<size_t>(body)].skin = 0;
    doc.roots = {figure};

    GltfSkin skin;
    skin.name = "FigureSkin";
    skin.joints = {hips, spine};
    // Nodes 2 and 3 are Hips and Spine by the order of the add calls. Armature is the identity and
    // Figure's turn and offset are left out, so these transforms are relative to Armature, not to
    // the scene.
    const Transform3D hips_global = doc.nodes[2].transform;
    const Transform3D spine_global = hips_global * doc.nodes[3].transform;
    // Same order as the joints: entry i belongs to joint i.
    skin.inverse_binds = {hips_global.affine_inverse(), spine_global.affine_inverse()};
    skin.skeleton = hips;
    doc.skins.push_back(skin);

    GltfAnimation walk;
    walk.name = "walk";
    walk.loop = true;
    // The last key lies at 1.0, so a length of 1.25 cannot be worked out from the keys. It
    // survives only if it is stored in its own right.
    walk.length = 1.25;
    GltfChannel rot;
    rot.node = spine;
    rot.path = GltfChannelPath::ROTATION;
    rot.times = {0.0, 0.5, 1.0};
    // A rotation channel fills the rotations and a translation channel the vectors, each with one
    // value per key time.
    rot.rotations = {Quaternion::IDENTITY, Quaternion::from_euler_deg({30, 0, 0}), Quaternion::IDENTITY};
    GltfChannel pos;
    pos.node = hips;
    pos.path = GltfChannelPath::TRANSLATION;
    pos.interpolation = GltfInterpolation::STEP;
    pos.times = {0.0, 1.0};
    pos.vectors = {{0, 1, 0}, {0, 0.9, 0.2}};
    walk.channels = {rot, pos};
    doc.animations.push_back(walk);
    return doc;
}

// Sizes are checked with ASSERT before anything is indexed, so a lost part ends the test instead
// of reading past the end of a vector. Single values use EXPECT, so several mismatches show up in
// one run.
TEST(GltfDocument, RoundTripKeepsTheWholeModel)
{
    const GltfDocument original = make_figure();
    const GltfWriteResult written = write_glb(original);
    ASSERT_TRUE(written.ok) << written.message;
    // A GLB container starts with these four letters; text glTF starts with JSON instead.
    ASSERT_EQ(written.bytes.substr(0, 4), "glTF");

    test::LogCapture logs;
    const GltfReadResult read = parse_gltf(written.bytes);
    ASSERT_TRUE(read.ok) << read.message;
    EXPECT_TRUE(read.warnings.empty());
    const GltfDocument& doc = read.document;

    ASSERT_EQ(doc.nodes.size(), original.nodes.size());
    // Roots, parents, children and joints are compared as plain numbers, so writer and reader must
    // also keep the order of the nodes.
    EXPECT_EQ(doc.roots, original.roots);
    for (size_t i = 0; i < doc.nodes.size(); ++i)
    {
        SCOPED_TRACE(original.nodes[i].name);
        EXPECT_EQ(doc.nodes[i].name, original.nodes[i].name);
        EXPECT_EQ(doc.nodes[i].parent, original.nodes[i].parent);
        EXPECT_EQ(doc.nodes[i].children, original.nodes[i].children);
        EXPECT_EQ(doc.nodes[i].mesh, original.nodes[i].mesh);
        EXPECT_EQ(doc.nodes[i].skin, original.nodes[i].skin);
        expect_transform_near(doc.nodes[i].transform, original.nodes[i].transform);
    }

    ASSERT_EQ(doc.meshes.size(), 1u);
    EXPECT_EQ(doc.meshes[0].name, "BodyMesh");
    ASSERT_EQ(doc.meshes[0].surfaces.size(), 1u);
    const GltfSurface& s = doc.meshes[0].surfaces[0];
    const GltfSurface& o = original.meshes[0].surfaces[0];
    EXPECT_EQ(s.indices, o.indices);
    EXPECT_EQ(s.bones, o.bones);
    EXPECT_EQ(s.material, 0);
    ASSERT_EQ(s.positions.size(), o.positions.size());
    for (size_t i = 0; i < s.positions.size(); ++i)
    {
        EXPECT_TRUE(s.positions[i].is_equal_approx(o.positions[i]));
        EXPECT_TRUE(s.normals[i].is_equal_approx(o.normals[i]));
        EXPECT_NEAR(s.uvs[i].x, o.uvs[i].x, EPS);
        EXPECT_NEAR(s.uvs[i].y, o.uvs[i].y, EPS);
    }
    // Exact comparison works here because 0, 0.5 and 1 have exact binary forms. Values such as 0.7
    // or 0.6 need the tolerance.
    EXPECT_EQ(s.weights, o.weights);
    EXPECT_EQ(doc.meshes[0].blend_shape_count, 1);
    ASSERT_EQ(s.blend_shapes.size(), 1u);
    EXPECT_TRUE(s.blend_shapes[0][3].is_equal_approx({0, 0, 0.2}));

    ASSERT_EQ(doc.materials.size(), 1u);
    EXPECT_EQ(doc.materials[0].name, "Skin");
    EXPECT_NEAR(doc.materials[0].base_color.g, 0.6, EPS);
    EXPECT_NEAR(doc.materials[0].roughness, 0.7, EPS);
    EXPECT_EQ(doc.materials[0].base_color_image, 0);
    ASSERT_EQ(doc.images.size(), 1u);
    EXPECT_EQ(doc.images[0].bytes, original.images[0].bytes);
    EXPECT_EQ(doc.images[0].mime_type, "image/png");

    ASSERT_EQ(doc.skins.size(), 1u);
    EXPECT_EQ(doc.skins[0].joints, original.skins[0].joints);
    EXPECT_EQ(doc.skins[0].skeleton, original.skins[0].skeleton);
    for (size_t i = 0; i < doc.skins[0].joints.size(); ++i)
    {
        expect_transform_near(doc.skins[0].inverse_binds[i], original.skins[0].inverse_binds[i]);
    }

    ASSERT_EQ(doc.animations.size(), 1u);
    const GltfAnimation& a = doc.animations[0];
    EXPECT_EQ(a.name, "walk");
    EXPECT_TRUE(a.loop);
    EXPECT_NEAR(a.length, 1.25, EPS);
    ASSERT_EQ(a.channels.size(), 2u);
    EXPECT_EQ(a.channels[0].path, GltfChannelPath::ROTATION);
    // Node 3 is Spine, from the order in which make_figure adds its nodes.
    EXPECT_EQ(a.channels[0].node, 3);
    ASSERT_EQ(a.channels[0].rotations.size(), 3u);
    EXPECT_TRUE(a.channels[0].rotations[1].is_equal_approx(Quaternion::from_euler_deg({30, 0, 0})));
    EXPECT_EQ(a.channels[1].interpolation, GltfInterpolation::STEP);
    EXPECT_TRUE(a.channels[1].vectors[1].is_equal_approx({0, 0.9, 0.2}));
}

// Takes the same model through a file on disk. The contents are compared in the round trip test,
// so the node count is enough here.
TEST(GltfDocument, SavedFileLoadsBack)
{
    test::TempDir dir;
    const GltfWriteResult saved = save_glb_file(dir.file("figure.glb"), make_figure());
    ASSERT_TRUE(saved.ok) << saved.message;
    const GltfReadResult read = load_gltf_file(dir.file("figure.glb"));
    ASSERT_TRUE(read.ok) << read.message;
    EXPECT_EQ(read.document.nodes.size(), 5u);

    // A path that cannot be read gives a result with ok false and a message to show.
    const GltfReadResult missing = load_gltf_file(dir.file("none.glb"));
    EXPECT_FALSE(missing.ok);
    EXPECT_FALSE(missing.message.empty());
    // A folder exists but is no file, so testing for existence alone would not catch this.
    const GltfReadResult folder = load_gltf_file(dir.path());
    EXPECT_FALSE(folder.ok);
}

TEST(GltfDocument, WriterRefusesBrokenReferences)
{
    GltfDocument doc = make_figure();
    // The figure has nodes 0 to 4, so child 42 points nowhere. The writer has to notice this
    // itself and refuse, rather than write a file with a dangling link.
    doc.nodes[0].children.push_back(42);
    const GltfWriteResult r = write_glb(doc);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.message.find("Kind fehlt"), std::string::npos);
}

/// A text glTF with one buffer holding three float positions as a data URI, with `nodes` and `extra` spliced
/// in.
std::string text_gltf(const std::string& nodes, const std::string& accessor_count = "3",
                      const std::string& buffer_uri = "")
{
    // Three vertices of three 4-byte floats make 36 bytes, the byteLength given in the JSON below.
    std::string floats(36, '\0');
    const float v[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    std::memcpy(floats.data(), v, sizeof(v));
    const std::string uri =
        buffer_uri.empty() ? "data:application/octet-stream;base64," + base64_encode(floats) : buffer_uri;
    // The count is spliced in as text, so a case can claim any number while the buffer stays at 36
    // bytes. A count of 4 needs 4 × 12 = 48 bytes and so runs past the end.
    return R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],)"
           R"("buffers":[{"byteLength":36,"uri":")" +
           uri +
           R"("}],"bufferViews":[{"buffer":0,"byteLength":36}],)"
           R"("accessors":[{"bufferView":0,"componentType":5126,"count":)" +
           accessor_count +
           R"(,"type":"VEC3"}],)"
           R"("meshes":[{"name":"Tri","primitives":[{"attributes":{"POSITION":0}}]}],)"
           R"("nodes":)" +
           nodes + "}";
}

/// A text glTF of one triangle whose indices (and, when `joint` is given, first joint number of every
/// vertex) are stored as floats, so they can hold values no integer has.
std::string float_index_gltf(const std::array<float, 3>& indices, std::optional<float> joint = std::nullopt)
{
    // The buffer holds nine position floats (bytes 0 to 35), three indices (36 to 47), then eight
    // floats per vertex from byte 48: four joints and four weights. That makes 36 floats or 144
    // bytes. Turning NaN or 1e12 into an int is undefined in C++, so the reader has to check the
    // range before it casts.
    std::vector<float> v = {0, 0, 0, 1, 0, 0, 0, 1, 0, indices[0], indices[1], indices[2]};
    for (int i = 0; i < 3; ++i)
    {
        v.insert(v.end(), {joint.value_or(0.0f), 0, 0, 0, 1, 0, 0, 0});
    }
    std::string bytes(v.size() * 4, '\0');
    std::memcpy(bytes.data(), v.data(), bytes.size());
    // Without a joint the last two accessors stay in the file, but no attribute refers to them.
    const std::string attributes = joint ? R"("POSITION":0,"JOINTS_0":2,"WEIGHTS_0":3)" : R"("POSITION":0)";
    // Joints and weights are interleaved with a stride of 32 bytes. The joint view runs from 48
    // for 96 bytes, the weight view from 64 for 80, and both end at byte 144. Changing the layout
    // of the floats above means changing these numbers too.
    return R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],)"
           R"("buffers":[{"byteLength":)" +
           std::to_string(bytes.size()) + R"(,"uri":"data:application/octet-stream;base64,)" +
           base64_encode(bytes) +
           R"("}],"bufferViews":[{"buffer":0,"byteLength":36},{"buffer":0,"byteOffset":36,"byteLength":12},)"
           R"({"buffer":0,"byteOffset":48,"byteLength":96,"byteStride":32},)"
           R"({"buffer":0,"byteOffset":64,"byteLength":80,"byteStride":32}],)"
           R"("accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3"},)"
           R"({"bufferView":1,"componentType":5126,"count":3,"type":"SCALAR"},)"
           R"({"bufferView":2,"componentType":5126,"count":3,"type":"VEC4"},)"
           R"({"bufferView":3,"componentType":5126,"count":3,"type":"VEC4"}],)"
           R"("meshes":[{"name":"Tri","primitives":[{"attributes":{)" +
           attributes + R"(},"indices":1}]}],"nodes":[{"name":"A","mesh":0}]})";
}

/// `count` accessors without buffer views of `elements` VEC3 each, one mesh and node per accessor.
std::string zero_accessors_gltf(int count, size_t elements)
{
    // In glTF an accessor without a buffer view stands for zeros, so a few bytes of text can ask
    // for a lot of memory. 40 accessors of 4194303 elements at 12 bytes each come to about 2 GB.
    std::string accessors;
    std::string meshes;
    std::string nodes;
    for (int i = 0; i < count; ++i)
    {
        const std::string sep = i == 0 ? "" : ",";
        accessors +=
            sep + R"({"componentType":5126,"count":)" + std::to_string(elements) + R"(,"type":"VEC3"})";
        meshes += sep + R"({"primitives":[{"attributes":{"POSITION":)" + std::to_string(i) + "}}]}";
        nodes += sep + R"({"mesh":)" + std::to_string(i) + "}";
    }
    return R"({"asset":{"version":"2.0"},"accessors":[)" + accessors + R"(],"meshes":[)" + meshes +
           R"(],"nodes":[)" + nodes + "]}";
}

struct BrokenCase
{
    const char* name;
    // A std::string and not a char pointer, because the truncated binary contains zero bytes and
    // needs its explicit length of 12.
    std::string text;
    // True means the file still loads and the warning is looked for in the log; false means it is
    // refused and the text is looked for in the result's message.
    bool ok;
    const char* warning;  ///< part of the expected warning or message
};

TEST(GltfDocument, BrokenFilesWarnAndDropThePart)
{
    // Some numbers are chosen to hit one check. The truncated binary is just a header that claims
    // 255 bytes in total. The overflowing count times 12 is 2^64 + 8, which wraps to 8 in 64 bits
    // and would seem to fit into the 36 bytes. In "two_parents" node 2 is listed under both node 0
    // and node 1.
    const std::vector<BrokenCase> cases = {
        {"garbage", "not a model", false, "glTF nicht lesbar"},
        {"truncated_binary", std::string("glTF\x02\0\0\0\xff\0\0\0", 12), false, "glTF nicht lesbar"},
        {"cycle", text_gltf(R"([{"name":"A","children":[1]},{"name":"B","children":[0]}])"), true, "Kreis"},
        {"child_out_of_range", text_gltf(R"([{"name":"A","children":[7]}])"), true, "ungültiges Kind"},
        {"two_parents",
         text_gltf(R"([{"name":"A","children":[1,2]},{"name":"B","children":[2]},{"name":"C"}])"), true,
         "ungültiges Kind"},
        {"accessor_past_buffer", text_gltf(R"([{"name":"A","mesh":0}])", "4"), true, "reicht über"},
        {"huge_accessor_without_data",
         R"({"asset":{"version":"2.0"},"accessors":[{"componentType":5126,"count":4000000000,"type":"VEC3"}],)"
         R"("meshes":[{"primitives":[{"attributes":{"POSITION":0}}]}],"nodes":[{"mesh":0}]})",
         true, "zu groß"},
        {"count_overflowing_the_span", text_gltf(R"([{"name":"A","mesh":0}])", "1537228672809129302"), true,
         "reicht über"},
        {"mesh_out_of_range", text_gltf(R"([{"name":"A","mesh":3}])"), true, "Mesh 3 fehlt"},
        {"external_buffer", text_gltf(R"([{"name":"A"}])", "3", "../../etc/passwd"), false,
         "glTF nicht lesbar"},
        {"external_bin_beside_the_file", text_gltf(R"([{"name":"A"}])", "3", "Tri.bin"), false,
         "externe Datei 'Tri.bin' wird nicht gelesen, nur eingebettete Puffer und GLB-Dateien"},
        {"json_nested_too_deep",
         text_gltf(R"([{"name":"A","extras":)" + std::string(30000, '[') + std::string(30000, ']') + "}]"),
         false, "JSON tiefer verschachtelt als 256"},
        // Each accessor is within its own cap, all of them together would be gigabytes.
        {"zero_accessors_beyond_the_file_total", zero_accessors_gltf(40, 4194303), true,
         "überschreitet die Datenmenge einer Datei"},
        {"nan_index", float_index_gltf({std::nanf(""), 1, 2}), true, "Index außerhalb der Vertices"},
        {"huge_index", float_index_gltf({0, 1e12f, 2}), true, "Index außerhalb der Vertices"},
        {"negative_index", float_index_gltf({0, 1, -1e12f}), true, "Index außerhalb der Vertices"},
        {"huge_joint", float_index_gltf({0, 1, 2}, 1e12f), true, "JOINTS_0 außerhalb des Bereichs"},
        {"nan_joint", float_index_gltf({0, 1, 2}, std::nanf("")), true, "JOINTS_0 außerhalb des Bereichs"},
    };
    for (const BrokenCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Created inside the loop, so each case has its own capture.
        test::LogCapture logs;
        const GltfReadResult r = parse_gltf(c.text);
        EXPECT_EQ(r.ok, c.ok) << r.message;
        if (c.ok)
        {
            EXPECT_TRUE(logs.contains(std::string("GltfReader: ")));
            EXPECT_TRUE(logs.contains(c.warning));
            // Whatever was kept is consistent: the hierarchy is a forest and every index is in range.
            for (size_t i = 0; i < r.document.nodes.size(); ++i)
            {
                const GltfNode& n = r.document.nodes[i];
                // Only the upper bound is checked, so a negative number, meaning no mesh, passes.
                // In "mesh_out_of_range" the 3 must be gone, as the file has a single mesh.
                EXPECT_TRUE(n.mesh < static_cast<int>(r.document.meshes.size()));
                for (int child : n.children)
                {
                    // An ASSERT, because the next line indexes with this number.
                    ASSERT_LT(child, static_cast<int>(r.document.nodes.size()));
                    // The child must point back to this node. A node kept under two parents would
                    // fail for one of them, since it has just one parent field.
                    EXPECT_EQ(r.document.nodes[static_cast<size_t>(child)].parent, static_cast<int>(i));
                }
            }
        }
        else
        {
            EXPECT_NE(r.message.find(c.warning), std::string::npos) << r.message;
        }
    }
}

/// The nodes of a chain `depth` deep: forward, each node's child is the next one (the scene's node 0 is the
/// top); else each node's child is the one before it, so the top comes last and the links join up late.
std::string node_chain(int depth, bool forward)
{
    std::string nodes = "[";
    for (int i = 0; i < depth; ++i)
    {
        // With depth 3, forward gives 0 to 1, 1 to 2 and 2 without a child; backward gives 0
        // without a child, 1 to 0 and 2 to 1. Numbers that fall off either end are left out below.
        const int child = forward ? i + 1 : i - 1;
        nodes += (i == 0 ? "{" : ",{") + std::string(R"("name":"N)") + std::to_string(i) + "\"";
        if (child >= 0 && child < depth)
        {
            nodes += R"(,"children":[)" + std::to_string(child) + "]";
        }
        nodes += "}";
    }
    return nodes + "]";
}

TEST(GltfDocument, HierarchiesDeeperThanTheLimitAreRefused)
{
    struct Case
    {
        const char* name;
        int depth;
        bool forward;
        bool ok;
    };
    // Both directions are tried at the limit and one past it, so an off-by-one in either order of
    // linking shows up. At a hundred thousand levels, code that recursed once per node could
    // exhaust the stack.
    const Case cases[] = {
        {"at_the_limit", GLTF_MAX_NODE_DEPTH, true, true},
        {"at_the_limit_linked_late", GLTF_MAX_NODE_DEPTH, false, true},
        {"one_deeper", GLTF_MAX_NODE_DEPTH + 1, true, false},
        {"one_deeper_linked_late", GLTF_MAX_NODE_DEPTH + 1, false, false},
        {"hundred_thousand_deep", 100000, true, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const GltfReadResult r = parse_gltf(text_gltf(node_chain(c.depth, c.forward)));
        EXPECT_EQ(r.ok, c.ok) << r.message;
        if (c.ok)
        {
            ASSERT_EQ(r.document.nodes.size(), static_cast<size_t>(c.depth));
            // In the backward chain the scene still lists node 0, which is now the deepest node,
            // and even that must load without a warning.
            EXPECT_TRUE(r.warnings.empty());
        }
        else
        {
            // The 256 is written out, so changing GLTF_MAX_NODE_DEPTH means changing this text.
            EXPECT_EQ(r.message, "glTF nicht lesbar: Knotenhierarchie tiefer als 256 Ebenen");
            // Unlike a cycle, which costs only the bad link, too much depth refuses the file and
            // leaves no nodes behind.
            EXPECT_TRUE(r.document.nodes.empty());
        }
    }
}

}  // namespace
}  // namespace engine
