// PhysicsWorld: objects, shapes, filtering, queries, character moves and joints on the Bullet library.
#include "engine/physics/physics_world.h"

#include "engine/core/log.h"

#include <BulletCollision/CollisionDispatch/btInternalEdgeUtility.h>
#include <BulletCollision/CollisionShapes/btTriangleShape.h>
#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <string>

namespace engine {

// --- Conversions and checks ---

namespace {

constexpr const char* NON_FINITE_TEXT = "PhysicsWorld: Ungültiger Wert (nicht endlich) abgewiesen";
/// Gap kept between a character and what it slides along, so the next sweep does not start touching.
constexpr double SLIDE_MARGIN_M = 0.001;
/// Penetration below this counts as touching, not as being inside.
constexpr double PENETRATION_SLOP_M = 0.0005;
// A pass resolves just the deepest contact, so a character wedged into a corner needs several
// passes: the first push may leave, or even cause, an overlap with the other wall. The cap ends
// the loop when two surfaces push it back and forth.
constexpr int DEPENETRATION_PASSES = 8;
constexpr double HULL_MARGIN_M = 0.001;
/// A swept hit whose normal is within this cosine of its triangle's face normal takes the face normal.
constexpr double SEAM_NORMAL_COS = 0.85;
/// Motions this close to parallel with a surface (cosine to its normal) slide past it instead of stopping.
constexpr double TANGENT_TOLERANCE = 0.005;
/// Distance given to a contact that must not act: far beyond any speed times step.
constexpr double OUT_OF_REACH_M = 1.0e3;

btVector3 to_bt(const Vector3& v)
{
    return {v.x, v.y, v.z};
}

Vector3 from_bt(const btVector3& v)
{
    return {v.x(), v.y(), v.z()};
}

// The library takes the matrix row by row, while the basis vectors x, y and z are its columns, so
// the first row gathers the x parts of all three. The basis is made orthonormal first because a
// library transform must be a pure rotation; scale on a node's pose is dropped here.
btTransform to_bt(const Transform3D& t)
{
    const Basis b = t.basis.orthonormalized();
    const btMatrix3x3 m(b.x.x, b.y.x, b.z.x, b.x.y, b.y.y, b.z.y, b.x.z, b.y.z, b.z.z);
    return btTransform(m, to_bt(t.origin));
}

Transform3D from_bt(const btTransform& t)
{
    const btMatrix3x3& m = t.getBasis();
    Transform3D out;
    out.basis.x = from_bt(m.getColumn(0));
    out.basis.y = from_bt(m.getColumn(1));
    out.basis.z = from_bt(m.getColumn(2));
    out.origin = from_bt(t.getOrigin());
    return out;
}

bool finite(double v)
{
    return std::isfinite(v);
}

bool finite(const Vector3& v)
{
    return v.is_finite();
}

// Besides NaN and infinity this turns away a flattened basis, because the callers orthonormalize
// it next and a zero axis has no direction. A uniform scale of 0.001 has determinant 1e-9 and
// passes; a scale of 0.00001 gives 1e-15 and is refused.
bool finite(const Transform3D& t)
{
    return t.basis.x.is_finite() && t.basis.y.is_finite() && t.basis.z.is_finite() && t.origin.is_finite() &&
           std::abs(t.basis.determinant()) > 1e-12;
}

template <class... T>
bool check_finite(const T&... values)
{
    // The fold stops at the first bad value, so a call logs one warning however many of its
    // arguments are bad. Callers return without touching their state when this is false, which
    // keeps NaN out of the library's world, where it would spread through contacts.
    if ((finite(values) && ...))
    {
        return true;
    }
    log_warning(NON_FINITE_TEXT);
    return false;
}

/// Two objects meet when either one's mask holds a bit of the other's layer. The library's own test wants
/// both, which would make a body on layer 1 with mask 1 pass through a wall on layer 513 with mask 0.
bool layers_meet(uint32_t layer_a, uint32_t mask_a, uint32_t layer_b, uint32_t mask_b)
{
    // With layer 1 and mask 1 against layer 513 and mask 0, the first test gives 1 & 0 = 0, the
    // second 513 & 1 = 1, so they meet. The rule is symmetric: swapping the two objects gives the
    // same answer.
    return (layer_a & mask_b) != 0 || (layer_b & mask_a) != 0;
}

// Installed in the pair cache by Impl's constructor, where it replaces the library's own group and
// mask test for simulated pairs. Queries do not rely on it for their choice; they decide through
// Filter::accepts, which shares the layers_meet rule.
struct EitherMaskFilter : btOverlapFilterCallback
{
    bool needBroadphaseCollision(btBroadphaseProxy* a, btBroadphaseProxy* b) const override
    {
        // Contacts matter only where something is simulated: static, frozen, area and character objects among
        // themselves never need them (areas and characters test overlaps and sweeps on demand), and a static
        // ground under a field of static meshes would otherwise cost a narrow-phase test every step.
        const auto* oa = static_cast<const btCollisionObject*>(a->m_clientObject);
        const auto* ob = static_cast<const btCollisionObject*>(b->m_clientObject);
        if (oa->isStaticOrKinematicObject() && ob->isStaticOrKinematicObject())
        {
            return false;
        }
        // The library stores the layer and mask as signed integers, as attach passes them in.
        // Casting back to unsigned restores the same bits, so the highest layer bit works like the
        // others.
        return layers_meet(static_cast<uint32_t>(a->m_collisionFilterGroup),
                           static_cast<uint32_t>(a->m_collisionFilterMask),
                           static_cast<uint32_t>(b->m_collisionFilterGroup),
                           static_cast<uint32_t>(b->m_collisionFilterMask));
    }
};

/// A contact with a one-sided mesh holds only a body in front of the triangle: one whose centre lies behind
/// the triangle's plane passes (its contact is pushed out of reach, so the solver applies nothing). Contacts
/// in front get their normals smoothed across the mesh's inner edges, so bodies slide over seams.
void one_sided_adjust(btManifoldPoint& cp, const btCollisionObjectWrapper* mesh,
                      const btCollisionObjectWrapper* other, int part, int index, bool mesh_is_b)
{
    // During a mesh contact the wrapper holds the single triangle being tested, not the whole
    // mesh, so its three corners are at hand here. With any other shape type there is no face to
    // judge by and the contact stays as it is.
    const btCollisionShape* shape = mesh->getCollisionShape();
    if (shape->getShapeType() != TRIANGLE_SHAPE_PROXYTYPE)
    {
        return;
    }
    const auto* tri = static_cast<const btTriangleShape*>(shape);
    const btTransform& tx = mesh->getWorldTransform();
    const btVector3 a = tx * tri->m_vertices1[0];
    btVector3 face = (tx * tri->m_vertices1[1] - a).cross(tx * tri->m_vertices1[2] - a);
    // The cross product's length is twice the triangle's area. Below 1e-9 (1e-18 squared) the
    // triangle is a sliver whose normal would be noise, and normalizing it could divide by zero.
    if (face.length2() < 1e-18)
    {
        return;
    }
    face.normalize();
    // The side is judged from the wrapper's transform, which for a child of a compound is the
    // child's own place and not the body's origin. A negative product means that this centre is
    // behind the plane given by the triangle's winding.
    if (face.dot(other->getWorldTransform().getOrigin() - a) < 0.0)
    {
        // The manifold recomputes distances from the local points right after this callback and drops
        // points beyond its breaking distance: moving the other body's point far away along the normal
        // removes the contact before the solver sees it.
        const btVector3 away = cp.m_normalWorldOnB * OUT_OF_REACH_M;
        // The manifold keeps its local points in the frame of the whole collision object, so the
        // shift is turned with the object's transform and not with the wrapper's. For a rotation
        // the transpose is the inverse.
        const btTransform& body = other->getCollisionObject()->getWorldTransform();
        // The stored normal points from B toward A. Moving A's point along it or B's point against
        // it both widen the gap, so the two branches have opposite signs. A contact at -0.01 m
        // ends up about 1000 m apart when the distance is recomputed.
        if (mesh_is_b)
        {
            cp.m_localPointA += body.getBasis().transpose() * away;
            cp.m_positionWorldOnA += away;
        }
        else
        {
            cp.m_localPointB -= body.getBasis().transpose() * away;
            cp.m_positionWorldOnB -= away;
        }
        cp.m_distance1 = OUT_OF_REACH_M;
        return;
    }
    // The library's edge routine rewrites the normal and the point stored for body B, so it fits
    // only a mesh on side B. With the mesh on side A the contact keeps the normal it came with.
    if (mesh_is_b)
    {
        btAdjustInternalEdgeContacts(cp, mesh, other, part, index);
    }
}

bool one_sided_contact(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int part0, int index0,
                       const btCollisionObjectWrapper* w1, int part1, int index1)
{
    // The flag is set in add_shape on meshes that have edge info, which are the one-sided ones, so
    // it tells here which side is the mesh. The function keeps no state and works from its
    // arguments alone, as it serves every world through one global pointer.
    if ((w1->getCollisionObject()->getCollisionFlags() & btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK) != 0)
    {
        one_sided_adjust(cp, w1, w0, part1, index1, true);
    }
    else if ((w0->getCollisionObject()->getCollisionFlags() &
              btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK) != 0)
    {
        one_sided_adjust(cp, w0, w1, part0, index0, false);
    }
    return false;
}

}  // namespace

// --- Internal state ---

struct PhysicsWorld::Impl
{
    // One shape of an object, with everything the library refers to by raw pointer. The mesh shape
    // points at `mesh` and `edge_info`, and `object` points at `shape`, so a part may be freed
    // only after its object has left the library's world.
    struct Part
    {
        // Kept after the shape is built, because face_normal reads the triangle corners from it
        // and is_one_sided reads its type and backface setting.
        PhysicsShape spec;
        Transform3D local;
        std::unique_ptr<btCollisionShape> shape;
        std::unique_ptr<btTriangleMesh> mesh;
        // Set for one-sided triangle meshes alone. Its presence is also what makes add_shape
        // request the contact callback for the part.
        std::unique_ptr<btTriangleInfoMap> edge_info;
        /// Static bodies and areas: each shape is its own library object, so a hit names its shape exactly.
        std::unique_ptr<btCollisionObject> object;
    };

