// Shader source parsing (uniform declarations and their defaults) and loading from the package.
#include "engine/render/shader.h"

#include "engine/core/log.h"
#include "engine/core/string_utils.h"
#include "engine/core/user_paths.h"
#include "engine/io/file_access.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace engine {

namespace {

/// The source with comments replaced by spaces (newlines kept, so line numbers stay right).
std::string strip_comments(std::string_view code)
{
    std::string out(code);
    // Testing i + 1 < size keeps the look at out[i + 1] in range and also holds for an empty
    // string, where size() - 1 would wrap round. Every comment character is overwritten in place,
    // never removed, so an offset in the result is the same offset in the source.
    for (size_t i = 0; i + 1 < out.size(); ++i)
    {
        if (out[i] == '/' && out[i + 1] == '/')
        {
            while (i < out.size() && out[i] != '\n')
            {
                out[i++] = ' ';
            }
        }
        else if (out[i] == '/' && out[i + 1] == '*')
        {
            // A block comment that never closes is blanked to the end of the text, and the length
            // test after the loop then skips the closing pair.
            while (i < out.size() && !(out[i] == '*' && i + 1 < out.size() && out[i + 1] == '/'))
            {
                if (out[i] != '\n')
                {
                    out[i] = ' ';
                }
                ++i;
            }
            if (i + 1 < out.size())
            {
                out[i] = ' ';
                out[i + 1] = ' ';
            }
        }
    }
    return out;
}

// The cast matters because isalnum is undefined for negative values, which a plain char can hold
// for bytes outside ASCII.
bool is_ident_char(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}

// The match is exact and case-sensitive. A type not in the table, such as mat4, gives nullopt,
// which makes parse() reject the declaration. A new type needs a row here, a larger array count
// and a case in parse_default().
std::optional<Shader::ParamType> type_from_name(std::string_view name)
{
    static constexpr std::array<std::pair<std::string_view, Shader::ParamType>, 8> TYPES{{
        {"bool", Shader::ParamType::BOOL},
        {"int", Shader::ParamType::INT},
        {"float", Shader::ParamType::FLOAT},
        {"vec2", Shader::ParamType::VEC2},
        {"vec3", Shader::ParamType::VEC3},
        {"vec4", Shader::ParamType::VEC4},
        {"sampler2D", Shader::ParamType::SAMPLER2D},
        {"sampler2DArray", Shader::ParamType::SAMPLER2DARRAY},
    }};
    for (const auto& [n, t] : TYPES)
    {
        if (n == name)
        {
            return t;
        }
    }
    return std::nullopt;
}

/// Reads "vecN(a, b, ...)" with exactly `count` components.
std::optional<std::vector<double>> parse_vector(std::string_view text, std::string_view ctor, size_t count)
{
    text = strip_edges(text);
    // The constructor must be the one of the declared type: a vec3 uniform with the default
    // vec2(1, 2) fails here.
    if (!text.starts_with(ctor))
    {
        return std::nullopt;
    }
    text = strip_edges(text.substr(ctor.size()));
    // The length is tested first because front() and back() are undefined on an empty view.
    // Requiring the bracket right after the name also turns away longer names that merely start
    // with it.
    if (text.size() < 2 || text.front() != '(' || text.back() != ')')
    {
        return std::nullopt;
    }
    std::vector<double> values;
    for (const std::string& part : split(text.substr(1, text.size() - 2), ","))
    {
        const std::optional<double> v = parse_float(strip_edges(part));
        if (!v)
        {
            return std::nullopt;
        }
        values.push_back(*v);
    }
    if (values.size() == 1)
    {
        values.assign(count, values.front());  // vec3(0.0) fills every component
    }
    // With count 3, "vec3(0.5)" has become 0.5, 0.5, 0.5 and passes, while "vec3(1, 2)" still
    // holds two values and is refused.
    if (values.size() != count)
    {
        return std::nullopt;
    }
    return values;
}

// Turns the text after '=' into a value of the declared type. Only literals are understood; an
// expression or a constant's name gives nullopt, and parse() then fails the whole shader.
std::optional<ShaderValue> parse_default(Shader::ParamType type, std::string_view text)
{
    text = strip_edges(text);
    switch (type)
    {
    case Shader::ParamType::BOOL:
        if (text == "true")
        {
            return ShaderValue(true);
        }
        if (text == "false")
        {
            return ShaderValue(false);
        }
        return std::nullopt;
    case Shader::ParamType::INT:
        if (const std::optional<int64_t> v = parse_int(text))
        {
            return ShaderValue(*v);
        }
        return std::nullopt;
    case Shader::ParamType::FLOAT:
        if (const std::optional<double> v = parse_float(text))
        {
            return ShaderValue(*v);
        }
        return std::nullopt;
    case Shader::ParamType::VEC2:
        if (const auto v = parse_vector(text, "vec2", 2))
        {
            return ShaderValue(Vector2{(*v)[0], (*v)[1]});
        }
        return std::nullopt;
    case Shader::ParamType::VEC3:
        if (const auto v = parse_vector(text, "vec3", 3))
        {
            return ShaderValue(Vector3{(*v)[0], (*v)[1], (*v)[2]});
        }
        return std::nullopt;
    case Shader::ParamType::VEC4:
        if (const auto v = parse_vector(text, "vec4", 4))
        {
            // A vec4 default is held as a Color, whatever the uniform is used for.
            return ShaderValue(Color{(*v)[0], (*v)[1], (*v)[2], (*v)[3]});
        }
        return std::nullopt;
    case Shader::ParamType::SAMPLER2D:
    case Shader::ParamType::SAMPLER2DARRAY:
        return std::nullopt;  // textures have no literal default
    }
    return std::nullopt;
}

int line_of(std::string_view text, size_t offset)
{
    int line = 1;
    for (size_t i = 0; i < offset && i < text.size(); ++i)
    {
        line += text[i] == '\n' ? 1 : 0;
    }
    return line;
}

}  // namespace

