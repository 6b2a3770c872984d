// Tests for the Ogg Vorbis decoder on a tone encoded here with the reference encoder.
#include "engine/audio/audio_loader.h"

#include "tests/engine/audio/audio_test_util.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <vorbis/vorbisenc.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <numbers>
#include <vector>

namespace engine {
namespace {

/// `seconds` of a sine at `freq_hz`, encoded as Ogg Vorbis (quality 0.4).
std::vector<uint8_t> encode_tone(int channels, int rate, double freq_hz, double amplitude, double seconds,
                                 int serial = 1)
{
    // The encoder's structures build on each other: the info configures the analysis state, and
    // the block is tied to that state. They are set up in this order and cleared in reverse at the
    // end.
    vorbis_info vi;
    vorbis_info_init(&vi);
    EXPECT_EQ(vorbis_encode_init_vbr(&vi, channels, rate, 0.4f), 0);
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_dsp_state vd;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block vb;
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    // The serial number marks the logical stream. Links chained into one file need different
    // serials, which is why callers can choose it.
    ogg_stream_init(&os, serial);
    std::vector<uint8_t> out;
    auto write_page = [&](const ogg_page& page) {
        out.insert(out.end(), page.header, page.header + page.header_len);
        out.insert(out.end(), page.body, page.body + page.body_len);
    };
    ogg_packet header;
    ogg_packet comment;
    ogg_packet code;
    // A Vorbis stream starts with three header packets, identification, comment and codebooks, and
    // they have to be submitted in that order.
    vorbis_analysis_headerout(&vd, &vc, &header, &comment, &code);
    ogg_stream_packetin(&os, &header);
    ogg_stream_packetin(&os, &comment);
    ogg_stream_packetin(&os, &code);
    ogg_page page;
    // Flushing writes pages out even when they are not full, so the first audio packet begins on a
    // page of its own, as Ogg Vorbis requires.
    while (ogg_stream_flush(&os, &page) != 0)
    {
        write_page(page);
    }
    const auto total = static_cast<int>(seconds * rate);
    int done = 0;
    bool eos = false;
    while (!eos)
    {
        // The last chunk is shorter: 0.5 s at 44100 Hz is 22050 frames, which makes 21 chunks of
        // 1024 and one of 546. After that n is 0.
        const int n = std::min(1024, total - done);
        if (n > 0)
        {
            float** buffer = vorbis_analysis_buffer(&vd, n);
            for (int i = 0; i < n; ++i)
            {
                // The phase comes from the absolute frame done + i, so the sine runs on across
                // chunk borders without a jump.
                const auto v = static_cast<float>(
                    amplitude * std::sin(2.0 * std::numbers::pi * freq_hz * (done + i) / rate));
                for (int c = 0; c < channels; ++c)
                {
                    buffer[c][i] = v;
                }
            }
            vorbis_analysis_wrote(&vd, n);
            done += n;
        }
        else
        {
            // Submitting zero frames tells the encoder that the input is over, so it can emit what
            // it still holds and mark the last packet as the end.
            vorbis_analysis_wrote(&vd, 0);
        }
        while (vorbis_analysis_blockout(&vd, &vb) == 1)
        {
            // No packet is taken here, because the bitrate manager receives the block and hands
            // out the finished packets below.
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&vd, &packet) != 0)
            {
                ogg_stream_packetin(&os, &packet);
                // A page comes out only when enough data has gathered or the stream ends, so one
                // packet may produce no page at all.
                while (ogg_stream_pageout(&os, &page) != 0)
                {
                    write_page(page);
                    eos = ogg_page_eos(&page) != 0;
                }
            }
        }
        // Reached when the input is used up and no written page carried the end mark. The
        // remaining data is flushed and the loop is ended by hand, as nothing else would stop it.
        if (n <= 0 && !eos)
        {
            while (ogg_stream_flush(&os, &page) != 0)
            {
                write_page(page);
            }
            eos = true;
        }
    }
    // The pages pointed into memory owned by the library, but `out` holds copies of their bytes
    // and outlives the clearing.
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return out;
}

