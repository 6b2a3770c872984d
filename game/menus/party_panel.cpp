// The party page: its elements, the refresh by the service's state, and the prompt box.
#include "game/menus/party_panel.h"

#include "engine/core/log.h"
#include "engine/core/scene_tree.h"
#include "engine/core/string_utils.h"
#include "engine/ui/button.h"
#include "engine/ui/canvas.h"
#include "engine/ui/container.h"
#include "engine/ui/label.h"
#include "engine/ui/line_edit.h"
#include "engine/ui/margin_container.h"
#include "engine/ui/theme.h"
#include "game/menus/browser_theme.h"
#include "game/net/party.h"

namespace game {
namespace {

namespace sf = engine::size_flags;

// Shows the party service's state as a page and turns button presses into calls on that service.
// The page is built once, on the first tree entry; after that the service's signals lead to a
// refresh that reads the whole state anew, so the page keeps no copy of its own to fall out of
// step. Button handlers change nothing on the page directly, apart from the answers to a join
// prompt. The prompt box runs beside the refresh: a signal opens it, and while it is visible each
// frame checks which prompt is now the oldest.
constexpr double MARGIN_X = 24.0;
constexpr double MARGIN_Y = 20.0;
constexpr double SEPARATION = 10.0;
constexpr double TITLE_SIZE = 28.0;
constexpr double TEXT_SIZE = 20.0;
constexpr double ERROR_SIZE = 18.0;
constexpr double PROMPT_TITLE_SIZE = 24.0;
constexpr double BUTTON_HEIGHT = 44.0;
constexpr double CODE_FIELD_WIDTH = 180.0;
constexpr double SERVER_FIELD_WIDTH = 200.0;
constexpr int CODE_MAX_CHARS = 5;
constexpr engine::Color ERROR_COLOR{1.0, 0.45, 0.4, 1.0};

engine::Label* add_label(engine::Node* parent, std::string_view name, std::string_view text, double size,
                         const engine::Color& color = BrowserTheme::TEXT)
{
    auto* label = parent->create_child<engine::Label>(name);
    label->set_text(std::string(text));
    BrowserTheme::style_label(*label, color, size);
    return label;
}

engine::Button* add_button(engine::Node* parent, std::string_view name, std::string_view text)
{
    auto* button = parent->create_child<engine::Button>(name);
    button->set_text(std::string(text));
    // The zero width sets no minimum of its own, so the caption decides how wide the button gets;
    // only the height is fixed.
    button->set_custom_minimum_size({0.0, BUTTON_HEIGHT});
    button->add_theme_font_size_override("font_size", TEXT_SIZE);
    return button;
}

engine::LineEdit* add_field(engine::Node* parent, std::string_view name, std::string_view placeholder,
                            double width)
{
    auto* field = parent->create_child<engine::LineEdit>(name);
    field->set_placeholder(std::string(placeholder));
    field->set_custom_minimum_size({width, BUTTON_HEIGHT});
    field->add_theme_font_size_override("font_size", TEXT_SIZE);
    return field;
}

engine::HBoxContainer* add_row(engine::Node* parent, std::string_view name)
{
    auto* row = parent->create_child<engine::HBoxContainer>(name);
    row->add_theme_constant_override("separation", SEPARATION);
    return row;
}

}  // namespace

PartyPanel::PartyPanel()
    : Control(NODE_NAME)
{
}

PartyPanel::~PartyPanel() = default;

void PartyPanel::register_scene(engine::SceneRegistry& registry)
{
    registry.register_scene(SCENE_PATH, [] { return std::unique_ptr<engine::Node>(new PartyPanel()); });
}

Party* PartyPanel::_party() const
{
    // Null when no service was found on the first entry or when it has been freed since, so
    // callers look it up and test it at each use.
    return _party_ref.get();
}

void PartyPanel::_enter_tree()
{
    engine::Control::_enter_tree();
    // A node can enter the tree more than once. A second pass would create all elements again and
    // connect each signal twice.
    if (_built)
    {
        return;
    }
    _built = true;
    set_custom_minimum_size({MIN_WIDTH, 0.0});
    set_anchors_preset(engine::LayoutPreset::FULL_RECT);
    // The service must already be under the root at this point, since the lookup is not repeated
    // on later entries. Without it the page is still built, but no signal is connected and the
    // buttons do nothing.
    _party_ref = dynamic_cast<Party*>(get_tree()->root()->find_child(Party::NODE_NAME));
    if (_party_ref.get() == nullptr)
    {
        engine::log_warning("PartyPanel: kein Party-Dienst unter /root/Party");
    }
    _theme_ref = BrowserTheme::build();
    set_theme(_theme_ref);
    set_draw_callback([this](engine::Canvas& canvas) {
        canvas.draw_rect(engine::Rect2{{0.0, 0.0}, size()}, BrowserTheme::PAGE_BG);
    });
    _build();
    // Needs the elements from _build(), and shows the state the service already has, which no
    // later signal would report.
    refresh();
    if (Party* party = _party())
    {
        // The signals' arguments are ignored: refresh() reads everything from the service, so the
        // order in which several signals arrive does not matter.
        party->party_state_changed.connect(this, [this](int) { refresh(); });
        party->members_updated.connect(this, [this](const engine::Array&) { refresh(); });
        party->invite_code_changed.connect(this, [this](const std::string&) { refresh(); });
        party->master_connection_changed.connect(this, [this](bool) { refresh(); });
        party->party_failed.connect(this, &PartyPanel::_on_failed);
        party->join_prompt_received.connect(this, &PartyPanel::_on_prompt);
    }
    set_process(true);
}

void PartyPanel::_build()
{
    auto* margin = create_child<engine::MarginContainer>("Margin");
    margin->set_anchors_preset(engine::LayoutPreset::FULL_RECT);
    margin->set_margins(MARGIN_X, MARGIN_Y, MARGIN_X, MARGIN_Y);
    auto* column = margin->create_child<engine::VBoxContainer>("Column");
    column->add_theme_constant_override("separation", SEPARATION);

    add_label(column, "Title", TITLE, TITLE_SIZE, BrowserTheme::ACCENT);
    // Elements that change later are kept as references; fixed captions such as the title are not.
    _status = add_label(column, "Status", "", TEXT_SIZE);
    engine::Label* error = add_label(column, "Error", "", ERROR_SIZE, ERROR_COLOR);
    error->set_autowrap(true);
    _error = error;

    engine::Button* create = add_button(column, "Create", "Gruppe erstellen");
    create->pressed.connect(this, [this] {
        if (Party* party = _party())
        {
            party->start_party();
        }
    });
    _create = create;

    engine::HBoxContainer* code_row = add_row(column, "CodeRow");
    engine::LineEdit* code = add_field(code_row, "CodeField", "Einladungs-Code", CODE_FIELD_WIDTH);
    code->set_max_length(CODE_MAX_CHARS);
    _code_field = code;
    engine::Button* join = add_button(code_row, "JoinButton", "Mit Code beitreten");
    join->pressed.connect(this, [this] {
        Party* party = _party();
        engine::LineEdit* field = _code_field.get();
        if (party != nullptr && field != nullptr)
        {
            party->join_party_by_code(field->text());
        }
    });
    _code_row = code_row;

    engine::HBoxContainer* invite = add_row(column, "InviteRow");
    add_label(invite, "CodeLabel", "Code:", TEXT_SIZE, BrowserTheme::MUTED);
    _code_text = add_label(invite, "CodeText", NO_CODE, TEXT_SIZE, BrowserTheme::ACCENT);

    engine::Label* members = add_label(column, "Members", "", TEXT_SIZE);
    members->set_autowrap(true);
    _members = members;

    engine::HBoxContainer* match_row = add_row(column, "MatchRow");
    _server_field = add_field(match_row, "ServerField", "Server-ID", SERVER_FIELD_WIDTH);
    engine::Button* group = add_button(match_row, "GroupJoinButton", "Als Gruppe joinen");
    group->pressed.connect(this, [this] {
        Party* party = _party();
        engine::LineEdit* field = _server_field.get();
        if (party != nullptr && field != nullptr)
        {
            // Blanks around the typed ID are removed here, so " 42 " reaches the service as "42".
            party->start_group_match_join(std::string(engine::strip_edges(field->text())));
        }
    });
    _match_row = match_row;

    engine::Button* leave = add_button(column, "LeaveButton", "Gruppe verlassen");
    leave->pressed.connect(this, [this] {
        if (Party* party = _party())
        {
            party->leave_current_party();
        }
    });
    _leave = leave;

    auto* prompt = column->create_child<engine::VBoxContainer>("PromptBox");
    prompt->add_theme_constant_override("separation", SEPARATION);
    add_label(prompt, "PromptTitle", "Match beitreten?", PROMPT_TITLE_SIZE, BrowserTheme::ACCENT);
    _prompt_info = add_label(prompt, "PromptInfo", "", TEXT_SIZE);
    engine::HBoxContainer* answers = add_row(prompt, "Answers");
    add_button(answers, "Together", "Gemeinsam")->pressed.connect(this, [this] {
        _answer(true, Party::TOGETHER);
    });
    add_button(answers, "Split", "Splitten (gegeneinander)")->pressed.connect(this, [this] {
        _answer(true, Party::SPLIT);
    });
    add_button(answers, "Decline", "Ablehnen")->pressed.connect(this, [this] {
        // The call needs a team choice even for a refusal, so one is passed along with accepted =
        // false.
        _answer(false, Party::TOGETHER);
    });
    // Starts hidden, which also keeps _process() idle until a prompt arrives.
    prompt->set_visible(false);
    _prompt_box = prompt;
}

// Decides which controls are visible from three flags. Outside a party the code row shows, joined
// by the create button when connected; inside one the leave button shows, and the leader also gets
// the match row. For example (false, false, false) leaves just the code row, and (true, true,
// false), an ordinary member, leaves just the leave button.
void PartyPanel::_apply_layout(bool party_layout, bool connected, bool leader)
{
    if (engine::Button* b = _create.get())
    {
        b->set_visible(!party_layout && connected);
    }
    if (engine::Control* row = _code_row.get())
    {
        row->set_visible(!party_layout);
    }
    if (engine::Button* b = _leave.get())
    {
        b->set_visible(party_layout);
    }
    if (engine::Control* row = _match_row.get())
    {
        row->set_visible(party_layout && leader);
    }
}

// Clears the error line before anything else, so an old failure disappears with the next state
// change. Whoever wants to show an error must therefore set it after this call.
void PartyPanel::refresh()
{
    if (engine::Label* error = _error.get())
    {
        error->set_text("");
    }
    Party* party = _party();
    engine::Label* status = _status.get();
    engine::Label* members = _members.get();
    engine::Label* code = _code_text.get();
    if (party == nullptr || status == nullptr || members == nullptr || code == nullptr)
    {
        return;
    }
    // Tested before the party state: without the master connection the state is not looked at, and
    // the member list and code are emptied.
    const bool connected = party->is_master_connected();
    if (!connected)
    {
        status->set_text(std::string(STATUS_NO_MASTER));
        members->set_text("");
        code->set_text(std::string(NO_CODE));
        _apply_layout(false, false, false);
        return;
    }
    switch (party->state())
    {
    // Only the status and the layout change here; the member list and the code keep their last
    // text until a later state sets them.
    case Party::CONNECTING:
        status->set_text(std::string(STATUS_CONNECTING));
        _apply_layout(false, true, false);
        break;
    case Party::SOLO:
        status->set_text(std::string(STATUS_SOLO));
        // Removes the members and the code left over from a party that has ended.
        members->set_text("");
        code->set_text(std::string(NO_CODE));
        _apply_layout(false, true, false);
        break;
    case Party::IN_PARTY:
    {
        std::string text(STATUS_IN_PARTY);
        if (party->is_leader)
        {
            text += STATUS_LEADER_SUFFIX;
        }
        status->set_text(text);
        // One line per member, with the leader marked by a star: a leader Ana and a member Ben
        // give "* Ana", a line break, then "Ben". The break goes in front of each entry but the
        // first, so none trails at the end.
        std::string lines;
        for (const engine::Variant& entry : party->members)
        {
            const engine::Dictionary member = entry.as_dictionary();
            if (!lines.empty())
            {
                lines += '\n';
            }
            // Entries are loose dictionaries, so a missing key falls back to "not leader" here and
            // to an empty nickname below.
            if (member.get("is_leader", false).as_bool())
            {
                lines += "* ";
            }
            lines += member.get("nickname", "").as_string();
        }
        members->set_text(lines);
        code->set_text(party->party_code);
        _apply_layout(true, true, party->is_leader);
        break;
    }
    case Party::DISCONNECTED:
        // A match link holds the shared root: keep what is shown.
        break;
    }
}

void PartyPanel::_on_failed(const std::string& reason)
{
    // Must run before the reason is set, because refresh() empties the error line.
    refresh();
    if (engine::Label* error = _error.get())
    {
        error->set_text(reason);
    }
}

// Brings the box in line with the service's list of open prompts: hidden when the list is empty,
// else showing the front entry. Calling it again without a change has no visible effect, which
// lets _process() run it every frame.
void PartyPanel::_show_oldest_prompt()
{
    Party* party = _party();
    engine::Control* box = _prompt_box.get();
    engine::Label* info = _prompt_info.get();
    if (party == nullptr || box == nullptr || info == nullptr)
    {
        return;
    }
    if (party->open_prompts().empty())
    {
        box->set_visible(false);
        return;
    }
    // A reference into the service's own list, so it is used only for building the text below. An
    // empty name becomes "?": no server name with the map "Hafen" gives "? — Map: Hafen".
    const JoinPrompt& oldest = party->open_prompts().front();
    const std::string text = (oldest.server_name.empty() ? std::string("?") : oldest.server_name) +
                             " — Map: " + (oldest.map_name.empty() ? std::string("?") : oldest.map_name);
    if (info->text() != text)
    {
        info->set_text(text);  // only on a change: the page is drawn again only when something changed
    }
    box->set_visible(true);
}

// The new prompt itself is not used. If one is already open, that older one stays on show and the
// new one waits until it reaches the front of the list.
void PartyPanel::_on_prompt(const JoinPrompt& /*prompt*/)
{
    _show_oldest_prompt();
}

void PartyPanel::_answer(bool accepted, int team_choice)
{
    Party* party = _party();
    // A press can come after the last prompt has gone but before the next frame hides the box; it
    // is then ignored.
    if (party == nullptr || party->open_prompts().empty())
    {
        return;
    }
    // The id is copied out first, as answering may change the list it comes from.
    const int64_t id = party->open_prompts().front().prompt_id;
    // Answering may free this page. The reference tells afterwards whether it still exists, and no
    // member may be touched before that check.
    engine::ObjectRef<PartyPanel> self(this);
    party->respond_to_prompt(id, accepted, team_choice);
    if (self.get() == nullptr)
    {
        return;
    }
    // Moves on to the next open prompt at once, or hides the box if there is none.
    _show_oldest_prompt();
}

void PartyPanel::_process(double /*delta*/)
{
    engine::Control* box = _prompt_box.get();
    // This only follows or closes a box that is already open; opening it is left to _on_prompt(),
    // so a hidden box costs nothing more than this test.
    if (box == nullptr || !box->is_visible())
    {
        return;
    }
    // Hidden as soon as no prompt is open (after leaving, or once they expired); else the oldest shown.
    _show_oldest_prompt();
}

}  // namespace game
