// ExportPackAmmo: reads, instances and writes the pack's bullet scenes.
#include "tools/export_pack_ammo/export_pack_ammo.h"

#include "engine/core/engine_context.h"
#include "engine/io/gltf_document.h"
#include "engine/scene/model_scene.h"
#include "engine/scene/node_3d.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

namespace tools {

namespace fs = std::filesystem;

// Reads the pack's bullet scenes, proves that each can be instanced, and writes them out again as
// GLB. Three checks come first and end the run early: the folder argument, the output folder and a
// non-empty source list. After that, files are handled one by one, and a failure sets the exit
// code but lets the remaining files proceed, so out and err together account for the whole list.
ExportPackAmmoRun ExportPackAmmo::run(const engine::EngineContext& context)
{
    ExportPackAmmoRun run;
    const std::vector<std::string>& args = context.command_line.user_args();
    if (args.empty() || args.front().empty())
    {
        run.exit_code = 1;
        run.err = "export_pack_ammo: Ausgabeordner fehlt (erstes Argument nach --)\n";
        return run;
    }
    const fs::path out_dir = args.front();
    std::error_code ec;
    fs::create_directories(out_dir, ec);
    // The return value of create_directories is not used, because it is also false when the folder
    // already existed; the error code and the folder test decide instead.
    if (ec || !fs::is_directory(out_dir, ec))
    {
        run.exit_code = 1;
        run.err = "export_pack_ammo: Ausgabeordner kann nicht angelegt werden: " + out_dir.string() + "\n";
        return run;
    }
    const fs::path source = fs::path(context.paths.package_dir()) / BULLET_DIR;
    std::vector<fs::path> files;
    // With the error_code form a missing source folder does not throw: the loop body does not run,
    // and the empty list is reported below.
    for (fs::directory_iterator it(source, ec), end; !ec && it != end; it.increment(ec))
    {
        const std::string ext = it->path().extension().string();
        if (it->is_regular_file(ec) && (ext == ".glb" || ext == ".gltf"))
        {
            files.push_back(it->path());
        }
    }
    if (files.empty())
    {
        // Nothing written is no success: a package without its bullet scenes is a broken package.
        run.exit_code = 1;
        run.err = "export_pack_ammo: keine Szenen in " + source.string() + " — nichts exportiert\n";
        return run;
    }
    // Directory iteration has no defined order; sorting makes the report lines repeatable.
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files)
    {
        const std::string name = file.filename().string();
        engine::GltfReadResult read = engine::load_gltf_file(file.string());
        bool ok = read.ok;
        if (ok)
        {
            // The scene must instance as a model before it is written again.
            const std::shared_ptr<const engine::ModelScene> model =
                engine::ModelScene::from_document(read.document, file.stem().string());
            // The instance is a trial and is destroyed at once; what gets saved is the document as
            // read.
            ok = model != nullptr && model->instantiate() != nullptr;
        }
        if (ok)
        {
            const fs::path target = out_dir / (file.stem().string() + ".glb");
            ok = engine::save_glb_file(target.string(), read.document).ok;
        }
        if (ok)
        {
            run.out += "export " + name + "\n";
            ++run.written;
        }
        else
        {
            run.err += "export fehlgeschlagen: " + name + "\n";
            run.exit_code = 1;
        }
    }
    return run;
}

}  // namespace tools
