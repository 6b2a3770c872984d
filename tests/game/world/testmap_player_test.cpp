// Tests of the test-run walker: walking, steps and their probes, slopes, wading, the camera, the reset,
// settling on the spawn, and the mouse and keyboard input.
#include "game/world/testmap_player.h"

#include "engine/physics/collision_object.h"
#include "engine/physics/collision_shape.h"
#include "engine/physics/physics_shape.h"
#include "engine/scene/camera_3d.h"
#include "engine/ui/input_event.h"
#include "tests/support/tree_harness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace game {
namespace {

using engine::Vector3;

constexpr double INF = std::numeric_limits<double>::infinity();

/// A static box with its centre at `centre`, optionally rotated about z (degrees).
void add_box(engine::Node* parent, const Vector3& size, const Vector3& centre, double roll_deg = 0.0)
{
    auto body = std::make_unique<engine::StaticBody>();
    body->set_position(centre);
    body->set_rotation_degrees({0.0, 0.0, roll_deg});
    body->add_child(std::make_unique<engine::CollisionShape>("Shape", engine::PhysicsShape::box(size)));
    parent->add_child(std::move(body));
}

/// A floor whose top is y = 0, wide enough for every walk here.
void add_floor(engine::Node* parent)
{
    add_box(parent, {80.0, 1.0, 80.0}, {0.0, -0.5, 0.0});
}

/// A step whose tread is at `top`, its face at x = `face_x`, `depth` deep along +x (full width in z).
void add_step(engine::Node* parent, double face_x, double depth, double top)
{
    add_box(parent, {depth, top, 6.0}, {face_x + depth * 0.5, top * 0.5, 0.0});
}

class WalkerTest : public ::testing::Test
{
protected:
    /// The walker with its centre at (x, 0.9 + feet, 0), walking along +x when `walk`.
    TestmapPlayer* add_walker(double x = 0.0, double feet = 0.0, bool walk = true)
    {
        auto* p = static_cast<TestmapPlayer*>(root()->add_child(std::make_unique<TestmapPlayer>()));
        p->set_global_position({x, feet + p->half_height(), 0.0});
        if (walk)
        {
            p->auto_move_dir = {1.0, 0.0, 0.0};
        }
        return p;
    }
    engine::Node* root() { return harness.root(); }
    static double feet(const TestmapPlayer* p) { return p->global_position().y - p->half_height(); }

