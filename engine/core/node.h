// Node: the owned tree of named objects with paths, groups, metadata, notifications and processing.
#pragma once

#include "engine/core/object.h"
#include "engine/core/signal.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace engine {

class SceneTree;
class Variant;

/// A named element of the scene tree. A parent owns its children; the parent pointer is non-owning.
///
/// Names: sibling names are unique. A clashing name gets a numeric suffix: "Enemy" becomes "Enemy2", then
/// "Enemy3", ...; a name that already ends in digits counts on from them ("Wave7" becomes "Wave8"), leading
/// zeros of that number are not kept. Taken names are skipped, and a parent remembers the last number it gave
/// each base name, so numbers of removed siblings are not handed out again. An empty name becomes "Node".
/// The characters '/', ':', '@' and '.' cannot appear in a name (they have a meaning in paths); each is
/// replaced by '_' with a warning.
///
/// Lifecycle, when a subtree enters a tree: enter (`_enter_tree`, NOTIFICATION_ENTER_TREE, `tree_entered`,
/// the tree's `node_added`) runs parent first, top-down; then ready (`_ready`, NOTIFICATION_READY, `ready`)
/// runs children first, bottom-up, once per node unless `request_ready()` asked for another. When it leaves:
/// exit (`tree_exiting`, `_exit_tree`, NOTIFICATION_EXIT_TREE, the tree's `node_removed`) runs children
/// first (the last child first), bottom-up.
/// `reparent()` keeps the same object: exit and enter still run (so subsystems re-register), ready does not,
/// and NOTIFICATION_MOVED follows; during those exit/enter calls `is_moving()` is true for the whole moved
/// subtree. A node leaving because it (or an ancestor) is freed has `is_queued_for_deletion()` true in its
/// exit calls, so "moved" and "freed" stay distinct.
///
/// Processing is off by default: a node that wants `_process` / `_physics_process` calls `set_process(true)`
/// / `set_physics_process(true)` (usually in its constructor or `_ready`). Idle nodes then cost nothing per
/// frame. Processing runs in tree order (parent before children, children in order); a node added or enabled
/// during a stage takes part from the next stage on.
class Node : public Object
{
public:
    static constexpr int NOTIFICATION_ENTER_TREE = 10;
    static constexpr int NOTIFICATION_EXIT_TREE = 11;
    static constexpr int NOTIFICATION_READY = 13;
    /// Sent after reparent() has put the node under its new parent (after the enter calls).
    static constexpr int NOTIFICATION_MOVED = 14;
    /// Sent after the node's name changed (also emitted as `renamed`).
    static constexpr int NOTIFICATION_RENAMED = 15;
    /// Sent right before a freed node is deleted (it is already out of the tree).
    static constexpr int NOTIFICATION_PREDELETE = 16;
    /// Sent to a node right before it is detached from its parent (remove_child, reparent), after its exit
    /// calls when it was in a tree; parent() is still set. Sent to the detached node only, not its subtree.
    static constexpr int NOTIFICATION_UNPARENTING = 18;
    /// Sent to a node right after it got a parent (add_child, reparent), before its enter calls. Sent to the
    /// added node only, not its subtree.
    static constexpr int NOTIFICATION_PARENTED = 19;

    Node();
    explicit Node(std::string_view name);
    ~Node() override;

    Signal<> tree_entered;
    Signal<> tree_exiting;
    Signal<> ready;
    Signal<> renamed;

    // --- Name and hierarchy ---

    [[nodiscard]] const std::string& name() const { return _name; }
    /// Sets the name, sanitised and made unique among the siblings (see the class comment).
    void set_name(std::string_view name);

    [[nodiscard]] Node* parent() const { return _parent; }
    [[nodiscard]] const std::vector<std::unique_ptr<Node>>& children() const { return _children; }
    [[nodiscard]] int get_child_count() const { return static_cast<int>(_children.size()); }
    /// The child at `index`; negative counts from the end (-1 is the last). Null when out of range.
    [[nodiscard]] Node* get_child(int index) const;
    /// Position among the siblings, or -1 without a parent.
    [[nodiscard]] int get_index() const;

