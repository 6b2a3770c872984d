// Sound recipes: a gunshot is a sharp noise crack over a decaying low thump with a noisy tail; an action is
// a few metallic clicks; an impact a short filtered burst; an explosion a long rumbling noise; a fly-by a
// band of noise swelling and falling with a falling pitch. Every random draw comes from a generator seeded
// by the file name.
#include "tools/gen_world_library/sound_gen.h"

#include "engine/io/file_access.h"
#include "engine/io/json.h"
#include "tools/gen_world_library/gen_noise.h"

#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <set>

namespace tools {

namespace {

// Builds sounds from noise, sine tones and decaying exponentials and encodes them in memory.
// add_sounds gathers the paths, kind_of picks a recipe from folder and file name, and the queued
// jobs run synth_sound followed by encode_ogg or encode_wav. The name is hashed into the seed of
// the random generator and into the Ogg serial number, so it alone makes two sounds of one kind
// differ. The jobs share no state, so they can run on any thread in any order.
uint64_t name_seed(const std::string& name)
{
    uint64_t h = 1469598103934665603ULL;
    for (const char c : name)
    {
        // Whether char is signed depends on the platform; the cast makes bytes above 127 hash the
        // same everywhere.
        h = (h ^ static_cast<uint8_t>(c)) * 1099511628211ULL;
    }
    return noise::mix64(h);
}

/// One-pole low-pass state.
struct LowPass
{
    // Share of the gap to the input that each step closes: 1 passes the input through, values near
    // 0 follow it slowly.
    float a;
    float y = 0.0F;
    float step(float x)
    {
        y += a * (x - y);
        return y;
    }
};

float coefficient(float cutoff_hz)
{
    // Turns a cut-off into the per-sample share for LowPass. 300 Hz gives about 0.042 (heavy
    // smoothing), 5500 Hz about 0.54.
    return 1.0F - std::exp(-2.0F * std::numbers::pi_v<float> * cutoff_hz / SOUND_RATE);
}

}  // namespace

std::vector<float> synth_sound(SoundKind kind, const std::string& name)
{
    // The draw order is part of the result: first vary, then one value per sample. An extra draw
    // in between would change all the sounds.
    noise::Rng rng(name_seed(name));
    const float vary = rng.uniform();  // 0..1: each file of a family sounds a little different
    float seconds = 0.6F;
    switch (kind)
    {
    case SoundKind::GUNSHOT: seconds = 0.55F + 0.5F * vary; break;
    case SoundKind::MG_SHOT: seconds = 0.22F + 0.06F * vary; break;
    case SoundKind::ACTION: seconds = 0.25F + 0.35F * vary; break;
    case SoundKind::IMPACT: seconds = 0.18F + 0.2F * vary; break;
    case SoundKind::EXPLOSION: seconds = 1.6F + 0.8F * vary; break;
    case SoundKind::FLYBY: seconds = 0.5F + 0.3F * vary; break;
    }
    const int n = static_cast<int>(seconds * SOUND_RATE);
    std::vector<float> out(static_cast<size_t>(n));
    constexpr float TWO_PI = 2.0F * std::numbers::pi_v<float>;
    // The filters carry state from sample to sample, so a recipe steps each one it uses exactly
    // once per sample. vary moves the cut-offs: body 300 to 1200 Hz, bright 2500 to 5500 Hz,
    // rumble 120 to 200 Hz.
    LowPass body{coefficient(300.0F + 900.0F * vary)};
    LowPass bright{coefficient(2500.0F + 3000.0F * vary)};
    LowPass rumble{coefficient(120.0F + 80.0F * vary)};
    float phase = 0.0F;
    // Clicks of an action: up to three, at fixed fractions of the length.
    const int clicks = 1 + static_cast<int>(vary * 2.99F);
    for (int i = 0; i < n; ++i)
    {
        const float t = static_cast<float>(i) / SOUND_RATE;
        const float w = rng.signed_unit();
        float v = 0.0F;
        switch (kind)
        {
        case SoundKind::GUNSHOT:
        case SoundKind::MG_SHOT:
        {
            // The factor in each exponent sets how fast a layer dies: the crack falls to about 37
            // % in 17 ms, the thump in 56 ms, the tail in 167 ms, or 63 ms for MG_SHOT.
            const float crack = std::exp(-t * 60.0F) * bright.step(w);
            const float thump = std::exp(-t * 18.0F) * std::sin(TWO_PI * (60.0F + 40.0F * vary) * t);
            const float tail = std::exp(-t * (kind == SoundKind::MG_SHOT ? 16.0F : 6.0F)) * body.step(w);
            v = 1.2F * crack + 0.7F * thump + 0.6F * tail;
            break;
        }
        case SoundKind::ACTION:
        {
            for (int c = 0; c < clicks; ++c)
            {
                // Start of click c. With three clicks they begin at 5 %, about 32 % and about 58 %
                // of the length, which leaves the last one room to ring out.
                const float at = seconds * (0.05F + 0.8F * static_cast<float>(c) / static_cast<float>(clicks));
                if (t >= at)
                {
                    const float d = t - at;
                    // Time runs from the click's own start, so each one begins at full envelope.
                    // The tone rises with c: 2200, 3100, 4000 Hz. Clicks add up where they
                    // overlap.
                    v += std::exp(-d * 180.0F) * (0.6F * w + 0.5F * std::sin(TWO_PI * (2200.0F + 900.0F * c) * d));
                }
            }
            // Stepped outside the click loop, so the filter advances once per sample however many
            // clicks there are.
            v += 0.05F * std::exp(-t * 8.0F) * body.step(w);
            break;
        }
        case SoundKind::IMPACT:
            v = std::exp(-t * 35.0F) * (bright.step(w) + 0.4F * std::sin(TWO_PI * (400.0F + 500.0F * vary) * t));
            break;
        case SoundKind::EXPLOSION:
        {
            // Ramps up over the first 10 ms so that the sound starts from silence instead of a
            // jump.
            const float attack = std::min(1.0F, t / 0.01F);
            // The low cut-off of rumble removes most of the noise's strength, hence the large gain
            // on that layer.
            v = attack * (1.6F * std::exp(-t * 2.2F) * rumble.step(w) * 4.0F + 0.5F * std::exp(-t * 12.0F) * body.step(w));
            break;
        }
        case SoundKind::FLYBY:
        {
            const float x = t / seconds;
            const float swell = std::sin(std::numbers::pi_v<float> * x);
            // The pitch slides from 900 towards 400 Hz, so the phase is summed step by step.
            // Multiplying the current frequency by t instead would bend the pitch much further,
            // down through zero near the end.
            phase += TWO_PI * (900.0F - 500.0F * x) / SOUND_RATE;
            v = swell * swell * (0.7F * bright.step(w) + 0.2F * std::sin(phase));
            break;
        }
        }
        // Fades the last 10 ms (441 samples) almost to zero, because a recipe cut off at full
        // level would end in an audible click.
        const float fade = std::min(1.0F, static_cast<float>(n - i) / (0.01F * SOUND_RATE));
        out[static_cast<size_t>(i)] = v * fade;
    }
    float peak = 0.0F;
    for (const float s : out)
    {
        peak = std::max(peak, std::abs(s));
    }
    // A silent buffer stays as it is; scaling it would divide by zero.
    if (peak > 0.0F)
    {
        for (float& s : out)
        {
            // Brings every sound to the same peak, whatever its recipe summed up to. 0.89 is about
            // 1 dB below full scale, which leaves room for small overshoots from lossy coding.
            s *= 0.89F / peak;
        }
    }
    return out;
}

std::string encode_ogg(const std::vector<float>& samples, const std::string& name)
{
    std::string bytes;
    vorbis_info vi;
    vorbis_info_init(&vi);
    // One channel, variable bit rate at quality 0.3. On failure the empty result is turned into an
    // error by the job in add_sounds.
    if (vorbis_encode_init_vbr(&vi, 1, SOUND_RATE, 0.3F) != 0)
    {
        vorbis_info_clear(&vi);
        return {};
    }
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_dsp_state vd;
    vorbis_block vb;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    // The mask keeps the serial within 31 bits, so it is never negative as an int.
    ogg_stream_init(&os, static_cast<int>(name_seed(name) & 0x7FFFFFFFU));
    ogg_packet header, comment, code;
    vorbis_analysis_headerout(&vd, &vc, &header, &comment, &code);
    ogg_stream_packetin(&os, &header);
    ogg_stream_packetin(&os, &comment);
    ogg_stream_packetin(&os, &code);
    ogg_page page;
    auto take = [&](const ogg_page& p) {
        // A page only points into memory owned by the stream, which later calls reuse, so it is
        // copied at once.
        bytes.append(reinterpret_cast<const char*>(p.header), static_cast<size_t>(p.header_len));
        bytes.append(reinterpret_cast<const char*>(p.body), static_cast<size_t>(p.body_len));
    };
    // Flushing forces the three header packets out now, since Vorbis requires the audio to start
    // on a fresh page.
    while (ogg_stream_flush(&os, &page) != 0)
    {
        take(page);
    }
    const size_t chunk = 4096;
    size_t at = 0;
    bool end = false;
    while (!end)
    {
        // The pass after the last sample has count 0 and tells the encoder that the stream ends.
        // 35280 samples take eight full chunks, one of 2512 and then that pass; empty input goes
        // straight to it.
        const size_t count = std::min(chunk, samples.size() - at);
        if (count == 0)
        {
            vorbis_analysis_wrote(&vd, 0);
        }
        else
        {
            float** buffer = vorbis_analysis_buffer(&vd, static_cast<int>(count));
            std::memcpy(buffer[0], samples.data() + at, count * sizeof(float));
            vorbis_analysis_wrote(&vd, static_cast<int>(count));
            at += count;
        }
        // The encoder gathers samples until a block is full, so a pass may yield no block or
        // several.
        while (vorbis_analysis_blockout(&vd, &vb) == 1)
        {
            // No packet is taken here, because the bitrate stage below hands them out.
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&vd, &packet) != 0)
            {
                ogg_stream_packetin(&os, &packet);
                while (ogg_stream_pageout(&os, &page) != 0)
                {
                    take(page);
                    if (ogg_page_eos(&page) != 0)
                    {
                        end = true;
                    }
                }
            }
        }
        // Ends the loop even if no end-of-stream page has come out yet; the flush below fetches
        // what is left.
        if (count == 0)
        {
            end = true;
        }
    }
    while (ogg_stream_flush(&os, &page) != 0)
    {
        take(page);
    }
    // Cleared in reverse order of setup; the encoder state refers to vi, so vi goes last.
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return bytes;
}

