// MarginContainer, CenterContainer, Panel and PanelContainer: simple single-rule containers.
#pragma once

#include "engine/ui/container.h"

namespace engine {

/// Children fill the rectangle inset by the theme constants "margin_left", "margin_top", "margin_right" and
/// "margin_bottom"; the minimum is the largest child minimum plus the margins.
class MarginContainer : public Container
{
public:
    MarginContainer();
    explicit MarginContainer(std::string_view name);
    /// Shorthand for the four margin constant overrides.
    void set_margins(double left, double top, double right, double bottom);
    [[nodiscard]] std::span<const std::string_view> theme_types() const override;

protected:
    [[nodiscard]] Vector2 _get_minimum_size() const override;
    void _layout_children() override;
};

/// Children at their minimum size, centred.
class CenterContainer : public Container
{
public:
    CenterContainer();
    explicit CenterContainer(std::string_view name);
    [[nodiscard]] std::span<const std::string_view> theme_types() const override;

protected:
    [[nodiscard]] Vector2 _get_minimum_size() const override;
    void _layout_children() override;
};

/// Draws its style box "panel" (theme type "Panel") and lays children out by their anchors. It stops the
/// pointer (mouse filter STOP).
class Panel : public Control
{
public:
    Panel();
    explicit Panel(std::string_view name);
    [[nodiscard]] std::span<const std::string_view> theme_types() const override;

protected:
    void _draw(Canvas& canvas) override;
};

/// Draws its style box "panel" and fits children inside the box's content margins.
class PanelContainer : public Container
{
public:
    PanelContainer();
    explicit PanelContainer(std::string_view name);
    [[nodiscard]] std::span<const std::string_view> theme_types() const override;

protected:
    [[nodiscard]] Vector2 _get_minimum_size() const override;
    void _layout_children() override;
    void _draw(Canvas& canvas) override;
};

}  // namespace engine
