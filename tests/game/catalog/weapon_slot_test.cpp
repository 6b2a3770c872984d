// Tests for weapon slots: radii per kind, the sidearm rule, the slot set and its nearest-slot search.
#include "game/catalog/weapon_slot.h"

#include "engine/core/object.h"
#include "game/catalog/weapon_def.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

namespace game {
namespace {

// The basis is the identity, so the slot is a pure offset and distances can be worked out from the
// positions alone.
std::unique_ptr<WeaponSlot> slot_at(const std::string& id, const std::string& kind, const engine::Vector3& at)
{
    return std::make_unique<WeaponSlot>(id, kind, engine::Transform3D{engine::Basis::IDENTITY, at});
}

TEST(WeaponSlotTest, KeepsItsFields)
{
    const WeaponSlot back("back1", "back", engine::Transform3D{engine::Basis::IDENTITY, {0.0, 1.5, 0.3}}, "",
                          "right");
    EXPECT_EQ(back.id, "back1");
    EXPECT_EQ(back.kind, "back");
    EXPECT_EQ(back.anchor_local.origin, (engine::Vector3{0.0, 1.5, 0.3}));
    EXPECT_EQ(back.weapon_id, "");
    EXPECT_EQ(back.hand, "right");
    EXPECT_EQ(back.to_string(), "WeaponSlot(back1 kind=back wall_weapon= hand=right)");
    const WeaponSlot wall("wall_ar1", "wall", engine::Transform3D::IDENTITY, "ar1");
    EXPECT_EQ(wall.weapon_id, "ar1");
    // A default-built slot is a "back" slot, so its kind is valid from the start.
    EXPECT_EQ(WeaponSlot().kind, "back");
}

TEST(WeaponSlotTest, RadiiFollowTheKind)
{
    struct Case
    {
        const char* kind;
        double snap;
        double take;
        bool valid;
    };
    // The snap radius is larger than the take radius except for "wall", where both are 0.30. The
    // unknown kind "bauch" still gets usable values, 0.25 and 0.18.
    const Case cases[] = {
        {"back", 0.45, 0.22, true}, {"hip_r", 0.35, 0.18, true},  {"hip_l", 0.35, 0.18, true},
        {"wall", 0.30, 0.30, true}, {"bauch", 0.25, 0.18, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.kind);
        // A new capture per case keeps the counts apart. For "bauch", radius() logs once and
        // take_radius() adds nothing, so the total is 1; valid kinds log nothing.
        engine::test::LogCapture log;
        const WeaponSlot s("s", c.kind);
        EXPECT_EQ(WeaponSlot::is_valid_kind(c.kind), c.valid);
        EXPECT_DOUBLE_EQ(s.radius(), c.snap);
        EXPECT_DOUBLE_EQ(s.take_radius(), c.take);
        EXPECT_EQ(log.count("WeaponSlot: unbekanntes kind 'bauch' — Fallback-Radius 0.25"), c.valid ? 0u : 1u)
            << "take_radius warns nothing";
    }
}

/// A weapon object for the sidearm rule.
class FakeWeapon : public engine::Object, public WeaponIdentity
{
public:
    // The definition is borrowed, not owned, so it must outlive this object. Null is allowed and
    // stands for a weapon without a definition.
    FakeWeapon(std::string profile, const WeaponDef* def)
        : _profile(std::move(profile))
        , _def(def)
    {
    }
    std::string profile_name() const override { return _profile; }
    const WeaponDef* weapon_def() const override { return _def; }

private:
    std::string _profile;
    const WeaponDef* _def;
};

TEST(WeaponSlotTest, SidearmRule)
{
    struct Case
    {
        const char* name;
        const char* category;
        double length;
        bool has_def;
        bool sidearm;
    };
    // With a definition, either the category or a short length is enough: "long_pistol" qualifies
    // at 0.6 by category, "short_ar" at 0.35 by length. An unmeasured length of 0.0 counts as
    // short. Without a definition the profile name decides, and case matters: "pistol1" passes,
    // "Pistol1" does not.
    const Case cases[] = {
        {"pistol1", "pistol", 0.25, true, true},
        {"knife1", "melee", 0.30, true, true},
        {"long_pistol", "pistol", 0.6, true, true},
        {"flare_gun", "special", 0.26, true, true},
        {"short_ar", "ar", 0.35, true, true},
        {"unmeasured_ar", "ar", 0.0, true, true},
        {"ar1", "ar", 0.9689, true, false},
        {"m40", "sr", 1.175, true, false},
        {"Pistol", "pistol", 0.25, true, true},
        {"pistol1", "", 0.0, false, true},
        {"m40", "", 0.0, false, false},
        {"Pistol1", "", 0.0, false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        WeaponDef def;
        def.id = c.name;
        def.category = c.category;
        def.target_length_m = c.length;
        const FakeWeapon weapon(c.name, c.has_def ? &def : nullptr);
        // The rule receives a plain Object and has to find out at run time whether it carries a
        // WeaponIdentity. An object without one, or a null pointer, is simply no sidearm.
        EXPECT_EQ(WeaponSlot::is_sidearm(static_cast<const engine::Object*>(&weapon)), c.sidearm);
    }
    const engine::Object not_a_weapon;
    EXPECT_FALSE(WeaponSlot::is_sidearm(&not_a_weapon));
    EXPECT_FALSE(WeaponSlot::is_sidearm(static_cast<const engine::Object*>(nullptr)));
}

TEST(SlotSetTest, NearestUsesMaxDistOrTheKindRadiusInclusive)
{
    struct Case
    {
        const char* kind;
        double distance;
        double max_dist;
        bool found;
    };
    // A positive max_dist replaces the kind's radius and includes the limit itself, so 0.25
    // against 0.25 is found. Zero or a negative value falls back to the snap radius: for "back"
    // that is 0.45, so 0.44 is found and 0.46 is not.
    const Case cases[] = {
        {"back", 0.24, 0.25, true}, {"back", 0.25, 0.25, true},  {"back", 0.26, 0.25, false},
        {"back", 0.44, 0.0, true},  {"back", 0.46, 0.0, false},  {"back", 0.44, -1.0, true},
        {"hip_r", 0.34, 0.0, true}, {"hip_r", 0.36, 0.0, false}, {"wall", 0.29, 0.0, true},
        {"wall", 0.31, 0.0, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.kind) + " " + std::to_string(c.distance));
        SlotSet set;
        // The set takes ownership and returns a plain pointer, valid while the set lives. The slot
        // sits at the origin and the probe moves along one axis, so the distance equals the table
        // value.
        WeaponSlot* s = set.add(slot_at("s", c.kind, {}));
        EXPECT_EQ(set.nearest({0.0, 0.0, c.distance}, {}, c.max_dist), c.found ? s : nullptr);
    }
}

TEST(SlotSetTest, NearestPicksBestKindFilteredAndEarlierOnTies)
{
    SlotSet set;
    WeaponSlot* back = set.add(slot_at("back", "back", {0.0, 1.5, 0.35}));
    WeaponSlot* hip = set.add(slot_at("hip_r", "hip_r", {0.2, 1.0, 0.1}));
    WeaponSlot* wall = set.add(slot_at("wall_ar1", "wall", {0.0, 1.5, -2.0}));
    // With no anchor_frame set, slot offsets act as world positions. The back slot is 0.1 away,
    // while the hip slot is about 0.51 away and outside its 0.35 radius.
    EXPECT_EQ(set.nearest({0.0, 1.4, 0.35}), back);
    EXPECT_EQ(set.nearest({0.2, 1.0, 0.2}), hip);
    // The kind filter comes with no fallback: the wall slot is more than 2 away, and the nearby
    // back slot is not offered in its place.
    EXPECT_EQ(set.nearest({0.0, 1.4, 0.35}, {"wall"}), nullptr);
    EXPECT_EQ(set.nearest({0.0, 1.5, -2.05}, {"wall"}), wall);
    // The back slot is 0.1 away and within its own radius, but the explicit limit of 0.05 is
    // tighter and rules it out.
    EXPECT_EQ(set.nearest({0.0, 1.4, 0.35}, {}, 0.05), nullptr);
    EXPECT_EQ(set.nearest({0.0, 1.4, 0.35}, {"bauch"}), nullptr);

    // Two slots at the same distance: the one added first stays the best.
    SlotSet tie;
    WeaponSlot* first = tie.add(slot_at("a", "hip_l", {-0.1, 0.0, 0.0}));
    tie.add(slot_at("b", "hip_r", {0.1, 0.0, 0.0}));
    EXPECT_EQ(tie.nearest({0.0, 0.0, 0.0}), first);
    EXPECT_EQ(SlotSet().nearest({}), nullptr);
}

TEST(SlotSetTest, FrameComesFromTheAnchor)
{
    SlotSet set;
    WeaponSlot* back = set.add(slot_at("back", "back", {0.0, 0.0, 0.3}));
    // The set calls this function to learn where the anchor is, so slots follow it. An offset of
    // 0.3 on z with the anchor at x = 5 puts the slot at (5, 0, 0.3), and a probe at the old place
    // is 5 away and finds nothing.
    set.anchor_frame = [] {
        return std::optional<engine::Transform3D>(
            engine::Transform3D{engine::Basis::IDENTITY, {5.0, 0.0, 0.0}});
    };
    EXPECT_EQ(set.frame().origin, (engine::Vector3{5.0, 0.0, 0.0}));
    EXPECT_EQ(set.nearest({5.0, 0.0, 0.3}), back);
    EXPECT_EQ(set.nearest({0.0, 0.0, 0.3}), nullptr);
    EXPECT_DOUBLE_EQ(back->distance_to(set.frame(), {5.0, 0.0, 0.0}), 0.3);
    set.anchor_frame = [] {
        return std::optional<engine::Transform3D>();
    };
    EXPECT_EQ(set.frame(), engine::Transform3D::IDENTITY) << "an anchor outside the tree gives the identity";
}

TEST(SlotSetTest, AddRefusesNullAndUnknownKinds)
{
    SlotSet set;
    engine::test::LogCapture log;
    // Refused slots come back as null, so callers must check the result before using it. Neither
    // refusal changes the count.
    EXPECT_EQ(set.add(nullptr), nullptr);
    EXPECT_EQ(set.add(slot_at("bauch1", "bauch", {})), nullptr);
    EXPECT_EQ(set.count(), 0u);
    EXPECT_TRUE(log.contains("SlotSet: Slot 'bauch1' mit unbekanntem kind 'bauch' — nicht aufgenommen"));
    WeaponSlot* hip = set.add(slot_at("hip_r", "hip_r", {}));
    set.add(slot_at("hip_r", "hip_r", {}));
    EXPECT_EQ(set.count(), 2u) << "duplicates are accepted";
    // With two slots of the same id and kind, slot_for returns the one added first.
    EXPECT_EQ(set.slot_for("hip_r"), hip);
    EXPECT_EQ(set.slot_for("back"), nullptr);
}

}  // namespace
}  // namespace game
