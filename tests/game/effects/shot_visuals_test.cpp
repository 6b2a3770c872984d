// Tests for the shot visuals: what one server shot adds, the flight along the polyline, the tracer and the
// impact, the bullet kind of the own shots, and the bounds on trajectories from the server.
#include "game/effects/shot_visuals.h"

#include "engine/core/warning_limiter.h"
#include "engine/physics/collision_object.h"
#include "engine/physics/collision_shape.h"
#include "engine/physics/physics_shape.h"
#include "engine/scene/camera_3d.h"
#include "engine/scene/geometry_instance_3d.h"
#include "engine/xr/xr_controller_3d.h"
#include "engine/xr/xr_origin_3d.h"
#include "game/effects/acoustics.h"
#include "game/net/combat_net.h"
#include "game/player/rig_nodes.h"
#include "game/weapons/held_weapons.h"
#include "game/weapons/pistol_weapon.h"
#include "game/weapons/shot_fx.h"
#include "game/weapons/weapon_node.h"
#include "tests/game/weapons/weapon_test_util.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace game::test {
namespace {

using engine::PackedVector3Array;
using engine::Vector3;

// Sends shots through a small scene and checks what ShotVisuals makes of them. ShotScene builds
// the tree; a shot enters through CombatNet's signal or directly through _spawn_shot, and adds a
// bullet and a tracer as two children of ShotVisuals. Stepping frames moves the bullet until its
// path or its time runs out, and both nodes are freed one frame later. The tests read the list of
// shots, the child count, the counters of the shared ShotFX pool and the captured log. CombatNet
// has to exist before ShotVisuals, or no shot arrives.
constexpr int64_t OTHER = 7;
// Key for the scene registry; ShotScene registers a builder under it and main_scene() switches to
// it.
constexpr const char* MAIN_SCENE = "scenes/test/shot_visuals_main";

/// A tree with CombatNet, then ShotVisuals, under the root, a current camera at (0, 1.7, 0) and, on
/// request, the acoustics service, a ground slab with its top at height 0, and a current scene "Main" with
/// the XR origin and both hands.
struct ShotScene
{
    explicit ShotScene(bool with_acoustics = false, bool with_ground = true)
    {
        // Weapon data is not held by the tree, so it is reset here and again in the destructor to
        // keep one scene's changes out of the next.
        reset_weapon_data();
        harness.tree().extension<engine::ResourceCache>().set_package_dir(engine::test::test_package_dir());
        net = harness.root()->create_child<CombatNet>("CombatNet");
        // Must follow CombatNet: ShotVisuals does not connect to one that is added later, as the
        // last test shows.
        visuals = harness.root()->create_child<ShotVisuals>("ShotVisuals");
        camera = harness.root()->create_child<engine::Camera3D>("Camera");
        camera->set_position({0.0, 1.7, 0.0});
        // The tracer turns towards the current camera and takes its width with it, so most tests
        // need one.
        camera->make_current();
        if (with_acoustics)
        {
            // With this service the shot sound comes from Acoustics; without it ShotFX plays it.
            harness.tree().add_service(std::make_unique<Acoustics>());
        }
        if (with_ground)
        {
            auto* ground = harness.root()->create_child<engine::StaticBody>("Ground");
            // The box is 2 m high and centred at -1, which puts its top at 0. It reaches 5000 m
            // each way, enough for the longest path used here.
            ground->set_position({0.0, -1.0, 0.0});
            ground->add_child(std::make_unique<engine::CollisionShape>(
                "Shape", engine::PhysicsShape::box({10000.0, 2.0, 10000.0})));
        }
        // Only registered here. Until main_scene() is called there are no hands, and the bullet
        // kind is decided without them.
        harness.tree().scene_registry().register_scene(MAIN_SCENE, [] {
            auto main = std::make_unique<engine::Node3D>("Main");
            auto* origin = main->create_child<engine::XROrigin3D>(NODE_XR_ORIGIN);
            origin->create_child<engine::XRController3D>(NODE_LEFT_HAND, "left_hand");
            origin->create_child<engine::XRController3D>(NODE_RIGHT_HAND, "right_hand");
            return main;
        });
        harness.step_frames(1);
    }
    ~ShotScene() { reset_weapon_data(); }