    // One physics object of any kind. Rigid bodies use `body`, characters use `mover`, and static
    // bodies and areas use the objects inside their parts. The library's user pointers refer back
    // to this struct, so it must keep its address; the map holds it by unique_ptr for that reason.
    struct Obj
    {
        PhysicsObjectId id = NULL_PHYSICS_OBJECT;
        BodyKind kind = BodyKind::STATIC;
        ObjectId owner = NULL_OBJECT_ID;
        // The pose in the node's frame, always without scale. The library's transform is derived
        // from it by way of `body_local` or a part's `local`, and step converts back for simulated
        // bodies.
        Transform3D pose;
        uint32_t layer = DEFAULT_LAYER;
        uint32_t mask = DEFAULT_LAYER;
        // `enabled` is what the caller asked for, `attached` is whether the library's world holds
        // the object now. They differ while an enabled object has no shapes: it stays detached
        // until add_shape gives it the first one.
        bool enabled = true;
        bool attached = false;
        std::vector<std::unique_ptr<Part>> parts;
        /// Rigid bodies and characters: one library object over a compound of all shapes.
        std::unique_ptr<btCompoundShape> compound;
        std::unique_ptr<btRigidBody> body;
        /// Where the library body sits in the node's frame: identity, or the offset of a rigid body's one
        /// convex shape, which the body then uses directly (centre of mass at the shape).
        Transform3D body_local;
        std::unique_ptr<btCollisionObject> mover;
        RigidParams params;
        bool frozen = false;
        std::vector<PhysicsJointId> joints;
        std::vector<PhysicsObjectId> overlaps;  ///< areas: sorted
        /// The areas whose `overlaps` hold this object, so removing it touches only those (unsorted).
        std::vector<PhysicsObjectId> in_areas;
    };

    // The constraint holds references to the two library bodies. That is why destroy_object
    // removes an object's joints before the object, and why rebuild_body changes an existing
    // btRigidBody in place and never replaces it.
    struct Joint
    {
        PhysicsJointId id = 0;
        PhysicsObjectId a = NULL_PHYSICS_OBJECT;
        PhysicsObjectId b = NULL_PHYSICS_OBJECT;
        std::unique_ptr<btConeTwistConstraint> constraint;
        bool in_world = false;
    };

    // Declaration order matters from here to `world`: the world is built from pointers to the four
    // members above it, and as members are destroyed in reverse order it goes away before them.
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher{&config};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &config};
    EitherMaskFilter filter;
    Vector3 gravity{0.0, -DEFAULT_GRAVITY, 0.0};

    // Ordered by id, and ids are handed out counting upward, so loops over it visit objects in
    // order of creation. The moved bodies and the events of the areas therefore come out in a
    // repeatable order.
    std::map<PhysicsObjectId, std::unique_ptr<Obj>> objects;
    std::map<PhysicsJointId, std::unique_ptr<Joint>> joints;
    PhysicsObjectId next_object = 1;
    PhysicsJointId next_joint = 1;
    std::vector<PoseUpdate> moved;
    std::vector<AreaEvent> area_events;

    Impl()
    {
        world.getPairCache()->setOverlapFilterCallback(&filter);
        world.setGravity(to_bt(gravity));
        // This hook is one global of the library and not a setting of a world. Each world assigns
        // the same function, so creating a second one changes nothing for the first.
        gContactAddedCallback = one_sided_contact;
    }

    ~Impl()
    {
        for (auto& [id, joint] : joints)
        {
            if (joint->in_world)
            {
                world.removeConstraint(joint->constraint.get());
            }
        }
        for (auto& [id, obj] : objects)
        {
            detach(*obj);
        }
    }

    Obj* find(PhysicsObjectId id) const
    {
        auto it = objects.find(id);
        return it == objects.end() ? nullptr : it->second.get();
    }

    static Obj* obj_of(const btCollisionObject* co) { return static_cast<Obj*>(co->getUserPointer()); }

    static bool has_body_object(const Obj& o)
    {
        return o.kind == BodyKind::RIGID || o.kind == BodyKind::CHARACTER;
    }

    // Returns null for static bodies and areas, which have one library object per shape and no
    // single main one.
    btCollisionObject* main_object(Obj& o) const
    {
        if (o.body)
        {
            return o.body.get();
        }
        return o.mover.get();
    }

    // --- Shapes ---

    static bool build_shape(Part& part)
    {
        const PhysicsShape& s = part.spec;
        switch (s.type)
        {
        // The library wants half extents: a size of 2 x 1 x 4 becomes (1, 0.5, 2).
        case ShapeType::BOX:
            part.shape = std::make_unique<btBoxShape>(to_bt(s.size * 0.5));
            break;
        case ShapeType::SPHERE:
            part.shape = std::make_unique<btSphereShape>(s.radius);
            break;
        // The spec's height includes both caps. A capsule 1.8 high with radius 0.4 therefore
        // passes a straight part of 1.8 - 0.8 = 1.0.
        case ShapeType::CAPSULE:
            // The library's capsule height is the straight part between the caps.
            part.shape = std::make_unique<btCapsuleShape>(s.radius, s.height - 2.0 * s.radius);
            break;
        case ShapeType::CYLINDER:
            part.shape = std::make_unique<btCylinderShape>(btVector3(s.radius, s.height * 0.5, s.radius));
            break;
        case ShapeType::CONVEX_HULL:
        {
            auto hull = std::make_unique<btConvexHullShape>();
            for (const Vector3& p : *s.points)
            {
                hull->addPoint(to_bt(p), false);
            }
            // The default 4 cm margin would grow the hull visibly; a thin one keeps it true to its points.
            hull->setMargin(HULL_MARGIN_M);
            // Adding the points with `false` puts off the bounds update, so it is done once here
            // instead of once per point. It has to come after setMargin, because the bounds
            // include the margin.
            hull->recalcLocalAabb();
            part.shape = std::move(hull);
            break;
        }
        case ShapeType::TRIANGLE_MESH:
        {
            part.mesh = std::make_unique<btTriangleMesh>(true, false);
            const std::vector<Vector3>& f = *s.points;
            // Three points make one triangle, and one or two points left at the end are skipped:
            // with 7 points, triangles start at 0 and 3. The order is kept, so the library's
            // triangle k is made of points 3k to 3k + 2, which face_normal depends on.
            for (size_t i = 0; i + 2 < f.size(); i += 3)
            {
                part.mesh->addTriangle(to_bt(f[i]), to_bt(f[i + 1]), to_bt(f[i + 2]), false);
            }
            auto bvh = std::make_unique<btBvhTriangleMeshShape>(part.mesh.get(), true, true);
            if (!s.backface_collision)
            {
                // The edge info is computed from the finished triangle tree and tells inner edges
                // from real ones. Two-sided meshes go without it and so never reach
                // one_sided_adjust.
                part.edge_info = std::make_unique<btTriangleInfoMap>();
                btGenerateInternalEdgeInfo(bvh.get(), part.edge_info.get());
            }
            part.shape = std::move(bvh);
            break;
        }
        }
        return part.shape != nullptr;
    }

    // --- Attaching to the library's world ---

