// Tests for the platform bootstrap: without the SDK, each outcome of the SDK's test double, and the masked
// user id on its way through the log shipper to the fake master.
#include "game/net/meta_platform.h"

#include "engine/core/engine_context.h"
#include "engine/core/platform.h"
#include "game/net/log_shipper.h"
#include "game/net/master_client.h"
#include "game/net/party.h"
#include "tests/support/fake_master.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tree_harness.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

namespace game {
namespace {

using engine::FakeHeadsetPlatformSdk;
using engine::PlatformResult;
using engine::test::TreeHarness;

/// A tree with `Party` and `MetaPlatform` over a context whose SDK is given.
struct Bootstrap
{
    // Sets the context with its SDK on the tree before adding the services, so both join a tree
    // whose platform is already decided. Passing null gives the case without an SDK.
    explicit Bootstrap(std::unique_ptr<engine::HeadsetPlatformSdk> sdk_in)
    {
        auto context =
            engine::make_engine_context({"--user-data-dir=" + dir.path()}, engine::MapEnvironment{});
        // Has to be read before the move below hands the SDK to the context. The context then owns
        // the double and this is only a view of it; for a null SDK the cast gives null too.
        sdk = dynamic_cast<FakeHeadsetPlatformSdk*>(sdk_in.get());
        context->platform.set_headset_sdk(std::move(sdk_in));
        harness.tree().set_context(context);
        party = static_cast<Party*>(harness.tree().add_service(std::make_unique<Party>()));
        meta = static_cast<MetaPlatform*>(harness.tree().add_service(std::make_unique<MetaPlatform>()));
    }