std::string encode_wav(const std::vector<float>& samples)
{
    std::string b;
    // WAV stores numbers with the low byte first; shifting gives that order on any machine.
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
        {
            b.push_back(static_cast<char>((v >> (8U * i)) & 0xFFU));
        }
    };
    auto u16 = [&](uint32_t v) {
        b.push_back(static_cast<char>(v & 0xFFU));
        b.push_back(static_cast<char>((v >> 8U) & 0xFFU));
    };
    // Two bytes per sample: 35280 samples give 70560 data bytes and a RIFF size of 70596. The RIFF
    // size leaves out its own 8 leading bytes, so it adds 36 of the 44 header bytes.
    const auto data = static_cast<uint32_t>(samples.size() * 2);
    b += "RIFF";
    u32(36 + data);
    b += "WAVEfmt ";
    u32(16);
    u16(1);
    u16(1);
    u32(SOUND_RATE);
    // Bytes per second: rate times 2 bytes for the single channel.
    u32(SOUND_RATE * 2);
    u16(2);
    u16(16);
    b += "data";
    u32(data);
    for (const float s : samples)
    {
        // Clamping first keeps the rounded value within int16_t. The step through uint16_t keeps
        // the bit pattern of negative samples: -1.0 becomes -32767, stored as 0x8001.
        u16(static_cast<uint32_t>(static_cast<uint16_t>(static_cast<int16_t>(std::lround(std::clamp(s, -1.0F, 1.0F) * 32767.0F)))));
    }
    return b;
}

