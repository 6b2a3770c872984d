// Tests for Node: unique names, paths, lifecycle order, reparenting, freeing, groups and metadata.
#include "engine/core/node.h"

#include "engine/core/scene_tree.h"
#include "engine/core/variant.h"
#include "tests/support/log_capture.h"
#include "tests/support/tree_harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace engine {
namespace {

/// Writes every lifecycle call into a shared trace as "<name>:<event>".
class TracingNode : public Node
{
public:
    // Borrowed, not owned. Nodes still write to the trace while they are being deleted, so a test
    // declares the vector ahead of the harness that owns the nodes and it outlives them.
    explicit TracingNode(std::vector<std::string>* trace)
        : _trace(trace)
    {
    }

    std::vector<std::string> exit_flags;  ///< "moving,queued" as seen in each _exit_tree

protected:
    void _enter_tree() override { _trace->push_back(name() + ":enter"); }
    void _ready() override { _trace->push_back(name() + ":ready"); }
    void _exit_tree() override
    {
        _trace->push_back(name() + ":exit");
        // Both flags are sampled inside the exit call because they describe the exit in progress:
        // after a reparent is_moving() is false again, so a test could not read it afterwards.
        exit_flags.push_back(std::string(is_moving() ? "moving" : "-") + "," +
                             (is_queued_for_deletion() ? "queued" : "-"));
    }
    // Other notifications are dropped on purpose. The tests compare whole traces, so a further
    // entry recorded here would change their expected lists.
    void _notification(int what) override
    {
        if (what == NOTIFICATION_MOVED)
        {
            _trace->push_back(name() + ":moved");
        }
        else if (what == NOTIFICATION_PREDELETE)
        {
            _trace->push_back(name() + ":predelete");
        }
    }

private:
    std::vector<std::string>* _trace;
};

// One run of SiblingNamesAreMadeUnique: requested[i] is the name asked for the i-th child of a
// single parent, expected[i] the name that child ends up with.
struct NameCase
{
    const char* name;
    std::vector<std::string> requested;
    std::vector<std::string> expected;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name in failure
// output instead of the bytes of the struct.
void PrintTo(const NameCase& c, std::ostream* os)
{
    *os << c.name;
}

class NodeNameTest : public ::testing::TestWithParam<NameCase>
{
};

// Creates the children one after another, so each request is resolved against the siblings already
// present. The order within a case therefore matters.
TEST_P(NodeNameTest, SiblingNamesAreMadeUnique)
{
    test::LogCapture log;
    Node parent("Parent");
    std::vector<std::string> got;
    for (const std::string& n : GetParam().requested)
    {
        got.push_back(parent.create_child<Node>(n)->name());
    }
    EXPECT_EQ(got, GetParam().expected);
    // A child must be found under the name it was really given; an index still keyed by the
    // requested name would fail here.
    for (const std::string& n : got)
    {
        EXPECT_NE(parent.find_child(n), nullptr) << n;
    }
}

// A clash splits off the trailing digits, counts up and skips taken numbers. "Enemy" beside
// "Enemy" and "Enemy2" tries 2, finds it taken and becomes "Enemy3". "Pad007" is read as 7 and
// gives "Pad8" without padding; "42" has no stem at all and gives "43". A name without a clash
// keeps its digits as they are.
const NameCase NAME_CASES[] = {
    {"PlainClashCountsFromTwo", {"Enemy", "Enemy", "Enemy"}, {"Enemy", "Enemy2", "Enemy3"}},
    {"TrailingDigitsCountOn", {"Wave7", "Wave7", "Wave7"}, {"Wave7", "Wave8", "Wave9"}},
    {"TakenSuffixIsSkipped", {"Enemy2", "Enemy", "Enemy"}, {"Enemy2", "Enemy", "Enemy3"}},
    {"LeadingZerosAreNotKept", {"Pad007", "Pad007"}, {"Pad007", "Pad8"}},
    {"OnlyDigits", {"42", "42"}, {"42", "43"}},
    {"EmptyBecomesNode", {"", ""}, {"Node", "Node2"}},
    {"ForbiddenCharactersBecomeUnderscores", {"a/b.c:d@e"}, {"a_b_c_d_e"}},
};

// The lambda turns the case name into the test name suffix, so names must be unique within the
// table and consist of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Names, NodeNameTest, ::testing::ValuesIn(NAME_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(NodeTest, ForbiddenCharactersAreReportedAndRenameKeepsTheIndex)
{
    test::LogCapture log;
    Node parent("Parent");
    Node* a = parent.create_child<Node>("A");
    Node* b = parent.create_child<Node>("B");
    int renamed = 0;
    // Counts the signal so that one rename which needed a clash suffix is seen to emit exactly
    // once, not once for each name tried.
    b->renamed.connect(b, [&] { ++renamed; });

    // "A" is held by the sibling, so b becomes "A2". The lookups that follow check that the old
    // key "B" is gone and that a keeps its own entry.
    b->set_name("A");
    EXPECT_EQ(b->name(), "A2");
    EXPECT_EQ(parent.find_child("A2"), b);
    EXPECT_EQ(parent.find_child("B"), nullptr);
    EXPECT_EQ(parent.find_child("A"), a);
    EXPECT_EQ(renamed, 1);
    // A clash by itself is resolved silently; only the replaced character further down produces a
    // log line.
    EXPECT_FALSE(log.contains("Node: "));

    a->set_name("x.y");
    EXPECT_EQ(a->name(), "x_y");
    EXPECT_TRUE(log.contains("Node: "));

    // Names may come from servers: a flood of them is one line per interval, the name filtered and cut.
    for (int i = 0; i < 100; ++i)
    {
        // The running number keeps the names distinct, and each has two parts that must not reach
        // the log raw: a line break and a thousand letters.
        parent.create_child<Node>("CP_" + std::to_string(i) + ".\n" + std::string(1000, 'z'));
    }
    // The capture has been running since the start of the test, so this single line is the total
    // for the "x.y" rename and the hundred children together.
    EXPECT_EQ(log.count("Node: Unerlaubte Zeichen"), 1u);
    EXPECT_LT(log.warnings().back().size(), 200u);
}

// One lookup: `from` is resolved from the root first, then `path` is resolved from the node found.
struct PathCase
{
    const char* from;
    const char* path;
    const char* expected;  ///< path of the node found, or "" for none
};

TEST(NodeTest, ResolvesRelativeAndAbsolutePaths)
{
    test::TreeHarness harness;
    Node* hub = harness.root()->create_child<Node>("Hub");
    Node* player = hub->create_child<Node>("Player");
    player->create_child<Node>("LeftHand")->create_child<Node>("WristMenu");
    harness.root()->create_child<Node>("Settings");

    // "../../Settings" from Player goes to Hub, then root, then down to Settings. The last four
    // cases find nothing: a missing child, an absolute path whose first part is not the root's
    // name, a step above the root, and an empty path, which does not mean the node itself.
    const PathCase cases[] = {
        {"/root/Hub", "Player/LeftHand/WristMenu", "/root/Hub/Player/LeftHand/WristMenu"},
        {"/root/Hub/Player", "..", "/root/Hub"},
        {"/root/Hub/Player", "../../Settings", "/root/Settings"},
        {"/root/Hub/Player", "/root/Settings", "/root/Settings"},
        {"/root/Hub/Player", "/root", "/root"},
        {"/root/Hub", ".", "/root/Hub"},
        {"/root/Hub", "./Player", "/root/Hub/Player"},
        {"/root/Hub", "Player/Missing", ""},
        {"/root/Hub", "/other/Hub", ""},
        {"/root", "..", ""},
        {"/root/Hub", "", ""},
    };
    for (const PathCase& c : cases)
    {
        // All cases share one test body, so the trace names the failing pair.
        SCOPED_TRACE(std::string(c.from) + " -> " + c.path);
        Node* from = harness.root()->get_node(c.from);
        // Fatal, because the next line dereferences the node; a null here means that the case
        // table and the tree built above disagree.
        ASSERT_NE(from, nullptr);
        Node* found = from->get_node(c.path);
        // A failed lookup is turned into an empty string, so hits and misses go through the same
        // comparison.
        EXPECT_EQ(found != nullptr ? found->get_path() : std::string(), c.expected);
    }
    Node* wrist = harness.root()->get_node("Hub/Player/LeftHand/WristMenu");
    // Four steps up lead from WristMenu over LeftHand, Player and Hub to root, the nearest common
    // ancestor; from there the path goes down to Settings.
    EXPECT_EQ(wrist->get_path_to(harness.root()->get_node("Settings")), "../../../../Settings");
    EXPECT_EQ(player->get_path_to(wrist), "LeftHand/WristMenu");
    // A node outside the tree shares no ancestor with player, so no relative path exists and the
    // result is empty.
    Node stranger("Stranger");
    EXPECT_EQ(player->get_path_to(&stranger), "");
}

// Follows one subtree, A with B (holding B1) and C, through entering, leaving and entering again.
TEST(NodeTest, EnterIsTopDownReadyBottomUpExitChildrenFirst)
{
    std::vector<std::string> trace;
    test::TreeHarness harness;
    // The subtree is put together while detached, so no lifecycle call runs until add_child brings
    // in all four nodes in one walk.
    auto a = std::make_unique<TracingNode>(&trace);
    a->set_name("A");
    auto* b = a->create_child<TracingNode>("B", &trace);
    b->create_child<TracingNode>("B1", &trace);
    a->create_child<TracingNode>("C", &trace);
    std::vector<std::string> added;
    harness.tree().node_added.connect(&harness.tree(), [&](Node* n) { added.push_back(n->name()); });

    Node* in_tree = harness.root()->add_child(std::move(a));
    // Every enter precedes the first ready, so a _ready handler can count on the whole subtree
    // being inside the tree. Ready then finishes B1 before B, and B and C before A.
    EXPECT_EQ(trace, (std::vector<std::string>{"A:enter", "B:enter", "B1:enter", "C:enter", "B1:ready",
                                               "B:ready", "C:ready", "A:ready"}));
    EXPECT_EQ(added, (std::vector<std::string>{"A", "B", "B1", "C"}));

    trace.clear();
    std::unique_ptr<Node> out = harness.root()->remove_child(in_tree);
    // The exact reverse of the enter order: the last child goes first, and children go before
    // their parent.
    EXPECT_EQ(trace, (std::vector<std::string>{"C:exit", "B1:exit", "B:exit", "A:exit"}));
    EXPECT_FALSE(out->is_inside_tree());

    trace.clear();
    // Ready runs once in a node's life unless asked for again. All four nodes enter a second time,
    // but only B made the request, so "B:ready" is the one ready entry.
    b->request_ready();
    harness.root()->add_child(std::move(out));
    EXPECT_EQ(trace, (std::vector<std::string>{"A:enter", "B:enter", "B1:enter", "C:enter", "B:ready"}));
}

TEST(NodeTest, ChildAddedDuringExitLeavesWithItsParent)
{
    class AddsOnExit : public Node
    {
    protected:
        // Adds a child while the exit walk is already handling this node, the moment at which a
        // walk over a child list fixed beforehand would miss it.
        void _exit_tree() override { create_child<Node>("Late"); }
    };
    test::TreeHarness harness;
    Node* node = harness.root()->create_child<AddsOnExit>("Node");

    std::unique_ptr<Node> out = harness.root()->remove_child(node);

    // The late child must have been taken out too. Otherwise it would go on claiming to be inside
    // a tree that its parent has left.
    ASSERT_EQ(out->get_child_count(), 1);
    EXPECT_FALSE(out->get_child(0)->is_inside_tree());
    EXPECT_EQ(out->get_child(0)->get_tree(), nullptr);
}

TEST(NodeTest, EverySiblingEntersReadiesAndExitsOnceWhenAHandlerReordersThem)
{
    /// Moves itself among its siblings from one of its lifecycle calls.
    class Restless : public Node
    {
    public:
        // `when` is compared with the event names used in _record. The empty string passed for A
        // and B matches none of them, so those two only record.
        Restless(std::vector<std::string>* trace, std::string when, int to)
            : _trace(trace)
            , _when(std::move(when))
            , _to(to)
        {
        }

    protected:
        void _enter_tree() override { _record("enter"); }
        void _ready() override { _record("ready"); }
        void _exit_tree() override { _record("exit"); }

    private:
        void _record(const std::string& what)
        {
            // Recorded ahead of the move, so the entry exists even if moving the node disturbs the
            // walk that is running.
            _trace->push_back(name() + ":" + what);
            if (what == _when && parent() != nullptr)
            {
                parent()->move_child(this, _to);
            }
        }
        std::vector<std::string>* _trace;
        std::string _when;
        int _to;
    };
    struct Case
    {
        const char* when;
        int start;  ///< the mover's place: walked first (enter, ready run first to last; exit last to first)
        int to;
    };
    // In the enter case the order is Mover, A, B and becomes A, B, Mover during the first call. A
    // walk by plain index would go on at 1, skip A and meet Mover twice. The exit case mirrors
    // this: A, B, Mover becomes Mover, A, B, and a walk going down from index 2 would skip B.
    for (const Case c : {Case{"enter", 0, -1}, Case{"ready", 0, -1}, Case{"exit", -1, 0}})
    {
        SCOPED_TRACE(c.when);
        std::vector<std::string> trace;
        test::TreeHarness harness;
        auto group = std::make_unique<Node>("Group");
        group->create_child<Restless>("A", &trace, "", 0);
        group->create_child<Restless>("B", &trace, "", 0);
        // create_child appends, so the mover is then put at its starting place. The group is still
        // detached, so this triggers none of the recorded calls.
        group->move_child(group->create_child<Restless>("Mover", &trace, c.when, c.to), c.start);
        Node* in_tree = harness.root()->add_child(std::move(group));
        std::unique_ptr<Node> out = harness.root()->remove_child(in_tree);

        for (const char* what : {":enter", ":ready", ":exit"})
        {
            for (const auto& child : out->children())
            {
                // Exactly one entry for each child and event: zero would mean that a sibling was
                // skipped, two that one was visited again after the reordering.
                EXPECT_EQ(std::count(trace.begin(), trace.end(), child->name() + what), 1)
                    << child->name() << what;
                EXPECT_FALSE(child->is_inside_tree());
            }
        }
    }
}

TEST(NodeTest, RemovalFromInsideItsOwnExitIsRefused)
{
    // The exit running further up the stack detaches the node; a nested removal would run the exit again
    // and could delete the node under it.
    enum class Way
    {
        REMOVE_IN_TREE_EXITING,
        REMOVE_IN_NODE_REMOVED,
        REPARENT_IN_EXIT_TREE,
    };
    // Counts its exits and, if given a target, tries to reparent itself from inside its own exit.
    // With `elsewhere` null it only counts.
    class Leaver : public Node
    {
    public:
        Node* elsewhere = nullptr;
        int exits = 0;

    protected:
        void _exit_tree() override
        {
            ++exits;
            if (elsewhere != nullptr)
            {
                EXPECT_FALSE(reparent(elsewhere));
            }
        }
    };
    for (const Way way :
         {Way::REMOVE_IN_TREE_EXITING, Way::REMOVE_IN_NODE_REMOVED, Way::REPARENT_IN_EXIT_TREE})
    {
        SCOPED_TRACE(static_cast<int>(way));
        test::LogCapture log;
        test::TreeHarness harness;
        Node* holder = harness.root()->create_child<Node>("Holder");
        Node* elsewhere = harness.root()->create_child<Node>("Elsewhere");
        auto* leaver = holder->create_child<Leaver>("Leaver");
        leaver->create_child<Node>("Part");
        // The nested removal must hand out nothing. The outer remove_child returns the owning
        // pointer, and a second owner would delete the node twice.
        auto drop = [holder, leaver] {
            EXPECT_EQ(holder->remove_child(leaver), nullptr);
        };
        if (way == Way::REMOVE_IN_TREE_EXITING)
        {
            leaver->tree_exiting.connect(leaver, drop);
        }
        else if (way == Way::REMOVE_IN_NODE_REMOVED)
        {
            // node_removed belongs to the whole tree and Part leaves along with its parent, so the
            // handler has to pick out the leaver.
            harness.tree().node_removed.connect(leaver, [leaver, drop](Node* node) {
                if (node == leaver)
                {
                    drop();
                }
            });
        }
        else
        {
            leaver->elsewhere = elsewhere;
        }

        // The outer removal, which triggers the nested attempt. It has to complete normally
        // although the inner one was refused.
        std::unique_ptr<Node> out = holder->remove_child(leaver);

        ASSERT_EQ(out.get(), leaver);
        // One exit in total: the refused attempt neither restarted the walk nor moved the node to
        // `elsewhere`.
        EXPECT_EQ(leaver->exits, 1);
        EXPECT_EQ(leaver->parent(), nullptr);
        EXPECT_FALSE(leaver->get_child(0)->is_inside_tree());
        EXPECT_EQ(elsewhere->get_child_count(), 0);
        EXPECT_TRUE(log.contains("Node: \"Leaver\""));
    }
}

TEST(NodeTest, AncestorOfANodeMidExitCannotBeRemoved)
{
    // The exit handler deletes an ancestor of the exiting node (discarding what remove_child hands out);
    // before the fix that freed the exiting node under its own exit.
    enum class Way
    {
        SIGNAL_DELETES_PARENT,
        EXIT_TREE_DELETES_PARENT_IN_FREES,
    };
    // Tries to remove its parent from inside its own exit. `armed` stays false in the signal case,
    // so that only one handler makes the attempt per run.
    class DeletesParent : public Node
    {
    public:
        bool armed = false;

    protected:
        void _exit_tree() override
        {
            if (armed)
            {
                Node* p = parent();
                // A non-null result would be a temporary owner that deletes P at the end of the
                // statement, and with it this node, whose _exit_tree is still running.
                EXPECT_EQ(p->parent()->remove_child(p), nullptr);
            }
        }
    };
    for (const Way way : {Way::SIGNAL_DELETES_PARENT, Way::EXIT_TREE_DELETES_PARENT_IN_FREES})
    {
        SCOPED_TRACE(static_cast<int>(way));
        test::LogCapture log;
        test::TreeHarness harness;
        Node* p = harness.root()->create_child<Node>("P");
        auto* x = p->create_child<DeletesParent>("X");
        // A NodeRef turns null when its node is deleted, so survival can be checked without
        // reading a pointer that may dangle.
        const NodeRef p_ref(p);
        const NodeRef x_ref(x);
        if (way == Way::SIGNAL_DELETES_PARENT)
        {
            x->tree_exiting.connect(nullptr, [p] { EXPECT_EQ(p->parent()->remove_child(p), nullptr); });
            std::unique_ptr<Node> out = p->remove_child(x);
            EXPECT_EQ(out.get(), x);
        }
        else
        {
            // Here the exit is started by the frame's deletion pass instead of a direct
            // remove_child, so the same refusal has to hold on that route.
            x->armed = true;
            x->queue_free();
            harness.step_frames(1);
            EXPECT_EQ(x_ref.get(), nullptr);
        }
        // Only the ancestor is protected: X was removed or deleted as requested, while P is alive
        // and still in its place under the root.
        EXPECT_EQ(p_ref.get(), p);
        EXPECT_EQ(p->parent(), harness.root());
        // The message names P and not X, because the refused request was the one for the ancestor.
        EXPECT_TRUE(log.contains("Node: \"P\" verlässt den Baum gerade, remove_child abgelehnt"));
    }
}

TEST(NodeTest, NodeDeletedFromItsOwnEnterOrReadyIsNotTouchedAgain)
{
    // Each handler deletes the node itself or its parent (discarding what remove_child hands out); the walk
    // must not read freed memory afterwards (ASan), and add_child reports the loss with null.
    enum class When
    {
        ENTER,
        READY,
        READY_SIGNAL,
    };
    // Deletes itself or its parent from a selectable lifecycle moment; the READY_SIGNAL case calls
    // drop() from outside through a connection.
    class SelfDeleter : public Node
    {
    public:
        When when = When::ENTER;
        bool delete_parent = false;

        void drop()
        {
            // The victim is worked out before anything is removed. The discarded result is a
            // temporary owner, so the victim dies at the end of the next statement, and in both
            // variants this object dies with it. No member may be used after that.
            Node* victim = delete_parent ? parent() : this;
            (void)victim->parent()->remove_child(victim);
        }

    protected:
        void _enter_tree() override
        {
            if (when == When::ENTER)
            {
                drop();
            }
        }
        void _ready() override
        {
            if (when == When::READY)
            {
                drop();
            }
        }
    };
    // Six runs: three moments, each with the node itself and with its parent as the victim.
    for (const When when : {When::ENTER, When::READY, When::READY_SIGNAL})
    {
        for (const bool delete_parent : {false, true})
        {
            SCOPED_TRACE(std::to_string(static_cast<int>(when)) + (delete_parent ? " parent" : " self"));
            test::TreeHarness harness;
            // Built detached, because the ENTER handler fires inside add_child and needs its
            // settings by then. Child and Sibling give the walk something to visit both below and
            // after the deleted node.
            auto holder = std::make_unique<Node>("Holder");
            auto* deleter = holder->create_child<SelfDeleter>("Deleter");
            deleter->create_child<Node>("Child");
            holder->create_child<Node>("Sibling");
            deleter->when = when;
            deleter->delete_parent = delete_parent;
            if (when == When::READY_SIGNAL)
            {
                deleter->ready.connect(deleter, [deleter] { deleter->drop(); });
            }
            const NodeRef holder_ref(holder.get());
            Node* added = harness.root()->add_child(std::move(holder));
            // With delete_parent the victim is Holder, the very node being added, so add_child has
            // nothing left to return. Otherwise only Deleter and its child go, and Holder comes
            // back as usual.
            EXPECT_EQ(added == nullptr, delete_parent);
            EXPECT_EQ(holder_ref.get() == nullptr, delete_parent);
            // Lets a frame run after the deletion, so that a pointer to a deleted node still kept
            // by the tree would be used while the test is watching.
            harness.step_frames(1);
        }
    }
}

// A move inside one tree shows up as an exit and an enter, yet it has to be distinguishable from a
// deletion.
TEST(NodeTest, ReparentKeepsIdentityAndIsNotReportedAsFreed)
{
    std::vector<std::string> trace;
    test::TreeHarness harness;
    Node* left = harness.root()->create_child<Node>("Left");
    Node* right = harness.root()->create_child<Node>("Right");
    auto* weapon = left->create_child<TracingNode>("Weapon", &trace);
    auto* sight = weapon->create_child<TracingNode>("Sight", &trace);
    const ObjectId id = weapon->object_id();
    NodeRef ref(weapon);
    // Drops the enter and ready entries from building the subtree, so the trace below holds the
    // move alone.
    trace.clear();

    ASSERT_TRUE(weapon->reparent(right));
    // Lets the end-of-frame deletions run twice; a node wrongly marked for deletion by the move
    // would be gone by the checks below.
    harness.step_frames(2);

    EXPECT_EQ(ref.get(), weapon);
    EXPECT_EQ(weapon->object_id(), id);
    EXPECT_EQ(weapon->parent(), right);
    EXPECT_EQ(harness.root()->get_node("Right/Weapon/Sight"), sight);
    EXPECT_EQ(left->find_child("Weapon"), nullptr);
    // Exit runs children first, enter runs parent first. Ready is not repeated, nothing is
    // predeleted, and the moved notification reaches only Weapon, the node that was asked to move,
    // not Sight below it.
    EXPECT_EQ(trace, (std::vector<std::string>{"Sight:exit", "Weapon:exit", "Weapon:enter", "Sight:enter",
                                               "Weapon:moved"}));
    EXPECT_EQ(weapon->exit_flags, (std::vector<std::string>{"moving,-"}));
    // The moving flag covers the whole subtree, so a child can also tell a move from a real
    // departure.
    EXPECT_EQ(sight->exit_flags, (std::vector<std::string>{"moving,-"}));
    EXPECT_FALSE(weapon->is_moving());

    test::LogCapture log;
    // Moving a node below its own descendant would close a cycle cut off from the root, and null
    // is no target. Both are refused and the node stays where it was.
    EXPECT_FALSE(weapon->reparent(sight));
    EXPECT_FALSE(weapon->reparent(nullptr));
    EXPECT_EQ(weapon->parent(), right);
}

TEST(NodeTest, ParentingNotificationsBracketTheMoveWithTheParentStillSet)
{
    class ParentWatcher : public Node
    {
    public:
        std::vector<std::string> seen;
        Node* steal_to = nullptr;  ///< moves itself here from inside its unparenting notification

    protected:
        void _enter_tree() override { seen.push_back("enter"); }
        void _exit_tree() override { seen.push_back("exit"); }
        void _notification(int what) override
        {
            if (what == NOTIFICATION_UNPARENTING)
            {
                // Reads parent() without a null check: the old parent must still be set at this
                // point, and in the parented branch the new one already.
                seen.push_back("unparenting:" + parent()->name() + (is_moving() ? ":moving" : ""));
                // Cleared before use, because the remove_child below sends the unparenting
                // notification again and would otherwise come back into this branch.
                if (Node* to = std::exchange(steal_to, nullptr); to != nullptr)
                {
                    // Releasing keeps the returned owner from deleting this node in the middle of
                    // its own notification. Until add_child adopts the raw pointer on the next
                    // line, nothing owns the node.
                    parent()->remove_child(this).release();  // the new owner takes it below
                    to->add_child(std::unique_ptr<Node>(this));
                }
            }
            else if (what == NOTIFICATION_PARENTED)
            {
                seen.push_back("parented:" + parent()->name());
            }
        }
    };
    for (const bool in_tree : {false, true})
    {
        SCOPED_TRACE(in_tree ? "in a tree" : "detached");
        test::TreeHarness harness;
        auto holder = std::make_unique<Node>("Holder");
        Node* a = holder->create_child<Node>("A");
        Node* b = holder->create_child<Node>("B");
        Node* c = holder->create_child<Node>("C");
        auto* watcher = a->create_child<ParentWatcher>("W");
        if (in_tree)
        {
            harness.root()->add_child(std::move(holder));
        }
        // Drops what was recorded while the node was created and, in the tree run, entered.
        watcher->seen.clear();
        ASSERT_TRUE(watcher->reparent(b));
        // Exit comes before unparenting and enter after parented, so a parent is set during all
        // four calls. A detached node has no tree to leave or enter and gets only the inner pair.
        const std::vector<std::string> moved_in_tree{"exit", "unparenting:A:moving", "parented:B", "enter"};
        const std::vector<std::string> moved_detached{"unparenting:A:moving", "parented:B"};
        EXPECT_EQ(watcher->seen, in_tree ? moved_in_tree : moved_detached);

        // A handler that moves the node elsewhere wins; remove_child then hands out nothing.
        watcher->seen.clear();
        watcher->steal_to = c;
        test::LogCapture log;
        // The handler gives the node to C while B is still removing it. Returning an owner as well
        // would leave two owners for one node.
        EXPECT_EQ(b->remove_child(watcher), nullptr);
        EXPECT_EQ(watcher->parent(), c);
        if (!in_tree)
        {
            // In the detached run the test still owns the holder and everything below it; in the
            // other run ownership went to the root and this pointer is already empty.
            holder.reset();
        }
    }
}

// The points of a reparent at which user code can run and delete something.
enum class MoveHook
{
    UNPARENTING,         ///< the moved node's NOTIFICATION_UNPARENTING
    PARENTED,            ///< its NOTIFICATION_PARENTED under the new parent
    ENTER_TREE,          ///< its `_enter_tree`
    ENTER_NOTIFICATION,  ///< its NOTIFICATION_ENTER_TREE
    TREE_ENTERED,        ///< its `tree_entered`
    NODE_ADDED,          ///< the tree's `node_added` for it
    CHILD_ENTER,         ///< the `_enter_tree` of a child that moves with it
};
// Which node the handler deletes; its whole subtree goes with it.
enum class MoveVictim
{
    MOVED,
    OLD_PARENT,
    NEW_PARENT,
    SCENE,  ///< the node holding both parents
};
struct MoveFreeCase
{
    const char* name;
    MoveHook hook;
    MoveVictim victim;
    bool survives;  ///< the moved node is still there after the move
};

void PrintTo(const MoveFreeCase& c, std::ostream* os)
{
    *os << c.name;
}

/// Runs its handler once, at its hook, during a move.
class MoveHookNode : public Node
{
public:
    MoveHook hook = MoveHook::ENTER_TREE;
    std::function<void()> handler;

