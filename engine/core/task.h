// Coroutine tasks: suspended functions owned by a node, resumed by the tree in its TASKS stage.
#pragma once

#include "engine/core/object.h"
#include "engine/core/scene_tree.h"
#include "engine/core/signal.h"

#include <coroutine>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

namespace engine {

class Node;
class Task;

namespace task_detail {

/// What a suspended task waits for. Lives in the awaiter inside the coroutine frame, so it dies with it.
class Wait
{
public:
    virtual ~Wait() = default;
    /// Polled by the runner at the start of each TASKS stage; `stage_serial` counts those stages.
    [[nodiscard]] virtual bool is_ready(SceneTree& tree, uint64_t stage_serial) = 0;
};

/// The runner's book-keeping for one started task (the root coroutine and everything it awaits).
struct TaskRecord
{
    uint64_t id = 0;
    NodeRef owner;
    std::coroutine_handle<> root;
    std::coroutine_handle<> resume_point;  ///< the innermost suspended coroutine
    Wait* wait = nullptr;                  ///< null while running or when done
    std::unique_ptr<Object> exit_watch;    ///< receiver of the owner's tree_exiting; dies with the frame
    bool running = false;
    bool cancel_requested = false;
    bool dead = false;  ///< frame destroyed; the record is dropped after the current pass
};

/// Records `wait` as what the task of `record` waits for, and `h` as where it continues.
void suspend_on(TaskRecord* record, Wait* wait, std::coroutine_handle<> h);

/// Signal arguments as they are kept until the task resumes: decayed, and views turned into owned strings
/// (the emitter's string may be gone by the TASKS stage).
template <class T>
struct StoredArg
{
    using type = std::decay_t<T>;
};
template <class T>
requires std::is_same_v<std::decay_t<T>, std::string_view>
struct StoredArg<T>
{
    using type = std::string;
};
template <class T>
using StoredArgT = typename StoredArg<T>::type;

template <class... Args>
struct SignalResult
{
    using type = std::tuple<StoredArgT<Args>...>;
};
template <>
struct SignalResult<>
{
    using type = void;
};
template <class A>
struct SignalResult<A>
{
    using type = StoredArgT<A>;
};

/// Base of the awaiters that park a task in the runner until their Wait is ready.
class ParkingAwaiter : public Wait
{
public:
    template <class Promise>
    void await_suspend(std::coroutine_handle<Promise> h)
    {
        suspend_on(h.promise().record, this, h);
        _on_suspend();
    }

protected:
    /// Called once the task is parked (a signal awaiter connects here).
    virtual void _on_suspend() {}
};

}  // namespace task_detail

/// The return type of a suspended function (a C++20 coroutine):
///
///     Task Door::_open_later(double delay_s)
///     {
///         co_await seconds(*get_tree(), delay_s);
///         co_await wait_signal(_lock->unlocked);
///         _swing();
///     }
///     start_task(*this, _open_later(2.0));
///
/// A Task does nothing until it is started with start_task() or awaited by a running task (`co_await
/// sub_task()`: the caller continues when the sub-task returns, without waiting for a frame). Dropping a Task
/// that was never started destroys its frame unrun. Exceptions must not leave a task: an escaping exception
/// logs an error and terminates the process.
///
/// Arguments are copied into the frame, but a lambda's captures are not (the frame points at the closure):
/// a coroutine lambda must outlive its task, so prefer member or free functions taking inputs by value; a
/// reference parameter must outlive the task too. The SceneTree handed to the awaitables is the owner's.
class Task
{
public:
    struct promise_type;
    using Handle = std::coroutine_handle<promise_type>;

    struct FinalAwaiter
    {
        bool await_ready() const noexcept { return false; }
        std::coroutine_handle<> await_suspend(Handle h) noexcept;
        void await_resume() const noexcept {}
    };

    struct promise_type
    {
        task_detail::TaskRecord* record = nullptr;
        std::coroutine_handle<> continuation;  ///< the awaiting parent task, if any

        Task get_return_object() noexcept { return Task(Handle::from_promise(*this)); }
        std::suspend_always initial_suspend() const noexcept { return {}; }
        FinalAwaiter final_suspend() const noexcept { return {}; }
        void return_void() const noexcept {}
        [[noreturn]] void unhandled_exception() const noexcept;
    };

    /// Awaits a sub-task: runs it at once inside the awaiting task and continues when it returns.
    struct SubTaskAwaiter
    {
        Handle sub;
        bool await_ready() const noexcept { return !sub || sub.done(); }
        template <class Promise>
        std::coroutine_handle<> await_suspend(std::coroutine_handle<Promise> parent) noexcept
        {
            sub.promise().record = parent.promise().record;
            sub.promise().continuation = parent;
            return sub;
        }
        void await_resume() const noexcept {}
    };

