// Tests for window-event scripts: the lines they accept, the ones they skip, and the replay by frame.
#include "app/input_script.h"

#include "engine/io/file_access.h"
#include "engine/io/image.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tree_harness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace app {
namespace {

using engine::InputEvent;
using engine::InputEventType;
using engine::Key;
using engine::MouseButton;

// Each row is parsed as a script of its own, so a split or refused line shows up in the error list
// or the step count before its event is read.
TEST(InputScriptTest, ParsesEachKindOfStep)
{
    // Fields that a kind of step does not use are expected at their neutral values (NONE, false),
    // so a row also checks that the parser leaves them alone.
    struct Case
    {
        const char* line;
        InputEventType type;
        Key key;
        MouseButton button;
        bool pressed;
    };
    // The row for digit 4 computes its key as DIGIT_0 + 4, which holds only while the digit keys
    // are numbered in sequence. The wheel row expects a single pressed event: the direction sits
    // in the button, and no release step follows.
    const Case cases[] = {
        {"5 key W down", InputEventType::KEY, Key::W, MouseButton::NONE, true},
        {"5 key 4 up", InputEventType::KEY, static_cast<Key>(static_cast<int>(Key::DIGIT_0) + 4),
         MouseButton::NONE, false},
        {"5 key ESC down", InputEventType::KEY, Key::ESCAPE, MouseButton::NONE, true},
        {"5 key TAB down", InputEventType::KEY, Key::TAB, MouseButton::NONE, true},
        {"5 mouse down right", InputEventType::MOUSE_BUTTON, Key::NONE, MouseButton::RIGHT, true},
        {"5 mouse up left", InputEventType::MOUSE_BUTTON, Key::NONE, MouseButton::LEFT, false},
        {"5 wheel up", InputEventType::MOUSE_BUTTON, Key::NONE, MouseButton::WHEEL_UP, true},
        {"5 mouse move 12.5 -3", InputEventType::MOUSE_MOTION, Key::NONE, MouseButton::NONE, false},
        {"5 focus out", InputEventType::FOCUS, Key::NONE, MouseButton::NONE, false},
        {"5 text 10.0.0.7:7777", InputEventType::TEXT, Key::NONE, MouseButton::NONE, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.line);
        const InputScript script = InputScript::parse(c.line);
        // These checks are ASSERTs because the lines below index steps[0] and dereference its
        // event. errors.front() is evaluated only when the check fails, so the list is not empty
        // then.
        ASSERT_TRUE(script.errors.empty()) << script.errors.front();
        ASSERT_EQ(script.steps.size(), 1U);
        ASSERT_TRUE(script.steps[0].event.has_value());
        const InputEvent& e = *script.steps[0].event;
        EXPECT_EQ(script.steps[0].frame, 5U);
        EXPECT_EQ(e.type, c.type);
        EXPECT_EQ(e.key, c.key);
        EXPECT_EQ(e.button, c.button);
        EXPECT_EQ(e.pressed, c.pressed);
    }
    // The table does not compare payloads, so they are checked here: the signed offsets of a
    // motion, and a text that runs to the end of its line, "a b" with its space rather than just
    // "a".
    const InputScript motion = InputScript::parse("1 mouse move 12.5 -3\n2 text a b\n");
    EXPECT_EQ(motion.steps[0].event->relative, (engine::Vector2{12.5, -3.0}));
    EXPECT_EQ(motion.steps[1].event->text, "a b");
}

// A "+n" frame counts from the last step that was kept. Here 10, then +5 gives 15 and the final +2
// gives 17; if the three refused "+1" lines moved the base as well, it would be 20.
TEST(InputScriptTest, RelativeFramesMarksAndSkippedLines)
{
    const InputScript script = InputScript::parse("# the hub\n"
                                                  "\n"
                                                  "10 shot hub\n"
                                                  "+5 key W down\n"
                                                  "3 key W up\n"       // goes back
                                                  "+1 key F13 down\n"  // no such key
                                                  "+1 shot ../x\n"     // leaves the folder
                                                  "+1 jump\n"          // no such step
                                                  "x key W up\n"       // no frame
                                                  "+2 key W up\n");
    // Ten lines give three steps and five errors: the comment and the blank line count as neither.
    ASSERT_EQ(script.steps.size(), 3U);
    EXPECT_EQ(script.steps[0].shot, "hub");
    EXPECT_FALSE(script.steps[0].event.has_value());
    EXPECT_EQ(script.steps[1].frame, 15U);
    EXPECT_EQ(script.steps[2].frame, 17U);
    EXPECT_EQ(script.last_frame(), 17U);
    ASSERT_EQ(script.errors.size(), 5U);
    EXPECT_EQ(script.errors[0].rfind("Zeile 5: ", 0), 0U) << script.errors[0];
    EXPECT_EQ(script.errors[4].rfind("Zeile 9: ", 0), 0U) << script.errors[4];
}

TEST(InputScriptTest, NumbersThatDoNotFitAreSkippedLines)
{
    struct Case
    {
        const char* name;
        const char* text;
        uint64_t last_frame;  ///< of the lines kept
    };
    // The largest frame kept is 9223372036854775807; one more is refused, whether written out or
    // reached by "+1". In the last row 5 + 18446744073709551615 would wrap to 4 in 64 bits, so the
    // sum cannot be trusted without an overflow check. 1e400 is beyond the range of a double. A
    // last frame of 0 is what a script without steps reports.
    const Case cases[] = {
        {"nan_motion", "1 mouse move nan nan\n2 mouse move 1 1\n", 2},
        {"infinite_motion", "1 mouse move inf 0\n", 0},
        {"motion_out_of_range", "1 mouse move 1e400 0\n", 0},
        {"frame_of_two_to_the_63", "9223372036854775808 key W down\n", 0},
        {"frame_of_the_largest_word", "18446744073709551615 key W down\n", 0},
        {"relative_frame_past_the_limit", "9223372036854775807 key W down\n+1 key W up\n", 9223372036854775807U},
        {"relative_frame_that_would_wrap", "5 key W down\n+18446744073709551615 key W up\n", 5},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const InputScript script = InputScript::parse(c.text);
        ASSERT_EQ(script.errors.size(), 1U);
        EXPECT_EQ(script.last_frame(), c.last_frame);
        // The event is dereferenced unchecked because the rows hold only key and motion lines. A
        // row with a shot step has no event and would need a guard here.
        for (const InputScript::Step& step : script.steps)
        {
            EXPECT_LE(step.frame, InputScript::MAX_FRAME);
            EXPECT_TRUE(std::isfinite(step.event->relative.x) && std::isfinite(step.event->relative.y));
        }
    }
}

TEST(InputScriptTest, OnlyRegularFilesWithinTheLimitAreLoaded)
{
    engine::test::TempDir dir;
    const std::string script = dir.file("session.script");
    ASSERT_TRUE(engine::write_file_atomic(script, "3 key W down\n").ok);
    std::string error;
    const std::optional<InputScript> loaded = InputScript::load(script, error);
    ASSERT_TRUE(loaded.has_value()) << error;
    EXPECT_EQ(loaded->last_frame(), 3U);

    // A sparse file one byte over the limit, a FIFO nobody writes to, a folder, a device without end.
    const std::string sparse = dir.file("huge.script");
    ASSERT_TRUE(engine::write_file_atomic(sparse, "").ok);
    // truncate extends the file without writing data, so the size passes the limit while the disk
    // holds next to nothing.
    ASSERT_EQ(::truncate(sparse.c_str(), static_cast<off_t>(InputScript::MAX_FILE_BYTES + 1)), 0);
    const std::string fifo = dir.file("pipe.script");
    // Opening a FIFO for reading normally blocks until a writer appears, so a loader that opened
    // it plainly would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {sparse, fifo, dir.path(), std::string("/dev/zero"), dir.file("missing")})
    {
        SCOPED_TRACE(path);
        // Cleared for each path, or the message left by the previous one would satisfy the check
        // below.
        error.clear();
        EXPECT_FALSE(InputScript::load(path, error).has_value());
        EXPECT_FALSE(error.empty());
    }
}

TEST(InputScriptTest, StepsPlayInTheInputStageOfTheirFrame)
{
    engine::test::TreeHarness harness;
    std::vector<std::pair<uint64_t, std::string>> seen;
    engine::SceneTree& tree = harness.tree();
    // Both callbacks note the tree's frame count at the moment they run, so the list proves the
    // timing as well as the order. The "+2" after frame 3 puts the text in frame 5.
    InputScriptPlayer player(
        tree, InputScript::parse("1 key A down\n3 key A up\n3 shot a\n+2 text x\n"),
        [&](const InputEvent& e) {
            seen.emplace_back(tree.frame_count(), e.type == InputEventType::TEXT ? e.text : "key");
        },
        [&](const std::string& name) { seen.emplace_back(tree.frame_count(), "shot " + name); });
    // After four frames the text is still waiting. The count of three includes the shot, not just
    // the events.
    harness.step_frames(4);
    EXPECT_EQ(player.played(), 3U);
    harness.step_frames(1);
    // Steps of the same frame keep their order in the script: in frame 3 the key comes before the
    // shot.
    const std::vector<std::pair<uint64_t, std::string>> want = {
        {1, "key"}, {3, "key"}, {3, "shot a"}, {5, "x"}};
    EXPECT_EQ(seen, want);
}

TEST(InputScriptTest, SampledColoursTellABlankPicture)
{
    engine::Image picture(64, 36, engine::Image::Format::RGBA8);
    EXPECT_EQ(sampled_colours(engine::Image{}), 0);
    picture.fill(engine::Color{0.2, 0.3, 0.4, 1.0});
    EXPECT_EQ(sampled_colours(picture), 1);
    // Two single pixels raise the count from 1 to 3, so the corner and the centre (32 of 64, 18 of
    // 36) must both be among the sampled points.
    picture.set_pixel(0, 0, engine::Color{1.0, 1.0, 1.0, 1.0});
    picture.set_pixel(32, 18, engine::Color{0.0, 0.0, 0.0, 1.0});
    EXPECT_EQ(sampled_colours(picture), 3);
}

}  // namespace
}  // namespace app
