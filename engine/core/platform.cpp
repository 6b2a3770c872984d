// Platform: desktop feature set, the desktop and fake permission requesters, the absent headset SDK.
#include "engine/core/platform.h"

#include <algorithm>
#include <iterator>

namespace engine {

// Lets the engine ask which platform it is on, request permissions and start the headset SDK
// through objects that can be swapped at run time. The default objects finish at once: permission
// requests are granted inside the call, and SDK requests return null. The fakes instead queue each
// request until a test answers it, and take it out of the queue before running callbacks, so a
// callback may safely queue another. Results of SDK requests reach listeners through
// PlatformRequest::complete().
void DesktopPermissionRequester::request(const std::string& /*permission*/,
                                         std::function<void(bool granted)> done)
{
    if (done)
    {
        done(true);
    }
}

bool DesktopPermissionRequester::is_granted(const std::string& /*permission*/) const
{
    return true;
}

void FakePermissionRequester::request(const std::string& permission, std::function<void(bool granted)> done)
{
    // The name goes into two lists: this history only grows, while the pending list shrinks again
    // in answer(). A request with an empty callback is queued and counted like the rest.
    _requests.push_back(permission);
    _pending.push_back(Pending{permission, std::move(done)});
}

bool FakePermissionRequester::is_granted(const std::string& permission) const
{
    return _granted.contains(permission);
}

size_t FakePermissionRequester::answer(const std::string& permission, bool granted)
{
    // Updated before the callbacks run, so one that checks is_granted() already sees the new
    // answer.
    set_granted(permission, granted);
    // Take the matching requests out first: a callback may request again, and that one must wait for the
    // next answer instead of being answered by this loop.
    std::vector<Pending> answering;
    // Stable, so both groups keep their order and the oldest request is answered first. With
    // pending A1, B1, A2 and an answer for A, the list becomes B1, A1, A2 and `keep` points at A1.
    auto keep = std::stable_partition(_pending.begin(), _pending.end(),
                                      [&](const Pending& p) { return p.permission != permission; });
    std::move(keep, _pending.end(), std::back_inserter(answering));
    // Moving out leaves hollow entries at the tail; they must go before the callbacks, which may
    // append to or count this list.
    _pending.erase(keep, _pending.end());
    for (Pending& p : answering)
    {
        if (p.done)
        {
            p.done(granted);
        }
    }
    return answering.size();
}

void FakePermissionRequester::set_granted(const std::string& permission, bool granted)
{
    if (granted)
    {
        _granted.insert(permission);
    }
    else
    {
        _granted.erase(permission);
    }
}

size_t FakePermissionRequester::pending_count(std::string_view permission) const
{
    return static_cast<size_t>(std::count_if(_pending.begin(), _pending.end(),
                                             [&](const Pending& p) { return p.permission == permission; }));
}

bool HeadsetPlatformSdk::initialize(std::string_view /*app_id*/)
{
    _failure_reason = "not_available";
    return false;
}

std::shared_ptr<PlatformRequest> HeadsetPlatformSdk::initialize_platform_async(std::string_view /*app_id*/)
{
    // Null means there is no request to wait for, so a caller has to test it before connecting to
    // `completed`.
    return nullptr;
}

std::shared_ptr<PlatformRequest> HeadsetPlatformSdk::get_logged_in_user_async()
{
    return nullptr;
}

void PlatformRequest::complete(PlatformResult result)
{
    if (_done)
    {
        return;
    }
    // Flag and result are set before the signal, so a listener sees a finished request, and a
    // nested complete() stops at the check above.
    _done = true;
    _result = std::move(result);
    completed.emit(_result);
}

std::shared_ptr<PlatformRequest> FakeHeadsetPlatformSdk::initialize_platform_async(std::string_view app_id)
{
    // Recorded before the runtime check, so attempts that end in null show up in the history too.
    _app_ids.emplace_back(app_id);
    if (!_has_runtime)
    {
        return nullptr;
    }
    _init.push_back(std::make_shared<PlatformRequest>());
    return _init.back();
}

std::shared_ptr<PlatformRequest> FakeHeadsetPlatformSdk::get_logged_in_user_async()
{
    ++_user_requests;
    if (!_has_runtime)
    {
        return nullptr;
    }
    _user.push_back(std::make_shared<PlatformRequest>());
    return _user.back();
}

bool FakeHeadsetPlatformSdk::complete_initialize(PlatformResult result)
{
    return _complete(_init, std::move(result));
}

bool FakeHeadsetPlatformSdk::complete_user(PlatformResult result)
{
    return _complete(_user, std::move(result));
}

bool FakeHeadsetPlatformSdk::_complete(std::deque<std::shared_ptr<PlatformRequest>>& queue,
                                       PlatformResult result)
{
    if (queue.empty())
    {
        return false;
    }
    // Taken out first: a listener may start the next request from inside the completion.
    const std::shared_ptr<PlatformRequest> request = queue.front();
    queue.pop_front();
    // The local shared_ptr keeps the request alive while its listeners run, even if the caller has
    // dropped its own.
    request->complete(std::move(result));
    return true;
}

// Both pointers are filled here and the setters never store null, which is why the accessors can
// dereference them unchecked.
Platform::Platform()
    : _permissions(std::make_unique<DesktopPermissionRequester>())
    , _headset_sdk(std::make_unique<HeadsetPlatformSdk>())
{
    _features.emplace(FEATURE_DESKTOP);
#if defined(__linux__)
    _features.emplace(FEATURE_LINUX);
#endif
}

bool Platform::has_feature(std::string_view name) const
{
    return _features.contains(name);
}

void Platform::set_feature(std::string_view name, bool enabled)
{
    if (enabled)
    {
        _features.emplace(name);
    }
    else if (const auto it = _features.find(name); it != _features.end())
    {
        // Erased by iterator because erasing by a string_view key needs C++23.
        _features.erase(it);
    }
}

void Platform::set_permission_requester(std::unique_ptr<PermissionRequester> requester)
{
    // The old requester is destroyed here, so references from permissions() end with it, as do
    // callbacks still pending in a fake one.
    _permissions = requester ? std::move(requester) : std::make_unique<DesktopPermissionRequester>();
}

void Platform::set_headset_sdk(std::unique_ptr<HeadsetPlatformSdk> sdk)
{
    _headset_sdk = sdk ? std::move(sdk) : std::make_unique<HeadsetPlatformSdk>();
}

}  // namespace engine
