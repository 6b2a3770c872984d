// Helpers shared by the menu tests: finding controls below a node and checking that a page stays inside.
#pragma once

#include "engine/core/node.h"
#include "engine/math/rect2.h"
#include "engine/ui/control.h"
#include "engine/ui/scroll_container.h"

#include <string>
#include <string_view>
#include <vector>

namespace game::test {

/// The first node named `name` below `root` (depth first), skipping nodes queued for deletion.
inline engine::Node* find_below(engine::Node* root, std::string_view name)
{
    if (root == nullptr)
    {
        return nullptr;
    }
    for (int i = 0; i < root->get_child_count(); ++i)
    {
        engine::Node* child = root->get_child(i);
        if (child->is_queued_for_deletion())
        {
            continue;
        }
        if (child->name() == name)
        {
            return child;
        }
        if (engine::Node* found = find_below(child, name))
        {
            return found;
        }
    }
    return nullptr;
}

template <class T>
T* find_below_as(engine::Node* root, std::string_view name)
{
    return dynamic_cast<T*>(find_below(root, name));
}

/// The path of `node` relative to `root` ("A/B/C").
inline std::string path_below(const engine::Node* root, const engine::Node* node)
{
    std::string path;
    for (const engine::Node* n = node; n != nullptr && n != root; n = n->parent())
    {
        path = path.empty() ? n->name() : n->name() + "/" + path;
    }
    return path;
}

/// Every visible control below `root` that reaches outside `bounds` by more than `tolerance` px, or, inside a
/// scroll area, reaches sideways outside that area. Texts name the offending control and its rectangle.
inline void collect_overflow(engine::Node* node, const engine::Rect2& bounds, const engine::Rect2* scroll,
                             double tolerance, std::vector<std::string>& out, const engine::Node* root)
{
    for (int i = 0; i < node->get_child_count(); ++i)
    {
        engine::Node* child = node->get_child(i);
        auto* control = dynamic_cast<engine::Control*>(child);
        if (control == nullptr || child->is_queued_for_deletion() || !control->is_visible())
        {
            continue;
        }
        const engine::Rect2 r = control->global_rect();
        const double left = r.position.x;
        const double right = r.position.x + r.size.x;
        const double top = r.position.y;
        const double bottom = r.position.y + r.size.y;
        bool bad = false;
        if (scroll != nullptr)
        {
            bad = left < scroll->position.x - tolerance ||
                  right > scroll->position.x + scroll->size.x + tolerance;
        }
        else
        {
            bad = left < bounds.position.x - tolerance ||
                  right > bounds.position.x + bounds.size.x + tolerance ||
                  top < bounds.position.y - tolerance ||
                  bottom > bounds.position.y + bounds.size.y + tolerance;
        }
        if (bad)
        {
            out.push_back(path_below(root, control) + " at " + std::to_string(left) + "," +
                          std::to_string(top) + " .. " + std::to_string(right) + "," +
                          std::to_string(bottom));
        }
        if (dynamic_cast<engine::ScrollContainer*>(control) != nullptr)
        {
            collect_overflow(child, bounds, &r, tolerance, out, root);
        }
        else
        {
            collect_overflow(child, bounds, scroll, tolerance, out, root);
        }
    }
}

inline std::vector<std::string> overflow_below(engine::Control* page, double tolerance = 1.5)
{
    std::vector<std::string> out;
    const engine::Rect2 bounds = page->global_rect();
    collect_overflow(page, bounds, nullptr, tolerance, out, page);
    return out;
}

}  // namespace game::test
