// Shader programs: compiling and linking, and the cache of game shaders by shader rid.
#include "engine/gles/gles_device_impl.h"

#include "engine/core/log.h"
#include "engine/gles/gles_shaders.h"
#include "engine/render/shader.h"

namespace engine {

using namespace gles;

namespace gles {

namespace {

// Turns GLSL text into linked programs and keeps one program per game shader. link_program
// compiles both stages through compile_stage and reports failure as program 0 plus the log,
// leaving no GL objects behind. program_for puts a game shader's translated code between a fixed
// head and tail, links it on first use and caches the outcome, failures included. A GL context has
// to be current throughout.
GLuint compile_stage(GLenum type, const std::string& source, std::string& log)
{
    const GLuint shader = glCreateShader(type);
    const char* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok == 0)
    {
        // The zeroed buffer is a valid string even if GL writes nothing; longer logs are cut to
        // 2047 characters.
        std::array<char, 2048> buffer{};
        glGetShaderInfoLog(shader, static_cast<GLsizei>(buffer.size()), nullptr, buffer.data());
        log = buffer.data();
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

}  // namespace

CompileResult link_program(const std::string& vertex, const std::string& fragment)
{
    CompileResult r;
    const GLuint vs = compile_stage(GL_VERTEX_SHADER, vertex, r.log);
    if (vs == 0)
    {
        return r;
    }
    const GLuint fs = compile_stage(GL_FRAGMENT_SHADER, fragment, r.log);
    if (fs == 0)
    {
        // The vertex stage has already compiled and would leak without this.
        glDeleteShader(vs);
        return r;
    }
    const GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    // Attached shaders are only marked for deletion, so they live on until the program itself is
    // deleted.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (ok == 0)
    {
        std::array<char, 2048> buffer{};
        glGetProgramInfoLog(program, static_cast<GLsizei>(buffer.size()), nullptr, buffer.data());
        r.log = buffer.data();
        glDeleteProgram(program);
        return r;
    }
    r.program = program;
    return r;
}

}  // namespace gles

Program* GlesRenderDevice::Impl::program_for(const ShaderMaterial& material)
{
    const std::shared_ptr<Shader>& shader = material.shader();
    if (shader == nullptr)
    {
        return nullptr;
    }
    // The shader's code is read only when its rid is first seen.
    auto it = custom.find(shader->rid());
    if (it == custom.end())
    {
        const std::string fragment = std::string(gles::CUSTOM_FRAGMENT_HEAD) +
                                     gles::translate_game_shader(shader->code()) + gles::CUSTOM_FRAGMENT_TAIL;
        const CompileResult r = link_program(gles::SURFACE_VERTEX, fragment);
        auto p = std::make_unique<Program>();
        p->id = r.program;
        if (r.program == 0)
        {
            log_warning(
                "GlesRenderDevice: Shader lässt sich nicht bauen, die Fläche wird nicht gezeichnet: " +
                r.log);
        }
        // Lets sweep notice when the shader has died and delete its program.
        custom_sources[shader->rid()] = shader;
        // A failed build is stored too, with id 0, so it is neither compiled nor logged again on
        // each draw.
        it = custom.emplace(shader->rid(), std::move(p)).first;
    }
    return it->second->id != 0 ? it->second.get() : nullptr;
}

}  // namespace engine
