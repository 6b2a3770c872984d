// SceneTree: the main loop of one tree of nodes (frame stages, services, scenes, deferred calls, timers).
#pragma once

#include "engine/core/clock.h"
#include "engine/core/node.h"
#include "engine/core/object.h"
#include "engine/core/signal.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace engine {

struct EngineContext;

/// Stages of a frame that outside code can hook into; see SceneTree::step for the whole order.
enum class FrameStage
{
    POLL = 0,                ///< after INPUT: XR interfaces and multiplayer roots poll
    AFTER_PHYSICS_STEP = 1,  ///< after each fixed physics step, with the step as delta
    TIMERS = 2,              ///< after the timers: tweens
    TASKS = 3,               ///< resumed coroutines
    RENDER = 4,              ///< last in the frame, after the frees
    INPUT = 5,               ///< first in the frame, before POLL: the window's events
};

using FrameHookId = uint64_t;
/// Handle of a one-shot tree timer; 0 is never issued, a stale token does nothing.
using TimerToken = uint64_t;

/// Base of per-tree services created on demand (tween runner, task runner): see SceneTree::extension().
class TreeExtension
{
public:
    virtual ~TreeExtension() = default;
};

/// Builds the root node of a scene.
using SceneFactory = std::function<std::unique_ptr<Node>()>;

/// C++ factory functions of scenes by package path ("scenes/hub/hub"). Several trees may share one.
class SceneRegistry
{
public:
    /// Registers or replaces the factory of `path`.
    void register_scene(std::string_view path, SceneFactory factory);
    /// Removes a scene; false when it was not registered.
    bool remove_scene(std::string_view path);
    [[nodiscard]] bool has_scene(std::string_view path) const;
    /// A new instance of the scene, or null with a warning when the path is unknown or the factory gave none.
    [[nodiscard]] std::unique_ptr<Node> instantiate(std::string_view path) const;
    /// Registered paths, sorted.
    [[nodiscard]] std::vector<std::string> scene_paths() const;

private:
    struct StringHash
    {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    std::unordered_map<std::string, SceneFactory, StringHash, std::equal_to<>> _factories;
};

/// Owns the root node (named "root") and runs frames. Not a Node itself. Main thread only; several trees
/// may live in one process without sharing anything but the object registry.
class SceneTree : public Object
{
public:
    static constexpr int DEFAULT_PHYSICS_TICKS_PER_SECOND = 60;
    /// Caps the physics steps of one frame so a long frame cannot make the next one longer still.
    static constexpr int DEFAULT_MAX_PHYSICS_STEPS_PER_FRAME = 8;

    explicit SceneTree(Clock& clock);
    /// Takes the nodes out of the tree (exit runs, children first), deletes them, then destroys the
    /// extensions.
    ~SceneTree() override;

    /// Emitted for every node entering this tree, right after its own enter calls (parents before children).
    Signal<Node*> node_added;
    /// Emitted for every node leaving this tree, right after its own exit calls (children before parents).
    Signal<Node*> node_removed;

    [[nodiscard]] Node* root() const { return _root.get(); }
    [[nodiscard]] Clock& clock() const { return _clock; }

    /// Runs one frame of `delta` seconds:
    /// 1. INPUT hooks (the window's events), then POLL hooks;
    /// 2. fixed physics steps of 1/physics_ticks_per_second for the accumulated time (at most
    ///    max_physics_steps_per_frame; time beyond that is dropped): `_physics_process` in tree order, then
    ///    AFTER_PHYSICS_STEP hooks, per step;
    /// 3. `_process(delta)` in tree order;
    /// 4. timers: Timer nodes in tree order, then due one-shot tree timers by due time; then TIMERS hooks;
    /// 5. TASKS hooks;
    /// 6. deferred calls in FIFO order; calls queued during the flush run in the same flush (scene changes
    ///    happen here);
    /// 7. frees: queued nodes leave the tree and are deleted (the old scene of a scene change too);
    /// 8. RENDER hooks.
    /// A node added or enabled during a stage takes part from the next stage on. Nested step() calls are
    /// refused.
    void step(double delta);

    // --- Services and scenes ---

