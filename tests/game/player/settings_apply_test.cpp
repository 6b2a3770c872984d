// Tests for the settings service's apply steps: buses and volumes, quality, MSAA and render scale with and
// without XR, refresh rate, foveation and language.
#include "engine/audio/audio_server.h"
#include "engine/core/engine_context.h"
#include "engine/core/translation_server.h"
#include "engine/io/file_access.h"
#include "engine/scene/viewport.h"
#include "engine/xr/simulated_xr_interface.h"
#include "engine/xr/xr_server.h"
#include "game/player/settings.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tree_harness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace game {
namespace {

using Msaa = engine::Viewport::Msaa;
using VrsMode = engine::MainViewport::VrsMode;

// The fixture gives each test a tree without the settings service, so a test can first prepare
// buses, an XR interface or a settings file and then call start(), which applies the values for
// the first time. Members are destroyed in reverse order of declaration: the harness with its tree
// goes first, then its hold on the context, and the temporary directory last.
class SettingsApplyTest : public ::testing::Test
{
protected:
    SettingsApplyTest()
    {
        // The user data directory has to point at the temporary one before a service starts,
        // because the identity and settings files the tests write are placed there.
        context->paths.set_user_data_dir(dir.path());
        harness.tree().set_context(context);
        // A fixed device id makes the name of the per-device settings file predictable; the
        // language test relies on it to place a file before the start.
        EXPECT_TRUE(engine::write_file_atomic(dir.file("veltrane.cfg"),
                                              "[identity]\ndevice_id=\"aaaabbbbccccddddeeeeffff00001111\"\n")
                        .ok);
    }

    /// Registers the runtime's interface before the service starts, as the platform does.
    engine::SimulatedXRInterface* add_openxr(bool initialised,
                                             std::vector<double> rates = {72.0, 80.0, 90.0, 120.0})
    {
        // Ownership moves to the XR server, and the returned pointer is only a view of the object,
        // valid while the tree keeps it. The name matters: the service finds "OpenXR" by itself,
        // while an interface with the default name has to be handed over.
        auto* xr = static_cast<engine::SimulatedXRInterface*>(
            engine::XRServer::of(harness.tree())
                .add_interface(std::make_unique<engine::SimulatedXRInterface>("OpenXR")));
        xr->set_available_display_refresh_rates(std::move(rates));
        if (initialised)
        {
            xr->initialize();
        }
        return xr;
    }
    Settings* start()
    {
        // The tree owns the service. Its start-up steps have run by the time this returns, so
        // tests check buses, scale and locale straight afterwards.
        return static_cast<Settings*>(harness.tree().add_service(std::make_unique<Settings>()));
    }
    engine::MainViewport& viewport() { return harness.tree().extension<engine::MainViewport>(); }
    engine::AudioServer& audio() { return engine::AudioServer::of(harness.tree()); }
    // The bus must exist, since a missing name gives index -1.
    double bus_db(std::string_view name) { return audio().get_bus_volume_db(audio().get_bus_index(name)); }

