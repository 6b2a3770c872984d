// The match server's per-weapon ammunition profiles (its "ammo" blocks), as a test fixture: the server
// keeps them outside this repository; the client's reload specifications must agree with them in model,
// magazine size and feed cover.
#pragma once

#include "engine/core/variant.h"

#include <array>
#include <cstdint>
#include <string_view>

namespace engine::test {

struct ServerAmmoProfile
{
    std::string_view id;
    std::string_view model;
    int64_t mag_size;
    bool cover;
    int64_t reserve;  ///< spare magazines, or spare cartridges for "pump" and "breech"

    [[nodiscard]] bool single() const { return model == "pump" || model == "breech"; }
    /// The block as the server keeps it under "ammo".
    [[nodiscard]] Dictionary block() const
    {
        Dictionary d;
        d["model"] = std::string(model);
        d["mag_size"] = mag_size;
        d["cover"] = cover;
        d[single() ? "reserve_rounds" : "reserve_mags"] = reserve;
        return d;
    }
};

inline constexpr std::array<ServerAmmoProfile, 42> SERVER_AMMO_PROFILES = {{
    {"ar1", "auto", 40, false, 4},        {"ar2", "auto", 30, false, 4},
    {"ar3", "auto", 30, false, 4},        {"ar4", "auto", 30, false, 4},
    {"ar5", "auto", 30, false, 4},        {"ar6", "auto", 25, false, 4},
    {"ar7", "auto", 25, false, 4},        {"ar8", "auto", 30, false, 4},
    {"ar9", "auto", 30, false, 4},        {"ar10", "auto", 20, false, 4},
    {"m40", "bolt", 5, false, 4},         {"mg1", "auto", 100, true, 3},
    {"mg2", "auto", 60, false, 3},        {"mg3", "auto", 100, true, 3},
    {"mg4", "auto", 100, true, 3},        {"mg5", "auto", 75, false, 3},
    {"mg6", "auto", 50, false, 3},        {"pistol1", "auto", 12, false, 4},
    {"pistol2", "auto", 15, false, 4},    {"pistol3", "auto", 13, false, 4},
    {"pistol6", "auto", 17, false, 4},    {"shotgun1", "pump", 6, false, 24},
    {"shotgun2", "breech", 2, false, 16}, {"shotgun6", "auto", 8, false, 4},
    {"smg1", "auto", 30, false, 4},       {"smg2", "auto", 32, false, 4},
    {"smg3", "auto", 25, false, 4},       {"smg4", "auto", 30, false, 4},
    {"smg5", "auto", 30, false, 4},       {"smg6", "auto", 35, false, 4},
    {"smg7", "auto", 40, false, 4},       {"smg8", "auto", 30, false, 4},
    {"smg9", "auto", 32, false, 4},       {"smg10", "auto", 25, false, 4},
    {"smg11", "auto", 40, false, 4},      {"smg12", "auto", 30, false, 4},
    {"sr1", "bolt", 5, false, 4},         {"sr2", "auto", 10, false, 4},
    {"sr3", "bolt", 5, false, 4},         {"sr4", "bolt", 5, false, 4},
    {"sr5", "auto", 10, false, 4},        {"sr6", "bolt", 5, false, 4},
}};

/// The profile of `id`, or null.
inline const ServerAmmoProfile* server_ammo_profile(std::string_view id)
{
    for (const ServerAmmoProfile& p : SERVER_AMMO_PROFILES)
    {
        if (p.id == id)
        {
            return &p;
        }
    }
    return nullptr;
}

}  // namespace engine::test
