// Tests for the settings service: defaults, changes and their order, the file, the device id, typed readers,
// mutes and the microphone permission.
#include "game/player/settings.h"

#include "engine/core/engine_context.h"
#include "engine/core/platform.h"
#include "engine/core/task.h"
#include "engine/core/translation_server.h"
#include "engine/io/config_file.h"
#include "engine/io/file_access.h"
#include "game/player/local_store.h"
#include "tests/support/log_capture.h"
#include "tests/support/signal_recorder.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tree_harness.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace game {
namespace {

// Both ids are 32 lower-case hex digits. An upper-case or short id is rejected at start-up, as
// DeviceIdFallsBackToUnknown shows, and would send the tests to settings_unknown.cfg instead of
// the file they look at.
constexpr const char* DEVICE_A = "aaaabbbbccccddddeeeeffff00001111";
constexpr const char* DEVICE_B = "0123456789abcdef0123456789abcdef";

// GoogleTest builds a new fixture for each test, so each starts with its own folder, context and
// tree. State that outlives a fixture is only what LocalStore keeps at class level.
class SettingsTest : public ::testing::Test
{
protected:
    // The data folder is set before the tree gets the context, and both before any service is
    // added, because the service looks for its identity and its file during start-up.
    SettingsTest()
    {
        context->paths.set_user_data_dir(dir.path());
        harness.tree().set_context(context);
    }
    // FirstStartCreatesTheDeviceIdBeforeReadingIt changes the static LocalStore::STORE_PATH.
    // Without this reset the changed path would leak into later tests in the same process. The
    // body runs before the members are destroyed, so the tree still exists here.
    ~SettingsTest() override { LocalStore::reset_class_state(); }

    // Call this before start(), which reads the id. A failed ASSERT_TRUE leaves only this helper,
    // not the calling test, which then goes on without the identity.
    void write_identity(const std::string& id) const
    {
        ASSERT_TRUE(
            engine::write_file_atomic(dir.file("veltrane.cfg"), "[identity]\ndevice_id=\"" + id + "\"\n").ok);
    }
    // The section header is added here, so the body holds bare key=value lines, each with its own
    // line break. The id must match the one in the identity file or start-up reads a different
    // settings file.
    void write_settings(const std::string& id, const std::string& body) const
    {
        ASSERT_TRUE(engine::write_file_atomic(dir.file("settings_" + id + ".cfg"), "[settings]\n" + body).ok);
    }
    /// Adds the service under the root, which runs its start-up.
    Settings* start()
    {
        // The tree takes ownership and the caller gets a plain pointer, which is valid only until
        // the service is removed from the tree.
        return static_cast<Settings*>(harness.tree().add_service(std::make_unique<Settings>()));
    }
    // Parses the file anew on each call, so a check against it proves what was written and not
    // what the service holds in memory. A file that is absent or does not parse gives nullopt;
    // tests that use the result with -> directly rely on an earlier save.
    [[nodiscard]] std::optional<engine::ConfigFile> saved(const std::string& id) const
    {
        engine::ConfigFile config;
        if (!config.load(dir.file("settings_" + id + ".cfg")).ok)
        {
            return std::nullopt;
        }
        return config;
    }

