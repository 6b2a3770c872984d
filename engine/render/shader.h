// Shader: shader source text with its declared parameters and their defaults.
#pragma once

#include "engine/math/color.h"
#include "engine/math/vector2.h"
#include "engine/math/vector3.h"
#include "engine/render/resource.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace engine {

class Texture;
class UserPaths;

/// A shader parameter value: nothing, a bool, an integer, a real, a 2-/3-vector, a colour, or a texture
/// (2D, array or view picture; shared).
using ShaderValue =
    std::variant<std::monostate, bool, int64_t, double, Vector2, Vector3, Color, std::shared_ptr<Texture>>;

/// The source of a custom shader and the parameters it declares.
///
/// Parameters are declared in the source as `uniform <type> <name> [: hint, ...] [= <default>];` with the
/// types bool, int, float, vec2, vec3, vec4 (a colour), sampler2D and sampler2DArray. Defaults are literals
/// (`true`, `3`, `0.5`, `vec3(0.0, 1.0, 0.0)`, `vec4(1.0, 0.0, 0.0, 1.0)`); a parameter without one has no
/// default. Comments (`//`, `/* */`) are skipped. A source whose uniform declarations do not parse is not a
/// shader (from_source gives none).
class Shader : public Resource
{
public:
    enum class ParamType
    {
        BOOL = 0,
        INT = 1,
        FLOAT = 2,
        VEC2 = 3,
        VEC3 = 4,
        VEC4 = 5,
        SAMPLER2D = 6,
        SAMPLER2DARRAY = 7,
    };

    struct Param
    {
        std::string name;
        ParamType type = ParamType::FLOAT;
        ShaderValue default_value;  ///< empty when the declaration has none
    };

    struct ParseResult
    {
        bool ok = false;
        std::string message;  ///< German text with the line, when not ok
        std::shared_ptr<Shader> shader;
    };

    /// Parses `code`; with a non-empty `define`, the source gets the line "#define <define>" in front
    /// (a variant such as "LITE").
    static ParseResult parse(std::string_view code, std::string_view define = {});
    /// parse() without the message: none when the source does not parse.
    static std::shared_ptr<Shader> from_source(std::string_view code, std::string_view define = {});

    /// The full source as a device compiles it (the define line included).
    [[nodiscard]] const std::string& code() const { return _code; }
    [[nodiscard]] const std::vector<Param>& params() const { return _params; }
    [[nodiscard]] const Param* find_param(std::string_view name) const;
    /// The declared default of `name`; empty when the shader lacks the parameter or a default.
    [[nodiscard]] ShaderValue default_value(std::string_view name) const;

private:
    std::string _code;
    std::vector<Param> _params;
};

/// The file a shader's package path names: the path itself, with ".shader" appended when its last part has
/// no extension ("shaders/grab_glow" → "shaders/grab_glow.shader").
[[nodiscard]] std::string shader_file_for(std::string_view package_path);
/// Loads the shader at a package path. None, with the warning "Shader: <reason>", when the path is unsafe,
/// the file is missing or not a regular file, or it does not parse as a shader.
[[nodiscard]] std::shared_ptr<Shader> load_shader(const UserPaths& paths, std::string_view package_path);
/// Loads a shader file by its full path (tools, tests); none with a warning when it does not load.
[[nodiscard]] std::shared_ptr<Shader> load_shader_file(const std::string& path);

}  // namespace engine
