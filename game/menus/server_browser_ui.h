// ServerBrowserUI: the wrist-menu page that lists match servers and starts every join.
#pragma once

#include "engine/core/object.h"
#include "engine/core/variant.h"
#include "engine/ui/control.h"
#include "game/net/join_service.h"
#include "game/net/server_info.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace engine {
class Button;
class ColorRect;
class Label;
class LineEdit;
class ProgressBar;
class SceneRegistry;
class Theme;
class VBoxContainer;
}  // namespace engine

namespace game {

class IpJoinDialog;
class LocalStore;
class MasterClient;

/// The server browser page, built in code, filling the space it is given (minimum 680 × 520 px). It owns the
/// services a join needs: its identity store `store`, and the children `master` (a MasterClient) and
/// `join_service` (a JoinService) that borrow it. The master's `join_result` goes straight to the join
/// service's `on_master_join_result`.
///
/// Start, when the page first enters the tree: the store is made and loaded, the services are added, their
/// signals connected, the page and its four overlays built, the 30 s refresh timer started and the list asked
/// for once. Until a list arrives or a filter changes, the list area stays empty.
///
/// Left half: the list, with search, type, player, ping and favourite filters and four sort orders, rebuilt
/// from the last list on every change. Right half: the detail panel of the last server opened (a press on its
/// row card), filled from the list record and then from the detail reply, which in both modes comes inside
/// `fetch_detail`. Over the page, in stacking order: loading, error, address (the IpJoinDialog) and password
/// overlays; each is a veil that takes every pointer event while shown.
///
/// The status line: the join statuses of SPAWN_SELECT and IN_MATCH hold while the join service stays in that
/// state; "Master-Server nicht erreichbar" holds until the next refresh; otherwise, once a list has arrived
/// and no request is pending, it shows the list's age every frame.
///
/// Everything shown from a server (names, maps, rules, descriptions, player names) goes into plain labels.
/// The typed passwords are handed to the join service exactly as typed and never logged.
///
/// Signals of the services and of the page's own controls may free the page from inside a handler; nothing
/// of the page is touched after a call that may have freed it.
class ServerBrowserUI : public engine::Control
{
public:
    static constexpr std::string_view SCENE_PATH = "scenes/ui/server_browser";
    static constexpr double REFRESH_INTERVAL_S = 30.0;
    static constexpr engine::Vector2 MIN_SIZE{680.0, 520.0};
    static constexpr double LIST_STRETCH = 1.15;
    static constexpr double ROW_SEPARATION = 4.0;

    // Node names (paths below the page).
    static constexpr std::string_view NODE_NAME = "ServerBrowserUI";
    static constexpr std::string_view NODE_PAGE = "Page";
    static constexpr std::string_view NODE_LOADING = "LoadingOverlay";
    static constexpr std::string_view NODE_ERROR = "ErrorOverlay";
    static constexpr std::string_view NODE_ADDRESS = "AddressOverlay";
    static constexpr std::string_view NODE_PASSWORD = "PasswordOverlay";

    /// Filter values (none of it is stored).
    enum class TypeFilter
    {
        ALL = 0,
        OFFICIAL = 1,
        COMMUNITY = 2,
    };
    enum class PlayerFilter
    {
        ALL = 0,
        NOT_FULL = 1,
        NOT_EMPTY = 2,
    };
    enum class SortMode
    {
        PING = 0,
        PLAYERS = 1,
        NAME = 2,
        LAST_PLAYED = 3,
    };
    /// The ping limits of the max-ping menu by index, ms (0: no limit).
    static constexpr int64_t PING_LIMITS_MS[4] = {0, 50, 80, 120};

    ServerBrowserUI();
    ~ServerBrowserUI() override;

    /// Registers SCENE_PATH: a new page.
    static void register_scene(engine::SceneRegistry& registry);

    // --- Owned services ---
    std::shared_ptr<LocalStore> store;
    engine::ObjectRef<MasterClient> master;
    engine::ObjectRef<JoinService> join_service;

    // --- Reading the page (tests, the harness) ---
    /// The servers of the list as shown, in order.
    [[nodiscard]] const std::vector<ServerInfoPtr>& shown_servers() const { return _shown; }
    /// The record on the detail panel, or null.
    [[nodiscard]] const ServerInfoPtr& selected() const { return _selected; }
    [[nodiscard]] bool direct_join() const { return _direct_join; }
    [[nodiscard]] const std::string& direct_address() const { return _direct_address; }
    /// The dialog now in the address overlay, or null.
    [[nodiscard]] IpJoinDialog* address_dialog() const;
    /// How often the list was rebuilt.
    [[nodiscard]] int list_builds() const { return _list_builds; }

