// VtmapWasser: water surface, shore depths, water material and shore mud.
#include "game/world/vtmap_wasser.h"

#include "engine/render/material.h"
#include "engine/render/primitive_mesh.h"
#include "engine/render/shader.h"
#include "engine/render/texture.h"
#include "engine/scene/geometry_instance_3d.h"
#include "game/catalog/game_package.h"
#include "game/world/vtmap_reader.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace game {

namespace {

// Tries the candidates in order and returns the first that loads. A file that is absent, has no
// path or fails to load just passes the turn to the next; null sends make_material to its plain
// fallback.
std::shared_ptr<engine::Shader> water_shader()
{
    for (std::string_view candidate : VtmapWasser::SHADER_KANDIDATEN)
    {
        const std::string file = engine::shader_file_for(candidate);
        if (!game_package_has(file))
        {
            continue;
        }
        if (std::optional<std::string> full = game_package_file(file))
        {
            if (std::shared_ptr<engine::Shader> shader = engine::load_shader_file(*full))
            {
                return shader;
            }
        }
    }
    return nullptr;
}

}  // namespace

bool VtmapWasser::hat(const engine::Dictionary& data)
{
    const engine::Variant* v = data.find("water_level");
    return v != nullptr && v->is_number();
}

// NaN and negative infinity also become INF, so "no water" has a single value and callers need
// only test for a finite level.
double VtmapWasser::level(const engine::Dictionary& data)
{
    if (!hat(data))
    {
        return INF;
    }
    const double v = data.get("water_level").as_float(INF);
    return std::isfinite(v) ? v : INF;
}

// The reference points into the constexpr table, so it stays valid for the whole run.
const WasserFarben& VtmapWasser::farben(std::string_view weather)
{
    for (const WasserFarben& row : WETTER_WASSER)
    {
        if (row.preset == weather)
        {
            return row;
        }
    }
    return WETTER_WASSER[0];
}

// Mud peaks at the waterline (factor 1) and fades both ways: linearly to 0 at MATSCH_UEBER above
// it, by a smoothstep to 0 at MATSCH_HOEHE below. Ground 0.03 above gives up = 0.5 and s = 0, so
// 0.5; ground 0.275 below gives up = 1 and s = 0.5, also 0.5.
double VtmapWasser::ufer_faktor(double h, double level)
{
    if (!std::isfinite(level))
    {
        return 0.0;
    }
    const double d = level - h;
    const double up = std::clamp((d + MATSCH_UEBER) / MATSCH_UEBER, 0.0, 1.0);
    if (up <= 0.0)
    {
        return 0.0;
    }
    const double down = std::clamp(d / MATSCH_HOEHE, 0.0, 1.0);
    const double s = down * down * (3.0 - 2.0 * down);
    return std::clamp(std::min(up, 1.0 - s), 0.0, 1.0);
}

engine::Color VtmapWasser::matsch_anwenden(const engine::Color& c, double factor)
{
    // Even a factor of 1 leaves a quarter of the ground colour: red 1.0 becomes 1.0 + (0.34 - 1.0)
    // · 0.75 = 0.505.
    const double k = factor * MATSCH_STAERKE;
    return {c.r + (MATSCH_FARBE.r - c.r) * k, c.g + (MATSCH_FARBE.g - c.g) * k,
            c.b + (MATSCH_FARBE.b - c.b) * k, c.a};
}

engine::Image VtmapWasser::ufer_bild(std::span<const float> heights, int64_t n, double level)
{
    // The range tests come first: they keep the unsigned product from wrapping and make the later
    // cast to int lossless. A short height list gives an empty image, which make_material treats
    // like none.
    if (n < 1 || n > engine::Image::MAX_SIZE ||
        static_cast<uint64_t>(heights.size()) < static_cast<uint64_t>(n) * static_cast<uint64_t>(n))
    {
        return {};
    }
    const int side = static_cast<int>(n);
    engine::Image image(side, side, engine::Image::Format::L8);
    std::vector<uint8_t>& px = image.data();
    for (size_t i = 0; i < px.size(); ++i)
    {
        // L8 has one byte per pixel, so i indexes heights and pixels alike. Ground 1 below the
        // level gives 0.25 · 255 = 63.75, stored as 64; ground above the water gives 0, and
        // TIEFE_MAX or deeper gives 255.
        const double depth = std::clamp((level - heights[i]) / TIEFE_MAX, 0.0, 1.0);
        px[i] = static_cast<uint8_t>(std::round(depth * 255.0));
    }
    return image;
}

