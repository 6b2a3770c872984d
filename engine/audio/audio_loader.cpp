// Audio file loading: a bounded RIFF reader and libvorbisfile over memory.
#include "engine/audio/audio_loader.h"

#include "engine/io/file_access.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace engine {
namespace {

AudioLoadResult fail(const std::string& label, const std::string& reason)
{
    return {false, "Audiodatei " + label + ": " + reason, nullptr};
}

// Builds the little-endian value byte by byte, so neither the host's byte order nor the alignment
// of `p` matters. The caller makes sure that four bytes are there.
uint32_t u32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

uint16_t u16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// Converts one little-endian sample. Wider integers keep their top 16 bits, and the rest is cut
// off without rounding or dither.
int16_t to_16(const uint8_t* p, int bits, bool is_float)
{
    if (is_float)
    {
        float f = 0.0f;
        std::memcpy(&f, p, 4);
        // NaN would pass through the clamp, and converting it to an integer is undefined, so it
        // becomes silence, as infinities do.
        if (!std::isfinite(f))
        {
            return 0;
        }
        return static_cast<int16_t>(std::clamp(f, -1.0f, 1.0f) * 32767.0f);
    }
    switch (bits)
    {
    case 8:
        // 8-bit WAV is unsigned with its midpoint at 128: 128 gives 0, 255 gives 32512 and 0 gives
        // -32768.
        return static_cast<int16_t>((static_cast<int>(p[0]) - 128) << 8);
    case 16:
        return static_cast<int16_t>(u16(p));
    case 24:
        return static_cast<int16_t>(u16(p + 1));
    default:
        return static_cast<int16_t>(u16(p + 2));
    }
}

struct MemoryReader
{
    std::span<const uint8_t> bytes;
    size_t pos = 0;
};

// Stands in for `fread` towards libvorbisfile: it hands out whole items only and returns 0 once
// the bytes are used up, which the library takes as the end of the stream.
size_t mem_read(void* out, size_t size, size_t count, void* source)
{
    auto* r = static_cast<MemoryReader*>(source);
    if (size == 0)
    {
        return 0;
    }
    const size_t n = std::min(count, (r->bytes.size() - r->pos) / size);
    std::memcpy(out, r->bytes.data() + r->pos, n * size);
    r->pos += n * size;
    return n;
}

}  // namespace

// Walks the chunks and remembers the format and the position of the samples, and judges them only
// after the walk, so the order of the two chunks does not matter.
AudioLoadResult decode_wav(std::span<const uint8_t> bytes, const std::string& label)
{
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
        std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
    {
        return fail(label, "kein RIFF-WAVE");
    }
    int channels = 0;
    int rate = 0;
    int bits = 0;
    bool is_float = false;
    const uint8_t* data = nullptr;
    size_t data_size = 0;
    for (size_t pos = 12; pos + 8 <= bytes.size();)
    {
        const uint8_t* chunk = bytes.data() + pos;
        // A declared size beyond the end is cut to the bytes that are left, so a truncated file
        // still yields the audio it has. The loop condition guarantees the 8 header bytes, so the
        // subtraction cannot wrap.
        const size_t size = std::min<size_t>(u32(chunk + 4), bytes.size() - pos - 8);
        if (std::memcmp(chunk, "fmt ", 4) == 0 && size >= 16)
        {
            const uint16_t format = u16(chunk + 8);
            channels = u16(chunk + 10);
            rate = static_cast<int>(u32(chunk + 12));
            bits = u16(chunk + 22);
            // 0xFFFE (extensible) carries the real format in its sub-format GUID's first two bytes.
            const uint16_t real = (format == 0xFFFE && size >= 26) ? u16(chunk + 32) : format;
            if (real != 1 && real != 3)
            {
                return fail(label, "nur PCM- und Gleitkomma-WAV werden gelesen");
            }
            is_float = real == 3;
        }
        else if (std::memcmp(chunk, "data", 4) == 0)
        {
            data = chunk + 8;
            data_size = size;
        }
        // Chunks are padded to an even length and the pad byte is not part of the size: a chunk of
        // 5 bytes advances by 8 + 5 + 1 = 14.
        pos += 8 + size + (size & 1);
    }
    const bool bits_ok = is_float ? bits == 32 : (bits == 8 || bits == 16 || bits == 24 || bits == 32);
    // A file without a format chunk is refused here too, because its channel count is still 0.
    // Passing these checks also makes `frame_bytes` below at least 1, so the division cannot fail.
    if (channels < 1 || channels > 2 || rate < 1000 || rate > 384000 || !bits_ok)
    {
        return fail(label, "Format nicht unterstützt");
    }
    if (data == nullptr)
    {
        return fail(label, "kein Datenblock");
    }
    const size_t frame_bytes = static_cast<size_t>(bits / 8 * channels);
    // Rounds down to whole frames: 10 bytes of 16-bit stereo are 2 frames, and the last 2 bytes
    // are dropped.
    const size_t frames = data_size / frame_bytes;
    if (frames == 0)
    {
        return fail(label, "keine Audiodaten");
    }
    if (static_cast<double>(frames) > MAX_DECODED_AUDIO_S * rate)
    {
        return fail(label, "zu lang");
    }
    std::vector<int16_t> samples(frames * static_cast<size_t>(channels));
    for (size_t i = 0; i < samples.size(); ++i)
    {
        samples[i] = to_16(data + i * static_cast<size_t>(bits / 8), bits, is_float);
    }
    auto stream = std::make_shared<AudioStreamPCM>();
    stream->set_mix_rate(rate);
    stream->set_stereo(channels == 2);
    stream->set_samples(std::move(samples));
    return {true, {}, std::move(stream)};
}

