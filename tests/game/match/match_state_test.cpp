// Tests for MatchState: the phase machine and its signal order, the clocks, the automatic spawn choice, the
// player lock and the handling of bad server values.
#include "game/match/match_state.h"

#include "game/match/player_lock.h"
#include "tests/support/log_capture.h"
#include "tests/support/tree_harness.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace game {
namespace {

using engine::Array;
using engine::Dictionary;
using engine::Variant;

// Drives MatchState with the events a server would send and checks the signals it emits, their
// order and the fields it leaves behind. The fixture writes each signal as a short text into one
// trace, so a whole sequence can be compared at once. A test sends an event or steps the virtual
// clock, then takes the trace, which empties it for the next comparison. Phases appear in the
// trace as numbers, the new one before the old. The last test works without the fixture because
// its handlers delete the service in the middle of an event.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// to_string always writes six decimals, so zeros are cut from the end and then a bare point:
// 0.500000 becomes 0.5, and 600.000000 becomes 600. and then 600. The point has to go last, as it
// stops the zeros of 600 itself from being cut.
std::string num(double v)
{
    std::string s = std::to_string(v);
    s.erase(s.find_last_not_of('0') + 1);
    if (s.back() == '.')
    {
        s.pop_back();
    }
    return s;
}

/// A tree with the MatchState service and a trace of every signal as "name(args)".
class MatchStateFixture : public ::testing::Test
{
protected:
    MatchStateFixture()
    {
        // The tree owns the service; the fixture keeps a plain pointer to it.
        state = static_cast<MatchState*>(harness.tree().add_service(std::make_unique<MatchState>()));
        // Every handler holds its own copy of this lambda, because the local one is gone when the
        // constructor returns.
        auto add = [this](std::string s) {
            trace.push_back(std::move(s));
        };
        state->phase_changed.connect(nullptr, [add](Phase n, Phase o) {
            add("phase(" + std::to_string(static_cast<int>(n)) + "," + std::to_string(static_cast<int>(o)) +
                ")");
        });
        state->match_time_remaining_changed.connect(nullptr,
                                                    [add](double s) { add("clock(" + num(s) + ")"); });
        state->team_scores_changed.connect(nullptr, [add](int a, int b) {
            add("scores(" + std::to_string(a) + "," + std::to_string(b) + ")");
        });
        // The contents of a kill or a round end are left out of the trace. Tests read them from
        // the fields of the state.
        state->kill_feed_added.connect(nullptr, [add](const Dictionary&) { add("kill"); });
        state->hp_changed.connect(nullptr, [add](int hp, int max) {
            add("hp(" + std::to_string(hp) + "," + std::to_string(max) + ")");
        });
        state->hit_confirmed.connect(nullptr, [add](bool h, bool k) {
            add(std::string("hit(") + (h ? "1" : "0") + "," + (k ? "1" : "0") + ")");
        });
        state->death_started.connect(
            nullptr, [add](const std::string& k, double s) { add("death(" + k + "," + num(s) + ")"); });
        state->respawn_countdown_tick.connect(nullptr,
                                              [add](double s) { add("respawn_tick(" + num(s) + ")"); });
        state->death_wait_finished.connect(nullptr, [add] { add("death_wait_finished"); });
        state->spawn_select_opened.connect(
            nullptr, [add](const Array& p) { add("spawn_opened(" + std::to_string(p.size()) + ")"); });
        state->round_start_countdown_started.connect(
            nullptr, [add](int s) { add("countdown(" + std::to_string(s) + ")"); });
        state->round_start_countdown_tick.connect(
            nullptr, [add](int s) { add("countdown_tick(" + std::to_string(s) + ")"); });
        state->round_started.connect(nullptr, [add] { add("round_started"); });
        state->round_ended.connect(nullptr, [add](const Dictionary&) { add("round_ended"); });
        state->map_load_started.connect(nullptr, [add](const std::string& m) { add("map_load(" + m + ")"); });
        state->map_load_progress.connect(nullptr, [add](double f) { add("progress(" + num(f) + ")"); });
        state->connection_changed.connect(nullptr, [add](const std::string& s, const std::string& m) {
            add("connection(" + s + "," + m + ")");
        });
        state->weather_changed.connect(nullptr, [add](const std::string& p) { add("weather(" + p + ")"); });
        state->scoreboard_updated.connect(
            nullptr, [add](const Array& r) { add("scoreboard(" + std::to_string(r.size()) + ")"); });
        state->spawn_requested.connect(nullptr,
                                       [add](int i) { add("spawn_requested(" + std::to_string(i) + ")"); });
        state->spawn_auto_countdown_tick.connect(nullptr,
                                                 [add](double s) { add("auto_tick(" + num(s) + ")"); });
    }

