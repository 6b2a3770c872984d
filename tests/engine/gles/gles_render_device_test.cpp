// Off-screen pixel checks of the GLES 3 renderer (EGL surfaceless; skipped where there is no EGL).
#include "engine/gles/gles_culling.h"
#include "engine/gles/gles_render_device.h"
#include "engine/gles/label_raster.h"

#include "engine/render/environment.h"
#include "engine/render/material.h"
#include "engine/render/primitive_mesh.h"
#include "engine/render/shader.h"
#include "engine/render/texture.h"
#include "engine/scene/camera_3d.h"
#include "engine/scene/decal.h"
#include "engine/scene/geometry_instance_3d.h"
#include "engine/scene/label_3d.h"
#include "engine/scene/light_3d.h"
#include "engine/scene/mesh_merge.h"
#include "engine/scene/particles_3d.h"
#include "engine/scene/render_sync.h"
#include "engine/scene/skeleton_3d.h"
#include "engine/scene/viewport.h"
#include "engine/scene/world_environment.h"
#include "engine/ui/color_rect.h"
#include "engine/ui/font.h"
#include "engine/ui/sub_viewport_container.h"
#include "engine/ui/ui_viewport.h"
#include "tests/support/log_capture.h"
#include "tests/support/package_dir.h"
#include "tests/support/tree_harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>

namespace engine {
namespace {

// Draws small scenes off screen and checks the pixels and draw-call counts that come back. A test
// places nodes under the fixture's scene, sets a camera and calls render(), which steps the tree
// by one frame, so that RenderSync hands the scene to the device, and reads the main view's
// picture back. Expected pixel positions often come from projecting a world point with the same
// camera. The stereo tests build the frame themselves, add two eyes and call draw_frame directly.
// Counts of a view are read through stats_of after a frame. The label raster and frustum tests
// need no device.
constexpr int W = 96;
constexpr int H = 64;

// Unshaded, so the pixel shows the albedo itself and a test can expect a known colour without any
// light in the scene.
std::shared_ptr<StandardMaterial3D> flat(const Color& c)
{
    auto m = std::make_shared<StandardMaterial3D>();
    m->albedo_color = c;
    m->shading_mode = StandardMaterial3D::ShadingMode::UNSHADED;
    return m;
}

/// A pixel in 0..1 at picture coordinates (row 0 at the top).
Color px(const Image& image, int x, int y)
{
    return image.get_pixel(x, y);
}

/// The pixel where the camera projects `world`.
Vector2i projected(const Camera3D& camera, const Vector3& world, int w, int h)
{
    // The division is done in double; as integers 96 / 64 would give 1 instead of 1.5 and shift
    // points sideways.
    const Vector3 ndc = camera.project_to_ndc(world, static_cast<double>(w) / h);
    // NDC runs from −1 to 1 with y up, the picture from 0 to w and 0 to h with y down. With 96 ×
    // 64, (0, 0) lands on pixel (48, 32), while x = 1 gives 96, one past the last column, so a
    // caller near the edge has to clamp.
    return {static_cast<int>((ndc.x + 1.0) * 0.5 * w), static_cast<int>((1.0 - ndc.y) * 0.5 * h)};
}

class GlesRenderTest : public ::testing::Test
{
protected:
    // The device is set on RenderSync and the view size on MainViewport before any node is added,
    // so the first frame already goes to this device at W × H. Where no off-screen context can be
    // had, the skip keeps the test body from running with a null device and scene.
    void SetUp() override
    {
        GlesRenderDevice::CreateResult r = GlesRenderDevice::create_offscreen();
        if (!r.ok)
        {
            GTEST_SKIP() << "kein GLES 3 ohne Fenster: " << r.message;
        }
        device = r.device;
        harness.tree().extension<RenderSync>().set_device(device);
        harness.tree().extension<MainViewport>().set_size({W, H});
        scene = harness.root()->create_child<Node3D>("Scene");
    }

    // The position is set before look_at, which turns the camera from where it stands then; the
    // other way round it would aim from the old place.
    Camera3D* camera_at(const Vector3& pos, const Vector3& target)
    {
        auto* cam = scene->create_child<Camera3D>("Camera");
        cam->set_position(pos);
        cam->look_at(target);
        return cam;
    }

    // A null parent puts the node under scene. A null material leaves the override empty, so the
    // material stored with the mesh's surface applies, as the ground of the anisotropy test needs.
    // The returned pointer is borrowed: the node belongs to its parent.
    MeshInstance3D* add_mesh(std::shared_ptr<Mesh> mesh, std::shared_ptr<Material> material,
                             const Vector3& pos, Node* parent = nullptr)
    {
        auto* node = (parent != nullptr ? parent : scene)->create_child<MeshInstance3D>("Mesh");
        node->set_mesh(std::move(mesh));
        node->set_material_override(std::move(material));
        node->set_position(pos);
        return node;
    }

    static std::shared_ptr<QuadMesh> quad(double w, double h)
    {
        auto q = std::make_shared<QuadMesh>();
        q->set_size({w, h});
        return q;
    }

    // Each call advances the scene by one frame before reading, so animated things such as
    // particles move on, and changes to nodes or materials made since the last call show. Several
    // calls in one test write to the same file name when pictures are kept.
    Image render()
    {
        harness.step_frames(1);
        Image image = device->read_main();
        keep(image);
        return image;
    }

    /// With VT_RENDER_TEST_DIR set, keeps the picture as <test name>.png there to look at.
    static void keep(const Image& image)
    {
        if (const char* dir = std::getenv("VT_RENDER_TEST_DIR"); dir != nullptr && !image.is_empty())
        {
            const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
            std::string name = std::string(info->test_suite_name()) + "_" + info->name();
            for (char& c : name)
            {
                // Parameterised tests have a slash in both names, which would read as folders:
                // "Modes/GlesBlendTest" becomes "Modes_GlesBlendTest".
                c = (c == '/') ? '_' : c;
            }
            (void)save_png(image, std::string(dir) + "/" + name + ".png");
        }
    }

    test::TreeHarness harness;
    std::shared_ptr<GlesRenderDevice> device;
    Node3D* scene = nullptr;
};

TEST_F(GlesRenderTest, LitRedBoxOnGreyFloorAppearsWhereTheCameraProjectsIt)
{
    auto floor_mesh = std::make_shared<PlaneMesh>();
    floor_mesh->set_size({20.0, 20.0});
    auto grey = std::make_shared<StandardMaterial3D>();
    grey->albedo_color = {0.5, 0.5, 0.5};
    add_mesh(floor_mesh, grey, {0, 0, 0});
    auto red = std::make_shared<StandardMaterial3D>();
    red->albedo_color = {0.9, 0.05, 0.05};
    const Vector3 box_pos{1.5, 0.5, -5.0};
    add_mesh(std::make_shared<BoxMesh>(), red, box_pos);
    auto* sun = scene->create_child<DirectionalLight3D>("Sun");
    sun->set_rotation_degrees({-60.0, 20.0, 0.0});
    Camera3D* cam = camera_at({0, 2.0, 0}, {0, 0.5, -5.0});

    const Image lit = render();
    ASSERT_EQ(lit.width(), W);
    const Vector2i at = projected(*cam, box_pos, W, H);
    // The mirrored check below only means something when the box is off centre; on the centre
    // column both pixels would hit the box.
    ASSERT_GT(at.x, W / 2) << "the box is right of centre";
    const Color box = px(lit, at.x, at.y);
    EXPECT_GT(box.r, 0.3);
    EXPECT_LT(box.g, 0.1);
    EXPECT_LT(box.b, 0.1);
    // The same place mirrored left-right shows the floor, not the box.
    const Color mirrored = px(lit, W - 1 - at.x, at.y);
    EXPECT_NEAR(mirrored.r, mirrored.g, 0.05);
    EXPECT_GT(mirrored.r, 0.05);
    // The bottom row is the grey floor close to the camera.
    const Color near_floor = px(lit, W / 2, H - 2);
    EXPECT_NEAR(near_floor.r, near_floor.b, 0.05);
    EXPECT_GT(near_floor.r, 0.1);

    // Without the sun the box loses its light.
    sun->set_light_energy(0.0);
    const Image dark = render();
    EXPECT_LT(px(dark, at.x, at.y).r, box.r * 0.5);
}

// Channels are compared with each other and not with fixed values, since the ACES curve and the
// sky's gradient change the brightness.
TEST_F(GlesRenderTest, VertexColouredTerrainUnderTheProceduralSky)
{
    SurfaceArrays a;
    const Color green{0.1, 0.8, 0.1};
    for (int z = 0; z < 2; ++z)
    {
        for (int x = 0; x < 2; ++x)
        {
            // The vertex index is z * 2 + x. The plane spans x −50 to 50 and z −90 to 10, so it
            // starts behind the camera at z = 0 and fills the bottom of the picture.
            a.vertices.push_back({x * 100.0 - 50.0, 0.0, z * 100.0 - 90.0});
            a.normals.push_back({0, 1, 0});
            a.colors.push_back(green);
        }
    }
    // Both triangles wind the same way, counter-clockwise seen from the side the normals point to:
    // 0, 2, 1 runs far left, near left, far right.
    a.indices = {0, 2, 1, 1, 2, 3};
    auto terrain = std::make_shared<Mesh>();
    ASSERT_EQ(terrain->add_surface(PrimitiveType::TRIANGLES, a), 0);
    auto material = std::make_shared<StandardMaterial3D>();
    material->vertex_color_use_as_albedo = true;
    add_mesh(terrain, material, {0, 0, 0});
    scene->create_child<DirectionalLight3D>("Sun")->set_rotation_degrees({-90.0, 0.0, 0.0});

    auto env = std::make_shared<Environment>();
    env->background_mode = Environment::BackgroundMode::SKY;
    env->sky = std::make_shared<Sky>();
    auto sky = std::make_shared<ProceduralSkyMaterial>();
    sky->sky_top_color = {0.1, 0.2, 0.9};
    sky->sky_horizon_color = {0.3, 0.4, 0.9};
    env->sky->sky_material = sky;
    env->tonemap_mode = Environment::ToneMapper::ACES;
    scene->create_child<WorldEnvironment>("Env")->set_environment(env);
    camera_at({0, 1.5, 0}, {0, 1.5, -10});

    const Image image = render();
    const Color top = px(image, W / 2, 1);
    const Color bottom = px(image, W / 2, H - 2);
    EXPECT_GT(top.b, top.r + 0.2) << "sky above";
    EXPECT_GT(bottom.g, bottom.r + 0.2) << "terrain below";
    EXPECT_GT(bottom.g, bottom.b + 0.2);
}

struct BlendCase
{
    const char* name;
    StandardMaterial3D::Transparency transparency;
    StandardMaterial3D::BlendMode blend;
    Color front;
    Color expected;  ///< over an opaque red wall; alpha-hash is checked as an average
};

class GlesBlendTest : public GlesRenderTest, public ::testing::WithParamInterface<BlendCase>
{
};

// Works on the mean of the whole picture, because alpha hash decides pixel by pixel between the
// quad and the wall and has the right colour only on average. Both quads therefore have to cover
// the picture; clear colour at an edge would shift the mean.
TEST_P(GlesBlendTest, FrontQuadCombinesWithTheWallBehind)
{
    const BlendCase& c = GetParam();
    add_mesh(quad(20, 20), flat({1, 0, 0}), {0, 0, -6});
    auto front = flat(c.front);
    front->transparency = c.transparency;
    front->blend_mode = c.blend;
    add_mesh(quad(20, 20), front, {0, 0, -3});
    camera_at({0, 0, 0}, {0, 0, -1});
    const Image image = render();
    Color mean;
    for (int y = 0; y < H; ++y)
    {
        for (int x = 0; x < W; ++x)
        {
            mean = mean + px(image, x, y);
        }
    }
    mean = mean * (1.0 / (W * H));
    EXPECT_NEAR(mean.r, c.expected.r, 0.08);
    EXPECT_NEAR(mean.g, c.expected.g, 0.08);
    EXPECT_NEAR(mean.b, c.expected.b, 0.08);
}

// The front colour's alpha of 0.5 counts only where a case uses it. Opaque ignores it and stays
// blue; alpha gives 0.5 · blue + 0.5 · red = (0.5, 0, 0.5); alpha hash keeps about half of the
// pixels, the same on average. Additive sums red (1, 0, 0) and green (0, 1, 0) to (1, 1, 0),
// although its transparency is disabled.
INSTANTIATE_TEST_SUITE_P(Modes, GlesBlendTest,
                         ::testing::Values(BlendCase{"Opaque",
                                                     StandardMaterial3D::Transparency::DISABLED,
                                                     StandardMaterial3D::BlendMode::MIX,
                                                     {0, 0, 1, 0.5},
                                                     {0, 0, 1}},
                                           BlendCase{"Alpha",
                                                     StandardMaterial3D::Transparency::ALPHA,
                                                     StandardMaterial3D::BlendMode::MIX,
                                                     {0, 0, 1, 0.5},
                                                     {0.5, 0, 0.5}},
                                           BlendCase{"AlphaHash",
                                                     StandardMaterial3D::Transparency::ALPHA_HASH,
                                                     StandardMaterial3D::BlendMode::MIX,
                                                     {0, 0, 1, 0.5},
                                                     {0.5, 0, 0.5}},
                                           BlendCase{"Additive",
                                                     StandardMaterial3D::Transparency::DISABLED,
                                                     StandardMaterial3D::BlendMode::ADD,
                                                     {0, 1, 0, 1},
                                                     {1, 1, 0}}),
                         [](const auto& info) { return std::string(info.param.name); });

// A node is drawn when its layers and the camera's cull mask share at least one bit.
TEST_F(GlesRenderTest, CullMaskAndRenderLayersDecideWhatIsDrawn)
{
    struct Case
    {
        uint32_t layers;
        uint32_t cull_mask;
        bool drawn;
    };
    // Layers 2 (binary 10) and mask 1 (01) share no bit; with mask 3 (11) they do. Bit 19 is the
    // highest of the 20 bits in the mask (1 << 20) − 1, and a mask of 0 shows nothing.
    const Case cases[] = {
        {1, 1, true}, {2, 1, false}, {2, 3, true}, {1u << 19, (1u << 20) - 1, true}, {4, 0, false}};
    MeshInstance3D* box = add_mesh(std::make_shared<BoxMesh>(), flat({0, 1, 0}), {0, 0, -4});
    Camera3D* cam = camera_at({0, 0, 0}, {0, 0, -1});
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << "layers " << c.layers << " mask " << c.cull_mask);
        box->set_layers(c.layers);
        cam->set_cull_mask(c.cull_mask);
        const Color centre = px(render(), W / 2, H / 2);
        EXPECT_EQ(centre.g > 0.9, c.drawn);
    }
}

