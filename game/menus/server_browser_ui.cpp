// ServerBrowserUI: page, list, filters and status line; detail panel, join button and the four overlays.
#include "game/menus/server_browser_ui.h"

#include "engine/core/engine_context.h"
#include "engine/core/scene_tree.h"
#include "engine/core/string_utils.h"
#include "engine/core/text_format.h"
#include "engine/core/timer.h"
#include "engine/ui/button.h"
#include "engine/ui/canvas.h"
#include "engine/ui/color_rect.h"
#include "engine/ui/container.h"
#include "engine/ui/grid_container.h"
#include "engine/ui/label.h"
#include "engine/ui/line_edit.h"
#include "engine/ui/margin_container.h"
#include "engine/ui/option_button.h"
#include "engine/ui/range.h"
#include "engine/ui/scroll_container.h"
#include "engine/ui/theme.h"
#include "game/menus/browser_theme.h"
#include "game/menus/ip_join_dialog.h"
#include "game/net/client_version.h"
#include "game/net/master_client.h"
#include "game/net/server_address.h"
#include "game/player/local_store.h"

#include <algorithm>
#include <cctype>

namespace game {

using engine::Array;
using engine::Dictionary;
using engine::Variant;
using Self = engine::ObjectRef<ServerBrowserUI>;
using State = JoinService::State;
namespace sf = engine::size_flags;

namespace {

// --- Texts ---
constexpr std::string_view TITLE = "SERVER-BROWSER";
constexpr std::string_view REFRESH = "Aktualisieren";
// The %d is filled once, in _build_header, from REFRESH_INTERVAL_S, which is also the period of
// the refresh timer, so the tooltip and the timer cannot drift apart.
constexpr std::string_view REFRESH_TOOLTIP = "Liste aktualisiert sich automatisch alle %d s.";
constexpr std::string_view STATUS_REFRESHING = "Aktualisiere…";
constexpr std::string_view STATUS_AGE = "Aktualisiert vor %d s";
constexpr std::string_view STATUS_MASTER_DOWN = "Master-Server nicht erreichbar";
constexpr std::string_view STATUS_SPAWN = "Spawn wählen — Karte im Blickfeld";
constexpr std::string_view STATUS_IN_MATCH = "Im Match";
constexpr std::string_view SEARCH_PLACEHOLDER = "Name suchen…";
constexpr std::string_view FAVORITES = "★ Favoriten";
constexpr std::string_view NO_MATCH = "Keine Server passen zu den Filtern.";
constexpr std::string_view DIRECT = "Per IP beitreten…";
constexpr std::string_view DIRECT_TOOLTIP =
    "Eigenen oder privaten Server direkt per IP:Port betreten (ohne Server-Liste)";
constexpr std::string_view HINT_START = "Wähle links einen Server, um seine Details zu sehen.\n"
                                        "Filter: Typ / Ping / Spielerzahl oben.";
constexpr std::string_view HINT_MASTER_DOWN =
    "Master-Server nicht erreichbar.\nPrüfe die Verbindung und klicke Aktualisieren.";
constexpr std::string_view NO_SERVER_NAME = "SERVER";
constexpr std::string_view BADGE_OFFICIAL = "OFFIZIELL";
constexpr std::string_view BADGE_COMMUNITY = "COMMUNITY";
constexpr std::string_view STAR_ON = "★";
constexpr std::string_view STAR_OFF = "☆";
constexpr std::string_view FAVORITE_TOOLTIP = "Favorit";
constexpr std::string_view JOIN = "BEITRETEN";
constexpr std::string_view SERVER_FULL = "SERVER VOLL";
// Stands in for empty text in the detail panel: rules, description and the team list show this
// dash, so nothing from the server opened before stays visible.
constexpr std::string_view NONE = "–";
constexpr std::string_view LOADING_START = "Lade…";
constexpr std::string_view LOADING_VERSION = "Prüfe Version…";
constexpr std::string_view LOADING_MAP = "Lade Map: %s";
constexpr std::string_view RETRY = "Erneut versuchen";
constexpr std::string_view CLOSE = "Schließen";
constexpr std::string_view PASSWORD_TITLE = "PASSWORT";
constexpr std::string_view PASSWORD_CAPTION = "Dieser Server ist passwortgeschützt.";
constexpr std::string_view PASSWORD_EMPTY = "Bitte Passwort eingeben.";
constexpr std::string_view PASSWORD_CANCEL = "Abbrechen";
constexpr std::string_view PASSWORD_CONFIRM = "Beitreten";
constexpr std::string_view DIRECT_WRONG_PASSWORD = "Passwort fehlt oder ist falsch.";

// --- Sizes ---
constexpr double PAGE_MARGIN = 12.0;
constexpr double COLUMN_SEPARATION = 8.0;
constexpr double TITLE_FONT_SIZE = 24.0;
constexpr double SEARCH_MIN_WIDTH = 160.0;
constexpr double STAR_WIDTH = 18.0;
constexpr double DOT_FONT_SIZE = 16.0;
constexpr double COUNT_WIDTH = 52.0;
constexpr double BADGE_FONT_SIZE = 14.0;
constexpr double SECONDARY_FONT_SIZE = 16.0;
constexpr double REGION_WIDTH = 70.0;
constexpr double DETAIL_NAME_FONT_SIZE = 22.0;
constexpr double GRID_COLUMN_GAP = 24.0;
constexpr double GRID_ROW_GAP = 4.0;
constexpr double JOIN_FONT_SIZE = 26.0;
constexpr double JOIN_HEIGHT = 52.0;
constexpr double OVERLAY_SEPARATION = 12.0;
constexpr double OVERLAY_MARGIN_X = 40.0;
constexpr double OVERLAY_MARGIN_Y = 30.0;
constexpr double LOADING_FONT_SIZE = 26.0;
constexpr engine::Vector2 LOADING_BAR_SIZE{420.0, 28.0};
// The bar runs from 0 to 1, so 0.05 fills a twentieth of it, 21 of its 420 px. It marks the
// version check before _on_join_load_progress reports fractions of its own.
constexpr double LOADING_VERSION_FRACTION = 0.05;
constexpr double ERROR_TITLE_FONT_SIZE = 28.0;
constexpr double ERROR_TEXT_MIN_WIDTH = 520.0;
constexpr double PASSWORD_TITLE_FONT_SIZE = 24.0;
constexpr double PASSWORD_FIELD_WIDTH = 420.0;

// The shared way to make a label: it is created as a child of the parent, then given its text,
// colour and font size. The returned pointer serves the building code; labels that must be changed
// later are stored by the callers as ObjectRef and tested for null before each use.
engine::Label* add_label(engine::Node* parent, std::string_view name, std::string text,
                         const engine::Color& color, double font_size = 0.0)
{
    auto* label = parent->create_child<engine::Label>(name);
    label->set_text(std::move(text));
    BrowserTheme::style_label(*label, color, font_size);
    return label;
}

/// A label that takes the spare width and cuts its text with "…" instead of widening its row.
engine::Label* add_cut_label(engine::Node* parent, std::string_view name, std::string text,
                             const engine::Color& color, double font_size = 0.0)
{
    engine::Label* label = add_label(parent, name, std::move(text), color, font_size);
    label->set_ellipsis(true);
    label->set_h_size_flags(sf::EXPAND_FILL);
    return label;
}

engine::Button* add_button(engine::Node* parent, std::string_view name, std::string text)
{
    auto* button = parent->create_child<engine::Button>(name);
    button->set_text(std::move(text));
    return button;
}

engine::HBoxContainer* add_row(engine::Node* parent, std::string_view name, double separation)
{
    auto* row = parent->create_child<engine::HBoxContainer>(name);
    row->add_theme_constant_override("separation", separation);
    return row;
}

// Builds a drop-down whose entry order is a contract with the caller: item_selected reports the
// position, and the handlers cast it to an enum value or use it as an index into PING_LIMITS_MS.
// Inserting or moving an entry means changing the enum or table as well.
engine::OptionButton* add_menu(engine::Node* parent, std::string_view name, std::string caption,
                               std::initializer_list<std::string_view> items)
{
    auto* menu = parent->create_child<engine::OptionButton>(name);
    for (std::string_view item : items)
    {
        menu->add_item(std::string(item));
    }
    // The first entry is chosen before the caller connects item_selected, so building the page
    // does not run the filters.
    menu->select(0);
    // The caption names the menu; the page itself shows only the chosen entry.
    menu->set_tooltip_text(std::move(caption));
    return menu;
}

std::string upper(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
    {
        // toupper is undefined for negative values, and plain char may be signed, hence the detour
        // through unsigned char. The work is done byte by byte, so it suits ASCII words such as
        // "ctf", which becomes "CTF".
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return out;
}

/// Lower case for the search: ASCII and the upper-case letters of Latin-1 (Ä, Ö, Ü and their neighbours).
std::string lower(std::string_view s)
{
    // The text is changed in place, which works because every replacement has the same number of
    // bytes as the letter it replaces.
    std::string out(s);
    for (size_t i = 0; i < out.size(); ++i)
    {
        const auto c = static_cast<unsigned char>(out[i]);
        if (c < 0x80)
        {
            out[i] = static_cast<char>(std::tolower(c));
        }
        else if (c == 0xC3 && i + 1 < out.size())
        {
            // U+00C0..U+00DE without U+00D7 (×) lie 0x20 below their small letters.
            const auto next = static_cast<unsigned char>(out[i + 1]);
            // The upper limit 0x9E leaves out the byte pair C3 9F, the letter ß, which is already
            // a small letter. As an example, Ä is C3 84; 0x84 + 0x20 = 0xA4, and C3 A4 is ä.
            if (next >= 0x80 && next <= 0x9E && next != 0x97)
            {
                out[i + 1] = static_cast<char>(next + 0x20);
            }
            // The second byte of the pair has been dealt with, changed or not, so the loop steps
            // over it and goes on with the next character.
            ++i;
        }
    }
    return out;
}

// The test is for the official type alone; the badge and the "Typ" row treat every other type as
// community.
bool is_official(const ServerInfo& info)
{
    return info.type == ServerInfo::TYPE_OFFICIAL;
}

void set_badge(engine::Label& badge, const ServerInfo& info)
{
    badge.set_text(std::string(is_official(info) ? BADGE_OFFICIAL : BADGE_COMMUNITY));
    badge.add_theme_color_override("font_color",
                                   is_official(info) ? BrowserTheme::ACCENT : BrowserTheme::COMMUNITY);
}

std::string players_text(const ServerInfo& info)
{
    return engine::vformat("%d / %d", info.players, info.max_players);
}

}  // namespace

// Sets nothing but the node name. Building the page needs the tree's clock and context, so it
// waits until _enter_tree.
ServerBrowserUI::ServerBrowserUI()
    : engine::Control(NODE_NAME)
{
}

ServerBrowserUI::~ServerBrowserUI() = default;

void ServerBrowserUI::register_scene(engine::SceneRegistry& registry)
{
    // The registry keeps a factory rather than a page, so each call of it yields a new, still
    // unbuilt ServerBrowserUI owned by the caller.
    registry.register_scene(SCENE_PATH, [] { return std::unique_ptr<engine::Node>(new ServerBrowserUI()); });
}

// Null until the address overlay has been opened for the first time. Every opening replaces the
// dialog, so a pointer taken from here should not be kept across one.
IpJoinDialog* ServerBrowserUI::address_dialog() const
{
    return _dialog.get();
}

// --- Start ---

void ServerBrowserUI::_enter_tree()
{
    engine::Control::_enter_tree();
    // A node can leave the tree and enter it again. Without this flag a second entry would create
    // the client, the service, the page and the timer once more and connect all signals twice.
    if (!_started)
    {
        _started = true;
        _start();
    }
}

// The order of the steps matters. The store comes first because the client and the join service
// both receive it, then the signals are connected, then the labels and lists are built that the
// handlers write to, and the first request goes out last.
void ServerBrowserUI::_start()
{
    set_custom_minimum_size(MIN_SIZE);
    set_anchors_preset(engine::LayoutPreset::FULL_RECT);
    set_h_size_flags(sf::EXPAND_FILL);
    set_v_size_flags(sf::EXPAND_FILL);

    engine::SceneTree* tree = get_tree();
    const engine::EngineContext* context = tree->context();
    // One store is shared by the page, the master client and the join service, so a favourite
    // toggled here is the same one the others see. Its time comes from the tree's clock.
    store = std::make_shared<LocalStore>(context != nullptr ? context->paths.user_data_dir() : std::string(),
                                         tree->clock());
    store->load_store();

    auto* client = create_child<MasterClient>(MasterClient::NODE_NAME);
    client->store = store;
    master = engine::ObjectRef<MasterClient>(client);
    auto* service = create_child<JoinService>(JoinService::NODE_NAME);
    service->store = store;
    service->master = engine::ObjectRef<MasterClient>(client);
    join_service = engine::ObjectRef<JoinService>(service);

    client->servers_received.connect(this, &ServerBrowserUI::_on_master_servers_received);
    client->detail_received.connect(this, &ServerBrowserUI::_on_master_detail_received);
    client->request_failed.connect(this, &ServerBrowserUI::_on_master_request_failed);
    // The master's answer to a join goes straight to the join service. The page learns the outcome
    // from the service's own signals, connected below.
    client->join_result.connect(service, &JoinService::on_master_join_result);
    service->state_changed.connect(this, &ServerBrowserUI::_on_join_state_changed);
    service->load_progress.connect(this, &ServerBrowserUI::_on_join_load_progress);
    service->join_failed.connect(this, &ServerBrowserUI::_on_join_failed);
    service->spawn_confirmed.connect(this, &ServerBrowserUI::_on_join_spawn_confirmed);

    _theme_ref = BrowserTheme::build();
    set_theme(_theme_ref);
    // The size is read at each drawing, so the background follows the page when it is resized.
    set_draw_callback([this](engine::Canvas& canvas) {
        canvas.draw_rect(engine::Rect2{{0.0, 0.0}, size()}, BrowserTheme::PAGE_BG);
    });
    _build_page();
    // Built after the page so that the veils are later siblings and lie in front of it.
    _build_overlays();

    auto* timer = create_child<engine::Timer>("RefreshTimer", REFRESH_INTERVAL_S, false, false);
    // The timer and the button in the header call the same method. A press of the button does not
    // restart the timer, so the next automatic refresh can follow shortly after a manual one.
    timer->timeout.connect(this, &ServerBrowserUI::_refresh);
    timer->start();
    set_process(true);

    // Fills the page at once instead of after the first timer period. It has to stay last, because
    // the reply can arrive inside this call and then needs the connected signals and the finished
    // list.
    _refresh();
}

// --- Page ---

void ServerBrowserUI::_build_page()
{
    auto* page = create_child<engine::MarginContainer>(NODE_PAGE);
    page->set_anchors_preset(engine::LayoutPreset::FULL_RECT);
    page->set_margins(PAGE_MARGIN, PAGE_MARGIN, PAGE_MARGIN, PAGE_MARGIN);
    auto* column = page->create_child<engine::VBoxContainer>("Column");
    column->add_theme_constant_override("separation", COLUMN_SEPARATION);
    _build_header(column);
    _build_filters(column);
    _build_content(column);
    _build_footer(column);
}

void ServerBrowserUI::_build_header(engine::Node* column)
{
    engine::HBoxContainer* header = add_row(column, "Header", 10.0);
    engine::Label* title =
        add_label(header, "Title", std::string(TITLE), BrowserTheme::ACCENT, TITLE_FONT_SIZE);
    title->set_v_size_flags(sf::SHRINK_CENTER);
    // The status takes all the width between title and button and is cut when too long, so a long
    // message cannot push the button out of the row.
    engine::Label* status = add_cut_label(header, "Status", "", BrowserTheme::MUTED);
    status->set_horizontal_alignment(engine::HAlign::RIGHT);
    status->set_v_size_flags(sf::SHRINK_CENTER);
    _status = engine::ObjectRef<engine::Label>(status);
    engine::Button* refresh = add_button(header, "Refresh", std::string(REFRESH));
    refresh->set_tooltip_text(engine::vformat(REFRESH_TOOLTIP, static_cast<int64_t>(REFRESH_INTERVAL_S)));
    refresh->pressed.connect(this, &ServerBrowserUI::_refresh);
}

// Each control here writes one member and calls _apply_filters, which works on the list already
// received. Changing a filter therefore sends no request and takes effect immediately.
void ServerBrowserUI::_build_filters(engine::Node* column)
{
    engine::HBoxContainer* first = add_row(column, "Filters", 8.0);
    auto* search = first->create_child<engine::LineEdit>("Search");
    search->set_placeholder(std::string(SEARCH_PLACEHOLDER));
    search->set_custom_minimum_size({SEARCH_MIN_WIDTH, 0.0});
    search->set_h_size_flags(sf::EXPAND_FILL);
    search->text_changed.connect(this, [this](const std::string& text) {
        _search = text;
        _apply_filters();
    });
    engine::OptionButton* type = add_menu(first, "TypeMenu", "Typ", {"Alle", "Offiziell", "Community"});
    type->item_selected.connect(this, [this](int index) {
        // The clamp keeps the cast within the three entries of the menu; an index of -1 would
        // become 0, "Alle". The entries must stand in the order of the enum's values.
        _type = static_cast<TypeFilter>(std::clamp(index, 0, 2));
        _apply_filters();
    });
    engine::OptionButton* players =
        add_menu(first, "PlayersMenu", "Spielerzahl", {"Alle", "Keine vollen", "Keine leeren"});
    players->item_selected.connect(this, [this](int index) {
        _players = static_cast<PlayerFilter>(std::clamp(index, 0, 2));
        _apply_filters();
    });

    engine::HBoxContainer* second = add_row(column, "Filters2", 8.0);
    engine::OptionButton* ping =
        add_menu(second, "PingMenu", "Max-Ping", {"Egal", "≤ 50 ms", "≤ 80 ms", "≤ 120 ms"});
    ping->item_selected.connect(this, [this](int index) {
        // The index is limited to the four menu entries before it reads the table, so an
        // unexpected value cannot read past them. _passes takes a limit of 0 or less as no limit.
        _max_ping_ms = PING_LIMITS_MS[std::clamp(index, 0, 3)];
        _apply_filters();
    });
    engine::OptionButton* sort =
        add_menu(second, "SortMenu", "Sortierung", {"Ping", "Spielerzahl", "Name", "Zuletzt"});
    sort->item_selected.connect(this, [this](int index) {
        _sort_mode = static_cast<SortMode>(std::clamp(index, 0, 3));
        _apply_filters();
    });
    engine::Button* favorites = add_button(second, "Favorites", std::string(FAVORITES));
    favorites->set_toggle_mode(true);
    favorites->toggled.connect(this, [this](bool on) {
        _favorites_only = on;
        _apply_filters();
    });
}

void ServerBrowserUI::_build_content(engine::Node* column)
{
    engine::HBoxContainer* content = add_row(column, "Content", 10.0);
    content->set_v_size_flags(sf::EXPAND_FILL);

    auto* list_panel = content->create_child<engine::PanelContainer>("ListPanel");
    list_panel->set_h_size_flags(sf::EXPAND_FILL);
    // Both panels expand, so the content row is shared between list and details in the ratio
    // LIST_STRETCH to 1.
    list_panel->set_stretch_ratio(LIST_STRETCH);
    list_panel->add_theme_stylebox_override("panel", BrowserTheme::panel_box());
    auto* scroll = list_panel->create_child<engine::ScrollContainer>("ListScroll");
    auto* list = scroll->create_child<engine::VBoxContainer>("List");
    list->add_theme_constant_override("separation", ROW_SEPARATION);
    _list = engine::ObjectRef<engine::VBoxContainer>(list);

    _build_detail_panel(content);
}

void ServerBrowserUI::_build_detail_panel(engine::Node* content)
{
    auto* panel = content->create_child<engine::PanelContainer>("DetailPanel");
    panel->set_h_size_flags(sf::EXPAND_FILL);
    panel->set_stretch_ratio(1.0);
    panel->add_theme_stylebox_override("panel", BrowserTheme::panel_box());
    auto* detail = panel->create_child<engine::VBoxContainer>("Detail");
    detail->add_theme_constant_override("separation", 8.0);

    engine::HBoxContainer* header = add_row(detail, "DetailHeader", 8.0);
    engine::Label* name =
        add_cut_label(header, "Name", std::string(NO_SERVER_NAME), BrowserTheme::TEXT, DETAIL_NAME_FONT_SIZE);
    name->set_v_size_flags(sf::SHRINK_CENTER);
    _detail_name = engine::ObjectRef<engine::Label>(name);
    engine::Label* badge = add_label(header, "Badge", "", BrowserTheme::ACCENT, BADGE_FONT_SIZE);
    badge->set_v_size_flags(sf::SHRINK_CENTER);
    _detail_badge = engine::ObjectRef<engine::Label>(badge);
    engine::Button* favorite = add_button(header, "Favorite", std::string(STAR_OFF));
    favorite->set_tooltip_text(std::string(FAVORITE_TOOLTIP));
    favorite->add_theme_color_override("font_color", BrowserTheme::ACCENT);
    favorite->add_theme_color_override("font_hover_color", BrowserTheme::ACCENT);
    favorite->pressed.connect(this, &ServerBrowserUI::_on_favorite_pressed);
    _favorite = engine::ObjectRef<engine::Button>(favorite);

    // The hint and the scroll area below it share one place in the panel. The hint is visible from
    // the start and the scroll area hidden; the first _open_server swaps them, and nothing swaps
    // them back.
    engine::Label* hint = add_label(detail, "Hint", std::string(HINT_START), BrowserTheme::MUTED);
    hint->set_autowrap(true);
    hint->set_v_size_flags(sf::EXPAND_FILL);
    _hint = engine::ObjectRef<engine::Label>(hint);

    auto* scroll = detail->create_child<engine::ScrollContainer>("DetailScroll");
    scroll->set_v_size_flags(sf::EXPAND_FILL);
    scroll->hide();
    _detail_scroll = engine::ObjectRef<engine::Control>(scroll);
    auto* body = scroll->create_child<engine::VBoxContainer>("DetailContent");
    body->add_theme_constant_override("separation", 6.0);
    auto* grid = body->create_child<engine::GridContainer>("Grid");
    grid->set_columns(2);
    grid->add_theme_constant_override("h_separation", GRID_COLUMN_GAP);
    grid->add_theme_constant_override("v_separation", GRID_ROW_GAP);
    _grid = engine::ObjectRef<engine::Control>(grid);
    add_label(body, "RotationHeading", "Map-Rotation:", BrowserTheme::MUTED);
    auto* rotation = body->create_child<engine::VBoxContainer>("Rotation");
    rotation->add_theme_constant_override("separation", 2.0);
    _rotation = engine::ObjectRef<engine::VBoxContainer>(rotation);
    add_label(body, "RulesHeading", "Regelwerk:", BrowserTheme::MUTED);
    engine::Label* rules = add_label(body, "Rules", std::string(NONE), BrowserTheme::TEXT);
    rules->set_autowrap(true);
    _rules = engine::ObjectRef<engine::Label>(rules);
    add_label(body, "DescriptionHeading", "Beschreibung:", BrowserTheme::MUTED);
    engine::Label* description = add_label(body, "Description", std::string(NONE), BrowserTheme::TEXT);
    description->set_autowrap(true);
    _description = engine::ObjectRef<engine::Label>(description);
    add_label(body, "TeamsHeading", "Spieler / Teams:", BrowserTheme::MUTED);
    auto* teams = body->create_child<engine::VBoxContainer>("Teams");
    teams->add_theme_constant_override("separation", 2.0);
    _teams = engine::ObjectRef<engine::VBoxContainer>(teams);

    // The button can be pressed before a server is chosen; _on_join_pressed then returns without
    // doing anything. Text and enabled state are set by _fill_panel from the record on show.
    engine::Button* join = add_button(detail, "Join", std::string(JOIN));
    join->add_theme_font_size_override("font_size", JOIN_FONT_SIZE);
    join->set_custom_minimum_size({0.0, JOIN_HEIGHT});
    join->pressed.connect(this, &ServerBrowserUI::_on_join_pressed);
    _join = engine::ObjectRef<engine::Button>(join);
}

void ServerBrowserUI::_build_footer(engine::Node* column)
{
    engine::HBoxContainer* footer = add_row(column, "Footer", 8.0);
    engine::Button* direct = add_button(footer, "DirectJoin", std::string(DIRECT));
    direct->set_tooltip_text(std::string(DIRECT_TOOLTIP));
    // A lambda is needed because the signal brings no arguments and the call relies on the default
    // ones: no address, no focus on the password and no error.
    direct->pressed.connect(this, [this] { _open_address_overlay(); });
}

// Makes one hidden overlay and hands back two things: through veil_ref the node that is shown and
// hidden as a whole, and as return value the column into which the caller puts the content. The
// overlays are made once and afterwards just shown or hidden.
engine::VBoxContainer* ServerBrowserUI::_make_overlay(std::string_view name,
                                                      engine::ObjectRef<engine::Control>& veil_ref)
{
    auto* veil = create_child<engine::ColorRect>(name);
    veil_ref = engine::ObjectRef<engine::Control>(veil);
    veil->set_color(BrowserTheme::VEIL);
    // The veil covers the whole page and stops the mouse, so the list and buttons behind an open
    // overlay cannot be clicked.
    veil->set_mouse_filter(engine::MouseFilter::STOP);
    veil->set_anchors_preset(engine::LayoutPreset::FULL_RECT);
    veil->hide();
    auto* margin = veil->create_child<engine::MarginContainer>("Margin");
    margin->set_anchors_preset(engine::LayoutPreset::FULL_RECT);
    margin->set_margins(OVERLAY_MARGIN_X, OVERLAY_MARGIN_Y, OVERLAY_MARGIN_X, OVERLAY_MARGIN_Y);
    // Content taller than the page (the letter keyboard) scrolls instead of sticking out.
    auto* scroll = margin->create_child<engine::ScrollContainer>("Scroll");
    auto* column = scroll->create_child<engine::VBoxContainer>("Column");
    column->set_alignment(engine::BoxAlignment::CENTER);
    column->add_theme_constant_override("separation", OVERLAY_SEPARATION);
    return column;
}

void ServerBrowserUI::_build_overlays()
{
    // Made in this order, each in front of the ones before: password over address over error over loading.
    engine::VBoxContainer* loading = _make_overlay(NODE_LOADING, _loading);
    engine::Label* label =
        add_label(loading, "Label", std::string(LOADING_START), BrowserTheme::TEXT, LOADING_FONT_SIZE);
    label->set_h_size_flags(sf::SHRINK_CENTER);
    _loading_label = engine::ObjectRef<engine::Label>(label);
    auto* bar = loading->create_child<engine::ProgressBar>("Bar");
    // The range of 0 to 1 matches the fraction that _on_join_load_progress passes on without
    // scaling.
    bar->set_min(0.0);
    bar->set_max(1.0);
    bar->set_step(0.0);
    bar->set_show_percentage(false);
    bar->set_custom_minimum_size(LOADING_BAR_SIZE);
    bar->set_h_size_flags(sf::SHRINK_CENTER);
    _loading_bar = engine::ObjectRef<engine::ProgressBar>(bar);

    engine::VBoxContainer* error = _make_overlay(NODE_ERROR, _error);
    engine::Label* title = add_label(error, "Title", "", BrowserTheme::ERROR, ERROR_TITLE_FONT_SIZE);
    title->set_h_size_flags(sf::SHRINK_CENTER);
    _error_title = engine::ObjectRef<engine::Label>(title);
    engine::Label* text = add_label(error, "Text", "", BrowserTheme::TEXT);
    text->set_autowrap(true);
    text->set_horizontal_alignment(engine::HAlign::CENTER);
    text->set_custom_minimum_size({ERROR_TEXT_MIN_WIDTH, 0.0});
    text->set_h_size_flags(sf::SHRINK_CENTER);
    _error_text = engine::ObjectRef<engine::Label>(text);
    engine::HBoxContainer* error_buttons = add_row(error, "Buttons", 16.0);
    error_buttons->set_h_size_flags(sf::SHRINK_CENTER);
    engine::Button* retry = add_button(error_buttons, "Retry", std::string(RETRY));
    retry->pressed.connect(this, &ServerBrowserUI::_on_error_retry);
    _error_retry = engine::ObjectRef<engine::Button>(retry);
    engine::Button* close = add_button(error_buttons, "Close", std::string(CLOSE));
    // Closing only hides the overlay. The selected server and the detail panel stay as they were,
    // so the player can go on from there.
    close->pressed.connect(this, [this] {
        if (engine::Control* overlay = _error.get())
        {
            overlay->hide();
        }
    });

    engine::VBoxContainer* address = _make_overlay(NODE_ADDRESS, _address);
    _address_column = engine::ObjectRef<engine::VBoxContainer>(address);

    engine::VBoxContainer* password = _make_overlay(NODE_PASSWORD, _password);
    engine::Label* password_title = add_label(password, "Title", std::string(PASSWORD_TITLE),
                                              BrowserTheme::TEXT, PASSWORD_TITLE_FONT_SIZE);
    password_title->set_h_size_flags(sf::SHRINK_CENTER);
    engine::Label* caption =
        add_label(password, "Caption", std::string(PASSWORD_CAPTION), BrowserTheme::MUTED);
    caption->set_h_size_flags(sf::SHRINK_CENTER);
    auto* field = password->create_child<engine::LineEdit>("Field");
    field->set_secret(true);
    field->set_custom_minimum_size({PASSWORD_FIELD_WIDTH, 0.0});
    field->set_h_size_flags(sf::SHRINK_CENTER);
    // Submitting the field and pressing the confirm button run the same method, so the test for an
    // empty password applies to both.
    field->text_submitted.connect(this, [this](const std::string&) { _on_password_confirm(); });
    _password_field = engine::ObjectRef<engine::LineEdit>(field);
    engine::Label* password_error = add_label(password, "Error", "", BrowserTheme::ERROR);
    password_error->set_h_size_flags(sf::SHRINK_CENTER);
    _password_error = engine::ObjectRef<engine::Label>(password_error);
    engine::HBoxContainer* password_buttons = add_row(password, "Buttons", 16.0);
    password_buttons->set_h_size_flags(sf::SHRINK_CENTER);
    engine::Button* cancel = add_button(password_buttons, "Cancel", std::string(PASSWORD_CANCEL));
    // Cancelling starts no join. _pending_password keeps its record, and the next press of the
    // join button on a protected server overwrites it.
    cancel->pressed.connect(this, [this] {
        if (engine::Control* overlay = _password.get())
        {
            overlay->hide();
        }
    });
    engine::Button* confirm = add_button(password_buttons, "Confirm", std::string(PASSWORD_CONFIRM));
    confirm->pressed.connect(this, &ServerBrowserUI::_on_password_confirm);
}

void ServerBrowserUI::_discard(engine::Node* node)
{
    // Hidden at once, freed at the end of the frame (a handler further up may still be running inside it),
    // and renamed so that its successor gets the plain name.
    node->set_name("Discarded_" + std::to_string(++_discarded));
    // A plain node has nothing to hide; for a control, hiding keeps the old content from being
    // seen beside its successor for the rest of the frame.
    if (auto* control = dynamic_cast<engine::Control*>(node))
    {
        control->hide();
    }
    node->queue_free();
}

// --- List ---

void ServerBrowserUI::_refresh()
{
    // While this is set, _update_status leaves the status line alone. Otherwise the next frame
    // would replace the refreshing text with the age of the old list.
    _list_pending = true;
    // A status that belongs to a running match or spawn selection outranks the list, so a timed
    // refresh goes on silently behind it. An earlier failure message is given up here.
    if (_status_hold != StatusHold::JOIN)
    {
        _status_hold = StatusHold::NONE;
        _set_status(std::string(STATUS_REFRESHING));
    }
    // The flag and the status must be set before this call. If the list arrives within it, the
    // handler clears _list_pending, and setting it afterwards would leave it true and freeze the
    // age display.
    if (MasterClient* client = master.get())
    {
        // In mock mode the list arrives within this call.
        client->fetch_servers();
    }
}

void ServerBrowserUI::_on_master_servers_received(const std::vector<ServerInfoPtr>& list)
{
    // The full list is kept in the order received. Filters and sorting work on a copy of the
    // pointers, so loosening a filter brings servers back without a request.
    _servers = list;
    _list_pending = false;
    _list_arrived = true;
    // Only the failure message ends with a new list; a JOIN hold stays until _update_status sees
    // that the service has left the match states.
    if (_status_hold == StatusHold::LIST_FAILED)
    {
        _status_hold = StatusHold::NONE;
    }
    _last_update_ms = get_tree() != nullptr ? get_tree()->clock().ticks_msec() : 0;
    // The detail panel keeps the record it shows.
    _apply_filters();
    // Writes the age now, normally "vor 0 s", rather than leaving the refreshing text until the
    // next frame.
    _update_status();
}

void ServerBrowserUI::_on_master_request_failed(const std::string& kind)
{
    // Failures of other request kinds do not touch the list or the status line. In particular, a
    // detail request that fails leaves the panel with the data from the list.
    if (kind != "list")
    {
        return;
    }
    // _servers is not cleared, so the last list received stays visible and can still be filtered
    // and opened.
    _list_pending = false;
    if (_status_hold != StatusHold::JOIN)
    {
        // The hold keeps the age display from writing over the message. It lasts until the next
        // refresh, an arriving list or a join that reaches spawn selection.
        _status_hold = StatusHold::LIST_FAILED;
        _set_status(std::string(STATUS_MASTER_DOWN));
    }
    if (_servers.empty())
    {
        if (engine::Label* hint = _hint.get())
        {
            hint->set_text(std::string(HINT_MASTER_DOWN));
        }
    }
}

// The filters are joined by "and": the first one that fails rejects the server, and a filter at
// its neutral setting is skipped.
bool ServerBrowserUI::_passes(const ServerInfo& info) const
{
    // Without a store no server counts as a favourite, so this filter then yields an empty list.
    if (_favorites_only && (store == nullptr || !store->is_favorite(info.id)))
    {
        return false;
    }
    if (_type == TypeFilter::OFFICIAL && info.type != ServerInfo::TYPE_OFFICIAL)
    {
        return false;
    }
    if (_type == TypeFilter::COMMUNITY && info.type != ServerInfo::TYPE_COMMUNITY)
    {
        return false;
    }
    if (_players == PlayerFilter::NOT_FULL && info.is_full())
    {
        return false;
    }
    if (_players == PlayerFilter::NOT_EMPTY && info.players == 0)
    {
        return false;
    }
    // With a limit of 80, a ping of 80 passes while 81 is rejected. A negative ping is rejected as
    // well, since it cannot be shown to meet a limit; with no limit set the ping is not looked at.
    if (_max_ping_ms > 0 && (info.ping_ms < 0 || info.ping_ms > _max_ping_ms))
    {
        return false;
    }
    // Both sides go through lower(), so typing "ä" also finds "Ä". The text may stand anywhere in
    // the name, and spaces in it count as typed.
    if (!_search.empty() && lower(info.server_name).find(lower(_search)) == std::string::npos)
    {
        return false;
    }
    return true;
}

// Sorts the already filtered list in place. All modes use a stable sort, so servers with equal
// keys keep the order in which the list arrived instead of changing places from one rebuild to the
// next.
void ServerBrowserUI::_sort(std::vector<ServerInfoPtr>& list) const
{
    switch (_sort_mode)
    {
    case SortMode::PING:
        std::stable_sort(list.begin(), list.end(), [](const ServerInfoPtr& a, const ServerInfoPtr& b) {
            return a->ping_ms < b->ping_ms;
        });
        break;
    case SortMode::PLAYERS:
        std::stable_sort(list.begin(), list.end(), [](const ServerInfoPtr& a, const ServerInfoPtr& b) {
            // Descending, so the fullest servers come first. The comparison has to be strict,
            // because the sort requires that two equal elements are not less than each other in
            // either direction.
            return a->players > b->players;
        });
        break;
    case SortMode::NAME:
        std::stable_sort(list.begin(), list.end(), [](const ServerInfoPtr& a, const ServerInfoPtr& b) {
            return engine::natural_less_ci(a->server_name, b->server_name);
        });
        break;
    case SortMode::LAST_PLAYED:
    {
        const LocalStore* s = store.get();
        std::stable_sort(list.begin(), list.end(), [s](const ServerInfoPtr& a, const ServerInfoPtr& b) {
            // The later stamp goes first: 300 comes before 100. Without a store both stamps are 0,
            // all servers count as equal and the stable sort leaves the order unchanged.
            const int64_t sa = s != nullptr ? s->last_played_stamp(a->id) : 0;
            const int64_t sb = s != nullptr ? s->last_played_stamp(b->id) : 0;
            return sa > sb;
        });
        break;
    }
    }
}

// The one way from received to visible servers: filter _servers, sort what is left, store it as
// _shown and refill the rows. New lists, filter changes, favourite toggles and a confirmed spawn
// all come through here.
void ServerBrowserUI::_apply_filters()
{
    std::vector<ServerInfoPtr> kept;
    kept.reserve(_servers.size());
    for (const ServerInfoPtr& info : _servers)
    {
        // Null entries are dropped here. That is why _sort and _rebuild_list can dereference every
        // element of their list without a test of their own.
        if (info != nullptr && _passes(*info))
        {
            kept.push_back(info);
        }
    }
    _sort(kept);
    _shown = std::move(kept);
    _rebuild_list();
}

void ServerBrowserUI::_rebuild_list()
{
    engine::VBoxContainer* list = _list.get();
    if (list == nullptr)
    {
        return;
    }
    // Counts the builds of the list. _on_join_spawn_confirmed uses it to tell whether the list
    // area has been filled before.
    ++_list_builds;
    // Row cards are kept and refilled rather than made anew on every keystroke; the rows beyond the list are
    // hidden, so the list shows exactly one card per server in the sorted order.
    engine::Label* empty = _empty.get();
    // The label is made when the list is empty for the first time and is then reused, shown or
    // hidden with each rebuild.
    if (_shown.empty() && empty == nullptr)
    {
        empty = add_label(list, "Empty", std::string(NO_MATCH), BrowserTheme::MUTED);
        empty->set_autowrap(true);
        _empty = engine::ObjectRef<engine::Label>(empty);
    }
    if (empty != nullptr)
    {
        empty->set_visible(_shown.empty());
    }
    for (size_t i = 0; i < _shown.size(); ++i)
    {
        // Since i rises by one and a row is added whenever it is missing, i equals _rows.size() at
        // this point. The new card's index therefore matches its position in _rows and in _shown.
        if (i >= _rows.size())
        {
            _rows.push_back(_make_row(list, static_cast<int>(i)));
        }
        _fill_row(_rows[i], *_shown[i]);
    }
    // After a list of five servers shrinks to two, the cards 2, 3 and 4 are hidden. They stay in
    // _rows, and _fill_row shows them again when the list grows.
    for (size_t i = _shown.size(); i < _rows.size(); ++i)
    {
        if (engine::Control* card = _rows[i].card.get())
        {
            card->hide();
        }
    }
}

// A card belongs to a position in the list, not to a server. Only the empty labels and the click
// handler are made here; the content comes from _fill_row, which may give the same card another
// server at every rebuild.
ServerBrowserUI::RowCard ServerBrowserUI::_make_row(engine::Node* list, int index)
{
    RowCard row;
    auto* card = list->create_child<engine::PanelContainer>("Row_" + std::to_string(index));
    card->add_theme_stylebox_override("panel", BrowserTheme::row_box());
    card->set_mouse_filter(engine::MouseFilter::STOP);
    const auto slot = static_cast<size_t>(index);
    card->set_gui_input_callback([this, card, slot](const engine::InputEvent& event) {
        // The server is looked up by position at the moment of the click, so a reused card opens
        // the one it shows now. The comparison with the size of _shown covers cards beyond the end
        // of a shortened list.
        if (event.type == engine::InputEventType::MOUSE_BUTTON && event.pressed &&
            event.button == engine::MouseButton::LEFT && slot < _shown.size())
        {
            card->accept_event();
            // A copy of the pointer, not a reference into _shown: _open_server can run other
            // handlers before it returns, and a rebuild of the list would replace the vector under
            // a reference.
            const ServerInfoPtr info = _shown[slot];
            _open_server(info);
        }
    });
    row.card = engine::ObjectRef<engine::Control>(card);
    auto* lines = card->create_child<engine::VBoxContainer>("Lines");
    lines->add_theme_constant_override("separation", 2.0);
    // Lets a click on the text lines go on to the card, where it is handled and stopped.
    lines->set_mouse_filter(engine::MouseFilter::PASS);

    engine::HBoxContainer* first = add_row(lines, "Line1", 10.0);
    engine::Label* star = add_label(first, "Star", " ", BrowserTheme::ACCENT);
    star->set_custom_minimum_size({STAR_WIDTH, 0.0});
    star->set_clip_text(true);
    row.star = engine::ObjectRef<engine::Label>(star);
    engine::Label* dot = add_label(first, "Dot", "●", BrowserTheme::MUTED, DOT_FONT_SIZE);
    dot->set_v_size_flags(sf::SHRINK_CENTER);
    row.dot = engine::ObjectRef<engine::Label>(dot);
    row.name = engine::ObjectRef<engine::Label>(add_cut_label(first, "Name", "", BrowserTheme::TEXT));
    engine::Label* count = add_label(first, "Players", "", BrowserTheme::TEXT);
    count->set_custom_minimum_size({COUNT_WIDTH, 0.0});
    count->set_horizontal_alignment(engine::HAlign::RIGHT);
    row.players = engine::ObjectRef<engine::Label>(count);
    engine::Label* ping = add_label(first, "Ping", "", BrowserTheme::MUTED);
    ping->set_custom_minimum_size({COUNT_WIDTH, 0.0});
    ping->set_horizontal_alignment(engine::HAlign::RIGHT);
    row.ping = engine::ObjectRef<engine::Label>(ping);

    engine::HBoxContainer* second = add_row(lines, "Line2", 6.0);
    engine::Label* badge = add_label(second, "Badge", "", BrowserTheme::ACCENT, BADGE_FONT_SIZE);
    badge->set_v_size_flags(sf::SHRINK_CENTER);
    row.badge = engine::ObjectRef<engine::Label>(badge);
    row.map = engine::ObjectRef<engine::Label>(
        add_cut_label(second, "Map", "", BrowserTheme::MUTED, SECONDARY_FONT_SIZE));
    engine::Label* region = add_label(second, "Region", "", BrowserTheme::MUTED, SECONDARY_FONT_SIZE);
    region->set_ellipsis(true);
    region->set_custom_minimum_size({REGION_WIDTH, 0.0});
    row.region = engine::ObjectRef<engine::Label>(region);
    return row;
}

void ServerBrowserUI::_fill_row(const RowCard& row, const ServerInfo& info)
{
    engine::Control* card = row.card.get();
    if (card == nullptr)
    {
        return;
    }
    // The id is written anew on every refill, because the card may have stood for another server
    // before.
    card->set_meta("server_id", Variant(info.id));
    // The card may have been hidden by an earlier, shorter list.
    card->show();
    const bool favorite = store != nullptr && store->is_favorite(info.id);
    // Writes the text only if it differs, so that refilling unchanged rows on each keystroke or
    // refresh leaves the labels alone. A null colour means the one set in _make_row stays.
    const auto set = [](const engine::ObjectRef<engine::Label>& ref, const std::string& text,
                        const engine::Color* color) {
        engine::Label* label = ref.get();
        if (label == nullptr)
        {
            return;
        }
        if (label->text() != text)
        {
            label->set_text(text);
        }
        if (color != nullptr)
        {
            label->add_theme_color_override("font_color", *color);
        }
    };
    const engine::Color ping_color = info.ping_color();
    // The player count depends on the record, so the normal colour must be set again explicitly; a
    // reused card could otherwise keep the colour of a full server.
    const engine::Color count_color = info.is_full() ? BrowserTheme::FULL : BrowserTheme::TEXT;
    set(row.star, std::string(favorite ? STAR_ON : " "), nullptr);
    set(row.dot, "●", &ping_color);
    set(row.name, info.server_name, nullptr);
    set(row.players, players_text(info), &count_color);
    set(row.ping, info.ping_label(), &ping_color);
    if (engine::Label* badge = row.badge.get())
    {
        set_badge(*badge, info);
    }
    set(row.map, info.map, nullptr);
    set(row.region, info.region, nullptr);
}

// Called every frame through _update_status, so the comparison matters: the label is touched only
// when the text really changes.
void ServerBrowserUI::_set_status(const std::string& text)
{
    engine::Label* status = _status.get();
    if (status != nullptr && status->text() != text)
    {
        status->set_text(text);
    }
}

// Decides what the status line says, in order of rank: a join in spawn selection or in the match,
// then a failed or pending list, and last the age of the list.
void ServerBrowserUI::_update_status()
{
    if (_status_hold == StatusHold::JOIN)
    {
        const JoinService* service = join_service.get();
        // A missing service is treated as idle, which releases the hold below instead of keeping
        // the match text forever.
        const State state = service != nullptr ? service->state() : State::IDLE;
        if (state == State::SPAWN_SELECT || state == State::IN_MATCH)
        {
            _set_status(std::string(state == State::SPAWN_SELECT ? STATUS_SPAWN : STATUS_IN_MATCH));
            return;
        }
        // The service has left the match states, so the status line goes back to the list. The
        // method runs on and can write the age in the same call.
        _status_hold = StatusHold::NONE;
    }
    // Returning without writing keeps the text that is there: the failure message, the refreshing
    // text or, before the first list, whatever was set last.
    if (_status_hold == StatusHold::LIST_FAILED || !_list_arrived || _list_pending)
    {
        return;
    }
    const engine::SceneTree* tree = get_tree();
    const uint64_t now = tree != nullptr ? tree->clock().ticks_msec() : _last_update_ms;
    // The times are unsigned, so the comparison prevents a huge result should the clock not be
    // past the last update. Whole seconds are shown: from 10000 to 12999 ms gives 2999 / 1000 = 2
    // s.
    const uint64_t age_s = now > _last_update_ms ? (now - _last_update_ms) / 1000 : 0;
    _set_status(engine::vformat(STATUS_AGE, static_cast<int64_t>(age_s)));
}

void ServerBrowserUI::_process(double delta)
{
    (void)delta;
    // Polling is needed for more than the age: _on_join_state_changed does not release the JOIN
    // hold for IDLE or FAILED, so this is where the end of a match is noticed.
    _update_status();
}

// --- Detail panel ---

void ServerBrowserUI::_open_server(const ServerInfoPtr& info)
{
    if (info == nullptr)
    {
        return;
    }
    // Must be set before the details are requested, since the reply is accepted only if its id
    // matches the selected server.
    _selected = info;
    if (engine::Label* hint = _hint.get())
    {
        hint->hide();
    }
    if (engine::Control* scroll = _detail_scroll.get())
    {
        scroll->show();
    }
    // Shows what the list already knows while the details are on their way. It comes before the
    // request so that a reply arriving within that call is not overwritten by this shorter view.
    _fill_panel(info, false);
    if (MasterClient* client = master.get())
    {
        // The reply may come inside this call; it is handled like a later one and stays on the panel.
        client->fetch_detail(info);
    }
}

void ServerBrowserUI::_on_master_detail_received(const ServerInfoPtr& info)
{
    // Replies can come late. If the player opens server A and then B, the answer for A no longer
    // matches the selection and is dropped, so B's panel does not show A's data.
    if (_selected == nullptr || info == nullptr || info->id != _selected->id)
    {
        return;
    }
    // From here on the detailed record is the selected one, and joining or toggling the favourite
    // uses it. The entry in _servers is not replaced.
    _selected = info;
    _fill_panel(info, true);
}

void ServerBrowserUI::_fill_panel(const ServerInfoPtr& info, bool want_detail)
{
    const ServerInfo& s = *info;
    // Two conditions must hold: the caller passes a detail reply, and the record actually carries
    // details. Rules and description further down need just the first, as an empty text there
    // becomes a dash anyway.
    const bool detail = want_detail && s.has_detail;
    if (engine::Label* name = _detail_name.get())
    {
        name->set_text(s.server_name);
    }
    if (engine::Label* badge = _detail_badge.get())
    {
        set_badge(*badge, s);
    }
    if (engine::Button* favorite = _favorite.get())
    {
        favorite->set_text(std::string(store != nullptr && store->is_favorite(s.id) ? STAR_ON : STAR_OFF));
    }

    if (engine::Control* grid = _grid.get())
    {
        for (int i = grid->get_child_count() - 1; i >= 0; --i)
        {
            engine::Node* old = grid->get_child(i);
            // Discarded nodes remain children until the end of the frame. When the panel is filled
            // twice in one frame, as with an immediate reply, this test keeps the nodes of the
            // first filling from being renamed and freed again.
            if (!old->is_queued_for_deletion())
            {
                _discard(old);
            }
        }
        std::vector<std::pair<std::string, std::string>> rows = {
            {"Typ", is_official(s) ? "Offiziell" : "Community"},
            {"Region", s.region},
            {"Map", s.map},
            {"Spieler", players_text(s)},
            {"Ping", s.ping_label()},
        };
        // Details add four rows to the five basic ones. That makes nine pairs, or 18 labels in the
        // two-column grid.
        if (detail)
        {
            rows.emplace_back("Modus", upper(s.mode));
            rows.emplace_back("Rundenzeit", s.match_duration_label());
            rows.emplace_back("Kill-Limit", s.kill_limit_label());
            rows.emplace_back("Teamgröße", std::to_string(s.match_rules.get("team_size").as_int(0)));
        }
        int index = 0;
        // Key and value are added in turn, and because the grid has two columns each pair ends up
        // on one line. Adding a single label in between would shift all that follow.
        for (const auto& [key, value] : rows)
        {
            add_label(grid, "Key_" + std::to_string(index), key + ":", BrowserTheme::MUTED);
            add_cut_label(grid, "Value_" + std::to_string(index), value, BrowserTheme::TEXT);
            ++index;
        }
    }

    if (engine::VBoxContainer* rotation = _rotation.get())
    {
        for (int i = rotation->get_child_count() - 1; i >= 0; --i)
        {
            engine::Node* old = rotation->get_child(i);
            if (!old->is_queued_for_deletion())
            {
                _discard(old);
            }
        }
        std::vector<std::string> maps;
        // With details the whole rotation is listed, one line per map. Without them the current
        // map stands in as the only line.
        if (detail)
        {
            for (const Variant& entry : s.rotation)
            {
                maps.push_back(entry.as_string());
            }
        }
        else
        {
            maps.push_back(s.map);
        }
        int index = 0;
        for (const std::string& map : maps)
        {
            add_cut_label(rotation, "Line_" + std::to_string(index++), "•  " + map, BrowserTheme::TEXT);
        }
    }

    if (engine::Label* rules = _rules.get())
    {
        rules->set_text(want_detail && !s.rules.empty() ? s.rules : std::string(NONE));
    }
    if (engine::Label* description = _description.get())
    {
        description->set_text(want_detail && !s.description.empty() ? s.description : std::string(NONE));
    }

    if (engine::VBoxContainer* teams = _teams.get())
    {
        for (int i = teams->get_child_count() - 1; i >= 0; --i)
        {
            engine::Node* old = teams->get_child(i);
            if (!old->is_queued_for_deletion())
            {
                _discard(old);
            }
        }
        // Stays false if there are no details, no teams or no usable team entry; the section then
        // gets a single dash instead of being blank.
        bool any = false;
        if (detail)
        {
            int team_index = 0;
            for (const Variant& entry : s.teams)
            {
                const Dictionary* team = entry.get_if<Dictionary>();
                // An entry that is not a dictionary is passed over before the number is taken, so
                // the team names in the tree run on without gaps.
                if (team == nullptr)
                {
                    continue;
                }
                any = true;
                // Team labels and player rows are siblings in one container, so the player rows
                // carry their team's name to stay distinct: "Team_0", "Team_0_Player_0",
                // "Team_0_Player_1", then "Team_1".
                const std::string prefix = "Team_" + std::to_string(team_index++);
                engine::Label* team_name = add_label(teams, prefix, team->get("name").as_string("Team"),
                                                     BrowserTheme::ACCENT, BrowserTheme::FONT_SIZE);
                team_name->set_autowrap(true);
                const Array empty;
                // Held in a local variable because list points into it and must stay valid for the
                // whole loop. If the value is not an array, the loop runs over the empty one and
                // the team is shown without players.
                const Variant players = team->get("players");
                const Array* list = players.get_if<Array>();
                int player_index = 0;
                for (const Variant& p : list != nullptr ? *list : empty)
                {
                    const Dictionary* player = p.get_if<Dictionary>();
                    if (player == nullptr)
                    {
                        continue;
                    }
                    engine::HBoxContainer* row =
                        add_row(teams, prefix + "_Player_" + std::to_string(player_index++), 8.0);
                    add_cut_label(row, "Name", "     " + player->get("name").as_string("?"),
                                  BrowserTheme::TEXT);
                    add_label(row, "Score",
                              engine::vformat("K %d / D %d", player->get("kills").as_int(0),
                                              player->get("deaths").as_int(0)),
                              BrowserTheme::MUTED);
                }
            }
        }
        if (!any)
        {
            add_label(teams, "None", std::string(NONE), BrowserTheme::MUTED);
        }
    }

    if (engine::Button* join = _join.get())
    {
        join->set_text(std::string(s.is_full() ? SERVER_FULL : JOIN));
        // Taken from the record on show, so it is updated when a server is opened and when its
        // details arrive, not when the list refreshes.
        join->set_disabled(s.is_full());
    }
}

void ServerBrowserUI::_on_favorite_pressed()
{
    if (_selected == nullptr || store == nullptr)
    {
        return;
    }
    const bool now_favorite = store->toggle_favorite(_selected->id);
    if (engine::Button* favorite = _favorite.get())
    {
        favorite->set_text(std::string(now_favorite ? STAR_ON : STAR_OFF));
    }
    // The list is rebuilt to update the star in its row. With the favourites filter on, a server
    // that has just lost its star leaves the list, while the detail panel goes on showing it.
    _apply_filters();
}

void ServerBrowserUI::_on_join_pressed()
{
    if (_selected == nullptr)
    {
        return;
    }
    // Marks this as a join from the list. _on_join_failed, _on_error_retry and
    // _on_join_spawn_confirmed read the flag long after this call, so an earlier direct join must
    // not leave it set.
    _direct_join = false;
    if (_selected->has_password)
    {
        // Remembers the record for which the password is asked. _selected can still be exchanged
        // by a late detail reply while the overlay is open.
        _pending_password = _selected;
        if (engine::LineEdit* field = _password_field.get())
        {
            // Empties the field at every opening, so a password typed for one server is not
            // offered to the next. The error line is cleared for the same reason.
            field->set_text("");
        }
        if (engine::Label* error = _password_error.get())
        {
            error->set_text("");
        }
        if (engine::Control* overlay = _password.get())
        {
            overlay->show();
        }
        if (engine::LineEdit* field = _password_field.get())
        {
            // A hardware keyboard types into it at once.
            field->grab_focus();
        }
        return;
    }
    if (JoinService* service = join_service.get())
    {
        service->start_join(_selected, "");
    }
}

// --- Overlays ---

void ServerBrowserUI::_on_password_confirm()
{
    if (_pending_password == nullptr)
    {
        return;
    }
    engine::LineEdit* field = _password_field.get();
    const std::string typed = field != nullptr ? field->text() : std::string();
    // An empty password is turned down here without starting a join. The overlay stays open with
    // the message, and the player can type at once.
    if (typed.empty())
    {
        if (engine::Label* error = _password_error.get())
        {
            error->set_text(std::string(PASSWORD_EMPTY));
        }
        return;
    }
    // Hidden before the join starts: this overlay lies in front of the loading and error overlays
    // and would cover whatever the service reports, even within the call.
    if (engine::Control* overlay = _password.get())
    {
        overlay->hide();
    }
    if (JoinService* service = join_service.get())
    {
        // Exactly as typed; the join service hands it to the match server and never logs it.
        service->start_join(_pending_password, typed);
    }
}

// Opens the overlay with a new dialog each time, so nothing from the previous one carries over
// except what is passed in. An address is filled in if given, and an error, such as a rejected
// password, is shown with it.
void ServerBrowserUI::_open_address_overlay(const std::string& address, bool focus_password,
                                            const std::string& error)
{
    engine::VBoxContainer* column = _address_column.get();
    if (column == nullptr)
    {
        return;
    }
    if (IpJoinDialog* old = _dialog.get())
    {
        // The old dialog may be the one whose signal led here.
        _discard(old);
    }
    auto dialog = std::make_unique<IpJoinDialog>();
    if (store != nullptr)
    {
        // Handed over before add_child, so the dialog already has the recent servers when it
        // enters the tree.
        dialog->recents = store->recent_servers;
    }
    dialog->set_h_size_flags(sf::FILL);
    dialog->join_requested.connect(this, &ServerBrowserUI::_on_dialog_join_requested);
    dialog->cancelled.connect(this, [this] {
        if (engine::Control* overlay = _address.get())
        {
            overlay->hide();
        }
    });
    // Ownership moves to the column here and the local pointer is empty afterwards, so all further
    // calls go through the returned one. The cast is valid because the node returned is the dialog
    // just passed in.
    auto* added = static_cast<IpJoinDialog*>(column->add_child(std::move(dialog)));
    if (added == nullptr)
    {
        return;
    }
    _dialog = engine::ObjectRef<IpJoinDialog>(added);
    if (!address.empty())
    {
        added->prefill(address, focus_password);
    }
    if (!error.empty())
    {
        added->show_error(error);
    }
    if (engine::Control* overlay = _address.get())
    {
        overlay->show();
    }
}

void ServerBrowserUI::_on_dialog_join_requested(const std::string& host, int64_t port,
                                                const std::string& password)
{
    _direct_join = true;
    // The address is kept so that the dialog can be reopened with it after a failure. The password
    // is passed on below but not kept by the page.
    _direct_address = ServerAddress::format(host, port);
    if (engine::Control* overlay = _address.get())
    {
        overlay->hide();
    }
    if (JoinService* service = join_service.get())
    {
        service->start_direct_join(host, port, password);
    }
}

// Turns the service's states into overlays and status text. The loading overlay covers the steps
// from the version check to connecting and is hidden in every other state, so a join that ends in
// any way does not leave it standing.
void ServerBrowserUI::_on_join_state_changed(JoinService::State state)
{
    engine::Control* loading = _loading.get();
    switch (state)
    {
    case State::VERSION_GATE:
        if (engine::Label* label = _loading_label.get())
        {
            label->set_text(std::string(LOADING_VERSION));
        }
        if (engine::ProgressBar* bar = _loading_bar.get())
        {
            bar->set_value(LOADING_VERSION_FRACTION);
        }
        // The version check sets its own text and bar value and then shows the overlay like the
        // two states below. Those set no text, because the label for the map comes from
        // _on_join_load_progress.
        [[fallthrough]];
    case State::MAP_LOAD:
    case State::CONNECTING:
        if (loading != nullptr)
        {
            loading->show();
        }
        break;
    case State::SPAWN_SELECT:
    case State::IN_MATCH:
        if (loading != nullptr)
        {
            loading->hide();
        }
        // Takes over the status line for as long as the service stays in one of these two states.
        // It also replaces a hold left by a failed list request.
        _status_hold = StatusHold::JOIN;
        _set_status(std::string(state == State::SPAWN_SELECT ? STATUS_SPAWN : STATUS_IN_MATCH));
        break;
    // A failed join is only cleared away here. The explanation comes with the separate join_failed
    // signal, which brings the reason.
    case State::IDLE:
    case State::FAILED:
        if (loading != nullptr)
        {
            loading->hide();
        }
        break;
    }
}

void ServerBrowserUI::_on_join_load_progress(double fraction, const std::string& map_name)
{
    if (engine::Label* label = _loading_label.get())
    {
        label->set_text(engine::vformat(LOADING_MAP, map_name));
    }
    if (engine::ProgressBar* bar = _loading_bar.get())
    {
        bar->set_value(fraction);
    }
}

// Translates a reason code into title, text and whether a retry button is offered. Retry is true
// for a full server, a wrong password and a lost connection, and false for a ban and an outdated
// version, where trying again at once would change nothing.
ServerBrowserUI::ErrorText ServerBrowserUI::error_text(const std::string& reason,
                                                       const std::string& client_version)
{
    if (reason == "server_full")
    {
        return {"Server voll",
                "Der Server ist momentan voll.\nVersuche es später erneut oder wähle einen anderen Server.",
                true};
    }
    if (reason == "wrong_password")
    {
        return {"Falsches Passwort",
                "Das eingegebene Passwort wurde vom Server abgelehnt.\nDu kannst es erneut versuchen.", true};
    }
    if (reason == "banned")
    {
        return {"Gesperrt",
                "Du wurdest von diesem Server gesperrt.\nWende dich an den Betreiber des Servers.", false};
    }
    if (reason == "version")
    {
        return {"Version zu alt",
                engine::vformat("Deine Version (%s) ist zu alt für diesen Server.\nInstalliere die aktuelle "
                                "Version (Forgejo-Release-Download).",
                                client_version),
                false};
    }
    if (reason == "connection")
    {
        return {"Verbindung fehlgeschlagen",
                "Der Server ist nicht erreichbar oder hat nicht rechtzeitig geantwortet.\nPrüfe deine "
                "Verbindung und versuche es erneut.",
                true};
    }
    // A reason that matches none of the codes is shown as it came, under a general title and
    // without a retry button, so no failure goes by unexplained.
    return {"Beitritt nicht möglich", reason, false};
}

std::string ServerBrowserUI::_client_version() const
{
    return ClientVersion::read(get_tree(), "?");
}

void ServerBrowserUI::_on_join_failed(const std::string& reason)
{
    // For a direct join a wrong password leads back to the address dialog, with the address filled
    // in and the password field focused. A join from the list has no such dialog and uses the
    // error overlay below.
    if (_direct_join && reason == "wrong_password")
    {
        _open_address_overlay(_direct_address, true, std::string(DIRECT_WRONG_PASSWORD));
        return;
    }
    const ErrorText shown = error_text(reason, _client_version());
    if (engine::Label* title = _error_title.get())
    {
        title->set_text(shown.title);
    }
    if (engine::Label* text = _error_text.get())
    {
        text->set_text(shown.text);
    }
    if (engine::Button* retry = _error_retry.get())
    {
        // The overlay is reused for all failures, so the button has to be set both ways: hidden
        // after a ban, visible again after a lost connection.
        retry->set_visible(shown.retry);
    }
    if (engine::Control* overlay = _error.get())
    {
        overlay->show();
    }
}

void ServerBrowserUI::_on_error_retry()
{
    if (engine::Control* overlay = _error.get())
    {
        overlay->hide();
    }
    // The retry depends on how the last join began. A direct one reopens the dialog with its
    // address; one from the list merely fetches the list anew.
    if (_direct_join)
    {
        _open_address_overlay(_direct_address);
        return;
    }
    // Never a join by itself: the player picks again from a fresh list.
    _refresh();
}

void ServerBrowserUI::_on_join_spawn_confirmed(const engine::Array& pos)
{
    (void)pos;
    if (engine::Control* loading = _loading.get())
    {
        loading->hide();
    }
    // A direct join is left out because _selected then has nothing to do with the server joined;
    // it may still hold one opened in the list earlier, which would be marked as played by
    // mistake.
    if (_selected != nullptr && !_direct_join && store != nullptr)
    {
        store->mark_played(_selected->id);
    }
    // Only once the list area shows anything: before a list or a filter change it stays empty.
    if (_list_builds > 0)
    {
        // The new stamp can change the order when sorting by last played, so the list is sorted
        // again after mark_played and not before.
        _apply_filters();
    }
}

}  // namespace game