    // Members are destroyed in reverse order: first the tree with its service, then this context
    // reference, and last the folder they work in. Keep the folder declared first.
    engine::test::TempDir dir;
    std::shared_ptr<engine::EngineContext> context = std::make_shared<engine::EngineContext>();
    engine::test::TreeHarness harness;
};

// --- Defaults and the file ---

TEST_F(SettingsTest, FreshFileHoldsEveryDefaultWithItsType)
{
    // A known id makes the file name known, so the test can open settings_<DEVICE_A>.cfg by
    // itself.
    write_identity(DEVICE_A);
    Settings* settings = start();
    settings->save_settings();

    struct Case
    {
        std::string_view key;
        engine::Variant value;
    };
    // The order of the rows matters: the keys are collected from here and compared with the order
    // of the keys in the file. The literal's form matters too, as 72 is a whole number and 30.0 a
    // decimal.
    const Case cases[] = {
        {"comfort/turn_style", "snap"},
        {"comfort/snap_angle", 30.0},
        {"comfort/stick_side", "left"},
        {"comfort/turn_speed", 180.0},
        {"comfort/sensitivity", 1.0},
        {"comfort/deadzone", 0.25},
        {"comfort/haptics", 1.0},
        {"graphics/refresh_rate", 72},
        {"graphics/brightness", 1.0},
        {"graphics/quality", "auto"},
        {"audio/master", 1.0},
        {"audio/sfx", 1.0},
        {"audio/music", 0.8},
        {"audio/voice", 1.0},
        {"audio/voice_enabled", true},
        {"gameplay/body_tracking", true},
        {"gameplay/minimap_wrist", "left"},
        {"audio/mic_muted", false},
        {"audio/mic_volume", 1.0},
        {"audio/mute_list", engine::Array()},
        {"gameplay/language", "de"},
        {"graphics/aa_msaa", 4},
        {"graphics/foveation", 0},
        {"controls/scoreboard", "r_stick"},
        {"controls/sprint", "l_stick"},
        {"controls/eject", "r_b"},
        {"graphics/render_scale", 1.5},
    };
    const std::optional<engine::ConfigFile> file = saved(DEVICE_A);
    ASSERT_TRUE(file.has_value());
    std::vector<std::string> order;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.key));
        order.emplace_back(c.key);
        EXPECT_EQ(settings->get_value(c.key), c.value);
        // The type is compared apart from the value, so a default that turned from 30.0 into 30 is
        // caught however Variant equality treats the two.
        EXPECT_EQ(settings->get_value(c.key).type(), c.value.type());
        EXPECT_EQ(file->get_value("settings", c.key), c.value);
        EXPECT_EQ(file->get_value("settings", c.key).type(), c.value.type());
    }
    EXPECT_EQ(file->get_section_keys("settings"), order);
    EXPECT_EQ(file->get_sections(), std::vector<std::string>{"settings"});
    // The whole-number and decimal defaults keep their text form in the file.
    const std::string text = engine::read_file(dir.file(std::string("settings_") + DEVICE_A + ".cfg")).data;
    // The line break at the end of each text is part of the check: "graphics/refresh_rate=72\n" is
    // not found in a file that says 72.0.
    for (const char* line : {"graphics/refresh_rate=72\n", "graphics/aa_msaa=4\n", "graphics/foveation=0\n",
                             "comfort/snap_angle=30.0\n", "comfort/turn_speed=180.0\n"})
    {
        EXPECT_NE(text.find(line), std::string::npos) << line;
    }
    EXPECT_TRUE(settings->get_value("no/such_key").is_nil());
}

TEST_F(SettingsTest, ValuesRoundTripPerDeviceIdAndAnotherIdGetsDefaults)
{
    write_identity(DEVICE_A);
    Settings* settings = start();
    // Without a third argument set_value also saves, so each of these four calls leaves the file
    // up to date.
    settings->set_value(Settings::K_AA_MSAA, 2);
    settings->set_value(Settings::K_RENDER_SCALE, 1.25);
    settings->set_value(Settings::K_MASTER, 0.5);
    settings->set_value(Settings::K_REFRESH_RATE, 120);

    // On its own this reload would also pass if the values had merely stayed in memory. Going to
    // DEVICE_B and back below rules that out.
    settings->load_settings();
    EXPECT_EQ(settings->get_value(Settings::K_AA_MSAA), engine::Variant(2));
    EXPECT_EQ(settings->get_value(Settings::K_RENDER_SCALE), engine::Variant(1.25));
    EXPECT_EQ(settings->get_value(Settings::K_MASTER), engine::Variant(0.5));
    EXPECT_EQ(settings->get_value(Settings::K_REFRESH_RATE), engine::Variant(120));

    // device_id selects the file, but changing it loads nothing by itself; load_settings has to
    // follow.
    settings->device_id = DEVICE_B;
    settings->load_settings();
    // DEVICE_B has no file yet. A load must therefore start from the defaults and not lay the file
    // over the current values, or DEVICE_A's 120 Hz would show up here.
    EXPECT_EQ(settings->values(), Settings::DEFAULTS);

    settings->device_id = DEVICE_A;
    settings->load_settings();
    EXPECT_EQ(settings->get_value(Settings::K_REFRESH_RATE), engine::Variant(120));
}

