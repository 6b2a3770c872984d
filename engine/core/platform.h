// Platform: feature queries, runtime permission requests and the headset platform SDK stand-in.
#pragma once

#include <functional>
#include <memory>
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

/// The headset vendor's platform SDK (entitlement check, user id). This build has none, so the stand-in
/// reports it absent; tests may derive a fake that reports otherwise.
class HeadsetPlatformSdk
{
public:
    virtual ~HeadsetPlatformSdk() = default;
    [[nodiscard]] virtual bool is_available() const { return false; }
    /// Starts the SDK for the application id; false with failure_reason() "not_available" here.
    virtual bool initialize(std::string_view app_id);
    /// Short ASCII reason code of the last failed initialize(), empty before.
    [[nodiscard]] virtual std::string failure_reason() const { return _failure_reason; }
    /// The platform's user id; empty while not initialised.
    [[nodiscard]] virtual std::string user_id() const { return {}; }

private:
    std::string _failure_reason;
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
