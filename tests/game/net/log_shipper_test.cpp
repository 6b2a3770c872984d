// Tests for the log shipper: capture from several threads, the buffer's limits, line forms, health lines and
// batches to the fake master over ENet on 127.0.0.1.
#include "game/net/log_shipper.h"

#include "engine/core/engine_context.h"
#include "engine/core/log.h"
#include "engine/scene/display_info.h"
#include "game/net/master_client.h"
#include "tests/support/fake_master.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tree_harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <thread>
#include <vector>

namespace game {
namespace {

using engine::test::FakeMaster;
using engine::test::TreeHarness;

// Ten date characters, the 'T', eight time characters and the space make 20. body() cuts at the
// same length.
constexpr size_t STAMP_CHARS = 20;  // "YYYY-MM-DDTHH:MM:SS "

/// Whether `line` begins with a UTC stamp "YYYY-MM-DDTHH:MM:SS ".
bool stamped(const std::string& line)
{
    if (line.size() < STAMP_CHARS)
    {
        return false;
    }
    // A 'd' stands for any digit and every other character must match itself, so only the shape is
    // checked: "9999-99-99T99:99:99 " would pass too.
    const std::string form = "dddd-dd-ddTdd:dd:dd ";
    for (size_t i = 0; i < STAMP_CHARS; ++i)
    {
        // std::isdigit is undefined for negative values, and a byte of an umlaut is negative where
        // char is signed, hence the cast.
        const bool digit = std::isdigit(static_cast<unsigned char>(line[i])) != 0;
        if (form[i] == 'd' ? !digit : line[i] != form[i])
        {
            return false;
        }
    }
    return true;
}

// substr throws std::out_of_range for a line shorter than the stamp, so check stamped() first
// where the form is in doubt.
std::string body(const std::string& line)
{
    return line.substr(STAMP_CHARS);
}

// Four threads log 2000 lines into one shipper. Which of them survive depends on the scheduling,
// so the test checks the number kept and that no line is torn or mixed with another.
TEST(LogShipperTest, CapturesFromFourThreadsAtOnce)
{
    engine::test::LogCapture quiet;
    LogShipper shipper;
    constexpr int THREADS = 4;
    constexpr int LINES = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t)
    {
        threads.emplace_back([t] {
            for (int i = 0; i < LINES; ++i)
            {
                if (i % 3 == 0)
                {
                    engine::log_warning("Worker: Warnung " + std::to_string(t));
                }
                else
                {
                    engine::log_info("worker " + std::to_string(t) + " line " + std::to_string(i));
                }
            }
        });
    }
    // Reading while the workers write is the point here; the counts themselves are arbitrary and
    // thrown away.
    for (int i = 0; i < 200; ++i)
    {
        (void)shipper.buffered_count();
    }
    for (std::thread& t : threads)
    {
        // All writers must have ended before the buffer is read, and destroying a std::thread that
        // is still joinable would terminate the program.
        t.join();
    }
    const std::vector<std::string> lines = shipper.buffered_lines();
    ASSERT_EQ(lines.size(), LogShipper::BUFFER_MAX_LINES);
    for (const std::string& line : lines)
    {
        ASSERT_TRUE(stamped(line)) << line;
        EXPECT_TRUE(body(line).starts_with("[I] worker ") || body(line).starts_with("[E] SCRIPT ERROR"))
            << line;
    }
}

TEST(LogShipperTest, LineFormsWithTheirStamps)
{
    engine::test::LogCapture quiet;
    LogShipper shipper;
    engine::log_info("  JOIN: verbinde \n");
    engine::log_line(engine::LogLevel::ERROR, "Kaputt");
    // Keep this directly above the log_warning call: the expected text contains that call's line
    // number, and a line put between the two would shift it.
    const int line = __LINE__ + 1;
    engine::log_warning("Party: Zeile mit Ort");
    // The folder is cut from the path, and with an empty explanation the code text is shown in its
    // place. The next call gives both, and there the explanation wins.
    shipper.capture_error("f", "/a/b/c.cpp", 7, "Code", "");
    shipper.capture_error("f", "c.cpp", 8, "Code", "Erklärung");
    // Nothing is left of this text after trimming, so it adds no entry: six calls, five lines.
    engine::log_info("   ");
    const std::vector<std::string> lines = shipper.buffered_lines();
    ASSERT_EQ(lines.size(), 5u);
    for (const std::string& l : lines)
    {
        EXPECT_TRUE(stamped(l)) << l;
    }
    EXPECT_EQ(body(lines[0]), "[I] JOIN: verbinde");
    EXPECT_EQ(body(lines[1]), "[E] Kaputt");
    const std::string warning = body(lines[2]);
    EXPECT_TRUE(warning.starts_with("[E] SCRIPT ERROR log_shipper_test.cpp:" + std::to_string(line) + " ("))
        << warning;
    EXPECT_NE(warning.find("LineFormsWithTheirStamps"), std::string::npos);
    EXPECT_TRUE(warning.ends_with(") - Party: Zeile mit Ort")) << warning;
    EXPECT_EQ(body(lines[3]), "[E] SCRIPT ERROR c.cpp:7 (f) - Code");
    EXPECT_EQ(body(lines[4]), "[E] SCRIPT ERROR c.cpp:8 (f) - Erklärung");
}

TEST(LogShipperTest, TheSinkGoesWithTheShipper)
{
    engine::test::LogCapture quiet;
    {
        LogShipper shipper;
        EXPECT_TRUE(shipper.has_sink());
    }
    engine::log_info("nach dem Shipper");  // a freed shipper's sink would touch freed memory here
    TreeHarness harness;
    auto* shipper = harness.root()->create_child<LogShipper>(LogShipper::NODE_NAME);
    // The returned pointer keeps the node alive, so has_sink() can still be asked. It shows that
    // leaving the tree already removes the sink, before any destructor runs.
    std::unique_ptr<engine::Node> taken = harness.root()->remove_child(shipper);
    EXPECT_FALSE(shipper->has_sink());
}

/// A shipper in a tree with a master client pointed at the fake master.
class LogShipperLinkTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        master.hello_identity_only();
        master.withhold_list();
        ASSERT_TRUE(master.start());
        harness.tree().set_context(
            engine::make_engine_context({"--user-data-dir=" + dir.path()}, engine::MapEnvironment{}));
        // A fixed frame rate makes the "fps=72" of the health lines independent of the machine.
        engine::DisplayInfo::of(harness.tree()).set_frames_per_second_override(72.0);
    }
    void add_shipper() { shipper = harness.root()->create_child<LogShipper>(LogShipper::NODE_NAME); }
    void add_client()
    {
        client = harness.root()->create_child<MasterClient>(MasterClient::NODE_NAME);
        client->master_port = master.port();
    }
    void run_for(double seconds)
    {
        // Turns seconds into frames at 60 per second. The 0.5 rounds to the nearest frame: 4.1 *
        // 60 can come out just below 246, and the cast alone would then drop a frame.
        master.host().run_frames(harness, static_cast<int>(seconds * 60.0 + 0.5));
    }
    // Joins the batches in the order the master holds them, so tests can compare across batch
    // borders.
    std::vector<std::string> shipped() const
    {
        std::vector<std::string> out;
        for (const auto& batch : master.log_batches())
        {
            out.insert(out.end(), batch.begin(), batch.end());
        }
        return out;
    }

    // Members are destroyed from the bottom up: the harness with its nodes goes first, then the
    // fake master, the folder and the log capture. The two raw pointers own nothing.
    engine::test::LogCapture log;
    engine::test::TempDir dir;
    FakeMaster master;
    TreeHarness harness;
    LogShipper* shipper = nullptr;
    MasterClient* client = nullptr;
};

