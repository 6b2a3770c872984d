// PhysicsWorld: one simulated space of collision objects on the physics library, with queries and joints.
#pragma once

#include "engine/core/object.h"
#include "engine/math/transform3d.h"
#include "engine/math/vector3.h"
#include "engine/physics/physics_shape.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace engine {

/// Handle of an object of one world; 0 is never issued and a destroyed handle is never reused.
using PhysicsObjectId = uint64_t;
inline constexpr PhysicsObjectId NULL_PHYSICS_OBJECT = 0;
/// Handle of a joint of one world; 0 is never issued.
using PhysicsJointId = uint64_t;

/// What an object is to the simulation. The numbers are fixed: query results carry them.
enum class BodyKind
{
    STATIC = 0,     ///< never moves by itself; follows its pose when it is set (a body under a moving node)
    RIGID = 1,      ///< simulated: gravity, contacts, impulses
    CHARACTER = 2,  ///< moved only by move_and_slide; pushes rigid bodies, is not pushed
    AREA = 3,       ///< detects overlaps, stops nothing
};

/// Every layer and mask bit set.
inline constexpr uint32_t ALL_LAYERS = 0xFFFFFFFFu;
/// Layer and mask of a new object: bit 0 only.
inline constexpr uint32_t DEFAULT_LAYER = 1u;

/// A ray from `from` to `to`. It meets objects whose layer shares a bit with `mask`.
struct RayQuery
{
    Vector3 from;
    Vector3 to;
    uint32_t mask = ALL_LAYERS;
    std::vector<PhysicsObjectId> exclude;
    bool collide_with_bodies = true;  ///< static, rigid and character objects
    bool collide_with_areas = false;
};

/// The nearest hit of a ray or a shape cast; `hit` false when nothing was met.
struct RayHit
{
    bool hit = false;
    Vector3 position;  ///< world point of the hit
    Vector3 normal;    ///< unit surface normal, facing the ray's start
    PhysicsObjectId collider = NULL_PHYSICS_OBJECT;
    ObjectId collider_owner = NULL_OBJECT_ID;  ///< the owner given at creation (the body node)
    BodyKind collider_kind = BodyKind::STATIC;
    int shape = -1;         ///< index of the collider's shape that was hit
    double fraction = 1.0;  ///< share of the way from `from` to `to` (shape casts: of the motion)
};

/// A shape placed at `transform`; for a cast it moves from there by `motion`. Same filters as a ray.
struct ShapeQuery
{
    PhysicsShape shape;
    Transform3D transform;
    Vector3 motion;  ///< cast only
    uint32_t mask = ALL_LAYERS;
    std::vector<PhysicsObjectId> exclude;
    bool collide_with_bodies = true;
    bool collide_with_areas = false;
    int max_results = 32;  ///< overlap only
};

/// One object that overlaps a query shape, with its deepest contact.
struct ShapeOverlap
{
    PhysicsObjectId collider = NULL_PHYSICS_OBJECT;
    ObjectId collider_owner = NULL_OBJECT_ID;
    BodyKind collider_kind = BodyKind::STATIC;
    int shape = -1;
    Vector3 position;  ///< contact point on the collider
    Vector3 normal;    ///< from the collider toward the query shape
    double depth = 0.0;
};

/// One contact met during move_and_slide.
struct SlideCollision
{
    Vector3 position;
    Vector3 normal;  ///< unit, away from the surface toward the mover
    PhysicsObjectId collider = NULL_PHYSICS_OBJECT;
    ObjectId collider_owner = NULL_OBJECT_ID;
    BodyKind collider_kind = BodyKind::STATIC;
    Vector3 remainder;  ///< the part of the motion still to go when it was met
};

/// Tuning of move_and_slide.
struct SlideParams
{
    Vector3 up = Vector3::UP;
    double floor_max_angle_rad = 0.785398163397448;  ///< 45°: steeper surfaces are walls
    double floor_snap_length = 0.1;  ///< a body that stood on a floor stays on it across steps this low
    int max_slides = 4;
    bool was_on_floor = false;
    bool snap = true;  ///< false while moving up (a jump): no snapping down
    /// A body that is not moving up slides along walls as if they were upright, so the rounded bottom of a
    /// capsule does not ride up an edge or a steep slope it walks into (climbing is the caller's choice).
    bool block_on_wall = false;
};

