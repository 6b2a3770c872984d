// ReloadSpec: the ammunition block, the self-check and the reader of the nested definition record.
#include "game/catalog/reload_spec.h"

#include "engine/core/string_utils.h"
#include "engine/core/text_format.h"
#include "game/catalog/record_reader.h"

#include <algorithm>
#include <cmath>

namespace game {

// Turns a `ReloadSpec` into ammunition state, checks it and reads it from a nested record.
// `from_dictionary` only fills fields, so a value out of range passes until `problems` is called,
// which joins its own checks with `count_problems` and `range_problems`. `new_ammo` builds from
// `ammo_block`, whose reserve key depends on `is_single`: the defaults give "reserve_mags" 4,
// while a "pump" model with reserve 4 gives "reserve_rounds" 4.
engine::Dictionary ReloadSpec::ammo_block() const
{
    engine::Dictionary block;
    block.set("model", model);
    block.set("mag_size", mag_size);
    block.set("cover", cover);
    // Exactly one reserve key is written. A model that is neither pump nor breech, even an unknown
    // one, counts magazines.
    block.set(is_single() ? "reserve_rounds" : "reserve_mags", reserve);
    return block;
}

WeaponAmmo ReloadSpec::new_ammo() const
{
    return WeaponAmmo::from_block(ammo_block());
}

bool ReloadSpec::is_single() const
{
    return model == WeaponAmmo::MODEL_PUMP || model == WeaponAmmo::MODEL_BREECH;
}

std::vector<std::string> ReloadSpec::range_problems() const
{
    std::vector<std::string> out;
    const auto real = [&out](std::string_view key, double v) {
        // The test is negated as a whole because NaN fails both comparisons and so is reported; `v
        // < 0.0 || v > MAX_REACH_M` would let it pass. Both ends are allowed: 1.0 passes, 1.2 is
        // reported.
        if (!(v >= 0.0 && v <= MAX_REACH_M))
        {
            out.push_back(
                engine::vformat("reload.%s außerhalb 0..%s", key, engine::real_to_text(MAX_REACH_M)));
        }
    };
    const auto vector = [&out](std::string_view key, const engine::Vector3& v) {
        // One axis out of range is enough, and a vector gives one text however many axes fail.
        if (!(std::abs(v.x) <= MAX_OFFSET_M && std::abs(v.y) <= MAX_OFFSET_M &&
              std::abs(v.z) <= MAX_OFFSET_M))
        {
            out.push_back(
                engine::vformat("reload.%s außerhalb ±%s", key, engine::real_to_text(MAX_OFFSET_M)));
        }
    };
    vector("mag_offset", mag_offset);
    vector("mag_dir", mag_dir);
    real("mag_radius", mag_radius);
    vector("bolt_offset", bolt_offset);
    real("bolt_radius", bolt_radius);
    real("bolt_stroke", bolt_stroke);
    vector("bolt_pivot", bolt_pivot);
    vector("cover_offset", cover_offset);
    real("round_length", round_length);
    return out;
}

std::vector<std::string> ReloadSpec::count_problems() const
{
    std::vector<std::string> out;
    if (mag_size < 1 || mag_size > WeaponAmmo::MAX_MAG)
    {
        out.push_back(engine::vformat("reload.mag_size außerhalb 1..%d", WeaponAmmo::MAX_MAG));
    }
    if (reserve < 0 || reserve > WeaponAmmo::MAX_RESERVE)
    {
        out.push_back(engine::vformat("reload.reserve außerhalb 0..%d", WeaponAmmo::MAX_RESERVE));
    }
    return out;
}

// Checks do not stop at the first finding, so a single call returns every problem these checks
// detect.
std::vector<std::string> ReloadSpec::problems() const
{
    std::vector<std::string> out;
    if (!WeaponAmmo::is_valid_model(model))
    {
        out.push_back(engine::vformat("reload.model unbekannt: %s", model));
    }
    const std::vector<std::string> counts = count_problems();
    out.insert(out.end(), counts.begin(), counts.end());
    if (std::find(BOLT_STYLES.begin(), BOLT_STYLES.end(), bolt_style) == BOLT_STYLES.end())
    {
        out.push_back(engine::vformat("reload.bolt_style unbekannt: %s", bolt_style));
    }
    if (cover && model != WeaponAmmo::MODEL_AUTO)
    {
        out.push_back("reload.cover nur beim Modell 'auto'");
    }
    // The default offset is exactly zero, so zero stands for "not given"; a cover really placed at
    // the origin is reported too.
    if (cover && cover_offset == engine::Vector3{})
    {
        out.push_back("reload.cover ohne cover_offset");
    }
    const std::vector<std::string> ranges = range_problems();
    out.insert(out.end(), ranges.begin(), ranges.end());
    return out;
}

// Starts from a default spec, so each default is what a record without that key ends up with.
ReloadSpec ReloadSpec::from_dictionary(const engine::Dictionary& data, std::vector<std::string>& wrong_keys)
{
    ReloadSpec spec;
    RecordReader r(data, "reload.");
    r.text("model", spec.model);
    r.whole("mag_size", spec.mag_size);
    r.whole("reserve", spec.reserve);
    r.flag("cover", spec.cover);
    r.text("bolt_style", spec.bolt_style);
    r.vector("mag_offset", spec.mag_offset);
    r.vector("mag_dir", spec.mag_dir);
    r.real("mag_radius", spec.mag_radius);
    r.vector("bolt_offset", spec.bolt_offset);
    r.real("bolt_radius", spec.bolt_radius);
    r.real("bolt_stroke", spec.bolt_stroke);
    r.vector("bolt_pivot", spec.bolt_pivot);
    r.flag("slide_recoil", spec.slide_recoil);
    r.vector("cover_offset", spec.cover_offset);
    r.text("bolt_node", spec.bolt_node);
    r.text("mag_node", spec.mag_node);
    r.text("cover_node", spec.cover_node);
    r.text("round_scene", spec.round_scene);
    r.real("round_length", spec.round_length);
    // Appended, not assigned, so entries the caller already collected stay in the list.
    wrong_keys.insert(wrong_keys.end(), r.wrong_keys().begin(), r.wrong_keys().end());
    return spec;
}

}  // namespace game
