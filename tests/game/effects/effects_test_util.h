// Shared set-up of the combat effect tests: a tree with CombatNet and an own peer id, and a small package of
// generated sounds for the effects that need one.
#pragma once

#include "engine/io/file_access.h"
#include "engine/net/multiplayer_root.h"
#include "engine/net/net_peer.h"
#include "engine/scene/resource_cache.h"
#include "game/catalog/game_package.h"
#include "game/catalog/weapon_registry.h"
#include "game/effects/grenade_fx.h"
#include "game/effects/grenade_models.h"
#include "game/effects/shot_fx_explosion.h"
#include "game/effects/smoke_cloud.h"
#include "game/net/combat_net.h"
#include "tests/support/package_dir.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tree_harness.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

namespace game::test {

/// A mono 16-bit WAV of `seconds` of a quiet tone (the loader decodes by content, so it may carry an .ogg
/// name).
inline std::string wav_bytes(double seconds, int rate = 22050)
{
    const auto frames = static_cast<uint32_t>(seconds * rate);
    std::string out;
    const auto u32 = [&out](uint32_t v) {
        for (int i = 0; i < 4; ++i)
        {
            out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
        }
    };
    const auto u16 = [&out](uint16_t v) {
        out.push_back(static_cast<char>(v & 0xFF));
        out.push_back(static_cast<char>(v >> 8));
    };
    out += "RIFF";
    u32(36 + frames * 2);
    out += "WAVEfmt ";
    u32(16);
    u16(1);
    u16(1);
    u32(static_cast<uint32_t>(rate));
    u32(static_cast<uint32_t>(rate) * 2);
    u16(2);
    u16(16);
    out += "data";
    u32(frames * 2);
    for (uint32_t i = 0; i < frames; ++i)
    {
        u16(static_cast<uint16_t>(static_cast<int16_t>((i % 50) < 25 ? 800 : -800)));
    }
    return out;
}

/// Forgets every class-wide cache of the effects.
inline void reset_effect_caches()
{
    ShotFXExplosion::reset_shared();
    GrenadeFX::reset_shared();
    GrenadeModels::reset();
    SmokeCloud::reset_shared();
    WeaponRegistry::reset();
}

/// A tree with "CombatNet" under the root and the offline peer on the default link (own peer id 1), reading
/// the build's package.
class EffectsTreeTest : public ::testing::Test
{
protected:
    static constexpr int64_t OWN_ID = engine::SERVER_PEER_ID;

    void SetUp() override
    {
        set_game_package_dir(engine::test::test_package_dir());
        reset_effect_caches();
        harness.tree().extension<engine::ResourceCache>().set_package_dir(engine::test::test_package_dir());
        harness.tree().extension<engine::TreeMultiplayer>().default_root().set_peer(
            std::make_shared<engine::OfflinePeer>());
        net = harness.root()->create_child<CombatNet>(CombatNet::NODE_NAME);
    }
    void TearDown() override
    {
        set_game_package_dir(engine::test::test_package_dir());
        reset_effect_caches();
    }

    engine::test::TreeHarness harness;
    CombatNet* net = nullptr;
};

/// A package folder of its own with generated sounds under the explosion folder, made the game package
/// while it lives.
class SoundPackage
{
public:
    explicit SoundPackage(std::initializer_list<std::string_view> sounds, double seconds = 0.5)
    {
        const std::string folder = dir.path() + "/assets/audio/weapons/explosions";
        (void)engine::make_dirs(folder);
        for (std::string_view name : sounds)
        {
            (void)engine::write_file_atomic(folder + "/" + std::string(name) + ".ogg", wav_bytes(seconds));
        }
        set_game_package_dir(dir.path());
        reset_effect_caches();
    }
    ~SoundPackage()
    {
        set_game_package_dir(engine::test::test_package_dir());
        reset_effect_caches();
    }
    SoundPackage(const SoundPackage&) = delete;
    SoundPackage& operator=(const SoundPackage&) = delete;

    engine::test::TempDir dir;
};

}  // namespace game::test
