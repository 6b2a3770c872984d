// Checks every shipped weapon definition and attachment catalog entry against the rules the data alone
// decides; what only a built model can show (extents, measured bounds) is checked where models are built.
#include "game/catalog/attachment_catalog.h"

#include "engine/core/string_utils.h"
#include "game/catalog/game_package.h"
#include "game/catalog/weapon_registry.h"
#include "game/catalog/weapon_slot.h"
#include "tests/support/log_capture.h"
#include "tests/support/package_dir.h"
#include "tests/support/tree_harness.h"
#include "engine/scene/resource_cache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

namespace game {
namespace {

using engine::Vector3;

/// What a family's definitions satisfy. A window of {0, 0} is no rule.
struct Family
{
    // The category each definition of the row must carry. Two rows may share one, as the m40 has
    // its own row beside sr1 to sr6 with tighter figures.
    const char* category;
    const char* prefix;  ///< ids are prefix1..prefixN, or the one id when count is 0
    int count;
    const char* fire_mode;  ///< "" when mixed (checked per id)
    // Seconds between shots, both ends included. The check runs only when the upper end is above
    // zero.
    double interval_lo, interval_hi;
    // Metres. Each end is tested on its own, so the knives' 0.1 and 0.0 set a minimum without a
    // maximum.
    double length_lo, length_hi;
    // True demands two hands and a front grip. False demands nothing, because pistols may differ;
    // the one-handed ones are checked by id or category.
    bool two_hands;
    // Compared both ways, so false means that the definition must not have a scope.
    bool scope;
    const char* ballistics;  ///< "" when free
    const char* sound_dir;
    // The file name must begin with this. An empty prefix matches every name.
    const char* sound_prefix;
    double rotation_y;  ///< -1 when per id
};

// The rows add up to 60 ids, the m40, the two special guns and five knives included. The main test
// compares that set with the registry, so a new weapon needs a row or a higher count here.
const Family FAMILIES[] = {
    {"pistol", "pistol", 6, "", 0.0, 0.0, 0.20, 0.28, false, false, "pistol", "gunshots", "pistol_shot",
     180.0},
    {"ar", "ar", 10, "auto", 0.09, 0.12, 0.0, 0.0, true, false, "", "gunshots", "assault_rifle_", 180.0},
    {"smg", "smg", 12, "auto", 0.07, 7.0 / 72.0, 0.50, 0.68, true, false, "", "gunshots", "smg_", 180.0},
    {"sr", "sr", 6, "semi", 0.45, 0.90, 0.0, 0.0, true, true, "", "gunshots", "sniper_rifle_", 180.0},
    {"sr", "m40", 0, "semi", 0.45, 0.45, 1.175, 1.175, true, true, "m40", "gunshots", "", 0.0},
    {"shotgun", "shotgun", 6, "", 0.65, 0.95, 0.0, 0.0, true, false, "", "gunshots", "shotgun_", 180.0},
    {"mg", "mg", 6, "auto", 0.08, 0.10, 1.05, 1.30, true, false, "", "gunshots", "machine_gun_single", 180.0},
    {"gl", "gl", 6, "semi", 1.0, 1.5, 0.0, 0.0, true, false, "", "gunshots", "rocket_launcher_shot_", -1.0},
    {"special", "flare_gun", 0, "semi", 1.2, 1.2, 0.20, 0.30, false, false, "pistol", "gunshots", "", 180.0},
    {"special", "taser_gun", 0, "semi", 1.0, 1.0, 0.20, 0.30, false, false, "pistol", "gunshots", "", 180.0},
    {"melee", "knife", 5, "", 0.0, 0.0, 0.1, 0.0, false, false, "", "actions", "", -1.0},
};

/// The 41 ids reloaded by hand with a reload record.
const std::set<std::string> RELOADABLE = {
    "ar1",     "ar2",     "ar3",      "ar4",      "ar5",     "ar6",  "ar7",  "ar8",     "ar9",
    "ar10",    "smg1",    "smg2",     "smg3",     "smg4",    "smg5", "smg6", "smg7",    "smg8",
    "smg9",    "smg10",   "smg11",    "smg12",    "sr1",     "sr2",  "sr3",  "sr4",     "sr5",
    "sr6",     "mg1",     "mg2",      "mg3",      "mg4",     "mg5",  "mg6",  "pistol1", "pistol2",
    "pistol3", "pistol6", "shotgun1", "shotgun2", "shotgun6"};

struct Launcher
{
    // Expected muzzle marker in model coordinates; the definition may be off by 2 mm at most.
    Vector3 muzzle;
    // Turn about Y in degrees. It is listed per launcher because gl4 needs 0 where the others need
    // 180, which is why the gl family row has no common value.
    double turn_y;
};

// Looked up with at(), which throws for an unknown id, so every weapon of category gl needs an
// entry.
const std::map<std::string, Launcher> LAUNCHERS = {
    {"gl1", {{0.0, 0.0969, -0.5339}, 180.0}},
    {"gl2", {{0.0, 0.1252, -0.665}, 180.0}},
    {"gl3", {{0.0, 0.165, -0.1255}, 180.0}},
    {"gl4", {{-0.000173, 0.14549, -0.695062}, 0.0}},
    {"gl5", {{-0.091554, 0.135207, -0.378676}, 180.0}},
    {"gl6", {{0.0, 0.132452, -0.280732}, 180.0}},
};

/// Lengths the pack's complete models are expected to have per category; a definition scaled from its target
/// length asks for a model in that window.
const std::map<std::string, std::pair<double, double>> MODEL_WINDOWS = {
    {"pistol", {0.20, 0.28}}, {"smg", {0.45, 0.70}}, {"ar", {0.85, 1.05}}, {"shotgun", {0.95, 1.15}},
    {"mg", {1.05, 1.30}},     {"sr", {1.10, 1.40}},  {"gl", {0.60, 0.90}},
};

/// The named parts other code relies on.
const char* const NAMED_PARTS[] = {"sight_01",
                                   "sight_03",
                                   "sight_10",
                                   "sight_collimator",
                                   "sight_holographic",
                                   "sight_offset",
                                   "muzzle_suppressor_01",
                                   "muzzle_suppressor_02",
                                   "muzzle_compensator_01",
                                   "muzzle_flash_hider_01",
                                   "foregrip_vertical_01",
                                   "foregrip_vertical_02",
                                   "foregrip_vertical_03",
                                   "tactical_flashlight",
                                   "tactical_laser_aiming_system",
                                   "sr1_bipod",
                                   "ar1_bolt"};

// A marker at exactly zero means "not set" throughout these checks, so no tolerance is applied.
bool is_zero(const Vector3& v)
{
    return v == Vector3{};
}

bool plain_file_name(const std::string& name, std::string_view ext)
{
    // The size comparison rejects a name that consists of the extension alone.
    if (!name.ends_with(ext) || name.size() == ext.size())
    {
        return false;
    }
    // Only the part before the extension is checked. Capitals, blanks, further dots and slashes
    // all fail, so a path into a subfolder is not accepted as a plain name.
    return std::all_of(name.begin(), name.end() - static_cast<long>(ext.size()),
                       [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; });
}

// Stricter than AttachmentCatalog::xf(), which ignores a 13th number and turns a short list into
// the identity. There a malformed transform would pass silently and put the part in the wrong
// place; here it fails.
bool is_xf(const engine::Variant& v)
{
    const engine::Array* a = v.get_if<engine::Array>();
    return a != nullptr && a->size() == 12 &&
           std::all_of(a->begin(), a->end(), [](const engine::Variant& n) { return n.is_number(); });
}

// WeaponSlot asks a WeaponIdentity, not a definition, so this wraps a bare definition for the
// sidearm check.
class ShippedIdentity : public WeaponIdentity
{
public:
    explicit ShippedIdentity(const WeaponDef* def)
        : _def(def)
    {
    }
    std::string profile_name() const override { return _def->id; }
    const WeaponDef* weapon_def() const override { return _def; }

private:
    // Not owned. It must be non-null and outlive the object, because profile_name() dereferences
    // it.
    const WeaponDef* _def;
};

// Checks how the markers of one non-melee weapon lie to each other. The barrel points along -Z, so
// a smaller z is further forward, and y is up.
void check_family_markers(const WeaponDef& d)
{
    const Vector3 m = d.muzzle_offset;
    const Vector3 rear = d.grip_offset;
    const Vector3 front = d.grip_front_offset;
    const std::string& c = d.category;
    // Every marker lies within the model's length, and the muzzle ahead of the rear grip.
    double lo = std::min(m.z, rear.z), hi = std::max(m.z, rear.z);
    // Unset markers are skipped. Taken as points, their zero would stretch the span to the model's
    // origin and could fail a correct weapon.
    for (const Vector3& p : {front, d.scope_eye_offset, d.rest_point_offset})
    {
        if (!is_zero(p))
        {
            lo = std::min(lo, p.z);
            hi = std::max(hi, p.z);
        }
    }
    EXPECT_LE(hi - lo, d.target_length_m) << "markers span more than the model";
    EXPECT_LT(m.z, rear.z) << "muzzle ahead of the rear grip";
    EXPECT_LT(m.z, 0.0);
    // From front to back the order is muzzle, support hand, rear hand. The support hand stays
    // within 50 mm sideways of the barrel, and the barrel within 3 mm of the middle plane.
    if (c == "ar" || c == "sr")
    {
        EXPECT_LT(m.z, front.z);
        EXPECT_LT(front.z, rear.z);
        EXPECT_LT(std::abs(front.x - m.x), 0.05);
        EXPECT_LE(std::abs(m.x), 0.003);
    }
    if (c == "sr")
    {
        EXPECT_GT(d.scope_eye_offset.y, rear.y) << "scope eye above the rear grip";
    }
    if (c == "smg" || c == "mg")
    {
        EXPECT_LT(front.z, rear.z);
        EXPECT_LT(std::abs(m.x), 0.02);
        // Distance between the two hands in metres: over 0.12 and under 0.46 for an smg, over 0.18
        // and under 0.85 for an mg.
        const double apart = rear.distance_to(front);
        EXPECT_GT(apart, c == "smg" ? 0.12 : 0.18);
        EXPECT_LT(apart, c == "smg" ? 0.46 : 0.85);
    }
    // The mg family must have a rest point, and every other weapon must leave it unset. The m40 is
    // the exception; its rest point is checked with the fixed values.
    if (c == "mg")
    {
        EXPECT_FALSE(is_zero(d.rest_point_offset));
        EXPECT_LE(d.rest_point_offset.y, front.y) << "rest point no higher than the front grip";
    }
    else if (d.id != "m40")
    {
        EXPECT_TRUE(is_zero(d.rest_point_offset));
    }
    if (c == "shotgun" || c == "gl")
    {
        EXPECT_LT(m.z, front.z);
        EXPECT_LT(front.z, rear.z);
        EXPECT_LT(front.y, m.y) << "support hand under the barrel";
    }
    if (c == "shotgun")
    {
        EXPECT_LE(std::abs(front.x - m.x), 0.06);
        EXPECT_LE(std::abs(m.x), 0.003);
    }
    if (c == "gl")
    {
        EXPECT_GT(m.y, rear.y) << "the tube runs over the hand";
        const Launcher& l = LAUNCHERS.at(d.id);
        // The position gets a small tolerance, while the turn below must match exactly.
        EXPECT_LE(m.distance_to(l.muzzle), 0.002);
        EXPECT_EQ(d.model_rotation_deg, (Vector3{0.0, l.turn_y, 0.0}));
    }
    if (c == "pistol")
    {
        EXPECT_GE(rear.z - m.z, 0.05) << "muzzle at least 50 mm ahead of the grip";
        EXPECT_LT(std::abs(m.x - rear.x), 0.03);
    }
    if (c == "special")
    {
        EXPECT_LE(std::abs(m.x), 0.003);
    }
}

// Runs all rules for one definition against its family row. Nearly all checks are non-fatal, so
// one run lists every broken rule of a weapon; only a wrong sound folder ends the function early,
// before the markers are looked at.
void check_definition(const WeaponDef& d, const Family& f)
{
    EXPECT_EQ(d.category, f.category);
    EXPECT_TRUE(d.def_path_ok());
    EXPECT_EQ(d.profile_name(), d.id);
    EXPECT_TRUE(d.is_usable());
    // The package generator writes every model: no problem remains.
    EXPECT_TRUE(d.problems().empty()) << engine::join(d.problems(), "; ");
    EXPECT_FALSE(d.display_name.empty());

    // Fire mode and cadence.
    const bool melee = d.category == "melee";
    // Families with mixed modes have an empty string here and are settled by the two checks that
    // follow: shotgun6 is the only automatic shotgun, and pistols and melee weapons are never
    // automatic.
    if (*f.fire_mode != '\0')
    {
        EXPECT_EQ(d.fire_mode, f.fire_mode);
    }
    if (d.category == "shotgun")
    {
        EXPECT_EQ(d.is_auto(), d.id == "shotgun6");
    }
    if (d.category == "pistol" || melee)
    {
        EXPECT_FALSE(d.is_auto());
    }
    if (f.interval_hi > 0.0)
    {
        // The small slack absorbs rounding in the decimal values. The m40 has 0.45 at both ends,
        // which pins its interval to that number.
        EXPECT_GE(d.fire_interval_s, f.interval_lo - 1e-9);
        EXPECT_LE(d.fire_interval_s, f.interval_hi + 1e-9);
    }
    if (d.category == "smg")
    {
        // Tighter than the family row: an interval of exactly 7/72, about 0.0972 s, passes the
        // window above but fails here.
        EXPECT_LT(d.fire_interval_s, 7.0 / 72.0) << "at least ten shots in the first second";
    }

    // Length, hands, scope, ballistics.
    if (f.length_lo > 0.0)
    {
        EXPECT_GE(d.target_length_m, f.length_lo);
    }
    if (f.length_hi > 0.0)
    {
        EXPECT_LE(d.target_length_m, f.length_hi);
    }
    // Applied on top of the family row, so the narrower window decides: 0.50 to 0.68 from the row
    // for an smg, although 0.45 to 0.70 is allowed here. Special and melee weapons have no entry
    // and skip this.
    if (const auto window = MODEL_WINDOWS.find(d.category); window != MODEL_WINDOWS.end())
    {
        EXPECT_GE(d.target_length_m, window->second.first);
        EXPECT_LE(d.target_length_m, window->second.second);
    }
    const bool sidearm_family = d.category == "pistol" || d.category == "special" || melee;
    const ShippedIdentity identity(&d);
    // The slot rule must agree with the category. Every other family must also be longer than the
    // sidearm limit, so that no long gun comes close to counting as one.
    EXPECT_EQ(WeaponSlot::is_sidearm(&identity), sidearm_family);
    if (!sidearm_family)
    {
        EXPECT_GT(d.target_length_m, WeaponSlot::SIDEARM_MAX_LENGTH);
    }
    if (f.two_hands)
    {
        EXPECT_TRUE(d.two_hands);
        EXPECT_FALSE(is_zero(d.grip_front_offset));
    }
    if (d.id == "pistol1" || d.category == "special")
    {
        EXPECT_FALSE(d.two_hands);
        EXPECT_TRUE(is_zero(d.grip_front_offset));
    }
    EXPECT_EQ(d.scope, f.scope);
    // The flag and the eye marker belong together. A scope without an eye position fails, and so
    // does an eye position without a scope.
    EXPECT_EQ(!is_zero(d.scope_eye_offset), f.scope);
    if (*f.ballistics != '\0')
    {
        EXPECT_EQ(d.ballistics_id, f.ballistics);
    }
    if (f.rotation_y >= 0.0)
    {
        EXPECT_EQ(d.model_rotation_deg, (Vector3{0.0, f.rotation_y, 0.0}));
    }

    // Pellets: only shotguns throw more than one.
    if (d.category == "shotgun")
    {
        EXPECT_GT(d.pellets, 1);
        EXPECT_GT(d.spread_deg, 0.0);
    }
    else
    {
        EXPECT_EQ(d.pellets, 1);
        EXPECT_EQ(d.spread_deg, 0.0);
    }

    // Reloading by hand.
    const bool reloadable = RELOADABLE.contains(d.id);
    // The id list and the definitions must agree both ways: a record missing from a listed weapon
    // fails, and so does a record on one that is not listed.
    EXPECT_EQ(d.reload.has_value(), reloadable);
    EXPECT_EQ(d.manual_action, d.id == "m40");
    // The m40 has no record of its own in the definition, yet it counts as reloadable. Its values
    // come from reload_spec(), which the fixed checks read.
    EXPECT_EQ(d.has_reload(), reloadable || d.id == "m40");
    // Example with an interval of 0.09 s: 1 / 0.09 is 11.1, rounded down to 11, plus 2 gives 13.
    // The 40 rounds of ar1 plus one more make 41, well above that.
    if (d.reload && d.reload->model == "auto" && d.is_auto())
    {
        // One second of held fire from a fresh weapon never runs dry (the cadence gives at most 1/i + 2).
        EXPECT_GT(d.reload->mag_size + 1, std::floor(1.0 / d.fire_interval_s) + 2.0);
    }
    if (d.reload && (d.category == "ar" || d.category == "smg" || d.category == "mg"))
    {
        EXPECT_EQ(d.reload->model, "auto");
    }

    // Paths.
    const std::string model = d.id == "m40"
                                  ? "assets/weapons/m40_rifle.glb"
                                  : "assets/weapons/ithappy/" + d.category + "/" + d.id + "/" + d.id + ".glb";
    // Pack models follow one scheme of category, id and file, so ar1 must end in ar/ar1/ar1.glb.
    // The m40 lies outside the pack and has a fixed path.
    EXPECT_EQ(d.model_path, model);
    const std::string dir = std::string("assets/audio/weapons/") + f.sound_dir + "/";
    // Fatal on purpose: the next line cuts off the folder by its length, which is only meaningful,
    // and only certain not to throw, if the path starts with it.
    ASSERT_TRUE(d.sound_path.starts_with(dir)) << d.sound_path;
    const std::string sound = d.sound_path.substr(dir.size());
    EXPECT_TRUE(plain_file_name(sound, ".ogg")) << sound;
    EXPECT_TRUE(sound.starts_with(f.sound_prefix)) << sound;
    EXPECT_EQ(d.sound_path.find("burst"), std::string::npos);

    if (!melee)
    {
        check_family_markers(d);
    }
    else
    {
        EXPECT_LT(d.muzzle_offset.z, d.grip_offset.z) << "the grip lies behind the blade tip";
    }
}

// Pins single values that the family windows would let drift unnoticed. It runs after the family
// loop, which has already made sure that every id looked up here exists.
void check_fixed_values(const std::map<std::string, WeaponRegistry::DefPtr>& defs)
{
    const WeaponDef& pistol1 = *defs.at("pistol1");
    EXPECT_EQ(pistol1.fire_interval_s, 0.25);
    EXPECT_EQ(pistol1.kick_offset_m, 0.006);
    EXPECT_EQ(pistol1.fire_mode, "semi");
    // With the check below, a target between 0.20 and 0.28 m puts the scale between about 0.60 and
    // 0.83.
    EXPECT_GT(pistol1.model_scale, 0.0);
    // Its model file measures 0.3357 m, so the fixed scale must give the target length.
    EXPECT_NEAR(0.3357 * pistol1.model_scale, pistol1.target_length_m, 0.001);
    EXPECT_EQ(pistol1.reload->model, "auto");
    EXPECT_EQ(pistol1.reload->bolt_style, "slide");
    EXPECT_TRUE(pistol1.reload->slide_recoil);
    EXPECT_EQ(pistol1.reload->bolt_node, "pistol1_bolt");
    EXPECT_FALSE(pistol1.reload->mag_node.empty());
    EXPECT_GE(pistol1.reload->mag_radius, 0.04);
    EXPECT_LE(pistol1.reload->mag_radius, 0.09);

    const WeaponDef& ar1 = *defs.at("ar1");
    EXPECT_EQ(ar1.reload->model, "auto");
    EXPECT_EQ(ar1.reload->bolt_style, "slide");
    EXPECT_EQ(ar1.reload->mag_size, 40);
    EXPECT_EQ(ar1.reload->bolt_node, "ar1_bolt");
    EXPECT_EQ(defs.at("ar2")->reload->bolt_style, "slide");
    EXPECT_EQ(defs.at("ar2")->reload->bolt_node, "ar2_bolt");
    EXPECT_EQ(defs.at("smg5")->reload->model, "auto");
    EXPECT_EQ(defs.at("smg5")->reload->bolt_style, "slide");
    const ReloadSpec& sr3 = *defs.at("sr3")->reload;
    EXPECT_EQ(sr3.model, "bolt");
    EXPECT_EQ(sr3.bolt_style, "lift");
    // Allows a stroke of up to about 0.1237 m, since 0.97 times that is 0.12.
    EXPECT_LE(0.97 * sr3.bolt_stroke, 0.12) << "a 0.12 m draw opens the bolt fully";
    const ReloadSpec& shotgun1 = *defs.at("shotgun1")->reload;
    EXPECT_EQ(shotgun1.model, "pump");
    EXPECT_EQ(shotgun1.bolt_style, "pump");
    EXPECT_EQ(shotgun1.mag_size, 6);
    for (const char* id : {"mg3", "mg5"})
    {
        EXPECT_EQ(defs.at(id)->reload->model, "auto") << id;
    }

    const WeaponDef& m40 = *defs.at("m40");
    EXPECT_EQ(m40.display_name, "M40 Sniper");
    EXPECT_FALSE(is_zero(m40.rest_point_offset));
    EXPECT_NEAR(m40.muzzle_offset.z, -0.697, 1e-9);
    const std::optional<ReloadSpec> m40_spec = m40.reload_spec();
    // Fatal because the optional is dereferenced right after it.
    ASSERT_TRUE(m40_spec);
    EXPECT_EQ(m40_spec->mag_size, 5);
    EXPECT_EQ(m40_spec->bolt_node, "M40_Bolt");

    EXPECT_EQ(defs.at("flare_gun")->display_name, "Leuchtpistole");
    EXPECT_EQ(defs.at("taser_gun")->display_name, "Taser");
    // A set keeps equal names once, so two machine guns with the same name would leave fewer than
    // six entries.
    std::set<std::string> mg_names;
    for (int i = 1; i <= 6; ++i)
    {
        mg_names.insert(defs.at("mg" + std::to_string(i))->display_name);
    }
    EXPECT_EQ(mg_names.size(), 6u) << "six different machine-gun names";
}

/// The longest attachment string any choice can give the weapon: per slot the longest entry that differs
/// from the default.
AttachmentSelection longest_choice(const std::string& id)
{
    // Goes through the slots in catalog order and leaves out those with nothing but their default
    // to choose.
    AttachmentSelection choice;
    for (const std::string& slot : AttachmentCatalog::slot_ids(id))
    {
        const std::string def = AttachmentCatalog::default_part(id, slot);
        std::string best;
        // Needed beside the text itself, because an empty part is a real choice. With the length
        // alone, a slot whose only alternative is to stay bare would be left out instead of being
        // written as "slot=".
        bool any = false;
        for (const std::string& part : AttachmentCatalog::choices(id, slot))
        {
            // On ar1 the muzzle starts with the empty choice. Any named part replaces it, and
            // muzzle_compensator_01 with 21 characters beats muzzle_suppressor_01 with 20. The
            // default is skipped, since encode() would drop it. Among equal lengths the first one
            // stays.
            if (part != def && (!any || part.size() > best.size()))
            {
                best = part;
                any = true;
            }
        }
        if (any)
        {
            choice.emplace_back(slot, best);
        }
    }
    return choice;
}

void check_catalog_entry(const std::string& id, const WeaponDef* def)
{
    // The caller passes null for a catalog id without a definition. This leaves the function
    // before the pointer is used.
    ASSERT_NE(def, nullptr) << "every catalog weapon has a definition";
    const engine::Dictionary entry = AttachmentCatalog::weapon_data(id);
    EXPECT_EQ(AttachmentCatalog::weapon_category(id), def->category);
    const bool overlay = id == "m40";
    EXPECT_EQ(AttachmentCatalog::is_overlay(id), overlay);
    // The overlay must offer at least muzzle and bar_bottom and is not asked for a base file. All
    // other weapons name a base model after their id, such as ar1_base.glb.
    if (overlay)
    {
        const std::vector<std::string> slots = AttachmentCatalog::slot_ids(id);
        EXPECT_NE(std::find(slots.begin(), slots.end(), "muzzle"), slots.end());
        EXPECT_NE(std::find(slots.begin(), slots.end(), "bar_bottom"), slots.end());
    }
    else
    {
        EXPECT_EQ(entry.get("base").as_string(), id + "_base.glb");
    }
    EXPECT_TRUE(AttachmentCatalog::is_modular(id));
    for (const std::string& slot : AttachmentCatalog::slot_ids(id))
    {
        SCOPED_TRACE(slot);
        EXPECT_TRUE(is_xf(AttachmentCatalog::slot_data(id, slot).get("xf")));
        const std::vector<std::string> options = AttachmentCatalog::options(id, slot);
        EXPECT_FALSE(options.empty());
        for (const std::string& part : options)
        {
            EXPECT_FALSE(AttachmentCatalog::part(part).empty()) << part;
        }
        const std::string dflt = AttachmentCatalog::default_part(id, slot);
        // Either the slot starts bare, and then it must be optional, or its default is one of its
        // own options. This is what lets validate() accept a selection that normalize() filled
        // with defaults.
        EXPECT_TRUE(dflt.empty() ? AttachmentCatalog::is_optional(id, slot)
                                 : std::find(options.begin(), options.end(), dflt) != options.end());
    }
    // The moving parts of a reloadable assembly keep the names its reload record gives them.
    const engine::Array fixed = entry.get("fixed").as_array();
    // Collects the parts mounted outside the slots, so that the bolt can be looked up below.
    std::set<std::string> fixed_parts;
    for (const engine::Variant& f : fixed)
    {
        const engine::Dictionary fd = f.as_dictionary();
        EXPECT_TRUE(is_xf(fd.get("xf")));
        const std::string part = fd.get("part").as_string();
        EXPECT_FALSE(AttachmentCatalog::part(part).empty()) << part;
        fixed_parts.insert(part);
    }
    // The bolt is a fixed part and the magazine is the default of a slot, so they are looked up in
    // different places. For ar1 the fixed list must contain ar1_bolt. Weapons whose record names
    // no magazine node skip the second check.
    if (def->reload && !overlay)
    {
        EXPECT_TRUE(fixed_parts.contains(def->reload->bolt_node));
        if (!def->reload->mag_node.empty())
        {
            EXPECT_EQ(AttachmentCatalog::default_part(id, "magazine"), def->reload->mag_node);
        }
    }
    // The longest string this weapon can encode is read back whole.
    const AttachmentSelection longest = longest_choice(id);
    EXPECT_EQ(AttachmentCatalog::validate(id, longest), "");
    const std::string wire = AttachmentCatalog::encode(id, longest);
    // Counted in characters, not bytes. decode() discards an overlong text completely, so a
    // selection past the limit would be lost as a whole and not just cut short.
    EXPECT_LE(engine::utf8_length(wire), AttachmentCatalog::MAX_WIRE_LEN) << wire;
    AttachmentSelection back = AttachmentCatalog::decode(wire);
    AttachmentSelection want = AttachmentCatalog::diff(id, longest);
    // encode() and diff() may list the slots in a different order. Sorting both sides compares
    // only the content.
    std::sort(back.begin(), back.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(back, want);
}

// Checks one catalog part by its id: name, pieces, multipliers, and the glass that a zooming sight
// needs.
void check_part(const std::string& id, const engine::Dictionary& part)
{
    EXPECT_FALSE(part.get("name").as_string().empty());
    const engine::Array pieces = part.get("pieces").as_array();
    EXPECT_FALSE(pieces.empty());
    bool glass = false;
    for (const engine::Variant& p : pieces)
    {
        const engine::Dictionary pd = p.as_dictionary();
        const std::string glb = pd.get("glb").as_string();
        EXPECT_TRUE(plain_file_name(glb, ".glb")) << glb;
        EXPECT_TRUE(is_xf(pd.get("xf")));
        // The glass piece is recognised by name alone: for sight_10 it has to be
        // sight_10_glass.glb.
        glass = glass || glb == id + "_glass.glb";
    }
    for (std::string_view key : AttachmentCatalog::MULT_KEYS)
    {
        // A part may leave out any multiplier, so only keys that are present are checked. They
        // must be above zero, because stats() multiplies the values of all mounted parts.
        if (const engine::Variant* v = part.find(engine::Variant(key)))
        {
            EXPECT_TRUE(v->is_number() && v->as_float() > 0.0) << key;
        }
    }
    // A part without this key reads as false and needs no glass.
    if (part.get("zoom").as_bool())
    {
        EXPECT_TRUE(glass) << "a scope needs its glass piece";
    }
}

TEST(ShippedWeaponDataTest, EveryDefinitionAndCatalogEntryKeepsTheRules)
{
    // The directory comes first, then both resets, then the log capture. That way the data is read
    // afresh from the test package, and warnings raised while loading fall into the capture.
    set_game_package_dir(engine::test::test_package_dir());
    WeaponRegistry::reset();
    AttachmentCatalog::reset();
    engine::test::LogCapture log;

    // Definitions, family by family.
    std::map<std::string, WeaponRegistry::DefPtr> defs;
    // Keyed by id for the lookups below. Two definitions with one id would collapse into a single
    // entry and show up as a wrong count.
    for (const WeaponRegistry::DefPtr& d : WeaponRegistry::all())
    {
        defs[d->id] = d;
    }
    std::set<std::string> expected;
    for (const Family& f : FAMILIES)
    {
        std::vector<std::string> ids;
        // A count of zero means a single weapon whose id is the prefix itself; the numbered loop
        // below then does not run.
        if (f.count == 0)
        {
            ids.emplace_back(f.prefix);
        }
        for (int i = 1; i <= f.count; ++i)
        {
            ids.push_back(f.prefix + std::to_string(i));
        }
        for (const std::string& id : ids)
        {
            SCOPED_TRACE(id);
            expected.insert(id);
            // Fatal, because at() on the next line would throw for a missing weapon.
            ASSERT_TRUE(defs.contains(id));
            check_definition(*defs.at(id), f);
        }
    }
    EXPECT_EQ(defs.size(), 60u);
    // Every expected id has been found by now, so equal sizes prove that the registry holds
    // nothing beyond the table.
    EXPECT_EQ(defs.size(), expected.size()) << "no definition outside the line-up";
    EXPECT_FALSE(WeaponRegistry::has_def("mine1"));
    check_fixed_values(defs);
    EXPECT_TRUE(log.warnings().empty()) << engine::join(log.warnings(), "; ");

    // The attachment catalog: the 54 pack weapons and the m40 overlay; the knives have none.
    const std::vector<std::string> catalog_ids = AttachmentCatalog::weapon_ids();
    EXPECT_EQ(catalog_ids.size(), 55u);
    for (const std::string& id : catalog_ids)
    {
        SCOPED_TRACE(id);
        const auto found = defs.find(id);
        // A catalog id without a definition is passed on as null, so that the failure is reported
        // under the weapon's trace.
        check_catalog_entry(id, found == defs.end() ? nullptr : found->second.get());
        EXPECT_NE(defs.at(id)->category, "melee");
    }
    for (const char* part : NAMED_PARTS)
    {
        EXPECT_FALSE(AttachmentCatalog::part(part).empty()) << part;
    }
    // A reflex sight and a magnifying scope exclude each other: these three carry the reflex flag
    // and must not zoom.
    for (const char* reflex : {"sight_collimator", "sight_holographic", "sight_offset"})
    {
        EXPECT_TRUE(AttachmentCatalog::part(reflex).get("reflex").as_bool()) << reflex;
        EXPECT_FALSE(AttachmentCatalog::part(reflex).get("zoom").as_bool()) << reflex;
    }
    EXPECT_TRUE(AttachmentCatalog::part("sight_10").get("zoom").as_bool());
    // The default sight of sr1 is a scope, in line with the scope flag of its family, while ar1
    // starts without magnification.
    EXPECT_TRUE(
        AttachmentCatalog::part(AttachmentCatalog::default_part("sr1", "sight")).get("zoom").as_bool());
    EXPECT_FALSE(
        AttachmentCatalog::part(AttachmentCatalog::default_part("ar1", "sight")).get("zoom").as_bool());
    // Gathers every part that some slot offers. Parts shared by many weapons are stored under one
    // key and so checked once. A part that is only ever mounted as fixed is not collected here;
    // for those, check_catalog_entry() confirms that they exist.
    const engine::Dictionary catalog_parts = [] {
        engine::Dictionary all;
        for (const std::string& id : AttachmentCatalog::weapon_ids())
        {
            for (const std::string& slot : AttachmentCatalog::slot_ids(id))
            {
                for (const std::string& part : AttachmentCatalog::options(id, slot))
                {
                    all.set(part, AttachmentCatalog::part(part));
                }
            }
        }
        return all;
    }();
    for (const auto& [key, value] : catalog_parts)
    {
        SCOPED_TRACE(key.as_string());
        check_part(key.as_string(), value.as_dictionary());
    }
    // Looks at catalog messages only; the check for any warning at all came before the catalog was
    // used.
    EXPECT_FALSE(log.contains("AttachmentCatalog:"));
    WeaponRegistry::reset();
    AttachmentCatalog::reset();
}

}  // namespace
}  // namespace game

namespace game {
namespace {

TEST(ShippedWeaponDataTest, WarmCachesEveryShippedModel)
{
    set_game_package_dir(engine::test::test_package_dir());
    WeaponRegistry::reset();
    engine::test::LogCapture log;
    engine::test::TreeHarness harness;
    // The resource cache of the tree keeps its own package directory, so it must be set in
    // addition to the global one before warming.
    harness.tree().extension<engine::ResourceCache>().set_package_dir(engine::test::test_package_dir());
    // One model for each of the 60 definitions, knives included. A lower number means that some
    // model was not cached, and the log check below prints any warnings.
    EXPECT_EQ(WeaponRegistry::warm(harness.tree()), 60);
    EXPECT_TRUE(log.warnings().empty()) << engine::join(log.warnings(), "; ");
}

}  // namespace
}  // namespace game
