// World builder: markers, placement, colliders of every kind, obstacle boxes, the collision-file cache,
// terrain and water in the world, tints on built worlds, the weather hand-off, and the door of building_001
// walked through with real bodies.
#include "engine/core/scene_tree.h"
#include "engine/io/file_access.h"
#include "engine/math/basis.h"
#include "engine/physics/character_body.h"
#include "engine/physics/collision_object.h"
#include "engine/physics/collision_shape.h"
#include "engine/physics/physics_space.h"
#include "engine/render/environment.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/primitive_mesh.h"
#include "engine/scene/geometry_instance_3d.h"
#include "engine/scene/light_3d.h"
#include "engine/scene/resource_cache.h"
#include "engine/scene/world_environment.h"
#include "game/catalog/game_package.h"
#include "game/world/terrain_arrays.h"
#include "game/world/vtmap_tint.h"
#include "game/world/vtmap_world.h"
#include "game/world/weather_presets.h"
#include "game/world/weather_service.h"
#include "tests/game/world/world_test_util.h"
#include "tests/support/package_dir.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tree_harness.h"
#include <limits>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace game {
namespace {

using engine::Array;
using engine::Dictionary;
using engine::Vector3;

/// Stand-in of the weather service with its one method the world uses: applies the preset's sun energy,
/// fog switch and ambient colour to the environment and `Sun` it finds on the current scene, its children
/// and grandchildren, and records the calls.
class StandInWeather : public engine::Node, public WeatherPresetService
{
public:
    StandInWeather()
        : engine::Node(SERVICE_NAME)
    {
    }
    bool apply_preset(std::string_view preset_name, std::string_view sky_id) override
    {
        // The call is recorded first and as copies, because the views may point into the world,
        // which on_apply is allowed to delete.
        calls.emplace_back(std::string(preset_name), std::string(sky_id));
        const WeatherPreset* p = WeatherPresets::get_preset(preset_name);
        // An unknown preset name falls back to the hub preset.
        if (p == nullptr)
        {
            p = WeatherPresets::get_preset(WeatherPresets::HUB_PRESET);
        }
        // A current scene must exist at this point, since the walk below reads its children
        // without a null check.
        engine::Node* scene = get_tree()->current_scene();
        std::function<void(engine::Node*, int)> visit = [&](engine::Node* n, int depth) {
            if (auto* env = dynamic_cast<engine::WorldEnvironment*>(n); env != nullptr && env->environment())
            {
                env->environment()->fog_enabled = p->fog_enabled;
                env->environment()->ambient_light_color = p->ambient_color;
            }
            if (auto* sun = dynamic_cast<engine::DirectionalLight3D*>(n); sun != nullptr)
            {
                sun->set_light_energy(p->sun_energy);
            }
            // The scene is depth 0 and the walk stops at depth 2. A world placed directly under
            // the scene has its Sun at depth 2 and is reached; one level deeper it would be
            // missed.
            for (int i = 0; depth < 2 && i < n->get_child_count(); ++i)
            {
                visit(n->get_child(i), depth + 1);
            }
        };
        visit(scene, 0);
        // The hook runs after the walk has finished, so it may remove nodes without pulling them
        // from under the loop.
        if (on_apply)
        {
            on_apply();
        }
        return true;
    }
    // One pair of preset name and sky id per call, in call order.
    std::vector<std::pair<std::string, std::string>> calls;
    std::function<void()> on_apply;
};

Dictionary lib_entry(Dictionary collision, std::string glb = {})
{
    Dictionary e{{"collision", std::move(collision)}};
    // Without a model path the key is left out entirely, so the entry looks like one that never
    // named a model.
    if (!glb.empty())
    {
        e.set("glb", glb);
    }
    return e;
}

Dictionary manifest_of(Dictionary objects)
{
    return Dictionary{{"objects", std::move(objects)}};
}

Dictionary map_of(Array objects, Dictionary terrain = {})
{
    Dictionary d{{"objects", std::move(objects)}};
    // An empty block means that the map has no terrain key at all, not a terrain that is empty.
    if (!terrain.empty())
    {
        d.set("terrain", std::move(terrain));
    }
    return d;
}

// Shapes are gathered depth first in child order, so a test can compare them by position with a
// list of expected kinds. The pointers are borrowed and hold only while the tree below n lives.
std::vector<engine::CollisionShape*> shapes_below(engine::Node* n)
{
    std::vector<engine::CollisionShape*> out;
    std::function<void(engine::Node*)> visit = [&](engine::Node* node) {
        if (auto* s = dynamic_cast<engine::CollisionShape*>(node); s != nullptr)
        {
            out.push_back(s);
        }
        for (int i = 0; i < node->get_child_count(); ++i)
        {
            visit(node->get_child(i));
        }
    };
    visit(n);
    return out;
}

std::vector<std::string> child_names(const engine::Node& n)
{
    std::vector<std::string> out;
    for (int i = 0; i < n.get_child_count(); ++i)
    {
        out.emplace_back(n.get_child(i)->name());
    }
    return out;
}

// Each test gets a fresh tree, but the package directory and the collision-file cache outlive a
// test and are therefore reset in SetUp.
class VtmapWorldTest : public testing::Test
{
protected:
    void SetUp() override
    {
        set_game_package_dir(engine::test::test_package_dir());
        // The cache is shared by all worlds of the process; without clearing it, the tests that
        // count its entries would depend on what ran before.
        VtmapWorld::clear_trimesh_cache();
        // The resource cache has a package directory of its own, separate from the global one set
        // above, so both must be pointed at the test package.
        cache().set_package_dir(engine::test::test_package_dir());
    }
    engine::ResourceCache& cache() { return harness.tree().extension<engine::ResourceCache>(); }
    /// Makes a current scene and returns it.
    engine::Node* current_scene()
    {
        // The scene has to be registered under its name before change_scene can build it. One
        // frame is then stepped so that the change has taken effect when current_scene() is read.
        harness.tree().scene_registry().register_scene(
            "scenes/test_world", [] { return std::make_unique<engine::Node3D>("Szene"); });
        EXPECT_TRUE(harness.tree().change_scene("scenes/test_world"));
        harness.step_frames(1);
        return harness.tree().current_scene();
    }
    engine::test::TreeHarness harness;
};

// --- Colliders by kind ---

TEST_F(VtmapWorldTest, ColliderOfEveryKind)
{
    // Two triangles of three vertices each, without an index list, that share the edge from (2, 0,
    // 0) to (0, 0, 2) and together cover a 2 m square.
    const Array square = {Array{0, 0, 0}, Array{2, 0, 0}, Array{0, 0, 2},
                          Array{2, 0, 0}, Array{2, 0, 2}, Array{0, 0, 2}};
    struct Case
    {
        const char* name;
        Dictionary spec;
        double scale;
        // The expected kinds in child order; an empty list stands for a body that carries no
        // shape.
        std::vector<engine::ShapeType> types;
        // Compared with the first shape only and ignored when there is none.
        Vector3 first_offset;
    };
    // A single primitive is lifted by half its scaled height so that it stands on the ground: the
    // box of height 1 at scale 1.5 sits at 0.75, the cylinder of height 0.9 at scale 2 sits at
    // 0.9. Parts of a compound are placed by their own pos instead, scaled too, so (1, 0.5, 0)
    // becomes (2, 1, 0). A missing or unknown kind is a box, and inside a compound this also holds
    // for "none" and for a part that is no dictionary. A triangle soup that cannot be used gives
    // no shape, never a box.
    const std::vector<Case> cases = {
        {"box",
         Dictionary{{"shape", "box"}, {"size", Array{2, 1, 4}}},
         1.5,
         {engine::ShapeType::BOX},
         {0, 0.75, 0}},
        {"default box", Dictionary{}, 1.0, {engine::ShapeType::BOX}, {0, 0.5, 0}},
        {"unknown kind",
         Dictionary{{"shape", "kegel"}, {"size", Array{1, 2, 1}}},
         1.0,
         {engine::ShapeType::BOX},
         {0, 1, 0}},
        {"sphere",
         Dictionary{{"shape", "sphere"}, {"radius", 0.8}},
         1.0,
         {engine::ShapeType::SPHERE},
         {0, 0.8, 0}},
        {"cylinder",
         Dictionary{{"shape", "cylinder"}, {"radius", 0.3}, {"height", 0.9}},
         2.0,
         {engine::ShapeType::CYLINDER},
         {0, 0.9, 0}},
        {"inline soup",
         Dictionary{{"shape", "trimesh"}, {"vertices", square}},
         2.0,
         {engine::ShapeType::TRIANGLE_MESH},
         {}},
        {"compound",
         Dictionary{
             {"shape", "compound"},
             {"parts", Array{Dictionary{{"size", Array{1, 1, 1}}, {"pos", Array{1, 0.5, 0}}},
                             Dictionary{{"shape", "sphere"}, {"radius", 0.5}, {"pos", Array{-1, 0.5, 0}}},
                             Dictionary{{"shape", "none"}}, engine::Variant("kein Teil")}}},
         2.0,
         {engine::ShapeType::BOX, engine::ShapeType::SPHERE, engine::ShapeType::BOX, engine::ShapeType::BOX},
         {2, 1, 0}},
        {"compound without parts", Dictionary{{"shape", "compound"}}, 1.0, {}, {}},
        {"none", Dictionary{{"shape", "none"}, {"size", Array{2, 0, 2}}}, 1.0, {}, {}},
        {"empty soup", Dictionary{{"shape", "trimesh"}, {"vertices", Array{}}}, 1.0, {}, {}},
        {"soup not of threes",
         Dictionary{{"shape", "trimesh"}, {"vertices", Array{Array{0, 0, 0}, Array{1, 0, 0}}}},
         1.0,
         {},
         {}},
        {"two-number vertex",
         Dictionary{{"shape", "trimesh"}, {"vertices", Array{Array{0, 0, 0}, Array{1, 0}, Array{0, 0, 1}}}},
         1.0,
         {},
         {}},
        {"vertices as text beat a good file",
         Dictionary{{"shape", "trimesh"}, {"vertices", "0,0,0"}, {"quelle", "kollisions/barracks_001.json"}},
         1.0,
         {},
         {}},
        {"missing file",
         Dictionary{{"shape", "trimesh"}, {"quelle", "kollisions/gibts_nicht.json"}},
         1.0,
         {},
         {}},
        {"trimesh without soup", Dictionary{{"shape", "trimesh"}, {"size", Array{2, 4, 3}}}, 1.0, {}, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A body comes back for every spec, even where no shape fits, so callers may add it
        // without a null check.
        const std::unique_ptr<engine::StaticBody> body = VtmapWorld::_collider(c.spec, c.scale);
        ASSERT_NE(body, nullptr);
        EXPECT_EQ(body->collision_layer(), 1U);
        EXPECT_EQ(body->collision_mask(), 1U);
        const std::vector<engine::CollisionShape*> shapes = shapes_below(body.get());
        // The loop below indexes the expected kinds by shape, so a different count must stop the
        // test here.
        ASSERT_EQ(shapes.size(), c.types.size());
        for (size_t i = 0; i < shapes.size(); ++i)
        {
            EXPECT_EQ(shapes[i]->shape().type, c.types[i]);
            EXPECT_EQ(shapes[i]->parent(), body.get());
            // The scale is worked into the dimensions of the shape. The shape node itself stays at
            // scale 1.
            EXPECT_NEAR(shapes[i]->scale().x, 1.0, 1e-9);
        }
        if (!shapes.empty())
        {
            EXPECT_NEAR((shapes[0]->position() - c.first_offset).length(), 0.0, 1e-9);
        }
    }
    const auto box = VtmapWorld::_primitiv_form(Dictionary{{"size", Array{2, 1, 4}}}, 1.5);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->size, Vector3(3.0, 1.5, 6.0));
    const auto cyl =
        VtmapWorld::_primitiv_form(Dictionary{{"shape", "cylinder"}, {"radius", 0.3}, {"height", 0.9}}, 2.0);
    EXPECT_DOUBLE_EQ(cyl->radius, 0.6);
    EXPECT_DOUBLE_EQ(cyl->height, 1.8);
    // Two scales in a row show that the points are scaled afresh for each call: vertex 1 lies at x
    // = 2, then at x = 4.
    for (double s : {1.0, 2.0})
    {
        const auto mesh =
            VtmapWorld::_primitiv_form(Dictionary{{"shape", "trimesh"}, {"vertices", square}}, s);
        ASSERT_TRUE(mesh);
        EXPECT_EQ(mesh->triangle_count(), 2);
        // Soups of library objects collide from both sides, while the terrain collider is
        // one-sided.
        EXPECT_TRUE(mesh->backface_collision);
        EXPECT_DOUBLE_EQ(mesh->faces()[1].x, 2.0 * s);
    }
}

TEST_F(VtmapWorldTest, PlaceholderStandsWhereItsColliderIs)
{
    auto mat = std::make_shared<engine::StandardMaterial3D>();
    struct Case
    {
        Dictionary spec;
        double lift;
    };
    // The lift is half the height, as for the colliders. The last row has height 0 and still gets
    // 0.005, so a flat placeholder is given a thickness of 0.01 m.
    const std::vector<Case> cases = {
        {Dictionary{{"size", Array{2, 2, 2}}}, 1.0},
        {Dictionary{{"shape", "sphere"}, {"radius", 0.5}}, 0.5},
        {Dictionary{{"shape", "cylinder"}, {"radius", 0.5}, {"height", 3}}, 1.5},
        {Dictionary{{"shape", "trimesh"}, {"size", Array{2, 0.0, 2}}}, 0.005},
    };
    for (const Case& c : cases)
    {
        const std::unique_ptr<engine::Node3D> p = VtmapWorld::_platzhalter(c.spec, 1.0, mat);
        ASSERT_EQ(p->get_child_count(), 1);
        auto* mi = dynamic_cast<engine::MeshInstance3D*>(p->get_child(0));
        ASSERT_NE(mi, nullptr);
        EXPECT_NEAR(mi->position().y, c.lift, 1e-9);
        // The placeholder shows the very material it was handed, not a copy.
        EXPECT_EQ(mi->get_active_material(0), mat);
        const engine::AABB b = mi->mesh()->get_aabb();
        // The lower edge of the mesh plus the lift must come out at 0, so the placeholder neither
        // floats nor sinks in.
        EXPECT_NEAR(b.position.y + mi->position().y, 0.0, 1e-6);
    }
    EXPECT_EQ(VtmapWorld::_platzhalter(Dictionary{{"shape", "compound"}}, 1.0, mat)->get_child_count(), 0);
}

// --- Collision files ---

TEST_F(VtmapWorldTest, CollisionFilesAreCachedByTheirTextAndStayInsideTheLibrary)
{
    const Array* a = VtmapWorld::_trimesh_aus_datei("kollisions/barracks_001.json");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->size() % 3, 0U);
    // The second call gives back the same list, which shows that the file is not parsed again.
    EXPECT_EQ(VtmapWorld::_trimesh_aus_datei("kollisions/barracks_001.json"), a);
    EXPECT_EQ(VtmapWorld::trimesh_cache_size(), 1U);
    // The key is the path as written. A double slash names the same file but makes a second entry.
    // The first list is still read afterwards, so adding entries must not move those already
    // stored.
    EXPECT_EQ(VtmapWorld::_trimesh_aus_datei("kollisions//barracks_001.json")->size(), a->size());
    EXPECT_EQ(VtmapWorld::trimesh_cache_size(), 2U);
    // A file that cannot be read takes an entry as well, so the failure is remembered until the
    // cache is cleared.
    EXPECT_EQ(VtmapWorld::_trimesh_aus_datei("kollisions/gibts_nicht.json"), nullptr);
    EXPECT_EQ(VtmapWorld::trimesh_cache_size(), 3U);
    // An empty path is turned away before the cache is touched, and the count stays at 3.
    EXPECT_EQ(VtmapWorld::_trimesh_aus_datei(""), nullptr);
    EXPECT_EQ(VtmapWorld::trimesh_cache_size(), 3U);
    const std::string absolute = engine::test::test_package_dir() + "/library/kollisions/barracks_001.json";
    // Absolute paths and paths with ".." are refused by their text. The third one would lead back
    // into the library and is refused all the same, and a "package/" prefix does not hide the dots
    // that follow it.
    for (const std::string& bad : {absolute, std::string("../library/kollisions/barracks_001.json"),
                                   std::string("kollisions/../kollisions/barracks_001.json"),
                                   std::string("package/../library/kollisions/barracks_001.json")})
    {
        EXPECT_EQ(VtmapWorld::_trimesh_aus_datei(bad), nullptr) << bad;
    }
    // The prefix "package/" is dropped, and the rest is looked up below the library directory.
    EXPECT_NE(VtmapWorld::_trimesh_aus_datei("package/kollisions/barracks_001.json"), nullptr);
}

