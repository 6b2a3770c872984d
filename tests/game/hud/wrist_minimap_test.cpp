// Tests for WristMinimap: the show test with its hysteresis, the scope test, the mounts, fading and
// rendering on the virtual clock, blocking reasons and the wrist setting.
#include "game/hud/wrist_minimap.h"

#include "engine/core/engine_context.h"
#include "engine/math/basis.h"
#include "engine/scene/geometry_instance_3d.h"
#include "engine/ui/ui_viewport.h"
#include "game/hud/minimap.h"
#include "game/match/match_state.h"
#include "game/player/local_store.h"
#include "game/player/settings.h"
#include "game/player/wrist_menu_control.h"
#include "game/weapons/weapon_node.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tree_harness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace game {
namespace {

using engine::Basis;
using engine::Transform3D;
using engine::Vector3;
using W = WristMinimap;

// Tests when the wrist minimap is shown, where it is mounted and how often it renders. The first
// tests call the static geometry rules directly with vectors turned by known angles. The fixture
// tests then build a rig of camera, hands and menu, advance a virtual clock and watch the display
// fade, redraw and give its reason for staying hidden. The rig's match phase, scope, menu and
// camera are shared inputs of one decision, so a test changes them one after another and steps the
// clock before reading the shown state. The last test moves the minimap between hands through the
// stored setting.
double rad(double deg)
{
    return deg * std::numbers::pi / 180.0;
}

// Turns about the vertical axis, so an angle in a test table is the angle between the result and
// the starting vector. For example, 0, 0, 1 turned by 90 degrees becomes 1, 0, 0.
Vector3 turned(const Vector3& v, double deg)
{
    return Basis::from_axis_angle({0, 1, 0}, rad(deg)).xform(v);
}

TEST(WristMinimapTest, ShowTestHysteresis)
{
    // The display 0.4 m ahead of the eye, its normal toward the eye.
    const Vector3 display{0, 0, -0.4};
    const Vector3 eye{0, 0, 0};
    struct Case
    {
        double palm_deg;
        double gaze_deg;
        bool was_shown;
        bool shown;
    };
    // Showing needs smaller angles than staying shown, so a hand held near the limit does not
    // flicker. A palm angle of 39 is enough to appear and 45 is not, yet 45 and 49 keep a visible
    // display and 55 hides it. For the gaze, 24 appears, 28 and 31 merely keep it, and 35 hides
    // it.
    const Case cases[] = {
        {0, 0, false, true},  {180, 0, false, false}, {0, 60, false, false}, {45, 0, false, false},
        {45, 0, true, true},  {55, 0, true, false},   {0, 28, false, false}, {0, 28, true, true},
        {0, 35, true, false}, {39, 24, false, true},  {49, 31, true, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.palm_deg << "° " << c.gaze_deg << "° was " << c.was_shown);
        EXPECT_EQ(W::should_show(turned({0, 0, 1}, c.palm_deg), display, eye, turned({0, 0, -1}, c.gaze_deg),
                                 c.was_shown),
                  c.shown);
    }
    // With the display exactly at the eye there is no direction from one to the other to measure.
    // The answer must be no, even for a display that was shown before.
    EXPECT_FALSE(W::should_show({0, 0, 1}, eye, eye, {0, 0, -1}, true));
}

TEST(WristMinimapTest, ScopeTest)
{
    const Vector3 fwd{0, 0, -1};
    struct Case
    {
        const char* name;
        bool active;
        bool held;
        double away_deg;
        bool blocks;
    };
    // A scope blocks when it is active, held and roughly in line with the view, and each row
    // breaks at most one of these. The 19 and 21 degree rows enclose the angle limit.
    const Case cases[] = {
        {"aimed", true, true, 0, true},
        {"19° off", true, true, 19, true},
        {"21° off", true, true, 21, false},
        {"not held", true, false, 0, false},
        {"scope inactive", false, true, 0, false},
        {"pointing away", true, true, 90, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(W::scope_blocks(c.active, c.held, turned(fwd, c.away_deg), fwd), c.blocks);
    }
}

TEST(WristMinimapTest, MountsAreMirrorImagesBehindTheGrip)
{
    const Transform3D left = W::mount_transform("left");
    const Transform3D right = W::mount_transform("right");
    EXPECT_EQ(left.basis.z, (Vector3{1, 0, 0}));
    EXPECT_EQ(right.basis.z, (Vector3{-1, 0, 0}));
    // Any name other than "right" gives the left mount, so an unknown setting still yields a
    // usable place.
    EXPECT_EQ(W::mount_transform("anything"), left);
    for (const Transform3D& t : {left, right})
    {
        // A determinant of 1 means a pure rotation. Mirroring the left mount by flipping its z
        // axis alone would give -1 and show the map reversed, so the x axis has to flip along with
        // it.
        EXPECT_NEAR(t.basis.determinant(), 1.0, 1e-12);
        EXPECT_EQ(t.basis.y, (Vector3{0, 1, 0}));
        // Forward is -Z, so a positive z puts the display behind the grip, toward the forearm.
        EXPECT_GT(t.origin.z, 0.0);
    }
    EXPECT_EQ(left.origin.x, -right.origin.x);
    EXPECT_EQ(left.origin, W::MOUNT_OFFSET);
}

// A bare menu that is a tree node and a menu control at once, as the minimap setup expects. Tests
// flip its open flag directly, and its context is fixed.
class Menu : public engine::Node, public WristMenuControl
{
public:
    Menu()
        : engine::Node(NODE_NAME)
    {
    }
    bool open = false;
    [[nodiscard]] bool is_open() const override { return open; }
    void set_open(bool o) override { open = o; }
    [[nodiscard]] std::string menu_context() const override { return "match"; }
    void set_menu_context(std::string_view) override {}
};

/// A rig whose left wrist display sits 0.4 m before the eye, facing it.
class WristFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        state = static_cast<MatchState*>(harness.tree().add_service(std::make_unique<MatchState>()));
        // Other phases can block the display, so the rig starts in the one where nothing but the
        // geometry decides.
        state->phase = Phase::ACTIVE;
        auto* origin = harness.root()->create_child<engine::Node3D>("XROrigin3D");
        cam = origin->create_child<engine::Node3D>("XRCamera3D");
        cam->set_position({0, 1.6, 0});
        left = origin->create_child<engine::Node3D>("LeftHand");
        right = origin->create_child<engine::Node3D>("RightHand");
        Transform3D display;
        display.origin = {0, 1.6, -0.4};
        // The display's world transform is the hand's transform times the mount. Solving for the
        // hand gives the wanted display times the inverse mount, so the rig stays right if the
        // mount offset changes.
        left->set_transform(display * W::mount_transform("left").affine_inverse());
        right->set_position({0.3, 1.0, 0});
        menu = left->create_child<Menu>("WristMenu");
        wrist = new WristMinimap();  // the hand takes it over in setup
        wrist->setup(cam, left, right, menu);
    }
    // Counts what the minimap's own viewport has drawn. Tests compare differences, since the
    // fade-in has already rendered something.
    uint64_t renders() const { return wrist->viewport()->render_count(); }

