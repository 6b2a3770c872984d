// Tests for the first-run flow: the pages in order, the nickname rule, the microphone step with and without
// the Android permission, finishing once, and the XR error page.
#include "engine/core/task.h"
#include "engine/ui/line_edit.h"
#include "tests/game/menus/first_run_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace game::test {
namespace {

using FirstRunFlowTest = FirstRunFixture;

/// The ids of the page's elements in column order (discarded ones left out).
std::vector<std::string> element_names(FirstRunFlow* flow)
{
    std::vector<std::string> names;
    engine::VBoxContainer* column = flow->column();
    for (int i = 0; i < column->get_child_count(); ++i)
    {
        engine::Node* child = column->get_child(i);
        // Elements of a page that was left stay in the child list until the frame ends, so old and
        // new ones can stand side by side after a page change. Skipping the queued ones leaves the
        // names of the page now shown.
        if (!child->is_queued_for_deletion())
        {
            names.push_back(child->name());
        }
    }
    return names;
}

TEST_F(FirstRunFlowTest, APageShowsOnlyWhenTheHostAsksAndTheFlowRunsInOrder)
{
    // The name is stored before the flow is added, so the nickname page can offer it as its
    // starting text further down.
    store_nickname("Spieler_0042");
    Settings* settings = add_settings();
    FirstRunFlow* flow = add_flow();
    EXPECT_FALSE(flow->store->first_run_done);
    EXPECT_EQ(flow->settings.get(), settings);
    EXPECT_EQ(flow->page(), "");
    EXPECT_TRUE(element_names(flow).empty());

    flow->start_flow();
    EXPECT_EQ(flow->page(), "welcome");
    EXPECT_EQ(element_names(flow), (std::vector<std::string>{"Title", "Text", "Start"}));
    EXPECT_EQ(text_of(flow, "Title"), "Willkommen bei Veltrane");
    EXPECT_EQ(dynamic_cast<engine::Button*>(flow->element("Start"))->text(), "Los geht's");
    keep_picture(flow, "first_run_welcome");

    press(flow, "Start");
    EXPECT_EQ(flow->page(), "nickname");
    EXPECT_EQ(element_names(flow),
              (std::vector<std::string>{"Title", "Text", "NicknameField", "Error", "Next"}));
    EXPECT_EQ(text_of(flow, "Title"), "Dein Spitzname");
    auto* field = dynamic_cast<engine::LineEdit*>(flow->element("NicknameField"));
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text(), "Spieler_0042");
    EXPECT_EQ(field->placeholder(), "Spitzname");
    EXPECT_EQ(field->max_length(), FirstRunFlow::NICK_MAX);
    // " x " trims to one character and is refused, so the picture shows the page with its error
    // line. The refused name came in as an argument, so Next afterwards still submits the field's
    // "Spieler_0042" and gets through.
    flow->submit_nickname(" x ");
    keep_picture(flow, "first_run_nickname");

    press(flow, "Next");
    EXPECT_EQ(flow->page(), "mic");
    EXPECT_EQ(element_names(flow), (std::vector<std::string>{"Title", "Text", "Status", "Grant", "Skip"}));
    EXPECT_EQ(dynamic_cast<engine::Button*>(flow->element("Skip"))->text(),
              "Später — erst mal stumm starten");
    keep_picture(flow, "first_run_mic");

    // No frame is stepped between the press and the check, so without the Android permission the
    // step has to end inside the press itself.
    press(flow, "Grant");
    EXPECT_EQ(flow->page(), "done");
    EXPECT_EQ(element_names(flow), (std::vector<std::string>{"Title", "Text", "Finish"}));
    EXPECT_EQ(text_of(flow, "Title"), "Alles klar!");
    keep_picture(flow, "first_run_done");

    // The old pages' elements are gone at the end of the frame.
    harness.step_frames(1);
    // This count does not leave out queued elements as element_names does. Three means that just
    // Title, Text and Finish are left and the elements of the welcome, nickname and mic pages are
    // really freed.
    EXPECT_EQ(flow->column()->get_child_count(), 3);
}

