// Materials: the standard surface material and shader materials with named parameters.
#pragma once

#include "engine/math/color.h"
#include "engine/math/vector2.h"
#include "engine/math/vector3.h"
#include "engine/render/resource.h"
#include "engine/render/shader.h"

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace engine {

class Texture;

/// Base of every material. Materials are shared (see Resource): a mesh surface, a node override and a
/// lookup all hand out the same object, so a change shows wherever it is used. Use `duplicate()` for an
/// independent copy.
class Material : public Resource
{
public:
    /// Draw order among transparent surfaces; higher draws later. Clamped to −128..127 by the device.
    int render_priority = 0;

    /// A shallow copy with a new identity: plain values are copied, textures and shaders are shared.
    [[nodiscard]] virtual std::shared_ptr<Material> duplicate_material() const = 0;
};

/// The standard lit (or unshaded) surface material. Fields are plain data; a device reads them when it
/// syncs, so changing a field at run time (an albedo tint, an alpha fade) needs no further call.
class StandardMaterial3D : public Material
{
public:
    enum class Transparency
    {
        DISABLED = 0,    ///< opaque
        ALPHA = 1,       ///< blended by alpha, sorted back to front
        ALPHA_HASH = 2,  ///< dithered alpha test, drawn like opaque
    };
    enum class BlendMode
    {
        MIX = 0,
        ADD = 1,
    };
    enum class CullMode
    {
        BACK = 0,
        FRONT = 1,
        DISABLED = 2,  ///< both faces drawn
    };
    enum class ShadingMode
    {
        UNSHADED = 0,
        PER_PIXEL = 1,
    };
    enum class SpecularMode
    {
        ON = 0,
        DISABLED = 1,
    };
    enum class BillboardMode
    {
        DISABLED = 0,
        ENABLED = 1,    ///< always faces the camera
        FIXED_Y = 2,    ///< turns about its Y axis only
        PARTICLES = 3,  ///< per particle, for particle quads
    };
    enum class EmissionOperator
    {
        ADD = 0,       ///< emission colour plus the emission texture
        MULTIPLY = 1,  ///< emission colour times the emission texture
    };
    enum class TextureFilter
    {
        NEAREST = 0,
        LINEAR = 1,
        NEAREST_WITH_MIPMAPS = 2,
        LINEAR_WITH_MIPMAPS = 3,
    };

    Color albedo_color{1.0, 1.0, 1.0, 1.0};
    std::shared_ptr<Texture> albedo_texture;
    bool vertex_color_use_as_albedo = false;  ///< the vertex colour multiplies the albedo
    double metallic = 0.0;
    double roughness = 1.0;
    SpecularMode specular_mode = SpecularMode::ON;

    bool emission_enabled = false;
    Color emission{0.0, 0.0, 0.0, 1.0};
    double emission_energy_multiplier = 1.0;
    std::shared_ptr<Texture> emission_texture;
    EmissionOperator emission_operator = EmissionOperator::ADD;

    ShadingMode shading_mode = ShadingMode::PER_PIXEL;
    Transparency transparency = Transparency::DISABLED;
    BlendMode blend_mode = BlendMode::MIX;
    CullMode cull_mode = CullMode::BACK;
    bool no_depth_test = false;
    BillboardMode billboard_mode = BillboardMode::DISABLED;
    bool receive_shadows = true;
    TextureFilter texture_filter = TextureFilter::LINEAR_WITH_MIPMAPS;

    /// A shallow copy (shares the textures) with a new identity: the way to tint one user of a shared
    /// material without touching the others.
    [[nodiscard]] std::shared_ptr<StandardMaterial3D> duplicate() const
    {
        return std::make_shared<StandardMaterial3D>(*this);
    }
    [[nodiscard]] std::shared_ptr<Material> duplicate_material() const override { return duplicate(); }
};

/// A material drawn by a custom shader, with named parameters.
///
/// A material may have no shader (its shader failed to load): parameters can still be set and read back.
/// `get_shader_parameter` returns the value set on this material, else the default the shader declares for
/// that name, else an empty value. Textures and texture arrays are parameters like any other (shared).
class ShaderMaterial : public Material
{
public:
    ShaderMaterial() = default;
    explicit ShaderMaterial(std::shared_ptr<Shader> shader)
        : _shader(std::move(shader))
    {
    }

    [[nodiscard]] const std::shared_ptr<Shader>& shader() const { return _shader; }
    void set_shader(std::shared_ptr<Shader> shader) { _shader = std::move(shader); }

    void set_shader_parameter(std::string_view name, ShaderValue value);
    /// The value set here, else the shader's declared default, else an empty value.
    [[nodiscard]] ShaderValue get_shader_parameter(std::string_view name) const;
    /// True when this material itself sets `name`.
    [[nodiscard]] bool has_shader_parameter(std::string_view name) const;
    void clear_shader_parameter(std::string_view name);
    /// The names set on this material, in the order they were first set.
    [[nodiscard]] const std::vector<std::string>& parameter_names() const { return _order; }

    [[nodiscard]] std::shared_ptr<ShaderMaterial> duplicate() const
    {
        return std::make_shared<ShaderMaterial>(*this);
    }
    [[nodiscard]] std::shared_ptr<Material> duplicate_material() const override { return duplicate(); }

private:
    std::shared_ptr<Shader> _shader;
    std::unordered_map<std::string, ShaderValue> _values;
    std::vector<std::string> _order;
};

}  // namespace engine