TEST_F(VtmapWorldTest, ModelCandidatesRefuseEscapingPaths)
{
    // Candidates come in the order in which they are tried: first the path from the manifest, then
    // the file named after the id. An unusable manifest path drops out without taking the fallback
    // with it.
    EXPECT_EQ(VtmapWorld::_glb_kandidaten("box_001", ""),
              (std::vector<std::string>{"assets/objekte/box_001.glb"}));
    EXPECT_EQ(VtmapWorld::_glb_kandidaten("box_001", "package/assets/x.glb"),
              (std::vector<std::string>{"assets/x.glb", "assets/objekte/box_001.glb"}));
    EXPECT_EQ(VtmapWorld::_glb_kandidaten("box_001", "/etc/x.glb"),
              (std::vector<std::string>{"assets/objekte/box_001.glb"}));
    EXPECT_EQ(VtmapWorld::_glb_kandidaten("box_001", "assets/../../x.glb"),
              (std::vector<std::string>{"assets/objekte/box_001.glb"}));
    // Here the id itself would lead out of the directory, so not even the fallback is left.
    EXPECT_TRUE(VtmapWorld::_glb_kandidaten("../x", "").empty());
}

// --- Obstacle box ---

TEST_F(VtmapWorldTest, ObstacleBoxes)
{
    const Dictionary box_spec{{"shape", "box"}, {"size", Array{2, 2, 2}}};
    // pos is the foot point of an object: a box 2 m high at y = 5 reaches from 5 to 7, not from 4
    // to 6.
    const engine::AABB plain = VtmapWorld::hindernis_aabb(Dictionary{{"pos", Array{0, 5, 0}}}, box_spec, 1.0);
    EXPECT_NEAR((plain.position - Vector3(-1, 5, -1)).length(), 0.0, 1e-9);
    EXPECT_NEAR((plain.end() - Vector3(1, 7, 1)).length(), 0.0, 1e-9);
    // The result stays aligned to the axes and encloses the turned box, so at 45 degrees its sides
    // grow from 2 to 2 · √2, about 2.83, while the height stays 2.
    const engine::AABB turned = VtmapWorld::hindernis_aabb(
        Dictionary{{"pos", Array{0, 5, 0}}, {"rot", Array{0, 45, 0}}}, box_spec, 1.0);
    EXPECT_NEAR(turned.size.x, 2.0 * std::sqrt(2.0), 1e-9);
    EXPECT_NEAR(turned.size.y, 2.0, 1e-9);
    EXPECT_NEAR(turned.size.z, 2.0 * std::sqrt(2.0), 1e-9);
    EXPECT_NEAR(turned.get_center().y, 6.0, 1e-9);

    const Dictionary mesh_spec{{"shape", "trimesh"}, {"quelle", "kollisions/barracks_001.json"}};
    const Array* soup = VtmapWorld::_trimesh_aus_datei("kollisions/barracks_001.json");
    ASSERT_NE(soup, nullptr);
    // The bounds start inverted, so the first vertex replaces both of them.
    Vector3 lo(1e9, 1e9, 1e9);
    Vector3 hi(-1e9, -1e9, -1e9);
    for (const engine::Variant& v : *soup)
    {
        const engine::Array& p = *v.get_if<Array>();
        const Vector3 c(p[0].as_float(), p[1].as_float(), p[2].as_float());
        lo = lo.min(c);
        hi = hi.max(c);
    }
    // A yaw of 90 degrees takes (x, y, z) to (z, y, −x). The x range of the result is therefore
    // the z range of the file, and its z range runs from −hi.x to −lo.x, each shifted by pos.
    const engine::AABB yawed =
        VtmapWorld::hindernis_aabb(Dictionary{{"pos", Array{3, 0, -2}}, {"rot_y_deg", 90}}, mesh_spec, 1.0);
    EXPECT_NEAR((yawed.position - Vector3(3 + lo.z, lo.y, -2 - hi.x)).length(), 0.0, 0.02);
    EXPECT_NEAR((yawed.end() - Vector3(3 + hi.z, hi.y, -2 - lo.x)).length(), 0.0, 0.02);

    // With no usable file the obstacle box falls back to size, standing on the ground around the
    // origin. The collider for such a spec has no shape at all, so the two differ here.
    const engine::AABB missing = VtmapWorld::hindernis_aabb(
        Dictionary{},
        Dictionary{{"shape", "trimesh"}, {"size", Array{2, 4, 3}}, {"quelle", "kollisions/gibts_nicht.json"}},
        1.0);
    EXPECT_NEAR((missing.position - Vector3(-1, 0, -1.5)).length(), 0.0, 1e-9);
    EXPECT_NEAR((missing.size - Vector3(2, 4, 3)).length(), 0.0, 1e-9);
}

