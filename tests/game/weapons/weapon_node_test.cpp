// WeaponNode: the build of every weapon id against the line-up's bounds, markers, attachments (assembled,
// rejected, overlay, live), the reflex sight's aim and the legacy scenes.
#include "game/weapons/weapon_node.h"

#include "engine/core/scene_tree.h"
#include "engine/math/basis.h"
#include "engine/render/material.h"
#include "engine/scene/geometry_instance_3d.h"
#include "game/weapons/m40_weapon.h"
#include "game/weapons/pistol_geometry.h"
#include "game/weapons/pistol_weapon.h"
#include "tests/game/weapons/weapon_test_util.h"
#include "tests/support/log_capture.h"

#include <cmath>
#include <functional>
#include <map>

namespace game {
namespace {

using engine::AABB;
using engine::Node3D;
using engine::Transform3D;
using engine::Vector3;

// The fixture has two ways into the tree: make() for a registered id with a selection, and add()
// for a node the test has prepared itself. The tree owns the node afterwards, so the raw pointers
// the tests hold are only borrowed.
class WeaponNodeTest : public test::WeaponTreeTest
{
protected:
    // The static_cast relies on add_child handing back the very node it was given, which went in
    // as a WeaponNode.
    WeaponNode* add(std::unique_ptr<WeaponNode> w)
    {
        return static_cast<WeaponNode*>(harness.root()->add_child(std::move(w)));
    }
    // Creates the weapon, sets its selection and only then adds it, because the model is built
    // when the node enters the tree. An unknown id records a failure and gives nullptr; an ASSERT
    // cannot be used here, since it would return without a value.
    WeaponNode* make(std::string_view id, const AttachmentSelection& sel = {})
    {
        std::unique_ptr<WeaponNode> w = WeaponNode::create(id);
        EXPECT_TRUE(w) << id;
        if (!w)
        {
            return nullptr;
        }
        w->set_attachments(sel);
        return add(std::move(w));
    }
};

// Position of a marker in its parent's frame, which is the weapon's for a direct child. A missing
// marker gives NaN, so that the ordered comparisons and EXPECT_NEAR fail on it instead of passing
// on a plausible zero.
Vector3 marker(const WeaponNode* w, std::string_view name)
{
    const auto* m = w->find_child<Node3D>(name);
    return m != nullptr ? m->position() : Vector3{NAN, NAN, NAN};
}

/// Every vertex of the model's meshes in the weapon's frame.
void model_vertices(const engine::Node* node, const Transform3D& xf, std::vector<Vector3>& out)
{
    // The transform passed in must already include this node's own, which is why callers start
    // with model->transform(). The recursion multiplies in the transform of a child before
    // visiting it.
    if (const auto* mi = dynamic_cast<const engine::MeshInstance3D*>(node); mi != nullptr && mi->mesh())
    {
        for (int s = 0; s < mi->mesh()->surface_count(); ++s)
        {
            for (const Vector3& v : mi->mesh()->surface_get_arrays(s).vertices)
            {
                out.push_back(xf.xform(v));
            }
        }
    }
    for (const auto& c : node->children())
    {
        const auto* c3 = dynamic_cast<const Node3D*>(c.get());
        // A child without a 3D transform hands its parent's frame on unchanged. With the model
        // moved by 1 along z and a child by 2, a vertex at the child's origin comes out at z = 3.
        model_vertices(c.get(), c3 != nullptr ? xf * c3->transform() : xf, out);
    }
}

// Lowest y among the vertices within 2 cm of z, before or behind it. With no vertex in that band
// the result is infinity, so a height measured from it becomes minus infinity and fails the lower
// bounds below.
double lowest_near_z(const std::vector<Vector3>& vs, double z)
{
    double lo = INFINITY;
    for (const Vector3& v : vs)
    {
        if (std::abs(v.z - z) <= 0.02)
        {
            lo = std::min(lo, v.y);
        }
    }
    return lo;
}

/// Muzzles of the launchers, to 2 mm.
const std::map<std::string, Vector3> LAUNCHER_MUZZLES = {
    {"gl1", {0.0, 0.0969, -0.5339}},
    {"gl2", {0.0, 0.1252, -0.665}},
    {"gl3", {0.0, 0.165, -0.1255}},
    {"gl4", {-0.000173, 0.14549, -0.695062}},
    {"gl5", {-0.091554, 0.135207, -0.378676}},
    {"gl6", {0.0, 0.132452, -0.280732}},
};

// Builds the registered weapons one after another, checks what they all share, then applies the
// limits of the category. Forward is -z, so "ahead" means a smaller z throughout.
TEST_F(WeaponNodeTest, EveryWeaponIdBuildsWithinItsBounds)
{
    const std::vector<std::string> ids = WeaponRegistry::ids();
    // Pins the size of the line-up: an id added or lost must be noticed here, since the loop alone
    // would pass on a shorter list.
    ASSERT_EQ(ids.size(), 60u);
    for (const std::string& id : ids)
    {
        SCOPED_TRACE(id);
        WeaponNode* w = make(id);
        ASSERT_NE(w, nullptr);
        const WeaponDef& def = *w->weapon_def();
        const auto* model = w->find_child<Node3D>("Model");
        ASSERT_NE(model, nullptr);
        ASSERT_NE(w->find_child("Muzzle"), nullptr);
        ASSERT_NE(w->find_child("GripRear"), nullptr);
        EXPECT_TRUE(w->is_in_group("weapon_node"));
        EXPECT_EQ(w->profile_name(), id);
        // Starting from the model's own transform puts the extent in the weapon's frame, the same
        // one the markers use, so the two can be subtracted directly.
        const AABB ext = WeaponNode::mesh_extent(model, model->transform());
        const Vector3 muzzle = marker(w, "Muzzle");
        const Vector3 rear = marker(w, "GripRear");
        const std::string& cat = def.category;
        // A length of 0 means the definition sets no target, so there is nothing to compare. For
        // long weapons the check further down still demands more than 0.35 m.
        if (def.target_length_m > 0.0)
        {
            EXPECT_NEAR(ext.size.z, def.target_length_m, cat == "pistol" ? 0.0011 : 0.002);
        }
        if (!WeaponSlot::is_sidearm(static_cast<const WeaponIdentity*>(w)))
        {
            EXPECT_GT(def.target_length_m, 0.35) << "a long weapon";
            EXPECT_LT(muzzle.z, rear.z) << "Muzzle ahead of GripRear";
        }
        // How far the muzzle lies behind the foremost point of the mesh; negative if it lies
        // ahead. A mesh starting at z = -0.700 with the muzzle at -0.697 gives 0.003, within the 5
        // mm that most rifles are allowed.
        const double front_gap = muzzle.z - ext.position.z;
        // Both the definition's flag and the marker itself are needed. Otherwise front stays at
        // the origin, so the branches that use it first assert that two is true.
        const bool two = def.two_hands && w->find_child("GripFront") != nullptr;
        const Vector3 front = two ? marker(w, "GripFront") : Vector3{};
        if (cat == "ar")
        {
            // Two of the ids get a much wider limit, because their meshes may reach up to 13 cm
            // past the muzzle marker.
            EXPECT_LE(std::abs(front_gap), id == "ar4" || id == "ar7" ? 0.13 : 0.005);
            EXPECT_LE(std::abs(muzzle.x), 0.003);
            ASSERT_TRUE(two);
            EXPECT_LT(muzzle.z, front.z);
            EXPECT_LT(front.z, rear.z);
            EXPECT_LT(std::abs(front.x - muzzle.x), 0.05);
        }
        else if (cat == "smg" || cat == "mg")
        {
            EXPECT_LT(std::abs(front_gap), cat == "smg" ? 0.025 : 0.005);
            EXPECT_LT(std::abs(muzzle.x), 0.02);
            ASSERT_TRUE(two);
            EXPECT_LT(front.z, rear.z);
            // Full 3D distance between the two hands, not just the z difference. A span of 0.50 m
            // is too wide for an smg but fits an mg.
            const double span = (front - rear).length();
            EXPECT_GT(span, cat == "smg" ? 0.12 : 0.18);
            EXPECT_LT(span, cat == "smg" ? 0.46 : 0.85);
        }
        else if (cat == "sr")
        {
            EXPECT_LE(std::abs(front_gap), 0.005);
            EXPECT_LE(std::abs(muzzle.x), 0.003);
        }
        else if (cat == "gl")
        {
            EXPECT_LE(std::abs(front_gap), 0.015);
            EXPECT_LT(ext.position.z, 0.0);
            EXPECT_GT(muzzle.y, rear.y);
            // Checked before the lookup, because at() throws for an id without an entry in the
            // table. A new launcher therefore needs its muzzle added there.
            ASSERT_TRUE(LAUNCHER_MUZZLES.contains(id));
            EXPECT_LE((muzzle - LAUNCHER_MUZZLES.at(id)).length(), 0.002);
            // The model's up axis may lean by about 2.5 degrees at most. It is normalized first so
            // that the model's scale does not enter the dot product.
            EXPECT_GT(model->transform().basis.y.normalized().dot(Vector3::UP), 0.999);
        }
        else if (cat == "pistol")
        {
            // Requires the muzzle at least 5 cm ahead of the rear grip, which also settles the
            // order of the two markers for pistols.
            EXPECT_GT(rear.z - muzzle.z, 0.05);
            EXPECT_LT(std::abs(muzzle.x - rear.x), 0.03);
        }
        // Runs in addition to the shared smg and mg branch above. That branch has already asserted
        // the front grip, so front holds a real marker position here.
        if (cat == "mg")
        {
            std::vector<Vector3> vs;
            model_vertices(model, model->transform(), vs);
            // Guards against a model that yields hardly any geometry, where the height checks
            // would mean little.
            EXPECT_GT(vs.size(), 100u);
            // Height of the rear grip over the underside of the mesh at that spot. A grip at y =
            // 0.020 over a lowest vertex at -0.005 gives 0.025, inside the allowed 0.015 to 0.035.
            const double above = rear.y - lowest_near_z(vs, rear.z);
            EXPECT_GE(above, 0.015);
            EXPECT_LE(above, 0.035);
            EXPECT_GE(front.y - lowest_near_z(vs, front.z), 0.05);
            ASSERT_NE(w->find_child("RestPoint"), nullptr);
            EXPECT_LE(marker(w, "RestPoint").y, front.y);
        }
        // The frame lets the queued removal run before the next id is built, so the weapons do not
        // pile up in the tree.
        w->queue_free();
        harness.step_frames(1);
    }
}

TEST_F(WeaponNodeTest, MarkerWarningsAndFallbacks)
{
    // A copy, because the definition from the registry is shared and the changes below must not
    // reach the other tests.
    auto def = std::make_shared<WeaponDef>(*WeaponRegistry::get_def("ar1"));
    def->muzzle_offset = {};
    // Length and scale are both cleared: neither of them may supply a size, so the model stays at
    // 1:1 and the warning appears.
    def->target_length_m = 0.0;
    def->model_scale = 0.0;
    auto w = std::make_unique<WeaponNode>("Bare");
    w->set_weapon_def(def);
    // Opened before add(), since the warnings are logged while the node enters the tree. The
    // expected texts are matched literally and must change together with the messages in the
    // weapon code.
    engine::test::LogCapture log;
    WeaponNode* node = add(std::move(w));
    EXPECT_TRUE(log.contains("WeaponNode: Marker 'Muzzle' fehlt und die Def liefert keinen Offset"));
    EXPECT_TRUE(log.contains("WeaponNode: Def 'ar1' ohne Modell-Länge — Modell bleibt 1:1"));
    // No marker is invented for a missing offset. The muzzle transform falls back to the weapon's
    // own, while GripRear still appears because its offset was left in the copy.
    EXPECT_EQ(node->find_child("Muzzle"), nullptr);
    EXPECT_NE(node->find_child("GripRear"), nullptr);
    EXPECT_TRUE(node->muzzle_transform().is_equal_approx(node->global_transform()));

    auto missing = std::make_shared<WeaponDef>(*WeaponRegistry::get_def("ar2"));
    missing->model_path = "assets/weapons/gibt_es_nicht.glb";
    auto m = std::make_unique<WeaponNode>("Missing");
    m->set_weapon_def(missing);
    add(std::move(m));
    EXPECT_TRUE(log.contains("WeaponNode: Modell fehlt für Def 'ar2': assets/weapons/gibt_es_nicht.glb"));

    // A weapon without definition runs on the fallback values.
    auto none = std::make_unique<WeaponNode>("NoDef");
    // These values are read without the node ever entering the tree, so they must not depend on a
    // built model.
    EXPECT_EQ(none->profile_name(), "m40");
    EXPECT_EQ(none->display_name(), "M40 Sniper");
    EXPECT_TRUE(none->has_scope());
    EXPECT_DOUBLE_EQ(none->kick_offset(), 0.015);
    EXPECT_EQ(none->weapon_category(), "");
    EXPECT_EQ(WeaponNode::create("gibt_es_nicht"), nullptr);
}

TEST_F(WeaponNodeTest, AssemblyMovesTheMuzzleAndRejectedSelectionsKeepTheCompleteModel)
{
    WeaponNode* plain = make("ar1");
    WeaponNode* supp = make("ar1", {{"muzzle", "muzzle_suppressor_01"}});
    ASSERT_TRUE(supp->is_assembled());
    EXPECT_FALSE(plain->is_assembled());
    // The suppressor has to carry the marker at least 10 cm further along -z: a plain muzzle at
    // -0.50 would have to end up beyond -0.60.
    EXPECT_LT(marker(supp, "Muzzle").z, marker(plain, "Muzzle").z - 0.1);
    const auto* model = supp->find_child<Node3D>("Model");
    // The bolt and magazine must keep their node names in the assembled model, as direct finds by
    // name depend on them.
    EXPECT_NE(model->find_child("ar1_bolt"), nullptr);
    EXPECT_NE(model->find_child("ar1_mag"), nullptr);
    EXPECT_LT(supp->attach_mult("noise"), 1.0);
    EXPECT_EQ(supp->find_child("ScopeEye"), nullptr);

    WeaponNode* scoped = make("ar1", {{"sight", "sight_10"}});
    ASSERT_TRUE(scoped->is_assembled());
    EXPECT_TRUE(scoped->has_scope());
    EXPECT_NE(scoped->find_child("ScopeEye"), nullptr);

    engine::test::LogCapture log;
    auto bad = WeaponNode::create("ar1");
    // A sight offered for the muzzle slot is refused as soon as it is set, before the weapon is in
    // the tree. The stored selection ends up empty, so the later build follows the same path as
    // for the plain weapon.
    bad->set_attachments({{"muzzle", "sight_03"}});
    EXPECT_TRUE(log.contains("WeaponNode: ungültige Aufsätze für 'ar1' ignoriert"));
    EXPECT_TRUE(bad->attachments.empty());
    WeaponNode* rejected = add(std::move(bad));
    EXPECT_FALSE(rejected->is_assembled());
    EXPECT_FALSE(rejected->attach_stats.has_value());
    EXPECT_NEAR((marker(rejected, "Muzzle") - marker(plain, "Muzzle")).length(), 0.0, 1e-9);
    // The live path refuses the same selection, but reports it through its return value.
    EXPECT_FALSE(rejected->apply_attachments_live({{"muzzle", "sight_03"}}));
}

TEST_F(WeaponNodeTest, OverlayShiftIsRemovedAndRestoredLive)
{
    WeaponNode* m40 =
        make("m40", {{"muzzle", "muzzle_suppressor_01"}, {"bar_bottom", "foregrip_vertical_01"}});
    ASSERT_NE(m40->find_child("AttachOverlay"), nullptr);
    // Kept as the reference for the last step, where refitting the same parts must lead back to
    // exactly this position.
    const double forward = marker(m40, "Muzzle").z;
    EXPECT_LT(forward, -0.8);
    EXPECT_LT(m40->attach_mult("noise"), 0.4);
    int changed = 0;
    m40->attachments_changed.connect(m40, [&changed] { ++changed; });
    // The argument is the complete new selection, not a change to the old one. Leaving out the
    // muzzle entry is what removes the suppressor here.
    ASSERT_TRUE(m40->apply_attachments_live({{"bar_bottom", "foregrip_vertical_01"}}));
    EXPECT_NEAR(marker(m40, "Muzzle").z, -0.697, 0.002);
    EXPECT_NE(m40->find_child("AttachOverlay"), nullptr) << "the fore grip stays";
    ASSERT_TRUE(m40->apply_attachments_live({}));
    EXPECT_EQ(m40->find_child("AttachOverlay"), nullptr);
    // Much tighter than the 2 mm above: once all parts are off, no remainder of the overlay's
    // shift may be left in the marker.
    EXPECT_NEAR(marker(m40, "Muzzle").z, -0.697, 1e-9);
    EXPECT_NE(m40->find_child("Model"), nullptr) << "the model stays";
    ASSERT_TRUE(m40->apply_attachments_live(
        {{"muzzle", "muzzle_suppressor_01"}, {"bar_bottom", "foregrip_vertical_01"}}));
    // Removing and refitting must not add up, so the shift has to be applied to the bare position
    // and not to one already shifted.
    EXPECT_NEAR(marker(m40, "Muzzle").z, forward, 1e-9);
    // One signal for each of the three successful calls: fore grip only, nothing, and both parts
    // again.
    EXPECT_EQ(changed, 3);
    EXPECT_TRUE(m40->attachments_dirty());

    // A modular weapon rebuilds its model and muzzle, once each.
    WeaponNode* ar1 = make("ar1");
    const double plain = marker(ar1, "Muzzle").z;
    ASSERT_TRUE(ar1->apply_attachments_live({{"muzzle", "muzzle_suppressor_01"}, {"sight", "sight_10"}}));
    EXPECT_LT(marker(ar1, "Muzzle").z, plain - 0.1);
    // Counted by name over the children, because find_child would also succeed if an old model or
    // eye marker had been left beside the new one.
    int models = 0;
    int eyes = 0;
    for (const auto& c : ar1->children())
    {
        models += c->name() == "Model" ? 1 : 0;
        eyes += c->name() == "ScopeEye" ? 1 : 0;
    }
    EXPECT_EQ(models, 1);
    EXPECT_EQ(eyes, 1);
    ASSERT_TRUE(ar1->apply_attachments_live({}));
    EXPECT_NEAR(marker(ar1, "Muzzle").z, plain, 1e-9);
    EXPECT_EQ(ar1->find_child("ScopeEye"), nullptr);
}

TEST_F(WeaponNodeTest, ReflexSightIsAimedInAWeaponAndNotInAPreview)
{
    WeaponNode* sr1 = make("sr1", {{"sight", "sight_collimator"}});
    engine::MeshInstance3D* glass = sr1->reflex_glass();
    ASSERT_NE(glass, nullptr);
    EXPECT_EQ(glass->name(), "sight_collimator_Glass");
    EXPECT_EQ(sr1->find_child("ScopeEye"), nullptr);
    // A reflex sight does not count as a scope, so it brings neither the flag nor a ScopeEye
    // marker.
    EXPECT_FALSE(sr1->has_scope());
    const auto* mat =
        dynamic_cast<const engine::ShaderMaterial*>(glass->get_surface_override_material(0).get());
    ASSERT_NE(mat, nullptr);
    EXPECT_TRUE(std::get<bool>(mat->get_shader_parameter("dot_enabled")));
    // A radius of 0 leaves the collimator without a ring, in contrast to the holographic sight
    // below with 9.45 mrad.
    EXPECT_DOUBLE_EQ(std::get<double>(mat->get_shader_parameter("ring_radius_mrad")), 0.0);
    EXPECT_DOUBLE_EQ(std::get<double>(mat->get_shader_parameter("dot_radius_mrad")), 0.58);
    // The shader holds the axis in the glass's own frame. Only the basis turns it into world
    // space, since a direction must not be moved by the origin, and normalizing removes any scale.
    const Vector3 local = std::get<Vector3>(mat->get_shader_parameter("sight_axis"));
    const Vector3 axis = (glass->global_transform().basis.xform(local)).normalized();
    const Vector3 forward = (-sr1->global_transform().basis.z).normalized();
    // The axis may differ from the weapon's forward direction by 0.1 degrees, about 1.7 mrad. The
    // min keeps rounding from pushing the dot product above 1, where acos would give NaN.
    EXPECT_LT(std::acos(std::min(1.0, axis.dot(forward))), 0.1 * M_PI / 180.0);

    WeaponNode* ar2 = make("ar2", {{"sight", "sight_holographic"}});
    ASSERT_NE(ar2->reflex_glass(), nullptr);
    EXPECT_EQ(ar2->reflex_glass()->name(), "sight_holographic_Glass");
    const auto* ring = dynamic_cast<const engine::ShaderMaterial*>(
        ar2->reflex_glass()->get_surface_override_material(0).get());
    EXPECT_DOUBLE_EQ(std::get<double>(ring->get_shader_parameter("ring_radius_mrad")), 9.45);
    EXPECT_EQ(make("sr1")->reflex_glass(), nullptr);
}

TEST_F(WeaponNodeTest, TurnedAndMovedWeaponsSeeTheDotOnTheBoreLine)
{
    // Turned about all three axes and moved away from the origin, so that mixing up local and
    // world coordinates shows as an error. An upright weapon at the origin would hide it.
    const Transform3D placed{engine::Basis::from_euler({0.3, -1.1, 0.2}), {4.0, 1.4, -2.0}};
    for (const char* id : {"ar2", "sr1", "smg1"})
    {
        for (const char* sight : {"sight_collimator", "sight_holographic", "sight_offset"})
        {
            SCOPED_TRACE(std::string(id) + " " + sight);
            auto w = WeaponNode::create(id);
            w->set_attachments({{"sight", sight}});
            w->set_transform(placed);
            WeaponNode* node = add(std::move(w));
            engine::MeshInstance3D* glass = node->reflex_glass();
            ASSERT_NE(glass, nullptr);
            const auto* mat =
                dynamic_cast<const engine::ShaderMaterial*>(glass->get_surface_override_material(0).get());
            const Vector3 axis = glass->global_transform()
                                     .basis.xform(std::get<Vector3>(mat->get_shader_parameter("sight_axis")))
                                     .normalized();
            const Vector3 center = glass->global_transform().xform(glass->mesh()->get_aabb().get_center());
            // Places the eye 25 cm behind the middle of the glass, looking along the sight's axis.
            const Vector3 eye = center - axis * 0.25;
            const Transform3D muzzle = node->muzzle_transform();
            // The point on the bore line at the distance the sight is zeroed for with this weapon
            // id. The line starts at the muzzle and runs along its -z.
            const Vector3 bore =
                muzzle.origin + (-muzzle.basis.z).normalized() * ReflexSight::zero_distance(id);
            // Offsets of the eye in the glass's own side and up directions.
            const Vector3 side = axis.cross(Vector3::UP).normalized();
            const Vector3 up = side.cross(axis).normalized();
            for (const Vector3& d :
                 {Vector3{}, side * 0.01, side * -0.01, up * 0.008, side * 0.006 - up * 0.006})
            {
                const Vector3 e = eye + d;
                // The eye moves sideways while the line of sight stays parallel to the axis. The
                // dot must remain fully covered, because it depends on the viewing direction and
                // not on where the eye sits behind the glass.
                EXPECT_GT(ReflexSight::dot_coverage(e, e + axis * 0.25, axis, ReflexSight::DOT_RADIUS_MRAD),
                          0.99);
            }
            const Vector3 to_bore = bore - eye;
            // Takes away the part of the vector along the axis and keeps the sideways rest. An
            // axis of (0, 0, -1) and a bore point at (0.01, 0, -100) from the eye leave 0.01 m,
            // under the 2 cm limit.
            const double miss = (to_bore - axis * to_bore.dot(axis)).length();
            EXPECT_LT(miss, 0.02);
            node->queue_free();
        }
    }
}

TEST_F(WeaponNodeTest, M40SceneMatchesTheDefinitionAndCreate)
{
    engine::SceneRegistry registry;
    M40Weapon::register_scene(registry);
    PistolWeapon::register_scene(registry);
    ASSERT_TRUE(registry.has_scene("scenes/weapons/m40_rifle"));
    ASSERT_TRUE(registry.has_scene("scenes/weapons/pistol"));
    std::unique_ptr<engine::Node> scene = registry.instantiate("scenes/weapons/m40_rifle");
    auto* m40 = dynamic_cast<M40Weapon*>(scene.get());
    ASSERT_NE(m40, nullptr);
    // Released only after the cast has been asserted, so a failed cast still leaves the node to
    // its unique_ptr. The next line takes over ownership through the cast pointer.
    scene.release();
    add(std::unique_ptr<WeaponNode>(m40));
    WeaponNode* made = make("m40");
    const WeaponDef& def = *m40->weapon_def();
    EXPECT_EQ(def.id, "m40");
    const std::pair<const char*, Vector3> expected[] = {{"Muzzle", def.muzzle_offset},
                                                        {"GripRear", def.grip_offset},
                                                        {"GripFront", def.grip_front_offset},
                                                        {"ScopeEye", def.scope_eye_offset},
                                                        {"RestPoint", def.rest_point_offset}};
    // Both ways of building the weapon are held against the same definition, so neither the scene
    // nor create() can drift from it alone.
    for (const auto& [name, at] : expected)
    {
        EXPECT_TRUE(marker(m40, name).is_equal_approx(at)) << name;
        EXPECT_TRUE(marker(made, name).is_equal_approx(at)) << name;
    }
    EXPECT_NEAR(marker(m40, "Muzzle").z, -0.697, 1e-4);
    const auto* model = m40->find_child<Node3D>("Model");
    ASSERT_NE(model, nullptr);
    EXPECT_NE(model->find_descendant("M40_ScopeLensR"), nullptr);
    EXPECT_NE(model->find_descendant("M40_ScopeEyecup"), nullptr);
    EXPECT_NE(model->find_descendant("M40_Bolt"), nullptr);
    EXPECT_NE(model->find_descendant("M40_Mag"), nullptr);
    const AABB a = WeaponNode::mesh_extent(model, model->transform());
    const auto* made_model = made->find_child<Node3D>("Model");
    const AABB b = WeaponNode::mesh_extent(made_model, made_model->transform());
    // Equal position and size of the two boxes show that scale and placement agree, not merely
    // that both have a model.
    EXPECT_TRUE(a.position.is_equal_approx(b.position));
    EXPECT_TRUE(a.size.is_equal_approx(b.size));
    EXPECT_EQ(m40->find_child("AttachOverlay"), nullptr);
}

TEST_F(WeaponNodeTest, PistolSceneWithAndWithoutItsDefinition)
{
    auto with_def = std::make_unique<PistolWeapon>();
    // The constructor alone already supplies a definition, before anything is added to the tree.
    ASSERT_NE(with_def->weapon_def(), nullptr);
    PistolWeapon* p = static_cast<PistolWeapon*>(harness.root()->add_child(std::move(with_def)));
    EXPECT_EQ(p->profile_name(), "pistol1");
    EXPECT_FALSE(p->two_hands_enabled);
    EXPECT_DOUBLE_EQ(p->fire_interval, 0.25);
    EXPECT_EQ(p->find_child("GripFront"), nullptr);
    EXPECT_EQ(p->find_child("ScopeEye"), nullptr);
    ASSERT_NE(p->find_child("Model"), nullptr);

    auto fallback = std::make_unique<PistolWeapon>();
    // Clears that definition before the node enters the tree, so that the model, markers and
    // values below come from the fallback.
    fallback->set_weapon_def(nullptr);
    PistolWeapon* f = static_cast<PistolWeapon*>(harness.root()->add_child(std::move(fallback)));
    EXPECT_EQ(f->profile_name(), "pistol1");
    EXPECT_EQ(f->ballistics_id(), "pistol");
    EXPECT_FALSE(f->has_scope());
    EXPECT_DOUBLE_EQ(f->kick_offset(), 0.006);
    EXPECT_DOUBLE_EQ(f->haptic_strength, 0.35);
    // The port is given for a 0.137 m model and scaled up to 0.25 m, a factor of about 1.825: x =
    // 0.009 becomes roughly 0.0164.
    EXPECT_TRUE(f->eject_port_local().is_equal_approx(Vector3{0.009, 0.022, -0.005} * (0.25 / 0.137)));
    const auto* model = f->find_child<Node3D>("Model");
    ASSERT_NE(model, nullptr);
    const AABB ext = WeaponNode::mesh_extent(model, model->transform());
    EXPECT_NEAR(ext.size.z, 0.25, 0.01);
    // The barrel axis must be clearly the longest, which catches a model turned onto its grip.
    EXPECT_GT(ext.size.z, 1.2 * ext.size.y);
    EXPECT_LT(ext.size.x, 0.05);
    EXPECT_LT(ext.position.z, -0.09);
    const Vector3 muzzle = marker(f, "Muzzle");
    EXPECT_TRUE(muzzle.is_equal_approx(Vector3{0.0, 0.035, -0.065} * PistolGeometry::SIZE_SCALE));
    // The marker lies slightly ahead of the mesh, by less than 3 cm, unlike the rifles, whose
    // muzzle may also sit just behind the front.
    EXPECT_LT(muzzle.z, ext.position.z);
    EXPECT_LT(ext.position.z - muzzle.z, 0.03);
    EXPECT_GT(marker(f, "GripRear").z, 0.05);
}

}  // namespace
}  // namespace game