    void fire(MoveHook at)
    {
        // Outside a move the same calls pass through without effect, and an empty handler means
        // that it has already run or was never set.
        if (at == hook && is_moving() && handler)
        {
            // Off the node first: the handler may delete it.
            const std::function<void()> run = std::exchange(handler, nullptr);
            // The node may be deleted when this returns, so nothing after it may touch a member.
            run();
        }
    }

protected:
    void _enter_tree() override { fire(MoveHook::ENTER_TREE); }
    void _notification(int what) override
    {
        if (what == NOTIFICATION_UNPARENTING)
        {
            fire(MoveHook::UNPARENTING);
        }
        else if (what == NOTIFICATION_PARENTED)
        {
            fire(MoveHook::PARENTED);
        }
        else if (what == NOTIFICATION_ENTER_TREE)
        {
            fire(MoveHook::ENTER_NOTIFICATION);
        }
    }
};

class ReparentFreesTest : public ::testing::TestWithParam<MoveFreeCase>
{
};

TEST_P(ReparentFreesTest, AHandlerOfTheMoveMayFreeTheMovedNodeOrItsParents)
{
    // A handler that frees the moved node, a parent or the whole scene (discarding what remove_child hands
    // out): the move must not touch the freed nodes afterwards (ASan) and reports a lost node with false.
    const MoveFreeCase& c = GetParam();
    test::TreeHarness harness;
    Node* scene = harness.root()->create_child<Node>("Scene");
    Node* from = scene->create_child<Node>("From");
    Node* to = scene->create_child<Node>("To");
    auto* moved = from->create_child<MoveHookNode>("Moved");
    auto* child = moved->create_child<MoveHookNode>("Child");
    // For CHILD_ENTER the handler sits on the child, which moves along with its parent and can
    // delete it from below.
    MoveHookNode* hooked = c.hook == MoveHook::CHILD_ENTER ? child : moved;
    Node* victim = c.victim == MoveVictim::MOVED        ? static_cast<Node*>(moved)
                   : c.victim == MoveVictim::OLD_PARENT ? from
                   : c.victim == MoveVictim::NEW_PARENT ? to
                                                        : scene;
    const NodeRef victim_ref(victim);
    const NodeRef moved_ref(moved);
    // Checks its reference first, so a second call does nothing instead of reading a deleted
    // victim. The owner returned by remove_child goes out of scope at once, which carries out the
    // deletion.
    const auto frees = [victim, victim_ref] {
        if (victim_ref)
        {
            std::unique_ptr<Node> gone = victim->parent()->remove_child(victim);
        }
    };
    // MoveHookNode never fires CHILD_ENTER itself; for the child it is simply its own ENTER_TREE.
    hooked->hook = c.hook == MoveHook::CHILD_ENTER ? MoveHook::ENTER_TREE : c.hook;
    if (c.hook == MoveHook::TREE_ENTERED)
    {
        // The two signal hooks are connected directly instead of going through fire(), so they
        // repeat its is_moving() check.
        moved->tree_entered.connect(nullptr, [moved, frees] {
            if (moved->is_moving())
            {
                frees();
            }
        });
    }
    else if (c.hook == MoveHook::NODE_ADDED)
    {
        harness.tree().node_added.connect(nullptr, [moved_ref, frees](Node* node) {
            // The tree reports every added node, so the child must be filtered out. Comparing
            // through the reference also holds once the moved node is gone, when it yields null.
            if (node == moved_ref.get() && node->is_moving())
            {
                frees();
            }
        });
    }
    else
    {
        hooked->handler = frees;
    }

    const bool moved_ok = moved->reparent(to);

    // Guards the test itself: with a hook that never fired, the move would simply succeed and
    // prove nothing.
    EXPECT_FALSE(victim_ref) << "the handler never ran";
    EXPECT_EQ(moved_ok, c.survives);
    EXPECT_EQ(static_cast<bool>(moved_ref), c.survives);
    // `moved` and `child` are raw pointers and may be read only if the moved node is still alive.
    if (c.survives)
    {
        EXPECT_EQ(moved->parent(), to);
        EXPECT_FALSE(moved->is_moving());
        EXPECT_FALSE(child->is_moving());
    }
    harness.step_frames(1);
}

// What survives depends on where the node hangs when the handler runs. At UNPARENTING it is still
// below From, so deleting the old parent takes it along. At ENTER_TREE it already hangs below To,
// so deleting From leaves it alone: the one case here with `survives` true.
INSTANTIATE_TEST_SUITE_P(
    Moves, ReparentFreesTest,
    ::testing::Values(
        MoveFreeCase{"UnparentingFreesTheMovedNode", MoveHook::UNPARENTING, MoveVictim::MOVED, false},
        MoveFreeCase{"UnparentingFreesTheOldParent", MoveHook::UNPARENTING, MoveVictim::OLD_PARENT, false},
        MoveFreeCase{"UnparentingFreesTheScene", MoveHook::UNPARENTING, MoveVictim::SCENE, false},
        MoveFreeCase{"ParentedFreesTheMovedNode", MoveHook::PARENTED, MoveVictim::MOVED, false},
        MoveFreeCase{"ParentedFreesTheNewParent", MoveHook::PARENTED, MoveVictim::NEW_PARENT, false},
        MoveFreeCase{"EnterFreesTheMovedNode", MoveHook::ENTER_TREE, MoveVictim::MOVED, false},
        MoveFreeCase{"EnterFreesTheNewParent", MoveHook::ENTER_TREE, MoveVictim::NEW_PARENT, false},
        MoveFreeCase{"EnterFreesTheOldParent", MoveHook::ENTER_TREE, MoveVictim::OLD_PARENT, true},
        MoveFreeCase{"EnterNotificationFreesTheMovedNode", MoveHook::ENTER_NOTIFICATION, MoveVictim::MOVED,
                     false},
        MoveFreeCase{"TreeEnteredFreesTheMovedNode", MoveHook::TREE_ENTERED, MoveVictim::MOVED, false},
        MoveFreeCase{"TreeEnteredFreesTheScene", MoveHook::TREE_ENTERED, MoveVictim::SCENE, false},
        MoveFreeCase{"NodeAddedFreesTheNewParent", MoveHook::NODE_ADDED, MoveVictim::NEW_PARENT, false},
        MoveFreeCase{"ChildEnterFreesTheMovedNode", MoveHook::CHILD_ENTER, MoveVictim::MOVED, false},
        MoveFreeCase{"ChildEnterFreesTheNewParent", MoveHook::CHILD_ENTER, MoveVictim::NEW_PARENT, false}),
    [](const ::testing::TestParamInfo<MoveFreeCase>& info) { return std::string(info.param.name); });

TEST(NodeTest, QueueFreeDeletesTheSubtreeAtTheEndOfTheFrame)
{
    std::vector<std::string> trace;
    test::TreeHarness harness;
    auto* enemy = harness.root()->create_child<TracingNode>("Enemy", &trace);
    auto* gun = enemy->create_child<TracingNode>("Gun", &trace);
    NodeRef enemy_ref(enemy);
    NodeRef gun_ref(gun);
    trace.clear();

    enemy->queue_free();
    // A second request must not lead to a second deletion; the trace below would show repeated
    // entries.
    enemy->queue_free();
    EXPECT_TRUE(enemy->is_queued_for_deletion());
    EXPECT_EQ(harness.root()->find_child("Enemy"), enemy);  // still there until the frees

    harness.step_frames(1);

    EXPECT_EQ(enemy_ref.get(), nullptr);
    EXPECT_EQ(gun_ref.get(), nullptr);
    EXPECT_FALSE(enemy_ref);
    EXPECT_EQ(harness.root()->find_child("Enemy"), nullptr);
    // The whole subtree leaves the tree before the first node is deleted, and both phases run
    // children first. Exit handlers can therefore still reach every node of the subtree.
    EXPECT_EQ(trace,
              (std::vector<std::string>{"Gun:exit", "Enemy:exit", "Gun:predelete", "Enemy:predelete"}));
}

TEST(NodeTest, ExitOfAFreedSubtreeSeesTheDeletionMark)
{
    std::vector<std::string> trace;
    test::TreeHarness harness;
    auto* enemy = harness.root()->create_child<TracingNode>("Enemy", &trace);
    auto* gun = enemy->create_child<TracingNode>("Gun", &trace);
    std::string gun_flags;
    // Only Enemy is queued, so Gun can see the mark only if it reaches the descendants before the
    // exit starts. The string begins empty, so "queued" also proves that the handler ran.
    gun->tree_exiting.connect(gun, [&] { gun_flags = gun->is_queued_for_deletion() ? "queued" : "-"; });

    enemy->queue_free();
    harness.step_frames(1);

    EXPECT_EQ(gun_flags, "queued");
}

TEST(NodeTest, NodeFreedOutsideTheTreeIsDeletedByTheTree)
{
    test::TreeHarness harness;
    Node* holder = harness.root()->create_child<Node>("Holder");
    // Ownership passes to `detached`, but the raw `holder` stays valid and is used below to add a
    // child and to remove the node again.
    std::unique_ptr<Node> detached = harness.root()->remove_child(holder);
    Node* child = detached->create_child<Node>("Child");
    NodeRef child_ref(child);
    Node* inner = holder->create_child<Node>("Inner");
    NodeRef inner_ref(inner);

    // A node that never was in a tree keeps the mark and goes once it enters one.
    child->queue_free();
    harness.step_frames(1);
    // No tree knows the queued child yet, so a frame passes without deleting it; entering the tree
    // with its parent is what makes the mark count.
    EXPECT_NE(child_ref.get(), nullptr);
    harness.root()->add_child(std::move(detached));
    harness.step_frames(1);
    EXPECT_EQ(child_ref.get(), nullptr);
    EXPECT_NE(inner_ref.get(), nullptr);

    // A node taken out of the tree with its parent goes in the frees of the tree it was last in.
    detached = harness.root()->remove_child(holder);
    // Unlike the child above, Inner has been in this tree by now, so its deletion is carried out
    // although it is detached again.
    inner->queue_free();
    harness.step_frames(1);
    EXPECT_EQ(inner_ref.get(), nullptr);
    // Both children are gone by now, one from each half of the test, while the holder itself was
    // never queued.
    EXPECT_EQ(detached->get_child_count(), 0);
}

TEST(NodeTest, GroupsListMembersInTreeOrder)
{
    test::TreeHarness harness;
    Node* a = harness.root()->create_child<Node>("A");
    Node* b = harness.root()->create_child<Node>("B");
    Node* a1 = a->create_child<Node>("A1");
    Node* outside_member = b->create_child<Node>("B1");
    b->add_to_group("enemies");
    a1->add_to_group("enemies");
    outside_member->add_to_group("enemies");
    a->add_to_group("enemies");
    // Joining twice counts once: a appears a single time in the lists below.
    a->add_to_group("enemies");
    a->add_to_group("targets");

    SceneTree& tree = harness.tree();
    // The order is that of the tree, parent before children and siblings by index, not that of
    // joining: b joined first but comes third.
    EXPECT_EQ(tree.get_nodes_in_group("enemies"), (std::vector<Node*>{a, a1, b, outside_member}));
    EXPECT_EQ(tree.first_node_in_group("enemies"), a);
    EXPECT_EQ(a->groups(), (std::vector<std::string>{"enemies", "targets"}));

    // Moving b to the front carries B1 with it, so the group order changes although no membership
    // did.
    harness.root()->move_child(b, 0);
    EXPECT_EQ(tree.get_nodes_in_group("enemies"), (std::vector<Node*>{b, outside_member, a, a1}));
    EXPECT_EQ(tree.first_node_in_group("enemies"), b);  // in the new tree order

    a1->remove_from_group("enemies");
    std::unique_ptr<Node> out = b->remove_child(outside_member);
    EXPECT_EQ(tree.get_nodes_in_group("enemies"), (std::vector<Node*>{b, a}));
    EXPECT_TRUE(out->is_in_group("enemies"));  // membership travels with the node
    b->add_child(std::move(out));
    // Coming back into the tree is enough to be listed again; no new add_to_group call is needed.
    EXPECT_EQ(tree.get_nodes_in_group("enemies"), (std::vector<Node*>{b, outside_member, a}));
    EXPECT_TRUE(tree.get_nodes_in_group("nobody").empty());
    EXPECT_EQ(tree.first_node_in_group("nobody"), nullptr);

    std::vector<Node*> called;
    // The group holds b, B1 and a at this point. The callback for b removes B1 before its turn, so
    // the call goes on directly with a.
    tree.call_group("enemies", [&](Node* n) {
        called.push_back(n);
        if (n == b)
        {
            outside_member->remove_from_group("enemies");  // skipped when its turn comes
        }
    });
    EXPECT_EQ(called, (std::vector<Node*>{b, a}));
}

TEST(NodeTest, MetadataKeepsTypedValuesInKeyOrder)
{
    Node node("Target");
    EXPECT_FALSE(node.has_meta("hp"));
    EXPECT_EQ(node.get_meta("hp", 5), Variant(5));

    node.set_meta("hp", 30);
    node.set_meta("speed", 30.0);
    node.set_meta("team", "rot");
    // Overwriting replaces the value in place: "hp" is set last but stays a single key at the
    // front of the list.
    node.set_meta("hp", 29);

    EXPECT_EQ(node.get_meta("hp"), Variant(29));
    EXPECT_EQ(node.get_meta("speed").type(), Variant::Type::FLOAT);
    // Variants compare by type as well as by number, so the float 30.0 is not equal to the integer
    // 30.
    EXPECT_NE(node.get_meta("speed"), Variant(30));
    EXPECT_EQ(node.get_meta_keys(), (std::vector<std::string>{"hp", "speed", "team"}));
    node.remove_meta("speed");
    EXPECT_FALSE(node.has_meta("speed"));
    EXPECT_EQ(node.get_meta_keys(), (std::vector<std::string>{"hp", "team"}));
}

TEST(NodeTest, ChildAccessByIndexAndMove)
{
    Node parent("P");
    Node* a = parent.create_child<Node>("A");
    Node* b = parent.create_child<Node>("B");
    Node* c = parent.create_child<Node>("C");
    // Negative indices count from the end, so -1 is the last of the three children; 3 is one past
    // the end and gives null rather than a failure.
    EXPECT_EQ(parent.get_child(-1), c);
    EXPECT_EQ(parent.get_child(3), nullptr);
    // The order becomes C, A, B, which puts A at index 1. Moving C to -1 afterwards restores A, B,
    // C, with B at 1 and C at 2.
    parent.move_child(c, 0);
    EXPECT_EQ(parent.get_child(0), c);
    EXPECT_EQ(a->get_index(), 1);
    parent.move_child(c, -1);
    EXPECT_EQ(parent.get_child(2), c);
    EXPECT_EQ(b->get_index(), 1);
    EXPECT_EQ(parent.find_descendant("C"), c);
}

TEST(NodeTest, DestroyingATreeDeletesEveryObject)
{
    // Taken before the harness exists and compared as a difference, so objects alive elsewhere in
    // the test program do not matter.
    const size_t before = live_object_count();
    {
        test::TreeHarness harness;
        Node* a = harness.root()->create_child<Node>("A");
        for (int i = 0; i < 10; ++i)
        {
            a->create_child<Node>("Child");
        }
        // Sends one of the ten children through the deferred deletion, so the final count covers
        // that route as well as the teardown of the remaining nodes.
        a->get_child(3)->queue_free();
        harness.step_frames(1);
        EXPECT_EQ(a->get_child_count(), 9);
    }
    // Only meaningful after the inner scope has closed, since that is what destroys the harness
    // with its tree.
    EXPECT_EQ(live_object_count(), before);
}

}  // namespace
}  // namespace engine
