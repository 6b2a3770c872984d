// SmokeCloud: params with their defaults and clamps, the timeline, late creation and the puff layout.
#include "game/effects/smoke_cloud.h"

#include "engine/render/material.h"
#include "engine/render/shader.h"
#include "engine/render/texture.h"
#include "tests/game/effects/effects_test_util.h"
#include "tests/support/log_capture.h"

#include <cmath>
#include <limits>

namespace game {
namespace {

using engine::Dictionary;
using engine::Variant;
using engine::Vector3;

// Each value keeps the Variant type it was given, so a case can pass a whole number, a string or a
// NaN on purpose. A key named twice ends with its last value, since each pair is assigned through
// the index.
Dictionary record(std::initializer_list<std::pair<const char*, Variant>> fields)
{
    Dictionary d;
    for (const auto& [key, value] : fields)
    {
        d[Variant(key)] = value;
    }
    return d;
}

class SmokeCloudTest : public test::EffectsTreeTest
{
protected:
    // Ownership moves into the tree, so the raw pointer is good only until the cloud removes
    // itself. Tests that step past the end watch it through an ObjectRef.
    SmokeCloud* add(std::unique_ptr<SmokeCloud> cloud)
    {
        return static_cast<SmokeCloud*>(harness.root()->add_child(std::move(cloud)));
    }
};

TEST_F(SmokeCloudTest, ParamsDefaultsAndClamps)
{
    struct Case
    {
        const char* what;
        Dictionary params;
        double radius;
        double grow;
        double duration;
        double fade;
        int64_t sid;
        bool warns;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Values that are too small are raised silently: a radius of 0.2 becomes 0.5, and a grow_s of
    // 0.0 becomes 0.1. A value of the wrong type, a NaN or an infinity gives way to the default
    // and logs a warning. Each row lists the complete result, so a bad field must not disturb the
    // others.
    const Case cases[] = {
        {"empty", {}, 3.5, 2.5, 28.0, 5.0, -1, false},
        {"small radius, no growth", record({{"radius", 0.2}, {"grow_s", 0.0}}), 0.5, 0.1, 28.0, 5.0, -1,
         false},
        {"radius_m only without radius", record({{"radius_m", 4.5}}), 4.5, 2.5, 28.0, 5.0, -1, false},
        {"radius wins over radius_m", record({{"radius", 2.0}, {"radius_m", 4.5}}), 2.0, 2.5, 28.0, 5.0, -1,
         false},
        {"whole numbers", record({{"radius", int64_t{6}}, {"duration_s", int64_t{12}}, {"sid", int64_t{42}}}),
         6.0, 2.5, 12.0, 5.0, 42, false},
        {"a string radius", record({{"radius", "gross"}}), 3.5, 2.5, 28.0, 5.0, -1, true},
        {"a NaN radius", record({{"radius", nan}}), 3.5, 2.5, 28.0, 5.0, -1, true},
        {"an infinite fade", record({{"fade_s", std::numeric_limits<double>::infinity()}}), 3.5, 2.5, 28.0,
         5.0, -1, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A new capture for each case keeps a warning from one row from counting for the next.
        engine::test::LogCapture log;
        std::unique_ptr<SmokeCloud> cloud = SmokeCloud::create({1.0, 0.0, 2.0}, c.params);
        EXPECT_DOUBLE_EQ(cloud->radius_m, c.radius);
        EXPECT_DOUBLE_EQ(cloud->grow_s, c.grow);
        EXPECT_DOUBLE_EQ(cloud->duration_s, c.duration);
        EXPECT_DOUBLE_EQ(cloud->fade_s, c.fade);
        EXPECT_EQ(cloud->sid, c.sid);
        // Comparing with the flag checks both directions: a bad value must warn, and a clamped or
        // missing one must stay quiet.
        EXPECT_EQ(log.contains("SmokeCloud: ungültiger Wert"), c.warns);
        EXPECT_EQ(cloud->position(), (Vector3{1.0, 0.0, 2.0}));
        EXPECT_EQ(cloud->get_child_count(), SmokeCloud::PUFFS);
    }
}

TEST_F(SmokeCloudTest, TheTimeline)
{
    // With these numbers the cloud grows until 2 s, stays whole until 10 - 4 = 6 s, dissolves from
    // there and is gone at 10 s. The steps below stop at 2, 6, 7, 9.95 and 10.05 s.
    SmokeCloud* cloud = add(SmokeCloud::create(
        {},
        record(
            {{"radius", 3.5}, {"grow_s", 2.0}, {"duration_s", 10.0}, {"fade_s", 4.0}, {"sid", int64_t{3}}})));
    EXPECT_LT(cloud->current_radius(), 0.01);
    EXPECT_EQ(cloud->get_child_count(), SmokeCloud::PUFFS);
    // All puffs share one material and one mesh; the puffs are flattened.
    for (int i = 0; i < SmokeCloud::PUFFS; ++i)
    {
        EXPECT_EQ(cloud->puff(i)->material_override(), cloud->material());
        EXPECT_EQ(cloud->puff(i)->mesh(), SmokeCloud::sphere_mesh());
        EXPECT_EQ(cloud->puff(i)->cast_shadow(), engine::GeometryInstance3D::ShadowCasting::OFF);
        EXPECT_GE(cloud->puff_offset(i).y, 0.0);
    }
    harness.step(2.0);
    EXPECT_NEAR(cloud->current_radius(), 3.5, 1e-6);
    const engine::Vector3 s = cloud->puff(0)->basis().get_scale();
    EXPECT_NEAR(s.y, 0.8 * s.x, 1e-9);
    // Puff 0 has the factor 0.7, so at full radius it is 0.7 * 3.5 = 2.45 wide and 0.8 * 2.45 =
    // 1.96 high.
    EXPECT_NEAR(s.x, 0.7 * 3.5, 1e-6);
    harness.step(4.0);
    EXPECT_NEAR(cloud->dissolve_amount(), 0.0, 1e-9);
    harness.step(1.0);
    // One second into the 4 s fade gives 1 / 4 = 0.25.
    EXPECT_NEAR(cloud->dissolve_amount(), 0.25, 0.01);
    harness.step(3.0 - 0.05);
    EXPECT_FALSE(cloud->is_removing());
    // The reference has to be taken while the cloud still lives; after the next step the raw
    // pointer may dangle.
    engine::ObjectRef<SmokeCloud> ref(cloud);
    harness.step(0.1);
    EXPECT_FALSE(ref);
}

TEST_F(SmokeCloudTest, LateCloudsShowTheirStageAtOnce)
{
    // The last argument is the age at creation. At 8 s the fade that began at 6 s is half done, (8
    // - 6) / 4 = 0.5. Nothing is stepped or added to the tree here, so create itself must set the
    // stage.
    std::unique_ptr<SmokeCloud> late = SmokeCloud::create(
        {}, record({{"radius", 3.0}, {"grow_s", 2.0}, {"duration_s", 10.0}, {"fade_s", 4.0}}), 8.0);
    EXPECT_NEAR(late->current_radius(), 3.0, 1e-9);
    EXPECT_NEAR(late->dissolve_amount(), 0.5, 1e-9);

    // No fade: no dissolving, gone at once at the end.
    SmokeCloud* sharp = add(SmokeCloud::create({}, record({{"duration_s", 3.0}, {"fade_s", 0.0}}), 2.9));
    EXPECT_DOUBLE_EQ(sharp->dissolve_amount(), 0.0);
    engine::ObjectRef<SmokeCloud> sharp_ref(sharp);
    // Over its end already: removed on its first frame.
    engine::ObjectRef<SmokeCloud> over(add(SmokeCloud::create({}, record({{"duration_s", 3.0}}), 3.0)));
    // The sharp cloud reaches 2.95 s of its 3 s here and 3.01 s with the step of 0.06, so it has
    // to survive the first step and go in the second.
    harness.step_once(0.05);
    EXPECT_TRUE(sharp_ref);
    EXPECT_DOUBLE_EQ(sharp->dissolve_amount(), 0.0);
    EXPECT_FALSE(over);
    harness.step_once(0.06);
    EXPECT_FALSE(sharp_ref);
}

TEST_F(SmokeCloudTest, SamePointSameLayout)
{
    const Vector3 at{12.5, 3.0, -40.25};
    std::unique_ptr<SmokeCloud> a = SmokeCloud::create(at, {});
    std::unique_ptr<SmokeCloud> b = SmokeCloud::create(at, {});
    std::unique_ptr<SmokeCloud> c = SmokeCloud::create(at + Vector3{1.0, 0.0, 0.0}, {});
    bool differs = false;
    for (int i = 0; i < SmokeCloud::PUFFS; ++i)
    {
        EXPECT_EQ(a->puff_offset(i), b->puff_offset(i));
        EXPECT_EQ(a->puff_scale(i), b->puff_scale(i));
        // One puff that differs is enough; the layout need not change in every puff when the point
        // moves.
        differs = differs || a->puff_offset(i) != c->puff_offset(i);
    }
    EXPECT_TRUE(differs);
    EXPECT_EQ(a->puff_offset(0), (Vector3{0.0, 0.25, 0.0}));
    EXPECT_DOUBLE_EQ(a->puff_scale(0), 0.7);
    // Even clouds with the same layout have separate materials, so a parameter set on one does not
    // show on the other.
    EXPECT_NE(a->material(), b->material());
    const engine::ShaderValue seed = a->material()->get_shader_parameter("seed");
    // This must stop the test on a mismatch, because std::get throws when the variant holds
    // another type.
    ASSERT_TRUE(std::holds_alternative<double>(seed));
    EXPECT_GE(std::get<double>(seed), 0.0);
    EXPECT_LT(std::get<double>(seed), 10.0);
}

TEST_F(SmokeCloudTest, NoiseTextureAndShader)
{
    const std::shared_ptr<engine::Texture2D>& noise = SmokeCloud::noise_texture();
    ASSERT_NE(noise, nullptr);
    // The same pointer on both calls shows that the texture is made once and shared.
    EXPECT_EQ(noise.get(), SmokeCloud::noise_texture().get());
    EXPECT_EQ(noise->width(), 64);
    EXPECT_EQ(noise->height(), 64);
    EXPECT_TRUE(noise->has_mipmaps());
    EXPECT_EQ(noise->format(), engine::Image::Format::L8);
    // The same picture on every run, with light and dark parts.
    const engine::Image a = SmokeCloud::make_noise_image();
    const engine::Image b = SmokeCloud::make_noise_image();
    // The bounds start at the opposite ends of the range so that the pixels pull them apart.
    double lo = 1.0;
    double hi = 0.0;
    for (int y = 0; y < 64; ++y)
    {
        for (int x = 0; x < 64; ++x)
        {
            ASSERT_EQ(a.get_pixel(x, y), b.get_pixel(x, y));
            lo = std::min(lo, a.get_pixel(x, y).r);
            hi = std::max(hi, a.get_pixel(x, y).r);
        }
    }
    EXPECT_LT(lo, 0.4);
    EXPECT_GT(hi, 0.6);
    const std::shared_ptr<engine::Shader> shader = SmokeCloud::shader();
    ASSERT_NE(shader, nullptr) << "shaders/smoke.shader fehlt im Paket";
    for (const char* name : {"noise_tex", "tint_light", "tint_dark", "dissolve", "seed"})
    {
        EXPECT_NE(shader->find_param(name), nullptr) << name;
    }
    std::unique_ptr<SmokeCloud> cloud = SmokeCloud::create({}, {});
    // Clouds take the shared shader, so the parameter names checked above hold for their materials
    // too.
    EXPECT_EQ(cloud->material()->shader(), shader);
}

}  // namespace
}  // namespace game
