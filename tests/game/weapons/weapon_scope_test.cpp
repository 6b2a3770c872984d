// The scope view without pixels: the fresh build of the legacy rifle, the eye zone held or not, the zoom,
// the render budget guard, the pictures as pixel tables, live changes and the weak view reference.
#include "engine/math/basis.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/primitive_mesh.h"
#include "engine/render/texture.h"
#include "engine/scene/camera_3d.h"
#include "engine/scene/display_info.h"
#include "engine/scene/geometry_instance_3d.h"
#include "engine/scene/label_3d.h"
#include "engine/scene/viewport.h"
#include "engine/ui/ui_viewport.h"
#include "game/catalog/weapon_slot.h"
#include "game/match/match_state.h"
#include "game/weapons/m40_weapon.h"
#include "game/weapons/weapon_node.h"
#include "game/weapons/weapon_scope.h"
#include "tests/game/weapons/weapon_test_util.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace game::test {
namespace {

using engine::Basis;
using engine::Transform3D;
using engine::Vector3;

// Drives weapon scenes through simulated frames and checks the scope's nodes, switching, log lines
// and picture data. The usual path is to add a rifle, grip and attach it, move the simulated head
// to the weapon's eye marker, run a few frames and then read the scope's state. Head poses and
// buttons are inputs to the next frame, so a check made directly after setting one still sees the
// old state. The scene tree owns the weapons, and tests that loop over cases share one tree, so a
// row has to clear away its weapon before the next one starts. The two picture tests compare pixel
// tables and need no weapon.
constexpr double DEG = 3.14159265358979323846 / 180.0;

/// The transform of `node` relative to `weapon` (the composed chain below it).
Transform3D to_weapon(const engine::Node* node, const engine::Node* weapon)
{
    // Walks from the node up to the weapon and leaves the weapon's own transform out. If `weapon`
    // is not an ancestor, the walk runs to the top of the tree and the result is relative to that
    // instead.
    Transform3D rel = Transform3D::IDENTITY;
    for (const engine::Node* n = node; n != nullptr && n != weapon; n = n->parent())
    {
        // A plain node in the chain has no transform, so it is passed over and the walk goes on to
        // its parent.
        if (const auto* n3 = dynamic_cast<const engine::Node3D*>(n))
        {
            // The parent goes on the left because it applies after what lies below it. With the
            // factors swapped, a turned or scaled parent would no longer move the child's offset
            // correctly.
            rel = n3->transform() * rel;
        }
    }
    return rel;
}

// The weapon's own meshes: what hangs apart from it (the chest pouch) is left out.
void each_geometry(engine::Node* node, const std::function<void(engine::GeometryInstance3D*)>& fn)
{
    // The start node itself is visited too, before its children. The top-level test below applies
    // to children alone, so a start node that is top level is still reported.
    if (auto* g = dynamic_cast<engine::GeometryInstance3D*>(node))
    {
        fn(g);
    }
    for (const std::unique_ptr<engine::Node>& child : node->children())
    {
        // A child that is no Node3D is still entered, since meshes may hang below it. A top-level
        // Node3D is skipped with its whole subtree.
        if (auto* n3 = dynamic_cast<engine::Node3D*>(child.get()); n3 == nullptr || !n3->is_top_level())
        {
            each_geometry(child.get(), fn);
        }
    }
}

// Counts direct children alone. find_child hands back a single node, so it could not show that a
// rebuild left a second one beside it.
int count_children_named(const engine::Node* node, std::string_view name)
{
    int n = 0;
    for (const std::unique_ptr<engine::Node>& child : node->children())
    {
        n += child->name() == name ? 1 : 0;
    }
    return n;
}

// Fixture for a rifle that lies free or is held, with a head camera that can be put at any world
// point. The weapon pointers it returns are borrowed from the scene and are dangling once a queued
// free has run.
class WeaponScopeTest : public HandsTest
{
protected:
    /// The legacy rifle scene in the scene, unheld, at the origin with no turn.
    M40Weapon* rifle()
    {
        // The position is set while the rifle is still outside the tree, so it is in place from
        // its first frame. The downcast below is sound because add_child hands back the node just
        // given to it.
        std::unique_ptr<M40Weapon> made = M40Weapon::instantiate_scene();
        made->set_position(RIFLE_AT);
        auto* weapon = static_cast<M40Weapon*>(scene->add_child(std::move(made)));
        frames(1);
        return weapon;
    }
    /// The legacy rifle held in the right hand (gripped), the hand where `rifle()` puts the rifle.
    M40Weapon* held_rifle()
    {
        auto* weapon = static_cast<M40Weapon*>(scene->add_child(M40Weapon::instantiate_scene()));
        frames(1);
        hold(weapon);
        return weapon;
    }
    /// The right hand grips at RIFLE_AT and takes `weapon`.
    void hold(WeaponNode* weapon)
    {
        // The hand is placed and gripping for one frame before attach, so the weapon is taken by a
        // hand that already reads as closed. The two frames afterwards let the held weapon settle
        // before a test reads its eye point.
        place(right, RIFLE_AT);
        grip(right, true);
        frames(1);
        weapon->attach(right);
        frames(2);
    }
    /// Away from the head camera, which starts at the origin.
    static constexpr Vector3 RIFLE_AT{0.0, 1.0, -1.5};
    /// Puts the head camera at a world point (in effect from the next frame).
    void head_at(const Vector3& world) { sim->set_head_transform({Basis::IDENTITY, world}); }
    static Vector3 eye_of(const WeaponNode* weapon)
    {
        // A snapshot of the marker's position now; if the weapon moves, it must be read again. The
        // marker has to exist, as the result of the lookup is used without a check.
        return weapon->find_child<engine::Node3D>(WeaponNode::MARKER_SCOPE_EYE)->global_position();
    }
    // The button keeps its state until the next call. A second fresh press therefore needs a
    // release and a frame in between.
    void ax(engine::XRController3D* hand, bool on) { sim->set_button(tracker(hand), "ax_button", on); }
    /// A running match (phase ACTIVE) or the hub (IDLE) under the root's MatchState.
    MatchState* match_state(Phase phase)
    {
        // The tree takes ownership of the service and the pointer is borrowed. The service
        // outlives a single case, so a loop must remove it before a row that wants another phase
        // or none.
        auto* state = static_cast<MatchState*>(harness.tree().add_service(std::make_unique<MatchState>()));
        state->phase = phase;
        return state;
    }
};

// Works from the outside in: the view and its camera, the render layers, the eyecup mesh, then the
// picture quad, the reticle and the zoom label. The rifle is not held here, so the parts that show
// the picture must exist but stay hidden.
TEST_F(WeaponScopeTest, FreshBuildOfTheLegacyRifle)
{
    engine::test::LogCapture log;
    M40Weapon* weapon = rifle();
    WeaponScope* scope = weapon->scope_view();
    ASSERT_NE(scope, nullptr);
    ASSERT_TRUE(scope->is_built());
    auto* view = weapon->find_child<engine::SubViewport>(WeaponScope::NODE_VIEW);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(weapon->_scope_viewport.get(), view);
    EXPECT_FALSE(weapon->_scope_active);
    EXPECT_EQ(view->size(), (engine::Vector2i{1024, 1024}));
    EXPECT_EQ(view->update_mode(), engine::SubViewport::UpdateMode::DISABLED);
    // The view has no world of its own and must resolve to the main view's world, otherwise the
    // scope would look into an empty scene.
    EXPECT_FALSE(view->own_world_3d());
    EXPECT_EQ(view->find_world_3d(), harness.tree().extension<engine::MainViewport>().find_world_3d());
    EXPECT_FALSE(view->audio_listener_enable_3d());
    // The vignette layer first, then the camera.
    ASSERT_EQ(view->children().size(), 2U);
    auto* layer = dynamic_cast<engine::UiLayer*>(view->children()[0].get());
    ASSERT_NE(layer, nullptr);
    EXPECT_FALSE(layer->input_enabled());
    auto* camera = dynamic_cast<engine::Camera3D*>(view->children()[1].get());
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->name(), WeaponScope::NODE_CAMERA);
    // The field of view follows 100 / magnification in degrees: 5x gives 20°, 10x gives 10° and
    // 20x gives 5°.
    EXPECT_NEAR(camera->fov(), 20.0, 1e-9);
    EXPECT_NEAR(camera->near(), 0.02, 1e-12);
    EXPECT_NEAR(camera->far(), 1500.0, 1e-9);
    // 524287 is 2^19 − 1, so the lowest 19 layers are drawn. The weapon's layer bit lies outside
    // them, which keeps the rifle and its own picture quad out of the scope picture.
    EXPECT_EQ(camera->cull_mask(), 524287U);
    EXPECT_EQ(camera->cull_mask() & WeaponNode::WEAPON_RENDER_LAYER_BIT, 0U);
    EXPECT_FALSE(camera->is_current());
    EXPECT_EQ(camera->viewport(), view);