TEST_F(VtmapWorldTest, ObjectRotation)
{
    // A rot list of three numbers beats rot_y_deg. With only two entries the list is ignored and
    // the yaw counts again.
    EXPECT_EQ(VtmapWorld::_objekt_rotation(Dictionary{{"rot_y_deg", 25}}), Vector3(0, 25, 0));
    EXPECT_EQ(VtmapWorld::_objekt_rotation(Dictionary{{"rot", Array{20, 90, 10}}, {"rot_y_deg", 25}}),
              Vector3(20, 90, 10));
    EXPECT_EQ(VtmapWorld::_objekt_rotation(Dictionary{{"rot", Array{20, 90}}, {"rot_y_deg", 25}}),
              Vector3(0, 25, 0));
    EXPECT_EQ(VtmapWorld::_objekt_rotation(Dictionary{}), Vector3(0, 0, 0));
    // A yaw of 90 degrees takes +x to −z.
    const Vector3 x = engine::Basis::from_euler_deg({0, 90, 0}).xform({1, 0, 0});
    EXPECT_NEAR((x - Vector3(0, 0, -1)).length(), 0.0, 1e-12);
}

// --- The build ---

TEST_F(VtmapWorldTest, MarkersSkipsAndIndices)
{
    // Three kinds of entry are covered: a solid box, one with an explicit "none" for collision,
    // and one with nothing in it.
    const Dictionary lib{{"box_001", lib_entry(Dictionary{{"size", Array{1, 1, 1}}})},
                         {"decal_001", lib_entry(Dictionary{{"shape", "none"}})},
                         {"leer", Dictionary{}}};
    // Entries are numbered by their place in this list starting at 1, and refused ones use up
    // their number too.
    Array objects;
    objects.push_back(Dictionary{{"id", "gibts_nicht"}});                         // 1: unknown id
    objects.push_back(Dictionary{{"id", "box_001"}, {"pos", Array{1, 2, 3}}});    // 2
    objects.push_back(Dictionary{{"id", "decal_001"}});                           // 3
    objects.push_back(Dictionary{{"id", "decal_001"}});                           // 4
    objects.push_back(engine::Variant("kein Objekt"));                            // 5
    objects.push_back(Dictionary{{"id", "leer"}});                                // 6
    objects.push_back(Dictionary{{"id", "box_001"}, {"pos", Array{1, "2", 3}}});  // 7: pos not numbers
    objects.push_back(Dictionary{{"id", "box_001"}, {"pos", Array{1, 2}}});       // 8: pos too short
    objects.push_back(Dictionary{{"id", "box_001"}, {"rot", Array{0, "x", 0}}});  // 9
    objects.push_back(Dictionary{{"id", "box_001"}, {"scale", 0}});               // 10
    objects.push_back(Dictionary{{"id", "box_001"}, {"scale", -1.5}});            // 11
    objects.push_back(Dictionary{{"id", "box_001"}, {"scale", "groß"}});          // 12
    objects.push_back(Dictionary{
        {"id", "box_001"}, {"pos", Array{std::numeric_limits<double>::infinity(), 0, 0}}});  // 13: not finite
    objects.push_back(Dictionary{{"id", "box_001"}, {"rot_y_deg", "viel"}});                 // 14
    objects.push_back(Dictionary{{"id", 7}});  // 15: id not text
    objects.push_back(Dictionary{{"id", "box_001"}, {"rot", Array{0, 90}}, {"rot_y_deg", 90}});  // 16
    // The third argument switches the environment and sun off, so every child of the world is an
    // object marker.
    const std::unique_ptr<VtmapWorld> world =
        VtmapWorld::build_from_data(map_of(objects), manifest_of(lib), false);
    EXPECT_EQ(world->name(), "VtmapWorld");
    // The numbers show which entries survived. Entry 9 is dropped because its rot has text among
    // three values. Entry 16 is kept: a rot of two values counts as absent and its yaw is used.
    // Entry 6 goes because its library entry is empty.
    EXPECT_EQ(child_names(*world), (std::vector<std::string>{"Obj_2_box_001", "Obj_3_decal_001",
                                                             "Obj_4_decal_001", "Obj_16_box_001"}));
    auto* marker = dynamic_cast<engine::Node3D*>(world->find_child("Obj_2_box_001"));
    EXPECT_EQ(marker->position(), Vector3(1, 2, 3));
    // A marker has the visual as child 0 and the collision body as child 1; other tests in this
    // file rely on that order.
    ASSERT_EQ(marker->get_child_count(), 2);
    EXPECT_NE(dynamic_cast<engine::StaticBody*>(marker->get_child(1)), nullptr);
    auto* yawed = dynamic_cast<engine::Node3D*>(world->find_child("Obj_16_box_001"));
    EXPECT_NEAR((yawed->basis().xform({1, 0, 0}) - Vector3(0, 0, -1)).length(), 0.0, 1e-9);

    // An unusable manifest or object list still gives a world, just without children, and never a
    // null result.
    EXPECT_EQ(VtmapWorld::build_from_data(map_of(objects), Dictionary{}, false)->get_child_count(), 0);
    EXPECT_EQ(VtmapWorld::build_from_data(Dictionary{{"objects", "viele"}}, manifest_of(lib), false)
                  ->get_child_count(),
              0);
    EXPECT_EQ(VtmapWorld::build_from_data(map_of(objects), Dictionary{{"objects", Array{}}}, false)
                  ->get_child_count(),
              0);
}

