// WindowTitle: the title the desktop window of a tree should show.
#pragma once

#include "engine/core/scene_tree.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace engine {

/// Per-tree title of the desktop window (`WindowTitle::of(tree)`). Game code sets it; the window's event
/// pump compares `revision()` with the one it showed last and sets the window's title when it changed. A tree
/// without a window keeps the text for nobody.
class WindowTitle : public TreeExtension
{
public:
    explicit WindowTitle(SceneTree& tree) { (void)tree; }
    [[nodiscard]] static WindowTitle& of(SceneTree& tree) { return tree.extension<WindowTitle>(); }

    void set_title(std::string_view title)
    {
        if (title != _title)
        {
            _title = title;
            ++_revision;
        }
    }
    [[nodiscard]] const std::string& title() const { return _title; }
    /// Counts the changes; 0 while no title was set.
    [[nodiscard]] uint64_t revision() const { return _revision; }

private:
    std::string _title;
    uint64_t _revision = 0;
};

}  // namespace engine
