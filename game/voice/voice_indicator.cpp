/*
 * Draws the microphone sign from shapes computed as signed distances, without any image file. The
 * pictures are rasterised once, on first use, and their textures are shared, while each indicator
 * gets its own materials. Entering the tree builds three hidden quads and a label; only after that
 * does set_state take effect, passing each change to _apply, which switches visibility and the
 * dot's colour. Independently of the state, every frame places the node relative to the current
 * camera.
 */
#include "game/voice/voice_indicator.h"

#include "engine/render/material.h"
#include "engine/render/primitive_mesh.h"
#include "engine/render/texture.h"
#include "engine/scene/camera_3d.h"
#include "engine/scene/geometry_instance_3d.h"
#include "engine/scene/label_3d.h"
#include "engine/scene/viewport.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace game {
namespace {

// A position in the glyph's design space, a 96 x 96 square with y pointing down.
struct Point
{
    double x = 0.0;
    double y = 0.0;
};

double length(double x, double y)
{
    return std::sqrt(x * x + y * y);
}

/// Signed distance to the capsule of radius r around the segment a–b.
double capsule(Point p, Point a, Point b, double r)
{
    const double abx = b.x - a.x;
    const double aby = b.y - a.y;
    const double len2 = abx * abx + aby * aby;
    // Projects p onto the line through a and b; the clamp then limits it to the segment, which
    // gives the round ends. A segment of zero length skips the division and yields a circle around
    // a.
    double t = len2 > 0.0 ? ((p.x - a.x) * abx + (p.y - a.y) * aby) / len2 : 0.0;
    t = std::clamp(t, 0.0, 1.0);
    return length(p.x - (a.x + t * abx), p.y - (a.y + t * aby)) - r;
}

/// The holder: an arc of radius 18.5 around (48, 47) covering 1.396 rad either side of straight down
/// (design y points down), stroke half-width 2.4; beyond its ends the distance to the nearer end point.
double holder(Point p)
{
    constexpr double CX = 48.0;
    constexpr double CY = 47.0;
    constexpr double R = 18.5;
    constexpr double HALF_ANGLE = 1.396;
    constexpr double HALF_WIDTH = 2.4;
    const double vx = p.x - CX;
    const double vy = p.y - CY;
    const double angle = std::atan2(vx, vy);  // 0 straight down
    if (std::abs(angle) <= HALF_ANGLE)
    {
        return std::abs(length(vx, vy) - R) - HALF_WIDTH;
    }
    // The arc's end points relative to its centre: about 18.2 to either side and 3.2 below, so
    // near (29.8, 50.2) and (66.2, 50.2). Measuring to these points rounds off the stroke ends.
    const double ex = R * std::sin(HALF_ANGLE);
    const double ey = R * std::cos(HALF_ANGLE);
    const double to_left = length(vx + ex, vy - ey);
    const double to_right = length(vx - ex, vy - ey);
    return std::min(to_left, to_right) - HALF_WIDTH;
}

// The smallest distance joins the parts into one shape: body, holder, stem, foot and, if asked
// for, the diagonal bar. The result is negative inside and positive outside, which lets make_glyph
// derive both the fill and a wider rim from one value.
double glyph_distance(Point p, bool struck_through)
{
    double d = capsule(p, {48.0, 30.0}, {48.0, 48.0}, 10.0);
    d = std::min(d, holder(p));
    d = std::min(d, capsule(p, {48.0, 65.5}, {48.0, 73.0}, 2.2));
    d = std::min(d, capsule(p, {34.0, 73.0}, {62.0, 73.0}, 2.2));
    if (struck_through)
    {
        d = std::min(d, capsule(p, {19.0, 19.0}, {77.0, 77.0}, 3.4));
    }
    return d;
}

// Turns a distance into an antialiased alpha: 0.5 on the edge, 1 from w / 2 inside, 0 from w / 2
// outside. With w = 1.15 the ramp runs from -0.575 to 0.575.
double coverage(double d, double w)
{
    return std::clamp(0.5 - d / w, 0.0, 1.0);
}

/// Porter-Duff "over" on straight alpha: white with alpha `top` over the rim colour with alpha `under`.
engine::Color white_over_rim(double top, double under)
{
    const engine::Color& rim = VoiceIndicator::COL_RIM;
    const double a = top + under * (1.0 - top);
    // Where both layers are absent, the division by a below would be 0 / 0.
    if (a <= 0.0)
    {
        return {0.0, 0.0, 0.0, 0.0};
    }
    // Colours are divided by the combined alpha because it is stored separately from them. With
    // top = 0 and under = 0.88 the result is the plain rim colour at alpha 0.88; with top = 1 it
    // is opaque white.
    const double keep = under * (1.0 - top);
    return {(1.0 * top + rim.r * keep) / a, (1.0 * top + rim.g * keep) / a, (1.0 * top + rim.b * keep) / a,
            a};
}

engine::Image make_glyph(bool struck_through)
{
    constexpr int SIDE = VoiceIndicator::GLYPH_PX;
    constexpr double SCALE = SIDE / 96.0;
    engine::Image image(SIDE, SIDE, engine::Image::Format::RGBA8);
    for (int y = 0; y < SIDE; ++y)
    {
        for (int x = 0; x < SIDE; ++x)
        {
            // Samples at the pixel centre, hence the half, and converts to design units, so the
            // shape keeps its proportions if GLYPH_PX changes.
            const Point p{(x + 0.5) / SCALE, (y + 0.5) / SCALE};
            const double d = glyph_distance(p, struck_through);
            const double g = coverage(d, 1.15);
            // The same shape grown by 3.6 design units forms the dark rim, which keeps the white
            // glyph readable on bright backgrounds.
            const double o = coverage(d - 3.6, 1.15);
            if (g <= 0.0 && o <= 0.0)
            {
                continue;
            }
            image.set_pixel(x, y, white_over_rim(g, 0.88 * o));
        }
    }
    return image;
}

// Paints a white disc of radius 0.3 x 64 = 19.2 pixels on a dark one of radius 26.88. The core
// stays white because the state's colour comes from the material in _apply.
engine::Image make_dot()
{
    constexpr int SIDE = VoiceIndicator::DOT_PX;
    constexpr double C = SIDE / 2.0;
    engine::Image image(SIDE, SIDE, engine::Image::Format::RGBA8);
    for (int y = 0; y < SIDE; ++y)
    {
        for (int x = 0; x < SIDE; ++x)
        {
            const double r = length(x + 0.5 - C, y + 0.5 - C);
            const double ring = coverage(r - 0.42 * SIDE, 1.1);
            if (ring <= 0.0)
            {
                continue;
            }
            const double core = coverage(r - 0.3 * SIDE, 1.1);
            image.set_pixel(x, y, white_over_rim(core, 0.85 * ring));
        }
    }
    return image;
}

/// The run's shared pictures and textures, built at the first use.
struct SharedArt
{
    SharedArt()
    {
        const auto start = std::chrono::steady_clock::now();
        plain = make_glyph(false);
        struck = make_glyph(true);
        // The time is taken before the dot and the textures are made, so it covers the two glyph
        // pictures only.
        build_ms = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                .count());
        dot = make_dot();
        plain_texture = engine::Texture2D::create_from_image(plain, false);
        struck_texture = engine::Texture2D::create_from_image(struck, false);
        dot_texture = engine::Texture2D::create_from_image(dot, false);
    }