TEST_F(GlesRenderTest, ShaderMaterialSamplesTheTextureArrayLayerItIsGiven)
{
    const char* code = R"(
uniform sampler2DArray layers;
uniform int layer = 0;
uniform vec4 tint : source_color = vec4(1.0, 1.0, 1.0, 1.0);
void fragment()
{
    ALBEDO = texture(layers, vec3(UV, float(layer))).rgb * tint.rgb;
    UNSHADED = true;
}
)";
    std::shared_ptr<Shader> shader = Shader::from_source(code);
    ASSERT_NE(shader, nullptr);
    std::vector<Image> layers;
    const Color colours[] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (const Color& c : colours)
    {
        Image img(8, 8, Image::Format::RGBA8);
        for (int y = 0; y < 8; ++y)
        {
            for (int x = 0; x < 8; ++x)
            {
                img.set_pixel(x, y, c);
            }
        }
        layers.push_back(img);
    }
    Texture2DArray::CreateResult array = Texture2DArray::create(layers, true);
    ASSERT_TRUE(array.ok) << array.message;
    auto material = std::make_shared<ShaderMaterial>(shader);
    material->set_shader_parameter("layers", std::shared_ptr<Texture>(array.texture));
    add_mesh(quad(20, 20), material, {0, 0, -3});
    camera_at({0, 0, 0}, {0, 0, -1});
    for (int layer = 0; layer < 3; ++layer)
    {
        SCOPED_TRACE(layer);
        material->set_shader_parameter("layer", int64_t{layer});
        const Color c = px(render(), W / 2, H / 2);
        EXPECT_NEAR(c.r, colours[layer].r, 0.02);
        EXPECT_NEAR(c.g, colours[layer].g, 0.02);
        EXPECT_NEAR(c.b, colours[layer].b, 0.02);
    }
    // The declared default of the tint applies until the material sets one.
    material->set_shader_parameter("tint", Color{0.5, 0.5, 0.5, 1.0});
    // The layer parameter is still 2 from the loop, so the texture gives blue 1.0 and the tint
    // halves it.
    EXPECT_NEAR(px(render(), W / 2, H / 2).b, 0.5, 0.03);
}

TEST_F(GlesRenderTest, ShaderSeesTheInstanceModelMatrix)
{
    // The colour is the world direction of the local X axis, so a turned, non-uniformly scaled box shows
    // its own turn; two instances of one mesh and material (one instanced draw) each show theirs.
    const char* code = R"(
void fragment()
{
    ALBEDO = normalize(mat3(MODEL_MATRIX) * vec3(1.0, 0.0, 0.0)) * 0.5 + 0.5;
    UNSHADED = true;
}
)";
    std::shared_ptr<Shader> shader = Shader::from_source(code);
    ASSERT_NE(shader, nullptr);
    auto material = std::make_shared<ShaderMaterial>(shader);
    auto box = std::make_shared<BoxMesh>();
    box->set_size({1, 1, 1});
    // The scales differ per axis, so the matrix does more than turn, and the shader and the
    // expected value both have to normalise the axis.
    const Basis turns[] = {Basis::from_euler({0.4, 0.9, -0.3}).scaled({0.5, 2.0, 1.5}),
                           Basis::from_euler({-0.7, -0.2, 1.1}).scaled({1.5, 0.6, 0.8})};
    MeshInstance3D* a = add_mesh(box, material, {-1.2, 0, -5});
    MeshInstance3D* b = add_mesh(box, material, {1.2, 0, -5});
    a->set_basis(turns[0]);
    b->set_basis(turns[1]);
    Camera3D* cam = camera_at({0, 0, 0}, {0, 0, -1});
    const Image image = render();
    for (MeshInstance3D* node : {a, b})
    {
        // A direction lies in −1 to 1 and a colour in 0 to 1, hence the half and the offset: an
        // unturned X axis (1, 0, 0) would show as (1, 0.5, 0.5). The pixel is taken at the
        // projected centre of the box, which its front covers.
        const Vector3 expected = node->global_basis().x.normalized() * 0.5 + Vector3{0.5, 0.5, 0.5};
        const Vector2i at = projected(*cam, node->global_position(), W, H);
        const Color c = px(image, at.x, at.y);
        EXPECT_NEAR(c.r, expected.x, 0.03) << node->name();
        EXPECT_NEAR(c.g, expected.y, 0.03) << node->name();
        EXPECT_NEAR(c.b, expected.z, 0.03) << node->name();
    }
}

// Two checks of one picture: read back directly with read_view, and as the texture of a quad in
// the main view. One render() is enough for both, so the inner view has to be drawn before the
// main view that samples it.
TEST_F(GlesRenderTest, SubViewportPictureReadsBackUprightAndShowsOnAQuad)
{
    auto* view = harness.root()->create_child<SubViewport>("Preview");
    view->set_size({32, 32});
    view->set_own_world_3d(true);
    view->set_update_mode(SubViewport::UpdateMode::ALWAYS);
    auto* inner = view->create_child<Node3D>("Inner");
    // Red at the top left, green at the bottom right, as the inner camera sees them.
    auto* red = inner->create_child<MeshInstance3D>("Red");
    red->set_mesh(quad(1, 1));
    red->set_material_override(flat({1, 0, 0}));
    red->set_position({-0.5, 0.5, -2});
    auto* green = inner->create_child<MeshInstance3D>("Green");
    green->set_mesh(quad(1, 1));
    green->set_material_override(flat({0, 1, 0}));
    green->set_position({0.5, -0.5, -2});
    auto* inner_cam = inner->create_child<Camera3D>("Cam");
    // Half of 53.13° has a tangent of 0.5, so at 2 m the view reaches 1 m up and down. Each quad
    // then fills one quarter of the 32 × 32 picture, with pixels (8, 8) and (24, 24) at their
    // centres.
    inner_cam->set_fov(53.13);  // the 2 × 2 m square at 2 m fills the picture

    auto screen = flat({1, 1, 1});
    screen->albedo_texture = view->get_texture();
    add_mesh(quad(2, 2), screen, {0, 0, -2});
    camera_at({0, 0, 0}, {0, 0, -1})->set_fov(53.13);

    const Image main = render();
    const Image picture = device->read_view(view->viewport_id());
    keep(picture);
    ASSERT_EQ(picture.width(), 32);
    EXPECT_GT(px(picture, 8, 8).r, 0.9);
    EXPECT_GT(px(picture, 24, 24).g, 0.9);
    // Were the picture mirrored left to right or top to bottom, a quad would land here and bring
    // red or green to 1.
    EXPECT_LT(px(picture, 24, 8).r + px(picture, 24, 8).g, 0.9) << "top right is neither";
    // On the quad the same picture stands upright: red top left, green bottom right of the quad.
    const Color tl = px(main, W / 2 - H / 4, H / 4);
    // The 2 m quad fills the 64-pixel height and so columns 16 to 79; (32, 16) and (64, 48) are
    // the centres of its top left and bottom right quarters.
    const Color br = px(main, W / 2 + H / 4, 3 * H / 4);
    EXPECT_GT(tl.r, 0.8);
    EXPECT_LT(tl.g, 0.2);
    EXPECT_GT(br.g, 0.8);
    EXPECT_LT(br.r, 0.2);
}

