// ETC2 block codec (colour blocks of all five modes, EAC alpha) and whole-image compression.
#include "engine/io/etc2.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

namespace engine {

namespace {

/// Intensity modifiers of the individual and differential modes: table i holds (a, b); a pixel takes +a,
/// +b, −a or −b.
constexpr int MODIFIERS[8][2] = {{2, 8},   {5, 17},  {9, 29},   {13, 42},
                                 {18, 60}, {24, 80}, {33, 106}, {47, 183}};
/// Distances of the T and H modes.
constexpr int DISTANCES[8] = {3, 6, 11, 16, 23, 32, 41, 64};
/// EAC alpha modifiers, one row per table index.
constexpr int ALPHA_MODIFIERS[16][8] = {
    {-3, -6, -9, -15, 2, 5, 8, 14}, {-3, -7, -10, -13, 2, 6, 9, 12}, {-2, -5, -8, -13, 1, 4, 7, 12},
    {-2, -4, -6, -13, 1, 3, 5, 12}, {-3, -6, -8, -12, 2, 5, 7, 11},  {-3, -7, -9, -11, 2, 6, 8, 10},
    {-4, -7, -8, -11, 3, 6, 7, 10}, {-3, -5, -8, -11, 2, 4, 7, 10},  {-2, -6, -8, -10, 1, 5, 7, 9},
    {-2, -5, -8, -10, 1, 4, 7, 9},  {-2, -4, -8, -10, 1, 3, 7, 9},   {-2, -5, -7, -10, 1, 4, 6, 9},
    {-3, -4, -7, -10, 2, 3, 6, 9},  {-1, -2, -3, -10, 0, 1, 2, 9},   {-4, -6, -8, -9, 3, 5, 7, 8},
    {-3, -5, -7, -9, 2, 4, 6, 8}};

// Both ends saturate, so sums of a base colour and a modifier may be passed in unchecked.
constexpr int clamp255(int v)
{
    return v < 0 ? 0 : (v > 255 ? 255 : v);
}
// Repeats the four bits in the low half, so 0 gives 0, 10 gives 170 and 15 gives exactly 255. A
// plain shift would stop at 240.
constexpr int ext4(int v)
{
    return (v << 4) | v;
}
// The top three bits refill the low end: 16 gives 128 | 4 = 132, and 31 gives 248 | 7 = 255.
constexpr int ext5(int v)
{
    return (v << 3) | (v >> 2);
}
constexpr int ext6(int v)
{
    return (v << 2) | (v >> 4);
}
// One bit is missing, so the top bit is repeated: 64 gives 128 | 1 = 129, and 127 gives 255.
constexpr int ext7(int v)
{
    return (v << 1) | (v >> 6);
}
// Reads three bits as two's complement, range -4..3: 3 stays 3, 4 becomes -4 and 7 becomes -1. The
// encoder also uses it to predict what the decoder will see.
constexpr int signed3(int v)
{
    return v >= 4 ? v - 8 : v;
}

// Byte 0 lands in bits 56..63 and byte 7 in bits 0..7, whatever the machine's byte order. The bit
// positions used in the decoder and the encoder refer to this layout.
uint64_t load_be(const uint8_t* b)
{
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
    {
        v = (v << 8) | b[i];
    }
    return v;
}

// Inverse of load_be: the lowest byte goes to the last place, so the loop runs backwards.
Etc2::Block store_be(uint64_t v)
{
    Etc2::Block out{};
    for (int i = 7; i >= 0; --i)
    {
        out[static_cast<size_t>(i)] = static_cast<uint8_t>(v & 0xFF);
        v >>= 8;
    }
    return out;
}

// Channels are plain ints so that sums can leave 0..255 for a moment. Values must be back in that
// range before put(), which narrows them to bytes.
struct Rgb
{
    int r = 0;
    int g = 0;
    int b = 0;
};

// Each channel is clamped on its own, so {250, 100, 0} moved by 9 becomes {255, 109, 9}. Encoder
// and decoder both build their paints here, which keeps the encoder's error equal to the real one.
Rgb offset(const Rgb& c, int d)
{
    return {clamp255(c.r + d), clamp255(c.g + d), clamp255(c.b + d)};
}

/// The 2-bit index of pixel (x, y): its high bit among bits 16..31, its low bit among bits 0..15, pixels
/// counted down the columns (x · 4 + y).
int pixel_index(uint64_t v, int x, int y)
{
    // Pixel (1, 2) has number 6, so its high bit is bit 22 and its low bit is bit 6.
    const int i = x * 4 + y;
    return static_cast<int>((((v >> (16 + i)) & 1U) << 1) | ((v >> i) & 1U));
}

// Output is row by row, four bytes per pixel, unlike the column order of the index bits. Alpha is
// overwritten with 255, so an alpha block has to be decoded after the colours.
void put(Etc2::BlockPixels& out, int x, int y, const Rgb& c)
{
    uint8_t* p = out.data() + static_cast<size_t>(y * 4 + x) * 4;
    p[0] = static_cast<uint8_t>(c.r);
    p[1] = static_cast<uint8_t>(c.g);
    p[2] = static_cast<uint8_t>(c.b);
    p[3] = 255;
}

// Shared by the individual and differential modes, which differ just in how the two base colours
// are stored. Each half of the block has its own modifier table.
void decode_subblocks(uint64_t v, const Rgb& c1, const Rgb& c2, Etc2::BlockPixels& out)
{
    // Flip clear splits the block into a left and a right half of 2x4 pixels; flip set splits it
    // into a top and a bottom half of 4x2.
    const bool flip = ((v >> 32) & 1U) != 0;
    const int table[2] = {static_cast<int>((v >> 37) & 7U), static_cast<int>((v >> 34) & 7U)};
    for (int y = 0; y < 4; ++y)
    {
        for (int x = 0; x < 4; ++x)
        {
            const int sub = flip ? (y >= 2 ? 1 : 0) : (x >= 2 ? 1 : 0);
            const int p = pixel_index(v, x, y);
            // The low index bit picks a or b, the high bit the sign. With table 0, index 1 adds 8
            // and index 3 subtracts 8.
            const int m = MODIFIERS[table[sub]][p & 1];
            put(out, x, y, offset(sub == 0 ? c1 : c2, (p & 2) != 0 ? -m : m));
        }
    }
}

// Used by the T and H modes, where the index selects a finished colour and there are no halves.
// The order of paint is therefore part of the format.
void decode_paint(uint64_t v, const Rgb (&paint)[4], Etc2::BlockPixels& out)
{
    for (int y = 0; y < 4; ++y)
    {
        for (int x = 0; x < 4; ++x)
        {
            put(out, x, y, paint[pixel_index(v, x, y)]);
        }
    }
}

// Extracts count bits starting at bit low. The mask is a 32-bit shift, so count must stay below
// 32; the largest field read here has 8 bits.
int bits(uint64_t v, int low, int count)
{
    return static_cast<int>((v >> low) & ((1U << count) - 1U));
}

}  // namespace

// The mode is not stored as a number. Bit 33 clear means individual; otherwise the block is read
// as differential, and the first channel whose sum leaves 0..31 names the mode: red T, green H,
// blue planar. The tests must keep this order, because once one matches, the later channels hold
// payload.
void Etc2::decode_rgb_block(const uint8_t* block, BlockPixels& out)
{
    const uint64_t v = load_be(block);
    if (((v >> 33) & 1U) == 0)
    {
        // Individual: two 4-bit base colours.
        const Rgb c1{ext4(bits(v, 60, 4)), ext4(bits(v, 52, 4)), ext4(bits(v, 44, 4))};
        const Rgb c2{ext4(bits(v, 56, 4)), ext4(bits(v, 48, 4)), ext4(bits(v, 40, 4))};
        decode_subblocks(v, c1, c2, out);
        return;
    }
    const int r = bits(v, 59, 5);
    const int g = bits(v, 51, 5);
    const int b = bits(v, 43, 5);
    const int dr = signed3(bits(v, 56, 3));
    const int dg = signed3(bits(v, 48, 3));
    const int db = signed3(bits(v, 40, 3));
    // For example r = 0 with dr = -1 gives -1, which differential mode cannot express. Bits 58 and
    // 61..63 are not read as payload below, so the encoder can use them to force this condition.
    if (r + dr < 0 || r + dr > 31)
    {
        // T: one single colour and a pair spread by a distance around the second colour.
        const Rgb c1{ext4((bits(v, 59, 2) << 2) | bits(v, 56, 2)), ext4(bits(v, 52, 4)),
                     ext4(bits(v, 48, 4))};
        const Rgb c2{ext4(bits(v, 44, 4)), ext4(bits(v, 40, 4)), ext4(bits(v, 36, 4))};
        // Two high bits and one low bit lie on either side of bit 33, the mode flag. High part 2
        // and low bit 1 give index 5, a distance of 32.
        const int d = DISTANCES[(bits(v, 34, 2) << 1) | bits(v, 32, 1)];
        // Index 0 is the single colour and index 2 the unshifted second colour. try_t_and_h builds
        // its paint in the same order.
        const Rgb paint[4] = {c1, offset(c2, d), c2, offset(c2, -d)};
        decode_paint(v, paint, out);
        return;
    }
    if (g + dg < 0 || g + dg > 31)
    {
        // H: two colours, each spread by a distance; the order of the colours gives the distance's low bit.
        const int r1 = bits(v, 59, 4);
        // The fields step around bits that force the mode: bit 63, bits 53..55 and bit 50 are left
        // out of the payload.
        const int g1 = (bits(v, 56, 3) << 1) | bits(v, 52, 1);
        const int b1 = (bits(v, 51, 1) << 3) | bits(v, 47, 3);
        const int r2 = bits(v, 43, 4);
        const int g2 = bits(v, 39, 4);
        const int b2 = bits(v, 35, 4);
        // Compares the colours as 12-bit numbers, red in the top bits. Equal colours give 1, so
        // distance indices with a clear low bit cannot be reached with two equal colours.
        const int order = ((r1 << 8) | (g1 << 4) | b1) >= ((r2 << 8) | (g2 << 4) | b2) ? 1 : 0;
        // Bit 34 counts 4, bit 32 counts 2 and the order counts 1: bits 1 and 0 with order 1 give
        // index 5, a distance of 32.
        const int d = DISTANCES[(bits(v, 34, 1) << 2) | (bits(v, 32, 1) << 1) | order];
        const Rgb c1{ext4(r1), ext4(g1), ext4(b1)};
        const Rgb c2{ext4(r2), ext4(g2), ext4(b2)};
        const Rgb paint[4] = {offset(c1, d), offset(c1, -d), offset(c2, d), offset(c2, -d)};
        decode_paint(v, paint, out);
        return;
    }
    if (b + db < 0 || b + db > 31)
    {
        // Planar: a colour at the origin and at the ends of both axes, interpolated over the block.
        const Rgb o{ext6(bits(v, 57, 6)), ext7((bits(v, 56, 1) << 6) | bits(v, 49, 6)),
                    ext6((bits(v, 48, 1) << 5) | (bits(v, 43, 2) << 3) | bits(v, 39, 3))};
        // Red of the horizontal end colour is split around bit 33, which has to stay set for the
        // block to be read as something other than individual.
        const Rgb h{ext6((bits(v, 34, 5) << 1) | bits(v, 32, 1)), ext7(bits(v, 25, 7)), ext6(bits(v, 19, 6))};
        const Rgb vv{ext6(bits(v, 13, 6)), ext7(bits(v, 6, 7)), ext6(bits(v, 0, 6))};
        for (int y = 0; y < 4; ++y)
        {
            for (int x = 0; x < 4; ++x)
            {
                // Works in quarters, with + 2 for rounding. The end colours belong to x = 4 and y
                // = 4, one step outside the block, so with co = 0 and ch = 255 the pixel at x = 3,
                // y = 0 gets 767 >> 2 = 191. Steep slopes can leave 0..255 in the far corner,
                // hence the clamp.
                auto lerp = [x, y](int co, int ch, int cv) {
                    return clamp255((x * (ch - co) + y * (cv - co) + 4 * co + 2) >> 2);
                };
                put(out, x, y, {lerp(o.r, h.r, vv.r), lerp(o.g, h.g, vv.g), lerp(o.b, h.b, vv.b)});
            }
        }
        return;
    }
    // Differential: a 5-bit base colour and a 3-bit signed difference to the second.
    const Rgb c1{ext5(r), ext5(g), ext5(b)};
    // The sums need no clamp: the three tests above have already sent every sum outside 0..31 to
    // another mode.
    const Rgb c2{ext5(r + dr), ext5(g + dg), ext5(b + db)};
    decode_subblocks(v, c1, c2, out);
}

// Writes just the fourth byte of each pixel and leaves the colours as they are. Call it after
// decode_rgb_block on the same pixels, which would otherwise reset alpha to 255.
void Etc2::decode_alpha_block(const uint8_t* block, BlockPixels& out)
{
    const uint64_t v = load_be(block);
    const int base = bits(v, 56, 8);
    const int multiplier = bits(v, 52, 4);
    const int table = bits(v, 48, 4);
    for (int x = 0; x < 4; ++x)
    {
        for (int y = 0; y < 4; ++y)
        {
            const int i = x * 4 + y;
            // Three-bit indices run from the top down, in column order: pixel 0 is in bits 45..47,
            // pixel 15 in bits 0..2.
            const int index = bits(v, 45 - 3 * i, 3);
            // With base 128, multiplier 2, table 0 and index 7 the result is 128 + 14 * 2 = 156.
            // Multiplier 0 gives all pixels the base value.
            out[static_cast<size_t>(y * 4 + x) * 4 + 3] =
                static_cast<uint8_t>(clamp255(base + ALPHA_MODIFIERS[table][index] * multiplier));
        }
    }
}

// Sum of squared differences over red, green and blue; alpha does not count. It decodes the block
// for real, so it includes all rounding and clamping.
int64_t Etc2::block_error(const uint8_t* block, const BlockPixels& pixels)
{
    BlockPixels decoded{};
    decode_rgb_block(block, decoded);
    int64_t error = 0;
    for (size_t i = 0; i < 16; ++i)
    {
        for (size_t c = 0; c < 3; ++c)
        {
            const int d = static_cast<int>(decoded[i * 4 + c]) - static_cast<int>(pixels[i * 4 + c]);
            error += d * d;
        }
    }
    return error;
}

// --- Encoder ---

namespace {

// Best block found so far, with bits in the layout of load_be. The error starts at the maximum so
// that the first attempt is accepted; later ones must be strictly better.
struct Candidate
{
    int64_t error = std::numeric_limits<int64_t>::max();
    uint64_t bits = 0;
};

// Same measure per pixel as block_error, so errors summed from it can be compared with those from
// a full decode.
int sq_dist(const uint8_t* p, const Rgb& c)
{
    const int dr = p[0] - c.r;
    const int dg = p[1] - c.g;
    const int db = p[2] - c.b;
    return dr * dr + dg * dg + db * db;
}

/// The level of `bits` bits whose extension lies nearest to the 8-bit value `value`.
int quantise(double value, int levels_bits)
{
    const int top = (1 << levels_bits) - 1;
    const int guess = std::clamp(static_cast<int>(std::lround(value * top / 255.0)), 0, top);
    int best = guess;
    double best_d = std::numeric_limits<double>::max();
    // Bit repetition is not quite linear, so the rounded guess can be one off. For 28.6 at 5 bits
    // the guess is 3, which extends to 24 (4.6 away), while level 4 extends to 33 (4.4 away) and
    // wins.
    for (int q = std::max(0, guess - 1); q <= std::min(top, guess + 1); ++q)
    {
        int e = 0;
        switch (levels_bits)
        {
        case 4:
            e = ext4(q);
            break;
        case 5:
            e = ext5(q);
            break;
        case 6:
            e = ext6(q);
            break;
        default:
            e = ext7(q);
            break;
        }
        const double d = std::abs(e - value);
        if (d < best_d)
        {
            best_d = d;
            best = q;
        }
    }
    return best;
}

/// Pixel (x, y) of a block, index bits placed: the high bit at 16 + x·4 + y, the low bit at x·4 + y.
uint64_t index_bits(int x, int y, int index)
{
    const int i = x * 4 + y;
    // Counterpart of pixel_index: pixel (1, 2) with index 2 sets bit 22 alone. Results are joined
    // by OR, so each pixel may be added once per word.
    return (static_cast<uint64_t>(index >> 1) << (16 + i)) | (static_cast<uint64_t>(index & 1) << i);
}

/// Chooses for each pixel the nearest of four paint colours; adds the index bits and returns the error.
int64_t fit_paint(const Etc2::BlockPixels& px, const Rgb (&paint)[4], uint64_t& index_out)
{
    int64_t error = 0;
    uint64_t idx = 0;
    for (int y = 0; y < 4; ++y)
    {
        for (int x = 0; x < 4; ++x)
        {
            const uint8_t* p = px.data() + static_cast<size_t>(y * 4 + x) * 4;
            int best = 0;
            int best_e = sq_dist(p, paint[0]);
            for (int k = 1; k < 4; ++k)
            {
                const int e = sq_dist(p, paint[k]);
                // Strictly smaller, so a tie keeps the lowest index. Clamping often makes paints
                // equal, and this keeps the choice repeatable.
                if (e < best_e)
                {
                    best_e = e;
                    best = k;
                }
            }
            error += best_e;
            idx |= index_bits(x, y, best);
        }
    }
    index_out = idx;
    return error;
}

// Must split the block exactly as decode_subblocks does, or pixels would be fitted to the wrong
// base colour.
bool in_sub(bool flip, int sub, int x, int y)
{
    return (flip ? (y >= 2 ? 1 : 0) : (x >= 2 ? 1 : 0)) == sub;
}

/// The best table for one sub-block around `base`: its error and index bits.
int64_t fit_subblock(const Etc2::BlockPixels& px, bool flip, int sub, const Rgb& base, int& table_out,
                     uint64_t& index_out)
{
    int64_t best = std::numeric_limits<int64_t>::max();
    for (int t = 0; t < 8; ++t)
    {
        // Paint order follows the decoder's index: 0 is +a, 1 is +b, 2 is -a and 3 is -b.
        const Rgb paint[4] = {offset(base, MODIFIERS[t][0]), offset(base, MODIFIERS[t][1]),
                              offset(base, -MODIFIERS[t][0]), offset(base, -MODIFIERS[t][1])};
        int64_t error = 0;
        uint64_t idx = 0;
        // The error can only grow, so a table that is already no better than the best is dropped
        // between rows. Its incomplete index bits are harmless, because the test below rejects it.
        for (int y = 0; y < 4 && error < best; ++y)
        {
            for (int x = 0; x < 4; ++x)
            {
                if (!in_sub(flip, sub, x, y))
                {
                    continue;
                }
                const uint8_t* p = px.data() + static_cast<size_t>(y * 4 + x) * 4;
                int k_best = 0;
                int e_best = sq_dist(p, paint[0]);
                for (int k = 1; k < 4; ++k)
                {
                    const int e = sq_dist(p, paint[k]);
                    if (e < e_best)
                    {
                        e_best = e;
                        k_best = k;
                    }
                }
                error += e_best;
                idx |= index_bits(x, y, k_best);
            }
        }
        // Table 0 beats the starting maximum, so both outputs are set on return. On a tie the
        // lower table stays.
        if (error < best)
        {
            best = error;
            table_out = t;
            index_out = idx;
        }
    }
    return best;
}

// Tries both splits, each with differential and individual colours. The halves share no pixels, so
// each is fitted alone and the errors add up.
void try_subblock_modes(const Etc2::BlockPixels& px, Candidate& best)
{
    for (int flip = 0; flip < 2; ++flip)
    {
        double mean[2][3] = {};
        for (int y = 0; y < 4; ++y)
        {
            for (int x = 0; x < 4; ++x)
            {
                const int sub = in_sub(flip != 0, 0, x, y) ? 0 : 1;
                for (int c = 0; c < 3; ++c)
                {
                    // Either split gives each half 8 pixels, so dividing by 8 yields the mean.
                    mean[sub][c] += px[static_cast<size_t>(y * 4 + x) * 4 + static_cast<size_t>(c)] / 8.0;
                }
            }
        }
        // Differential, when the two 5-bit colours lie close enough.
        int q5[2][3];
        bool diff_ok = true;
        for (int s = 0; s < 2; ++s)
        {
            for (int c = 0; c < 3; ++c)
            {
                q5[s][c] = quantise(mean[s][c], 5);
            }
        }
        for (int c = 0; c < 3; ++c)
        {
            const int d = q5[1][c] - q5[0][c];
            // The stored difference has three signed bits: levels 20 and 23 fit, 20 and 24 do not.
            // The second level is itself within 0..31, so an accepted pair cannot be mistaken for
            // T, H or planar.
            diff_ok = diff_ok && d >= -4 && d <= 3;
        }
        for (int mode = 0; mode < 2; ++mode)
        {
            // Individual mode is not skipped, so the candidate holds a valid block after this
            // function whatever the colours are.
            if (mode == 0 && !diff_ok)
            {
                continue;
            }
            Rgb base[2];
            int q[2][3];
            for (int s = 0; s < 2; ++s)
            {
                for (int c = 0; c < 3; ++c)
                {
                    // The 4-bit levels are taken from the mean again; shortening the 5-bit levels
                    // would round twice.
                    q[s][c] = mode == 0 ? q5[s][c] : quantise(mean[s][c], 4);
                }
                base[s] = mode == 0 ? Rgb{ext5(q[s][0]), ext5(q[s][1]), ext5(q[s][2])}
                                    : Rgb{ext4(q[s][0]), ext4(q[s][1]), ext4(q[s][2])};
            }
            int table[2] = {0, 0};
            uint64_t idx[2] = {0, 0};
            const int64_t error = fit_subblock(px, flip != 0, 0, base[0], table[0], idx[0]) +
                                  fit_subblock(px, flip != 0, 1, base[1], table[1], idx[1]);
            // Ties keep the earlier attempt, so differential wins over individual and the
            // left/right split over top/bottom.
            if (error >= best.error)
            {
                continue;
            }
            uint64_t v = 0;
            if (mode == 0)
            {
                // Masking with 7 stores a negative difference as two's complement: -1 becomes 7,
                // which signed3 turns back into -1. Bit 33 marks the block as not individual.
                v = (static_cast<uint64_t>(q[0][0]) << 59) |
                    (static_cast<uint64_t>((q[1][0] - q[0][0]) & 7) << 56) |
                    (static_cast<uint64_t>(q[0][1]) << 51) |
                    (static_cast<uint64_t>((q[1][1] - q[0][1]) & 7) << 48) |
                    (static_cast<uint64_t>(q[0][2]) << 43) |
                    (static_cast<uint64_t>((q[1][2] - q[0][2]) & 7) << 40) | (1ULL << 33);
            }
            else
            {
                // Bit 33 stays clear here, and that alone selects individual mode in the decoder.
                v = (static_cast<uint64_t>(q[0][0]) << 60) | (static_cast<uint64_t>(q[1][0]) << 56) |
                    (static_cast<uint64_t>(q[0][1]) << 52) | (static_cast<uint64_t>(q[1][1]) << 48) |
                    (static_cast<uint64_t>(q[0][2]) << 44) | (static_cast<uint64_t>(q[1][2]) << 40);
            }
            // The two index words cover different pixels, so they can be merged without clearing
            // anything.
            v |= (static_cast<uint64_t>(table[0]) << 37) | (static_cast<uint64_t>(table[1]) << 34) |
                 (static_cast<uint64_t>(flip) << 32) | idx[0] | idx[1];
            best.error = error;
            best.bits = v;
        }
    }
}

// Fits smooth gradients, which four paints per half cannot follow. The block has no pixel indices;
// all its bits go to three colours and the mode marks.
void try_planar(const Etc2::BlockPixels& px, Candidate& best)
{
    // Least squares fit of c(x, y) = o + x·dh + y·dv; the end colours are o + 4·dh and o + 4·dv.
    int q[3][3];  // [channel][o, h, v]
    for (int c = 0; c < 3; ++c)
    {
        double mean = 0.0;
        double sx = 0.0;
        double sy = 0.0;
        for (int y = 0; y < 4; ++y)
        {
            for (int x = 0; x < 4; ++x)
            {
                const double value = px[static_cast<size_t>(y * 4 + x) * 4 + static_cast<size_t>(c)];
                mean += value / 16.0;
                sx += (x - 1.5) * value;
                sy += (y - 1.5) * value;
            }
        }
        // 20 is the sum of (x - 1.5)² over the block: 4 rows of 2.25 + 0.25 + 0.25 + 2.25. A
        // channel with value 10 * x gives sx = 200 and so a slope of 10.
        const double dh = sx / 20.0;
        const double dv = sy / 20.0;
        // The mean belongs to the centre (1.5, 1.5), so going back 1.5 steps on both axes reaches
        // the origin. For 10 * x the mean 15 gives o = 0, and the end colour is 40.
        const double o = mean - 1.5 * dh - 1.5 * dv;
        // Green is stored with 7 bits, red and blue with 6.
        const int b = c == 1 ? 7 : 6;
        // The fitted plane can leave 0..255 at the origin or at the end colours, even though the
        // pixels themselves do not.
        q[c][0] = quantise(std::clamp(o, 0.0, 255.0), b);
        q[c][1] = quantise(std::clamp(o + 4.0 * dh, 0.0, 255.0), b);
        q[c][2] = quantise(std::clamp(o + 4.0 * dv, 0.0, 255.0), b);
    }
    const int ro = q[0][0];
    const int go = q[1][0];
    const int bo = q[2][0];
    const int rh = q[0][1];
    // Mirrors the planar branch of decode_rgb_block field by field; a change on one side needs the
    // same change on the other.
    uint64_t v = (static_cast<uint64_t>(ro) << 57) | (static_cast<uint64_t>(go >> 6) << 56) |
                 (static_cast<uint64_t>(go & 63) << 49) | (static_cast<uint64_t>(bo >> 5) << 48) |
                 (static_cast<uint64_t>((bo >> 3) & 3) << 43) | (static_cast<uint64_t>(bo & 7) << 39) |
                 (static_cast<uint64_t>(rh >> 1) << 34) | (1ULL << 33) |
                 (static_cast<uint64_t>(rh & 1) << 32) | (static_cast<uint64_t>(q[1][1]) << 25) |
                 (static_cast<uint64_t>(q[2][1]) << 19) | (static_cast<uint64_t>(q[0][2]) << 13) |
                 (static_cast<uint64_t>(q[1][2]) << 6) | static_cast<uint64_t>(q[2][2]);
    // The free bits make red and green read as in range and blue as out of range, which selects planar.
    if ((ro >> 2) + signed3(((ro & 3) << 1) | (go >> 6)) < 0)
    {
        // Bit 63 adds 16 to red as the decoder reads it. With ro = 2 and go below 64, red reads 0
        // - 4 = -4, and the bit makes it 12. The sum cannot pass 31 without it, since 15 + 3 is
        // the most.
        v |= 1ULL << 63;
    }
    if (((go & 63) >> 2) + signed3(((go & 3) << 1) | (bo >> 5)) < 0)
    {
        // The same correction for green, whose free top bit is bit 55.
        v |= 1ULL << 55;
    }
    // Two payload bits and a two-bit difference must end outside 0..31. For 3 + 2 the three free
    // top bits add 28, giving 33; for 1 + 2 the sign bit 42 subtracts 4, giving -1.
    if (((bo >> 3) & 3) + ((bo & 7) >> 1) >= 4)
    {
        v |= 7ULL << 45;
    }
    else
    {
        v |= 1ULL << 42;
    }
    const Etc2::Block block = store_be(v);
    // Measured by decoding, because quantising the colours and rounding the interpolation both
    // change the fitted plane.
    const int64_t error = Etc2::block_error(block.data(), px);
    if (error < best.error)
    {
        best.error = error;
        best.bits = v;
    }
}

/// Two clusters of the block's pixels (2-means from its darkest and brightest pixel).
void two_clusters(const Etc2::BlockPixels& px, double (&centre)[2][3])
{
    int lo = 0;
    int hi = 0;
    for (int i = 1; i < 16; ++i)
    {
        auto sum = [&px](int k) {
            return px[static_cast<size_t>(k) * 4] + px[static_cast<size_t>(k) * 4 + 1] +
                   px[static_cast<size_t>(k) * 4 + 2];
        };
        // Brightness is the plain sum of the channels. In a block of one colour both positions
        // stay 0, and the two centres start equal.
        if (sum(i) < sum(lo))
        {
            lo = i;
        }
        if (sum(i) > sum(hi))
        {
            hi = i;
        }
    }
    for (int c = 0; c < 3; ++c)
    {
        centre[0][c] = px[static_cast<size_t>(lo) * 4 + static_cast<size_t>(c)];
        centre[1][c] = px[static_cast<size_t>(hi) * 4 + static_cast<size_t>(c)];
    }
    for (int round = 0; round < 3; ++round)
    {
        double sum[2][3] = {};
        int count[2] = {0, 0};
        for (size_t i = 0; i < 16; ++i)
        {
            double d[2] = {0.0, 0.0};
            for (int k = 0; k < 2; ++k)
            {
                for (size_t c = 0; c < 3; ++c)
                {
                    const double e = px[i * 4 + c] - centre[k][c];
                    d[k] += e * e;
                }
            }
            // A pixel equally near to both centres goes to cluster 0.
            const int k = d[1] < d[0] ? 1 : 0;
            ++count[k];
            for (size_t c = 0; c < 3; ++c)
            {
                sum[k][c] += px[i * 4 + c];
            }
        }
        for (int k = 0; k < 2; ++k)
        {
            // An empty cluster keeps its old centre, which avoids a division by zero. This happens
            // in a block of one colour, where all 16 pixels go to cluster 0.
            if (count[k] > 0)
            {
                for (int c = 0; c < 3; ++c)
                {
                    centre[k][c] = sum[k][c] / count[k];
                }
            }
        }
    }
}

// Takes the two base colours from the clusters once and searches just the distance and the role of
// each colour. It suits blocks with two distinct colours that do not follow a half split.
void try_t_and_h(const Etc2::BlockPixels& px, Candidate& best)
{
    double centre[2][3];
    two_clusters(px, centre);
    int q[2][3];
    for (int k = 0; k < 2; ++k)
    {
        for (int c = 0; c < 3; ++c)
        {
            q[k][c] = quantise(centre[k][c], 4);
        }
    }
    // T: either cluster may be the single colour.
    for (int single = 0; single < 2; ++single)
    {
        // a is the colour that stands alone, b the one spread by the distance.
        const int* a = q[single];
        const int* b = q[1 - single];
        const Rgb c1{ext4(a[0]), ext4(a[1]), ext4(a[2])};
        const Rgb c2{ext4(b[0]), ext4(b[1]), ext4(b[2])};
        for (int di = 0; di < 8; ++di)
        {
            const int d = DISTANCES[di];
            const Rgb paint[4] = {c1, offset(c2, d), c2, offset(c2, -d)};
            uint64_t idx = 0;
            const int64_t error = fit_paint(px, paint, idx);
            if (error >= best.error)
            {
                continue;
            }
            // Red of the single colour is split into two pairs of bits, leaving bits 61..63 and
            // bit 58 free to force the mode.
            const int r1a = a[0] >> 2;
            const int r1b = a[0] & 3;
            uint64_t v = (static_cast<uint64_t>(r1a) << 59) | (static_cast<uint64_t>(r1b) << 56) |
                         (static_cast<uint64_t>(a[1]) << 52) | (static_cast<uint64_t>(a[2]) << 48) |
                         (static_cast<uint64_t>(b[0]) << 44) | (static_cast<uint64_t>(b[1]) << 40) |
                         (static_cast<uint64_t>(b[2]) << 36) | (static_cast<uint64_t>(di >> 1) << 34) |
                         (1ULL << 33) | (static_cast<uint64_t>(di & 1) << 32) | idx;
            // Red must read as out of range.
            if (r1a + r1b >= 4)
            {
                v |= 7ULL << 61;
            }
            else
            {
                v |= 1ULL << 58;
            }
            best.error = error;
            best.bits = v;
        }
    }
    // H: the order of the two colours carries the distance's low bit.
    for (int di = 0; di < 8; ++di)
    {
        // Indices with a set low bit need the first colour to be at least the second: index 5
        // needs va >= vb, index 4 the reverse.
        const int want = di & 1;
        const int* a = q[0];
        const int* b = q[1];
        const int va = (a[0] << 8) | (a[1] << 4) | a[2];
        const int vb = (b[0] << 8) | (b[1] << 4) | b[2];
        if ((va >= vb ? 1 : 0) != want)
        {
            // Swaps just the pointers; q stays as it is, so the next distance starts from the same
            // order.
            std::swap(a, b);
        }
        const int wa = (a[0] << 8) | (a[1] << 4) | a[2];
        const int wb = (b[0] << 8) | (b[1] << 4) | b[2];
        if ((wa >= wb ? 1 : 0) != want)
        {
            continue;  // equal colours always read as low bit 1
        }
        const int d = DISTANCES[di];
        const Rgb c1{ext4(a[0]), ext4(a[1]), ext4(a[2])};
        const Rgb c2{ext4(b[0]), ext4(b[1]), ext4(b[2])};
        // Built after the swap, because the pixel indices refer to the order in which the colours
        // are stored.
        const Rgb paint[4] = {offset(c1, d), offset(c1, -d), offset(c2, d), offset(c2, -d)};
        uint64_t idx = 0;
        const int64_t error = fit_paint(px, paint, idx);
        if (error >= best.error)
        {
            continue;
        }
        const int g1a = a[1] >> 1;
        const int g1b = a[1] & 1;
        const int b1a = a[2] >> 3;
        const int b1b = a[2] & 7;
        uint64_t v = (static_cast<uint64_t>(a[0]) << 59) | (static_cast<uint64_t>(g1a) << 56) |
                     (static_cast<uint64_t>(g1b) << 52) | (static_cast<uint64_t>(b1a) << 51) |
                     (static_cast<uint64_t>(b1b) << 47) | (static_cast<uint64_t>(b[0]) << 43) |
                     (static_cast<uint64_t>(b[1]) << 39) | (static_cast<uint64_t>(b[2]) << 35) |
                     (static_cast<uint64_t>(di >> 2) << 34) | (1ULL << 33) |
                     (static_cast<uint64_t>((di >> 1) & 1) << 32) | idx;
        // Red must read as in range, green as out of range.
        if (a[0] + signed3(g1a) < 0)
        {
            v |= 1ULL << 63;
        }
        const int g = (g1b << 1) | b1a;
        // g is what the decoder reads as the low two bits of green, b1b >> 1 the low two bits of
        // its difference. 3 + 3 becomes 34 with the top bits set; 1 + 1 becomes -2 with the sign
        // bit.
        if (g + (b1b >> 1) >= 4)
        {
            v |= 7ULL << 53;
        }
        else
        {
            v |= 1ULL << 50;
        }
        best.error = error;
        best.bits = v;
    }
}

}  // namespace

// Goes through the modes one after another and stops as soon as the block is exact. Each step
// replaces the candidate only with a smaller error, so a later step cannot make the result worse.
// Alpha in the input is ignored.
Etc2::Block Etc2::encode_rgb_block(const BlockPixels& pixels)
{
    Candidate best;
    try_subblock_modes(pixels, best);
    if (best.error > 0)
    {
        try_planar(pixels, best);
    }
    if (best.error > 0)
    {
        try_t_and_h(pixels, best);
    }
    return store_be(best.bits);
}

// --- Images ---

namespace {

/// Runs `fn(first_row, end_row)` over block rows, split over a few threads for large levels.
template <class Fn>
void for_block_rows(int rows, Fn fn)
{
    // hardware_concurrency may return 0 when the number is unknown, so at least 1 is assumed.
    const unsigned hw = std::max(1U, std::thread::hardware_concurrency());
    const int threads = rows >= 32 ? static_cast<int>(std::min(4U, hw)) : 1;
    if (threads <= 1)
    {
        fn(0, rows);
        return;
    }
    std::vector<std::thread> pool;
    // Rounded up so that no row is left over: 33 rows on 4 threads give 0..9, 9..18, 18..27 and
    // 27..33, with the end excluded.
    const int per = (rows + threads - 1) / threads;
    for (int t = 0; t < threads; ++t)
    {
        const int begin = t * per;
        const int end = std::min(rows, begin + per);
        if (begin < end)
        {
            // All threads share one fn by reference, so it must write only to memory belonging to
            // its own rows.
            pool.emplace_back([&fn, begin, end] { fn(begin, end); });
        }
    }
    // Joining before the return keeps fn, and what it refers to in the caller, alive while the
    // threads run.
    for (std::thread& th : pool)
    {
        th.join();
    }
}

// Writes the blocks row by row, 8 bytes each; out must have room for bw * bh of them.
void compress_level(const Image& level, uint8_t* out)
{
    const int w = level.width();
    const int h = level.height();
    // Rounded up, so a level 5 pixels wide takes 2 blocks and one of 1 pixel still takes 1.
    const int bw = (w + 3) / 4;
    const int bh = (h + 3) / 4;
    // Converted once before the threads start, so they just read it and can count on 4 bytes per
    // pixel.
    const Image rgba = level.converted(Image::Format::RGBA8);
    for_block_rows(bh, [&](int begin, int end) {
        Etc2::BlockPixels px{};
        for (int by = begin; by < end; ++by)
        {
            for (int bx = 0; bx < bw; ++bx)
            {
                // Pixels beyond the picture's edge repeat the edge; the decoder's extra pixels are unused.
                for (int y = 0; y < 4; ++y)
                {
                    for (int x = 0; x < 4; ++x)
                    {
                        // In a picture 5 pixels wide, the second block reads column 4 for all four
                        // of its columns.
                        const int sx = std::min(bx * 4 + x, w - 1);
                        const int sy = std::min(by * 4 + y, h - 1);
                        const uint8_t* p =
                            rgba.data().data() + (static_cast<size_t>(sy) * static_cast<size_t>(w) + sx) * 4;
                        std::copy(p, p + 4, px.data() + static_cast<size_t>(y * 4 + x) * 4);
                    }
                }
                const Etc2::Block block = Etc2::encode_rgb_block(px);
                // The position follows from by and bx alone, so threads write to separate ranges
                // and need no lock.
                std::copy(block.begin(), block.end(),
                          out + (static_cast<size_t>(by) * static_cast<size_t>(bw) + bx) * 8);
            }
        }
    });
}

}  // namespace

// Reports failure through the result's message. Compressed input is refused, since compress_level
// needs pixels it can convert to RGBA8.
ImageConvertResult compress_etc2_rgb(const Image& image)
{
    ImageConvertResult result;
    if (image.is_empty())
    {
        result.message = "ETC2: leeres Bild";
        return result;
    }
    if (image.is_compressed())
    {
        result.message = "ETC2: Bild ist schon komprimiert (" + Image::format_name(image.format()) + ")";
        return result;
    }
    const Image::Format target = Image::Format::ETC2_RGB8;
    // One buffer holds the whole mipmap chain; level_offset gives the place of each level in it.
    std::vector<uint8_t> data(Image::data_size(image.width(), image.height(), target, image.has_mipmaps()));
    for (int level = 0; level < image.level_count(); ++level)
    {
        compress_level(image.level(level),
                       data.data() + Image::level_offset(image.width(), image.height(), target, level));
    }
    result.image =
        Image::from_data(image.width(), image.height(), target, std::move(data), image.has_mipmaps());
    // An empty image from from_data is taken as the sign of failure.
    result.ok = !result.image.is_empty();
    if (!result.ok)
    {
        result.message = "ETC2: Bild unbrauchbar";
    }
    return result;
}

// Reverse of compress_etc2_rgb, which also handles blocks with alpha. The mipmap levels are kept,
// each decoded into its own place in the target.
ImageConvertResult decompress_image(const Image& image)
{
    ImageConvertResult result;
    if (image.is_empty() || !image.is_compressed())
    {
        result.message =
            image.is_empty() ? "Dekompression: leeres Bild" : "Dekompression: Bild ist nicht komprimiert";
        return result;
    }
    // The format with alpha becomes RGBA8; any other compressed format is decoded as plain colour
    // blocks to RGB8.
    const bool alpha = image.format() == Image::Format::ETC2_RGBA8;
    const Image::Format target = alpha ? Image::Format::RGBA8 : Image::Format::RGB8;
    const int n = Image::channels(target);
    const int block_bytes = Image::block_bytes(image.format());
    std::vector<uint8_t> data(Image::data_size(image.width(), image.height(), target, image.has_mipmaps()));
    for (int level = 0; level < image.level_count(); ++level)
    {
        const int w = Image::level_width(image.width(), level);
        const int h = Image::level_height(image.height(), level);
        const int bw = (w + 3) / 4;
        const int bh = (h + 3) / 4;
        const uint8_t* src =
            image.data().data() + Image::level_offset(image.width(), image.height(), image.format(), level);
        uint8_t* dst = data.data() + Image::level_offset(image.width(), image.height(), target, level);
        for_block_rows(bh, [&](int begin, int end) {
            Etc2::BlockPixels px{};
            for (int by = begin; by < end; ++by)
            {
                for (int bx = 0; bx < bw; ++bx)
                {
                    const uint8_t* block =
                        src + (static_cast<size_t>(by) * static_cast<size_t>(bw) + bx) * block_bytes;
                    if (alpha)
                    {
                        // In the 16 bytes of a block with alpha, the alpha part comes first and
                        // the colours second. Colours are decoded first all the same, because
                        // put() sets alpha to 255.
                        Etc2::decode_rgb_block(block + 8, px);
                        Etc2::decode_alpha_block(block, px);
                    }
                    else
                    {
                        Etc2::decode_rgb_block(block, px);
                    }
                    // Stops at the edge of the level, dropping the padding pixels. For a width of
                    // 5 the second block supplies one column, and without the test the rest would
                    // spill into the next row.
                    for (int y = 0; y < 4 && by * 4 + y < h; ++y)
                    {
                        for (int x = 0; x < 4 && bx * 4 + x < w; ++x)
                        {
                            const uint8_t* p = px.data() + static_cast<size_t>(y * 4 + x) * 4;
                            uint8_t* q = dst + (static_cast<size_t>(by * 4 + y) * static_cast<size_t>(w) +
                                                static_cast<size_t>(bx * 4 + x)) *
                                                   n;
                            // Copies n bytes, so for RGB8 the fourth byte of the decoded pixel is
                            // left behind.
                            std::copy(p, p + n, q);
                        }
                    }
                }
            }
        });
    }
    result.image =
        Image::from_data(image.width(), image.height(), target, std::move(data), image.has_mipmaps());
    result.ok = !result.image.is_empty();
    if (!result.ok)
    {
        result.message = "Dekompression: Bild unbrauchbar";
    }
    return result;
}

}  // namespace engine