    engine::test::TreeHarness harness;
    MatchState* state = nullptr;
    engine::Node3D* cam = nullptr;
    engine::Node3D* left = nullptr;
    engine::Node3D* right = nullptr;
    Menu* menu = nullptr;
    WristMinimap* wrist = nullptr;
};

TEST_F(WristFixture, FadesInRendersTenTimesASecondAndStopsWhenHidden)
{
    EXPECT_EQ(wrist->parent(), left);
    EXPECT_EQ(wrist->hand_side, "left");
    EXPECT_FALSE(wrist->display()->is_visible());
    // One single step of 0.2 s, not many small ones. It must both decide to show and start the
    // fade.
    harness.step_once(0.2);
    EXPECT_TRUE(wrist->is_shown());
    EXPECT_TRUE(wrist->display()->is_visible());
    EXPECT_TRUE(wrist->is_rendering());
    // A long step must not carry the scale beyond full size; the small allowance is for rounding.
    EXPECT_LE(wrist->display()->scale().x, 1.0 + 1e-9);
    harness.step_once(0.2);
    EXPECT_NEAR(wrist->display()->scale().x, 1.0, 1e-9);
    // Shown: one render per 0.1 s redraw.
    const uint64_t before = renders();
    // At one redraw per 0.1 s, 1.0 s gives exactly 10, however many steps the clock is cut into.
    harness.step(1.0);
    EXPECT_EQ(renders() - before, 10U);

    // Turning away: fading out, then hidden without renders.
    cam->set_basis(Basis::from_axis_angle({0, 1, 0}, rad(90)));
    // 0.05 s is shorter than the fade. The decision has changed already, but the display is still
    // visible while it shrinks.
    harness.step_once(0.05);
    EXPECT_FALSE(wrist->is_shown());
    EXPECT_TRUE(wrist->display()->is_visible());
    harness.step_once(0.2);
    EXPECT_FALSE(wrist->display()->is_visible());
    EXPECT_FALSE(wrist->is_rendering());
    const uint64_t hidden = renders();
    // Five steps of 0.1 s would each be due for a redraw if the hidden viewport were still
    // running.
    for (int i = 0; i < 5; ++i)
    {
        harness.step_once(0.1);
    }
    EXPECT_EQ(renders(), hidden);
}