// Four passes: each of two picture sources with each of two sampling functions. A GL render target
// has its first row at the bottom while an uploaded image starts with its top row, so the same
// shader code has to get both the right way up.
TEST_F(GlesRenderTest, ShaderMaterialSamplesAViewPictureAndAnImageUpright)
{
    // Both a view's picture and a plain picture, red at the top left and green at the bottom right, show
    // that way on a quad through a game shader, by `texture` and by `textureLod` alike.
    const char* code = R"(
uniform sampler2D picture : source_color, filter_linear;
uniform bool by_lod = false;
void fragment()
{
    ALBEDO = by_lod ? textureLod(picture, UV, 0.0).rgb : texture( picture , UV).rgb;
    UNSHADED = true;
}
)";
    std::shared_ptr<Shader> shader = Shader::from_source(code);
    ASSERT_NE(shader, nullptr);

    auto* view = harness.root()->create_child<SubViewport>("Preview");
    view->set_size({32, 32});
    view->set_own_world_3d(true);
    view->set_update_mode(SubViewport::UpdateMode::ALWAYS);
    auto* inner = view->create_child<Node3D>("Inner");
    auto* red = inner->create_child<MeshInstance3D>("Red");
    red->set_mesh(quad(1, 1));
    red->set_material_override(flat({1, 0, 0}));
    red->set_position({-0.5, 0.5, -2});
    auto* green = inner->create_child<MeshInstance3D>("Green");
    green->set_mesh(quad(1, 1));
    green->set_material_override(flat({0, 1, 0}));
    green->set_position({0.5, -0.5, -2});
    inner->create_child<Camera3D>("Cam")->set_fov(53.13);

    Image image(32, 32, Image::Format::RGBA8);
    image.fill({0, 0, 0, 1});
    for (int y = 0; y < 16; ++y)
    {
        for (int x = 0; x < 16; ++x)
        {
            image.set_pixel(x, y, {1, 0, 0, 1});
            // Shifted by half the side in both directions, so one loop fills the red and the green
            // quarter; the other two stay black.
            image.set_pixel(x + 16, y + 16, {0, 1, 0, 1});
        }
    }
    const std::shared_ptr<Texture> pictures[] = {view->get_texture(), Texture2D::create_from_image(image)};

    auto material = std::make_shared<ShaderMaterial>(shader);
    add_mesh(quad(2, 2), material, {0, 0, -2});
    camera_at({0, 0, 0}, {0, 0, -1})->set_fov(53.13);
    for (const std::shared_ptr<Texture>& picture : pictures)
    {
        for (const bool by_lod : {false, true})
        {
            SCOPED_TRACE(std::string(picture == pictures[0] ? "view" : "image") + (by_lod ? " lod" : ""));
            material->set_shader_parameter("picture", picture);
            material->set_shader_parameter("by_lod", by_lod);
            const Image main = render();
            const Color tl = px(main, W / 2 - H / 4, H / 4);
            const Color br = px(main, W / 2 + H / 4, 3 * H / 4);
            EXPECT_GT(tl.r, 0.8);
            EXPECT_LT(tl.g, 0.2);
            EXPECT_GT(br.g, 0.8);
            EXPECT_LT(br.r, 0.2);
        }
    }
}

TEST_F(GlesRenderTest, TwoDimensionalLayerIsComposedOverTheThreeDimensionalView)
{
    add_mesh(quad(40, 40), flat({0, 0, 1}), {0, 0, -3});
    camera_at({0, 0, 0}, {0, 0, -1});
    auto* layer = harness.root()->create_child<UiLayer>("Vignette");
    layer->set_size({W, H});
    layer->set_transparent_background(true);
    auto* corner = layer->create_child<ColorRect>("Corner");
    corner->set_color({1, 1, 0, 1});
    corner->set_position({0, 0});
    corner->set_size({W / 2.0, H / 2.0});
    layer->render_now();

    const Image image = render();
    const Color tl = px(image, W / 4, H / 4);
    const Color br = px(image, 3 * W / 4, 3 * H / 4);
    EXPECT_GT(tl.r, 0.9);
    EXPECT_GT(tl.g, 0.9);
    EXPECT_LT(tl.b, 0.1);
    EXPECT_GT(br.b, 0.9) << "the 3D picture shows where the layer is clear";
    EXPECT_LT(br.r, 0.1);
}

// Both quads share material and plane and lie in the decal's box; only their layers differ, so the
// decal's cull mask alone decides which turns red.
TEST_F(GlesRenderTest, DecalProjectsOntoLayerOneOnly)
{
    auto grey = flat({0.5, 0.5, 0.5});
    MeshInstance3D* left = add_mesh(quad(2, 4), grey, {-1, 0, -4});
    MeshInstance3D* right = add_mesh(quad(2, 4), grey, {1, 0, -4});
    left->set_layers(1);
    right->set_layers(2);
    auto* decal = scene->create_child<Decal>("Splat");
    // Turned by 90° about X below, the box is 4 m wide, 2 m high and 1 m deep around z = −4, so it
    // reaches across both quads.
    decal->set_size({4.0, 1.0, 2.0});
    decal->set_modulate({1, 0, 0, 1});
    decal->set_cull_mask(1);
    // The decal projects along its −Y: turned so it faces the quads.
    decal->set_position({0, 0, -4});
    decal->set_rotation_degrees({90.0, 0.0, 0.0});
    Camera3D* cam = camera_at({0, 0, 0}, {0, 0, -1});

    const Image image = render();
    const Vector2i l = projected(*cam, {-1, 0, -4}, W, H);
    const Vector2i r = projected(*cam, {1, 0, -4}, W, H);
    EXPECT_GT(px(image, l.x, l.y).r, 0.9);
    EXPECT_LT(px(image, l.x, l.y).g, 0.1);
    EXPECT_NEAR(px(image, r.x, r.y).r, 0.5, 0.03) << "layer 2 is untouched";
    EXPECT_NEAR(px(image, r.x, r.y).g, 0.5, 0.03);
}

TEST_F(GlesRenderTest, SkinnedMeshFollowsItsBones)
{
    auto* skeleton = scene->create_child<Skeleton3D>("Skeleton");
    skeleton->set_position({0, 0, -4});
    ASSERT_EQ(skeleton->add_bone("Root"), 0);
    ASSERT_EQ(skeleton->add_bone("Hand", 0, Transform3D{Basis{}, {0, 0, 0}}), 1);
    SurfaceArrays a = quad(0.6, 0.6)->surface_get_arrays(0);
    // Each vertex has four bone slots. Only the first is used, with bone 1 at weight 1.0, so the
    // whole quad follows the hand; the weights of a vertex have to sum to 1, or the quad would
    // shrink toward the origin.
    a.bones.assign(a.vertices.size() * 4, 0);
    a.weights.assign(a.vertices.size() * 4, 0.0);
    for (size_t v = 0; v < a.vertices.size(); ++v)
    {
        a.bones[v * 4] = 1;
        a.weights[v * 4] = 1.0;
    }
    auto mesh = std::make_shared<Mesh>();
    ASSERT_EQ(mesh->add_surface(PrimitiveType::TRIANGLES, a), 0);
    add_mesh(mesh, flat({1, 1, 0}), {0, 0, 0}, skeleton);
    Camera3D* cam = camera_at({0, 0, 0}, {0, 0, -1});

    const Vector2i rest = projected(*cam, {0, 0, -4}, W, H);
    // The move of 1.2 m is more than the quad's width of 0.6 m, so the two places do not overlap
    // and each pixel shows clearly whether the quad is there.
    const Vector2i moved = projected(*cam, {1.2, 0, -4}, W, H);
    Image image = render();
    EXPECT_GT(px(image, rest.x, rest.y).g, 0.9);
    EXPECT_LT(px(image, moved.x, moved.y).g, 0.5);

    skeleton->set_bone_pose_position(1, {1.2, 0, 0});
    image = render();
    EXPECT_LT(px(image, rest.x, rest.y).g, 0.5) << "the quad left its rest place";
    EXPECT_GT(px(image, moved.x, moved.y).g, 0.9);
}

// Builds a side-by-side stereo frame by hand and compares how far the post shifts between the eyes
// with what the projection predicts.
TEST_F(GlesRenderTest, StereoPairDiffersByTheEyeOffset)
{
    // A thin bright post 0.5 m ahead: each eye sees it shifted by the 64 mm between them.
    add_mesh(std::make_shared<BoxMesh>(), flat({1, 1, 1}), {0, 0, -0.5})->set_scale({0.01, 4, 0.01});
    Camera3D* cam = camera_at({0, 0, 0}, {0, 0, -1});
    // The tree has to be stepped once before build_frame, so that the new nodes and the camera's
    // transform are in the frame.
    harness.step_frames(1);
    RenderFrame frame = harness.tree().extension<RenderSync>().build_frame();
    RenderView& main = frame.views.back();
    // Twice the width: the left eye gets columns 0 to W − 1 and the right eye W to 2W − 1. The
    // projection still uses the aspect of one half.
    main.size = {2 * W, H};
    const double ipd = 0.064;
    const Projection projection = cam->get_projection(static_cast<double>(W) / H);
    for (const double side : {-0.5, 0.5})
    {
        RenderEye eye;
        eye.transform = cam->global_transform().translated_local({side * ipd, 0, 0});
        eye.projection = projection;
        main.eyes.push_back(eye);
    }
    device->draw_frame(frame);
    const Image pair = device->read_main();
    keep(pair);
    ASSERT_EQ(pair.width(), 2 * W);
    // Mean column of the bright pixels in the middle row, counted from the half's left edge x0.
    // Bright pixels at 46 and 47 give 46.5. Without any the result is −1, which the asserts below
    // catch before the two values are subtracted.
    const auto post_column = [&pair](int x0) {
        double sum = 0.0;
        double weight = 0.0;
        for (int x = x0; x < x0 + W; ++x)
        {
            const double v = pair.get_pixel(x, H / 2).r > 0.5 ? 1.0 : 0.0;
            sum += v * (x - x0);
            weight += v;
        }
        return weight > 0.0 ? sum / weight : -1.0;
    };
    const double left = post_column(0);
    const double right = post_column(W);
    ASSERT_GE(left, 0.0);
    ASSERT_GE(right, 0.0);
    // At 0.5 m the 64 mm offset moves the post by ipd / (2 · d · tan(fov_x / 2)) of the eye's width.
    const double expected = (projection.m[0][0] * ipd / 0.5) * 0.5 * W;
    // m[0][0] is 1 / tan(fov_x / 2), and half the width turns NDC into pixels: 0.064 / 0.5 =
    // 0.128, times 48 gives about 6.1 pixels, times m[0][0]. The difference is positive because
    // the left eye sees the post farther right.
    EXPECT_NEAR(left - right, expected, 1.5);
}

// The label is set up so that only the billboard makes it readable: its back faces the camera and
// it is single-sided, so without turning it would not be drawn.
TEST_F(GlesRenderTest, LabelTextIsDrawnInTheToolkitFontFacingTheCamera)
{
    device->set_label_font(Font::load(test::test_package_dir() + "/fonts/DejaVuSans.ttf"));
    auto* label = scene->create_child<Label3D>("Sign");
    label->set_text("HALLO");
    label->set_font_size(48);
    label->set_pixel_size(0.02);
    label->set_outline_size(0);
    label->set_modulate({1, 1, 0, 1});
    label->set_position({0, 0, -2});
    // Seen from behind: the billboard turns it to the camera all the same.
    label->set_rotation_degrees({0.0, 180.0, 0.0});
    label->set_double_sided(false);
    label->set_billboard(StandardMaterial3D::BillboardMode::ENABLED);
    camera_at({0, 0, 0}, {0, 0, -1});

    // Counts strongly yellow pixels in columns 0 to x_end − 1, by default the full width; the grey
    // background and glyph edges with too little colour stay out.
    const auto yellow_pixels = [](const Image& image, int x_end = W) {
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
        {
            for (int x = 0; x < x_end; ++x)
            {
                const Color c = image.get_pixel(x, y);
                n += (c.r > 0.6 && c.g > 0.6 && c.b < 0.3) ? 1 : 0;
            }
        }
        return n;
    };
    const Image image = render();
    const int drawn = yellow_pixels(image);
    EXPECT_GT(drawn, 40);
    EXPECT_LT(drawn, W * H / 3) << "text, not a filled box";
    // The text sits around the label's origin, at the centre of the picture.
    EXPECT_EQ(yellow_pixels(image, W / 8), 0);

    label->set_text("");
    EXPECT_EQ(yellow_pixels(render()), 0);
}