    /// Adds a global service as a fixed-name child of the root, after the earlier services and before the
    /// current scene. Returns it.
    Node* add_service(std::unique_ptr<Node> service);
    /// The service with this name, or null.
    [[nodiscard]] Node* get_service(std::string_view name) const;
    template <class T>
    [[nodiscard]] T* get_service(std::string_view name) const
    {
        return dynamic_cast<T*>(get_service(name));
    }

    [[nodiscard]] SceneRegistry& scene_registry() { return *_scenes; }
    /// Shares a registry between trees (a client and a test server).
    void set_scene_registry(std::shared_ptr<SceneRegistry> registry);

    /// Replaces the current scene by a new instance of `path` in this frame's deferred stage; the old scene
    /// leaves the tree then and is deleted in the frees. False with a warning when the path is unknown now.
    /// At most one change runs per frame: one asked for while a change runs (from the new scene's factory,
    /// enter or ready) or after this frame's change ran takes effect in the next frame (the latest wins).
    bool change_scene(std::string_view path);
    /// Replaces the current scene by a fresh instance of the same path (deferred like change_scene).
    /// False with a warning when there is no current scene from change_scene.
    bool reload_current_scene();
    /// The current scene, or null. A new scene is current from its enter on (the old one is no longer).
    [[nodiscard]] Node* current_scene() const { return _current_scene.get(); }
    /// Package path of the current scene, or "" when none.
    [[nodiscard]] const std::string& current_scene_path() const { return _current_scene_path; }

    /// Asks the main loop to end with `code`; the first call's code wins.
    void quit(int code = 0);
    [[nodiscard]] bool is_quitting() const { return _quitting; }
    [[nodiscard]] int exit_code() const { return _exit_code; }

    // --- Deferred calls and timers ---

    /// Queues `fn` for this frame's deferred stage. Dropped if `owner` (when not null) is gone by then.
    void call_deferred(Object* owner, std::function<void()> fn);

    /// Calls `fn` once after `seconds` of process time (in the timers stage of the frame that reaches it),
    /// unless `owner` (when not null) is gone or the token was cancelled.
    TimerToken create_timer(double seconds, Object* owner, std::function<void()> fn);
    /// Cancels a pending timer; false for stale or unknown tokens.
    bool cancel_timer(TimerToken token);
    [[nodiscard]] bool is_timer_pending(TimerToken token) const;

    // --- Groups ---

    /// Members of a group in tree order.
    [[nodiscard]] std::vector<Node*> get_nodes_in_group(std::string_view group);
    /// The first member of `group` in tree order, or null; unlike get_nodes_in_group it copies nothing.
    [[nodiscard]] Node* first_node_in_group(std::string_view group);
    /// Calls `fn` for each member in tree order; members that leave the tree before their turn are skipped.
    void call_group(std::string_view group, const std::function<void(Node*)>& fn);

    // --- Frame hooks and extensions ---

    /// Runs `fn` at `stage` of every frame, in registration order. A hook added during its stage runs from
    /// the next frame on; a removed one is not called again.
    FrameHookId add_frame_hook(FrameStage stage, std::function<void(double delta)> fn);
    void remove_frame_hook(FrameHookId id);

    /// The tree's T, created on first use as T(SceneTree&). Extensions are destroyed after all nodes are
    /// gone, in reverse order of creation.
    template <std::derived_from<TreeExtension> T>
    T& extension()
    {
        const std::type_index key(typeid(T));
        for (auto& [type, ext] : _extensions)
        {
            if (type == key)
            {
                return static_cast<T&>(*ext);
            }
        }
        auto ext = std::make_unique<T>(*this);
        T& ref = *ext;
        _extensions.emplace_back(key, std::move(ext));
        return ref;
    }

    // --- Context and time ---

    void set_context(std::shared_ptr<EngineContext> context) { _context = std::move(context); }
    /// May be null in bare tests.
    [[nodiscard]] EngineContext* context() const { return _context.get(); }

    [[nodiscard]] int physics_ticks_per_second() const { return _physics_ticks_per_second; }
    void set_physics_ticks_per_second(int ticks);
    [[nodiscard]] int max_physics_steps_per_frame() const { return _max_physics_steps; }
    void set_max_physics_steps_per_frame(int steps);