    Task() = default;
    Task(Task&& other) noexcept;
    Task& operator=(Task&& other) noexcept;
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    ~Task();

    /// True when the coroutine ran to its end.
    [[nodiscard]] bool done() const { return !_handle || _handle.done(); }
    [[nodiscard]] bool valid() const { return static_cast<bool>(_handle); }

    SubTaskAwaiter operator co_await() && noexcept { return {_handle}; }
    SubTaskAwaiter operator co_await() & noexcept { return {_handle}; }

private:
    friend class TaskRunner;
    explicit Task(Handle h) noexcept
        : _handle(h)
    {
    }
    /// Gives up the frame (the runner takes it over).
    Handle _release() noexcept;

    Handle _handle;
};

/// Refers to a started task; stays safe to use after the task, its owner or its tree are gone.
class TaskHandle
{
public:
    TaskHandle() = default;
    TaskHandle(SceneTree& tree, uint64_t id);

    /// Cancels the task: its frame is destroyed (locals' destructors run) and it never resumes. When called
    /// from inside the task itself, the frame is destroyed as soon as the task suspends or returns.
    void cancel();
    /// True while the task is started and neither finished nor cancelled.
    [[nodiscard]] bool is_running() const;
    [[nodiscard]] uint64_t id() const { return _id; }

private:
    ObjectRef<SceneTree> _tree;
    uint64_t _id = 0;
};

/// Runs the tasks of one tree; a SceneTree extension that hooks itself into the TASKS stage.
///
/// At the start of each TASKS stage the runner cancels the tasks whose owner is gone, then polls what every
/// suspended task waits for, in start order, and resumes the ready ones in that order. A task that becomes
/// ready during the stage (a signal emitted by another resumed task, for example) resumes in the next
/// frame's TASKS stage. Tasks started during the stage wait for the next one.
///
/// Cancellation destroys the coroutine frame: locals are destroyed and the task never runs again. A task
/// whose owner (or an ancestor of it) is queue_free'd is cancelled when the owner leaves the tree in the
/// frees stage, and at tree teardown all tasks are cancelled before any node is deleted; in both cases the
/// owner is still alive while the locals' destructors run. An owner deleted some other way (removed, then
/// dropped) is noticed at the next TASKS stage; its frame is then destroyed after the owner is gone. Removing
/// or moving an owner without freeing it keeps its tasks running (they stay with the tree they were started
/// in).
class TaskRunner : public TreeExtension
{
public:
    explicit TaskRunner(SceneTree& tree);
    /// Destroys the frames of tasks still alive; normally none, as the tree's teardown cancelled them all.
    ~TaskRunner() override;

    /// Starts `task` for `owner` (inside this tree): runs it at once up to its first suspension. Returns an
    /// empty handle when the task is empty or already finished by then.
    TaskHandle start(Node& owner, Task task);
    void cancel(uint64_t id);
    [[nodiscard]] bool is_running(uint64_t id) const;
    /// Tasks started and neither finished nor cancelled.
    [[nodiscard]] size_t task_count() const;
    /// Number of TASKS stages run so far (frame awaiters count in these).
    [[nodiscard]] uint64_t stage_serial() const { return _serial; }

private:
    void _run_stage();
    void _cancel_all();
    void _resume(task_detail::TaskRecord& record);
    void _destroy_frame(task_detail::TaskRecord& record);
    void _drop_dead_records();

    SceneTree* _tree;
    std::vector<std::unique_ptr<task_detail::TaskRecord>> _records;
    uint64_t _next_id = 1;
    uint64_t _serial = 0;
    int _pass_depth = 0;
    bool _shutting_down = false;
};

/// Starts `task` owned by `owner`, which must be inside a tree; see TaskRunner::start. Without a tree the
/// task is dropped unrun (after a failed VT_ASSERT) and the handle is empty.
TaskHandle start_task(Node& owner, Task task);

// --- Awaitables ---

namespace task_detail {

/// Resumes in the n-th TASKS stage after the suspension.
class FramesAwaiter : public ParkingAwaiter
{
public:
    explicit FramesAwaiter(uint64_t target_serial)
        : _target(target_serial)
    {
    }
    bool await_ready() const noexcept { return false; }
    void await_resume() const noexcept {}
    bool is_ready(SceneTree& tree, uint64_t stage_serial) override;

private:
    uint64_t _target;
};

/// Resumes in the first TASKS stage after n more physics steps have run.
class PhysicsFramesAwaiter : public ParkingAwaiter
{
public:
    explicit PhysicsFramesAwaiter(uint64_t target_count)
        : _target(target_count)
    {
    }
    bool await_ready() const noexcept { return false; }
    void await_resume() const noexcept {}
    bool is_ready(SceneTree& tree, uint64_t stage_serial) override;

private:
    uint64_t _target;
};

/// Resumes in the first TASKS stage at which the tree's process time has reached the deadline.
class SecondsAwaiter : public ParkingAwaiter
{
public:
    explicit SecondsAwaiter(double deadline_s)
        : _deadline_s(deadline_s)
    {
    }
    bool await_ready() const noexcept { return false; }
    void await_resume() const noexcept {}
    bool is_ready(SceneTree& tree, uint64_t stage_serial) override;

private:
    double _deadline_s;
};

/// Polls a predicate once per TASKS stage until it holds (true) or the time-out passes (false).
class UntilAwaiter : public ParkingAwaiter
{
public:
    UntilAwaiter(SceneTree& tree, std::function<bool()> predicate, double timeout_s);
    /// Does not suspend when the predicate already holds.
    bool await_ready();
    bool await_resume() const noexcept { return _result; }
    bool is_ready(SceneTree& tree, uint64_t stage_serial) override;

private:
    std::function<bool()> _predicate;
    double _timeout_s;
    double _deadline_s = 0.0;
    bool _result = false;
};

/// A plain object that receives the awaited signal; destroying it (with the awaiter) ends the connection.
class SignalWaitReceiver final : public Object
{
};

/// Resumes in the first TASKS stage after the signal was emitted; yields the (first) emitted arguments.
template <class... Args>
class SignalAwaiter : public ParkingAwaiter
{
public:
    using Result = typename SignalResult<Args...>::type;