/// What stands in the view's centre, near or far (see SeeThroughOrderTest).
enum class Thing
{
    LABEL,         ///< a 3D label of full blocks (blended, depth-tested, no depth writes)
    PANEL,         ///< a quad with an alpha-blended material, as a wrist page or a spawn panel
    WALL,          ///< an opaque quad
    NO_DEPTH_TAG,  ///< a label drawn without depth test (as a zone's)
};

struct OrderCase
{
    const char* name;
    Thing near_thing;
    Thing far_thing;
    bool near_added_first;  ///< the near thing enters the tree (and the frame) first
    bool near_shows;        ///< the near thing's colour is what the centre shows
};

class SeeThroughOrderTest : public GlesRenderTest, public ::testing::WithParamInterface<OrderCase>
{
protected:
    // Adds a thing at z, which has to be negative, since the sizes are multiplied by −z. Growing
    // with distance keeps the size in the picture equal: a quad is 1 m wide at z = −2 and 3 m at z
    // = −6.
    void add(Thing thing, const Color& c, double z)
    {
        if (thing == Thing::PANEL || thing == Thing::WALL)
        {
            // With alpha 0.95 a yellow panel over blue gives about (0.95, 0.95, 0.05), well inside
            // the limits of 0.8 and 0.2 that the test sets.
            auto m = flat({c.r, c.g, c.b, thing == Thing::PANEL ? 0.95 : 1.0});
            if (thing == Thing::PANEL)
            {
                m->transparency = StandardMaterial3D::Transparency::ALPHA;
            }
            add_mesh(quad(3.0 * -z / 6.0, 3.0 * -z / 6.0), m, {0, 0, z});
            return;
        }
        auto* label = scene->create_child<Label3D>("Tag");
        // Full-block characters fill their cells, so the centre pixel falls on ink and not in the
        // gap of a letter.
        label->set_text("\u2588\u2588");
        label->set_font_size(32);
        label->set_outline_size(0);
        label->set_modulate(c);
        // The same size in the picture at either distance.
        label->set_pixel_size(0.04 * -z / 6.0);
        label->set_position({0, 0, z});
        label->set_no_depth_test(thing == Thing::NO_DEPTH_TAG);
    }
};

// The order of adding changes with the case, so a result that merely follows the order in the tree
// would fail in one of the two label-over-label cases.
TEST_P(SeeThroughOrderTest, TheNearerOfTwoThingsCoversTheFartherInTheCentre)
{
    const OrderCase& c = GetParam();
    device->set_label_font(Font::load(test::test_package_dir() + "/fonts/DejaVuSans.ttf"));
    const Color near_colour{1, 1, 0, 1};
    const Color far_colour{0, 0, 1, 1};
    if (c.near_added_first)
    {
        add(c.near_thing, near_colour, -2.0);
        add(c.far_thing, far_colour, -6.0);
    }
    else
    {
        add(c.far_thing, far_colour, -6.0);
        add(c.near_thing, near_colour, -2.0);
    }
    camera_at({0, 0, 0}, {0, 0, -1});
    const Color centre = render().get_pixel(W / 2, H / 2);
    if (c.near_shows)
    {
        EXPECT_GT(centre.r, 0.8) << "yellow, the near thing";
        EXPECT_LT(centre.b, 0.2);
    }
    else
    {
        EXPECT_GT(centre.b, 0.8) << "blue, the far thing";
        EXPECT_LT(centre.r, 0.2);
    }
}

// Blended things cover one another by distance, and an opaque wall hides a depth-tested label
// behind it. The last case is the exception: the tag ignores the wall's depth and shows through. A
// panel still covers such a tag, as both are blended and the panel is nearer.
INSTANTIATE_TEST_SUITE_P(
    Cases, SeeThroughOrderTest,
    ::testing::Values(OrderCase{"NearLabelOverFarLabelAddedLater", Thing::LABEL, Thing::LABEL, true, true},
                      OrderCase{"NearLabelOverFarLabelAddedFirst", Thing::LABEL, Thing::LABEL, false, true},
                      OrderCase{"NearPanelOverFarLabel", Thing::PANEL, Thing::LABEL, true, true},
                      OrderCase{"NearLabelOverFarPanel", Thing::LABEL, Thing::PANEL, false, true},
                      OrderCase{"NearPanelOverFarTagWithoutDepthTest", Thing::PANEL, Thing::NO_DEPTH_TAG,
                                true, true},
                      OrderCase{"NearWallHidesFarLabel", Thing::WALL, Thing::LABEL, true, true},
                      OrderCase{"TagWithoutDepthTestShowsThroughANearerWall", Thing::WALL,
                                Thing::NO_DEPTH_TAG, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(GlesRenderTest, ALabelWithANearFadeVanishesAsTheCameraComesClose)
{
    device->set_label_font(Font::load(test::test_package_dir() + "/fonts/DejaVuSans.ttf"));
    auto* label = scene->create_child<Label3D>("Spawn");
    label->set_text("\u2588\u2588");
    label->set_font_size(32);
    label->set_outline_size(0);
    label->set_modulate({1, 1, 0, 1});
    label->set_billboard(StandardMaterial3D::BillboardMode::ENABLED);
    label->set_near_fade(2.0, 6.0);
    camera_at({0, 0, 0}, {0, 0, -1});
    // How much of the yellow label covers the grey clear colour (0.3) in the picture's centre.
    const auto coverage = [&] {
        // Maps the red channel from clear grey 0.3 to label yellow 1.0 onto 0 to 1: a reading of
        // 0.65 gives 0.35 / 0.7 = 0.5. Each call renders a new frame.
        return (render().get_pixel(W / 2, H / 2).r - 0.3) / 0.7;
    };
    struct Case
    {
        double distance;
        double min_coverage;
        double max_coverage;
    };
    // The limits reach a little below 0 and above 1 to allow for rounding. At 4 m a linear fade
    // gives (4 − 2) / (6 − 2) = 0.5, and the wide range leaves room for a smoother curve.
    const Case cases[] = {
        {1.0, -0.03, 0.03},  // hidden: the camera is within 2 m
        {2.0, -0.03, 0.03},  // just hidden
        {4.0, 0.3, 0.7},     // half-way: fading
        {6.5, 0.95, 1.05},   // fully shown
        {40.0, 0.95, 1.05},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.distance);
        label->set_position({0, 0, -c.distance});
        label->set_pixel_size(0.01 * c.distance);  // the same size in the picture at every distance
        const double k = coverage();
        EXPECT_GE(k, c.min_coverage);
        EXPECT_LE(k, c.max_coverage);
    }
    // Without a fade the label shows right in front of the camera.
    label->set_near_fade(0.0, 0.0);
    label->set_position({0, 0, -1.0});
    label->set_pixel_size(0.01);
    EXPECT_GT(coverage(), 0.95);
}

TEST_F(GlesRenderTest, AnisotropicFilteringKeepsGroundAtAGrazingAngleSharp)
{
    if (device->offered_anisotropy() <= 1.0f)
    {
        GTEST_SKIP() << "the device offers no anisotropic filtering";
    }
    // A chequered ground, 0.5 m squares (a 64-pixel picture of 8 × 8 squares per 4 m), mipmapped.
    Image checker(64, 64, Image::Format::RGBA8);
    for (int y = 0; y < 64; ++y)
    {
        for (int x = 0; x < 64; ++x)
        {
            // Squares of 8 pixels; the sum of the square indices is even on white ones: pixel (8,
            // 0) has 1 + 0 and is black.
            const bool white = ((x / 8) + (y / 8)) % 2 == 0;
            checker.set_pixel(x, y, white ? Color{1, 1, 1, 1} : Color{0, 0, 0, 1});
        }
    }
    SurfaceArrays a;
    for (const Vector2& c : {Vector2{-200, -200}, Vector2{200, -200}, Vector2{-200, 200}, Vector2{200, 200}})
    {
        a.vertices.push_back({c.x, 0.0, c.y});
        a.normals.push_back(Vector3::UP);
        // One repeat of the texture covers 4 m, so the UVs run from −50 to 50 and the ground needs
        // a texture that wraps.
        a.uvs.push_back(c / 4.0);
    }
    a.indices = {0, 2, 1, 1, 2, 3};
    auto ground = std::make_shared<Mesh>();
    auto material = flat({1, 1, 1});
    material->albedo_texture = Texture2D::create_from_image(checker, true);
    ground->add_surface(PrimitiveType::TRIANGLES, std::move(a), material);
    add_mesh(ground, nullptr, {0, 0, 0});
    // Eye 1 m up, looking at the ground 8 m ahead: there a pixel spans ten times more ground along the view
    // than across it.
    camera_at({0.0, 1.0, 0.0}, {0.0, 0.0, -8.0});
    // How much neighbouring pixels across the view differ around the picture's centre row.
    const auto detail = [&] {
        const Image image = render();
        double sum = 0.0;
        int n = 0;
        // Nine rows, 28 to 36, with 95 neighbour pairs each. A row smeared to even grey gives a
        // sum near 0, a sharp one a jump at each square's edge.
        for (int y = H / 2 - 4; y <= H / 2 + 4; ++y)
        {
            for (int x = 1; x < W; ++x)
            {
                sum += std::abs(image.get_pixel(x, y).r - image.get_pixel(x - 1, y).r);
                ++n;
            }
        }
        return sum / n;
    };
    device->set_anisotropy(1.0f);
    EXPECT_EQ(device->anisotropy(), 1.0f);
    const double isotropic = detail();
    // The 8 is a request: the device may offer less, so the checks ask only for more than 1 and at
    // most what is offered.
    device->set_anisotropy(8.0f);
    EXPECT_GT(device->anisotropy(), 1.0f);
    EXPECT_LE(device->anisotropy(), device->offered_anisotropy());
    const double anisotropic = detail();
    // The added 0.02 keeps the comparison meaningful when the isotropic contrast is almost 0,
    // where noise alone could reach twice the value.
    EXPECT_GT(anisotropic, isotropic * 2.0 + 0.02)
        << "isotropic filtering smears the squares to grey along the view: " << isotropic << " vs "
        << anisotropic;
}

// Uses the rasteriser alone, without a device, so it also runs where no GL context can be made.
TEST(LabelRasterTest, EveryLineOfAMultiLineTextIsDrawnInABoxAsWideAsItsWidestLine)
{
    const auto font = Font::load(test::test_package_dir() + "/fonts/DejaVuSans.ttf");
    ASSERT_NE(font, nullptr);
    gles::LabelRasterizer raster;
    RenderLabel label;
    label.font_size = 32;
    label.outline_size = 0;
    const auto picture = [&](const std::string& text) {
        label.text = text;
        return raster.rasterize(label, font);
    };
    const Image one = picture("SCHIESSSTAND");
    const Image two = picture("SCHIESSSTAND\nTreffer: 0");
    ASSERT_GT(one.height(), 0);
    EXPECT_EQ(two.width(), one.width()) << "the widest line, not both lines joined";
    EXPECT_GE(two.height(), 2 * one.height() - 4);
    // Ink in the lower half: the second line is drawn.
    int lower = 0;
    // Starts two pixels below the middle, so the lowest pixels of the first line are not taken for
    // ink of the second.
    for (int y = two.height() / 2 + 2; y < two.height(); ++y)
    {
        for (int x = 0; x < two.width(); ++x)
        {
            lower += two.get_pixel(x, y).a > 0.5 ? 1 : 0;
        }
    }
    EXPECT_GT(lower, 20);
}

// A width of 0 means no wrapping. Unwrapped pictures are made as well, so a wrapped result is
// compared with the measured size of a word or line in the same font and not with fixed sizes.
TEST(LabelRasterTest, AWrappingLabelBreaksAtSpacesWithinItsWidthAndNeverInsideAWord)
{
    const auto font = Font::load(test::test_package_dir() + "/fonts/DejaVuSans.ttf");
    ASSERT_NE(font, nullptr);
    gles::LabelRasterizer raster;
    RenderLabel label;
    label.font_size = 40;
    label.outline_size = 0;
    const auto picture = [&](const std::string& text, double width) {
        label.text = text;
        label.width = width;
        return raster.rasterize(label, font);
    };
    const Image one_line = picture("Kauz", 0.0);
    const Image long_line = picture("Scharfschützengewehr Kauz", 0.0);
    // The two words together do not fit into 450, so the break goes to the only space, and the
    // picture becomes as wide as the first word and two lines high.
    const Image wrapped = picture("Scharfschützengewehr Kauz", 450.0);
    const Image word = picture("Scharfschützengewehr", 0.0);
    EXPECT_GT(long_line.width(), 452) << "the name is wider than the width on one line";
    EXPECT_EQ(wrapped.width(), word.width()) << "the long word alone on the first line";
    EXPECT_GE(wrapped.height(), 2 * one_line.height() - 4) << "two lines";
    EXPECT_LT(wrapped.height(), 3 * one_line.height() - 4);
    // A word wider than the width stays whole: one line, wider than the width (the device draws it
    // smaller).
    const Image narrow = picture("Scharfschützengewehr", 100.0);
    EXPECT_EQ(narrow.height(), one_line.height());
    EXPECT_EQ(narrow.width(), word.width());
    // A short text keeps its own width.
    EXPECT_EQ(picture("Kauz", 450.0).width(), one_line.width());
}

TEST_F(GlesRenderTest, OneShotParticlesBurstFadeAndBurstAgainOnRestart)
{
    auto* smoke = scene->create_child<Particles3D>("Burst");
    smoke->set_position({0, 0, -4});
    smoke->params.amount = 16;
    smoke->params.lifetime = 0.5;
    smoke->params.one_shot = true;
    // Explosiveness 1 releases the 16 particles together rather than spread over the lifetime, so
    // a single early frame shows the full burst.
    smoke->params.explosiveness = 1.0;
    smoke->params.gravity = {0, 0, 0};
    smoke->params.scale_min = smoke->params.scale_max = 0.4;
    smoke->params.emission_shape = ParticleParams::EmissionShape::SPHERE;
    smoke->params.emission_sphere_radius = 0.5;
    smoke->params.color = {1, 0.2, 0.2, 1};
    auto additive = flat({1, 1, 1});
    // Added to the clear grey, red reaches 0.3 + 1.0 and clips at 1.0, which the lit count above
    // 0.9 picks up while the grey of 0.3 stays out.
    additive->blend_mode = StandardMaterial3D::BlendMode::ADD;
    smoke->params.draw_material = additive;
    smoke->set_emitting(true);
    camera_at({0, 0, 0}, {0, 0, -1});
    const auto lit = [](const Image& image) {
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
        {
            for (int x = 0; x < image.width(); ++x)
            {
                n += image.get_pixel(x, y).r > 0.9 ? 1 : 0;
            }
        }
        return n;
    };
    harness.step_frames(2);
    EXPECT_GT(lit(render()), 20) << "the burst is out";
    // Longer than the lifetime of 0.5 s, so the particles have expired; a repeating emitter would
    // have started another round by now.
    harness.step(0.6);
    EXPECT_EQ(lit(render()), 0) << "one shot: gone after its lifetime and not repeated";
    smoke->restart();
    harness.step_frames(1);
    EXPECT_GT(lit(render()), 20) << "a restart bursts again";
    // A restart bursts in its own frame; alpha-blended, each quad shows the particle colour itself.
    harness.step(0.6);
    additive->blend_mode = StandardMaterial3D::BlendMode::MIX;
    additive->transparency = StandardMaterial3D::Transparency::ALPHA;
    smoke->restart();
    const Image image = render();
    EXPECT_GT(lit(image), 20);
    for (int y = 0; y < H; ++y)
    {
        for (int x = 0; x < W; ++x)
        {
            if (image.get_pixel(x, y).r > 0.9)
            {
                // Blending replaces the background with the particle's green of 0.2; adding would
                // give at least 0.3 + 0.2 = 0.5.
                EXPECT_NEAR(image.get_pixel(x, y).g, 0.2, 0.05);
            }
        }
    }
}

// Each setting changes only how the 3D view is drawn inside; the picture read back keeps W × H,
// even at scale 0.5, where 3D is drawn at 48 × 32.
TEST_F(GlesRenderTest, RenderScaleAndMsaaKeepTheViewSizeAndSmoothEdges)
{
    struct Case
    {
        double scale;
        Viewport::Msaa msaa;
        bool soft_edge;  ///< pixels between the two colours appear on the slanted edge
    };
    const Case cases[] = {{1.0, Viewport::Msaa::DISABLED, false},
                          {1.0, Viewport::Msaa::X4, true},
                          {0.5, Viewport::Msaa::DISABLED, true}};
    MeshInstance3D* box = add_mesh(quad(2, 2), flat({1, 1, 1}), {0, 0, -4});
    // Slanted edges are needed: an upright edge could fall exactly between two pixel columns and
    // show no mixed values even with MSAA.
    box->set_rotation_degrees({0, 0, 20});
    auto env = std::make_shared<Environment>();
    // Black behind a white quad puts plain pixels at 0 or 1, so values between 0.15 and 0.85 occur
    // only on smoothed edges.
    env->background_mode = Environment::BackgroundMode::COLOR;
    env->background_color = {0, 0, 0};
    scene->create_child<WorldEnvironment>("Env")->set_environment(env);
    camera_at({0, 0, 0}, {0, 0, -1});
    MainViewport& main = harness.tree().extension<MainViewport>();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << "scale " << c.scale << " msaa " << static_cast<int>(c.msaa));
        main.set_scaling_3d_scale(c.scale);
        main.set_msaa_3d(c.msaa);
        const Image image = render();
        ASSERT_EQ(image.width(), W);
        ASSERT_EQ(image.height(), H);
        int between = 0;
        for (int y = 0; y < H; ++y)
        {
            for (int x = 0; x < W; ++x)
            {
                const double v = image.get_pixel(x, y).r;
                between += (v > 0.15 && v < 0.85) ? 1 : 0;
            }
        }
        EXPECT_EQ(between > 10, c.soft_edge) << between;
    }
}

