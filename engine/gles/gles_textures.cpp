// Texture uploads: 2D pictures and arrays with their mip chains, and which GL texture a material samples.
#include "engine/gles/gles_device_impl.h"

#include "engine/render/texture.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace engine {

using namespace gles;

namespace gles {

// Writes one level into the texture bound to the target. A negative layer allocates the level and
// fills it as a 2D picture; a layer from 0 up only fills a slice, so the array's level must have
// been allocated before, as texture_for does.
void upload_image(GLenum target, int level, const Image& image, int layer)
{
    GLenum format = GL_RGBA;
    GLint internal = GL_RGBA8;
    switch (image.format())
    {
    case Image::Format::L8:
        format = GL_RED;
        internal = GL_R8;
        break;
    case Image::Format::RGB8:
        format = GL_RGB;
        internal = GL_RGB8;
        break;
    default:
        break;  // RGBA8; compressed images go through upload_compressed
    }
    // Rows are packed without padding. An RGB8 row 3 pixels wide has 9 bytes, and GL's default
    // alignment of 4 would step 12 bytes to the next row.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (layer < 0)
    {
        glTexImage2D(target, level, internal, image.width(), image.height(), 0, format, GL_UNSIGNED_BYTE,
                     image.data().data());
    }
    else
    {
        glTexSubImage3D(target, level, 0, 0, layer, image.width(), image.height(), 1, format,
                        GL_UNSIGNED_BYTE, image.data().data());
    }
}

/// Uploads the rectangles `rects` of `image` into level 0 of the bound 2D texture, which has its size and
/// format.
void upload_rects(const Image& image, const std::vector<Rect2i>& rects)
{
    // The format has to describe the whole source image, because the rectangles are read in place
    // from its full pixel data instead of being copied out first.
    const GLenum format = image.format() == Image::Format::L8     ? GL_RED
                          : image.format() == Image::Format::RGB8 ? GL_RGB
                                                                  : GL_RGBA;
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // The row length lets GL step through the full image while it copies a narrower rectangle. In
    // an RGBA8 image 256 wide, a rectangle at (16, 8) starts at pixel 8 × 256 + 16 = 2064, which
    // is byte 8256.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, image.width());
    for (const Rect2i& r : rects)
    {
        glPixelStorei(GL_UNPACK_SKIP_PIXELS, r.x);
        glPixelStorei(GL_UNPACK_SKIP_ROWS, r.y);
        glTexSubImage2D(GL_TEXTURE_2D, 0, r.x, r.y, r.width, r.height, format, GL_UNSIGNED_BYTE,
                        image.data().data());
    }
    // Unpack state belongs to the context, not to the texture. upload_image sets only the
    // alignment, so values left here would make its next upload read from the wrong places.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
}

/// The number of levels of a full chain below a level 0 of w × h.
int full_chain_levels(int w, int h)
{
    // Each side halves, rounded down, and stops at 1 until the other gets there too: 8 × 2 goes to
    // 4 × 1, 2 × 1 and 1 × 1, which makes 4 levels. The count includes level 0, so the highest
    // level index is one less.
    int levels = 1;
    while (w > 1 || h > 1)
    {
        w = std::max(1, w / 2);
        h = std::max(1, h / 2);
        ++levels;
    }
    return levels;
}

// Must agree with the internal formats upload_image picks, since the array path allocates with
// this one and then fills the slices through upload_image. Compressed formats would fall through
// to RGBA8, so they are handled before it is used.
GLint internal_of(Image::Format f)
{
    return f == Image::Format::L8 ? GL_R8 : (f == Image::Format::RGB8 ? GL_RGB8 : GL_RGBA8);
}

// An R8 texture samples as (r, 0, 0, 1). Feeding red into green and blue makes it grey, with alpha
// still 1. The setting is stored in the texture bound to the target, so that texture must be bound
// first.
void swizzle_luminance(GLenum target, Image::Format f)
{
    if (f == Image::Format::L8)
    {
        glTexParameteri(target, GL_TEXTURE_SWIZZLE_G, GL_RED);
        glTexParameteri(target, GL_TEXTURE_SWIZZLE_B, GL_RED);
    }
}

/// The GL format of a compressed image format, 0 for an uncompressed one.
GLenum compressed_format_of(Image::Format f)
{
    switch (f)
    {
    case Image::Format::ETC2_RGB8:
        return GL_COMPRESSED_RGB8_ETC2;
    case Image::Format::ETC2_RGBA8:
        return GL_COMPRESSED_RGBA8_ETC2_EAC;
    default:
        return 0;
    }
}

/// Uploads every level of a compressed texture array (all layers of a level in one call) or 2D texture.
int upload_compressed(GLenum target, const std::vector<std::vector<Image>>& layers, Image::Format f)
{
    const GLenum format = compressed_format_of(f);
    // The first layer sets the number of levels and their sizes for all layers. Each other layer
    // needs at least as many levels, as they are indexed without a check. No layers means no
    // upload and a result of 0.
    const size_t levels = layers.empty() ? 0 : layers.front().size();
    std::vector<uint8_t> blocks;
    for (size_t level = 0; level < levels; ++level)
    {
        const Image& first = layers.front()[level];
        blocks.clear();
        for (const std::vector<Image>& layer : layers)
        {
            // GL expects a level's layers one after another in a single block of memory, so they
            // are joined in layer order. For a 2D target the caller passes exactly one layer, and
            // the joined data is just that level.
            blocks.insert(blocks.end(), layer[level].data().begin(), layer[level].data().end());
        }
        const auto size = static_cast<GLsizei>(blocks.size());
        if (target == GL_TEXTURE_2D_ARRAY)
        {
            glCompressedTexImage3D(target, static_cast<GLint>(level), format, first.width(), first.height(),
                                   static_cast<GLsizei>(layers.size()), 0, size, blocks.data());
        }
        else
        {
            glCompressedTexImage2D(target, static_cast<GLint>(level), format, first.width(), first.height(),
                                   0, size, blocks.data());
        }
    }
    return static_cast<int>(levels);
}

}  // namespace gles