    engine::test::TempDir dir;
    std::shared_ptr<engine::EngineContext> context = std::make_shared<engine::EngineContext>();
    engine::test::TreeHarness harness;
};

// --- Audio ---

TEST_F(SettingsApplyTest, StartMakesTheMissingBusesRoutedToMaster)
{
    // An existing bus keeps its place and routing.
    audio().add_bus();
    audio().set_bus_name(1, "Radio");
    audio().add_bus();
    audio().set_bus_name(2, "Music");
    // Radio exists by now, so the send names a real bus. Routing Music away from Master lets the
    // test tell a kept bus from one that was made again.
    audio().set_bus_send(2, "Radio");
    start();

    // Names are collected in index order, so the comparison checks positions as well as presence:
    // the two existing buses stay at 1 and 2, and the missing ones are appended behind them.
    std::vector<std::string> names;
    for (int i = 0; i < audio().get_bus_count(); ++i)
    {
        names.push_back(audio().get_bus_name(i));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Master", "Radio", "Music", "SFX", "Voice"}));
    EXPECT_EQ(audio().get_bus_send(audio().get_bus_index("SFX")), "Master");
    EXPECT_EQ(audio().get_bus_send(audio().get_bus_index("Voice")), "Master");
    EXPECT_EQ(audio().get_bus_send(audio().get_bus_index("Music")), "Radio");
    // Music's default 0.8 is applied at start.
    EXPECT_NEAR(bus_db("Music"), 20.0 * std::log10(0.8), 1e-9);
}

// A volume is limited to 0..1 and then turned into 20 * log10(v). Zero has no finite logarithm, so
// it maps to the fixed floor of -80 dB.
TEST_F(SettingsApplyTest, BusVolumesAreDecibelsWithSilenceAtZero)
{
    Settings* settings = start();
    struct Case
    {
        std::string_view key;
        const char* bus;
        engine::Variant value;
        double db;
    };
    // Worked values: 0.1 gives 20 * -1 = -20 dB, 1.7 is cut to 1 and gives 0 dB, and -0.2 is cut
    // to 0 and gives -80 dB. The Voice rows pass integers, which have to count as numbers just
    // like decimals.
    const Case cases[] = {
        {Settings::K_MASTER, "Master", 0.5, 20.0 * std::log10(0.5)},
        {Settings::K_MASTER, "Master", 1.0, 0.0},
        {Settings::K_MASTER, "Master", 0.0, -80.0},
        {Settings::K_SFX, "SFX", 1.7, 0.0},
        {Settings::K_SFX, "SFX", -0.2, -80.0},
        {Settings::K_MUSIC, "Music", 0.1, -20.0},
        {Settings::K_VOICE, "Voice", 1, 0.0},
        {Settings::K_VOICE, "Voice", 0, -80.0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.key) + " " + c.value.to_text());
        settings->set_value(c.key, c.value, false);
        EXPECT_NEAR(bus_db(c.bus), c.db, 1e-9);
    }
    // Master was last set to 0 in the third row, so this shows that the later rows for the other
    // buses left it alone.
    EXPECT_NEAR(bus_db("Master"), -80.0, 1e-9);

    // A bus that went missing is skipped.
    audio().remove_bus(audio().get_bus_index("Voice"));
    // The value is still accepted without its bus, and the step must not create the bus again.
    settings->set_value(Settings::K_VOICE, 0.5, false);
    EXPECT_EQ(audio().get_bus_index("Voice"), -1);
}

// --- Quality, MSAA and render scale ---

TEST_F(SettingsApplyTest, QualityPresetSetsScaleAndMsaa)
{
    Settings* settings = start();
    struct Case
    {
        const char* quality;
        int refresh_hz;
        engine::Variant msaa;
        double scale;
        Msaa expected_msaa;
    };
    // "niedrig" scales by 0.7 and caps MSAA at 2x, "mittel" scales by 0.85 and "hoch" by 1.0.
    // "auto" picks from the wanted rate: 72 acts as "hoch", 73 and 90 as "mittel", 120 as
    // "niedrig". The unknown "ultra" acts as "hoch" even at 120 Hz, so it isn't treated as "auto".
    // An MSAA wish of 3 ends at 4x, and 8 under "niedrig" at 2x.
    const Case cases[] = {
        {"niedrig", 72, 4, 0.7, Msaa::X2},     {"auto", 72, 4, 1.0, Msaa::X4},
        {"auto", 120, 4, 0.7, Msaa::X2},       {"auto", 90, 4, 0.85, Msaa::X4},
        {"auto", 73, 0, 0.85, Msaa::DISABLED}, {"hoch", 120, 4, 1.0, Msaa::X4},
        {"hoch", 72, 0, 1.0, Msaa::DISABLED},  {"hoch", 72, 2, 1.0, Msaa::X2},
        {"hoch", 72, 3, 1.0, Msaa::X4},        {"hoch", 72, 2.0, 1.0, Msaa::X2},
        {"niedrig", 72, 8, 0.7, Msaa::X2},     {"niedrig", 72, 0, 0.7, Msaa::DISABLED},
        {"ultra", 120, 4, 1.0, Msaa::X4},      {"mittel", 72, 2, 0.85, Msaa::X2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.quality) + " " + std::to_string(c.refresh_hz) + " " + c.msaa.to_text());
        // Quality is set last so that the row ends on the quality step, which writes the preset's
        // scale without the render scale factor of 1.5 left from the start.
        settings->set_value(Settings::K_REFRESH_RATE, c.refresh_hz, false);
        settings->set_value(Settings::K_AA_MSAA, c.msaa, false);
        settings->set_value(Settings::K_QUALITY, c.quality, false);
        EXPECT_DOUBLE_EQ(viewport().scaling_3d_scale(), c.scale);
        EXPECT_EQ(viewport().msaa_3d(), c.expected_msaa);
    }
}

