// Platform: feature queries, runtime permission requests and the headset platform SDK stand-in.
#pragma once

#include "engine/core/object.h"
#include "engine/core/signal.h"

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace engine {

inline constexpr std::string_view FEATURE_ANDROID = "android";
inline constexpr std::string_view FEATURE_DESKTOP = "desktop";
inline constexpr std::string_view FEATURE_LINUX = "linux";

/// Asks the operating system for runtime permissions ("android.permission.RECORD_AUDIO").
/// `done` is called exactly once, on the main thread, possibly before request() returns.
class PermissionRequester
{
public:
    virtual ~PermissionRequester() = default;
    virtual void request(const std::string& permission, std::function<void(bool granted)> done) = 0;
    [[nodiscard]] virtual bool is_granted(const std::string& permission) const = 0;
};

/// The desktop has no runtime permissions: every permission counts as granted and a request is answered
/// "granted" before request() returns.
class DesktopPermissionRequester final : public PermissionRequester
{
public:
    void request(const std::string& permission, std::function<void(bool granted)> done) override;
    [[nodiscard]] bool is_granted(const std::string& permission) const override;
};

/// Test double: records requests and keeps them pending until the test calls answer().
/// Nothing is granted until answered (or set with set_granted()).
class FakePermissionRequester final : public PermissionRequester
{
public:
    void request(const std::string& permission, std::function<void(bool granted)> done) override;
    [[nodiscard]] bool is_granted(const std::string& permission) const override;

    /// Answers every pending request for `permission`, oldest first, and remembers the answer for
    /// is_granted(). Requests made from inside a callback stay pending. Returns how many were answered.
    size_t answer(const std::string& permission, bool granted);
    /// Sets what is_granted() reports without answering anything.
    void set_granted(const std::string& permission, bool granted);

    /// Every permission requested so far, in order (answered ones included).
    [[nodiscard]] const std::vector<std::string>& requests() const { return _requests; }
    [[nodiscard]] size_t pending_count(std::string_view permission) const;

private:
    struct Pending
    {
        std::string permission;
        std::function<void(bool)> done;
    };
    std::vector<std::string> _requests;
    std::vector<Pending> _pending;
    std::set<std::string, std::less<>> _granted;
};

/// What an asynchronous request of the headset platform SDK completes with: no result at all, an error with
/// its text, or success, which for the logged-in user request may carry the user.
struct PlatformResult
{
    struct User
    {
        std::string id;
    };

    bool present = false;  ///< false: the SDK gave no result
    bool is_error = false;
    std::string error;         ///< the SDK's error text when is_error
    std::optional<User> user;  ///< the logged-in user, on a successful user request with data

    [[nodiscard]] static PlatformResult missing() { return {}; }
    [[nodiscard]] static PlatformResult failed(std::string text) { return {true, true, std::move(text), {}}; }
    [[nodiscard]] static PlatformResult ok() { return {true, false, {}, {}}; }
    [[nodiscard]] static PlatformResult with_user(std::string id)
    {
        return {true, false, {}, User{std::move(id)}};
    }
};

/// One running request of the headset platform SDK. It completes once, on the main thread, with
/// `completed`; a listener connected after that finds the result in result().
class PlatformRequest : public Object
{
public:
    Signal<const PlatformResult&> completed;

    [[nodiscard]] bool is_done() const { return _done; }
    [[nodiscard]] const PlatformResult& result() const { return _result; }
    /// Stores the result and emits `completed`; later calls do nothing. Called by the SDK binding (and the
    /// test double).
    void complete(PlatformResult result);

private:
    bool _done = false;
    PlatformResult _result;
};

/// The headset vendor's platform SDK (entitlement check, user id). This build has none, so the stand-in
/// reports it absent; tests may derive a fake that reports otherwise (FakeHeadsetPlatformSdk).
class HeadsetPlatformSdk
{
public:
    virtual ~HeadsetPlatformSdk() = default;
    /// Whether the SDK's binding is present in this build at all.
    [[nodiscard]] virtual bool is_available() const { return false; }
    /// Starts the platform for the store application id; null where the platform lacks the vendor's
    /// runtime (always here).
    [[nodiscard]] virtual std::shared_ptr<PlatformRequest> initialize_platform_async(std::string_view app_id);
    /// Asks for the logged-in user; null where the platform lacks the vendor's runtime (always here).
    [[nodiscard]] virtual std::shared_ptr<PlatformRequest> get_logged_in_user_async();
    /// Starts the SDK for the application id; false with failure_reason() "not_available" here.
    virtual bool initialize(std::string_view app_id);
    /// Short ASCII reason code of the last failed initialize(), empty before.
    [[nodiscard]] virtual std::string failure_reason() const { return _failure_reason; }
    /// The platform's user id; empty while not initialised.
    [[nodiscard]] virtual std::string user_id() const { return {}; }

private:
    std::string _failure_reason;
};

/// Test double of the SDK: available, with or without the runtime, keeping every request pending until the
/// test completes it.
class FakeHeadsetPlatformSdk final : public HeadsetPlatformSdk
{
public:
    explicit FakeHeadsetPlatformSdk(bool has_runtime = true)
        : _has_runtime(has_runtime)
    {
    }

    [[nodiscard]] bool is_available() const override { return true; }
    [[nodiscard]] std::shared_ptr<PlatformRequest>
    initialize_platform_async(std::string_view app_id) override;
    [[nodiscard]] std::shared_ptr<PlatformRequest> get_logged_in_user_async() override;

    /// Completes the oldest pending initialisation; false when none is pending.
    bool complete_initialize(PlatformResult result);
    /// Completes the oldest pending user request; false when none is pending.
    bool complete_user(PlatformResult result);

    /// Application ids of every initialisation asked for, in order.
    [[nodiscard]] const std::vector<std::string>& initialize_app_ids() const { return _app_ids; }
    [[nodiscard]] size_t user_requests() const { return _user_requests; }
    [[nodiscard]] size_t pending_initializations() const { return _init.size(); }
    [[nodiscard]] size_t pending_user_requests() const { return _user.size(); }

private:
    static bool _complete(std::deque<std::shared_ptr<PlatformRequest>>& queue, PlatformResult result);

    bool _has_runtime;
    std::vector<std::string> _app_ids;
    size_t _user_requests = 0;
    std::deque<std::shared_ptr<PlatformRequest>> _init;
    std::deque<std::shared_ptr<PlatformRequest>> _user;
};

/// What the engine knows about the platform it runs on. Owns a replaceable permission requester and
/// headset SDK; by default the desktop requester and the absent SDK.
class Platform
{
public:
    /// Features "desktop" (and "linux" on Linux); never "android" in this build.
    Platform();

    [[nodiscard]] bool has_feature(std::string_view name) const;
    /// Adds or removes a feature (tests play other platforms with this).
    void set_feature(std::string_view name, bool enabled);

    [[nodiscard]] PermissionRequester& permissions() { return *_permissions; }
    [[nodiscard]] const PermissionRequester& permissions() const { return *_permissions; }
    /// Replaces the requester; null restores the desktop one.
    void set_permission_requester(std::unique_ptr<PermissionRequester> requester);

    [[nodiscard]] HeadsetPlatformSdk& headset_sdk() { return *_headset_sdk; }
    [[nodiscard]] const HeadsetPlatformSdk& headset_sdk() const { return *_headset_sdk; }
    /// Replaces the SDK; null restores the absent stand-in.
    void set_headset_sdk(std::unique_ptr<HeadsetPlatformSdk> sdk);

private:
    std::set<std::string, std::less<>> _features;
    std::unique_ptr<PermissionRequester> _permissions;
    std::unique_ptr<HeadsetPlatformSdk> _headset_sdk;
};

}  // namespace engine
