// UiRenderFeed: puts the tree's UI pages (their pictures, embedded 3D views and layers) into render frames.
#pragma once

#include "engine/core/object.h"
#include "engine/core/scene_tree.h"

#include <memory>
#include <vector>

namespace engine {

struct RenderFrame;
class UiViewport;

/// Per-tree list of the UI viewports inside the tree. Each frame the render sync builds gets one
/// RenderCanvas per page that has a picture or shows 3D views: the page's texture, where its embedded
/// SubViewports go, and for a UiLayer the view it lies over (`viewport_of` the layer) and its order.
///
/// Pages draw in the same RENDER stage as the hand-over; a page that draws after the hand-over in a frame
/// shows its new picture in the next frame.
class UiRenderFeed : public TreeExtension
{
public:
    explicit UiRenderFeed(SceneTree& tree);
    UiRenderFeed(const UiRenderFeed&) = delete;
    UiRenderFeed& operator=(const UiRenderFeed&) = delete;

    void add(UiViewport* viewport);
    void remove(UiViewport* viewport);
    /// Appends the pages' records to `frame` (the render sync calls it).
    void fill(RenderFrame& frame) const;

private:
    std::shared_ptr<int> _alive = std::make_shared<int>(0);
    std::vector<ObjectRef<UiViewport>> _viewports;
};

}  // namespace engine
