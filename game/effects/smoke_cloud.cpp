// SmokeCloud: params, puff layout, timeline and the shared noise picture.
#include "game/effects/smoke_cloud.h"

#include "engine/core/rng.h"
#include "engine/io/image.h"
#include "engine/math/basis.h"
#include "engine/math/transform3d.h"
#include "engine/render/material.h"
#include "engine/render/primitive_mesh.h"
#include "engine/render/shader.h"
#include "engine/render/texture.h"
#include "game/catalog/game_package.h"
#include "game/match/wire_value.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <string>

namespace game {

using engine::Basis;
using engine::Transform3D;
using engine::Vector3;

namespace {

constexpr std::string_view OWNER = "SmokeCloud";

// The flag is kept apart from the pointer so that a failed lookup, which leaves the shader null,
// still counts as done.
struct Shared
{
    std::shared_ptr<engine::Shader> shader;
    bool shader_looked_up = false;
};

Shared& shared()
{
    static Shared s;
    return s;
}

/// The same position always gives the same seed; the bits are hashed, so no real is ever cast to an integer.
uint64_t position_hash(const Vector3& p)
{
    uint64_t h = 1469598103934665603ull;
    for (const double v : {p.x, p.y, p.z})
    {
        h ^= std::bit_cast<uint64_t>(v == 0.0 ? 0.0 : v);  // -0 and +0 alike
        h *= 1099511628211ull;
        // Multiplying carries differences only towards the high bits, and simple coordinates such
        // as 1.0 and 2.0 differ only there. The shift brings them back down, so the low bits of
        // the hash vary too.
        h ^= h >> 29;
    }
    return h;
}

/// Value noise on a 16 × 16 lattice that repeats every 16 cells.
double lattice_noise(const std::array<double, 256>& lattice, double fx, double fy)
{
    const double x0f = std::floor(fx);
    const double y0f = std::floor(fy);
    // The second modulo is for negative cells: -1 % 16 is -1, adding 16 gives 15, the last cell.
    // The index therefore stays within 0 to 15.
    const auto wrap = [](int64_t v) {
        return static_cast<size_t>(((v % 16) + 16) % 16);
    };
    const auto x0 = static_cast<int64_t>(x0f);
    const auto y0 = static_cast<int64_t>(y0f);
    // The curve is flat at 0 and 1, so neighbouring cells meet without a visible crease; a quarter
    // of the way in gives 0.15625.
    const auto ease = [](double t) {
        return t * t * (3.0 - 2.0 * t);
    };
    const double tx = ease(fx - x0f);
    const double ty = ease(fy - y0f);
    const auto at = [&](int64_t col, int64_t row) {
        return lattice[wrap(row) * 16 + wrap(col)];
    };
    // Blends along x on the upper and the lower row, then between the two results along y.
    const double top = at(x0, y0) + (at(x0 + 1, y0) - at(x0, y0)) * tx;
    const double bottom = at(x0, y0 + 1) + (at(x0 + 1, y0 + 1) - at(x0, y0 + 1)) * tx;
    return top + (bottom - top) * ty;
}

}  // namespace

SmokeCloud::SmokeCloud()
    : Node3D(NODE_NAME)
{
}

SmokeCloud::~SmokeCloud() = default;

engine::Image SmokeCloud::make_noise_image()
{
    constexpr int SIZE = 64;
    std::array<double, 256> lattice{};
    // The fixed seed is what makes the picture repeatable.
    engine::RandomNumberGenerator rng(90210);
    for (double& v : lattice)
    {
        v = rng.randf();
    }
    engine::Image image(SIZE, SIZE, engine::Image::Format::L8);
    for (int y = 0; y < SIZE; ++y)
    {
        for (int x = 0; x < SIZE; ++x)
        {
            double v = 0.0;
            // The three layers weigh 0.65, 0.325 and 0.1625 and cover 4, 8 and 16 lattice cells
            // across the picture.
            double weight = 0.65;
            for (int o = 0; o < 3; ++o)
            {
                const double scale = static_cast<double>(1 << o) / 16.0;
                v += weight * lattice_noise(lattice, x * scale, y * scale);
                weight *= 0.5;
            }
            // The weights add up to 1.1375, so sums above 0.9 are cut to white; a sum of 0.45
            // becomes 0.5.
            const double l = std::clamp(v / 0.9, 0.0, 1.0);
            image.set_pixel(x, y, engine::Color{l, l, l, 1.0});
        }
    }
    return image;
}

const std::shared_ptr<engine::Texture2D>& SmokeCloud::noise_texture()
{
    static const std::shared_ptr<engine::Texture2D> texture =
        engine::Texture2D::create_from_image(make_noise_image(), true);
    return texture;
}

std::shared_ptr<engine::Shader> SmokeCloud::shader()
{
    Shared& s = shared();
    if (!s.shader_looked_up)
    {
        // Set before the load, so a missing file is not looked up again for every new cloud; only
        // `reset_shared` allows another try.
        s.shader_looked_up = true;
        if (const std::optional<std::string> file = game_package_file(SHADER_PATH);
            file && game_package_has(SHADER_PATH))
        {
            s.shader = engine::load_shader_file(*file);
        }
    }
    return s.shader;
}

const std::shared_ptr<engine::Mesh>& SmokeCloud::sphere_mesh()
{
    // With radius 1, the scale set in `_apply_timeline` is directly the puff's radius in metres.
    static const std::shared_ptr<engine::Mesh> mesh = std::make_shared<engine::SphereMesh>(1.0, 2.0, 20, 10);
    return mesh;
}

void SmokeCloud::reset_shared()
{
    // The noise texture and the sphere mesh are statics of their own and stay; clouds already
    // built keep their material.
    shared() = Shared{};
}

std::unique_ptr<SmokeCloud> SmokeCloud::create(const Vector3& at, const engine::Dictionary& params,
                                               double elapsed)
{
    auto cloud = std::make_unique<SmokeCloud>();
    cloud->_read_params(params);
    // A negative or non-finite `elapsed` counts as a new cloud. Age and params must be set before
    // `_build`, which ends by applying the timeline.
    cloud->age = std::isfinite(elapsed) ? std::max(0.0, elapsed) : 0.0;
    cloud->set_position(at);
    cloud->_build(at);
    return cloud;
}

void SmokeCloud::_read_params(const engine::Dictionary& params)
{
    const engine::Variant& radius = wire_field(params, "radius");
    const engine::Variant& radius_alt = wire_field(params, "radius_m");
    // `radius` wins over `radius_m`. If it is present but unusable, the default applies and
    // `radius_m` is not consulted.
    const double r = !radius.is_nil() ? wire_real_or(radius, DEFAULT_RADIUS_M, OWNER, "radius")
                                      : wire_real_or(radius_alt, DEFAULT_RADIUS_M, OWNER, "radius_m");
    radius_m = std::max(MIN_RADIUS_M, r);
    // `_apply_timeline` divides by this value, so the lower bound also keeps zero out.
    grow_s =
        std::max(MIN_GROW_S, wire_real_or(wire_field(params, "grow_s"), DEFAULT_GROW_S, OWNER, "grow_s"));
    duration_s = wire_real_or(wire_field(params, "duration_s"), DEFAULT_DURATION_S, OWNER, "duration_s");
    fade_s = wire_real_or(wire_field(params, "fade_s"), DEFAULT_FADE_S, OWNER, "fade_s");
    sid = wire_int_or(wire_field(params, "sid"), -1, OWNER, "sid");
}

void SmokeCloud::_build(const Vector3& at)
{
    _material = std::make_shared<engine::ShaderMaterial>(shader());
    _material->set_shader_parameter("noise_tex", std::shared_ptr<engine::Texture>(noise_texture()));
    engine::RandomNumberGenerator global;
    global.randomize();
    // A random value from 0.00 to 9.99, so clouds with the same layout can still differ in the
    // shader.
    _material->set_shader_parameter("seed", static_cast<double>(global.randi() % 1000) * 0.01);
    _material->set_shader_parameter("dissolve", 0.0);

    engine::RandomNumberGenerator layout(position_hash(at) + 7);
    for (int i = 0; i < PUFFS; ++i)
    {
        // The braces fix the order of the three draws from left to right. Each draw here and below
        // shifts the later ones, so adding or reordering one changes the layout of every cloud.
        const Vector3 dir{layout.randf_range(-1.0, 1.0), layout.randf_range(0.0, 0.7),
                          layout.randf_range(-1.0, 1.0)};
        double dist = 0.0;
        double scale = 0.7;
        if (i > 0)
        {
            dist = layout.randf_range(0.25, 0.8);
            scale = layout.randf_range(0.38, 0.62);
        }
        Puff& puff = _puffs[i];
        puff.spin = layout.randf_range(-0.12, 0.12);
        puff.scale = scale;
        // The first puff fills the middle, slightly raised and larger than the rest. Its direction
        // has been drawn but is not used.
        if (i == 0)
        {
            puff.offset = Vector3{0.0, 0.25, 0.0};
        }
        else
        {
            // A direction of almost no length cannot be normalized, so it becomes straight up. The
            // y share is never negative, so no puff centre lies below the cloud's origin.
            const Vector3 n = dir.length_squared() > 1e-12 ? dir.normalized() : Vector3::UP;
            puff.offset = n * dist;
        }
        auto* node = create_child<engine::MeshInstance3D>("Puff" + std::to_string(i));
        node->set_mesh(sphere_mesh());
        node->set_material_override(_material);
        node->set_cast_shadow(engine::GeometryInstance3D::ShadowCasting::OFF);
        puff.node = node;
    }
    // Gives a late cloud its proper stage before the first frame step.
    _apply_timeline();
}

void SmokeCloud::_apply_timeline()
{
    const double g = std::clamp(age / grow_s, 0.0, 1.0);
    // Fast at first, then slowing: with `grow_s` 2.5, an age of 1.25 gives g = 0.5 and a growth of
    // 0.75.
    _growth = 1.0 - (1.0 - g) * (1.0 - g);
    // With the defaults, dissolving starts at 23 s and is at 0.5 at 25.5 s. A `fade_s` of zero or
    // less skips the division and the cloud stays dense to its end.
    const double dissolve = fade_s > 0.0 ? std::clamp((age - (duration_s - fade_s)) / fade_s, 0.0, 1.0) : 0.0;
    if (_material)
    {
        _material->set_shader_parameter("dissolve", dissolve);
    }
    for (const Puff& puff : _puffs)
    {
        engine::MeshInstance3D* node = puff.node.get();
        if (node == nullptr)
        {
            continue;
        }
        // Growth is 0 at birth; the lower bound keeps the basis from collapsing to zero scale.
        const double s = std::max(0.01, puff.scale * radius_m * _growth);
        const Basis basis =
            Basis::from_axis_angle(Vector3::UP, age * puff.spin) * Basis::from_scale({s, 0.8 * s, s});
        // Offsets grow along with the puffs. Fully grown at 3.5 m, the first puff sits 0.7875 m up
        // with a radius of 2.45 m.
        node->set_transform(Transform3D{basis, puff.offset * (radius_m * _growth * 0.9)});
    }
}

void SmokeCloud::_enter_tree()
{
    // A cloud already queued for removal does not start stepping again when it re-enters the tree.
    set_process(!_removing);
}

void SmokeCloud::_process(double delta)
{
    if (_removing)
    {
        return;
    }
    // Catches a cloud created at or past its end, which goes on its first step without ageing
    // further.
    if (age >= duration_s)
    {
        _removing = true;
        set_process(false);
        queue_free();
        return;
    }
    age += delta;
    if (age >= duration_s)
    {
        _removing = true;
        set_process(false);
        queue_free();
        return;
    }
    _apply_timeline();
}

double SmokeCloud::current_radius() const
{
    return radius_m * _growth;
}

double SmokeCloud::dissolve_amount() const
{
    if (!_material)
    {
        return 0.0;
    }
    // Read back from the material; a value not held as a double counts as 0.
    const engine::ShaderValue v = _material->get_shader_parameter("dissolve");
    const double* d = std::get_if<double>(&v);
    return d != nullptr ? *d : 0.0;
}

}  // namespace game
