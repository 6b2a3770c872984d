// RandomNumberGenerator: PCG-XSH-RR 64/32 with unbiased ranges; entropy from getrandom(2) or /dev/urandom.
#include "engine/core/rng.h"

#include "engine/core/log.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <numbers>
#include <utility>

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

namespace engine {
namespace {

// Produces repeatable pseudo-random numbers from a 64-bit state, and separately fetches random
// bytes from the kernel. Integers, fractions, ranges and normal values all draw on randi(), so the
// same seed, stream and sequence of calls give the same results, and an added call shifts all
// later ones. The two meet in randomize(), which seeds the generator with kernel bytes.
constexpr uint64_t PCG_MULTIPLIER = 6364136223846793005ULL;

bool fill_from_getrandom(uint8_t* out, size_t n)
{
    size_t done = 0;
    while (done < n)
    {
        // May deliver fewer bytes than asked for or be interrupted by a signal, so the loop goes
        // on from the bytes already written.
        const ssize_t got = getrandom(out + done, n - done, 0);
        if (got < 0)
        {
            if (errno == EINTR)
            {
                continue;
            }
            return false;
        }
        done += static_cast<size_t>(got);
    }
    return true;
}

bool fill_from_urandom(uint8_t* out, size_t n)
{
    const int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
    {
        return false;
    }
    size_t done = 0;
    bool ok = true;
    while (done < n)
    {
        const ssize_t got = ::read(fd, out + done, n - done);
        if (got < 0 && errno == EINTR)
        {
            continue;
        }
        // Zero bytes count as failure too; otherwise the loop would never end.
        if (got <= 0)
        {
            ok = false;
            break;
        }
        done += static_cast<size_t>(got);
    }
    ::close(fd);
    return ok;
}

}  // namespace

RandomNumberGenerator::RandomNumberGenerator()
{
    seed(DEFAULT_SEED);
}

RandomNumberGenerator::RandomNumberGenerator(uint64_t seed_value)
{
    seed(seed_value);
}

void RandomNumberGenerator::seed(uint64_t seed_value)
{
    seed_with_stream(seed_value, DEFAULT_STREAM);
}

void RandomNumberGenerator::seed_with_stream(uint64_t seed_value, uint64_t stream)
{
    // The reference initialisation: the increment must be odd, and the seed is mixed in between two steps
    // so that nearby seeds do not start with nearby outputs.
    _seed = seed_value;
    _state = 0;
    // The shift drops the stream's top bit and the low bit is forced to 1: stream 5 gives 11.
    // Streams that differ only in bit 63 yield the same sequence.
    _increment = (stream << 1u) | 1u;
    // From state 0 this step leaves just the increment in the state. The seed is then added, and
    // the second step multiplies the sum.
    randi();
    _state += seed_value;
    randi();
}

void RandomNumberGenerator::randomize()
{
    const std::vector<uint8_t> bytes = entropy_bytes(sizeof(uint64_t));
    uint64_t value = 0;
    // entropy_bytes() returns either all bytes or none, so the size tells whether it worked; the
    // clock steps in if not.
    if (bytes.size() == sizeof(uint64_t))
    {
        for (uint8_t b : bytes)
        {
            value = (value << 8u) | b;
        }
    }
    else
    {
        value = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    }
    seed(value);
}

uint32_t RandomNumberGenerator::randi()
{
    // The result is built from the state before the step, so the new state only shows in the next
    // call.
    const uint64_t old = _state;
    _state = old * PCG_MULTIPLIER + _increment;
    const auto xorshifted = static_cast<uint32_t>(((old >> 18u) ^ old) >> 27u);
    const auto rot = static_cast<uint32_t>(old >> 59u);
    // Rotates right by the top five bits of the old state, 0 to 31. The mask matters for 0: it
    // turns a shift by 32, which is undefined for 32 bits, into a shift by 0.
    return (xorshifted >> rot) | (xorshifted << ((32u - rot) & 31u));
}

double RandomNumberGenerator::randf()
{
    // 2^-32: every 32-bit value maps exactly to a double below 1.
    return static_cast<double>(randi()) * (1.0 / 4294967296.0);
}

uint64_t RandomNumberGenerator::_next64()
{
    // Drawn in its own statement because the operands of one expression have no fixed order, and
    // the high half must come first for repeatable results.
    const uint64_t high = randi();
    return (high << 32u) | randi();
}

// Returns a value in [0, bound). The bound must not be 0, since both paths would misread or divide
// by it; randi_range() handles that span itself.
uint64_t RandomNumberGenerator::_bounded(uint64_t bound)
{
    if (bound <= (uint64_t{1} << 32u))
    {
        // Values below the threshold belong to an incomplete copy of [0, bound) and would favour small
        // results.
        const auto bound32 = static_cast<uint32_t>(bound);  // 2^32 wraps to 0, giving threshold 0 below
        // This is 2^32 mod bound. For bound 10 it is 6: draws 0 to 5 are repeated, and the
        // remaining 4294967290 values divide evenly among ten results.
        const uint32_t threshold = bound32 == 0 ? 0 : static_cast<uint32_t>(-bound32) % bound32;
        while (true)
        {
            const uint32_t r = randi();
            if (r >= threshold)
            {
                return bound32 == 0 ? r : r % bound32;
            }
        }
    }
    // The same rule with 2^64 mod bound. Fewer than half of the draws are rejected, and each try
    // uses two randi() steps.
    const uint64_t threshold = (0 - bound) % bound;
    while (true)
    {
        const uint64_t r = _next64();
        if (r >= threshold)
        {
            return r % bound;
        }
    }
}

int64_t RandomNumberGenerator::randi_range(int64_t from, int64_t to)
{
    if (from > to)
    {
        std::swap(from, to);
    }
    // Unsigned arithmetic: the span of the full int64 range wraps to 0.
    const uint64_t span = static_cast<uint64_t>(to) - static_cast<uint64_t>(from) + 1u;
    // A span of 0 means all 2^64 values are wanted, so the raw draw serves as the offset.
    const uint64_t offset = span == 0 ? _next64() : _bounded(span);
    // Adding unsigned lets negative starts wrap correctly: from -3 to 3 the span is 7, and offset
    // 5 gives 2.
    return static_cast<int64_t>(static_cast<uint64_t>(from) + offset);
}

double RandomNumberGenerator::randf_range(double from, double to)
{
    // Works with swapped ends too, running downwards from `from`. From 10 to 20, a draw of 0.25
    // gives 12.5.
    return from + (to - from) * randf();
}

double RandomNumberGenerator::randfn(double mean, double deviation)
{
    const double u1 = 1.0 - randf();  // (0, 1]: log() stays finite
    const double u2 = randf();
    // Box-Muller transform: u1 sets the distance from the mean, u2 the angle. Only the cosine half
    // is used, so each call takes two draws and nothing is carried over a reseed.
    return mean + deviation * std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * std::numbers::pi * u2);
}

std::vector<uint8_t> entropy_bytes(size_t n)
{
    std::vector<uint8_t> out(n);
    if (n == 0)
    {
        return out;
    }
    // The second source starts again at the first byte, overwriting whatever a failed first
    // attempt had written.
    if (fill_from_getrandom(out.data(), n) || fill_from_urandom(out.data(), n))
    {
        return out;
    }
    log_error("entropy_bytes: Keine Zufallsquelle verfügbar");
    return {};
}

std::string random_id_hex(size_t n_bytes)
{
    static constexpr char HEX[] = "0123456789abcdef";
    const std::vector<uint8_t> bytes = entropy_bytes(n_bytes);
    // Zero bytes requested also give an empty text, so emptiness signals failure only for n_bytes
    // above 0.
    if (bytes.size() != n_bytes)
    {
        return {};
    }
    std::string out;
    out.reserve(n_bytes * 2);
    for (uint8_t b : bytes)
    {
        // High half first, so the byte 0x3f becomes "3f" and leading zeros are kept.
        out += HEX[b >> 4u];
        out += HEX[b & 0x0fu];
    }
    return out;
}

}  // namespace engine
