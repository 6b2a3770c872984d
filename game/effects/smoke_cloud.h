// SmokeCloud: the visible cloud of a smoke grenade or smoke round.
#pragma once

#include "engine/core/object.h"
#include "engine/core/variant.h"
#include "engine/io/image.h"
#include "engine/math/vector3.h"
#include "engine/scene/geometry_instance_3d.h"
#include "engine/scene/node_3d.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

namespace engine {
class Mesh;
class Shader;
class ShaderMaterial;
class Texture2D;
}  // namespace engine

namespace game {

/// Eleven flattened puffs of one shared sphere mesh with one smoke material per cloud. The cloud grows to
/// its radius over `grow_s`, stays, dissolves over the last `fade_s` of `duration_s` and then frees itself.
/// Its timing comes from the server's detonation params; a cloud made late (`elapsed`) shows its stage at
/// once. Two clouds at the same point have the same puff layout.
class SmokeCloud : public engine::Node3D
{
public:
    static constexpr std::string_view NODE_NAME = "SmokeCloud";
    static constexpr std::string_view SHADER_PATH = "shaders/smoke.shader";
    static constexpr int PUFFS = 11;
    static constexpr double DEFAULT_RADIUS_M = 3.5;
    static constexpr double MIN_RADIUS_M = 0.5;
    static constexpr double DEFAULT_GROW_S = 2.5;
    static constexpr double MIN_GROW_S = 0.1;
    static constexpr double DEFAULT_DURATION_S = 28.0;
    static constexpr double DEFAULT_FADE_S = 5.0;

    int64_t sid = -1;
    double radius_m = DEFAULT_RADIUS_M;
    double grow_s = DEFAULT_GROW_S;
    double duration_s = DEFAULT_DURATION_S;
    double fade_s = DEFAULT_FADE_S;
    double age = 0.0;

    SmokeCloud();
    ~SmokeCloud() override;

    /// A new cloud at `at` (not yet in the tree) from the detonation params, `elapsed` seconds into its life.
    [[nodiscard]] static std::unique_ptr<SmokeCloud>
    create(const engine::Vector3& at, const engine::Dictionary& params, double elapsed = 0.0);
    /// The shared 64 × 64 L8 noise picture with mipmaps, built on the first call from `make_noise_image`.
    [[nodiscard]] static const std::shared_ptr<engine::Texture2D>& noise_texture();
    /// The noise picture itself (the same every run).
    [[nodiscard]] static engine::Image make_noise_image();
    /// The smoke shader of the game package, loaded once; null when it is missing.
    [[nodiscard]] static std::shared_ptr<engine::Shader> shader();
    [[nodiscard]] static const std::shared_ptr<engine::Mesh>& sphere_mesh();
    /// Forgets the shader lookup (tests).
    static void reset_shared();

    /// `radius_m` times the growth now: 0 at birth.
    [[nodiscard]] double current_radius() const;
    /// The material's `dissolve` (0 to 1).
    [[nodiscard]] double dissolve_amount() const;
    [[nodiscard]] bool is_removing() const { return _removing; }
    [[nodiscard]] const std::shared_ptr<engine::ShaderMaterial>& material() const { return _material; }
    [[nodiscard]] engine::MeshInstance3D* puff(int index) const { return _puffs[index].node.get(); }
    [[nodiscard]] engine::Vector3 puff_offset(int index) const { return _puffs[index].offset; }
    [[nodiscard]] double puff_scale(int index) const { return _puffs[index].scale; }

protected:
    void _enter_tree() override;
    void _process(double delta) override;

private:
    struct Puff
    {
        engine::ObjectRef<engine::MeshInstance3D> node;
        engine::Vector3 offset;
        double scale = 1.0;
        double spin = 0.0;
    };

    void _read_params(const engine::Dictionary& params);
    void _build(const engine::Vector3& at);
    void _apply_timeline();

    std::array<Puff, PUFFS> _puffs{};
    std::shared_ptr<engine::ShaderMaterial> _material;
    double _growth = 0.0;
    bool _removing = false;
};

}  // namespace game
