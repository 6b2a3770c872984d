// Lights: the omnidirectional point light and the directional (sun) light.
#pragma once

#include "engine/math/color.h"
#include "engine/scene/node_3d.h"

namespace engine {

/// Base of the lights: colour, energy, shadows (off by default) and distance fade. A light shines while it
/// is visible in the tree.
class Light3D : public Node3D
{
public:
    Light3D() = default;
    explicit Light3D(std::string_view name)
        : Node3D(name)
    {
    }

    [[nodiscard]] Color light_color() const { return _color; }
    void set_light_color(const Color& color) { _color = color; }
    [[nodiscard]] double light_energy() const { return _energy; }
    void set_light_energy(double energy) { _energy = energy; }
    [[nodiscard]] bool shadow_enabled() const { return _shadow; }
    void set_shadow_enabled(bool enabled) { _shadow = enabled; }

    /// Fading out with the camera's distance: fully lit up to `begin`, gone at begin + length (metres).
    [[nodiscard]] bool distance_fade_enabled() const { return _fade; }
    void set_distance_fade_enabled(bool enabled) { _fade = enabled; }
    [[nodiscard]] double distance_fade_begin() const { return _fade_begin; }
    void set_distance_fade_begin(double begin) { _fade_begin = begin; }
    [[nodiscard]] double distance_fade_length() const { return _fade_length; }
    void set_distance_fade_length(double length) { _fade_length = length; }

private:
    Color _color{1.0, 1.0, 1.0, 1.0};
    double _energy = 1.0;
    bool _shadow = false;
    bool _fade = false;
    double _fade_begin = 40.0;
    double _fade_length = 10.0;
};

/// A point light shining in every direction up to `omni_range` metres.
class OmniLight3D : public Light3D
{
public:
    OmniLight3D() = default;
    explicit OmniLight3D(std::string_view name)
        : Light3D(name)
    {
    }

    [[nodiscard]] double omni_range() const { return _range; }
    void set_omni_range(double range) { _range = range; }

private:
    double _range = 5.0;
};

/// Parallel light from an infinitely far source (the sun), shining along the node's −Z axis; only its
/// orientation matters.
class DirectionalLight3D : public Light3D
{
public:
    DirectionalLight3D() = default;
    explicit DirectionalLight3D(std::string_view name)
        : Light3D(name)
    {
    }
};

}  // namespace engine
