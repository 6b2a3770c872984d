// Small source images for the terrain tools' tests, written as the 40 PNGs the build tool reads.
#pragma once

#include "engine/core/text_format.h"
#include "engine/io/file_access.h"
#include "engine/io/image.h"

#include <cmath>
#include <string>

namespace tools::test {

/// A picture with shading and grain, different per slot and kind.
inline engine::Image source_picture(int side, int slot, bool normal)
{
    engine::Image image(side, side, engine::Image::Format::RGB8);
    for (int y = 0; y < side; ++y)
    {
        for (int x = 0; x < side; ++x)
        {
            const double s = 0.5 + 0.5 * std::sin((x + slot) * 0.9) * std::cos((y - slot) * 0.7);
            image.set_pixel(x, y,
                            normal ? engine::Color{0.5 + 0.2 * s, 0.5 - 0.1 * s, 1.0}
                                   : engine::Color{0.2 + 0.03 * slot, 0.3 + 0.5 * s, 0.1 + 0.2 * s});
        }
    }
    return image;
}

inline std::string source_path(const std::string& dir, const char* kind, int slot)
{
    return dir + "/" + engine::vformat("%s_%02d.png", kind, slot);
}

/// Writes albedo_00.png … normal_19.png of `side` pixels into `dir`.
inline bool write_sources(const std::string& dir, int side)
{
    if (!engine::make_dirs(dir).ok)
    {
        return false;
    }
    for (int i = 0; i < 20; ++i)
    {
        if (!engine::save_png(source_picture(side, i, false), source_path(dir, "albedo", i)).ok ||
            !engine::save_png(source_picture(side, i, true), source_path(dir, "normal", i)).ok)
        {
            return false;
        }
    }
    return true;
}

}  // namespace tools::test
