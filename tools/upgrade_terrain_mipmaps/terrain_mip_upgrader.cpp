// TerrainMipUpgrader: mip chains for the stored terrain layers.
#include "tools/upgrade_terrain_mipmaps/terrain_mip_upgrader.h"

#include "game/world/terrain_arrays.h"

#include "engine/core/text_format.h"
#include "engine/io/file_access.h"

#include <algorithm>
#include <vector>

namespace tools {

namespace {

// Rebuilds the mip levels of the stored terrain layers and writes the resource back over itself.
// run() loads the file, passes each albedo and then each normal layer to mip_chain(), and swaps in
// the results in memory. The file is written only once no layer has failed, so an early return
// leaves it untouched. Messages collect in the returned run, each with the tag in front, and the
// caller prints them.
constexpr std::string_view TAG = "upgrade_terrain_mipmaps: ";

void line(std::string& to, const std::string& text)
{
    to += std::string(TAG) + text + "\n";
}

}  // namespace

MipChainResult TerrainMipUpgrader::mip_chain(const engine::Image& layer, const Codec& codec)
{
    MipChainResult result;
    const engine::Image base = layer.without_mipmaps();
    // Halving needs plain pixels, so raw holds the decompressed copy while base keeps the stored
    // form that becomes level 0.
    engine::Image raw = base;
    if (base.is_compressed())
    {
        engine::ImageConvertResult plain = codec.decompress(base);
        if (!plain.ok || plain.image.is_empty())
        {
            result.failure = MipFailure::DECOMPRESS;
            return result;
        }
        raw = std::move(plain.image);
    }
    std::vector<engine::Image> levels{base};
    engine::Image previous = raw;
    // Each side halves until both are 1, and max() holds the shorter one there: 8 × 2 goes to 4 ×
    // 1, 2 × 1, 1 × 1. A 1 × 1 layer skips the loop.
    while (previous.width() > 1 || previous.height() > 1)
    {
        // Shrinks the previous uncompressed level, not a packed one, so compression losses do not
        // add up from level to level.
        previous = previous.resized(std::max(1, previous.width() / 2), std::max(1, previous.height() / 2),
                                    engine::Image::Interpolation::BILINEAR);
        if (previous.is_empty())
        {
            result.failure = MipFailure::UNUSABLE;
            return result;
        }
        if (base.is_compressed())
        {
            // Only ETC2 RGB layers can be encoded again; any other compressed format fails here.
            engine::ImageConvertResult packed = codec.compress(previous);
            // The levels of one image must share a format, so a successful result in another
            // format counts as a failure too.
            if (!packed.ok || packed.image.format() != base.format())
            {
                result.failure = MipFailure::COMPRESS;
                return result;
            }
            levels.push_back(std::move(packed.image));
        }
        else
        {
            levels.push_back(previous);
        }
    }
    engine::Image chain = engine::Image::from_levels(levels);
    if (chain.is_empty() || chain.mipmap_count() < 1)
    {
        result.failure = MipFailure::UNUSABLE;
        return result;
    }
    result.image = std::move(chain);
    return result;
}

TerrainToolRun TerrainMipUpgrader::run(const std::string& path, const Codec& codec)
{
    TerrainToolRun run;
    if (!engine::file_exists(path))
    {
        line(run.err, engine::vformat("%s fehlt — Abbruch.", path));
        run.exit_code = 1;
        return run;
    }
    const game::TerrainArraysLoad loaded = game::TerrainArrays::load_file(path);
    // ok is tested first, so arrays is not touched after a failed load. Normal layers may be
    // missing; albedo layers may not.
    if (!loaded.ok || loaded.arrays->albedo_images.empty())
    {
        line(run.err, "Resource unlesbar (albedo_images fehlt).");
        run.exit_code = 1;
        return run;
    }
    game::TerrainArrays& arrays = *loaded.arrays;
    int failed = 0;
    for (std::vector<engine::Image>* list : {&arrays.albedo_images, &arrays.normal_images})
    {
        std::vector<engine::Image> upgraded;
        upgraded.reserve(list->size());
        for (const engine::Image& layer : *list)
        {
            MipChainResult chain = mip_chain(layer, codec);
            switch (chain.failure)
            {
            case MipFailure::NONE:
                upgraded.push_back(std::move(chain.image));
                // Continues the loop over the layers, not the switch; the failing cases break out
                // and reach the counter below.
                continue;
            case MipFailure::DECOMPRESS:
                line(run.err, "Dekompression fehlgeschlagen — Layer unverändert zurück.");
                break;
            case MipFailure::COMPRESS:
                line(run.err, "Mip-Kompression fehlgeschlagen — Layer unverändert zurück.");
                break;
            case MipFailure::UNUSABLE:
                line(run.err, "Mipmap-Image unbrauchbar — Layer unverändert zurück.");
                break;
            }
            ++failed;
            // Keeps the layer's place in the list and lets the loop go on, so one run reports
            // every failing layer.
            upgraded.push_back(layer);
        }
        *list = std::move(upgraded);
    }
    if (failed > 0)
    {
        // Layers with and without levels make no texture array, so such a resource is not saved.
        line(run.err, engine::vformat("%d Layer ohne Mip-Stufen — nichts gespeichert.", failed));
        run.exit_code = 1;
        return run;
    }
    const engine::IoResult saved = engine::write_file_atomic(path, arrays.serialize());
    if (!saved.ok)
    {
        line(run.err, engine::vformat("Save-Fehler %s", saved.message));
        run.exit_code = 1;
        return run;
    }
    // front() on an empty list is undefined, so a resource without normal layers is reported as
    // "-".
    const std::string normal_name = arrays.normal_images.empty()
                                        ? std::string("-")
                                        : engine::Image::format_name(arrays.normal_images.front().format());
    line(run.out,
         engine::vformat("OK — %s → %s (%d Albedo-Layer, %d Normal-Layer) → %s (Verifikation via Probe "
                         "TerrainArrays-Check)",
                         engine::Image::format_name(arrays.albedo_images.front().format()), normal_name,
                         static_cast<int>(arrays.albedo_images.size()),
                         static_cast<int>(arrays.normal_images.size()), path));
    return run;
}

}  // namespace tools