    // Declared before the harness and so destroyed after it: the folder outlives the tree that
    // uses it.
    engine::test::TempDir dir;
    TreeHarness harness;
    FakeHeadsetPlatformSdk* sdk = nullptr;
    Party* party = nullptr;
    MetaPlatform* meta = nullptr;
};

// A missing SDK costs one warning and leaves the service uninitialized with an empty user id,
// while the tree keeps running.
TEST(MetaPlatformTest, WithoutTheSdkTheGameRunsOn)
{
    engine::test::LogCapture log;
    Bootstrap b(nullptr);
    EXPECT_FALSE(log.contains("Meta-Dienste"));  // the bootstrap waits for the end of the frame
    b.harness.step_frames(3);
    ASSERT_EQ(log.warnings().size(), 1u);
    EXPECT_EQ(log.warnings()[0], std::string("MetaPlatform: Meta-Dienste nicht verfügbar (") +
                                     std::string(MetaPlatform::REASON_NO_EXTENSION) +
                                     ") — Spiel läuft trotzdem");
    EXPECT_TRUE(log.contains(std::string("AppID: ") + std::string(MetaPlatform::META_APP_ID) +
                             " — Meta-Dienste nicht verfügbar ("));
    EXPECT_FALSE(b.meta->initialized());
    EXPECT_EQ(b.meta->user_id(), "");
    b.harness.step_frames(60);
    // The two are the warning and the "AppID:" line, which both contain this text. After 60 more
    // frames a second attempt would have raised the count.
    EXPECT_EQ(log.count("Meta-Dienste nicht verfügbar"), 2u);  // no retry
}

// Plays the SDK's answers by hand: one frame starts the bootstrap, then the initialization and the
// user request are completed as the case says. A failed user request does not undo the
// initialization, and it is logged without a warning.
TEST(MetaPlatformTest, EachOutcomeOfTheSdk)
{
    struct Case
    {
        const char* what;
        bool runtime;
        // Empty means that the double never answers this request, which is not the same as
        // PlatformResult::missing(), an answer without a result.
        std::optional<PlatformResult> init;
        std::optional<PlatformResult> user;
        bool initialized;
        std::string user_id;
        std::string line;
        size_t warnings;
    };
    const std::string unreadable =
        "AppID: Meta-User-ID nicht abrufbar (erwartbar bis Data-Use-Review durch ist)";
    const Case cases[] = {
        {"no runtime", false, {}, {}, false, "", std::string(MetaPlatform::REASON_NO_RUNTIME), 1},
        {"no result",
         true,
         PlatformResult::missing(),
         {},
         false,
         "",
         "Meta-Dienste nicht verfügbar (unbekannter Fehler)",
         1},
        {"failed",
         true,
         PlatformResult::failed("Lizenz fehlt"),
         {},
         false,
         "",
         "Meta-Dienste nicht verfügbar (Lizenz fehlt)",
         1},
        {"no user", true, PlatformResult::ok(), PlatformResult::missing(), true, "", unreadable, 0},
        {"user failed", true, PlatformResult::ok(), PlatformResult::failed("x"), true, "", unreadable, 0},
        {"user without data", true, PlatformResult::ok(), PlatformResult::ok(), true, "",
         "Meta-Plattform initialisiert", 0},
        {"user", true, PlatformResult::ok(), PlatformResult::with_user("123456789"), true, "123456789",
         "AppID: Meta-User-ID empfangen (*****6789)", 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        engine::test::LogCapture log;
        Bootstrap b(std::make_unique<FakeHeadsetPlatformSdk>(c.runtime));
        b.harness.step_frames(1);
        // Holds for the "no runtime" case as well: initialization is tried once with the app id
        // before the missing runtime is reported.
        ASSERT_EQ(b.sdk->initialize_app_ids().size(), 1u);
        EXPECT_EQ(b.sdk->initialize_app_ids()[0], MetaPlatform::META_APP_ID);
        if (c.init)
        {
            EXPECT_TRUE(b.sdk->complete_initialize(*c.init));
        }
        if (c.user)
        {
            // No frame runs between the two completions, so the user request has to be made while
            // the initialization's result is being handled.
            EXPECT_EQ(b.sdk->user_requests(), 1u);
            EXPECT_TRUE(b.sdk->complete_user(*c.user));
        }
        b.harness.step_frames(2);
        EXPECT_EQ(b.meta->initialized(), c.initialized);
        EXPECT_EQ(b.meta->user_id(), c.user_id);
        EXPECT_TRUE(log.contains(c.line));
        EXPECT_EQ(log.warnings().size(), c.warnings);
        // The party gets the full id, whereas the log may only show the masked form, as the next
        // check makes sure.
        EXPECT_EQ(b.party->meta_user_id, c.user_id);
        EXPECT_FALSE(log.contains("123456789"));
        if (!c.user_id.empty())
        {
            EXPECT_TRUE(log.contains("PARTY: Meta-User-ID hinterlegt"));
        }
        // Picks the "user without data" case alone: an answer is there and is no error, but it
        // names no user. That ends without the line about an unreadable id.
        if (c.user && !c.user->user && c.user->present && !c.user->is_error)
        {
            EXPECT_FALSE(log.contains("Meta-User-ID nicht abrufbar"));  // ends silently
        }
    }
}

// Keeps the last four characters and puts one star for each character before them: nine digits
// give five stars and "6789". An id of four characters would otherwise be shown whole, so it
// becomes all stars; an empty id stays empty.
TEST(MetaPlatformTest, MaskedIds)
{
    EXPECT_EQ(MetaPlatform::masked_id("123456789"), "*****6789");
    EXPECT_EQ(MetaPlatform::masked_id("6789"), "****");
    EXPECT_EQ(MetaPlatform::masked_id(""), "");
}

// Follows the id all the way: the SDK's answer is logged, the shipper sends the log lines to the
// master, and every line that arrives there is searched for the full id.
TEST(MetaPlatformTest, TheUserIdNeverReachesTheMasterInClear)
{
    engine::test::LogCapture log;
    engine::test::FakeMaster master;
    master.hello_identity_only();
    master.withhold_list();
    ASSERT_TRUE(master.start());
    Bootstrap b(std::make_unique<FakeHeadsetPlatformSdk>(true));
    auto* shipper = b.harness.tree().add_service(std::make_unique<LogShipper>());
    (void)shipper;
    auto* client = b.harness.root()->create_child<MasterClient>(MasterClient::NODE_NAME);
    // The port has to be set before fetch_servers(), which starts the contact with the fake.
    client->master_port = master.port();
    client->fetch_servers();
    // Waiting here has two uses: the frames let the bootstrap ask the SDK, without which the
    // completions below would fail, and the link stands before the id is logged.
    ASSERT_TRUE(master.host().run_until(b.harness, [&] { return client->is_hello_done(); }));
    ASSERT_TRUE(b.sdk->complete_initialize(PlatformResult::ok()));
    ASSERT_TRUE(b.sdk->complete_user(PlatformResult::with_user("987654321")));
    // Leaves the shipper time to send its lines.
    master.host().run_frames(b.harness, 300);
    // Has to become true through at least one received line. Without it the test would also pass
    // if no log had arrived at all.
    bool masked = false;
    for (const auto& batch : master.log_batches())
    {
        for (const std::string& line : batch)
        {
            EXPECT_EQ(line.find("987654321"), std::string::npos) << line;
            masked = masked || line.find("Meta-User-ID empfangen (*****4321)") != std::string::npos;
        }
    }
    EXPECT_TRUE(masked);
    EXPECT_EQ(b.party->meta_user_id, "987654321");
}

}  // namespace
}  // namespace game
