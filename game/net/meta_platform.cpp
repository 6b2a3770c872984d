// MetaPlatform: the bootstrap's steps on the SDK's asynchronous requests.
#include "game/net/meta_platform.h"

#include "engine/core/engine_context.h"
#include "engine/core/log.h"
#include "engine/core/platform.h"
#include "engine/core/scene_tree.h"
#include "engine/core/text_format.h"
#include "engine/core/variant.h"
#include "game/net/party.h"

namespace game {

// Runs a one-time chain: entering the tree defers the bootstrap, which initialises the SDK, then
// requests the logged-in user, then passes the id to the party. Each step either handles a
// finished request at once or connects the next step to its completion. One member holds the
// request in progress, and a failure at any step ends the chain.
MetaPlatform::MetaPlatform()
    : Node(NODE_NAME)
{
}

MetaPlatform::~MetaPlatform() = default;

std::string MetaPlatform::masked_id(std::string_view id)
{
    constexpr size_t SHOWN = 4;
    // Also keeps the subtraction below from wrapping for short ids. "abcd" becomes "****", while
    // "1234567" becomes "***4567", so the length stays visible.
    if (id.size() <= SHOWN)
    {
        return std::string(id.size(), '*');
    }
    return std::string(id.size() - SHOWN, '*') + std::string(id.substr(id.size() - SHOWN));
}

void MetaPlatform::_enter_tree()
{
    // A reparented node enters the tree again; the flag keeps that from starting a second
    // bootstrap.
    if (_started)
    {
        return;
    }
    _started = true;
    engine::SceneTree* tree = get_tree();
    if (const engine::EngineContext* context = tree->context())
    {
        _app_id = context->settings.get(SETTING_APP_ID, engine::Variant(META_APP_ID))
                      .as_string(std::string(META_APP_ID));
    }
    tree->call_deferred(this, [this] { _bootstrap(); });
}

void MetaPlatform::_report_unavailable(std::string_view reason)
{
    engine::log_warning(engine::vformat(
        "MetaPlatform: Meta-Dienste nicht verfügbar (%s) — Spiel läuft trotzdem", std::string(reason)));
    engine::log_info(engine::vformat("AppID: %s — Meta-Dienste nicht verfügbar (%s). Spiel läuft trotzdem.",
                                     _app_id, std::string(reason)));
}

void MetaPlatform::_bootstrap()
{
    // Fetched again because the node may have left the tree since the call was deferred; that case
    // is reported like a missing SDK.
    engine::SceneTree* tree = get_tree();
    engine::EngineContext* context = tree != nullptr ? tree->context() : nullptr;
    if (context == nullptr || !context->platform.headset_sdk().is_available())
    {
        _report_unavailable(REASON_NO_EXTENSION);
        return;
    }
    // Kept in the member so the request outlives this function while its completion is awaited.
    _request = context->platform.headset_sdk().initialize_platform_async(_app_id);
    if (_request == nullptr)
    {
        _report_unavailable(REASON_NO_RUNTIME);
        return;
    }
    // A finished request may already have emitted its completion, so its result is taken directly
    // instead of waiting for the signal.
    if (_request->is_done())
    {
        _on_initialized(_request->result());
        return;
    }
    _request->completed.connect(this, &MetaPlatform::_on_initialized);
}

void MetaPlatform::_on_initialized(const engine::PlatformResult& result)
{
    if (!result.present)
    {
        _report_unavailable("unbekannter Fehler");
        return;
    }
    if (result.is_error)
    {
        _report_unavailable(result.error);
        return;
    }
    _initialized = true;
    engine::log_info(engine::vformat("AppID: %s — Meta-Plattform initialisiert", _app_id));
    engine::SceneTree* tree = get_tree();
    engine::EngineContext* context = tree != nullptr ? tree->context() : nullptr;
    std::shared_ptr<engine::PlatformRequest> user =
        context != nullptr ? context->platform.headset_sdk().get_logged_in_user_async() : nullptr;
    // Releases the initialise request, which may own `result`; read nothing from `result` after
    // this point.
    _request = user;
    if (user == nullptr)
    {
        engine::log_info("AppID: Meta-User-ID nicht abrufbar (erwartbar bis Data-Use-Review durch ist)");
        return;
    }
    if (user->is_done())
    {
        _on_user(user->result());
        return;
    }
    user->completed.connect(this, &MetaPlatform::_on_user);
}

void MetaPlatform::_on_user(const engine::PlatformResult& result)
{
    if (!result.present || result.is_error)
    {
        engine::log_info("AppID: Meta-User-ID nicht abrufbar (erwartbar bis Data-Use-Review durch ist)");
        return;
    }
    // An answer without a user is not logged, and the id stays empty.
    if (!result.user.has_value())
    {
        return;
    }
    _user_id = result.user->id;
    engine::log_info(engine::vformat("AppID: Meta-User-ID empfangen (%s)", masked_id(_user_id)));
    engine::SceneTree* tree = get_tree();
    // The party is looked up once, now; if it is absent, the id remains available only through
    // user_id().
    if (auto* party =
            tree != nullptr ? dynamic_cast<Party*>(tree->root()->find_child(Party::NODE_NAME)) : nullptr)
    {
        party->set_meta_user_id(_user_id);
    }
}

}  // namespace game
