// SceneTree: frame stages, processing lists, groups, deferred calls, timers, frees, services and scenes.
#include "engine/core/scene_tree.h"

#include "engine/core/assert.h"
#include "engine/core/log.h"
#include "engine/core/timer.h"

#include <algorithm>
#include <cmath>

namespace engine {
namespace {

// Drives one tree of nodes frame by frame: step() runs hooks, fixed physics steps, processing,
// timers, deferred calls and frees in a fixed order. Work is queued at one point and carried out
// at another: a scene change becomes a deferred call, and the scene it replaces is held for the
// frees later in that frame. Structure changes only raise a version and a dirty flag, and the
// processing lists, tree order and sorted groups catch up when next needed. Handlers may change
// the tree while a stage runs, so queued work holds object ids and checks them before touching a
// node.
constexpr std::string_view ROOT_NAME = "root";
/// Slack for comparing summed frame times with due times (1/60 added 30 times is not exactly 0.5).
constexpr double TIME_EPSILON_S = 1e-9;
/// A deferred call that keeps queueing itself would hang the frame; the rest waits for the next flush.
constexpr size_t MAX_DEFERRED_CALLS_PER_FLUSH = 1'000'000;
/// Exit handlers may free more nodes; that many rounds are enough for any sane chain.
constexpr int MAX_FREE_ROUNDS = 64;

}  // namespace

// --- SceneRegistry ---

void SceneRegistry::register_scene(std::string_view path, SceneFactory factory)
{
    // A repeated path replaces the earlier factory instead of failing.
    _factories.insert_or_assign(std::string(path), std::move(factory));
}

bool SceneRegistry::remove_scene(std::string_view path)
{
    auto it = _factories.find(path);
    if (it == _factories.end())
    {
        return false;
    }
    _factories.erase(it);
    return true;
}

bool SceneRegistry::has_scene(std::string_view path) const
{
    return _factories.find(path) != _factories.end();
}

std::unique_ptr<Node> SceneRegistry::instantiate(std::string_view path) const
{
    auto it = _factories.find(path);
    // A path registered with an empty factory passes has_scene() but ends here, so change_scene()
    // can return true and the old scene still stays.
    if (it == _factories.end() || !it->second)
    {
        log_warning("SceneRegistry: Unbekannte Szene \"" + std::string(path) + "\"");
        return nullptr;
    }
    std::unique_ptr<Node> scene = it->second();
    if (scene == nullptr)
    {
        log_warning("SceneRegistry: Szene \"" + std::string(path) + "\" lieferte keinen Knoten");
    }
    return scene;
}

std::vector<std::string> SceneRegistry::scene_paths() const
{
    std::vector<std::string> paths;
    paths.reserve(_factories.size());
    for (const auto& entry : _factories)
    {
        paths.push_back(entry.first);
    }
    // The hash map has no defined iteration order, so sorting is what makes the result repeatable.
    std::sort(paths.begin(), paths.end());
    return paths;
}

// --- SceneTree: construction ---

SceneTree::SceneTree(Clock& clock)
    : _clock(clock)
    , _root(std::make_unique<Node>(ROOT_NAME))
    , _scenes(std::make_shared<SceneRegistry>())
{
    // The root has no parent whose add_child would run its enter and ready, so both are started by
    // hand, enter first.
    _root->_propagate_enter(this);
    _root->_propagate_ready();
}

SceneTree::~SceneTree()
{
    // From here on _queue_free() and call_deferred() drop their input, so exit handlers and
    // destructors cannot queue work that no frame will run.
    _tearing_down = true;
    if (_root->_tree == this)
    {
        _root->_propagate_exit();
    }
    // The nodes go before the extensions because their exit code and destructors may still use
    // one.
    _root.reset();
    _detached_frees.clear();
    _deferred.clear();
    _timers.clear();
    _hooks.clear();
    while (!_extensions.empty())
    {
        // Popped one by one from the back to get reverse creation order; clearing the vector would
        // not promise any order.
        _extensions.pop_back();
    }
}

// --- Frame ---

void SceneTree::step(double delta)
{
    // The stages share lists, scratch buffers and the accumulator, so a nested frame would corrupt
    // the outer one. The return below refuses the call even where the assertion does not stop the
    // program.
    VT_ASSERT(!_in_frame, "SceneTree: step() called inside a frame");
    if (_in_frame)
    {
        return;
    }
    // The negated comparison also catches NaN, which fails every ordering test. Such a frame, like
    // one with a negative delta, still runs its stages, just with no time passing.
    if (!(delta > 0.0) || !std::isfinite(delta))
    {
        // NaN or infinity would poison the physics accumulator and the process time for good.
        delta = 0.0;
    }
    _in_frame = true;
    ++_frame_count;
    if (_next_scene_path)
    {
        // A scene change held back last frame goes first in this frame's deferred stage.
        DeferredCall call;
        call.has_owner = true;
        call.owner = object_id();
        // The path is moved into the call before the reset below empties the optional. The frame
        // count has already gone up, so _change_scene_now() does not hold this change back again.
        call.fn = [this, p = std::move(*_next_scene_path)] {
            _change_scene_now(p);
        };
        _deferred.insert(_deferred.begin(), std::move(call));
        _next_scene_path.reset();
    }

    _run_hooks(FrameStage::INPUT, delta);
    _run_hooks(FrameStage::POLL, delta);

    const double physics_step = 1.0 / _physics_ticks_per_second;
    _physics_accumulator += delta;
    int steps = 0;
    // At 60 ticks a delta of 0.04 runs two steps and carries about 0.0067 s into the next frame.
    // The step length is fixed for the whole frame, but the cap is read again on each pass, so a
    // handler that changes it affects this same frame.
    while (_physics_accumulator + TIME_EPSILON_S >= physics_step && steps < _max_physics_steps)
    {
        // The epsilon lets a step run when the sum is a hair too small; the clamp keeps that
        // shortfall from leaving a negative remainder.
        _physics_accumulator = std::max(0.0, _physics_accumulator - physics_step);
        ++steps;
        _run_physics_step(physics_step);
    }
    // Whole steps beyond the cap are lost but the fraction is kept. At 60 ticks and a cap of 8, a
    // delta of 0.26 is 15.6 steps: 8 run, 7 are dropped and 0.6 of a step (0.01 s) stays.
    if (_physics_accumulator >= physics_step)
    {
        _physics_accumulator = std::fmod(_physics_accumulator, physics_step);  // drop what the cap left over
    }

    // Advanced before _process and the timers, so both see the time at the end of this frame.
    _process_time += delta;
    _run_process(delta);
    _run_timers(delta);
    _run_hooks(FrameStage::TIMERS, delta);
    _run_hooks(FrameStage::TASKS, delta);
    _flush_deferred();
    _run_frees();
    _run_hooks(FrameStage::RENDER, delta);
    _in_frame = false;
}

void SceneTree::_run_hooks(FrameStage stage, double delta)
{
    if (_hooks.empty())
    {
        return;
    }
    ++_hooks_running;
    // The count is taken up front, so hooks added by a running hook wait for the next run of their
    // stage.
    const size_t count = _hooks.size();
    for (size_t i = 0; i < count; ++i)
    {
        // Holding a reference across the call is valid because each hook has its own heap
        // allocation: an added hook may reallocate the vector but does not move this object.
        Hook& hook = *_hooks[i];
        if (hook.stage == stage && !hook.removed)
        {
            hook.fn(delta);
        }
    }
    --_hooks_running;
    // Hooks removed during the loop were only marked; they are erased here, once no loop is
    // indexing the vector.
    if (_hooks_running == 0 && _hooks_dirty)
    {
        _hooks_dirty = false;
        std::erase_if(_hooks, [](const std::unique_ptr<Hook>& h) { return h->removed; });
    }
}

void SceneTree::_run_physics_step(double physics_step)
{
    ++_physics_frame_count;
    _physics_time += physics_step;
    _rebuild_lists();
    // The list is only rebuilt at stage starts, so it stays put while handlers change the tree.
    for (size_t i = 0; i < _physics_list.size(); ++i)
    {
        const Entry e = _physics_list[i];
        // The id is looked up before the pointer is used, since an earlier handler may have
        // deleted this node. Comparing with the stored pointer also rejects a new object at the
        // same address, as it has another id. The other two tests skip nodes that left the tree or
        // were switched off during this stage.
        if (object_from_id(e.id) == e.node && e.node->_tree == this && e.node->_physics_process_enabled)
        {
            e.node->_physics_process(physics_step);
        }
    }
    _run_hooks(FrameStage::AFTER_PHYSICS_STEP, physics_step);
}

void SceneTree::_run_process(double delta)
{
    _rebuild_lists();
    for (size_t i = 0; i < _process_list.size(); ++i)
    {
        const Entry e = _process_list[i];
        if (object_from_id(e.id) == e.node && e.node->_tree == this && e.node->_process_enabled)
        {
            e.node->_process(delta);
        }
    }
}

void SceneTree::_run_timers(double delta)
{
    _rebuild_lists();
    for (size_t i = 0; i < _timer_list.size(); ++i)
    {
        const Entry e = _timer_list[i];
        if (object_from_id(e.id) == e.node && e.node->_tree == this)
        {
            // The cast is unchecked, so _timer_tick may only be set on nodes that really are Timer
            // objects.
            static_cast<Timer*>(e.node)->_tick(delta);
        }
    }

    if (_timers.empty())
    {
        return;
    }
    // Take the due ones out first: their callbacks may create or cancel timers.
    const double now = _process_time + TIME_EPSILON_S;
    _due_timers.clear();
    // Compacts in place: waiting timers slide down over the gaps and keep their creation order.
    // With dues 3, 1, 2 and now at 1.5, the middle one moves out, the last goes to slot 1 and the
    // list shrinks to two.
    size_t kept = 0;
    for (size_t i = 0; i < _timers.size(); ++i)
    {
        if (_timers[i].due <= now)
        {
            _due_timers.push_back(std::move(_timers[i]));
        }
        else
        {
            // Skips moving an element onto itself, which could leave its callback in an
            // unspecified state.
            if (kept != i)
            {
                _timers[kept] = std::move(_timers[i]);
            }
            ++kept;
        }
    }
    _timers.resize(kept);
    // Stable, so timers with the same due time fire in the order they were created.
    std::stable_sort(_due_timers.begin(), _due_timers.end(),
                     [](const PendingTimer& a, const PendingTimer& b) { return a.due < b.due; });
    // Callbacks can only mark entries of this list, through cancel_timer(); new timers go into
    // _timers. The reference therefore stays valid, and a zero-second timer created here fires
    // next frame instead of looping.
    for (size_t i = 0; i < _due_timers.size(); ++i)
    {
        PendingTimer& t = _due_timers[i];
        if (t.cancelled || (t.has_owner && object_from_id(t.owner) == nullptr))
        {
            continue;
        }
        t.cancelled = true;  // fired: its token is stale from here on
        std::function<void()> fn = std::move(t.fn);
        fn();
    }
    _due_timers.clear();
}

void SceneTree::_flush_deferred()
{
    size_t i = 0;
    // The size is read on each pass, which is how calls queued by a running call still run in this
    // flush.
    while (i < _deferred.size())
    {
        if (i >= MAX_DEFERRED_CALLS_PER_FLUSH)
        {
            log_warning("SceneTree: Zu viele verzögerte Aufrufe in einem Bild, Rest im nächsten Bild");
            // Drops only the entries already run; the others keep their order and are first in
            // line next frame.
            _deferred.erase(_deferred.begin(), _deferred.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
        // Moved out: the call may queue more, which can reallocate the queue.
        DeferredCall call = std::move(_deferred[i]);
        ++i;
        if (call.has_owner && object_from_id(call.owner) == nullptr)
        {
            continue;
        }
        if (call.fn)
        {
            call.fn();
        }
    }
    _deferred.clear();
}

void SceneTree::_run_frees()
{
    // Both queues are emptied once per round, and anything queued by exit or delete handlers is
    // picked up by the next round. What remains after the last round stays queued for the next
    // frame.
    for (int round = 0; round < MAX_FREE_ROUNDS && (!_free_queue.empty() || !_detached_frees.empty());
         ++round)
    {
        _free_batch.clear();
        // Swapping gives handlers an empty queue to add to while this batch is walked, and keeps
        // both buffers' capacity. An id queued twice does no harm, as the second lookup finds
        // nothing once the node is deleted.
        _free_batch.swap(_free_queue);
        for (const ObjectId id : _free_batch)
        {
            Node* node = static_cast<Node*>(object_from_id(id));
            if (node == nullptr)
            {
                continue;  // deleted with an ancestor already
            }
            if (node == _root.get())
            {
                log_warning("SceneTree: Der Wurzelknoten kann nicht freigegeben werden");
                // Clears the mark so that the root does not go on counting as queued after the
                // refusal.
                node->_queued_free = false;
                continue;
            }
            // Nodes of another tree and parentless ones (owned by someone's unique_ptr) are not ours to
            // delete.
            const bool ours =
                node->_tree == this || (node->_tree == nullptr && node->_last_tree == object_id());
            if (!ours || node->_parent == nullptr)
            {
                continue;
            }
            node->_set_subtree_flags(false, true);
            std::unique_ptr<Node> owned = node->_parent->remove_child(node);
            // Ownership passes from the parent to this pointer, so the node is deleted at the end
            // of the pass, after its predelete notice. A null result means the parent did not give
            // it up, and it lives on.
            if (owned != nullptr)
            {
                owned->_notify_predelete();
            }
        }
        _free_batch.clear();
        // Taken into a local, so code run by these deletions cannot change the vector being
        // walked.
        std::vector<std::unique_ptr<Node>> detached = std::move(_detached_frees);
        _detached_frees.clear();
        for (auto& node : detached)
        {
            node->_notify_predelete();
            node.reset();
        }
    }
}

// --- Processing lists and tree order ---

template <class Visit>
void SceneTree::_number_in_tree_order(Visit&& visit)
{
    uint64_t order = 0;
    _walk_stack.clear();
    _walk_stack.push_back(_root.get());
    while (!_walk_stack.empty())
    {
        Node* node = _walk_stack.back();
        _walk_stack.pop_back();
        node->_tree_order = order++;
        visit(node);
        // Pushed in reverse so that the first child is popped first, with its whole branch before
        // its next sibling.
        for (auto it = node->_children.rbegin(); it != node->_children.rend(); ++it)
        {
            _walk_stack.push_back(it->get());
        }
    }
    _order_version = _structure_version;
}

void SceneTree::_ensure_order()
{
    if (_order_version != _structure_version)
    {
        _number_in_tree_order([](Node*) {});
    }
}

// One walk fills all three lists, so each ends up in tree order, and the numbering is refreshed
// along the way. Call it only at the start of a stage: the loops index these lists while handlers
// run.
void SceneTree::_rebuild_lists()
{
    if (!_lists_dirty)
    {
        return;
    }
    _lists_dirty = false;
    _process_list.clear();
    _physics_list.clear();
    _timer_list.clear();
    _number_in_tree_order([this](Node* node) {
        const bool wants = node->_process_enabled || node->_physics_process_enabled || node->_timer_tick;
        // can_process() is asked only here, so a change in its answer has no effect until
        // something marks the lists dirty.
        if (!wants || !node->can_process())
        {
            return;
        }
        const Entry entry{node, node->object_id()};
        if (node->_process_enabled)
        {
            _process_list.push_back(entry);
        }
        if (node->_physics_process_enabled)
        {
            _physics_list.push_back(entry);
        }
        if (node->_timer_tick)
        {
            _timer_list.push_back(entry);
        }
    });
}

void SceneTree::_queue_free(Node* node)
{
    if (_tearing_down)
    {
        return;
    }
    // Stores the id, not the pointer, since the node may be deleted with an ancestor before the
    // frees run.
    _free_queue.push_back(node->object_id());
}

// --- Groups ---

void SceneTree::_group_add(Node* node, std::string_view group)
{
    auto it = _groups.find(group);
    if (it == _groups.end())
    {
        it = _groups.emplace(std::string(group), Group{}).first;
    }
    it->second.members.push_back(node);
    // Versions start at 1 and only rise, so 0 never matches and forces a sort on the next read.
    it->second.sorted_version = 0;
}

void SceneTree::_group_remove(Node* node, std::string_view group)
{
    auto it = _groups.find(group);
    if (it == _groups.end())
    {
        return;
    }
    auto& members = it->second.members;
    auto pos = std::find(members.begin(), members.end(), node);
    if (pos != members.end())
    {
        members.erase(pos);  // keeps the relative order, so a sorted group stays sorted
    }
}

std::vector<Node*> SceneTree::get_nodes_in_group(std::string_view group)
{
    auto it = _groups.find(group);
    if (it == _groups.end())
    {
        return {};
    }
    Group& g = it->second;
    // Sorts at most once per structure version; repeated reads of an unchanged tree only pay for
    // the copy.
    if (g.sorted_version != _structure_version)
    {
        _ensure_order();
        std::sort(g.members.begin(), g.members.end(),
                  [](const Node* a, const Node* b) { return a->_tree_order < b->_tree_order; });
        g.sorted_version = _structure_version;
    }
    // Returned by value, so the caller may add or remove members while looping over the result.
    return g.members;
}

Node* SceneTree::first_node_in_group(std::string_view group)
{
    auto it = _groups.find(group);
    if (it == _groups.end() || it->second.members.empty())
    {
        return nullptr;
    }
    Group& g = it->second;
    if (g.sorted_version != _structure_version)
    {
        _ensure_order();
        std::sort(g.members.begin(), g.members.end(),
                  [](const Node* a, const Node* b) { return a->_tree_order < b->_tree_order; });
        g.sorted_version = _structure_version;
    }
    return g.members.front();
}

void SceneTree::call_group(std::string_view group, const std::function<void(Node*)>& fn)
{
    // The ids are recorded before the first call, because `fn` may delete members that come later.
    // Nodes that join the group during the calls are not visited.
    std::vector<Entry> members;
    for (Node* node : get_nodes_in_group(group))
    {
        members.push_back({node, node->object_id()});
    }
    for (const Entry& e : members)
    {
        if (object_from_id(e.id) == e.node && e.node->_tree == this && e.node->is_in_group(group))
        {
            fn(e.node);
        }
    }
}

// --- Services and scenes ---

Node* SceneTree::add_service(std::unique_ptr<Node> service)
{
    VT_ASSERT(service != nullptr, "SceneTree: add_service(nullptr)");
    if (service == nullptr)
    {
        return nullptr;
    }
    // Services taken out from under the root no longer hold a place before the scene.
    std::erase_if(_services, [this](const NodeRef& s) { return !_is_service_in_place(s.get()); });
    // Copied before the move, since adding the node may rename it when the name is taken.
    const std::string wanted = service->name();
    Node* added = _root->_add_child_at(std::move(service), _services.size());
    if (added == nullptr)
    {
        return nullptr;
    }
    if (added->name() != wanted)
    {
        log_warning("SceneTree: Dienstname \"" + wanted + "\" ist vergeben, heißt jetzt \"" + added->name() +
                    "\"");
    }
    // Recorded only once the root has accepted the node, so a refused service takes up no slot.
    _services.emplace_back(added);
    return added;
}

Node* SceneTree::get_service(std::string_view name) const
{
    for (const NodeRef& ref : _services)
    {
        Node* service = ref.get();
        if (_is_service_in_place(service) && service->name() == name)
        {
            return service;
        }
    }
    return nullptr;
}

void SceneTree::set_scene_registry(std::shared_ptr<SceneRegistry> registry)
{
    VT_ASSERT(registry != nullptr, "SceneTree: set_scene_registry(nullptr)");
    // Null is ignored and the old registry kept, because scene_registry() and change_scene() use
    // the pointer unchecked.
    if (registry != nullptr)
    {
        _scenes = std::move(registry);
    }
}

bool SceneTree::change_scene(std::string_view path)
{
    if (!_scenes->has_scene(path))
    {
        log_warning("SceneTree: Szenenwechsel zu unbekannter Szene \"" + std::string(path) + "\"");
        return false;
    }
    // The path is copied because the caller's view may be gone by the deferred stage. The registry
    // may change until then too, so the path is looked up again when the change runs.
    call_deferred(this, [this, p = std::string(path)] { _change_scene_now(p); });
    return true;
}

bool SceneTree::reload_current_scene()
{
    // The path outlives the scene if that is deleted by other means, so the node itself is checked
    // as well.
    if (_current_scene_path.empty() || current_scene() == nullptr)
    {
        log_warning("SceneTree: Keine aktuelle Szene zum Neuladen");
        return false;
    }
    return change_scene(_current_scene_path);
}

void SceneTree::_change_scene_now(const std::string& path)
{
    // One change per frame: a change asked for while one runs (from a scene factory, enter or ready) or
    // after one already ran this frame waits for the next frame; of several waiting, the latest wins.
    if (_changing_scene || _scene_change_frame == _frame_count)
    {
        _next_scene_path = path;
        return;
    }
    // Marked before the factory runs, so a change that fails still uses up this frame's turn.
    _scene_change_frame = _frame_count;
    _changing_scene = true;
    // The new scene is built before the old one is touched; that is what lets a failed factory
    // leave everything as it was.
    std::unique_ptr<Node> scene = _scenes->instantiate(path);
    _changing_scene = false;
    if (scene == nullptr)
    {
        return;  // the old scene stays
    }
    // The old scene may have been deleted or detached already. Without a parent it belongs to
    // someone else and is not taken.
    if (Node* old = _current_scene.get(); old != nullptr && old->parent() != nullptr)
    {
        // Out of the tree now so the new scene can take its name; deleted in this frame's frees.
        old->_set_subtree_flags(false, true);
        std::unique_ptr<Node> owned = old->parent()->remove_child(old);
        if (owned != nullptr)
        {
            _detached_frees.push_back(std::move(owned));
        }
    }
    // Set before add_child, so enter and ready of the new scene already read the new path.
    _current_scene_path = path;
    // The new scene is current before it enters, so its own enter and ready (and what they build) already
    // see it, never the old scene that has just left the tree.
    _current_scene = scene.get();
    _current_scene = _root->add_child(std::move(scene));
}

void SceneTree::quit(int code)
{
    if (_quitting)
    {
        return;
    }
    // Only records the request: step() does not look at it, so the current frame finishes and the
    // caller's loop has to test is_quitting().
    _quitting = true;
    _exit_code = code;
}

// --- Deferred calls and timers ---

void SceneTree::call_deferred(Object* owner, std::function<void()> fn)
{
    if (_tearing_down)
    {
        return;
    }
    DeferredCall call;
    // Kept apart from the id so that a call without an owner, which always runs, is not mistaken
    // for one whose owner is gone.
    call.has_owner = owner != nullptr;
    call.owner = owner != nullptr ? owner->object_id() : NULL_OBJECT_ID;
    call.fn = std::move(fn);
    _deferred.push_back(std::move(call));
}

TimerToken SceneTree::create_timer(double seconds, Object* owner, std::function<void()> fn)
{
    // Negative values and NaN become 0, due at the next timers stage; a NaN due time would never
    // compare as reached. Infinity passes and stays pending until cancelled.
    if (!(seconds > 0.0))
    {
        seconds = 0.0;
    }
    PendingTimer t;
    t.token = _next_timer_token++;
    // Counted from the process time reached so far, which grows by delta only after the physics
    // steps. A 0.01 s timer created in an INPUT hook of a 0.016 s frame therefore fires in that
    // same frame.
    t.due = _process_time + seconds;
    t.has_owner = owner != nullptr;
    t.owner = owner != nullptr ? owner->object_id() : NULL_OBJECT_ID;
    t.fn = std::move(fn);
    const TimerToken token = t.token;
    _timers.push_back(std::move(t));
    return token;
}

bool SceneTree::cancel_timer(TimerToken token)
{
    for (auto it = _timers.begin(); it != _timers.end(); ++it)
    {
        if (it->token == token)
        {
            _timers.erase(it);
            return true;
        }
    }
    // During the timers stage a due timer has left _timers but may not have run yet. It is only
    // marked, because _run_timers() is indexing this list.
    for (PendingTimer& t : _due_timers)
    {
        if (t.token == token && !t.cancelled)
        {
            t.cancelled = true;
            return true;
        }
    }
    return false;
}

bool SceneTree::is_timer_pending(TimerToken token) const
{
    for (const PendingTimer& t : _timers)
    {
        if (t.token == token)
        {
            return true;
        }
    }
    // An entry is marked before its callback runs, so a timer that asks about its own token gets
    // false.
    for (const PendingTimer& t : _due_timers)
    {
        if (t.token == token && !t.cancelled)
        {
            return true;
        }
    }
    return false;
}

// --- Frame hooks and settings ---

FrameHookId SceneTree::add_frame_hook(FrameStage stage, std::function<void(double delta)> fn)
{
    auto hook = std::make_unique<Hook>();
    hook->id = _next_hook_id++;
    hook->stage = stage;
    hook->fn = std::move(fn);
    const FrameHookId id = hook->id;
    _hooks.push_back(std::move(hook));
    return id;
}

void SceneTree::remove_frame_hook(FrameHookId id)
{
    for (auto& hook : _hooks)
    {
        if (hook->id == id)
        {
            // Marked first, so a hook that removes itself or a later one takes effect at once,
            // while the function being executed stays alive until the loop ends.
            hook->removed = true;
        }
    }
    if (_hooks_running == 0)
    {
        std::erase_if(_hooks, [](const std::unique_ptr<Hook>& h) { return h->removed; });
    }
    else
    {
        _hooks_dirty = true;
    }
}

void SceneTree::set_physics_ticks_per_second(int ticks)
{
    // The rate is a divisor in step(), so it must stay positive. It is read once per frame after
    // the POLL hooks: a change from those counts at once, one from a physics handler from the next
    // frame on.
    if (ticks <= 0)
    {
        log_warning("SceneTree: Ungültige Physikrate " + std::to_string(ticks) + " ignoriert");
        return;
    }
    _physics_ticks_per_second = ticks;
}

void SceneTree::set_max_physics_steps_per_frame(int steps)
{
    // With a cap of 0 no physics step would ever run and the accumulated time would just be
    // dropped.
    if (steps <= 0)
    {
        log_warning("SceneTree: Ungültige Höchstzahl an Physikschritten " + std::to_string(steps) +
                    " ignoriert");
        return;
    }
    _max_physics_steps = steps;
}

}  // namespace engine