TEST_F(SettingsTest, FileWithOneKeyLoadsItAndDefaultsTheRest)
{
    write_identity(DEVICE_A);
    // The first key is known and the second is not among the defaults, so one file covers both the
    // merge and the dropping of unknown entries.
    write_settings(DEVICE_A, "graphics/quality=\"niedrig\"\nother/key=5\n");
    Settings* settings = start();
    EXPECT_EQ(settings->get_value(Settings::K_QUALITY), engine::Variant("niedrig"));
    EXPECT_TRUE(settings->get_value("other/key").is_nil());
    engine::Dictionary expected = Settings::DEFAULTS;
    expected.set(Settings::K_QUALITY, "niedrig");
    EXPECT_EQ(settings->values(), expected);
    // Key order is checked separately: a loaded value has to take its default's place and not move
    // to the end, since the order in memory is the order a save writes.
    EXPECT_EQ(settings->values().keys(), Settings::DEFAULTS.keys());

    // A save writes the current values only: unknown entries are gone.
    settings->set_value(Settings::K_SFX, 0.3);
    EXPECT_FALSE(saved(DEVICE_A)->has_section_key("settings", "other/key"));
}

TEST_F(SettingsTest, NullEntryTakesTheDefault)
{
    write_identity(DEVICE_A);
    // The second entry shows that a null affects only its own key and the rest of the file is
    // still loaded.
    write_settings(DEVICE_A, "graphics/foveation=null\ncomfort/turn_style=\"smooth\"\n");
    Settings* settings = start();
    EXPECT_EQ(settings->get_value(Settings::K_FOVEATION), engine::Variant(0));
    EXPECT_EQ(settings->get_value(Settings::K_TURN_STYLE), engine::Variant("smooth"));
}

TEST_F(SettingsTest, UnreadableFileIsMovedAsideAndWrittenOnlyByTheNextSavingChange)
{
    write_identity(DEVICE_A);
    // The closing quote is left out on purpose, so the whole file fails to parse, not just one
    // value.
    write_settings(DEVICE_A, "graphics/quality=\"niedrig\n");
    const std::string path = dir.file(std::string("settings_") + DEVICE_A + ".cfg");
    engine::test::LogCapture log;
    Settings* settings = start();

    EXPECT_EQ(settings->values(), Settings::DEFAULTS);
    EXPECT_TRUE(engine::file_exists(path + ".unreadable"));
    EXPECT_FALSE(engine::file_exists(path));
    // With false as the third argument the change stays in memory, so no new file may appear after
    // the old one was moved aside.
    settings->set_value(Settings::K_MUSIC, 0.2, false);
    EXPECT_FALSE(engine::file_exists(path));
    settings->set_value(Settings::K_SFX, 0.4);
    ASSERT_TRUE(saved(DEVICE_A).has_value());
    // K_MUSIC was changed without saving, yet it is in the file: the later save for K_SFX writes
    // the whole set of values, not just the key that changed.
    EXPECT_EQ(saved(DEVICE_A)->get_value("settings", Settings::K_MUSIC), engine::Variant(0.2));
}

TEST_F(SettingsTest, SaveFailureWarnsAndKeepsValues)
{
    write_identity(DEVICE_A);
    Settings* settings = start();
    // This folder does not exist, so the write itself fails. The new value is still kept in memory
    // and not rolled back.
    settings->store_dir = dir.file("missing");
    engine::test::LogCapture log;
    settings->set_value(Settings::K_SFX, 0.4);
    EXPECT_EQ(log.count("Settings: Speichern fehlgeschlagen (2)"), 1u);
    EXPECT_EQ(settings->get_value(Settings::K_SFX), engine::Variant(0.4));

    // A folder in place of the file is never replaced.
    settings->store_dir = dir.path();
    // Creating the inner folder also creates a folder with the settings file's own name. This
    // works only because no settings file has been written there yet: the one saving change so far
    // went to the absent folder.
    ASSERT_TRUE(engine::make_dirs(dir.file(std::string("settings_") + DEVICE_A + ".cfg/inner")).ok);
    settings->load_settings();
    // Drops what the load and the first failed save logged, so the count below belongs to the next
    // save alone.
    log.clear();
    settings->set_value(Settings::K_SFX, 0.5);
    EXPECT_EQ(log.count("ist unlesbar und bleibt erhalten, nicht gespeichert"), 1u);
    EXPECT_TRUE(engine::dir_exists(dir.file(std::string("settings_") + DEVICE_A + ".cfg/inner")));
}

// --- Device id ---