    // An empty path has no front(), so a zero vector stands in and the empty trajectory still
    // reaches the handler.
    void shoot(int64_t shooter, const PackedVector3Array& path)
    {
        net->shot_fired_received.emit(shooter, path.empty() ? Vector3{} : path.front(), path);
    }
    ShotFX* fx() { return ShotFX::pool_for(&harness.tree()); }
    // Asked from ShotVisuals itself, so tests and code agree on which shots are the player's own.
    int64_t own() const { return visuals->own_peer_id(); }
    /// Steps until no shot flies (at most `seconds`), then one more frame for the frees.
    void fly_out(double seconds = 8.0)
    {
        // The time limit keeps a shot that never ends from hanging the test; 8 s is longer than
        // the 6 s after which a flight is dropped.
        for (double t = 0.0; t < seconds && !visuals->shots().empty(); t += harness.frame_time())
        {
            harness.step_frames(1);
        }
        harness.step_frames(1);
    }
    // The frame after the switch lets the new scene become current before it is returned. The tree
    // owns it.
    engine::Node* main_scene()
    {
        harness.tree().change_scene(MAIN_SCENE);
        harness.step_frames(1);
        return harness.tree().current_scene();
    }

    // Owns the whole tree; the pointers below are borrowed and end with it.
    engine::test::TreeHarness harness;
    CombatNet* net = nullptr;
    ShotVisuals* visuals = nullptr;
    engine::Camera3D* camera = nullptr;
};

// Level at 1.5 m, so it ends in the air without an impact. At 780 m/s the 80 m take about 0.1 s.
const PackedVector3Array STRAIGHT_80{{0.0, 1.5, -1.0}, {0.0, 1.5, -81.0}};

TEST(ShotVisualsTest, AnotherParticipantsShotGetsBulletTracerFlashAndSound)
{
    // The flash must appear in both passes; only the source of the sound changes.
    for (bool with_acoustics : {true, false})
    {
        SCOPED_TRACE(with_acoustics ? "with Acoustics" : "without Acoustics");
        engine::test::LogCapture log;
        ShotScene t(with_acoustics);
        // Null in the pass without the service, and used below to tell the two passes apart.
        auto* acoustics = dynamic_cast<Acoustics*>(t.harness.root()->find_child("Acoustics"));
        EXPECT_EQ(t.visuals->get_child_count(), 0);
        ShotFX::warm(&t.harness.tree());

        t.shoot(OTHER, STRAIGHT_80);
        // No frame has run yet: bullet and tracer are created inside the signal handler.
        ASSERT_EQ(t.visuals->get_child_count(), 2);
        auto* bullet = t.visuals->find_child<engine::Node3D>("ShotVisual_7");
        auto* tracer = t.visuals->find_child<engine::MeshInstance3D>("Tracer");
        ASSERT_NE(bullet, nullptr);
        ASSERT_NE(tracer, nullptr);
        // The tracer is the bullet's sibling, not its child, so freeing the bullet alone does not
        // remove it.
        EXPECT_EQ(bullet->find_child("Tracer"), nullptr);
        // Hidden at the muzzle; it appears once the bullet has flown at least 12 m.
        EXPECT_FALSE(tracer->is_visible());
        EXPECT_LT((bullet->global_position() - STRAIGHT_80.front()).length(), 1e-9);
        EXPECT_EQ(t.fx()->active_flash_count(), 1);
        if (acoustics != nullptr)
        {
            // One of six players is taken. ShotFX must stay silent then, or the shot would be
            // heard twice.
            EXPECT_EQ(acoustics->free_count(Acoustics::Pool::BLAST), 5);  // the shooter stands 1 m away
            EXPECT_EQ(t.fx()->busy_sound_count(), 0);
        }
        else
        {
            EXPECT_EQ(t.fx()->busy_sound_count(), 1);
        }
        EXPECT_TRUE(log.contains("SHOTVISUALS: shot_fired shooter=7 pts=2 kind=rifle start="));

        t.fly_out();
        EXPECT_EQ(t.visuals->get_child_count(), 0);
        // With nothing in flight the node stops its per-frame work; the next shot has to start it
        // again.
        EXPECT_FALSE(t.visuals->is_processing());

        // The own shot: bullet and tracer, no flash and no sound (the blast above has played out).
        t.harness.step(1.5);
        // An assertion, because a flash left over from the first shot would make the comparison
        // below meaningless.
        ASSERT_EQ(t.fx()->active_flash_count(), 0);
        // Taken as a baseline, so the own shot is judged by what it adds.
        const int busy = t.fx()->busy_sound_count();
        t.shoot(t.own(), STRAIGHT_80);
        EXPECT_EQ(t.visuals->get_child_count(), 2);
        EXPECT_EQ(t.fx()->active_flash_count(), 0);
        EXPECT_EQ(t.fx()->busy_sound_count(), busy);
        if (acoustics != nullptr)
        {
            // Gives a sound started by the own shot a frame to occupy a player; all six must still
            // be free.
            t.harness.step_frames(1);
            EXPECT_EQ(acoustics->free_count(Acoustics::Pool::BLAST), 6);
        }
        t.fly_out();
        EXPECT_EQ(t.visuals->get_child_count(), 0);
    }
}

TEST(ShotVisualsTest, TrajectoriesOutsideTheBoundsAreSkipped)
{
    struct Case
    {
        const char* name;
        size_t points;
        const char* line;  ///< expected log line, "" for a drawn shot
    };
    // Both limits are tested from either side: a path needs at least two points, and 4096 are
    // drawn while 4097 are dropped.
    const Case cases[] = {
        {"none", 0, "SHOTVISUALS: Trajektorie zu kurz (0 Punkte) — übersprungen"},
        {"one", 1, "SHOTVISUALS: Trajektorie zu kurz (1 Punkte) — übersprungen"},
        {"the most", size_t(ShotVisuals::MAX_TRAJECTORY_POINTS), ""},
        {"one too many", size_t(ShotVisuals::MAX_TRAJECTORY_POINTS) + 1,
         "ShotVisuals: Trajektorie mit 4097 Punkten verworfen (höchstens 4096)"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new log and scene for each row, so that no line of an earlier row is counted or holds
        // back the expected one.
        engine::test::LogCapture log;
        ShotScene t;
        PackedVector3Array path;
        for (size_t i = 0; i < c.points; ++i)
        {
            // Points 0.5 m apart at a constant height; even the longest path, about 2 km, never
            // meets the ground.
            path.push_back({0.0, 1.5, -0.5 * double(i)});
        }
        t.shoot(OTHER, path);
        // The empty line doubles as the mark for a drawn shot.
        const bool drawn = std::string(c.line).empty();
        EXPECT_EQ(t.visuals->get_child_count(), drawn ? 2 : 0);
        EXPECT_EQ(t.fx()->active_flash_count(), drawn ? 1 : 0);
        EXPECT_EQ(t.fx()->busy_sound_count(), drawn ? 1 : 0);
        if (!drawn)
        {
            // A rejected path is reported once and leaves nothing else behind: no nodes, flash or
            // sound, and no shot_fired line.
            EXPECT_EQ(log.count(c.line), 1u);
            EXPECT_FALSE(log.contains("SHOTVISUALS: shot_fired"));
        }
    }
}

TEST(ShotVisualsTest, AFloodOfShotsLogsOneLinePerKindAndInterval)
{
    engine::test::LogCapture log;
    ShotScene t;
    // All 200 signals arrive without a frame between them and so fall into one logging interval.
    for (int i = 0; i < 100; ++i)
    {
        t.shoot(OTHER, STRAIGHT_80);
        t.shoot(OTHER, PackedVector3Array{});
    }
    // Each kind of line has its own limit. With a shared one the valid shots would swallow the "zu
    // kurz" line.
    EXPECT_EQ(log.count("SHOTVISUALS: shot_fired"), 1u);
    EXPECT_EQ(log.count("Trajektorie zu kurz"), 1u);
    // The interval is in milliseconds, the step in seconds.
    t.harness.step(engine::WarningLimiter::DEFAULT_INTERVAL_MS / 1000.0);
    t.shoot(OTHER, STRAIGHT_80);
    EXPECT_EQ(log.count("SHOTVISUALS: shot_fired"), 2u);
    // Of the first 100 valid shots one was logged; the other 99 are reported with the next line
    // that gets through.
    EXPECT_TRUE(log.contains("99 weitere unterdrückt"));
}

TEST(ShotVisualsTest, ShotsInFlightAreBoundedEndingTheOldest)
{
    ShotScene t;
    // 4000 m take about 5 s and stay high above the ground, so no shot ends by itself and only the
    // limit can remove one.
    const PackedVector3Array far{{0.0, 100.0, 0.0}, {0.0, 100.0, -4000.0}};
    for (int i = 0; i < ShotVisuals::MAX_SHOTS_IN_FLIGHT + 3; ++i)
    {
        t.visuals->_spawn_shot(t.own(), far, CartridgeLibrary::Kind::RIFLE);
    }
    // The list is cut at once, but the nodes of the ended shots are freed a frame later, so the
    // children are counted after a step: two per remaining shot.
    EXPECT_EQ(static_cast<int>(t.visuals->shots().size()), ShotVisuals::MAX_SHOTS_IN_FLIGHT);
    t.harness.step_frames(1);
    EXPECT_EQ(t.visuals->get_child_count(), 2 * ShotVisuals::MAX_SHOTS_IN_FLIGHT);
}

TEST(ShotVisualsTest, FlightAlongThePolyline)
{
    struct Case
    {
        const char* name;
        PackedVector3Array path;
        double frame_s;
        int frames;
        bool flying;       ///< still in flight after the frames
        double travel;     ///< distance flown, while flying
        Vector3 position;  ///< bullet position, while flying
        int impacts;       ///< impacts started when the flight is over
    };
    // In the zero-length row 0.025 s × 780 m/s = 19.5 m: 10 m use up the first real segment and
    // 9.5 m go into the last, with the repeated points costing nothing. The ground rows are about
    // 10 m long and a frame covers 13 m, so they end in the first frame. The long path measures
    // about 5001 m, but 6 s allow only 4680 m.
    const Case cases[] = {
        // 0.05 s at 780 m/s = 39 m crosses three segment ends in one frame and carries the rest.
        {"one long frame over several segment ends",
         {{0, 1, 0}, {0, 1, -10}, {0, 1, -20}, {0, 1, -30}, {0, 1, -40}, {0, 1, -100}},
         0.05,
         1,
         true,
         39.0,
         {0, 1, -39},
         0},
        {"zero-length segments cost nothing",
         {{0, 1, 0}, {0, 1, 0}, {0, 1, -10}, {0, 1, -10}, {0, 1, -10}, {0, 1, -50}},
         0.025,
         1,
         true,
         19.5,
         {0, 1, -19.5},
         0},
        {"ending on the ground", {{0, 1, -10}, {0, 0, -20}}, 1.0 / 60.0, 3, false, 0.0, {}, 1},
        {"a last zero-length segment ends without impact",
         {{0, 1, -10}, {0, 0, -20}, {0, 0, -20}},
         1.0 / 60.0,
         3,
         false,
         0.0,
         {},
         0},
        {"ending in the air", {{0, 5, -10}, {0, 5, -20}}, 1.0 / 60.0, 3, false, 0.0, {}, 0},
        // Longer than 780 m/s × 6 s: still flying at 5.9 s, gone at 6.1 s without reaching the ground.
        {"still flying before 6 s", {{0, 100, 0}, {0, 0, -5000}}, 0.1, 59, true, 0.0, {}, 0},
        {"dropped after 6 s", {{0, 100, 0}, {0, 0, -5000}}, 0.1, 61, false, 0.0, {}, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ShotScene t;
        ShotFX::warm(&t.harness.tree());
        // An own shot with no weapon in the tree counts as a rifle shot, which gives the 780 m/s
        // the table is worked out with.
        t.shoot(t.own(), c.path);
        ASSERT_EQ(t.visuals->shots().size(), 1u);
        for (int i = 0; i < c.frames; ++i)
        {
            // One frame of exactly this length, so that a single update has to cross several
            // segment ends.
            t.harness.step_once(c.frame_s);
        }
        EXPECT_EQ(t.visuals->shots().size(), c.flying ? 1u : 0u);
        EXPECT_EQ(t.fx()->active_impact_count(), c.impacts);
        // A travel of 0 in the table means that distance and position are not checked, as in the
        // row that is still flying at 5.9 s.
        if (c.flying && c.travel > 0.0)
        {
            const ShotVisuals::Shot& shot = t.visuals->shots().front();
            EXPECT_NEAR(shot.travel, c.travel, 1e-6);
            EXPECT_LT((shot.node->global_position() - c.position).length(), 1e-6);
        }
        if (!c.flying)
        {
            t.harness.step_frames(1);
            EXPECT_EQ(t.visuals->get_child_count(), 0);
        }
    }
}

TEST(ShotVisualsTest, ABulletReleasedElsewhereTakesItsTracerWithIt)
{
    ShotScene t;
    ShotFX::warm(&t.harness.tree());
    t.shoot(OTHER, STRAIGHT_80);
    t.harness.step_frames(2);
    ASSERT_EQ(t.visuals->shots().size(), 1u);
    // Frees the node behind the back of ShotVisuals, which still lists the shot.
    t.visuals->shots().front().node->queue_free();
    // One frame for the deferred free and one for ShotVisuals to notice it and release the tracer.
    t.harness.step_frames(2);
    EXPECT_TRUE(t.visuals->shots().empty());
    EXPECT_EQ(t.visuals->get_child_count(), 0);
    EXPECT_EQ(t.fx()->active_impact_count(), 0);
}

TEST(ShotVisualsTest, WithoutACameraTheTracerFacesUp)
{
    ShotScene t;
    t.camera->clear_current(false);
    t.shoot(t.own(), {{0.0, 1.5, 0.0}, {0.0, 1.5, -300.0}});
    // Enough frames to pass the 12 m at which the tracer appears and to reach its full length.
    t.harness.step_frames(3);
    auto* tracer = t.visuals->find_child<engine::MeshInstance3D>("Tracer");
    ASSERT_NE(tracer, nullptr);
    ASSERT_TRUE(tracer->is_visible());
    const engine::Basis b = tracer->global_transform().basis;
    // The quad faces along its z axis, which points straight up when there is no camera to turn
    // to.
    EXPECT_NEAR(b.z.normalized().dot(Vector3::UP), 1.0, 1e-9);
    // 0.01 + 5.0 × 0.0016 gives a width of 0.018 m, inside the 0.01 to 0.1 m that the next test
    // allows. The length is at its limit of 4.5 m.
    EXPECT_NEAR(b.x.length(), 0.01 + 5.0 * 0.0016, 1e-9);
    EXPECT_NEAR(b.y.length(), 4.5, 1e-9);
}

TEST(ShotVisualsTest, TracerTrailsTheBulletFacingTheCameraAndTheImpactFades)
{
    ShotScene t;
    ShotFX::warm(&t.harness.tree());
    // Two falling segments that end at height 0, so the flight finishes on the ground and leaves
    // an impact.
    const PackedVector3Array path{{0.0, 1.7, -1.0}, {0.0, 0.9, -150.0}, {0.0, 0.0, -200.0}};
    t.shoot(t.own(), path);
    auto* tracer = t.visuals->find_child<engine::MeshInstance3D>("Tracer");
    ASSERT_NE(tracer, nullptr);
    // The plain pointer dangles once the tracer is freed; this reference turns empty instead and
    // can be tested at the end.
    const engine::ObjectRef<engine::MeshInstance3D> tracer_ref(tracer);
    bool shown = false;
    double longest = 0.0;
    int frames = 0;
    // The frame limit stops the loop if the shot never ends.
    while (!t.visuals->shots().empty() && frames < 600)
    {
        t.harness.step_frames(1);
        ++frames;
        // The order matters: once the shot is over the tracer may already be gone, so the list is
        // checked before the pointer is used.
        if (t.visuals->shots().empty() || !tracer->is_visible())
        {
            continue;
        }
        shown = true;
        const ShotVisuals::Shot& shot = t.visuals->shots().front();
        EXPECT_GE(shot.travel, 12.0);
        const engine::Transform3D xf = tracer->global_transform();
        const double length = xf.basis.y.length();
        const double width = xf.basis.x.length();
        longest = std::max(longest, length);
        EXPECT_LE(length, 4.5 + 1e-9);
        EXPECT_GE(width, 0.01 - 1e-9);
        EXPECT_LE(width, 0.1 + 1e-9);
        // Opaque end at the bullet, the quad turned towards the camera.
        const Vector3 head = shot.node->global_position();
        // The y axis carries the length and the origin is the middle of the quad, so half of y
        // leads to the bullet. At 4.5 m the middle trails by 2.25 m.
        EXPECT_LT((xf.origin + xf.basis.y * 0.5 - head).length(), 1e-6);
        // A positive product means that the front of the quad is on the camera's side.
        EXPECT_GT(xf.basis.z.dot(t.camera->global_position() - xf.origin), 0.0);
    }
    // Without this the test would pass even if the tracer stayed hidden and every check in the
    // loop was skipped.
    EXPECT_TRUE(shown);
    EXPECT_GT(longest, 0.5);
    EXPECT_EQ(t.fx()->active_impact_count(), 1);
    t.harness.step(1.0);
    EXPECT_EQ(t.fx()->active_impact_count(), 0);
    EXPECT_FALSE(tracer_ref);
    EXPECT_EQ(t.visuals->get_child_count(), 0);
    // Every tracer shares one quad and one material.
    t.shoot(t.own(), path);
    t.shoot(OTHER, path);
    std::vector<engine::MeshInstance3D*> tracers;
    for (int i = 0; i < t.visuals->get_child_count(); ++i)
    {
        // The bullets are children too but not mesh instances, so the cast leaves just the
        // tracers.
        if (auto* m = dynamic_cast<engine::MeshInstance3D*>(t.visuals->get_child(i)))
        {
            tracers.push_back(m);
        }
    }
    ASSERT_EQ(tracers.size(), 2u);
    EXPECT_EQ(tracers[0]->mesh(), tracers[1]->mesh());
    EXPECT_EQ(tracers[0]->material_override(), tracers[1]->material_override());
    EXPECT_EQ(tracers[0]->mesh(), ShotVisuals::_tracer_quad());
}

TEST(ShotVisualsTest, BulletKindFollowsTheWeaponInTheHand)
{
    enum class Hold
    {
        NOTHING,
        RIFLE,
        PISTOL,
    };
    struct Case
    {
        const char* name;
        Hold hold;
        bool pistol_elsewhere;  ///< a pistol in the tree that no hand holds (holster or wall)
        bool own;
        double speed;
        size_t held;
    };
    // A weapon in the hand decides. With empty hands a pistol anywhere in the tree makes it a
    // pistol shot, otherwise it is a rifle shot. The last row shows that the player's own pistol
    // has no say in another participant's shot.
    const Case cases[] = {
        {"rifle held, pistol holstered", Hold::RIFLE, true, true, 780.0, 1},
        {"pistol held", Hold::PISTOL, false, true, 360.0, 1},
        {"nothing held, pistol on the wall", Hold::NOTHING, true, true, 360.0, 0},
        {"nothing held, no pistol", Hold::NOTHING, false, true, 780.0, 0},
        {"another's shot while the pistol is held", Hold::PISTOL, false, false, 780.0, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ShotScene t;
        // Switched first, because the origin and its hands exist only in this scene.
        engine::Node* main = t.main_scene();
        ASSERT_NE(main, nullptr);
        engine::XROrigin3D* origin = HeldWeapons::player_origin(&t.harness.tree());
        ASSERT_NE(origin, nullptr);
        auto* right = origin->find_child<engine::XRController3D>(NODE_RIGHT_HAND);
        if (c.pistol_elsewhere)
        {
            auto* holster = main->create_child<engine::Node3D>("Holster");
            // Hangs under the scene instead of a hand, so it must not appear among the held
            // weapons.
            holster->create_child<PistolWeapon>("Pistol")->slot_state = WeaponNode::SlotState::IN_SLOT;
        }
        if (c.hold == Hold::RIFLE)
        {
            main->create_child<WeaponNode>("Rifle")->_trigger_hand = right;
        }
        else if (c.hold == Hold::PISTOL)
        {
            // Only the support hand is set here and only the trigger hand for the rifle; either
            // one is enough to count as held.
            main->create_child<PistolWeapon>("Pistol")->_support_hand = right;
        }
        EXPECT_EQ(HeldWeapons::in_hands(&t.harness.tree()).size(), c.held);
        t.shoot(c.own ? t.own() : OTHER, STRAIGHT_80);
        ASSERT_EQ(t.visuals->shots().size(), 1u);
        EXPECT_DOUBLE_EQ(t.visuals->shots().front().speed, c.speed);
        // 500 lies between the two speeds, 360 for the pistol and 780 for the rifle, and only
        // tells the rows apart.
        const CartridgeLibrary::Kind kind =
            c.speed < 500.0 ? CartridgeLibrary::Kind::PISTOL : CartridgeLibrary::Kind::RIFLE;
        EXPECT_EQ(t.visuals->_kind_for(c.own ? t.own() : OTHER), kind);
    }
}

TEST(ShotVisualsTest, NoCombatNetNoBinding)
{
    // A bare tree, since ShotScene would add CombatNet first.
    engine::test::TreeHarness harness;
    auto* visuals = harness.root()->create_child<ShotVisuals>("ShotVisuals");
    auto* net = harness.root()->create_child<CombatNet>("CombatNet");
    // A frame passes with both nodes present and there is still no connection: unlike the
    // explosion pool, ShotVisuals does not keep trying.
    harness.step_frames(1);
    EXPECT_FALSE(net->shot_fired_received.is_connected(visuals));
}

}  // namespace
}  // namespace game::test
