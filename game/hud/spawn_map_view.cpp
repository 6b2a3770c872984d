/*
 * Shows teams' spawn points as a clickable map, and builds the data for such a map from a flat
 * list of points. setup stores the map size and a bounded list of teams; drawing and clicking both
 * read them through _points and _to_screen, so a marker is hit where it is drawn. A click close
 * enough to a marker selects it, asks for a redraw and emits point_selected with its id.
 * build_data touches no view state: it fills in missing ids, teams and positions and returns a
 * dictionary in the form setup reads.
 */
#include "game/hud/spawn_map_view.h"

#include "engine/core/text_format.h"
#include "engine/core/warning_limiter.h"
#include "engine/ui/canvas.h"
#include "engine/ui/font.h"
#include "game/match/conquest_view.h"
#include "game/match/wire_value.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <map>
#include <numbers>

namespace game {

namespace {

constexpr std::string_view OWNER = "SpawnMapView";
constexpr double NAN_D = std::numeric_limits<double>::quiet_NaN();

// Text that looks like a number does not count, so "12" as a coordinate is turned down.
bool is_number(const engine::Variant& v)
{
    return v.type() == engine::Variant::Type::INT || v.type() == engine::Variant::Type::FLOAT;
}

/// The first `n` entries of an array as finite numbers; false when there are fewer or one is not a finite
/// number (reported through the wire reader).
bool read_numbers(const engine::Array& a, size_t n, double* out)
{
    if (a.size() < n)
    {
        return false;
    }
    for (size_t i = 0; i < n; ++i)
    {
        if (!is_number(a[i]))
        {
            return false;
        }
        // With NaN as the fallback, a value the reader turns down fails the finite check below
        // instead of passing as a real coordinate. Entries before the bad one are already written
        // by then, so callers must ignore `out` when the result is false.
        out[i] = wire_real_or(a[i], NAN_D, OWNER, "pos");
        if (!std::isfinite(out[i]))
        {
            return false;
        }
    }
    return true;
}

std::string text_of(const engine::Variant& v)
{
    return v.type() == engine::Variant::Type::STRING ? v.as_string("") : v.stringify();
}

// Takes exactly six characters: "3f9dff" is parsed, while "#3f9dff", a nil or any value that is
// not text gives the default. DEFAULT_COLOR is parsed without looking at `ok`, so it must stay a
// valid colour text.
engine::Color color_of(const engine::Variant& v)
{
    const std::string hex = v.type() == engine::Variant::Type::STRING ? v.as_string("") : std::string();
    if (hex.size() == 6)
    {
        if (auto parsed = engine::Color::from_html(hex); parsed.ok)
        {
            return parsed.color;
        }
    }
    return engine::Color::from_html(SpawnMapView::DEFAULT_COLOR).color;
}

}  // namespace

SpawnMapView::SpawnMapView()
    : SpawnMapView("SpawnMapView")
{
}

SpawnMapView::SpawnMapView(std::string_view name)
    : engine::Control(name)
{
    set_mouse_filter(engine::MouseFilter::STOP);
}

// May be called again for a new layout. A missing or nil map size resets to 100 by 100, but one
// that is present and unreadable leaves the former size in place. The teams are replaced in every
// case, by an empty list when they are not an array.
void SpawnMapView::setup(const engine::Dictionary& data)
{
    const engine::Variant* size = data.find("map_size");
    if (size == nullptr || size->is_nil())
    {
        _map_size = {100.0, 100.0};
    }
    else if (const engine::Array* a = size->get_if<engine::Array>(); a != nullptr)
    {
        double wh[2] = {0.0, 0.0};
        // A size of zero, below zero or not finite would divide by zero: it counts as an entry of another
        // form.
        if (read_numbers(*a, 2, wh) && wh[0] > 0.0 && wh[1] > 0.0)
        {
            _map_size = {wh[0], wh[1]};
        }
    }
    const engine::Variant* teams = data.find("teams");
    const engine::Array* ta = teams != nullptr ? teams->get_if<engine::Array>() : nullptr;
    _teams = ta != nullptr ? _bounded_teams(*ta) : engine::Array{};
    // The old id need not exist in the new layout. Clearing it emits no signal.
    _selected.clear();
    queue_redraw();
}

// Teams that fit are kept as sent; one that exceeds the points still left is rebuilt with only its
// first points. With 10 points left, teams of 6, 7 and 2 points keep 6, 4 and 0. A team left
// without points still stays in the list.
engine::Array SpawnMapView::_bounded_teams(const engine::Array& teams)
{
    // The layout comes from the server: a list of thousands of teams or points would be copied, walked and
    // drawn on every redraw. Only the first MAX_TEAMS teams and MAX_POINTS points in all are kept.
    engine::Array out;
    size_t points_left = MAX_POINTS;
    size_t sent_points = 0;
    for (const engine::Variant& tv : teams)
    {
        const engine::Dictionary* team = tv.get_if<engine::Dictionary>();
        const engine::Variant* sp = team != nullptr ? team->find("spawn_points") : nullptr;
        const engine::Array* points = sp != nullptr ? sp->get_if<engine::Array>() : nullptr;
        sent_points += points != nullptr ? points->size() : 0;
        if (out.size() >= MAX_TEAMS)
        {
            // Goes on instead of stopping, so that the warning below can give the full number of
            // points sent.
            continue;
        }
        // Entries that are no dictionary or have no point list pass through at no cost, and
        // _points skips them later. Past this branch `points`, and with it `team`, is not null.
        if (points == nullptr || points->size() <= points_left)
        {
            out.push_back(tv);
            points_left -= points != nullptr ? points->size() : 0;
            continue;
        }
        engine::Dictionary cut;
        for (const auto& [key, value] : *team)
        {
            // All other keys, such as the colour, carry over to the shortened team; its point list
            // is set separately below.
            const std::string* name = key.get_if<std::string>();
            if (name == nullptr || *name != "spawn_points")
            {
                cut.set(key, value);
            }
        }
        engine::Array kept;
        // The list is longer than points_left here, so the index stays within it.
        for (size_t i = 0; i < points_left; ++i)
        {
            kept.push_back((*points)[i]);
        }
        cut.set("spawn_points", std::move(kept));
        out.push_back(std::move(cut));
        points_left = 0;
    }
    if (teams.size() > MAX_TEAMS || sent_points > MAX_POINTS)
    {
        engine::WarningLimiter::warn_shared_with("SpawnMapView|layout", [&] {
            return engine::vformat("SpawnMapView: %d Teams mit %d Spawn-Punkten gemeldet — gezeichnet werden "
                                   "höchstens %d Teams und %d Punkte",
                                   static_cast<int64_t>(teams.size()), static_cast<int64_t>(sent_points),
                                   static_cast<int64_t>(MAX_TEAMS), static_cast<int64_t>(MAX_POINTS));
        });
    }
    return out;
}

// Map y grows upwards and screen y downwards, hence the 1 - y. On a 100 by 100 map and an inner
// field of 200 by 200 px, (25, 75) lands 50 px right of and 50 px below the field's corner.
// Positions beyond the map size are not clamped and land outside the field.
engine::Vector2 SpawnMapView::_to_screen(engine::Vector2 map_pos) const
{
    const double w = std::max(0.0, size().x - 2.0 * INSET_PX);
    const double h = std::max(0.0, size().y - 2.0 * INSET_PX);
    return {INSET_PX + map_pos.x / _map_size.x * w, INSET_PX + (1.0 - map_pos.y / _map_size.y) * h};
}

// Rebuilt from _teams on each call, in the order of the teams and their points. Entries without a
// readable position are left out; one without an id gets an empty text, so it is drawn but cannot
// be selected.
std::vector<SpawnMapView::Point> SpawnMapView::_points() const
{
    std::vector<Point> out;
    for (const engine::Variant& tv : _teams)
    {
        const engine::Dictionary* team = tv.get_if<engine::Dictionary>();
        if (team == nullptr)
        {
            continue;
        }
        const engine::Variant* color = team->find("color");
        const engine::Color c = color_of(color != nullptr ? *color : engine::Variant());
        const engine::Variant* sp = team->find("spawn_points");
        const engine::Array* points = sp != nullptr ? sp->get_if<engine::Array>() : nullptr;
        if (points == nullptr)
        {
            continue;
        }
        for (const engine::Variant& pv : *points)
        {
            const engine::Dictionary* p = pv.get_if<engine::Dictionary>();
            if (p == nullptr)
            {
                continue;
            }
            const engine::Variant* pos = p->find("pos");
            const engine::Array* pa = pos != nullptr ? pos->get_if<engine::Array>() : nullptr;
            double xy[2] = {0.0, 0.0};
            if (pa == nullptr || !read_numbers(*pa, 2, xy))
            {
                continue;
            }
            const engine::Variant* id = p->find("id");
            out.push_back({id != nullptr && !id->is_nil() ? text_of(*id) : std::string(), {xy[0], xy[1]}, c});
        }
    }
    return out;
}

void SpawnMapView::_draw(engine::Canvas& canvas)
{
    // Must stay the same rectangle that _to_screen maps into, or the markers would drift from the
    // grid.
    const engine::Rect2 field{
        {INSET_PX, INSET_PX},
        {std::max(0.0, size().x - 2.0 * INSET_PX), std::max(0.0, size().y - 2.0 * INSET_PX)}};
    canvas.draw_rect(field, FIELD_COLOR);
    canvas.draw_rect_outline(field, FIELD_OUTLINE, 2.0);
    const engine::Color grid{1.0, 1.0, 1.0, 0.05};
    for (int i = 1; i <= 3; ++i)
    {
        const double x = field.position.x + field.size.x * i / 4.0;
        const double y = field.position.y + field.size.y * i / 4.0;
        canvas.draw_line({x, field.position.y}, {x, field.position.y + field.size.y}, grid);
        canvas.draw_line({field.position.x, y}, {field.position.x + field.size.x, y}, grid);
    }
    const std::vector<Point> points = _points();
    const engine::Font* font = get_theme_font();
    for (const Point& p : points)
    {
        const engine::Vector2 at = _to_screen(p.pos);
        // Without the check for an empty selection, every point lacking an id would show as
        // selected. Points that share the selected id are all highlighted.
        const bool selected = !_selected.empty() && p.id == _selected;
        const double r = selected ? SELECTED_RADIUS_PX : POINT_RADIUS_PX;
        // Drawn before the coloured disc, of which it leaves a dark rim 4 px wide.
        canvas.draw_circle(at, r + 4.0, engine::Color{0.0, 0.0, 0.0, 0.5});
        canvas.draw_circle(at, r, p.color);
        if (selected)
        {
            canvas.draw_arc(at, r + 8.0, 0.0, 2.0 * std::numbers::pi, engine::Color{1.0, 1.0, 1.0, 0.9}, 2.0);
        }
        if (font != nullptr)
        {
            const std::string label = ConquestView::spawn_display_name(p.id);
            // Half the text width is taken off to centre the name: 40 px of text start 20 px left
            // of the marker.
            const double w = font->string_width(label, LABEL_FONT);
            canvas.draw_string(*font, {at.x - w / 2.0, at.y - LABEL_RISE_PX}, label, LABEL_FONT,
                               engine::Color{1.0, 1.0, 1.0, 0.85});
        }
    }
}

void SpawnMapView::_gui_input(const engine::InputEvent& event)
{
    if (event.type != engine::InputEventType::MOUSE_BUTTON || event.button != engine::MouseButton::LEFT ||
        !event.pressed)
    {
        return;
    }
    const std::vector<Point> points = _points();
    const Point* best = nullptr;
    double best_d = std::numeric_limits<double>::infinity();
    for (const Point& p : points)
    {
        const double d = (_to_screen(p.pos) - event.position).length();
        // The strict comparison lets the earlier point win when two are equally far away.
        if (d < best_d)
        {
            best_d = d;
            best = &p;
        }
    }
    // Only the nearest point is tested. When it has no id, or lies PICK_RADIUS_PX or more away,
    // the event is not accepted and the selection stays.
    if (best == nullptr || best->id.empty() || best_d >= PICK_RADIUS_PX)
    {
        return;
    }
    accept_event();
    _selected = best->id;
    queue_redraw();
    // Emitting comes last and with a copy, because a listener may call setup, which clears
    // _selected while the signal is still running.
    const std::string id = _selected;
    point_selected.emit(id);
}

engine::Dictionary SpawnMapView::build_data(const engine::Array& points,
                                            const engine::Dictionary& team_colors)
{
    struct Entry
    {
        std::string id;
        std::string team;
        bool has_pos = false;
        engine::Vector2 pos;
    };
    std::vector<Entry> entries;
    for (size_t i = 0; i < points.size(); ++i)
    {
        const engine::Dictionary* d = points[i].get_if<engine::Dictionary>();
        if (d == nullptr)
        {
            continue;
        }
        Entry e;
        // The id comes from "point_id", then "id", then the index in the incoming list: a third
        // entry with neither becomes "2". Skipped entries still count towards that index.
        const engine::Variant& pid = wire_field(*d, "point_id");
        e.id = pid.is_nil() ? std::string() : text_of(pid);
        if (e.id.empty())
        {
            const engine::Variant& id = wire_field(*d, "id");
            e.id = id.is_nil() ? std::to_string(i) : text_of(id);
        }
        const engine::Variant& team = wire_field(*d, "team");
        e.team = team.is_nil() ? std::string() : text_of(team);
        if (e.team.empty())
        {
            // The zone prefix is tested before the letters, so a zone id never ends up with team A
            // or B. Otherwise "b3" gives "B" and "7" falls back to "A".
            if (e.id.starts_with(ConquestView::SPAWN_PREFIX))
            {
                e.team = ZONE_TEAM;
            }
            else if (e.id.size() >= 2 &&
                     (e.id[0] == 'A' || e.id[0] == 'B' || e.id[0] == 'a' || e.id[0] == 'b'))
            {
                // std::toupper is undefined for negative values other than EOF, which a plain char
                // can hold, hence the cast to unsigned char.
                e.team = std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(e.id[0]))));
            }
            else
            {
                e.team = "A";
            }
        }
        if (const engine::Array* pos = wire_field(*d, "pos").get_if<engine::Array>(); pos != nullptr)
        {
            double v[3] = {0.0, 0.0, 0.0};
            // [12, 3, 40] becomes (12, 40), dropping the height. If one of the three numbers is
            // unreadable, the entry counts as having no position.
            if (pos->size() >= 3)
            {
                // A world position [x, y, z]: x and z.
                if (read_numbers(*pos, 3, v))
                {
                    e.has_pos = true;
                    e.pos = {v[0], v[2]};
                }
            }
            else if (read_numbers(*pos, 2, v))
            {
                e.has_pos = true;
                e.pos = {v[0], v[1]};
            }
        }
        entries.push_back(std::move(e));
    }
    if (entries.empty())
    {
        return engine::Dictionary{{"map_size", engine::Array{100.0, 100.0}}, {"teams", engine::Array{}}};
    }
    engine::Vector2 map_size{100.0, 100.0};
    const bool any_pos =
        std::any_of(entries.begin(), entries.end(), [](const Entry& e) { return e.has_pos; });
    if (any_pos)
    {
        // Starting from infinity and minus infinity lets the first position set both bounds.
        engine::Vector2 lo{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()};
        engine::Vector2 hi = -lo;
        for (const Entry& e : entries)
        {
            if (e.has_pos)
            {
                lo = {std::min(lo.x, e.pos.x), std::min(lo.y, e.pos.y)};
                hi = {std::max(hi.x, e.pos.x), std::max(hi.y, e.pos.y)};
            }
        }
        const engine::Vector2 span = hi - lo;
        // The longer side sets the margin for both axes. Positions with x from 10 to 60 and y from
        // 0 to 20 span 50 by 20: the margin is 5, the map 60 by 30, and the shift (-5, 5) moves
        // them to 5..55 and 5..25. For a single point the span is 0, and the minimum of 20 by 20
        // applies.
        const double margin = std::max(2.0, 0.1 * std::max(span.x, span.y));
        map_size = {std::max(span.x + 2.0 * margin, 20.0), std::max(span.y + 2.0 * margin, 20.0)};
        const engine::Vector2 shift{margin - lo.x, margin - lo.y};
        for (Entry& e : entries)
        {
            // Entries without a position go to the middle of the map, where several of them
            // coincide.
            e.pos = e.has_pos ? e.pos + shift : map_size / 2.0;
        }
    }
    else
    {
        // With no position at all, the entries fill a near-square grid at the cell centres of the
        // 100 by 100 map. Five entries give 3 columns and 2 rows, and the last one (index 4) lands
        // at (50, 75).
        const size_t n = entries.size();
        const size_t cols =
            std::max<size_t>(1, static_cast<size_t>(std::ceil(std::sqrt(static_cast<double>(n)))));
        const size_t rows = std::max<size_t>(1, (n + cols - 1) / cols);
        for (size_t i = 0; i < n; ++i)
        {
            entries[i].pos = {(static_cast<double>(i % cols) + 0.5) * 100.0 / static_cast<double>(cols),
                              (static_cast<double>(i / cols) + 0.5) * 100.0 / static_cast<double>(rows)};
        }
    }
    // The map sorts by team id, so this list keeps the order in which the teams first appear. The
    // lookup has to come before by_team[...], which creates the entry.
    std::vector<std::string> order;
    std::map<std::string, engine::Array> by_team;
    for (const Entry& e : entries)
    {
        if (!by_team.contains(e.team))
        {
            order.push_back(e.team);
        }
        by_team[e.team].push_back(engine::Dictionary{{"id", e.id}, {"pos", engine::Array{e.pos.x, e.pos.y}}});
    }
    engine::Array teams;
    for (const std::string& id : order)
    {
        std::string color(DEFAULT_COLOR);
        // Zones keep their own colour even if team_colors has an entry under that id. A text
        // colour is passed on unchecked; color_of falls back to the default if it cannot be read.
        if (id == ZONE_TEAM)
        {
            color = ZONE_COLOR;
        }
        else if (const engine::Variant* c = team_colors.find(id); c != nullptr)
        {
            if (const engine::Color* col = c->get_if<engine::Color>(); col != nullptr)
            {
                color = col->to_html(false);
            }
            else if (c->type() == engine::Variant::Type::STRING)
            {
                color = c->as_string("");
            }
        }
        teams.push_back(
            engine::Dictionary{{"id", id},
                               {"name", id == ZONE_TEAM ? std::string("Conquest-Zonen") : "Team " + id},
                               {"color", color},
                               {"spawn_points", by_team[id]}});
    }
    return engine::Dictionary{{"map_size", engine::Array{map_size.x, map_size.y}}, {"teams", teams}};
}

}  // namespace game
