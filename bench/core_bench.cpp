// Benchmarks of the node core: child lookup, signal emit (with an allocation count), idle tree frames.
#include "engine/core/clock.h"

#include "bench/allocation_counter.h"
#include "engine/core/node.h"
#include "engine/core/scene_tree.h"
#include "engine/core/signal.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace engine {
namespace {

// Times basic costs of the node core: finding a child by name, emitting a signal to three
// receivers, and stepping a tree of 10,000 nodes with and without processing leaves. Setup and a
// first tree step come before the timed loops. Two of the benchmarks also read the allocation
// counter before and after the loop, to report heap use per iteration.
void BM_FindChildByName(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    Node parent("Parent");
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i)
    {
        // Keeps the name the node really has after it was added, so the lookups below search for
        // names that exist.
        names.push_back(parent.create_child<Node>("Child" + std::to_string(i))->name());
    }
    size_t i = 0;
    for (auto _ : state)
    {
        Node* found = parent.find_child(names[i]);
        benchmark::DoNotOptimize(found);
        // 7919 is prime and shares no factor with 1000 or 10000, so the index visits every child
        // before repeating, in a scattered order: with 1000 children it goes 0, 919, 838.
        i = (i + 7919) % names.size();
    }
}
BENCHMARK(BM_FindChildByName)->Arg(1000)->Arg(10000);

class Receiver : public Object
{
public:
    void on_hit(int damage) { _total += damage; }
    int total() const { return _total; }

private:
    int _total = 0;
};

void BM_SignalEmit(benchmark::State& state)
{
    Signal<int> hit;
    Receiver a;
    Receiver b;
    Receiver c;
    hit.connect(&a, &Receiver::on_hit);
    hit.connect(&b, &Receiver::on_hit);
    // The third receiver is connected through a lambda, so the emit covers both kinds of callback.
    // One emit adds 1, 1 and 2 to the totals.
    hit.connect(&c, [&c](int damage) { c.on_hit(damage * 2); });
    // Read after the connections are made, so their allocations do not count.
    const uint64_t allocations_before = engine::bench::allocation_count();
    for (auto _ : state)
    {
        hit.emit(1);
    }
    const uint64_t allocations = engine::bench::allocation_count() - allocations_before;
    benchmark::DoNotOptimize(a.total() + b.total() + c.total());
    state.counters["allocs_per_emit"] =
        benchmark::Counter(static_cast<double>(allocations) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_SignalEmit);

void BM_StepIdleTree10k(benchmark::State& state)
{
    VirtualClock clock;
    SceneTree tree(clock);
    // 100 branches of 99 leaves: 10,000 nodes with the branches, none processing.
    for (int b = 0; b < 100; ++b)
    {
        Node* branch = tree.root()->create_child<Node>("Branch");
        for (int l = 0; l < 99; ++l)
        {
            branch->create_child<Node>("Leaf");
        }
    }
    tree.step(1.0 / 60.0);  // builds the processing lists once
    const uint64_t allocations_before = engine::bench::allocation_count();
    for (auto _ : state)
    {
        tree.step(1.0 / 60.0);
    }
    // Taken before the counters map is touched, since adding an entry there allocates too.
    const uint64_t allocations = engine::bench::allocation_count() - allocations_before;
    state.counters["allocs_per_frame"] =
        benchmark::Counter(static_cast<double>(allocations) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_StepIdleTree10k);

// Does the least a processing node can do, so the comparison mostly shows the cost of the
// dispatch. Processing is switched on in the constructor, before the node joins a tree.
class Ticking : public Node
{
public:
    Ticking() { set_process(true); }

protected:
    void _process(double delta) override { _time += delta; }

private:
    double _time = 0.0;
};

/// For comparison: the same tree with every leaf processing.
void BM_StepProcessingTree10k(benchmark::State& state)
{
    VirtualClock clock;
    SceneTree tree(clock);
    for (int b = 0; b < 100; ++b)
    {
        Node* branch = tree.root()->create_child<Node>("Branch");
        for (int l = 0; l < 99; ++l)
        {
            branch->create_child<Ticking>("Leaf");
        }
    }
    // As in the idle case, the first step stays out of the timing.
    tree.step(1.0 / 60.0);
    for (auto _ : state)
    {
        tree.step(1.0 / 60.0);
    }
}
BENCHMARK(BM_StepProcessingTree10k);

}  // namespace
}  // namespace engine
