// The ETC2 decoder against the GLES renderer's own sampling: random blocks uploaded as a compressed
// texture array with all its levels, read back texel for texel by a shader with texelFetch.
#include "engine/core/user_paths.h"
#include "engine/gles/gles_render_device.h"
#include "engine/io/etc2.h"
#include "engine/render/material.h"
#include "engine/render/primitive_mesh.h"
#include "engine/render/shader.h"
#include "engine/render/texture.h"
#include "engine/scene/camera_3d.h"
#include "engine/scene/geometry_instance_3d.h"
#include "engine/scene/render_sync.h"
#include "engine/scene/viewport.h"
#include "tests/support/log_capture.h"
#include "tests/support/package_dir.h"
#include "tests/support/tree_harness.h"

#include <gtest/gtest.h>

#include <random>

namespace engine {
namespace {

// Sends the same random ETC2 bytes down two paths and compares the results texel for texel: the
// GPU samples them in a shader, and decompress_image unpacks them on the CPU. The fixture sets up
// one quad that fills a SIDE × SIDE picture. A test puts its texture array into the "blocks"
// parameter, decodes the same packed image and then calls expect_level_matches, which sets the
// level and channel parameters, draws a frame and compares. The last test borrows the quad to
// build and draw the package's own shaders.
constexpr int SIDE = 64;

// Pixel (x, y), counted from the bottom left, shows texel (x, y) of the level, so no filtering or
// UV rounding comes between. A level smaller than the picture fills only a corner: level 3 is 8 ×
// 8, and the pixels beyond it turn black. Alpha is shown as grey, because the comparison reads the
// colour channels.
const char* const FETCH = R"(
uniform sampler2DArray blocks;
uniform int level = 0;
uniform bool show_alpha = false;
void fragment()
{
    UNSHADED = true;
    ivec2 p = ivec2(gl_FragCoord.xy);
    ivec3 size = textureSize(blocks, level);
    if (p.x >= size.x || p.y >= size.y)
    {
        ALBEDO = vec3(0.0);
        return;
    }
    vec4 t = texelFetch(blocks, ivec3(p, 0), level);
    ALBEDO = show_alpha ? vec3(t.a) : t.rgb;
}
)";

class GlesEtc2Test : public ::testing::Test
{
protected:
    // Builds the scene anew for each test. A skip here keeps the test body from running, so the
    // bodies can use device and material without a null check.
    void SetUp() override
    {
        GlesRenderDevice::CreateResult r = GlesRenderDevice::create_offscreen();
        if (!r.ok)
        {
            GTEST_SKIP() << "kein GLES 3 ohne Fenster: " << r.message;
        }
        device = r.device;
        harness.tree().extension<RenderSync>().set_device(device);
        harness.tree().extension<MainViewport>().set_size({SIDE, SIDE});
        auto* scene = harness.root()->create_child<Node3D>("Scene");
        auto quad = std::make_shared<QuadMesh>();
        // At 3 m the 20 m half-width reaches about 81° to each side, so the quad covers the whole
        // picture and each pixel runs the shader.
        quad->set_size({40.0, 40.0});
        material = std::make_shared<ShaderMaterial>(Shader::from_source(FETCH));
        auto* node = scene->create_child<MeshInstance3D>("Quad");
        node->set_mesh(quad);
        node->set_material_override(material);
        node->set_position({0, 0, -3});
        scene->create_child<Camera3D>("Camera");
    }

    /// A SIDE × SIDE image of `format` with every level, each filled with random blocks.
    static Image random_blocks(Image::Format format, uint32_t seed)
    {
        // The generator's sequence is fixed by the standard, so a seed gives the same blocks on
        // each run and a reported texel can be found again.
        std::mt19937 rng(seed);
        std::vector<uint8_t> bytes(Image::data_size(SIDE, SIDE, format, true));
        for (uint8_t& b : bytes)
        {
            b = static_cast<uint8_t>(rng() & 0xFF);
        }
        return Image::from_data(SIDE, SIDE, format, std::move(bytes), true);
    }

