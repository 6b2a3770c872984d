// PackPartsTool: the vertex positions of the movable parts (magazine, bolt, drum, ...) of the pack weapons'
// prefab scenes, as one JSON file.
#pragma once

#include "engine/core/variant.h"

#include <array>
#include <string>
#include <string_view>

namespace engine {
struct EngineContext;
}  // namespace engine

namespace tools {

/// What one run printed and how it ended.
struct PackPartsRun
{
    int exit_code = 0;  ///< 0 only when the file was written
    std::string out;    ///< "DUMP ok: <n> Waffen -> <path>"
    std::string err;    ///< one German line when the run failed
};

/// Reads the prefab scenes `ithappy/weapons/prefabs/assets/<category>/<id>_base.glb` of the game package,
/// categories in the order of CATEGORIES, files in name order. Each scene is walked from its root with the
/// transforms carried down (the root's own included); a hidden node hides its subtree. A visible mesh
/// belongs to the part named by the first node, from the mesh node up to (not including) the scene root,
/// whose name begins with "<id>_" and continues with one of PART_WORDS; that rest of the name is the part
/// key. Every vertex of every surface of a part's meshes, in the scene root's frame, is appended to its
/// key's list. Nothing in the game reads the result.
class PackPartsTool
{
public:
    static constexpr std::string_view PREFAB_DIR = "ithappy/weapons/prefabs/assets";
    static constexpr std::array<std::string_view, 7> CATEGORIES = {"ar",      "smg", "mg", "pistol",
                                                                   "shotgun", "sr",  "gl"};
    static constexpr std::array<std::string_view, 8> PART_WORDS = {
        "magazine", "bolt", "pump_bolt", "drum", "crane", "barrel", "cover", "handle"};
    static constexpr std::string_view DEFAULT_OUTPUT = "parts.json";

    PackPartsTool() = delete;

    /// The part key of a node name for a weapon id, or "" when the name names no part.
    [[nodiscard]] static std::string part_key(std::string_view weapon_id, std::string_view node_name);
    /// Weapon id -> {"cat": category, "parts": {key: [[x, y, z], ...]}} for the package folder.
    [[nodiscard]] static engine::Dictionary collect(const std::string& package_dir);
    /// One run: the output path is the first user argument, else "parts.json".
    [[nodiscard]] static PackPartsRun run(const engine::EngineContext& context);
};

}  // namespace tools