AudioLoadResult decode_ogg_vorbis(std::span<const uint8_t> bytes, const std::string& label)
{
    // The library keeps a pointer to this reader, so it has to outlive `vf`.
    MemoryReader reader{bytes, 0};
    OggVorbis_File vf;
    // Read as a plain stream, link after link (opened for seeking, a chained file was read from its second
    // link on).
    const ov_callbacks callbacks{mem_read, nullptr, nullptr, nullptr};
    if (ov_open_callbacks(&reader, &vf, nullptr, 0, callbacks) != 0)
    {
        return fail(label, "kein Ogg-Vorbis-Strom");
    }
    const vorbis_info* info = ov_info(&vf, -1);
    if (info == nullptr || info->channels < 1 || info->rate < 1000 || info->rate > 384000)
    {
        ov_clear(&vf);
        return fail(label, "Format nicht unterstützt");
    }
    // A stream read holds one info record that each further link overwrites: the first link's layout is
    // copied here.
    const int channels = std::min(info->channels, 2);
    const auto rate = static_cast<int>(info->rate);
    const auto max_frames = static_cast<size_t>(MAX_DECODED_AUDIO_S * rate);
    std::vector<int16_t> samples;
    bool too_long = false;
    bool broken = false;
    bool rate_changed = false;
    int holes = 0;
    for (;;)
    {
        float** pcm = nullptr;
        int section = 0;
        // Delivers up to 4096 frames as one float array per channel. The arrays belong to the
        // library and hold only until the next read, so they are copied out at once.
        const long got = ov_read_float(&vf, &pcm, 4096, &section);
        if (got == 0)
        {
            break;
        }
        if (got < 0)
        {
            // A gap in the data: skip it, as players do; anything worse ends the decode.
            if (got == OV_HOLE && ++holes < 1000)
            {
                continue;
            }
            // Ends the decode but keeps what was read so far; the file fails as damaged only if
            // that is nothing.
            broken = true;
            break;
        }
        // Checked before the block is appended, so memory stays bounded even though the stream
        // does not tell its length in advance. At 48000 Hz the limit is 28.8 million frames.
        if (samples.size() / static_cast<size_t>(channels) + static_cast<size_t>(got) > max_frames)
        {
            too_long = true;
            break;
        }
        // A chained stream may change its layout from link to link: each link is read with its own channel
        // count into the first link's layout (mono doubled, further channels dropped).
        const vorbis_info* link = ov_info(&vf, section);
        if (link == nullptr || link->channels < 1)
        {
            broken = true;
            break;
        }
        // The result carries a single mix rate, so a link at another rate would play at the wrong
        // speed and pitch.
        if (link->rate != rate)
        {
            rate_changed = true;
            break;
        }
        const int link_channels = link->channels;
        for (long i = 0; i < got; ++i)
        {
            for (int c = 0; c < channels; ++c)
            {
                // With a mono link in a stereo result, c = 1 is held to channel 0, which doubles
                // the sound onto both sides.
                const float f = pcm[std::min(c, link_channels - 1)][i];
                samples.push_back(
                    static_cast<int16_t>(std::isfinite(f) ? std::clamp(f, -1.0f, 1.0f) * 32767.0f : 0.0f));
            }
        }
    }
    // Every way out of the loop passes here, so the decoder is released once, before any of the
    // results below return.
    ov_clear(&vf);
    if (too_long)
    {
        return fail(label, "zu lang");
    }
    if (rate_changed)
    {
        return fail(label, "verkettete Ströme mit verschiedenen Abtastraten werden nicht gelesen");
    }
    if (broken && samples.empty())
    {
        return fail(label, "Daten beschädigt");
    }
    if (samples.empty())
    {
        return fail(label, "keine Audiodaten");
    }
    auto stream = std::make_shared<AudioStreamPCM>();
    stream->set_mix_rate(rate);
    stream->set_stereo(channels == 2);
    stream->set_samples(std::move(samples));
    return {true, {}, std::move(stream)};
}

AudioLoadResult load_audio_file(const std::string& path)
{
    const ReadResult file = read_file(path);
    if (!file.ok)
    {
        return {false, file.message, nullptr};
    }
    // Only a view into `file.data`; the decoders copy the samples out, so the stream does not
    // depend on the file's bytes afterwards.
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(file.data.data()),
                                         file.data.size());
    if (bytes.size() >= 4 && std::memcmp(bytes.data(), "OggS", 4) == 0)
    {
        return decode_ogg_vorbis(bytes, path);
    }
    // Anything without the Ogg signature goes here, so an unknown file type is reported as not
    // being RIFF WAVE.
    return decode_wav(bytes, path);
}

}  // namespace engine