TEST_F(VtmapWorldTest, RotationAndScaleOfPlacedObjects)
{
    const Dictionary lib{{"box_001", lib_entry(Dictionary{{"size", Array{2, 1, 4}}})}};
    Array objects;
    // rot is set together with rot_y_deg to show on a built world that the yaw of 25 is ignored.
    objects.push_back(Dictionary{{"id", "box_001"},
                                 {"rot", Array{20, 90, 10}},
                                 {"rot_y_deg", 25},
                                 {"scale", 1.5},
                                 {"pos", Array{0, 0.02, 0}}});
    const std::unique_ptr<VtmapWorld> world =
        VtmapWorld::build_from_data(map_of(objects), manifest_of(lib), false);
    auto* marker = dynamic_cast<engine::Node3D*>(world->find_child("Obj_1_box_001"));
    ASSERT_NE(marker, nullptr);
    EXPECT_NEAR(marker->position().y, 0.02, 1e-12);
    const engine::Basis b = marker->basis();
    // A determinant of 1 means a pure rotation. The scale of 1.5 must not show up in the marker;
    // it belongs in the mesh and the shape below it.
    EXPECT_NEAR(b.determinant(), 1.0, 1e-9);
    const engine::Basis expected = engine::Basis::from_euler_deg({20, 90, 10});
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_NEAR((b.column(i) - expected.column(i)).length(), 0.0, 1e-9);
    }
    EXPECT_NEAR((marker->scale() - Vector3(1, 1, 1)).length(), 0.0, 1e-9);
    auto* visual = dynamic_cast<engine::Node3D*>(marker->get_child(0));
    auto* prim = dynamic_cast<engine::MeshInstance3D*>(visual->get_child(0));
    // The depth of 4 times the scale of 1.5 gives 6, the same as in the shape, so what is seen and
    // what collides have equal size.
    EXPECT_NEAR(prim->mesh()->get_aabb().size.z, 6.0, 1e-9);
    const std::vector<engine::CollisionShape*> shapes = shapes_below(marker->get_child(1));
    ASSERT_EQ(shapes.size(), 1U);
    EXPECT_EQ(shapes[0]->shape().size, Vector3(3.0, 1.5, 6.0));
    EXPECT_NEAR(shapes[0]->position().y, 0.75, 1e-12);
}