    int meshes = 0;
    // The layers must equal the weapon bit exactly. One further bit within the camera's mask would
    // be enough to make that mesh appear in the scope picture.
    each_geometry(weapon, [&](engine::GeometryInstance3D* g) {
        ++meshes;
        EXPECT_EQ(g->layers(), WeaponNode::WEAPON_RENDER_LAYER_BIT) << g->name();
    });
    // Keeps the loop above from passing because it visited next to nothing.
    EXPECT_GT(meshes, 4);

    // The eyecup lost its flat caps, on a mesh of its own.
    auto* eyecup = dynamic_cast<engine::MeshInstance3D*>(weapon->find_descendant(WeaponScope::NODE_EYECUP));
    ASSERT_NE(eyecup, nullptr);
    // The corners are compared in weapon space, where the line of sight runs along Z; the eyecup's
    // own axes may be turned against it.
    const Transform3D cup = to_weapon(eyecup, weapon);
    for (int s = 0; s < eyecup->mesh()->surface_count(); ++s)
    {
        const engine::SurfaceArrays& a = eyecup->mesh()->surface_get_arrays(s);
        // Without indices the triangle loop would not run and the check would pass unproven.
        ASSERT_FALSE(a.indices.empty());
        // Adding 2 on the left avoids the unsigned wrap that size() − 2 would give for a list
        // shorter than two.
        for (size_t i = 0; i + 2 < a.indices.size(); i += 3)
        {
            const double z0 = cup.xform(a.vertices[static_cast<size_t>(a.indices[i])]).z;
            const double z1 = cup.xform(a.vertices[static_cast<size_t>(a.indices[i + 1])]).z;
            const double z2 = cup.xform(a.vertices[static_cast<size_t>(a.indices[i + 2])]).z;
            // A cap triangle lies flat across the line of sight, so its corners share one z.
            // Corners at 0.100, 0.100 and 0.100 have a spread of 0 and fail; 0.100, 0.100 and
            // 0.120 have a spread of 0.02 and pass as wall.
            EXPECT_GT(std::max({z0, z1, z2}) - std::min({z0, z1, z2}), 0.001);
        }
    }
    // The log line is matched in two pieces, before and after the triangle count, so the test does
    // not depend on how finely the model is meshed.
    EXPECT_EQ(log.count("SCOPE: Eyecup-Deckel entfernt ("), 1U);
    EXPECT_TRUE(log.contains("Dreiecken, M40_ScopeEyecup)"));
    // Another instance of the model file keeps its caps: the stripped mesh is the eyecup's own.
    std::unique_ptr<M40Weapon> other = M40Weapon::instantiate_scene();
    auto* other_cup = dynamic_cast<engine::MeshInstance3D*>(other->find_descendant(WeaponScope::NODE_EYECUP));
    ASSERT_NE(other_cup, nullptr);
    EXPECT_NE(other_cup->mesh(), eyecup->mesh());