TEST_F(GlesRenderTest, EnvironmentFogToneMappingAndBrightness)
{
    struct Case
    {
        const char* name;
        bool fog;
        Environment::ToneMapper tonemap;
        double brightness;
        Color expected;
    };
    // Brightness 2 doubles 0.4 to 0.8. ACES lifts it to about 0.54. At density 1.0 the fog over 30
    // m leaves nothing of the quad, so only the fog's blue remains.
    const Case cases[] = {
        {"plain", false, Environment::ToneMapper::LINEAR, 1.0, {0.4, 0.4, 0.4}},
        {"brighter", false, Environment::ToneMapper::LINEAR, 2.0, {0.8, 0.8, 0.8}},
        {"aces", false, Environment::ToneMapper::ACES, 1.0, {0.54, 0.54, 0.54}},
        {"thick fog", true, Environment::ToneMapper::LINEAR, 1.0, {0.0, 0.0, 1.0}},
    };
    add_mesh(quad(40, 40), flat({0.4, 0.4, 0.4}), {0, 0, -30});
    auto env = std::make_shared<Environment>();
    scene->create_child<WorldEnvironment>("Env")->set_environment(env);
    camera_at({0, 0, 0}, {0, 0, -1});
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The environment is edited in place after it was set on the node; the next render() has
        // to pick the changes up.
        env->fog_enabled = c.fog;
        env->fog_density = 1.0;
        env->fog_light_color = {0, 0, 1};
        env->tonemap_mode = c.tonemap;
        env->adjustment_enabled = c.brightness != 1.0;
        env->adjustment_brightness = c.brightness;
        const Color p = px(render(), W / 2, H / 2);
        EXPECT_NEAR(p.r, c.expected.r, 0.04);
        EXPECT_NEAR(p.b, c.expected.b, 0.04);
    }
}

// The holder covers x 16 to 47 and y 8 to 39 of the page, and the red quad fills the upper half of
// the view, rows 8 to 23. Pixel (32, 14) is thus red, (32, 34) is the view's empty lower half and
// (4, 4) is bare page.
TEST_F(GlesRenderTest, PageShowsItsEmbeddedViewUpright)
{
    auto* page = harness.root()->create_child<UiViewport>("Page");
    page->set_size({64, 64});
    auto* holder = page->create_child<SubViewportContainer>("Holder");
    holder->set_position({16, 8});
    holder->set_size({32, 32});
    // The view gets no size of its own here; the pixel positions below count on it filling the
    // holder's 32 × 32.
    auto* view = holder->create_child<SubViewport>("Preview");
    view->set_own_world_3d(true);
    view->set_update_mode(SubViewport::UpdateMode::ALWAYS);
    auto* inner = view->create_child<Node3D>("Inner");
    auto* top = inner->create_child<MeshInstance3D>("Top");
    top->set_mesh(quad(2, 1));
    top->set_material_override(flat({1, 0, 0}));
    top->set_position({0, 0.5, -2});
    inner->create_child<Camera3D>("Cam")->set_fov(53.13);
    page->render_now();

    harness.step_frames(2);
    const Image composed = device->read_canvas(page->object_id());
    keep(composed);
    ASSERT_EQ(composed.width(), 64);
    // The view's red top half lands in the upper half of the holder's rectangle.
    EXPECT_GT(px(composed, 32, 14).r, 0.9);
    EXPECT_LT(px(composed, 32, 34).r, 0.5);
    EXPECT_LT(px(composed, 4, 4).r, 0.5) << "outside the holder the page is its own";
}

// A page with an embedded view is shown from a composed copy. When the view leaves, the page has
// to go back to its own picture, and the copy has to be dropped.
TEST_F(GlesRenderTest, APageWhoseEmbeddedViewLeftShowsItsOwnPictureAgain)
{
    auto* page = harness.root()->create_child<UiViewport>("Page");
    page->set_size({32, 32});
    page->set_clear_color({0, 0, 1, 1});
    auto* holder = page->create_child<SubViewportContainer>("Holder");
    holder->set_size({32, 32});
    auto* view = holder->create_child<SubViewport>("Preview");
    view->set_own_world_3d(true);
    view->set_update_mode(SubViewport::UpdateMode::ALWAYS);
    auto* inner = view->create_child<Node3D>("Inner");
    auto* red = inner->create_child<MeshInstance3D>("Red");
    red->set_mesh(quad(4, 4));
    red->set_material_override(flat({1, 0, 0}));
    red->set_position({0, 0, -2});
    inner->create_child<Camera3D>("Cam");
    page->render_now();
    // The page's picture on a quad filling the main view.
    auto shown = flat({1, 1, 1});
    shown->albedo_texture = page->get_texture();
    // With 90° the view reaches 1 m up and down at 1 m, so the 2 m quad fills the height and the
    // centre pixel shows the centre of the page.
    add_mesh(quad(2, 2), shown, {0, 0, -1});
    camera_at({0, 0, 0}, {0, 0, -1})->set_fov(90.0);
    EXPECT_GT(px(render(), W / 2, H / 2).r, 0.9) << "the embedded view shows";

    // The holder is taken out of the page, as the wrist menu takes a page out when another shows: the
    // page's own blue again.
    std::unique_ptr<Node> kept = page->remove_child(holder);
    // remove_child hands the holder over to kept, which keeps it and the view alive outside the
    // tree. The page is drawn anew without it before the next frame.
    page->render_now();
    const Color c = px(render(), W / 2, H / 2);
    EXPECT_LT(c.r, 0.1);
    EXPECT_GT(c.b, 0.9);
    EXPECT_TRUE(device->read_canvas(page->object_id()).is_empty()) << "no composed copy is kept";
}