TEST_F(VtmapWorldTest, TerrainWaterAndEnvironment)
{
    // Heights climb with x + z from −0.5 m to 1.1 m. They cross the water level of 0 where x + z
    // is 10 and pass 1 m only near the far corner, which supplies the wet and dry samples needed
    // at the end.
    const Dictionary block =
        test::terrain_block(17, 64.0, -1.0, 3.0, [](int x, int z) { return 0.05 * (x + z) - 0.5; });
    Dictionary data = map_of({}, block);
    data.set("water_level", 0.0);
    data.set("weather", "nacht");
    data.set("weather_sky", "sky_panorama");
    const std::unique_ptr<VtmapWorld> world = VtmapWorld::build_from_data(data, {}, true);
    // The order of children is part of the check: environment and sun first, then the terrain mesh
    // and its body, then the water.
    EXPECT_EQ(child_names(*world),
              (std::vector<std::string>{"WorldEnvironment", "Sun", "TerrainMesh", "TerrainBody", "Wasser"}));
    EXPECT_EQ(world->weather_name(), "nacht");
    EXPECT_EQ(world->weather_sky(), "sky_panorama");
    EXPECT_DOUBLE_EQ(world->wasser_level(), 0.0);
    auto* sun = dynamic_cast<engine::DirectionalLight3D*>(world->find_child("Sun"));
    ASSERT_NE(sun, nullptr);
    EXPECT_TRUE(sun->shadow_enabled());
    EXPECT_NEAR((sun->rotation_degrees() - Vector3(-50, 30, 0)).length(), 0.0, 1e-9);
    auto* mesh = dynamic_cast<engine::MeshInstance3D*>(world->find_child("TerrainMesh"));
    const engine::SurfaceArrays& a = mesh->mesh()->surface_get_arrays(0);
    // 16 × 16 cells with two triangles of three vertices each give 1536. No vertex is shared,
    // which allows each triangle to have a normal of its own.
    EXPECT_EQ(a.vertices.size(), 16U * 16U * 6U);
    EXPECT_TRUE(a.uvs.empty());
    const engine::AABB box = mesh->mesh()->get_aabb();
    EXPECT_NEAR(box.size.x, 64.0, 1e-9);
    EXPECT_NEAR(box.size.z, 64.0, 1e-9);
    EXPECT_NEAR(box.position.x, -32.0, 1e-9);
    for (size_t i = 0; i < a.vertices.size(); i += 3)
    {
        // Flat: one normal per triangle, pointing up; the face is wound counter-clockwise from above.
        ASSERT_EQ(a.normals[i], a.normals[i + 1]);
        ASSERT_EQ(a.normals[i], a.normals[i + 2]);
        ASSERT_GT(a.normals[i].y, 0.9);
        ASSERT_GT((a.vertices[i + 1] - a.vertices[i]).cross(a.vertices[i + 2] - a.vertices[i]).y, 0.0);
    }
    // The first cell's triangles share the a–d diagonal: corners a (0) and d (18).
    EXPECT_EQ(a.vertices[0], a.vertices[3]);
    // Corner a comes first in both triangles; corner d is third in one and second in the other.
    // Sample 18 is row 1, column 1 of the 17-wide grid.
    EXPECT_EQ(a.vertices[2], a.vertices[4]);
    // Which material is right depends on whether the package contains the built arrays, so the
    // test asks the same loader and accepts either outcome.
    if (TerrainArrays::load(TerrainArrays::RESOURCE_PATH) != nullptr)
    {
        // The package holds the built arrays: the splat shader material.
        const auto splat = std::dynamic_pointer_cast<engine::ShaderMaterial>(mesh->material_override());
        ASSERT_NE(splat, nullptr);
        EXPECT_NE(splat->shader(), nullptr);
    }
    else
    {
        const auto mat = std::dynamic_pointer_cast<engine::StandardMaterial3D>(mesh->material_override());
        ASSERT_NE(mat, nullptr);
        EXPECT_TRUE(mat->vertex_color_use_as_albedo);
    }
    const auto* body = dynamic_cast<engine::StaticBody*>(world->find_child("TerrainBody"));
    const std::vector<engine::CollisionShape*> shapes = shapes_below(const_cast<engine::StaticBody*>(body));
    ASSERT_EQ(shapes.size(), 1U);
    // 16 cells per side fit into one tile, so a single shape holds all 512 triangles.
    EXPECT_EQ(shapes[0]->shape().triangle_count(), 2 * 16 * 16);
    EXPECT_FALSE(shapes[0]->shape().backface_collision);

    // Mud at the waterline, none high up; the slot survives in alpha.
    double wet = 0.0;
    double dry = 0.0;
    // Every vertex is visited and the last match wins, so wet and dry each end up as the value of
    // one sample of their kind.
    for (size_t i = 0; i < a.vertices.size(); ++i)
    {
        if (std::abs(a.vertices[i].y) < 0.01)
        {
            // Red minus blue measures the mud: the dry ground of this terrain is grey, with both
            // channels equal, and mud lowers blue more than red.
            wet = a.colors[i].r - a.colors[i].b;
        }
        // More than 1 m above the water lies well outside the mud band.
        if (a.vertices[i].y > 1.0)
        {
            dry = a.colors[i].r - a.colors[i].b;
        }
        ASSERT_DOUBLE_EQ(a.colors[i].a, 0.0);
    }
    EXPECT_GT(wet, 0.05);
    EXPECT_NEAR(dry, 0.0, 1e-9);
}

TEST_F(VtmapWorldTest, WaterAtTheLowestPointIsNotBuiltButItsShoreIsMuddy)
{
    // Heights 0 m (one corner), 0.04 m and 1 m; the level lies exactly at the lowest point.
    const Dictionary block = test::terrain_block(
        3, 8.0, 0.0, 1.0, [](int x, int z) { return x == 0 && z == 0 ? 0.0 : (x + z == 1 ? 0.04 : 1.0); });
    Dictionary data = map_of({}, block);
    data.set("water_level", 0.0);
    const std::unique_ptr<VtmapWorld> world = VtmapWorld::build_from_data(data, {}, false);
    // There is no "Wasser" child, since a level equal to the lowest ground leaves nothing to fill.
    // The ground colours use the level on their own and do not ask whether water was built.
    EXPECT_EQ(child_names(*world), (std::vector<std::string>{"TerrainMesh", "TerrainBody"}));
    const engine::SurfaceArrays& a =
        static_cast<engine::MeshInstance3D*>(world->find_child("TerrainMesh"))->mesh()->surface_get_arrays(0);
    for (size_t i = 0; i < a.vertices.size(); ++i)
    {
        const double mud = a.colors[i].r - a.colors[i].b;
        // This takes in the corner at 0 m and its two neighbours at 0.04 m, which are dry but
        // still inside the narrow band above the waterline. The samples at 1 m must stay clean.
        if (a.vertices[i].y < 0.05)
        {
            EXPECT_GT(mud, 0.01) << a.vertices[i].y;
        }
        else
        {
            EXPECT_NEAR(mud, 0.0, 1e-9);
        }
    }
}

TEST_F(VtmapWorldTest, LargeTerrainColliderIsCutIntoTilesWithoutSeams)
{
    // 514 samples: 513 cells per side, so tiles of 256, 256 and 1 cells along each axis (1 m cells).
    constexpr int N = 514;
    const Dictionary block =
        test::terrain_block(N, N - 1.0, 0.0, 10.0, [](int x, int z) { return 0.01 * x + 0.005 * z; });
    engine::Node* scene = current_scene();
    // The world is placed in a live tree because the rays below ask the physics space of that
    // tree.
    scene->add_child(VtmapWorld::build_from_data(map_of({}, block), {}, false));
    auto* world = dynamic_cast<VtmapWorld*>(scene->get_child(0));
    ASSERT_NE(world, nullptr);
    const std::vector<engine::CollisionShape*> shapes = shapes_below(world->find_child("TerrainBody"));
    // Three tiles along x times three along z.
    ASSERT_EQ(shapes.size(), 9U);
    size_t triangles = 0;
    for (const engine::CollisionShape* shape : shapes)
    {
        EXPECT_LE(shape->shape().triangle_count(),
                  2 * VtmapWorld::TERRAIN_TILE_CELLS * VtmapWorld::TERRAIN_TILE_CELLS);
        EXPECT_FALSE(shape->shape().backface_collision);
        triangles += static_cast<size_t>(shape->shape().triangle_count());
    }
    // The tiles together hold exactly the triangles of the whole grid, 2 · 513 · 513 = 526338, so
    // no cell is lost at a border and none is counted twice.
    EXPECT_EQ(triangles, 2U * (N - 1) * (N - 1));
    // Rays straight down on tile borders and inside tiles all meet the slope where the samples put it.
    engine::PhysicsSpace& space = engine::PhysicsSpace::of(harness.tree());
    // The terrain is centred on the origin, so sample 0 lies at −256.5 and sample c at c − 256.5
    // on both axes.
    const double half = (N - 1) / 2.0;
    // 256 and 512 are the tile borders, 255.5 and 256.5 lie just beside the first one, and 512.75
    // falls into the last tile, which is one cell wide.
    for (const double cell : {0.5, 255.5, 256.0, 256.5, 512.0, 512.75})
    {
        SCOPED_TRACE(cell);
        engine::RayQuery q;
        q.from = {cell - half, 50.0, cell - half};
        q.to = {cell - half, -50.0, cell - half};
        const engine::RayHit hit = space.intersect_ray(q);
        ASSERT_TRUE(hit.hit);
        // The ray runs down at x = z = cell, so the slope adds 0.01 and 0.005 per cell. At 256
        // that is 3.84 m.
        EXPECT_NEAR(hit.position.y, 0.015 * cell, 0.01);
    }
}

