// Etc2: block codec of the ETC2 texture formats (RGB blocks of every mode, the EAC alpha block) and the
// compression and decompression of whole images with their mip levels.
#pragma once

#include "engine/io/image.h"

#include <array>
#include <cstdint>
#include <string>

namespace engine {

/// The ETC2 block codec. A block covers 4 × 4 pixels: 8 bytes of colour (ETC2 RGB), and for ETC2 RGBA
/// 8 bytes of EAC alpha in front of them. Pixels of a block are given row by row (index y · 4 + x).
///
/// The decoder reads every bit pattern: each 64-bit colour block is valid and decodes in exactly one of
/// the five modes (individual, differential, T, H, planar). The encoder tries the modes and keeps the block
/// with the smallest squared error over red, green and blue; it has no state and no randomness, so the
/// same pixels always give the same bytes.
class Etc2
{
public:
    /// 16 pixels of red, green, blue, alpha.
    using BlockPixels = std::array<uint8_t, 64>;
    using Block = std::array<uint8_t, 8>;

    /// Decodes one colour block into the red, green and blue of `out` (alpha is set to 255).
    static void decode_rgb_block(const uint8_t* block, BlockPixels& out);
    /// Decodes one EAC alpha block into the alpha of `out`.
    static void decode_alpha_block(const uint8_t* block, BlockPixels& out);
    /// Encodes the red, green and blue of 16 pixels as one colour block.
    [[nodiscard]] static Block encode_rgb_block(const BlockPixels& pixels);
    /// The squared error over red, green and blue of a decoded colour block against `pixels`.
    [[nodiscard]] static int64_t block_error(const uint8_t* block, const BlockPixels& pixels);
};

struct ImageConvertResult
{
    bool ok = false;
    std::string message;  ///< German reason, when not ok
    Image image;
};

/// The image compressed as ETC2 RGB from its red, green and blue (alpha is dropped), every mip level it
/// holds included. Fails for an empty or already compressed image.
[[nodiscard]] ImageConvertResult compress_etc2_rgb(const Image& image);
/// The pixels of a compressed image, every level: ETC2 RGB gives RGB8, ETC2 RGBA gives RGBA8. Fails for an
/// empty image or one that is not compressed.
[[nodiscard]] ImageConvertResult decompress_image(const Image& image);

}  // namespace engine
