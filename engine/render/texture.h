// Textures: 2D pictures with mip chains, texture arrays, gradients and the picture of an off-screen view.
#pragma once

#include "engine/io/image.h"
#include "engine/math/color.h"
#include "engine/math/rect2.h"
#include "engine/math/vector2.h"
#include "engine/render/resource.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace engine {

/// Base of everything a material can sample.
class Texture : public Resource
{
public:
    [[nodiscard]] virtual int width() const = 0;
    [[nodiscard]] virtual int height() const = 0;
};

/// A 2D picture, optionally with a mip chain (each level half the size of the one before, down to 1 × 1,
/// each pixel the mean of its 2 × 2 block). An image that holds levels of its own (compressed layers of the
/// offline tools) keeps them; a compressed image without levels stays a single level.
///
/// A picture that changes often in places (a UI page) is updated by rectangles (`update_rects`): the
/// texture keeps a short history of the rectangles of its latest versions, so a device that holds an
/// earlier version uploads only those (`changed_since`). Such a picture can leave its mip chain to the
/// device (`set_device_mipmaps`), which builds it after each upload.
class Texture2D : public Texture
{
public:
    Texture2D() = default;
    /// A texture of `image`; an empty image gives an empty texture (width and height 0).
    static std::shared_ptr<Texture2D> create_from_image(const Image& image, bool mipmaps = false);

    /// Replaces the picture (and rebuilds the mip chain when `mipmaps`).
    void set_image(const Image& image, bool mipmaps = false);
    /// Copies the rectangles `rects` of `source` into the picture. `source` must have the picture's size
    /// and format and the texture no stored mip chain; otherwise the whole picture is replaced
    /// (`set_image(source)`). Rectangles are clipped to the picture; nothing happens when none is left.
    void update_rects(const Image& source, const std::vector<Rect2i>& rects);
    /// The rectangles that changed after version `since`, when the history reaches back that far and only
    /// rectangles changed since then; nothing (a whole upload) otherwise.
    [[nodiscard]] std::optional<std::vector<Rect2i>> changed_since(uint64_t since) const;
    /// The device builds the mip chain of level 0 after each upload (the texture itself stores no chain).
    void set_device_mipmaps(bool on);
    [[nodiscard]] bool device_mipmaps() const { return _device_mipmaps; }
    [[nodiscard]] const Image& image() const { return _levels.empty() ? EMPTY : _levels.front(); }
    [[nodiscard]] Image::Format format() const { return image().format(); }
    [[nodiscard]] int width() const override { return image().width(); }
    [[nodiscard]] int height() const override { return image().height(); }
    /// Sampled with a mip chain: stored levels, or one the device builds.
    [[nodiscard]] bool has_mipmaps() const
    {
        return _levels.size() > 1 || (_device_mipmaps && !_levels.empty());
    }
    /// Stored levels including the full-size one (1 without a stored chain, 0 when empty).
    [[nodiscard]] int level_count() const { return static_cast<int>(_levels.size()); }
    /// Level `level` (0 is the full size); an empty image outside the chain.
    [[nodiscard]] const Image& level(int level) const;

    /// A copy with a new identity that holds the same pictures.
    [[nodiscard]] std::shared_ptr<Texture2D> duplicate() const { return std::make_shared<Texture2D>(*this); }

    /// The mip chain of `image`, full size first: its stored levels when it holds any or is compressed,
    /// else the 2 × 2 means.
    static std::vector<Image> build_mip_chain(const Image& image);

private:
    static constexpr size_t HISTORY = 8;
    struct Change
    {
        uint64_t version = 0;
        std::vector<Rect2i> rects;
    };
    static const Image EMPTY;
    std::vector<Image> _levels;
    bool _device_mipmaps = false;
    /// Versions up to this one are known only as whole pictures.
    uint64_t _whole_version = 0;
    std::vector<Change> _history;
};

/// Layers of equally sized pictures of one format, sampled by layer index (the terrain's material layers).
class Texture2DArray : public Texture
{
public:
    struct CreateResult
    {
        bool ok = false;
        std::string message;  ///< German text naming the first bad layer, when not ok
        std::shared_ptr<Texture2DArray> texture;
    };