    engine::Image plain;
    engine::Image struck;
    engine::Image dot;
    std::shared_ptr<engine::Texture2D> plain_texture;
    std::shared_ptr<engine::Texture2D> struck_texture;
    std::shared_ptr<engine::Texture2D> dot_texture;
    int build_ms = 0;
};

// The static local is built by the first call and lives until the program ends, so references into
// it stay valid. Whichever caller comes first pays for the drawing.
SharedArt& shared_art()
{
    static SharedArt art;
    return art;
}

// Makes a new material per call around a shared texture, so recolouring one indicator's dot leaves
// the others alone. With the depth test off, depth does not settle the order of the overlapping
// quads; the priority does: icon 0, slash 1, dot 2.
std::shared_ptr<engine::StandardMaterial3D> quad_material(std::shared_ptr<engine::Texture2D> texture,
                                                          int priority)
{
    using M = engine::StandardMaterial3D;
    auto m = std::make_shared<M>();
    m->albedo_texture = std::move(texture);
    m->shading_mode = M::ShadingMode::UNSHADED;
    m->transparency = M::Transparency::ALPHA;
    m->billboard_mode = M::BillboardMode::ENABLED;
    m->no_depth_test = true;
    m->cull_mode = M::CullMode::DISABLED;
    m->receive_shadows = false;
    m->texture_filter = M::TextureFilter::LINEAR;
    m->render_priority = priority;
    return m;
}

