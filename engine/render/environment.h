// Environment: background, sky, ambient light, tone mapping, fog and colour adjustment of a 3D world.
#pragma once

#include "engine/math/color.h"
#include "engine/render/material.h"
#include "engine/render/resource.h"

#include <memory>

namespace engine {

class Texture;

/// An equirectangular panorama as the sky, scaled by `energy_multiplier`.
class PanoramaSkyMaterial : public Material
{
public:
    std::shared_ptr<Texture> panorama;
    double energy_multiplier = 1.0;

    [[nodiscard]] std::shared_ptr<Material> duplicate_material() const override
    {
        return std::make_shared<PanoramaSkyMaterial>(*this);
    }
};

/// A sky computed from four colours: top of the sky to its horizon, and the ground from its horizon down.
class ProceduralSkyMaterial : public Material
{
public:
    Color sky_top_color{0.385, 0.454, 0.55, 1.0};
    Color sky_horizon_color{0.6463, 0.6558, 0.6708, 1.0};
    Color ground_bottom_color{0.2, 0.169, 0.133, 1.0};
    Color ground_horizon_color{0.6463, 0.6558, 0.6708, 1.0};
    double sky_energy_multiplier = 1.0;
    double ground_energy_multiplier = 1.0;

    [[nodiscard]] std::shared_ptr<Material> duplicate_material() const override
    {
        return std::make_shared<ProceduralSkyMaterial>(*this);
    }
};

/// The sky of an environment: one sky material (panorama or procedural), shared.
class Sky : public Resource
{
public:
    std::shared_ptr<Material> sky_material;
};

/// How a 3D world is lit and finished; shared by the environment nodes and views that use it. Plain data:
/// a device reads the fields when it syncs.
class Environment : public Resource
{
public:
    enum class BackgroundMode
    {
        CLEAR_COLOR = 0,  ///< the view's clear colour
        COLOR = 1,        ///< background_color
        SKY = 2,
        CANVAS = 3,
        KEEP = 4,  ///< draws no background: what is already there stays
    };
    enum class AmbientSource
    {
        BACKGROUND = 0,
        DISABLED = 1,
        COLOR = 2,
        SKY = 3,
    };
    enum class ToneMapper
    {
        LINEAR = 0,
        REINHARD = 1,
        FILMIC = 2,
        ACES = 3,
    };

    BackgroundMode background_mode = BackgroundMode::CLEAR_COLOR;
    Color background_color{0.0, 0.0, 0.0, 1.0};
    double background_energy_multiplier = 1.0;
    std::shared_ptr<Sky> sky;

    AmbientSource ambient_light_source = AmbientSource::BACKGROUND;
    Color ambient_light_color{0.0, 0.0, 0.0, 1.0};
    double ambient_light_energy = 1.0;
    double ambient_light_sky_contribution = 1.0;

    ToneMapper tonemap_mode = ToneMapper::LINEAR;
    double tonemap_exposure = 1.0;
    double tonemap_white = 1.0;

    bool fog_enabled = false;
    double fog_density = 0.01;
    double fog_sky_affect = 1.0;
    Color fog_light_color{0.518, 0.553, 0.608, 1.0};
    double fog_light_energy = 1.0;

    bool glow_enabled = false;

    bool adjustment_enabled = false;
    double adjustment_brightness = 1.0;
    double adjustment_contrast = 1.0;
    double adjustment_saturation = 1.0;

    /// A copy with a new identity that shares the sky.
    [[nodiscard]] std::shared_ptr<Environment> duplicate() const
    {
        return std::make_shared<Environment>(*this);
    }
};

}  // namespace engine
