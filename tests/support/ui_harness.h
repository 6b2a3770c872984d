// UiHarness: a page of controls in a viewport on a virtual-clock tree, driven like a laser pointer drives it.
#pragma once

#include "engine/ui/control.h"
#include "engine/ui/ui_viewport.h"
#include "tests/support/tree_harness.h"

#include <string>
#include <string_view>

namespace engine::test {

/// Builds a page in a UiViewport (default 1024 × 768, the package fonts' default theme), lays it out,
/// clicks controls by node path at their computed centres, types, reads geometry and saves screenshots.
/// Every push goes through `UiViewport::push_input`, so the whole handler chain runs inside the call; a
/// handler may free the page or the viewport (the harness re-checks its viewport after each push).
class UiHarness
{
public:
    explicit UiHarness(Vector2i size = {1024, 768});

    [[nodiscard]] TreeHarness& harness() { return _harness; }
    [[nodiscard]] SceneTree& tree() { return _harness.tree(); }
    /// The viewport, or null once a handler freed it.
    [[nodiscard]] UiViewport* viewport() const { return _viewport.get(); }

    /// Adds a top-level control to the page.
    template <std::derived_from<Control> T, class... Args>
    T* add(std::string_view name, Args&&... args)
    {
        return _viewport->create_child<T>(name, std::forward<Args>(args)...);
    }
    /// Lays the page out now.
    void layout();
    /// The control at a path relative to the viewport ("Page/List/Row_3"), or null.
    [[nodiscard]] Control* control(std::string_view path) const;
    template <class T>
    [[nodiscard]] T* get(std::string_view path) const
    {
        return dynamic_cast<T*>(control(path));
    }
    /// Rectangle in viewport pixels (lays out first); empty when the path does not resolve.
    [[nodiscard]] Rect2 rect(std::string_view path);
    /// Moves, presses and releases the left button at the control's centre. False when the path does not
    /// resolve to a visible control.
    bool click(std::string_view path);
    /// Motion, press and release at a point.
    void click_at(Vector2 point);
    void move_to(Vector2 point);
    void wheel_at(Vector2 point, bool up);
    /// Text typed on a keyboard (one TEXT event).
    void type(std::string_view utf8);
    /// A key press and release.
    void key(Key key);
    /// Renders now and returns the picture.
    const Image& render();
    /// Renders and writes a PNG.
    bool save_screenshot(const std::string& path);

private:
    void _push(const InputEvent& event);

    TreeHarness _harness;
    ObjectRef<UiViewport> _viewport;
};

}  // namespace engine::test