    void rebuild_body(Obj& o)
    {
        // Must run while the object is out of the library's world, since the old compound is freed
        // here and the library body gets another shape below. Calling it with no parts is allowed:
        // the empty compound then stands in as a valid shape until add_shape supplies one.
        o.compound = std::make_unique<btCompoundShape>(true, static_cast<int>(o.parts.size()));
        for (auto& part : o.parts)
        {
            o.compound->addChildShape(to_bt(part->local), part->shape.get());
        }
        // A single shape without offset is used as it is: cheaper, and the library's continuous collision
        // works only on convex body shapes, which a compound is not. A rigid body with one offset convex
        // shape uses it directly too, with the library body moved to the shape (its centre of mass there),
        // so that it keeps continuous collision.
        const bool single = o.parts.size() == 1;
        // A rigid box at offset (0, 1, 0) is shifted: the library body sits at the offset and uses
        // the box itself. The same box on a character goes through the compound, as do two or more
        // shapes on either kind.
        const bool shifted = single && o.kind == BodyKind::RIGID &&
                             o.parts[0]->local != Transform3D::IDENTITY && o.parts[0]->spec.is_convex();
        const bool direct = single && (o.parts[0]->local == Transform3D::IDENTITY || shifted);
        o.body_local = shifted ? o.parts[0]->local : Transform3D::IDENTITY;
        btCollisionShape* shape =
            direct ? o.parts[0]->shape.get() : static_cast<btCollisionShape*>(o.compound.get());
        // 0 says that a hit on this object belongs to its only part. -1 tells part_index that the
        // shape is a compound and that the child index must come from the hit.
        const int user_index = direct ? 0 : -1;
        if (o.kind == BodyKind::RIGID)
        {
            // A frozen body, one with zero mass and one without shapes all get mass 0 and the
            // static flag, so the solver will not move them while others still collide with them.
            const bool simulated = !o.frozen && o.params.mass > 0.0 && !o.parts.empty();
            btVector3 inertia(0, 0, 0);
            if (simulated)
            {
                shape->calculateLocalInertia(o.params.mass, inertia);
            }
            if (!o.body)
            {
                // No motion state is given, so the library's transform is written and read
                // directly: attach and place write it, step reads it back.
                btRigidBody::btRigidBodyConstructionInfo info(simulated ? o.params.mass : 0.0, nullptr,
                                                              o.compound.get(), inertia);
                o.body = std::make_unique<btRigidBody>(info);
                o.body->setUserPointer(&o);
            }
            o.body->setWorldTransform(to_bt(o.pose * o.body_local));
            o.body->setInterpolationWorldTransform(o.body->getWorldTransform());
            o.body->setUserIndex(user_index);
            o.body->setCollisionShape(shape);
            o.body->setMassProps(simulated ? o.params.mass : 0.0, inertia);
            // The inertia in world axes depends on both the rotation and the local inertia, so
            // this follows setWorldTransform and setMassProps.
            o.body->updateInertiaTensor();
            int flags = o.body->getCollisionFlags() & ~btCollisionObject::CF_STATIC_OBJECT;
            if (!simulated)
            {
                flags |= btCollisionObject::CF_STATIC_OBJECT;
            }
            o.body->setCollisionFlags(flags);
            // Without this flag the library would overwrite the body's gravity with the world's
            // when the body is added or the world's gravity changes, and gravity_scale would be
            // lost. In return attach, set_gravity and set_rigid_params have to set it per body.
            o.body->setFlags(o.body->getFlags() | BT_DISABLE_WORLD_GRAVITY);
            o.body->setDamping(o.params.linear_damping, o.params.angular_damping);
            o.body->setFriction(o.params.friction);
            o.body->setRestitution(o.params.restitution);
            // Has to follow setCollisionShape, because the thresholds are measured from the shape
            // the body uses.
            apply_ccd(o);
        }
        else
        {
            if (!o.mover)
            {
                o.mover = std::make_unique<btCollisionObject>();
                o.mover->setUserPointer(&o);
                // Kinematic means that the solver never moves it: a character's pose changes
                // through move_and_slide and set_pose. Simulated bodies still collide with it.
                o.mover->setCollisionFlags(btCollisionObject::CF_KINEMATIC_OBJECT);
                o.mover->setActivationState(DISABLE_DEACTIVATION);
            }
            o.mover->setUserIndex(user_index);
            o.mover->setCollisionShape(shape);
            o.mover->setWorldTransform(to_bt(o.pose));
        }
    }

    static void apply_ccd(Obj& o)
    {
        if (!o.body)
        {
            return;
        }
        // A motion threshold of zero switches continuous collision off in the library. Writing it
        // explicitly matters because the body is reused and may still carry values from an earlier
        // shape or setting.
        if (!o.params.ccd || o.parts.empty())
        {
            o.body->setCcdMotionThreshold(0.0);
            o.body->setCcdSweptSphereRadius(0.0);
            return;
        }
        btVector3 lo;
        btVector3 hi;
        o.body->getCollisionShape()->getAabb(btTransform::getIdentity(), lo, hi);
        const btVector3 extent = hi - lo;
        // A plate 0.1 thick gets a motion threshold of 0.05 and a swept sphere of radius 0.04. The
        // sphere stays below half the thickness, so it lies within the plate. The floor of 0.001
        // keeps a flat shape from giving zero, which would turn the sweep off.
        const double smallest = std::max(0.001, std::min({extent.x(), extent.y(), extent.z()}));
        // Sweep once a step moves the body by more than half its thinnest side.
        o.body->setCcdMotionThreshold(smallest * 0.5);
        o.body->setCcdSweptSphereRadius(smallest * 0.4);
    }

    void attach(Obj& o)
    {
        // Safe to call at any time in the sense that it does nothing for an object that is already
        // in, disabled or without shapes. set_enabled, add_shape and reattach rely on that and do
        // not check first.
        if (o.attached || !o.enabled || o.parts.empty())
        {
            return;
        }
        const int group = static_cast<int>(o.layer);
        const int mask = static_cast<int>(o.mask);
        if (o.kind == BodyKind::STATIC || o.kind == BodyKind::AREA)
        {
            for (auto& part : o.parts)
            {
                part->object->setWorldTransform(to_bt(o.pose * part->local));
                world.addCollisionObject(part->object.get(), group, mask);
            }
        }
        else if (o.kind == BodyKind::RIGID)
        {
            o.body->setWorldTransform(to_bt(o.pose * o.body_local));
            world.addRigidBody(o.body.get(), group, mask);
            // The scale is applied here because the body ignores the world's gravity: with gravity
            // (0, -10, 0) and a scale of 0.5 it is pulled at -5.
            o.body->setGravity(to_bt(gravity * o.params.gravity_scale));
        }
        else
        {
            o.mover->setWorldTransform(to_bt(o.pose));
            world.addCollisionObject(o.mover.get(), group, mask);
        }
        // Set before refresh_joints, which reads the flag on both bodies. A joint whose other end
        // is already attached enters the world at this moment.
        o.attached = true;
        refresh_joints(o);
    }

    void detach(Obj& o)
    {
        if (!o.attached)
        {
            return;
        }
        // Cleared first so that refresh_joints sees one end missing and takes the joints out. They
        // leave before the body does, so the solver never holds a constraint on a body that is no
        // longer in the world.
        o.attached = false;
        refresh_joints(o);
        if (o.kind == BodyKind::STATIC || o.kind == BodyKind::AREA)
        {
            for (auto& part : o.parts)
            {
                world.removeCollisionObject(part->object.get());
            }
        }
        else if (o.body)
        {
            world.removeRigidBody(o.body.get());
        }
        else if (o.mover)
        {
            world.removeCollisionObject(o.mover.get());
        }
    }

    /// Re-adds the object with its current shapes and settings (shape, layer or freeze changes).
    void reattach(Obj& o)
    {
        // The library reads the layer, mask and static state when an object is added, so a change
        // takes effect by removing and adding it again. A disabled object is still rebuilt, and
        // the final attach then leaves it out, so its new settings wait until it is enabled.
        detach(o);
        if (has_body_object(o))
        {
            rebuild_body(o);
        }
        attach(o);
    }

    /// A joint is in the library's world exactly while both of its bodies are.
    void refresh_joints(Obj& o)
    {
        for (PhysicsJointId jid : o.joints)
        {
            Joint& j = *joints.at(jid);
            Obj* a = find(j.a);
            Obj* b = find(j.b);
            const bool want = a != nullptr && b != nullptr && a->attached && b->attached;
            if (want && !j.in_world)
            {
                // The `true` turns off collision between the two joined bodies, which often
                // overlap at the joint and would otherwise be pushed apart by their contacts.
                world.addConstraint(j.constraint.get(), true);
                j.in_world = true;
            }
            else if (!want && j.in_world)
            {
                world.removeConstraint(j.constraint.get());
                j.in_world = false;
            }
        }
    }

    void place(Obj& o)
    {
        if (o.kind == BodyKind::STATIC || o.kind == BodyKind::AREA)
        {
            for (auto& part : o.parts)
            {
                // Each part has its own library object, so each is placed at the object's pose
                // times its own offset.
                part->object->setWorldTransform(to_bt(o.pose * part->local));
                if (o.attached)
                {
                    // The broadphase keeps its own copy of the bounds. Without this refresh,
                    // queries made before the next step would still look for the object at its old
                    // place. A detached object has no bounds there, and attach sets its transform
                    // again anyway.
                    world.updateSingleAabb(part->object.get());
                }
            }
            return;
        }
        btCollisionObject* co = main_object(o);
        if (co == nullptr)
        {
            return;
        }
        co->setWorldTransform(to_bt(o.body ? o.pose * o.body_local : o.pose));
        if (o.body)
        {
            o.body->setInterpolationWorldTransform(co->getWorldTransform());
            // A moved body is woken, since one that sleeps would hang where it was put, even in
            // mid-air. A frozen body has nothing to wake for.
            if (!o.frozen)
            {
                o.body->activate(true);
            }
        }
        if (o.attached)
        {
            world.updateSingleAabb(co);
        }
    }

    // --- Query filtering ---

    struct Filter
    {
        uint32_t mask = ALL_LAYERS;
        // Points at the caller's list and does not copy it, so the query must outlive the filter.
        // Null means that nothing is excluded.
        const std::vector<PhysicsObjectId>* exclude = nullptr;
        bool bodies = true;
        bool areas = false;
        PhysicsObjectId self = NULL_PHYSICS_OBJECT;
        /// Characters: use the meeting rule with this layer and mask instead of the plain query mask.
        bool meet_rule = false;
        uint32_t self_layer = 0;

        bool accepts(const btCollisionObject* co) const
        {
            // An object without a user pointer, or the one asking, is refused first. Then comes
            // the kind, then the layers, and the linear search of the exclude list last, as it can
            // cost the most.
            const Obj* o = obj_of(co);
            if (o == nullptr || o->id == self)
            {
                return false;
            }
            if (o->kind == BodyKind::AREA ? !areas : !bodies)
            {
                return false;
            }
            if (meet_rule ? !layers_meet(self_layer, mask, o->layer, o->mask) : (o->layer & mask) == 0)
            {
                return false;
            }
            return exclude == nullptr || std::find(exclude->begin(), exclude->end(), o->id) == exclude->end();
        }
    };