    /// Builds an array from `layers` (layer i from entry i). Layers that hold mip levels, or are compressed,
    /// keep their stored levels and `mipmaps` is not applied to them; otherwise `mipmaps` makes the 2 × 2
    /// mean chain. Fails when the list is empty, a layer is empty, or the layers differ in size, format or
    /// level count.
    static CreateResult create(const std::vector<Image>& layers, bool mipmaps = false);

    [[nodiscard]] int width() const override { return _width; }
    [[nodiscard]] int height() const override { return _height; }
    [[nodiscard]] int layer_count() const { return static_cast<int>(_layers.size()); }
    [[nodiscard]] Image::Format format() const { return _format; }
    [[nodiscard]] bool has_mipmaps() const { return _mipmaps; }
    [[nodiscard]] bool is_compressed() const { return Image::is_compressed(_format); }
    /// Levels per layer, level 0 included.
    [[nodiscard]] int level_count() const
    {
        return _layers.empty() ? 0 : static_cast<int>(_layers.front().size());
    }
    /// Level 0 of layer `index`; an empty image out of range.
    [[nodiscard]] const Image& layer(int index) const;
    /// The mip chain of layer `index` (just the layer without mipmaps).
    [[nodiscard]] const std::vector<Image>& layer_levels(int index) const;

private:
    int _width = 0;
    int _height = 0;
    Image::Format _format = Image::Format::RGBA8;
    bool _mipmaps = false;
    std::vector<std::vector<Image>> _layers;
};

/// Colour stops over offsets 0..1, interpolated linearly; before the first stop its colour holds, after the
/// last the last's. An empty gradient is transparent black.
struct Gradient
{
    struct Stop
    {
        double offset = 0.0;
        Color color;
    };
    std::vector<Stop> stops;  ///< kept sorted by offset by add_stop

    void add_stop(double offset, const Color& color);
    [[nodiscard]] Color sample(double offset) const;
};

/// A texture whose picture is a gradient laid over the image: linear from `fill_from` to `fill_to`, or
/// radial around `fill_from` with radius |fill_to − fill_from|. Points are in UV units (0..1 over the
/// image, (0, 0) at the top left) and pixel centres are sampled. The picture is RGBA8, without mipmaps, and
/// is rebuilt whenever a property changes.
class GradientTexture2D : public Texture2D
{
public:
    enum class Fill
    {
        LINEAR = 0,
        RADIAL = 1,
    };

    GradientTexture2D();

    [[nodiscard]] const Gradient& gradient() const { return _gradient; }
    void set_gradient(const Gradient& gradient);
    void set_size(int width, int height);
    [[nodiscard]] Fill fill() const { return _fill; }
    void set_fill(Fill fill);
    [[nodiscard]] Vector2 fill_from() const { return _from; }
    [[nodiscard]] Vector2 fill_to() const { return _to; }
    void set_fill_points(const Vector2& from, const Vector2& to);

private:
    void _rebuild();

    Gradient _gradient;
    int _width = 64;
    int _height = 64;
    Fill _fill = Fill::LINEAR;
    Vector2 _from{0.0, 0.0};
    Vector2 _to{1.0, 0.0};
};

/// The picture of an off-screen view (a `SubViewport`), usable by materials like any texture. The view sets
/// the size; a real device samples its render target, the null device has no pixels.
class ViewportTexture : public Texture
{
public:
    [[nodiscard]] int width() const override { return _width; }
    [[nodiscard]] int height() const override { return _height; }
    /// Set by the owning view when its size changes.
    void set_size(int width, int height);
    /// The rid of the view's picture as the device knows it (the SubViewport's view id).
    [[nodiscard]] uint64_t viewport_id() const { return _viewport_id; }
    void set_viewport_id(uint64_t id) { _viewport_id = id; }

private:
    int _width = 0;
    int _height = 0;
    uint64_t _viewport_id = 0;
};

}  // namespace engine