    auto* lens = dynamic_cast<engine::Node3D*>(weapon->find_descendant(WeaponScope::NODE_LENS));
    ASSERT_NE(lens, nullptr);
    auto* image = weapon->find_child<engine::MeshInstance3D>(WeaponScope::NODE_IMAGE);
    ASSERT_NE(image, nullptr);
    EXPECT_FALSE(image->is_visible());
    EXPECT_EQ(image->layers(), WeaponNode::WEAPON_RENDER_LAYER_BIT);
    // The lens may sit deep in the model, so its place is composed up to the weapon. The picture
    // is a direct child and its position is already in weapon space, 2.5 mm from the lens toward
    // the eye.
    const Vector3 expected = to_weapon(lens, weapon).origin + Vector3{0.0, 0.0, 0.0025};
    EXPECT_LT((image->position() - expected).length(), 1e-9);
    // For unit axes the dot product is the cosine, about 1 − θ²/2, so this bound allows a turn of
    // roughly 1.4 millionths of a radian.
    EXPECT_GT(image->basis().z.dot(Vector3{0, 0, 1}), 1.0 - 1e-12) << "faces +Z with no turn of its own";
    auto* quad = dynamic_cast<engine::QuadMesh*>(image->mesh().get());
    ASSERT_NE(quad, nullptr);
    EXPECT_EQ(quad->size(), (engine::Vector2{0.03, 0.03}));
    auto* material = dynamic_cast<engine::ShaderMaterial*>(image->material_override().get());
    ASSERT_NE(material, nullptr);
    ASSERT_NE(material->shader(), nullptr) << "shaders/scope_image is in the package";
    const engine::ShaderValue tex = material->get_shader_parameter(WeaponScope::IMAGE_TEXTURE_PARAM);
    ASSERT_TRUE(std::holds_alternative<std::shared_ptr<engine::Texture>>(tex));
    // Compares the objects, not their contents: the material must hold the view's own texture to
    // show what the view renders later.
    EXPECT_EQ(std::get<std::shared_ptr<engine::Texture>>(tex).get(), view->get_texture().get());

    auto* reticle = weapon->find_child<engine::MeshInstance3D>(WeaponScope::NODE_RETICLE);
    ASSERT_NE(reticle, nullptr);
    EXPECT_FALSE(reticle->is_visible());
    EXPECT_EQ(reticle->layers(), WeaponNode::WEAPON_RENDER_LAYER_BIT);
    EXPECT_NEAR(reticle->position().z - image->position().z, 0.002, 0.0005) << "toward the eye";
    // Together with the 2 mm in z this bounds the sideways shift: at most √(3² − 2²), about 2.2
    // mm.
    EXPECT_LT((reticle->position() - image->position()).length(), 0.003);
    auto* reticle_material = dynamic_cast<engine::StandardMaterial3D*>(reticle->material_override().get());
    ASSERT_NE(reticle_material, nullptr);
    // Without a depth test nothing in front of the reticle can cover it, so hiding it depends on
    // its visibility flag alone.
    EXPECT_TRUE(reticle_material->no_depth_test);
    EXPECT_EQ(reticle_material->render_priority, 10);
    EXPECT_EQ(reticle_material->transparency, engine::StandardMaterial3D::Transparency::ALPHA);
    EXPECT_EQ(reticle_material->cull_mode, engine::StandardMaterial3D::CullMode::DISABLED);

    engine::Label3D* label = scope->zoom_label();
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), "5x");
    EXPECT_FALSE(label->is_visible());
    EXPECT_EQ(label->layers(), WeaponNode::WEAPON_RENDER_LAYER_BIT);
    EXPECT_EQ(label->font_size(), 48);
    // At 48 pixels of font size this makes the text about 9.6 mm high.
    EXPECT_DOUBLE_EQ(label->pixel_size(), 0.0002);
    // The label sits 11 mm below the centre, within the 15 mm half side of the quad, and 1 mm from
    // the picture toward the muzzle.
    EXPECT_LT((label->position() - (image->position() + Vector3{0.0, -0.011, -0.001})).length(), 1e-9);
}