    static int part_index(const btCollisionObject* co, const btCollisionWorld::LocalShapeInfo* info)
    {
        // The index on the object is tried first, because for a static mesh the hit's own info
        // holds a triangle number, which would be mistaken for a shape index. Sweeps pass null
        // here, so a hit on a compound comes back as -1.
        const int index = co->getUserIndex();
        if (index >= 0)
        {
            return index;
        }
        // Compound children report their child index here.
        return info != nullptr ? info->m_triangleIndex : -1;
    }

    static const Part* part_at(const Obj& o, int index)
    {
        return index >= 0 && index < static_cast<int>(o.parts.size()) ? o.parts[index].get() : nullptr;
    }

    static bool is_one_sided(const Part* part)
    {
        return part != nullptr && part->spec.type == ShapeType::TRIANGLE_MESH &&
               !part->spec.backface_collision;
    }

    /// World face normal of triangle `index` of a mesh part of `o`.
    static Vector3 face_normal(const Obj& o, const Part& part, int index)
    {
        const std::vector<Vector3>& f = part.spec.faces();
        // Triangle 2 reads points 6, 7 and 8. An index outside the mesh returns the zero vector,
        // which callers must not take for a direction.
        const size_t i = static_cast<size_t>(index) * 3;
        if (index < 0 || i + 2 >= f.size())
        {
            return Vector3::ZERO;
        }
        const Vector3 n = (f[i + 1] - f[i]).cross(f[i + 2] - f[i]);
        // Only the rotation is applied, which is enough for a normal because poses and offsets
        // carry no scale.
        return (o.pose * part.local).basis.orthonormalized().xform(n).normalized();
    }

    struct RayCallback : btCollisionWorld::RayResultCallback
    {
        const Filter& filter;
        btVector3 dir;
        btVector3 normal;
        int part = -1;

        RayCallback(const Filter& f, const btVector3& d)
            : filter(f)
            , dir(d)
        {
            // Unflipped normals tell the back of a triangle from its front.
            m_flags = btTriangleRaycastCallback::kF_KeepUnflippedNormal;
        }

        bool needsCollision(btBroadphaseProxy* proxy) const override
        {
            return filter.accepts(static_cast<const btCollisionObject*>(proxy->m_clientObject));
        }

        btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normal_in_world) override
        {
            const btCollisionObject* co = r.m_collisionObject;
            btVector3 n = normal_in_world ? r.m_hitNormalLocal
                                          : co->getWorldTransform().getBasis() * r.m_hitNormalLocal;
            const int index = part_index(co, r.m_localShapeInfo);
            // A normal that points along the ray means that the surface was met from behind.
            if (n.dot(dir) > 0.0)
            {
                // Only triangles are hit from behind; a one-sided mesh lets the ray through there.
                if (is_one_sided(part_at(*obj_of(co), index)))
                {
                    // Returning the old fraction without storing anything drops this hit and keeps
                    // the ray's reach, so something further along the ray can still be found.
                    return m_closestHitFraction;
                }
                n = -n;
            }
            // The reach is shortened to this hit, so the library reports nearer hits from now on
            // and the last one stored is the closest.
            m_closestHitFraction = r.m_hitFraction;
            m_collisionObject = co;
            normal = n;
            part = index;
            return r.m_hitFraction;
        }
    };

    struct SweepCallback : btCollisionWorld::ConvexResultCallback
    {
        const Filter& filter;
        btVector3 motion;
        // Set by the character moves, which begin in near contact with floors and walls and must
        // be able to leave them or slide along them. cast_shape leaves it off and reports those
        // hits too.
        bool ignore_receding = false;
        btVector3 normal;
        btVector3 point;
        const btCollisionObject* hit_object = nullptr;
        int part = -1;

        SweepCallback(const Filter& f, const btVector3& m)
            : filter(f)
            , motion(m)
        {
        }

        bool needsCollision(btBroadphaseProxy* proxy) const override
        {
            return filter.accepts(static_cast<const btCollisionObject*>(proxy->m_clientObject));
        }

        btScalar addSingleResult(btCollisionWorld::LocalConvexResult& r, bool normal_in_world) override
        {
            const btCollisionObject* co = r.m_hitCollisionObject;
            btVector3 n = normal_in_world ? r.m_hitNormalLocal
                                          : co->getWorldTransform().getBasis() * r.m_hitNormalLocal;
            const Obj& o = *obj_of(co);
            const int index = part_index(co, nullptr);
            const Part* p = part_at(o, index);
            if (p != nullptr && p->spec.type == ShapeType::TRIANGLE_MESH && r.m_localShapeInfo != nullptr)
            {
                Vector3 face = face_normal(o, *p, r.m_localShapeInfo->m_triangleIndex);
                // Motion along the triangle counts as leaving as well, because a product of
                // exactly 0 passes this test.
                if (is_one_sided(p) && face.dot(from_bt(motion)) >= 0.0)
                {
                    return m_closestHitFraction;  // moving out through the back of a one-sided triangle
                }
                // Sweeps touching a seam between two triangles of one flat surface report normals tilted
                // toward the seam, which would stop a body sliding along a wall. Close to the face normal,
                // the face normal is the truth; far from it the body met a real edge and keeps that normal.
                if (face.dot(from_bt(n)) < 0.0)
                {
                    face = -face;
                }
                // 0.85 is the cosine of about 32 degrees. A normal tilted 20 degrees from the face
                // (0.94) is taken as a seam and replaced; one tilted 45 degrees (0.71) is a real
                // edge and stays.
                if (face.dot(from_bt(n).normalized()) > SEAM_NORMAL_COS)
                {
                    n = to_bt(face);
                }
            }
            // A character walking on level ground has normal (0, 1, 0) and a horizontal motion, a
            // product of 0, so the floor does not stop it. Falling straight down gives -1 and is a
            // hit. The tolerance lets motions up to about 0.3 degrees into the surface slide as
            // well.
            if (ignore_receding && n.normalized().dot(motion.normalized()) > -TANGENT_TOLERANCE)
            {
                return m_closestHitFraction;  // touching but moving away or along
            }
            m_closestHitFraction = r.m_hitFraction;
            hit_object = co;
            normal = n;
            point = r.m_hitPointLocal;
            part = index;
            return r.m_hitFraction;
        }
    };

    struct ContactCallback : btCollisionWorld::ContactResultCallback
    {
        const Filter& filter;
        const btCollisionObject* query;
        struct Hit
        {
            const btCollisionObject* other = nullptr;
            int part = -1;
            btVector3 point;
            btVector3 normal;  ///< from the other object toward the query object
            double depth = 0.0;
            // Valid only during the on_hit call. The copies left in `hits` keep the pointer, but
            // the wrapper is gone by then, so code that reads `hits` after contactTest must not
            // follow it.
            const btCollisionObjectWrapper* other_wrap = nullptr;
        };
        std::vector<Hit> hits;
        /// Called for each contact while the wrappers are alive (character depenetration reads triangles).
        std::function<void(const Hit&)> on_hit;

        ContactCallback(const Filter& f, const btCollisionObject* q)
            : filter(f)
            , query(q)
        {
        }

        bool needsCollision(btBroadphaseProxy* proxy) const override
        {
            return filter.accepts(static_cast<const btCollisionObject*>(proxy->m_clientObject));
        }

        btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int, int index0,
                                 const btCollisionObjectWrapper* w1, int, int index1) override
        {
            Hit h;
            // The library may put the query object on either side, so the rest of the method sorts
            // the data into query and other.
            const bool query_is_a = w0->getCollisionObject() == query;
            const btCollisionObjectWrapper* other = query_is_a ? w1 : w0;
            h.other = other->getCollisionObject();
            h.other_wrap = other;
            // Wrappers of compound children carry the child index; static parts carry their own index.
            h.part = h.other->getUserIndex() >= 0 ? h.other->getUserIndex() : (query_is_a ? index1 : index0);
            h.point = query_is_a ? cp.getPositionWorldOnB() : cp.getPositionWorldOnA();
            // The library's normal points from B toward A. With the query as A it already points
            // at the query; otherwise it is turned round. The depth below is the negated distance,
            // so an overlap of 2 cm, reported as -0.02, becomes 0.02.
            h.normal = query_is_a ? cp.m_normalWorldOnB : -cp.m_normalWorldOnB;
            h.depth = -cp.getDistance();
            if (on_hit)
            {
                on_hit(h);
            }
            hits.push_back(h);
            return 0;
        }
    };

    // --- Character moves ---

    /// Pushes a character out of what it overlaps. One-sided meshes push along their face normal toward their
    /// front, by as much as the shape reaches behind the triangle's plane; a body behind such a mesh is not
    /// held.
    Vector3 depenetrate(Obj& o)
    {
        // Each pass finds all contacts, pushes out of the deepest one and looks again. Summing the
        // pushes of one pass would overshoot, because neighbouring triangles of one wall report
        // the same overlap several times. The returned total is the sum over the passes.
        Vector3 total;
        Filter f;
        f.self = o.id;
        f.mask = o.mask;
        f.meet_rule = true;
        f.self_layer = o.layer;
        // The push is measured with the first shape. The cast needs a convex one, which add_shape
        // ensures for characters, and at least one part, which the public move_and_slide checks.
        const btConvexShape* convex = static_cast<const btConvexShape*>(o.parts[0]->shape.get());
        for (int pass = 0; pass < DEPENETRATION_PASSES; ++pass)
        {
            // contactTest reads the pose from the library object, so the push of the previous pass
            // has to be written there before testing again.
            o.mover->setWorldTransform(to_bt(o.pose));
            const Transform3D shape_pose = o.pose * o.parts[0]->local;
            const btTransform shape_xf = to_bt(shape_pose);
            ContactCallback cb(f, o.mover.get());
            Vector3 best_push;
            // Starting at the slop instead of zero means that a contact shallower than half a
            // millimetre never becomes the best one, and a character resting on the ground is not
            // nudged at every move.
            double best_depth = PENETRATION_SLOP_M;
            cb.on_hit = [&](const ContactCallback::Hit& h) {
                const Obj* other = obj_of(h.other);
                const Part* part = part_at(*other, h.part);
                Vector3 n = from_bt(h.normal);
                double depth = h.depth;
                const btCollisionShape* s = h.other_wrap->getCollisionShape();
                if (s->getShapeType() == TRIANGLE_SHAPE_PROXYTYPE)
                {
                    // Against triangles the push goes along the face normal toward the side the shape's
                    // centre is on: a thin wall never pushes a body through to its other side. A one-sided
                    // mesh holds nothing behind it.
                    const auto* tri = static_cast<const btTriangleShape*>(s);
                    const btTransform& tx = h.other_wrap->getWorldTransform();
                    const btVector3 a = tx * tri->m_vertices1[0];
                    const btVector3 b = tx * tri->m_vertices1[1];
                    const btVector3 c = tx * tri->m_vertices1[2];
                    btVector3 face = (b - a).cross(c - a);
                    if (face.length2() < 1e-18)
                    {
                        return;
                    }
                    face.normalize();
                    if (face.dot(shape_xf.getOrigin() - a) < 0.0)
                    {
                        if (is_one_sided(part))
                        {
                            return;
                        }
                        face = -face;
                    }
                    // The support point is the shape's furthest point against the face normal. The
                    // direction is turned into the shape's frame for the lookup and the point is
                    // turned back. On a floor at height 0 with the lowest point at -0.02, the
                    // depth is 0.02 and the push below 0.021.
                    const btVector3 local_dir = shape_xf.getBasis().transpose() * -face;
                    const btVector3 deepest = shape_xf * convex->localGetSupportingVertex(local_dir);
                    n = from_bt(face);
                    depth = face.dot(a - deepest);
                }
                if (depth > best_depth)
                {
                    best_depth = depth;
                    best_push = n * depth;
                }
            };
            world.contactTest(o.mover.get(), cb);
            if (best_depth <= PENETRATION_SLOP_M)
            {
                break;
            }
            // The extra margin leaves a small gap, so that the sweep that follows does not begin
            // in contact.
            const Vector3 push = best_push + best_push.normalized() * SLIDE_MARGIN_M;
            o.pose.origin += push;
            total += push;
        }
        o.mover->setWorldTransform(to_bt(o.pose));
        return total;
    }

    /// Sweeps the character's first shape from its pose by `motion`; the hit fraction is 1 without a hit.
    double sweep(Obj& o, const Vector3& motion, SweepCallback& cb)
    {
        // Sweeps from the object's stored pose, not from the library object, which may lag behind
        // during a move. The character itself is kept out of the results by the filter's `self`,
        // which the caller must set.
        const auto* convex = static_cast<const btConvexShape*>(o.parts[0]->shape.get());
        const Transform3D from = o.pose * o.parts[0]->local;
        Transform3D to = from;
        to.origin += motion;
        world.convexSweepTest(convex, to_bt(from), to_bt(to), cb, 0.0);
        return cb.hasHit() ? cb.m_closestHitFraction : 1.0;
    }

    SlideResult move_and_slide(Obj& o, const Vector3& motion, const SlideParams& params)
    {
        SlideResult result;
        // Taken before depenetrate, so the reported travel includes the push out of an overlap as
        // well as the motion.
        const Vector3 start = o.pose.origin;
        // A zero up vector falls back to the default, since it cannot be normalized and each floor
        // test depends on it.
        const Vector3 up = params.up.length_squared() > 0.0 ? params.up.normalized() : Vector3::UP;
        const double floor_cos = std::cos(params.floor_max_angle_rad);
        Filter f;
        f.self = o.id;
        f.mask = o.mask;
        f.meet_rule = true;
        f.self_layer = o.layer;

        // Comes before the sweeps, because a shape that starts inside something gets no meaningful
        // hit fraction or normal from a sweep.
        depenetrate(o);

        auto classify = [&](const Vector3& n) {
            // With a limit of 45 degrees floor_cos is 0.707. A slope of 40 degrees gives 0.766 and
            // is floor, one of 60 degrees gives 0.5 and is wall, and a level ceiling gives -1. The
            // 1e-9 keeps a slope right at the limit from flickering between floor and wall through
            // rounding.
            const double d = n.dot(up);
            if (d >= floor_cos - 1e-9)
            {
                result.on_floor = true;
                result.floor_normal = n;
            }
            else if (d <= -floor_cos)
            {
                result.on_ceiling = true;
            }
            else
            {
                result.on_wall = true;
                result.wall_normal = n;
            }
        };

        Vector3 remaining = motion;
        const bool blocking = params.block_on_wall && motion.dot(up) <= 0.0;
        // Runs at least once even when max_slides is zero or negative, so the motion is not
        // silently lost.
        for (int slide = 0; slide < std::max(1, params.max_slides); ++slide)
        {
            const double length = remaining.length();
            if (length < 1e-9)
            {
                break;
            }
            SweepCallback cb(f, to_bt(remaining));
            cb.ignore_receding = true;
            const double fraction = sweep(o, remaining, cb);
            if (cb.hit_object == nullptr)
            {
                o.pose.origin += remaining;
                remaining = Vector3::ZERO;
                break;
            }
            // The character stops one margin short of the hit. A motion of 1.0 with a hit at 0.5
            // travels 0.499 and leaves 0.501 for sliding. Closer than the margin the travel is 0
            // and never negative.
            const double travel = std::max(0.0, length * fraction - SLIDE_MARGIN_M);
            o.pose.origin += remaining * (travel / length);
            const Vector3 n = from_bt(cb.normal).normalized();
            Vector3 left = remaining * (1.0 - travel / length);
            const Obj* other = obj_of(cb.hit_object);
            result.collisions.push_back({from_bt(cb.point), n, other->id, other->owner, other->kind, left});
            classify(n);
            // Removes the part of the motion that goes into the surface and keeps the part along
            // it.
            remaining = left - n * left.dot(n);
            if (blocking && n.dot(up) < floor_cos - 1e-9 && n.dot(up) > -floor_cos)
            {
                // A wall met while not moving up: slide along its upright part only.
                const Vector3 flat = n - up * n.dot(up);
                // With up (0, 1, 0), normal (-0.9, 0.436, 0) and (0.5, -0.1, 0) left, the plain
                // slide gives about (0.056, 0.115, 0), which climbs the steep slope. Using the
                // flattened normal (-1, 0, 0) gives (0, -0.1, 0) instead. The line after next
                // strips any upward part that is still left.
                if (flat.length_squared() > 1e-12)
                {
                    const Vector3 nh = flat.normalized();
                    remaining = left - nh * left.dot(nh);
                    remaining -= up * std::max(0.0, remaining.dot(up));
                }
            }
        }
        // Zero when the path was free at the end. Otherwise it is the motion still unused when the
        // slides ran out.
        result.remainder = remaining;

        // Stay on the floor across steps: a body that stood on a floor and is not moving up is put back onto
        // ground a little below it, and learns that it is on a floor even when this motion never touched it.
        if (!result.on_floor && params.snap && params.floor_snap_length > 0.0)
        {
            // A character that was on the floor searches the full snap length. One that was not
            // looks 2 mm down, just enough to notice ground it already rests on one margin above.
            const Vector3 probe =
                -up * (params.was_on_floor ? params.floor_snap_length : 2.0 * SLIDE_MARGIN_M);
            SweepCallback cb(f, to_bt(probe));
            cb.ignore_receding = true;
            const double fraction = sweep(o, probe, cb);
            if (cb.hit_object != nullptr)
            {
                const Vector3 n = from_bt(cb.normal).normalized();
                // Ground steeper than the floor limit neither holds the character nor counts as
                // floor, so a character does not stick to steep slopes.
                if (n.dot(up) >= floor_cos - 1e-9)
                {
                    const double travel = std::max(0.0, probe.length() * fraction - SLIDE_MARGIN_M);
                    // Only a character that stood on a floor before is moved down. One that was in
                    // the air learns about the ground but keeps its height.
                    if (params.was_on_floor)
                    {
                        o.pose.origin += probe.normalized() * travel;
                    }
                    result.on_floor = true;
                    result.floor_normal = n;
                }
            }
        }

        // The sweeps changed the stored pose alone. The library object and its bounds follow here,
        // so that queries and other characters meet this one at its new place.
        o.mover->setWorldTransform(to_bt(o.pose));
        if (o.attached)
        {
            world.updateSingleAabb(o.mover.get());
        }
        result.travel = o.pose.origin - start;
        return result;
    }

    // --- Areas ---

    static void erase_unsorted(std::vector<PhysicsObjectId>& list, PhysicsObjectId id)
    {
        // Fills the gap with the last entry, which saves shifting the rest but changes the order.
        // It must not be used on `overlaps`, whose binary searches need sorted ids.
        auto it = std::find(list.begin(), list.end(), id);
        if (it != list.end())
        {
            *it = list.back();
            list.pop_back();
        }
    }

    /// Takes a removed object out of the overlap lists that name it, and an area's own list out of the
    /// others' back references; touches only those, never every object.
    void forget_overlaps(Obj& o)
    {
        // An overlap is recorded twice, in the area's `overlaps` and in the other object's
        // `in_areas`, and both sides have to be cleaned. Since the id leaves the areas' lists
        // here, the next update_areas makes no exit event for a destroyed object.
        for (PhysicsObjectId area_id : o.in_areas)
        {
            if (Obj* area = find(area_id))
            {
                // The list is sorted, so the entry is found by binary search and erased in place,
                // which keeps the order.
                auto& list = area->overlaps;
                auto it = std::lower_bound(list.begin(), list.end(), o.id);
                if (it != list.end() && *it == o.id)
                {
                    list.erase(it);
                }
            }
        }
        for (PhysicsObjectId other_id : o.overlaps)
        {
            if (Obj* other = find(other_id))
            {
                erase_unsorted(other->in_areas, o.id);
            }
        }
    }

    void update_areas()
    {
        area_events.clear();
        // Entries are gathered apart and appended at the end, so that all exits of a step come
        // before its entries, across every area.
        std::vector<AreaEvent> entered;
        for (auto& [id, op] : objects)
        {
            Obj& area = *op;
            if (area.kind != BodyKind::AREA)
            {
                continue;
            }
            // Stays empty for a detached area, so one that was disabled reports an exit for
            // everything it held, once, at the next step.
            std::vector<PhysicsObjectId> now;
            if (area.attached)
            {
                Filter f;
                f.self = area.id;
                f.mask = area.mask;
                f.meet_rule = true;
                f.self_layer = area.layer;
                // Areas see other areas too, by the same meeting rule as bodies.
                f.areas = true;
                for (auto& part : area.parts)
                {
                    ContactCallback cb(f, part->object.get());
                    world.contactTest(part->object.get(), cb);
                    for (const auto& h : cb.hits)
                    {
                        now.push_back(obj_of(h.other)->id);
                    }
                }
                // An object that touches two shapes, or touches one at several points, appears
                // more than once: 7, 3, 7 becomes 3, 7. The sorted order is also what the binary
                // searches here and in forget_overlaps need.
                std::sort(now.begin(), now.end());
                now.erase(std::unique(now.begin(), now.end()), now.end());
            }
            // Compares the old list with the new one. From {3, 5} to {5, 8}, object 3 gets an
            // exit, object 8 an entry, and 5 nothing.
            for (PhysicsObjectId old : area.overlaps)
            {
                if (!std::binary_search(now.begin(), now.end(), old))
                {
                    Obj* other = find(old);
                    if (other != nullptr)
                    {
                        erase_unsorted(other->in_areas, area.id);
                    }
                    area_events.push_back({area.id, area.owner, old, other ? other->owner : NULL_OBJECT_ID,
                                           other ? other->kind : BodyKind::STATIC, false});
                }
            }
            for (PhysicsObjectId id_now : now)
            {
                if (!std::binary_search(area.overlaps.begin(), area.overlaps.end(), id_now))
                {
                    // No null check is needed: the ids in `now` were read from live objects a
                    // moment ago, and nothing is destroyed during this loop.
                    Obj* other = find(id_now);
                    other->in_areas.push_back(area.id);
                    entered.push_back({area.id, area.owner, id_now, other->owner, other->kind, true});
                }
            }
            // Replaced only after both comparisons, which still need the old list.
            area.overlaps = std::move(now);
        }
        area_events.insert(area_events.end(), entered.begin(), entered.end());
    }
};