// Scans for uniform declarations and stops at the first bad one. The shader is put into the result
// only at the very end, so a failed parse hands out a message and no half-filled shader.
// Preprocessor conditions are not evaluated: a uniform inside an #if branch is collected whatever
// `define` says, and the same name in two branches counts as a duplicate.
Shader::ParseResult Shader::parse(std::string_view code, std::string_view define)
{
    ParseResult result;
    auto shader = std::make_shared<Shader>();
    if (!define.empty())
    {
        shader->_code = "#define " + std::string(define) + "\n";
    }
    shader->_code += code;
    // The search runs on the stripped copy, so that the word "uniform" or a ';' inside a comment
    // is not taken for code; _code keeps its comments.
    const std::string text = strip_comments(shader->_code);

    size_t pos = 0;
    while ((pos = text.find("uniform", pos)) != std::string::npos)
    {
        // Only the whole word counts: "my_uniform" and "uniforms" are stepped over. The pos == 0
        // test must come first, as it guards text[pos - 1].
        const bool word_start = pos == 0 || !is_ident_char(text[pos - 1]);
        const size_t after = pos + 7;
        if (!word_start || after >= text.size() || is_ident_char(text[after]))
        {
            pos = after;
            continue;
        }
        const size_t end = text.find(';', after);
        if (end == std::string::npos)
        {
            result.message = "uniform ohne ';' in Zeile " + std::to_string(line_of(text, pos));
            return result;
        }
        std::string_view decl = std::string_view(text).substr(after, end - after);
        std::string_view value_text;
        bool has_default = false;
        // The default is cut off before the hint, since it stands last. "vec4 tint : source_color
        // = vec4(1.0)" gives the value "vec4(1.0)", then the declaration "vec4 tint". Cutting at
        // the colon first would lose the default.
        if (const size_t eq = decl.find('='); eq != std::string_view::npos)
        {
            value_text = decl.substr(eq + 1);
            decl = decl.substr(0, eq);
            has_default = true;
        }
        if (const size_t colon = decl.find(':'); colon != std::string_view::npos)
        {
            decl = decl.substr(0, colon);  // hints such as "source_color" or "hint_range(0, 1)"
        }
        std::vector<std::string> words;
        std::string word;
        for (const char c : decl)
        {
            if (std::isspace(static_cast<unsigned char>(c)) != 0)
            {
                if (!word.empty())
                {
                    words.push_back(std::move(word));
                    // A moved-from string has an unspecified value, so it is cleared before the
                    // next word is gathered.
                    word.clear();
                }
            }
            else
            {
                word += c;
            }
        }
        if (!word.empty())
        {
            words.push_back(std::move(word));
        }
        // An optional precision qualifier may stand before the type.
        if (words.size() == 3 && (words[0] == "lowp" || words[0] == "mediump" || words[0] == "highp"))
        {
            words.erase(words.begin());
        }
        // Exactly a type and a name must remain. Arrays ("vec3 a[4]") and lists ("vec2 a, b") are
        // therefore rejected, by the character test or by the word count.
        const std::optional<ParamType> type = words.size() == 2 ? type_from_name(words[0]) : std::nullopt;
        const bool name_ok = words.size() == 2 && !words[1].empty() &&
                             std::isdigit(static_cast<unsigned char>(words[1][0])) == 0 &&
                             std::all_of(words[1].begin(), words[1].end(), is_ident_char);
        if (!type || !name_ok)
        {
            result.message = "Ungültige uniform-Deklaration in Zeile " + std::to_string(line_of(text, pos));
            return result;
        }
        Param param{words[1], *type, {}};
        if (has_default)
        {
            const std::optional<ShaderValue> value = parse_default(*type, value_text);
            if (!value)
            {
                result.message = "Ungültiger Standardwert für \"" + param.name + "\" in Zeile " +
                                 std::to_string(line_of(text, pos));
                return result;
            }
            param.default_value = *value;
        }
        // Names must be unique, because find_param() returns the first match and would hide a
        // second one.
        if (shader->find_param(param.name) != nullptr)
        {
            result.message = "uniform \"" + param.name + "\" doppelt deklariert";
            return result;
        }
        shader->_params.push_back(std::move(param));
        pos = end + 1;
    }
    result.ok = true;
    result.shader = std::move(shader);
    return result;
}

