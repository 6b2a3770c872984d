// Tests for the map reader: validation messages, parsing, file loading, height decode and sampling, spawns.
#include "game/world/vtmap_reader.h"

#include "engine/core/string_utils.h"
#include "engine/io/base64.h"
#include "engine/io/file_access.h"
#include "engine/io/json.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace game {
namespace {

using engine::Array;
using engine::Dictionary;
using engine::Variant;

/// Little-endian 16-bit samples as the base64 text of a height field.
std::string height_text(const std::vector<uint16_t>& samples)
{
    // Each sample goes out low byte first, then high byte, which fixes the order whatever the
    // host's own byte order is. 258 (0x0102) gives the bytes 02 01, so n samples always give 2 × n
    // bytes before the base64 step.
    std::string bytes;
    for (const uint16_t v : samples)
    {
        bytes.push_back(static_cast<char>(v & 0xFF));
        bytes.push_back(static_cast<char>(v >> 8));
    }
    return engine::base64_encode(bytes);
}

// Holds n × n zero samples, so 2 × n² bytes: n = 2 gives 8 bytes and n = 17 gives 578, the numbers
// that appear in the byte-count messages. The cast comes before the product so that the
// multiplication runs in size_t.
std::string zero_height_text(int n)
{
    return height_text(std::vector<uint16_t>(static_cast<size_t>(n) * n, 0));
}

// The resolution is a Variant so that a case can pass an integer, a real or a negative value, and
// it is not compared with the height text. A mismatch, such as 33 declared over a 17 × 17 field,
// is therefore built on purpose. One size serves both axes; a case that needs them to differ edits
// one key afterwards.
Dictionary make_terrain(const Variant& resolution, const std::string& heights, double size = 64.0,
                        double lo = 0.0, double hi = 8.0)
{
    return Dictionary{{"type", "heightmap"},
                      {"resolution", resolution},
                      {"size_x_m", size},
                      {"size_z_m", size},
                      {"min_height_m", lo},
                      {"max_height_m", hi},
                      {"heightmap_r16_b64", heights}};
}

// Neither argument is checked, so the spawn cases can build points with a numeric id or with fewer
// or more than three coordinates.
Dictionary make_point(const Variant& id, const Array& pos)
{
    return Dictionary{{"id", id}, {"pos", pos}};
}

/// A valid document of format 1 with a flat 2 × 2 terrain and one point per team.
Dictionary valid_document()
{
    // Returned by value, so each caller edits its own copy. The two points differ only in x (-20
    // and 20), which lets a test tell from a position which zone was taken, and the terrain is
    // flat at 0 m, so the ground adds nothing to a spawn height.
    return Dictionary{
        {"format_version", 1},
        {"info", Dictionary{{"name", "Testkarte"}, {"author", "Test"}}},
        {"terrain", make_terrain(2, zero_height_text(2))},
        {"spawn_zones", Dictionary{{"0", Dictionary{{"points", Array{make_point("A1", Array{-20, 0, 0})}}}},
                                   {"1", Dictionary{{"points", Array{make_point("B1", Array{20, 0, 0})}}}}}},
        {"bounds", Dictionary{{"min", Array{-32, -5, -32}}, {"max", Array{32, 20, 32}}}},
        {"objects", Array{}},
    };
}

// Edits the terrain block in place through the pointer that find returns. The document must still
// hold a terrain entry that is a Dictionary, because neither pointer is checked before use; a case
// that erases or replaces the block must not call this afterwards.
void set_terrain_key(Dictionary& doc, const char* key, Variant value)
{
    doc.find(Variant("terrain"))->get_if<Dictionary>()->set(key, std::move(value));
}

// One edit of a valid document together with the complete list of messages it must cause. An empty
// list means that the edited document still passes.
struct ValidateCase
{
    const char* name;
    std::function<void(Dictionary&)> edit;
    std::vector<std::string> messages;
};

// Stands in the tables below for an extent, a resolution and a sampling position that are not
// finite.
const double INF = std::numeric_limits<double>::infinity();

// Returns a reference, so the table has to be a static local: it is built at the first call and
// lives until the program ends.
const std::vector<ValidateCase>& validate_cases()
{
    // A real version counts by its integer part: 2.5 passes as 2 and 1.9 as 1, while 0.5 becomes 0
    // and fails. The message still shows the value as stored (3.0, not 3), and text or a flag is
    // never taken for a number. A long value is cut after 40 characters: the opening quote and 39
    // of the 100 letters, then the ellipsis.
    static const std::vector<ValidateCase> cases = {
        {"valid", [](Dictionary&) {}, {}},
        {"version_2", [](Dictionary& d) { d.set("format_version", 2); }, {}},
        {"version_real_2_5_is_2", [](Dictionary& d) { d.set("format_version", 2.5); }, {}},
        {"version_real_1_9_is_1", [](Dictionary& d) { d.set("format_version", 1.9); }, {}},
        {"version_99",
         [](Dictionary& d) { d.set("format_version", 99); },
         {"format_version muss 1, 2 sein (ist 99)."}},
        {"version_real_3",
         [](Dictionary& d) { d.set("format_version", 3.0); },
         {"format_version muss 1, 2 sein (ist 3.0)."}},
        {"version_real_0_5",
         [](Dictionary& d) { d.set("format_version", 0.5); },
         {"format_version muss 1, 2 sein (ist 0.5)."}},
        {"version_text",
         [](Dictionary& d) { d.set("format_version", "2"); },
         {"format_version muss 1, 2 sein (ist \"2\")."}},
        {"version_flag",
         [](Dictionary& d) { d.set("format_version", true); },
         {"format_version muss 1, 2 sein (ist true)."}},
        {"version_null",
         [](Dictionary& d) { d.set("format_version", Variant()); },
         {"format_version muss 1, 2 sein (ist null)."}},
        {"version_absent",
         [](Dictionary& d) { d.erase("format_version"); },
         {"format_version muss 1, 2 sein (ist nicht gesetzt)."}},
        {"version_long_value_is_cut",
         [](Dictionary& d) { d.set("format_version", std::string(100, 'x')); },
         {"format_version muss 1, 2 sein (ist \"" + std::string(39, 'x') + "…)."}},
        {"version_message_stops_validation",
         [](Dictionary& d) {
             // A bad version ends the validation at once, since the layout of an unknown version
             // cannot be judged. The two blocks erased here would otherwise add two more messages.
             d.set("format_version", 99);
             d.erase("info");
             d.erase("objects");
         },
         {"format_version muss 1, 2 sein (ist 99)."}},
        {"missing_spawn_zones",
         [](Dictionary& d) { d.erase("spawn_zones"); },
         {"Pflichtblock 'spawn_zones' fehlt."}},
        {"missing_all_blocks_in_order",
         [](Dictionary& d) {
             // The blocks are erased in a different order from the one in which they are reported,
             // which shows that the messages follow the reader's fixed order of blocks and not the
             // document or the edits.
             for (const char* key : {"objects", "bounds", "terrain", "info", "spawn_zones"})
             {
                 d.erase(key);
             }
         },
         {"Pflichtblock 'info' fehlt.", "Pflichtblock 'terrain' fehlt.", "Pflichtblock 'spawn_zones' fehlt.",
          "Pflichtblock 'bounds' fehlt.", "Pflichtblock 'objects' fehlt."}},
        {"blocks_of_any_kind_are_present",
         [](Dictionary& d) {
             // Only the presence of a key counts for these blocks. A null info, a list of zones
             // and a text in place of the objects all pass, so code that uses a validated document
             // must still check the kind of what it finds.
             d.set("info", Variant());
             d.set("spawn_zones", Array{});
             d.set("objects", "keine");
         },
         {}},
        {"terrain_not_object_skips_height_check",
         [](Dictionary& d) {
             // A terrain that is no object has no resolution or height text to compare, so it
             // counts as present and adds no height message.
             d.set("terrain", Array{1, 2});
         },
         {}},
        {"block_message_then_height_message",
         [](Dictionary& d) {
             // Unlike a bad version, a missing block does not stop the later checks. The terrain
             // keeps its 2 × 2 field of 8 bytes while resolution 3 asks for 3² × 2 = 18, so both
             // messages appear, the block message first.
             d.erase("bounds");
             set_terrain_key(d, "resolution", 3);
         },
         {"Pflichtblock 'bounds' fehlt.", "Höhenfeld hat 8 Bytes, erwartet 18 (resolution² × 2)."}},
        {"17_field_declared_33",
         [](Dictionary& d) { d.set("terrain", make_terrain(33, zero_height_text(17))); },
         {"Höhenfeld hat 578 Bytes, erwartet 2178 (resolution² × 2)."}},
        {"resolution_real_integer_part",
         [](Dictionary& d) { d.set("terrain", make_terrain(2.9, zero_height_text(2))); },
         {}},
        {"negative_resolution_square_matches",
         [](Dictionary& d) { d.set("terrain", make_terrain(-17, zero_height_text(17))); },
         {"Höhenfeld hat die negative resolution -17."}},
        {"heights_beyond_every_world",
         [](Dictionary& d) { d.set("terrain", make_terrain(2, zero_height_text(2), 64.0, -1e308, 1e308)); },
         {"Höhenfeld hat nicht endliche oder zu große Maße (Größe und Höhen höchstens 1000000 m)."}},
        {"size_beyond_every_world",
         [](Dictionary& d) { d.set("terrain", make_terrain(2, zero_height_text(2), 1e308)); },
         {"Höhenfeld hat nicht endliche oder zu große Maße (Größe und Höhen höchstens 1000000 m)."}},
        {"size_not_finite",
         [](Dictionary& d) {
             // Only the z extent is infinite here and x stays at 64 m, so the case fails if the
             // check looks at one axis alone.
             d.set("terrain", make_terrain(2, zero_height_text(2)));
             set_terrain_key(d, "size_z_m", INF);
         },
         {"Höhenfeld hat nicht endliche oder zu große Maße (Größe und Höhen höchstens 1000000 m)."}},
        {"largest_usable_extents",
         [](Dictionary& d) { d.set("terrain", make_terrain(2, zero_height_text(2), 1e6, -1e6, 1e6)); },
         {}},
        {"resolution_0_no_text",
         [](Dictionary& d) {
             // Resolution 0 asks for 0 bytes and a missing text supplies 0 bytes, so the two agree
             // and a map without height data is valid.
             d.set("terrain", Dictionary{{"resolution", 0}});
         },
         {}},
        {"resolution_and_text_absent", [](Dictionary& d) { d.set("terrain", Dictionary{}); }, {}},
        {"resolution_null_with_text",
         [](Dictionary& d) { set_terrain_key(d, "resolution", Variant()); },
         {"Höhenfeld hat 8 Bytes, erwartet 0 (resolution² × 2)."}},
        {"resolution_text_counts_zero",
         [](Dictionary& d) { set_terrain_key(d, "resolution", "2"); },
         {"Höhenfeld hat 8 Bytes, erwartet 0 (resolution² × 2)."}},
        {"height_text_absent",
         [](Dictionary& d) {
             // A missing text counts as 0 bytes instead of being skipped, so a resolution of 2
             // still asks for its 2² × 2 = 8 bytes.
             d.set("terrain", Dictionary{{"resolution", 2}});
         },
         {"Höhenfeld hat 0 Bytes, erwartet 8 (resolution² × 2)."}},
        {"height_text_not_text",
         [](Dictionary& d) { set_terrain_key(d, "heightmap_r16_b64", 12345678); },
         {"Höhenfeld hat 0 Bytes, erwartet 8 (resolution² × 2)."}},
        {"height_text_not_base64",
         [](Dictionary& d) { set_terrain_key(d, "heightmap_r16_b64", "AAAA AAAAAA="); },
         {"Höhenfeld hat 0 Bytes, erwartet 8 (resolution² × 2)."}},
        {"height_text_one_byte_short",
         [](Dictionary& d) { set_terrain_key(d, "heightmap_r16_b64", "AAAAAAAAAA=="); },
         {"Höhenfeld hat 7 Bytes, erwartet 8 (resolution² × 2)."}},
        {"largest_resolution_in_range",
         [](Dictionary& d) { set_terrain_key(d, "resolution", 2147483647); },
         {"Höhenfeld hat 8 Bytes, erwartet 9223372028264841218 (resolution² × 2)."}},
        {"resolution_whose_bytes_overflow_int64",
         [](Dictionary& d) { set_terrain_key(d, "resolution", int64_t{3037000500}); },
         {"Höhenfeld hat 8 Bytes, erwartet 18446744074000500000 (resolution² × 2)."}},
        {"resolution_int64_max",
         [](Dictionary& d) { set_terrain_key(d, "resolution", std::numeric_limits<int64_t>::max()); },
         {"Höhenfeld hat 8 Bytes, erwartet 170141183460469231694793815568465002498 (resolution² × 2)."}},
        {"resolution_huge_real",
         [](Dictionary& d) { set_terrain_key(d, "resolution", 1e300); },
         {"Höhenfeld hat 8 Bytes, erwartet inf (resolution² × 2)."}},
        {"resolution_infinite",
         [](Dictionary& d) { set_terrain_key(d, "resolution", INF); },
         {"Höhenfeld hat 8 Bytes, erwartet inf (resolution² × 2)."}},
        {"resolution_nan",
         [](Dictionary& d) { set_terrain_key(d, "resolution", std::nan("")); },
         {"Höhenfeld hat 8 Bytes, erwartet nan (resolution² × 2)."}},
    };
    // The expected byte count has to be exact beyond 64 bits. 2 × 2147483647² just fits into
    // int64, 3037000500² alone is already above 2⁶³, and the largest int64 value needs 127 bits.
    // Reals that are huge, infinite or NaN are printed as inf or nan. Resolution -17 needs its own
    // check, because its square matches the 578 bytes of a 17 × 17 field and the byte count alone
    // would accept it.
    return cases;
}

TEST(VtmapReaderTest, ValidationGivesItsMessagesInOrder)
{
    for (const ValidateCase& c : validate_cases())
    {
        SCOPED_TRACE(c.name);
        // A fresh document for each case, so no edit leaks into the next one.
        Dictionary doc = valid_document();
        c.edit(doc);
        // Compares the whole list, so an extra message, a missing one, a changed wording or a
        // changed order all fail.
        EXPECT_EQ(VtmapReader::validate(doc), c.messages);
    }
}

TEST(VtmapReaderTest, ParseFailsOnTextThatIsNoJsonObject)
{
    // Covers three kinds of input: text that is no JSON at all, an object that is cut off, and
    // valid JSON whose top level is a list, text, number or null. All of them share one message,
    // so a caller cannot tell a broken file from one with the wrong top level.
    for (const char* text : {"", "kein json", "[1, 2]", "\"text\"", "17", "{\"format_version\": 1", "null"})
    {
        SCOPED_TRACE(text);
        const VtmapLoadResult r = VtmapReader::parse(text);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.errors, std::vector<std::string>{"Kein gültiges JSON-Objekt (keine .vtmap-Datei?)."});
        EXPECT_TRUE(r.data.empty());
    }
}