std::shared_ptr<engine::Material> VtmapWasser::make_material(std::string_view weather,
                                                             const engine::Image* ufer)
{
    const WasserFarben& row = farben(weather);
    if (std::shared_ptr<engine::Shader> shader = water_shader())
    {
        auto mat = std::make_shared<engine::ShaderMaterial>(std::move(shader));
        mat->set_shader_parameter("farbe_flach", row.farbe_flach);
        mat->set_shader_parameter("farbe_tief", row.farbe_tief);
        mat->set_shader_parameter("reflex", row.reflex);
        mat->set_shader_parameter("glanz", row.glanz);
        // Without a usable image `ufer_tex` stays unset and the shader falls back on its own
        // default.
        if (ufer != nullptr && !ufer->is_empty())
        {
            mat->set_shader_parameter(
                "ufer_tex", std::shared_ptr<engine::Texture>(engine::Texture2D::create_from_image(*ufer)));
        }
        return mat;
    }
    // Without a shader only the shallow colour is used; the deep colour, reflection, gloss and
    // shore image have no effect here. The alpha of 0.6 shows only because transparency is set to
    // ALPHA.
    auto plain = std::make_shared<engine::StandardMaterial3D>();
    plain->transparency = engine::StandardMaterial3D::Transparency::ALPHA;
    plain->albedo_color = engine::Color{row.farbe_flach.r, row.farbe_flach.g, row.farbe_flach.b, 0.6};
    plain->roughness = 0.15;
    plain->metallic = 0.1;
    return plain;
}

std::unique_ptr<engine::Node3D> VtmapWasser::baue(const engine::Dictionary& terrain, double level,
                                                  std::string_view weather)
{
    if (!std::isfinite(level))
    {
        return nullptr;
    }
    const engine::Variant res = terrain.get("resolution", engine::Variant());
    // Finiteness is tested before the integer conversion; a NaN or infinite resolution becomes 0
    // and fails the n < 2 test below.
    const int64_t n = res.is_number() && std::isfinite(res.as_float(0.0)) ? res.as_int(0) : 0;
    const double sx = terrain.get("size_x_m", 0.0).as_float(0.0);
    const double sz = terrain.get("size_z_m", 0.0).as_float(0.0);
    // Written as !(sx > 0.0) so that NaN is rejected too, which sx <= 0.0 would let through.
    if (n < 2 || n > VtmapReader::MAX_RESOLUTION || !(sx > 0.0) || !(sz > 0.0) || !std::isfinite(sx) ||
        !std::isfinite(sz))
    {
        return nullptr;
    }
    // The terrain's own decoder: the water then agrees with the ground it is drawn over.
    const std::vector<float> heights = VtmapReader::decode_heights(terrain);
    // Besides protecting ufer_bild, this ensures at least four heights, so min_element below never
    // dereferences the end of an empty list.
    if (static_cast<uint64_t>(heights.size()) < static_cast<uint64_t>(n) * static_cast<uint64_t>(n))
    {
        return nullptr;
    }
    const double lo = *std::min_element(heights.begin(), heights.end());
    if (level <= lo)
    {
        return nullptr;
    }
    const engine::Image ufer = ufer_bild(heights, n, level);
    auto root = std::make_unique<engine::Node3D>(NODE_ROOT);
    auto flaeche = std::make_unique<engine::MeshInstance3D>(NODE_FLAECHE);
    flaeche->set_mesh(std::make_shared<engine::PlaneMesh>(engine::Vector2(sx, sz)));
    // The height sits on the surface node, not on the root, which keeps its default transform.
    flaeche->set_position({0.0, level, 0.0});
    flaeche->set_material_override(make_material(weather, &ufer));
    root->add_child(std::move(flaeche));
    return root;
}

}  // namespace game
