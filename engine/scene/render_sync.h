// RenderSync: hands everything drawable in a tree to its render device once per frame.
#pragma once

#include "engine/core/object.h"
#include "engine/core/scene_tree.h"
#include "engine/render/render_device.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

namespace engine {

class Node;

/// The per-tree bridge from nodes to a RenderDevice: `tree.extension<RenderSync>().set_device(device)`.
///
/// It keeps a registry of the drawable nodes in the tree (mesh instances, labels, decals, particles,
/// lights, environment nodes, off-screen views), fed by the tree's node_added / node_removed signals, so an
/// idle frame costs one record per drawable node and nothing per other node. In the RENDER stage of every
/// frame, when a device is set, it builds a RenderFrame (one RenderWorld per world that holds something or
/// is viewed, one RenderView per view that renders this frame) and calls `draw_frame`.
///
/// Every drawable node is in the frame, hidden ones included with `visible` false, so the null device shows
/// the whole scene. Off-screen views render by their update mode: DISABLED never, ONCE in this frame (then
/// the mode turns to DISABLED), WHEN_VISIBLE and ALWAYS every frame, WHEN_PARENT_VISIBLE while the parent
/// Node3D (if it is one) is visible in the tree. A view without a current camera is still listed, with no
/// camera.
class RenderSync : public TreeExtension
{
public:
    explicit RenderSync(SceneTree& tree);
    ~RenderSync() override;
    RenderSync(const RenderSync&) = delete;
    RenderSync& operator=(const RenderSync&) = delete;

    /// The device frames go to; shared with whoever made it. Null stops the hand-over.
    void set_device(std::shared_ptr<RenderDevice> device) { _device = std::move(device); }
    [[nodiscard]] const std::shared_ptr<RenderDevice>& device() const { return _device; }

    /// Builds the frame as it stands now (also without a device) without advancing ONCE views.
    [[nodiscard]] RenderFrame build_frame() const;
    /// Builds the frame and hands it to the device (what the RENDER stage does); false without a device.
    bool sync();

    /// Adds records that no 3D node kind makes (the UI module's pages) to every frame built from now on.
    /// The filler runs while `alive` can be locked and is dropped after that; it must not change the tree.
    using Filler = std::function<void(RenderFrame& frame)>;
    void add_filler(std::weak_ptr<void> alive, Filler filler);

    /// Drawable nodes registered right now (tests).
    [[nodiscard]] size_t registered_count() const { return _index.size(); }

private:
    void _on_node_added(Node* node);
    void _on_node_removed(Node* node);
    void _scan(Node* node);
    void _compact();
    [[nodiscard]] RenderFrame _build(bool advance_once);

    struct FillerEntry
    {
        std::weak_ptr<void> alive;
        Filler fn;
    };

    SceneTree& _tree;
    std::vector<FillerEntry> _fillers;
    Object _receiver;  ///< owns the tree-signal connections; they die with this extension
    std::shared_ptr<RenderDevice> _device;
    std::vector<ObjectRef<Node>> _nodes;
    std::unordered_map<ObjectId, size_t> _index;  ///< node id → its slot in _nodes
    size_t _holes = 0;                            ///< slots of removed nodes not yet compacted
    uint64_t _frame = 0;
};

}  // namespace engine
