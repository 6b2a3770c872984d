// Coroutine tasks: the promise, the per-tree runner that owns and resumes task frames, and the awaiters.
#include "engine/core/task.h"

#include "engine/core/assert.h"
#include "engine/core/log.h"
#include "engine/core/node.h"

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <utility>

namespace engine {

namespace {

// Sums of frame deltas miss exact deadlines by rounding (0.1 * 3 != 0.3); this close counts as reached.
constexpr double TIME_EPSILON_S = 1e-9;

}  // namespace

// --- Task ---

std::coroutine_handle<> Task::FinalAwaiter::await_suspend(Handle h) noexcept
{
    // A sub-task hands control straight back to its parent; a root task returns to the runner, which sees
    // done() and destroys the frame.
    if (h.promise().continuation)
    {
        return h.promise().continuation;
    }
    return std::noop_coroutine();
}

void Task::promise_type::unhandled_exception() const noexcept
{
    log_error("Task: Ausnahme in einer Coroutine nicht behandelt, Programm wird beendet");
    std::terminate();
}

Task::Task(Task&& other) noexcept
    : _handle(std::exchange(other._handle, {}))
{
}

Task& Task::operator=(Task&& other) noexcept
{
    if (this != &other)
    {
        if (_handle)
        {
            _handle.destroy();
        }
        _handle = std::exchange(other._handle, {});
    }
    return *this;
}

Task::~Task()
{
    if (_handle)
    {
        _handle.destroy();
    }
}

Task::Handle Task::_release() noexcept
{
    return std::exchange(_handle, {});
}

// --- TaskHandle ---

TaskHandle::TaskHandle(SceneTree& tree, uint64_t id)
    : _tree(&tree)
    , _id(id)
{
}

void TaskHandle::cancel()
{
    if (SceneTree* tree = _tree.get())
    {
        tree->extension<TaskRunner>().cancel(_id);
    }
}

bool TaskHandle::is_running() const
{
    SceneTree* tree = _tree.get();
    return tree != nullptr && tree->extension<TaskRunner>().is_running(_id);
}

// --- TaskRunner ---

namespace task_detail {

void suspend_on(TaskRecord* record, Wait* wait, std::coroutine_handle<> h)
{
    VT_ASSERT(record != nullptr, "a task awaited something before it was started");
    if (record == nullptr)
    {
        return;
    }
    record->wait = wait;
    record->resume_point = h;
}

}  // namespace task_detail

TaskRunner::TaskRunner(SceneTree& tree)
    : _tree(&tree)
{
    // The hook lives as long as the tree; the tree destroys its extensions only after its last frame.
    tree.add_frame_hook(FrameStage::TASKS, [this](double) { _run_stage(); });
    // The root leaves only when the tree is torn down, after its descendants' exits and before any node is
    // deleted: the last moment at which every owner is still alive for the frames' destructors.
    // A handle used in a destructor late in the teardown may create a runner after the root is gone.
    if (Node* root = tree.root())
    {
        root->tree_exiting.connect(nullptr, [this] { _cancel_all(); });
    }
}

TaskRunner::~TaskRunner()
{
    _cancel_all();
    _shutting_down = true;
    _records.clear();
}

void TaskRunner::_cancel_all()
{
    for (size_t i = 0; i < _records.size(); ++i)
    {
        _records[i]->cancel_requested = true;
        if (!_records[i]->running)
        {
            _destroy_frame(*_records[i]);
        }
    }
    _drop_dead_records();
}

TaskHandle TaskRunner::start(Node& owner, Task task)
{
    if (!task.valid() || task.done() || _shutting_down)
    {
        return {};
    }
    auto record = std::make_unique<task_detail::TaskRecord>();
    record->id = _next_id++;
    record->owner = NodeRef(&owner);
    Task::Handle handle = task._release();
    handle.promise().record = record.get();
    record->root = handle;
    record->resume_point = handle;
    record->exit_watch = std::make_unique<Object>();
    const uint64_t id = record->id;
    // Freed owners: cancel while the node is still alive (it is leaving the tree because it is being freed),
    // so the frame's locals may use it in their destructors. Moving or removing without freeing keeps the
    // task. The frees mark the whole subtree before it leaves, so the owner's own mark tells: a queued
    // ancestor alone does not, as the owner may still be moved or taken out from under it.
    Node* owner_ptr = &owner;
    owner.tree_exiting.connect(record->exit_watch.get(), [this, id, owner_ptr] {
        if (owner_ptr->is_queued_for_deletion() && !owner_ptr->is_moving())
        {
            cancel(id);
        }
    });
    task_detail::TaskRecord& ref = *record;
    _records.push_back(std::move(record));
    _resume(ref);
    if (ref.dead)
    {
        _drop_dead_records();
        return {};
    }
    return TaskHandle(*_tree, id);
}

void TaskRunner::cancel(uint64_t id)
{
    for (auto& record : _records)
    {
        if (record->id == id && !record->dead)
        {
            if (record->running)
            {
                record->cancel_requested = true;
            }
            else
            {
                _destroy_frame(*record);
                _drop_dead_records();
            }
            return;
        }
    }
}

bool TaskRunner::is_running(uint64_t id) const
{
    for (const auto& record : _records)
    {
        if (record->id == id)
        {
            return !record->dead && !record->cancel_requested;
        }
    }
    return false;
}

size_t TaskRunner::task_count() const
{
    return static_cast<size_t>(std::count_if(_records.begin(), _records.end(),
                                             [](const auto& r) { return !r->dead && !r->cancel_requested; }));
}

void TaskRunner::_run_stage()
{
    ++_serial;
    ++_pass_depth;
    // Orphans whose owner went without the exit path (deleted by hand, or removed and then dropped).
    for (size_t i = 0; i < _records.size(); ++i)
    {
        task_detail::TaskRecord& record = *_records[i];
        if (!record.dead && record.owner.get() == nullptr)
        {
            _destroy_frame(record);
        }
    }
    // Readiness is decided once, up front: whatever a resumed task wakes waits for the next stage.
    std::vector<task_detail::TaskRecord*> ready;
    for (size_t i = 0; i < _records.size(); ++i)
    {
        task_detail::TaskRecord& record = *_records[i];
        if (record.dead || record.wait == nullptr)
        {
            continue;
        }
        // The wait lives in the frame, and a polled predicate may cancel its own task: hold the frame (as
        // for a running task) until the call is over.
        record.running = true;
        const bool is_ready = record.wait->is_ready(*_tree, _serial);
        record.running = false;
        if (record.cancel_requested)
        {
            _destroy_frame(record);
        }
        else if (is_ready)
        {
            ready.push_back(&record);
        }
    }
    for (task_detail::TaskRecord* record : ready)
    {
        // An earlier task may have cancelled this one; records stay allocated until the pass ends.
        if (!record->dead && record->wait != nullptr && record->owner.get() != nullptr)
        {
            _resume(*record);
        }
    }
    --_pass_depth;
    _drop_dead_records();
}

void TaskRunner::_resume(task_detail::TaskRecord& record)
{
    record.wait = nullptr;
    record.running = true;
    ++_pass_depth;
    record.resume_point.resume();
    --_pass_depth;
    record.running = false;
    if (record.root.done() || record.cancel_requested)
    {
        _destroy_frame(record);
    }
}

void TaskRunner::_destroy_frame(task_detail::TaskRecord& record)
{
    if (record.dead)
    {
        return;
    }
    record.dead = true;
    record.wait = nullptr;
    record.exit_watch.reset();
    // Destroying the root frame destroys the awaited sub-task frames with it (they are Task locals there).
    std::coroutine_handle<> root = std::exchange(record.root, {});
    record.resume_point = {};
    if (root)
    {
        // Locals' destructors may start or cancel tasks; keep the record list in place meanwhile.
        ++_pass_depth;
        root.destroy();
        --_pass_depth;
    }
}

void TaskRunner::_drop_dead_records()
{
    // Records are referenced by pointer during a pass and by frames being resumed; drop them only when idle.
    if (_pass_depth > 0 || _shutting_down)
    {
        return;
    }
    std::erase_if(_records, [](const std::unique_ptr<task_detail::TaskRecord>& r) { return r->dead; });
}

TaskHandle start_task(Node& owner, Task task)
{
    SceneTree* tree = owner.get_tree();
    VT_ASSERT(tree != nullptr, "start_task needs an owner inside a tree");
    if (tree == nullptr)
    {
        return {};
    }
    return tree->extension<TaskRunner>().start(owner, std::move(task));
}

// --- Awaitables ---

namespace task_detail {

bool FramesAwaiter::is_ready(SceneTree&, uint64_t stage_serial)
{
    return stage_serial >= _target;
}

bool PhysicsFramesAwaiter::is_ready(SceneTree& tree, uint64_t)
{
    return tree.physics_frame_count() >= _target;
}

bool SecondsAwaiter::is_ready(SceneTree& tree, uint64_t)
{
    return tree.process_time() + TIME_EPSILON_S >= _deadline_s;
}

UntilAwaiter::UntilAwaiter(SceneTree& tree, std::function<bool()> predicate, double timeout_s)
    : _predicate(std::move(predicate))
    , _timeout_s(timeout_s)
    , _deadline_s(tree.process_time() + timeout_s)
{
}

bool UntilAwaiter::await_ready()
{
    _result = _predicate && _predicate();
    return _result;
}

bool UntilAwaiter::is_ready(SceneTree& tree, uint64_t)
{
    if (_predicate && _predicate())
    {
        _result = true;
        return true;
    }
    return _timeout_s >= 0.0 && tree.process_time() + TIME_EPSILON_S >= _deadline_s;
}

}  // namespace task_detail

task_detail::FramesAwaiter next_frame(SceneTree& tree)
{
    return frames(tree, 1);
}

task_detail::FramesAwaiter frames(SceneTree& tree, int64_t n)
{
    const uint64_t count = n > 0 ? static_cast<uint64_t>(n) : 1;
    return task_detail::FramesAwaiter(tree.extension<TaskRunner>().stage_serial() + count);
}

task_detail::PhysicsFramesAwaiter physics_frame(SceneTree& tree)
{
    return physics_frames(tree, 1);
}

task_detail::PhysicsFramesAwaiter physics_frames(SceneTree& tree, int64_t n)
{
    const uint64_t count = n > 0 ? static_cast<uint64_t>(n) : 1;
    return task_detail::PhysicsFramesAwaiter(tree.physics_frame_count() + count);
}

task_detail::SecondsAwaiter seconds(SceneTree& tree, double s)
{
    return task_detail::SecondsAwaiter(tree.process_time() + std::max(0.0, s));
}

task_detail::UntilAwaiter until(SceneTree& tree, std::function<bool()> predicate, double timeout_s)
{
    return task_detail::UntilAwaiter(tree, std::move(predicate), timeout_s);
}

}  // namespace engine