TEST_F(SettingsTest, FirstStartCreatesTheDeviceIdBeforeReadingIt)
{
    // The identity store is pointed elsewhere; the settings still use the default location.
    LocalStore::STORE_PATH = dir.file("elsewhere.cfg");
    // No identity file was written, so start-up has to create the id itself. Were it read before
    // being created, the service would run as "unknown" and the choice below would land in
    // settings_unknown.cfg.
    Settings* settings = start();
    ASSERT_TRUE(LocalStore::is_valid_device_id(settings->device_id)) << settings->device_id;
    settings->set_value(Settings::K_TURN_STYLE, "smooth");
    EXPECT_FALSE(engine::file_exists(dir.file("settings_unknown.cfg")));
    ASSERT_TRUE(saved(settings->device_id).has_value());

    // Puts STORE_PATH back to its default, so the store made next looks in the default place,
    // where the service must have put the id.
    LocalStore::reset_class_state();
    LocalStore store(dir.path(), harness.clock());
    store.load_store();
    EXPECT_EQ(store.device_id, settings->device_id);

    // The next start finds the same id and the first start's choice.
    engine::test::TreeHarness next;
    // Sharing the context gives the second tree the same data folder, which is what makes it the
    // next start on the same device.
    next.tree().set_context(context);
    auto* again = static_cast<Settings*>(next.tree().add_service(std::make_unique<Settings>()));
    EXPECT_EQ(again->device_id, settings->device_id);
    EXPECT_EQ(again->get_value(Settings::K_TURN_STYLE), engine::Variant("smooth"));
}

