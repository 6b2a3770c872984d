// Benchmarks of the physics world: rays against a large terrain with boxes, a walker sliding through meshes.
#include "engine/physics/physics_world.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

namespace {

using engine::BodyKind;
using engine::PhysicsObjectId;
using engine::PhysicsShape;
using engine::PhysicsWorld;
using engine::Transform3D;
using engine::Vector3;

constexpr double STEP_S = 1.0 / 60.0;

// Height of the ground at a point, within ±2.5 m. The mesh vertices, the box positions and the ray
// origins all come from this one function; they must keep sharing it, or boxes and rays would
// float above the mesh or sink below it.
double terrain_height(double x, double z)
{
    return 2.0 * std::sin(x * 0.05) * std::cos(z * 0.04) + 0.5 * std::sin(x * 0.3 + z * 0.2);
}

/// A one-sided terrain of `samples` × `samples` heights, `cell_m` apart, from the origin towards +x and +z.
std::vector<Vector3> terrain_faces(int samples, double cell_m)
{
    std::vector<Vector3> faces;
    // Six vertices per cell: 257 samples make 256 × 256 cells, thus 393,216 vertices or 131,072
    // triangles.
    faces.reserve(static_cast<size_t>(samples - 1) * (samples - 1) * 6);
    auto p = [&](int ix, int iz) {
        const double x = ix * cell_m;
        const double z = iz * cell_m;
        return Vector3{x, terrain_height(x, z), z};
    };
    for (int iz = 0; iz + 1 < samples; ++iz)
    {
        for (int ix = 0; ix + 1 < samples; ++ix)
        {
            // Both triangles share the diagonal from (ix, iz + 1) to (ix + 1, iz) and wind the
            // same way, with (b - a) × (c - a) pointing up. The mesh is one-sided, so swapping two
            // vertices would turn a triangle's face to the ground.
            faces.insert(faces.end(), {p(ix, iz), p(ix, iz + 1), p(ix + 1, iz), p(ix + 1, iz), p(ix, iz + 1),
                                       p(ix + 1, iz + 1)});
        }
    }
    return faces;
}

/// Deterministic numbers in [0, 1).
struct Lcg
{
    uint64_t state = 0x2545F4914F6CDD1Dull;
    double next()
    {
        // The unsigned product wraps modulo 2^64, which is the modulus of the generator.
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        // Keeps the upper 53 bits, as many as a double holds exactly, and scales them by 2^-53, so
        // the result stays below 1. The dropped low bits are the least random ones of such a
        // generator.
        return static_cast<double>(state >> 11) * (1.0 / 9007199254740992.0);
    }
};

void BM_RaysTerrainAndBoxes(benchmark::State& state)
{
    constexpr int SAMPLES = 257;
    constexpr double CELL_M = 1.0;
    constexpr int BOXES = 500;
    constexpr int RAYS = 1000;
    PhysicsWorld world;
    const PhysicsObjectId terrain = world.create_object(BodyKind::STATIC, Transform3D::IDENTITY);
    world.add_shape(terrain, PhysicsShape::triangle_mesh(terrain_faces(SAMPLES, CELL_M), false));
    Lcg rng;
    const double extent = (SAMPLES - 1) * CELL_M;
    for (int i = 0; i < BOXES; ++i)
    {
        const double x = rng.next() * extent;
        const double z = rng.next() * extent;
        // Braces evaluate their elements from left to right, so the draws reach x, y and z in a
        // fixed order and the scene is the same on every run. Each edge is 0.5 to 3.5 m long.
        const Vector3 size{0.5 + rng.next() * 3.0, 0.5 + rng.next() * 3.0, 0.5 + rng.next() * 3.0};
        const PhysicsObjectId box =
            world.create_object(BodyKind::STATIC, {engine::Basis::IDENTITY, {x, terrain_height(x, z), z}});
        world.add_shape(box, PhysicsShape::box(size));
    }
    // The rays are drawn ahead of the timed loop, so that neither the generator nor the height
    // function is measured.
    std::vector<engine::RayQuery> rays(RAYS);
    for (engine::RayQuery& q : rays)
    {
        // Mostly downward rays of the kind the rig and the casings cast, some long slanted ones like shots.
        const double x = rng.next() * extent;
        const double z = rng.next() * extent;
        q.from = {x, terrain_height(x, z) + 1.5, z};
        const bool shot = rng.next() < 0.3;
        // A short ray ends 4 m below its start and so 2.5 m under the ground, which makes it cross
        // the terrain. A shot, about three in ten, runs up to 100 m along each axis while dropping
        // 2 m, so it may pass over hollows or leave the mesh.
        q.to = shot ? Vector3{x + (rng.next() - 0.5) * 200.0, q.from.y - 2.0, z + (rng.next() - 0.5) * 200.0}
                    : Vector3{x, q.from.y - 4.0, z};
        q.mask = 1;
    }
    int hits = 0;
    for (auto _ : state)
    {
        for (const engine::RayQuery& q : rays)
        {
            hits += world.intersect_ray(q).hit ? 1 : 0;
        }
    }
    benchmark::DoNotOptimize(hits);
    // Reports the throughput in rays, not in passes over the whole set.
    state.SetItemsProcessed(state.iterations() * RAYS);
}
BENCHMARK(BM_RaysTerrainAndBoxes)->Unit(benchmark::kMillisecond);

/// A hollow hut of `size` with a door on its +z side: walls, floor and roof as two-sided triangle soups,
/// each face split into a grid so the soup has the triangle count of a modelled building.
std::vector<Vector3> hut_faces(const Vector3& size, int split)
{
    std::vector<Vector3> faces;
    // Splits the parallelogram at corner o with edges u and v into split × split cells of two
    // triangles. With a split of 6 each call adds 72 triangles, and the seven calls below make 504
    // per hut.
    auto quad = [&](const Vector3& o, const Vector3& u, const Vector3& v) {
        for (int i = 0; i < split; ++i)
        {
            for (int j = 0; j < split; ++j)
            {
                // The casts keep the division in floating point; as integers 1 / 6 would be 0 and
                // the cells would collapse.
                const Vector3 a = o + u * (double(i) / split) + v * (double(j) / split);
                const Vector3 b = o + u * (double(i + 1) / split) + v * (double(j) / split);
                const Vector3 c = o + u * (double(i) / split) + v * (double(j + 1) / split);
                const Vector3 d = o + u * (double(i + 1) / split) + v * (double(j + 1) / split);
                faces.insert(faces.end(), {a, b, c, b, d, c});
            }
        }
    };
    const double hx = size.x * 0.5;
    const double hz = size.z * 0.5;
    const double h = size.y;
    const double door = 0.9;
    quad({-hx, 0, -hz}, {size.x, 0, 0}, {0, h, 0});          // back wall
    // This wall winds outwards, while the right wall, built from the same edges, winds inwards.
    // The soup therefore relies on being added as a two-sided mesh.
    quad({-hx, 0, -hz}, {0, 0, size.z}, {0, h, 0});          // left wall
    quad({hx, 0, -hz}, {0, 0, size.z}, {0, h, 0});           // right wall
    // The two front pieces leave a gap of 0.9 m up to the roof, wide enough for the walker's 0.3 m
    // radius. For a width of 2 m each piece is 0.55 m wide.
    quad({-hx, 0, hz}, {hx - door * 0.5, 0, 0}, {0, h, 0});  // front wall, left of the door
    quad({door * 0.5, 0, hz}, {hx - door * 0.5, 0, 0}, {0, h, 0});
    // Raised 5 cm so that it does not coincide with the top of the ground box at y = 0.
    quad({-hx, 0.05, -hz}, {size.x, 0, 0}, {0, 0, size.z});  // floor
    quad({-hx, h, -hz}, {size.x, 0, 0}, {0, 0, size.z});     // roof
    return faces;
}

/// Runs the sliding walker through a field of 216 objects (12 rows of 18, 6 m apart) and returns the median
/// of every 15th step's time after 300 warm-up steps, in milliseconds.
struct SlideRun
{
    double median_ms = 0.0;
    double travel_m = 0.0;  ///< straight-line distance covered, to show the walker got through
};

SlideRun median_slide_step_ms(bool meshes)
{
    PhysicsWorld world;
    const double side = 120.0;
    const PhysicsObjectId ground =
        world.create_object(BodyKind::STATIC, {engine::Basis::IDENTITY, {side / 2, -0.5, side / 2}});
    world.add_shape(ground, PhysicsShape::box({side, 1.0, side}));
    // A new generator per run, and neither branch below draws from it, so the mesh run and the box
    // run get the same sizes and places.
    Lcg rng;
    for (int i = 0; i < 216; ++i)
    {
        const Vector3 size{2.0 + rng.next() * 2.5, 2.0 + rng.next() * 2.0, 2.0 + rng.next() * 2.5};
        // Index 37 falls in column 1 of row 2, at x = 6 and z = 12. Footprints are under 4.5 m,
        // which leaves gaps of at least 1.5 m between neighbours.
        const Vector3 at{(i % 18) * 6.0, 0.0, (i / 18) * 6.0};
        const PhysicsObjectId obj = world.create_object(BodyKind::STATIC, {engine::Basis::IDENTITY, at});
        if (meshes)
        {
            world.add_shape(obj, PhysicsShape::triangle_mesh(hut_faces(size, 6), true));
        }
        else
        {
            // A hut has its origin at its base, a box at its centre, so the box is lifted by half
            // its height to stand on the ground.
            world.add_shape(obj, PhysicsShape::box(size), {engine::Basis::IDENTITY, {0, size.y * 0.5, 0}});
        }
    }
    const PhysicsObjectId walker =
        world.create_object(BodyKind::CHARACTER, {engine::Basis::IDENTITY, {3.0, 1.2, 3.0}});
    world.add_shape(walker, PhysicsShape::capsule(0.3, 1.8));

    const double speed = 4.0;
    // Heads diagonally across the grid, so the walker runs into corners and walls. The horizontal
    // part is never replaced by the slide's result: it keeps pressing at 4 m/s.
    Vector3 velocity{speed / std::sqrt(2.0), 0.0, speed / std::sqrt(2.0)};
    bool on_floor = false;
    std::vector<double> samples;
    for (int step = 0; step < 300 + 900; ++step)
    {
        const auto start = std::chrono::steady_clock::now();
        // Gravity acts only in the air, and landing clears the fall speed below, so it does not
        // build up while the walker stands.
        if (!on_floor)
        {
            velocity.y -= 9.8 * STEP_S;
        }
        engine::SlideParams p;
        p.was_on_floor = on_floor;
        const engine::SlideResult r = world.move_and_slide(walker, velocity * STEP_S, p);
        on_floor = r.on_floor;
        if (on_floor)
        {
            velocity.y = 0.0;
        }
        world.step(STEP_S);
        const auto end = std::chrono::steady_clock::now();
        // Takes steps 300, 315 and so on up to 1185, which makes 60 samples.
        if (step >= 300 && (step - 300) % 15 == 0)
        {
            samples.push_back(std::chrono::duration<double, std::milli>(end - start).count());
        }
    }
    // Puts the sample of rank 30 in its sorted place without sorting the rest; it must run before
    // that element is read. With 60 samples this is the upper of the two middle values.
    std::nth_element(samples.begin(), samples.begin() + samples.size() / 2, samples.end());
    const Vector3 end = world.pose(walker).origin;
    return {samples[samples.size() / 2], std::hypot(end.x - 3.0, end.z - 3.0)};
}

void BM_WalkerSlidingThroughMeshesAndBoxes(benchmark::State& state)
{
    SlideRun mesh;
    SlideRun box;
    for (auto _ : state)
    {
        mesh = median_slide_step_ms(true);
        box = median_slide_step_ms(false);
    }
    // The counters carry the result, taken from the last iteration; the benchmark's own time also
    // includes building both worlds and the warm-up.
    state.counters["median_step_mesh_ms"] = mesh.median_ms;
    state.counters["median_step_box_ms"] = box.median_ms;
    state.counters["excess_ms"] = mesh.median_ms - box.median_ms;
    state.counters["travel_mesh_m"] = mesh.travel_m;
    state.counters["travel_box_m"] = box.travel_m;
}
BENCHMARK(BM_WalkerSlidingThroughMeshesAndBoxes)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
