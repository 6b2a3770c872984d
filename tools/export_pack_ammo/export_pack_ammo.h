// ExportPackAmmo: the weapon pack's bullet scenes written as GLB model files into a folder.
#pragma once

#include <string>
#include <string_view>

namespace engine {
struct EngineContext;
}  // namespace engine

namespace tools {

/// What one run printed and how it ended.
struct ExportPackAmmoRun
{
    int exit_code = 0;  ///< 0 when there were files and every one was written
    std::string out;    ///< one "export <file>" line per written file
    std::string err;    ///< one German line per failure
    int written = 0;
};

/// The output folder is the first argument after the engine's own (required); it is made with its parents.
/// Every scene file (".glb", ".gltf") of the package folder BULLET_DIR, in name order, is read as a model,
/// instanced, and written into the output folder as a GLB of the same base name ("export <file>"); a file
/// that fails is named ("export fehlgeschlagen: <file>") and the next one follows. Exit code 1 when the
/// folder argument is missing, the folder cannot be made, the package folder holds no scene or is missing
/// ("export_pack_ammo: keine Szenen in <folder> — nichts exportiert"), or any file failed; else 0. Nothing
/// in the game reads the output: the cartridge library loads its bullets from fixed package paths.
class ExportPackAmmo
{
public:
    static constexpr std::string_view BULLET_DIR = "ithappy/weapons/prefabs/assets/bullets";

    ExportPackAmmo() = delete;

    [[nodiscard]] static ExportPackAmmoRun run(const engine::EngineContext& context);
};

}  // namespace tools