TEST(VtmapReaderTest, ParseFailsWithTheValidationMessagesAndNoData)
{
    // Starts from the Dictionary and goes through to_json, so the text is well-formed and the only
    // possible reason to fail is the validation inside parse. The data must stay empty even though
    // the JSON itself could be read.
    Dictionary doc = valid_document();
    doc.erase("spawn_zones");
    const VtmapLoadResult r = VtmapReader::parse(engine::to_json(doc));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.errors, std::vector<std::string>{"Pflichtblock 'spawn_zones' fehlt."});
    EXPECT_TRUE(r.data.empty());
}

TEST(VtmapReaderTest, ParseHandsTheDocumentOnUnchanged)
{
    // Unknown keys, optional keys and tints pass in their order; nothing is added.
    const std::string text =
        "{\"zzz_editor\": {\"grid\": 4}, \"format_version\": 2, \"info\": {\"name\": \"Wüste\"},"
        " \"terrain\": {\"resolution\": 0}, \"spawn_zones\": {}, \"bounds\": {}, \"water_level\": 0.3,"
        " \"objects\": [{\"id\": \"box_001\", \"tint\": [0.5, 0.52, 0.3]}, {\"id\": \"box_002\"}, 7]}";
    // The document passes with a terrain of resolution 0 and no height text, empty zones and empty
    // bounds, and even the number 7 among the objects, because validation does not look inside
    // those blocks.
    const VtmapLoadResult r = VtmapReader::parse(text);
    ASSERT_TRUE(r.ok);
    EXPECT_TRUE(r.errors.empty());
    EXPECT_EQ(Variant(r.data), engine::parse_json(text).value);
    // Checks the key order separately from the values. Order matters to users of the data:
    // first_spawn and all_spawns walk the zones in document order.
    EXPECT_EQ(r.data.keys(), (Array{"zzz_editor", "format_version", "info", "terrain", "spawn_zones",
                                    "bounds", "water_level", "objects"}));
    EXPECT_EQ(r.data.get("water_level"), Variant(0.3));
    const Array objects = r.data.get("objects").as_array();
    EXPECT_EQ(objects[0].as_dictionary().get("tint"), Variant(Array{0.5, 0.52, 0.3}));
    // An object without a tint must stay without one; a default filled in here would hide from
    // later code that the map had set none.
    EXPECT_FALSE(objects[1].as_dictionary().has("tint"));

    // The counterpart without a water level: the key must stay absent, not turn into 0 or null,
    // and the document must come back equal after the way through text and parse.
    Dictionary without_water = valid_document();
    const VtmapLoadResult dry = VtmapReader::parse(engine::to_json(without_water));
    ASSERT_TRUE(dry.ok);
    EXPECT_FALSE(dry.data.has("water_level"));
    EXPECT_EQ(dry.data, without_water);
}