TEST_F(SettingsApplyTest, RenderScaleWithoutXrScalesThePresetUntilTheNextQualityStep)
{
    Settings* settings = start();
    // Start-up: "auto" at 72 Hz is "hoch" (1.0) times the default render scale 1.5.
    EXPECT_DOUBLE_EQ(viewport().scaling_3d_scale(), 1.5);

    struct Case
    {
        const char* quality;
        engine::Variant render_scale;
        double expected;
    };
    // The limits show as 3.0 ending at 2.0 and 0.1 at 0.5, while "mittel" with 1.5 gives 0.85 *
    // 1.5 = 1.275. The text "gross" isn't a number and falls back to the default 1.5, not to the 1
    // stored by the row before.
    const Case cases[] = {
        {"hoch", 1.25, 1.25}, {"hoch", 1.0, 1.0},  {"mittel", 1.5, 0.85 * 1.5}, {"hoch", 3.0, 2.0},
        {"hoch", 0.1, 0.5},   {"niedrig", 1, 0.7}, {"hoch", "gross", 1.5},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.quality) + " " + c.render_scale.to_text());
        engine::test::LogCapture quiet;
        // Quality has to come before the render scale, because the quality step would wipe the
        // factor out again.
        settings->set_value(Settings::K_QUALITY, c.quality, false);
        settings->set_value(Settings::K_RENDER_SCALE, c.render_scale, false);
        EXPECT_DOUBLE_EQ(viewport().scaling_3d_scale(), c.expected);
    }

    // A later quality, MSAA or refresh rate step puts the preset's scale back alone.
    settings->set_value(Settings::K_RENDER_SCALE, 1.25, false);
    settings->set_value(Settings::K_QUALITY, "mittel", false);
    EXPECT_DOUBLE_EQ(viewport().scaling_3d_scale(), 0.85);
    // The factor is set again before each step, since the step before has just dropped it; the
    // view should stand at 0.85 * 1.25 = 1.0625 for the return to 0.85 to mean something.
    settings->set_value(Settings::K_RENDER_SCALE, 1.25, false);
    settings->set_value(Settings::K_AA_MSAA, 2, false);
    EXPECT_DOUBLE_EQ(viewport().scaling_3d_scale(), 0.85);
    settings->set_value(Settings::K_RENDER_SCALE, 1.25, false);
    // The quality is still "mittel", a named preset, so the new rate doesn't pick another one.
    settings->set_value(Settings::K_REFRESH_RATE, 90, false);
    EXPECT_DOUBLE_EQ(viewport().scaling_3d_scale(), 0.85);
}

// With a running XR interface the two factors are kept apart: the render scale sets the size of
// the eye targets and the view carries the preset's scale alone.
TEST_F(SettingsApplyTest, RenderScaleWithXrGoesToTheEyeTargets)
{
    engine::SimulatedXRInterface* xr = add_openxr(true);
    Settings* settings = start();
    EXPECT_DOUBLE_EQ(xr->get_render_target_size_multiplier(), 1.5);
    EXPECT_DOUBLE_EQ(viewport().scaling_3d_scale(), 1.0);

    settings->set_value(Settings::K_QUALITY, "mittel", false);
    settings->set_value(Settings::K_RENDER_SCALE, 1.25, false);
    EXPECT_DOUBLE_EQ(xr->get_render_target_size_multiplier(), 1.25);
    EXPECT_DOUBLE_EQ(viewport().scaling_3d_scale(), 0.85);
    // The upper limit of 2.0 holds for the eye targets too.
    settings->set_value(Settings::K_RENDER_SCALE, 2.5, false);
    EXPECT_DOUBLE_EQ(xr->get_render_target_size_multiplier(), 2.0);

    // Not initialised counts as no XR: the view scales instead.
    xr->uninitialize();
    settings->set_value(Settings::K_RENDER_SCALE, 1.25, false);
    // The multiplier keeps its last value of 2.0, which proves the new 1.25 went to the view: 0.85
    // * 1.25 = 1.0625.
    EXPECT_DOUBLE_EQ(xr->get_render_target_size_multiplier(), 2.0);
    EXPECT_DOUBLE_EQ(viewport().scaling_3d_scale(), 0.85 * 1.25);
}

