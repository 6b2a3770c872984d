// Tests for object tint data: the validity rule, reading, writing with four decimals, palette names.
#include "game/world/vtmap_tint.h"

#include "engine/io/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace game {
namespace {

using engine::Array;
using engine::Color;
using engine::Dictionary;
using engine::Variant;

// Each value is judged twice, once alone by gueltig and once inside an object by hat, and the two
// must agree. Where the rule fails, von must answer white instead of passing the broken value on.
TEST(VtmapTintTest, ValidityRule)
{
    struct Case
    {
        const char* name;
        Variant value;
        bool valid;
    };
    // A tint is a list of exactly three numbers from 0 to 1, both bounds included, and whole
    // numbers count. The near misses matter: true is not taken as 1, the text "0.5" is not
    // converted, NaN is refused, and a Color value fails because the stored form is a list.
    const Case cases[] = {
        {"reals", Array{0.5, 0.52, 0.3}, true},
        {"whole_numbers", Array{0, 1, 1}, true},
        {"mixed_bounds", Array{0.0, 1, 1.0}, true},
        {"two_channels", Array{0.5, 0.5}, false},
        {"four_channels", Array{0.5, 0.5, 0.5, 1.0}, false},
        {"above_one", Array{1.5, 0.0, 0.0}, false},
        {"below_zero", Array{0.2, -0.01, 0.0}, false},
        {"text", "rot", false},
        {"text_channel", Array{"0.5", 0.5, 0.5}, false},
        {"flag_channel", Array{true, 0.5, 0.5}, false},
        {"nan_channel", Array{std::nan(""), 0.5, 0.5}, false},
        {"nested_list", Array{Array{0.5}, 0.5, 0.5}, false},
        {"colour_value", Color{0.5, 0.5, 0.5}, false},
        {"null", Variant(), false},
        {"empty_list", Array{}, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(VtmapTint::gueltig(c.value), c.valid);
        const Dictionary obj{{"id", "box_001"}, {"tint", c.value}};
        EXPECT_EQ(VtmapTint::hat(obj), c.valid);
        // Valid rows are not read back here; the line after the loop checks one valid list,
        // channel by channel.
        if (!c.valid)
        {
            EXPECT_EQ(VtmapTint::von(obj), Color::WHITE);
        }
    }
    EXPECT_FALSE(VtmapTint::hat(Dictionary{{"id", "box_001"}}));
    EXPECT_EQ(VtmapTint::von(Dictionary{}), (Color{1.0, 1.0, 1.0, 1.0}));
    // The list has no fourth entry, so alpha is filled in as 1.0, while the whole numbers 0 and 1
    // arrive as reals.
    EXPECT_EQ(VtmapTint::von(Dictionary{{"tint", Array{0, 1, 0.25}}}), (Color{0.0, 1.0, 0.25, 1.0}));
}

TEST(VtmapTintTest, WriteReadRemove)
{
    Dictionary obj;
    // The alpha of 0.4 is dropped on writing: the JSON below holds three channels, and reading
    // gives alpha 1.0 again.
    VtmapTint::setze(obj, Color{0.5, 0.52, 0.3, 0.4});
    EXPECT_TRUE(VtmapTint::hat(obj));
    EXPECT_TRUE(VtmapTint::gleich(VtmapTint::von(obj), Color{0.5, 0.52, 0.3}));
    EXPECT_DOUBLE_EQ(VtmapTint::von(obj).a, 1.0);
    EXPECT_EQ(engine::to_json(obj), "{\"tint\":[0.5,0.52,0.3]}");

    VtmapTint::entferne(obj);
    EXPECT_FALSE(VtmapTint::hat(obj));
    EXPECT_FALSE(obj.has("tint"));
    // Removing a tint that is no longer there must do nothing.
    VtmapTint::entferne(obj);
    EXPECT_TRUE(obj.empty());
}

TEST(VtmapTintTest, WritesAtMostFourDecimals)
{
    struct Case
    {
        const char* name;
        Color color;
        const char* json;
    };
    // Rounding works on ten-thousandths with halves going away from zero: 0.00125 is 12.5 of them
    // and becomes 13, written 0.0013, and −0.00125 becomes −0.0013. The value 0.00004 is only 0.4
    // of one and becomes 0.0. Nothing is clamped, so 1.5 is written as it stands.
    const Case cases[] = {
        {"rounded", {0.123456, 0.98765, 0.00004}, "{\"tint\":[0.1235,0.9877,0.0]}"},
        {"halves_away_from_zero", {0.00125, 0.5, 0.25}, "{\"tint\":[0.0013,0.5,0.25]}"},
        {"whole_numbers_as_reals", {0.0, 1.0, 1.0}, "{\"tint\":[0.0,1.0,1.0]}"},
        {"out_of_range_written_as_is", {1.5, -0.25, 0.33333}, "{\"tint\":[1.5,-0.25,0.3333]}"},
        {"negative_half_away", {-0.00125, 0.0, 0.0}, "{\"tint\":[-0.0013,0.0,0.0]}"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Dictionary obj;
        VtmapTint::setze(obj, c.color);
        EXPECT_EQ(engine::to_json(obj), c.json);
    }
    // A sweep: every written channel is the double nearest to a whole number of ten-thousandths, so its
    // shortest text has at most four decimals.
    for (int i = 0; i < 1000; ++i)
    {
        // v climbs from 0 to about 1.357, so the sweep also covers values above 1.
        const double v = i * 0.0013579;
        Dictionary obj;
        VtmapTint::setze(obj, Color{v, 1.0 - v / 2.0, v / 3.0});
        for (const Variant& channel : obj.get("tint").as_array())
        {
            const double written = channel.as_float();
            // The comparison is exact on purpose, since a tolerance would let an unrounded channel
            // pass.
            EXPECT_EQ(written, std::round(written * 10000.0) / 10000.0) << written;
        }
    }
}

TEST(VtmapTintTest, OutOfRangeWriteFailsTheRule)
{
    Dictionary obj{{"id", "box_001"}, {"tint", Array{0.1, 0.1, 0.1}}, {"scale", 2.0}};
    VtmapTint::setze(obj, Color{1.5, 0.0, 0.0});
    // setze accepts any colour, but the reading side applies the rule, so a stored 1.5 makes the
    // object count as untinted.
    EXPECT_FALSE(VtmapTint::hat(obj));
    EXPECT_EQ(VtmapTint::von(obj), Color::WHITE);
    // The key keeps its place among the object's keys.
    EXPECT_EQ(obj.keys(), (Array{"id", "tint", "scale"}));
}

TEST(VtmapTintTest, PaletteNames)
{
    const char* const names[] = {"Wüstensand", "Oliv",        "Tarn-Grün", "Stahlgrau",
                                 "Holzbraun",  "Dunkelbraun", "Weiß"};
    // This has to stop the test on a mismatch, because the loop indexes PALETTE by the length of
    // names.
    ASSERT_EQ(VtmapTint::PALETTE.size(), std::size(names));
    for (size_t i = 0; i < std::size(names); ++i)
    {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(VtmapTint::PALETTE[i].name, names[i]);
        // Looking up a palette colour must lead back to its own name, so no entry may be hidden by
        // a neighbour that lies too close.
        EXPECT_EQ(VtmapTint::palette_name(VtmapTint::PALETTE[i].color), names[i]);
    }
    struct Case
    {
        const char* name;
        Color color;
        const char* palette;
    };
    // A name is found while every channel is close enough: 0.002 off in all three still gives
    // Oliv, 0.004 off in green alone gives the empty text. Pure white matches nothing, because
    // Weiß is 0.92 in each channel.
    const Case cases[] = {
        {"exact", {0.5, 0.52, 0.3}, "Oliv"},
        {"within_eps_every_channel", {0.502, 0.522, 0.302}, "Oliv"},
        {"within_eps_below", {0.498, 0.518, 0.298}, "Oliv"},
        {"alpha_ignored", {0.5, 0.52, 0.3, 0.0}, "Oliv"},
        {"beyond_eps_one_channel", {0.5, 0.524, 0.3}, ""},
        {"white_is_not_weiss", {1.0, 1.0, 1.0}, ""},
        {"weiss", {0.92, 0.92, 0.92}, "Weiß"},
        {"desert", {0.76, 0.7, 0.5}, "Wüstensand"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(VtmapTint::palette_name(c.color), c.palette);
    }
    EXPECT_TRUE(VtmapTint::gleich(Color{0.1, 0.2, 0.3, 1.0}, Color{0.1, 0.2, 0.3, 0.0}));
    // A difference of 0.01 in one channel already separates two colours, whereas alpha never does.
    EXPECT_FALSE(VtmapTint::gleich(Color{0.1, 0.2, 0.3}, Color{0.1, 0.2, 0.31}));
}

}  // namespace
}  // namespace game