// --- Sun shadows ---

/// A white box on a grey floor under a sun 45° up from +Z, ambient 0.2, no tone mapping: the shadow falls
/// toward −Z.
class GlesShadowTest : public GlesRenderTest
{
protected:
    // These values give the figures used below: under a 45° sun the open floor is 0.5 · (0.2 + 0.7
    // · 0.707) ≈ 0.35 and the shadowed floor 0.5 · 0.2 = 0.1.
    static constexpr double AMBIENT = 0.2;
    static constexpr double SUN_ENERGY = 0.7;
    static constexpr double FLOOR_GREY = 0.5;

    // Has to run before a test touches floor, box, sun or floor_material, which are null until
    // then. A negative pitch tilts the light downward; −90 would be straight down.
    void build(double sun_pitch_deg, const Vector3& box_pos, const Vector3& box_size = {1, 1, 1})
    {
        auto floor_mesh = std::make_shared<PlaneMesh>();
        floor_mesh->set_size({40.0, 40.0});
        floor_material = std::make_shared<StandardMaterial3D>();
        floor_material->albedo_color = {FLOOR_GREY, FLOOR_GREY, FLOOR_GREY};
        // No highlights, so the brightness depends on the angle of the light and not on where the
        // camera stands.
        floor_material->specular_mode = StandardMaterial3D::SpecularMode::DISABLED;
        floor_material->roughness = 1.0;
        floor = add_mesh(floor_mesh, floor_material, {0, 0, 0});
        auto white = std::make_shared<StandardMaterial3D>();
        white->specular_mode = StandardMaterial3D::SpecularMode::DISABLED;
        white->roughness = 1.0;
        box = add_mesh(std::make_shared<BoxMesh>(box_size), white, box_pos);
        sun = scene->create_child<DirectionalLight3D>("Sun");
        sun->set_rotation_degrees({sun_pitch_deg, 0.0, 0.0});
        sun->set_light_energy(SUN_ENERGY);
        sun->set_shadow_enabled(true);
        auto env = std::make_shared<Environment>();
        env->background_mode = Environment::BackgroundMode::COLOR;
        env->ambient_light_source = Environment::AmbientSource::COLOR;
        env->ambient_light_color = {AMBIENT, AMBIENT, AMBIENT};
        scene->create_child<WorldEnvironment>("Env")->set_environment(env);
    }

    /// The mean of the 3 × 3 pixels around where the camera sees `world`.
    static Color seen(const Image& image, const Camera3D& cam, const Vector3& world)
    {
        const Vector2i p = projected(cam, world, W, H);
        Color sum;
        for (int dy = -1; dy <= 1; ++dy)
        {
            for (int dx = -1; dx <= 1; ++dx)
            {
                // Clamping repeats the edge pixel for points at the border, so nine samples are
                // summed in any case and the division by 9 holds.
                sum = sum + px(image, std::clamp(p.x + dx, 0, W - 1), std::clamp(p.y + dy, 0, H - 1));
            }
        }
        return sum * (1.0 / 9.0);
    }

    MeshInstance3D* floor = nullptr;
    MeshInstance3D* box = nullptr;
    DirectionalLight3D* sun = nullptr;
    std::shared_ptr<StandardMaterial3D> floor_material;
};

// The camera stands to the front right and above, so three faces of the white box are seen at
// once. The predicted brightness is ambient + sun · cos(angle), plus the ground bounce.
TEST_F(GlesShadowTest, EachFaceIsLitByTheSunsAngleAndTheAmbientLight)
{
    build(-60.0, {0, 0.5, 0});
    Camera3D* cam = camera_at({3.0, 3.5, 4.0}, {0, 0.5, 0});
    const Image image = render();
    // Toward the light: (0, sin 60°, cos 60°).
    struct Face
    {
        const char* name;
        Vector3 centre;
        double ndl;
    };
    // With the sun 60° up, the top gets sin 60° ≈ 0.87 of it and the front cos 60° = 0.5. The side
    // is parallel to the light and gets 0.
    const Face faces[] = {
        {"top", {0.0, 1.0, 0.0}, std::sin(M_PI / 3)},
        {"front (+Z)", {0.0, 0.5, 0.5}, std::cos(M_PI / 3)},
        {"side (+X), no sun of its own", {0.5, 0.5, 0.0}, 0.0},
    };
    // Each face also gets the sun's light on the ground bouncing back, by how far it turns from the sky.
    const double bounce = SUN_ENERGY * std::sin(M_PI / 3) * GlesRenderDevice::GROUND_BOUNCE;
    for (const Face& f : faces)
    {
        SCOPED_TRACE(f.name);
        const Color c = seen(image, *cam, f.centre);
        const double up = f.centre.y > 0.99 ? 1.0 : 0.0;  // the top faces up, the sides are walls
        // The top faces away from the ground and gets no bounce: 0.2 + 0.7 · 0.87 ≈ 0.81. A wall
        // sees half ground and half sky, hence half the bounce.
        EXPECT_NEAR(c.r, AMBIENT + SUN_ENERGY * f.ndl + bounce * (1.0 - up) / 2.0, 0.05);
        EXPECT_NEAR(c.g, c.r, 0.02);
    }
}

TEST_F(GlesShadowTest, TheBoxShadowsTheFloorUnlessASwitchSaysNo)
{
    struct Case
    {
        const char* name;
        bool box_casts;
        bool sun_shadow;
        bool floor_receives;
        bool box_on_hidden_layer;
        bool shadowed;
    };
    const Case cases[] = {
        {"all on", true, true, true, false, true},
        {"box casts no shadow", false, true, true, false, false},
        {"sun without shadows", true, false, true, false, false},
        {"floor receives none", true, true, false, false, false},
        {"box on a layer the camera does not draw", true, true, true, true, false},
    };
    build(-45.0, {0, 0.5, 0});
    // From above the shadow's far end, looking back at the box.
    Camera3D* cam = camera_at({0.0, 10.0, -4.0}, {0, 0, -1.0});
    // Limits the camera to layer 1, so moving the box to layer 2 hides it. A box the camera does
    // not draw has to throw no shadow either.
    cam->set_cull_mask(1);
    // With the sun 45° up from +Z, the box's top edge throws its shadow 1 m beyond its back face.
    const Vector3 in_shadow{0.0, 0.0, -1.1};
    // Same z as the shadowed point but 2.5 m aside, while the box and its shadow reach only 0.5 m
    // from the middle; both points lie on the one floor and differ by the sun alone.
    const Vector3 lit{2.5, 0.0, -1.1};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // All four switches are set in each pass, so no case inherits one from the case before.
        box->set_cast_shadow(c.box_casts ? GeometryInstance3D::ShadowCasting::ON
                                         : GeometryInstance3D::ShadowCasting::OFF);
        sun->set_shadow_enabled(c.sun_shadow);
        floor_material->receive_shadows = c.floor_receives;
        box->set_layers(c.box_on_hidden_layer ? 2 : 1);
        const Image image = render();
        const double shade = seen(image, *cam, in_shadow).r;
        const double open = seen(image, *cam, lit).r;
        EXPECT_NEAR(open, FLOOR_GREY * (AMBIENT + SUN_ENERGY * std::sin(M_PI / 4)), 0.05);
        if (c.shadowed)
        {
            // Two limits: the shadow has to be clearly darker than the open floor, and it has to
            // be near the predicted 0.1, so a half-strength shadow fails.
            EXPECT_LE(shade, open * 0.7);
            EXPECT_NEAR(shade, FLOOR_GREY * AMBIENT, 0.05) << "only the ambient light is left";
        }
        else
        {
            EXPECT_NEAR(shade, open, 0.03);
        }
    }
}

// Casters have to be chosen by where their shadow can fall and not by whether the camera sees
// them. Dropping what lies outside the view before the shadow map is drawn would lose this shadow.
TEST_F(GlesShadowTest, ABoxJustOutsideTheViewStillShadowsWhatIsInIt)
{
    // A 3 m pillar behind the camera's lower edge; its shadow reaches 3.5 m toward −Z, into the view.
    build(-45.0, {0, 1.5, 0}, {1, 3, 1});
    Camera3D* cam = camera_at({0.0, 5.0, -5.0}, {0, 0, -5.5});
    const Image image = render();
    // The two corners lie on the pillar's back, at the top and at the foot, the side toward the
    // view; if both project below the last row, the pillar is out of the picture.
    for (const Vector3& corner : {Vector3{0.5, 3.0, -0.5}, Vector3{-0.5, 0.0, -0.5}})
    {
        EXPECT_GE(projected(*cam, corner, W, H).y, H) << "the pillar is out of view";
    }
    const double shade = seen(image, *cam, {0.0, 0.0, -2.5}).r;
    const double open = seen(image, *cam, {2.5, 0.0, -2.5}).r;
    EXPECT_LE(shade, open * 0.7);
}