TEST_F(SettingsTest, DeviceIdFallsBackToUnknown)
{
    struct Case
    {
        const char* name;
        const char* identity;  ///< text of veltrane.cfg; null: a folder in its place
    };
    // One identity that cannot be read as a file and three ids of the wrong form. All must end in
    // the same fallback.
    const Case cases[] = {
        {"folder_in_place", nullptr},
        {"traversal", "[identity]\ndevice_id=\"../../x/aaaabbbbccccddddeeeeffff0000\"\n"},
        {"upper_case", "[identity]\ndevice_id=\"AAAABBBBCCCCDDDDEEEEFFFF00001111\"\n"},
        {"short", "[identity]\ndevice_id=\"abc\"\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case gets its own folder and context, so no identity or settings file from the case
        // before can decide the outcome.
        engine::test::TempDir folder;
        auto ctx = std::make_shared<engine::EngineContext>();
        ctx->paths.set_user_data_dir(folder.path());
        engine::test::TreeHarness h;
        h.tree().set_context(ctx);
        if (c.identity != nullptr)
        {
            ASSERT_TRUE(engine::write_file_atomic(folder.file("veltrane.cfg"), c.identity).ok);
        }
        else
        {
            ASSERT_TRUE(engine::make_dirs(folder.file("veltrane.cfg/inner")).ok);
        }
        engine::test::LogCapture log;
        auto* settings = static_cast<Settings*>(h.tree().add_service(std::make_unique<Settings>()));
        EXPECT_EQ(settings->device_id, "unknown");
        EXPECT_EQ(settings->store_path(), folder.file("settings_unknown.cfg"));
        // A stored id, even a bad one, is never replaced.
        if (c.identity != nullptr)
        {
            EXPECT_EQ(engine::read_file(folder.file("veltrane.cfg")).data, c.identity);
        }
        // An id set from outside names a file only when it is a real one.
        settings->device_id = "../escape";
        EXPECT_EQ(settings->store_path(), folder.file("settings_unknown.cfg"));
    }
}

// --- Changing values ---

TEST_F(SettingsTest, SetValueStoresThenSavesThenSignalsThenApplies)
{
    write_identity(DEVICE_A);
    Settings* settings = start();
    engine::TranslationServer& translation = engine::TranslationServer::of(harness.tree());
    // The listener below expects "de" while the signal runs. That shows the new language is
    // applied later only if the locale really starts as "de".
    ASSERT_EQ(translation.get_locale(), "de");

    std::vector<std::string> seen;
    // Held by pointer so that the test can destroy it midway and thereby end the connection.
    auto receiver = std::make_unique<engine::Object>();
    settings->setting_changed.connect(receiver.get(),
                                      [&](const std::string& key, const engine::Variant& value) {
                                          // to_text puts quotes around strings, hence the escaped
                                          // quotes in the expected gameplay/language="en".
                                          seen.push_back(key + "=" + value.to_text());
                                          EXPECT_EQ(settings->get_value(key), value);
                                          // Saved before the signal.
                                          const std::optional<engine::ConfigFile> file = saved(DEVICE_A);
                                          ASSERT_TRUE(file.has_value());
                                          EXPECT_EQ(file->get_value("settings", key), value);
                                          // Applied after it.
                                          EXPECT_EQ(translation.get_locale(), "de");
                                      });
    settings->set_value(Settings::K_LANGUAGE, "en");
    EXPECT_EQ(translation.get_locale(), "en");
    EXPECT_EQ(seen, std::vector<std::string>{"gameplay/language=\"en\""});

    // Without saving: stored, signalled, not written; no check of key or type either.
    receiver.reset();
    // With the receiver gone the listener no longer runs. It would fail on the next change,
    // because it expects each signalled value to be in the file already.
    engine::test::LogCapture quiet;
    settings->set_value("free/key", engine::Variant(engine::Array{1, "x"}), false);
    EXPECT_EQ(settings->get_value("free/key"), engine::Variant(engine::Array{1, "x"}));
    EXPECT_FALSE(saved(DEVICE_A)->has_section_key("settings", "free/key"));
    // A text under a number key is accepted and saved as it is; fitting it to the type is left to
    // the typed readers. The save also carries along free/key, which was only in memory until now.
    settings->set_value(Settings::K_REFRESH_RATE, "schnell");
    EXPECT_EQ(saved(DEVICE_A)->get_value("settings", "free/key"), engine::Variant(engine::Array{1, "x"}));
}

TEST_F(SettingsTest, MicMuteIsStoredBeforeTheMuteSignal)
{
    write_identity(DEVICE_A);
    Settings* settings = start();
    std::vector<std::string> order;
    engine::Object receiver;
    settings->setting_changed.connect(&receiver, [&](const std::string& key, const engine::Variant&) {
        order.push_back("changed:" + key);
    });
    settings->voice_mute_changed.connect(&receiver, [&](bool muted) {
        order.push_back(std::string("mute:") + (muted ? "true" : "false"));
        EXPECT_EQ(settings->is_mic_muted(), muted);
    });
    // The recorder is a second listener beside the lambda above, used for the count and the last
    // argument.
    engine::test::SignalRecorder<bool> mutes(settings->voice_mute_changed);

    // set_mic_muted goes through set_value first, which stores, saves and emits setting_changed,
    // and only then emits voice_mute_changed. A listener that asks is_mic_muted() therefore gets
    // the new state.
    settings->set_mic_muted(true);
    EXPECT_TRUE(settings->is_mic_muted());
    ASSERT_EQ(mutes.count(), 1u);
    EXPECT_TRUE(std::get<0>(mutes.last()));
    EXPECT_EQ(saved(DEVICE_A)->get_value("settings", Settings::K_MIC_MUTE), engine::Variant(true));

    // Every call signals, also without a change; a direct set_value does not.
    settings->set_mic_muted(true);
    settings->set_value(Settings::K_MIC_MUTE, false);
    EXPECT_EQ(mutes.count(), 2u);
    // Two calls of set_mic_muted give a pair each, and the direct set_value adds a lone "changed"
    // entry: five in all, with two mute signals.
    EXPECT_EQ(order,
              (std::vector<std::string>{"changed:audio/mic_muted", "mute:true", "changed:audio/mic_muted",
                                        "mute:true", "changed:audio/mic_muted"}));
}

TEST_F(SettingsTest, ListenersMayFreeTheServiceFromInsideTheSignals)
{
    struct Case
    {
        const char* name;
        bool from_mute_signal;
    };
    // The passes share one context and so one settings file. The first saves "en" before its
    // signal, so the second starts from that file; only the first checks the locale, and it needs
    // the default "de" at its start.
    for (const Case c : {Case{"setting_changed", false}, Case{"voice_mute_changed", true}})
    {
        SCOPED_TRACE(c.name);
        engine::test::TreeHarness h;
        h.tree().set_context(context);
        auto* settings = static_cast<Settings*>(h.tree().add_service(std::make_unique<Settings>()));
        engine::Object receiver;
        // The owner returned by remove_child is thrown away, so the service is destroyed at once,
        // while its own emitting method is still on the call stack. After the signal that method
        // must not touch any member.
        auto drop = [&] {
            (void)h.root()->remove_child(settings);
        };
        if (c.from_mute_signal)
        {
            settings->voice_mute_changed.connect(&receiver, [&](bool) { drop(); });
            settings->set_mic_muted(true);
        }
        else
        {
            // The language step would touch the service after the signal.
            settings->setting_changed.connect(&receiver,
                                              [&](const std::string&, const engine::Variant&) { drop(); });
            settings->set_value(Settings::K_LANGUAGE, "en");
            // The locale stays "de" because the apply step, which follows the signal, has to be
            // skipped once the service is gone.
            EXPECT_EQ(engine::TranslationServer::of(h.tree()).get_locale(), "de");
        }
        EXPECT_EQ(h.root()->find_child("Settings"), nullptr);
        // One more frame lets anything still queued in the tree run without the service.
        h.step_frames(1);
    }
}

TEST_F(SettingsTest, UserMutesAreAddedOnceAndRemoved)
{
    write_identity(DEVICE_A);
    Settings* settings = start();
    engine::test::SignalRecorder<const std::string&, const engine::Variant&> changes(
        settings->setting_changed);
    settings->set_user_muted("u1", true);
    settings->set_user_muted("u1", true);
    settings->set_user_muted("u2", true);
    EXPECT_TRUE(settings->is_user_muted("u1"));
    EXPECT_EQ(settings->get_value(Settings::K_MUTE_LIST), engine::Variant(engine::Array{"u1", "u2"}));
    settings->set_user_muted("u1", false);
    settings->set_user_muted("u9", false);
    EXPECT_FALSE(settings->is_user_muted("u1"));
    // Each call signals, even the repeated mute of u1 and the unmute of u9, who was never on the
    // list. A listener must not take the signal as proof that the list changed.
    EXPECT_EQ(changes.count(), 5u);
    EXPECT_EQ(saved(DEVICE_A)->get_value("settings", Settings::K_MUTE_LIST),
              engine::Variant(engine::Array{"u2"}));
}

// --- Typed readers of hand-edited files ---

TEST_F(SettingsTest, StoredValuesOfAnotherTypeConvertOrFallBackWithOneWarningPerKey)
{
    write_identity(DEVICE_A);
    // Values that convert are read without a warning: 45 as 45.0, 2.0 as 2, 2.9 cut to 2, and 1 as
    // true. The texts under number or truth keys, nan, the 3 under a text key and the list under a
    // number key fall back to the default. In the mute list only the 5 is dropped.
    write_settings(DEVICE_A, "comfort/snap_angle=45\n"
                             "graphics/aa_msaa=2.0\n"
                             "graphics/foveation=2.9\n"
                             "graphics/refresh_rate=\"schnell\"\n"
                             "graphics/brightness=nan\n"
                             "audio/mic_muted=1\n"
                             "gameplay/body_tracking=\"ja\"\n"
                             "graphics/quality=3\n"
                             "audio/mute_list=[\"u1\", 5, \"u2\"]\n"
                             "comfort/turn_speed=[1]\n");
    // Start-up's apply steps are readers too: they earn the first warnings.
    engine::test::LogCapture log;
    Settings* settings = start();

    // Repeating the reads shows that the warning is given once per key and not once per read,
    // whichever reader or start-up step comes first.
    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE(round);
        EXPECT_EQ(settings->get_number(Settings::K_SNAP_ANGLE), 45.0);
        EXPECT_EQ(settings->get_whole_number(Settings::K_AA_MSAA), 2);
        EXPECT_EQ(settings->get_whole_number(Settings::K_FOVEATION), 2);
        // refresh_rate has a whole-number default, yet get_number returns it as 72.0: the fallback
        // is converted to the reader's type as well.
        EXPECT_EQ(settings->get_number(Settings::K_REFRESH_RATE), 72.0);
        EXPECT_EQ(settings->get_number(Settings::K_BRIGHTNESS), 1.0);
        EXPECT_TRUE(settings->get_truth(Settings::K_MIC_MUTE));
        EXPECT_TRUE(settings->get_truth(Settings::K_BODY_TRACKING));
        EXPECT_EQ(settings->get_text(Settings::K_QUALITY), "auto");
        EXPECT_EQ(settings->get_text_list(Settings::K_MUTE_LIST), (std::vector<std::string>{"u1", "u2"}));
        EXPECT_EQ(settings->get_number(Settings::K_TURN_SPEED), 180.0);
        // get_value hands out the stored value as it is.
        EXPECT_EQ(settings->get_value(Settings::K_REFRESH_RATE), engine::Variant("schnell"));
    }
    for (const char* key : {"graphics/refresh_rate", "graphics/brightness", "gameplay/body_tracking",
                            "graphics/quality", "comfort/turn_speed"})
    {
        EXPECT_EQ(log.count(std::string("Settings: ungültiger Wert für '") + key + "'"), 1u) << key;
    }
    // Exactly the five keys above. This also proves that the converted values and the dropped list
    // entry raise no warning.
    EXPECT_EQ(log.warnings().size(), 5u);
    EXPECT_TRUE(
        log.contains("Settings: ungültiger Wert für 'graphics/refresh_rate' (\"schnell\"), es gilt 72"));

    // Storing the key again earns a new warning if it still does not fit.
    settings->set_value(Settings::K_REFRESH_RATE, "immer noch", false);
    (void)settings->get_number(Settings::K_REFRESH_RATE);
    // One warning from the first bad value and one from the new one. set_value makes the key
    // eligible for a warning again, even when it does not save.
    EXPECT_EQ(log.count("Settings: ungültiger Wert für 'graphics/refresh_rate'"), 2u);
}

