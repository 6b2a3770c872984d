// IpJoinDialog: address form with numeric pad, password field with letter keyboard, recent servers.
#include "game/menus/ip_join_dialog.h"

#include "engine/core/object.h"
#include "engine/core/string_utils.h"
#include "engine/core/text_format.h"
#include "engine/ui/button.h"
#include "engine/ui/flow_container.h"
#include "engine/ui/grid_container.h"
#include "engine/ui/label.h"
#include "engine/ui/line_edit.h"
#include "game/menus/browser_theme.h"
#include "game/net/server_address.h"

#include <cctype>

namespace game {

namespace {

// Lets the player enter a server address and password with on-screen keys and reports the parsed
// result through join_requested. The controls are built once by _ensure_built(), on entering the
// tree or on the first public operation that needs them, so recents has to be filled before that.
// _make_active() chooses the field the keys type into and gives it the matching pad: numeric for
// the address, letters for the password. Key presses run through _on_key() to _edit(), which
// changes the active field. submit() parses the address and either shows the error or emits the
// request.
constexpr std::string_view TITLE = "PER IP BEITRETEN";
constexpr std::string_view RECENT_CAPTION = "Zuletzt benutzt:";
// The %d is filled with ServerAddress::DEFAULT_PORT when the caption is built.
constexpr std::string_view ADDRESS_CAPTION = "Adresse (IP oder Name, Port optional – Standard %d):";
constexpr std::string_view ADDRESS_PLACEHOLDER = "z. B. 192.168.1.20:24565";
constexpr std::string_view PASSWORD_CAPTION = "Passwort (falls der Server eins hat):";
constexpr std::string_view SHOW_PASSWORD = "anzeigen";
constexpr std::string_view PASSWORD_PLACEHOLDER = "leer = kein Passwort";
constexpr std::string_view JOIN_TEXT = "Beitreten";
constexpr std::string_view CANCEL_TEXT = "Abbrechen";
constexpr double TITLE_FONT_SIZE = 26.0;
constexpr double RECENT_SEPARATION = 6.0;
constexpr double NUMERIC_GAP = 6.0;
constexpr double LETTER_GAP = 4.0;
constexpr double PAD_ROW_GAP = 4.0;
constexpr double BUTTON_GAP = 16.0;

/// The numeric pad, row by row; "" is an empty cell.
constexpr std::string_view NUMERIC_KEYS[4][4] = {
    {"1", "2", "3", "⌫"},
    {"4", "5", "6", "C"},
    {"7", "8", "9", ":"},
    {".", "0", "", ""},
};

// Returns the label so that callers can go on setting size flags or keep a reference to it.
engine::Label* add_label(engine::Node* parent, std::string_view name, std::string text,
                         const engine::Color& color)
{
    auto* label = parent->create_child<engine::Label>(name);
    label->set_text(std::move(text));
    BrowserTheme::style_label(*label, color);
    return label;
}

// Removes one whole UTF-8 character, since cutting a single byte could leave a broken sequence.
// The loop steps back over continuation bytes (10xxxxxx) to the lead byte. For "aé", bytes 61 C3
// A9, it starts at index 2, stops at C3 on index 1 and leaves "a".
void drop_last_code_point(std::string& text)
{
    if (text.empty())
    {
        return;
    }
    size_t end = text.size() - 1;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
    {
        --end;
    }
    text.erase(end);
}

std::string upper_ascii(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
    {
        // The cast to unsigned char is required: toupper() is undefined for negative values, which
        // a plain char can hold for non-ASCII bytes.
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return out;
}

}  // namespace

IpJoinDialog::IpJoinDialog()
    : IpJoinDialog(NODE_NAME)
{
}

// Sets only the spacing. Child controls wait for _ensure_built(), which gives the owner time to
// fill recents.
IpJoinDialog::IpJoinDialog(std::string_view name)
    : engine::VBoxContainer(name)
{
    add_theme_constant_override("separation", ROW_SEPARATION);
}

// Gives keys stable node names that do not contain the symbols themselves. For example "7" becomes
// "Key_7", "q" becomes "Key_q" and ":" becomes "Key_Colon". The special keys are compared first,
// because their texts would not pass the single-character branch as letters or digits.
std::string IpJoinDialog::key_node_name(std::string_view key_text)
{
    if (key_text == KEY_BACKSPACE_TEXT)
    {
        return "Key_Back";
    }
    if (key_text == KEY_SHIFT_TEXT)
    {
        return "Key_Shift";
    }
    if (key_text == ":")
    {
        return "Key_Colon";
    }
    if (key_text.size() == 1)
    {
        const char c = key_text[0];
        if (std::isalnum(static_cast<unsigned char>(c)) != 0)
        {
            // Letter keys keep their lower-case name whatever shift shows; "C" alone is the clear key.
            if (c == 'C')
            {
                return "Key_Clear";
            }
            return "Key_" + std::string(1, static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
        }
        // Symbols are named by their position in SYMBOLS, so reordering that string renames their
        // nodes.
        const size_t symbol = SYMBOLS.find(c);
        if (symbol != std::string_view::npos)
        {
            return "Sym_" + std::to_string(symbol);
        }
    }
    return "Key_Unknown";
}

// --- Build ---

void IpJoinDialog::_enter_tree()
{
    // The base container handles the entry first; the build after it is skipped if an earlier call
    // such as prefill() has already done it.
    engine::VBoxContainer::_enter_tree();
    _ensure_built();
}

void IpJoinDialog::_ensure_built()
{
    if (_built)
    {
        return;
    }
    // Set before the work begins, so a public method called from a handler during the build cannot
    // start a second one.
    _built = true;

    auto* title = add_label(this, NODE_TITLE, std::string(TITLE), BrowserTheme::TEXT);
    title->add_theme_font_size_override("font_size", TITLE_FONT_SIZE);
    title->set_h_size_flags(engine::size_flags::SHRINK_CENTER);

    // Read only during this one build; entries added to recents later get no button. With an empty
    // list the caption is left out too.
    if (!recents.empty())
    {
        add_label(this, NODE_RECENT_CAPTION, std::string(RECENT_CAPTION), BrowserTheme::MUTED)
            ->set_h_size_flags(engine::size_flags::SHRINK_CENTER);
        auto* flow = create_child<engine::FlowContainer>(NODE_RECENTS);
        flow->add_theme_constant_override("h_separation", RECENT_SEPARATION);
        flow->add_theme_constant_override("v_separation", RECENT_SEPARATION);
        int index = 0;
        for (const RecentServer& recent : recents)
        {
            auto* button = flow->create_child<engine::Button>("Recent_" + std::to_string(index++));
            const std::string address = ServerAddress::format(recent.host, recent.port);
            button->set_text(address);
            // Without focus of its own, the button does not take it away from the text field when
            // pressed.
            button->set_focus_mode(engine::FocusMode::NONE);
            // The address string is captured by value, because the loop variables are gone by the
            // time the button is pressed.
            button->pressed.connect(this, [this, address] { _on_recent_pressed(address); });
        }
    }

    add_label(this, "AddressCaption", engine::vformat(ADDRESS_CAPTION, ServerAddress::DEFAULT_PORT),
              BrowserTheme::MUTED)
        ->set_h_size_flags(engine::size_flags::SHRINK_CENTER);
    auto* address = create_child<engine::LineEdit>(NODE_ADDRESS);
    address->set_placeholder(std::string(ADDRESS_PLACEHOLDER));
    address->set_custom_minimum_size(FIELD_MIN_SIZE);
    address->set_h_size_flags(engine::size_flags::SHRINK_CENTER);
    address->add_theme_font_size_override("font_size", FIELD_FONT_SIZE);
    _address = engine::ObjectRef<engine::LineEdit>(address);

    auto* row = create_child<engine::HBoxContainer>(NODE_PASSWORD_ROW);
    row->set_alignment(engine::BoxAlignment::CENTER);
    row->add_theme_constant_override("separation", 12.0);
    auto* caption = add_label(row, "PasswordCaption", std::string(PASSWORD_CAPTION), BrowserTheme::MUTED);
    caption->set_v_size_flags(engine::size_flags::SHRINK_CENTER);
    auto* show = row->create_child<engine::CheckButton>(NODE_SHOW_PASSWORD);
    show->set_text(std::string(SHOW_PASSWORD));
    show->set_focus_mode(engine::FocusMode::NONE);
    show->toggled.connect(this, &IpJoinDialog::_on_show_password_toggled);

    auto* password = create_child<engine::LineEdit>(NODE_PASSWORD);
    password->set_placeholder(std::string(PASSWORD_PLACEHOLDER));
    // Starts hidden, matching the show switch, which has not been turned on yet.
    password->set_secret(true);
    password->set_custom_minimum_size(FIELD_MIN_SIZE);
    password->set_h_size_flags(engine::size_flags::SHRINK_CENTER);
    password->add_theme_font_size_override("font_size", FIELD_FONT_SIZE);
    _password = engine::ObjectRef<engine::LineEdit>(password);

    // Created empty and kept in the layout; show_error() and _edit() only change its text.
    auto* error = add_label(this, NODE_ERROR, "", BrowserTheme::ERROR);
    error->set_autowrap(true);
    error->set_horizontal_alignment(engine::HAlign::CENTER);
    _error = engine::ObjectRef<engine::Label>(error);

    // Only the empty holder is made here. _build_pad() fills it, and does so again on each change
    // of field or shift.
    auto* pad = create_child<engine::VBoxContainer>(NODE_PAD);
    pad->add_theme_constant_override("separation", PAD_ROW_GAP);
    _pad = engine::ObjectRef<engine::VBoxContainer>(pad);

    auto* buttons = create_child<engine::HBoxContainer>(NODE_BUTTONS);
    buttons->set_alignment(engine::BoxAlignment::CENTER);
    buttons->add_theme_constant_override("separation", BUTTON_GAP);
    auto* join = buttons->create_child<engine::Button>(NODE_JOIN);
    join->set_text(std::string(JOIN_TEXT));
    join->set_custom_minimum_size(ACTION_BUTTON_SIZE);
    join->pressed.connect(this, &IpJoinDialog::submit);
    auto* cancel = buttons->create_child<engine::Button>(NODE_CANCEL);
    cancel->set_text(std::string(CANCEL_TEXT));
    cancel->set_custom_minimum_size(ACTION_BUTTON_SIZE);
    cancel->pressed.connect(this, [this] { cancelled.emit(); });

    // A field that gains the focus (the pointer pressed it) becomes the one the keys type into.
    address->focus_entered.connect(this, [this] { _make_active(Field::ADDRESS); });
    password->focus_entered.connect(this, [this] { _make_active(Field::PASSWORD); });
    // Submitting the text from either field has the same effect as the join button.
    address->text_submitted.connect(this, &IpJoinDialog::_on_field_submitted);
    password->text_submitted.connect(this, &IpJoinDialog::_on_field_submitted);

    // Comes last because it needs the pad holder and both fields. It builds the first pad and
    // focuses the address if the dialog is already in a viewport.
    _make_active(Field::ADDRESS);
}

void IpJoinDialog::_make_active(Field field)
{
    // Repeated calls for the same field return here, which spares rebuilding the keys. The test
    // for PadKind::NONE lets a call through while no pad has been built yet, even if the field
    // already matches.
    if (field == _active && _pad_kind != PadKind::NONE)
    {
        return;
    }
    // The field and its pad are settled before grab_focus(), since the focus signal leads back
    // into this method and must meet the finished state.
    _active = field;
    _build_pad();
    engine::LineEdit* edit = active_field();
    // Outside a viewport there is nothing to take the focus from, so only the pad changes. When
    // the player pressed the field itself it already has the focus and is left alone.
    if (edit != nullptr && edit->get_viewport() != nullptr && !edit->has_focus())
    {
        // Its focus_entered comes back here and finds nothing to change.
        edit->grab_focus();
    }
}

// Replaces the keys unconditionally; callers decide whether that is needed. A shift press uses
// this to relabel the letters while the field stays the same.
void IpJoinDialog::_build_pad()
{
    engine::VBoxContainer* pad = _pad.get();
    if (pad == nullptr)
    {
        return;
    }
    // The old keys go at the end of the frame: a key may be the one whose press asked for this rebuild.
    for (int i = pad->get_child_count() - 1; i >= 0; --i)
    {
        engine::Node* old = pad->get_child(i);
        // Keys from an earlier rebuild in the same frame are still children and have already been
        // dealt with.
        if (old->is_queued_for_deletion())
        {
            continue;
        }
        // The rename frees names such as "Key_Shift" or "Numeric" for the new nodes, so a lookup
        // by name does not find a key that is about to go.
        old->set_name("Discarded_" + std::to_string(++_discarded));
        if (auto* control = dynamic_cast<engine::Control*>(old))
        {
            control->hide();
        }
        old->queue_free();
    }
    ++_pad_builds;
    // The shift state is not reset here, so it is still in force when the player returns to the
    // password field.
    if (_active == Field::PASSWORD)
    {
        _pad_kind = PadKind::LETTERS;
        _build_letters(pad);
    }
    else
    {
        _pad_kind = PadKind::NUMERIC;
        _build_numeric(pad);
    }
}

// Makes one key of either pad. The shown text and the typed text are separate arguments, because
// shift, backspace and clear show a caption but type nothing.
engine::Button* IpJoinDialog::_add_key(engine::Node* parent, std::string_view name, std::string text,
                                       KeyAction action, std::string typed)
{
    auto* key = parent->create_child<engine::Button>(name);
    key->set_text(std::move(text));
    key->set_custom_minimum_size(KEY_SIZE);
    // Keys must not take the focus, or pressing one would remove it from the field being edited.
    key->set_focus_mode(engine::FocusMode::NONE);
    key->add_theme_font_size_override("font_size", FIELD_FONT_SIZE);
    // Action and text are captured by value, so the key does not depend on the caller's strings.
    key->pressed.connect(this, [this, action, typed] { _on_key(action, typed); });
    return key;
}

void IpJoinDialog::_build_numeric(engine::Node* pad)
{
    auto* grid = pad->create_child<engine::GridContainer>("Numeric");
    // Must match the row length of NUMERIC_KEYS, since the grid places children purely by order.
    grid->set_columns(4);
    grid->set_h_size_flags(engine::size_flags::SHRINK_CENTER);
    grid->add_theme_constant_override("h_separation", NUMERIC_GAP);
    grid->add_theme_constant_override("v_separation", NUMERIC_GAP);
    int blank = 0;
    for (const auto& row : NUMERIC_KEYS)
    {
        for (std::string_view text : row)
        {
            if (text.empty())
            {
                // An empty cell needs a real control of key size to hold its place in the grid. It
                // ignores the mouse, as there is nothing to press. The running number keeps the
                // names unique: Blank_0 and Blank_1 for the two empty cells in the last row.
                auto* cell = grid->create_child<engine::Control>("Blank_" + std::to_string(blank++));
                cell->set_custom_minimum_size(KEY_SIZE);
                cell->set_mouse_filter(engine::MouseFilter::IGNORE);
                continue;
            }
            KeyAction action = KeyAction::APPEND;
            if (text == KEY_BACKSPACE_TEXT)
            {
                action = KeyAction::BACKSPACE;
            }
            else if (text == KEY_CLEAR_TEXT)
            {
                action = KeyAction::CLEAR;
            }
            // The text is passed as the typed string for backspace and clear as well; _edit() does
            // not use it for those two actions.
            _add_key(grid, key_node_name(text), std::string(text), action, std::string(text));
        }
    }
}

// Builds the letter rows, then shift with the symbols, then a short line with backspace and clear.
// Letters are labelled for the current shift state, which is why a shift press needs a rebuild.
void IpJoinDialog::_build_letters(engine::Node* pad)
{
    int index = 0;
    for (std::string_view letters : LETTER_ROWS)
    {
        auto* row = pad->create_child<engine::HBoxContainer>("Row" + std::to_string(index++));
        row->set_alignment(engine::BoxAlignment::CENTER);
        row->add_theme_constant_override("separation", LETTER_GAP);
        for (char c : letters)
        {
            const std::string lower(1, c);
            const std::string shown = _shift ? upper_ascii(lower) : lower;
            // The name comes from the lower-case letter and the typed text from the shown one.
            // With shift on, the "c" key is still named "Key_c" but shows and types "C", and so
            // never collides with the clear key.
            _add_key(row, key_node_name(lower), shown, KeyAction::APPEND, shown);
        }
    }
    // The fifth row's fifteen keys (1016 px) are wider than the overlay's column in a 1024 px page, so its
    // last two keys continue centred on a line of their own.
    auto* last = pad->create_child<engine::HBoxContainer>("Row4");
    last->set_alignment(engine::BoxAlignment::CENTER);
    last->add_theme_constant_override("separation", LETTER_GAP);
    engine::Button* shift =
        _add_key(last, key_node_name(KEY_SHIFT_TEXT), std::string(KEY_SHIFT_TEXT), KeyAction::SHIFT, "");
    shift->set_toggle_mode(true);
    // The rebuild creates a new shift button, so its pressed look is restored from _shift. The
    // variant without a signal keeps this from counting as a press by the player.
    shift->set_pressed_no_signal(_shift);
    for (char c : SYMBOLS)
    {
        const std::string symbol(1, c);
        _add_key(last, key_node_name(symbol), symbol, KeyAction::APPEND, symbol);
    }
    auto* tail = pad->create_child<engine::HBoxContainer>("Row4b");
    tail->set_alignment(engine::BoxAlignment::CENTER);
    tail->add_theme_constant_override("separation", LETTER_GAP);
    _add_key(tail, key_node_name(KEY_BACKSPACE_TEXT), std::string(KEY_BACKSPACE_TEXT), KeyAction::BACKSPACE,
             "");
    _add_key(tail, key_node_name(KEY_CLEAR_TEXT), std::string(KEY_CLEAR_TEXT), KeyAction::CLEAR, "");
}

// --- Keys ---

void IpJoinDialog::_on_key(KeyAction action, const std::string& typed)
{
    // Shift changes only the pad, never the field or the error line. It stays on until pressed
    // again, because typing a letter does not reset it.
    if (action == KeyAction::SHIFT)
    {
        _shift = !_shift;
        _build_pad();
        return;
    }
    _edit(action, typed);
}

// Common path for pad presses and press_key(). Edits happen at the end of the text wherever the
// caret stood, and the caret then moves to the end.
void IpJoinDialog::_edit(KeyAction action, std::string_view typed)
{
    engine::LineEdit* field = active_field();
    if (field == nullptr)
    {
        return;
    }
    std::string text = field->text();
    switch (action)
    {
    case KeyAction::BACKSPACE:
        drop_last_code_point(text);
        break;
    case KeyAction::CLEAR:
        text.clear();
        break;
    case KeyAction::APPEND:
        text.append(typed);
        break;
    case KeyAction::SHIFT:
        break;
    }
    field->set_text(text);
    // The caret counts characters, not bytes, and the length is taken from the field after the
    // change, so it fits the text the field then holds.
    field->set_caret_column(static_cast<int>(engine::utf8_length(field->text())));
    // The old message refers to text that has just been edited, so it is removed with the first
    // key.
    if (engine::Label* error = _error.get())
    {
        error->set_text("");
    }
}

// Does in code what a pad key does, on the active field. Other text than backspace and clear is
// appended as given, of any length and without applying shift.
void IpJoinDialog::press_key(std::string_view text)
{
    _ensure_built();
    if (text == KEY_BACKSPACE_TEXT)
    {
        _edit(KeyAction::BACKSPACE, "");
    }
    else if (text == KEY_CLEAR_TEXT)
    {
        _edit(KeyAction::CLEAR, "");
    }
    else
    {
        _edit(KeyAction::APPEND, text);
    }
}

// --- Operations ---

void IpJoinDialog::prefill(std::string_view address, bool focus_password)
{
    // Building first makes the call valid before the dialog enters the tree; the fields would
    // otherwise not exist.
    _ensure_built();
    if (engine::LineEdit* field = _address.get())
    {
        field->set_text(std::string(address));
        field->set_caret_column(static_cast<int>(engine::utf8_length(field->text())));
    }
    // Switching after the text is set means the right pad is ready at once: letters when only the
    // password is left to type, digits otherwise.
    _make_active(focus_password ? Field::PASSWORD : Field::ADDRESS);
}

// An empty message clears the line. The text stays until the next edit, a successful submit or a
// pressed recent server.
void IpJoinDialog::show_error(std::string msg)
{
    _ensure_built();
    if (engine::Label* error = _error.get())
    {
        error->set_text(std::move(msg));
    }
}

void IpJoinDialog::submit()
{
    _ensure_built();
    engine::LineEdit* address = _address.get();
    engine::LineEdit* password = _password.get();
    if (address == nullptr || password == nullptr)
    {
        return;
    }
    const ServerAddressResult parsed = ServerAddress::parse(address->text());
    // The parser's own message is shown and the player is taken back to the address. The typed
    // password stays in its field.
    if (!parsed.ok)
    {
        show_error(parsed.error);
        _make_active(Field::ADDRESS);
        return;
    }
    // Cleared before the signal is emitted, so an error that a handler shows in response is not
    // wiped out again.
    show_error("");
    // Exactly as typed: a password may begin or end with blanks.
    const std::string typed = password->text();
    // The password is passed from a local copy and the emit comes last, so a handler may change
    // the fields or close the dialog.
    join_requested.emit(parsed.host, parsed.port, typed);
}

void IpJoinDialog::_on_field_submitted(const std::string& text)
{
    (void)text;
    // The submitted text belongs to one field only, while a join needs both, so submit() reads
    // them itself.
    submit();
}

// Fills in the address but does not join yet, because the server may need a password; the letter
// pad opens for it. A password already typed is left as it is.
void IpJoinDialog::_on_recent_pressed(std::string address)
{
    if (engine::LineEdit* field = _address.get())
    {
        field->set_text(address);
        field->set_caret_column(static_cast<int>(engine::utf8_length(field->text())));
    }
    _make_active(Field::PASSWORD);
    show_error("");
}

void IpJoinDialog::_on_show_password_toggled(bool on)
{
    if (engine::LineEdit* field = _password.get())
    {
        // The switch says "show" and the field flag says "hide", hence the negation.
        field->set_secret(!on);
    }
}

engine::LineEdit* IpJoinDialog::address_field() const
{
    return _address.get();
}

engine::LineEdit* IpJoinDialog::password_field() const
{
    return _password.get();
}

engine::Label* IpJoinDialog::error_label() const
{
    return _error.get();
}

// Gives null before the controls are built, as the references are still empty, and also for
// Field::NONE. _edit() and _make_active() check for that.
engine::LineEdit* IpJoinDialog::active_field() const
{
    switch (_active)
    {
    case Field::ADDRESS:
        return _address.get();
    case Field::PASSWORD:
        return _password.get();
    case Field::NONE:
        break;
    }
    return nullptr;
}

}  // namespace game
