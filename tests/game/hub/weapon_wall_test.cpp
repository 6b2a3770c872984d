// Tests for the weapon walls in a hub-like scene: the two filtered walls partition the registry, the
// display copies and their shrink, takes, returns and falls, the scan of a hand-made wall scene, the fallback
// wall, busy hands, where a wall weapon's shot goes, and handlers of a take, a return or a fall that free the
// weapon, the hand, the hook, the wall or the hub.
#include "engine/math/aabb.h"
#include "engine/scene/geometry_instance_3d.h"
#include "engine/scene/label_3d.h"
#include "engine/scene/resource_cache.h"
#include "game/hub/weapon_wall.h"
#include "game/net/combat_net.h"
#include "tests/game/holsters/holster_fixture.h"
#include "tests/support/log_capture.h"

#include <functional>
#include <memory>
#include <ostream>
#include <set>
#include <string>

namespace game::test {
namespace {

using engine::Vector3;

// Hangs weapon walls in the holster fixture's hub and follows weapons from the hook to the hand
// and back, or to the ground. A test may set `configure` first; add_wall() then prepares the wall,
// adds it to the hub and calls setup(). Weapons are taken either directly with take(), which calls
// try_grab(), or by a grip edge that the wall has to notice itself. Returns and falls happen in
// two stages, a signal handled at once and a move on a later frame, and the parameterised tests at
// the end free nodes in between.
class WeaponWallTest : public HolsterTest
{
protected:
    void SetUp() override
    {
        HolsterTest::SetUp();
        // Must come before the first add_wall(), so that a wall finds its scene in the registry
        // when it is built.
        WeaponWall::register_scene(harness.tree().scene_registry());
    }
    // Heading and configuration are applied while the wall is still outside the tree, so they are
    // in place when it enters. setup() comes last and tells it which hub it serves. The hub owns
    // the wall.
    WeaponWall* add_wall(std::string_view name, WeaponWall::Filter filter, std::string_view heading = "")
    {
        auto wall_node = std::make_unique<WeaponWall>(name, filter);
        wall_node->heading = heading;
        configure(*wall_node);
        auto* w = static_cast<WeaponWall*>(hub->add_child(std::move(wall_node)));
        w->setup(hub);
        return w;
    }
    // Hook for tests that need another scene or path; it does nothing by default. It must be
    // assigned before add_wall(), which calls it.
    std::function<void(WeaponWall&)> configure = [](WeaponWall&) {
    };

