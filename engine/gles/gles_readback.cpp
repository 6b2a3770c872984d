// Read-backs: a view's or a page's picture as RGBA8 with row 0 at the top.
#include "engine/gles/gles_device_impl.h"

#include "engine/gles/gles_context.h"
#include "engine/render/texture.h"

#include <cstring>

namespace engine {

using namespace gles;

Image GlesRenderDevice::Impl::read_fbo(GLuint fbo, Vector2i size)
{
    if (fbo == 0 || size.x <= 0 || size.y <= 0)
    {
        return {};
    }
    context->make_current();
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    std::vector<uint8_t> bytes(static_cast<size_t>(size.x) * static_cast<size_t>(size.y) * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, size.x, size.y, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // GL's row 0 is the bottom; pictures have row 0 at the top.
    const size_t row = static_cast<size_t>(size.x) * 4;
    std::vector<uint8_t> flipped(bytes.size());
    for (int y = 0; y < size.y; ++y)
    {
        std::memcpy(&flipped[static_cast<size_t>(y) * row], &bytes[static_cast<size_t>(size.y - 1 - y) * row],
                    row);
    }
    return Image::from_data(size.x, size.y, Image::Format::RGBA8, std::move(flipped));
}

Image GlesRenderDevice::read_view(uint64_t viewport_id)
{
    const auto it = _impl->targets.find(viewport_id);
    if (it == _impl->targets.end() || !it->second.rendered)
    {
        return {};
    }
    return _impl->read_fbo(it->second.fbo, it->second.size);
}

Image GlesRenderDevice::read_main()
{
    // The main view is the most recently rendered one marked main; its id is the main viewport's.
    uint64_t best = 0;
    uint64_t id = 0;
    for (const auto& [vid, t] : _impl->targets)
    {
        if (t.rendered && t.frame >= best && vid == _impl->main_id)
        {
            best = t.frame;
            id = vid;
        }
    }
    return id != 0 ? read_view(id) : Image{};
}

Image GlesRenderDevice::read_canvas(uint64_t node_id)
{
    const auto it = _impl->canvases.find(node_id);
    if (it == _impl->canvases.end())
    {
        return {};
    }
    const auto page = std::dynamic_pointer_cast<Texture2D>(it->second.source.lock());
    if (page == nullptr)
    {
        return {};
    }
    _impl->context->make_current();
    glBindFramebuffer(GL_FRAMEBUFFER, _impl->compose_fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, it->second.id, 0);
    const Vector2i size{page->width(), page->height()};
    std::vector<uint8_t> bytes(static_cast<size_t>(size.x) * static_cast<size_t>(size.y) * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, size.x, size.y, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // The page's row 0 was uploaded first, so it is already at the top.
    return Image::from_data(size.x, size.y, Image::Format::RGBA8, std::move(bytes));
}

}  // namespace engine