namespace {

SoundKind kind_of(const std::string& path)
{
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole string is the file
    // name.
    const std::string file = path.substr(path.rfind('/') + 1);
    if (path.find("/gunshots/") != std::string::npos)
    {
        return file.rfind("machine_gun", 0) == 0 ? SoundKind::MG_SHOT : SoundKind::GUNSHOT;
    }
    // Tested before the explosions folder, so the metal_impact files listed there get the impact
    // recipe too.
    if (path.find("/impacts/") != std::string::npos || file.rfind("metal_impact", 0) == 0)
    {
        return SoundKind::IMPACT;
    }
    if (path.find("/explosions/") != std::string::npos)
    {
        return file.rfind("lever_pull", 0) == 0 ? SoundKind::ACTION : SoundKind::EXPLOSION;
    }
    if (path.find("/flyby/") != std::string::npos)
    {
        return SoundKind::FLYBY;
    }
    // Also the fallback for a definition's sound that lies in none of the folders above.
    return SoundKind::ACTION;
}

std::vector<std::string> numbered(const std::string& stem, int from, int to)
{
    std::vector<std::string> v;
    for (int i = from; i <= to; ++i)
    {
        // Both ends count and no zeros are padded: "pistol_shot_0" with 7 to 9 gives
        // pistol_shot_07 to pistol_shot_09, so the zero belongs in the stem.
        v.push_back(stem + std::to_string(i));
    }
    return v;
}

}  // namespace