    /// Every display copy on a wall.
    static std::vector<engine::Node3D*> copies(WeaponWall* w)
    {
        std::vector<engine::Node3D*> out;
        for (const std::string& id : w->order())
        {
            // A hook whose weapon is taken keeps its entry but has no node, so it is left out
            // here.
            if (WeaponWall::Entry* e = w->entry_for(id); e != nullptr && e->node)
            {
                out.push_back(e->node.get());
            }
        }
        return out;
    }
    /// The first 3D label at or below `node`, depth-first.
    static engine::Label3D* first_label(engine::Node* node)
    {
        // `node` itself is looked at first and must not be null.
        if (auto* label = dynamic_cast<engine::Label3D*>(node))
        {
            return label;
        }
        for (const auto& child : node->children())
        {
            if (engine::Label3D* found = first_label(child.get()))
            {
                return found;
            }
        }
        return nullptr;
    }
    /// Holds the grip of `hand` at the hook of `id` (plus `offset`) and takes the weapon directly.
    WeaponNode* take(WeaponWall* w, const std::string& id, engine::XRController3D* hand,
                     const Vector3& offset = {})
    {
        // The hand is placed at the hook first, and two frames let the pose arrive before the
        // grab. `id` must have a hook on this wall.
        move_to(hand, w->marker_for(id)->global_position() + offset);
        frames(2);
        // Called while the grip is still open, so the weapon comes from this call and not from the
        // wall noticing a grip edge. The grip closes afterwards even if nothing was taken.
        WeaponNode* weapon = w->try_grab(hand);
        grip(hand, true);  // held from now on, so the weapon stays in the hand
        return weapon;
    }
};

TEST_F(WeaponWallTest, FilteredWallsPartitionTheRegistry)
{
    WeaponWall* first = add_wall("Wall1", WeaponWall::Filter::RELOADABLE, "NACHLADEN");
    WeaponWall* second = add_wall("Wall2", WeaponWall::Filter::NOT_RELOADABLE, "OHNE NACHLADEN");
    frames(1);
    // Shared by both walls: an id on both fails at the insert, and an id on neither fails in the
    // comparison with the registry. Together they prove that each weapon hangs exactly once.
    std::set<std::string> seen;
    for (WeaponWall* w : {first, second})
    {
        EXPECT_EQ(w->entry_count(), static_cast<int>(w->order().size()));
        EXPECT_NE(w->wall_root()->find_child(WeaponWall::NODE_HEADING), nullptr);
        std::vector<Vector3> places;
        for (const std::string& id : w->order())
        {
            ASSERT_NE(w->entry_for(id), nullptr) << id;
            // Reads both ways: the first wall may hold only weapons with a reload, the second only
            // those without.
            EXPECT_EQ(WeaponRegistry::get_def(id)->has_reload(), w == first) << id;
            EXPECT_TRUE(seen.insert(id).second) << id << " hangs twice";
            const Vector3 at = w->marker_for(id)->global_position();
            // Compares each hook with all earlier ones of its wall, so two weapons stacked on one
            // spot are found.
            for (const Vector3& other : places)
            {
                EXPECT_GT((at - other).length(), 0.01) << id;
            }
            places.push_back(at);
        }
    }
    const std::vector<std::string> ids = WeaponRegistry::ids();
    EXPECT_EQ(seen, std::set<std::string>(ids.begin(), ids.end()));
    for (const char* id : {"m40", "ar1", "shotgun1", "mg5"})
    {
        EXPECT_NE(first->entry_for(id), nullptr) << id;
    }
    for (const char* id : {"gl1", "taser_gun", "pistol5"})
    {
        EXPECT_NE(second->entry_for(id), nullptr) << id;
    }
    // Packed from the top left in wall order: the first id sits highest and leftmost.
    const Vector3 a = first->marker_for(first->order()[0])->global_position();
    // The wall is not turned here, so its rows run along world x. Nearly equal heights put the
    // first two ids in one row.
    const Vector3 b = first->marker_for(first->order()[1])->global_position();
    EXPECT_NEAR(a.y, b.y, 0.05);
    EXPECT_LT(a.x, b.x);
}

TEST_F(WeaponWallTest, DisplayCopiesAreShrunkTo085)
{
    // Started before the wall is added, because the messages checked below are written while the
    // wall is being filled.
    engine::test::LogCapture log;
    WeaponWall* w = add_wall("Wall", WeaponWall::Filter::ALL);
    frames(1);
    const int n = static_cast<int>(WeaponRegistry::ids().size());
    EXPECT_TRUE(
        log.contains("WeaponWall: " + std::to_string(n) + "/" + std::to_string(n) + " Marker belegt"));
    EXPECT_EQ(w->entry_count(), n);
    for (engine::Node3D* copy : copies(w))
    {
        const std::string id = copy->get_meta(WeaponWall::META_WEAPON_ID, "").as_string("");
        // Measured with the Model node's own transform, because the shrink has to be part of the
        // size that is compared with the limit.
        const engine::AABB box = WeaponNode::mesh_extent(
            copy->find_child(WeaponWall::NODE_MODEL), copy->find_child<engine::Node3D>("Model")->transform());
        const double largest = std::max({box.size.x, box.size.y, box.size.z});
        EXPECT_LE(largest, WeaponWall::DISPLAY_MAX_LENGTH + 0.02) << id;
        const double natural = copy->get_meta(WeaponWall::META_NATURAL_LENGTH, 0.0).as_float(0.0);
        const double factor = copy->get_meta(WeaponWall::META_DISPLAY_FACTOR, 0.0).as_float(0.0);
        // Only longer models are scaled. With a limit of 0.85 m, a 1.2 m weapon gets the factor
        // 0.85 / 1.2 = 0.708, while a 0.3 m pistol keeps exactly 1.0 and is not enlarged.
        if (natural > WeaponWall::DISPLAY_MAX_LENGTH)
        {
            EXPECT_NEAR(factor, WeaponWall::DISPLAY_MAX_LENGTH / natural, 1e-9) << id;
        }
        else
        {
            EXPECT_EQ(factor, 1.0) << id;
        }
    }
    engine::Node3D* pistol = w->entry_for("pistol3")->node.get();
    ASSERT_NE(pistol, nullptr);
    EXPECT_EQ(pistol->name(), WeaponWall::NODE_COPY);
    EXPECT_EQ(pistol->parent(), w->marker_for("pistol3"));
    ASSERT_NE(pistol->find_child(WeaponWall::NODE_MODEL), nullptr);
    EXPECT_GT(pistol->find_child(WeaponWall::NODE_MODEL)->get_child_count(), 0);
    // The stored length is the one before the shrink, so it has to agree with the length in the
    // weapon's definition.
    EXPECT_NEAR(w->entry_for("pistol3")->natural_length, WeaponRegistry::get_def("pistol3")->target_length_m,
                0.01);
    EXPECT_TRUE(log.contains("WeaponWall: m40 Anzeige-Skalierung"));
}

TEST_F(WeaponWallTest, ACopyDrawsItsModelAsOneMeshWithASurfacePerMaterialAndKeepsItsSize)
{
    WeaponWall* w = add_wall("Wall", WeaponWall::Filter::ALL);
    frames(1);
    // Collects the mesh nodes of a whole subtree, root included. The inner function is a
    // std::function because it has to call itself by name.
    const auto mesh_nodes = [](engine::Node* root) {
        std::vector<engine::MeshInstance3D*> out;
        std::function<void(engine::Node*)> walk = [&](engine::Node* n) {
            if (auto* m = dynamic_cast<engine::MeshInstance3D*>(n))
            {
                out.push_back(m);
            }
            for (const auto& child : n->children())
            {
                walk(child.get());
            }
        };
        walk(root);
        return out;
    };
    // pistol3's model: body, slide and magazine, in four materials.
    engine::Node3D* copy = w->entry_for("pistol3")->node.get();
    ASSERT_NE(copy, nullptr);
    auto* model = copy->find_child<engine::Node3D>(WeaponWall::NODE_MODEL);
    ASSERT_NE(model, nullptr);
    // A second instance, straight from the model file, serves as the reference. It stays outside
    // the tree and is freed with the pointer.
    std::unique_ptr<engine::Node3D> file =
        harness.tree().extension<engine::ResourceCache>().instantiate_model(
            WeaponRegistry::get_def("pistol3")->model_path);
    ASSERT_NE(file, nullptr);
    // A set of pointers, so a material used by several pieces counts once, just as the merged mesh
    // is expected to have one surface for it.
    std::set<const engine::Material*> materials;
    for (engine::MeshInstance3D* piece : mesh_nodes(file.get()))
    {
        for (int s = 0; s < piece->get_surface_override_material_count(); ++s)
        {
            materials.insert(piece->get_active_material(s).get());
        }
    }
    // With a single piece in the file the check for one drawn mesh would prove nothing.
    ASSERT_GT(mesh_nodes(file.get()).size(), 1u);
    const std::vector<engine::MeshInstance3D*> drawn = mesh_nodes(model);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn.front()->name(), "MergedMesh");
    EXPECT_EQ(drawn.front()->mesh()->surface_count(), static_cast<int>(materials.size()));
    // The same extent as the model as loaded, so the shrink and the hook place stay.
    const engine::AABB merged = WeaponNode::mesh_extent(model, model->transform());
    // The loaded model is measured under the copy's transform. With its own, any scale or shift
    // set on the copy would show up as a difference.
    const engine::AABB loaded = WeaponNode::mesh_extent(file.get(), model->transform());
    EXPECT_TRUE(merged.position.is_equal_approx(loaded.position));
    EXPECT_TRUE(merged.size.is_equal_approx(loaded.size));
}

TEST_F(WeaponWallTest, TakeReturnAndFall)
{
    WeaponWall* w = add_wall("Wall", WeaponWall::Filter::ALL);
    frames(1);
    // Nothing within reach.
    move_to(right, w->marker_for("pistol3")->global_position() + Vector3{0.0, 0.0, -1.0});
    frames(2);
    // One metre in front of the hook is out of reach, so the grab gives null and takes nothing
    // from the wall.
    EXPECT_EQ(w->try_grab(right), nullptr);

    WeaponNode* pistol = take(w, "pistol3", right);
    ASSERT_NE(pistol, nullptr);
    EXPECT_EQ(pistol->profile_name(), "pistol3");
    EXPECT_EQ(pistol->slot_state, WeaponNode::SlotState::IN_HAND);
    EXPECT_EQ(pistol->parent(), right);
    // This mark tells a weapon taken from a wall apart from others;
    // ForeignWeaponReleasedFarAwayIsLeftAlone covers a weapon that did not come from one.
    EXPECT_TRUE(pistol->get_meta(WeaponWall::META_WALL_OWNED, false).as_bool(false));
    EXPECT_FALSE(w->entry_for("pistol3")->node);
    const engine::AABB held = WeaponNode::mesh_extent(
        pistol->find_child(WeaponNode::NODE_MODEL), pistol->find_child<engine::Node3D>("Model")->transform());
    // In the hand the weapon has its full length again: the shrink belongs to the display copy
    // alone.
    EXPECT_NEAR(held.size.z, WeaponRegistry::get_def("pistol3")->target_length_m, 0.05);
    // The hand is still at the hook but already holds the pistol, so a second grab gives nothing.
    EXPECT_EQ(w->try_grab(right), nullptr);

    // Released 1 m away from every hook: it falls and its hook stays empty.
    move_to(right, w->marker_for("pistol3")->global_position() + Vector3{0.0, 0.0, -1.0});
    release(right);
    EXPECT_EQ(pistol->slot_state, WeaponNode::SlotState::ON_GROUND);
    ASSERT_TRUE(pistol->dropped_body);
    EXPECT_TRUE(pistol->dropped_body->is_in_group(DroppedWeapon::GROUP));
    EXPECT_FALSE(w->entry_for("pistol3")->node);

    // The m40 taken 5 cm beside its hook and let go there goes back.
    frames(30);
    WeaponNode* rifle_weapon = take(w, "m40", left, {0.05, 0.0, 0.0});
    ASSERT_NE(rifle_weapon, nullptr);
    // Watches the node itself: going back frees the taken weapon, and the hook then shows a
    // display copy. A raw pointer could not show that the node is gone.
    const engine::ObjectRef<WeaponNode> ref(rifle_weapon);
    // The pistol's body is still lying there, so the count is compared with this one and not with
    // zero.
    const size_t bodies_before = bodies().size();
    release(left);
    EXPECT_FALSE(ref);
    EXPECT_EQ(bodies().size(), bodies_before);
    ASSERT_TRUE(w->entry_for("m40")->node);
    EXPECT_EQ(w->entry_for("m40")->node->get_meta(WeaponWall::META_WEAPON_ID, "").as_string(""), "m40");
    EXPECT_GT(w->entry_for("m40")->grace, 0.0);

    // A restock refills the fallen pistol's hook.
    w->restock();
    EXPECT_TRUE(w->entry_for("pistol3")->node);
}

TEST_F(WeaponWallTest, ForeignWeaponReleasedFarAwayIsLeftAlone)
{
    add_wall("Wall", WeaponWall::Filter::ALL);
    frames(1);
    move_to(right, {3.0, 1.2, -3.0});
    grip(right, true);
    frames(2);
    // Made directly in the hub and not taken from a hook, so the wall has no claim on it although
    // it serves the same hub.
    auto* ar = static_cast<WeaponNode*>(hub->add_child(WeaponNode::create("ar1")));
    ar->attach(right);
    frames(15);
    grip(right, false);
    frames(1);
    // One frame after the release the wall has not touched the weapon. A few frames later it
    // reaches the ground all the same, so being left alone does not leave it hanging in the hand.
    EXPECT_EQ(ar->slot_state, WeaponNode::SlotState::IN_HAND);
    EXPECT_FALSE(ar->dropped_body);
    frames(3);
    EXPECT_EQ(ar->slot_state, WeaponNode::SlotState::ON_GROUND);
}

TEST_F(WeaponWallTest, BusyHandsTakeNothing)
{
    WeaponWall* w = add_wall("Wall", WeaponWall::Filter::ALL);
    frames(1);
    // The left hand steadies a weapon elsewhere as its support hand: the hip holsters call it busy.
    auto* other = static_cast<WeaponNode*>(hub->add_child(WeaponNode::create("ar1")));
    // Set directly, without a real two-handed grip, to make the left hand busy and change nothing
    // else.
    other->_support_hand = left;
    EXPECT_EQ(take(w, "pistol3", left), nullptr);
    EXPECT_TRUE(w->entry_for("pistol3")->node);
    other->_support_hand.reset();
    // The same hand at the same place now succeeds, so the support role alone was what stopped it
    // before.
    EXPECT_NE(w->try_grab(left), nullptr);
}

TEST_F(WeaponWallTest, GripEdgeTakesThroughTheArbiter)
{
    // A wall set up with a hub that has no XR origin of its own polls the first one of the tree; it stands
    // 10 m aside, so each hand reaches only its own wall.
    struct Case
    {
        bool own_origin;
        engine::XRController3D* hand;
        const char* id;
    };
    // The first wall stays in the tree during the second pass, so two walls watch the grips at
    // once.
    for (const Case& c : {Case{true, right, "smg1"}, Case{false, left, "smg2"}})
    {
        SCOPED_TRACE(c.own_origin ? "the hub's XR origin" : "a hub without one");
        WeaponWall* w = add_wall(c.own_origin ? "Wall" : "OtherWall", WeaponWall::Filter::ALL);
        if (!c.own_origin)
        {
            w->set_position({10.0, 0.0, 0.0});
            // A second setup() replaces the hub given by add_wall(). This one has no XR origin
            // below it, which forces the search through the tree.
            w->setup(harness.root()->create_child<engine::Node3D>("BareHub"));
        }
        frames(1);
        move_to(c.hand, w->marker_for(c.id)->global_position());
        frames(2);
        // try_grab() is not called here: the wall has to notice the closing grip by itself.
        grip(c.hand, true);
        frames(2);
        // Exactly one weapon in the hand: the same grip edge must not be answered twice.
        ASSERT_EQ(held_by(c.hand), 1);
        EXPECT_FALSE(w->entry_for(c.id)->node);
    }
}

TEST_F(WeaponWallTest, ShotsGoToTheRangeInTheHubAndOnlyToCombatNetInAMatch)
{
    auto* net = harness.root()->create_child<CombatNet>(CombatNet::NODE_NAME);
    WeaponWall* w = add_wall("Wall", WeaponWall::Filter::ALL);
    frames(1);
    WeaponNode* weapon = take(w, "pistol3", right);
    ASSERT_NE(weapon, nullptr);
    frames(30);
    trigger(right, true);
    frames(3);
    trigger(right, false);
    frames(30);
    // The trigger was held for three frames and still gave one shot, and that went to the range
    // and not over the network.
    EXPECT_EQ(range->shots.size(), 1U);
    EXPECT_EQ(net->last_fire_profile(), "");

    // The hub's context is read when the shot is fired, so a weapon already in the hand changes
    // its route without being taken again.
    hub->set_meta(WeaponWall::CONTEXT_META, std::string("match"));
    trigger(right, true);
    frames(3);
    trigger(right, false);
    frames(3);
    // Still the one shot from before: in a match the range gets nothing.
    EXPECT_EQ(range->shots.size(), 1U);
    EXPECT_EQ(net->last_fire_profile(), "pistol3");

    // While the wrist menu is open a wall weapon does not fire.
    hub->set_meta(WeaponWall::CONTEXT_META, std::string("hub"));
    // The context was set back to the hub first. There a shot would reach the range, so an
    // unchanged count can only come from the open menu.
    hub->menu->open = true;
    trigger(right, true);
    frames(3);
    trigger(right, false);
    EXPECT_EQ(range->shots.size(), 1U);
}

TEST_F(WeaponWallTest, QueuedReturnsAndFallsOfFreedWeaponsAreSkipped)
{
    WeaponWall* w = add_wall("Wall", WeaponWall::Filter::ALL);
    frames(1);
    WeaponNode* near = take(w, "smg1", right);
    ASSERT_NE(near, nullptr);
    // Emitting the signal runs the wall's handler at once, without a release of the grip.
    near->dropped.emit();  // let go on its hook
    // State and slot id change immediately, while the move back to the hook waits for a later
    // frame. The weapon is queued for freeing in between.
    EXPECT_EQ(near->slot_state, WeaponNode::SlotState::ON_WALL);
    EXPECT_EQ(near->current_slot_id, "wall_smg1");
    near->queue_free();

    move_to(left, {3.0, 1.2, -3.0});
    frames(2);
    WeaponNode* far = take(w, "smg2", left);
    ASSERT_NE(far, nullptr);
    move_to(left, {3.0, 1.2, -3.0});
    frames(2);
    far->dropped.emit();  // let go far from every hook
    // The fall is handled differently from the return: the weapon still counts as in the hand
    // until the queued fall runs.
    EXPECT_EQ(far->slot_state, WeaponNode::SlotState::IN_HAND);
    far->queue_free();
    frames(3);
    // The return was dropped along with the weapon, so the hook stays empty. Compare
    // ReturnMoveFreesTheWeapon, where the weapon goes later, on entering the hook, and the copy
    // does appear.
    EXPECT_FALSE(w->entry_for("smg1")->node);
    EXPECT_FALSE(w->entry_for("smg2")->node);
    EXPECT_TRUE(bodies().empty());
}

TEST_F(WeaponWallTest, NoGripsAndNoReleasesInAMatch)
{
    WeaponWall* w = add_wall("Wall", WeaponWall::Filter::ALL);
    frames(1);
    // Taken while the hub context still holds, as the wall gives out nothing once the context is a
    // match.
    WeaponNode* held = take(w, "pistol3", left);
    ASSERT_NE(held, nullptr);
    hub->set_meta(WeaponWall::CONTEXT_META, std::string("match"));
    move_to(right, w->marker_for("smg1")->global_position());
    frames(2);
    grip(right, true);
    frames(2);
    EXPECT_EQ(held_by(right), 0);
    // The direct call is refused too, so the block lies in the grab itself and not just in the
    // watching of the grip.
    EXPECT_EQ(w->try_grab(right), nullptr);
    // The hand is still at the hook, where in the hub this signal would set the state to ON_WALL
    // at once. In a match the wall ignores it.
    held->dropped.emit();
    EXPECT_EQ(held->slot_state, WeaponNode::SlotState::IN_HAND);
}

TEST_F(WeaponWallTest, HandMadeSceneIsScanned)
{
    engine::test::LogCapture log;
    // add_wall() runs this before the wall enters the tree. The scene is built by hand and handed
    // over to the wall, which owns it from then on.
    configure = [](WeaponWall& w) {
        auto root = std::make_unique<engine::Node3D>("Custom");
        // The part of a hook's name after Marker_ is the weapon id. The scene thus offers ar1
        // twice, pistol1 once and one unknown id, and the label is not a hook at all, which leaves
        // two entries.
        auto* ar = root->create_child<engine::Node3D>("Cat_ar");
        ar->create_child<WallMarker>("Marker_ar1")->set_position({0.0, 1.0, 0.0});
        ar->create_child<WallMarker>("Marker_bogus");
        ar->create_child<engine::Label3D>("Decor");
        root->create_child<engine::Node3D>("Cat_pistol")->create_child<WallMarker>("Marker_pistol1");
        // Sibling names are unique, so the second hook of ar1 hangs in another group.
        root->create_child<engine::Node3D>("Cat_sr")->create_child<WallMarker>("Marker_ar1");
        w.source_scene = std::move(root);
    };
    WeaponWall* w = add_wall("Wall", WeaponWall::Filter::ALL);
    frames(1);
    EXPECT_EQ(w->entry_count(), 2);
    ASSERT_NE(w->entry_for("ar1"), nullptr);
    // The first hook of ar1 stands at 1 m and the second at 0, so this shows that the first one
    // found is kept.
    EXPECT_NEAR(w->marker_for("ar1")->position().y, 1.0, 1e-9);
    EXPECT_EQ(w->entry_for("bogus"), nullptr);
    EXPECT_TRUE(log.contains("WeaponWall: 2/2 Marker belegt"));
    EXPECT_TRUE(log.contains("unbekannte Waffen-ID 'bogus'"));
    EXPECT_TRUE(log.contains("WeaponWall: doppelte Haken (1)"));
    // All registered weapons without a hook are reported as missing, which is the registry's size
    // less ar1 and pistol1.
    EXPECT_TRUE(
        log.contains("WeaponWall: fehlende Marker (" + std::to_string(WeaponRegistry::ids().size() - 2)));
}

TEST_F(WeaponWallTest, EveryNameLabelFacesTheWallsFrontUprightAndFitsItsColumn)
{
    // The wall turned as the hub's main wall is; one scene's hooks tilted and turned every which way.
    struct Case
    {
        const char* name;
        std::function<void(WeaponWall&)> configure;
    };
    const Case cases[] = {
        {"registered wall scene",
         [](WeaponWall&) {
         }},
        {"fallback wall",
         [](WeaponWall& w) {
             w.scene_path = "";
         }},
        {"hand-made scene with turned hooks",
         [](WeaponWall& w) {
             // Group and hook are turned separately, and one label hangs a level deeper than the
             // other. A label that merely kept its own rotation would end up askew with its hook.
             auto root = std::make_unique<engine::Node3D>("Custom");
             auto* ar = root->create_child<engine::Node3D>("Cat_ar");
             ar->set_rotation_degrees({0.0, 30.0, 0.0});
             auto* hook = ar->create_child<WallMarker>("Marker_ar1");
             hook->set_rotation_degrees({20.0, 90.0, -15.0});
             hook->create_child<engine::Node3D>("Holder")->create_child<engine::Label3D>("Name");
             root->create_child<engine::Node3D>("Cat_pistol")->create_child<WallMarker>("Marker_pistol1");
             root->find_child<engine::Node3D>("Cat_pistol")
                 ->find_child<engine::Node3D>("Marker_pistol1")
                 ->create_child<engine::Label3D>("Label");
             w.source_scene = std::move(root);
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        configure = c.configure;
        // The index in the array, found as a pointer difference, gives each pass its own wall
        // name, such as Wall_0.
        WeaponWall* w = add_wall(std::string("Wall_") + std::to_string(&c - cases), WeaponWall::Filter::ALL);
        // Turned after the wall was added, so the labels must follow the wall and not keep a fixed
        // direction in the world.
        w->set_rotation_degrees({0.0, -90.0, 0.0});
        frames(1);
        // The wall's front is its −Z side, while a label's text is read from its own +Z side. The
        // label's z axis therefore has to match this vector.
        const Vector3 front = -w->wall_root()->global_basis().z.normalized();
        int labels = 0;
        for (const std::string& id : w->order())
        {
            engine::Node3D* hook = w->marker_for(id);
            engine::Label3D* label = hook != nullptr ? first_label(hook) : nullptr;
            // A hook without a label is passed over. The count after the loop makes sure that at
            // least two labels were really checked.
            if (label == nullptr)
            {
                continue;
            }
            SCOPED_TRACE(id);
            ++labels;
            // Scale is removed so that the dot products compare directions alone; 0.999 allows
            // about 2.6 degrees.
            const engine::Basis b = label->global_basis().orthonormalized();
            EXPECT_GT(b.z.dot(front), 0.999) << "the text faces the wall's front";
            EXPECT_GT(b.y.dot(Vector3::UP), 0.999) << "upright";
            // Up cross front is the reader's right. With the front along +Z it gives +X, which is
            // the right of someone standing there and looking toward −Z.
            EXPECT_GT(b.x.dot(Vector3::UP.cross(front)), 0.999) << "left to right for a reader in front";
            EXPECT_FALSE(label->double_sided()) << "never seen mirrored from behind";
            EXPECT_GT(label->width(), 0.0);
            // The width is in pixels; times the size of a pixel it gives metres, the unit of the
            // limit.
            EXPECT_LE(label->width() * label->pixel_size(), WeaponWall::LABEL_MAX_WIDTH + 1e-9)
                << "wraps within its column";
            EXPECT_FALSE(label->text().empty());
        }
        EXPECT_GT(labels, 1);
        // Removed before the next case, so walls of different kinds do not stand in the same
        // place.
        w->queue_free();
        frames(1);
    }
}

TEST_F(WeaponWallTest, FallbackWallWithoutAScene)
{
    engine::test::LogCapture log;
    configure = [](WeaponWall& w) {
        w.scene_path = "";
    };
    WeaponWall* w = add_wall("Wall", WeaponWall::Filter::ALL);
    frames(1);
    EXPECT_TRUE(log.contains("WeaponWall: '' fehlt — Ersatz-Wand wird gebaut"));
    engine::Node3D* root = w->wall_root();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->name(), WeaponWall::NODE_FALLBACK);
    EXPECT_NE(root->find_child("WallMesh"), nullptr);
    ASSERT_NE(root->find_child("WallBody"), nullptr);
    EXPECT_NE(root->find_child("WallBody")->find_child("Shape"), nullptr);
    EXPECT_NEAR((root->position() - WeaponWall::FALLBACK_POS).length(), 0.0, 1e-9);
    EXPECT_EQ(w->entry_count(), static_cast<int>(WeaponRegistry::ids().size()));
    // Each weapon gets a display copy here too, not just an entry.
    EXPECT_EQ(copies(w).size(), WeaponRegistry::ids().size());
}

// --- Handlers that free what called them ---

enum class WallSeam
{
    TAKE_ENTER,   ///< the tree's `node_added` as the taken weapon enters the hand
    RETURN_SLOT,  ///< the weapon's `state_changed` to ON_WALL as it is let go at its hook
    RETURN_MOVE,  ///< its `tree_entered` under the hook at the next frame
    FALL_MOVE,    ///< its `tree_entered` under the hub as a weapon let go far away falls
    FALL_GROUND,  ///< its `state_changed` to ON_GROUND right after
};
// Whom the handler frees. WEAPON is the odd one: it does not exist until the grab, so it is named
// by the handler and not looked up beforehand.
enum class WallVictim
{
    WEAPON,
    HAND,
    HOOK,
    WALL,
    HUB,
};
// One pairing of a moment with a victim. The name becomes the test's name and has to be unique
// within the suite.
struct WallFreeCase
{
    const char* name;
    WallSeam seam;
    WallVictim victim;
};

// GoogleTest finds this by argument lookup and prints the case's name instead of its raw bytes.
void PrintTo(const WallFreeCase& c, std::ostream* os)
{
    *os << c.name;
}

class WeaponWallFreesTest : public WeaponWallTest, public ::testing::WithParamInterface<WallFreeCase>
{
};

TEST_P(WeaponWallFreesTest, NothingTouchesTheFreedNodes)
{
    // The handler frees the victim now (discarding what remove_child hands out); the take, the return and
    // the fall must not touch it afterwards (ASan).
    const WallFreeCase& c = GetParam();
    WeaponWall* w = add_wall("Wall", WeaponWall::Filter::ALL);
    frames(1);
    // Returns use the m40 in the left hand; takes and falls use pistol3 in the right.
    const bool returns = c.seam == WallSeam::RETURN_SLOT || c.seam == WallSeam::RETURN_MOVE;
    const std::string id = returns ? "m40" : "pistol3";
    engine::XRController3D* hand = returns ? left : right;
    engine::Node3D* hook = w->marker_for(id);
    // Null stands for the weapon, which the handler then passes in itself.
    engine::Node* fixed = c.victim == WallVictim::HAND   ? static_cast<engine::Node*>(hand)
                          : c.victim == WallVictim::HOOK ? static_cast<engine::Node*>(hook)
                          : c.victim == WallVictim::WALL ? static_cast<engine::Node*>(w)
                          : c.victim == WallVictim::HUB  ? static_cast<engine::Node*>(hub)
                                                         : nullptr;
    // Held by shared pointers because the handler's copies and the test body must see the same
    // values, and the handler may be destroyed together with its victim.
    auto freed = std::make_shared<engine::NodeRef>();
    auto fired = std::make_shared<bool>(false);
    // Frees the victim once; last in every handler, as the handler may die with it.
    auto frees = [fixed, freed, fired](engine::Node* weapon) {
        // The signals can come again, and by then the victim's pointer would be stale.
        if (*fired)
        {
            return;
        }
        *fired = true;
        engine::Node* victim = fixed != nullptr ? fixed : weapon;
        *freed = engine::NodeRef(victim);
        // remove_child() hands over ownership, so the victim is destroyed when `gone` leaves its
        // scope, still inside the signal. queue_free() would put this off and miss the moment
        // under test.
        std::unique_ptr<engine::Node> gone = victim->parent()->remove_child(victim);
    };
    if (c.seam == WallSeam::TAKE_ENTER)
    {
        // The signal reports every node that enters the tree, so only a weapon directly below the
        // hand counts. Connected before the grab, because the weapon enters during try_grab().
        harness.tree().node_added.connect(nullptr, [hand, frees](engine::Node* node) {
            if (dynamic_cast<WeaponNode*>(node) != nullptr && node->parent() == hand)
            {
                frees(node);
            }
        });
    }
    // 5 cm beside its hook for a return.
    move_to(hand, hook->global_position() + (returns ? Vector3{0.05, 0.0, 0.0} : Vector3{}));
    frames(2);
    WeaponNode* weapon = w->try_grab(hand);
    if (c.seam != WallSeam::TAKE_ENTER)
    {
        ASSERT_NE(weapon, nullptr);
        grip(hand, true);
        if (!returns)
        {
            move_to(hand, hook->global_position() + Vector3{0.0, 0.0, -1.0});
        }
        const auto wanted =
            static_cast<int>(returns ? WeaponNode::SlotState::ON_WALL : WeaponNode::SlotState::ON_GROUND);
        if (c.seam == WallSeam::RETURN_SLOT || c.seam == WallSeam::FALL_GROUND)
        {
            weapon->state_changed.connect(nullptr, [frees, weapon, wanted](int state) {
                if (state == wanted)
                {
                    frees(weapon);
                }
            });
        }
        else
        {
            // Entering the tree under another parent must not trigger the handler, so it waits for
            // the new parent of this seam: the hook for a return, the hub for a fall.
            engine::Node* into = returns ? static_cast<engine::Node*>(hook) : hub;
            weapon->tree_entered.connect(nullptr, [frees, weapon, into] {
                if (weapon->parent() == into)
                {
                    frees(weapon);
                }
            });
        }
        const engine::ObjectRef<WeaponWall> wall_ref(w);
        // Sets off the whole return or fall, and with it the handler.
        release(hand);
        if (c.seam == WallSeam::RETURN_MOVE && c.victim == WallVictim::WEAPON)
        {
            // Freed on its way back: the hook shows its copy all the same.
            ASSERT_TRUE(wall_ref);
            EXPECT_TRUE(w->entry_for(id)->node);
        }
    }
    else if (c.victim == WallVictim::WALL)
    {
        // The take is done when the wall goes: the weapon stays in the hand.
        ASSERT_NE(weapon, nullptr);
        EXPECT_EQ(weapon->parent(), hand);
    }
    else
    {
        // When the weapon, the hand or the hub went during the take, the grab must report null and
        // not a pointer to a freed weapon.
        EXPECT_EQ(weapon, nullptr);
    }
    // Without this, a seam that was never reached would pass as if nothing had been touched.
    ASSERT_TRUE(*fired) << "the handler never ran";
    EXPECT_FALSE(*freed);
    // Lets work queued before the victim went run its course, so that a late use of a freed node
    // shows within the test.
    frames(5);
}

// A chosen list of 13 pairings, not the full product of seams and victims. The function at the end
// takes the test names from the cases, which must therefore contain only characters valid in a
// test name.
INSTANTIATE_TEST_SUITE_P(
    Handlers, WeaponWallFreesTest,
    ::testing::Values(WallFreeCase{"TakeFreesTheWeapon", WallSeam::TAKE_ENTER, WallVictim::WEAPON},
                      WallFreeCase{"TakeFreesTheHand", WallSeam::TAKE_ENTER, WallVictim::HAND},
                      WallFreeCase{"TakeFreesTheWall", WallSeam::TAKE_ENTER, WallVictim::WALL},
                      WallFreeCase{"TakeFreesTheHub", WallSeam::TAKE_ENTER, WallVictim::HUB},
                      WallFreeCase{"ReturnSlotFreesTheWall", WallSeam::RETURN_SLOT, WallVictim::WALL},
                      WallFreeCase{"ReturnMoveFreesTheWeapon", WallSeam::RETURN_MOVE, WallVictim::WEAPON},
                      WallFreeCase{"ReturnMoveFreesTheHook", WallSeam::RETURN_MOVE, WallVictim::HOOK},
                      WallFreeCase{"ReturnMoveFreesTheWall", WallSeam::RETURN_MOVE, WallVictim::WALL},
                      WallFreeCase{"ReturnMoveFreesTheHub", WallSeam::RETURN_MOVE, WallVictim::HUB},
                      WallFreeCase{"FallMoveFreesTheWeapon", WallSeam::FALL_MOVE, WallVictim::WEAPON},
                      WallFreeCase{"FallMoveFreesTheHub", WallSeam::FALL_MOVE, WallVictim::HUB},
                      WallFreeCase{"FallGroundFreesTheWeapon", WallSeam::FALL_GROUND, WallVictim::WEAPON},
                      WallFreeCase{"FallGroundFreesTheWall", WallSeam::FALL_GROUND, WallVictim::WALL}),
    [](const ::testing::TestParamInfo<WallFreeCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace game::test
