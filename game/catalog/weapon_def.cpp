// WeaponDef: derived queries, the self-check and the reader of a definition object.
#include "game/catalog/weapon_def.h"

#include "engine/core/string_utils.h"
#include "engine/core/text_format.h"
#include "game/catalog/game_package.h"
#include "game/catalog/record_reader.h"
#include "game/catalog/weapon_registry.h"

namespace game {

namespace {

// Answers questions about one weapon record, checks it and builds it from a parsed JSON object.
// from_dictionary fills a default record key by key and reports the keys whose type did not fit;
// it leaves load_path alone, which the registry sets afterwards and def_path_ok compares. Two
// levels of checking share range_problems: is_usable turns it into a yes or no, while problems
// adds the missing and contradictory fields as texts for the log. The queries and checks change
// nothing in the record.
bool is_zero(const engine::Vector3& v)
{
    return v == engine::Vector3{};
}

}  // namespace

bool WeaponDef::has_reload() const
{
    // Must stay in step with reload_spec: this is true in exactly the cases where that method
    // returns a spec.
    return reload.has_value() || manual_action;
}

std::optional<ReloadSpec> WeaponDef::reload_spec() const
{
    if (reload)
    {
        return reload;
    }
    if (manual_action)
    {
        // The spec is made afresh on each call and not stored, so `reload` stays empty and the
        // self-check does not treat it as a record from the file.
        return ReloadSpec{};
    }
    return std::nullopt;
}

bool WeaponDef::is_auto() const
{
    return fire_mode == FIRE_MODE_AUTO;
}

bool WeaponDef::def_path_ok() const
{
    return !id.empty() && load_path == WeaponRegistry::def_path(id);
}

bool WeaponDef::is_usable() const
{
    // A missing display name, an unknown model path or a fire interval of zero does not count
    // here; those appear in problems alone. The reload record is asked for its range and count
    // problems, and a weapon without one skips that part.
    return !id.empty() && !is_zero(muzzle_offset) && !is_zero(grip_offset) && range_problems().empty() &&
           (!reload || (reload->range_problems().empty() && reload->count_problems().empty()));
}

std::vector<std::string> WeaponDef::range_problems() const
{
    // Definitions are files of the package or of a mod: every number gets a range the game can work with,
    // generous beyond every shipped weapon.
    std::vector<std::string> out;
    const auto real = [&out](std::string_view key, double v, double lo, double hi) {
        // The test is written as "not inside" because comparisons with NaN are false: a NaN fails
        // v >= lo and is reported, whereas "v < lo || v > hi" would let it through. Both limits
        // belong to the range, so a haptic_strength of 1.0 passes and 1.1 does not.
        if (!(v >= lo && v <= hi))
        {
            out.push_back(engine::vformat("%s außerhalb %s..%s", key, engine::real_to_text(lo),
                                          engine::real_to_text(hi)));
        }
    };
    const auto vector = [&out](std::string_view key, const engine::Vector3& v, double limit) {
        // Each axis is tested by itself, not the length of the vector: with a limit of 10, (9, 9,
        // 9) passes although it lies about 15.6 from the origin.
        if (!(std::abs(v.x) <= limit && std::abs(v.y) <= limit && std::abs(v.z) <= limit))
        {
            out.push_back(engine::vformat("%s außerhalb ±%s", key, engine::real_to_text(limit)));
        }
    };
    // Zero or less means "not set" for the two scale keys, so they may be negative.
    real("target_length_m", target_length_m, -MAX_OFFSET_M, MAX_OFFSET_M);
    vector("grip_offset", grip_offset, MAX_OFFSET_M);
    vector("muzzle_offset", muzzle_offset, MAX_OFFSET_M);
    // Also written negated for the sake of NaN, which is not <= 0 and so reaches the range check.
    // An interval of 0 or -1 is skipped here, which keeps it from making the weapon unusable.
    if (!(fire_interval_s <= 0.0))  // zero or less has its own problem text
    {
        real("fire_interval_s", fire_interval_s, 0.0, MAX_FIRE_INTERVAL_S);
    }
    vector("grip_front_offset", grip_front_offset, MAX_OFFSET_M);
    vector("scope_eye_offset", scope_eye_offset, MAX_OFFSET_M);
    vector("rest_point_offset", rest_point_offset, MAX_OFFSET_M);
    vector("eject_port_offset", eject_port_offset, MAX_OFFSET_M);
    vector("model_rotation_deg", model_rotation_deg, 360.0);
    real("model_scale", model_scale, -MAX_MODEL_SCALE, MAX_MODEL_SCALE);
    real("kick_offset_m", kick_offset_m, 0.0, 1.0);
    real("haptic_strength", haptic_strength, 0.0, 1.0);
    if (pellets < 1 || pellets > MAX_PELLETS)
    {
        out.push_back(engine::vformat("pellets außerhalb 1..%d", MAX_PELLETS));
    }
    real("spread_deg", spread_deg, 0.0, 180.0);
    return out;
}

std::vector<std::string> WeaponDef::problems() const
{
    std::vector<std::string> out;
    if (id.empty())
    {
        out.emplace_back("id fehlt");
    }
    if (display_name.empty())
    {
        out.emplace_back("display_name fehlt");
    }
    if (is_zero(muzzle_offset))
    {
        out.emplace_back("muzzle_offset fehlt (Mündung/Tracer-Start)");
    }
    if (is_zero(grip_offset))
    {
        out.emplace_back("grip_offset fehlt (Griff an der Hand)");
    }
    // An empty path passes without a message; a path that is set has to exist in the package.
    if (!model_path.empty() && !game_package_has(model_path))
    {
        out.push_back(engine::vformat("model_path existiert nicht: %s", model_path));
    }
    // One of the two is enough. With target_length_m 0.9 and model_scale 0 nothing is reported;
    // with both at their default of 0 there is no size to scale the model to.
    if (target_length_m <= 0.0 && model_scale <= 0.0)
    {
        out.emplace_back("weder target_length_m noch model_scale gesetzt (Modell-Skalierung)");
    }
    // two_hands is true by default, so a one-handed weapon has to set it to false in its file or
    // this text appears whenever the front grip is left out.
    if (two_hands && is_zero(grip_front_offset))
    {
        out.emplace_back("two_hands=true ohne grip_front_offset (Vordergriff)");
    }
    if (fire_interval_s <= 0.0)
    {
        out.emplace_back("fire_interval_s <= 0 (Dauerfeuer-Sperre)");
    }
    const std::vector<std::string> ranges = range_problems();
    out.insert(out.end(), ranges.begin(), ranges.end());
    // Only a stored record is checked; the default spec that manual_action implies is sound by design.
    if (reload)
    {
        std::vector<std::string> spec = reload->problems();
        out.insert(out.end(), spec.begin(), spec.end());
    }
    return out;
}

WeaponDef WeaponDef::from_dictionary(const engine::Dictionary& data, std::vector<std::string>& wrong_keys)
{
    WeaponDef def;
    RecordReader r(data);
    r.text("id", def.id);
    r.text("display_name", def.display_name);
    r.text("category", def.category);
    r.text("model_path", def.model_path);
    r.real("target_length_m", def.target_length_m);
    r.vector("grip_offset", def.grip_offset);
    r.vector("muzzle_offset", def.muzzle_offset);
    r.text("caliber", def.caliber);
    r.text("fire_mode", def.fire_mode);
    r.real("fire_interval_s", def.fire_interval_s);
    r.text("sound_path", def.sound_path);
    r.text("hud_icon", def.hud_icon);
    r.vector("grip_front_offset", def.grip_front_offset);
    r.vector("scope_eye_offset", def.scope_eye_offset);
    r.vector("rest_point_offset", def.rest_point_offset);
    r.vector("eject_port_offset", def.eject_port_offset);
    r.vector("model_rotation_deg", def.model_rotation_deg);
    r.real("model_scale", def.model_scale);
    r.flag("two_hands", def.two_hands);
    r.flag("scope", def.scope);
    r.text("ballistics_id", def.ballistics_id);
    r.real("kick_offset_m", def.kick_offset_m);
    r.real("haptic_strength", def.haptic_strength);
    r.flag("manual_action", def.manual_action);
    // This assignment replaces whatever the caller's list held. It has to come after the reads
    // above and before the reload record and the second reader add their own keys.
    wrong_keys = r.wrong_keys();
    // A null and an absent key both skip this block. A value of another type, such as a number, is
    // noted as a wrong key and leaves `reload` empty, so manual_action alone then decides whether
    // the weapon can be reloaded.
    if (const engine::Variant* reload = data.find("reload"); reload != nullptr && !reload->is_nil())
    {
        if (const engine::Dictionary* nested = reload->get_if<engine::Dictionary>())
        {
            def.reload = ReloadSpec::from_dictionary(*nested, wrong_keys);
        }
        else
        {
            wrong_keys.emplace_back("reload");
        }
    }
    // A second reader, because the list of the first has already been copied: a wrong type noted
    // there from now on would be lost. Its keys are appended, so they follow those of the reload
    // record.
    RecordReader tail(data);
    tail.whole("pellets", def.pellets);
    tail.real("spread_deg", def.spread_deg);
    wrong_keys.insert(wrong_keys.end(), tail.wrong_keys().begin(), tail.wrong_keys().end());
    return def;
}

}  // namespace game
