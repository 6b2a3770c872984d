// Helpers of the world tests: terrain blocks from height lists, base64 of bytes.
#pragma once

#include "engine/core/variant.h"
#include "engine/io/base64.h"
#include "engine/math/vector3.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace game::test {

/// Three numbers of a JSON list as a vector (zero when not).
inline engine::Vector3 vec3(const engine::Array& a)
{
    return a.size() == 3 ? engine::Vector3(a[0].as_float(), a[1].as_float(), a[2].as_float())
                         : engine::Vector3();
}

inline std::string b64_bytes(const std::vector<uint8_t>& bytes)
{
    return engine::base64_encode(std::string(bytes.begin(), bytes.end()));
}

/// A terrain block of n × n samples over size × size metres, heights h(x, z) in lo..hi.
inline engine::Dictionary terrain_block(int n, double size, double lo, double hi,
                                        const std::function<double(int, int)>& h)
{
    std::string bytes;
    for (int z = 0; z < n; ++z)
    {
        for (int x = 0; x < n; ++x)
        {
            const double t = std::clamp((h(x, z) - lo) / (hi - lo), 0.0, 1.0);
            const auto q = static_cast<uint16_t>(std::lround(t * 65535.0));
            bytes.push_back(static_cast<char>(q & 0xFFU));
            bytes.push_back(static_cast<char>(q >> 8U));
        }
    }
    return engine::Dictionary{{"resolution", n},    {"size_x_m", size},
                              {"size_z_m", size},   {"min_height_m", lo},
                              {"max_height_m", hi}, {"heightmap_r16_b64", engine::base64_encode(bytes)}};
}

inline engine::Dictionary flat_block(int n, double size, double height)
{
    return terrain_block(n, size, height - 1.0, height + 1.0, [height](int, int) { return height; });
}

}  // namespace game::test