    void ev(Dictionary e) { state->apply_server_event(Variant(std::move(e))); }
    /// Points as the bridge builds them.
    static Array points(int n)
    {
        Array a;
        for (int i = 0; i < n; ++i)
        {
            // The id equals the index, so a traced request for spawn 0 means the first point of
            // the offer.
            a.push_back(Dictionary{{"id", i},
                                   {"name", "P" + std::to_string(i)},
                                   {"point_id", "A" + std::to_string(i)},
                                   {"pos", Array{1.0, 2.0}}});
        }
        return a;
    }
    // Counts without clearing, so the number covers everything since the last take. Searching
    // backward from position 0 can match only at the start of the text, which makes it a prefix
    // test.
    int requests() const
    {
        int n = 0;
        for (const std::string& t : trace)
        {
            n += t.rfind("spawn_requested", 0) == 0 ? 1 : 0;
        }
        return n;
    }
    // Swapping leaves the trace empty, so the next comparison sees just the signals that came
    // after this call.
    std::vector<std::string> take()
    {
        std::vector<std::string> t;
        t.swap(trace);
        return t;
    }

    engine::test::LogCapture log;
    engine::test::TreeHarness harness;
    MatchState* state = nullptr;
    std::vector<std::string> trace;
};

using S = std::vector<std::string>;

TEST_F(MatchStateFixture, EventsEmitTheirSignalsInOrder)
{
    ev({{"type", "match_started"},
        {"map", "wald"},
        {"rotation", Array{"wald", "see"}},
        {"time_limit", 600.0}});
    // Health, scores and clock are reset before the phase changes, so a handler of the phase
    // signal already finds the values of the new match. The map load is announced last.
    EXPECT_EQ(take(), (S{"hp(100,100)", "scores(0,0)", "clock(600)", "phase(1,0)", "map_load(wald)"}));
    EXPECT_EQ(state->current_map, "wald");
    EXPECT_EQ(state->map_rotation, (Array{"wald", "see"}));

    ev({{"type", "map_load"}, {"map", "other"}, {"progress", 0.5}});
    EXPECT_EQ(take(), (S{"progress(0.5)"})) << "a map outside ROUND_END is ignored, the progress is not";
    EXPECT_EQ(state->phase, Phase::MAP_LOADING);

    // The offer arrives during MAP_LOADING, so it belongs to joining and not to a respawn. That is
    // why no automatic tick follows.
    ev({{"type", "spawn_select"}, {"points", points(2)}, {"map", Dictionary{{"name", "wald"}}}});
    EXPECT_EQ(take(), (S{"phase(2,1)", "spawn_opened(2)"})) << "joining opens without the automatic choice";
    EXPECT_FALSE(state->spawn_from_respawn);

    ev({{"type", "round_start_countdown"}, {"seconds", 3}});
    EXPECT_EQ(take(), (S{"phase(3,2)", "countdown(3)"}));
    // The countdown shows whole seconds rounded up, so it does not drop to 2 until 2 s or less are
    // left.
    harness.step_once(0.6);
    EXPECT_EQ(take(), (S{"countdown_tick(3)"})) << "2.4 s left ticks as 3";
    // The step is longer than the 2.4 s left, and the tick stops at 0 instead of going negative.
    // The phase stays at ROUND_START, because the round begins with the server's own event and not
    // with the end of the countdown.
    harness.step_once(3.0);
    EXPECT_EQ(take(), (S{"countdown_tick(0)"}));
    EXPECT_EQ(state->phase, Phase::ROUND_START);

    // The clock is set to zero by hand so that raising it at the start of the round can be seen.
    state->match_time_remaining = 0.0;
    ev({{"type", "round_start"}});
    EXPECT_EQ(take(), (S{"hp(100,100)", "phase(4,3)", "round_started"}));
    EXPECT_DOUBLE_EQ(state->match_time_remaining, 1.0) << "the clock is raised to at least 1 s";

    ev({{"type", "death"}, {"killer", "Kai"}, {"respawn_seconds", 0.2}});
    EXPECT_EQ(take(), (S{"phase(5,4)", "death(Kai,0.2)"}));
    ev({{"type", "round_end"}, {"winner", "B"}, {"rows", Array{Dictionary{}}}, {"view_seconds", 2.0}});
    // The scoreboard is filled in before the phase changes, so a result screen opened by the phase
    // signal has its rows.
    EXPECT_EQ(take(), (S{"scoreboard(1)", "phase(6,5)", "round_ended"}));
    EXPECT_EQ(state->last_round_info.get("view_seconds"), Variant(2.0));
    // The event calls it "winner", the stored information "winner_team".
    EXPECT_EQ(state->last_round_info.get("winner_team"), Variant("B"));
    EXPECT_TRUE(state->player_locked()) << "a round end does not revive";
}

TEST_F(MatchStateFixture, RoundEndTimerIsEightSecondsAndLoadsTheNextMap)
{
    ev({{"type", "round_end"}, {"next_map", "map_b"}, {"view_seconds", 2.0}});
    take();
    // Just short of 8 s; the 0.2 s after it make 8.1 s and cross the limit.
    harness.step(7.9);
    EXPECT_EQ(state->phase, Phase::ROUND_END) << "view_seconds does not shorten the timer";
    harness.step(0.2);
    // Phase 7 is merely passed through: the map load is announced in it, and MAP_LOADING follows
    // in the same step.
    EXPECT_EQ(take(), (S{"phase(7,6)", "map_load(map_b)", "phase(1,7)"}));
    EXPECT_EQ(state->current_map, "map_b");

    // The second round end names no map. map_b from the first one must not be loaded again,
    // however long the wait.
    ev({{"type", "round_end"}});
    harness.step(20.0);
    EXPECT_EQ(state->phase, Phase::ROUND_END) << "without a next map the phase stays";
}

TEST_F(MatchStateFixture, DeathCountdownThenRespawnChoiceWithOneAutomaticRequest)
{
    ev({{"type", "round_start"}});
    ev({{"type", "death"}, {"respawn_seconds", 0.2}});
    // The points come during the death countdown. They are stored and must not open the choice
    // early.
    ev({{"type", "spawn_select"}, {"points", points(3)}});
    EXPECT_EQ(state->phase, Phase::DEATH_WAIT) << "the points wait for the countdown";
    take();
    // One step covers the whole 0.2 s countdown and a bit more. It has to emit the last tick, the
    // end of the wait, the phase change and the opening in this order, and the automatic choice
    // starts at its full 5 s.
    harness.step_once(0.25);
    EXPECT_EQ(take(),
              (S{"respawn_tick(0)", "death_wait_finished", "phase(2,5)", "spawn_opened(3)", "auto_tick(5)"}));

    // A second offer while open keeps the running automatic choice.
    harness.step(2.0);
    ev({{"type", "spawn_select"}, {"points", points(3)}});
    // 2.0 + 2.9 = 4.9 s after the opening there is no request yet, and 0.2 s later there is one.
    // Had the second offer restarted the wait, just 3.1 s would have passed by then.
    harness.step(2.9);
    EXPECT_EQ(requests(), 0);
    harness.step(0.2);
    EXPECT_EQ(requests(), 1);
    // With no earlier choice to repeat, the first point is taken.
    EXPECT_EQ(trace.back(), "spawn_requested(0)");
    EXPECT_TRUE(log.contains("MATCH_STATE: Auto-Respawn nach 5.0 s ohne Wahl -> Spawn 0"));
    // The request is made once, even if the server does not react and the choice stays open.
    harness.step(10.0);
    EXPECT_EQ(requests(), 1);
}

TEST_F(MatchStateFixture, AutomaticChoiceFollowsOnlyTheLatestOpeningAndYieldsToAManualOne)
{
    struct Case
    {
        const char* name;
        bool manual;
        bool reopen;
        int expected_requests;
    };
    // Both cases end with one request. In the first it is the manual one and the timer must add
    // none; in the second it comes from the timer of the second opening.
    for (const Case c : {Case{"manual", true, false, 1}, Case{"reopened", false, true, 1}})
    {
        SCOPED_TRACE(c.name);
        take();
        // The service is shared by both cases, so the phase of the previous one is dropped first.
        // The last chosen index is set again as well, because a manual request may have changed
        // it.
        state->reset_to_hub();
        state->last_spawn_id = 2;
        ev({{"type", "round_start"}});
        ev({{"type", "spawn_select"}, {"points", points(3)}});  // while ACTIVE: a respawn offer
        EXPECT_EQ(state->phase, Phase::SPAWN_SELECT);
        harness.step(3.0);
        if (c.manual)
        {
            state->request_spawn(1);
        }
        if (c.reopen)
        {
            ev({{"type", "round_start"}});
            ev({{"type", "spawn_select"}, {"points", points(3)}});
            // By now 6 s have passed since the first opening but 3 s since the second, so a
            // leftover first timer would have fired already.
            harness.step(3.0);
            EXPECT_EQ(requests(), 0) << "the first opening's timer does nothing";
            // This brings the second opening to 5.1 s, just past its limit.
            harness.step(2.1);
        }
        harness.step(8.0);
        EXPECT_EQ(requests(), c.expected_requests);
        if (c.reopen)
        {
            EXPECT_EQ(trace.back(), "spawn_requested(2)") << "the last chosen index";
        }
    }
}

TEST_F(MatchStateFixture, NoPointsKeepDeathWaitAndHpIsClamped)
{
    ev({{"type", "death"}, {"respawn_seconds", 0.1}});
    // The 0.1 s countdown is long over, but no points were offered, so there is nothing to open
    // and the phase waits.
    harness.step(1.0);
    EXPECT_EQ(state->phase, Phase::DEATH_WAIT);

    // The rows build on each other, as the health carries over: 45, then 45 - 30 = 15, then
    // unchanged because no amount is given. After that 500 damage stops at 0, a report of 250 is
    // capped at 100, and a negative remainder becomes 0.
    const struct
    {
        Dictionary event;
        int hp;
    } cases[] = {
        {{{"type", "damage"}, {"amount", 55}, {"hp_remaining", 45}}, 45},
        {{{"type", "damage"}, {"amount", 30}}, 15},
        {{{"type", "damage"}}, 15},
        {{{"type", "damage"}, {"amount", 500}}, 0},
        {{{"type", "hp"}, {"hp", 250}}, 100},
        {{{"type", "damage"}, {"hp_remaining", -4}}, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(Variant(c.event).to_text());
        ev(c.event);
        EXPECT_EQ(state->my_hp, c.hp);
    }
    EXPECT_EQ(state->phase, Phase::DEATH_WAIT) << "HP 0 is no death";
}

TEST_F(MatchStateFixture, KillFeedKeepsTheNewestFive)
{
    // Nine kills, K0 to K8. The oldest is dropped from the front, which leaves K4 at index 0 and
    // K8 at index 4.
    for (int i = 0; i < 9; ++i)
    {
        ev({{"type", "kill"}, {"killer", "K" + std::to_string(i)}});
    }
    ASSERT_EQ(state->kill_feed.size(), 5U);
    const Dictionary last = state->kill_feed[4].as_dictionary();
    EXPECT_EQ(last.get("killer"), Variant("K8"));
    // The event named just the killer. The other fields are filled with fixed defaults, so a
    // reader of the feed finds every key.
    EXPECT_EQ(last.get("victim_id"), Variant(-999999));
    EXPECT_EQ(last.get("weapon"), Variant(""));
    EXPECT_EQ(state->kill_feed[0].as_dictionary().get("killer"), Variant("K4"));
}

TEST_F(MatchStateFixture, PlayerLockFollowsPhaseAndDeath)
{
    auto* probe = harness.root()->create_child<engine::Node>("Probe");
    // This node is in no tree, so no MatchState can be found from it and the lock must stay off in
    // every phase.
    engine::Node outside("Outside");
    // The steps run on one state and their order matters. The first round end follows a death and
    // keeps the lock, a new round start lifts it, and the second round end comes with the player
    // alive and leaves it off. The countdown and the map load lock regardless of death.
    const struct
    {
        const char* name;
        Dictionary event;
        bool locked;
    } steps[] = {
        {"idle", {}, false},
        {"round_start", {{"type", "round_start"}}, false},
        {"death", {{"type", "death"}}, true},
        {"round_end_dead", {{"type", "round_end"}}, true},
        {"round_start_again", {{"type", "round_start"}}, false},
        {"round_end_alive", {{"type", "round_end"}}, false},
        {"countdown", {{"type", "round_start_countdown"}}, true},
        {"match_started", {{"type", "match_started"}}, true},
    };
    for (const auto& s : steps)
    {
        SCOPED_TRACE(s.name);
        // The first row has an empty event and checks the state before anything is sent.
        if (s.event.size() > 0)
        {
            ev(s.event);
        }
        EXPECT_EQ(PlayerLock::active(probe), s.locked);
        EXPECT_FALSE(PlayerLock::active(&outside));
    }
    ev({{"type", "death"}});
    // Going back to the hub has to lift the lock of a dead player, who would otherwise be stuck
    // there.
    state->reset_to_hub();
    EXPECT_FALSE(PlayerLock::active(probe));
    EXPECT_FALSE(PlayerLock::active(nullptr));
}

TEST_F(MatchStateFixture, ResetToHubEmitsOnePhaseChangeAndKeepsTheRest)
{
    ev({{"type", "scores"}, {"a", 3}, {"b", 4}});
    ev({{"type", "kill"}});
    ev({{"type", "round_end"}, {"next_map", "x"}});
    take();
    state->reset_to_hub();
    // Feed and round information are emptied without signals of their own. Listeners learn of it
    // through the phase change.
    EXPECT_EQ(take(), (S{"phase(0,6)"}));
    EXPECT_EQ(state->kill_feed.size(), 0U);
    EXPECT_EQ(state->last_round_info.size(), 0U);
    // The next map and the scores survive the reset; a new match replaces the scores.
    EXPECT_EQ(state->next_map, "x");
    EXPECT_EQ(state->team_scores.get("B"), Variant(4));
    // The phase signal comes even if the phase was 0 before, so listeners can rely on it after
    // each reset.
    state->reset_to_hub();
    EXPECT_EQ(take(), (S{"phase(0,0)"}));
}

TEST_F(MatchStateFixture, ConnectionWeatherAndScoreboardEvents)
{
    ev({{"type", "connection"}, {"state", "interrupted"}, {"message", "Verbindung unterbrochen"}});
    // Without a state the connection counts as restored, and the message is emptied rather than
    // kept from the interruption.
    ev({{"type", "connection"}});
    ev({{"type", "weather"}, {"preset", "regen"}});
    ev({{"type", "hit"}, {"headshot", true}});
    // The rows are not dictionaries, yet they are passed on: the scoreboard event does not check
    // their contents.
    ev({{"type", "scoreboard"}, {"rows", Array{1, 2}}});
    EXPECT_EQ(take(), (S{"connection(interrupted,Verbindung unterbrochen)", "connection(ok,)",
                         "weather(regen)", "hit(1,0)", "scoreboard(2)"}));
    EXPECT_EQ(state->connection_state, "ok");
    EXPECT_EQ(state->current_weather, "regen");
}

TEST_F(MatchStateFixture, BadEventsAreReportedAndChangeNothing)
{
    // Three ways to be unusable: no type, not a dictionary, and an unknown type. Each gives one
    // warning and no signal.
    state->apply_server_event(Variant(Dictionary{{"map", "x"}}));
    state->apply_server_event(Variant(42));
    ev({{"type", "teleport"}});
    EXPECT_TRUE(trace.empty());
    EXPECT_TRUE(log.contains("MatchState: Event ohne 'type' ignoriert: {\"map\": \"x\"}"));
    EXPECT_TRUE(log.contains("MatchState: unbekannter Event-Typ 'teleport'"));
    EXPECT_EQ(log.warnings().size(), 3U);

    // Numbers that are not finite or do not fit their field take the default instead of being converted.
    ev({{"type", "scores"}, {"a", NaN}, {"b", 1e300}});
    EXPECT_EQ(take(), (S{"scores(0,0)"}));
    // 5,000,000,000 is finite but too large for a 32-bit integer, so it becomes 0, not a wrapped
    // number.
    ev({{"type", "scores"}, {"a", int64_t{5'000'000'000}}, {"b", 7.9}});
    EXPECT_EQ(take(), (S{"scores(0,7)"})) << "reals are cut toward zero";
    ev({{"type", "timer_sync"}, {"remaining", std::numeric_limits<double>::infinity()}});
    EXPECT_EQ(state->match_time_remaining, 0.0);
    // A wait that is not a number would never count down to zero. The default of 5 s takes its
    // place, so the respawn still comes.
    ev({{"type", "death"}, {"respawn_seconds", NaN}});
    EXPECT_DOUBLE_EQ(state->respawn_wait_seconds, 5.0);
    EXPECT_TRUE(log.contains("MatchState: ungültiger Wert für 'a' (nan), es gilt 0"));
}

TEST_F(MatchStateFixture, SpawnIndexForPointId)
{
    // The 7 in the middle is no point and is skipped, but it still takes up a position, so the
    // last entry has index 2.
    state->spawn_points =
        Array{Dictionary{{"id", 4}, {"point_id", "A1"}}, 7, Dictionary{{"point_id", "CQ:C1"}}};
    EXPECT_EQ(state->spawn_index_for_point_id("A1"), 4);
    EXPECT_EQ(state->spawn_index_for_point_id("CQ:C1"), 2) << "no id: its position";
    EXPECT_EQ(state->spawn_index_for_point_id("CQ:C9"), -1);
    // An id that matches no point but is a number is taken as the index itself, without a check
    // against the three entries. A number too large for an int gives -1, as does unknown text.
    EXPECT_EQ(state->spawn_index_for_point_id("3"), 3);
    EXPECT_EQ(state->spawn_index_for_point_id("99999999999"), -1);
}

TEST(MatchStateFreeTest, HandlerThatDeletesTheServiceStopsTheEvent)
{
    // Each signal of a multi-signal event deletes the service outright (discarding what remove_child hands
    // out); ASan checks that nothing touches it afterwards.
    for (int victim_signal = 0; victim_signal < 4; ++victim_signal)
    {
        SCOPED_TRACE(victim_signal);
        engine::test::TreeHarness harness;
        auto* state = static_cast<MatchState*>(harness.tree().add_service(std::make_unique<MatchState>()));
        // The reference turns null when its object is deleted, which lets the test look at the
        // service after it is gone.
        const engine::ObjectRef<MatchState> ref(state);
        // remove_child hands over ownership. Dropping the result destroys the service on the spot,
        // while its own signal is still being emitted.
        auto kill = [state] {
            (void)state->parent()->remove_child(state);
        };
        // match_started emits health, scores, clock, phase and map load in turn. Each case deletes
        // at a different one of these, so the event has to stop after any of them instead of going
        // on to touch its fields.
        switch (victim_signal)
        {
        case 0:
            state->hp_changed.connect(nullptr, [kill](int, int) { kill(); });
            break;
        case 1:
            state->team_scores_changed.connect(nullptr, [kill](int, int) { kill(); });
            break;
        case 2:
            state->phase_changed.connect(nullptr, [kill](Phase, Phase) { kill(); });
            break;
        default:
            state->map_load_started.connect(nullptr, [kill](const std::string&) { kill(); });
            break;
        }
        state->apply_server_event(Variant(Dictionary{{"type", "match_started"}, {"map", "m"}}));
        EXPECT_EQ(ref.get(), nullptr);
        // Two more frames show that the tree does not keep stepping the deleted service.
        harness.step_frames(2);
    }
}

}  // namespace
}  // namespace game