TEST_F(VtmapWorldTest, UnusableOrMissingTerrainBuildsNoTerrain)
{
    Dictionary zero_size = test::flat_block(17, 64.0, 0.0);
    zero_size.set("size_z_m", 0);
    Dictionary res1 = test::flat_block(17, 64.0, 0.0);
    // One sample per side leaves no cell to build a triangle from.
    res1.set("resolution", 1);
    // Geometry beyond every world: its heights or products of them would not be finite.
    const Dictionary huge_heights =
        test::terrain_block(17, 64.0, -1e308, 1e308, [](int, int) { return 0.5; });
    const Dictionary huge_size = test::terrain_block(17, 1e308, 0.0, 1.0, [](int, int) { return 0.5; });
    // The second document has a water level of 5 but no usable terrain; water needs the terrain
    // block, so nothing may appear there either. The fifth one has sizes but no height data.
    const std::vector<Dictionary> docs = {
        map_of({}),
        Dictionary{{"terrain", "Wüste"}, {"water_level", 5.0}},
        map_of({}, zero_size),
        map_of({}, res1),
        map_of({}, Dictionary{{"resolution", 17}, {"size_x_m", 64}, {"size_z_m", 64}}),
        map_of({}, huge_heights),
        map_of({}, huge_size),
    };
    for (const Dictionary& doc : docs)
    {
        const std::unique_ptr<VtmapWorld> world = VtmapWorld::build_from_data(doc, {}, false);
        EXPECT_EQ(world->get_child_count(), 0) << engine::Variant(doc).to_text();
    }
}

TEST_F(VtmapWorldTest, LibraryModelsTintsAndTakingThemOff)
{
    const Dictionary manifest = VtmapWorld::load_manifest();
    Array objects;
    // A library model and a placeholder are both given a valid tint. The third object carries one
    // that is out of range and serves as the untinted twin of the first.
    objects.push_back(Dictionary{{"id", "container_001"}, {"tint", Array{0.5, 0.52, 0.3}}});
    objects.push_back(Dictionary{{"id", "placeholder"}, {"tint", Array{0.45, 0.47, 0.5}}});
    objects.push_back(Dictionary{{"id", "container_001"}, {"tint", Array{1.5, 0, 0}}});
    // A copy of the library is extended by an entry without a model, which forces the placeholder.
    Dictionary lib = manifest.get("objects").as_dictionary();
    lib.set("placeholder", lib_entry(Dictionary{{"size", Array{1, 1, 1}}}));
    const std::unique_ptr<VtmapWorld> world =
        VtmapWorld::build_from_data(map_of(objects), manifest_of(lib), false, &cache());
    ASSERT_EQ(world->get_child_count(), 3);
    // Finds the first mesh depth first below child 0 of the marker, which is the visual, so the
    // collision body is never searched.
    auto first_mesh = [](engine::Node* marker) {
        std::function<engine::MeshInstance3D*(engine::Node*)> find =
            [&](engine::Node* n) -> engine::MeshInstance3D* {
            if (auto* mi = dynamic_cast<engine::MeshInstance3D*>(n); mi != nullptr)
            {
                return mi;
            }
            for (int i = 0; i < n->get_child_count(); ++i)
            {
                if (engine::MeshInstance3D* m = find(n->get_child(i)))
                {
                    return m;
                }
            }
            return nullptr;
        };
        return find(marker->get_child(0));
    };
    engine::MeshInstance3D* model = first_mesh(world->get_child(0));
    engine::MeshInstance3D* placeholder = first_mesh(world->get_child(1));
    engine::MeshInstance3D* untinted = first_mesh(world->get_child(2));
    ASSERT_NE(model, nullptr);
    EXPECT_TRUE(cache().is_cached("assets/objekte/military_desert/props/container_001.glb"));
    EXPECT_EQ(model->mesh(), untinted->mesh());  // one loaded model, two instances
    auto albedo = [](const engine::MeshInstance3D* mi) {
        return std::dynamic_pointer_cast<engine::StandardMaterial3D>(mi->get_active_material(0))
            ->albedo_color;
    };
    EXPECT_TRUE(VtmapTint::gleich(albedo(model), {0.5, 0.52, 0.3}));
    // The tint is an override on the instance. The mesh is shared with the third object, so
    // colouring the material of the mesh would tint both.
    EXPECT_NE(model->get_surface_override_material(0), nullptr);
    EXPECT_TRUE(VtmapTint::gleich(albedo(placeholder), {0.45, 0.47, 0.5}));
    EXPECT_EQ(untinted->get_surface_override_material(0), nullptr);
    EXPECT_TRUE(VtmapTint::gleich(albedo(untinted), {1, 1, 1}));
    // The shared model material itself is untouched; the copy keeps its texture.
    const auto own =
        std::dynamic_pointer_cast<engine::StandardMaterial3D>(model->mesh()->surface_get_material(0));
    EXPECT_TRUE(VtmapTint::gleich(own->albedo_color, {1, 1, 1}));
    EXPECT_EQ(
        std::dynamic_pointer_cast<engine::StandardMaterial3D>(model->get_active_material(0))->albedo_texture,
        own->albedo_texture);

    // The third object never had a tint, so taking it off must also be harmless where nothing was
    // applied.
    for (int i = 0; i < 3; ++i)
    {
        VtmapTint::zuruecknehmen(world->get_child(i));
    }
    EXPECT_EQ(model->get_surface_override_material(0), nullptr);
    EXPECT_EQ(placeholder->get_surface_override_material(0), nullptr);
    // The placeholder shows its plain colour again, so its tint, too, had only covered the
    // material underneath.
    EXPECT_TRUE(VtmapTint::gleich(albedo(placeholder), VtmapWorld::OBJECT_COLOR));
    // Both calls must put up with a null node.
    VtmapTint::anwenden(nullptr, {0, 0, 0});
    VtmapTint::zuruecknehmen(nullptr);

    // A shader material is left alone.
    engine::MeshInstance3D custom;
    custom.set_mesh(std::make_shared<engine::BoxMesh>());
    custom.set_surface_override_material(0, std::make_shared<engine::ShaderMaterial>());
    const std::shared_ptr<engine::Material> before = custom.get_surface_override_material(0);
    VtmapTint::anwenden(&custom, {0.5, 0.5, 0.5});
    // The same pointer must still be in place: only a material whose colour can be set may be
    // replaced by a tinted copy.
    EXPECT_EQ(custom.get_surface_override_material(0), before);
}

TEST_F(VtmapWorldTest, TwoBarracksShareOneCollisionFileAndAMissingFileGivesNoShape)
{
    const Dictionary lib = VtmapWorld::load_manifest().get("objects").as_dictionary();
    Array objects;
    objects.push_back(Dictionary{{"id", "barracks_001"}, {"pos", Array{0, 0.2, 0}}});
    objects.push_back(Dictionary{{"id", "barracks_001"}, {"pos", Array{40, 0.2, -30}}, {"rot_y_deg", 25}});
    const std::unique_ptr<VtmapWorld> world =
        VtmapWorld::build_from_data(map_of(objects), manifest_of(lib), false);
    EXPECT_EQ(shapes_below(world->get_child(0)).size(), 1U);
    EXPECT_EQ(shapes_below(world->get_child(1)).size(), 1U);
    // The two buildings differ in position and yaw, but both are carried by the marker. The points
    // of the file can therefore be cached once, without any placement in them.
    EXPECT_EQ(VtmapWorld::trimesh_cache_size(), 1U);

    // The change is made on copies of the library and of its entry, so lib keeps the working file
    // name.
    Dictionary broken = lib;
    Dictionary entry = broken.get("barracks_001").as_dictionary();
    entry.set("collision", Dictionary{{"shape", "trimesh"},
                                      {"size", Array{10, 3.5, 6}},
                                      {"quelle", "kollisions/gibts_nicht.json"}});
    broken.set("barracks_001", entry);
    const std::unique_ptr<VtmapWorld> w2 = VtmapWorld::build_from_data(
        map_of(Array{Dictionary{{"id", "barracks_001"}}}), manifest_of(broken), false, &cache());
    // size is given but does not step in as a box when the file is missing; the building simply
    // has no collision.
    EXPECT_TRUE(shapes_below(w2->get_child(0)).empty());
    // The path leads from the marker to its visual and on to the mesh, so the building can still
    // be seen although its collision is missing.
    EXPECT_NE(dynamic_cast<engine::MeshInstance3D*>(w2->get_child(0)->get_child(0)->get_child(0)), nullptr);
}