void add_sounds(PackageWriter& writer, const std::string& weapons_dir, std::vector<std::string>& errors)
{
    // A set, because several definitions may name the same sound and the writer reports a path
    // added twice as an error. Its sorted order also makes the job order independent of the
    // directory listing.
    std::set<std::string> paths;
    const engine::ListResult list = engine::list_dir(weapons_dir + "/defs");
    for (const engine::DirEntry& e : list.entries)
    {
        const engine::ReadResult r = engine::read_file(weapons_dir + "/defs/" + e.name);
        const engine::JsonParseResult j = r.ok ? engine::parse_json(r.data) : engine::JsonParseResult{};
        const std::string sound = j.value.as_dictionary().get("sound_path").as_string();
        if (!sound.empty())
        {
            // The path is later appended to the package folder, so a ".." could lead out of it.
            if (sound.rfind("assets/audio/", 0) != 0 || sound.find("..") != std::string::npos)
            {
                errors.push_back("Schussgeräusch außerhalb von assets/audio: " + sound);
                continue;
            }
            paths.insert(sound);
        }
    }
    const std::string dir = "assets/audio/weapons/";
    auto add_all = [&](const std::string& folder, const std::vector<std::string>& names) {
        for (const std::string& n : names)
        {
            paths.insert(dir + folder + "/" + n + ".ogg");
        }
    };
    // Gunshots beyond the definitions' own, so every family has spares.
    add_all("gunshots", numbered("assault_rifle_", 11, 14));
    add_all("gunshots", numbered("pistol_shot_0", 7, 9));
    add_all("gunshots", numbered("shotgun_0", 7, 8));
    add_all("actions", {"bolt_pull_v1", "bolt_pull_v2", "bolt_pull_v3", "empty_magazine_click_v1",
                        "empty_magazine_click_v2", "magazine_insert_v1", "magazine_insert_v2", "magazine_insert_v3",
                        "magazine_insert_v4", "magazine_remove_v1", "magazine_remove_v2", "magazine_remove_v3",
                        "shotgun_reload_v1", "shotgun_reload_v2", "weapon_draw_v1", "weapon_draw_v2",
                        "weapon_holster_v1", "weapon_holster_v2", "knife_swing_v1", "knife_swing_v2", "knife_swing_v3",
                        "slide_release_v1", "slide_release_v2", "safety_switch_v1", "pump_action_v1",
                        "pump_action_v2", "dry_fire_v1"});
    add_all("impacts", {"armor_impact_v1", "armor_impact_v2", "armor_impact_v3", "armor_impact_v4",
                        "concrete_impact_v1", "concrete_impact_v2", "concrete_impact_v3", "metal_impact_v1",
                        "metal_impact_v2", "metal_impact_v3", "wood_impact_v1", "wood_impact_v2", "wood_impact_v3",
                        "dirt_impact_v1", "dirt_impact_v2", "dirt_impact_v3"});
    add_all("explosions", {"hand_grenade_explosion_v1", "hand_grenade_explosion_v2", "hand_grenade_explosion_v3",
                           "rocket_explosion", "flashbang_explosion", "smoke_grenade_activation_v1",
                           "smoke_grenade_activation_v2", "lever_pull_v1", "mine_explosion_v1", "metal_impact_v1",
                           "metal_impact_v2"});
    add_all("flyby", numbered("flyby_v", 1, 4));
    for (const std::string& path : paths)
    {
        // The folder is not part of the name, so metal_impact_v1.ogg comes out identical under
        // impacts and explosions. The extension does count towards the seed.
        const std::string name = path.substr(path.rfind('/') + 1);
        const SoundKind kind = kind_of(path);
        // Captured by value, because the job runs after this function has returned.
        writer.add(path, [kind, name]() {
            std::string ogg = encode_ogg(synth_sound(kind, name), name);
            // Catches the empty string of a failed encoder setup; a real Ogg file starts with the
            // page mark OggS.
            if (ogg.size() < 64 || ogg.compare(0, 4, "OggS") != 0)
            {
                return GeneratedFile{{}, "Vorbis-Kodierung fehlgeschlagen"};
            }
            return GeneratedFile{std::move(ogg), {}};
        });
    }
    const std::pair<const char*, SoundKind> hub[] = {
        {"assets/hub/audio/shot.wav", SoundKind::GUNSHOT},
        {"assets/hub/audio/hit.wav", SoundKind::IMPACT},
        {"assets/hub/audio/hit_head.wav", SoundKind::IMPACT},
    };
    for (const auto& [path, kind] : hub)
    {
        // Here the whole path is the seed, so hit.wav and hit_head.wav share a recipe but sound
        // different.
        const std::string name = path;
        const SoundKind k = kind;
        writer.add(path, [k, name]() { return GeneratedFile{encode_wav(synth_sound(k, name)), {}}; });
    }
}

}  // namespace tools
