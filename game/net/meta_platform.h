// MetaPlatform: starts the headset platform SDK when present and hands the platform user id to the party.
#pragma once

#include "engine/core/node.h"

#include <memory>
#include <string>
#include <string_view>

namespace engine {
class PlatformRequest;
struct PlatformResult;
}  // namespace engine

namespace game {

/// The global service `MetaPlatform`. At the end of the frame in which it enters the tree it runs the
/// platform bootstrap once: initialise the headset platform SDK with the store application id, then ask for
/// the logged-in user and hand its id to `Party` (set_meta_user_id). Every failure only logs ("AppID: ..."
/// lines, and a warning for an absent SDK, a platform without its runtime and a failed initialisation); the
/// game runs on without the platform services, and nothing is retried.
///
/// The user id is logged masked (all but its last four characters as "*"): it is never to be sent, and the
/// log shipper ships every log line.
class MetaPlatform : public engine::Node
{
public:
    static constexpr std::string_view NODE_NAME = "MetaPlatform";
    /// The store application id passed to the SDK unless the project setting below names another.
    static constexpr std::string_view META_APP_ID = "7312958046412053";
    static constexpr std::string_view SETTING_APP_ID = "veltrane/meta_app_id";
    static constexpr std::string_view REASON_NO_EXTENSION =
        "Plattform-Erweiterung des Headset-Herstellers nicht geladen";
    static constexpr std::string_view REASON_NO_RUNTIME =
        "initialize_platform_async nicht verfügbar (Plattform ohne Meta-Runtime)";

    MetaPlatform();
    ~MetaPlatform() override;

    /// True once the SDK reported a successful initialisation.
    [[nodiscard]] bool initialized() const { return _initialized; }
    /// The platform user id; "" until known.
    [[nodiscard]] const std::string& user_id() const { return _user_id; }
    /// The application id in use (the setting's, else META_APP_ID), known once in the tree.
    [[nodiscard]] const std::string& app_id() const { return _app_id; }

    /// `id` with all but its last four characters as "*" (a shorter id wholly masked).
    [[nodiscard]] static std::string masked_id(std::string_view id);

protected:
    void _enter_tree() override;

private:
    void _bootstrap();
    void _on_initialized(const engine::PlatformResult& result);
    void _on_user(const engine::PlatformResult& result);
    void _report_unavailable(std::string_view reason);

    bool _started = false;
    bool _initialized = false;
    std::string _user_id;
    std::string _app_id{META_APP_ID};
    std::shared_ptr<engine::PlatformRequest> _request;
};

}  // namespace game
