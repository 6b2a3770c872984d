// TerrainArrayBuilder: source images to the stored terrain layer resource.
#include "tools/build_terrain_arrays/terrain_array_builder.h"

#include "game/world/terrain_arrays.h"

#include "engine/core/text_format.h"
#include "engine/io/file_access.h"

#include <filesystem>
#include <optional>
#include <vector>

namespace tools {

namespace {

// Turns numbered albedo and normal PNG files into one stored layer resource. Each slot passes
// through load, resize and compress, and its two results go to the same position of two parallel
// lists. Problems are counted across the whole loop and stop the run before anything is written.
// After the write, the file is loaded again and checked, and only then is the OK line printed. The
// run object is passed down to the loader, so its messages end up in the text the caller gets.
constexpr std::string_view TAG = "build_terrain_arrays: ";

void line(std::string& to, const std::string& text)
{
    to += std::string(TAG) + text + "\n";
}

// The index is padded to two digits: kind "albedo" with index 3 gives "<dir>/albedo_03.png".
std::string layer_file(const std::string& dir, const char* kind, int index)
{
    return dir + "/" + engine::vformat("%s_%02d.png", kind, index);
}

/// The image of a source file: none, silently, when it does not exist; none with "Load-Fail" when it exists
/// but gives no picture.
std::optional<engine::Image> load_source(const std::string& path, TerrainToolRun& run)
{
    std::error_code ec;
    // The error_code form does not throw. A path that cannot be queried counts as absent, and the
    // caller then reports the layer.
    if (!std::filesystem::exists(path, ec))
    {
        return std::nullopt;
    }
    engine::ImageLoadResult loaded = engine::load_image(path);
    if (!loaded.ok || loaded.image.is_empty())
    {
        line(run.err, engine::vformat("Load-Fail %s", path));
        return std::nullopt;
    }
    // A member of a local variable is not moved implicitly on return; without the move the pixels
    // would be copied.
    return std::move(loaded.image);
}

}  // namespace

TerrainToolRun TerrainArrayBuilder::run(const std::string& source_dir, const std::string& out_path,
                                        int target_size, const Compressor& compress)
{
    TerrainToolRun run;
    game::TerrainArrays arrays;
    arrays.tile_size = 1.0;
    int missing = 0;
    int failed = 0;
    for (int i = 0; i < LAYER_COUNT; ++i)
    {
        const std::string albedo_path = layer_file(source_dir, "albedo", i);
        std::optional<engine::Image> albedo = load_source(albedo_path, run);
        // Both images are loaded before either is tested, so one pass reports load failures of
        // both.
        std::optional<engine::Image> normal = load_source(layer_file(source_dir, "normal", i), run);
        if (!albedo || !normal)
        {
            line(run.err, engine::vformat("FEHLT Layer %d (%s)", i, albedo_path));
            ++missing;
            continue;
        }
        // The pairs hold pointers. Although each pair is copied into the binding, the loop body
        // changes the loaded images and the lists themselves.
        for (auto [image, list] :
             {std::pair{&*albedo, &arrays.albedo_images}, std::pair{&*normal, &arrays.normal_images}})
        {
            if (image->width() != target_size || image->height() != target_size)
            {
                *image = image->resized(target_size, target_size, engine::Image::Interpolation::LANCZOS);
            }
            // Compression comes after the resize, so the encoder sees images of target_size on
            // both sides.
            engine::ImageConvertResult packed = compress(*image);
            if (!packed.ok)
            {
                line(run.err,
                     engine::vformat("Kompression fehlgeschlagen (err=%s) — Layer bleibt unkomprimiert.",
                                     packed.message));
                ++failed;
                // The uncompressed image keeps both lists the same length, and the loop goes on so
                // that further failures are reported too. The failed count prevents the save.
                list->push_back(*image);
                continue;
            }
            list->push_back(std::move(packed.image));
        }
    }
    // Missing layers are judged first: with 2 missing and 1 failed image, only the summary about
    // the 2 layers is printed.
    if (missing > 0)
    {
        line(run.err, engine::vformat("%d Layer fehlen — Abbruch.", missing));
        run.exit_code = 1;
        return run;
    }
    if (failed > 0)
    {
        // Mixed layers make no texture array: saving them would report success for a resource the
        // terrain cannot use.
        line(run.err, engine::vformat("%d Bilder nicht komprimiert — nichts gespeichert.", failed));
        run.exit_code = 1;
        return run;
    }
    const std::filesystem::path parent = std::filesystem::path(out_path).parent_path();
    // A bare file name such as "layers" has an empty parent path, and then there is no folder to
    // create.
    if (!parent.empty())
    {
        (void)engine::make_dirs(parent.string());
    }
    const engine::IoResult saved = engine::write_file_atomic(out_path, arrays.serialize());
    if (!saved.ok)
    {
        line(run.err, engine::vformat("Save-Fehler %s", saved.message));
        run.exit_code = 1;
        return run;
    }
    const game::TerrainArraysLoad back = game::TerrainArrays::load_file(out_path);
    // ok is tested before arrays is dereferenced. The message shows -1 for a failed load, which
    // tells it apart from a list that loaded with 0 images.
    if (!back.ok || back.arrays->albedo_images.size() != static_cast<size_t>(LAYER_COUNT))
    {
        line(run.err, engine::vformat("Rücklese-Fail (albedo_images=%d)",
                                      back.ok ? static_cast<int>(back.arrays->albedo_images.size()) : -1));
        run.exit_code = 1;
        return run;
    }
    // front() needs a non-empty list, which the count check above guarantees.
    const engine::Image& first = back.arrays->albedo_images.front();
    if (first.is_empty())
    {
        line(run.err, "Layer 0 leer nach Rücklesen.");
        run.exit_code = 1;
        return run;
    }
    // The total is taken from the images read back, not those in memory. A megabyte here is
    // 1,000,000 bytes, so 5,500,000 bytes print as 5.5 MB.
    size_t bytes = 0;
    for (const auto* list : {&back.arrays->albedo_images, &back.arrays->normal_images})
    {
        for (const engine::Image& image : *list)
        {
            bytes += image.data().size();
        }
    }
    line(run.out, engine::vformat("OK — %d Layer (%s, Layer 0 %s), GPU-Daten gesamt %.1f MB → %s",
                                  LAYER_COUNT, engine::Image::format_name(first.format()),
                                  engine::vformat("%d×%d", first.width(), first.height()),
                                  static_cast<double>(bytes) / 1000000.0, out_path));
    return run;
}

}  // namespace tools
