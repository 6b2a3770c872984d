// RandomNumberGenerator (seeded PCG32) and system entropy for seeds and device ids.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace engine {

/// A deterministic PCG32 generator (PCG-XSH-RR: 64-bit LCG state, 32-bit output).
/// The same seed gives the same sequence on every run and machine. Not for cryptographic use.
class RandomNumberGenerator
{
public:
    /// Seeded with DEFAULT_SEED, so an unseeded generator is still reproducible.
    RandomNumberGenerator();
    explicit RandomNumberGenerator(uint64_t seed);

    static constexpr uint64_t DEFAULT_SEED = 0x853c49e6748fea9bULL;
    /// The stream selector seed() uses; streams with different selectors give unrelated sequences.
    static constexpr uint64_t DEFAULT_STREAM = 0xda3e39cb94b95bdbULL;

    /// Restarts the sequence from `seed` on the default stream.
    void seed(uint64_t seed);
    /// Restarts the sequence from `seed` on stream `stream` (the reference generator's initstate/initseq).
    void seed_with_stream(uint64_t seed, uint64_t stream);
    /// Seeds from system entropy.
    void randomize();
    [[nodiscard]] uint64_t get_seed() const { return _seed; }

    /// The position in the sequence; set_state() with a saved value replays from there (same stream).
    [[nodiscard]] uint64_t get_state() const { return _state; }
    void set_state(uint64_t state) { _state = state; }

    /// Next 32 uniformly distributed bits.
    uint32_t randi();
    /// Uniform in [0, 1), 32 bits of resolution.
    double randf();
    /// Uniform integer in [from, to], both ends included, without modulo bias. The bounds may be given in
    /// either order.
    int64_t randi_range(int64_t from, int64_t to);
    /// Uniform real in [from, to) (or (to, from] when to < from).
    double randf_range(double from, double to);
    /// Normally distributed real (Box-Muller) with the given mean and standard deviation.
    double randfn(double mean = 0.0, double deviation = 1.0);

private:
    uint64_t _next64();
    /// Uniform in [0, bound) for bound > 0 by rejection of the incomplete top range.
    uint64_t _bounded(uint64_t bound);

    uint64_t _seed = 0;
    uint64_t _state = 0;
    uint64_t _increment = 0;
};

/// `n` bytes from the system's entropy source (getrandom(2), else /dev/urandom).
/// Empty, with an error in the log, when neither is available.
std::vector<uint8_t> entropy_bytes(size_t n);

/// `n_bytes` of entropy as lower-case hex (2 * n_bytes characters), e.g. for device ids.
/// Empty when entropy_bytes() fails.
std::string random_id_hex(size_t n_bytes);

}  // namespace engine
