// UiHarness implementation.
#include "tests/support/ui_harness.h"

#include "engine/ui/theme.h"
#include "tests/support/package_dir.h"

namespace engine::test {

// Mounts one viewport under the tree harness's root and drives its page as a user would. Calls
// that take a path for geometry or a click lay the page out, resolve the control and work from its
// rectangle. Input goes through _push, which looks the viewport up again for each event, since a
// handler may have freed it in the meantime. With the viewport gone, input is dropped, lookups
// give null or an empty rectangle, and rendering gives an empty image or false.
UiHarness::UiHarness(Vector2i size)
{
    auto vp = std::make_unique<UiViewport>("Page");
    vp->set_size(size);
    vp->set_default_theme(Theme::create_default_from_package(test_package_dir()));
    // The reference has to be taken before the move below hands the viewport to the tree, because
    // vp is empty afterwards.
    _viewport = ObjectRef<UiViewport>(vp.get());
    _harness.root()->add_child(std::move(vp));
}

void UiHarness::layout()
{
    if (UiViewport* vp = viewport())
    {
        vp->layout_now();
    }
}

Control* UiHarness::control(std::string_view path) const
{
    UiViewport* vp = viewport();
    return vp != nullptr ? vp->get_node<Control>(path) : nullptr;
}

Rect2 UiHarness::rect(std::string_view path)
{
    layout();
    Control* c = control(path);
    return c != nullptr ? c->global_rect() : Rect2{};
}

void UiHarness::_push(const InputEvent& event)
{
    if (UiViewport* vp = viewport())
    {
        vp->push_input(event);
    }
}

bool UiHarness::click(std::string_view path)
{
    layout();
    Control* c = control(path);
    if (c == nullptr || !c->is_visible_in_tree())
    {
        return false;
    }
    // Read after the layout above, so the centre matches the geometry the click will meet.
    click_at(c->global_rect().get_center());
    return true;
}

void UiHarness::click_at(Vector2 point)
{
    move_to(point);
    _push(InputEvent::mouse_button(point, MouseButton::LEFT, true));
    _push(InputEvent::mouse_button(point, MouseButton::LEFT, false));
}

void UiHarness::move_to(Vector2 point)
{
    _push(InputEvent::mouse_motion(point));
}

void UiHarness::wheel_at(Vector2 point, bool up)
{
    move_to(point);
    _push(InputEvent::wheel(point, up));
}

void UiHarness::type(std::string_view utf8)
{
    _push(InputEvent::text_event(std::string(utf8)));
}

void UiHarness::key(Key key)
{
    _push(InputEvent::key_event(key, true));
    _push(InputEvent::key_event(key, false));
}

const Image& UiHarness::render()
{
    // Static, because the function returns a reference that must outlive the call.
    static const Image EMPTY;
    UiViewport* vp = viewport();
    if (vp == nullptr)
    {
        return EMPTY;
    }
    vp->render_now();
    return vp->image();
}

bool UiHarness::save_screenshot(const std::string& path)
{
    UiViewport* vp = viewport();
    if (vp == nullptr)
    {
        return false;
    }
    vp->render_now();
    return vp->save_png(path);
}

}  // namespace engine::test
