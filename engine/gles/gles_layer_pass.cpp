// 2D composition: embedded views drawn onto copies of their page pictures, and UI layers over a view.
#include "engine/gles/gles_device_impl.h"

#include "engine/render/texture.h"

#include <algorithm>
#include <unordered_set>

namespace engine {

using namespace gles;

void GlesRenderDevice::Impl::draw_rect(GLuint texture, float x0, float y0, float x1, float y1, bool flip,
                                       bool blend)
{
    glUseProgram(rect.id);
    glUniform4f(rect.loc("u_rect"), x0, y0, x1 - x0, y1 - y0);
    glUniform1i(rect.loc("u_flip"), flip ? 1 : 0);
    glUniform1i(rect.loc("u_tex"), 0);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
    glBindSampler(0, clamp_sampler);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    if (blend)
    {
        glEnable(GL_BLEND);
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    }
    else
    {
        glDisable(GL_BLEND);
    }
    glBindVertexArray(empty_vao);
    timed_draw([] { glDrawArrays(GL_TRIANGLE_STRIP, 0, 4); });
    count_draw(GL_TRIANGLE_STRIP, 4, 1);
    glDisable(GL_BLEND);
}

void GlesRenderDevice::Impl::compose_canvases(const RenderFrame& frame)
{
    std::unordered_set<uint64_t> composed;
    for (const RenderCanvas& c : frame.canvases)
    {
        if (c.embedded.empty() || c.texture == nullptr)
        {
            continue;
        }
        const auto* page = dynamic_cast<const Texture2D*>(c.texture.get());
        if (page == nullptr || page->width() <= 0 || page->height() <= 0)
        {
            continue;
        }
        // A copy of the page per frame, so the page's own texture keeps the 2D picture alone.
        composed.insert(c.node_id);
        GlTexture& out = canvases[c.node_id];
        out.source = c.texture;
        out.version = c.texture->rid();
        if (out.id == 0)
        {
            glGenTextures(1, &out.id);
        }
        glBindTexture(GL_TEXTURE_2D, out.id);
        upload_image(GL_TEXTURE_2D, 0, page->image());
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        swizzle_luminance(GL_TEXTURE_2D, page->format());
        glBindFramebuffer(GL_FRAMEBUFFER, compose_fbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, out.id, 0);
        glViewport(0, 0, page->width(), page->height());
        for (const RenderCanvas::Embed& e : c.embedded)
        {
            const auto it = targets.find(e.viewport_id);
            if (it == targets.end() || !it->second.rendered)
            {
                continue;
            }
            // The page's row 0 is at GL y 0 here, so page y maps straight to NDC, and the view's picture
            // (row 0 at its bottom) is sampled flipped to stand upright.
            const auto ndc_x = [page](double px) {
                return static_cast<float>(px / page->width() * 2.0 - 1.0);
            };
            const auto ndc_y = [page](double py) {
                return static_cast<float>(py / page->height() * 2.0 - 1.0);
            };
            draw_rect(it->second.color, ndc_x(e.rect.position.x), ndc_y(e.rect.position.y),
                      ndc_x(e.rect.position.x + e.rect.size.x), ndc_y(e.rect.position.y + e.rect.size.y),
                      true, false);
        }
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
    // A page that holds no embedded view any more (its preview left the page) shows its own picture again:
    // an old copy would stand in for it and never change.
    std::erase_if(canvases, [this, &composed](auto& entry) {
        if (entry.second.source.expired() || !composed.contains(entry.first))
        {
            glDeleteTextures(1, &entry.second.id);
            return true;
        }
        return false;
    });
}

void GlesRenderDevice::Impl::compose_layers(const RenderFrame& frame, const RenderView& view,
                                            GlTarget& target)
{
    std::vector<const RenderCanvas*> layers;
    for (const RenderCanvas& c : frame.canvases)
    {
        if (c.layer && c.visible && c.over_viewport_id == view.viewport_id && c.texture != nullptr)
        {
            layers.push_back(&c);
        }
    }
    std::stable_sort(layers.begin(), layers.end(), [](const RenderCanvas* a, const RenderCanvas* b) {
        return a->layer_order < b->layer_order;
    });
    if (layers.empty())
    {
        return;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, target.fbo);
    glViewport(0, 0, target.size.x, target.size.y);
    for (const RenderCanvas* c : layers)
    {
        // The layer's row 0 is its top: flipped onto the framebuffer, whose top is at y = 1.
        draw_rect(texture_id(c->texture, nullptr), -1.0f, -1.0f, 1.0f, 1.0f, true, true);
    }
}

}  // namespace engine
