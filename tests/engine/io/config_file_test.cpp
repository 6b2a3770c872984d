// Tests for sectioned config files: typed round trips, the text format, and unreadable files kept aside.
#include "engine/io/config_file.h"

#include "engine/core/string_utils.h"

#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>

#include <sys/stat.h>

namespace engine {
namespace {

// Exercises ConfigFile as an ordered store of sections, keys and typed values. Many tests go in a
// circle: set_value fills one object, to_text or save writes it, and parse or load fills a second
// object that is compared with the first. The others give it broken, missing or special files and
// read the outcome from ConfigLoadResult, where missing, message and kept_aside_path tell the
// kinds of failure apart. A failed parse or load must leave the earlier content as it was.
// LogCapture is created before the load whose warnings it has to see.
TEST(ConfigFileTest, ValuesKeepTheirTypesThroughSaveAndLoad)
{
    // The pairs sit close together on purpose: 30 and 30.0, or 1, 1.0 and "1" inside the list,
    // must not merge into one type. The name holds quotes and a line break, which need escaping in
    // a format that is read by lines. The table mixes a text key with an integer key.
    const std::pair<const char*, Variant> values[] = {
        {"int", 30},
        {"real", 30.0},
        {"real_small", 1e-7},
        {"negative", -0.5},
        {"flag", false},
        {"nothing", Variant()},
        {"name", "Kai \"der Schnelle\"\n2. Zeile"},
        {"list", Array{1, 1.0, "1"}},
        {"table", Dictionary{{"hp", 100}, {7, Array{}}}},
        {"spawn", Transform3D{Basis{}, {1.5, 0.0, -2.0}}},
        {"tint", Color{1.0, 0.5, 0.0, 1.0}},
        {"bytes", PackedByteArray{0, 255}},
        {"names", PackedStringArray{"a", "b"}},
        {"inf", std::numeric_limits<double>::infinity()},
    };
    ConfigFile cfg;
    for (const auto& [key, value] : values)
    {
        cfg.set_value("player", key, value);
    }
    // The slash is part of the key and does not open a nested section.
    cfg.set_value("audio", "bus/master_db", -6);

    test::TempDir dir;
    const std::string path = dir.file("user.cfg");
    ASSERT_TRUE(cfg.save(path).ok);

    ConfigFile loaded;
    const ConfigLoadResult r = loaded.load(path);
    ASSERT_TRUE(r.ok) << r.message;
    for (const auto& [key, value] : values)
    {
        SCOPED_TRACE(key);
        const Variant back = loaded.get_value("player", key);
        // The type is compared on its own, so a real 30.0 that came back as the integer 30 fails
        // here whatever equality says about the two.
        EXPECT_EQ(back.type(), value.type());
        EXPECT_EQ(back, value);
    }
    EXPECT_EQ(loaded.get_value("audio", "bus/master_db"), Variant(-6));
    // Comparing the text also covers the order of sections and keys, which the lookups above
    // cannot see.
    EXPECT_EQ(loaded.to_text(), cfg.to_text());
}

TEST(ConfigFileTest, WritesSectionsAndKeysInInsertionOrder)
{
    ConfigFile cfg;
    cfg.set_value("video", "fps", 72);
    cfg.set_value("audio", "volume", 0.8);
    cfg.set_value("video", "scale", 1.0);
    cfg.set_value("video", "fps", 90);  // keeps its place
    cfg.set_value("", "version", 2);    // headerless keys come first
    cfg.set_value("odd names", " spaced ", "x");
    cfg.set_value("odd names", "a=b", 1);
    cfg.set_value("odd names", "", 2);
    cfg.set_value("br]acket", "k", 3);
    // Sections follow their first use, so video stays before audio although it was written to
    // again later. The key without a section was set fifth but must come first, because after a
    // header it would belong to that section. 1.0 keeps its decimal point, or it would read back
    // as an integer. Outer spaces, an equals sign, an empty key and a closing bracket force
    // quotes, while the inner space in "odd names" does not.
    EXPECT_EQ(cfg.to_text(), "version=2\n"
                             "\n"
                             "[video]\n"
                             "fps=90\n"
                             "scale=1.0\n"
                             "\n"
                             "[audio]\n"
                             "volume=0.8\n"
                             "\n"
                             "[odd names]\n"
                             "\" spaced \"=\"x\"\n"
                             "\"a=b\"=1\n"
                             "\"\"=2\n"
                             "\n"
                             "[\"br]acket\"]\n"
                             "k=3\n");
    ConfigFile back;
    ASSERT_TRUE(back.parse(cfg.to_text()).ok);
    EXPECT_EQ(back.get_value("odd names", " spaced "), Variant("x"));
    EXPECT_EQ(back.get_value("odd names", "a=b"), Variant(1));
    EXPECT_EQ(back.get_value("odd names", ""), Variant(2));
    EXPECT_EQ(back.get_value("br]acket", "k"), Variant(3));
    // The headerless part is listed as a section with an empty name.
    EXPECT_EQ(back.get_sections(), (std::vector<std::string>{"", "video", "audio", "odd names", "br]acket"}));
}

TEST(ConfigFileTest, FirstKeyStartingWithAByteOrderMarkReadsBack)
{
    // The reader skips a byte order mark at the start of the text, so a key there must not be written bare.
    for (const char* key : {"\xEF\xBB\xBF", "\xEF\xBB\xBFkey", "\xEF\xBB\xBF\"q\""})
    {
        SCOPED_TRACE(key);
        ConfigFile cfg;
        cfg.set_value("", key, 1);
        ConfigFile back;
        const ConfigLoadResult r = back.parse(cfg.to_text());
        ASSERT_TRUE(r.ok) << r.message;
        // If the mark were taken for the start of the text, the first key would come back empty
        // and the second as plain "key".
        EXPECT_EQ(back.get_section_keys(""), std::vector<std::string>{key});
    }
}

TEST(ConfigFileTest, ReadsHandWrittenText)
{
    // Mixes what an editor may leave behind: a byte order mark, both comment signs, both kinds of
    // line end, and spaces around the header, the key and the equals sign. The value of bindings
    // runs over four lines, so a line break inside open brackets must not end it.
    const std::string text = "\xEF\xBB\xBF; Kommentar\r\n"
                             "# noch einer\n"
                             "\n"
                             "  [ input ]  \n"
                             "  controls/left_hand = \"grip\"  \r\n"
                             "deadzone=0.15\n"
                             "bindings = {\n"
                             "    \"jump\": [1, 2],\n"
                             "    \"fire\": Vector2(0, 1)\n"
                             "}\n"
                             "empty_section_follows=true\n"
                             "[empty]\n";
    ConfigFile cfg;
    const ConfigLoadResult r = cfg.parse(text);
    ASSERT_TRUE(r.ok) << r.message;
    // No key stands before the first header, so the empty section name is not listed. A header
    // without keys still creates its section.
    EXPECT_EQ(cfg.get_sections(), (std::vector<std::string>{"input", "empty"}));
    EXPECT_EQ(cfg.get_section_keys("input"), (std::vector<std::string>{"controls/left_hand", "deadzone",
                                                                       "bindings", "empty_section_follows"}));
    EXPECT_EQ(cfg.get_value("input", "controls/left_hand"), Variant("grip"));
    EXPECT_EQ(cfg.get_value("input", "deadzone"), Variant(0.15));
    EXPECT_EQ(cfg.get_value("input", "bindings"),
              Variant(Dictionary{{"jump", Array{1, 2}}, {"fire", Vector2{0.0, 1.0}}}));
    EXPECT_TRUE(cfg.has_section("empty"));
    EXPECT_TRUE(cfg.get_section_keys("empty").empty());
    // The third argument is returned when the key is missing and also when the whole section is.
    EXPECT_EQ(cfg.get_value("input", "missing", "fb"), Variant("fb"));
    EXPECT_EQ(cfg.get_value("nosection", "deadzone", 1), Variant(1));
}

TEST(ConfigFileTest, ParseErrorsNameTheLineAndKeepTheContent)
{
    struct Case
    {
        const char* name;
        std::string text;
        const char* line;
    };
    const Case cases[] = {
        {"no_equals", "[a]\nkey\n", "Zeile 2:"},
        {"no_value", "[a]\nx=1\nkey=  \n[b]\n", "Zeile 3:"},
        {"bad_value", "[a]\nkey=hello\n", "Zeile 2:"},
        {"int_overflow", "[a]\n\nkey=99999999999999999999\n", "Zeile 3:"},
        {"open_array", "[a]\nkey=[1,\n2,\n", "Zeile 4:"},
        {"error_inside_multiline", "[a]\nkey=[1,\n2 3]\n", "Zeile 3:"},
        {"trailing_text", "[a]\nkey=1 2\n", "Zeile 2:"},
        {"unclosed_header", "[a\nkey=1\n", "Zeile 1:"},
        {"text_after_header", "[a] x\n", "Zeile 1:"},
        {"empty_key", "[a]\n=1\n", "Zeile 2:"},
        {"invalid_utf8", "[a]\nk=1\nk2=\"\xC3(\"\n", "Zeile 3:"},
        {"invalid_utf8_in_key", "[a]\nk\xFF=1\n", "Zeile 2:"},
        {"deep", "[a]\nk=" + std::string(1000, '[') + "\n", "Zeile 2:"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ConfigFile cfg;
        // Content from before the parse. Most cases read section a before they fail, and nothing
        // of it may show up next to "keep" afterwards.
        cfg.set_value("keep", "me", 1);
        const ConfigLoadResult r = cfg.parse(c.text);
        EXPECT_FALSE(r.ok);
        EXPECT_FALSE(r.missing);
        // Searching backwards from position 0 can match only at the start, so this tests for a
        // prefix.
        EXPECT_EQ(r.message.rfind(c.line, 0), 0u) << r.message;
        EXPECT_EQ(cfg.get_sections(), std::vector<std::string>{"keep"});
    }
}

TEST(ConfigFileTest, MissingFileIsReportedWithoutWarning)
{
    test::TempDir dir;
    test::LogCapture log;
    ConfigFile cfg;
    const ConfigLoadResult r = cfg.load(dir.file("none.cfg"));
    EXPECT_FALSE(r.ok);
    // The missing flag separates an absent file from a broken one: there is nothing to set aside
    // and nothing to warn about.
    EXPECT_TRUE(r.missing);
    EXPECT_TRUE(r.kept_aside_path.empty());
    EXPECT_TRUE(log.warnings().empty());
}

TEST(ConfigFileTest, UnreadableFileIsKeptAsideNotReplaced)
{
    test::TempDir dir;
    const std::string path = dir.file("user.cfg");
    const std::string broken = "[video]\nfps=[72\n";
    ASSERT_TRUE(write_file_atomic(path, broken).ok);

    test::LogCapture log;
    ConfigFile cfg;
    const ConfigLoadResult r = cfg.load(path);
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.missing);
    EXPECT_EQ(r.kept_aside_path, path + ".unreadable");
    // The broken file is moved, not copied, so the path is free for the next save.
    EXPECT_FALSE(file_exists(path));
    EXPECT_EQ(read_file(path + ".unreadable").data, broken);
    const std::vector<std::string> warnings = log.warnings();
    ASSERT_EQ(warnings.size(), 1u);
    // The warning carries both paths and the reason, so the user can find the file and the line in
    // it.
    EXPECT_EQ(warnings[0], "ConfigFile: Datei " + path + " ist unlesbar und wurde nach " + path +
                               ".unreadable verschoben: " + r.message);
    EXPECT_EQ(r.message.rfind("Zeile 3:", 0), 0u) << r.message;

    // The next save writes a fresh file and leaves the kept copy alone.
    cfg.set_value("video", "fps", 90);
    // The failed load left the object empty, so the new file holds this one value and nothing from
    // the broken text.
    ASSERT_TRUE(cfg.save(path).ok);
    EXPECT_EQ(read_file(path).data, "[video]\nfps=90\n");
    EXPECT_EQ(read_file(path + ".unreadable").data, broken);

    // A second broken file does not overwrite the first kept copy.
    ASSERT_TRUE(write_file_atomic(path, "\xFF\xFE").ok);
    const ConfigLoadResult again = ConfigFile().load(path);
    // The first name is taken, so a number is added. The earlier copy must keep its bytes, as it
    // may be the only one left of the user's settings.
    EXPECT_EQ(again.kept_aside_path, path + ".unreadable.1");
    EXPECT_EQ(read_file(path + ".unreadable.1").data, "\xFF\xFE");
    EXPECT_EQ(read_file(path + ".unreadable").data, broken);
}

TEST(ConfigFileTest, FolderOrFifoInPlaceOfTheFileIsAnErrorAndStaysWhereItIs)
{
    // Both kinds exist at the path but cannot be read as a file, so the result is neither missing
    // nor kept aside.
    for (const bool fifo : {false, true})
    {
        SCOPED_TRACE(fifo ? "fifo" : "folder");
        test::TempDir dir;
        const std::string path = dir.file("user.cfg");
        if (fifo)
        {
            ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        }
        else
        {
            ASSERT_TRUE(make_dirs(path).ok);
        }
        test::LogCapture log;
        ConfigFile cfg;
        cfg.set_value("s", "k", 1);
        const ConfigLoadResult r = cfg.load(path);  // a FIFO used to block here for ever
        EXPECT_FALSE(r.ok);
        EXPECT_FALSE(r.missing);
        EXPECT_TRUE(r.kept_aside_path.empty());
        EXPECT_FALSE(std::filesystem::exists(path + ".unreadable"));
        // Looks at the entry itself without opening it, which would block on a FIFO that has no
        // writer.
        EXPECT_EQ(std::filesystem::symlink_status(path).type(),
                  fifo ? std::filesystem::file_type::fifo : std::filesystem::file_type::directory);
        EXPECT_TRUE(log.contains("keine gewöhnliche Datei"));
        // The value set before the load is still there, as after a parse error.
        EXPECT_EQ(cfg.get_value("s", "k"), Variant(1));
    }
}

TEST(ConfigFileTest, KeysAndValuesThatAreNotUtf8SurviveSaveAndLoad)
{
    test::TempDir dir;
    const std::string path = dir.file("bytes.cfg");
    ConfigFile cfg;
    // Both used to be written as U+FFFD, so the two keys collapsed into one and save still said ok.
    cfg.set_value("s", "\xff", "a\xfe\xc3");
    // The two keys differ in a single invalid byte. The array checks that strings inside a packed
    // value are treated in the same way as plain ones.
    cfg.set_value("s", "\xfe", PackedStringArray{"\x80", "ok"});
    ASSERT_TRUE(cfg.save(path).ok);
    // The parser refuses text that is not UTF-8, so such bytes must be written in an escaped form
    // or the file could not be loaded again.
    EXPECT_TRUE(is_valid_utf8(cfg.to_text()));

    ConfigFile back;
    ASSERT_TRUE(back.load(path).ok);
    EXPECT_EQ(back.get_value("s", "\xff"), Variant("a\xfe\xc3"));
    EXPECT_EQ(back.get_value("s", "\xfe"), Variant(PackedStringArray{"\x80", "ok"}));
}

TEST(ConfigFileTest, ErasingKeepsTheOthersInOrder)
{
    ConfigFile cfg;
    cfg.set_value("a", "1", 1);
    cfg.set_value("a", "2", 2);
    cfg.set_value("a", "3", 3);
    cfg.set_value("b", "x", 0);
    cfg.set_value("c", "y", 0);
    cfg.erase_section_key("a", "2");
    // Erasing a key or a section that does not exist changes nothing.
    cfg.erase_section_key("a", "missing");
    cfg.erase_section("b");
    cfg.erase_section("missing");
    EXPECT_EQ(cfg.get_section_keys("a"), (std::vector<std::string>{"1", "3"}));
    // Key 3 moved up one place when key 2 went, so a lookup that relied on the old position would
    // miss it or return the wrong value.
    EXPECT_EQ(cfg.get_value("a", "3"), Variant(3));
    EXPECT_FALSE(cfg.has_section_key("a", "2"));
    EXPECT_TRUE(cfg.has_section_key("c", "y"));
    EXPECT_EQ(cfg.get_sections(), (std::vector<std::string>{"a", "c"}));
    cfg.set_value("b", "new", 1);
    // The section lost its place when it was erased, so adding it again puts it at the end and not
    // back between a and c.
    EXPECT_EQ(cfg.get_sections(), (std::vector<std::string>{"a", "c", "b"}));
    cfg.clear();
    EXPECT_TRUE(cfg.get_sections().empty());
    EXPECT_EQ(cfg.to_text(), "");
}

}  // namespace
}  // namespace engine
