// Benchmarks of the ETC2 codec on a 1024² terrain layer: encoding and decoding speed, and the PSNR the
// encoder reaches (the terrain source images of the package when built, else a generated picture).
#include "engine/io/etc2.h"
#include "engine/io/file_access.h"
#include "engine/io/image.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <string>

namespace {

using namespace engine;

// Stands in for a terrain picture when no source loads. The fixed seed gives the same picture on
// every call, so runs of one build can be compared.
Image generated_layer()
{
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> grain(-14, 14);
    Image image(1024, 1024, Image::Format::RGB8);
    for (int y = 0; y < 1024; ++y)
    {
        for (int x = 0; x < 1024; ++x)
        {
            // The two wave terms add at most 0.25 each way, so s stays within 0 and 1.
            const double s =
                0.5 + 0.25 * std::sin(x * 0.031) * std::cos(y * 0.027) + 0.25 * std::sin((x + y) * 0.2);
            // Takes 9 of 97 remainders, so about 9 % of the pixels become bright pebbles: x = 1, y
            // = 0 gives 7 and is one, x = 2 gives 14 and is not.
            const bool pebble = ((x * 7 + y * 13) % 97) < 9;
            const int g = grain(rng);
            uint8_t* p = image.data().data() + (static_cast<size_t>(y) * 1024 + x) * 3;
            // One grain value serves all three channels, so it changes brightness more than hue.
            // Red without a pebble runs from 70 - 14 = 56 to 140 + 14 = 154.
            p[0] = static_cast<uint8_t>(std::clamp(static_cast<int>(pebble ? 160 : 70 + 70 * s) + g, 0, 255));
            p[1] = static_cast<uint8_t>(std::clamp(static_cast<int>(pebble ? 150 : 95 + 80 * s) + g, 0, 255));
            p[2] = static_cast<uint8_t>(std::clamp(static_cast<int>(pebble ? 140 : 40 + 45 * s) + g, 0, 255));
        }
    }
    return image;
}

/// Slot `slot`'s albedo source of the package, at 1024², or the generated layer.
Image layer(int slot, const char* kind, bool* real = nullptr)
{
    char name[64];
    // Slot 3 of kind "albedo" gives a name ending in albedo_03.png; both kinds in use fit the
    // buffer.
    std::snprintf(name, sizeof name, "/assets/textures/terrain/source/%s_%02d.png", kind, slot);
    ImageLoadResult loaded = load_image(std::string(VT_BENCH_PACKAGE_DIR) + name);
    if (real != nullptr)
    {
        *real = loaded.ok;
    }
    // Any load failure ends in the generated layer, so a caller that must tell the two apart has
    // to pass `real`.
    if (!loaded.ok)
    {
        return generated_layer();
    }
    Image image = loaded.image.converted(Image::Format::RGB8);
    if (image.width() != 1024 || image.height() != 1024)
    {
        image = image.resized(1024, 1024, Image::Interpolation::LANCZOS);
    }
    return image;
}

// Both pictures need the same size and format, since b is read at every index of a. If every byte
// is off by 5, the mean square error is 25 and the result 10 · log10(65025 / 25), about 34.2 dB.
// Identical pictures would divide by zero, so they get a fixed 99.
double psnr(const Image& a, const Image& b)
{
    double sum = 0.0;
    for (size_t i = 0; i < a.data().size(); ++i)
    {
        const double d = static_cast<double>(a.data()[i]) - b.data()[i];
        sum += d * d;
    }
    const double mse = sum / static_cast<double>(a.data().size());
    return mse == 0.0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

void BM_Etc2Encode1024(benchmark::State& state)
{
    bool real = false;
    const Image source = layer(static_cast<int>(state.range(0)), "albedo", &real);
    // Declared outside the loop so the last encoded picture is still there for the PSNR, which is
    // worked out untimed.
    Image packed;
    for (auto _ : state)
    {
        packed = compress_etc2_rgb(source).image;
        benchmark::DoNotOptimize(packed.data().data());
    }
    const Image back = decompress_image(packed).image;
    // 1024 × 1024 pixels are 1.048576 megapixels; 100 iterations in 2 s give about 52.4 MP/s.
    state.counters["MP_per_s"] =
        benchmark::Counter(1.048576 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["PSNR_dB"] = psnr(source, back);
    state.counters["real_source"] = real ? 1.0 : 0.0;
}

void BM_Etc2Decode1024(benchmark::State& state)
{
    const Image packed = compress_etc2_rgb(layer(0, "albedo")).image;
    for (auto _ : state)
    {
        Image back = decompress_image(packed).image;
        benchmark::DoNotOptimize(back.data().data());
    }
    state.counters["MP_per_s"] =
        benchmark::Counter(1.048576 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

/// The PSNR over all 40 sources of the package (one pass; skipped without them).
void BM_Etc2PsnrAllSources(benchmark::State& state)
{
    bool real = false;
    (void)layer(0, "albedo", &real);
    // Only slot 0's albedo is probed to decide whether to skip.
    if (!real)
    {
        state.SkipWithError("keine Terrain-Quellbilder im Paket");
        return;
    }
    double lowest = 99.0;
    double total = 0.0;
    std::string worst;
    for (auto _ : state)
    {
        // Reset in each pass, so that the mean below divides the sum of one pass by its 2 × 20
        // pictures.
        lowest = 99.0;
        total = 0.0;
        for (const char* kind : {"albedo", "normal"})
        {
            for (int i = 0; i < 20; ++i)
            {
                const Image source = layer(i, kind);
                const double p = psnr(source, decompress_image(compress_etc2_rgb(source).image).image);
                // This test has to come before the minimum is updated; afterwards p could no
                // longer be below it and the label would stay empty.
                if (p < lowest)
                {
                    worst = std::string(kind) + " " + std::to_string(i);
                }
                lowest = std::min(lowest, p);
                total += p;
            }
        }
    }
    state.counters["PSNR_min_dB"] = lowest;
    state.counters["PSNR_mean_dB"] = total / 40.0;
    state.SetLabel("lowest: " + worst);
}

// The encoder splits an image over threads: rates are per second of wall time.
BENCHMARK(BM_Etc2Encode1024)->Arg(0)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_Etc2Decode1024)->Unit(benchmark::kMillisecond)->UseRealTime();
// One pass is enough because the PSNR is the result here, not the time.
BENCHMARK(BM_Etc2PsnrAllSources)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
