// Tests for Signal: order, arguments, connect-once, bound and deferred connections, changes during emit.
#include "engine/core/signal.h"

#include "engine/core/node.h"
#include "engine/core/scene_tree.h"
#include "tests/support/log_capture.h"
#include "tests/support/signal_recorder.h"
#include "tests/support/tree_harness.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace engine {
namespace {

// Test receiver that writes each call it gets into a vector owned by the test. It derives from
// Object so that it can be passed to connect as a receiver. The vector is held by raw pointer and
// must outlive the listener; this lets a test destroy the listener and still read what was
// recorded.
class Listener : public Object
{
public:
    explicit Listener(std::vector<std::string>* trace, std::string tag = "L")
        : _trace(trace)
        , _tag(std::move(tag))
    {
    }

    void on_value(int value) { _trace->push_back(_tag + ":" + std::to_string(value)); }
    // The parameter order mirrors a bound call: the emitted value comes first, then the two bound
    // ones. Emitting 1 with "x" and 9 bound on a listener tagged "a" records "a:1:x:9".
    void on_value_with(int value, std::string extra, int more)
    {
        _trace->push_back(_tag + ":" + std::to_string(value) + ":" + extra + ":" + std::to_string(more));
    }

private:
    std::vector<std::string>* _trace;
    std::string _tag;
};

TEST(SignalTest, CallsHandlersInConnectionOrderWithTheArguments)
{
    std::vector<std::string> trace;
    Listener a(&trace, "a");
    Listener b(&trace, "b");
    Signal<int> changed;
    changed.connect(&a, &Listener::on_value);
    // The lambda sits between the two method connections and shares its receiver with the last
    // one, so the expected trace proves that calls follow connection order and are not grouped by
    // receiver.
    changed.connect(&b, [&trace](int v) { trace.push_back("lambda:" + std::to_string(v)); });
    changed.connect(&b, &Listener::on_value);

    changed.emit(7);

    EXPECT_EQ(trace, (std::vector<std::string>{"a:7", "lambda:7", "b:7"}));
    // Connections are counted, not receivers: two receivers give three here.
    EXPECT_EQ(changed.connection_count(), 3);
}

TEST(SignalTest, BoundArgumentsFollowTheEmittedOnes)
{
    std::vector<std::string> trace;
    Listener a(&trace, "a");
    Signal<int> changed;
    changed.connect_bound(&a, &Listener::on_value_with, std::string("x"), 9);
    // The bound 100 is added to each emitted value, so the emissions of 1 and 2 record "101" and
    // "102". The unchanged sum base shows that bound values are kept for every emission, not used
    // up by the first.
    changed.connect_bound(
        &a, [&trace](int v, int bound) { trace.push_back(std::to_string(v + bound)); }, 100);

    changed.emit(1);
    changed.emit(2);

    EXPECT_EQ(trace, (std::vector<std::string>{"a:1:x:9", "101", "a:2:x:9", "102"}));
}

TEST(SignalTest, OneShotConnectionIsRemovedBeforeItsHandlerRuns)
{
    Object receiver;
    Signal<> fired;
    int calls = 0;
    fired.connect(
        &receiver,
        [&] {
            ++calls;
            // The connection must already be gone while its own handler runs. If it were removed
            // only afterwards, the nested emit below would enter this lambda again and recurse.
            EXPECT_FALSE(fired.is_connected(&receiver));
            fired.emit();  // re-entering must not call it again
        },
        ConnectFlags{.one_shot = true});

    fired.emit();
    fired.emit();

    // Three emissions take place, two from the test body and one nested, yet the handler counts a
    // single call.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(fired.connection_count(), 0);
}

TEST(SignalTest, ConnectionDiesWithItsReceiver)
{
    Signal<int> changed;
    std::vector<std::string> trace;
    // Held by unique_ptr so that the test picks the moment of destruction while the signal and the
    // trace live on.
    auto listener = std::make_unique<Listener>(&trace);
    changed.connect(listener.get(), &Listener::on_value);
    EXPECT_TRUE(changed.is_connected(listener.get()));

    listener.reset();
    // Nothing was disconnected by hand. A connection that outlived the listener would call a
    // method on a deleted object here.
    changed.emit(1);

    EXPECT_TRUE(trace.empty());
    EXPECT_EQ(changed.connection_count(), 0);
}

TEST(SignalTest, DisconnectByReceiverAndById)
{
    Object a;
    Object b;
    Signal<> fired;
    std::vector<char> calls;
    fired.connect(&a, [&] { calls.push_back('a'); });
    fired.connect(&a, [&] { calls.push_back('A'); });
    // Only this id is kept, because the connections on a are removed together through their
    // receiver.
    const ConnectionId b_id = fired.connect(&b, [&] { calls.push_back('b'); });

    // Disconnecting by receiver removes every connection it has and returns how many went: two at
    // first, then zero on the repeat. Disconnecting by id returns a bool instead, false once the
    // id is no longer connected.
    EXPECT_EQ(fired.disconnect(&a), 2);
    EXPECT_EQ(fired.disconnect(&a), 0);
    EXPECT_TRUE(fired.is_connected(b_id));
    fired.emit();
    EXPECT_TRUE(fired.disconnect(b_id));
    EXPECT_FALSE(fired.disconnect(b_id));
    fired.emit();

    EXPECT_EQ(calls, (std::vector<char>{'b'}));
}

// Each case changes the connections from inside the second of three handlers.
struct EmitChangeCase
{
    // Becomes part of the generated test name, so it must be unique and hold only characters that
    // GoogleTest accepts there.
    const char* name;
    // Receives the signal, the three connection ids, the receivers and the trace, each by
    // reference, so a case can alter the very objects the running emission is using.
    std::function<void(Signal<>&, std::vector<ConnectionId>&, std::vector<std::unique_ptr<Object>>&,
                       std::vector<std::string>&)>
        during_emit;
    // Trace of the emission in which the change is made.
    std::vector<std::string> first_emit;
    // Trace of the next emission, in which no further change is made.
    std::vector<std::string> second_emit;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name in failure
// messages instead of a raw byte dump.
void PrintTo(const EmitChangeCase& c, std::ostream* os)
{
    *os << c.name;
}

class SignalEmitChangeTest : public ::testing::TestWithParam<EmitChangeCase>
{
};

TEST_P(SignalEmitChangeTest, EmissionSurvivesChangesMadeByAHandler)
{
    const EmitChangeCase& c = GetParam();
    Signal<> fired;
    std::vector<std::unique_ptr<Object>> receivers;
    std::vector<ConnectionId> ids;
    std::vector<std::string> trace;
    for (int i = 0; i < 3; ++i)
    {
        // Each receiver is a separate heap object so that a case can destroy one of them without
        // disturbing the other two.
        receivers.push_back(std::make_unique<Object>());
    }
    // Limits the change to the first emission. Otherwise the second one would alter the
    // connections again instead of only showing the outcome of the first change.
    bool changed = false;
    ids.push_back(fired.connect(receivers[0].get(), [&] { trace.push_back("h0"); }));
    ids.push_back(fired.connect(receivers[1].get(), [&] {
        trace.push_back("h1");
        if (!changed)
        {
            changed = true;
            c.during_emit(fired, ids, receivers, trace);
        }
    }));
    ids.push_back(fired.connect(receivers[2].get(), [&] { trace.push_back("h2"); }));

    fired.emit();
    EXPECT_EQ(trace, c.first_emit);
    trace.clear();
    fired.emit();
    EXPECT_EQ(trace, c.second_emit);
}

// A removal takes effect at once for handlers not yet reached: dropping h2 from inside h1 already
// keeps it out of the first trace. Dropping h0 shows only in the second trace, because it has run
// by then. A handler that disconnects itself still finishes its current call.
const EmitChangeCase EMIT_CHANGE_CASES[] = {
    {"DisconnectsItself",
     [](auto& s, auto& ids, auto&, auto&) { s.disconnect(ids[1]); },
     {"h0", "h1", "h2"},
     {"h0", "h2"}},
    {"DisconnectsALaterOne",
     [](auto& s, auto& ids, auto&, auto&) { s.disconnect(ids[2]); },
     {"h0", "h1"},
     {"h0", "h1"}},
    {"DisconnectsAnEarlierOne",
     [](auto& s, auto& ids, auto&, auto&) { s.disconnect(ids[0]); },
     {"h0", "h1", "h2"},
     {"h1", "h2"}},
    {"ConnectsANewOne",
     [](auto& s, auto&, auto& receivers, auto& trace) {
         // A connection made during an emission is not called by that emission, so "new" appears
         // only in the second trace, after the three older handlers.
         s.connect(receivers[0].get(), [&trace] { trace.push_back("new"); });
     },
     {"h0", "h1", "h2"},
     {"h0", "h1", "h2", "new"}},
    {"DestroysTheReceiverOfALaterOne",
     [](auto&, auto&, auto& receivers, auto&) { receivers[2].reset(); },
     {"h0", "h1"},
     {"h0", "h1"}},
    {"DisconnectsAll", [](auto& s, auto&, auto&, auto&) { s.disconnect_all(); }, {"h0", "h1"}, {}},
};

INSTANTIATE_TEST_SUITE_P(Changes, SignalEmitChangeTest, ::testing::ValuesIn(EMIT_CHANGE_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SignalTest, HandlerMayDestroyTheSignalItEmits)
{
    struct Owner : Object
    {
        Signal<> fired;
    };
    auto owner = std::make_unique<Owner>();
    Object receiver;
    int after = 0;
    // Resetting the owner destroys the signal while its emit is still on the call stack. The
    // emission has to notice this and stop, which is why the second handler never counts.
    owner->fired.connect(&receiver, [&] { owner.reset(); });
    owner->fired.connect(&receiver, [&] { ++after; });

    owner->fired.emit();  // AddressSanitizer reports any touch of the destroyed signal

    EXPECT_EQ(owner, nullptr);
    EXPECT_EQ(after, 0);
}

TEST(SignalTest, NestedEmitOfTheSameSignalSeesDisconnects)
{
    Object receiver;
    Signal<int> fired;
    std::vector<int> calls;
    // Declared before the lambda that captures it by reference. The id is assigned when connect
    // returns, so it is valid by the time the handler reads it.
    ConnectionId second = 0;
    fired.connect(&receiver, [&](int depth) {
        calls.push_back(depth);
        // Only the outer emission nests another one; without this test the recursion would not
        // end.
        if (depth == 0)
        {
            fired.emit(1);
        }
    });
    second = fired.connect(&receiver, [&](int depth) {
        calls.push_back(10 + depth);
        // Runs in the inner emission, before the outer one has reached this connection. Had the
        // outer emission worked from a stale list, a 10 would follow the 11.
        fired.disconnect(second);
    });

    fired.emit(0);

    // Outer: handler 0 -> inner emit (handler 0 depth 1, handler 1 depth 1 disconnects) -> handler 1 skipped.
    EXPECT_EQ(calls, (std::vector<int>{0, 1, 11}));
}

TEST(SignalTest, SignalRecorderKeepsEmissionsAsTuples)
{
    Signal<int, const std::string&> said;
    test::SignalRecorder<int, const std::string&> recorder(said);
    // The string argument is a temporary that dies at the end of this statement, while the
    // recorder is read later, so it has to hold its own copy even though the signal passes a
    // reference.
    said.emit(1, "eins");
    said.emit(2, "zwei");

    ASSERT_EQ(recorder.count(), 2u);
    EXPECT_EQ(recorder.at(0), std::make_tuple(1, std::string("eins")));
    EXPECT_EQ(recorder.last(), std::make_tuple(2, std::string("zwei")));
    recorder.clear();
    EXPECT_TRUE(recorder.empty());
}

TEST(SignalTest, DeferredConnectionRunsInTheDeferredStageWithCopiedArguments)
{
    test::TreeHarness harness;
    Node* receiver = harness.root()->create_child<Node>("Receiver");
    Signal<std::string> said;
    std::vector<std::string> trace;
    said.connect(
        receiver, [&](const std::string& s) { trace.push_back("deferred:" + s); },
        ConnectFlags{.deferred = true});
    // The two hooks bracket the deferred call, pinning it after the TASKS stage and before RENDER.
    harness.tree().add_frame_hook(FrameStage::TASKS, [&](double) { trace.push_back("tasks"); });
    harness.tree().add_frame_hook(FrameStage::RENDER, [&](double) { trace.push_back("render"); });

    {
        // Goes out of scope before any frame is stepped, so the handler can only see "hallo" if
        // the emit copied the argument.
        std::string text = "hallo";
        said.emit(text);
    }
    EXPECT_TRUE(trace.empty());
    harness.step_frames(1);

    EXPECT_EQ(trace, (std::vector<std::string>{"tasks", "deferred:hallo", "render"}));
}

TEST(SignalTest, DeferredConnectionWithoutATreeIsDroppedWithAWarning)
{
    test::LogCapture log;
    // Never added to a tree, so no frame loop exists that could run a deferred call for it.
    Node outside("Outside");
    Signal<> fired;
    int calls = 0;
    fired.connect(
        &outside, [&] { ++calls; }, ConnectFlags{.deferred = true});

    fired.emit();

    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(log.contains("Signal: "));
}

TEST(SignalTest, DeferredCallIsDroppedWhenTheReceiverIsFreedFirst)
{
    test::TreeHarness harness;
    auto* receiver = harness.root()->create_child<Node>("Receiver");
    Signal<> fired;
    int calls = 0;
    fired.connect(
        receiver, [&] { ++calls; }, ConnectFlags{.deferred = true});
    // Queues the call while the receiver is still alive; its destruction follows before the frame
    // that would deliver it.
    fired.emit();

    // Removing a child hands its ownership to the caller, so the reset on the next line is what
    // destroys the receiver.
    std::unique_ptr<Node> owned = harness.root()->remove_child(receiver);
    owned.reset();
    harness.step_frames(1);

    EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace engine