TEST_F(WristFixture, BlockingReasons)
{
    harness.step_once(0.2);
    ASSERT_TRUE(wrist->is_shown());
    // A scope that no hand holds does not hide it.
    auto* weapon = harness.root()->create_child<WeaponNode>("Rifle");
    // The scope is active but the weapon has no trigger hand yet, so it might as well be lying on
    // the ground.
    weapon->_scope_active = true;
    weapon->set_position({0, 1.6, 0});
    harness.step_once(0.2);
    EXPECT_TRUE(wrist->is_shown());
    // Held and pointing 90° away: still shown; aligned with the view: hidden.
    weapon->_trigger_hand = engine::ObjectRef<engine::Node3D>(right);
    weapon->set_basis(Basis::from_axis_angle({0, 1, 0}, rad(90)));
    harness.step_once(0.2);
    EXPECT_TRUE(wrist->is_shown());
    // The identity basis points along -Z, which is the way the camera looks, so the angle drops to
    // zero.
    weapon->set_basis(Basis{});
    harness.step_once(0.2);
    EXPECT_FALSE(wrist->is_shown());
    EXPECT_EQ(wrist->blocking_reason(), "Zielfernrohr");
    weapon->queue_free();
    // Removal is queued, so a frame has to pass before the weapon is gone and the next step can
    // decide without it.
    harness.step_frames(1);
    harness.step_once(0.2);
    EXPECT_TRUE(wrist->is_shown());

    // The reason is worked out when asked for, so no step is needed between changing an input and
    // reading it.
    menu->open = true;
    EXPECT_EQ(wrist->blocking_reason(), "Menü");
    menu->open = false;
    state->phase = Phase::DEATH_WAIT;
    EXPECT_EQ(wrist->blocking_reason(), "Phase");
    // The value 1 lets the display count as active although the phase is still DEATH_WAIT. With 0
    // the phase blocks again.
    wrist->active_override = 1;
    EXPECT_EQ(wrist->blocking_reason(), "");
    wrist->active_override = 0;
    EXPECT_EQ(wrist->blocking_reason(), "Phase");
    harness.step(0.5);
    EXPECT_FALSE(wrist->is_shown());
    EXPECT_FALSE(wrist->display()->is_visible());
    cam->queue_free();
    harness.step_frames(1);
    // The phase still blocks at this point, so this answer also shows that a missing camera is
    // reported ahead of it. The minimap itself survives because it hangs on the hand.
    EXPECT_EQ(wrist->blocking_reason(), "keine Kamera");
}

TEST(WristMinimapSettingTest, FollowsTheWristSetting)
{
    engine::test::TempDir dir;
    auto context = std::make_shared<engine::EngineContext>();
    // Settings are written to a temporary directory, so the test neither reads nor changes those
    // of the user running it. The context must be in the tree before the service is added.
    context->paths.set_user_data_dir(dir.path());
    engine::test::TreeHarness harness;
    harness.tree().set_context(context);
    auto* settings = static_cast<Settings*>(harness.tree().add_service(std::make_unique<Settings>()));
    auto* origin = harness.root()->create_child<engine::Node3D>("XROrigin3D");
    auto* cam = origin->create_child<engine::Node3D>("XRCamera3D");
    auto* left = origin->create_child<engine::Node3D>("LeftHand");
    auto* right = origin->create_child<engine::Node3D>("RightHand");
    auto* wrist = new WristMinimap();
    wrist->setup(cam, left, right);
    EXPECT_EQ(wrist->hand_side, "left");
    EXPECT_EQ(wrist->parent(), left);
    // The change takes effect within the call, with no step of the clock: the node moves to the
    // other hand and takes that hand's mount.
    settings->set_value(W::SETTING_KEY, "right");
    EXPECT_EQ(wrist->hand_side, "right");
    EXPECT_EQ(wrist->parent(), right);
    EXPECT_EQ(wrist->transform(), W::mount_transform("right"));
    EXPECT_EQ(settings->get_value(W::SETTING_KEY).as_string(), "right");
    wrist->set_hand("left");
    EXPECT_EQ(wrist->parent(), left);
    // This state belongs to the class, not to the tree, and would otherwise carry over into later
    // tests.
    LocalStore::reset_class_state();
}

}  // namespace
}  // namespace game