// googletest builds a new fixture object for each test, so each test works in its own directory
// and the file names cannot collide between tests.
class VtmapReaderFileTest : public ::testing::Test
{
protected:
    engine::test::TempDir _dir;
};

TEST_F(VtmapReaderFileTest, LoadsAWrittenDocumentByItsAbsolutePath)
{
    const std::string path = _dir.file("karte.vtmap");
    // An ASSERT, because after a failed write the load would only report a missing file and hide
    // the real cause.
    ASSERT_TRUE(engine::write_file_atomic(path, engine::to_json(valid_document(), 2)).ok);
    const VtmapLoadResult r = VtmapReader::load_from_file(path);
    // The ternary guards the access to errors[0], since a failed result with an empty list would
    // otherwise be indexed out of range while the failure text is built.
    ASSERT_TRUE(r.ok) << (r.errors.empty() ? "" : r.errors[0]);
    EXPECT_EQ(r.data.get("info"), Variant(Dictionary{{"name", "Testkarte"}, {"author", "Test"}}));
    EXPECT_EQ(r.data, valid_document());
}

TEST_F(VtmapReaderFileTest, ReportsFilesItCannotRead)
{
    // A directory named like a map file. Opening a directory for reading can succeed on Linux and
    // only the read then fails, so the reader cannot rely on the open alone.
    const std::string folder = _dir.file("ordner.vtmap");
    ASSERT_TRUE(engine::make_dirs(folder).ok);
    // A pipe without a writer: the reader must neither block on it nor read it.
    const std::string pipe = _dir.file("pipe.vtmap");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const std::string not_json = _dir.file("bild.vtmap");
    // A file that can be read but holds no JSON. It passes the file stage and so has to end with
    // the message of parse, not with one about the file. It also serves below as a parent that is
    // no directory.
    ASSERT_TRUE(engine::write_file_atomic(not_json, "\x89PNG\r\n").ok);
    const std::string missing = _dir.file("fehlt.vtmap");
    // The parent of this path is a regular file, so the open fails with ENOTDIR and not ENOENT.
    // Both count as a file that was not found.
    const std::string below_file = not_json + "/x.vtmap";
    // Two links naming each other: the open fails with ELOOP, which is no missing file.
    const std::string loop_a = _dir.file("a.vtmap");
    const std::string loop_b = _dir.file("b.vtmap");
    // symlink takes the target first and the link second, and the target need not exist yet, which
    // is what makes a loop possible.
    ASSERT_EQ(::symlink(loop_b.c_str(), loop_a.c_str()), 0);
    ASSERT_EQ(::symlink(loop_a.c_str(), loop_b.c_str()), 0);

    // The message is compared in full, path and error number included.
    struct Case
    {
        std::string path;
        std::string message;
    };
    // The numbers are Linux errno values: 21 is EISDIR, 22 is EINVAL and 40 is ELOOP. An empty
    // path counts as not found, and its message then ends right after the colon and the space.
    const Case cases[] = {
        {missing, "Map-Datei nicht gefunden: " + missing},
        {below_file, "Map-Datei nicht gefunden: " + below_file},
        {"", "Map-Datei nicht gefunden: "},
        {folder, "Map-Datei nicht lesbar: " + folder + " (Fehler 21)"},
        {pipe, "Map-Datei nicht lesbar: " + pipe + " (Fehler 22)"},
        {loop_a, "Map-Datei nicht lesbar: " + loop_a + " (Fehler 40)"},
        {not_json, "Kein gültiges JSON-Objekt (keine .vtmap-Datei?)."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        const VtmapLoadResult r = VtmapReader::load_from_file(c.path);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.errors, std::vector<std::string>{c.message});
        EXPECT_TRUE(r.data.empty());
    }
}

