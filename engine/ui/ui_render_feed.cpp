// The UI pages as render records.
#include "engine/ui/ui_render_feed.h"

#include "engine/render/render_device.h"
#include "engine/render/texture.h"
#include "engine/scene/render_sync.h"
#include "engine/scene/viewport.h"
#include "engine/ui/ui_viewport.h"

#include <algorithm>

namespace engine {

// Registers a filler with the tree's RenderSync on construction, so a frame that runs it gets a
// canvas record for each listed page worth showing, in list order. add() and remove() keep the
// list: both also drop references to freed viewports, and adding a page again moves it to the end
// instead of listing it twice.
UiRenderFeed::UiRenderFeed(SceneTree& tree)
{
    tree.extension<RenderSync>().add_filler(_alive, [this](RenderFrame& frame) { fill(frame); });
}

void UiRenderFeed::add(UiViewport* viewport)
{
    remove(viewport);
    _viewports.emplace_back(viewport);
}

void UiRenderFeed::remove(UiViewport* viewport)
{
    const ObjectId id = viewport->object_id();
    std::erase_if(_viewports, [id](const ObjectRef<UiViewport>& ref) { return ref.id() == id || !ref; });
}

void UiRenderFeed::fill(RenderFrame& frame) const
{
    for (const ObjectRef<UiViewport>& ref : _viewports)
    {
        const UiViewport* page = ref.get();
        // Either one is enough: a page without a picture still gets a record when it places 3D
        // views.
        if (page == nullptr || (page->image().is_empty() && page->embedded_views().empty()))
        {
            continue;
        }
        RenderCanvas c;
        c.node_id = page->object_id();
        c.name = page->name();
        c.texture = page->get_texture();
        for (const UiViewport::EmbeddedView& e : page->embedded_views())
        {
            if (e.view != nullptr)
            {
                c.embedded.push_back({e.view->viewport_id(), e.rect});
            }
        }
        if (const auto* layer = dynamic_cast<const UiLayer*>(page); layer != nullptr)
        {
            c.layer = true;
            c.layer_order = layer->layer();
            const Viewport* over = viewport_of(layer);
            // 0 stands for a layer with no viewport above it in the tree.
            c.over_viewport_id = over != nullptr ? over->viewport_id() : 0;
        }
        frame.canvases.push_back(std::move(c));
    }
}

}  // namespace engine