GlTexture* GlesRenderDevice::Impl::texture_for(const std::shared_ptr<Texture>& texture)
{
    // A view's picture has no upload of its own; texture_id finds it among the render targets
    // instead.
    if (texture == nullptr || dynamic_cast<const ViewportTexture*>(texture.get()) != nullptr)
    {
        return nullptr;
    }
    GlTexture& t = textures[texture->rid()];
    // The cached texture counts as current only while its source object is still alive. An equal
    // version alone is not enough, because an entry can outlast the texture it was made from.
    if (t.id != 0 && t.version == texture->version() && !t.source.expired())
    {
        return &t;
    }
    // The partial path needs storage that already fits: same size, format and mipmap setting, and
    // a single supplied level. Arrays, compressed textures and supplied chains never match, since
    // the full upload records a size only for single-level uncompressed pictures.
    if (const auto* tex = dynamic_cast<const Texture2D*>(texture.get());
        tex != nullptr && t.id != 0 && !t.source.expired() && t.width == tex->width() &&
        t.height == tex->height() && t.format == static_cast<int>(tex->format()) && tex->level_count() == 1 &&
        t.mipmaps == tex->has_mipmaps())
    {
        // Only some rectangles changed (a UI page): upload those, then let the GPU build the chain.
        if (std::optional<std::vector<Rect2i>> rects = tex->changed_since(t.version))
        {
            glBindTexture(GL_TEXTURE_2D, t.id);
            upload_rects(tex->image(), *rects);
            // An empty list means no pixels changed, so the existing chain still fits and only the
            // version advances.
            if (tex->device_mipmaps() && !rects->empty())
            {
                glGenerateMipmap(GL_TEXTURE_2D);
            }
            t.version = texture->version();
            return &t;
        }
    }
    if (t.id == 0)
    {
        glGenTextures(1, &t.id);
    }
    t.source = texture;
    t.version = texture->version();
    if (const auto* array = dynamic_cast<const Texture2DArray*>(texture.get()); array != nullptr)
    {
        t.target = GL_TEXTURE_2D_ARRAY;
        glBindTexture(GL_TEXTURE_2D_ARRAY, t.id);
        if (array->is_compressed())
        {
            std::vector<std::vector<Image>> layers;
            for (int layer = 0; layer < array->layer_count(); ++layer)
            {
                layers.push_back(array->layer_levels(layer));
            }
            const int levels = upload_compressed(GL_TEXTURE_2D_ARRAY, layers, array->format());
            // GL's default maximum level is far above any real chain. Without this limit, a chain
            // that ends before 1 × 1 would leave the texture incomplete under a mipmapping filter.
            glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MAX_LEVEL, std::max(levels - 1, 0));
            t.mipmaps = levels > 1;
            return &t;
        }
        const int levels = static_cast<int>(array->layer_levels(0).size());
        for (int level = 0; level < levels; ++level)
        {
            // Layer 0 gives the size of this level for the whole array, so every layer must have
            // the same sizes and at least as many levels.
            const Image& first = array->layer_levels(0)[static_cast<size_t>(level)];
            glTexImage3D(GL_TEXTURE_2D_ARRAY, level, internal_of(array->format()), first.width(),
                         first.height(), array->layer_count(), 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
            if (array->format() != Image::Format::RGBA8)
            {
                // The null allocation above must name the layer's own format for R8 and RGB8.
                glTexImage3D(GL_TEXTURE_2D_ARRAY, level, internal_of(array->format()), first.width(),
                             first.height(), array->layer_count(), 0,
                             array->format() == Image::Format::L8 ? GL_RED : GL_RGB, GL_UNSIGNED_BYTE,
                             nullptr);
            }
            for (int layer = 0; layer < array->layer_count(); ++layer)
            {
                upload_image(GL_TEXTURE_2D_ARRAY, level,
                             array->layer_levels(layer)[static_cast<size_t>(level)], layer);
            }
        }
        glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MAX_LEVEL, std::max(levels - 1, 0));
        swizzle_luminance(GL_TEXTURE_2D_ARRAY, array->format());
        t.mipmaps = levels > 1;
        return &t;
    }
    if (const auto* tex = dynamic_cast<const Texture2D*>(texture.get()); tex != nullptr)
    {
        t.target = GL_TEXTURE_2D;
        // Clears the record first, so that only the single-level branch below can qualify this
        // texture for rectangle uploads later. The other branches leave the size at 0.
        t.width = 0;
        t.height = 0;
        t.format = -1;
        glBindTexture(GL_TEXTURE_2D, t.id);
        const int levels = std::max(tex->level_count(), 0);
        if (levels == 1 && !Image::is_compressed(tex->format()))
        {
            // A single level: later versions may bring only rectangles, and the GPU may build the chain.
            upload_image(GL_TEXTURE_2D, 0, tex->image());
            t.width = tex->width();
            t.height = tex->height();
            t.format = static_cast<int>(tex->format());
            // The top level first: the chain is generated up to it.
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL,
                            tex->device_mipmaps() ? full_chain_levels(tex->width(), tex->height()) - 1 : 0);
            if (tex->device_mipmaps())
            {
                glGenerateMipmap(GL_TEXTURE_2D);
            }
            swizzle_luminance(GL_TEXTURE_2D, tex->format());
            t.mipmaps = tex->has_mipmaps();
            return &t;
        }
        if (levels == 0)
        {
            // A texture without any levels gets one white pixel, so it can be sampled and leaves a
            // colour multiplied by it unchanged.
            const uint8_t white_px[4] = {255, 255, 255, 255};
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white_px);
        }
        if (levels > 0 && Image::is_compressed(tex->format()))
        {
            std::vector<Image> chain;
            for (int level = 0; level < levels; ++level)
            {
                chain.push_back(tex->level(level));
            }
            (void)upload_compressed(GL_TEXTURE_2D, {chain}, tex->format());
        }
        // Compressed chains were uploaded in the block above, so this loop ends at once for them.
        // The level limit below serves both kinds.
        for (int level = 0; level < levels && !Image::is_compressed(tex->format()); ++level)
        {
            upload_image(GL_TEXTURE_2D, level, tex->level(level));
        }
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, std::max(levels - 1, 0));
        swizzle_luminance(GL_TEXTURE_2D, tex->format());
        t.mipmaps = levels > 1;
        return &t;
    }
    return nullptr;
}