// --- Refresh rate ---

TEST_F(SettingsApplyTest, RefreshRateTakesTheNearestAvailableWithTheFirstListedOnATie)
{
    engine::SimulatedXRInterface* xr = add_openxr(true);
    Settings* settings = start();
    EXPECT_EQ(xr->get_display_refresh_rate(), 72.0);

    struct Case
    {
        std::vector<double> rates;
        engine::Variant wanted;
        double expected;
    };
    // 85 lies 5 from both 80 and 90, so the list order decides: 80 in the ascending list, 90 in
    // {90, 80}. Likewise 105 is 15 from both 90 and 120 and takes 90. Wishes outside the list end
    // at its nearest edge, as 200 does at 120. "schnell" falls back to the default 72; were it
    // read as 0, the last row would give 60.
    const Case cases[] = {
        {{72.0, 80.0, 90.0, 120.0}, 90, 90.0},
        {{72.0, 80.0, 90.0, 120.0}, 85, 80.0},
        {{90.0, 80.0}, 85, 90.0},
        {{72.0, 80.0, 90.0, 120.0}, 200, 120.0},
        {{72.0, 80.0, 90.0, 120.0}, 0, 72.0},
        {{72.0, 80.0, 90.0, 120.0}, 105.0, 90.0},
        {{120.0, 90.0, 72.0}, 96.0, 90.0},
        {{60.0, 72.0, 90.0}, "schnell", 72.0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.wanted.to_text());
        engine::test::LogCapture quiet;
        // The list must be in place before the value is set, because the refresh rate step picks
        // from the rates available at that moment.
        xr->set_available_display_refresh_rates(c.rates);
        settings->set_value(Settings::K_REFRESH_RATE, c.wanted, false);
        EXPECT_EQ(xr->get_display_refresh_rate(), c.expected);
    }

    // An empty list changes nothing.
    xr->set_available_display_refresh_rates({});
    settings->set_value(Settings::K_REFRESH_RATE, 120, false);
    // 72 is what the last row left behind.
    EXPECT_EQ(xr->get_display_refresh_rate(), 72.0);
    // The refresh rate step is followed by the quality step ("auto" follows the wanted rate).
    EXPECT_DOUBLE_EQ(viewport().scaling_3d_scale(), 0.7);
    // The wanted 120 makes "auto" act as "niedrig", although the display itself stayed at 72.
    EXPECT_EQ(viewport().msaa_3d(), Msaa::X2);
}