// --- Objects ---

PhysicsWorld::PhysicsWorld()
    : _impl(std::make_unique<Impl>())
{
}

// Defined here and not in the class, because destroying the unique_ptr needs the complete Impl.
PhysicsWorld::~PhysicsWorld() = default;

// The new object has no shapes and is therefore not yet in the library's world; the first
// add_shape brings it in. A bad pose returns the null id, which every other method treats as
// unknown.
PhysicsObjectId PhysicsWorld::create_object(BodyKind kind, const Transform3D& pose, ObjectId owner)
{
    if (!check_finite(pose))
    {
        return NULL_PHYSICS_OBJECT;
    }
    auto obj = std::make_unique<Impl::Obj>();
    obj->id = _impl->next_object++;
    obj->kind = kind;
    obj->owner = owner;
    obj->pose = {pose.basis.orthonormalized(), pose.origin};
    const PhysicsObjectId id = obj->id;
    // Rigid bodies and characters get their library object at once, so velocities, parameters and
    // joints can be set before any shape exists.
    if (Impl::has_body_object(*obj))
    {
        _impl->rebuild_body(*obj);
    }
    _impl->objects.emplace(id, std::move(obj));
    return id;
}

void PhysicsWorld::destroy_object(PhysicsObjectId id)
{
    Impl::Obj* o = _impl->find(id);
    if (o == nullptr)
    {
        return;
    }
    // A copy, because destroy_joint erases from the object's own list while this loop runs.
    const std::vector<PhysicsJointId> joints = o->joints;
    for (PhysicsJointId j : joints)
    {
        destroy_joint(j);
    }
    // The order matters: detach needs the parts and the library body, and forget_overlaps needs
    // the lists, so the object is erased last.
    _impl->detach(*o);
    _impl->forget_overlaps(*o);
    _impl->objects.erase(id);
}

bool PhysicsWorld::has_object(PhysicsObjectId id) const
{
    return _impl->find(id) != nullptr;
}

size_t PhysicsWorld::object_count() const
{
    return _impl->objects.size();
}

BodyKind PhysicsWorld::object_kind(PhysicsObjectId id) const
{
    const Impl::Obj* o = _impl->find(id);
    return o != nullptr ? o->kind : BodyKind::STATIC;
}

ObjectId PhysicsWorld::object_owner(PhysicsObjectId id) const
{
    const Impl::Obj* o = _impl->find(id);
    return o != nullptr ? o->owner : NULL_OBJECT_ID;
}

// Returns the index that queries later report as the hit shape, or -1 when the shape is refused.
// Indices stay valid until clear_shapes, as shapes are appended and never removed singly.
int PhysicsWorld::add_shape(PhysicsObjectId id, const PhysicsShape& shape, const Transform3D& local)
{
    Impl::Obj* o = _impl->find(id);
    if (o == nullptr || !check_finite(local))
    {
        return -1;
    }
    const ShapeCheck check = shape.validate();
    if (!check.ok)
    {
        log_warning(std::string("PhysicsWorld: ") + check.message);
        return -1;
    }
    // Meshes are refused for rigid bodies and characters. The character code depends on this, as
    // it casts the first shape to a convex one.
    if (!shape.is_convex() && Impl::has_body_object(*o))
    {
        log_warning("PhysicsWorld: Dreiecksnetze kollidieren nur an statischen Körpern und Bereichen");
        return -1;
    }
    auto part = std::make_unique<Impl::Part>();
    part->spec = shape;
    part->local = {local.basis.orthonormalized(), local.origin};
    if (!Impl::build_shape(*part))
    {
        return -1;
    }
    const int index = static_cast<int>(o->parts.size());
    if (!Impl::has_body_object(*o))
    {
        part->object = std::make_unique<btCollisionObject>();
        part->object->setCollisionShape(part->shape.get());
        part->object->setUserPointer(o);
        part->object->setUserIndex(index);
        int flags = btCollisionObject::CF_STATIC_OBJECT;
        if (o->kind == BodyKind::AREA)
        {
            // Areas are found by overlap tests, but bodies pass through them without being pushed.
            flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
        }
        if (part->edge_info)
        {
            flags |= btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK;
        }
        part->object->setCollisionFlags(flags);
        part->object->setWorldTransform(to_bt(o->pose * part->local));
        o->parts.push_back(std::move(part));
        // In an attached object just the new part is added, as the others are already in the
        // world. Otherwise attach adds all parts, or none while the object is disabled.
        if (o->attached)
        {
            _impl->world.addCollisionObject(o->parts.back()->object.get(), static_cast<int>(o->layer),
                                            static_cast<int>(o->mask));
        }
        else
        {
            _impl->attach(*o);
        }
        return index;
    }
    o->parts.push_back(std::move(part));
    _impl->reattach(*o);
    return index;
}

void PhysicsWorld::clear_shapes(PhysicsObjectId id)
{
    Impl::Obj* o = _impl->find(id);
    if (o == nullptr)
    {
        return;
    }
    // The library's world refers to the parts by raw pointer, so the object leaves before they are
    // freed.
    _impl->detach(*o);
    o->parts.clear();
    if (Impl::has_body_object(*o))
    {
        // Gives the library body an empty compound in place of the freed shape. The object stays
        // out of the world until a shape is added, but keeps its enabled state, layer and mask.
        _impl->rebuild_body(*o);
    }
}

int PhysicsWorld::shape_count(PhysicsObjectId id) const
{
    const Impl::Obj* o = _impl->find(id);
    return o != nullptr ? static_cast<int>(o->parts.size()) : 0;
}

