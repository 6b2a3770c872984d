// ColorRect and the separators: plain drawn shapes.
#pragma once

#include "engine/ui/control.h"

namespace engine {

/// A filled rectangle of `color` (mouse filter STOP, so it blocks what lies under it).
class ColorRect : public Control
{
public:
    ColorRect();
    explicit ColorRect(std::string_view name);
    void set_color(const Color& color);
    [[nodiscard]] const Color& color() const { return _color; }
    [[nodiscard]] std::span<const std::string_view> theme_types() const override;

protected:
    void _draw(Canvas& canvas) override;

private:
    Color _color = Color::WHITE;
};

/// A line across its width (horizontal) or height (vertical), centred in a "separation"-thick band
/// (theme type "Separator", colour "color"). The pointer passes through.
class Separator : public Control
{
public:
    Separator(std::string_view name, bool vertical);
    [[nodiscard]] std::span<const std::string_view> theme_types() const override;

protected:
    [[nodiscard]] Vector2 _get_minimum_size() const override;
    void _draw(Canvas& canvas) override;

private:
    bool _vertical;
};

class HSeparator : public Separator
{
public:
    HSeparator()
        : HSeparator("HSeparator")
    {
    }
    explicit HSeparator(std::string_view name)
        : Separator(name, false)
    {
    }
};

class VSeparator : public Separator
{
public:
    VSeparator()
        : VSeparator("VSeparator")
    {
    }
    explicit VSeparator(std::string_view name)
        : Separator(name, true)
    {
    }
};

}  // namespace engine
