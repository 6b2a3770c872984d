// PackPartsTool: part keys, a run over the build's package, and a write that fails.
#include "tools/dump_pack_parts/pack_parts_tool.h"

#include "engine/core/command_line.h"
#include "engine/core/engine_context.h"
#include "engine/io/file_access.h"
#include "engine/io/json.h"
#include "tests/support/package_dir.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

namespace tools {
namespace {

// The "--" ends the engine's own arguments, so the output path after it reaches the tool as a user
// argument. HOME is the one environment entry given, which keeps the run independent of the real
// environment.
std::shared_ptr<engine::EngineContext> context_for(const std::string& output)
{
    const engine::MapEnvironment env{{"HOME", "/tmp"}};
    return engine::make_engine_context({"--package-dir=" + engine::test::test_package_dir(), "--", output},
                                       env);
}

TEST(PackPartsToolTest, PartKeys)
{
    // A key is the rest of the node name after the id and one underscore: "sg1_pump_bolt_2" under
    // "sg1" gives "pump_bolt_2", later underscores included. "ar10_bolt" starts with "ar1" but
    // goes on with "0", so it belongs to another weapon. "ar1_" leaves no rest, and "ar1_body" has
    // the right prefix but still counts as no part.
    const struct
    {
        const char* id;
        const char* node;
        const char* key;
    } cases[] = {{"ar1", "ar1_magazine", "magazine"},
                 {"ar1", "ar1_bolt", "bolt"},
                 {"sg1", "sg1_pump_bolt_2", "pump_bolt_2"},
                 {"ar1", "ar1_body", ""},
                 {"ar1", "ar10_bolt", ""},
                 {"ar1", "ar1_", ""}};
    for (const auto& c : cases)
    {
        EXPECT_EQ(PackPartsTool::part_key(c.id, c.node), c.key) << c.node;
    }
}

TEST(PackPartsToolTest, WritesEveryPrefabWeapon)
{
    engine::test::TempDir dir;
    const std::string out = dir.path() + "/parts.json";
    const PackPartsRun run = PackPartsTool::run(*context_for(out));
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // The count is fixed at 52, so a change in the number of weapons exported from the package has
    // to be followed here.
    EXPECT_EQ(run.out, "DUMP ok: 52 Waffen -> " + out + "\n");
    const engine::ReadResult file = engine::read_file(out);
    ASSERT_TRUE(file.ok);
    const engine::Dictionary doc = engine::parse_json(file.data).value.as_dictionary();
    const engine::Dictionary ar1 = doc.get("ar1").as_dictionary();
    EXPECT_EQ(ar1.get("cat").as_string(), "ar");
    const engine::Dictionary parts = ar1.get("parts").as_dictionary();
    EXPECT_GT(parts.get("magazine").as_array().size(), 0u);
    EXPECT_GT(parts.get("bolt").as_array().size(), 0u);
}

TEST(PackPartsToolTest, FailedWriteIsAnError)
{
    const PackPartsRun run = PackPartsTool::run(*context_for("/nonexistent-folder/parts.json"));
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_TRUE(run.out.empty());
    EXPECT_NE(run.err.find("DUMP fehlgeschlagen"), std::string::npos);
}

}  // namespace
}  // namespace tools