    /// Seconds of tree time summed over the physics steps run so far.
    [[nodiscard]] double physics_time() const { return _physics_time; }
    /// Seconds of tree time summed over the frames run so far.
    [[nodiscard]] double process_time() const { return _process_time; }
    [[nodiscard]] uint64_t frame_count() const { return _frame_count; }
    [[nodiscard]] uint64_t physics_frame_count() const { return _physics_frame_count; }
    /// True while step() runs.
    [[nodiscard]] bool is_in_frame() const { return _in_frame; }

private:
    friend class Node;

    struct Entry
    {
        Node* node = nullptr;
        ObjectId id = NULL_OBJECT_ID;
    };
    struct DeferredCall
    {
        ObjectId owner = NULL_OBJECT_ID;
        bool has_owner = false;
        std::function<void()> fn;
    };
    struct PendingTimer
    {
        TimerToken token = 0;
        double due = 0.0;
        ObjectId owner = NULL_OBJECT_ID;
        bool has_owner = false;
        std::function<void()> fn;
        bool cancelled = false;
    };
    struct Hook
    {
        FrameHookId id = 0;
        FrameStage stage = FrameStage::POLL;
        std::function<void(double)> fn;
        bool removed = false;
    };
    struct Group
    {
        std::vector<Node*> members;
        uint64_t sorted_version = 0;
    };
    struct StringHash
    {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };

    [[nodiscard]] bool _is_service_in_place(const Node* service) const
    {
        return service != nullptr && service->parent() == _root.get();
    }
    void _run_hooks(FrameStage stage, double delta);
    void _run_physics_step(double step);
    void _run_process(double delta);
    void _run_timers(double delta);
    void _flush_deferred();
    void _run_frees();
    void _change_scene_now(const std::string& path);
    /// Walks the tree in order (parents first, children in order), renumbering `_tree_order` as it goes.
    template <class Visit>
    void _number_in_tree_order(Visit&& visit);
    void _ensure_order();
    void _rebuild_lists();
    void _queue_free(Node* node);
    void _structure_changed()
    {
        ++_structure_version;
        _lists_dirty = true;
    }
    void _group_add(Node* node, std::string_view group);
    void _group_remove(Node* node, std::string_view group);

    Clock& _clock;
    std::unique_ptr<Node> _root;
    std::shared_ptr<SceneRegistry> _scenes;
    std::shared_ptr<EngineContext> _context;
    std::vector<ObjectRef<Node>> _services;
    NodeRef _current_scene;
    std::string _current_scene_path;
    std::optional<std::string> _next_scene_path;  ///< a change held back to the next frame
    uint64_t _scene_change_frame = 0;             ///< frame of the last change that ran
    bool _changing_scene = false;

    std::vector<DeferredCall> _deferred;
    std::vector<PendingTimer> _timers;
    std::vector<std::unique_ptr<Hook>> _hooks;
    std::vector<ObjectId> _free_queue;
    std::vector<ObjectId> _free_batch;
    std::vector<PendingTimer> _due_timers;
    std::vector<std::unique_ptr<Node>> _detached_frees;
    std::unordered_map<std::string, Group, StringHash, std::equal_to<>> _groups;
    std::vector<std::pair<std::type_index, std::unique_ptr<TreeExtension>>> _extensions;

    std::vector<Entry> _process_list;
    std::vector<Entry> _physics_list;
    std::vector<Entry> _timer_list;
    std::vector<Node*> _walk_stack;
    /// Children of the nodes whose enter or ready is running, one segment per nesting level.
    std::vector<Entry> _child_walk;
    /// Nodes whose exit calls are running, outermost first; their ancestors may not be removed meanwhile.
    std::vector<Node*> _exit_stack;
    uint64_t _structure_version = 1;
    uint64_t _order_version = 0;  ///< structure version the _tree_order indices were computed for
    bool _lists_dirty = true;
    bool _hooks_dirty = false;

    uint64_t _next_hook_id = 1;
    TimerToken _next_timer_token = 1;
    int _hooks_running = 0;
    int _physics_ticks_per_second = DEFAULT_PHYSICS_TICKS_PER_SECOND;
    int _max_physics_steps = DEFAULT_MAX_PHYSICS_STEPS_PER_FRAME;
    double _physics_accumulator = 0.0;
    double _physics_time = 0.0;
    double _process_time = 0.0;
    uint64_t _frame_count = 0;
    uint64_t _physics_frame_count = 0;
    int _exit_code = 0;
    bool _quitting = false;
    bool _in_frame = false;
    bool _tearing_down = false;
};

}  // namespace engine
