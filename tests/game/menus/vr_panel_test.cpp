// Tests for the 3D panel (quad, body, pixel mapping, trigger edges), the flow's placement and its pointer on
// the simulated right controller, up to a first run completed with the laser alone.
#include "engine/math/basis.h"
#include "engine/physics/collision_object.h"
#include "engine/physics/collision_shape.h"
#include "engine/render/material.h"
#include "engine/render/primitive_mesh.h"
#include "engine/render/texture.h"
#include "engine/scene/geometry_instance_3d.h"
#include "tests/game/menus/first_run_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace game::test {
namespace {

using engine::Vector2;
using engine::Vector3;

// Compares each component with an absolute tolerance. A NaN in either vector fails the check,
// since no comparison with NaN holds. Failures are reported at these lines and not at the caller,
// which is why the table tests add a trace with the case name.
void expect_near(const Vector3& a, const Vector3& b, double eps = 1e-9)
{
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

/// What the page received, as a short text per event: "move 800,500", "press 800,500", "release 0,0".
struct EventLog
{
    std::vector<std::string> lines;
    // The callback keeps a pointer to this log, so the log must stay at its address for as long as
    // the page can receive events; a copy would not receive the lines. Events other than mouse
    // motion and mouse buttons leave no line.
    void attach(engine::Control& page)
    {
        page.set_gui_input_callback([this](const engine::InputEvent& e) {
            // Rounding to whole pixels hides floating-point residue: 899.9999999 is logged as 900,
            // where a plain cast would give 899.
            const std::string at = std::to_string(static_cast<int>(std::lround(e.position.x))) + "," +
                                   std::to_string(static_cast<int>(std::lround(e.position.y)));
            if (e.type == engine::InputEventType::MOUSE_MOTION)
            {
                lines.push_back("move " + at);
            }
            else if (e.type == engine::InputEventType::MOUSE_BUTTON)
            {
                lines.push_back(std::string(e.pressed ? "press " : "release ") + at);
            }
        });
    }
};

// Puts a bare panel into the tree, without the first-run flow, and records what its page receives.
// Tests feed hits straight into the panel, so no controller or ray takes part.
class VRPanelTest : public FirstRunFixture
{
public:
    void SetUp() override
    {
        FirstRunFixture::SetUp();
        panel = harness.root()->create_child<VRPanel3D>(VRPanel3D::NODE_NAME);
        // The panel takes the page over through the unique_ptr; the pointer kept here only borrows
        // it.
        page = panel->mount_ui(std::make_unique<engine::Control>("Page"));
        events.attach(*page);
    }
    VRPanel3D* panel = nullptr;
    engine::Control* page = nullptr;
    EventLog events;
};

TEST_F(VRPanelTest, ItIsAnOpaquePageOnAQuadWithABody)
{
    engine::UiViewport* viewport = panel->viewport();
    // 1600 x 1000 pixels on the 1.6 x 1.0 quad checked below make 1000 pixels per unit in both
    // directions, so the page is not stretched. The hit tests further down rely on that scale.
    EXPECT_EQ(viewport->size(), (engine::Vector2i{1600, 1000}));
    EXPECT_FALSE(viewport->transparent_background());
    EXPECT_EQ(viewport->update_mode(), engine::UpdateMode::ALWAYS);
    EXPECT_EQ(panel->ui_root(), page);
    EXPECT_EQ(page->parent(), viewport);
    // Runs the layout now, so the page's size can be read without stepping a frame. The page is
    // expected to fill the whole viewport.
    viewport->layout_now();
    EXPECT_EQ(page->size(), (Vector2{1600.0, 1000.0}));

    engine::MeshInstance3D* quad = panel->quad();
    expect_near(quad->position(), {0.0, 0.0, -0.6});
    auto* mesh = dynamic_cast<engine::QuadMesh*>(quad->mesh().get());
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->size(), (Vector2{1.6, 1.0}));
    auto* material = dynamic_cast<engine::StandardMaterial3D*>(quad->material_override().get());
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(material->shading_mode, engine::StandardMaterial3D::ShadingMode::UNSHADED);
    EXPECT_EQ(material->texture_filter, engine::StandardMaterial3D::TextureFilter::LINEAR_WITH_MIPMAPS);
    EXPECT_FALSE(material->receive_shadows);
    EXPECT_EQ(quad->cast_shadow(), engine::GeometryInstance3D::ShadowCasting::OFF);
    // The quad shows the viewport's own texture object, not a copy, so a redrawn page appears
    // without the material being touched.
    EXPECT_EQ(material->albedo_texture, viewport->get_texture());

    engine::StaticBody* body = panel->body();
    EXPECT_EQ(body->collision_layer(), 1u);
    auto* shape = body->find_child<engine::CollisionShape>("CollisionShape");
    ASSERT_NE(shape, nullptr);
    expect_near(shape->shape().size, {1.6, 1.0, 0.02});

    // A picture with its mip chain after the render stage; an unchanged page is not drawn again.
    harness.step_frames(1);
    EXPECT_EQ(viewport->render_count(), 1u);
    EXPECT_TRUE(viewport->get_texture()->has_mipmaps());
    // Five more frames leave the count at 1 although the update mode is ALWAYS: that mode alone
    // does not force a redraw.
    harness.step_frames(5);
    EXPECT_EQ(viewport->render_count(), 1u);
}

TEST_F(VRPanelTest, HitsMapToPixelsAndSamplesOffTheQuadAreIgnored)
{
    struct Case
    {
        const char* name;
        Vector3 hit;
        bool on_quad;
        Vector2 pixel;
    };
    // The panel's x runs from -0.8 to 0.8 and y from 0.5 down to -0.5, while pixels start at the
    // top left, so y is flipped. For depth_ignored this gives (0.4 + 0.8) * 1000 = 1200 and (0.5 -
    // 0.25) * 1000 = 250; its z differs from the quad's and plays no part. Both corners count as
    // on the quad, so the edges are inclusive.
    const Case cases[] = {
        {"centre", {0.0, 0.0, -0.6}, true, {800.0, 500.0}},
        {"top_left_corner", {-0.8, 0.5, -0.6}, true, {0.0, 0.0}},
        {"bottom_right_corner", {0.8, -0.5, -0.6}, true, {1600.0, 1000.0}},
        {"depth_ignored", {0.4, 0.25, -0.59}, true, {1200.0, 250.0}},
        {"right_of_it", {0.81, 0.0, -0.6}, false, {}},
        {"below_it", {0.0, -0.51, -0.6}, false, {}},
        {"not_finite", {std::nan(""), 0.0, -0.6}, false, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // No expected pixel is negative, so a call that returned true without writing its result
        // would be caught.
        Vector2 pixel{-1.0, -1.0};
        EXPECT_EQ(panel->pixel_at(c.hit, pixel), c.on_quad);
        if (c.on_quad)
        {
            EXPECT_NEAR(pixel.x, c.pixel.x, 1e-9);
            EXPECT_NEAR(pixel.y, c.pixel.y, 1e-9);
            // The way back from pixel to point must agree with the way in. Its depth is the quad's
            // -0.6 even where the hit had another one.
            expect_near(panel->local_point_of_pixel(c.pixel), {c.hit.x, c.hit.y, -0.6});
        }
    }

    // With the trigger up, a sample on the quad gives a motion and nothing else.
    panel->set_pointer_hit({0.0, 0.0, -0.6}, false);
    panel->set_pointer_hit({-0.8, 0.5, -0.6}, false);
    EXPECT_EQ(events.lines, (std::vector<std::string>{"move 800,500", "move 0,0"}));

    // Off the quad: no event, and the trigger state stays as it was in both directions.
    events.lines.clear();
    // Four samples, of which two miss the quad: x = 0.9 is beyond 0.8 and y = 0.7 beyond 0.5. The
    // first miss must not release the held trigger, the second must not press it, and neither
    // leaves a line in the log.
    panel->set_pointer_hit({0.0, 0.0, -0.6}, true);
    ASSERT_TRUE(panel->trigger_pressed());
    panel->set_pointer_hit({0.9, 0.0, -0.6}, false);
    EXPECT_TRUE(panel->trigger_pressed());
    panel->set_pointer_hit({0.0, 0.0, -0.6}, false);
    EXPECT_FALSE(panel->trigger_pressed());
    panel->set_pointer_hit({0.0, 0.7, -0.6}, true);
    EXPECT_FALSE(panel->trigger_pressed());
    EXPECT_EQ(events.lines,
              (std::vector<std::string>{"move 800,500", "press 800,500", "move 800,500", "release 800,500"}));
}

TEST_F(VRPanelTest, AHeldTriggerIsOnePressThenMotionsThenOneRelease)
{
    // Each sample gives a motion first, and a button event follows only where the trigger differs
    // from the sample before. Six samples therefore make six motions, one press and one release,
    // eight lines in all. The pixel is 800 + 1000 * x, so the press at x = 0.1 is logged at 900
    // and the release at x = 0.4 at 1200.
    const std::vector<std::pair<Vector3, bool>> samples = {
        {{0.0, 0.0, -0.6}, false}, {{0.1, 0.0, -0.6}, true},  {{0.2, 0.0, -0.6}, true},
        {{0.3, 0.0, -0.6}, true},  {{0.4, 0.0, -0.6}, false}, {{0.4, 0.0, -0.6}, false},
    };
    for (const auto& [hit, trigger] : samples)
    {
        panel->set_pointer_hit(hit, trigger);
    }
    EXPECT_EQ(events.lines, (std::vector<std::string>{"move 800,500", "move 900,500", "press 900,500",
                                                      "move 1000,500", "move 1100,500", "move 1200,500",
                                                      "release 1200,500", "move 1200,500"}));
}

// --- Placement ---

using FirstRunPlacementTest = FirstRunFixture;

// No rig is loaded here, so there is neither a camera to stand before nor a right hand to carry a
// pointer.
TEST_F(FirstRunPlacementTest, WithoutACameraTheFlowStandsAtItsFallback)
{
    FirstRunFlow* flow = add_flow();
    expect_near(flow->global_position(), {0.0, 1.4, -1.0});
    expect_near(flow->global_basis().z, {0.0, 0.0, 1.0});
    // The quad hangs 0.6 before the flow's origin, which puts it at -1.0 - 0.6 = -1.6.
    expect_near(flow->panel()->quad()->global_position(), {0.0, 1.4, -1.6});
    EXPECT_EQ(flow->pointer(), nullptr);
}

TEST_F(FirstRunPlacementTest, TheFlowStandsBeforeTheFirstCameraOnceAndFacesThePlayer)
{
    struct Case
    {
        const char* name;
        double yaw;
        double pitch;
        Vector3 forward;  ///< the horizontal view direction expected
    };
    // The arc cosine of 0 is half of pi, a quarter turn in radians.
    const double quarter = std::acos(0.0);
    // Only the yaw of the head may count; pitch must neither tilt the panel nor shift it up or
    // down. Looking straight down leaves no horizontal view direction at all, and the expected
    // result is then -Z, not the direction the yaw of a quarter turn would give.
    const Case cases[] = {
        {"ahead", 0.0, 0.0, {0.0, 0.0, -1.0}},
        {"turned_left_looking_down", quarter, -0.5, {-1.0, 0.0, 0.0}},
        {"turned_back_looking_up", 2.0 * quarter, 0.7, {0.0, 0.0, 1.0}},
        {"straight_down", quarter, -quarter, {0.0, 0.0, -1.0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const engine::Transform3D head{engine::Basis::from_euler({c.pitch, c.yaw, 0.0}), {0.3, 1.7, 0.2}};
        const engine::Transform3D placed = FirstRunFlow::placement_for(head);
        // For the head turned left this is (0.3, 1.7, 0.2) moved by 1.0 along -X and 0.05 down, so
        // (-0.7, 1.65, 0.2).
        expect_near(placed.origin, head.origin + c.forward * 1.0 + Vector3{0.0, -0.05, 0.0}, 1e-9);
        expect_near(-placed.basis.z, c.forward, 1e-9);
        // The up axis stays vertical in all cases, so the page never leans with the head.
        expect_near(placed.basis.y, {0.0, 1.0, 0.0}, 1e-9);
    }

    // In a scene: the quad stands 1.6 m ahead of the eyes, 0.05 m below, facing the player, and stays.
    const engine::Transform3D head{engine::Basis::from_euler({-0.3, quarter, 0.0}), {0.0, 1.7, 0.0}};
    // The rig with its head pose has to be there before the flow is added, because the flow takes
    // its place from the first camera it finds.
    load_rig(head);
    FirstRunFlow* flow = add_flow();
    engine::MeshInstance3D* quad = flow->panel()->quad();
    expect_near(quad->global_position(), {-1.6, 1.65, 0.0}, 1e-9);
    expect_near(quad->global_basis().z, {1.0, 0.0, 0.0}, 1e-9);
    // The head moves and turns after the placement. Three frames later the quad must still be
    // where it was: the placement happens once and does not follow the player.
    sim->set_head_transform({engine::Basis{}, {2.0, 1.2, 2.0}});
    harness.step_frames(3);
    expect_near(quad->global_position(), {-1.6, 1.65, 0.0}, 1e-9);
}

// --- Pointer ---

class FirstRunPointerTest : public FirstRunFixture
{
public:
    // The pointer hangs on the right hand, so the rig must be loaded before a test adds its flow.
    void SetUp() override
    {
        FirstRunFixture::SetUp();
        load_rig();
    }
    /// Aims the right controller (from a point at the player's hip) at the centre of a page element, in the
    /// next frame.
    void aim_at(FirstRunFlow* flow, std::string_view name, const Vector3& from = {0.25, 1.2, -0.1})
    {
        VRPanel3D* panel = flow->panel();
        const Vector3 target =
            panel->global_transform().xform(panel->local_point_of_pixel(centre_of(flow, name)));
        aim(from, target);
    }
    void aim(const Vector3& from, const Vector3& target)
    {
        // The pose looks along the difference of the two points, so they must not coincide. It
        // takes effect with the next stepped frame.
        sim->set_pose("right_hand", "aim", {engine::Basis::looking_at(target - from), from}, true);
    }
    void trigger(bool down) { sim->set_button("right_hand", "trigger_click", down); }
    /// Aims at the element and clicks it with the trigger, a frame for each step.
    void laser_click(FirstRunFlow* flow, std::string_view name)
    {
        aim_at(flow, name);
        harness.step_frames(1);
        trigger(true);
        harness.step_frames(1);
        trigger(false);
        harness.step_frames(1);
    }
};

TEST_F(FirstRunPointerTest, ThePointerHangsOnTheRightHandAndShowsWhileAPageShows)
{
    FirstRunFlow* flow = add_flow();
    PanelPointer* pointer = flow->pointer();
    ASSERT_NE(pointer, nullptr);
    EXPECT_EQ(pointer->parent(), right_hand());
    EXPECT_EQ(pointer->name(), "FirstRunPointer");
    EXPECT_EQ(flow->panel()->body()->collision_layer(), 1u);

    // The laser already points at the quad, but no page is shown yet, so it must be neither
    // visible nor hovering. That the same aim hovers after start_flow shows that the page makes
    // the difference.
    aim({0.0, 1.6, 0.0}, {0.0, 1.65, -1.6});
    harness.step_frames(2);
    EXPECT_FALSE(pointer->is_active());
    EXPECT_FALSE(pointer->laser()->is_visible());
    EXPECT_FALSE(pointer->is_hovering());

    flow->start_flow();
    harness.step_frames(1);
    EXPECT_TRUE(pointer->is_active());
    EXPECT_TRUE(pointer->laser()->is_visible());
    EXPECT_TRUE(pointer->is_hovering());
    // The straight distance is the root of 1.6² + 0.05², about 1.601. The tolerance of 0.02 leaves
    // room for the thickness of the body that the ray meets.
    EXPECT_NEAR(pointer->laser_length(), 1.6, 0.02);

    // Aimed away: a laser of full length that meets nothing.
    aim({0.0, 1.6, 0.0}, {0.0, 1.6, 5.0});
    harness.step_frames(1);
    EXPECT_FALSE(pointer->is_hovering());
    EXPECT_TRUE(pointer->laser()->is_visible());
    EXPECT_NEAR(pointer->laser_length(), 3.0, 1e-9);
    // The laser's origin is its middle: at a length of 3.0 it sits 1.5 ahead of the pointer and
    // reaches from the hand to the far end.
    expect_near(pointer->laser()->position(), {0.0, 0.0, -1.5});

    // Freed with the flow.
    engine::ObjectRef<PanelPointer> pointer_ref(pointer);
    // The pointer is a child of the hand, not of the flow, so it does not go with the flow's
    // subtree by itself. Freeing is deferred, hence the frames; afterwards only the reference may
    // be asked, as the raw pointer dangles.
    flow->queue_free();
    harness.step_frames(2);
    EXPECT_FALSE(pointer_ref);
    EXPECT_EQ(right_hand()->find_child(FirstRunFlow::NODE_POINTER), nullptr);
}

// The page changes on release, not on press: it still reads "welcome" while the trigger is down,
// and "nickname" in the frame after it goes up.
TEST_F(FirstRunPointerTest, OneTriggerPressOnLosGehtsShowsTheNicknamePage)
{
    FirstRunFlow* flow = add_flow();
    flow->start_flow();
    aim_at(flow, "Start");
    harness.step_frames(1);
    ASSERT_TRUE(flow->pointer()->is_hovering());
    auto* start = dynamic_cast<engine::Button*>(flow->element("Start"));
    EXPECT_EQ(start->draw_mode(), engine::ButtonDrawMode::HOVER);
    EXPECT_EQ(flow->page(), "welcome");
    // A pointer held still moves nothing on the page: the picture is not drawn again.
    harness.step_frames(1);
    // Read one frame after the button took its hover look, so that redraw is already counted and
    // the five frames below must add none.
    const uint64_t renders = flow->panel()->viewport()->render_count();
    harness.step_frames(5);
    EXPECT_EQ(flow->panel()->viewport()->render_count(), renders);

    trigger(true);
    harness.step_frames(1);
    EXPECT_TRUE(flow->panel()->trigger_pressed());
    EXPECT_EQ(flow->page(), "welcome");
    // Held over several steps: still one press.
    harness.step_frames(3);
    trigger(false);
    harness.step_frames(1);
    EXPECT_EQ(flow->page(), "nickname");
}

TEST_F(FirstRunPointerTest, ASimulatedPlayerCompletesTheFirstRunWithTheLaserAlone)
{
    // A stored nickname lets the nickname page be passed with "Next" alone, without typing.
    store_nickname("Spieler_0042");
    Settings* settings = add_settings();
    // Muted beforehand, so that the unmuted state checked after "Grant" must come from that click.
    settings->set_mic_muted(true);
    FirstRunFlow* flow = add_flow();
    // Connected before the flow starts, so an early emission would be counted too and break the
    // expected single one.
    engine::test::SignalRecorder<> finished(flow->finished);
    flow->start_flow();

    laser_click(flow, "Start");
    // Each page is asserted before the next click, because laser_click looks up an element of the
    // page that should now be showing.
    ASSERT_EQ(flow->page(), "nickname");
    laser_click(flow, "Next");
    ASSERT_EQ(flow->page(), "mic");
    laser_click(flow, "Grant");
    ASSERT_EQ(flow->page(), "done");
    EXPECT_FALSE(settings->is_mic_muted());
    laser_click(flow, "Finish");
    EXPECT_EQ(finished.count(), 1u);

    // The result is checked on a reloaded store, separate from the flow's state.
    const LocalStore fresh = reload_store();
    EXPECT_TRUE(fresh.first_run_done);
    EXPECT_EQ(fresh.nickname, "Spieler_0042");
}

}  // namespace
}  // namespace game::test