    /// Renders level `level` and compares every texel of it with the decoder's pixels.
    void expect_level_matches(const Image& decoded_chain, int level, bool alpha)
    {
        material->set_shader_parameter("level", int64_t{level});
        material->set_shader_parameter("show_alpha", alpha);
        harness.step_frames(1);
        const Image shot = device->read_main();
        // A failed assert leaves only this helper; the calling test goes on with its next level.
        ASSERT_EQ(shot.width(), SIDE);
        const Image expected = decoded_chain.level(level);
        int wrong = 0;
        for (int y = 0; y < expected.height(); ++y)
        {
            for (int x = 0; x < expected.width(); ++x)
            {
                // The picture's row 0 is at the top; gl_FragCoord counts from the bottom.
                const Color got = shot.get_pixel(x, SIDE - 1 - y);
                const Color want = expected.get_pixel(x, y);
                const double channels[3][2] = {{got.r, alpha ? want.a : want.r},
                                               {got.g, alpha ? want.a : want.g},
                                               {got.b, alpha ? want.a : want.b}};
                for (const auto& c : channels)
                {
                    // Both sides are rounded to 8-bit steps, which absorbs floating-point noise
                    // but still reports a difference of a single step.
                    if (std::lround(c[0] * 255.0) != std::lround(c[1] * 255.0))
                    {
                        ++wrong;
                        ADD_FAILURE_AT(__FILE__, __LINE__)
                            << "level " << level << " texel " << x << "," << y << ": GL " << c[0] * 255.0
                            << ", decoder " << c[1] * 255.0;
                    }
                }
                // Stops after the texel that brings the count past 8, so a level that is wrong
                // throughout reports 9 to 11 channels and not thousands.
                if (wrong > 8)
                {
                    return;
                }
            }
        }
    }

    test::TreeHarness harness;
    std::shared_ptr<GlesRenderDevice> device;
    std::shared_ptr<ShaderMaterial> material;
};

TEST_F(GlesEtc2Test, RandomRgbBlocksDecodeBitForBitAsTheRendererSamplesThem)
{
    const Image packed = random_blocks(Image::Format::ETC2_RGB8, 36);
    Texture2DArray::CreateResult array = Texture2DArray::create({packed});
    ASSERT_TRUE(array.ok) << array.message;
    EXPECT_EQ(array.texture->level_count(), 7);
    material->set_shader_parameter("blocks", std::shared_ptr<Texture>(array.texture));
    const ImageConvertResult decoded = decompress_image(packed);
    ASSERT_TRUE(decoded.ok);
    // Sides of 64, 32, 8, 2 and 1: the last two are smaller than a block, so only a corner of the
    // decoded block counts.
    for (int level : {0, 1, 3, 5, 6})
    {
        SCOPED_TRACE(level);
        expect_level_matches(decoded.image, level, false);
    }
}

TEST_F(GlesEtc2Test, RandomRgbaBlocksDecodeBitForBitIncludingAlpha)
{
    const Image packed = random_blocks(Image::Format::ETC2_RGBA8, 7);
    // The shader reads layer 0 only; the second layer holds other random data, so mixing up the
    // layers would show as wrong texels.
    Texture2DArray::CreateResult array =
        Texture2DArray::create({packed, random_blocks(Image::Format::ETC2_RGBA8, 8)});
    ASSERT_TRUE(array.ok) << array.message;
    material->set_shader_parameter("blocks", std::shared_ptr<Texture>(array.texture));
    const ImageConvertResult decoded = decompress_image(packed);
    ASSERT_TRUE(decoded.ok);
    expect_level_matches(decoded.image, 0, false);
    expect_level_matches(decoded.image, 0, true);
    expect_level_matches(decoded.image, 4, true);
}

TEST_F(GlesEtc2Test, PackageShadersOfTerrainAndWaterBuildAndDraw)
{
    const UserPaths paths("", test::test_package_dir());
    const std::shared_ptr<Shader> splat = load_shader(paths, "shaders/terrain_splat");
    const std::shared_ptr<Shader> water = load_shader(paths, "shaders/wasser");
    ASSERT_NE(splat, nullptr);
    ASSERT_NE(water, nullptr);
    // The terrain shader is built twice, the second time from the same code with "LITE" passed
    // along.
    const std::shared_ptr<Shader> shaders[] = {splat, Shader::from_source(splat->code(), "LITE"), water};
    for (const std::shared_ptr<Shader>& shader : shaders)
    {
        ASSERT_NE(shader, nullptr);
        SCOPED_TRACE(shader->code().substr(0, 40));
        test::LogCapture log;
        auto material = std::make_shared<ShaderMaterial>(shader);
        harness.root()->get_node<MeshInstance3D>("Scene/Quad")->set_material_override(material);
        harness.step_frames(1);
        EXPECT_FALSE(log.contains("Shader lässt sich nicht bauen"));
        // Drawn: the quad covers the clear colour (0.3 grey) that an undrawn surface would leave.
        const Color c = device->read_main().get_pixel(SIDE / 2, SIDE / 2);
        EXPECT_GT(std::abs(c.r - 0.3) + std::abs(c.g - 0.3) + std::abs(c.b - 0.3), 0.05);
    }
}

}  // namespace
}  // namespace engine