TEST_F(VtmapWorldTest, ModelLookupWithPrefixFallbackAndRootScale)
{
    const std::string box_glb = "assets/objekte/military_desert/props/box_001.glb";
    auto mat = std::make_shared<engine::StandardMaterial3D>();
    const Dictionary col{{"size", Array{1, 1, 1}}};
    const std::unique_ptr<engine::Node3D> plain =
        VtmapWorld::_visual("box_001", col, 1.5, mat, box_glb, &cache());
    const std::unique_ptr<engine::Node3D> prefixed =
        VtmapWorld::_visual("box_001", col, 1.0, mat, "package/" + box_glb, &cache());
    EXPECT_EQ(plain->name(), prefixed->name());
    EXPECT_NE(plain->name(), "Platzhalter");
    // A loaded model takes the scale on its root node, unlike a placeholder, whose mesh is built
    // in the scaled size.
    EXPECT_NEAR((plain->scale() - Vector3(1.5, 1.5, 1.5)).length(), 0.0, 1e-9);
    // No glb and no file under assets/objekte/: the placeholder, without any model mesh.
    const std::unique_ptr<engine::Node3D> none = VtmapWorld::_visual("box_001", col, 1.0, mat, "", &cache());
    EXPECT_EQ(none->name(), "Platzhalter");
    EXPECT_EQ(static_cast<engine::MeshInstance3D*>(none->get_child(0))->get_active_material(0), mat);

    // A model file named after the id in assets/objekte/ serves an entry without glb.
    engine::test::TempDir package;
    ASSERT_TRUE(engine::make_dirs(package.path() + "/assets/objekte").ok);
    const engine::ReadResult bytes = engine::read_file(engine::test::test_package_dir() + "/" + box_glb);
    ASSERT_TRUE(bytes.ok);
    ASSERT_TRUE(engine::write_file_atomic(package.path() + "/assets/objekte/box_001.glb", bytes.data).ok);
    // Models are found through the directory of the cache, so switching it here is enough to make
    // the copied file the only model within reach.
    cache().set_package_dir(package.path());
    const std::unique_ptr<engine::Node3D> fallback =
        VtmapWorld::_visual("box_001", col, 1.0, mat, "", &cache());
    EXPECT_NE(fallback->name(), "Platzhalter");
    const std::unique_ptr<engine::Node3D> escaping =
        VtmapWorld::_visual("box_001", col, 1.0, mat, "../../" + box_glb, &cache());
    EXPECT_NE(escaping->name(), "Platzhalter");  // the refused path is skipped, the fallback serves
}

// Each building is set up twice, once with its real collision mesh and once as a plain box of the
// same size. Rays are shot at both from all around, and a ray that gets further into the mesh than
// into the box has found an opening.
TEST_F(VtmapWorldTest, BuildingsHaveOpeningsWhereTheirBoxWouldBeSolid)
{
    const Dictionary lib = VtmapWorld::load_manifest().get("objects").as_dictionary();
    engine::Node* scene = current_scene();
    engine::PhysicsSpace& space = engine::PhysicsSpace::of(harness.tree());
    int index = 0;
    for (const auto& [key, value] : lib)
    {
        const Dictionary entry = value.as_dictionary();
        if (entry.get("kategorie").as_string() != "buildings")
        {
            continue;
        }
        SCOPED_TRACE(key.as_string());
        const Dictionary col = entry.get("collision").as_dictionary();
        const Vector3 size = test::vec3(col.get("size").as_array());
        // Buildings stand 200 m apart and each box twin 100 m behind its mesh, so rays of 60 m
        // that run inwards do not meet a neighbour.
        const Vector3 at(200.0 * ++index, 0.0, 0.0);
        auto* mesh_body = static_cast<engine::Node3D*>(scene->add_child(VtmapWorld::_collider(col, 1.0)));
        mesh_body->set_position(at);
        auto* box_body = static_cast<engine::Node3D*>(
            scene->add_child(VtmapWorld::_collider(Dictionary{{"size", col.get("size")}}, 1.0)));
        box_body->set_position(at + Vector3(0, 0, 100));
        double deeper = 0.0;
        // 24 directions are 15 degrees apart, and each is tried at three heights, so that low,
        // middle and high openings can show up.
        for (int dir = 0; dir < 24; ++dir)
        {
            const double a = dir * 2.0 * 3.14159265358979 / 24.0;
            for (double h : {0.4, 1.2, 2.0})
            {
                // Gives the distance a ray travels from a circle of 60 m radius towards the centre
                // before it hits. A ray that arrives without a hit counts as 60.
                auto depth = [&](const Vector3& centre) {
                    engine::RayQuery q;
                    q.from = centre + Vector3(std::sin(a) * 60.0, h, std::cos(a) * 60.0);
                    q.to = centre + Vector3(0, h, 0);
                    const engine::RayHit hit = space.intersect_ray(q);
                    return hit.hit ? 60.0 * hit.fraction : 60.0;
                };
                const double mesh_depth = depth(at);
                const double box_depth = depth(at + Vector3(0, 0, 100));
                // Only the largest gain is kept, as one ray through one opening is enough.
                deeper = std::max(deeper, mesh_depth - box_depth);
                // This is the opposite limit: the mesh may not stick out of the box given by size
                // by more than 0.3 m.
                EXPECT_LE(box_depth, mesh_depth + 0.3);
            }
        }
        EXPECT_GT(deeper, 0.3);
        EXPECT_GT(size.y, 1.8);
    }
    // Without this the test would also pass if the library held no buildings and the loop skipped
    // everything.
    EXPECT_GE(index, 2);
}

// --- Weather hand-off ---

TEST_F(VtmapWorldTest, WeatherGoesToTheWorldsOwnEnvironmentOnceReady)
{
    // The service has to be in the tree before the world is added, because the world hands its
    // weather over as soon as it enters.
    auto* weather =
        static_cast<StandInWeather*>(harness.tree().add_service(std::make_unique<StandInWeather>()));
    engine::Node* scene = current_scene();
    ASSERT_NE(scene, nullptr);
    Dictionary data = map_of({});
    data.set("weather", "nacht");
    auto* world = static_cast<VtmapWorld*>(scene->add_child(VtmapWorld::build_from_data(data)));
    // No frame has been stepped since add_child, so the call happened during the entry itself.
    ASSERT_EQ(weather->calls.size(), 1U);
    // A map without weather_sky passes an empty sky id on.
    EXPECT_EQ(weather->calls[0], (std::pair<std::string, std::string>{"nacht", ""}));
    auto* env = dynamic_cast<engine::WorldEnvironment*>(world->find_child("WorldEnvironment"));
    EXPECT_TRUE(env->environment()->fog_enabled);
    EXPECT_LT(dynamic_cast<engine::DirectionalLight3D*>(world->find_child("Sun"))->light_energy(), 0.99);
    harness.step_frames(3);
    EXPECT_EQ(weather->calls.size(), 1U);
    // A second entry into the tree does not repeat it.
    std::unique_ptr<engine::Node> taken = scene->remove_child(world);
    scene->add_child(std::move(taken));
    EXPECT_EQ(weather->calls.size(), 1U);
}