// --- Microphone permission ---

class MicPermissionTest : public SettingsTest
{
protected:
    /// Plays Android with a requester that answers only when the test says so.
    engine::FakePermissionRequester& android()
    {
        // The reference is taken before the move, because the platform owns the fake afterwards.
        // It is valid only as long as the context keeps that requester.
        auto fake = std::make_unique<engine::FakePermissionRequester>();
        engine::FakePermissionRequester& ref = *fake;
        context->platform.set_feature(engine::FEATURE_ANDROID, true);
        context->platform.set_permission_requester(std::move(fake));
        return ref;
    }

    // The results go out through pointers, so their targets must outlive the task. The tree is
    // passed in separately because the service may already be destroyed when the wait ends;
    // settings is used only to start the request.
    static engine::Task await_grant(Settings* settings, double timeout_s, std::optional<bool>* out,
                                    double* at, engine::SceneTree* tree)
    {
        *out = co_await settings->request_mic_permission_async(timeout_s);
        *at = tree->process_time();
    }

    static constexpr const char* PERMISSION = "android.permission.RECORD_AUDIO";
};

TEST_F(MicPermissionTest, OffAndroidEverythingIsGrantedWithoutAsking)
{
    Settings* settings = start();
    engine::test::LogCapture log;
    EXPECT_TRUE(settings->mic_permission_granted());
    EXPECT_TRUE(settings->request_mic_permission());

    engine::Node* owner = harness.root()->create_child<engine::Node>("Owner");
    std::optional<bool> result;
    double at = -1.0;
    engine::start_task(*owner, await_grant(settings, 8.0, &result, &at, &harness.tree()));
    // No frame has been stepped, so the whole coroutine ran inside start_task. The time of 0.0
    // instead of the initial -1.0 confirms that it got past the await.
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(*result);
    EXPECT_EQ(at, 0.0);
    EXPECT_FALSE(log.contains("VOICE_PERM"));
}