// Teleports the object, without sweeping and without changing a body's velocity. Scale is dropped
// from the pose, and a bad pose leaves the old one in place.
void PhysicsWorld::set_pose(PhysicsObjectId id, const Transform3D& pose)
{
    Impl::Obj* o = _impl->find(id);
    if (o == nullptr || !check_finite(pose))
    {
        return;
    }
    o->pose = {pose.basis.orthonormalized(), pose.origin};
    _impl->place(*o);
}

Transform3D PhysicsWorld::pose(PhysicsObjectId id) const
{
    const Impl::Obj* o = _impl->find(id);
    return o != nullptr ? o->pose : Transform3D::IDENTITY;
}

void PhysicsWorld::set_layer(PhysicsObjectId id, uint32_t layer)
{
    Impl::Obj* o = _impl->find(id);
    if (o == nullptr || o->layer == layer)
    {
        return;
    }
    o->layer = layer;
    _impl->reattach(*o);
}

void PhysicsWorld::set_mask(PhysicsObjectId id, uint32_t mask)
{
    Impl::Obj* o = _impl->find(id);
    if (o == nullptr || o->mask == mask)
    {
        return;
    }
    o->mask = mask;
    _impl->reattach(*o);
}

uint32_t PhysicsWorld::layer(PhysicsObjectId id) const
{
    const Impl::Obj* o = _impl->find(id);
    return o != nullptr ? o->layer : 0;
}

uint32_t PhysicsWorld::mask(PhysicsObjectId id) const
{
    const Impl::Obj* o = _impl->find(id);
    return o != nullptr ? o->mask : 0;
}

// Poses, shapes, parameters and joints survive while the object is disabled. Its joints leave the
// library's world and return once both ends are attached again.
void PhysicsWorld::set_enabled(PhysicsObjectId id, bool enabled)
{
    Impl::Obj* o = _impl->find(id);
    if (o == nullptr || o->enabled == enabled)
    {
        return;
    }
    o->enabled = enabled;
    if (enabled)
    {
        _impl->attach(*o);
    }
    else
    {
        _impl->detach(*o);
    }
}

bool PhysicsWorld::is_enabled(PhysicsObjectId id) const
{
    const Impl::Obj* o = _impl->find(id);
    return o != nullptr && o->enabled;
}

// Compares layers and masks alone. Whether the objects are enabled, or are kinds that ever make
// contacts with each other, is not considered.
bool PhysicsWorld::can_meet(PhysicsObjectId a, PhysicsObjectId b) const
{
    const Impl::Obj* oa = _impl->find(a);
    const Impl::Obj* ob = _impl->find(b);
    return oa != nullptr && ob != nullptr && layers_meet(oa->layer, oa->mask, ob->layer, ob->mask);
}

// --- Rigid bodies ---

void PhysicsWorld::set_rigid_params(PhysicsObjectId id, const RigidParams& p)
{
    Impl::Obj* o = _impl->find(id);
    if (o == nullptr || o->kind != BodyKind::RIGID ||
        !check_finite(p.mass, p.linear_damping, p.angular_damping, p.friction, p.restitution,
                      p.gravity_scale))
    {
        return;
    }
    // Out-of-range values are clamped instead of refused: a damping of 1.5 is stored as 1.0 and a
    // mass of -2 as 0, which makes the body static. rigid_params returns these clamped values.
    RigidParams clean = p;
    clean.mass = std::max(0.0, p.mass);
    clean.linear_damping = std::clamp(p.linear_damping, 0.0, 1.0);
    clean.angular_damping = std::clamp(p.angular_damping, 0.0, 1.0);
    clean.friction = std::max(0.0, p.friction);
    clean.restitution = std::clamp(p.restitution, 0.0, 1.0);
    const bool mass_changed = clean.mass != o->params.mass;
    o->params = clean;
    // A new mass changes the inertia and may switch the body between static and simulated, so it
    // is re-added. The rebuild and attach apply all the other parameters too, which is why this
    // returns early.
    if (mass_changed)
    {
        _impl->reattach(*o);
        return;
    }
    o->body->setDamping(clean.linear_damping, clean.angular_damping);
    o->body->setFriction(clean.friction);
    o->body->setRestitution(clean.restitution);
    o->body->setGravity(to_bt(_impl->gravity * clean.gravity_scale));
    Impl::apply_ccd(*o);
}

RigidParams PhysicsWorld::rigid_params(PhysicsObjectId id) const
{
    const Impl::Obj* o = _impl->find(id);
    return o != nullptr ? o->params : RigidParams{};
}

void PhysicsWorld::set_linear_velocity(PhysicsObjectId id, const Vector3& v)
{
    Impl::Obj* o = _impl->find(id);
    if (o == nullptr || !o->body || !check_finite(v))
    {
        return;
    }
    o->body->setLinearVelocity(to_bt(v));
    // A zero velocity does not wake a sleeping body, so clearing the velocity of one at rest
    // leaves it asleep.
    if (v.length_squared() > 0.0)
    {
        o->body->activate(true);
    }
}

void PhysicsWorld::set_angular_velocity(PhysicsObjectId id, const Vector3& w)
{
    Impl::Obj* o = _impl->find(id);
    if (o == nullptr || !o->body || !check_finite(w))
    {
        return;
    }
    o->body->setAngularVelocity(to_bt(w));
    if (w.length_squared() > 0.0)
    {
        o->body->activate(true);
    }
}

Vector3 PhysicsWorld::linear_velocity(PhysicsObjectId id) const
{
    const Impl::Obj* o = _impl->find(id);
    return o != nullptr && o->body ? from_bt(o->body->getLinearVelocity()) : Vector3::ZERO;
}

Vector3 PhysicsWorld::angular_velocity(PhysicsObjectId id) const
{
    const Impl::Obj* o = _impl->find(id);
    return o != nullptr && o->body ? from_bt(o->body->getAngularVelocity()) : Vector3::ZERO;
}

void PhysicsWorld::apply_central_impulse(PhysicsObjectId id, const Vector3& impulse)
{
    Impl::Obj* o = _impl->find(id);
    if (o == nullptr || !o->body || !check_finite(impulse))
    {
        return;
    }
    // Woken first, since an impulse on a body that stays asleep would not move it.
    o->body->activate(true);
    o->body->applyCentralImpulse(to_bt(impulse));
}

void PhysicsWorld::apply_impulse(PhysicsObjectId id, const Vector3& impulse, const Vector3& offset)
{
    Impl::Obj* o = _impl->find(id);
    if (o == nullptr || !o->body || !check_finite(impulse, offset))
    {
        return;
    }
    o->body->activate(true);
    // The offset is measured from the centre of mass along the world's axes. For a body with one
    // offset convex shape the centre of mass is at that shape, not at the node's origin.
    o->body->applyImpulse(to_bt(impulse), to_bt(offset));
}

void PhysicsWorld::set_sleeping(PhysicsObjectId id, bool sleeping)
{
    Impl::Obj* o = _impl->find(id);
    if (o == nullptr || !o->body)
    {
        return;
    }
    if (sleeping)
    {
        // The velocities are cleared so that the body does not resume its old motion when a touch
        // or a later call wakes it.
        o->body->setLinearVelocity(btVector3(0, 0, 0));
        o->body->setAngularVelocity(btVector3(0, 0, 0));
        o->body->setActivationState(ISLAND_SLEEPING);
    }
    else
    {
        o->body->activate(true);
    }
}

bool PhysicsWorld::is_sleeping(PhysicsObjectId id) const
{
    const Impl::Obj* o = _impl->find(id);
    return o != nullptr && o->body && o->body->getActivationState() == ISLAND_SLEEPING;
}

void PhysicsWorld::set_frozen(PhysicsObjectId id, bool frozen)
{
    Impl::Obj* o = _impl->find(id);
    if (o == nullptr || !o->body || o->frozen == frozen)
    {
        return;
    }
    o->frozen = frozen;
    // Cleared when freezing and also when thawing, so a thawed body starts from rest.
    o->body->setLinearVelocity(btVector3(0, 0, 0));
    o->body->setAngularVelocity(btVector3(0, 0, 0));
    _impl->reattach(*o);
    if (!frozen)
    {
        o->body->activate(true);
    }
}

bool PhysicsWorld::is_frozen(PhysicsObjectId id) const
{
    const Impl::Obj* o = _impl->find(id);
    return o != nullptr && o->frozen;
}

// --- Characters ---

SlideResult PhysicsWorld::move_and_slide(PhysicsObjectId id, const Vector3& motion, const SlideParams& params)
{
    Impl::Obj* o = _impl->find(id);
    if (o == nullptr || o->kind != BodyKind::CHARACTER ||
        !check_finite(motion, params.up, params.floor_max_angle_rad, params.floor_snap_length))
    {
        return {};
    }
    if (o->parts.empty() || !o->parts[0]->spec.is_convex())
    {
        log_warning("PhysicsWorld: Figur ohne konvexe Form kann nicht gleiten");
        return {};
    }
    // A character outside the world, disabled for example, has nothing to collide with and takes
    // the whole motion. Its result has no floor, wall or collisions.
    if (!o->attached)
    {
        o->pose.origin += motion;
        o->mover->setWorldTransform(to_bt(o->pose));
        SlideResult r;
        r.travel = motion;
        return r;
    }
    return _impl->move_and_slide(*o, motion, params);
}

// --- Joints ---