TEST_F(WeaponScopeTest, TheEyeZoneSwitchesTheViewOfAHeldWeapon)
{
    engine::test::LogCapture log;
    M40Weapon* weapon = held_rifle();
    WeaponScope* scope = weapon->scope_view();
    struct Case
    {
        const char* what;
        Vector3 from_eye;
        bool active;
    };
    // The rows run in this order on one rifle and each starts from the state the last one left, so
    // they test the switching as well as the zone. The limit of 0.45 m itself counts as outside.
    // The offsets are along world axes.
    const Case cases[] = {
        {"at the eye", {}, true},
        {"2 m behind", {0.0, 0.0, 2.0}, false},
        {"0.3 m to the side", {0.3, 0.0, 0.0}, true},
        {"exactly 0.45 m", {0.45, 0.0, 0.0}, false},
        {"at the eye again", {}, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const Vector3 eye = eye_of(weapon);
        head_at(eye + c.from_eye);
        frames(3);
        EXPECT_EQ(weapon->_scope_active, c.active);
        EXPECT_EQ(scope->is_active(), c.active);
        EXPECT_EQ(scope->viewport()->update_mode(), c.active ? engine::SubViewport::UpdateMode::ALWAYS
                                                             : engine::SubViewport::UpdateMode::DISABLED);
        EXPECT_EQ(scope->image()->is_visible(), c.active);
        EXPECT_EQ(scope->zoom_label()->is_visible(), c.active);
        EXPECT_EQ(scope->reticle()->is_visible(), c.active);
        EXPECT_EQ(scope->camera()->is_current(), c.active);
        if (c.active)
        {
            // `eye` was read before the three frames, so this also relies on the held rifle
            // staying still.
            EXPECT_LT((scope->camera()->global_position() - eye).length(), 1e-9);
            const Vector3 muzzle =
                -weapon->find_child<engine::Node3D>(WeaponNode::MARKER_MUZZLE)->global_basis().z;
            // Both directions are the negative Z axis of their node. The angle is in radians,
            // hence the factor.
            EXPECT_LT(muzzle.angle_to(-scope->camera()->global_basis().z), 0.5 * DEG);
        }
    }
    // The active column reads on, off, on, off, on: three activations and two deactivations. A
    // higher count would mean the line is logged again without a change of state.
    EXPECT_EQ(log.count("SCOPE: aktiviert (Viewport 1024x1024, FOV 20.0°, Vergr. 5.0x, Achs-Abw. 0.00°)"),
              3U);
    EXPECT_EQ(log.count("SCOPE: deaktiviert (Render-Pass gestoppt)"), 2U);
}

// Nobody looks through the scope of a rifle on a holster, on a wall or on the ground, though the head may
// come within the eye zone (the back holster sits right behind it): its view never renders then.
TEST_F(WeaponScopeTest, OnlyAWeaponInAHandRendersItsView)
{
    // The slots are handed over by address, so they are declared outside the loop and outlive the
    // weapons put into them.
    const WeaponSlot back("back", std::string(WeaponSlot::KIND_BACK));
    const WeaponSlot wall("wall_m40", std::string(WeaponSlot::KIND_WALL));
    using State = WeaponNode::SlotState;
    struct Case
    {
        const char* what;
        bool held;
        std::function<void(WeaponNode&)> put;
        State state;
        bool active;
    };
    // The last row ends in IN_HAND although no hand ever took the rifle. The slot state alone
    // therefore cannot tell whether a weapon is held, and the view must not depend on it alone.
    const Case cases[] = {
        {"in the hand", true, [](WeaponNode&) {}, State::IN_HAND, true},
        {"on the back holster", true,
         [&back](WeaponNode& w) {
             w.detach();
             w.enter_slot(&back);
         },
         State::IN_SLOT, false},
        {"on the wall", true,
         [&wall](WeaponNode& w) {
             w.detach();
             w.enter_slot(&wall);
         },
         State::ON_WALL, false},
        {"on the ground", true,
         [](WeaponNode& w) {
             w.detach();
             w.mark_on_ground();
         },
         State::ON_GROUND, false},
        {"never held", false, [](WeaponNode&) {}, State::IN_HAND, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        M40Weapon* weapon = c.held ? held_rifle() : rifle();
        c.put(*weapon);
        WeaponScope* scope = weapon->scope_view();
        for (int i = 0; i < 3; ++i)
        {
            head_at(eye_of(weapon));  // the eye follows a falling weapon
            frames(1);
        }
        EXPECT_EQ(weapon->slot_state, c.state);
        // Shows that the eye is near enough in each row, so an inactive view is down to the weapon
        // not being held and not to distance.
        EXPECT_TRUE(scope->eye_in_zone());
        EXPECT_EQ(weapon->_scope_active, c.active);
        EXPECT_EQ(scope->viewport()->update_mode(), c.active ? engine::SubViewport::UpdateMode::ALWAYS
                                                             : engine::SubViewport::UpdateMode::DISABLED);
        EXPECT_EQ(scope->camera()->is_current(), c.active);
        EXPECT_EQ(scope->image()->is_visible(), c.active);
        EXPECT_EQ(scope->reticle()->is_visible(), c.active);
        // An unheld weapon steps no zoom either.
        ax(left, true);
        frames(2);
        ax(left, false);
        frames(1);
        // One press takes an active scope from step 0 to step 1.
        EXPECT_EQ(scope->zoom_index(), c.active ? 1 : 0);
        // Resets for the next row: the head goes back to the origin, about 1.8 m from RIFLE_AT,
        // and the grip opens so that the next hold closes it afresh. The two frames let the queued
        // free run.
        head_at({});
        weapon->queue_free();
        grip(right, false);
        frames(2);
    }
}

TEST_F(WeaponScopeTest, NoHeadCameraMeansInactive)
{
    M40Weapon* weapon = held_rifle();
    head_at(eye_of(weapon));
    frames(3);
    // The scope must be on first, so that losing the camera is what switches it off.
    ASSERT_TRUE(weapon->_scope_active);
    // The free is queued and takes effect in a frame; the further frame lets the scope run with no
    // head camera present.
    origin->find_child(NODE_HEAD_CAMERA)->queue_free();
    frames(2);
    EXPECT_FALSE(weapon->_scope_active);
    EXPECT_FALSE(weapon->scope_view()->reticle()->is_visible());
}

TEST_F(WeaponScopeTest, ZoomStepsOnFreshPressesOfEitherHand)
{
    engine::test::LogCapture log;
    // The hand, and with it the rifle, is about 1.2 m from the head at the origin, so the scope
    // starts outside the eye zone.
    place(right, {0.0, 1.2, 0.0});
    grip(right, true);
    frames(1);
    auto* weapon = static_cast<M40Weapon*>(scene->add_child(M40Weapon::instantiate_scene()));
    weapon->attach(right);
    frames(2);
    WeaponScope* scope = weapon->scope_view();

    // The eye away from the scope: the button does nothing.
    ax(left, true);
    frames(2);
    ax(left, false);
    frames(1);
    EXPECT_EQ(scope->zoom_index(), 0);

    head_at(eye_of(weapon));
    frames(3);
    ASSERT_TRUE(weapon->_scope_active);
    // Drops earlier pulses, so the count of one below belongs to the zoom step.
    sim->clear_pulses();
    ax(left, true);  // the free hand
    frames(1);
    EXPECT_EQ(scope->magnification(), 10.0);
    EXPECT_NEAR(scope->camera()->fov(), 10.0, 1e-9);
    EXPECT_EQ(scope->zoom_label()->text(), "10x");
    EXPECT_TRUE(log.contains("SCOPE: Zoom 10x"));
    ASSERT_EQ(sim->pulses().size(), 1U);
    EXPECT_EQ(sim->pulses()[0].tracker, "right_hand") << "the trigger hand";
    EXPECT_DOUBLE_EQ(sim->pulses()[0].amplitude, 0.3);
    EXPECT_DOUBLE_EQ(sim->pulses()[0].duration_s, 0.06);
    frames(30);  // held: once
    EXPECT_EQ(scope->magnification(), 10.0);
    ax(left, false);
    frames(1);
    // The scope is at 10x here. Five presses go through the remaining steps and wrap to 5x at 20°;
    // as 100 / magnification, 100.0 / 70.0 is the 70x step.
    const double fovs[] = {5.0, 2.0, 100.0 / 70.0, 1.0, 20.0};
    for (const double fov : fovs)
    {
        // The release and its frame make each press a fresh one; a button that stays down would
        // step once for the whole loop.
        ax(right, true);  // the trigger hand's own button
        frames(1);
        ax(right, false);
        frames(1);
        EXPECT_NEAR(scope->camera()->fov(), fov, 1e-9);
    }
    EXPECT_EQ(scope->zoom_index(), 0) << "six presses come back to 5x";
    EXPECT_EQ(scope->zoom_label()->text(), "5x");

    // A button held while the eye enters steps once, at the activation.
    head_at(eye_of(weapon) + Vector3{0.0, 0.0, 2.0});
    frames(3);
    ASSERT_FALSE(weapon->_scope_active);
    ax(left, true);
    frames(2);
    // A press made outside the zone changes nothing yet, but it is not lost either: the step comes
    // when the scope switches on.
    EXPECT_EQ(scope->zoom_index(), 0);
    head_at(eye_of(weapon));
    // More frames than the activation needs, to show that the held button does not go on stepping.
    frames(10);
    EXPECT_EQ(scope->zoom_index(), 1);

    // The step survives switching off and on.
    ax(left, false);
    head_at(eye_of(weapon) + Vector3{0.0, 0.0, 2.0});
    frames(3);
    head_at(eye_of(weapon));
    frames(3);
    ASSERT_TRUE(weapon->_scope_active);
    EXPECT_EQ(scope->zoom_index(), 1);
    EXPECT_NEAR(scope->camera()->fov(), 10.0, 1e-9);
    EXPECT_TRUE(log.contains("SCOPE: aktiviert (Viewport 1024x1024, FOV 10.0°, Vergr. 10.0x, Achs-Abw. "));
}

TEST_F(WeaponScopeTest, BudgetGuardOnlyInAMatchAfterTwoSeconds)
{
    // `phase` without a value means that no MatchState exists at all, and `after_first_check` is
    // the side of the square view in pixels.
    struct Case
    {
        const char* what;
        std::optional<Phase> phase;
        double fps;
        int after_first_check;
    };
    // The view drops to 512 when a match phase and a rate above 0 and below 60 come together. A
    // rate of 0 counts as not measured and exactly 60 is still enough, so both keep 1024.
    const Case cases[] = {
        {"match at 50", Phase::ACTIVE, 50.0, 512},
        {"round end at 50", Phase::ROUND_END, 50.0, 512},
        {"hub at 50", Phase::IDLE, 50.0, 1024},
        {"no MatchState at 50", std::nullopt, 50.0, 1024},
        {"match at 72", Phase::ACTIVE, 72.0, 1024},
        {"match not yet measured", Phase::ACTIVE, 0.0, 1024},
        {"match at exactly 60", Phase::ACTIVE, 60.0, 1024},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A new capture for each row, so the log counts start from zero.
        engine::test::LogCapture log;
        if (c.phase)
        {
            match_state(*c.phase);
        }
        engine::DisplayInfo::of(harness.tree()).set_frames_per_second_override(c.fps);
        M40Weapon* weapon = held_rifle();
        WeaponScope* scope = weapon->scope_view();
        head_at(eye_of(weapon));
        frames(2);
        ASSERT_TRUE(weapon->_scope_active);
        // 1.9 s and the few frames since activation stay short of the first check at 2 s; the 0.2
        // s below carry the scope past it.
        harness.step(1.9);
        EXPECT_EQ(scope->viewport()->size().x, 1024) << "no check before 2 s";
        harness.step(0.2);
        EXPECT_EQ(scope->budget(), c.after_first_check);
        EXPECT_EQ(scope->viewport()->size(), (engine::Vector2i{c.after_first_check, c.after_first_check}));
        EXPECT_EQ(log.count("SCOPE: Perf-Wächter — Budget 1024→512 (FPS 50.0, Match)"),
                  c.after_first_check == 512 ? 1U : 0U);
        // The rate stays at 50 for four more seconds, yet the budget must not be lowered or logged
        // a second time.
        harness.step(4.0);
        EXPECT_EQ(log.count("SCOPE: Perf-Wächter"), c.after_first_check == 512 ? 1U : 0U) << "once";
        // The next activation starts at the full budget again.
        head_at(eye_of(weapon) + Vector3{0.0, 0.0, 2.0});
        frames(2);
        head_at(eye_of(weapon));
        frames(2);
        EXPECT_EQ(scope->viewport()->size(), (engine::Vector2i{1024, 1024}));
        EXPECT_FALSE(scope->budget_lowered());
        head_at(eye_of(weapon) + Vector3{0.0, 0.0, 2.0});
        weapon->queue_free();
        // The service is looked up because the row without a phase has none. Left in place, it
        // would carry its phase into the next row, which may need a tree with no MatchState.
        if (engine::Node* state = harness.root()->find_child(MatchState::NODE_NAME))
        {
            state->queue_free();
        }
        frames(1);
    }
}

TEST_F(WeaponScopeTest, ApplyBudgetResizesTheView)
{
    M40Weapon* weapon = rifle();
    WeaponScope* scope = weapon->scope_view();
    // No frame runs between the call and the checks: the size of both view and texture must change
    // at once.
    scope->set_budget(WeaponScope::SCOPE_BUDGET_LOW);
    EXPECT_EQ(scope->viewport()->size(), (engine::Vector2i{512, 512}));
    EXPECT_EQ(scope->viewport()->get_texture()->width(), 512);
    scope->set_budget(WeaponScope::SCOPE_BUDGET_FULL);
    EXPECT_EQ(scope->viewport()->size(), (engine::Vector2i{1024, 1024}));
}

TEST_F(WeaponScopeTest, ReticlePictureAsAPixelTable)
{
    const engine::Image reticle = WeaponScope::reticle_image();
    ASSERT_EQ(reticle.width(), 64);
    ASSERT_EQ(reticle.height(), 64);
    struct Pixel
    {
        int x;
        int y;
        bool black;
    };
    // The points straddle the edges of the drawing: the arms begin at pixel 7 and end at 57, with
    // 6 and 58 clear, and around the dot at 32 the pixels 31 and 33 are clear while 30 and 34 are
    // drawn.
    const Pixel table[] = {
        {32, 32, true},  {31, 32, false}, {33, 32, false}, {32, 31, false}, {32, 33, false}, {30, 32, true},
        {34, 32, true},  {32, 30, true},  {32, 34, true},  {32, 7, true},   {32, 6, false},  {32, 57, true},
        {32, 58, false}, {7, 32, true},   {6, 32, false},  {57, 32, true},  {58, 32, false}, {31, 18, true},
        {33, 18, true},  {30, 18, false}, {34, 18, false}, {31, 25, true},  {33, 39, true},  {31, 46, true},
        {33, 46, true},  {31, 19, false}, {31, 17, false}, {18, 31, false}, {0, 0, false},   {63, 63, false},
    };
    for (const Pixel& p : table)
    {
        SCOPED_TRACE(std::to_string(p.x) + "," + std::to_string(p.y));
        const engine::Color c = reticle.get_pixel(p.x, p.y);
        EXPECT_EQ(c.a, p.black ? 1.0 : 0.0);
        // Clear pixels must be black as well, so filtering along an edge mixes in no lighter
        // colour.
        EXPECT_EQ(c.r + c.g + c.b, 0.0);
    }
    int opaque = 0;
    for (int y = 0; y < 64; ++y)
    {
        for (int x = 0; x < 64; ++x)
        {
            opaque += reticle.get_pixel(x, y).a > 0.0 ? 1 : 0;
        }
    }
    // Each axis has two arms of 24 pixels (7 to 30 and 34 to 57), which makes 48. Add the centre
    // dot and, on rows 18, 25, 39 and 46, one pixel on either side of the vertical arm. The total
    // is 105, so a stray pixel that the table misses still fails here.
    EXPECT_EQ(opaque, 48 + 48 + 1 + 4 * 2);
}

TEST_F(WeaponScopeTest, VignettePictureAsAPixelTable)
{
    // The expected alphas follow a straight ramp from 0.78 to 0.98 of the 128 pixel radius, 99.84
    // to 125.44. Pixel 240 is 112.5 from the centre: (112.5 − 99.84) / 25.6 = 0.4945. Pixel 227 at
    // 99.5 lies before the ramp and pixel 253 at 125.5 just past it.
    const engine::Image vignette = WeaponScope::vignette_image();
    ASSERT_EQ(vignette.width(), 256);
    ASSERT_EQ(vignette.height(), 256);
    struct Pixel
    {
        int x;
        int y;
        double alpha;
    };
    // Along row 127 the centre distance is |x + 0.5 − 128| ± 0.01 (the row's own half pixel).
    const Pixel table[] = {
        {128, 128, 0.0},   {127, 127, 0.0}, {227, 127, 0.0},   {228, 127, 0.0258}, {240, 127, 0.4945},
        {252, 127, 0.963}, {253, 127, 1.0}, {255, 127, 1.0},   {0, 127, 1.0},      {0, 0, 1.0},
        {255, 255, 1.0},   {128, 28, 0.0},  {128, 15, 0.4945}, {128, 2, 1.0},
    };
    for (const Pixel& p : table)
    {
        SCOPED_TRACE(std::to_string(p.x) + "," + std::to_string(p.y));
        const engine::Color c = vignette.get_pixel(p.x, p.y);
        // Allows one step of an 8-bit channel plus the rounding of the table's own figures.
        EXPECT_NEAR(c.a, p.alpha, 1.0 / 255.0 + 1e-3);
        EXPECT_EQ(c.r + c.g + c.b, 0.0);
    }
}

TEST_F(WeaponScopeTest, LiveChangeRebuildsOneViewAndKeepsTheZoom)
{
    engine::test::LogCapture log;
    auto* weapon = static_cast<WeaponNode*>(scene->add_child(WeaponNode::create("sr1")));
    frames(1);
    hold(weapon);
    WeaponScope* scope = weapon->scope_view();
    ASSERT_NE(scope, nullptr);
    ASSERT_TRUE(scope->is_built());
    // Steps the zoom directly, before the eye is in the zone, so index 2 (20x) is set while the
    // view is still off and must outlast the rebuild.
    scope->step_zoom();
    scope->step_zoom();
    head_at(eye_of(weapon));
    frames(3);
    ASSERT_TRUE(weapon->_scope_active);
    // A weak reference is kept because it turns empty when the view is freed; a raw pointer could
    // not be asked that.
    const engine::ObjectRef<engine::SubViewport> old_view = weapon->_scope_viewport;
    ASSERT_TRUE(old_view);

    // The checks that follow run without a frame in between, so the old view must be gone and the
    // new one built when the call returns.
    ASSERT_TRUE(weapon->apply_attachments_live({{"muzzle", "muzzle_compensator_01"}}));
    EXPECT_TRUE(log.contains("SCOPE: deaktiviert (Render-Pass gestoppt)"));
    EXPECT_FALSE(old_view) << "the torn-down view is gone, not dangling";
    EXPECT_EQ(count_children_named(weapon, WeaponScope::NODE_VIEW), 1);
    EXPECT_EQ(count_children_named(weapon, WeaponScope::NODE_IMAGE), 1);
    EXPECT_EQ(count_children_named(weapon, WeaponScope::NODE_RETICLE), 1);
    EXPECT_EQ(count_children_named(weapon, WeaponScope::NODE_LABEL), 1);
    ASSERT_TRUE(scope->is_built());
    EXPECT_EQ(weapon->_scope_viewport.get(), scope->viewport());
    EXPECT_EQ(scope->zoom_index(), 2);
    EXPECT_NEAR(scope->camera()->fov(), 5.0, 1e-9);
    EXPECT_EQ(scope->zoom_label()->text(), "20x");
    // The rebuild leaves the scope off; it takes frames with the eye in the zone to switch it on
    // again.
    frames(3);
    EXPECT_TRUE(weapon->_scope_active) << "the eye is still at the new eye point";

    // A reflex sight instead of the scope: no view at all.
    ASSERT_TRUE(weapon->apply_attachments_live({{"sight", "sight_collimator"}}));
    EXPECT_FALSE(scope->is_built());
    EXPECT_FALSE(weapon->_scope_viewport);
    EXPECT_FALSE(weapon->_scope_active);
    EXPECT_EQ(count_children_named(weapon, WeaponScope::NODE_VIEW), 0);
    EXPECT_EQ(count_children_named(weapon, WeaponScope::NODE_IMAGE), 0);
    // The head has not moved, so this shows that a weapon without a scope does not switch on
    // however near the eye is.
    frames(3);
    EXPECT_FALSE(weapon->_scope_active);
}

TEST_F(WeaponScopeTest, OverlayWeaponKeepsItsViewAndHidesTheNewParts)
{
    M40Weapon* weapon = rifle();
    WeaponScope* scope = weapon->scope_view();
    // The raw pointer is enough here, as the point is that the same view object stays in use.
    engine::SubViewport* view = scope->viewport();
    ASSERT_TRUE(weapon->apply_attachments_live(
        {{"muzzle", "muzzle_suppressor_01"}, {"bar_bottom", "foregrip_vertical_01"}}));
    ASSERT_NE(weapon->find_child(WeaponNode::NODE_OVERLAY), nullptr);
    EXPECT_EQ(scope->viewport(), view) << "untouched";
    EXPECT_EQ(weapon->_scope_viewport.get(), view);
    int overlay_meshes = 0;
    // The added parts must carry the weapon's layer too, or a suppressor would show up in the
    // scope picture.
    each_geometry(weapon->find_child(WeaponNode::NODE_OVERLAY), [&](engine::GeometryInstance3D* g) {
        ++overlay_meshes;
        EXPECT_EQ(g->layers(), WeaponNode::WEAPON_RENDER_LAYER_BIT) << g->name();
    });
    EXPECT_GT(overlay_meshes, 0);
}

TEST_F(WeaponScopeTest, FreedWeaponLeavesNoViewBehind)
{
    M40Weapon* weapon = rifle();
    const engine::ObjectRef<engine::SubViewport> view = weapon->_scope_viewport;
    // The reference must be filled first, otherwise the final check would pass on one that was
    // never set.
    ASSERT_TRUE(view);
    weapon->queue_free();
    frames(1);
    EXPECT_FALSE(view);
}

TEST_F(WeaponScopeTest, CameraDropsTheScaleOfTheEyeMarker)
{
    // An eye marker that carries a model's scale (and a small turn): the camera takes its position and
    // rotation, never the scale.
    auto made = std::make_unique<WeaponNode>("Bare");
    // Taken before `made` is moved into the scene; afterwards the unique_ptr is empty and this is
    // the way to reach the weapon.
    WeaponNode* weapon = made.get();
    weapon->create_child<engine::Node3D>(WeaponNode::MARKER_MUZZLE)->set_position({0, 0, -0.8});
    weapon->create_child<engine::Node3D>(WeaponNode::MARKER_GRIP_REAR)->set_position({0, -0.05, 0.1});
    auto* lens = weapon->create_child<engine::MeshInstance3D>(WeaponScope::NODE_LENS);
    lens->set_mesh(std::make_shared<engine::QuadMesh>(engine::Vector2{0.03, 0.03}));
    lens->set_position({0, 0.1, -0.05});
    auto* eye = weapon->create_child<engine::Node3D>(WeaponNode::MARKER_SCOPE_EYE);
    // 0.01 rad is about 0.57°, small but far above the tolerance used on the camera's axis below.
    const Basis turn = Basis::from_euler({0.0, 0.01, 0.0});
    eye->set_transform({turn.scaled({2.5, 2.5, 2.5}), {0, 0.1, 0.1}});
    made->set_position({0.0, 1.0, -1.0});
    scene->add_child(std::move(made));
    frames(1);
    hold(weapon);
    ASSERT_NE(weapon->scope_view(), nullptr);
    head_at(eye->global_position());
    frames(3);
    ASSERT_TRUE(weapon->_scope_active);
    const Basis cam = weapon->scope_view()->camera()->global_basis();
    for (const Vector3& axis : {cam.x, cam.y, cam.z})
    {
        // With the marker's scale carried over, the length would be 2.5.
        EXPECT_NEAR(axis.length(), 1.0, 1e-9);
    }
    // The bound allows about 0.00005 rad. A camera that ignored the marker's turn would give cos
    // 0.01, about 0.99995, and fail. The comparison holds because the hand, and so the weapon, is
    // not turned.
    EXPECT_GT(cam.z.dot(turn.z), 1.0 - 1e-9);
    EXPECT_LT((weapon->scope_view()->camera()->global_position() - eye->global_position()).length(), 1e-9);
}

TEST_F(WeaponScopeTest, MissingLensWarnsAndBuildsNothing)
{
    engine::test::LogCapture log;
    auto* weapon = scene->create_child<WeaponNode>("NoLens");
    // The muzzle and the eye marker are present and the lens is left out, so the warning below
    // comes from that one gap.
    weapon->create_child<engine::Node3D>(WeaponNode::MARKER_MUZZLE)->set_position({0, 0, -0.8});
    weapon->create_child<engine::Node3D>(WeaponNode::MARKER_SCOPE_EYE)->set_position({0, 0.1, 0.1});
    frames(1);
    // Exactly one warning: the missing part is reported once and not again from frame to frame.
    EXPECT_EQ(log.count("WeaponNode: Scope-Lens/ScopeEye fehlt — kein Scope-View"), 1U);
    EXPECT_EQ(weapon->find_child(WeaponScope::NODE_VIEW), nullptr);
    EXPECT_EQ(weapon->find_child(WeaponScope::NODE_RETICLE), nullptr);
    EXPECT_FALSE(weapon->_scope_viewport);
    head_at(weapon->find_child<engine::Node3D>(WeaponNode::MARKER_SCOPE_EYE)->global_position());
    frames(3);
    EXPECT_FALSE(weapon->_scope_active);
}

}  // namespace
}  // namespace game::test