/// Outcome of move_and_slide.
struct SlideResult
{
    Vector3 travel;     ///< how far the body moved, depenetration included
    Vector3 remainder;  ///< motion left over (blocked)
    bool on_floor = false;
    bool on_wall = false;
    bool on_ceiling = false;
    Vector3 floor_normal;
    Vector3 wall_normal;
    std::vector<SlideCollision> collisions;
};

/// Rigid body material and motion settings (see RigidBody for their meaning).
struct RigidParams
{
    double mass = 1.0;
    double linear_damping = 0.0;
    double angular_damping = 0.0;
    double friction = 1.0;
    double restitution = 0.0;
    double gravity_scale = 1.0;
    bool ccd = false;
};

/// An overlap of an area that began or ended in the last step.
struct AreaEvent
{
    PhysicsObjectId area = NULL_PHYSICS_OBJECT;
    ObjectId area_owner = NULL_OBJECT_ID;
    PhysicsObjectId other = NULL_PHYSICS_OBJECT;
    ObjectId other_owner = NULL_OBJECT_ID;
    BodyKind other_kind = BodyKind::STATIC;
    bool entered = false;  ///< false: exited
};

/// A rigid body the last step moved.
struct PoseUpdate
{
    PhysicsObjectId object = NULL_PHYSICS_OBJECT;
    ObjectId owner = NULL_OBJECT_ID;
    Transform3D pose;
};

/// One simulated space. Objects are created with a kind and a pose, get shapes (each with a local offset from
/// the object's pose), a 32-bit layer and mask (both 1 when new) and, for rigid bodies, their material and
/// motion settings. Two objects meet when either one's mask holds a bit of the other's layer. Poses are
/// rigid: scale is stripped at the boundary (shapes carry their own size).
///
/// Time moves only in step(dt). Queries see the poses as they are at the moment of the query: set_pose on a
/// static body takes effect for the very next ray.
///
/// Every entry point rejects non-finite numbers with the warning "PhysicsWorld: Ungültiger Wert (nicht
/// endlich) abgewiesen" and changes nothing; bad handles are ignored. Nothing calls out of the world: results
/// of a step (moved rigid bodies, area overlaps) are collected for the caller to deliver.
class PhysicsWorld
{
public:
    static constexpr double DEFAULT_GRAVITY = 9.8;

    PhysicsWorld();
    ~PhysicsWorld();
    PhysicsWorld(const PhysicsWorld&) = delete;
    PhysicsWorld& operator=(const PhysicsWorld&) = delete;

    // --- Objects ---

    /// A new object at `pose` (layer and mask 1, no shapes). `owner` is reported in query results.
    PhysicsObjectId create_object(BodyKind kind, const Transform3D& pose, ObjectId owner = NULL_OBJECT_ID);
    /// Removes the object, its joints and its overlaps. Unknown handles are ignored.
    void destroy_object(PhysicsObjectId id);
    [[nodiscard]] bool has_object(PhysicsObjectId id) const;
    [[nodiscard]] size_t object_count() const;
    [[nodiscard]] BodyKind object_kind(PhysicsObjectId id) const;
    /// The owner given at creation (0 for unknown handles).
    [[nodiscard]] ObjectId object_owner(PhysicsObjectId id) const;

    /// Adds a shape at `local` (relative to the object's pose); returns its index, or -1 with a warning when
    /// the shape is invalid or a triangle mesh on a rigid or character body.
    int add_shape(PhysicsObjectId id, const PhysicsShape& shape,
                  const Transform3D& local = Transform3D::IDENTITY);
    void clear_shapes(PhysicsObjectId id);
    [[nodiscard]] int shape_count(PhysicsObjectId id) const;

