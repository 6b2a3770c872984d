// GridContainer layout.
#include "engine/ui/grid_container.h"

#include <algorithm>
#include <cmath>

namespace engine {

namespace {
// Lays children out in a row-major grid. Both the minimum size and the layout start from
// `_tracks`, which reduces the children to one width per column, one height per row and a flag for
// tracks that may grow. The minimum adds the tracks and gaps; the layout hands out what the actual
// size has beyond that minimum, then places each child in its cell.
constexpr std::string_view GRID_TYPES[] = {"GridContainer", "Container", "Control"};

// Leaves the sizes alone when no track expands or nothing is spare, so a container smaller than
// its minimum never shrinks a track.
void share(std::vector<double>& sizes, const std::vector<bool>& expand, double spare)
{
    const auto n = static_cast<double>(std::count(expand.begin(), expand.end(), true));
    if (n == 0 || spare <= 0.0)
    {
        return;
    }
    for (size_t i = 0; i < sizes.size(); ++i)
    {
        if (expand[i])
        {
            sizes[i] += spare / n;
        }
    }
}
}  // namespace

GridContainer::GridContainer()
    : GridContainer("GridContainer")
{
}

GridContainer::GridContainer(std::string_view name)
    : Container(name)
{
}

std::span<const std::string_view> GridContainer::theme_types() const
{
    return GRID_TYPES;
}

void GridContainer::set_columns(int columns)
{
    // At least 1, because `_tracks` divides and takes remainders by this count.
    _columns = std::max(1, columns);
    _queue_layout();
}

GridContainer::Tracks GridContainer::_tracks(const std::vector<Control*>& kids) const
{
    Tracks t;
    const size_t cols = static_cast<size_t>(_columns);
    // Rounds up so a partly filled last row counts: 7 children in 3 columns give (7 + 2) / 3 = 3
    // rows.
    const size_t rows = (kids.size() + cols - 1) / cols;
    // Fewer children than columns make fewer tracks, so unused columns add neither width nor gaps.
    t.col_w.assign(std::min(cols, kids.size()), 0.0);
    t.col_expand.assign(t.col_w.size(), false);
    t.row_h.assign(rows, 0.0);
    t.row_expand.assign(rows, false);
    for (size_t i = 0; i < kids.size(); ++i)
    {
        const size_t c = i % cols;
        const size_t r = i / cols;
        const Vector2 m = kids[i]->get_combined_minimum_size();
        t.col_w[c] = std::max(t.col_w[c], m.x);
        t.row_h[r] = std::max(t.row_h[r], m.y);
        t.col_expand[c] = t.col_expand[c] || (kids[i]->h_size_flags() & size_flags::EXPAND) != 0;
        t.row_expand[r] = t.row_expand[r] || (kids[i]->v_size_flags() & size_flags::EXPAND) != 0;
    }
    return t;
}

Vector2 GridContainer::_get_minimum_size() const
{
    const std::vector<Control*> kids = _layout_children_list();
    // Without this return, `size() - 1` below would wrap around on an empty track list.
    if (kids.empty())
    {
        return {};
    }
    const Tracks t = _tracks(kids);
    const double hs = get_theme_constant("h_separation", 4.0);
    const double vs = get_theme_constant("v_separation", 4.0);
    Vector2 m;
    for (double w : t.col_w)
    {
        m.x += w;
    }
    for (double h : t.row_h)
    {
        m.y += h;
    }
    m.x += hs * static_cast<double>(t.col_w.size() - 1);
    m.y += vs * static_cast<double>(t.row_h.size() - 1);
    return m;
}

void GridContainer::_layout_children()
{
    const std::vector<Control*> kids = _layout_children_list();
    if (kids.empty())
    {
        return;
    }
    Tracks t = _tracks(kids);
    const double hs = get_theme_constant("h_separation", 4.0);
    const double vs = get_theme_constant("v_separation", 4.0);
    const Vector2 min = get_combined_minimum_size();
    share(t.col_w, t.col_expand, size().x - min.x);
    share(t.row_h, t.row_expand, size().y - min.y);
    const size_t cols = static_cast<size_t>(_columns);
    std::vector<double> col_x(t.col_w.size(), 0.0);
    for (size_t c = 1; c < col_x.size(); ++c)
    {
        col_x[c] = col_x[c - 1] + t.col_w[c - 1] + hs;
    }
    double y = 0.0;
    for (size_t r = 0; r < t.row_h.size(); ++r)
    {
        for (size_t c = 0; c < cols; ++c)
        {
            const size_t i = r * cols + c;
            // Also keeps `c` inside `col_x`, which is shorter than `cols` when the first row is
            // not full.
            if (i >= kids.size())
            {
                break;
            }
            // Rounds both edges rather than the width, so rounding errors don't add up along the
            // row. Three empty expanding columns in 100 px with gaps of 4 get 30.67 each; the
            // cells become 0-31, 35-65 and 69-100.
            const double x0 = std::round(col_x[c]);
            const double x1 = std::round(col_x[c] + t.col_w[c]);
            fit_child_in_rect(
                kids[i], Rect2{{x0, std::round(y)}, {x1 - x0, std::round(y + t.row_h[r]) - std::round(y)}});
        }
        y += t.row_h[r] + vs;
    }
}

}  // namespace engine