    explicit SignalAwaiter(Signal<Args...>& signal)
        : _signal(&signal)
    {
    }
    bool await_ready() const noexcept { return false; }
    Result await_resume()
    {
        if constexpr (!std::is_void_v<Result>)
        {
            if constexpr (sizeof...(Args) == 1)
            {
                return std::get<0>(std::move(*_values));
            }
            else
            {
                return std::move(*_values);
            }
        }
    }
    bool is_ready(SceneTree&, uint64_t) override { return _values.has_value(); }

protected:
    void _on_suspend() override
    {
        // The signal is touched only here, while its emitter is known to be alive; afterwards the connection
        // is ended from our side by destroying the receiver, never through the signal.
        _receiver = std::make_unique<SignalWaitReceiver>();
        std::function<void(Args...)> fn = [this](Args... args) {
            if (!_values)
            {
                _values.emplace(StoredArgT<Args>(args)...);
            }
        };
        ConnectFlags flags;
        flags.one_shot = true;
        _signal->connect(_receiver.get(), std::move(fn), flags);
        _signal = nullptr;
    }

private:
    Signal<Args...>* _signal;
    std::unique_ptr<SignalWaitReceiver> _receiver;
    std::optional<std::tuple<StoredArgT<Args>...>> _values;
};

}  // namespace task_detail

/// Resumes the task in the next TASKS stage (the current frame's when suspended before it, else the next
/// frame's).
[[nodiscard]] task_detail::FramesAwaiter next_frame(SceneTree& tree);
/// Resumes the task in the n-th TASKS stage from now (n = 1 is next_frame; n <= 0 counts as 1).
[[nodiscard]] task_detail::FramesAwaiter frames(SceneTree& tree, int64_t n);
/// Resumes the task in the first TASKS stage after the next physics step.
[[nodiscard]] task_detail::PhysicsFramesAwaiter physics_frame(SceneTree& tree);
/// Resumes the task in the first TASKS stage after n more physics steps (n <= 0 counts as 1).
[[nodiscard]] task_detail::PhysicsFramesAwaiter physics_frames(SceneTree& tree, int64_t n);
/// Resumes the task in the first TASKS stage at which s seconds of tree time (process time) have passed;
/// always suspends until at least the next TASKS stage, even for s <= 0.
[[nodiscard]] task_detail::SecondsAwaiter seconds(SceneTree& tree, double s);
/// `co_await until(tree, pred, timeout_s)` is true as soon as pred() holds and false once timeout_s seconds
/// of tree time have passed without it. pred is checked when awaited (no suspension when it already holds)
/// and then once per TASKS stage, before the time-out. A negative time-out waits for ever.
[[nodiscard]] task_detail::UntilAwaiter until(SceneTree& tree, std::function<bool()> predicate,
                                              double timeout_s);

/// `co_await wait_signal(sig)` resumes in the first TASKS stage after sig was emitted (never inside the
/// emit) and yields the emitted arguments: nothing for Signal<>, the value for one argument, a std::tuple for
/// more. Arguments are copied at the emit (string_view becomes std::string). Only the first emit counts. The
/// connection ends when the awaiter does, also when the task is cancelled, so a later emit is harmless. The
/// signal must be alive when the task suspends on it; if it dies later, the task waits for ever (cancel it or
/// free its owner).
template <class... Args>
[[nodiscard]] task_detail::SignalAwaiter<Args...> wait_signal(Signal<Args...>& signal)
{
    return task_detail::SignalAwaiter<Args...>(signal);
}

}  // namespace engine