// Adds a hidden square of the given side in metres as a child of parent. It appears only once
// _apply makes it visible.
engine::MeshInstance3D* add_quad(engine::Node3D* parent, std::string_view name, double side,
                                 std::shared_ptr<engine::StandardMaterial3D> material,
                                 const engine::Vector3& at)
{
    auto* quad = parent->create_child<engine::MeshInstance3D>(name);
    quad->set_mesh(std::make_shared<engine::QuadMesh>(engine::Vector2{side, side}));
    quad->set_material_override(std::move(material));
    quad->set_cast_shadow(engine::GeometryInstance3D::ShadowCasting::OFF);
    quad->set_position(at);
    quad->set_visible(false);
    return quad;
}

}  // namespace

VoiceIndicator::VoiceIndicator()
{
    set_name(NODE_NAME);
}

VoiceIndicator::~VoiceIndicator() = default;

engine::MeshInstance3D* VoiceIndicator::icon() const
{
    return _icon.get();
}

engine::MeshInstance3D* VoiceIndicator::slash() const
{
    return _slash.get();
}

engine::MeshInstance3D* VoiceIndicator::dot() const
{
    return _dot.get();
}

engine::Label3D* VoiceIndicator::label() const
{
    return _label.get();
}

// Asking for the time builds the art if nothing has used it yet, so the call can itself take that
// long.
int VoiceIndicator::build_ms()
{
    return shared_art().build_ms;
}

const engine::Image& VoiceIndicator::glyph_image(bool struck_through)
{
    return struck_through ? shared_art().struck : shared_art().plain;
}

const engine::Image& VoiceIndicator::dot_image()
{
    return shared_art().dot;
}

void VoiceIndicator::_enter_tree()
{
    // The parts survive leaving the tree, so a second entry must not create them again.
    if (!_built)
    {
        _build();
    }
    set_process(true);
    // Places the sign at once, so it does not wait for the first _process to reach the view.
    _follow_camera();
}