    /// Adds `child` as the last child (its name may get a suffix) and, when this node is in a tree, runs its
    /// enter and ready. Returns the child, or null when a handler of its parenting, enter or ready deleted it
    /// (or this node with it).
    /// The child must not have a parent.
    Node* add_child(std::unique_ptr<Node> child);
    /// Creates a T from `args`, names it and adds it: `create_child<Timer>("Cooldown")`.
    template <std::derived_from<Node> T, class... CtorArgs>
    T* create_child(std::string_view name, CtorArgs&&... args)
    {
        auto node = std::make_unique<T>(std::forward<CtorArgs>(args)...);
        node->_name = name;
        return static_cast<T*>(add_child(std::move(node)));
    }
    /// Detaches `child` (running its exit when in a tree) and hands over ownership; null when it is not a
    /// child, and null with a warning while the exit of the child or of any node below it runs (up to
    /// `node_removed`): that exit detaches its node when done, and the subtree must outlive it.
    std::unique_ptr<Node> remove_child(Node* child);
    /// Moves a child to position `index` among its siblings (clamped; negative counts from the end).
    void move_child(Node* child, int index);
    /// Moves this node under `new_parent`, keeping its identity (same object, same id). See the class
    /// comment. Fails with a warning when `new_parent` is null, this node or one of its descendants. Also
    /// false when a handler of the move (unparenting, parenting, enter) deleted this node or its new parent
    /// with it: the caller must not touch the node then.
    bool reparent(Node* new_parent);

    /// The direct child with this name, or null (hash lookup).
    [[nodiscard]] Node* find_child(std::string_view name) const;
    template <class T>
    [[nodiscard]] T* find_child(std::string_view name) const
    {
        return dynamic_cast<T*>(find_child(name));
    }
    /// The first descendant with this name in tree order, or null.
    [[nodiscard]] Node* find_descendant(std::string_view name) const;

    /// Resolves a path: relative ("A/B", "..", "../Sibling", ".") from this node, absolute ("/root/Settings")
    /// from the top of the tree this node hangs in. Null when nothing is there.
    [[nodiscard]] Node* get_node(std::string_view path) const;
    template <class T>
    [[nodiscard]] T* get_node(std::string_view path) const
    {
        return dynamic_cast<T*>(get_node(path));
    }
    /// Absolute path from the top ancestor: "/root/Hub/Player" inside a tree.
    [[nodiscard]] std::string get_path() const;
    /// Relative path from this node to `other` ("../Sibling/Child"), or "" when they are in different trees.
    [[nodiscard]] std::string get_path_to(const Node* other) const;
    [[nodiscard]] bool is_ancestor_of(const Node* other) const;

    // --- Groups ---

    /// Adds this node to a group (nothing when already in it). The node's groups keep the order of adding.
    void add_to_group(std::string_view group);
    void remove_from_group(std::string_view group);
    [[nodiscard]] bool is_in_group(std::string_view group) const;
    [[nodiscard]] const std::vector<std::string>& groups() const { return _groups; }

    // --- Metadata ---

    void set_meta(std::string_view key, const Variant& value);
    /// The value under `key`, or `fallback` when absent.
    [[nodiscard]] Variant get_meta(std::string_view key, const Variant& fallback) const;
    [[nodiscard]] Variant get_meta(std::string_view key) const;
    [[nodiscard]] bool has_meta(std::string_view key) const;
    void remove_meta(std::string_view key);
    /// Keys in the order they were first set.
    [[nodiscard]] std::vector<std::string> get_meta_keys() const;

    // --- Tree membership and lifetime ---

    [[nodiscard]] bool is_inside_tree() const { return _tree != nullptr; }
    /// The tree this node is in, or null outside one.
    [[nodiscard]] SceneTree* get_tree() const { return _tree; }
    /// True once `_ready` ran (and no new ready was requested since).
    [[nodiscard]] bool is_node_ready() const { return _ready_done; }
    /// Makes the next entry into a tree run ready again.
    void request_ready() { _ready_done = false; }
    /// True during the exit and enter calls of a reparent().
    [[nodiscard]] bool is_moving() const { return _moving; }