TEST(AudioOggTest, DecodesLengthRateChannelsAndLevel)
{
    struct Case
    {
        const char* name;
        int channels;
        int rate;
    };
    for (const Case& c : {Case{"Mono44k", 1, 44100}, Case{"Stereo48k", 2, 48000}})
    {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> bytes = encode_tone(c.channels, c.rate, 440.0, 0.5, 0.5);
        const AudioLoadResult r = decode_ogg_vorbis(bytes, "tone.ogg");
        ASSERT_TRUE(r.ok) << r.message;
        EXPECT_EQ(r.stream->mix_rate(), c.rate);
        EXPECT_EQ(r.stream->is_stereo(), c.channels == 2);
        EXPECT_NEAR(r.stream->get_length(), 0.5, 0.001);
        double sum = 0.0;
        const auto& s = r.stream->samples();
        for (int16_t v : s)
        {
            sum += (v / 32768.0) * (v / 32768.0);
        }
        // A sine of amplitude 0.5 has an RMS of about 0.354. Both stereo channels carry the same
        // tone, so averaging over the interleaved samples gives the same figure as mono. The
        // tolerance leaves room for the lossy coding.
        EXPECT_NEAR(std::sqrt(sum / static_cast<double>(s.size())), 0.5 / std::sqrt(2.0), 0.02);
    }
}

TEST(AudioOggTest, LoadsFromAFileByItsSignatureAndRefusesATruncatedOne)
{
    test::TempDir dir;
    const std::vector<uint8_t> bytes = encode_tone(1, 22050, 300.0, 0.3, 0.2);
    const std::string path = dir.path() + "/flyby_v1.ogg";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    const AudioLoadResult r = load_audio_file(path);
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_NEAR(r.stream->get_length(), 0.2, 0.001);

    // Sixty bytes reach barely past the first page, so the decoder finds the identification header
    // but not the other two.
    const std::vector<uint8_t> head(bytes.begin(), bytes.begin() + 60);
    EXPECT_FALSE(decode_ogg_vorbis(head, "cut.ogg").ok);
}

TEST(AudioOggTest, ChainedLinksWithOtherChannelCountsDecodeIntoTheFirstLinksLayout)
{
    struct Case
    {
        const char* name;
        int first_channels;
        int second_channels;
    };
    for (const Case& c : {Case{"StereoThenMono", 2, 1}, Case{"MonoThenStereo", 1, 2}})
    {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = encode_tone(c.first_channels, 44100, 440.0, 0.5, 0.3, 1);
        const std::vector<uint8_t> second = encode_tone(c.second_channels, 44100, 440.0, 0.5, 0.2, 2);
        bytes.insert(bytes.end(), second.begin(), second.end());
        const AudioLoadResult r = decode_ogg_vorbis(bytes, "chain.ogg");
        ASSERT_TRUE(r.ok) << r.message;
        // The first link fixes the layout: stereo then mono stays stereo, and mono then stereo
        // stays mono.
        EXPECT_EQ(r.stream->is_stereo(), c.first_channels == 2);
        // The links last 0.3 s and 0.2 s, so 0.5 s shows that the second one was decoded too and
        // not dropped.
        EXPECT_NEAR(r.stream->get_length(), 0.5, 0.002);
    }
    // Links at different rates would play at the wrong speed: refused.
    std::vector<uint8_t> bytes = encode_tone(1, 44100, 440.0, 0.5, 0.2, 1);
    const std::vector<uint8_t> second = encode_tone(1, 22050, 440.0, 0.5, 0.2, 2);
    bytes.insert(bytes.end(), second.begin(), second.end());
    const AudioLoadResult r = decode_ogg_vorbis(bytes, "rates.ogg");
    EXPECT_FALSE(r.ok);
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // prefix check.
    EXPECT_EQ(r.message.rfind("Audiodatei rates.ogg: ", 0), 0u) << r.message;
}

TEST(AudioOggTest, AStreamWithoutSamplesIsAnErrorNamingTheFile)
{
    // Zero seconds still yields the three headers, so the refusal comes from the missing samples
    // and not from an unreadable stream.
    const std::vector<uint8_t> bytes = encode_tone(1, 44100, 440.0, 0.5, 0.0);
    ASSERT_FALSE(bytes.empty());
    const AudioLoadResult r = decode_ogg_vorbis(bytes, "leer.ogg");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.stream, nullptr);
    EXPECT_EQ(r.message, "Audiodatei leer.ogg: keine Audiodaten");
}

}  // namespace
}  // namespace engine