    void set_pose(PhysicsObjectId id, const Transform3D& pose);
    [[nodiscard]] Transform3D pose(PhysicsObjectId id) const;
    void set_layer(PhysicsObjectId id, uint32_t layer);
    void set_mask(PhysicsObjectId id, uint32_t mask);
    [[nodiscard]] uint32_t layer(PhysicsObjectId id) const;
    [[nodiscard]] uint32_t mask(PhysicsObjectId id) const;
    /// A disabled object takes part in nothing (no contacts, no queries) until enabled again.
    void set_enabled(PhysicsObjectId id, bool enabled);
    [[nodiscard]] bool is_enabled(PhysicsObjectId id) const;
    /// Whether the two objects' layers and masks let them meet (either mask holding the other's layer).
    [[nodiscard]] bool can_meet(PhysicsObjectId a, PhysicsObjectId b) const;

    // --- Rigid bodies ---

    void set_rigid_params(PhysicsObjectId id, const RigidParams& params);
    [[nodiscard]] RigidParams rigid_params(PhysicsObjectId id) const;
    void set_linear_velocity(PhysicsObjectId id, const Vector3& v);
    void set_angular_velocity(PhysicsObjectId id, const Vector3& w);
    [[nodiscard]] Vector3 linear_velocity(PhysicsObjectId id) const;
    [[nodiscard]] Vector3 angular_velocity(PhysicsObjectId id) const;
    /// An impulse (N·s) through the centre of mass.
    void apply_central_impulse(PhysicsObjectId id, const Vector3& impulse);
    /// An impulse at `offset` from the centre of mass (world axes): it also spins the body.
    void apply_impulse(PhysicsObjectId id, const Vector3& impulse, const Vector3& offset);
    /// Puts a body to sleep (velocities zeroed) or wakes it.
    void set_sleeping(PhysicsObjectId id, bool sleeping);
    [[nodiscard]] bool is_sleeping(PhysicsObjectId id) const;
    /// A frozen rigid body is not simulated: it keeps its pose (or follows set_pose) like a static body.
    void set_frozen(PhysicsObjectId id, bool frozen);
    [[nodiscard]] bool is_frozen(PhysicsObjectId id) const;

    // --- Characters ---

    /// Moves a character by `motion`, sliding along what it meets. It first frees itself when it starts
    /// inside something (a body stood partly into a one-sided terrain comes out on the terrain's upper side).
    /// Uses the object's first shape, which must be convex. Several moves in one step are fine: each starts
    /// where the last ended.
    SlideResult move_and_slide(PhysicsObjectId id, const Vector3& motion, const SlideParams& params = {});

    // --- Joints ---

    /// A cone-twist joint between two rigid bodies at the world frame `frame` (its X axis is the twist axis),
    /// with the library's default limits. The joined bodies do not collide with each other. 0 on bad input.
    PhysicsJointId create_cone_twist_joint(PhysicsObjectId a, PhysicsObjectId b, const Transform3D& frame);
    void destroy_joint(PhysicsJointId id);
    [[nodiscard]] size_t joint_count() const;
    [[nodiscard]] bool joint_exists(PhysicsJointId id) const;

    // --- Queries ---

    [[nodiscard]] RayHit intersect_ray(const RayQuery& query) const;
    /// The objects overlapping the query shape at its transform, nearest contact each, up to max_results.
    [[nodiscard]] std::vector<ShapeOverlap> intersect_shape(const ShapeQuery& query) const;
    /// The first hit of the convex query shape moved by `motion`.
    [[nodiscard]] RayHit cast_shape(const ShapeQuery& query) const;

    // --- Simulation ---

    void set_gravity(const Vector3& gravity);
    [[nodiscard]] Vector3 gravity() const;
    /// Advances the simulation by `dt` seconds (one fixed step; dt <= 0 or non-finite does nothing).
    void step(double dt);
    /// Rigid bodies moved by the last step (awake and not frozen), in creation order.
    [[nodiscard]] const std::vector<PoseUpdate>& moved_bodies() const;
    /// Area overlaps that began or ended in the last step, exits first.
    [[nodiscard]] const std::vector<AreaEvent>& area_events() const;
    /// Objects currently overlapping an area (as of the last step).
    [[nodiscard]] std::vector<PhysicsObjectId> overlapping(PhysicsObjectId area) const;

private:
    struct Impl;
    std::unique_ptr<Impl> _impl;
};

}  // namespace engine