TEST_F(VtmapReaderFileTest, ReportsTheErrorNumberOfAFailedOpen)
{
    // The superuser passes the permission check on files, so the open below would succeed and the
    // expected error could not occur.
    if (::geteuid() == 0)
    {
        GTEST_SKIP() << "root opens files without read permission";
    }
    const std::string path = _dir.file("gesperrt.vtmap");
    ASSERT_TRUE(engine::write_file_atomic(path, engine::to_json(valid_document())).ok);
    // The rights are taken away only after the write, which needs them. 13 is EACCES: the file
    // exists, so the result must be the unreadable message and not the one for a missing file.
    ASSERT_EQ(::chmod(path.c_str(), 0), 0);
    const VtmapLoadResult r = VtmapReader::load_from_file(path);
    EXPECT_EQ(r.errors, std::vector<std::string>{"Map-Datei nicht lesbar: " + path + " (Fehler 13)"});
}

// The heights listed are the complete expected result, so their count is checked as well as their
// values.
struct DecodeCase
{
    const char* name;
    Dictionary terrain;
    std::vector<float> heights;
};

TEST(VtmapReaderTest, DecodesHeightsInSampleOrder)
{
    // As fractions of 65535 the four samples are exactly 0, 1, 0.2 and 0.8. A height is lo +
    // fraction × (hi - lo), so the range -2 to 8 gives -2, 8, 0 and 6, and the inverted range 8 to
    // -2 gives 8, -2, 6 and 0.
    const std::string ramp = height_text({0, 65535, 13107, 52428});
    // The result holds the smaller of n² and the number of whole samples in the text. Resolution 3
    // asks for 9 but gets the 4 that exist, resolution 1 takes one of four, and -2 squares to 4.
    // Callers must therefore check the size before they index by row and column. A missing height
    // limit, or one that is no number, counts as 0 for the lower and 1 for the upper.
    const DecodeCase cases[] = {
        {"scaled", make_terrain(2, ramp, 64.0, -2.0, 8.0), {-2.0f, 8.0f, 0.0f, 6.0f}},
        {"inverted_range_not_corrected", make_terrain(2, ramp, 64.0, 8.0, -2.0), {8.0f, -2.0f, 6.0f, 0.0f}},
        {"equal_range_is_flat", make_terrain(2, ramp, 64.0, 3.0, 3.0), {3.0f, 3.0f, 3.0f, 3.0f}},
        {"missing_heights_are_0_and_1",
         Dictionary{{"resolution", 2}, {"heightmap_r16_b64", ramp}},
         {0.0f, 1.0f, 0.2f, 0.8f}},
        {"heights_of_another_kind_are_0_and_1",
         Dictionary{
             {"resolution", 2}, {"heightmap_r16_b64", ramp}, {"min_height_m", "5"}, {"max_height_m", true}},
         {0.0f, 1.0f, 0.2f, 0.8f}},
        {"integer_heights", make_terrain(2, ramp, 64.0, 0.0, 10.0), {0.0f, 10.0f, 2.0f, 8.0f}},
        {"short_data_stops_at_its_end", make_terrain(3, ramp, 64.0, 0.0, 10.0), {0.0f, 10.0f, 2.0f, 8.0f}},
        {"odd_byte_drops_the_half_sample", make_terrain(2, "AAD//wA=", 64.0, 0.0, 1.0), {0.0f, 1.0f}},
        {"long_data_gives_n_squared", make_terrain(1, ramp, 64.0, 0.0, 10.0), {0.0f}},
        {"negative_resolution_n_squared", make_terrain(-2, ramp, 64.0, 0.0, 10.0), {0.0f, 10.0f, 2.0f, 8.0f}},
        {"resolution_out_of_range_stops_at_data",
         make_terrain(1e12, ramp, 64.0, 0.0, 10.0),
         {0.0f, 10.0f, 2.0f, 8.0f}},
        {"no_text", Dictionary{{"resolution", 2}}, {}},
        {"not_base64", make_terrain(2, "*+*+", 64.0, 0.0, 10.0), {}},
        {"resolution_zero", make_terrain(0, ramp, 64.0, 0.0, 10.0), {}},
        {"empty_block", Dictionary{}, {}},
    };
    for (const DecodeCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::vector<float> heights = VtmapReader::decode_heights(c.terrain);
        // Stops here on a wrong count, because the loop below indexes both lists with the same i.
        ASSERT_EQ(heights.size(), c.heights.size());
        for (size_t i = 0; i < heights.size(); ++i)
        {
            EXPECT_NEAR(heights[i], c.heights[i], 1e-5) << "sample " << i;
        }
    }
}

