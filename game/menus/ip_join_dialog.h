// IpJoinDialog: the form for joining a match server by typed address, with its own on-screen keys.
#pragma once

#include "engine/core/object.h"
#include "engine/core/signal.h"
#include "engine/math/vector2.h"
#include "engine/ui/container.h"
#include "game/player/local_store.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace engine {
class Button;
class CheckButton;
class Label;
class LineEdit;
}  // namespace engine

namespace game {

/// A column (8 px between rows): title, the recent direct servers as one-press buttons, the address field
/// with a numeric pad, the password field with a QWERTZ letter keyboard, the switch "anzeigen", an error line
/// and the buttons "Beitreten" and "Abbrechen". The headset has no keyboard, so the dialog brings its own
/// keys; they never take the input focus, so the field being typed into keeps it.
///
/// Lifecycle: `recents` is set before the dialog enters the interface tree; everything is built once on the
/// first entry. Later only the pad (node "Pad") is rebuilt: when the active field changes (numeric pad for
/// the address, letter keyboard for the password) and on each press of the shift key. Shift stays as it is
/// across rebuilds for the dialog's whole life. Old keys are hidden and freed at the end of the frame, so a
/// key may rebuild the pad from inside its own press.
///
/// Keys act by what they are, not by their text: the clear key empties the field, while a letter key that
/// shows "C" (shift on) appends "C".
///
/// `join_requested` and `cancelled` may free the dialog; it touches nothing of itself after emitting.
class IpJoinDialog : public engine::VBoxContainer
{
public:
    static constexpr engine::Vector2 KEY_SIZE{64.0, 52.0};
    static constexpr std::array<std::string_view, 4> LETTER_ROWS{"1234567890", "qwertzuiop", "asdfghjkl",
                                                                 "yxcvbnm"};
    static constexpr std::string_view SYMBOLS = "-_.!@#$%&*+?";
    static constexpr double ROW_SEPARATION = 8.0;
    static constexpr double FIELD_FONT_SIZE = 22.0;
    static constexpr engine::Vector2 FIELD_MIN_SIZE{420.0, 48.0};
    static constexpr engine::Vector2 ACTION_BUTTON_SIZE{160.0, 52.0};

    static constexpr std::string_view KEY_BACKSPACE_TEXT = "⌫";
    static constexpr std::string_view KEY_CLEAR_TEXT = "C";
    static constexpr std::string_view KEY_SHIFT_TEXT = "⇧";

    static constexpr std::string_view NODE_NAME = "IpJoinDialog";
    static constexpr std::string_view NODE_TITLE = "Title";
    static constexpr std::string_view NODE_RECENT_CAPTION = "RecentCaption";
    static constexpr std::string_view NODE_RECENTS = "Recents";
    static constexpr std::string_view NODE_ADDRESS = "Address";
    static constexpr std::string_view NODE_PASSWORD_ROW = "PasswordRow";
    static constexpr std::string_view NODE_SHOW_PASSWORD = "ShowPassword";
    static constexpr std::string_view NODE_PASSWORD = "Password";
    static constexpr std::string_view NODE_ERROR = "Error";
    static constexpr std::string_view NODE_PAD = "Pad";
    static constexpr std::string_view NODE_BUTTONS = "Buttons";
    static constexpr std::string_view NODE_JOIN = "Join";
    static constexpr std::string_view NODE_CANCEL = "Cancel";

    /// What the pad shows.
    enum class PadKind
    {
        NONE = 0,
        NUMERIC = 1,
        LETTERS = 2,
    };

    IpJoinDialog();
    explicit IpJoinDialog(std::string_view name);

    /// A valid address was submitted: host, port, and the password exactly as typed ("" for none).
    engine::Signal<const std::string&, int64_t, const std::string&> join_requested;
    /// "Abbrechen" was pressed.
    engine::Signal<> cancelled;

    /// The recent direct servers, newest first; read once when the dialog is built.
    std::vector<RecentServer> recents;

    /// Puts `address` in the address field and makes the password field active when `focus_password`, else
    /// the address field.
    void prefill(std::string_view address, bool focus_password = false);
    /// Puts `msg` in the error line.
    void show_error(std::string msg);
    /// Parses the address; on failure shows the parser's text and makes the address field active, on
    /// success clears the error line and emits join_requested (which may free the dialog).
    void submit();
    /// One key press by key text into the active field: "⌫" deletes the last character, "C" empties the
    /// field, any other text is appended; then the caret goes to the end and the error line is cleared.
    void press_key(std::string_view text);

    [[nodiscard]] engine::LineEdit* address_field() const;
    [[nodiscard]] engine::LineEdit* password_field() const;
    [[nodiscard]] engine::Label* error_label() const;
    /// The field the keys type into (null before the build).
    [[nodiscard]] engine::LineEdit* active_field() const;
    [[nodiscard]] PadKind pad_kind() const { return _pad_kind; }
    [[nodiscard]] bool shift() const { return _shift; }
    /// How often the pad was built (tests: rebuilt only when it must be).
    [[nodiscard]] int pad_builds() const { return _pad_builds; }
    /// The node name of the key that types `c` (a digit, a letter in lower case, or a symbol of SYMBOLS), or
    /// of "⌫", "C" and "⇧" by those texts.
    [[nodiscard]] static std::string key_node_name(std::string_view key_text);

protected:
    void _enter_tree() override;

private:
    enum class Field
    {
        NONE = 0,
        ADDRESS = 1,
        PASSWORD = 2,
    };
    enum class KeyAction
    {
        APPEND = 0,
        BACKSPACE = 1,
        CLEAR = 2,
        SHIFT = 3,
    };

    void _ensure_built();
    void _make_active(Field field);
    void _build_pad();
    void _build_numeric(engine::Node* pad);
    void _build_letters(engine::Node* pad);
    engine::Button* _add_key(engine::Node* parent, std::string_view name, std::string text, KeyAction action,
                             std::string typed);
    void _on_key(KeyAction action, const std::string& typed);
    void _edit(KeyAction action, std::string_view typed);
    void _on_recent_pressed(std::string address);
    void _on_show_password_toggled(bool on);
    void _on_field_submitted(const std::string& text);

    bool _built = false;
    Field _active = Field::NONE;
    PadKind _pad_kind = PadKind::NONE;
    bool _shift = false;
    int _pad_builds = 0;
    int _discarded = 0;
    engine::ObjectRef<engine::LineEdit> _address;
    engine::ObjectRef<engine::LineEdit> _password;
    engine::ObjectRef<engine::Label> _error;
    engine::ObjectRef<engine::VBoxContainer> _pad;
};

}  // namespace game