    /// Marks this node (and so its subtree) for deletion by the tree at the end of the frame, after the
    /// deferred calls. Outside a tree the mark stays, and the node is deleted by the frees of the tree it was
    /// last in (when it still has a parent), by the first tree it enters, or by whoever owns it.
    void queue_free();
    [[nodiscard]] bool is_queued_for_deletion() const { return _queued_free; }

    // --- Processing ---

    void set_process(bool enabled);
    [[nodiscard]] bool is_processing() const { return _process_enabled; }
    void set_physics_process(bool enabled);
    [[nodiscard]] bool is_physics_processing() const { return _physics_process_enabled; }

    /// INHERIT follows the parent; DISABLED stops `_process`, `_physics_process` and `Timer` counting in the
    /// whole subtree, whatever the nodes' own switches say. The switches are kept, so a subtree set back to
    /// INHERIT (under an enabled parent) processes as before.
    enum class ProcessMode : uint8_t
    {
        INHERIT = 0,
        DISABLED = 1,
    };
    void set_process_mode(ProcessMode mode);
    [[nodiscard]] ProcessMode process_mode() const { return _process_mode; }
    /// False when this node or an ancestor is DISABLED.
    [[nodiscard]] bool can_process() const;

protected:
    virtual void _enter_tree() {}
    virtual void _exit_tree() {}
    virtual void _ready() {}
    /// Called once per frame with the frame's delta in seconds when processing is on.
    virtual void _process(double delta) { (void)delta; }
    /// Called once per fixed physics step with the step in seconds when physics processing is on.
    virtual void _physics_process(double delta) { (void)delta; }
    /// Receives every NOTIFICATION_* above.
    virtual void _notification(int what) { (void)what; }

private:
    friend class SceneTree;
    friend class Timer;
    struct MetaStore;
    struct StringHash
    {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };

    static void _destroy_meta(MetaStore* store);
    Node* _add_child_at(std::unique_ptr<Node> child, size_t index);
    void _set_subtree_flags(bool moving, bool queued);
    void _notify(int what);
    void _notify_predelete();
    void _propagate_enter(SceneTree* tree);
    void _propagate_ready();
    void _propagate_exit();
    /// True while this node or a node below it runs its exit calls.
    [[nodiscard]] bool _has_exiting_descendant() const;
    /// Calls `visit` for each child present when the walk begins that is still this node's child when its
    /// turn comes, so handlers that reorder, add or remove children neither skip nor repeat a sibling.
    template <class Visit>
    void _for_each_current_child(SceneTree& tree, Visit&& visit);
    /// Exits every child still in `tree`, last child first; rescans when a handler reorders the children.
    void _exit_children(SceneTree* tree);
    void _unique_name_among_siblings();
    [[nodiscard]] MetaStore& _meta_store();

    std::string _name;
    Node* _parent = nullptr;
    std::vector<std::unique_ptr<Node>> _children;
    std::unordered_map<std::string, Node*, StringHash, std::equal_to<>> _child_index;
    /// Next suffix to try per base name; keeps adding many same-named children linear.
    std::unordered_map<std::string, uint64_t, StringHash, std::equal_to<>> _suffix_hint;
    std::vector<std::string> _groups;
    /// Out of line and only when used; the deleter is set by the metadata code (see node_meta.cpp).
    std::unique_ptr<MetaStore, void (*)(MetaStore*)> _meta{nullptr, nullptr};
    SceneTree* _tree = nullptr;
    ObjectId _last_tree = NULL_OBJECT_ID;
    uint64_t _tree_order = 0;  ///< pre-order index, valid while the tree's order version matches
    bool _ready_done = false;
    bool _moving = false;
    bool _exiting = false;  ///< its exit calls (up to node_removed) are running; removal is refused meanwhile
    bool _queued_free = false;
    bool _process_enabled = false;
    bool _physics_process_enabled = false;
    ProcessMode _process_mode = ProcessMode::INHERIT;
    bool _timer_tick = false;  ///< ticked in the timers stage (Timer nodes)
};

}  // namespace engine