TEST_F(LogShipperLinkTest, TheStartLineIsNeverBufferedAndHealthLinesFollow)
{
    add_shipper();
    EXPECT_TRUE(log.contains("[LogShipper] aktiv (Puffer 200 Zeilen, Batch=20/2s, Health alle 10 s)"));
    EXPECT_EQ(shipper->buffered_count(), 0u);
    // The first health line falls between 0.2 s and 0.3 s. The next is due ten seconds later: none
    // yet at 10.1 s, there by 10.4 s.
    run_for(0.2);
    EXPECT_EQ(shipper->buffered_count(), 0u);
    run_for(0.1);
    ASSERT_EQ(shipper->buffered_count(), 1u);
    const std::string health = body(shipper->buffered_lines()[0]);
    EXPECT_TRUE(health.starts_with("[health] fps=72 hz=0.0 mem_mb=")) << health;
    run_for(9.8);
    EXPECT_EQ(shipper->buffered_count(), 1u);
    run_for(0.3);
    EXPECT_EQ(shipper->buffered_count(), 2u);
}

TEST_F(LogShipperLinkTest, BufferBatchAndLineLimits)
{
    add_shipper();
    shipper->enabled = false;  // no health lines in the counts
    struct Case
    {
        const char* what;
        int captured;
        size_t kept;
        std::string first;
    };
    const Case cases[] = {
        {"below the limit", 30, 30, "[I] Zeile 0"},
        {"at the limit", 200, 200, "[I] Zeile 0"},
        {"beyond the limit", 250, 200, "[I] Zeile 50"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Drain through a fresh shipper each time.
        std::unique_ptr<engine::Node> old = harness.root()->remove_child(shipper);
        // The old shipper is gone before its successor is created, and the new one starts with an
        // empty buffer.
        old.reset();
        add_shipper();
        shipper->enabled = false;
        for (int i = 0; i < c.captured; ++i)
        {
            shipper->capture("Zeile " + std::to_string(i), false);
        }
        const std::vector<std::string> lines = shipper->buffered_lines();
        ASSERT_EQ(lines.size(), c.kept);
        EXPECT_EQ(body(lines.front()), c.first);
        EXPECT_EQ(body(lines.back()), "[I] Zeile " + std::to_string(c.captured - 1));
    }
    // The limit covers the "[I] " prefix as well as the text, but not the stamp, which body() has
    // removed.
    shipper->capture(std::string(600, 'x'), false);
    EXPECT_EQ(body(shipper->buffered_lines().back()).size(), LogShipper::LINE_MAX_CHARS);
}

TEST_F(LogShipperLinkTest, BatchesGoOutOldestFirstOnceTheHelloIsDone)
{
    add_shipper();
    add_client();
    for (int i = 0; i < 250; ++i)
    {
        engine::log_info("Zeile " + std::to_string(i));
    }
    // Before any hello: every batch is refused and goes back in front.
    run_for(4.1);
    // 4.1 s spans two batch intervals, so batches have come due by now and none may have reached
    // the master.
    EXPECT_TRUE(master.log_batches().empty());
    EXPECT_EQ(shipper->master(), client);
    const std::vector<std::string> waiting = shipper->buffered_lines();
    ASSERT_EQ(waiting.size(), 200u);
    // The 250 lines and the first health line: the oldest beyond 200 were dropped, the rest kept in order.
    EXPECT_EQ(body(waiting[0]), "[I] Zeile 51");
    // The prefix is 30 characters long. The memory figure behind it varies, so it is taken from
    // the line itself and only the prefix is really compared.
    EXPECT_EQ(body(waiting[199]), "[health] fps=72 hz=0.0 mem_mb=" + body(waiting[199]).substr(30));

    client->fetch_servers();  // opens the link; the hello ends with s_identity
    ASSERT_TRUE(master.host().run_until(harness, [&] { return client->is_hello_done(); }));
    ASSERT_TRUE(master.host().run_until(harness, [&] { return !master.log_batches().empty(); }));
    // A copy, since the master's list grows while the test goes on.
    const auto first = master.log_batches().front();
    ASSERT_EQ(first.size(), LogShipper::BATCH_MAX_LINES);
    EXPECT_EQ(first[0], waiting[0]);
    EXPECT_EQ(first[19], waiting[19]);
    run_for(1.9);
    EXPECT_EQ(master.log_batches().size(), 1u);  // one batch every 2 s
    run_for(0.2);
    ASSERT_EQ(master.log_batches().size(), 2u);
    EXPECT_EQ(master.log_batches()[1][0], waiting[20]);
    // After two batches 160 of the 200 waiting lines remain, which takes eight more; 20 s leave
    // time for ten.
    run_for(2.0 * 10);
    const std::vector<std::string> all = shipped();
    // This must be an ASSERT: std::equal below reads as many elements from `all` as `waiting` has.
    // There may be more, because new health lines follow the old ones.
    ASSERT_GE(all.size(), 200u);
    EXPECT_TRUE(std::equal(waiting.begin(), waiting.end(), all.begin()));
    for (const auto& batch : master.log_batches())
    {
        EXPECT_LE(batch.size(), LogShipper::BATCH_MAX_LINES);
    }
}

TEST_F(LogShipperLinkTest, APrintedLineAWarningAndAnErrorReachTheMaster)
{
    add_shipper();
    add_client();
    client->fetch_servers();
    ASSERT_TRUE(master.host().run_until(harness, [&] { return client->is_hello_done(); }));
    engine::log_info("HUB: bereit");
    engine::log_warning("Hub: Warnung");
    engine::log_error("Hub: Fehler");
    // Long enough for the first health line and for at least one batch interval of 2 s.
    run_for(2.5);
    const std::vector<std::string> all = shipped();
    auto has = [&](const std::string& prefix) {
        return std::any_of(all.begin(), all.end(),
                           [&](const std::string& l) { return stamped(l) && body(l).starts_with(prefix); });
    };
    EXPECT_TRUE(has("[I] HUB: bereit"));
    EXPECT_TRUE(has("[E] SCRIPT ERROR log_shipper_test.cpp:"));
    EXPECT_TRUE(has("[health] fps="));
    // The warning and the error share one form, so exactly two such lines mean that both arrived,
    // neither of them twice.
    EXPECT_EQ(
        std::count_if(all.begin(), all.end(),
                      [](const std::string& l) { return l.find("[E] SCRIPT ERROR") != std::string::npos; }),
        2);
}

}  // namespace
}  // namespace game
