// The generated weapon models: the size table against every model, the complete model against its default
// assembly from the catalog's pieces, the M40, the fallback pistol, the bullets and the movable parts.
#include "engine/io/gltf_document.h"
#include "engine/io/json.h"
#include "engine/math/aabb.h"
#include "engine/math/basis.h"
#include "tests/tools/gen_world_library/package_test_support.h"
#include "tools/gen_world_library/weapon_gen.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <optional>

namespace tools {
namespace {

using engine::AABB;
using engine::Transform3D;
using engine::Vector3;

// Uses EXPECT because ASSERT can only be used in functions returning void. After a failed parse
// the document is still returned, so callers check what they take from it, for instance that
// bounds_of has a value.
engine::GltfDocument model(const std::string& rel)
{
    const engine::GltfReadResult r = engine::parse_gltf(test::package_bytes(rel));
    EXPECT_TRUE(r.ok) << rel << ": " << r.message;
    return r.document;
}

// Climbs from the node to its root and multiplies each parent on the left, giving root * ... *
// parent * node. A negative parent index ends the climb. The node index must be valid, since it is
// used without a check.
Transform3D world_of(const engine::GltfDocument& doc, int node)
{
    Transform3D t = doc.nodes[static_cast<size_t>(node)].transform;
    for (int p = doc.nodes[static_cast<size_t>(node)].parent; p >= 0; p = doc.nodes[static_cast<size_t>(p)].parent)
    {
        t = doc.nodes[static_cast<size_t>(p)].transform * t;
    }
    return t;
}

/// The box around every mesh of the document, carried by its node's transform (`with_root`: the root's
/// own transform applied too).
std::optional<AABB> bounds_of(const engine::GltfDocument& doc, const Transform3D& place = {})
{
    // Stays empty when the document has no vertex, which callers test with has_value before
    // reading the box.
    std::optional<AABB> box;
    for (size_t i = 0; i < doc.nodes.size(); ++i)
    {
        if (doc.nodes[i].mesh < 0)
        {
            continue;
        }
        // The placement goes on the left, so it acts on the whole model after the node transforms
        // have been applied.
        const Transform3D t = place * world_of(doc, static_cast<int>(i));
        for (const engine::GltfSurface& s : doc.meshes[static_cast<size_t>(doc.nodes[i].mesh)].surfaces)
        {
            for (const Vector3& p : s.positions)
            {
                const Vector3 q = t.xform(p);
                // The first point opens a box of zero size at that point. Starting from a default
                // box would pull the origin in: points at z 2 and z 5 should give a depth of 3,
                // not 5.
                box = box ? box->expand(q) : AABB{q, {}};
            }
        }
    }
    return box;
}

// Returns the first node of that name, or nullptr. The pointer leads into the document, so the
// document must be kept in a variable that outlives it; never pass a temporary.
const engine::GltfNode* find_node(const engine::GltfDocument& doc, const std::string& name)
{
    for (const engine::GltfNode& n : doc.nodes)
    {
        if (n.name == name)
        {
            return &n;
        }
    }
    return nullptr;
}

engine::Dictionary json_file(const std::string& rel)
{
    return engine::parse_json(test::package_bytes(rel)).value.as_dictionary();
}

// Anything other than exactly three numbers becomes the zero vector, so a missing field shows up
// as a wrong position in the checks that follow.
Vector3 vec(const engine::Variant& v)
{
    const engine::Array a = v.as_array();
    return a.size() == 3 ? Vector3{a[0].as_float(), a[1].as_float(), a[2].as_float()} : Vector3{};
}

// Twelve numbers: the basis row by row, then the origin. For example 1,0,0, 0,1,0, 0,0,1, 0,0.1,0
// is a shift of 0.1 along Y without a turn. Shorter arrays, and so absent fields, give the default
// transform.
Transform3D xf(const engine::Variant& v)
{
    const engine::Array a = v.as_array();
    if (a.size() < 12)
    {
        return {};
    }
    auto f = [&](size_t i) { return a[i].as_float(); };
    return {engine::Basis::from_rows({f(0), f(1), f(2)}, {f(3), f(4), f(5)}, {f(6), f(7), f(8)}),
            {f(9), f(10), f(11)}};
}

TEST(WeaponFilesTest, SizeTableAgreesWithEveryPackModel)
{
    const engine::Dictionary sizes = json_file(WEAPON_SIZE_TABLE);
    // Also keeps the loop below from passing on an empty table.
    ASSERT_EQ(sizes.size(), 54u);
    for (const engine::Variant& key : sizes.keys())
    {
        const std::string id = key.as_string();
        SCOPED_TRACE(id);
        const engine::Dictionary row = sizes.get(key).as_dictionary();
        const std::string cat = row.get("category").as_string();
        const std::string folder = "assets/weapons/ithappy/" + cat + "/" + id + "/";
        const std::optional<AABB> box = bounds_of(model(folder + id + ".glb"));
        ASSERT_TRUE(box.has_value());
        // Length is measured along Z, width along X and height along Y.
        EXPECT_NEAR(box->size.z, row.get("length").as_float(), 0.001);
        EXPECT_NEAR(box->size.x, row.get("width").as_float(), 0.001);
        EXPECT_NEAR(box->size.y, row.get("height").as_float(), 0.001);
        // One face per axis is enough: together with the sizes checked above it fixes the opposite
        // face as well.
        EXPECT_NEAR(box->position.y, vec(row.get("aabb_min")).y, 0.001);
        EXPECT_NEAR(box->end().z, vec(row.get("aabb_max")).z, 0.001);
        EXPECT_NEAR(box->position.x, vec(row.get("aabb_min")).x, 0.001);
        // Muzzle at the front, grip low and near the trigger.
        const Vector3 muzzle = vec(row.get("muzzle"));
        const Vector3 grip = vec(row.get("grip"));
        // gl4's file points its barrel along −Z (its definition turns it by 0°): its front is the smallest Z.
        const double front_gap = id == "gl4" ? muzzle.z - box->position.z : box->end().z - muzzle.z;
        // The gap is how far the muzzle lies behind the front face. With the muzzle of ar1 at z
        // 0.6111, the model may reach no further than about 0.6361.
        EXPECT_LE(front_gap, 0.025);
        EXPECT_GE(front_gap, -1e-6);  // floats in the file
        EXPECT_LT(grip.y, box->get_center().y);
        EXPECT_GE(grip.z, box->position.z);
        EXPECT_LE(grip.z, box->end().z);
        // The grip may lie on either side of the trigger, but no more than 0.13 away along Z.
        EXPECT_LE(std::abs(grip.z - row.get("trigger_z").as_float()), 0.13);
        // The base beside it is a real model.
        const std::optional<AABB> base = bounds_of(model(folder + id + "_base.glb"));
        ASSERT_TRUE(base.has_value());
        // The lower limits catch a base that parses but is flat or shrunk to almost nothing.
        EXPECT_GE(base->size.z, 0.02);
        EXPECT_GE(base->size.x, 0.005);
        EXPECT_GE(base->size.y, 0.005);
    }
    struct Row
    {
        const char* id;
        double length, width, height;
        Vector3 muzzle;
        double trigger_z;
    };
    // The loop above only compares the table with the models, so a change that moved both together
    // would pass it. These rows pin absolute numbers; gl5 also covers a muzzle that lies off the
    // centre plane, at x 0.0948.
    const Row rows[] = {
        {"ar1", 0.9689, 0.0922, 0.3424, {0.0, 0.1239, 0.6111}, 0.0609},
        {"pistol1", 0.3357, 0.0508, 0.2271, {0.0, 0.1251, 0.2572}, 0.0513},
        {"sr4", 1.1514, 0.0999, 0.203, {0.0, 0.0369, 0.8962}, 0.1687},
        {"gl5", 0.9319, 0.2322, 0.2949, {0.0948, 0.14, 0.3921}, 0.0404},
    };
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.id);
        const engine::Dictionary row = sizes.get(r.id).as_dictionary();
        EXPECT_NEAR(row.get("length").as_float(), r.length, 0.001);
        EXPECT_NEAR(row.get("width").as_float(), r.width, 0.001);
        EXPECT_NEAR(row.get("height").as_float(), r.height, 0.001);
        // A distance near zero checks all three muzzle coordinates at once.
        EXPECT_NEAR(vec(row.get("muzzle")).distance_to(r.muzzle), 0.0, 0.001);
        EXPECT_NEAR(row.get("trigger_z").as_float(), r.trigger_z, 0.001);
    }
}

