// GridContainer: children in rows of a fixed number of columns.
#pragma once

#include "engine/ui/container.h"

namespace engine {

/// Children fill the grid row by row, `columns` per row. A column is as wide as its widest child's minimum
/// and a row as tall as its tallest; columns holding a child that expands horizontally share the spare width
/// equally (rows likewise for vertical expansion). Gaps: theme constants "h_separation" and "v_separation".
class GridContainer : public Container
{
public:
    GridContainer();
    explicit GridContainer(std::string_view name);
    void set_columns(int columns);
    [[nodiscard]] int columns() const { return _columns; }
    [[nodiscard]] std::span<const std::string_view> theme_types() const override;

protected:
    [[nodiscard]] Vector2 _get_minimum_size() const override;
    void _layout_children() override;

private:
    struct Tracks
    {
        std::vector<double> col_w;
        std::vector<double> row_h;
        std::vector<bool> col_expand;
        std::vector<bool> row_expand;
    };
    [[nodiscard]] Tracks _tracks(const std::vector<Control*>& kids) const;
    int _columns = 1;
};

}  // namespace engine
