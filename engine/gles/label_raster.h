// The picture of a 3D label's text, drawn with the UI toolkit's fonts (internal to engine/gles).
#pragma once

#include "engine/io/image.h"
#include "engine/render/render_device.h"

#include <memory>
#include <string>

namespace engine {

class Font;

namespace gles {

/// What decides a label's picture: a new key means a new picture.
[[nodiscard]] std::string label_key(const RenderLabel& label);

/// Draws label text with the UI toolkit: one page in a private tree of its own (controls take their theme
/// from the page they are in), never stepped, so nothing of the game's trees is touched.
class LabelRasterizer
{
public:
    LabelRasterizer();
    ~LabelRasterizer();
    LabelRasterizer(const LabelRasterizer&) = delete;
    LabelRasterizer& operator=(const LabelRasterizer&) = delete;

    /// The label's text in its modulate colour over its outline, on a transparent RGBA8 picture with
    /// straight alpha: one pixel per font pixel (the device scales it by the label's pixel size). Empty for
    /// empty text or without a font.
    [[nodiscard]] Image rasterize(const RenderLabel& label, const std::shared_ptr<Font>& font);

private:
    struct Impl;
    std::unique_ptr<Impl> _impl;
};

}  // namespace gles
}  // namespace engine
