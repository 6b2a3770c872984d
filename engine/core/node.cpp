// Node: ownership, names, paths, groups, lifecycle propagation and freeing.
#include "engine/core/node.h"

#include "engine/core/assert.h"
#include "engine/core/log.h"
#include "engine/core/peer_text.h"
#include "engine/core/scene_tree.h"
#include "engine/core/warning_limiter.h"

#include <algorithm>
#include <charconv>

namespace engine {
namespace {

constexpr std::string_view DEFAULT_NAME = "Node";
/// A numeric suffix longer than this is treated as part of the base name (it would not fit in 64 bits).
constexpr size_t MAX_SUFFIX_DIGITS = 18;

bool is_forbidden_name_char(char c)
{
    return c == '/' || c == ':' || c == '@' || c == '.';
}

std::string sanitize_name(std::string_view name)
{
    std::string clean(name);
    bool replaced = false;
    for (char& c : clean)
    {
        if (is_forbidden_name_char(c))
        {
            c = '_';
            replaced = true;
        }
    }
    if (replaced)
    {
        // Names may come from peers (a zone id, say), and a peer may send thousands: one line per interval,
        // the name filtered and cut.
        WarningLimiter::warn_shared_with("Node|name_chars", [name] {
            return "Node: Unerlaubte Zeichen im Namen \"" + printable_peer_text(name) +
                   "\" durch '_' ersetzt";
        });
    }
    if (clean.empty())
    {
        clean = DEFAULT_NAME;
    }
    return clean;
}

}  // namespace

Node::Node() = default;

Node::Node(std::string_view name)
    : _name(sanitize_name(name))
{
}

Node::~Node()
{
    VT_ASSERT(_parent == nullptr, "Node: deleted while still owned by a parent");
    if (_tree != nullptr)
    {
        // Only a teardown gone wrong gets here; keep the tree's group lists free of dangling members.
        VT_ASSERT(false, "Node: deleted while inside a tree");
        for (const std::string& group : _groups)
        {
            _tree->_group_remove(this, group);
        }
        _tree->_structure_changed();
    }
    while (!_children.empty())
    {
        std::unique_ptr<Node> child = std::move(_children.back());
        _children.pop_back();
        child->_parent = nullptr;
    }
}

// --- Name and hierarchy ---

void Node::set_name(std::string_view name)
{
    std::string clean = sanitize_name(name);
    if (clean == _name)
    {
        return;
    }
    if (_parent != nullptr)
    {
        _parent->_child_index.erase(_name);
        _name = std::move(clean);
        _unique_name_among_siblings();
        _parent->_child_index.emplace(_name, this);
    }
    else
    {
        _name = std::move(clean);
    }
    _notify(NOTIFICATION_RENAMED);
    renamed.emit();
}

void Node::_unique_name_among_siblings()
{
    _name = sanitize_name(_name);
    const auto& index = _parent->_child_index;
    if (!index.contains(_name))
    {
        return;
    }
    size_t digits_start = _name.size();
    while (digits_start > 0 && _name[digits_start - 1] >= '0' && _name[digits_start - 1] <= '9')
    {
        --digits_start;
    }
    std::string base = _name;
    uint64_t number = 2;
    const size_t digit_count = _name.size() - digits_start;
    if (digit_count > 0 && digit_count <= MAX_SUFFIX_DIGITS)
    {
        base = _name.substr(0, digits_start);
        uint64_t own = 0;
        std::from_chars(_name.data() + digits_start, _name.data() + _name.size(), own);
        number = own + 1;
    }
    auto hint = _parent->_suffix_hint.find(std::string_view(base));
    if (hint != _parent->_suffix_hint.end())
    {
        number = std::max(number, hint->second);
    }
    std::string candidate;
    do
    {
        candidate = base + std::to_string(number);
        ++number;
    } while (index.contains(candidate));
    _parent->_suffix_hint[base] = number;
    _name = std::move(candidate);
}

Node* Node::get_child(int index) const
{
    const int count = get_child_count();
    if (index < 0)
    {
        index += count;
    }
    if (index < 0 || index >= count)
    {
        return nullptr;
    }
    return _children[static_cast<size_t>(index)].get();
}

int Node::get_index() const
{
    if (_parent == nullptr)
    {
        return -1;
    }
    const auto& siblings = _parent->_children;
    for (size_t i = 0; i < siblings.size(); ++i)
    {
        if (siblings[i].get() == this)
        {
            return static_cast<int>(i);
        }
    }
    return -1;
}

Node* Node::add_child(std::unique_ptr<Node> child)
{
    return _add_child_at(std::move(child), _children.size());
}

Node* Node::_add_child_at(std::unique_ptr<Node> child, size_t index)
{
    VT_ASSERT(child != nullptr, "Node: add_child(nullptr)");
    if (child == nullptr)
    {
        return nullptr;
    }
    VT_ASSERT(child->_parent == nullptr, "Node: add_child of a node that has a parent");
    if (child->_parent != nullptr)
    {
        // The unique_ptr cannot own what a parent owns; give it back untouched rather than double-free.
        (void)child.release();
        return nullptr;
    }
    if (child.get() == this || child->is_ancestor_of(this))
    {
        VT_ASSERT(false, "Node: add_child would make a cycle");
        (void)child.release();
        return nullptr;
    }
    Node* raw = child.get();
    raw->_parent = this;
    raw->_unique_name_among_siblings();
    _child_index.emplace(raw->_name, raw);
    index = std::min(index, _children.size());
    _children.insert(_children.begin() + static_cast<std::ptrdiff_t>(index), std::move(child));
    if (_tree != nullptr)
    {
        _tree->_structure_changed();
    }
    // Every call out from here on may delete the child or this node; look them up again by id after each.
    const ObjectId raw_id = raw->object_id();
    const ObjectId self_id = object_id();
    raw->_notify(NOTIFICATION_PARENTED);
    if (object_from_id(raw_id) == nullptr)
    {
        return nullptr;
    }
    if (object_from_id(self_id) == nullptr)
    {
        return raw;  // the handler moved the child elsewhere before it freed this node
    }
    if (_tree != nullptr && raw->_parent == this)
    {
        SceneTree* tree = _tree;
        raw->_propagate_enter(tree);
        if (object_from_id(raw_id) == nullptr)
        {
            return nullptr;
        }
        if (raw->_tree == tree)
        {
            raw->_propagate_ready();
            if (object_from_id(raw_id) == nullptr)
            {
                return nullptr;
            }
        }
    }
    return raw;
}

std::unique_ptr<Node> Node::remove_child(Node* child)
{
    if (child == nullptr || child->_parent != this)
    {
        log_warning("Node: remove_child mit einem Knoten, der kein Kind ist");
        return nullptr;
    }
    if (child->_exiting || child->_has_exiting_descendant())
    {
        // An exit is running further up the stack inside this subtree and detaches its node when done;
        // running exit again here would recurse, and handing the subtree out could delete it under that exit.
        log_warning("Node: \"" + child->_name + "\" verlässt den Baum gerade, remove_child abgelehnt");
        return nullptr;
    }
    if (child->_tree != nullptr)
    {
        child->_propagate_exit();
        if (child->_parent != this)
        {
            return nullptr;  // an exit handler moved it away already
        }
    }
    // The child is out of the tree now: a handler may delete it or this node.
    const ObjectId child_id = child->object_id();
    const ObjectId self_id = object_id();
    child->_notify(NOTIFICATION_UNPARENTING);
    if (object_from_id(self_id) == nullptr || object_from_id(child_id) == nullptr || child->_parent != this)
    {
        return nullptr;  // the handler moved it away or deleted it already
    }
    auto it = std::find_if(_children.begin(), _children.end(),
                           [child](const std::unique_ptr<Node>& c) { return c.get() == child; });
    VT_ASSERT(it != _children.end(), "Node: child missing from its parent's list");
    std::unique_ptr<Node> owned = std::move(*it);
    _children.erase(it);
    _child_index.erase(child->_name);
    child->_parent = nullptr;
    if (_tree != nullptr)
    {
        _tree->_structure_changed();
    }
    return owned;
}

void Node::move_child(Node* child, int index)
{
    const int from = child != nullptr && child->_parent == this ? child->get_index() : -1;
    if (from < 0)
    {
        log_warning("Node: move_child mit einem Knoten, der kein Kind ist");
        return;
    }
    const int count = get_child_count();
    if (index < 0)
    {
        index += count;
    }
    index = std::clamp(index, 0, count - 1);
    if (index == from)
    {
        return;
    }
    auto first = _children.begin();
    if (index < from)
    {
        std::rotate(first + index, first + from, first + from + 1);
    }
    else
    {
        std::rotate(first + from, first + from + 1, first + index + 1);
    }
    if (_tree != nullptr)
    {
        _tree->_structure_changed();
    }
}

bool Node::reparent(Node* new_parent)
{
    if (new_parent == nullptr || new_parent == this || is_ancestor_of(new_parent))
    {
        log_warning("Node: Ungültiges Ziel für reparent von \"" + _name + "\"");
        return false;
    }
    if (_parent == nullptr)
    {
        log_warning("Node: reparent von \"" + _name + "\" ohne Elternknoten");
        return false;
    }
    if (new_parent == _parent)
    {
        return true;
    }
    NodeRef target(new_parent);
    // The unparenting and enter calls may delete this node (directly or with its new parent).
    const NodeRef alive(this);
    _set_subtree_flags(true, false);
    std::unique_ptr<Node> self = _parent->remove_child(this);
    if (self == nullptr)
    {
        if (alive)
        {
            _set_subtree_flags(false, false);
        }
        return false;
    }
    Node* parent_now = target.get();
    VT_ASSERT(parent_now != nullptr, "Node: reparent target deleted during the exit of the moved node");
    if (parent_now == nullptr)
    {
        return false;  // nothing can own it any more; it is deleted here
    }
    (void)parent_now->add_child(std::move(self));
    if (!alive)
    {
        return false;  // deleted by a handler of its parenting or enter (or with its new parent)
    }
    _set_subtree_flags(false, false);
    _notify(NOTIFICATION_MOVED);
    return true;
}

void Node::_set_subtree_flags(bool moving, bool queued)
{
    _moving = moving;
    if (queued)
    {
        _queued_free = true;
    }
    for (const auto& child : _children)
    {
        child->_set_subtree_flags(moving, queued);
    }
}

Node* Node::find_child(std::string_view name) const
{
    auto it = _child_index.find(name);
    return it != _child_index.end() ? it->second : nullptr;
}

Node* Node::find_descendant(std::string_view name) const
{
    for (const auto& child : _children)
    {
        if (child->_name == name)
        {
            return child.get();
        }
        if (Node* found = child->find_descendant(name))
        {
            return found;
        }
    }
    return nullptr;
}

Node* Node::get_node(std::string_view path) const
{
    if (path.empty())
    {
        return nullptr;
    }
    const Node* current = this;
    if (path.front() == '/')
    {
        while (current->_parent != nullptr)
        {
            current = current->_parent;
        }
        path.remove_prefix(1);
        const size_t slash = path.find('/');
        const std::string_view top = path.substr(0, slash);
        if (top != current->_name)
        {
            return nullptr;
        }
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    }
    while (!path.empty())
    {
        const size_t slash = path.find('/');
        const std::string_view part = path.substr(0, slash);
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
        if (part.empty() || part == ".")
        {
            continue;
        }
        current = part == ".." ? current->_parent : current->find_child(part);
        if (current == nullptr)
        {
            return nullptr;
        }
    }
    return const_cast<Node*>(current);
}

std::string Node::get_path() const
{
    std::vector<const Node*> chain;
    for (const Node* n = this; n != nullptr; n = n->_parent)
    {
        chain.push_back(n);
    }
    std::string path;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
    {
        path += '/';
        path += (*it)->_name;
    }
    return path;
}

std::string Node::get_path_to(const Node* other) const
{
    if (other == nullptr)
    {
        return {};
    }
    if (other == this)
    {
        return ".";
    }
    // Climb from this node to the first ancestor that also contains `other`.
    std::string up;
    const Node* common = this;
    while (common != nullptr && common != other && !common->is_ancestor_of(other))
    {
        up += up.empty() ? ".." : "/..";
        common = common->_parent;
    }
    if (common == nullptr)
    {
        return {};
    }
    std::vector<const Node*> down;
    for (const Node* n = other; n != common; n = n->_parent)
    {
        down.push_back(n);
    }
    std::string path = up;
    for (auto it = down.rbegin(); it != down.rend(); ++it)
    {
        if (!path.empty())
        {
            path += '/';
        }
        path += (*it)->_name;
    }
    return path;
}

bool Node::is_ancestor_of(const Node* other) const
{
    for (const Node* n = other != nullptr ? other->_parent : nullptr; n != nullptr; n = n->_parent)
    {
        if (n == this)
        {
            return true;
        }
    }
    return false;
}

// --- Groups ---

void Node::add_to_group(std::string_view group)
{
    if (is_in_group(group))
    {
        return;
    }
    _groups.emplace_back(group);
    if (_tree != nullptr)
    {
        _tree->_group_add(this, group);
    }
}

void Node::remove_from_group(std::string_view group)
{
    auto it = std::find(_groups.begin(), _groups.end(), group);
    if (it == _groups.end())
    {
        return;
    }
    _groups.erase(it);
    if (_tree != nullptr)
    {
        _tree->_group_remove(this, group);
    }
}

bool Node::is_in_group(std::string_view group) const
{
    return std::find(_groups.begin(), _groups.end(), group) != _groups.end();
}

// --- Lifecycle ---

void Node::queue_free()
{
    if (_queued_free)
    {
        return;
    }
    _queued_free = true;
    if (_tree != nullptr)
    {
        _tree->_queue_free(this);
        return;
    }
    if (_parent != nullptr)
    {
        // The parent owns it, so the tree it was last in can still take it out and delete it.
        if (Object* last = object_from_id(_last_tree))
        {
            static_cast<SceneTree*>(last)->_queue_free(this);
        }
    }
}

void Node::set_process(bool enabled)
{
    if (_process_enabled == enabled)
    {
        return;
    }
    _process_enabled = enabled;
    if (_tree != nullptr)
    {
        _tree->_lists_dirty = true;
    }
}

void Node::set_physics_process(bool enabled)
{
    if (_physics_process_enabled == enabled)
    {
        return;
    }
    _physics_process_enabled = enabled;
    if (_tree != nullptr)
    {
        _tree->_lists_dirty = true;
    }
}

void Node::set_process_mode(ProcessMode mode)
{
    if (_process_mode == mode)
    {
        return;
    }
    _process_mode = mode;
    if (_tree != nullptr)
    {
        _tree->_lists_dirty = true;
    }
}

bool Node::can_process() const
{
    for (const Node* n = this; n != nullptr; n = n->_parent)
    {
        if (n->_process_mode == ProcessMode::DISABLED)
        {
            return false;
        }
    }
    return true;
}

void Node::_notify(int what)
{
    _notification(what);
}

void Node::_notify_predelete()
{
    for (const auto& child : _children)
    {
        child->_notify_predelete();
    }
    _notify(NOTIFICATION_PREDELETE);
}

template <class Visit>
void Node::_for_each_current_child(SceneTree& tree, Visit&& visit)
{
    // A segment of the tree's scratch list instead of a copy per node: nested walks stack their segments
    // above this one. Ids, because a handler may delete a child and a new node may take its address.
    std::vector<SceneTree::Entry>& walk = tree._child_walk;
    const size_t begin = walk.size();
    for (const auto& child : _children)
    {
        walk.push_back({child.get(), child->object_id()});
    }
    const size_t end = walk.size();
    // A visit may delete this node (a handler freeing its parent): check it by id before touching it.
    const ObjectId self = object_id();
    for (size_t i = begin; i < end && object_from_id(self) != nullptr && _tree == &tree; ++i)
    {
        const SceneTree::Entry e = walk[i];
        if (object_from_id(e.id) == e.node && e.node->_parent == this)
        {
            visit(e.node);
        }
    }
    walk.resize(begin);
}

void Node::_propagate_enter(SceneTree* tree)
{
    _tree = tree;
    _last_tree = tree->object_id();
    for (const std::string& group : _groups)
    {
        tree->_group_add(this, group);
    }
    if (_queued_free)
    {
        tree->_queue_free(this);
    }
    // Each call out may delete this node (directly or with an ancestor); stop as soon as it is gone.
    const ObjectId self = object_id();
    _enter_tree();
    if (object_from_id(self) == nullptr)
    {
        return;
    }
    _notify(NOTIFICATION_ENTER_TREE);
    if (object_from_id(self) == nullptr)
    {
        return;
    }
    tree_entered.emit();
    if (object_from_id(self) == nullptr)
    {
        return;
    }
    tree->node_added.emit(this);
    if (object_from_id(self) == nullptr)
    {
        return;
    }
    // A child added by a handler meanwhile entered on its own already.
    _for_each_current_child(*tree, [tree](Node* child) {
        if (child->_tree != tree)
        {
            child->_propagate_enter(tree);
        }
    });
}

void Node::_propagate_ready()
{
    SceneTree* tree = _tree;
    if (tree == nullptr)
    {
        return;
    }
    // A child's ready may delete this node (by deleting its parent): checked by id before touching it.
    const ObjectId self = object_id();
    _for_each_current_child(*tree, [tree](Node* child) {
        if (child->_tree == tree)
        {
            child->_propagate_ready();
        }
    });
    if (object_from_id(self) == nullptr || _tree != tree || _ready_done)
    {
        return;
    }
    _ready_done = true;
    // `_ready` or a READY handler may delete this node (directly or with an ancestor).
    _ready();
    if (object_from_id(self) == nullptr)
    {
        return;
    }
    _notify(NOTIFICATION_READY);
    if (object_from_id(self) == nullptr)
    {
        return;
    }
    ready.emit();
}

void Node::_exit_children(SceneTree* tree)
{
    for (size_t i = _children.size(); i > 0;)
    {
        Node* child = _children[i - 1].get();
        if (child->_tree != tree || child->_exiting)
        {
            --i;
            continue;
        }
        child->_propagate_exit();
        // A handler that reordered the children could make a plain countdown skip one: start over (the
        // children that left already are passed over).
        const bool in_place = i <= _children.size() && _children[i - 1].get() == child;
        i = in_place ? i - 1 : _children.size();
    }
}

void Node::_propagate_exit()
{
    SceneTree* tree = _tree;
    _exiting = true;
    tree->_exit_stack.push_back(this);
    _exit_children(tree);
    tree_exiting.emit();
    _exit_tree();
    _notify(NOTIFICATION_EXIT_TREE);
    // A handler may have added children meanwhile; they entered and must leave with this node.
    _exit_children(tree);
    for (const std::string& group : _groups)
    {
        tree->_group_remove(this, group);
    }
    _tree = nullptr;
    tree->node_removed.emit(this);
    _exiting = false;
    // Handlers cannot delete this node or an ancestor meanwhile (remove_child refuses), so it is still here.
    std::erase(tree->_exit_stack, this);
}

bool Node::_has_exiting_descendant() const
{
    if (_tree == nullptr)
    {
        return false;
    }
    for (const Node* exiting : _tree->_exit_stack)
    {
        if (exiting == this || is_ancestor_of(exiting))
        {
            return true;
        }
    }
    return false;
}

}  // namespace engine
