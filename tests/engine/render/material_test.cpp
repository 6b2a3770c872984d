// Tests for material identity and copies, shader parameter declarations and shader loading.
#include "engine/render/material.h"

#include "engine/core/user_paths.h"
#include "engine/io/file_access.h"
#include "engine/render/texture.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

namespace engine {
namespace {

// Covers both ways to copy a material. The typed duplicate() is checked for identity and field
// values, duplicate_material() for the dynamic type it hands back.
TEST(MaterialTest, DuplicateIsANewIdentitySharingTextures)
{
    auto texture = Texture2D::create_from_image(Image(2, 2, Image::Format::RGBA8));
    auto base = std::make_shared<StandardMaterial3D>();
    base->albedo_texture = texture;
    base->albedo_color = {0.5, 0.5, 0.5, 1.0};
    base->render_priority = 3;

    std::shared_ptr<StandardMaterial3D> tinted = base->duplicate();
    // Only the copy is written, and only after duplicating. The later look at the base colour
    // therefore shows that colours are held by value, while the texture check compares pointers
    // and shows one shared object.
    tinted->albedo_color = {1.0, 0.0, 0.0, 0.4};
    EXPECT_NE(tinted, base);
    EXPECT_NE(tinted->rid(), base->rid());
    EXPECT_EQ(tinted->albedo_texture, texture);  // shallow: the same texture object
    EXPECT_EQ(tinted->render_priority, 3);
    EXPECT_EQ(base->albedo_color, (Color{0.5, 0.5, 0.5, 1.0}));  // the original is untouched

    // Called through the generic interface, the copy must still be a StandardMaterial3D
    // underneath. A duplicate that kept only the Material part would make the cast return null.
    std::shared_ptr<Material> generic = base->duplicate_material();
    EXPECT_NE(dynamic_cast<StandardMaterial3D*>(generic.get()), nullptr);
}

TEST(MaterialTest, StandardMaterialDefaults)
{
    const StandardMaterial3D m;
    EXPECT_EQ(m.albedo_color, (Color{1, 1, 1, 1}));
    EXPECT_DOUBLE_EQ(m.roughness, 1.0);
    EXPECT_DOUBLE_EQ(m.metallic, 0.0);
    EXPECT_EQ(m.transparency, StandardMaterial3D::Transparency::DISABLED);
    EXPECT_EQ(m.cull_mode, StandardMaterial3D::CullMode::BACK);
    EXPECT_EQ(m.shading_mode, StandardMaterial3D::ShadingMode::PER_PIXEL);
    EXPECT_TRUE(m.receive_shadows);
    EXPECT_DOUBLE_EQ(m.emission_energy_multiplier, 1.0);
}

// Eleven live declarations, which the test below counts, so adding or removing one means changing
// that number. Between them they cover a hint before the default, a precision qualifier, a
// trailing block comment, a constructor with one argument and declarations without a default. The
// commented-out uniform must not be counted.
const char* const REFLEX_SOURCE = R"(
// The reflex dot: drawn per eye.
uniform vec3 sight_axis = vec3(0.0, 0.0, -1.0);
uniform float dot_radius_mrad : hint_range(0.0, 5.0) = 0.58;
uniform float ring_radius_mrad = 0.0;
uniform highp float brightness = 1.0;
uniform bool dot_enabled = false; /* off until activated */
uniform int steps = 3;
uniform vec4 tint : source_color = vec4(1.0, 0.1, 0.1, 1.0);
uniform vec2 scale = vec2(2.0);
uniform sampler2D mask;
uniform sampler2DArray layers;
uniform float no_default;
// uniform float commented_out = 9.0;
void fragment() { }
)";

TEST(MaterialTest, ShaderParametersFallBackToDeclaredDefaults)
{
    std::shared_ptr<Shader> shader = Shader::from_source(REFLEX_SOURCE);
    ASSERT_NE(shader, nullptr);
    EXPECT_EQ(shader->params().size(), 11u);
    EXPECT_EQ(shader->find_param("commented_out"), nullptr);
    ShaderMaterial material(shader);

    // Nothing has been set on the material yet, so each value read here comes from the shader's
    // declaration.
    EXPECT_EQ(material.get_shader_parameter("dot_enabled"), ShaderValue(false));
    EXPECT_EQ(material.get_shader_parameter("dot_radius_mrad"), ShaderValue(0.58));
    EXPECT_EQ(material.get_shader_parameter("brightness"), ShaderValue(1.0));
    // ShaderValue compares the held type as well as the number, so the default of an int uniform
    // has to arrive as int64_t. A double 3.0 would not be equal.
    EXPECT_EQ(material.get_shader_parameter("steps"), ShaderValue(int64_t{3}));
    EXPECT_EQ(material.get_shader_parameter("sight_axis"), ShaderValue(Vector3{0, 0, -1}));
    EXPECT_EQ(material.get_shader_parameter("tint"), ShaderValue(Color{1.0, 0.1, 0.1, 1.0}));
    // vec2(2.0) has a single argument, which fills both components.
    EXPECT_EQ(material.get_shader_parameter("scale"), ShaderValue(Vector2{2.0, 2.0}));
    // Three different reasons lead to the same empty value: a sampler without a default, a float
    // without a default and a name the shader never declares. A caller who must tell them apart
    // needs find_param(), which returns null for an undeclared name.
    EXPECT_EQ(material.get_shader_parameter("mask"), ShaderValue{});
    EXPECT_EQ(material.get_shader_parameter("no_default"), ShaderValue{});
    EXPECT_EQ(material.get_shader_parameter("undeclared"), ShaderValue{});
    EXPECT_EQ(shader->find_param("layers")->type, Shader::ParamType::SAMPLER2DARRAY);

    material.set_shader_parameter("dot_enabled", true);
    material.set_shader_parameter("sight_axis", Vector3{0, 1, 0});
    auto array = Texture2DArray::create({Image(2, 2, Image::Format::L8)}).texture;
    // The value type holds the base pointer, so the array texture is converted to
    // shared_ptr<Texture> first. The std::get calls below must name that same type, since another
    // alternative throws.
    material.set_shader_parameter("layers", std::shared_ptr<Texture>(array));
    EXPECT_EQ(material.get_shader_parameter("dot_enabled"), ShaderValue(true));
    EXPECT_EQ(material.get_shader_parameter("sight_axis"), ShaderValue(Vector3{0, 1, 0}));
    EXPECT_EQ(std::get<std::shared_ptr<Texture>>(material.get_shader_parameter("layers")), array);
    // Clearing drops the material's own value, so the read falls back to the declared false and
    // not to an empty value.
    material.clear_shader_parameter("dot_enabled");
    EXPECT_EQ(material.get_shader_parameter("dot_enabled"), ShaderValue(false));

    // A copy keeps its own values but shares the shader and textures.
    std::shared_ptr<ShaderMaterial> copy = material.duplicate();
    // The original has no value of its own for brightness and keeps reading the declared 1.0. If
    // the two shared their parameter storage, it would read 2.0 here.
    copy->set_shader_parameter("brightness", 2.0);
    EXPECT_EQ(copy->shader(), shader);
    EXPECT_EQ(material.get_shader_parameter("brightness"), ShaderValue(1.0));
    EXPECT_EQ(std::get<std::shared_ptr<Texture>>(copy->get_shader_parameter("layers")), array);
}

TEST(MaterialTest, MaterialWithoutShaderStillKeepsParameters)
{
    // With no shader there are no declarations to check a name against or to take a default from,
    // so the value comes back purely from what was set.
    ShaderMaterial material;
    EXPECT_EQ(material.shader(), nullptr);
    material.set_shader_parameter("layer_count", 20.0);
    EXPECT_EQ(material.get_shader_parameter("layer_count"), ShaderValue(20.0));
    EXPECT_EQ(material.parameter_names(), (std::vector<std::string>{"layer_count"}));
}

TEST(MaterialTest, DefineLineGoesInFrontOfTheSource)
{
    // The second argument is the bare name. The loader adds the directive and a newline in front,
    // and the uniform after that line must still be parsed.
    std::shared_ptr<Shader> lite = Shader::from_source("uniform float tile_size = 3.0;\n", "LITE");
    ASSERT_NE(lite, nullptr);
    EXPECT_EQ(lite->code(), "#define LITE\nuniform float tile_size = 3.0;\n");
    EXPECT_EQ(lite->default_value("tile_size"), ShaderValue(3.0));
}

TEST(MaterialTest, BadDeclarationsAreNotAShader)
{
    // In order: no name, an unknown type, a default that is not a number, two arguments where vec3
    // needs one or three, a number for a bool, a missing semicolon, and one name declared twice.
    const char* const cases[] = {
        "uniform float;",
        "uniform mat9 x;",
        "uniform float x = abc;",
        "uniform vec3 v = vec3(1.0, 2.0);",
        "uniform bool b = 1;",
        "uniform float x",
        "uniform float a; uniform int a;",
    };
    for (const char* source : cases)
    {
        SCOPED_TRACE(source);
        const Shader::ParseResult r = Shader::parse(source);
        // A failed parse shows itself in three ways that must agree: the flag, the null shader and
        // a non-empty message.
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.shader, nullptr);
        EXPECT_FALSE(r.message.empty());
    }
    // The keyword counts only as a whole word, so uniformity is ordinary code. Source without any
    // uniform is still a valid shader.
    EXPECT_NE(Shader::from_source("void fragment() { float uniformity = 1.0; }"), nullptr);
}

