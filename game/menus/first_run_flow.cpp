// FirstRunFlow: start, placement, pointer, the five pages, the nickname and microphone steps.
#include "game/menus/first_run_flow.h"

#include "engine/core/engine_context.h"
#include "engine/core/log.h"
#include "engine/core/scene_tree.h"
#include "engine/core/string_utils.h"
#include "engine/core/text_format.h"
#include "engine/ui/button.h"
#include "engine/ui/container.h"
#include "engine/ui/label.h"
#include "engine/ui/line_edit.h"
#include "engine/ui/ui_viewport.h"
#include "engine/xr/xr_camera_3d.h"
#include "engine/xr/xr_controller_3d.h"
#include "engine/xr/xr_origin_3d.h"
#include "game/menus/browser_theme.h"
#include "game/menus/panel_pointer.h"
#include "game/menus/vr_panel_3d.h"
#include "game/player/local_store.h"
#include "game/player/settings.h"

#include <memory>

namespace game {

namespace {

// Leads a new player through a few pages on a floating 3D panel, and uses the same panel for an
// error page when VR did not start. Entering the tree runs _start() once, which prepares the
// services, panel, placement and pointer and then shows a page that was asked for earlier. Page
// changes go through _show_page(), which empties the column and calls one builder; the buttons it
// creates call the step methods, which store a result and ask for the next page. The microphone
// answer arrives through a coroutine, and _mic_step and _mic_waiting decide whether it still
// counts.
constexpr engine::Color ERROR_COLOR{1.0, 0.5, 0.4, 1.0};

constexpr const char* WELCOME_TITLE = "Willkommen bei Veltrane";
constexpr const char* WELCOME_TEXT =
    "Du bist bereit für den Schießstand.\n\nKurz eingerichtet, dann geht's los: Wie soll dich andere Spieler "
    "nennen? Und darfst du mit anderen sprechen? Beides in 30 Sekunden erledigt.";
constexpr const char* NICK_TITLE = "Dein Spitzname";
constexpr const char* NICK_TEXT =
    "So erscheinst du im Scoreboard und über deinem Kopf für Teamkameraden.\n2 bis 16 Zeichen.";
constexpr const char* NICK_PLACEHOLDER = "Spitzname";
// The %d receives NICK_MIN, so with a minimum of 2 the line reads "Mindestens 2 Zeichen."
constexpr const char* NICK_TOO_SHORT = "Mindestens %d Zeichen.";
constexpr const char* MIC_TITLE = "Mikrofon";
constexpr const char* MIC_TEXT =
    "Veltrane nutzt dein Mikrofon für Proximity-Voice: Du hörst andere Spieler nur, wenn sie nah sind — "
    "genauso wie in echt. Wer nah ist, hört dich.\n\nIm nächsten System-Dialog fragt das Spiel nach der "
    "Mikrofon-Freigabe.\nDu kannst das Mikrofon jederzeit im Menü sofort stummschalten.";
constexpr const char* MIC_WAITING = "Warte auf die System-Freigabe …";
constexpr const char* DONE_TITLE = "Alles klar!";
constexpr const char* DONE_TEXT = "Viel Spaß auf der Hub-Insel.\n\nAlle Einstellungen findest du im "
                                  "Handgelenk-Menü (linke Hand, A-Taste).";
constexpr const char* XR_ERROR_TITLE = "VR-Start fehlgeschlagen";

}  // namespace

FirstRunFlow::FirstRunFlow()
    : engine::Node3D(NODE_NAME)
{
}

FirstRunFlow::~FirstRunFlow() = default;

void FirstRunFlow::register_scene(engine::SceneRegistry& registry)
{
    registry.register_scene(SCENE_PATH, [] { return std::unique_ptr<engine::Node>(new FirstRunFlow()); });
}

// --- Start ---

void FirstRunFlow::_enter_tree()
{
    // The flag keeps a second entry into the tree from building another panel and pointer.
    if (!_started)
    {
        _started = true;
        _start();
    }
}

void FirstRunFlow::_exit_tree()
{
    // While the node is only being moved the pointer must stay, since _start() will not run again
    // to attach a new one.
    if (is_moving())
    {
        return;
    }
    // The pointer hangs on the controller, outside the flow's subtree, and goes with the flow.
    if (PanelPointer* pointer = _pointer.get())
    {
        pointer->queue_free();
    }
    _pointer.reset();
}

// The order matters: the panel must exist before the column is mounted on it and before the
// pointer gets its reference, and the column must exist before a waiting page can be built. A
// store or settings object set by the host is used as it is.
void FirstRunFlow::_start()
{
    engine::SceneTree* tree = get_tree();
    if (!store)
    {
        const engine::EngineContext* context = tree->context();
        store = std::make_shared<LocalStore>(
            context != nullptr ? context->paths.user_data_dir() : std::string(), tree->clock());
        store->load_store();
    }
    if (!settings)
    {
        // The cast yields null both when the node is missing and when it has another type. The
        // reference then stays empty, and grant_mic() ends the step without asking for permission.
        settings = engine::ObjectRef<Settings>(dynamic_cast<Settings*>(get_node(SETTINGS_PATH)));
    }

    auto* panel = create_child<VRPanel3D>(VRPanel3D::NODE_NAME);
    _panel = engine::ObjectRef<VRPanel3D>(panel);
    panel->viewport()->set_clear_color(BrowserTheme::PAGE_BG);
    auto column = std::make_unique<engine::VBoxContainer>(NODE_COLUMN);
    column->set_theme(BrowserTheme::build());
    column->add_theme_constant_override("separation", COLUMN_SEPARATION);
    column->set_alignment(engine::BoxAlignment::CENTER);
    // Ownership passes to the panel with the unique_ptr, so the flow keeps only a weak reference
    // to the column and checks it before rebuilding a page.
    _column = engine::ObjectRef<engine::VBoxContainer>(
        static_cast<engine::VBoxContainer*>(panel->mount_ui(std::move(column))));

    _place();
    _attach_pointer();
    // The page id is copied for the call because _show_page() takes a view and assigns _page; a
    // view into _page itself would not survive that assignment.
    if (!_page.empty())
    {
        // A page asked for before the flow entered the tree.
        _show_page(std::string(_page));
    }
}

// Checks a child before that child's own subtree, so the first match in tree order wins. The root
// itself is not tested, and a null root gives null, which lets callers pass a missing scene
// straight in.
engine::XRCamera3D* FirstRunFlow::find_xr_camera(engine::Node* root)
{
    if (root == nullptr)
    {
        return nullptr;
    }
    for (int i = 0; i < root->get_child_count(); ++i)
    {
        engine::Node* child = root->get_child(i);
        if (auto* camera = dynamic_cast<engine::XRCamera3D*>(child))
        {
            return camera;
        }
        if (engine::XRCamera3D* found = find_xr_camera(child))
        {
            return found;
        }
    }
    return nullptr;
}

namespace {

// Searches in the same order as find_xr_camera(), but also compares the tracker, so a left-hand
// controller is passed over and its children are still searched. The root must not be null.
engine::XRController3D* find_controller(engine::Node* root, std::string_view tracker)
{
    for (int i = 0; i < root->get_child_count(); ++i)
    {
        engine::Node* child = root->get_child(i);
        if (auto* controller = dynamic_cast<engine::XRController3D*>(child);
            controller != nullptr && controller->tracker() == tracker)
        {
            return controller;
        }
        if (engine::XRController3D* found = find_controller(child, tracker))
        {
            return found;
        }
    }
    return nullptr;
}

}  // namespace

// Climbs from the camera to the nearest XR origin and searches only below that one, so the
// controller belongs to the same rig as the head. If that origin has no matching controller the
// result is null; origins further up are not tried.
engine::XRController3D* FirstRunFlow::find_right_controller(engine::XRCamera3D* camera)
{
    for (engine::Node* node = camera != nullptr ? camera->parent() : nullptr; node != nullptr;
         node = node->parent())
    {
        if (dynamic_cast<engine::XROrigin3D*>(node) != nullptr)
        {
            return find_controller(node, RIGHT_TRACKER);
        }
    }
    return nullptr;
}

engine::Transform3D FirstRunFlow::placement_for(const engine::Transform3D& camera)
{
    // A camera looks along its negative Z axis. Dropping the height part keeps the panel upright
    // when the player looks up or down.
    engine::Vector3 forward = -camera.basis.z;
    forward.y = 0.0;
    // Looking almost straight up or down leaves a vector too short to give a steady direction, so
    // world −Z takes its place. This also avoids normalizing a zero vector.
    forward = forward.length() < 0.01 ? engine::Vector3{0.0, 0.0, -1.0} : forward.normalized();
    // For a head at (0, 1.6, 0) looking along −Z, forward is (0, 0, −1) and the position becomes
    // (0, 1.55, −1).
    const engine::Vector3 position =
        camera.origin + forward * PLACE_DISTANCE_M + engine::Vector3{0.0, -PLACE_DROP_M, 0.0};
    return engine::Transform3D{engine::Basis::looking_at(forward, engine::Vector3::UP), position};
}

engine::Transform3D FirstRunFlow::fallback_placement()
{
    return engine::Transform3D{engine::Basis{}, FALLBACK_POSITION};
}

// Uses the global transform because the head pose is in world space, while the flow may hang below
// a parent with a transform of its own.
void FirstRunFlow::_place()
{
    engine::SceneTree* tree = get_tree();
    engine::XRCamera3D* camera = find_xr_camera(tree != nullptr ? tree->current_scene() : nullptr);
    set_global_transform(camera != nullptr ? placement_for(camera->global_transform())
                                           : fallback_placement());
}

void FirstRunFlow::_attach_pointer()
{
    engine::SceneTree* tree = get_tree();
    engine::XRController3D* controller =
        find_right_controller(find_xr_camera(tree != nullptr ? tree->current_scene() : nullptr));
    // A missing controller is not fatal: the pages are still built, and _pointer stays empty,
    // which its users check for.
    if (controller == nullptr)
    {
        engine::log_warning("FirstRunFlow: keine rechte Hand (tracker right_hand) gefunden — das Panel hat "
                            "keinen Zeiger.");
        return;
    }
    auto* pointer = controller->create_child<PanelPointer>(NODE_POINTER, NODE_POINTER);
    pointer->panel = _panel;
    // Starts active only if a page was requested before the tree was entered; otherwise
    // _show_page() switches it on with the first page.
    pointer->set_active(!_page.empty());
    _pointer = engine::ObjectRef<PanelPointer>(pointer);
}

// --- Pages ---

void FirstRunFlow::start_flow()
{
    _show_page(PAGE_WELCOME);
}

void FirstRunFlow::show_xr_error(const std::string& detail)
{
    // Stored before the page change, because the text is read when the page is built, which may be
    // at once or later in _start().
    _xr_detail = detail;
    _show_page(PAGE_XR_ERROR);
}

// Finds only elements of the current page, since _clear_column() renames the discarded ones that
// are still waiting to be freed.
engine::Node* FirstRunFlow::element(std::string_view name) const
{
    engine::VBoxContainer* column = _column.get();
    return column != nullptr ? column->find_child(name) : nullptr;
}

void FirstRunFlow::_show_page(std::string_view id)
{
    // A step that ends normally clears _mic_waiting before it shows the next page, so this block
    // is skipped then and the coroutine that may be running is not cancelled from within itself.
    if (id != PAGE_MIC && _mic_waiting)
    {
        // Leaving the microphone page abandons its wait.
        _mic_task.cancel();
        _mic_waiting = false;
        ++_mic_step;
    }
    // Recorded even without a column, so that a request made before the flow entered the tree is
    // kept for _start().
    _page = std::string(id);
    if (PanelPointer* pointer = _pointer.get())
    {
        pointer->set_active(true);
    }
    if (!_column)
    {
        return;
    }
    _clear_column();
    if (id == PAGE_WELCOME)
    {
        _build_welcome();
    }
    else if (id == PAGE_NICKNAME)
    {
        _build_nickname();
    }
    else if (id == PAGE_MIC)
    {
        _build_mic();
    }
    else if (id == PAGE_DONE)
    {
        _build_done();
    }
    else if (id == PAGE_XR_ERROR)
    {
        _build_xr_error();
    }
}

void FirstRunFlow::_clear_column()
{
    engine::VBoxContainer* column = _column.get();
    for (int i = 0; i < column->get_child_count(); ++i)
    {
        engine::Node* child = column->get_child(i);
        // Elements from an earlier page change in the same frame are still children; they already
        // have a discarded name and must not be queued again.
        if (child->is_queued_for_deletion())
        {
            continue;
        }
        // Hidden now, freed at the end of the frame: the handler that changes the page may run inside one
        // of these. The new name leaves the plain one to its successor.
        child->set_name("Discarded_" + std::to_string(++_discarded));
        if (auto* control = dynamic_cast<engine::Control*>(child))
        {
            control->hide();
        }
        child->queue_free();
    }
    // These references point at elements just discarded. Emptying them keeps later steps from
    // writing to a hidden line; the builders of the pages that need them set them again.
    _error_line.reset();
    _status_line.reset();
    _field.reset();
}

namespace {

/// Every element of a page is as wide as its texts and centred, so the page keeps a margin to the edges.
void centre_in_column(engine::Control& element, double height = 0.0)
{
    element.set_custom_minimum_size({FirstRunFlow::TEXT_MIN_WIDTH, height});
    element.set_h_size_flags(engine::size_flags::SHRINK_CENTER);
}

}  // namespace

// Expects a live column, which _show_page() has checked before calling a builder.
engine::Label* FirstRunFlow::_add_title(std::string text, double font_size)
{
    auto* title = _column->create_child<engine::Label>(NODE_TITLE);
    centre_in_column(*title);
    title->set_text(std::move(text));
    title->set_horizontal_alignment(engine::HAlign::CENTER);
    title->add_theme_font_size_override("font_size", font_size);
    // Passes no size, so style_label() sets only the colour and the font size given above stays.
    BrowserTheme::style_label(*title, BrowserTheme::TEXT);
    return title;
}

engine::Label* FirstRunFlow::_add_text(std::string text, double font_size)
{
    auto* label = _column->create_child<engine::Label>(NODE_TEXT);
    label->set_text(std::move(text));
    // The detail text of the error page can have any length, so lines wrap within the fixed
    // minimum width.
    label->set_autowrap(true);
    centre_in_column(*label);
    label->add_theme_font_size_override("font_size", font_size);
    BrowserTheme::style_label(*label, BrowserTheme::TEXT);
    return label;
}

// Returns the button so that the builder can connect its pressed signal in the same expression.
engine::Button* FirstRunFlow::_add_button(std::string_view name, std::string text, double height,
                                          double font_size)
{
    auto* button = _column->create_child<engine::Button>(name);
    button->set_text(std::move(text));
    centre_in_column(*button, height);
    button->add_theme_font_size_override("font_size", font_size);
    return button;
}

void FirstRunFlow::_build_welcome()
{
    _add_title(WELCOME_TITLE);
    _add_text(WELCOME_TEXT);
    _add_button(NODE_START, "Los geht's")->pressed.connect(this, [this] { _show_page(PAGE_NICKNAME); });
}

void FirstRunFlow::_build_nickname()
{
    _add_title(NICK_TITLE);
    _add_text(NICK_TEXT);
    auto* field = _column->create_child<engine::LineEdit>(NODE_FIELD);
    field->set_placeholder(NICK_PLACEHOLDER);
    // The upper length limit is set here on the field; the lower one is checked in
    // submit_nickname().
    field->set_max_length(NICK_MAX);
    // A stored nickname is offered again for editing; without a store the field starts empty.
    field->set_text(store ? store->nickname : std::string());
    centre_in_column(*field, FIELD_HEIGHT);
    field->add_theme_font_size_override("font_size", FIELD_FONT_SIZE);
    _field = engine::ObjectRef<engine::LineEdit>(field);
    auto* error = _column->create_child<engine::Label>(NODE_ERROR);
    centre_in_column(*error);
    BrowserTheme::style_label(*error, ERROR_COLOR, ERROR_FONT_SIZE);
    _error_line = engine::ObjectRef<engine::Label>(error);
    // Reads the field through the weak reference at press time, so the handler holds no raw
    // pointer to an element that a page change may free.
    _add_button(NODE_NEXT, "Weiter")->pressed.connect(this, [this] {
        engine::LineEdit* line = _field.get();
        submit_nickname(line != nullptr ? line->text() : std::string());
    });
}

void FirstRunFlow::_build_mic()
{
    _add_title(MIC_TITLE);
    _add_text(MIC_TEXT);
    auto* status = _column->create_child<engine::Label>(NODE_STATUS);
    centre_in_column(*status);
    BrowserTheme::style_label(*status, BrowserTheme::TEXT, STATUS_FONT_SIZE);
    _status_line = engine::ObjectRef<engine::Label>(status);
    _add_button(NODE_GRANT, "Mikrofon aktivieren")->pressed.connect(this, [this] { grant_mic(); });
    _add_button(NODE_SKIP, "Später — erst mal stumm starten")->pressed.connect(this, [this] { skip_mic(); });
}

void FirstRunFlow::_build_done()
{
    _add_title(DONE_TITLE);
    _add_text(DONE_TEXT);
    _add_button(NODE_FINISH, "Zum Hub")->pressed.connect(this, [this] { _finish(); });
}

void FirstRunFlow::_build_xr_error()
{
    _add_title(XR_ERROR_TITLE, XR_ERROR_TITLE_FONT_SIZE);
    _add_text(_xr_detail, XR_ERROR_TEXT_FONT_SIZE);
    // Retrying does not set _finished or save anything, so the signal can be emitted again on
    // another press.
    _add_button(NODE_RETRY, "Erneut versuchen", XR_ERROR_BUTTON_HEIGHT, XR_ERROR_BUTTON_FONT_SIZE)
        ->pressed.connect(this, [this] { retry_requested.emit(); });
    // Continuing without VR takes the same path as the last page, so it also marks the first run
    // as done.
    _add_button(NODE_CONTINUE, "Trotzdem weiter (ohne VR)", XR_ERROR_BUTTON_HEIGHT, XR_ERROR_BUTTON_FONT_SIZE)
        ->pressed.connect(this, [this] { _finish(); });
}

// --- Steps ---

void FirstRunFlow::submit_nickname(const std::string& nick)
{
    const std::string trimmed(engine::strip_edges(nick));
    // Counts code points after trimming, not bytes: "Jö" takes 3 bytes but counts as 2 and passes,
    // while " A " shrinks to 1 and is refused.
    if (engine::utf8_length(trimmed) < static_cast<size_t>(NICK_MIN))
    {
        if (engine::Label* error = _error_line.get())
        {
            error->set_text(engine::vformat(NICK_TOO_SHORT, NICK_MIN));
        }
        return;
    }
    if (store)
    {
        store->nickname = trimmed;
        store->save_store();
    }
    _show_page(PAGE_MIC);
}

void FirstRunFlow::grant_mic()
{
    // Refuses calls from other pages and repeated presses during a wait. The tree check covers a
    // call made while the flow is outside the tree.
    if (_page != PAGE_MIC || _mic_waiting || get_tree() == nullptr)
    {
        return;
    }
    // Set ahead of the answer; _end_mic_step() overwrites it with the real result.
    _mic_granted = true;
    if (!settings)
    {
        // Without a settings service the permission counts as granted and no mute is written.
        _end_mic_step(true);
        return;
    }
    if (engine::Label* status = _status_line.get())
    {
        status->set_text(MIC_WAITING);
    }
    // Must be set before the task starts, because the answer can arrive inside start_task() and
    // _await_mic() drops an answer when no wait is recorded.
    _mic_waiting = true;
    _mic_task = engine::start_task(*this, _await_mic(++_mic_step));
}

// Takes the step number by value, so it can compare the step it was started for with the current
// one after the wait. Without a settings service the result stays true.
engine::Task FirstRunFlow::_await_mic(uint64_t step)
{
    bool granted = true;
    if (Settings* service = settings.get())
    {
        granted = co_await service->request_mic_permission_async();
    }
    // Example: a wait started as step 1 is skipped, which raises _mic_step to 2; an answer for
    // step 1 then no longer matches and changes nothing.
    if (step != _mic_step || !_mic_waiting || _page != PAGE_MIC)
    {
        co_return;
    }
    _end_mic_step(granted);
}

void FirstRunFlow::skip_mic()
{
    if (_page != PAGE_MIC)
    {
        return;
    }
    // The wait is cancelled first; the step then ends as not granted, which mutes the microphone
    // when there is a settings service.
    if (_mic_waiting)
    {
        _mic_task.cancel();
    }
    _end_mic_step(false);
}

// Shared end of the granted, refused and skipped cases. The step's state is settled before
// set_mic_muted() is called, since that call may run handlers that look at the flow or free it.
void FirstRunFlow::_end_mic_step(bool granted)
{
    _mic_waiting = false;
    ++_mic_step;
    _mic_granted = granted;
    // A weak reference to the flow itself, to find out after the call whether a handler has
    // destroyed it; no member may be touched if so.
    engine::ObjectRef<FirstRunFlow> self(this);
    if (Settings* service = settings.get())
    {
        service->set_mic_muted(!granted);
        if (!self)
        {
            return;
        }
    }
    _show_page(PAGE_DONE);
}

void FirstRunFlow::_finish()
{
    if (_finished)
    {
        return;
    }
    // Set before saving and emitting, so a second press or a handler that leads back here cannot
    // emit the signal twice.
    _finished = true;
    if (store)
    {
        store->first_run_done = true;
        store->save_store();
    }
    // Must stay the last statement, because a handler may free the flow.
    finished.emit();
}

VRPanel3D* FirstRunFlow::panel() const
{
    return _panel.get();
}

engine::VBoxContainer* FirstRunFlow::column() const
{
    return _column.get();
}

PanelPointer* FirstRunFlow::pointer() const
{
    return _pointer.get();
}

}  // namespace game