TEST(VtmapReaderTest, DecodesHeightsBeyondTheFloatRangeWithoutOverflow)
{
    // The full sample scales to 1e300, far above the largest float of about 3.4e38. It must end at
    // that largest value and not become infinite, since an infinity would spread through later
    // interpolation. A sample of 0 stays exactly 0.
    const std::vector<float> heights =
        VtmapReader::decode_heights(make_terrain(2, height_text({0, 65535, 0, 0}), 64.0, 0.0, 1e300));
    ASSERT_EQ(heights.size(), 4u);
    EXPECT_EQ(heights[0], 0.0f);
    EXPECT_EQ(heights[1], std::numeric_limits<float>::max());
}

/// The 17 × 17 slope over 64 m: row z holds the value nearest to 65535 × (16 − z) / 16 × 0.5 (0 to 8 m).
Dictionary slope_terrain()
{
    std::vector<uint16_t> samples;
    for (int z = 0; z < 17; ++z)
    {
        // Row 0 gives 32767.5, which rounds to 32768 and decodes to about 4 m; row 8 gives 16384,
        // about 2 m, and row 16 gives 0. The ground thus falls by 0.25 m per row, and the rows lie
        // 64 / 16 = 4 m apart.
        const auto v = static_cast<uint16_t>(engine::round_half_away(65535.0 * (16 - z) / 16.0 * 0.5));
        for (int x = 0; x < 17; ++x)
        {
            // The value is the same along x, so a sampled height depends on z alone and a swap of
            // the two axes shows up.
            samples.push_back(v);
        }
    }
    return make_terrain(17, height_text(samples), 64.0, 0.0, 8.0);
}

