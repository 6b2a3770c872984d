// VoiceIndicator: states, parts, camera following, the synthesized textures and one off-screen picture.
#include "game/voice/voice_indicator.h"

#include "engine/gles/gles_render_device.h"
#include "engine/render/material.h"
#include "engine/render/primitive_mesh.h"
#include "engine/scene/camera_3d.h"
#include "engine/scene/geometry_instance_3d.h"
#include "engine/scene/label_3d.h"
#include "engine/scene/render_sync.h"
#include "engine/scene/viewport.h"
#include "tests/support/tree_harness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

namespace game {
namespace {

using engine::Color;
using engine::Vector3;

// Compares each channel within 1e-9 to allow for rounding. Alpha counts too, and two fully
// transparent colours with different red, green or blue are still unequal.
bool same_color(const Color& a, const Color& b)
{
    return std::abs(a.r - b.r) < 1e-9 && std::abs(a.g - b.g) < 1e-9 && std::abs(a.b - b.b) < 1e-9 &&
           std::abs(a.a - b.a) < 1e-9;
}

// Gives each test its own tree. The tree owns the indicators added to it, so the raw pointers stay
// usable as long as the harness holds them.
class VoiceIndicatorTest : public ::testing::Test
{
protected:
    VoiceIndicator* add_indicator()
    {
        // add_child returns the node it has taken over, and the cast holds because a
        // VoiceIndicator was passed in.
        return static_cast<VoiceIndicator*>(harness.root()->add_child(std::make_unique<VoiceIndicator>()));
    }