    engine::test::TreeHarness harness;
};

TEST(TestmapPlayerRules, WaterFactorAndCameraTarget)
{
    struct WatCase
    {
        double feet;
        double water;
        double factor;
    };
    for (const WatCase c : {WatCase{0.4, 0.5, 0.5}, WatCase{0.6, 0.5, 1.0}, WatCase{0.5, 0.5, 1.0},
                            WatCase{0.0, INF, 1.0}, WatCase{-5.0, std::nan(""), 1.0}})
    {
        SCOPED_TRACE(testing::Message() << c.feet << " / " << c.water);
        EXPECT_DOUBLE_EQ(TestmapPlayer::wat_faktor(c.feet, c.water), c.factor);
    }
    EXPECT_NEAR(TestmapPlayer::kamera_ziel(0.65, true), 0.37, 1e-12);
    EXPECT_DOUBLE_EQ(TestmapPlayer::kamera_ziel(0.65, false), 0.65);
}

TEST_F(WalkerTest, SetUpGivesCapsuleCameraAndResetPoint)
{
    auto* p = static_cast<TestmapPlayer*>(root()->add_child(std::make_unique<TestmapPlayer>()));
    p->set_global_position({3.0, 4.0, 5.0});
    EXPECT_EQ(p->name(), "TestPlayer");
    EXPECT_EQ(p->reset_point(), Vector3{});  // where it entered, before the scene placed it
    EXPECT_EQ(p->collision_layer(), 1U);
    EXPECT_EQ(p->collision_mask(), 1U);
    engine::Camera3D* cam = p->camera();
    ASSERT_NE(cam, nullptr);
    EXPECT_EQ(cam->name(), "Camera");
    EXPECT_DOUBLE_EQ(cam->position().y, 0.65);
    EXPECT_DOUBLE_EQ(cam->far(), 4000.0);
    EXPECT_TRUE(cam->is_current());
}

TEST_F(WalkerTest, FlatGroundOneSecondCoversAboutSixMetres)
{
    add_floor(root());
    TestmapPlayer* p = add_walker(0.0, 0.0);
    harness.step_frames(60);
    const double x = p->global_position().x;
    EXPECT_GT(x, 4.5);
    EXPECT_NEAR(x, 6.0, 0.5);
    EXPECT_NEAR(feet(p), 0.0, 0.03);
}

TEST_F(WalkerTest, StepsAreClimbedOrRefusedByTheirProbes)
{
    struct Step
    {
        double face_x;
        double depth;
        double top;
    };
    struct Case
    {
        const char* name;
        std::vector<Step> steps;
        double ceiling;      ///< underside height, INF for none
        double end_feet;     ///< where the feet end
        double stop_before;  ///< the walker's centre stays below this x (INF: no bound)
    };
    const Case cases[] = {
        {"cascade_of_three", {{1.0, 0.5, 0.3}, {1.5, 0.5, 0.6}, {2.0, 9.0, 0.9}}, INF, 0.9, INF},
        {"too_tall", {{1.0, 2.0, 0.8}}, INF, 0.0, 1.0 - 0.3},
        {"under_a_high_ceiling", {{1.0, 0.6, 0.3}, {1.6, 9.0, 0.6}}, 2.6, 0.6, INF},
        {"headroom_refuses_the_second", {{1.0, 0.6, 0.3}, {1.6, 9.0, 0.6}}, 2.25, 0.3, 1.6 - 0.3},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        engine::test::TreeHarness h;
        add_floor(h.root());
        for (const Step& s : c.steps)
        {
            add_step(h.root(), s.face_x, s.depth, s.top);
        }
        if (std::isfinite(c.ceiling))
        {
            add_box(h.root(), {80.0, 0.5, 80.0}, {0.0, c.ceiling + 0.25, 0.0});
        }
        auto* p = static_cast<TestmapPlayer*>(h.root()->add_child(std::make_unique<TestmapPlayer>()));
        p->set_global_position({0.0, p->half_height(), 0.0});
        p->auto_move_dir = {1.0, 0.0, 0.0};
        double top_seen = -INF;
        for (int i = 0; i < 75; ++i)
        {
            h.step_frames(1);
            top_seen = std::max(top_seen, p->global_position().y + p->half_height());
        }
        EXPECT_NEAR(feet(p), c.end_feet, 0.05);
        if (std::isfinite(c.stop_before))
        {
            EXPECT_LT(p->global_position().x, c.stop_before + 0.02);
        }
        else
        {
            EXPECT_GT(p->global_position().x, c.steps.back().face_x);
        }
        if (std::isfinite(c.ceiling))
        {
            // The capsule's top never enters the ceiling: 2.4 m on the 0.6 m step, 2.1 m on the 0.3 m one.
            EXPECT_LT(top_seen, c.ceiling + 0.01);
            EXPECT_NEAR(p->global_position().y + p->half_height(), c.end_feet + 1.8, 0.05);
        }
    }
}

TEST_F(WalkerTest, GentleSlopeIsWalkedUpAndASteepOneBlocks)
{
    struct Case
    {
        const char* name;
        double slope_deg;
        bool climbs;
    };
    for (const Case c : {Case{"gentle", 20.0, true}, Case{"steep", 60.0, false}})
    {
        SCOPED_TRACE(c.name);
        engine::test::TreeHarness h;
        add_floor(h.root());
        // A long thin plate tilted about z, its lower edge at x = 1 on the floor.
        const double rad = c.slope_deg * M_PI / 180.0;
        const double len = 8.0;
        add_box(h.root(), {len, 0.1, 6.0}, {1.0 + std::cos(rad) * len * 0.5, std::sin(rad) * len * 0.5, 0.0},
                c.slope_deg);
        auto* p = static_cast<TestmapPlayer*>(h.root()->add_child(std::make_unique<TestmapPlayer>()));
        p->set_global_position({0.0, p->half_height(), 0.0});
        p->auto_move_dir = {1.0, 0.0, 0.0};
        h.step_frames(60);
        if (c.climbs)
        {
            EXPECT_GT(feet(p), 0.5);
            EXPECT_GT(p->global_position().x, 2.5);
        }
        else
        {
            EXPECT_LT(feet(p), 0.5);
        }
    }
}

TEST_F(WalkerTest, WadingHalvesTheSpeedAndLowersTheCamera)
{
    add_floor(root());
    TestmapPlayer* p = add_walker(0.0, 0.0);
    p->wasser_level = 0.5;
    harness.step_frames(60);
    EXPECT_NEAR(p->global_position().x, 3.0, 0.3);
    EXPECT_NEAR(p->camera()->position().y, 0.37, 0.01);
    p->wasser_level = INF;
    harness.step_frames(1);
    // One step of the blend: min(1, 6 / 60) = a tenth of the way back up.
    EXPECT_NEAR(p->camera()->position().y, 0.37 + (0.65 - 0.37) * 0.1, 0.01);
    harness.step_frames(120);
    EXPECT_NEAR(p->camera()->position().y, 0.65, 1e-4);
}

TEST_F(WalkerTest, FallBelowTheKillHeightReturnsToTheResetPointAtRest)
{
    auto* p = static_cast<TestmapPlayer*>(root()->add_child(std::make_unique<TestmapPlayer>()));
    p->set_global_position({0.0, -195.0, 0.0});  // entered at the origin, then placed
    p->velocity = {0.0, -30.0, 0.0};
    bool reset = false;
    for (int i = 0; i < 60 && !reset; ++i)
    {
        harness.step_frames(1);
        reset = p->global_position().y > -1.0;
    }
    ASSERT_TRUE(reset);
    EXPECT_EQ(p->global_position(), Vector3{});
    EXPECT_EQ(p->velocity, Vector3{});
}

TEST_F(WalkerTest, SettleFeetUsesAShortRayFromJustAboveTheCapsule)
{
    add_floor(root());
    // A roof 3 m up over the spawn: a ray from high above would land on it.
    add_box(root(), {4.0, 0.2, 4.0}, {0.0, 3.0, 0.0});
    TestmapPlayer* p = add_walker(0.0, 0.0, false);
    p->set_global_position({0.0, 0.3, 0.0});  // spawn + 0.2 m: 0.3 m above the ground
    ASSERT_TRUE(p->settle_feet());
    EXPECT_NEAR(feet(p), 0.0, 1e-6);
    harness.step_frames(30);
    EXPECT_NEAR(feet(p), 0.0, 0.03);
    EXPECT_TRUE(p->is_on_floor());
}

TEST_F(WalkerTest, KeysMouseAndEscDriveTheWalker)
{
    add_floor(root());
    TestmapPlayer* p = add_walker(0.0, 0.0, false);
    engine::InputState& input = engine::InputState::of(harness.tree());
    harness.step_frames(5);

    // Motion before the first click does nothing; the click captures.
    input.apply(engine::InputEvent::mouse_motion({}, {100.0, 0.0}));
    EXPECT_DOUBLE_EQ(p->rotation().y, 0.0);
    input.apply(engine::InputEvent::mouse_button({}, engine::MouseButton::LEFT, true));
    EXPECT_TRUE(p->mouse_captured);
    EXPECT_TRUE(input.is_mouse_captured());
    input.apply(engine::InputEvent::mouse_motion({}, {100.0, 200.0}));
    EXPECT_NEAR(p->rotation().y, -0.25, 1e-9);
    EXPECT_NEAR(p->camera()->rotation().x, -0.5, 1e-9);
    EXPECT_DOUBLE_EQ(p->camera()->rotation().y, 0.0);
    input.apply(engine::InputEvent::mouse_motion({}, {0.0, 10000.0}));
    EXPECT_NEAR(p->camera()->rotation().x, -1.45, 1e-9);
    input.apply(engine::InputEvent::mouse_motion({}, {0.0, -100000.0}));
    EXPECT_NEAR(p->camera()->rotation().x, 1.45, 1e-9);

    // W walks forward (−z of the turned body); Shift sprints.
    p->set_rotation({0.0, 0.0, 0.0});
    const Vector3 start = p->global_position();
    input.apply(engine::InputEvent::key_event(engine::Key::W, true));
    harness.step_frames(30);
    EXPECT_NEAR(p->global_position().z - start.z, -3.0, 0.3);
    input.apply(engine::InputEvent::key_event(engine::Key::SHIFT, true));
    const Vector3 mid = p->global_position();
    harness.step_frames(30);
    EXPECT_NEAR(p->global_position().z - mid.z, -7.0, 0.5);
    input.apply(engine::InputEvent::key_event(engine::Key::SHIFT, false));
    input.apply(engine::InputEvent::key_event(engine::Key::W, false));
    harness.step_frames(2);

    // Space jumps from the floor.
    input.apply(engine::InputEvent::key_event(engine::Key::SPACE, true));
    harness.step_frames(1);
    input.apply(engine::InputEvent::key_event(engine::Key::SPACE, false));
    harness.step_frames(10);
    EXPECT_GT(feet(p), 0.3);

    std::vector<std::string> lines;
    p->out = [&lines](const std::string& line) {
        lines.push_back(line);
    };
    input.apply(engine::InputEvent::key_event(engine::Key::ESCAPE, true));
    ASSERT_EQ(lines.size(), 1U);
    EXPECT_EQ(lines[0], "[TestRun] Zurück zum Editor — Testfenster wird sauber beendet.");
    EXPECT_TRUE(harness.tree().is_quitting());
    EXPECT_EQ(harness.tree().exit_code(), 0);
}

TEST_F(WalkerTest, TheEscLineReceiverMayFreeTheWalker)
{
    TestmapPlayer* p = add_walker(0.0, 0.0, false);
    engine::Node* r = root();
    p->out = [r, p](const std::string&) {
        std::unique_ptr<engine::Node> gone = r->remove_child(p);
    };
    engine::InputState& input = engine::InputState::of(harness.tree());
    input.apply(engine::InputEvent::key_event(engine::Key::ESCAPE, true));
    EXPECT_EQ(r->find_child("TestPlayer"), nullptr);
    EXPECT_TRUE(harness.tree().is_quitting());
    // A later event reaches nobody.
    input.apply(engine::InputEvent::mouse_button({}, engine::MouseButton::LEFT, true));
    EXPECT_FALSE(input.is_mouse_captured());
    harness.step_frames(2);
}

}  // namespace
}  // namespace game