TEST_F(MicPermissionTest, OnAndroidTheSyncRequestAsksAndLogs)
{
    engine::FakePermissionRequester& fake = android();
    Settings* settings = start();
    engine::test::LogCapture log;
    EXPECT_FALSE(settings->mic_permission_granted());
    // The return value is the state right now and not the user's answer, which arrives later. So
    // the first request returns false although it was sent.
    EXPECT_FALSE(settings->request_mic_permission());
    EXPECT_EQ(fake.requests(), std::vector<std::string>{PERMISSION});
    EXPECT_EQ(log.infos(), std::vector<std::string>{
                               "VOICE_PERM: Anfrage android.permission.RECORD_AUDIO (dispatch=true)"});

    fake.answer(PERMISSION, true);
    EXPECT_TRUE(settings->mic_permission_granted());
    log.clear();
    // Once granted, a request returns true and still writes its log line, now with dispatch=false.
    EXPECT_TRUE(settings->request_mic_permission());
    EXPECT_EQ(log.infos(), std::vector<std::string>{
                               "VOICE_PERM: Anfrage android.permission.RECORD_AUDIO (dispatch=false)"});
}

TEST_F(MicPermissionTest, OnAndroidTheAsyncRequestPollsUntilGrantedOrTimedOut)
{
    struct Case
    {
        const char* name;
        double grant_at_s;  ///< granted during the frame that ends at this tree time; < 0: never
        bool expected;
        double resumes_at_s;
    };
    // The resume times fit a query every 0.25 s. A grant at 2.1 s comes after the query at 2.0 and
    // is noticed at 2.25; one at 7.9 s is still caught by the last query at 8.0, the same moment
    // at which the wait without a grant gives up.
    const Case cases[] = {
        {"granted_after_a_second", 1.0, true, 1.0},
        {"granted_between_polls", 2.1, true, 2.25},
        {"granted_before_the_last_query", 7.9, true, 8.0},
        {"never_granted", -1.0, false, 8.0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case needs its own context and requester, as a permission granted in one case would
        // end the next case's wait at once.
        auto ctx = std::make_shared<engine::EngineContext>();
        ctx->paths.set_user_data_dir(dir.path());
        auto fake_owner = std::make_unique<engine::FakePermissionRequester>();
        engine::FakePermissionRequester& fake = *fake_owner;
        ctx->platform.set_feature(engine::FEATURE_ANDROID, true);
        ctx->platform.set_permission_requester(std::move(fake_owner));
        // With frames of 0.05 s, five make up 0.25 s, so each expected resume time falls on the
        // end of a frame.
        engine::test::TreeHarness h(0.05);
        h.tree().set_context(ctx);
        engine::test::LogCapture log;
        auto* settings = static_cast<Settings*>(h.tree().add_service(std::make_unique<Settings>()));
        engine::Node* owner = h.root()->create_child<engine::Node>("FirstRun");

        std::optional<bool> result;
        double at = -1.0;
        engine::start_task(*owner, await_grant(settings, 8.0, &result, &at, &h.tree()));
        EXPECT_TRUE(log.contains("VOICE_PERM: Anfrage android.permission.RECORD_AUDIO (dispatch=true)"));
        // The limit of 20 s lies well beyond the 8 s timeout. A wait that never ends then fails at
        // the assertion below instead of looping forever.
        while (!result.has_value() && h.tree().process_time() < 20.0)
        {
            // The sum is the time at which the coming frame ends. For a grant at 1.0 it is set
            // when the tree stands at 0.95, so the query at 1.0 already sees it. The 1e-9 absorbs
            // rounding from adding up 0.05; without it the grant could come a frame late and the
            // wait end at 1.25.
            if (c.grant_at_s >= 0.0 && h.tree().process_time() + h.frame_time() + 1e-9 >= c.grant_at_s)
            {
                fake.set_granted(PERMISSION, true);
            }
            h.step_frames(1);
        }
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(*result, c.expected);
        EXPECT_NEAR(at, c.resumes_at_s, 1e-6);
    }
}

TEST_F(MicPermissionTest, WaitersOutliveTheServiceAndWaitEachOnTheirOwn)
{
    engine::FakePermissionRequester& fake = android();
    Settings* settings = start();
    engine::Node* owner = harness.root()->create_child<engine::Node>("FirstRun");
    std::optional<bool> short_wait;
    std::optional<bool> long_wait;
    double short_at = -1.0;
    double long_at = -1.0;
    engine::start_task(*owner, await_grant(settings, 0.5, &short_wait, &short_at, &harness.tree()));
    engine::start_task(*owner, await_grant(settings, 8.0, &long_wait, &long_at, &harness.tree()));
    // reset() destroys the service at once, with both waits still open. They belong to the
    // FirstRun node, so they must go on without using the service again.
    harness.root()->remove_child(settings).reset();

    // One second is past the short limit of 0.5 s but far from the long one of 8 s, so just one of
    // the two waits may have ended.
    harness.step(1.0);
    ASSERT_TRUE(short_wait.has_value());
    EXPECT_FALSE(*short_wait);
    EXPECT_FALSE(long_wait.has_value());
    fake.answer(PERMISSION, true);
    // Half a second is enough for at least one more query, so the remaining wait sees the grant
    // long before its own timeout.
    harness.step(0.5);
    ASSERT_TRUE(long_wait.has_value());
    EXPECT_TRUE(*long_wait);
}

}  // namespace
}  // namespace game
