// Tests for Platform: features, the desktop and fake permission requesters, the absent headset SDK.
#include "engine/core/platform.h"

#include <gtest/gtest.h>

namespace engine {
namespace {

// Exercises Platform as the access point for feature flags, a permission requester and a headset
// SDK object. The default requester answers inside request, while the fake holds callbacks back
// until answer is called, so a test chooses when and how a request ends. The headset part follows
// the same idea: the base class gives out no requests, and its fake gives out requests that
// complete_initialize and complete_user finish later.
constexpr const char* MIC = "android.permission.RECORD_AUDIO";
constexpr const char* CAMERA = "android.permission.CAMERA";

TEST(PlatformTest, DesktopIsNotAndroidUntilATestSaysSo)
{
    Platform platform;
    EXPECT_FALSE(platform.has_feature("android"));
    EXPECT_TRUE(platform.has_feature("desktop"));
    platform.set_feature("android", true);
    platform.set_feature("desktop", false);
    EXPECT_TRUE(platform.has_feature("android"));
    EXPECT_FALSE(platform.has_feature("desktop"));
}

TEST(PlatformTest, DesktopRequesterGrantsBeforeRequestReturns)
{
    Platform platform;
    // Starts empty, so the check below fails both when the callback never ran and when it was told
    // no.
    std::optional<bool> answer;
    platform.permissions().request(MIC, [&](bool granted) { answer = granted; });
    EXPECT_EQ(answer, true);
    EXPECT_TRUE(platform.permissions().is_granted(MIC));
}

TEST(PlatformTest, ReplacedRequesterIsUsedAndNullRestoresTheDesktopOne)
{
    Platform platform;
    auto fake = std::make_unique<FakePermissionRequester>();
    // Ownership moves into the platform with the next call; this pointer only lets the test read
    // the recorded requests while the fake is installed.
    FakePermissionRequester* raw = fake.get();
    platform.set_permission_requester(std::move(fake));
    platform.permissions().request(MIC, [](bool) {});
    EXPECT_EQ(raw->requests(), (std::vector<std::string>{MIC}));
    EXPECT_FALSE(platform.permissions().is_granted(MIC));

    platform.set_permission_requester(nullptr);
    EXPECT_TRUE(platform.permissions().is_granted(MIC));
}

TEST(FakePermissionRequesterTest, RequestsStayPendingUntilAnswered)
{
    FakePermissionRequester fake;
    std::vector<std::string> calls;
    fake.request(MIC, [&](bool granted) { calls.push_back(std::string("mic1:") + (granted ? "y" : "n")); });
    fake.request(CAMERA, [&](bool granted) { calls.push_back(std::string("cam:") + (granted ? "y" : "n")); });
    fake.request(MIC, [&](bool granted) { calls.push_back(std::string("mic2:") + (granted ? "y" : "n")); });
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(fake.pending_count(MIC), 2u);

    // One answer settles both pending microphone requests, oldest first, and returns how many it
    // settled. The camera request stays open because it names another permission.
    EXPECT_EQ(fake.answer(MIC, false), 2u);
    EXPECT_EQ(calls, (std::vector<std::string>{"mic1:n", "mic2:n"}));
    EXPECT_FALSE(fake.is_granted(MIC));
    EXPECT_EQ(fake.pending_count(CAMERA), 1u);

    EXPECT_EQ(fake.answer(CAMERA, true), 1u);
    EXPECT_TRUE(fake.is_granted(CAMERA));
    EXPECT_EQ(fake.answer(CAMERA, true), 0u);  // nothing left to answer
    EXPECT_EQ(fake.requests(), (std::vector<std::string>{MIC, CAMERA, MIC}));
}

TEST(FakePermissionRequesterTest, RequestFromACallbackWaitsForTheNextAnswer)
{
    FakePermissionRequester fake;
    int retries = 0;
    // Held in a named std::function because the callback has to pass itself to request again,
    // which a plain lambda cannot do by name.
    std::function<void(bool)> ask = [&](bool granted) {
        if (!granted)
        {
            ++retries;
            fake.request(MIC, ask);
        }
    };
    fake.request(MIC, ask);
    // Returns 1, not 2: the retry made inside the callback is left for the next answer. If answer
    // also took new requests, a refusal that always asks again would never end.
    EXPECT_EQ(fake.answer(MIC, false), 1u);
    EXPECT_EQ(retries, 1);
    EXPECT_EQ(fake.pending_count(MIC), 1u);
    EXPECT_EQ(fake.answer(MIC, true), 1u);
    EXPECT_EQ(retries, 1);
    EXPECT_EQ(fake.pending_count(MIC), 0u);
}

TEST(HeadsetPlatformSdkTest, StandInReportsTheSdkAbsent)
{
    Platform platform;
    HeadsetPlatformSdk& sdk = platform.headset_sdk();
    EXPECT_FALSE(sdk.is_available());
    // The reason stays empty until an attempt to initialize has failed.
    EXPECT_TRUE(sdk.failure_reason().empty());
    EXPECT_FALSE(sdk.initialize("1234567890"));
    EXPECT_EQ(sdk.failure_reason(), "not_available");
    EXPECT_TRUE(sdk.user_id().empty());
}

TEST(HeadsetPlatformSdkTest, StandInGivesNoAsynchronousRequests)
{
    HeadsetPlatformSdk sdk;
    EXPECT_EQ(sdk.initialize_platform_async("1234"), nullptr);
    EXPECT_EQ(sdk.get_logged_in_user_async(), nullptr);
}

TEST(HeadsetPlatformSdkTest, FakeCompletesRequestsOnDemandOnce)
{
    FakeHeadsetPlatformSdk sdk;
    EXPECT_TRUE(sdk.is_available());
    const std::shared_ptr<PlatformRequest> init = sdk.initialize_platform_async("app-7");
    ASSERT_NE(init, nullptr);
    std::vector<PlatformResult> seen;
    init->completed.connect(nullptr, [&](const PlatformResult& r) { seen.push_back(r); });
    EXPECT_FALSE(init->is_done());
    EXPECT_EQ(sdk.pending_initializations(), 1u);
    EXPECT_TRUE(sdk.complete_initialize(PlatformResult::failed("kaputt")));
    EXPECT_FALSE(sdk.complete_initialize(PlatformResult::ok()));
    // Completing the request directly after it is done changes nothing: the first result stays and
    // the listener is not called again.
    init->complete(PlatformResult::ok());
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen[0].present);
    EXPECT_TRUE(seen[0].is_error);
    EXPECT_EQ(seen[0].error, "kaputt");
    EXPECT_TRUE(init->result().is_error);
    ASSERT_EQ(sdk.initialize_app_ids().size(), 1u);
    EXPECT_EQ(sdk.initialize_app_ids()[0], "app-7");

    const std::shared_ptr<PlatformRequest> user = sdk.get_logged_in_user_async();
    ASSERT_NE(user, nullptr);
    EXPECT_TRUE(sdk.complete_user(PlatformResult::with_user("42")));
    ASSERT_TRUE(user->result().user.has_value());
    EXPECT_EQ(user->result().user->id, "42");
    EXPECT_FALSE(PlatformResult::missing().present);
}

TEST(HeadsetPlatformSdkTest, FakeWithoutRuntimeGivesNoRequests)
{
    FakeHeadsetPlatformSdk sdk(false);
    EXPECT_TRUE(sdk.is_available());
    EXPECT_EQ(sdk.initialize_platform_async("x"), nullptr);
    EXPECT_EQ(sdk.get_logged_in_user_async(), nullptr);
    // The attempts are recorded although no request came back. Code using the SDK therefore has to
    // handle null even where is_available returns true.
    EXPECT_EQ(sdk.initialize_app_ids().size(), 1u);
    EXPECT_EQ(sdk.user_requests(), 1u);
}

}  // namespace
}  // namespace engine
