// Tests for the executable's global services: their order under the root and the shipper catching lines
// from before its place in the tree.
#include "app/services.h"

#include "engine/audio/audio_server.h"
#include "engine/core/engine_context.h"
#include "engine/core/log.h"
#include "game/net/client_version.h"
#include "game/net/log_shipper.h"
#include "game/net/meta_platform.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tree_harness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace app {
namespace {

TEST(ServicesTest, GlobalServicesInTheirOrderWithTheShipperLast)
{
    engine::test::LogCapture log;
    engine::test::TempDir dir;
    engine::test::TreeHarness harness;
    harness.tree().set_context(
        engine::make_engine_context({"--user-data-dir=" + dir.path()}, engine::MapEnvironment{}));
    std::unique_ptr<game::LogShipper> shipper = make_log_shipper();
    game::LogShipper* raw = shipper.get();
    engine::log_info("XR: Laufzeit wird gesucht");  // a back-end's line before the services exist
    register_global_services(harness.tree(), std::move(shipper));
    std::vector<std::string> names;
    for (int i = 0; i < harness.root()->get_child_count(); ++i)
    {
        names.push_back(harness.root()->get_child(i)->name());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"MatchState", "MatchBridge", "Weather", "Settings", "Voice",
                                               "Party", "Acoustics", "MetaPlatform", "LogShipper"}));
    // The settings service made "SFX" before the acoustics service made its bus.
    engine::AudioServer& audio = engine::AudioServer::of(harness.tree());
    ASSERT_GE(audio.get_bus_index("Gunshot"), 0);
    EXPECT_GT(audio.get_bus_index("Gunshot"), audio.get_bus_index("SFX"));
    EXPECT_EQ(audio.get_bus_send(audio.get_bus_index("Gunshot")), "SFX");
    ASSERT_FALSE(raw->buffered_lines().empty());
    EXPECT_NE(raw->buffered_lines().front().find("[I] XR: Laufzeit wird gesucht"), std::string::npos);

    // Without the platform SDK the bootstrap warns once and the game runs on.
    harness.step_frames(30);
    EXPECT_TRUE(log.contains("Meta-Dienste nicht verfügbar"));
    auto* meta = dynamic_cast<game::MetaPlatform*>(harness.root()->find_child("MetaPlatform"));
    ASSERT_NE(meta, nullptr);
    EXPECT_FALSE(meta->initialized());
}

TEST(ServicesTest, TheClientVersionIsAProjectSettingWithItsDefault)
{
    // Every reader (the master hello, the join request, the wrist menu, the browser's version message) takes
    // the version from this one setting; an override from the configuration file wins.
    for (const bool overridden : {false, true})
    {
        SCOPED_TRACE(overridden ? "overridden" : "default");
        engine::test::TreeHarness harness;
        auto context = std::make_shared<engine::EngineContext>();
        if (overridden)
        {
            ASSERT_TRUE(context->settings.set(game::ClientVersion::SETTING, std::string("0.4.2")));
        }
        register_project_settings(context->settings);
        harness.tree().set_context(context);
        EXPECT_EQ(game::ClientVersion::read(&harness.tree(), "?"), overridden ? "0.4.2" : "0.1.0");
    }
}

}  // namespace
}  // namespace app