TEST_F(VtmapWorldTest, WeatherWaitsForACurrentScene)
{
    auto* weather =
        static_cast<StandInWeather*>(harness.tree().add_service(std::make_unique<StandInWeather>()));
    Dictionary data = map_of({});
    data.set("weather_sky", "sky_panorama");
    // The world goes under the root and not into a scene, so it is in the tree while there is no
    // current scene yet.
    auto* world =
        static_cast<VtmapWorld*>(harness.root()->add_child(VtmapWorld::build_from_data(data, {}, false)));
    harness.step_frames(2);
    // The service is present, but nothing is handed over and the world keeps waiting instead of
    // giving up.
    EXPECT_TRUE(weather->calls.empty());
    EXPECT_FALSE(world->weather_applied());
    current_scene();
    harness.step_frames(1);
    ASSERT_EQ(weather->calls.size(), 1U);
    // With no weather key the preset is "mittag", and the given sky id is passed on as it is.
    EXPECT_EQ(weather->calls[0], (std::pair<std::string, std::string>{"mittag", "sky_panorama"}));
    EXPECT_TRUE(world->weather_applied());
}

TEST_F(VtmapWorldTest, WeatherServiceMayFreeTheWorldFromInsideTheCall)
{
    auto* weather =
        static_cast<StandInWeather*>(harness.tree().add_service(std::make_unique<StandInWeather>()));
    Dictionary data = map_of({});
    auto* world =
        static_cast<VtmapWorld*>(harness.root()->add_child(VtmapWorld::build_from_data(data, {}, false)));
    // This steps a frame before the hook below is installed. The hand-off must come in a later
    // frame, otherwise the deletion would not be exercised.
    engine::Node* scene = current_scene();
    ASSERT_NE(scene, nullptr);
    // remove_child returns the owning pointer, which is dropped here, so the world dies while its
    // own call to the service is still running. After that call returns, the world may not touch
    // any of its members.
    weather->on_apply = [&] {
        (void)harness.root()->remove_child(world);
    };  // deletes it at once
    harness.step_frames(2);
    EXPECT_EQ(weather->calls.size(), 1U);
    // The pointer world is dangling by now, so the absence of the node is checked by name.
    EXPECT_EQ(harness.root()->find_child("VtmapWorld"), nullptr);
    // No service at all: nothing is applied and nothing waits.
    engine::test::TreeHarness bare;
    auto* lone =
        static_cast<VtmapWorld*>(bare.root()->add_child(VtmapWorld::build_from_data(data, {}, false)));
    // With no service to wait for, the hand-off counts as done at once.
    EXPECT_TRUE(lone->weather_applied());
}

// --- building_001: rays and a walker through the door ---

TEST_F(VtmapWorldTest, BuildingDoorLetsRaysAndAWalkerIn)
{
    const Dictionary manifest = VtmapWorld::load_manifest();
    const Dictionary col = manifest.get("objects")
                               .as_dictionary()
                               .get("building_001")
                               .as_dictionary()
                               .get("collision")
                               .as_dictionary();
    const Vector3 size = test::vec3(col.get("size").as_array());
    // The building has no pos and so stands at the origin, on level ground at height 0 that is 64
    // m wide.
    Dictionary data = map_of(Array{Dictionary{{"id", "building_001"}}}, test::flat_block(17, 64.0, 0.0));
    engine::Node* scene = current_scene();
    scene->add_child(VtmapWorld::build_from_data(data, manifest, false, &cache()));
    engine::PhysicsSpace& space = engine::PhysicsSpace::of(harness.tree());

    // The door is in the wall facing +z, at x = 0, and front is the z of that wall.
    const double front = size.z / 2.0;
    auto ray = [&](const Vector3& from, const Vector3& to) {
        engine::RayQuery q;
        q.from = from;
        q.to = to;
        return space.intersect_ray(q);
    };
    // The low ray would catch a threshold, the higher one a door that is too low.
    for (double height : {0.3, 1.5})
    {
        SCOPED_TRACE(height);
        const engine::RayHit hit = ray({0, height, front + 10.0}, {0, height, 0});
        // A hit further inside is allowed. Only something within 0.3 m of the front wall, or
        // before it, would mean that the door is closed.
        EXPECT_FALSE(hit.hit && hit.position.z > front - 0.3);
        // A quarter of the width to the side the same ray has to be stopped, which shows that the
        // front is a wall and not simply missing.
        const engine::RayHit wall = ray({size.x / 4.0, height, front + 10.0}, {size.x / 4.0, height, 0});
        EXPECT_TRUE(wall.hit);
    }

    auto* walker = scene->create_child<engine::CharacterBody>("Walker");
    walker->add_child(
        std::make_unique<engine::CollisionShape>("Capsule", engine::PhysicsShape::capsule(0.35, 1.8)));
    // The capsule is 1.8 m high and centred on its node, so lifting it by 0.9 puts the walker's
    // origin at its feet.
    static_cast<engine::Node3D*>(walker->get_child(0))->set_position({0, 0.9, 0});
    walker->set_position({0, 0.05, front + 1.5});
    // At 2 m/s and 60 steps per second, 240 steps cover at most 8 m. The walk ends earlier once
    // the centre of the building is reached, and the limit keeps a blocked walker from looping
    // forever.
    for (int step = 0; step < 240 && walker->position().z > 0.0; ++step)
    {
        // It sinks at 4 m/s until it has ground under it and then only moves forward.
        walker->velocity = {0.0, walker->is_on_floor() ? 0.0 : -4.0, -2.0};
        walker->move_and_slide_for(1.0 / 60.0);
    }
    // Ten steps with downward speed only press the walker onto the floor, so that the floor check
    // below does not hang on the last forward step.
    for (int step = 0; step < 10; ++step)
    {
        walker->velocity = {0.0, -4.0, 0.0};
        walker->move_and_slide_for(1.0 / 60.0);
    }
    const Vector3 p = walker->position();
    EXPECT_LT(std::abs(p.x), size.x / 2.0 - 0.3);
    // A walker held up by the wall would still have z near front and fail here, so this is the
    // real proof that it came through the door.
    EXPECT_LT(std::abs(p.z), size.z / 2.0 - 0.3);
    EXPECT_TRUE(walker->is_on_floor());
    // The floor inside has to be level with the ground outside, to within 5 cm.
    EXPECT_NEAR(p.y, 0.0, 0.05);
}

TEST_F(VtmapWorldTest, BuilderSetsNoCollisionLayers)
{
    const Dictionary manifest = VtmapWorld::load_manifest();
    Array objects;
    // The ids cover soup, primitive and shapeless objects, so every way a body can come about is
    // looked at.
    for (const char* id : {"tank_001", "barracks_001", "box_001", "rock_001", "barrel_001", "decal_001"})
    {
        objects.push_back(Dictionary{{"id", id}});
    }
    const std::unique_ptr<VtmapWorld> world = VtmapWorld::build_from_data(
        map_of(objects, test::flat_block(5, 16.0, 0.0)), manifest, false, &cache());
    int bodies = 0;
    std::function<void(engine::Node*)> visit = [&](engine::Node* n) {
        if (auto* body = dynamic_cast<engine::CollisionObject*>(n); body != nullptr)
        {
            ++bodies;
            // Layer and mask keep the value 1 on every body; whoever needs other layers has to set
            // them after the build.
            EXPECT_EQ(body->collision_layer(), 1U) << n->name();
            EXPECT_EQ(body->collision_mask(), 1U) << n->name();
        }
        for (int i = 0; i < n->get_child_count(); ++i)
        {
            visit(n->get_child(i));
        }
    };
    visit(world.get());
    // Six objects and the terrain give seven bodies, so even the decal, an object without solid
    // collision, has a body of its own.
    EXPECT_EQ(bodies, 7);
}

}  // namespace
}  // namespace game