TEST_F(FirstRunFlowTest, TheNicknameIsTrimmedAndNeedsTwoCharacters)
{
    struct Case
    {
        const char* name;
        std::string typed;
        bool accepted;
        std::string stored;
    };
    // The rule applies to the trimmed text: "  a \t" has five characters but trims to one and is
    // refused. Blanks inside a name stay, as in "Zoë K.", and "ää" is stored whole although it
    // takes four bytes in UTF-8.
    const std::vector<Case> cases = {
        {"one_letter_with_blanks", "  a \t", false, ""},
        {"only_blanks", "     ", false, ""},
        {"empty", "", false, ""},
        {"two", "ab", true, "ab"},
        {"sixteen", "abcdefghijklmnop", true, "abcdefghijklmnop"},
        {"trimmed", "  Zoë K.  ", true, "Zoë K."},
        {"two_umlauts", " ää ", true, "ää"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Run by hand before each case, and once more by gtest after the test body, so the
        // fixture's TearDown has to bear repeated calls.
        TearDown();
        engine::test::TempDir case_dir;
        // A directory per case keeps a name saved by one case from being loaded by the next. It
        // has to be set before the flow is added, since the flow comes with its store.
        context->paths.set_user_data_dir(case_dir.path());
        FirstRunFlow* flow = add_flow();
        flow->start_flow();
        press(flow, "Start");
        flow->submit_nickname(c.typed);

        // A second store on the same directory reads what reached the disk. The checks compare it
        // and the flow's own store, so a name that is kept just in memory, or just on disk, is
        // noticed.
        LocalStore fresh(case_dir.path(), tree().clock());
        fresh.load_store();
        if (c.accepted)
        {
            EXPECT_EQ(flow->page(), "mic");
            EXPECT_EQ(flow->store->nickname, c.stored);
            EXPECT_EQ(fresh.nickname, c.stored);
        }
        else
        {
            EXPECT_EQ(flow->page(), "nickname");
            EXPECT_EQ(text_of(flow, "Error"), "Mindestens 2 Zeichen.");
            EXPECT_EQ(flow->store->nickname, "");
            EXPECT_EQ(fresh.nickname, "");
        }
        // queue_free only marks the flow; the frame step after it does the freeing. Both happen
        // while case_dir still exists, and the next case starts without this flow in the tree.
        flow->queue_free();
        harness.step_frames(1);
    }
}

TEST_F(FirstRunFlowTest, TheFieldStopsAtSixteenCharactersAndWeiterSubmitsIt)
{
    FirstRunFlow* flow = add_flow();
    flow->start_flow();
    press(flow, "Start");
    // A press on the field focuses it; typed text then goes into it.
    press(flow, "NicknameField");
    // The text has 21 characters and arrives in one event. The field keeps the first 16, up to
    // "p", instead of refusing the whole input.
    flow->panel()->viewport()->push_input(engine::InputEvent::text_event("Abcdefghijklmnopqrstu"));
    EXPECT_EQ(dynamic_cast<engine::LineEdit*>(flow->element("NicknameField"))->text(), "Abcdefghijklmnop");
    press(flow, "Next");
    EXPECT_EQ(flow->page(), "mic");
    EXPECT_EQ(reload_store().nickname, "Abcdefghijklmnop");
}

TEST_F(FirstRunFlowTest, TheMicrophoneStepOffAndroidEndsInsideTheCall)
{
    struct Case
    {
        const char* name;
        bool grant;
        bool with_settings;
        bool muted_after;
        size_t mute_signals;
    };
    // With settings, muted_after is the opposite of grant. In the two rows without settings,
    // muted_after and mute_signals are not read; those rows check that the step still reaches the
    // last page with no service to write to.
    const Case cases[] = {
        {"skip_mutes", false, true, true, 1},
        {"grant_unmutes", true, true, false, 1},
        {"grant_without_settings", true, false, false, 0},
        {"skip_without_settings", false, false, false, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        engine::test::TreeHarness h;
        h.tree().set_context(context);
        Settings* settings = nullptr;
        if (c.with_settings)
        {
            // The tree owns the service and the test keeps a plain pointer. The service is added
            // before the flow is created, so the flow can find it.
            settings = static_cast<Settings*>(h.tree().add_service(std::make_unique<Settings>()));
            // Start the opposite way round, so the step's write shows.
            settings->set_value(Settings::K_MIC_MUTE, !c.muted_after);
        }
        auto* flow = h.root()->create_child<FirstRunFlow>(FirstRunFlow::NODE_NAME);
        // Declared after h and so destroyed before it, while the settings whose signal it listens
        // to still exist.
        std::unique_ptr<engine::test::SignalRecorder<bool>> mutes;
        if (settings != nullptr)
        {
            // Connected after the starting value is written, so that write is not counted and a
            // count of 1 belongs to the step alone.
            mutes = std::make_unique<engine::test::SignalRecorder<bool>>(settings->voice_mute_changed);
        }
        flow->start_flow();
        press(flow, "Start");
        flow->submit_nickname("Ada");
        ASSERT_EQ(flow->page(), "mic");
        if (c.grant)
        {
            flow->grant_mic();
        }
        else
        {
            flow->skip_mic();
        }
        // Checked straight after the call with no frame stepped, so an answer that came a frame
        // later would fail here.
        EXPECT_EQ(flow->page(), "done");
        EXPECT_EQ(flow->mic_granted(), c.grant);
        EXPECT_FALSE(flow->mic_waiting());
        if (settings != nullptr)
        {
            EXPECT_EQ(settings->is_mic_muted(), c.muted_after);
            ASSERT_EQ(mutes->count(), c.mute_signals);
            EXPECT_EQ(std::get<0>(mutes->last()), c.muted_after);
        }
        // Calls after the step has ended change nothing.
        flow->grant_mic();
        flow->skip_mic();
        EXPECT_EQ(flow->page(), "done");
        if (settings != nullptr)
        {
            // For skip_mutes, a grant_mic that still acted after the end would unmute and raise
            // the count to 2.
            EXPECT_EQ(mutes->count(), c.mute_signals);
        }
    }
}

/// A tree playing Android, with the settings service and a flow on its "mic" page.
struct AndroidFlow
{
    // The order matters: the Android feature and the requester are in place before the tree gets
    // the context, and the settings and their recorder exist before the flow. "Ada" passes the
    // nickname rule, which leaves the flow on the mic page with no permission asked for yet.
    explicit AndroidFlow(const std::string& user_dir)
    {
        context->paths.set_user_data_dir(user_dir);
        context->paths.set_package_dir(engine::test::test_package_dir());
        auto requester = std::make_unique<engine::FakePermissionRequester>();
        // Taken before the requester is moved into the platform, which owns it from then on. The
        // tests answer requests through this pointer.
        fake = requester.get();
        context->platform.set_feature(engine::FEATURE_ANDROID, true);
        context->platform.set_permission_requester(std::move(requester));
        harness.tree().set_context(context);
        settings = static_cast<Settings*>(harness.tree().add_service(std::make_unique<Settings>()));
        mutes = std::make_unique<engine::test::SignalRecorder<bool>>(settings->voice_mute_changed);
        flow = harness.root()->create_child<FirstRunFlow>(FirstRunFlow::NODE_NAME);
        flow->start_flow();
        FirstRunFixture::press(flow, "Start");
        flow->submit_nickname("Ada");
    }
    // Time as the tree counts it; the waits are measured against this and not against a wall
    // clock.
    [[nodiscard]] double now() { return harness.tree().process_time(); }

    std::shared_ptr<engine::EngineContext> context = std::make_shared<engine::EngineContext>();
    engine::test::TreeHarness harness;
    engine::FakePermissionRequester* fake = nullptr;
    Settings* settings = nullptr;
    FirstRunFlow* flow = nullptr;
    // Declared last and so destroyed first, before the harness takes down the settings it is
    // connected to. The context is declared first and outlives both.
    std::unique_ptr<engine::test::SignalRecorder<bool>> mutes;
};

// Runs each test on a new AndroidFlow, whose tree and context are separate from those of the base
// fixture.
class FirstRunAndroidTest : public FirstRunFixture
{
public:
    void SetUp() override
    {
        // The base comes first because its directory is handed to the AndroidFlow.
        FirstRunFixture::SetUp();
        run = std::make_unique<AndroidFlow>(dir.path());
        fake = run->fake;
        settings = run->settings;
        flow = run->flow;
    }
    void step(double seconds) { run->harness.step(seconds); }

    // Owns the tree and all in it. The three pointers below are borrowed from it and are valid as
    // long as it lives.
    std::unique_ptr<AndroidFlow> run;
    engine::FakePermissionRequester* fake = nullptr;
    Settings* settings = nullptr;
    FirstRunFlow* flow = nullptr;
};

TEST_F(FirstRunAndroidTest, TheWaitShowsItsStatusAndEndsByTheAnswerOrTheTimeOut)
{
    struct Case
    {
        const char* name;
        double answer_at_s;  ///< < 0: never answered
        bool granted;
        double done_by_s;
    };
    // A refusal does not end the wait early: answered with no at 2.0 s, the page still stays until
    // the 8 s limit, just as with no answer. A grant ends it soon after. Each done_by_s leaves 0.3
    // s beyond the grant or the limit.
    const Case cases[] = {
        {"granted_after_a_second", 1.0, true, 1.3},
        {"refused", 2.0, false, 8.3},
        {"never_answered", -1.0, false, 8.3},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        engine::test::TempDir case_dir;
        AndroidFlow a(case_dir.path());
        const double start = a.now();
        press(a.flow, "Grant");
        EXPECT_EQ(a.flow->page(), "mic");
        EXPECT_TRUE(a.flow->mic_waiting());
        EXPECT_EQ(text_of(a.flow, "Status"), "Warte auf die System-Freigabe …");
        keep_picture(a.flow, "first_run_mic_waiting");
        EXPECT_EQ(a.fake->requests(), std::vector<std::string>{MIC_PERMISSION});
        // A second press during the wait starts no second one.
        press(a.flow, "Grant");
        EXPECT_EQ(a.fake->requests().size(), 1u);

        bool answered = false;
        // The 10 s bound lies above the 8 s limit, so a wait that does not end fails the page
        // check below instead of looping forever.
        while (a.flow->page() == "mic" && a.now() - start < 10.0)
        {
            // The answer is given once, before the first frame at or after its time. A negative
            // time leaves the request open.
            if (!answered && c.answer_at_s >= 0.0 && a.now() - start >= c.answer_at_s)
            {
                a.fake->answer(MIC_PERMISSION, c.granted);
                answered = true;
            }
            a.harness.step_frames(1);
        }
        EXPECT_EQ(a.flow->page(), "done");
        EXPECT_LE(a.now() - start, c.done_by_s);
        if (!c.granted)
        {
            // The small tolerance allows for rounding when frame times are added up to 8 s.
            EXPECT_GE(a.now() - start, 8.0 - 1e-6);
        }
        EXPECT_EQ(a.flow->mic_granted(), c.granted);
        EXPECT_EQ(a.settings->is_mic_muted(), !c.granted);
        // Each case starts from new settings, so either the grant or the refusal writes the value
        // that was already there. One signal is expected for both, which means the write signals
        // even without a change.
        ASSERT_EQ(a.mutes->count(), 1u);
        EXPECT_EQ(std::get<0>(a.mutes->last()), !c.granted);
    }
}

TEST_F(FirstRunAndroidTest, ALateGrantAfterLaterChangesNothing)
{
    press(flow, "Grant");
    ASSERT_TRUE(flow->mic_waiting());
    step(2.0);
    press(flow, "Skip");
    EXPECT_EQ(flow->page(), "done");
    EXPECT_FALSE(flow->mic_waiting());
    EXPECT_TRUE(settings->is_mic_muted());

    fake->answer(MIC_PERMISSION, true);
    // Together with the 2 s before, this goes well past the 8 s limit, so both the late grant and
    // the time-out have had their chance to act.
    step(9.0);
    EXPECT_EQ(flow->page(), "done");
    EXPECT_FALSE(flow->mic_granted());
    EXPECT_TRUE(settings->is_mic_muted());
    EXPECT_EQ(run->mutes->count(), 1u);
    // Leaving the page must also end the task of the wait; one that lived on could still write the
    // mute setting later.
    EXPECT_EQ(run->harness.tree().extension<engine::TaskRunner>().task_count(), 0u);
}

TEST_F(FirstRunAndroidTest, TheXrErrorPageAbandonsARunningWait)
{
    press(flow, "Grant");
    flow->show_xr_error("kaputt");
    fake->answer(MIC_PERMISSION, true);
    step(9.0);
    EXPECT_EQ(flow->page(), "xr_error");
    // The wait is dropped without a result: neither the grant nor the time-out, which the 9 s step
    // covers, writes the mute setting.
    EXPECT_EQ(run->mutes->count(), 0u);
    EXPECT_FALSE(flow->mic_waiting());
}

TEST_F(FirstRunFlowTest, FinishingSavesTheFlagAndEmitsOnce)
{
    FirstRunFlow* flow = add_flow();
    engine::test::SignalRecorder<> finished(flow->finished);
    flow->start_flow();
    press(flow, "Start");
    flow->submit_nickname(" Ada ");
    flow->skip_mic();
    press(flow, "Finish");
    // The second press comes in the same frame, before anything could be freed, so the flow itself
    // has to ignore it.
    press(flow, "Finish");
    EXPECT_EQ(finished.count(), 1u);
    EXPECT_TRUE(flow->store->first_run_done);
    const LocalStore fresh = reload_store();
    EXPECT_TRUE(fresh.first_run_done);
    EXPECT_EQ(fresh.nickname, "Ada");

    // The flow never frees itself.
    harness.step_frames(3);
    // A queued free is carried out by the end of a frame, so three frames would have shown one.
    // Removing the flow is up to its host.
    EXPECT_TRUE(flow_ref);
}

TEST_F(FirstRunFlowTest, TheXrErrorPageShowsItsDetailRetriesAndContinues)
{
    FirstRunFlow* flow = add_flow();
    engine::test::SignalRecorder<> finished(flow->finished);
    engine::test::SignalRecorder<> retry(flow->retry_requested);
    flow->start_flow();
    press(flow, "Start");
    const std::string detail =
        "OpenXR wurde nicht initialisiert.\nHeadset aufwecken / App neu starten, dann „Erneut versuchen\".";
    flow->show_xr_error(detail);
    EXPECT_EQ(flow->page(), "xr_error");
    EXPECT_EQ(element_names(flow), (std::vector<std::string>{"Title", "Text", "Retry", "Continue"}));
    EXPECT_EQ(text_of(flow, "Title"), "VR-Start fehlgeschlagen");
    EXPECT_EQ(text_of(flow, "Text"), detail);
    keep_picture(flow, "first_run_xr_error");

    // Retry just tells the host: the page stays, and nothing is marked as done on disk.
    press(flow, "Retry");
    EXPECT_EQ(retry.count(), 1u);
    EXPECT_EQ(finished.count(), 0u);
    EXPECT_EQ(flow->page(), "xr_error");
    EXPECT_FALSE(reload_store().first_run_done);

    press(flow, "Continue");
    EXPECT_EQ(finished.count(), 1u);
    EXPECT_EQ(retry.count(), 1u);
    EXPECT_TRUE(reload_store().first_run_done);
    // The flow was on the nickname page but no name was submitted, so Continue saves the flag and
    // leaves the name empty.
    EXPECT_EQ(reload_store().nickname, "");
}

TEST_F(FirstRunFlowTest, AHostMaySetStoreAndSettingsAndAskForAPageBeforeTheStart)
{
    Settings* global = add_settings();
    (void)global;
    auto store = std::make_shared<LocalStore>(dir.path(), tree().clock());
    store->load_store();
    store->nickname = "Vorgabe";

    auto flow_owned = std::make_unique<FirstRunFlow>();
    FirstRunFlow* flow = flow_owned.get();
    flow->store = store;
    // The page is asked for while the flow is not yet in a tree. Entering the tree afterwards must
    // neither drop this page nor replace the store set above.
    flow->show_xr_error("vorher");
    harness.root()->add_child(std::move(flow_owned));
    EXPECT_EQ(flow->store, store);
    EXPECT_EQ(flow->page(), "xr_error");
    EXPECT_EQ(text_of(flow, "Text"), "vorher");
}

}  // namespace
}  // namespace game::test