TEST(VtmapReaderTest, SamplesRowZeroAtTheNorthEdge)
{
    const Dictionary terrain = slope_terrain();
    const std::vector<float> heights = VtmapReader::decode_heights(terrain);
    // Row 0 lies at z = -32, so z = -31 is a quarter of a row in: 4 - 0.25 × 0.25 = 3.94 m. With
    // the rows read the other way round the result would be about 0.06 m, far outside the
    // tolerance of 0.6.
    EXPECT_NEAR(VtmapReader::sample_height(terrain, heights, 0.0, -31.0), 4.0, 0.6);
    EXPECT_NEAR(VtmapReader::sample_height(terrain, heights, 0.0, 31.0), 0.0, 0.6);
    EXPECT_NEAR(VtmapReader::sample_height(terrain, heights, 0.0, 0.0), 2.0, 0.6);
}

TEST(VtmapReaderTest, SamplesBilinearlyAndClampsToTheSquare)
{
    // 2 × 2 over 10 m: corners (-5,-5) 0 m, (5,-5) 10 m, (-5,5) 2 m, (5,5) 8 m.
    const Dictionary terrain = make_terrain(2, height_text({0, 65535, 13107, 52428}), 10.0, 0.0, 10.0);
    // The heights are decoded once and passed in beside the block, because sample_height takes
    // them as an argument. The two must belong together.
    const std::vector<float> heights = VtmapReader::decode_heights(terrain);
    const double nan = std::nan("");
    struct Case
    {
        const char* name;
        double x;
        double z;
        double height;
    };
    // The centre is (0 + 10 + 2 + 8) / 4 = 5, and halfway along the x = -5 edge it is (0 + 2) / 2
    // = 1. A position outside is clamped per axis: (50, -80) becomes (5, -5), which holds 10. The
    // corner (5, 5) has no further row or column to blend with and must still give 8 without
    // reading past the end. NaN has to be caught before it is turned into an index.
    const Case cases[] = {
        {"corner_00", -5.0, -5.0, 0.0},
        {"corner_10", 5.0, -5.0, 10.0},
        {"corner_01", -5.0, 5.0, 2.0},
        {"last_row_and_column_exact", 5.0, 5.0, 8.0},
        {"centre_is_the_mean", 0.0, 0.0, 5.0},
        {"along_x", 0.0, -5.0, 5.0},
        {"along_z", -5.0, 0.0, 1.0},
        {"outside_takes_the_nearest_edge", 50.0, -80.0, 10.0},
        {"outside_far_corner", 1e9, 1e9, 8.0},
        {"infinite_position", INF, -INF, 10.0},
        {"nan_position_takes_the_first_sample", nan, nan, 0.0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(VtmapReader::sample_height(terrain, heights, c.x, c.z), c.height, 1e-4);
    }
}

TEST(VtmapReaderTest, SamplesMinHeightOnATerrainItCannotSample)
{
    const std::string heights4 = height_text({65535, 65535, 65535, 65535});
    // Every sample is at the maximum, so the terrain is 9.0 m everywhere while its minimum is 1.5
    // m. A result of 1.5 can then only come from the fallback.
    const std::vector<float> full = VtmapReader::decode_heights(make_terrain(2, heights4, 10.0, 1.5, 9.0));
    struct Case
    {
        const char* name;
        Dictionary terrain;
        std::vector<float> heights;
        double expected;
    };
    // The resolution and heights are usable here, so the missing x extent alone causes the
    // fallback. The next block uses resolution 1 to force the fallback and shows that a missing
    // minimum then counts as 0.
    Dictionary no_size = make_terrain(2, heights4, 10.0, 1.5, 9.0);
    no_size.erase("size_x_m");
    Dictionary no_min = make_terrain(1, heights4, 10.0, 1.5, 9.0);
    no_min.erase("min_height_m");
    // Sampling is stricter than decoding. Resolution -2 decodes to four heights and its square
    // matches the list, yet it cannot be sampled. Three heights are too few for a 2 × 2 grid, and
    // a zero, negative or NaN extent gives no usable spacing between samples.
    const Case cases[] = {
        {"usable", make_terrain(2, heights4, 10.0, 1.5, 9.0), full, 9.0},
        {"resolution_1", make_terrain(1, heights4, 10.0, 1.5, 9.0), full, 1.5},
        {"resolution_negative", make_terrain(-2, heights4, 10.0, 1.5, 9.0), full, 1.5},
        {"resolution_out_of_range", make_terrain(1e12, heights4, 10.0, 1.5, 9.0), full, 1.5},
        {"too_few_heights", make_terrain(2, heights4, 10.0, 1.5, 9.0), {9.0f, 9.0f, 9.0f}, 1.5},
        {"size_zero", make_terrain(2, heights4, 0.0, 1.5, 9.0), full, 1.5},
        {"size_negative", make_terrain(2, heights4, -10.0, 1.5, 9.0), full, 1.5},
        {"size_nan", make_terrain(2, heights4, std::nan(""), 1.5, 9.0), full, 1.5},
        {"size_absent", no_size, full, 1.5},
        {"min_absent_is_0", no_min, full, 0.0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The point lies inside the ±5 m square, so clamping to an edge plays no part in the
        // result.
        EXPECT_DOUBLE_EQ(VtmapReader::sample_height(c.terrain, c.heights, 3.0, -2.0), c.expected);
    }
}

TEST(VtmapReaderTest, FirstSpawnStandsOnTheTerrain)
{
    Dictionary doc = valid_document();
    doc.set("terrain", slope_terrain());
    // Both points store y = 0, while the slope is about 3.25 m high at A1 and 0.75 m at A2. The
    // expected height shows both that the first point was taken and that its stored y was replaced
    // by the ground.
    doc.set("spawn_zones",
            Dictionary{{"0", Dictionary{{"points", Array{make_point("A1", Array{-20, 0, -20}),
                                                         make_point("A2", Array{20, 0, 20})}}}}});
    const VtmapSpawn spawn = VtmapReader::first_spawn(doc);
    ASSERT_TRUE(spawn.ok);
    EXPECT_EQ(spawn.id, "A1");
    const Dictionary terrain = slope_terrain();
    // z = -20 is row (-20 + 32) / 4 = 3, so the ground is 4 - 3 × 0.25 = 3.25 m and the spawn
    // stands 0.1 m above it, at 3.35 m.
    const double ground =
        VtmapReader::sample_height(terrain, VtmapReader::decode_heights(terrain), -20.0, -20.0);
    EXPECT_DOUBLE_EQ(spawn.pos.x, -20.0);
    EXPECT_DOUBLE_EQ(spawn.pos.z, -20.0);
    EXPECT_NEAR(spawn.pos.y, ground + 0.1, 0.01);
    // Guards the test itself: on flat ground at 0 m the check above would also pass for a spawn
    // that ignored the slope.
    EXPECT_GT(ground, 2.0);
}

// Takes the points unchecked, so a case can mix in numbers, text and points without a position.
Dictionary zone_of(Array points)
{
    return Dictionary{{"points", std::move(points)}};
}

// zones replaces the whole spawn_zones block, and a null value means that the key is removed. For
// a case without a spawn, id is empty and x is 0.
struct SpawnCase
{
    const char* name;
    Variant zones;
    bool ok;
    const char* id;
    double x;
};

TEST(VtmapReaderTest, FirstSpawnChoosesOneZoneAndSkipsUnusablePoints)
{
    const Dictionary b1 = make_point("B1", Array{20, 0, 5});
    // Zone "0" wins wherever it stands in the document; only if it is absent or no object does the
    // first zone that is an object take its place. Once a zone is chosen there is no second
    // choice: a zone "0" without a usable point gives no spawn even if zone "1" has one. Within
    // the zone, points are skipped if they are no object, lack exactly three coordinates or lie
    // too far out.
    const SpawnCase cases[] = {
        {"zone_0_first_point",
         Dictionary{{"1", zone_of(Array{b1})}, {"0", zone_of(Array{make_point("A1", Array{-20, 3, 1})})}},
         true, "A1", -20.0},
        {"no_zone_0_takes_first_zone_in_document_order",
         Dictionary{{"b", zone_of(Array{make_point("X", Array{7, 0, 0})})}, {"a", zone_of(Array{b1})}}, true,
         "X", 7.0},
        {"zone_0_not_an_object_takes_first_object_zone",
         Dictionary{{"0", Array{make_point("A1", Array{1, 0, 0})}}, {"x", 4}, {"1", zone_of(Array{b1})}},
         true, "B1", 20.0},
        {"skips_points_without_three_positions",
         Dictionary{
             {"0", zone_of(Array{7, "A0", make_point("A1", Array{1, 0}), make_point("A2", Array{1, 2, 3, 4}),
                                 Dictionary{{"id", "A3"}}, make_point("A4", Array{4, 0, 0})})}},
         true, "A4", 4.0},
        {"zone_0_without_usable_point_gives_none",
         Dictionary{{"0", zone_of(Array{make_point("A1", Array{1, 0})})}, {"1", zone_of(Array{b1})}}, false,
         "", 0.0},
        {"zone_0_without_points_gives_none", Dictionary{{"0", Dictionary{}}, {"1", zone_of(Array{b1})}},
         false, "", 0.0},
        {"points_not_a_list", Dictionary{{"0", Dictionary{{"points", b1}}}}, false, "", 0.0},
        {"no_object_zone", Dictionary{{"0", 1}, {"1", Array{b1}}}, false, "", 0.0},
        {"empty_zones", Dictionary{}, false, "", 0.0},
        {"zones_a_list", Array{zone_of(Array{b1})}, false, "", 0.0},
        {"zones_absent", Variant(), false, "", 0.0},
        {"id_absent_is_empty", Dictionary{{"0", zone_of(Array{Dictionary{{"pos", Array{3, 0, 0}}}})}}, true,
         "", 3.0},
        {"id_number_as_text", Dictionary{{"0", zone_of(Array{make_point(7, Array{3, 0, 0})})}}, true, "7",
         3.0},
        {"coordinates_of_another_kind_are_0",
         Dictionary{{"0", zone_of(Array{make_point("A1", Array{"x", 0, true})})}}, true, "A1", 0.0},
        {"skips_points_beyond_every_world",
         Dictionary{
             {"0", zone_of(Array{make_point("A1", Array{1e308, 0, 0}), make_point("A2", Array{0, 0, -1e7}),
                                 make_point("A3", Array{5, 0, 0})})}},
         true, "A3", 5.0},
        {"no_point_within_the_world_gives_none",
         Dictionary{{"0", zone_of(Array{make_point("A1", Array{1e308, 0, 0})})}}, false, "", 0.0},
    };
    for (const SpawnCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        Dictionary doc = valid_document();
        if (c.zones.is_nil())
        {
            // Covers an absent key, which a stored null would not do.
            doc.erase("spawn_zones");
        }
        else
        {
            doc.set("spawn_zones", c.zones);
        }
        const VtmapSpawn spawn = VtmapReader::first_spawn(doc);
        EXPECT_EQ(spawn.ok, c.ok);
        EXPECT_EQ(spawn.id, c.id);
        EXPECT_DOUBLE_EQ(spawn.pos.x, c.x);
        if (c.ok)
        {
            // Flat terrain at 0 m.
            EXPECT_NEAR(spawn.pos.y, 0.1, 1e-9);
        }
        else
        {
            // A failed search must leave the position at its default, not at the coordinates of
            // the last point it rejected.
            EXPECT_EQ(spawn.pos, engine::Vector3{});
        }
    }
}

TEST(VtmapReaderTest, FirstSpawnWithoutTerrainStandsAtZero)
{
    // A terrain that is null, a list or an empty object puts the ground at 0 m and does not make
    // the search fail, so only the lift of 0.1 m remains.
    for (const Variant& terrain : {Variant(), Variant(Array{}), Variant(Dictionary{})})
    {
        Dictionary doc = valid_document();
        doc.set("terrain", terrain);
        const VtmapSpawn spawn = VtmapReader::first_spawn(doc);
        ASSERT_TRUE(spawn.ok);
        EXPECT_EQ(spawn.pos, (engine::Vector3{-20.0, 0.1, 0.0}));
    }
}

TEST(VtmapReaderTest, AllSpawnsKeepDocumentOrderAndStoredPositions)
{
    // Parsed from text, so the zone order is the document's ("1" before "0").
    const std::string text = R"({"spawn_zones": {
        "1": {"label": "B", "points": [{"id": "B1", "pos": [20, 1.5, 0]}, {"id": "B2", "pos": [22, 0, 4]},
                                       {"id": "B3", "pos": [18, 0, -4]}, {"id": "B4", "pos": [24, 0, 0]}]},
        "skip": [{"id": "Z1", "pos": [0, 0, 0]}],
        "0": {"points": [{"id": "A1", "pos": [-20, 0, 0]}, {"id": "A2", "pos": [-22, 0, 4]}, {"pos": [1, 2, 3]},
                         {"id": "bad", "pos": [1, 2]}, "x", {"id": "A4", "pos": [-24, 2.5, 0.5]}, {"id": 9, "pos": [0, 0, 0]}]}
    }})";
    const Dictionary doc = engine::parse_json(text).value.as_dictionary();
    // Other than first_spawn, this keeps the stored y as it is: 1.5 and 2.5 come back unchanged,
    // with no ground height and no lift. The document has no terrain and no version, so neither is
    // needed here.
    const std::vector<VtmapSpawnEntry> entries = VtmapReader::all_spawns(doc);
    struct Expected
    {
        const char* id;
        const char* team;
        engine::Vector3 pos;
    };
    // Zone "1" gives all four of its points. Zone "0" gives five of seven: the point with two
    // coordinates and the bare text drop out. The zone that is a list gives nothing. A missing id
    // becomes an empty text and the number 9 becomes "9", while team is the key of the zone, not
    // its label.
    const Expected expected[] = {
        {"B1", "1", {20, 1.5, 0}}, {"B2", "1", {22, 0, 4}},      {"B3", "1", {18, 0, -4}},
        {"B4", "1", {24, 0, 0}},   {"A1", "0", {-20, 0, 0}},     {"A2", "0", {-22, 0, 4}},
        {"", "0", {1, 2, 3}},      {"A4", "0", {-24, 2.5, 0.5}}, {"9", "0", {0, 0, 0}},
    };
    // Must hold before the loop, which indexes the expected array by the size of the result.
    ASSERT_EQ(entries.size(), std::size(expected));
    for (size_t i = 0; i < entries.size(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(entries[i].id, expected[i].id);
        EXPECT_EQ(entries[i].team, expected[i].team);
        EXPECT_EQ(entries[i].pos, expected[i].pos);
    }
}

TEST(VtmapReaderTest, AllSpawnsOfTwoZonesOfFour)
{
    Dictionary doc = valid_document();
    Array a;
    Array b;
    for (int i = 0; i < 4; ++i)
    {
        // i becomes the z coordinate, so all eight points have different positions.
        a.push_back(make_point("A" + std::to_string(i + 1), Array{-20, 0, i}));
        b.push_back(make_point("B" + std::to_string(i + 1), Array{20, 0, i}));
    }
    doc.set("spawn_zones", Dictionary{{"0", zone_of(a)}, {"1", zone_of(b)}});
    EXPECT_EQ(VtmapReader::all_spawns(doc).size(), 8u);
    // The key is present in all three cases but holds a list, a number or null. Both functions
    // must then report no spawns, even though the list contains a zone that would be usable inside
    // an object.
    for (const Variant& zones : {Variant(Array{zone_of(a)}), Variant(7), Variant()})
    {
        doc.set("spawn_zones", zones);
        EXPECT_TRUE(VtmapReader::all_spawns(doc).empty());
        EXPECT_FALSE(VtmapReader::first_spawn(doc).ok);
    }
}

}  // namespace
}  // namespace game