// Always yields a texture that fits the requested target, using plain white where none is
// available, so callers can bind the result without a check. A null texture takes that route too.
GLuint GlesRenderDevice::Impl::texture_id(const std::shared_ptr<Texture>& texture, bool* flip, GLenum target)
{
    if (flip != nullptr)
    {
        *flip = false;
    }
    if (const auto* vt = dynamic_cast<const ViewportTexture*>(texture.get()); vt != nullptr)
    {
        const auto it = targets.find(vt->viewport_id());
        // A view that has not been rendered yet, or one asked for as an array, shows white instead
        // of its colour buffer.
        if (it != targets.end() && it->second.rendered && target == GL_TEXTURE_2D)
        {
            if (flip != nullptr)
            {
                *flip = true;  // a framebuffer's row 0 is the picture's bottom
            }
            return it->second.color;
        }
        return target == GL_TEXTURE_2D ? white : white_array;
    }
    GlTexture* t = texture_for(texture);
    // The target is compared because a 2D texture cannot be bound as an array, nor the other way
    // round. The replacement is therefore chosen by the requested target, not by the texture's
    // own.
    if (t == nullptr || t->target != target)
    {
        return target == GL_TEXTURE_2D ? white : white_array;
    }
    // A page whose embedded views were composed shows the composed copy.
    if (texture != nullptr)
    {
        for (auto& [id, c] : canvases)
        {
            if (c.version == texture->rid() && c.id != 0)
            {
                return c.id;
            }
        }
    }
    return t->id;
}

}  // namespace engine
