// Particles: each emitter simulated once per frame on the CPU and drawn as instanced quads or its mesh, after
// the opaque draws or among the blended ones by its material.
#include "engine/gles/gles_device_impl.h"

#include <algorithm>
#include <cmath>

namespace engine {

using namespace gles;

namespace {

// Moves the particles of each emitter on the CPU and draws the living ones as instances.
// simulate_particles keeps its state in the emitters map by node id: in steps, it ages and moves
// the particles and then spawns those that are due. draw_particles only reads that state, so
// simulation has to come first, and an emitter without state is not drawn. Positions are stored in
// emitter space or in world space depending on local_coords, and both methods have to agree on
// that. curve_at supplies the size factor over a particle's life, and particles_blend sorts
// emitters into blended and opaque ones.
double curve_at(const std::vector<std::pair<double, double>>& curve, double t)
{
    // An empty curve gives the neutral factor 1, so the particle keeps its own scale.
    if (curve.empty())
    {
        return 1.0;
    }
    if (t <= curve.front().first)
    {
        return curve.front().second;
    }
    for (size_t i = 1; i < curve.size(); ++i)
    {
        // The first segment that ends at or after t is used. If two points share a position, the
        // earlier value holds exactly there and the later one just after it, which allows a jump.
        if (t <= curve[i].first)
        {
            const double span = curve[i].first - curve[i - 1].first;
            const double k = span > 0.0 ? (t - curve[i - 1].first) / span : 1.0;
            // Linear blend between neighbours: with points (0, 1) and (0.5, 3), t = 0.25 gives k =
            // 0.5 and the result 2.
            return curve[i - 1].second + (curve[i].second - curve[i - 1].second) * k;
        }
    }
    return curve.back().second;
}

}  // namespace

void GlesRenderDevice::Impl::simulate_particles(const RenderWorld& world)
{
    for (const RenderParticles& rp : world.particles)
    {
        EmitterState& st = emitters[rp.node_id];
        const ParticleParams& pp = rp.params;
        const int amount = std::clamp(pp.amount, 0, 100000);
        // The floor keeps the division by lifetime and the fmod below away from zero.
        // draw_particles applies the same floor, so age / lifetime stays below 1 for living
        // particles.
        const double lifetime = std::max(pp.lifetime, 1e-3);
        if (st.seen_frame != frame_number)
        {
            // Simulate once per frame (the first view that shows it), at the emitter's rate.
            st.seen_frame = frame_number;
            // A changed amount replaces all particles with default ones, but the cycle clock runs
            // on.
            if (st.particles.size() != static_cast<size_t>(amount))
            {
                st.particles.assign(static_cast<size_t>(amount), Particle{});
            }
            std::uniform_real_distribution<double> unit(0.0, 1.0);
            const Vector3 dir =
                pp.direction.length() > 0.0 ? pp.direction.normalized() : Vector3{1.0, 0.0, 0.0};
            // Particle i of a cycle is emitted at window · i / amount: all at once with explosiveness 1.
            const double window = lifetime * (1.0 - std::clamp(pp.explosiveness, 0.0, 1.0));
            // Starts particle i afresh in its own slot, overwriting what was there. With a
            // lifetime of 2, explosiveness 0.5 and 4 particles, the window is 1 and the slots fall
            // due at 0, 0.25, 0.5 and 0.75.
            const auto spawn = [&](int i) {
                Particle& p = st.particles[static_cast<size_t>(i)];
                p.alive = true;
                p.age = 0.0;
                Vector3 local{0.0, 0.0, 0.0};
                if (pp.emission_shape == ParticleParams::EmissionShape::SPHERE)
                {
                    const Vector3 r{unit(st.rng) * 2 - 1, unit(st.rng) * 2 - 1, unit(st.rng) * 2 - 1};
                    // The cube root spreads the distances evenly by volume: the inner ball of half
                    // the radius holds 1/8 of the volume, and cbrt(0.125) = 0.5.
                    local = r.normalized() * (pp.emission_sphere_radius * std::cbrt(unit(st.rng)));
                }
                else if (pp.emission_shape == ParticleParams::EmissionShape::BOX)
                {
                    local = {(unit(st.rng) * 2 - 1) * pp.emission_box_extents.x,
                             (unit(st.rng) * 2 - 1) * pp.emission_box_extents.y,
                             (unit(st.rng) * 2 - 1) * pp.emission_box_extents.z};
                }
                // A direction inside the spread cone around `direction`.
                const double spread = std::clamp(pp.spread_deg, 0.0, 180.0) * M_PI / 180.0;
                // Drawing the cosine evenly, not the angle, covers the cone's cap evenly by area.
                // A spread of 0 gives exactly dir, and 180 degrees reaches every direction.
                const double cos_t = 1.0 - unit(st.rng) * (1.0 - std::cos(spread));
                // Rounding could make the difference slightly negative, and its root would be NaN.
                const double sin_t = std::sqrt(std::max(0.0, 1.0 - cos_t * cos_t));
                const double phi = unit(st.rng) * 2.0 * M_PI;
                // The helper must not be parallel to dir, or the cross product would have almost
                // no length to normalise.
                const Vector3 helper =
                    std::abs(dir.y) < 0.99 ? Vector3{0.0, 1.0, 0.0} : Vector3{1.0, 0.0, 0.0};
                const Vector3 u = dir.cross(helper).normalized();
                const Vector3 w = dir.cross(u);
                const Vector3 d = dir * cos_t + u * (sin_t * std::cos(phi)) + w * (sin_t * std::sin(phi));
                const double speed = pp.initial_velocity_min +
                                     (pp.initial_velocity_max - pp.initial_velocity_min) * unit(st.rng);
                p.damping = pp.damping_min + (pp.damping_max - pp.damping_min) * unit(st.rng);
                p.scale = pp.scale_min + (pp.scale_max - pp.scale_min) * unit(st.rng);
                // World-space particles take the emitter's transform once, here, and do not follow
                // it later. Local ones stay in emitter space and are transformed at drawing time.
                // The velocity goes through the basis alone, because a direction must not be
                // shifted.
                p.position = pp.local_coords ? local : rp.transform.xform(local);
                p.velocity = pp.local_coords ? d * speed : rp.transform.basis.xform(d * speed);
            };
            // Emits the particles due in (from, to] of the cycle, or [from, to] with `from_included`.
            const auto emit_between = [&](double from, double to, bool from_included) {
                if (!rp.emitting || st.finished)
                {
                    return;
                }
                for (int i = 0; i < amount; ++i)
                {
                    const double t = window * i / amount;
                    // Leaving out the lower end keeps a particle that falls on a step boundary
                    // from being emitted twice. With due times 0, 0.25, 0.5 and 0.75 and steps of
                    // 0.25, the step (0, 0.25] emits only particle 1.
                    if ((from_included ? t >= from : t > from) && t <= to)
                    {
                        spawn(i);
                    }
                }
            };
            if (!st.started || rp.restart_count != st.restart_count)
            {
                // A new cycle: what is due at its start comes out in this very frame.
                st.started = true;
                st.restart_count = rp.restart_count;
                st.cycle_time = 0.0;
                st.finished = false;
                st.accumulator = 0.0;
                // Makes dt zero for this frame, so time from before the restart does not age the
                // new cycle.
                st.last_time = time_s;
                for (Particle& p : st.particles)
                {
                    p.alive = false;
                }
                emit_between(0.0, 0.0, true);
            }
            // A clock running backwards counts as 0, and after a long pause at most a quarter of a
            // second is caught up.
            const double dt = std::clamp(time_s - st.last_time, 0.0, 0.25);
            st.last_time = time_s;
            // Without a fixed rate the whole frame is one step. At a rate of 30 and frames of 1/60
            // s, every second frame makes a step and the rest waits in the accumulator.
            const double step = pp.fixed_fps > 0.0 ? 1.0 / pp.fixed_fps : dt;
            st.accumulator += dt;
            // The small tolerance lets a sum that rounding left just short of a step still count
            // as full. A step of 0 skips the loop, which would otherwise never end.
            while (step > 0.0 && st.accumulator + 1e-9 >= step)
            {
                st.accumulator -= step;
                for (Particle& p : st.particles)
                {
                    if (!p.alive)
                    {
                        continue;
                    }
                    p.age += step;
                    if (p.age >= lifetime)
                    {
                        p.alive = false;
                        continue;
                    }
                    p.velocity = p.velocity + pp.gravity * step;
                    const double speed = p.velocity.length();
                    if (p.damping > 0.0 && speed > 0.0)
                    {
                        // Damping takes a fixed amount of speed per second and keeps the
                        // direction. Speed 2, damping 4 and step 0.1 leave 1.6, a factor of 0.8;
                        // the speed stops at 0 and never reverses.
                        p.velocity = p.velocity * (std::max(0.0, speed - p.damping * step) / speed);
                    }
                    p.position = p.position + p.velocity * step;
                }
                // Emission follows the ageing loop, so new particles end this step with age 0 and
                // a slot that has just expired can be filled again.
                const double before = st.cycle_time;
                const double after = before + step;
                if (after < lifetime)
                {
                    emit_between(before, after, false);
                    st.cycle_time = after;
                }
                else if (pp.one_shot)
                {
                    // One cycle per restart: the rest of this one, then nothing until the next restart.
                    emit_between(before, lifetime, false);
                    // Set only after the last emission, because emit_between does nothing once
                    // finished is true. Living particles still age and die afterwards.
                    st.finished = true;
                    st.cycle_time = lifetime;
                }
                else
                {
                    emit_between(before, lifetime, false);
                    // The overshoot carries into the next cycle: with lifetime 1, 0.9 plus a step
                    // of 0.25 emits (0.9, 1] and then [0, 0.15]. The fmod keeps the clock in range
                    // even if a step is longer than a whole cycle.
                    st.cycle_time = std::fmod(after - lifetime, lifetime);
                    emit_between(0.0, st.cycle_time, true);
                }
            }
        }
    }
}

// Both a missing material and one that is not a StandardMaterial3D end up as null here and count
// as blended. For the missing one this matches the alpha fallback in draw_particles.
bool GlesRenderDevice::Impl::particles_blend(const RenderParticles& rp)
{
    const auto* sm = dynamic_cast<const StandardMaterial3D*>(rp.params.draw_material.get());
    return sm == nullptr || sm->transparency == StandardMaterial3D::Transparency::ALPHA ||
           sm->blend_mode == StandardMaterial3D::BlendMode::ADD;
}

void GlesRenderDevice::Impl::draw_particles(ViewState& vs, const RenderParticles& rp)
{
    const ParticleParams& pp = rp.params;
    const double lifetime = std::max(pp.lifetime, 1e-3);
    auto found = emitters.find(rp.node_id);
    if (!rp.visible || (rp.layers & vs.cull_mask) == 0 || found == emitters.end())
    {
        return;
    }
    const EmitterState& st = found->second;
    // Culling box: skip an emitter whose box lies wholly outside one side of the view.
    const Mat4 vp = mul(vs.proj, vs.view);
    std::array<int, 6> outside{};
    for (int c = 0; c < 8; ++c)
    {
        // The three bits of c choose the corner: c = 5 adds the size in x and z but not in y.
        const Vector3 corner =
            pp.visibility_aabb.position + Vector3{(c & 1) ? pp.visibility_aabb.size.x : 0.0,
                                                  (c & 2) ? pp.visibility_aabb.size.y : 0.0,
                                                  (c & 4) ? pp.visibility_aabb.size.z : 0.0};
        const Vector3 w = rp.transform.xform(corner);
        float clip[4];
        for (int r = 0; r < 4; ++r)
        {
            // The matrix is stored by columns, so row r of column j lies at index 4 * j + r.
            clip[r] = vp[static_cast<size_t>(r)] * static_cast<float>(w.x) +
                      vp[static_cast<size_t>(4 + r)] * static_cast<float>(w.y) +
                      vp[static_cast<size_t>(8 + r)] * static_cast<float>(w.z) +
                      vp[static_cast<size_t>(12 + r)];
        }
        for (int k = 0; k < 3; ++k)
        {
            // Comparing with w instead of dividing by it keeps the test valid for corners behind
            // the eye. Only a side that all eight corners miss rules the emitter out, so a box
            // reaching across the view is kept.
            outside[static_cast<size_t>(k * 2)] += clip[k] < -clip[3] ? 1 : 0;
            outside[static_cast<size_t>(k * 2 + 1)] += clip[k] > clip[3] ? 1 : 0;
        }
    }
    if (std::any_of(outside.begin(), outside.end(), [](int n) { return n == 8; }))
    {
        return;
    }
    instance_data.clear();
    for (const Particle& p : st.particles)
    {
        if (!p.alive)
        {
            continue;
        }
        const double t = p.age / lifetime;
        const double s = p.scale * curve_at(pp.scale_curve, t);
        const Vector3 pos = pp.local_coords ? rp.transform.xform(p.position) : p.position;
        // Only the position comes from the emitter; its rotation and scale do not turn or stretch
        // the drawn quad or mesh.
        const Transform3D xf{Basis::from_scale({s, s, s}), pos};
        const Mat4 m = to_mat4(xf);
        instance_data.insert(instance_data.end(), m.begin(), m.end());
        const Color c = pp.color * (pp.color_ramp.stops.empty() ? Color::WHITE : pp.color_ramp.sample(t));
        // Each instance is 16 matrix floats followed by 4 colour floats. The instance count below
        // divides by INSTANCE_FLOATS, so the two must agree.
        instance_data.insert(instance_data.end(), {static_cast<float>(c.r), static_cast<float>(c.g),
                                                   static_cast<float>(c.b), static_cast<float>(c.a)});
    }
    if (instance_data.empty())
    {
        return;
    }
    const GlSurface* surface = &particle_quad;
    if (GlMesh* gm = mesh_for(pp.draw_mesh); gm != nullptr && !gm->surfaces.empty())
    {
        // Only the first surface of a draw mesh is used; without a mesh or surfaces the quad
        // stays.
        surface = &gm->surfaces.front();
    }
    DrawItem item;
    Program* program = nullptr;
    // Declared at this level because bind_material gets a raw pointer to it and the draw call
    // comes after.
    StandardMaterial3D fallback;
    fallback.transparency = StandardMaterial3D::Transparency::ALPHA;
    bind_material(vs, pp.draw_material != nullptr ? pp.draw_material.get() : &fallback, item, program, true);
    if (program != nullptr)
    {
        // Particles carry no skeleton, so skinning is off even if the mesh has bone weights.
        glUniform1i(program->loc("u_skinned"), 0);
        draw_surface(*surface, static_cast<int>(instance_data.size() / INSTANCE_FLOATS),
                     instance_data.data());
    }
}

}  // namespace engine