PhysicsJointId PhysicsWorld::create_cone_twist_joint(PhysicsObjectId a, PhysicsObjectId b,
                                                     const Transform3D& frame)
{
    Impl::Obj* oa = _impl->find(a);
    Impl::Obj* ob = _impl->find(b);
    if (oa == nullptr || ob == nullptr || a == b || !oa->body || !ob->body || !check_finite(frame))
    {
        log_warning("PhysicsWorld: Gelenk braucht zwei verschiedene Starrkörper");
        return 0;
    }
    const btTransform world_frame = to_bt(frame);
    // The joint frame comes in world space and is converted to each body's own space. With body A
    // at (0, 1, 0), unrotated, and the frame at (0, 1.5, 0), A's side gets (0, 0.5, 0). The
    // library transforms are used instead of the stored poses because a body may sit at its
    // shape's offset.
    const btTransform in_a = oa->body->getWorldTransform().inverse() * world_frame;
    const btTransform in_b = ob->body->getWorldTransform().inverse() * world_frame;
    auto joint = std::make_unique<Impl::Joint>();
    joint->id = _impl->next_joint++;
    joint->a = a;
    joint->b = b;
    joint->constraint = std::make_unique<btConeTwistConstraint>(*oa->body, *ob->body, in_a, in_b);
    const PhysicsJointId id = joint->id;
    _impl->joints.emplace(id, std::move(joint));
    oa->joints.push_back(id);
    ob->joints.push_back(id);
    // One call is enough, as it checks both ends of the joint. If either body is detached, the
    // joint is created but waits outside the library's world.
    _impl->refresh_joints(*oa);
    return id;
}

void PhysicsWorld::destroy_joint(PhysicsJointId id)
{
    auto it = _impl->joints.find(id);
    if (it == _impl->joints.end())
    {
        return;
    }
    Impl::Joint& j = *it->second;
    if (j.in_world)
    {
        _impl->world.removeConstraint(j.constraint.get());
    }
    for (PhysicsObjectId end : {j.a, j.b})
    {
        if (Impl::Obj* o = _impl->find(end))
        {
            // Both ends must forget the id, because refresh_joints looks up each listed joint with
            // at(), which throws on a missing one.
            o->joints.erase(std::remove(o->joints.begin(), o->joints.end(), id), o->joints.end());
        }
    }
    _impl->joints.erase(it);
}

bool PhysicsWorld::joint_exists(PhysicsJointId id) const
{
    return _impl->joints.count(id) != 0;
}

size_t PhysicsWorld::joint_count() const
{
    return _impl->joints.size();
}

// --- Queries ---

RayHit PhysicsWorld::intersect_ray(const RayQuery& q) const
{
    RayHit out;
    // A ray of zero length has no direction and returns no hit.
    if (!check_finite(q.from, q.to) || (q.to - q.from).length_squared() <= 0.0)
    {
        return out;
    }
    Impl::Filter f;
    f.mask = q.mask;
    f.exclude = &q.exclude;
    f.bodies = q.collide_with_bodies;
    f.areas = q.collide_with_areas;
    const btVector3 from = to_bt(q.from);
    const btVector3 to = to_bt(q.to);
    Impl::RayCallback cb(f, to - from);
    _impl->world.rayTest(from, to, cb);
    if (!cb.hasHit())
    {
        return out;
    }
    const Impl::Obj* o = Impl::obj_of(cb.m_collisionObject);
    out.hit = true;
    out.fraction = cb.m_closestHitFraction;
    out.position = q.from + (q.to - q.from) * out.fraction;
    out.normal = from_bt(cb.normal).normalized();
    out.collider = o->id;
    out.collider_owner = o->owner;
    out.collider_kind = o->kind;
    out.shape = cb.part;
    return out;
}

std::vector<ShapeOverlap> PhysicsWorld::intersect_shape(const ShapeQuery& q) const
{
    std::vector<ShapeOverlap> out;
    const ShapeCheck check = q.shape.validate();
    if (!check_finite(q.transform) || !check.ok || q.max_results <= 0)
    {
        return out;
    }
    Impl::Part part;
    part.spec = q.shape;
    Impl::build_shape(part);
    btCollisionObject probe;
    // The probe is never added to the world and has no user pointer. It lives on the stack, as
    // does its shape, for the length of this call.
    probe.setCollisionShape(part.shape.get());
    probe.setWorldTransform(to_bt(q.transform));
    Impl::Filter f;
    f.mask = q.mask;
    f.exclude = &q.exclude;
    f.bodies = q.collide_with_bodies;
    f.areas = q.collide_with_areas;
    Impl::ContactCallback cb(f, &probe);
    _impl->world.contactTest(&probe, cb);
    for (const auto& h : cb.hits)
    {
        const Impl::Obj* o = Impl::obj_of(h.other);
        // Gives one entry per object, holding its deepest contact, even when several shapes or
        // triangles touch.
        auto same =
            std::find_if(out.begin(), out.end(), [&](const ShapeOverlap& s) { return s.collider == o->id; });
        if (same == out.end())
        {
            if (static_cast<int>(out.size()) >= q.max_results)
            {
                // Goes on instead of stopping, because a later contact may still deepen an entry
                // already listed. With max_results 1 and contacts A 0.01, B 0.05, A 0.03, the
                // result is A with 0.03.
                continue;
            }
            out.push_back({o->id, o->owner, o->kind, h.part, from_bt(h.point), from_bt(h.normal), h.depth});
        }
        else if (h.depth > same->depth)
        {
            *same = {o->id, o->owner, o->kind, h.part, from_bt(h.point), from_bt(h.normal), h.depth};
        }
    }
    return out;
}

RayHit PhysicsWorld::cast_shape(const ShapeQuery& q) const
{
    RayHit out;
    const ShapeCheck check = q.shape.validate();
    if (!check_finite(q.transform, q.motion) || !check.ok || !q.shape.is_convex())
    {
        return out;
    }
    Impl::Part part;
    part.spec = q.shape;
    Impl::build_shape(part);
    Impl::Filter f;
    f.mask = q.mask;
    f.exclude = &q.exclude;
    f.bodies = q.collide_with_bodies;
    f.areas = q.collide_with_areas;
    // The motion is passed along as well, because the callback needs its direction to ignore the
    // backs of one-sided triangles.
    Impl::SweepCallback cb(f, to_bt(q.motion));
    Transform3D to = q.transform;
    to.origin += q.motion;
    _impl->world.convexSweepTest(static_cast<const btConvexShape*>(part.shape.get()), to_bt(q.transform),
                                 to_bt(to), cb, 0.0);
    if (cb.hit_object == nullptr)
    {
        return out;
    }
    const Impl::Obj* o = Impl::obj_of(cb.hit_object);
    out.hit = true;
    out.fraction = cb.m_closestHitFraction;
    out.position = from_bt(cb.point);
    out.normal = from_bt(cb.normal).normalized();
    out.collider = o->id;
    out.collider_owner = o->owner;
    out.collider_kind = o->kind;
    out.shape = cb.part;
    return out;
}

// --- Simulation ---

void PhysicsWorld::set_gravity(const Vector3& gravity)
{
    if (!check_finite(gravity))
    {
        return;
    }
    _impl->gravity = gravity;
    _impl->world.setGravity(to_bt(gravity));
    // Bodies ignore the world's gravity, so each gets its own scaled value again. Nothing here
    // wakes a body: one that sleeps stays at rest until something else activates it.
    for (auto& [id, o] : _impl->objects)
    {
        if (o->body)
        {
            o->body->setGravity(to_bt(gravity * o->params.gravity_scale));
        }
    }
}

Vector3 PhysicsWorld::gravity() const
{
    return _impl->gravity;
}

void PhysicsWorld::step(double dt)
{
    _impl->moved.clear();
    // An unusable dt moves nothing and clears both result lists, so the caller does not handle the
    // last step's events a second time.
    if (!std::isfinite(dt) || dt <= 0.0)
    {
        _impl->area_events.clear();
        return;
    }
    // One fixed step of exactly dt: the tree already runs the fixed-rate loop.
    _impl->world.stepSimulation(dt, 0, dt);
    for (auto& [id, o] : _impl->objects)
    {
        // Sleeping and frozen bodies did not move, so they are left out and their nodes need no
        // update.
        if (o->body && o->attached && !o->frozen && o->body->isActive())
        {
            // Undoes the shape offset that attach applied. With an offset of (0, 1, 0) and the
            // library body at (0, 5, 0), unrotated, the node's pose is (0, 4, 0).
            o->pose = from_bt(o->body->getWorldTransform()) * o->body_local.affine_inverse();
            _impl->moved.push_back({o->id, o->owner, o->pose});
        }
    }
    // Comes after the simulation, so enter and exit events describe where things are at the end of
    // this step.
    _impl->update_areas();
}

// The reference stays valid, but the next step overwrites the list. A caller whose handlers may
// step the world has to copy it first; the same holds for area_events.
const std::vector<PoseUpdate>& PhysicsWorld::moved_bodies() const
{
    return _impl->moved;
}

const std::vector<AreaEvent>& PhysicsWorld::area_events() const
{
    return _impl->area_events;
}

// The state as of the last step, sorted by id. Objects moved or added since then are not
// reflected, and an object that is not an area gives an empty list.
std::vector<PhysicsObjectId> PhysicsWorld::overlapping(PhysicsObjectId area) const
{
    const Impl::Obj* o = _impl->find(area);
    return o != nullptr ? o->overlaps : std::vector<PhysicsObjectId>{};
}

}  // namespace engine