    engine::test::TreeHarness harness;
};

// The parts do not exist until the node enters the tree, which is why icon() is null before. A
// state set that early is not kept for later either: after entering, state() is still empty.
// Callers have to set the state once the node is in the tree.
TEST_F(VoiceIndicatorTest, AStateBeforeEnteringTheTreeIsDroppedAndANewOneIsHidden)
{
    auto loose = std::make_unique<VoiceIndicator>();
    loose->set_state(VoiceIndicator::STATE_SPEAKING);
    EXPECT_EQ(loose->state(), "");
    EXPECT_EQ(loose->icon(), nullptr);
    auto* shown = static_cast<VoiceIndicator*>(harness.root()->add_child(std::move(loose)));
    EXPECT_EQ(shown->name(), "VoiceIndicator");
    EXPECT_EQ(shown->state(), "");
    EXPECT_FALSE(shown->is_visible());
    // Stops here if the parts were not built, since the next lines dereference them.
    ASSERT_NE(shown->icon(), nullptr);
    EXPECT_FALSE(shown->icon()->is_visible());
    EXPECT_FALSE(shown->dot()->is_visible());
    EXPECT_FALSE(shown->slash()->is_visible());
    EXPECT_FALSE(shown->label()->is_visible());
}

// One row of the state table: what must be visible after set_state(state). glyph stands for the
// icon and the dot together, which are shown and hidden as a pair.
struct StateCase
{
    const char* state;
    bool visible;
    bool glyph;
    bool slash;
    bool label;
    // Expected dot_color(), fully zero including alpha in states without a dot.
    Color dot;
};

TEST_F(VoiceIndicatorTest, EachStateShowsItsParts)
{
    const Color none{0.0, 0.0, 0.0, 0.0};
    const StateCase cases[] = {
        {"speaking", true, true, false, false, VoiceIndicator::COL_SPEAK},
        {"silent", true, true, false, false, VoiceIndicator::COL_SILENT},
        {"muted", true, true, true, false, VoiceIndicator::COL_MUTED},
        {"noperm", true, false, false, true, none},
        {"transmitting", false, false, false, false, none},
        {"hidden", false, false, false, false, none},
    };
    VoiceIndicator* indicator = add_indicator();
    for (const StateCase& c : cases)
    {
        SCOPED_TRACE(c.state);
        // Goes through another state first, because setting the current state again does nothing
        // and would test nothing. Coming from a state that shows icon and dot also proves that the
        // later states hide them.
        indicator->set_state(VoiceIndicator::STATE_SILENT == std::string(c.state) ? "speaking" : "silent");
        indicator->set_state(c.state);
        EXPECT_EQ(indicator->state(), c.state);
        EXPECT_EQ(indicator->is_visible(), c.visible);
        EXPECT_EQ(indicator->icon()->is_visible(), c.glyph);
        EXPECT_EQ(indicator->dot()->is_visible(), c.glyph);
        EXPECT_EQ(indicator->slash()->is_visible(), c.slash);
        EXPECT_EQ(indicator->label()->is_visible(), c.label);
        // The text is emptied and not merely hidden, so the rows after "noperm" would fail if its
        // message were left behind.
        EXPECT_EQ(indicator->label()->text(), c.label ? "MIKRO-RECHT FEHLT" : "");
        EXPECT_TRUE(same_color(indicator->dot_color(), c.dot));
        // The two colours differ on purpose where no dot is shown: dot_color() is then all zero,
        // while the material goes back to opaque white. Code that wants the state's colour must
        // not read it from the material.
        EXPECT_TRUE(same_color(indicator->dot_material()->albedo_color, c.glyph ? c.dot : Color{1, 1, 1, 1}));
    }
}

TEST_F(VoiceIndicatorTest, TheSameStateAgainChangesNothing)
{
    VoiceIndicator* indicator = add_indicator();
    indicator->set_state(VoiceIndicator::STATE_SPEAKING);
    int changes = 0;
    // Connected after the first set_state, so that the change from hidden to shown is not counted
    // and the expected count is zero.
    indicator->icon()->visibility_changed.connect(nullptr, [&] { ++changes; });
    indicator->visibility_changed.connect(nullptr, [&] { ++changes; });
    indicator->set_state(VoiceIndicator::STATE_SPEAKING);
    EXPECT_EQ(changes, 0);
    EXPECT_TRUE(same_color(indicator->dot_color(), VoiceIndicator::COL_SPEAK));
}

TEST_F(VoiceIndicatorTest, PartsAreSizedAndDrawnOverTheWorld)
{
    VoiceIndicator* indicator = add_indicator();
    // dynamic_cast gives null for another kind of mesh, so the assertion checks the type as well
    // as the presence.
    const auto* quad = dynamic_cast<const engine::QuadMesh*>(indicator->icon()->mesh().get());
    ASSERT_NE(quad, nullptr);
    EXPECT_DOUBLE_EQ(quad->size().x, 0.046);
    EXPECT_LE(quad->size().x, 0.05);
    EXPECT_EQ(indicator->slash()->position(), (Vector3{0.0, 0.0, 0.001}));
    EXPECT_EQ(indicator->dot()->position(), VoiceIndicator::DOT_OFFSET);
    // Starts at -1, so the icon needs a priority of at least 0 and each following part a higher
    // one than the part before. With the depth test off, distance cannot settle which part covers
    // which, so the order icon, slash, dot rests on these priorities.
    int priority = -1;
    for (engine::MeshInstance3D* part : {indicator->icon(), indicator->slash(), indicator->dot()})
    {
        auto* m = dynamic_cast<engine::StandardMaterial3D*>(part->material_override().get());
        ASSERT_NE(m, nullptr);
        EXPECT_TRUE(m->no_depth_test);
        EXPECT_EQ(m->billboard_mode, engine::StandardMaterial3D::BillboardMode::ENABLED);
        EXPECT_EQ(m->shading_mode, engine::StandardMaterial3D::ShadingMode::UNSHADED);
        EXPECT_EQ(m->transparency, engine::StandardMaterial3D::Transparency::ALPHA);
        EXPECT_EQ(m->cull_mode, engine::StandardMaterial3D::CullMode::DISABLED);
        EXPECT_FALSE(m->receive_shadows);
        EXPECT_EQ(part->cast_shadow(), engine::GeometryInstance3D::ShadowCasting::OFF);
        EXPECT_GT(m->render_priority, priority);
        priority = m->render_priority;
    }
    const engine::Label3D* label = indicator->label();
    // The product is the text's height in world units, so font size and pixel size may change
    // together as long as it stays 0.03.
    EXPECT_NEAR(label->font_size() * label->pixel_size(), 0.03, 1e-12);
    EXPECT_TRUE(label->no_depth_test());
    EXPECT_EQ(label->outline_size(), 4);
}

// Textures are shared between indicators, so the same pointer must turn up in both. The dot
// materials must differ, because set_state writes the colour into them and a shared one would
// recolour every other indicator's dot.
TEST_F(VoiceIndicatorTest, TexturesAreMadeOncePerRun)
{
    VoiceIndicator* a = add_indicator();
    VoiceIndicator* b = add_indicator();
    // Returns the shared texture pointer itself, so the comparisons below test identity and not
    // equal content.
    auto texture_of = [](engine::MeshInstance3D* part) {
        return dynamic_cast<engine::StandardMaterial3D*>(part->material_override().get())->albedo_texture;
    };
    EXPECT_EQ(texture_of(a->icon()), texture_of(b->icon()));
    EXPECT_EQ(texture_of(a->dot()), texture_of(b->dot()));
    EXPECT_NE(texture_of(a->icon()), texture_of(a->slash()));
    EXPECT_NE(a->dot_material(), b->dot_material());  // the colour is each indicator's own
    EXPECT_GE(VoiceIndicator::build_ms(), 0);
    // Comparing addresses shows that the call returns one kept image and not a new one each time.
    EXPECT_EQ(&VoiceIndicator::glyph_image(false), &VoiceIndicator::glyph_image(false));
}

// Samples single pixels of the synthesized images: white inside a shape, dark and mostly opaque on
// its rim, fully transparent in the corner. The positions depend on the 96 and 64 pixel sizes,
// which are asserted first, so changing a size means choosing new positions.
TEST_F(VoiceIndicatorTest, TheGlyphIsWhiteWithADarkRim)
{
    const engine::Image& plain = VoiceIndicator::glyph_image(false);
    const engine::Image& struck = VoiceIndicator::glyph_image(true);
    ASSERT_EQ(plain.width(), 96);
    ASSERT_EQ(plain.height(), 96);
    EXPECT_GT(plain.get_pixel(48, 39).r, 0.95);  // inside the head
    EXPECT_GT(plain.get_pixel(48, 39).a, 0.95);
    const Color rim = plain.get_pixel(48, 17);  // 2.5 units above the head's top
    EXPECT_LT(rim.r, 0.1);
    EXPECT_GT(rim.a, 0.5);
    EXPECT_EQ(plain.get_pixel(2, 2).a, 0.0);
    EXPECT_EQ(plain.get_pixel(48, 73).r > 0.9, true);  // the foot
    auto white = [](const engine::Image& image) {
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
        {
            for (int x = 0; x < image.width(); ++x)
            {
                const Color c = image.get_pixel(x, y);
                // Red tells white from the dark rim, and alpha leaves out transparent pixels
                // whatever colour they store.
                n += (c.r > 0.9 && c.a > 0.9) ? 1 : 0;
            }
        }
        return n;
    };
    // The margin of 100 pixels asks for a real extra shape and not a few changed edge pixels. The
    // pixel check after it shows that the shape lies where the slash belongs.
    EXPECT_GT(white(struck), white(plain) + 100);
    EXPECT_GT(struck.get_pixel(22, 22).r, 0.9);  // on the slash

    const engine::Image& dot = VoiceIndicator::dot_image();
    ASSERT_EQ(dot.width(), 64);
    EXPECT_GT(dot.get_pixel(32, 32).r, 0.95);
    // 23 / 64 = 0.36 of the side from the centre, which falls between the two radii.
    const Color ring = dot.get_pixel(32 + 23, 32);  // between 0.3 and 0.42 of the side
    EXPECT_LT(ring.r, 0.1);
    EXPECT_GT(ring.a, 0.5);
    EXPECT_EQ(dot.get_pixel(1, 1).a, 0.0);
}

// The indicator has no state here and is therefore hidden, yet its position is still updated. It
// is thus already in place when a state shows it.
TEST_F(VoiceIndicatorTest, ItFollowsTheCameraBelowAndAheadOfTheEye)
{
    VoiceIndicator* indicator = add_indicator();
    harness.step_frames(1);  // no camera: stays where it is
    EXPECT_EQ(indicator->global_position(), (Vector3{0.0, 0.0, 0.0}));
    auto* camera = harness.root()->create_child<engine::Camera3D>("Eye");
    camera->set_position({2.0, 1.7, 3.0});
    // Pitch and yaw are both set so that an offset applied along world axes, or one that ignored
    // the pitch, would miss the expected point.
    camera->set_rotation_degrees({10.0, 90.0, 0.0});
    harness.step_frames(1);
    const engine::Transform3D& eye = camera->global_transform();
    // Takes the world position back into the camera's own space, where the expected offset is the
    // same for every pose: 0.36 below and 0.6 ahead, with ahead along negative z.
    const Vector3 local = eye.xform_inv(indicator->global_position());
    EXPECT_NEAR(local.x, 0.0, 1e-9);
    EXPECT_NEAR(local.y, -0.36, 1e-9);
    EXPECT_NEAR(local.z, -0.6, 1e-9);
    EXPECT_LE(local.y, -0.3);
    EXPECT_LE(local.z, -0.5);
}

// One picture through a 90 degree camera on a dark and on a light background.
TEST_F(VoiceIndicatorTest, RenderedTheGlyphSitsInTheLowerMiddle)
{
    // Rendering needs a GLES 3 context without a window. Where none can be made the test is
    // skipped instead of failed.
    engine::GlesRenderDevice::CreateResult r = engine::GlesRenderDevice::create_offscreen();
    if (!r.ok)
    {
        GTEST_SKIP() << "kein GLES 3 ohne Fenster: " << r.message;
    }
    constexpr int W = 640;
    constexpr int H = 480;
    // The device and the picture size are set before the first frame is stepped, so each frame
    // below is drawn to this device at the size the pixel tests expect.
    harness.tree().extension<engine::RenderSync>().set_device(r.device);
    harness.tree().extension<engine::MainViewport>().set_size({W, H});
    auto* camera = harness.root()->create_child<engine::Camera3D>("Eye");
    camera->set_perspective(90.0, 0.05, 100.0);
    camera->make_current();
    auto backdrop_material = std::make_shared<engine::StandardMaterial3D>();
    // Unshaded, so the backdrop shows the colour set here with no light needed in the scene.
    backdrop_material->shading_mode = engine::StandardMaterial3D::ShadingMode::UNSHADED;
    backdrop_material->albedo_color = {0.02, 0.02, 0.02, 1.0};
    auto* backdrop = harness.root()->create_child<engine::MeshInstance3D>("Backdrop");
    // Large enough to fill the picture: at distance 3 a 90 degree view reaches 3 units from the
    // centre, or 4 along the wider side, and the quad reaches 10. Any uncovered background would
    // upset the pixel counts.
    backdrop->set_mesh(std::make_shared<engine::QuadMesh>(engine::Vector2{20.0, 20.0}));
    backdrop->set_material_override(backdrop_material);
    backdrop->set_position({0.0, 0.0, -3.0});
    VoiceIndicator* indicator = add_indicator();
    indicator->set_state(VoiceIndicator::STATE_SILENT);

    // The dark ground brings out the white glyph and the light one its dark rim, so each pass
    // counts the part that contrasts.
    for (const double background : {0.02, 0.92})
    {
        SCOPED_TRACE(background);
        backdrop_material->albedo_color = {background, background, background, 1.0};
        // Frames must run between the colour change and read_main, or the picture would still show
        // the earlier background.
        harness.step_frames(2);
        const engine::Image shot = r.device->read_main();
        ASSERT_EQ(shot.width(), W);
        // With the variable set, both pictures are kept for viewing. The result of save_png is
        // discarded on purpose, so a failed write does not fail the test.
        if (const char* keep = std::getenv("VT_RENDER_TEST_DIR"); keep != nullptr)
        {
            (void)engine::save_png(shot, std::string(keep) + "/voice_indicator_" +
                                             (background < 0.5 ? "dark" : "light") + ".png");
        }
        int white = 0;
        int dark = 0;
        int grey_dot = 0;
        int other_state = 0;
        int outside = 0;
        for (int y = 0; y < H; ++y)
        {
            for (int x = 0; x < W; ++x)
            {
                const Color c = shot.get_pixel(x, y);
                // The region allowed for the glyph: y above 288, which is the lower part as rows
                // count downwards, and x from 161 to 479.
                const bool lower_middle = y > 0.6 * H && std::abs(x - W / 2) < W / 4;
                // The test on background is essential: the light ground of 0.92 would itself pass
                // as white, and the dark one of 0.02 would pass as rim in the next check. Matching
                // pixels outside the region go to one shared counter.
                if (c.r > 0.85 && c.g > 0.85 && c.b > 0.85 && background < 0.5)
                {
                    (lower_middle ? white : outside) += 1;
                }
                // The rim is under a pixel wide at this size: blended, but clearly darker than the ground.
                if (c.r < 0.45 && c.g < 0.45 && c.b < 0.45 && background > 0.5)
                {
                    (lower_middle ? dark : outside) += 1;
                }
                // The grey of the silent state's dot, with some slack for blending at its edge.
                if (lower_middle && std::abs(c.r - 0.62) < 0.08 && std::abs(c.g - 0.65) < 0.08 &&
                    std::abs(c.b - 0.7) < 0.08)
                {
                    ++grey_dot;
                }
                // Strong green or strong red would mean that the dot shows a state other than
                // silent. The whole picture is searched.
                if ((c.g > 0.8 && c.r < 0.4) || (c.r > 0.9 && c.g < 0.35))
                {
                    ++other_state;
                }
            }
        }
        // Nothing may stray beyond the region. As the ground itself is left out by the background
        // tests, a single pixel is enough to fail.
        EXPECT_EQ(outside, 0);
        if (background < 0.5)
        {
            EXPECT_GT(white, 10);
        }
        else
        {
            EXPECT_GT(dark, 10);
        }
        EXPECT_GT(grey_dot, 0);
        EXPECT_EQ(other_state, 0);
    }
}

}  // namespace
}  // namespace game
