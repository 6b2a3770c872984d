// PartyPanel: the wrist-menu page "Gruppe" that shows the party service and forwards the player's actions.
#pragma once

#include "engine/core/object.h"
#include "engine/ui/control.h"

#include <memory>
#include <string>
#include <string_view>

namespace engine {
class Button;
class Control;
class Label;
class LineEdit;
class SceneRegistry;
class Theme;
}  // namespace engine

namespace game {

class Party;
struct JoinPrompt;

/// The party page, built in code, filling the space it is given (at least 520 px wide). Everything shown is
/// read from the global party service `/root/Party` at each refresh; the panel keeps nothing but the prompt
/// box's visibility. Refreshes follow the service's state, member, code and connection signals; a failure
/// refreshes and then shows its reason in the error line until the next refresh.
///
/// Layouts: without a master connection (or while only a match link holds the shared default root and the
/// party is DISCONNECTED, when the texts and layout stay as they were), the solo layout: "Gruppe erstellen"
/// only while connected, the code field and "Mit Code beitreten". In a party: "Gruppe verlassen", and the
/// server id field with "Als Gruppe joinen" for the leader only.
///
/// Prompts: the box shows and answers the oldest open prompt of the service; after an answer the next open
/// one is shown, and the box hides within a frame once none is open (after leaving, or when prompts expire).
/// Texts from the server go only into plain labels.
class PartyPanel : public engine::Control
{
public:
    static constexpr std::string_view SCENE_PATH = "scenes/ui/party_panel";
    static constexpr std::string_view NODE_NAME = "PartyPanel";
    static constexpr double MIN_WIDTH = 520.0;

    static constexpr std::string_view TITLE = "GRUPPE";
    static constexpr std::string_view STATUS_NO_MASTER = "Nicht mit dem Master-Server verbunden.";
    static constexpr std::string_view STATUS_CONNECTING = "Verbinde mit Master …";
    static constexpr std::string_view STATUS_SOLO = "Solo im Hub.";
    static constexpr std::string_view STATUS_IN_PARTY = "In der Gruppe.";
    static constexpr std::string_view STATUS_LEADER_SUFFIX = " (Leiter)";
    static constexpr std::string_view NO_CODE = "—";

    PartyPanel();
    ~PartyPanel() override;

    static void register_scene(engine::SceneRegistry& registry);

    /// Reads the service again (also called by every followed signal).
    void refresh();

protected:
    void _enter_tree() override;
    void _process(double delta) override;

private:
    void _build();
    void _apply_layout(bool party_layout, bool connected, bool leader);
    void _answer(bool accepted, int team_choice);
    void _show_oldest_prompt();
    void _on_failed(const std::string& reason);
    void _on_prompt(const JoinPrompt& prompt);
    [[nodiscard]] Party* _party() const;

    bool _built = false;
    engine::ObjectRef<Party> _party_ref;
    std::shared_ptr<engine::Theme> _theme_ref;
    engine::ObjectRef<engine::Label> _status;
    engine::ObjectRef<engine::Label> _error;
    engine::ObjectRef<engine::Button> _create;
    engine::ObjectRef<engine::Control> _code_row;
    engine::ObjectRef<engine::LineEdit> _code_field;
    engine::ObjectRef<engine::Label> _code_text;
    engine::ObjectRef<engine::Label> _members;
    engine::ObjectRef<engine::Control> _match_row;
    engine::ObjectRef<engine::LineEdit> _server_field;
    engine::ObjectRef<engine::Button> _leave;
    engine::ObjectRef<engine::Control> _prompt_box;
    engine::ObjectRef<engine::Label> _prompt_info;
};

}  // namespace game
