// Container: a control that places its children itself, and the box containers (VBox, HBox).
#pragma once

#include "engine/ui/control.h"

namespace engine {

/// A control whose children are placed by its own rule instead of their anchors. Pointer events pass
/// through it by default (mouse filter PASS).
class Container : public Control
{
public:
    Container();
    explicit Container(std::string_view name);
    [[nodiscard]] std::span<const std::string_view> theme_types() const override;
};

enum class BoxAlignment
{
    BEGIN = 0,
    CENTER = 1,
    END = 2,
};

/// Children in a row (HBox) or column (VBox), `separation` pixels apart (theme constant "separation").
/// Along the axis each child gets at least its minimum; children with EXPAND share the spare room in
/// proportion to their stretch ratios, and a child whose share would fall below its minimum keeps its minimum
/// while the others share the rest. Without expanding children the row is placed by `alignment`. Across the
/// axis a child fills the box or shrinks to its minimum (begin, centre, end) by its size flags. The minimum
/// is the sum of the children's minimums plus the separations along the axis and the largest across it.
class BoxContainer : public Container
{
public:
    BoxContainer(std::string_view name, bool vertical);
    void set_alignment(BoxAlignment alignment);
    [[nodiscard]] BoxAlignment alignment() const { return _alignment; }
    [[nodiscard]] bool is_vertical() const { return _vertical; }
    [[nodiscard]] std::span<const std::string_view> theme_types() const override;

protected:
    [[nodiscard]] Vector2 _get_minimum_size() const override;
    void _layout_children() override;

private:
    bool _vertical;
    BoxAlignment _alignment = BoxAlignment::BEGIN;
};

class VBoxContainer : public BoxContainer
{
public:
    VBoxContainer()
        : VBoxContainer("VBoxContainer")
    {
    }
    explicit VBoxContainer(std::string_view name)
        : BoxContainer(name, true)
    {
    }
    [[nodiscard]] std::span<const std::string_view> theme_types() const override;
};

class HBoxContainer : public BoxContainer
{
public:
    HBoxContainer()
        : HBoxContainer("HBoxContainer")
    {
    }
    explicit HBoxContainer(std::string_view name)
        : BoxContainer(name, false)
    {
    }
    [[nodiscard]] std::span<const std::string_view> theme_types() const override;
};

}  // namespace engine
