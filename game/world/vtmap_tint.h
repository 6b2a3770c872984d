// VtmapTint: the optional colour of a placed map object (its `tint` key): validity, read, write, compare,
// names.
#pragma once

#include "engine/core/variant.h"
#include "engine/math/color.h"

#include <array>
#include <string>
#include <string_view>

namespace engine {
class Node;
}  // namespace engine

namespace game {

/// One named colour the map editor offers.
struct VtmapTintColor
{
    std::string_view name;  ///< German display name
    engine::Color color;    ///< opaque
};

/// The tint of a map object: `tint` = [r, g, b], three numbers from 0 to 1 inclusive (non-linear sRGB values
/// that go unchanged into the albedo colour; no alpha). An absent key means no tint, and so does a value that
/// breaks the rule: it is ignored, never reported. Static only; no state.
class VtmapTint
{
public:
    static constexpr std::string_view FIELD = "tint";
    /// Largest difference per channel at which two colours still count as the same.
    static constexpr double EPS = 0.003;
    /// Written channels are rounded to whole multiples of 1 / WRITE_SCALE (0.0001), so a stored tint has at
    /// most four decimals.
    static constexpr double WRITE_SCALE = 10000.0;
    /// The seven colours the map editor names, in its order; any other colour within the rule is allowed.
    static constexpr std::array<VtmapTintColor, 7> PALETTE = {{
        {"Wüstensand", {0.76, 0.7, 0.5}},
        {"Oliv", {0.5, 0.52, 0.3}},
        {"Tarn-Grün", {0.3, 0.4, 0.24}},
        {"Stahlgrau", {0.45, 0.47, 0.5}},
        {"Holzbraun", {0.55, 0.4, 0.25}},
        {"Dunkelbraun", {0.32, 0.23, 0.14}},
        {"Weiß", {0.92, 0.92, 0.92}},
    }};

    VtmapTint() = delete;

    /// Whether `value` is a list of exactly three numbers (integers or reals, not flags), each in 0..1.
    [[nodiscard]] static bool gueltig(const engine::Variant& value);
    /// Whether the object has a valid `tint`.
    [[nodiscard]] static bool hat(const engine::Dictionary& obj);
    /// The object's tint with alpha 1; white when absent or invalid.
    [[nodiscard]] static engine::Color von(const engine::Dictionary& obj);
    /// Writes `tint` as [r, g, b] of `c`, each rounded to the nearest multiple of 0.0001 (halves away
    /// from zero); alpha is dropped. No range test: a colour outside 0..1 is written as it is and then fails
    /// gueltig. An existing `tint` keeps its place among the object's keys.
    static void setze(engine::Dictionary& obj, const engine::Color& c);
    /// Removes `tint`; nothing happens when it is absent.
    static void entferne(engine::Dictionary& obj);
    /// True when red, green and blue each differ by at most EPS; alpha is ignored.
    [[nodiscard]] static bool gleich(const engine::Color& a, const engine::Color& b);
    /// The name of the first palette colour gleich to `c`, else "".
    [[nodiscard]] static std::string palette_name(const engine::Color& c);

    /// Tints a built visual: on every surface of every mesh instance at or below `visual` (depth first,
    /// parents before children) whose drawn material is a standard material, a shallow copy with the tint's
    /// red, green and blue (and the source's alpha) becomes that surface's own material. Shader materials,
    /// surfaces without material and the shared source materials stay untouched; a second tint replaces the
    /// first. Null does nothing.
    static void anwenden(engine::Node* visual, const engine::Color& c);
    /// Removes every per-surface material replacement at or below `visual`, whoever set it, so each surface
    /// shows its own material again. Null does nothing.
    static void zuruecknehmen(engine::Node* visual);
};

}  // namespace game