// For each weapon the expected box is put together from the catalog: the base, then the fixed
// parts, then the default part of each slot. It is compared with the box of the finished model, so
// the comparison covers outer extents and not single vertices.
TEST(WeaponFilesTest, CompleteModelIsTheDefaultAssemblyOfItsPieces)
{
    const engine::Dictionary catalog = json_file("assets/weapons/attach/catalog.json");
    const engine::Dictionary parts = catalog.get("parts").as_dictionary();
    const engine::Dictionary weapons = catalog.get("weapons").as_dictionary();
    const engine::Dictionary sizes = json_file(WEAPON_SIZE_TABLE);
    // Pieces can be shared between weapons, so each file is parsed once and kept. References into
    // a std::map stay valid when more entries are added, which lets the lambda below return one.
    std::map<std::string, engine::GltfDocument> pieces;
    auto piece = [&](const std::string& glb) -> const engine::GltfDocument& {
        auto it = pieces.find(glb);
        if (it == pieces.end())
        {
            it = pieces.emplace(glb, model("assets/weapons/attach/glb/" + glb)).first;
        }
        return it->second;
    };
    int checked = 0;
    for (const engine::Variant& key : weapons.keys())
    {
        const std::string id = key.as_string();
        const engine::Dictionary w = weapons.get(key).as_dictionary();
        // Overlay entries are neither compared nor counted.
        if (w.get("overlay").as_bool())
        {
            continue;
        }
        SCOPED_TRACE(id);
        std::optional<AABB> box = bounds_of(piece(w.get("base").as_string()));
        // Adds all visible pieces of one part to the box. A piece is first placed within its part
        // by its own "xf", then the part is placed on the weapon by the transform passed in; the
        // order of the product must stay that way.
        auto add = [&](const std::string& part_id, const Transform3D& at) {
            const engine::Dictionary part = parts.get(part_id).as_dictionary();
            for (const engine::Variant& p : part.get("pieces").as_array())
            {
                const engine::Dictionary pd = p.as_dictionary();
                const std::string glb = pd.get("glb").as_string();
                // Hidden pieces are left out, and so is the crosshair of a reflex part, so that
                // they do not enlarge the expected box. A crosshair of a part without "reflex"
                // still counts.
                if (pd.get("hidden").as_bool() || (part.get("reflex").as_bool() && glb.ends_with("_crosshair.glb")))
                {
                    continue;
                }
                const std::optional<AABB> b = bounds_of(piece(glb), at * xf(pd.get("xf")));
                // Inside the lambda this returns from the lambda only; the test records the
                // failure and goes on with the box gathered so far.
                ASSERT_TRUE(b.has_value()) << glb;
                box = box->merge(*b);
            }
        };
        for (const engine::Variant& f : w.get("fixed").as_array())
        {
            add(f.as_dictionary().get("part").as_string(), xf(f.as_dictionary().get("xf")));
        }
        const engine::Dictionary slots = w.get("slots").as_dictionary();
        for (const engine::Variant& s : slots.keys())
        {
            const engine::Dictionary sd = slots.get(s).as_dictionary();
            // A slot with an empty default starts without a part and adds nothing.
            if (!sd.get("default").as_string().empty())
            {
                add(sd.get("default").as_string(), xf(sd.get("xf")));
            }
        }
        const std::string cat = sizes.get(id).as_dictionary().get("category").as_string();
        const std::optional<AABB> complete = bounds_of(model("assets/weapons/ithappy/" + cat + "/" + id + "/" + id + ".glb"));
        ASSERT_TRUE(complete.has_value());
        // Comparing both corners covers position and size together, each corner within 0.01.
        EXPECT_LE(complete->position.distance_to(box->position), 0.01);
        EXPECT_LE(complete->end().distance_to(box->end()), 0.01);
        ++checked;
    }
    // Without this count the test would pass even if every weapon were skipped as an overlay.
    EXPECT_EQ(checked, 54);
}