// A size of 1 << 20 asks for 1,048,576 texels a side. The device has to go on drawing unshadowed
// frames and warn once, not in each of the three frames.
TEST_F(GlesShadowTest, AShadowMapTheGpuCannotHoldFallsBackToNoShadowsWithOneWarning)
{
    test::LogCapture logs;
    device->set_shadow_map_size(1 << 20);
    build(-45.0, {0, 0.5, 0});
    Camera3D* cam = camera_at({0.0, 10.0, -4.0}, {0, 0, -1.0});
    for (int frame = 0; frame < 3; ++frame)
    {
        const Image image = render();
        ASSERT_FALSE(image.is_empty()) << "the frame is still drawn";
        EXPECT_NEAR(seen(image, *cam, {0.0, 0.0, -1.1}).r, seen(image, *cam, {2.5, 0.0, -1.1}).r, 0.03);
    }
    int warnings = 0;
    for (const std::string& line : logs.warnings())
    {
        warnings += line.find("Schattenkarte") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(warnings, 1);
    // A size it can hold brings the shadows back.
    device->set_shadow_map_size(1024);
    // The fallback does not last: after a usable size the next frame has its shadow again, on the
    // same device and scene.
    const Image image = render();
    EXPECT_LE(seen(image, *cam, {0.0, 0.0, -1.1}).r, seen(image, *cam, {2.5, 0.0, -1.1}).r * 0.7);
}

/// What a view of the last frame drew, by viewport id (0: the main view).
const GlesRenderDevice::ViewStats& stats_of(const GlesRenderDevice& device, uint64_t viewport_id = 0)
{
    const GlesRenderDevice::FrameStats& stats = device.frame_stats();
    const GlesRenderDevice::ViewStats* view = viewport_id == 0 ? stats.main_view() : stats.view(viewport_id);
    // Returned for a view without an entry in the last frame, so the counts read as their
    // defaults; static, because the function returns a reference that must outlive the call.
    static const GlesRenderDevice::ViewStats NONE;
    return view != nullptr ? *view : NONE;
}

// A mesh of several materials throws its shadow with one call, which its instances share; a surface that lets
// light through stays out of it and throws none, and an instance whose own material changes that draws its
// surfaces apart.
TEST_F(GlesShadowTest, AMeshOfSeveralMaterialsThrowsItsShadowWithOneCall)
{
    build(-45.0, {0.0, 0.5, 8.0});  // the single box stands out of the picture
    // Three unit boxes side by side, each a surface with a material of its own.
    const auto three_boxes = [](bool glass_middle) {
        // The parts are 1 m wide and 1.1 m apart, so a 0.1 m gap separates them. Part 1, the
        // middle one, turns to glass on request.
        auto mesh = std::make_shared<Mesh>();
        const BoxMesh box;
        for (int part = 0; part < 3; ++part)
        {
            SurfaceArrays a = box.surface_get_arrays(0);
            for (Vector3& v : a.vertices)
            {
                v.x += (part - 1) * 1.1;
            }
            auto m = std::make_shared<StandardMaterial3D>();
            if (glass_middle && part == 1)
            {
                m->transparency = StandardMaterial3D::Transparency::ALPHA;
                m->albedo_color.a = 0.3;
            }
            (void)mesh->add_surface(PrimitiveType::TRIANGLES, std::move(a), m);
        }
        return mesh;
    };
    const auto place = [this](std::shared_ptr<Mesh> mesh, double x) {
        auto* node = scene->create_child<MeshInstance3D>("Parts");
        node->set_mesh(std::move(mesh));
        node->set_position({x, 0.5, 0.0});
        return node;
    };
    const std::shared_ptr<Mesh> opaque = three_boxes(false);
    // Both nodes share one mesh object, which is what lets their shadows go into one call; the
    // glass mesh is another object and needs its own.
    place(opaque, -5.0);
    place(opaque, -1.5);
    MeshInstance3D* place_glass = place(three_boxes(true), 2.5);
    Camera3D* cam = camera_at({0.0, 10.0, -4.0}, {0, 0, -1.0});
    const Image image = render();
    // The floor, the out-of-picture box, both opaque instances in one call, the glass one's opaque parts.
    EXPECT_EQ(stats_of(*device).shadow_draw_calls, 4);
    const double open = seen(image, *cam, {0.0, 0.0, 3.0}).r;
    for (const double x : {-6.1, -5.0, -3.9, -2.6, -1.5, -0.4, 1.4, 3.6})
    {
        SCOPED_TRACE(x);
        EXPECT_LE(seen(image, *cam, {x, 0.0, -1.1}).r, open * 0.7) << "in the shadow";
    }
    EXPECT_GE(seen(image, *cam, {2.5, 0.0, -1.1}).r, open * 0.9) << "the glass part throws none";

    // Made solid by its instance's material, the glass part throws a shadow: the surfaces go apart.
    auto* solid = scene->create_child<MeshInstance3D>("Solid");
    solid->set_mesh(three_boxes(true));
    // Surface 1 is the glass part, and the override on the node wins over the material in the
    // mesh. The shadow can then no longer use the mesh's joint call.
    solid->set_surface_override_material(1, std::make_shared<StandardMaterial3D>());
    solid->set_position({2.5, 0.5, 0.0});
    place_glass->queue_free();
    const Image after = render();
    // Floor, single box and the opaque pair make three calls, and the three surfaces drawn apart
    // make three more.
    EXPECT_EQ(stats_of(*device).shadow_draw_calls, 6);
    EXPECT_LE(seen(after, *cam, {2.5, 0.0, -1.1}).r, open * 0.7);
}

/// A second view of the main world ("Mirror"), always rendered, with its own camera.
SubViewport* add_second_view(Node* parent, const Vector3& from, const Vector3& to)
{
    auto* view = parent->create_child<SubViewport>("Mirror");
    view->set_size({W, H});
    view->set_update_mode(SubViewport::UpdateMode::ALWAYS);
    auto* cam = view->create_child<Camera3D>("MirrorCamera");
    cam->look_at_from_position(from, to, Vector3::UP);
    return view;
}

// What the boxes share and how many draw calls that leaves. A view with six boxes needs one call
// when they can be batched and six when they cannot.
struct InstancingCase
{
    const char* name;
    bool shared_mesh;
    bool shared_material;
    bool see_through;
    int geometry_calls;  ///< per view, besides the shadow map
    int shadow_calls;    ///< per view
};

class GlesInstancingTest : public GlesRenderTest, public ::testing::WithParamInterface<InstancingCase>
{
};

TEST_P(GlesInstancingTest, RepeatedMeshesDrawAsOneCallInTheMainViewTheSecondViewAndTheShadowMap)
{
    const InstancingCase& c = GetParam();
    constexpr int BOXES = 6;
    auto mesh = std::make_shared<BoxMesh>();
    auto material = flat({0.8, 0.2, 0.2});
    for (int i = 0; i < BOXES; ++i)
    {
        // A new material with the same colour is still another object; batching goes by the object
        // and not by equal values.
        auto m = c.shared_material ? material : flat({0.8, 0.2, 0.2});
        if (c.see_through)
        {
            m->transparency = StandardMaterial3D::Transparency::ALPHA;
            m->albedo_color.a = 0.5;
        }
        add_mesh(c.shared_mesh ? mesh : std::make_shared<BoxMesh>(), m, {-2.5 + i, 0.5, 0.0});
    }
    auto* sun = scene->create_child<DirectionalLight3D>("Sun");
    sun->set_rotation_degrees({-60.0, 20.0, 0.0});
    sun->set_shadow_enabled(true);
    camera_at({0.0, 2.0, 6.0}, {0.0, 0.5, 0.0});
    SubViewport* second = add_second_view(scene, {0.0, 2.0, -6.0}, {0.0, 0.5, 0.0});

    const Image image = render();
    const Color middle = px(image, W / 2, H / 2);
    EXPECT_GT(middle.r, 0.3) << "the boxes are in the picture";
    for (const uint64_t id : {uint64_t{0}, second->viewport_id()})
    {
        SCOPED_TRACE(id == 0 ? "main view" : "second view");
        const GlesRenderDevice::ViewStats& v = stats_of(*device, id);
        EXPECT_EQ(v.shadow_maps, 1);
        EXPECT_EQ(v.shadow_draw_calls, c.shadow_calls);
        // draw_calls includes the shadow map's, so these are taken off to get the view's own.
        EXPECT_EQ(v.draw_calls - v.shadow_draw_calls, c.geometry_calls);
        EXPECT_EQ(v.blended_draw_calls, c.see_through ? c.geometry_calls : 0);
        // A box has 12 triangles, six make 72. Opaque boxes are drawn twice, into the shadow map
        // and into the picture, which gives 144; see-through ones stay out of the shadow map.
        EXPECT_EQ(v.triangles, static_cast<int64_t>(BOXES) * 12 * (c.see_through ? 1 : 2));
    }
}

// The second case has one shadow call but six in the picture: the shadow pass of opaque boxes
// needs only the mesh and not the material. With a mesh each, both passes fall apart into six.
INSTANTIATE_TEST_SUITE_P(
    Batches, GlesInstancingTest,
    ::testing::Values(InstancingCase{"OneMeshOneMaterial", true, true, false, 1, 1},
                      InstancingCase{"OneMeshAMaterialEach", true, false, false, 6, 1},
                      InstancingCase{"AMeshEachOneMaterial", false, true, false, 6, 6},
                      InstancingCase{"SeeThroughOneMeshOneMaterial", true, true, true, 1, 0}),
    [](const ::testing::TestParamInfo<InstancingCase>& info) { return std::string(info.param.name); });

// The draw-call timing is a benchmark aid: off it reads 0, on it counts the thread's time in the calls (a
// software rasteriser shades the vertices there), and it never exceeds the frame's own CPU time.
TEST_F(GlesRenderTest, DrawCallTimingIsOffByDefaultAndBoundedByTheFramesCpuTime)
{
    auto mesh = std::make_shared<BoxMesh>();
    for (int i = 0; i < 4; ++i)
    {
        add_mesh(mesh, flat({0.8, 0.2, 0.2}), {-1.5 + i, 0.5, 0.0});
    }
    camera_at({0.0, 2.0, 6.0}, {0.0, 0.5, 0.0});
    (void)render();
    EXPECT_EQ(device->frame_stats().draw_call_cpu_ms, 0.0);
    device->set_time_draw_calls(true);
    timespec before{};
    timespec after{};
    // The thread's CPU clock, read on the thread that calls render(). It spans stepping, drawing
    // and reading back, so it is an upper bound for the time spent in draw calls alone.
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &before);
    (void)render();
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &after);
    // Seconds to milliseconds is 1e3 and nanoseconds 1e-6. The nanosecond difference may be
    // negative across a full second: 1 s with −900,000,000 ns gives 1000 − 900 = 100 ms.
    const double frame_ms = static_cast<double>(after.tv_sec - before.tv_sec) * 1e3 +
                            static_cast<double>(after.tv_nsec - before.tv_nsec) * 1e-6;
    EXPECT_GT(device->frame_stats().draw_call_cpu_ms, 0.0);
    EXPECT_LE(device->frame_stats().draw_call_cpu_ms, frame_ms);
    device->set_time_draw_calls(false);
    (void)render();
    EXPECT_EQ(device->frame_stats().draw_call_cpu_ms, 0.0);
}

// No light is in the scene, so draw_calls holds no shadow calls and can be counted thing by thing.
TEST_F(GlesRenderTest, EachViewDrawsOnlyWhatItsOwnFrustumReaches)
{
    device->set_label_font(Font::load(test::test_package_dir() + "/fonts/DejaVuSans.ttf"));
    // Three boxes ahead of the main camera and two behind it (where the second view looks), each its own
    // mesh so every box drawn is a call of its own; one more box reaches in over the main view's left edge.
    auto material = flat({0.9, 0.9, 0.1});
    for (const double x : {-1.0, 0.0, 1.0})
    {
        // A mesh of its own for each box prevents batching, so the call count equals the number of
        // boxes drawn.
        add_mesh(std::make_shared<BoxMesh>(), material, {x, 0.0, -5.0});
    }
    for (const double x : {-1.0, 1.0})
    {
        add_mesh(std::make_shared<BoxMesh>(), material, {x, 0.0, 5.0});
    }
    Camera3D* cam = camera_at({0, 0, 0}, {0, 0, -1});
    // The main view's left edge at 5 m; the box's centre 0.3 m beyond it, its near half inside.
    const double half_width = 5.0 * std::tan(cam->fov() * M_PI / 360.0) * W / H;
    // The box is 1 m wide, so with its centre 0.3 m outside it reaches 0.2 m into the view.
    // Culling by the centre point alone would drop it.
    add_mesh(std::make_shared<BoxMesh>(), material, {-half_width - 0.3, 0.0, -5.0});
    auto* ahead = scene->create_child<Label3D>("Ahead");
    ahead->set_text("A");
    ahead->set_position({0, 1.0, -5.0});
    auto* behind = scene->create_child<Label3D>("Behind");
    behind->set_text("B");
    behind->set_position({0, 1.0, 5.0});
    SubViewport* second = add_second_view(scene, {0, 0, 0}, {0, 0, 1});

    const Image image = render();
    const GlesRenderDevice::ViewStats& main = stats_of(*device);
    EXPECT_EQ(main.draw_calls, 5) << "three boxes, the one over the edge, the label ahead";
    EXPECT_EQ(main.blended_draw_calls, 1);
    const GlesRenderDevice::ViewStats& other = stats_of(*device, second->viewport_id());
    EXPECT_EQ(other.draw_calls, 3) << "two boxes and the label behind the main camera";
    EXPECT_EQ(other.gathers, 1);
    // The box over the edge shows in the main view's first column.
    EXPECT_GT(px(image, 0, H / 2).r, 0.5);
}