TEST_F(SettingsApplyTest, HubHandsOverItsInterface)
{
    // The hub's interface has another name; without the hand-over nothing applies to it.
    auto* xr = static_cast<engine::SimulatedXRInterface*>(
        engine::XRServer::of(harness.tree()).add_interface(std::make_unique<engine::SimulatedXRInterface>()));
    xr->initialize();
    // The rate is read before the service starts, so the later check compares against the
    // interface's own value instead of a fixed number.
    const double runtime_rate = xr->get_display_refresh_rate();
    Settings* settings = start();
    settings->set_value(Settings::K_FOVEATION, 2, false);
    settings->set_value(Settings::K_REFRESH_RATE, 120, false);
    EXPECT_EQ(xr->get_display_refresh_rate(), runtime_rate);
    EXPECT_EQ(xr->get_foveation_level(), 0);

    // Assigning the field applies nothing by itself; the apply calls below bring the interface up
    // to the values stored earlier, 120 Hz and foveation 2.
    settings->xr_interface = xr;
    settings->apply_refresh_rate();
    settings->apply_quality();
    settings->apply_render_scale();
    settings->apply_foveation();
    EXPECT_EQ(xr->get_display_refresh_rate(), 120.0);
    EXPECT_DOUBLE_EQ(xr->get_render_target_size_multiplier(), 1.5);
    // Until the hand-over the render scale went to the view. Now 1.5 sits on the eye targets, and
    // the view is back at 0.7, the scale "auto" takes at 120 Hz.
    EXPECT_DOUBLE_EQ(viewport().scaling_3d_scale(), 0.7);
    EXPECT_EQ(xr->get_foveation_level(), 2);
    EXPECT_EQ(viewport().vrs_mode(), VrsMode::XR);
}

// --- Foveation ---

TEST_F(SettingsApplyTest, FoveationNeedsXrThatSupportsIt)
{
    {
        // Without XR, foveation 2 leaves variable-rate shading off.
        Settings* settings = start();
        settings->set_value(Settings::K_FOVEATION, 2, false);
        EXPECT_EQ(viewport().vrs_mode(), VrsMode::DISABLED);
        (void)harness.root()->remove_child(settings);
    }

    struct Case
    {
        const char* name;
        bool can_report;
        bool supported;
        engine::Variant level;
        VrsMode vrs;
        int xr_level;
    };
    // Levels are limited to 0..3, so 7 becomes 3 and -1 becomes 0, and decimals are cut, not
    // rounded: 1.8 gives 1. Shading is switched on only for a level above 0. An interface that
    // reports no support stays at 0, but one that can't report at all still gets the level.
    const Case cases[] = {
        {"level_2", true, true, 2, VrsMode::XR, 2},
        {"level_0", true, true, 0, VrsMode::DISABLED, 0},
        {"clamped_high", true, true, 7, VrsMode::XR, 3},
        {"clamped_low", true, true, -1, VrsMode::DISABLED, 0},
        {"decimal", true, true, 1.8, VrsMode::XR, 1},
        {"unsupported", true, false, 2, VrsMode::DISABLED, 0},
        {"cannot_report", false, false, 3, VrsMode::XR, 3},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A fresh tree for each row keeps the level and shading mode of one row from reaching the
        // next; the shared context still supplies the same user data directory.
        engine::test::TreeHarness h;
        h.tree().set_context(context);
        auto* xr = static_cast<engine::SimulatedXRInterface*>(engine::XRServer::of(h.tree()).add_interface(
            std::make_unique<engine::SimulatedXRInterface>("OpenXR")));
        xr->initialize();
        // Support is settled before the service starts, so its steps see the final answer.
        xr->set_foveation_support(c.can_report, c.supported);
        auto* settings = static_cast<Settings*>(h.tree().add_service(std::make_unique<Settings>()));
        settings->set_value(Settings::K_FOVEATION, c.level, false);
        EXPECT_EQ(h.tree().extension<engine::MainViewport>().vrs_mode(), c.vrs);
        EXPECT_EQ(xr->get_foveation_level(), c.xr_level);
    }
}

// --- Language ---

TEST_F(SettingsApplyTest, LanguageSetsTheLocale)
{
    // The file must exist before start() so that "en" comes from the stored settings. ASSERT ends
    // the test here if writing fails, as the locale checks would mean nothing without it.
    ASSERT_TRUE(engine::write_file_atomic(dir.file("settings_aaaabbbbccccddddeeeeffff00001111.cfg"),
                                          "[settings]\ngameplay/language=\"en\"\n")
                    .ok);
    Settings* settings = start();
    engine::TranslationServer& translation = engine::TranslationServer::of(harness.tree());
    EXPECT_EQ(translation.get_locale(), "en");
    // A change while running has to reach the translation server at once, without a restart of the
    // service.
    settings->set_value(Settings::K_LANGUAGE, "de", false);
    EXPECT_EQ(translation.get_locale(), "de");
}

}  // namespace
}  // namespace game
