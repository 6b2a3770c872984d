// 3D labels: each label's text rasterised once per change and drawn as a textured quad among the view's
// blended draws.
#include "engine/gles/gles_device_impl.h"

#include "engine/render/texture.h"

#include <algorithm>

namespace engine {

using namespace gles;

// Label text becomes a textured quad in two stages that share the labels map, keyed by node id.
// The first rasterises the text into a material and keeps it until the label's key changes; the
// second looks that material up and draws it with the transform and alpha held in the draw record.
// Drawing never builds a picture, so one must already be in the map or the label is skipped. The
// size and near fade calculations touch no shared state.
GlesRenderDevice::Impl::LabelPicture* GlesRenderDevice::Impl::label_picture(const RenderLabel& l)
{
    if (l.text.empty() || label_font == nullptr)
    {
        return nullptr;
    }
    LabelPicture& pic = labels[l.node_id];
    pic.seen_frame = frame_number;
    const std::string key = gles::label_key(l);
    if (pic.material == nullptr || pic.key != key)
    {
        if (label_raster == nullptr)
        {
            label_raster = std::make_unique<gles::LabelRasterizer>();
        }
        const Image image = label_raster->rasterize(l, label_font);
        pic.key = key;
        pic.size_px = {static_cast<double>(image.width()), static_cast<double>(image.height())};
        pic.material = std::make_shared<StandardMaterial3D>();
        pic.material->albedo_texture = Texture2D::create_from_image(image, true);
        pic.material->shading_mode = StandardMaterial3D::ShadingMode::UNSHADED;
        pic.material->transparency = StandardMaterial3D::Transparency::ALPHA;
    }
    // A picture of zero width stays cached with its material, so it is not rasterised again until
    // the key changes, yet the result is null.
    return pic.size_px.x > 0.0 ? &pic : nullptr;
}

Transform3D GlesRenderDevice::Impl::label_quad(const RenderLabel& l, const LabelPicture& pic)
{
    // The text's box in the label's plane (X right, Y up), aligned left, centred or right of the origin; a
    // wrapping label whose longest word is wider than its width is drawn smaller to keep that width.
    const double margin = 2.0 * std::clamp(l.outline_size, 0, 64) + 2.0;
    // With outline 4 the margin is 10: a 220 pixel picture in a 100 wide label gives 110 / 220 =
    // 0.5, applied to the height too so the text keeps its proportions.
    const double fit =
        l.width > 0.0 && pic.size_px.x > l.width + margin ? (l.width + margin) / pic.size_px.x : 1.0;
    const double w = pic.size_px.x * l.pixel_size * fit;
    const double h = pic.size_px.y * l.pixel_size * fit;
    const double x_offset =
        l.horizontal_alignment == 0 ? w / 2 : (l.horizontal_alignment == 2 ? -w / 2 : 0.0);
    return l.transform * Transform3D{Basis::from_scale({w, h, 1.0}), {x_offset, 0.0, 0.0}};
}

float gles::label_near_fade(const RenderLabel& l, double distance)
{
    if (l.near_fade_shown <= 0.0)
    {
        return 1.0f;
    }
    if (distance <= l.near_fade_hidden)
    {
        return 0.0f;
    }
    if (distance >= l.near_fade_shown)
    {
        return 1.0f;
    }
    // The returns above leave hidden < distance < shown, so the divisor is positive. With hidden
    // 2, shown 6 and distance 3, t is 0.25 and the smoothstep gives about 0.156.
    const double t = (distance - l.near_fade_hidden) / (l.near_fade_shown - l.near_fade_hidden);
    return static_cast<float>(t * t * (3.0 - 2.0 * t));
}

void GlesRenderDevice::Impl::draw_label(ViewState& vs, const BlendedDraw& d)
{
    const RenderLabel& l = *d.label;
    auto it = labels.find(l.node_id);
    if (it == labels.end() || it->second.material == nullptr || d.label_alpha <= 0.0f)
    {
        return;
    }
    LabelPicture& pic = it->second;
    pic.material->billboard_mode =
        static_cast<StandardMaterial3D::BillboardMode>(std::clamp(l.billboard, 0, 2));
    pic.material->no_depth_test = l.no_depth_test;
    pic.material->cull_mode =
        l.double_sided ? StandardMaterial3D::CullMode::DISABLED : StandardMaterial3D::CullMode::BACK;
    RenderMeshInstance stand_in;
    stand_in.layers = l.layers;
    DrawItem item;
    item.instance = &stand_in;
    Program* program = nullptr;
    bind_material(vs, pic.material.get(), item, program, false);
    if (program == nullptr)
    {
        return;
    }
    glUniform1i(program->loc("u_skinned"), 0);
    const Mat4 m = to_mat4(d.label_xf);
    instance_data.assign(m.begin(), m.end());
    // One instance is 20 floats: the matrix's 16, then white with the label's alpha.
    instance_data.insert(instance_data.end(), {1.0f, 1.0f, 1.0f, d.label_alpha});
    draw_surface(particle_quad, 1, instance_data.data());
}

}  // namespace engine