// Checks the one culling volume used for both eyes from two sides: points that an eye can see have
// to be inside, and points clearly past the outer edges outside, so it is neither too small nor
// needlessly large.
TEST(GlesFrustumTest, ThePairsVolumeHoldsWhatEitherEyeSeesAndNoMore)
{
    struct Case
    {
        const char* name;
        double cant_deg;  ///< each eye turned outward by this
        bool off_centre;  ///< a headset's asymmetric frustums (wider outward)
        bool exact;       ///< every plane one of an eye's (else top, bottom, near and far are pushed out)
    };
    const Case cases[] = {
        {"parallel", 0.0, false, true}, {"canted", 15.0, false, false}, {"off-centre", 0.0, true, true}};
    // The head is turned and moved, so the volume has to hold in world space and not just along
    // the axes.
    const Transform3D head{Basis::from_axis_angle(Vector3::UP, 0.4), {1.0, 1.7, -2.0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<std::pair<Transform3D, Projection>> eyes;
        for (const double side : {-1.0, 1.0})
        {
            // Side −1 is the left eye. A positive turn about UP goes to the left, so −side turns
            // the left eye left and the right eye right.
            const Transform3D eye =
                head * Transform3D{Basis::from_axis_angle(Vector3::UP, -side * c.cant_deg * M_PI / 180.0),
                                   {side * 0.032, 0.0, 0.0}};
            const double outward = c.off_centre ? 1.2 : 1.0;
            // The outer bound is 1.2 times the inner one in the off-centre case: the left eye's
            // near plane spans −0.06 to 0.05 at distance 0.05, the right eye's −0.05 to 0.06.
            const Projection p = side < 0
                                     ? Projection::frustum(-0.05 * outward, 0.05, -0.05, 0.05, 0.05, 100.0)
                                     : Projection::frustum(-0.05, 0.05 * outward, -0.05, 0.05, 0.05, 100.0);
            eyes.emplace_back(eye, p);
        }
        const gles::Frustum left = gles::Frustum::of_view(eyes[0].first, eyes[0].second, 0.05, 100.0);
        const gles::Frustum right = gles::Frustum::of_view(eyes[1].first, eyes[1].second, 0.05, 100.0);
        const gles::Frustum pair = gles::Frustum::enclosing(left, right);
        for (const auto& [xf, p] : eyes)
        {
            for (const double x : {-1.0, -0.5, 0.0, 1.0})
            {
                for (const double y : {-1.0, 0.3, 1.0})
                {
                    for (const double d : {0.05, 1.0, 30.0, 100.0})
                    {
                        const Vector3 seen = xf.xform(gles::view_point(p, x, y, d));
                        // Many of these points lie exactly on a plane of the eye's volume, at NDC
                        // ±1 or at the near and far distance; the radius of 1e-6 absorbs the
                        // rounding.
                        EXPECT_TRUE(pair.may_see_sphere(seen, 1e-6)) << x << " " << y << " " << d;
                    }
                }
            }
        }
        // Beyond the outer edges and behind: outside; with eyes looking the same way also above and past the
        // far end.
        const auto outside = [&](const Transform3D& xf, const Projection& p, double x, double y, double d,
                                 const Vector3& push) {
            // The push is added in the eye's own space, before the transform to the world, and a
            // radius of 0 tests the bare point.
            return !pair.may_see_sphere(xf.xform(gles::view_point(p, x, y, d) + push), 0.0);
        };
        EXPECT_TRUE(outside(eyes[0].first, eyes[0].second, -1.0, 0.0, 10.0, {-1.0, 0.0, 0.0}));
        EXPECT_TRUE(outside(eyes[1].first, eyes[1].second, 1.0, 0.0, 10.0, {1.0, 0.0, 0.0}));
        EXPECT_TRUE(outside(eyes[0].first, eyes[0].second, 0.0, 0.0, 1.0, {0.0, 0.0, 2.0}));
        // With canted eyes the upper and far planes are widened to enclose both, so a point just
        // past one eye's plane may still be inside.
        if (c.exact)
        {
            EXPECT_TRUE(outside(eyes[0].first, eyes[0].second, 0.0, 1.0, 10.0, {0.0, 1.0, 0.0}));
            EXPECT_TRUE(outside(eyes[1].first, eyes[1].second, 0.0, 0.0, 100.0, {0.0, 0.0, -1.0}));
        }
    }
}

// For a stereo pair the objects are gathered once for both eyes, and both halves read one shadow
// map. The eyes turned apart show that the joint volume is wide enough for either.
TEST_F(GlesShadowTest, AStereoFrameGathersOnceAndRendersTheShadowMapOnceForBothEyes)
{
    build(-45.0, {0, 0.5, 0});
    // Both eyes turned 25° outward, each sees a marker box the other does not.
    auto red = flat({1, 0, 0});
    Camera3D* cam = camera_at({0.0, 6.0, 8.0}, {0, 0, 0});
    const Transform3D head = cam->global_transform();
    const Projection projection = cam->get_projection(static_cast<double>(W) / H);
    harness.step_frames(1);
    std::vector<Transform3D> eyes;
    for (const double side : {-1.0, 1.0})
    {
        eyes.push_back(head * Transform3D{Basis::from_axis_angle(Vector3::UP, -side * 25.0 * M_PI / 180.0),
                                          {side * 0.032, 0.0, 0.0}});
        const Vector3 ahead = eyes.back().xform({0.0, 0.0, -9.0});
        add_mesh(std::make_shared<BoxMesh>(), red, ahead);
    }
    // A second step, because the markers were added after the first one and build_frame has to
    // include them.
    harness.step_frames(1);
    RenderFrame frame = harness.tree().extension<RenderSync>().build_frame();
    RenderView& main = frame.views.back();
    main.size = {2 * W, H};
    for (const Transform3D& eye : eyes)
    {
        main.eyes.push_back({eye, projection});
    }
    device->draw_frame(frame);
    const Image pair = device->read_main();
    keep(pair);
    const GlesRenderDevice::ViewStats& v = stats_of(*device);
    EXPECT_EQ(v.gathers, 1);
    EXPECT_EQ(v.shadow_maps, 1);
    EXPECT_EQ(device->frame_stats().shadow_maps, 1);
    // Each eye shows its own marker in the middle of its half.
    EXPECT_GT(px(pair, W / 2, H / 2).r, 0.8);
    EXPECT_LT(px(pair, W / 2, H / 2).g, 0.2);
    EXPECT_GT(px(pair, W + W / 2, H / 2).r, 0.8);
    EXPECT_LT(px(pair, W + W / 2, H / 2).g, 0.2);
    // And both read the one shadow map: the box's shadow darkens the floor in either half.
    const double lit = FLOOR_GREY * (AMBIENT + SUN_ENERGY * std::sin(M_PI / 4));
    int shadowed_left = 0;
    int shadowed_right = 0;
    for (int y = 0; y < H; ++y)
    {
        for (int x = 0; x < W; ++x)
        {
            // Counts floor pixels at the shadow's predicted 0.5 · 0.2 = 0.1, within 0.03; the lit
            // floor at about 0.35 is far outside that range.
            shadowed_left += std::abs(px(pair, x, y).r - FLOOR_GREY * AMBIENT) < 0.03 ? 1 : 0;
            shadowed_right += std::abs(px(pair, W + x, y).r - FLOOR_GREY * AMBIENT) < 0.03 ? 1 : 0;
        }
    }
    EXPECT_GT(lit, FLOOR_GREY * AMBIENT + 0.1);
    EXPECT_GT(shadowed_left, 10);
    EXPECT_GT(shadowed_right, 10);

    // The mono frame of the same scene renders its map once too.
    render();
    // render() steps a new frame without the added eyes, so the stats now belong to the mono
    // picture.
    EXPECT_EQ(stats_of(*device).shadow_maps, 1);
    EXPECT_EQ(stats_of(*device).gathers, 1);
}

TEST_F(GlesRenderTest, AModelMergedIntoOneMeshLooksTheSameWithACallPerMaterial)
{
    // A lit model of five pieces in two materials, seen at an angle.
    auto model = std::make_unique<Node3D>("Model");
    model->set_transform(
        {Basis::from_axis_angle(Vector3::UP, 0.6).scaled_local({0.8, 0.8, 0.8}), {0, 0, -5}});
    auto red = std::make_shared<StandardMaterial3D>();
    red->albedo_color = {0.8, 0.1, 0.1};
    auto grey = std::make_shared<StandardMaterial3D>();
    grey->albedo_color = {0.5, 0.5, 0.55};
    grey->metallic = 0.8;
    // Even pieces are red boxes and odd ones grey spheres, so five nodes hold two materials: three
    // red and two grey.
    for (int i = 0; i < 5; ++i)
    {
        auto* piece = model->create_child<MeshInstance3D>("Piece" + std::to_string(i));
        auto mesh = i % 2 == 0 ? std::shared_ptr<Mesh>(std::make_shared<BoxMesh>(Vector3{0.6, 0.4, 1.2}))
                               : std::shared_ptr<Mesh>(std::make_shared<SphereMesh>());
        piece->set_mesh(mesh);
        piece->set_surface_override_material(0, i % 2 == 0 ? red : grey);
        piece->set_transform({Basis::from_axis_angle(Vector3::RIGHT, 0.3 * i), {-1.6 + 0.8 * i, 0.2 * i, 0}});
    }
    auto* sun = scene->create_child<DirectionalLight3D>("Sun");
    sun->set_rotation_degrees({-50.0, 30.0, 0.0});
    camera_at({0, 1.0, 0}, {0, 0, -5});
    Node3D* placed = static_cast<Node3D*>(scene->add_child(std::move(model)));
    const Image pieces = render();
    // Each piece has a mesh object of its own, so nothing is batched and five nodes take five
    // calls.
    EXPECT_EQ(stats_of(*device).draw_calls, 5);

    // The model is merged outside the tree and then put back, so the next frame draws it as newly
    // added. The expected 5 is the number of pieces merged.
    std::unique_ptr<Node> taken = scene->remove_child(placed);
    ASSERT_EQ(merge_static_meshes(*static_cast<Node3D*>(taken.get())), 5);
    scene->add_child(std::move(taken));
    const Image merged = render();
    EXPECT_EQ(stats_of(*device).draw_calls, 2);
    int differing = 0;
    double worst = 0.0;
    for (int y = 0; y < H; ++y)
    {
        for (int x = 0; x < W; ++x)
        {
            const Color a = px(pieces, x, y);
            const Color b = px(merged, x, y);
            const double d = std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
            worst = std::max(worst, d);
            differing += d > 0.0 ? 1 : 0;
        }
    }
    // At most one 8-bit step of difference, in no more than 61 of the 6144 pixels. Merging moves
    // the pieces' transforms into the vertices, which rounds a little differently.
    EXPECT_LE(worst, 1.5 / 255.0);
    EXPECT_LE(differing, W * H / 100);
}

}  // namespace
}  // namespace engine
