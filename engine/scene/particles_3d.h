// Particles3D: a particle emitter node whose parameters are data for the device.
#pragma once

#include "engine/render/particle_params.h"
#include "engine/scene/geometry_instance_3d.h"

#include <cstdint>

namespace engine {

/// A particle emitter. The node holds the parameters (`params`, plain data) and the emitting state; the
/// device simulates and draws. `restart()` starts a new cycle (for a one-shot emitter: one burst) and
/// counts restarts, so a device sees every burst even when two fall into one frame.
class Particles3D : public GeometryInstance3D
{
public:
    Particles3D() = default;
    explicit Particles3D(std::string_view name)
        : GeometryInstance3D(name)
    {
    }

    ParticleParams params;

    [[nodiscard]] bool emitting() const { return _emitting; }
    void set_emitting(bool emitting) { _emitting = emitting; }
    /// Starts emitting from the beginning of a cycle.
    void restart()
    {
        _emitting = true;
        ++_restarts;
    }
    [[nodiscard]] uint64_t restart_count() const { return _restarts; }

private:
    bool _emitting = false;
    uint64_t _restarts = 0;
};

}  // namespace engine
