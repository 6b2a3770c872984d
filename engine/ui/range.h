// Range, HSlider and ProgressBar: controls over a value between a minimum and a maximum.
#pragma once

#include "engine/ui/control.h"

namespace engine {

/// A value in [min, max] snapped to `step` from min (step 0: continuous). `value_changed(value)` follows
/// every change of the value, from code or from the user.
class Range : public Control
{
public:
    explicit Range(std::string_view name);

    Signal<double> value_changed;

    void set_min(double min);
    void set_max(double max);
    void set_step(double step);
    void set_value(double value);
    /// Sets the value without the signal.
    void set_value_no_signal(double value);
    [[nodiscard]] double min() const { return _min; }
    [[nodiscard]] double max() const { return _max; }
    [[nodiscard]] double step() const { return _step; }
    [[nodiscard]] double value() const { return _value; }
    /// (value - min) / (max - min), 0 for an empty range.
    [[nodiscard]] double ratio() const;

protected:
    [[nodiscard]] double _snapped(double value) const;

private:
    double _min = 0.0;
    double _max = 100.0;
    double _step = 1.0;
    double _value = 0.0;
};

/// A horizontal slider: a press or drag sets the value at the pointer; Left and Right step it while focused.
/// Theme: style boxes "slider" (the track) and "grabber_area" (the filled part), "grabber_color",
/// constant "grabber_radius".
class HSlider : public Range
{
public:
    HSlider();
    explicit HSlider(std::string_view name);
    [[nodiscard]] std::span<const std::string_view> theme_types() const override;

protected:
    [[nodiscard]] Vector2 _get_minimum_size() const override;
    void _gui_input(const InputEvent& event) override;
    void _draw(Canvas& canvas) override;

private:
    void _set_from_x(double x);
    bool _dragging = false;
};

/// Which end of a progress bar its fill grows from.
enum class FillMode
{
    BEGIN_TO_END = 0,  ///< from the left end (default)
    END_TO_BEGIN = 1,  ///< from the right end
};

/// A bar filled to the value's ratio, with the percentage as text when `show_percentage`. Style boxes
/// "background" and "fill". The fill grows from the left end, or from the right end with
/// FillMode::END_TO_BEGIN. The pointer passes through (mouse filter IGNORE).
class ProgressBar : public Range
{
public:
    ProgressBar();
    explicit ProgressBar(std::string_view name);
    void set_show_percentage(bool show);
    void set_fill_mode(FillMode mode);
    [[nodiscard]] FillMode fill_mode() const { return _fill_mode; }
    [[nodiscard]] std::span<const std::string_view> theme_types() const override;

protected:
    [[nodiscard]] Vector2 _get_minimum_size() const override;
    void _draw(Canvas& canvas) override;

private:
    bool _show_percentage = true;
    FillMode _fill_mode = FillMode::BEGIN_TO_END;
};

}  // namespace engine
