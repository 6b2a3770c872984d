// Tests for boxes, rectangles, planes and colours.
#include "engine/math/aabb.h"
#include "engine/math/color.h"
#include "engine/math/plane.h"
#include "engine/math/rect2.h"

#include "tests/engine/math/math_expect.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace engine {
namespace {

using test::near;

struct RayCase
{
    const char* name;
    Vector3 from;
    Vector3 dir;
    std::optional<Vector3> hit;
};

const AABB UNIT_BOX{{0, 0, 0}, {2, 2, 2}};

const RayCase RAY_CASES[] = {
    {"enters a face", {-1, 1, 1}, {1, 0, 0}, Vector3{0, 1, 1}},
    {"starts inside", {1, 1, 1}, {0, 1, 0}, Vector3{1, 1, 1}},
    {"points away", {-1, 1, 1}, {-1, 0, 0}, std::nullopt},
    {"parallel outside a slab", {-1, 3, 1}, {1, 0, 0}, std::nullopt},
    {"grazes a face", {-1, 2, 1}, {1, 0, 0}, Vector3{0, 2, 1}},
    {"hits a corner diagonally", {3, 3, 3}, {-1, -1, -1}, Vector3{2, 2, 2}},
    {"long direction", {1, 5, 1}, {0, -2, 0}, Vector3{1, 2, 1}},
    {"passes beside", {-1, -1, 1}, {1, 0.2, 0}, std::nullopt},
};

TEST(AABBTest, RayHitsTheEntryPoint)
{
    for (const RayCase& c : RAY_CASES)
    {
        SCOPED_TRACE(c.name);
        const std::optional<Vector3> hit = UNIT_BOX.intersects_ray(c.from, c.dir);
        ASSERT_EQ(hit.has_value(), c.hit.has_value());
        if (hit)
        {
            EXPECT_TRUE(near(*hit, *c.hit));
        }
    }
}

TEST(AABBTest, SegmentHitsOnlyWithinItsLength)
{
    EXPECT_FALSE(UNIT_BOX.intersects_segment({-1, 1, 1}, {-0.5, 1, 1}).has_value());
    const std::optional<Vector3> hit = UNIT_BOX.intersects_segment({-1, 1, 1}, {0.5, 1, 1});
    ASSERT_TRUE(hit.has_value());
    EXPECT_TRUE(near(*hit, {0, 1, 1}));
    const std::optional<Vector3> exit_only = UNIT_BOX.intersects_segment({5, 1, 1}, {1, 1, 1});
    ASSERT_TRUE(exit_only.has_value());
    EXPECT_TRUE(near(*exit_only, {2, 1, 1}));
}

TEST(AABBTest, ContainmentCountsFacesButIntersectionNeedsVolume)
{
    const AABB touching{{2, 0, 0}, {1, 1, 1}};
    const AABB overlapping{{1.5, 1.5, 1.5}, {1, 1, 1}};
    EXPECT_TRUE(UNIT_BOX.has_point({2, 2, 2}));
    EXPECT_FALSE(UNIT_BOX.has_point({2, 2, 2.001}));
    EXPECT_FALSE(UNIT_BOX.intersects(touching));
    EXPECT_TRUE(UNIT_BOX.intersects(overlapping));
    EXPECT_TRUE(near(UNIT_BOX.intersection(overlapping), {{1.5, 1.5, 1.5}, {0.5, 0.5, 0.5}}));
    EXPECT_TRUE(UNIT_BOX.encloses({{0, 0, 0}, {2, 1, 1}}));
    EXPECT_FALSE(UNIT_BOX.encloses(overlapping));

    const AABB merged = UNIT_BOX.merge(overlapping);
    EXPECT_TRUE(near(merged, {{0, 0, 0}, {2.5, 2.5, 2.5}}));
    EXPECT_TRUE(merged.encloses(UNIT_BOX) && merged.encloses(overlapping));
    EXPECT_TRUE(near(UNIT_BOX.expand({-1, 1, 5}), {{-1, 0, 0}, {3, 2, 5}}));
    EXPECT_TRUE(near(UNIT_BOX.grow(0.5), {{-0.5, -0.5, -0.5}, {3, 3, 3}}));
    EXPECT_TRUE(near(AABB{{1, 1, 1}, {-1, 2, -3}}.abs(), {{0, 1, -2}, {1, 2, 3}}));
    EXPECT_DOUBLE_EQ(UNIT_BOX.get_volume(), 8.0);
    EXPECT_FALSE((AABB{{0, 0, 0}, {1, 0, 1}}).has_volume());
    EXPECT_TRUE(near(UNIT_BOX.get_center(), {1, 1, 1}));
}

TEST(AABBTest, TransformedBoundsHoldEveryCornerTightly)
{
    const AABB box{{-1, 0, 2}, {2, 1, 3}};
    const Transform3D transforms[] = {
        {Basis::from_axis_angle(Vector3::UP, PI / 2.0), {0, 0, 0}},
        {Basis::from_euler_deg({20, 45, -10}).scaled_local({1, 2, 0.5}), {3, -1, 4}},
        {Basis::from_scale({-1, 1, 2}), {0, 1, 0}},
    };
    for (const Transform3D& t : transforms)
    {
        SCOPED_TRACE(test::to_text(t));
        // Brute force over the eight corners.
        AABB expected{t * box.position, {}};
        for (int corner = 0; corner < 8; ++corner)
        {
            const Vector3 p{corner & 1 ? box.end().x : box.position.x,
                            corner & 2 ? box.end().y : box.position.y,
                            corner & 4 ? box.end().z : box.position.z};
            expected = expected.expand(t * p);
        }
        EXPECT_TRUE(near(t * box, expected));
    }
    // A quarter turn about +Y maps x to -z.
    EXPECT_TRUE(near(transforms[0] * AABB{{0, 0, 0}, {2, 1, 1}}, {{0, 0, -2}, {1, 1, 2}}));
}

TEST(Rect2Test, HasPointIsHalfOpenAndIntersectionClips)
{
    const Rect2 r{{10, 20}, {30, 40}};
    struct Case
    {
        Vector2 p;
        bool inside;
    };
    const Case cases[] = {
        {{10, 20}, true}, {{39.999, 59.999}, true}, {{40, 30}, false}, {{20, 60}, false}, {{9.9, 30}, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(test::to_text(c.p));
        EXPECT_EQ(r.has_point(c.p), c.inside);
    }
    const Rect2 other{{30, 50}, {20, 20}};
    EXPECT_TRUE(r.intersects(other));
    EXPECT_EQ(r.intersection(other), (Rect2{{30, 50}, {10, 10}}));
    EXPECT_EQ(r.intersection({{100, 100}, {1, 1}}), Rect2{});
    EXPECT_FALSE(r.intersects({{40, 20}, {5, 5}}));
    EXPECT_EQ(r.merge(other), (Rect2{{10, 20}, {40, 50}}));
    EXPECT_TRUE(r.merge(other).encloses(r));
    EXPECT_EQ(r.expand({0, 0}), (Rect2{{0, 0}, {40, 60}}));
    EXPECT_EQ(r.grow(1), (Rect2{{9, 19}, {32, 42}}));
    EXPECT_EQ((Rect2{{5, 5}, {-5, 10}}).abs(), (Rect2{{0, 5}, {5, 10}}));
    EXPECT_DOUBLE_EQ(r.get_area(), 1200.0);
}

TEST(PlaneTest, FacesTheCounterClockwiseSideAndCrossesLines)
{
    // Seen from above, (0,1,0) -> (1,1,0) -> (0,1,-1) runs counter-clockwise.
    const Plane p = Plane::from_points({0, 1, 0}, {1, 1, 0}, {0, 1, -1});
    EXPECT_TRUE(near(p.normal, Vector3::UP));
    EXPECT_NEAR(p.d, 1.0, 1e-12);
    EXPECT_NEAR(p.distance_to({5, 3, 5}), 2.0, 1e-12);
    EXPECT_TRUE(p.is_point_over({0, 1.5, 0}));
    EXPECT_FALSE(p.is_point_over({0, 0.5, 0}));
    EXPECT_TRUE(near(p.project({4, -3, 2}), {4, 1, 2}));
    EXPECT_TRUE(p.has_point({7, 1, -7}));

    const Plane tilted = Plane::from_normal_point({0, 0, 2}, {0, 0, -3});
    EXPECT_TRUE(near(tilted.normal, Vector3::BACK));
    EXPECT_TRUE((Plane{{0, 0, 2}, -6}).normalized().is_equal_approx(tilted));

    struct Case
    {
        const char* name;
        std::optional<Vector3> hit;
        std::optional<Vector3> expected;
    };
    const Case cases[] = {
        {"ray down", p.intersects_ray({2, 5, 3}, {0, -1, 0}), Vector3{2, 1, 3}},
        {"ray up from below", p.intersects_ray({2, -5, 3}, {0, 2, 0}), Vector3{2, 1, 3}},
        {"ray away", p.intersects_ray({2, 5, 3}, {0, 1, 0}), std::nullopt},
        {"ray parallel", p.intersects_ray({2, 5, 3}, {1, 0, 0}), std::nullopt},
        {"segment crossing", p.intersects_segment({0, 0, 0}, {2, 2, 0}), Vector3{1, 1, 0}},
        {"segment short", p.intersects_segment({0, 3, 0}, {0, 2, 0}), std::nullopt},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.hit.has_value(), c.expected.has_value());
        if (c.hit)
        {
            EXPECT_TRUE(near(*c.hit, *c.expected));
        }
    }
}

struct HtmlCase
{
    const char* text;
    bool ok;
    uint32_t rgba;
};

const HtmlCase HTML_CASES[] = {
    {"#ff8000", true, 0xff8000ffu},
    {"ff800080", true, 0xff800080u},
    {"#F80", true, 0xff8800ffu},
    {"f80c", true, 0xff8800ccu},
    {"#AbCdEf", true, 0xabcdefffu},
    {"", false, 0},
    {"#", false, 0},
    {"##fff", false, 0},
    {"#ff80g0", false, 0},
    {"12345", false, 0},
    {"#1234567", false, 0},
    {"ff 800", false, 0},
    {"ff8000ff00", false, 0},
};

TEST(ColorTest, ParsesHtmlHexAndRejectsMalformedText)
{
    for (const HtmlCase& c : HTML_CASES)
    {
        SCOPED_TRACE(c.text);
        const ColorHtmlResult r = Color::from_html(c.text);
        EXPECT_EQ(r.ok, c.ok);
        if (c.ok)
        {
            EXPECT_EQ(r.color.to_rgba32(), c.rgba);
            EXPECT_TRUE(near(r.color, Color::from_rgba32(c.rgba)));
        }
        else
        {
            EXPECT_EQ(r.color, Color::BLACK);
        }
    }
}

TEST(ColorTest, WritesHtmlHexAndPacksBytes)
{
    const Color c = Color::from_rgba8(255, 128, 0, 64);
    EXPECT_EQ(c.to_html(), "ff800040");
    EXPECT_EQ(c.to_html(false), "ff8000");
    EXPECT_EQ(c.to_rgba32(), 0xff800040u);
    EXPECT_EQ(Color::from_html(c.to_html()).color, c);
    // Out-of-range (HDR) channels clamp; 0.5 rounds to 128.
    EXPECT_EQ((Color{2.0, -1.0, 0.5}).to_html(), "ff0080ff");
}

TEST(ColorTest, ConvertsHsvAndSrgb)
{
    struct Case
    {
        const char* name;
        Color color;
        double h;
        double s;
        double v;
    };
    const Case cases[] = {
        {"red", Color::RED, 0.0, 1.0, 1.0},
        {"green", Color::GREEN, 1.0 / 3.0, 1.0, 1.0},
        {"blue", Color::BLUE, 2.0 / 3.0, 1.0, 1.0},
        {"magenta-ish", {0.8, 0.2, 0.5, 0.25}, 11.0 / 12.0, 0.75, 0.8},
        {"grey", {0.5, 0.5, 0.5}, 0.0, 0.0, 0.5},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(c.color.get_h(), c.h, 1e-12);
        EXPECT_NEAR(c.color.get_s(), c.s, 1e-12);
        EXPECT_NEAR(c.color.get_v(), c.v, 1e-12);
        EXPECT_TRUE(near(Color::from_hsv(c.h, c.s, c.v, c.color.a), c.color));
        EXPECT_TRUE(near(c.color.srgb_to_linear().linear_to_srgb(), c.color));
    }
    EXPECT_TRUE(near(Color::from_hsv(4.0 / 3.0, 1.0, 1.0), Color::GREEN));  // hue wraps
    EXPECT_NEAR((Color{0.5, 0.02, 1.0}).srgb_to_linear().r, 0.21404114, 1e-8);
    EXPECT_NEAR((Color{0.5, 0.02, 1.0}).srgb_to_linear().g, 0.02 / 12.92, 1e-12);
    EXPECT_DOUBLE_EQ((Color{0.5, 0.5, 0.5, 0.3}).srgb_to_linear().a, 0.3);
}

TEST(ColorTest, BlendsKeepAlphaWhereDocumented)
{
    const Color c{0.2, 0.4, 0.6, 0.5};
    EXPECT_TRUE(near(c.lightened(0.5), {0.6, 0.7, 0.8, 0.5}));
    EXPECT_TRUE(near(c.darkened(0.5), {0.1, 0.2, 0.3, 0.5}));
    EXPECT_TRUE(near(c.inverted(), {0.8, 0.6, 0.4, 0.5}));
    EXPECT_TRUE(near(c.lerp(Color::WHITE, 0.5), {0.6, 0.7, 0.8, 0.75}));
    EXPECT_TRUE(near(c * 2.0, {0.4, 0.8, 1.2, 1.0}));
    EXPECT_TRUE(near(c * Color{1, 0, 1, 1}, {0.2, 0, 0.6, 0.5}));
}

}  // namespace
}  // namespace engine