TEST(WeaponFilesTest, ReloadablePartsScopeLensesAndMaterials)
{
    struct Case
    {
        const char* path;
        std::vector<std::string> nodes;
    };
    // The names are matched exactly, and they differ between folders: the ar1 model calls its
    // magazine "ar1_mag", the base under prefabs "ar1_magazine".
    const Case cases[] = {
        {"assets/weapons/ithappy/ar/ar1/ar1.glb", {"ar1_bolt", "ar1_mag"}},
        {"assets/weapons/ithappy/sr/sr1/sr1.glb", {"sr1_bolt", "sr1_mag", "M40_ScopeLensR"}},
        {"assets/weapons/ithappy/sr/sr4/sr4.glb", {"sr4_bolt", "sr4_mag", "M40_ScopeLensR"}},
        {"assets/weapons/ithappy/mg/mg1/mg1.glb", {"mg1_bolt", "mg1_mag", "mg1_cover"}},
        {"assets/weapons/ithappy/shotgun/shotgun1/shotgun1.glb", {"shotgun1_bolt"}},
        {"assets/weapons/ithappy/pistol/pistol1/pistol1.glb", {"pistol1_bolt", "pistol1_mag"}},
        {"assets/weapons/m40_rifle.glb", {"M40_Bolt", "M40_Mag", "M40_ScopeLensR", "M40_ScopeEyecup"}},
        {"ithappy/weapons/prefabs/assets/ar/ar1_base.glb", {"ar1_bolt", "ar1_magazine"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        const engine::GltfDocument doc = model(c.path);
        for (const std::string& name : c.nodes)
        {
            const engine::GltfNode* n = find_node(doc, name);
            ASSERT_NE(n, nullptr) << name;
            // The node must carry geometry; a negative mesh index marks a node without any.
            EXPECT_GE(n->mesh, 0) << name;
        }
        for (const engine::GltfMaterial& m : doc.materials)
        {
            // A closed list: a model that brings in a new material name fails here until the name
            // is added. "Sight_" is matched as a prefix, so numbered sight materials pass.
            const bool known = m.name == "Color" || m.name == "Metal" || m.name == "Glass" || m.name == "Emissive" ||
                               m.name == "Laser" || m.name.rfind("Sight_", 0) == 0;
            EXPECT_TRUE(known) << m.name;
        }
    }
    // A "lift" bolt turns about its pivot: its node sits there (sr1: bolt_pivot (0, 0.042, -0.198), turned).
    const engine::GltfDocument sr1 = model("assets/weapons/ithappy/sr/sr1/sr1.glb");
    const engine::GltfNode* bolt = find_node(sr1, "sr1_bolt");
    ASSERT_NE(bolt, nullptr);
    // A half turn about Y maps (x, y, z) to (-x, y, -z), so the pivot's z of -0.198 becomes 0.198.
    // The node's own transform is compared, not its place in the world.
    EXPECT_NEAR(bolt->transform.origin.distance_to({0.0, 0.042, 0.198}), 0.0, 1e-6);
}

TEST(WeaponFilesTest, M40HasItsBoundsAndNoUntexturedWhite)
{
    const engine::GltfDocument doc = model("assets/weapons/m40_rifle.glb");
    const std::optional<AABB> box = bounds_of(doc);
    ASSERT_TRUE(box.has_value());
    // This model points along -Z, so its front is the box's smallest Z, unlike most models of the
    // size table.
    EXPECT_LE(box->position.z, -0.6);
    EXPECT_GE(box->size.z, 1.0);
    EXPECT_LE(box->size.z, 1.3);
    EXPECT_LE(box->size.y, 0.35);
    EXPECT_NEAR(box->position.z, -0.697, 0.005);  // the muzzle is the front
    for (const engine::GltfMaterial& m : doc.materials)
    {
        // White is allowed on a textured material, where the base colour only multiplies the
        // image. A negative image index means there is no texture.
        const bool white = m.base_color.r > 0.97 && m.base_color.g > 0.97 && m.base_color.b > 0.97;
        EXPECT_FALSE(m.base_color_image < 0 && white) << m.name;
    }
    // The eyecup is closed by flat caps at both ends.
    const engine::GltfNode* cup = find_node(doc, "M40_ScopeEyecup");
    ASSERT_NE(cup, nullptr);
    int flat = 0;
    const engine::GltfSurface& s = doc.meshes[static_cast<size_t>(cup->mesh)].surfaces.front();
    // Counts the triangles whose three corners have exactly the same Z, that is, those lying flat
    // across the scope's axis. Exact comparison works because corners of a flat cap hold the same
    // stored value.
    for (size_t i = 0; i + 2 < s.indices.size(); i += 3)
    {
        const double z0 = s.positions[static_cast<size_t>(s.indices[i])].z;
        flat += (z0 == s.positions[static_cast<size_t>(s.indices[i + 1])].z &&
                 z0 == s.positions[static_cast<size_t>(s.indices[i + 2])].z)
                    ? 1
                    : 0;
    }
    EXPECT_GE(flat, 2);
    // Its lens lies on the scope's axis through the definition's eye point (0, 0.105, 0.2).
    const engine::GltfNode* lens = find_node(doc, "M40_ScopeLensR");
    ASSERT_NE(lens, nullptr);
    EXPECT_NEAR(lens->transform.origin.x, 0.0, 1e-6);
    EXPECT_NEAR(lens->transform.origin.y, 0.105, 1e-6);
    // With the rifle pointing along -Z, a smaller Z than the eye point puts the lens in front of
    // the eye.
    EXPECT_LT(lens->transform.origin.z, 0.2);
}

TEST(WeaponFilesTest, FallbackPistolAndBullets)
{
    const std::optional<AABB> pew = bounds_of(model("assets/weapons/guns_pack/pew.glb"));
    ASSERT_TRUE(pew.has_value());
    // This pistol is longest along X, not Z. With a size of 0.137 and its end at 0.0566, it starts
    // at about -0.0804.
    EXPECT_NEAR(pew->size.x, 0.137, 0.0005);
    EXPECT_NEAR(pew->size.y, 0.0914, 0.0005);
    EXPECT_NEAR(pew->size.z, 0.0128, 0.0005);
    EXPECT_NEAR(pew->end().x, 0.0566, 0.0005);
    struct Bullet
    {
        const char* path;
        double length;
        double centre_y;
    };
    // Both bullets exist under two paths and must measure the same in each.
    for (const Bullet& b : {Bullet{"assets/weapons/guns_pack/bulletsniper.glb", 0.043987, 0.006188},
                            Bullet{"assets/weapons/guns_pack/bulletPEW.glb", 0.021273, 0.00239},
                            Bullet{"ithappy/weapons/prefabs/assets/bullets/bulletsniper.glb", 0.043987, 0.006188},
                            Bullet{"ithappy/weapons/prefabs/assets/bullets/bulletPEW.glb", 0.021273, 0.00239}})
    {
        SCOPED_TRACE(b.path);
        const std::optional<AABB> box = bounds_of(model(b.path));
        ASSERT_TRUE(box.has_value());
        EXPECT_NEAR(box->size.y, b.length, 0.00005);
        // The bullets stand along Y and are not centred on it: the sniper bullet, 0.043987 long
        // around 0.006188, runs from about -0.0158 to 0.0282.
        EXPECT_NEAR(box->get_center().y, b.centre_y, 0.00005);
        EXPECT_NEAR(box->get_center().x, 0.0, 0.00005);
        EXPECT_NEAR(box->get_center().z, 0.0, 0.00005);
        // Being less than half as wide as long rules out a bullet that is lying on its side.
        EXPECT_LT(box->size.x, b.length / 2.0);
    }
}

TEST(WeaponFilesTest, ModelsAreMadeAgainByteForByte)
{
    // The sample spans a rifle, a pack model, an attachment piece and the JSON size table, so
    // models and derived data are both repeated.
    for (const char* path : {"assets/weapons/m40_rifle.glb", "assets/weapons/ithappy/ar/ar1/ar1.glb",
                             "assets/weapons/attach/glb/sight_12_glass.glb", WEAPON_SIZE_TABLE})
    {
        SCOPED_TRACE(path);
        const GeneratedFile again = test::make_again(path);
        ASSERT_TRUE(again.error.empty()) << again.error;
        EXPECT_TRUE(again.bytes == test::package_bytes(path));
    }
}

}  // namespace
}  // namespace tools