TEST(MaterialTest, LoadsShadersByPackagePath)
{
    test::TempDir dir;
    ASSERT_TRUE(make_dirs(dir.file("package/shaders")).ok);
    // A directory that carries a shader's file name: the path exists, but there is no file to
    // read.
    ASSERT_TRUE(make_dirs(dir.file("package/shaders/folder.shader")).ok);
    ASSERT_TRUE(
        write_file_atomic(dir.file("package/shaders/grab_glow.shader"), "uniform float pulse = 2.0;").ok);
    ASSERT_TRUE(write_file_atomic(dir.file("package/shaders/broken.shader"), "uniform float = ;").ok);
    const UserPaths paths(dir.file("user"), dir.file("package"));

    // The suffix is added only when the last path component has no extension. The dot in the
    // folder v1.2 does not count, while glow.glsl is left as it is.
    EXPECT_EQ(shader_file_for("shaders/grab_glow"), "shaders/grab_glow.shader");
    EXPECT_EQ(shader_file_for("shaders/v1.2/glow"), "shaders/v1.2/glow.shader");
    EXPECT_EQ(shader_file_for("shaders/glow.glsl"), "shaders/glow.glsl");

    std::shared_ptr<Shader> glow = load_shader(paths, "shaders/grab_glow");
    ASSERT_NE(glow, nullptr);
    // The resource path stays as the caller wrote it, without the suffix that was added to find
    // the file.
    EXPECT_EQ(glow->resource_path(), "shaders/grab_glow");
    EXPECT_EQ(glow->default_value("pulse"), ShaderValue(2.0));

    for (const char* bad : {"shaders/missing", "shaders/broken", "shaders/folder", "../outside"})
    {
        SCOPED_TRACE(bad);
        // A new capture for each path, so a warning from an earlier case cannot satisfy a later
        // one.
        test::LogCapture log;
        EXPECT_EQ(load_shader(paths, bad), nullptr);
        // Has to stop the test when it fails, because back() on an empty list is undefined.
        ASSERT_FALSE(log.warnings().empty());
        EXPECT_TRUE(log.warnings().back().starts_with("Shader: ")) << log.warnings().back();
    }
}

}  // namespace
}  // namespace engine