// Null when the source does not parse; the message is dropped, so callers that want to report the
// reason use parse().
std::shared_ptr<Shader> Shader::from_source(std::string_view code, std::string_view define)
{
    return parse(code, define).shader;
}

// The pointer leads into the shader's own list, so it must not outlive the shader.
const Shader::Param* Shader::find_param(std::string_view name) const
{
    for (const Param& p : _params)
    {
        if (p.name == name)
        {
            return &p;
        }
    }
    return nullptr;
}

// An empty value means either an unknown name or a uniform without a default; find_param() tells
// the two apart.
ShaderValue Shader::default_value(std::string_view name) const
{
    const Param* p = find_param(name);
    return p != nullptr ? p->default_value : ShaderValue{};
}

std::string shader_file_for(std::string_view package_path)
{
    std::string file(package_path);
    const size_t slash = file.rfind('/');
    const size_t dot = file.rfind('.');
    // A dot counts as an extension only after the last slash: "fx/v1.2/water" becomes
    // "fx/v1.2/water.shader", while "fx/water.glsl" stays as it is.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
    {
        file += ".shader";
    }
    return file;
}

// Both a read failure and a parse failure are logged as a warning and give null, so callers need
// only test the pointer.
std::shared_ptr<Shader> load_shader_file(const std::string& path)
{
    const ReadResult read = read_file(path);
    if (!read.ok)
    {
        log_warning("Shader: " + read.message);
        return nullptr;
    }
    Shader::ParseResult parsed = Shader::parse(read.data);
    if (!parsed.ok)
    {
        log_warning("Shader: " + path + ": " + parsed.message);
        return nullptr;
    }
    return parsed.shader;
}

std::shared_ptr<Shader> load_shader(const UserPaths& paths, std::string_view package_path)
{
    const std::optional<std::string> full = paths.package_path(shader_file_for(package_path));
    if (!full)
    {
        log_warning("Shader: Ungültiger Pfad: " + std::string(package_path));
        return nullptr;
    }
    std::shared_ptr<Shader> shader = load_shader_file(*full);
    if (shader != nullptr)
    {
        // The path is recorded as the caller wrote it, without an extension added by
        // shader_file_for().
        shader->set_resource_path(package_path);
    }
    return shader;
}

}  // namespace engine