    /// The title of the error overlay for a join failure reason, whether it offers "Erneut versuchen", and
    /// its text (the version message with `client_version`).
    struct ErrorText
    {
        std::string title;
        std::string text;
        bool retry = false;
    };
    [[nodiscard]] static ErrorText error_text(const std::string& reason, const std::string& client_version);

protected:
    void _enter_tree() override;
    void _process(double delta) override;

private:
    // Page
    void _start();
    void _build_page();
    void _build_header(engine::Node* column);
    void _build_filters(engine::Node* column);
    void _build_content(engine::Node* column);
    void _build_detail_panel(engine::Node* content);
    void _build_footer(engine::Node* column);
    void _build_overlays();
    /// A hidden veil named `name` (kept in `veil_ref`) with its centred column, which it returns.
    engine::VBoxContainer* _make_overlay(std::string_view name, engine::ObjectRef<engine::Control>& veil_ref);
    void _discard(engine::Node* node);

    // List
    void _refresh();
    void _on_master_servers_received(const std::vector<ServerInfoPtr>& list);
    void _on_master_request_failed(const std::string& kind);
    void _apply_filters();
    [[nodiscard]] bool _passes(const ServerInfo& info) const;
    void _sort(std::vector<ServerInfoPtr>& list) const;
    /// The controls of one row card, kept for refilling.
    struct RowCard
    {
        engine::ObjectRef<engine::Control> card;
        engine::ObjectRef<engine::Label> star;
        engine::ObjectRef<engine::Label> dot;
        engine::ObjectRef<engine::Label> name;
        engine::ObjectRef<engine::Label> players;
        engine::ObjectRef<engine::Label> ping;
        engine::ObjectRef<engine::Label> badge;
        engine::ObjectRef<engine::Label> map;
        engine::ObjectRef<engine::Label> region;
    };
    void _rebuild_list();
    RowCard _make_row(engine::Node* list, int index);
    void _fill_row(const RowCard& row, const ServerInfo& info);
    void _set_status(const std::string& text);
    void _update_status();

    // Detail panel
    void _open_server(const ServerInfoPtr& info);
    void _on_master_detail_received(const ServerInfoPtr& info);
    void _fill_panel(const ServerInfoPtr& info, bool want_detail);
    void _on_favorite_pressed();
    void _on_join_pressed();

    // Overlays
    void _on_password_confirm();
    void _open_address_overlay(const std::string& address = "", bool focus_password = false,
                               const std::string& error = "");
    void _on_dialog_join_requested(const std::string& host, int64_t port, const std::string& password);
    void _on_join_state_changed(JoinService::State state);
    void _on_join_load_progress(double fraction, const std::string& map_name);
    void _on_join_failed(const std::string& reason);
    void _on_error_retry();
    void _on_join_spawn_confirmed(const engine::Array& pos);
    [[nodiscard]] std::string _client_version() const;

    enum class StatusHold
    {
        NONE = 0,
        LIST_FAILED = 1,
        JOIN = 2,
    };

    bool _started = false;
    std::shared_ptr<engine::Theme> _theme_ref;

    // List state
    std::vector<ServerInfoPtr> _servers;
    std::vector<ServerInfoPtr> _shown;
    ServerInfoPtr _selected;
    bool _list_pending = false;
    bool _list_arrived = false;
    uint64_t _last_update_ms = 0;
    StatusHold _status_hold = StatusHold::NONE;
    int _list_builds = 0;
    int _discarded = 0;

    // Filters
    std::string _search;
    TypeFilter _type = TypeFilter::ALL;
    PlayerFilter _players = PlayerFilter::ALL;
    int64_t _max_ping_ms = 0;
    bool _favorites_only = false;
    SortMode _sort_mode = SortMode::PING;

    // Join state
    ServerInfoPtr _pending_password;
    bool _direct_join = false;
    std::string _direct_address;

    // Controls kept by weak handle
    engine::ObjectRef<engine::Label> _status;
    engine::ObjectRef<engine::VBoxContainer> _list;
    std::vector<RowCard> _rows;
    engine::ObjectRef<engine::Label> _empty;
    engine::ObjectRef<engine::Label> _hint;
    engine::ObjectRef<engine::Control> _detail_scroll;
    engine::ObjectRef<engine::Label> _detail_name;
    engine::ObjectRef<engine::Label> _detail_badge;
    engine::ObjectRef<engine::Button> _favorite;
    engine::ObjectRef<engine::Control> _grid;
    engine::ObjectRef<engine::VBoxContainer> _rotation;
    engine::ObjectRef<engine::Label> _rules;
    engine::ObjectRef<engine::Label> _description;
    engine::ObjectRef<engine::VBoxContainer> _teams;
    engine::ObjectRef<engine::Button> _join;
    engine::ObjectRef<engine::Control> _loading;
    engine::ObjectRef<engine::Label> _loading_label;
    engine::ObjectRef<engine::ProgressBar> _loading_bar;
    engine::ObjectRef<engine::Control> _error;
    engine::ObjectRef<engine::Label> _error_title;
    engine::ObjectRef<engine::Label> _error_text;
    engine::ObjectRef<engine::Button> _error_retry;
    engine::ObjectRef<engine::Control> _address;
    engine::ObjectRef<engine::VBoxContainer> _address_column;
    engine::ObjectRef<IpJoinDialog> _dialog;
    engine::ObjectRef<engine::Control> _password;
    engine::ObjectRef<engine::LineEdit> _password_field;
    engine::ObjectRef<engine::Label> _password_error;
};

}  // namespace game