void VoiceIndicator::_build()
{
    const SharedArt& art = shared_art();
    _icon = engine::ObjectRef<engine::MeshInstance3D>(
        add_quad(this, "Icon", ICON_SIZE_M, quad_material(art.plain_texture, 0), {}));
    // This texture holds the whole glyph with the bar, not the bar alone. While muted it is drawn
    // over the plain icon, which stays visible beneath.
    _slash = engine::ObjectRef<engine::MeshInstance3D>(
        add_quad(this, "Slash", ICON_SIZE_M, quad_material(art.struck_texture, 1), SLASH_OFFSET));
    // Kept as a member because _apply recolours it later; the other two materials never change
    // after this.
    _dot_material = quad_material(art.dot_texture, 2);
    _dot = engine::ObjectRef<engine::MeshInstance3D>(
        add_quad(this, "Dot", DOT_SIZE_M, _dot_material, DOT_OFFSET));
    auto* label = create_child<engine::Label3D>("Label");
    label->set_font_size(NO_PERM_FONT_SIZE);
    label->set_pixel_size(LABEL_PIXEL_SIZE_M);
    label->set_outline_size(LABEL_OUTLINE_SIZE);
    label->set_modulate({1.0, 1.0, 1.0, 1.0});
    label->set_outline_modulate({0.0, 0.0, 0.0, 1.0});
    label->set_billboard(engine::StandardMaterial3D::BillboardMode::ENABLED);
    label->set_no_depth_test(true);
    label->set_cast_shadow(engine::GeometryInstance3D::ShadowCasting::OFF);
    label->set_visible(false);
    _label = engine::ObjectRef<engine::Label3D>(label);
    _built = true;
    // The empty state matches no known name, so _apply hides the parts and the node itself until
    // the first real state arrives.
    _state.clear();
    _apply();
}

void VoiceIndicator::set_state(std::string_view state)
{
    // The comparison makes it cheap to set the state every frame: nodes and label text are touched
    // only on a change.
    if (!_built || state == _state)
    {
        return;
    }
    _state = state;
    _apply();
}

engine::Color VoiceIndicator::dot_color() const
{
    if (_state == STATE_SPEAKING)
    {
        return COL_SPEAK;
    }
    if (_state == STATE_SILENT)
    {
        return COL_SILENT;
    }
    if (_state == STATE_MUTED)
    {
        return COL_MUTED;
    }
    return {0.0, 0.0, 0.0, 0.0};
}

// Derives everything shown from _state alone, so no earlier state leaves traces. The handles are
// checked one by one, and a part that is gone is simply skipped.
void VoiceIndicator::_apply()
{
    const bool glyph = _state == STATE_SPEAKING || _state == STATE_SILENT || _state == STATE_MUTED;
    const bool noperm = _state == STATE_NOPERM;
    if (engine::MeshInstance3D* icon = _icon.get())
    {
        icon->set_visible(glyph);
    }
    if (engine::MeshInstance3D* dot = _dot.get())
    {
        dot->set_visible(glyph);
    }
    if (engine::MeshInstance3D* slash = _slash.get())
    {
        // The slash adds to the icon rather than replacing it, so leaving the muted state only has
        // to hide this quad.
        slash->set_visible(_state == STATE_MUTED);
    }
    if (_dot_material != nullptr)
    {
        _dot_material->albedo_color = glyph ? dot_color() : engine::Color{1.0, 1.0, 1.0, 1.0};
    }
    if (engine::Label3D* label = _label.get())
    {
        // Glyph and text exclude each other: the label is emptied and hidden in every state but
        // the missing permission.
        label->set_text(noperm ? NO_PERM_TEXT : std::string_view());
        label->set_visible(noperm);
    }
    set_visible(glyph || noperm);
}

void VoiceIndicator::_process(double delta)
{
    (void)delta;
    _follow_camera();
}

void VoiceIndicator::_follow_camera()
{
    const engine::Viewport* view = engine::viewport_of(this);
    const engine::Camera3D* camera = view != nullptr ? view->get_camera_3d() : nullptr;
    // Without a camera the sign keeps its last place; the next frame tries again.
    if (camera == nullptr)
    {
        return;
    }
    const engine::Transform3D& eye = camera->global_transform();
    // The offset is turned by the eye's basis, so the sign stays in the same part of the view when
    // the head turns. An unrotated eye at (0, 1.7, 0) puts it at (0, 1.34, -0.6). The node takes
    // over the basis as well, so that the child offsets of dot and slash follow the eye's axes
    // too.
    set_global_transform({eye.basis, eye.origin + eye.basis.xform(OFFSET_LOCAL)});
}

}  // namespace game
