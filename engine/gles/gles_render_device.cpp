// The GLES 3.0 renderer: resource caches, views, the draw lists and the 2D composition.
#include "engine/gles/gles_render_device.h"

#include "engine/core/log.h"
#include "engine/gles/gles_context.h"
#include "engine/gles/gles_shaders.h"
#include "engine/gles/label_raster.h"
#include "engine/render/environment.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/shader.h"
#include "engine/render/texture.h"

#include <GLES3/gl3.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <unordered_map>
#include <vector>

namespace engine {

namespace {

using Mat4 = std::array<float, 16>;  // column-major, as GL takes it

constexpr int MAX_LIGHTS = 8;
constexpr int MAX_DECALS = 4;
constexpr int VERTEX_FLOATS = 22;    // position 3, normal 3, colour 4, uv 2, uv2 2, bones 4, weights 4
constexpr int INSTANCE_FLOATS = 20;  // model matrix 16, tint 4
constexpr GLuint UNIT_ALBEDO = 0;
constexpr GLuint UNIT_EMISSION = 1;
constexpr GLuint UNIT_BONES = 2;
constexpr GLuint UNIT_DECAL = 3;  // 3..6
constexpr GLuint UNIT_PANORAMA = 7;
constexpr GLuint UNIT_CUSTOM = 8;  // 8.. for a game shader's samplers

Mat4 to_mat4(const Transform3D& t)
{
    const Basis& b = t.basis;
    return {
        static_cast<float>(b.x.x),      static_cast<float>(b.x.y),      static_cast<float>(b.x.z),      0.0f,
        static_cast<float>(b.y.x),      static_cast<float>(b.y.y),      static_cast<float>(b.y.z),      0.0f,
        static_cast<float>(b.z.x),      static_cast<float>(b.z.y),      static_cast<float>(b.z.z),      0.0f,
        static_cast<float>(t.origin.x), static_cast<float>(t.origin.y), static_cast<float>(t.origin.z), 1.0f};
}

Mat4 to_mat4(const Projection& p)
{
    Mat4 m{};
    for (int c = 0; c < 4; ++c)
    {
        for (int r = 0; r < 4; ++r)
        {
            m[static_cast<size_t>(c * 4 + r)] =
                static_cast<float>(p.m[static_cast<size_t>(c)][static_cast<size_t>(r)]);
        }
    }
    return m;
}

Mat4 mul(const Mat4& a, const Mat4& b)
{
    Mat4 r{};
    for (int c = 0; c < 4; ++c)
    {
        for (int row = 0; row < 4; ++row)
        {
            float s = 0.0f;
            for (int k = 0; k < 4; ++k)
            {
                s += a[static_cast<size_t>(k * 4 + row)] * b[static_cast<size_t>(c * 4 + k)];
            }
            r[static_cast<size_t>(c * 4 + row)] = s;
        }
    }
    return r;
}

/// The general inverse (cofactors); identity for a singular matrix.
Mat4 inverse(const Mat4& m)
{
    std::array<double, 16> inv{};
    const auto a = [&m](int i) {
        return static_cast<double>(m[static_cast<size_t>(i)]);
    };
    inv[0] = a(5) * a(10) * a(15) - a(5) * a(11) * a(14) - a(9) * a(6) * a(15) + a(9) * a(7) * a(14) +
             a(13) * a(6) * a(11) - a(13) * a(7) * a(10);
    inv[4] = -a(4) * a(10) * a(15) + a(4) * a(11) * a(14) + a(8) * a(6) * a(15) - a(8) * a(7) * a(14) -
             a(12) * a(6) * a(11) + a(12) * a(7) * a(10);
    inv[8] = a(4) * a(9) * a(15) - a(4) * a(11) * a(13) - a(8) * a(5) * a(15) + a(8) * a(7) * a(13) +
             a(12) * a(5) * a(11) - a(12) * a(7) * a(9);
    inv[12] = -a(4) * a(9) * a(14) + a(4) * a(10) * a(13) + a(8) * a(5) * a(14) - a(8) * a(6) * a(13) -
              a(12) * a(5) * a(10) + a(12) * a(6) * a(9);
    inv[1] = -a(1) * a(10) * a(15) + a(1) * a(11) * a(14) + a(9) * a(2) * a(15) - a(9) * a(3) * a(14) -
             a(13) * a(2) * a(11) + a(13) * a(3) * a(10);
    inv[5] = a(0) * a(10) * a(15) - a(0) * a(11) * a(14) - a(8) * a(2) * a(15) + a(8) * a(3) * a(14) +
             a(12) * a(2) * a(11) - a(12) * a(3) * a(10);
    inv[9] = -a(0) * a(9) * a(15) + a(0) * a(11) * a(13) + a(8) * a(1) * a(15) - a(8) * a(3) * a(13) -
             a(12) * a(1) * a(11) + a(12) * a(3) * a(9);
    inv[13] = a(0) * a(9) * a(14) - a(0) * a(10) * a(13) - a(8) * a(1) * a(14) + a(8) * a(2) * a(13) +
              a(12) * a(1) * a(10) - a(12) * a(2) * a(9);
    inv[2] = a(1) * a(6) * a(15) - a(1) * a(7) * a(14) - a(5) * a(2) * a(15) + a(5) * a(3) * a(14) +
             a(13) * a(2) * a(7) - a(13) * a(3) * a(6);
    inv[6] = -a(0) * a(6) * a(15) + a(0) * a(7) * a(14) + a(4) * a(2) * a(15) - a(4) * a(3) * a(14) -
             a(12) * a(2) * a(7) + a(12) * a(3) * a(6);
    inv[10] = a(0) * a(5) * a(15) - a(0) * a(7) * a(13) - a(4) * a(1) * a(15) + a(4) * a(3) * a(13) +
              a(12) * a(1) * a(7) - a(12) * a(3) * a(5);
    inv[14] = -a(0) * a(5) * a(14) + a(0) * a(6) * a(13) + a(4) * a(1) * a(14) - a(4) * a(2) * a(13) -
              a(12) * a(1) * a(6) + a(12) * a(2) * a(5);
    inv[3] = -a(1) * a(6) * a(11) + a(1) * a(7) * a(10) + a(5) * a(2) * a(11) - a(5) * a(3) * a(10) -
             a(9) * a(2) * a(7) + a(9) * a(3) * a(6);
    inv[7] = a(0) * a(6) * a(11) - a(0) * a(7) * a(10) - a(4) * a(2) * a(11) + a(4) * a(3) * a(10) +
             a(8) * a(2) * a(7) - a(8) * a(3) * a(6);
    inv[11] = -a(0) * a(5) * a(11) + a(0) * a(7) * a(9) + a(4) * a(1) * a(11) - a(4) * a(3) * a(9) -
              a(8) * a(1) * a(7) + a(8) * a(3) * a(5);
    inv[15] = a(0) * a(5) * a(10) - a(0) * a(6) * a(9) - a(4) * a(1) * a(10) + a(4) * a(2) * a(9) +
              a(8) * a(1) * a(6) - a(8) * a(2) * a(5);
    const double det = a(0) * inv[0] + a(1) * inv[4] + a(2) * inv[8] + a(3) * inv[12];
    Mat4 r{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    if (std::abs(det) < 1e-300)
    {
        return r;
    }
    for (size_t i = 0; i < 16; ++i)
    {
        r[i] = static_cast<float>(inv[i] / det);
    }
    return r;
}

struct Program
{
    GLuint id = 0;
    std::unordered_map<std::string, GLint> locations;
    uint64_t view_epoch = 0;  ///< the view whose uniforms were last set on it

    GLint loc(const std::string& name)
    {
        const auto it = locations.find(name);
        if (it != locations.end())
        {
            return it->second;
        }
        const GLint l = glGetUniformLocation(id, name.c_str());
        locations.emplace(name, l);
        return l;
    }
};

struct CompileResult
{
    GLuint program = 0;
    std::string log;
};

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
        std::array<char, 2048> buffer{};
        glGetShaderInfoLog(shader, static_cast<GLsizei>(buffer.size()), nullptr, buffer.data());
        log = buffer.data();
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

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
        glDeleteShader(vs);
        return r;
    }
    const GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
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

struct GlTexture
{
    GLuint id = 0;
    GLenum target = GL_TEXTURE_2D;
    uint64_t version = 0;
    std::weak_ptr<Texture> source;
    bool mipmaps = false;
};

struct GlSurface
{
    GLuint vao = 0;
    GLuint vbo = 0;
    GLuint ibo = 0;
    GLsizei count = 0;
    bool indexed = false;
    GLenum mode = GL_TRIANGLES;
    bool skinnable = false;
};

struct GlMesh
{
    uint64_t version = 0;
    std::weak_ptr<Mesh> source;
    std::vector<GlSurface> surfaces;
};

/// The framebuffers of one view: the final picture (a texture that materials and read-backs use), and
/// where needed a smaller one for the render scale and a multisampled one.
struct GlTarget
{
    Vector2i size;
    Vector2i render_size;
    int samples = 0;
    GLuint fbo = 0;
    GLuint color = 0;
    GLuint depth = 0;
    GLuint scaled_fbo = 0;
    GLuint scaled_color = 0;
    GLuint scaled_depth = 0;
    GLuint ms_fbo = 0;
    GLuint ms_color = 0;
    GLuint ms_depth = 0;
    uint64_t frame = 0;  ///< last frame it rendered in
    bool rendered = false;

    void release()
    {
        const GLuint fbos[] = {fbo, scaled_fbo, ms_fbo};
        glDeleteFramebuffers(3, fbos);
        const GLuint textures[] = {color, scaled_color};
        glDeleteTextures(2, textures);
        const GLuint rbs[] = {depth, scaled_depth, ms_color, ms_depth};
        glDeleteRenderbuffers(4, rbs);
        *this = GlTarget{};
    }
};

struct Particle
{
    Vector3 position;
    Vector3 velocity;
    double age = 0.0;
    double damping = 0.0;
    double scale = 1.0;
    bool alive = false;
};

struct EmitterState
{
    std::vector<Particle> particles;
    double cycle_time = 0.0;
    double last_time = -1.0;
    double accumulator = 0.0;
    uint64_t restart_count = 0;
    bool finished = false;
    bool started = false;
    std::mt19937 rng{12345};
    uint64_t seen_frame = 0;
};

double curve_at(const std::vector<std::pair<double, double>>& curve, double t)
{
    if (curve.empty())
    {
        return 1.0;
    }
    if (t <= curve.front().first)
    {
        return curve.front().second;
    }
    for (size_t i = 1; i < curve.size(); ++i)
    {
        if (t <= curve[i].first)
        {
            const double span = curve[i].first - curve[i - 1].first;
            const double k = span > 0.0 ? (t - curve[i - 1].first) / span : 1.0;
            return curve[i - 1].second + (curve[i].second - curve[i - 1].second) * k;
        }
    }
    return curve.back().second;
}

struct DrawItem
{
    const RenderMeshInstance* instance = nullptr;
    const GlSurface* surface = nullptr;
    const Material* material = nullptr;
    int priority = 0;
    bool transparent = false;
    bool overlay = false;
    double depth = 0.0;
    uint32_t decal_set = 0;
};

struct ViewState
{
    const RenderWorld* world = nullptr;
    Mat4 view{};
    Mat4 proj{};
    Mat4 camera{};
    Vector3 camera_pos;
    Transform3D camera_xf;
    float pixel_angle = 0.0f;
    uint32_t cull_mask = 0;
    uint64_t epoch = 0;
    std::vector<float> light_pos;
    std::vector<float> light_color;
    int light_count = 0;
    std::array<float, 3> ambient{};
    const Environment* env = nullptr;
    std::vector<const RenderDecal*> decals;
};

int clamp_priority(int p)
{
    return std::clamp(p, -128, 127);
}

}  // namespace

struct GlesRenderDevice::Impl
{
    std::unique_ptr<GlesContext> context;
    Program standard;
    Program sky;
    Program rect;
    std::unordered_map<uint64_t, std::unique_ptr<Program>> custom;  // shader rid → program (id 0: failed)
    std::unordered_map<uint64_t, std::weak_ptr<Shader>> custom_sources;
    std::unordered_map<uint64_t, GlTexture> textures;
    std::unordered_map<uint64_t, GlMesh> meshes;
    std::unordered_map<uint64_t, GlTarget> targets;    // viewport id → its framebuffers
    std::unordered_map<uint64_t, GlTexture> canvases;  // canvas node id → composed page texture
    std::unordered_map<uint64_t, EmitterState> emitters;
    GLuint white = 0;
    GLuint white_array = 0;
    GLuint bone_tex = 0;
    GLuint instance_vbo = 0;
    GLuint empty_vao = 0;
    GLuint particle_vbo = 0;
    GlSurface particle_quad;
    GLuint compose_fbo = 0;
    std::array<GLuint, 4> samplers{};  // nearest, linear, nearest+mips, linear+mips; repeat
    GLuint clamp_sampler = 0;
    int max_samples = 4;
    int max_size = 4096;  ///< the largest framebuffer side this GPU takes
    int draw_calls = 0;
    int frame_draw_calls = 0;
    uint64_t epoch = 0;
    uint64_t frame_number = 0;
    uint64_t main_id = 0;  ///< the main view's viewport id in the last frame
    double time_s = 0.0;
    double last_time_s = -1.0;
    std::vector<float> instance_data;
    StandardMaterial3D default_material;
    struct LabelPicture
    {
        std::string key;
        std::shared_ptr<StandardMaterial3D> material;  ///< its albedo texture is the text
        Vector2 size_px;
        uint64_t seen_frame = 0;
    };
    std::shared_ptr<Font> label_font;
    std::unique_ptr<gles::LabelRasterizer> label_raster;
    std::unordered_map<uint64_t, LabelPicture> labels;

    bool init(std::string& message);
    void release();

    GlTexture* texture_for(const std::shared_ptr<Texture>& texture);
    GLuint texture_id(const std::shared_ptr<Texture>& texture, bool* flip, GLenum target = GL_TEXTURE_2D);
    GlMesh* mesh_for(const std::shared_ptr<Mesh>& mesh);
    Program* program_for(const ShaderMaterial& material);
    GlTarget& target_for(uint64_t id, Vector2i size, int msaa, double scale);
    void sweep();

    void render_view(const RenderFrame& frame, const RenderView& view);
    void render_world(const RenderView& view, const RenderWorld& world, const Transform3D& camera_xf,
                      const Projection& projection, uint32_t cull_mask, int x, int y, int w, int h,
                      bool clear_color);
    void prepare_view(ViewState& vs, const RenderWorld& world, const Transform3D& camera_xf,
                      const Projection& projection, uint32_t cull_mask, int height);
    void draw_sky(const ViewState& vs);
    void draw_items(ViewState& vs, std::vector<DrawItem>& items, bool batch);
    void bind_material(ViewState& vs, const Material* material, const DrawItem& item, Program*& program,
                       bool particles);
    void set_view_uniforms(Program& p, const ViewState& vs);
    void draw_surface(const GlSurface& surface, int instances, const float* instance_data);
    void simulate_and_draw_particles(ViewState& vs, const RenderWorld& world, bool transparent_pass);
    void draw_labels(ViewState& vs, const RenderWorld& world);
    void draw_rect(GLuint texture, float x0, float y0, float x1, float y1, bool flip, bool blend);
    void compose_canvases(const RenderFrame& frame);
    void compose_layers(const RenderFrame& frame, const RenderView& view, GlTarget& target);
    Image read_fbo(GLuint fbo, Vector2i size);
};

bool GlesRenderDevice::Impl::init(std::string& message)
{
    const auto build = [&message](Program& p, const std::string& vs, const std::string& fs,
                                  const char* what) {
        const CompileResult r = link_program(vs, fs);
        if (r.program == 0)
        {
            message = std::string("Shader \"") + what + "\" lässt sich nicht bauen: " + r.log;
            return false;
        }
        p.id = r.program;
        return true;
    };
    if (!build(standard, gles::SURFACE_VERTEX, gles::STANDARD_FRAGMENT, "standard") ||
        !build(sky, gles::SCREEN_VERTEX, gles::SKY_FRAGMENT, "sky") ||
        !build(rect, gles::RECT_VERTEX, gles::RECT_FRAGMENT, "rect"))
    {
        return false;
    }
    const uint8_t white_px[4] = {255, 255, 255, 255};
    glGenTextures(1, &white);
    glBindTexture(GL_TEXTURE_2D, white);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white_px);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glGenTextures(1, &white_array);
    glBindTexture(GL_TEXTURE_2D_ARRAY, white_array);
    glTexImage3D(GL_TEXTURE_2D_ARRAY, 0, GL_RGBA8, 1, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white_px);
    glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glGenTextures(1, &bone_tex);
    glBindTexture(GL_TEXTURE_2D, bone_tex);
    const float identity_rows[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, 3, 1, 0, GL_RGBA, GL_FLOAT, identity_rows);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glGenBuffers(1, &instance_vbo);
    glGenVertexArrays(1, &empty_vao);
    glGenFramebuffers(1, &compose_fbo);
    glGenSamplers(4, samplers.data());
    const GLint mins[4] = {GL_NEAREST, GL_LINEAR, GL_NEAREST_MIPMAP_NEAREST, GL_LINEAR_MIPMAP_LINEAR};
    const GLint mags[4] = {GL_NEAREST, GL_LINEAR, GL_NEAREST, GL_LINEAR};
    for (size_t i = 0; i < 4; ++i)
    {
        glSamplerParameteri(samplers[i], GL_TEXTURE_MIN_FILTER, mins[i]);
        glSamplerParameteri(samplers[i], GL_TEXTURE_MAG_FILTER, mags[i]);
        glSamplerParameteri(samplers[i], GL_TEXTURE_WRAP_S, GL_REPEAT);
        glSamplerParameteri(samplers[i], GL_TEXTURE_WRAP_T, GL_REPEAT);
    }
    glGenSamplers(1, &clamp_sampler);
    glSamplerParameteri(clamp_sampler, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glSamplerParameteri(clamp_sampler, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glSamplerParameteri(clamp_sampler, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glSamplerParameteri(clamp_sampler, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glGetIntegerv(GL_MAX_SAMPLES, &max_samples);
    GLint max_rb = 0;
    GLint max_tex = 0;
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &max_rb);
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_tex);
    max_size = std::max(1, std::min(max_rb, max_tex));

    // The particle quad: 1 × 1 in the XY plane facing +Z, UV (0, 0) at its top left.
    const float quad[4][VERTEX_FLOATS] = {
        {-0.5f, -0.5f, 0, 0, 0, 1, 1, 1, 1, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {0.5f, -0.5f, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {-0.5f, 0.5f, 0, 0, 0, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {0.5f, 0.5f, 0, 0, 0, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    };
    glGenVertexArrays(1, &particle_quad.vao);
    glGenBuffers(1, &particle_quad.vbo);
    glBindVertexArray(particle_quad.vao);
    glBindBuffer(GL_ARRAY_BUFFER, particle_quad.vbo);
    glBufferData(GL_ARRAY_BUFFER, sizeof(quad), quad, GL_STATIC_DRAW);
    const GLsizei stride = VERTEX_FLOATS * sizeof(float);
    const int sizes[7] = {3, 3, 4, 2, 2, 4, 4};
    size_t offset = 0;
    for (GLuint a = 0; a < 7; ++a)
    {
        glEnableVertexAttribArray(a);
        glVertexAttribPointer(a, sizes[a], GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(offset));
        offset += static_cast<size_t>(sizes[a]) * sizeof(float);
    }
    glBindVertexArray(0);
    particle_quad.count = 4;
    particle_quad.mode = GL_TRIANGLE_STRIP;
    return glGetError() == GL_NO_ERROR;
}

void GlesRenderDevice::Impl::release()
{
    for (auto& [id, t] : textures)
    {
        glDeleteTextures(1, &t.id);
    }
    for (auto& [id, t] : canvases)
    {
        glDeleteTextures(1, &t.id);
    }
    for (auto& [id, m] : meshes)
    {
        for (GlSurface& s : m.surfaces)
        {
            glDeleteVertexArrays(1, &s.vao);
            glDeleteBuffers(1, &s.vbo);
            glDeleteBuffers(1, &s.ibo);
        }
    }
    for (auto& [id, t] : targets)
    {
        t.release();
    }
    for (auto& [id, p] : custom)
    {
        glDeleteProgram(p->id);
    }
    glDeleteProgram(standard.id);
    glDeleteProgram(sky.id);
    glDeleteProgram(rect.id);
    const GLuint texs[] = {white, white_array, bone_tex};
    glDeleteTextures(3, texs);
    glDeleteBuffers(1, &instance_vbo);
    glDeleteBuffers(1, &particle_quad.vbo);
    glDeleteVertexArrays(1, &particle_quad.vao);
    glDeleteVertexArrays(1, &empty_vao);
    glDeleteFramebuffers(1, &compose_fbo);
    glDeleteSamplers(4, samplers.data());
    glDeleteSamplers(1, &clamp_sampler);
}

namespace {

void upload_image(GLenum target, int level, const Image& image, int layer = -1)
{
    GLenum format = GL_RGBA;
    GLint internal = GL_RGBA8;
    switch (image.format())
    {
    case Image::Format::L8:
        format = GL_RED;
        internal = GL_R8;
        break;
    case Image::Format::RGB8:
        format = GL_RGB;
        internal = GL_RGB8;
        break;
    case Image::Format::RGBA8:
        break;
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (layer < 0)
    {
        glTexImage2D(target, level, internal, image.width(), image.height(), 0, format, GL_UNSIGNED_BYTE,
                     image.data().data());
    }
    else
    {
        glTexSubImage3D(target, level, 0, 0, layer, image.width(), image.height(), 1, format,
                        GL_UNSIGNED_BYTE, image.data().data());
    }
}

GLint internal_of(Image::Format f)
{
    return f == Image::Format::L8 ? GL_R8 : (f == Image::Format::RGB8 ? GL_RGB8 : GL_RGBA8);
}

void swizzle_luminance(GLenum target, Image::Format f)
{
    if (f == Image::Format::L8)
    {
        glTexParameteri(target, GL_TEXTURE_SWIZZLE_G, GL_RED);
        glTexParameteri(target, GL_TEXTURE_SWIZZLE_B, GL_RED);
    }
}

}  // namespace

GlTexture* GlesRenderDevice::Impl::texture_for(const std::shared_ptr<Texture>& texture)
{
    if (texture == nullptr || dynamic_cast<const ViewportTexture*>(texture.get()) != nullptr)
    {
        return nullptr;
    }
    GlTexture& t = textures[texture->rid()];
    if (t.id != 0 && t.version == texture->version() && !t.source.expired())
    {
        return &t;
    }
    if (t.id == 0)
    {
        glGenTextures(1, &t.id);
    }
    t.source = texture;
    t.version = texture->version();
    if (const auto* array = dynamic_cast<const Texture2DArray*>(texture.get()); array != nullptr)
    {
        t.target = GL_TEXTURE_2D_ARRAY;
        glBindTexture(GL_TEXTURE_2D_ARRAY, t.id);
        const int levels = static_cast<int>(array->layer_levels(0).size());
        for (int level = 0; level < levels; ++level)
        {
            const Image& first = array->layer_levels(0)[static_cast<size_t>(level)];
            glTexImage3D(GL_TEXTURE_2D_ARRAY, level, internal_of(array->format()), first.width(),
                         first.height(), array->layer_count(), 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
            if (array->format() != Image::Format::RGBA8)
            {
                // The null allocation above must name the layer's own format for R8 and RGB8.
                glTexImage3D(GL_TEXTURE_2D_ARRAY, level, internal_of(array->format()), first.width(),
                             first.height(), array->layer_count(), 0,
                             array->format() == Image::Format::L8 ? GL_RED : GL_RGB, GL_UNSIGNED_BYTE,
                             nullptr);
            }
            for (int layer = 0; layer < array->layer_count(); ++layer)
            {
                upload_image(GL_TEXTURE_2D_ARRAY, level,
                             array->layer_levels(layer)[static_cast<size_t>(level)], layer);
            }
        }
        glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MAX_LEVEL, std::max(levels - 1, 0));
        swizzle_luminance(GL_TEXTURE_2D_ARRAY, array->format());
        t.mipmaps = levels > 1;
        return &t;
    }
    if (const auto* tex = dynamic_cast<const Texture2D*>(texture.get()); tex != nullptr)
    {
        t.target = GL_TEXTURE_2D;
        glBindTexture(GL_TEXTURE_2D, t.id);
        const int levels = std::max(tex->level_count(), 0);
        if (levels == 0)
        {
            const uint8_t white_px[4] = {255, 255, 255, 255};
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white_px);
        }
        for (int level = 0; level < levels; ++level)
        {
            upload_image(GL_TEXTURE_2D, level, tex->level(level));
        }
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, std::max(levels - 1, 0));
        swizzle_luminance(GL_TEXTURE_2D, tex->format());
        t.mipmaps = levels > 1;
        return &t;
    }
    return nullptr;
}

GLuint GlesRenderDevice::Impl::texture_id(const std::shared_ptr<Texture>& texture, bool* flip, GLenum target)
{
    if (flip != nullptr)
    {
        *flip = false;
    }
    if (const auto* vt = dynamic_cast<const ViewportTexture*>(texture.get()); vt != nullptr)
    {
        const auto it = targets.find(vt->viewport_id());
        if (it != targets.end() && it->second.rendered && target == GL_TEXTURE_2D)
        {
            if (flip != nullptr)
            {
                *flip = true;  // a framebuffer's row 0 is the picture's bottom
            }
            return it->second.color;
        }
        return target == GL_TEXTURE_2D ? white : white_array;
    }
    GlTexture* t = texture_for(texture);
    if (t == nullptr || t->target != target)
    {
        return target == GL_TEXTURE_2D ? white : white_array;
    }
    // A page whose embedded views were composed shows the composed copy.
    if (texture != nullptr)
    {
        for (auto& [id, c] : canvases)
        {
            if (c.version == texture->rid() && c.id != 0)
            {
                return c.id;
            }
        }
    }
    return t->id;
}

GlMesh* GlesRenderDevice::Impl::mesh_for(const std::shared_ptr<Mesh>& mesh)
{
    if (mesh == nullptr)
    {
        return nullptr;
    }
    GlMesh& m = meshes[mesh->rid()];
    if (!m.surfaces.empty() && m.version == mesh->version() && !m.source.expired())
    {
        return &m;
    }
    for (GlSurface& s : m.surfaces)
    {
        glDeleteVertexArrays(1, &s.vao);
        glDeleteBuffers(1, &s.vbo);
        glDeleteBuffers(1, &s.ibo);
    }
    m.surfaces.clear();
    m.source = mesh;
    m.version = mesh->version();
    std::vector<float> data;
    for (int si = 0; si < mesh->surface_count(); ++si)
    {
        const SurfaceArrays& a = mesh->surface_get_arrays(si);
        GlSurface s;
        const size_t n = a.vertex_count();
        data.assign(n * VERTEX_FLOATS, 0.0f);
        for (size_t i = 0; i < n; ++i)
        {
            float* v = &data[i * VERTEX_FLOATS];
            v[0] = static_cast<float>(a.vertices[i].x);
            v[1] = static_cast<float>(a.vertices[i].y);
            v[2] = static_cast<float>(a.vertices[i].z);
            if (!a.normals.empty())
            {
                v[3] = static_cast<float>(a.normals[i].x);
                v[4] = static_cast<float>(a.normals[i].y);
                v[5] = static_cast<float>(a.normals[i].z);
            }
            const Color c = a.colors.empty() ? Color::WHITE : a.colors[i];
            v[6] = static_cast<float>(c.r);
            v[7] = static_cast<float>(c.g);
            v[8] = static_cast<float>(c.b);
            v[9] = static_cast<float>(c.a);
            if (!a.uvs.empty())
            {
                v[10] = static_cast<float>(a.uvs[i].x);
                v[11] = static_cast<float>(a.uvs[i].y);
            }
            if (!a.uv2s.empty())
            {
                v[12] = static_cast<float>(a.uv2s[i].x);
                v[13] = static_cast<float>(a.uv2s[i].y);
            }
            if (!a.bones.empty() && !a.weights.empty())
            {
                for (size_t k = 0; k < 4; ++k)
                {
                    v[14 + k] = static_cast<float>(std::max(a.bones[i * 4 + k], 0));
                    v[18 + k] = static_cast<float>(a.weights[i * 4 + k]);
                }
                s.skinnable = true;
            }
        }
        glGenVertexArrays(1, &s.vao);
        glBindVertexArray(s.vao);
        glGenBuffers(1, &s.vbo);
        glBindBuffer(GL_ARRAY_BUFFER, s.vbo);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(data.size() * sizeof(float)), data.data(),
                     GL_STATIC_DRAW);
        const GLsizei stride = VERTEX_FLOATS * sizeof(float);
        const int sizes[7] = {3, 3, 4, 2, 2, 4, 4};
        size_t offset = 0;
        for (GLuint attr = 0; attr < 7; ++attr)
        {
            glEnableVertexAttribArray(attr);
            glVertexAttribPointer(attr, sizes[attr], GL_FLOAT, GL_FALSE, stride,
                                  reinterpret_cast<const void*>(offset));
            offset += static_cast<size_t>(sizes[attr]) * sizeof(float);
        }
        if (!a.indices.empty())
        {
            glGenBuffers(1, &s.ibo);
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, s.ibo);
            std::vector<GLuint> idx(a.indices.begin(), a.indices.end());
            glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(idx.size() * sizeof(GLuint)),
                         idx.data(), GL_STATIC_DRAW);
            s.indexed = true;
            s.count = static_cast<GLsizei>(idx.size());
        }
        else
        {
            s.count = static_cast<GLsizei>(n);
        }
        glBindVertexArray(0);
        switch (mesh->surface_get_primitive_type(si))
        {
        case PrimitiveType::POINTS:
            s.mode = GL_POINTS;
            break;
        case PrimitiveType::LINES:
            s.mode = GL_LINES;
            break;
        case PrimitiveType::LINE_STRIP:
            s.mode = GL_LINE_STRIP;
            break;
        case PrimitiveType::TRIANGLES:
            s.mode = GL_TRIANGLES;
            break;
        case PrimitiveType::TRIANGLE_STRIP:
            s.mode = GL_TRIANGLE_STRIP;
            break;
        }
        m.surfaces.push_back(s);
    }
    return &m;
}

Program* GlesRenderDevice::Impl::program_for(const ShaderMaterial& material)
{
    const std::shared_ptr<Shader>& shader = material.shader();
    if (shader == nullptr)
    {
        return nullptr;
    }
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
        custom_sources[shader->rid()] = shader;
        it = custom.emplace(shader->rid(), std::move(p)).first;
    }
    return it->second->id != 0 ? it->second.get() : nullptr;
}

GlTarget& GlesRenderDevice::Impl::target_for(uint64_t id, Vector2i size, int msaa, double scale)
{
    size = size.max({1, 1}).min({max_size, max_size});
    const double s = std::isfinite(scale) ? std::clamp(scale, 0.1, 2.0) : 1.0;
    const Vector2i render_size{std::max(1, static_cast<int>(std::lround(size.x * s))),
                               std::max(1, static_cast<int>(std::lround(size.y * s)))};
    const int samples = msaa <= 0 ? 0 : std::min(1 << std::min(msaa, 3), std::max(max_samples, 1));
    GlTarget& t = targets[id];
    if (t.fbo != 0 && t.size == size && t.render_size == render_size && t.samples == samples)
    {
        return t;
    }
    t.release();
    t.size = size;
    t.render_size = render_size;
    t.samples = samples;
    const auto make_color_depth = [](GLuint& fbo, GLuint& color, GLuint& depth, Vector2i sz) {
        glGenFramebuffers(1, &fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glGenTextures(1, &color);
        glBindTexture(GL_TEXTURE_2D, color);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, sz.x, sz.y, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, color, 0);
        glGenRenderbuffers(1, &depth);
        glBindRenderbuffer(GL_RENDERBUFFER, depth);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, sz.x, sz.y);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth);
    };
    make_color_depth(t.fbo, t.color, t.depth, size);
    if (render_size != size)
    {
        make_color_depth(t.scaled_fbo, t.scaled_color, t.scaled_depth, render_size);
    }
    if (samples > 0)
    {
        glGenFramebuffers(1, &t.ms_fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, t.ms_fbo);
        glGenRenderbuffers(1, &t.ms_color);
        glBindRenderbuffer(GL_RENDERBUFFER, t.ms_color);
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_RGBA8, render_size.x, render_size.y);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, t.ms_color);
        glGenRenderbuffers(1, &t.ms_depth);
        glBindRenderbuffer(GL_RENDERBUFFER, t.ms_depth);
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_DEPTH_COMPONENT24, render_size.x,
                                         render_size.y);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, t.ms_depth);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return t;
}

void GlesRenderDevice::Impl::sweep()
{
    for (auto it = textures.begin(); it != textures.end();)
    {
        if (it->second.source.expired())
        {
            glDeleteTextures(1, &it->second.id);
            it = textures.erase(it);
        }
        else
        {
            ++it;
        }
    }
    for (auto it = meshes.begin(); it != meshes.end();)
    {
        if (it->second.source.expired())
        {
            for (GlSurface& s : it->second.surfaces)
            {
                glDeleteVertexArrays(1, &s.vao);
                glDeleteBuffers(1, &s.vbo);
                glDeleteBuffers(1, &s.ibo);
            }
            it = meshes.erase(it);
        }
        else
        {
            ++it;
        }
    }
    for (auto it = custom_sources.begin(); it != custom_sources.end();)
    {
        if (it->second.expired())
        {
            const auto p = custom.find(it->first);
            if (p != custom.end())
            {
                glDeleteProgram(p->second->id);
                custom.erase(p);
            }
            it = custom_sources.erase(it);
        }
        else
        {
            ++it;
        }
    }
    // Views and emitters that were not in the last frames are gone.
    for (auto it = targets.begin(); it != targets.end();)
    {
        if (it->second.frame + 120 < frame_number)
        {
            it->second.release();
            it = targets.erase(it);
        }
        else
        {
            ++it;
        }
    }
    std::erase_if(emitters, [this](const auto& e) { return e.second.seen_frame + 2 < frame_number; });
    std::erase_if(labels, [this](const auto& e) { return e.second.seen_frame + 2 < frame_number; });
}

void GlesRenderDevice::Impl::set_view_uniforms(Program& p, const ViewState& vs)
{
    if (p.view_epoch == vs.epoch)
    {
        return;
    }
    p.view_epoch = vs.epoch;
    glUniformMatrix4fv(p.loc("u_view"), 1, GL_FALSE, vs.view.data());
    glUniformMatrix4fv(p.loc("u_proj"), 1, GL_FALSE, vs.proj.data());
    glUniformMatrix4fv(p.loc("u_camera"), 1, GL_FALSE, vs.camera.data());
    glUniform3f(p.loc("u_camera_pos"), static_cast<float>(vs.camera_pos.x),
                static_cast<float>(vs.camera_pos.y), static_cast<float>(vs.camera_pos.z));
    glUniform1f(p.loc("u_time"), static_cast<float>(time_s));
    glUniform1f(p.loc("u_pixel_angle"), vs.pixel_angle);
    glUniform1i(p.loc("u_light_count"), vs.light_count);
    if (vs.light_count > 0)
    {
        glUniform4fv(p.loc("u_light_pos"), vs.light_count, vs.light_pos.data());
        glUniform4fv(p.loc("u_light_color"), vs.light_count, vs.light_color.data());
    }
    glUniform3fv(p.loc("u_ambient"), 1, vs.ambient.data());
    const Environment* env = vs.env;
    glUniform1i(p.loc("u_fog"), env != nullptr && env->fog_enabled ? 1 : 0);
    if (env != nullptr)
    {
        glUniform1f(p.loc("u_fog_density"), static_cast<float>(env->fog_density));
        const Color fc = env->fog_light_color * env->fog_light_energy;
        glUniform3f(p.loc("u_fog_color"), static_cast<float>(fc.r), static_cast<float>(fc.g),
                    static_cast<float>(fc.b));
        glUniform1i(p.loc("u_tonemap"), static_cast<int>(env->tonemap_mode));
        glUniform1f(p.loc("u_exposure"), static_cast<float>(env->tonemap_exposure));
        glUniform1f(p.loc("u_white"), static_cast<float>(env->tonemap_white));
        glUniform1i(p.loc("u_adjust"), env->adjustment_enabled ? 1 : 0);
        glUniform3f(p.loc("u_adjustment"), static_cast<float>(env->adjustment_brightness),
                    static_cast<float>(env->adjustment_contrast),
                    static_cast<float>(env->adjustment_saturation));
    }
    else
    {
        glUniform1i(p.loc("u_tonemap"), 0);
        glUniform1f(p.loc("u_exposure"), 1.0f);
        glUniform1i(p.loc("u_adjust"), 0);
    }
    glUniform1i(p.loc("u_bone_tex"), static_cast<GLint>(UNIT_BONES));
}

void GlesRenderDevice::Impl::prepare_view(ViewState& vs, const RenderWorld& world,
                                          const Transform3D& camera_xf, const Projection& projection,
                                          uint32_t cull_mask, int height)
{
    vs.world = &world;
    vs.epoch = ++epoch;
    vs.camera_xf = camera_xf;
    vs.camera = to_mat4(camera_xf);
    vs.view = to_mat4(camera_xf.affine_inverse());
    vs.proj = to_mat4(projection);
    vs.camera_pos = camera_xf.origin;
    vs.cull_mask = cull_mask;
    // The angle one pixel spans at the centre of the picture: 2 / (height × P[1][1]) for a perspective.
    const double p11 = projection.m[1][1];
    vs.pixel_angle = p11 != 0.0 && height > 0 ? static_cast<float>(2.0 / (height * std::abs(p11))) : 0.0f;
    vs.env = world.environment.get();
    vs.light_pos.clear();
    vs.light_color.clear();
    vs.light_count = 0;
    // Directional lights first, so a crowded scene keeps its sun.
    for (int pass = 0; pass < 2; ++pass)
    {
        for (const RenderLight& l : world.lights)
        {
            const bool directional = l.kind == RenderLight::Kind::DIRECTIONAL;
            if (!l.visible || directional != (pass == 0) || vs.light_count >= MAX_LIGHTS)
            {
                continue;
            }
            double fade = 1.0;
            if (l.distance_fade_enabled)
            {
                const double d = (l.transform.origin - camera_xf.origin).length();
                fade = l.distance_fade_length > 0.0
                           ? 1.0 - std::clamp((d - l.distance_fade_begin) / l.distance_fade_length, 0.0, 1.0)
                           : (d > l.distance_fade_begin ? 0.0 : 1.0);
            }
            if (directional)
            {
                // A directional light shines along its −Z; the shader wants the way toward it.
                const Vector3 to_light = l.transform.basis.z.normalized();
                vs.light_pos.insert(vs.light_pos.end(),
                                    {static_cast<float>(to_light.x), static_cast<float>(to_light.y),
                                     static_cast<float>(to_light.z), 0.0f});
            }
            else
            {
                vs.light_pos.insert(vs.light_pos.end(), {static_cast<float>(l.transform.origin.x),
                                                         static_cast<float>(l.transform.origin.y),
                                                         static_cast<float>(l.transform.origin.z), 1.0f});
            }
            const Color c = l.color * (l.energy * fade);
            vs.light_color.insert(vs.light_color.end(),
                                  {static_cast<float>(c.r), static_cast<float>(c.g), static_cast<float>(c.b),
                                   static_cast<float>(l.range)});
            ++vs.light_count;
        }
    }
    Color ambient{0.0, 0.0, 0.0, 1.0};
    if (const Environment* env = vs.env; env != nullptr)
    {
        Color sky_mean{0.0, 0.0, 0.0, 1.0};
        bool have_sky = false;
        if (env->sky != nullptr)
        {
            if (const auto* proc = dynamic_cast<const ProceduralSkyMaterial*>(env->sky->sky_material.get()))
            {
                sky_mean =
                    (proc->sky_top_color + proc->sky_horizon_color) * (0.5 * proc->sky_energy_multiplier);
                have_sky = true;
            }
            else if (const auto* pano =
                         dynamic_cast<const PanoramaSkyMaterial*>(env->sky->sky_material.get()))
            {
                if (const auto* tex = dynamic_cast<const Texture2D*>(pano->panorama.get()); tex != nullptr)
                {
                    const Image& last = tex->level(tex->level_count() - 1);
                    if (!last.is_empty())
                    {
                        sky_mean = last.get_pixel(0, 0) * pano->energy_multiplier;
                        have_sky = true;
                    }
                }
            }
        }
        switch (env->ambient_light_source)
        {
        case Environment::AmbientSource::DISABLED:
            break;
        case Environment::AmbientSource::COLOR:
            ambient = env->ambient_light_color * env->ambient_light_energy;
            break;
        case Environment::AmbientSource::SKY:
            ambient = sky_mean * env->ambient_light_energy;
            break;
        case Environment::AmbientSource::BACKGROUND:
            if (env->background_mode == Environment::BackgroundMode::SKY && have_sky)
            {
                ambient = sky_mean * env->ambient_light_energy;
            }
            else if (env->background_mode == Environment::BackgroundMode::COLOR)
            {
                ambient =
                    env->background_color * (env->background_energy_multiplier * env->ambient_light_energy);
            }
            break;
        }
    }
    vs.ambient = {static_cast<float>(ambient.r), static_cast<float>(ambient.g),
                  static_cast<float>(ambient.b)};
    vs.decals.clear();
    for (const RenderDecal& d : world.decals)
    {
        if (d.visible && (d.layers & cull_mask) != 0)
        {
            vs.decals.push_back(&d);
        }
    }
}

void GlesRenderDevice::Impl::draw_sky(const ViewState& vs)
{
    const Environment* env = vs.env;
    if (env == nullptr || env->sky == nullptr || env->sky->sky_material == nullptr)
    {
        return;
    }
    Program& p = sky;
    glUseProgram(p.id);
    const Mat4 inv = inverse(mul(vs.proj, vs.view));
    glUniformMatrix4fv(p.loc("u_inv_view_proj"), 1, GL_FALSE, inv.data());
    glUniform3f(p.loc("u_camera_pos"), static_cast<float>(vs.camera_pos.x),
                static_cast<float>(vs.camera_pos.y), static_cast<float>(vs.camera_pos.z));
    const auto set3 = [&p](const char* name, const Color& c) {
        glUniform3f(p.loc(name), static_cast<float>(c.r), static_cast<float>(c.g), static_cast<float>(c.b));
    };
    if (const auto* proc = dynamic_cast<const ProceduralSkyMaterial*>(env->sky->sky_material.get()))
    {
        glUniform1i(p.loc("u_mode"), 0);
        set3("u_top", proc->sky_top_color);
        set3("u_horizon", proc->sky_horizon_color);
        set3("u_ground_bottom", proc->ground_bottom_color);
        set3("u_ground_horizon", proc->ground_horizon_color);
        glUniform1f(p.loc("u_sky_energy"), static_cast<float>(proc->sky_energy_multiplier));
        glUniform1f(p.loc("u_ground_energy"), static_cast<float>(proc->ground_energy_multiplier));
    }
    else if (const auto* pano = dynamic_cast<const PanoramaSkyMaterial*>(env->sky->sky_material.get()))
    {
        glUniform1i(p.loc("u_mode"), 1);
        glActiveTexture(GL_TEXTURE0 + UNIT_PANORAMA);
        glBindTexture(GL_TEXTURE_2D, texture_id(pano->panorama, nullptr));
        glBindSampler(UNIT_PANORAMA, samplers[1]);
        glUniform1i(p.loc("u_panorama"), static_cast<GLint>(UNIT_PANORAMA));
        glUniform1f(p.loc("u_sky_energy"), static_cast<float>(pano->energy_multiplier));
    }
    glUniform1i(p.loc("u_fog"), env->fog_enabled ? 1 : 0);
    set3("u_fog_color", env->fog_light_color * env->fog_light_energy);
    glUniform1f(p.loc("u_fog_sky_affect"), static_cast<float>(env->fog_sky_affect));
    glUniform1i(p.loc("u_tonemap"), static_cast<int>(env->tonemap_mode));
    glUniform1f(p.loc("u_exposure"), static_cast<float>(env->tonemap_exposure));
    glUniform1i(p.loc("u_adjust"), env->adjustment_enabled ? 1 : 0);
    glUniform3f(p.loc("u_adjustment"), static_cast<float>(env->adjustment_brightness),
                static_cast<float>(env->adjustment_contrast), static_cast<float>(env->adjustment_saturation));
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    glBindVertexArray(empty_vao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    ++draw_calls;
    glDepthMask(GL_TRUE);
}

void GlesRenderDevice::Impl::draw_surface(const GlSurface& surface, int instances, const float* data)
{
    glBindVertexArray(surface.vao);
    glBindBuffer(GL_ARRAY_BUFFER, instance_vbo);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(instances) * INSTANCE_FLOATS * sizeof(float), data,
                 GL_STREAM_DRAW);
    const GLsizei stride = INSTANCE_FLOATS * sizeof(float);
    for (GLuint i = 0; i < 5; ++i)
    {
        glEnableVertexAttribArray(8 + i);
        glVertexAttribPointer(8 + i, 4, GL_FLOAT, GL_FALSE, stride,
                              reinterpret_cast<const void*>(i * 4 * sizeof(float)));
        glVertexAttribDivisor(8 + i, 1);
    }
    if (surface.indexed)
    {
        glDrawElementsInstanced(surface.mode, surface.count, GL_UNSIGNED_INT, nullptr, instances);
    }
    else
    {
        glDrawArraysInstanced(surface.mode, 0, surface.count, instances);
    }
    ++draw_calls;
}

void GlesRenderDevice::Impl::bind_material(ViewState& vs, const Material* material, const DrawItem& item,
                                           Program*& program, bool particles)
{
    const auto* sm = dynamic_cast<const StandardMaterial3D*>(material);
    const auto* shm = dynamic_cast<const ShaderMaterial*>(material);
    if (sm == nullptr && shm == nullptr)
    {
        sm = &default_material;
    }
    bool blend = false;
    bool additive = false;
    bool depth_test = true;
    GLenum cull = GL_BACK;
    bool cull_on = true;
    if (sm != nullptr)
    {
        program = &standard;
        glUseProgram(program->id);
        set_view_uniforms(*program, vs);
        Program& p = *program;
        glUniform4f(p.loc("u_albedo"), static_cast<float>(sm->albedo_color.r),
                    static_cast<float>(sm->albedo_color.g), static_cast<float>(sm->albedo_color.b),
                    static_cast<float>(sm->albedo_color.a));
        const int filter = static_cast<int>(sm->texture_filter);
        const auto bind_tex = [&](const std::shared_ptr<Texture>& tex, GLuint unit, const char* on,
                                  const char* flip_name, const char* sampler_name) {
            glUniform1i(p.loc(on), tex != nullptr ? 1 : 0);
            glActiveTexture(GL_TEXTURE0 + unit);
            bool flip = false;
            const GLuint id = tex != nullptr ? texture_id(tex, &flip) : white;
            glBindTexture(GL_TEXTURE_2D, id);
            const GlTexture* gt = tex != nullptr ? texture_for(tex) : nullptr;
            const bool mips = gt != nullptr && gt->mipmaps;
            glBindSampler(unit, samplers[static_cast<size_t>(mips ? filter : filter % 2)]);
            glUniform1i(p.loc(flip_name), flip ? 1 : 0);
            glUniform1i(p.loc(sampler_name), static_cast<GLint>(unit));
        };
        bind_tex(sm->albedo_texture, UNIT_ALBEDO, "u_albedo_tex_on", "u_albedo_flip", "u_albedo_tex");
        glUniform1i(p.loc("u_vertex_color"), sm->vertex_color_use_as_albedo ? 1 : 0);
        glUniform1i(p.loc("u_unshaded"),
                    sm->shading_mode == StandardMaterial3D::ShadingMode::UNSHADED || particles ? 1 : 0);
        glUniform1i(p.loc("u_transparency"), static_cast<int>(sm->transparency));
        const Color e =
            sm->emission_enabled ? sm->emission * sm->emission_energy_multiplier : Color{0, 0, 0, 1};
        glUniform3f(p.loc("u_emission"), static_cast<float>(e.r), static_cast<float>(e.g),
                    static_cast<float>(e.b));
        bind_tex(sm->emission_enabled ? sm->emission_texture : nullptr, UNIT_EMISSION, "u_emission_tex_on",
                 "u_emission_flip", "u_emission_tex");
        glUniform1i(p.loc("u_emission_op"), static_cast<int>(sm->emission_operator));
        glUniform1f(p.loc("u_roughness"), static_cast<float>(sm->roughness));
        glUniform1i(p.loc("u_specular"), sm->specular_mode == StandardMaterial3D::SpecularMode::ON ? 1 : 0);
        glUniform1i(p.loc("u_billboard"), particles ? 3 : static_cast<int>(sm->billboard_mode));
        // Decals projecting onto this instance's layers.
        int count = 0;
        std::array<float, 16 * MAX_DECALS> inv{};
        std::array<float, 4 * MAX_DECALS> mod{};
        std::array<GLint, MAX_DECALS> tex_on{};
        for (const RenderDecal* d : vs.decals)
        {
            if (count >= MAX_DECALS || item.instance == nullptr ||
                (d->cull_mask & item.instance->layers) == 0)
            {
                continue;
            }
            const Transform3D box{d->transform.basis.scaled_local(d->size), d->transform.origin};
            const Mat4 m = inverse(to_mat4(box));
            std::copy(m.begin(), m.end(), inv.begin() + count * 16);
            mod[static_cast<size_t>(count * 4 + 0)] = static_cast<float>(d->modulate.r);
            mod[static_cast<size_t>(count * 4 + 1)] = static_cast<float>(d->modulate.g);
            mod[static_cast<size_t>(count * 4 + 2)] = static_cast<float>(d->modulate.b);
            mod[static_cast<size_t>(count * 4 + 3)] = static_cast<float>(d->modulate.a * d->albedo_mix);
            tex_on[static_cast<size_t>(count)] = d->albedo != nullptr ? 1 : 0;
            const GLuint unit = UNIT_DECAL + static_cast<GLuint>(count);
            glActiveTexture(GL_TEXTURE0 + unit);
            glBindTexture(GL_TEXTURE_2D, d->albedo != nullptr ? texture_id(d->albedo, nullptr) : white);
            glBindSampler(unit, clamp_sampler);
            const std::string name = "u_decal_tex" + std::to_string(count);
            glUniform1i(p.loc(name), static_cast<GLint>(unit));
            ++count;
        }
        glUniform1i(p.loc("u_decal_count"), count);
        if (count > 0)
        {
            glUniformMatrix4fv(p.loc("u_decal_inv"), count, GL_FALSE, inv.data());
            glUniform4fv(p.loc("u_decal_mod"), count, mod.data());
            glUniform1iv(p.loc("u_decal_tex_on"), count, tex_on.data());
        }
        blend = sm->transparency == StandardMaterial3D::Transparency::ALPHA ||
                sm->blend_mode == StandardMaterial3D::BlendMode::ADD;
        additive = sm->blend_mode == StandardMaterial3D::BlendMode::ADD;
        depth_test = !sm->no_depth_test;
        cull_on = sm->cull_mode != StandardMaterial3D::CullMode::DISABLED;
        cull = sm->cull_mode == StandardMaterial3D::CullMode::FRONT ? GL_FRONT : GL_BACK;
    }
    else
    {
        program = program_for(*shm);
        if (program == nullptr)
        {
            return;
        }
        glUseProgram(program->id);
        set_view_uniforms(*program, vs);
        Program& p = *program;
        const std::string& code = shm->shader()->code();
        const int blend_mode = code.find("#define VT_BLEND_ADD") != std::string::npos   ? 2
                               : code.find("#define VT_BLEND_MIX") != std::string::npos ? 1
                                                                                        : 0;
        glUniform1i(p.loc("u_blend"), blend_mode);
        glUniform1i(p.loc("u_billboard"), particles ? 3 : 0);
        GLuint unit = UNIT_CUSTOM;
        for (const Shader::Param& param : shm->shader()->params())
        {
            const GLint l = p.loc(param.name);
            const ShaderValue v = shm->get_shader_parameter(param.name);
            switch (param.type)
            {
            case Shader::ParamType::BOOL:
                glUniform1i(l, std::holds_alternative<bool>(v) && std::get<bool>(v) ? 1 : 0);
                break;
            case Shader::ParamType::INT:
                glUniform1i(l, std::holds_alternative<int64_t>(v) ? static_cast<GLint>(std::get<int64_t>(v))
                                                                  : 0);
                break;
            case Shader::ParamType::FLOAT:
                glUniform1f(l, std::holds_alternative<double>(v)    ? static_cast<float>(std::get<double>(v))
                               : std::holds_alternative<int64_t>(v) ? static_cast<float>(std::get<int64_t>(v))
                                                                    : 0.0f);
                break;
            case Shader::ParamType::VEC2:
            {
                const Vector2 x = std::holds_alternative<Vector2>(v) ? std::get<Vector2>(v) : Vector2{};
                glUniform2f(l, static_cast<float>(x.x), static_cast<float>(x.y));
                break;
            }
            case Shader::ParamType::VEC3:
            {
                const Vector3 x = std::holds_alternative<Vector3>(v) ? std::get<Vector3>(v) : Vector3{};
                glUniform3f(l, static_cast<float>(x.x), static_cast<float>(x.y), static_cast<float>(x.z));
                break;
            }
            case Shader::ParamType::VEC4:
            {
                const Color x = std::holds_alternative<Color>(v) ? std::get<Color>(v) : Color{};
                glUniform4f(l, static_cast<float>(x.r), static_cast<float>(x.g), static_cast<float>(x.b),
                            static_cast<float>(x.a));
                break;
            }
            case Shader::ParamType::SAMPLER2D:
            case Shader::ParamType::SAMPLER2DARRAY:
            {
                const GLenum target =
                    param.type == Shader::ParamType::SAMPLER2D ? GL_TEXTURE_2D : GL_TEXTURE_2D_ARRAY;
                const std::shared_ptr<Texture> tex = std::holds_alternative<std::shared_ptr<Texture>>(v)
                                                         ? std::get<std::shared_ptr<Texture>>(v)
                                                         : nullptr;
                glActiveTexture(GL_TEXTURE0 + unit);
                glBindTexture(target, tex != nullptr ? texture_id(tex, nullptr, target)
                                                     : (target == GL_TEXTURE_2D ? white : white_array));
                const GlTexture* gt = tex != nullptr ? texture_for(tex) : nullptr;
                glBindSampler(unit, samplers[gt != nullptr && gt->mipmaps ? 3 : 1]);
                glUniform1i(l, static_cast<GLint>(unit));
                ++unit;
                break;
            }
            }
        }
        blend = blend_mode != 0;
        additive = blend_mode == 2;
        depth_test = code.find("#define VT_NO_DEPTH_TEST") == std::string::npos;
        cull_on = code.find("#define VT_CULL_DISABLED") == std::string::npos;
    }
    if (blend)
    {
        glEnable(GL_BLEND);
        if (additive)
        {
            glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE, GL_ZERO, GL_ONE);
        }
        else
        {
            glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        }
        glDepthMask(GL_FALSE);
    }
    else
    {
        glDisable(GL_BLEND);
        glDepthMask(GL_TRUE);
    }
    if (item.overlay)
    {
        glDepthFunc(GL_LEQUAL);
        glDepthMask(GL_FALSE);
    }
    else
    {
        glDepthFunc(GL_LESS);
    }
    if (depth_test)
    {
        glEnable(GL_DEPTH_TEST);
    }
    else
    {
        glDisable(GL_DEPTH_TEST);
    }
    if (cull_on && !particles)
    {
        glEnable(GL_CULL_FACE);
        glCullFace(cull);
    }
    else
    {
        glDisable(GL_CULL_FACE);
    }
}

void GlesRenderDevice::Impl::draw_items(ViewState& vs, std::vector<DrawItem>& items, bool batch)
{
    size_t i = 0;
    while (i < items.size())
    {
        const DrawItem& first = items[i];
        size_t end = i + 1;
        if (batch && first.instance->skin.empty())
        {
            while (end < items.size() && items[end].surface == first.surface &&
                   items[end].material == first.material && items[end].decal_set == first.decal_set &&
                   items[end].overlay == first.overlay && items[end].instance->skin.empty())
            {
                ++end;
            }
        }
        Program* program = nullptr;
        bind_material(vs, first.material, first, program, false);
        if (program != nullptr)
        {
            const bool skinned = !first.instance->skin.empty() && first.surface->skinnable;
            glUniform1i(program->loc("u_skinned"), skinned ? 1 : 0);
            if (skinned)
            {
                glUniform1i(program->loc("u_bone_count"), static_cast<GLint>(first.instance->skin.size()));
                std::vector<float> rows;
                rows.reserve(first.instance->skin.size() * 12);
                for (const Transform3D& b : first.instance->skin)
                {
                    const Mat4 m = to_mat4(b);
                    for (int r = 0; r < 3; ++r)
                    {
                        rows.insert(rows.end(),
                                    {m[static_cast<size_t>(r)], m[static_cast<size_t>(4 + r)],
                                     m[static_cast<size_t>(8 + r)], m[static_cast<size_t>(12 + r)]});
                    }
                }
                glActiveTexture(GL_TEXTURE0 + UNIT_BONES);
                glBindTexture(GL_TEXTURE_2D, bone_tex);
                glBindSampler(UNIT_BONES, 0);
                glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, 3,
                             static_cast<GLsizei>(first.instance->skin.size()), 0, GL_RGBA, GL_FLOAT,
                             rows.data());
            }
            instance_data.clear();
            for (size_t k = i; k < end; ++k)
            {
                const Mat4 m = to_mat4(items[k].instance->transform);
                instance_data.insert(instance_data.end(), m.begin(), m.end());
                instance_data.insert(instance_data.end(), {1.0f, 1.0f, 1.0f, 1.0f});
            }
            draw_surface(*first.surface, static_cast<int>(end - i), instance_data.data());
        }
        i = end;
    }
}

void GlesRenderDevice::Impl::simulate_and_draw_particles(ViewState& vs, const RenderWorld& world,
                                                         bool transparent_pass)
{
    for (const RenderParticles& rp : world.particles)
    {
        EmitterState& st = emitters[rp.node_id];
        const ParticleParams& pp = rp.params;
        const int amount = std::clamp(pp.amount, 0, 100000);
        const double lifetime = std::max(pp.lifetime, 1e-3);
        if (st.seen_frame != frame_number)
        {
            // Simulate once per frame (the first view that shows it), at the emitter's rate.
            st.seen_frame = frame_number;
            if (st.particles.size() != static_cast<size_t>(amount))
            {
                st.particles.assign(static_cast<size_t>(amount), Particle{});
            }
            std::uniform_real_distribution<double> unit(0.0, 1.0);
            const Vector3 dir =
                pp.direction.length() > 0.0 ? pp.direction.normalized() : Vector3{1.0, 0.0, 0.0};
            // Particle i of a cycle is emitted at window · i / amount: all at once with explosiveness 1.
            const double window = lifetime * (1.0 - std::clamp(pp.explosiveness, 0.0, 1.0));
            const auto spawn = [&](int i) {
                Particle& p = st.particles[static_cast<size_t>(i)];
                p.alive = true;
                p.age = 0.0;
                Vector3 local{0.0, 0.0, 0.0};
                if (pp.emission_shape == ParticleParams::EmissionShape::SPHERE)
                {
                    const Vector3 r{unit(st.rng) * 2 - 1, unit(st.rng) * 2 - 1, unit(st.rng) * 2 - 1};
                    local = r.normalized() * (pp.emission_sphere_radius * std::cbrt(unit(st.rng)));
                }
                else if (pp.emission_shape == ParticleParams::EmissionShape::BOX)
                {
                    local = {(unit(st.rng) * 2 - 1) * pp.emission_box_extents.x,
                             (unit(st.rng) * 2 - 1) * pp.emission_box_extents.y,
                             (unit(st.rng) * 2 - 1) * pp.emission_box_extents.z};
                }
                // A direction inside the spread cone around `direction`.
                const double spread = std::clamp(pp.spread_deg, 0.0, 180.0) * M_PI / 180.0;
                const double cos_t = 1.0 - unit(st.rng) * (1.0 - std::cos(spread));
                const double sin_t = std::sqrt(std::max(0.0, 1.0 - cos_t * cos_t));
                const double phi = unit(st.rng) * 2.0 * M_PI;
                const Vector3 helper =
                    std::abs(dir.y) < 0.99 ? Vector3{0.0, 1.0, 0.0} : Vector3{1.0, 0.0, 0.0};
                const Vector3 u = dir.cross(helper).normalized();
                const Vector3 w = dir.cross(u);
                const Vector3 d = dir * cos_t + u * (sin_t * std::cos(phi)) + w * (sin_t * std::sin(phi));
                const double speed = pp.initial_velocity_min +
                                     (pp.initial_velocity_max - pp.initial_velocity_min) * unit(st.rng);
                p.damping = pp.damping_min + (pp.damping_max - pp.damping_min) * unit(st.rng);
                p.scale = pp.scale_min + (pp.scale_max - pp.scale_min) * unit(st.rng);
                p.position = pp.local_coords ? local : rp.transform.xform(local);
                p.velocity = pp.local_coords ? d * speed : rp.transform.basis.xform(d * speed);
            };
            // Emits the particles due in (from, to] of the cycle, or [from, to] with `from_included`.
            const auto emit_between = [&](double from, double to, bool from_included) {
                if (!rp.emitting || st.finished)
                {
                    return;
                }
                for (int i = 0; i < amount; ++i)
                {
                    const double t = window * i / amount;
                    if ((from_included ? t >= from : t > from) && t <= to)
                    {
                        spawn(i);
                    }
                }
            };
            if (!st.started || rp.restart_count != st.restart_count)
            {
                // A new cycle: what is due at its start comes out in this very frame.
                st.started = true;
                st.restart_count = rp.restart_count;
                st.cycle_time = 0.0;
                st.finished = false;
                st.accumulator = 0.0;
                st.last_time = time_s;
                for (Particle& p : st.particles)
                {
                    p.alive = false;
                }
                emit_between(0.0, 0.0, true);
            }
            const double dt = std::clamp(time_s - st.last_time, 0.0, 0.25);
            st.last_time = time_s;
            const double step = pp.fixed_fps > 0.0 ? 1.0 / pp.fixed_fps : dt;
            st.accumulator += dt;
            while (step > 0.0 && st.accumulator + 1e-9 >= step)
            {
                st.accumulator -= step;
                for (Particle& p : st.particles)
                {
                    if (!p.alive)
                    {
                        continue;
                    }
                    p.age += step;
                    if (p.age >= lifetime)
                    {
                        p.alive = false;
                        continue;
                    }
                    p.velocity = p.velocity + pp.gravity * step;
                    const double speed = p.velocity.length();
                    if (p.damping > 0.0 && speed > 0.0)
                    {
                        p.velocity = p.velocity * (std::max(0.0, speed - p.damping * step) / speed);
                    }
                    p.position = p.position + p.velocity * step;
                }
                const double before = st.cycle_time;
                const double after = before + step;
                if (after < lifetime)
                {
                    emit_between(before, after, false);
                    st.cycle_time = after;
                }
                else if (pp.one_shot)
                {
                    // One cycle per restart: the rest of this one, then nothing until the next restart.
                    emit_between(before, lifetime, false);
                    st.finished = true;
                    st.cycle_time = lifetime;
                }
                else
                {
                    emit_between(before, lifetime, false);
                    st.cycle_time = std::fmod(after - lifetime, lifetime);
                    emit_between(0.0, st.cycle_time, true);
                }
            }
        }
        if (!rp.visible)
        {
            continue;
        }
        const auto* sm = dynamic_cast<const StandardMaterial3D*>(pp.draw_material.get());
        const bool transparent = sm == nullptr ||
                                 sm->transparency == StandardMaterial3D::Transparency::ALPHA ||
                                 sm->blend_mode == StandardMaterial3D::BlendMode::ADD;
        if (transparent != transparent_pass || (rp.layers & vs.cull_mask) == 0)
        {
            continue;
        }
        // Culling box: skip an emitter whose box lies wholly outside one side of the view.
        const Mat4 vp = mul(vs.proj, vs.view);
        std::array<int, 6> outside{};
        for (int c = 0; c < 8; ++c)
        {
            const Vector3 corner =
                pp.visibility_aabb.position + Vector3{(c & 1) ? pp.visibility_aabb.size.x : 0.0,
                                                      (c & 2) ? pp.visibility_aabb.size.y : 0.0,
                                                      (c & 4) ? pp.visibility_aabb.size.z : 0.0};
            const Vector3 w = rp.transform.xform(corner);
            float clip[4];
            for (int r = 0; r < 4; ++r)
            {
                clip[r] = vp[static_cast<size_t>(r)] * static_cast<float>(w.x) +
                          vp[static_cast<size_t>(4 + r)] * static_cast<float>(w.y) +
                          vp[static_cast<size_t>(8 + r)] * static_cast<float>(w.z) +
                          vp[static_cast<size_t>(12 + r)];
            }
            for (int k = 0; k < 3; ++k)
            {
                outside[static_cast<size_t>(k * 2)] += clip[k] < -clip[3] ? 1 : 0;
                outside[static_cast<size_t>(k * 2 + 1)] += clip[k] > clip[3] ? 1 : 0;
            }
        }
        if (std::any_of(outside.begin(), outside.end(), [](int n) { return n == 8; }))
        {
            continue;
        }
        instance_data.clear();
        for (const Particle& p : st.particles)
        {
            if (!p.alive)
            {
                continue;
            }
            const double t = p.age / lifetime;
            const double s = p.scale * curve_at(pp.scale_curve, t);
            const Vector3 pos = pp.local_coords ? rp.transform.xform(p.position) : p.position;
            const Transform3D xf{Basis::from_scale({s, s, s}), pos};
            const Mat4 m = to_mat4(xf);
            instance_data.insert(instance_data.end(), m.begin(), m.end());
            const Color c = pp.color * (pp.color_ramp.stops.empty() ? Color::WHITE : pp.color_ramp.sample(t));
            instance_data.insert(instance_data.end(), {static_cast<float>(c.r), static_cast<float>(c.g),
                                                       static_cast<float>(c.b), static_cast<float>(c.a)});
        }
        if (instance_data.empty())
        {
            continue;
        }
        const GlSurface* surface = &particle_quad;
        if (GlMesh* gm = mesh_for(pp.draw_mesh); gm != nullptr && !gm->surfaces.empty())
        {
            surface = &gm->surfaces.front();
        }
        DrawItem item;
        Program* program = nullptr;
        StandardMaterial3D fallback;
        fallback.transparency = StandardMaterial3D::Transparency::ALPHA;
        bind_material(vs, pp.draw_material != nullptr ? pp.draw_material.get() : &fallback, item, program,
                      true);
        if (program != nullptr)
        {
            glUniform1i(program->loc("u_skinned"), 0);
            draw_surface(*surface, static_cast<int>(instance_data.size() / INSTANCE_FLOATS),
                         instance_data.data());
        }
    }
}

void GlesRenderDevice::Impl::render_world(const RenderView& view, const RenderWorld& world,
                                          const Transform3D& camera_xf, const Projection& projection,
                                          uint32_t cull_mask, int x, int y, int w, int h, bool clear_color)
{
    glViewport(x, y, w, h);
    glEnable(GL_SCISSOR_TEST);
    glScissor(x, y, w, h);
    const Environment* env = world.environment.get();
    const Environment::BackgroundMode mode =
        env != nullptr ? env->background_mode : Environment::BackgroundMode::CLEAR_COLOR;
    GLbitfield clear = GL_DEPTH_BUFFER_BIT;
    if (clear_color && mode != Environment::BackgroundMode::KEEP)
    {
        Color c = view.transparent_background ? Color{0.0, 0.0, 0.0, 0.0} : Color{0.3, 0.3, 0.3, 1.0};
        if (mode == Environment::BackgroundMode::COLOR && !view.transparent_background)
        {
            c = env->background_color * env->background_energy_multiplier;
            c.a = 1.0;
        }
        glClearColor(static_cast<float>(c.r), static_cast<float>(c.g), static_cast<float>(c.b),
                     static_cast<float>(c.a));
        clear |= GL_COLOR_BUFFER_BIT;
    }
    glDepthMask(GL_TRUE);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClear(clear);
    glDisable(GL_SCISSOR_TEST);

    ViewState vs;
    prepare_view(vs, world, camera_xf, projection, cull_mask, h);
    if (mode == Environment::BackgroundMode::SKY && !view.transparent_background)
    {
        draw_sky(vs);
    }

    std::vector<DrawItem> opaque;
    std::vector<DrawItem> transparent;
    for (const RenderMeshInstance& inst : world.meshes)
    {
        if (!inst.visible || (inst.layers & cull_mask) == 0)
        {
            continue;
        }
        GlMesh* gm = mesh_for(inst.mesh);
        if (gm == nullptr)
        {
            continue;
        }
        const double depth = (inst.transform.origin - camera_xf.origin).length_squared();
        uint32_t decal_set = 0;
        for (size_t d = 0; d < vs.decals.size() && d < 32; ++d)
        {
            decal_set |= (vs.decals[d]->cull_mask & inst.layers) != 0 ? (1u << d) : 0u;
        }
        for (size_t si = 0; si < gm->surfaces.size(); ++si)
        {
            DrawItem item;
            item.instance = &inst;
            item.surface = &gm->surfaces[si];
            item.material = si < inst.materials.size() ? inst.materials[si].get() : nullptr;
            item.depth = depth;
            item.decal_set = decal_set;
            const Material* m = item.material;
            item.priority = m != nullptr ? clamp_priority(m->render_priority) : 0;
            if (const auto* sm = dynamic_cast<const StandardMaterial3D*>(m))
            {
                item.transparent = sm->transparency == StandardMaterial3D::Transparency::ALPHA ||
                                   sm->blend_mode == StandardMaterial3D::BlendMode::ADD;
            }
            else if (const auto* shm = dynamic_cast<const ShaderMaterial*>(m);
                     shm != nullptr && shm->shader())
            {
                const std::string& code = shm->shader()->code();
                item.transparent = code.find("#define VT_BLEND_") != std::string::npos;
            }
            (item.transparent ? transparent : opaque).push_back(item);
            if (inst.overlay != nullptr)
            {
                DrawItem o = item;
                o.material = inst.overlay.get();
                o.overlay = true;
                o.transparent = true;
                o.priority = clamp_priority(inst.overlay->render_priority);
                transparent.push_back(o);
            }
        }
    }
    // Opaque: by priority, then grouped by surface and material so repeated objects draw instanced.
    std::stable_sort(opaque.begin(), opaque.end(), [](const DrawItem& a, const DrawItem& b) {
        if (a.priority != b.priority)
        {
            return a.priority < b.priority;
        }
        if (a.material != b.material)
        {
            return a.material < b.material;
        }
        if (a.surface != b.surface)
        {
            return a.surface < b.surface;
        }
        return a.decal_set < b.decal_set;
    });
    draw_items(vs, opaque, true);
    simulate_and_draw_particles(vs, world, false);
    // Transparent: by priority, then back to front; overlays right after their surface.
    std::stable_sort(transparent.begin(), transparent.end(), [](const DrawItem& a, const DrawItem& b) {
        if (a.priority != b.priority)
        {
            return a.priority < b.priority;
        }
        return a.depth > b.depth;
    });
    draw_items(vs, transparent, false);
    simulate_and_draw_particles(vs, world, true);
    draw_labels(vs, world);
    glDisable(GL_BLEND);
    glDepthMask(GL_TRUE);
    glDepthFunc(GL_LESS);
}

void GlesRenderDevice::Impl::draw_labels(ViewState& vs, const RenderWorld& world)
{
    for (const RenderLabel& l : world.labels)
    {
        if (!l.visible || (l.layers & vs.cull_mask) == 0 || l.text.empty() || label_font == nullptr)
        {
            continue;
        }
        LabelPicture& pic = labels[l.node_id];
        pic.seen_frame = frame_number;
        const std::string key = gles::label_key(l);
        if (pic.material == nullptr || pic.key != key)
        {
            if (label_raster == nullptr)
            {
                label_raster = std::make_unique<gles::LabelRasterizer>();
            }
            const Image image = label_raster->rasterize(l, label_font);
            pic.key = key;
            pic.size_px = {static_cast<double>(image.width()), static_cast<double>(image.height())};
            pic.material = std::make_shared<StandardMaterial3D>();
            pic.material->albedo_texture = Texture2D::create_from_image(image, true);
            pic.material->shading_mode = StandardMaterial3D::ShadingMode::UNSHADED;
            pic.material->transparency = StandardMaterial3D::Transparency::ALPHA;
        }
        if (pic.size_px.x <= 0.0)
        {
            continue;
        }
        pic.material->billboard_mode =
            static_cast<StandardMaterial3D::BillboardMode>(std::clamp(l.billboard, 0, 2));
        pic.material->no_depth_test = l.no_depth_test;
        pic.material->cull_mode =
            l.double_sided ? StandardMaterial3D::CullMode::DISABLED : StandardMaterial3D::CullMode::BACK;
        // The text's box in the label's plane (X right, Y up), aligned left, centred or right of the origin.
        const double w = pic.size_px.x * l.pixel_size;
        const double h = pic.size_px.y * l.pixel_size;
        const double x_offset =
            l.horizontal_alignment == 0 ? w / 2 : (l.horizontal_alignment == 2 ? -w / 2 : 0.0);
        const Transform3D local{Basis::from_scale({w, h, 1.0}), {x_offset, 0.0, 0.0}};
        const Transform3D xf = l.transform * local;
        RenderMeshInstance stand_in;
        stand_in.layers = l.layers;
        DrawItem item;
        item.instance = &stand_in;
        Program* program = nullptr;
        bind_material(vs, pic.material.get(), item, program, false);
        if (program == nullptr)
        {
            continue;
        }
        glUniform1i(program->loc("u_skinned"), 0);
        const Mat4 m = to_mat4(xf);
        instance_data.assign(m.begin(), m.end());
        instance_data.insert(instance_data.end(), {1.0f, 1.0f, 1.0f, 1.0f});
        draw_surface(particle_quad, 1, instance_data.data());
    }
}

void GlesRenderDevice::Impl::draw_rect(GLuint texture, float x0, float y0, float x1, float y1, bool flip,
                                       bool blend)
{
    glUseProgram(rect.id);
    glUniform4f(rect.loc("u_rect"), x0, y0, x1 - x0, y1 - y0);
    glUniform1i(rect.loc("u_flip"), flip ? 1 : 0);
    glUniform1i(rect.loc("u_tex"), 0);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
    glBindSampler(0, clamp_sampler);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    if (blend)
    {
        glEnable(GL_BLEND);
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    }
    else
    {
        glDisable(GL_BLEND);
    }
    glBindVertexArray(empty_vao);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    ++draw_calls;
    glDisable(GL_BLEND);
}

void GlesRenderDevice::Impl::compose_canvases(const RenderFrame& frame)
{
    for (const RenderCanvas& c : frame.canvases)
    {
        if (c.embedded.empty() || c.texture == nullptr)
        {
            continue;
        }
        const auto* page = dynamic_cast<const Texture2D*>(c.texture.get());
        if (page == nullptr || page->width() <= 0 || page->height() <= 0)
        {
            continue;
        }
        // A copy of the page per frame, so the page's own texture keeps the 2D picture alone.
        GlTexture& out = canvases[c.node_id];
        out.source = c.texture;
        out.version = c.texture->rid();
        if (out.id == 0)
        {
            glGenTextures(1, &out.id);
        }
        glBindTexture(GL_TEXTURE_2D, out.id);
        upload_image(GL_TEXTURE_2D, 0, page->image());
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        swizzle_luminance(GL_TEXTURE_2D, page->format());
        glBindFramebuffer(GL_FRAMEBUFFER, compose_fbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, out.id, 0);
        glViewport(0, 0, page->width(), page->height());
        for (const RenderCanvas::Embed& e : c.embedded)
        {
            const auto it = targets.find(e.viewport_id);
            if (it == targets.end() || !it->second.rendered)
            {
                continue;
            }
            // The page's row 0 is at GL y 0 here, so page y maps straight to NDC, and the view's picture
            // (row 0 at its bottom) is sampled flipped to stand upright.
            const auto ndc_x = [page](double px) {
                return static_cast<float>(px / page->width() * 2.0 - 1.0);
            };
            const auto ndc_y = [page](double py) {
                return static_cast<float>(py / page->height() * 2.0 - 1.0);
            };
            draw_rect(it->second.color, ndc_x(e.rect.position.x), ndc_y(e.rect.position.y),
                      ndc_x(e.rect.position.x + e.rect.size.x), ndc_y(e.rect.position.y + e.rect.size.y),
                      true, false);
        }
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
    std::erase_if(canvases, [this](auto& entry) {
        if (entry.second.source.expired())
        {
            glDeleteTextures(1, &entry.second.id);
            return true;
        }
        return false;
    });
}

void GlesRenderDevice::Impl::compose_layers(const RenderFrame& frame, const RenderView& view,
                                            GlTarget& target)
{
    std::vector<const RenderCanvas*> layers;
    for (const RenderCanvas& c : frame.canvases)
    {
        if (c.layer && c.visible && c.over_viewport_id == view.viewport_id && c.texture != nullptr)
        {
            layers.push_back(&c);
        }
    }
    std::stable_sort(layers.begin(), layers.end(), [](const RenderCanvas* a, const RenderCanvas* b) {
        return a->layer_order < b->layer_order;
    });
    if (layers.empty())
    {
        return;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, target.fbo);
    glViewport(0, 0, target.size.x, target.size.y);
    for (const RenderCanvas* c : layers)
    {
        // The layer's row 0 is its top: flipped onto the framebuffer, whose top is at y = 1.
        draw_rect(texture_id(c->texture, nullptr), -1.0f, -1.0f, 1.0f, 1.0f, true, true);
    }
}

void GlesRenderDevice::Impl::render_view(const RenderFrame& frame, const RenderView& view)
{
    GlTarget& t = target_for(view.viewport_id, view.size, view.msaa, view.main ? view.scaling_3d_scale : 1.0);
    t.frame = frame_number;
    const GLuint draw_fbo = t.ms_fbo != 0 ? t.ms_fbo : (t.scaled_fbo != 0 ? t.scaled_fbo : t.fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, draw_fbo);
    const RenderWorld* world = frame.find_world(view.world_id);
    static const RenderWorld EMPTY_WORLD;
    if (world == nullptr)
    {
        world = &EMPTY_WORLD;
    }
    const Vector2i rs = t.render_size;
    if (!view.eyes.empty())
    {
        const int eyes = static_cast<int>(view.eyes.size());
        for (int e = 0; e < eyes; ++e)
        {
            const int x0 = rs.x * e / eyes;
            const int x1 = rs.x * (e + 1) / eyes;
            const uint32_t mask = view.camera ? view.camera->cull_mask : (1u << 20) - 1;
            render_world(view, *world, view.eyes[static_cast<size_t>(e)].transform,
                         view.eyes[static_cast<size_t>(e)].projection, mask, x0, 0, x1 - x0, rs.y, true);
        }
    }
    else if (view.camera)
    {
        render_world(view, *world, view.camera->transform, view.camera->projection, view.camera->cull_mask, 0,
                     0, rs.x, rs.y, true);
    }
    else
    {
        glViewport(0, 0, rs.x, rs.y);
        const float a = view.transparent_background ? 0.0f : 1.0f;
        glClearColor(0.0f, 0.0f, 0.0f, a);
        glDepthMask(GL_TRUE);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    if (t.ms_fbo != 0)
    {
        const GLuint resolve = t.scaled_fbo != 0 ? t.scaled_fbo : t.fbo;
        glBindFramebuffer(GL_READ_FRAMEBUFFER, t.ms_fbo);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, resolve);
        glBlitFramebuffer(0, 0, rs.x, rs.y, 0, 0, rs.x, rs.y, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
    if (t.scaled_fbo != 0)
    {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, t.scaled_fbo);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, t.fbo);
        glBlitFramebuffer(0, 0, rs.x, rs.y, 0, 0, t.size.x, t.size.y, GL_COLOR_BUFFER_BIT, GL_LINEAR);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    compose_layers(frame, view, t);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    t.rendered = true;
}

Image GlesRenderDevice::Impl::read_fbo(GLuint fbo, Vector2i size)
{
    if (fbo == 0 || size.x <= 0 || size.y <= 0)
    {
        return {};
    }
    context->make_current();
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    std::vector<uint8_t> bytes(static_cast<size_t>(size.x) * static_cast<size_t>(size.y) * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, size.x, size.y, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // GL's row 0 is the bottom; pictures have row 0 at the top.
    const size_t row = static_cast<size_t>(size.x) * 4;
    std::vector<uint8_t> flipped(bytes.size());
    for (int y = 0; y < size.y; ++y)
    {
        std::memcpy(&flipped[static_cast<size_t>(y) * row], &bytes[static_cast<size_t>(size.y - 1 - y) * row],
                    row);
    }
    return Image::from_data(size.x, size.y, Image::Format::RGBA8, std::move(flipped));
}

GlesRenderDevice::GlesRenderDevice(std::unique_ptr<Impl> impl)
    : _impl(std::move(impl))
{
}

GlesRenderDevice::~GlesRenderDevice()
{
    if (_impl != nullptr && _impl->context != nullptr && _impl->context->make_current())
    {
        _impl->release();
    }
}

GlesRenderDevice::CreateResult GlesRenderDevice::create_offscreen()
{
    GlesContextResult ctx = create_offscreen_context();
    if (!ctx.ok)
    {
        CreateResult r;
        r.message = ctx.message;
        return r;
    }
    return create(std::move(ctx.context));
}

GlesRenderDevice::CreateResult GlesRenderDevice::create(std::unique_ptr<GlesContext> context)
{
    CreateResult r;
    if (context == nullptr || !context->make_current())
    {
        r.message = "kein aktiver GLES-Kontext";
        return r;
    }
    auto impl = std::make_unique<Impl>();
    impl->context = std::move(context);
    if (!impl->init(r.message))
    {
        if (r.message.empty())
        {
            r.message = "GLES-Grundausstattung fehlt";
        }
        impl->release();
        return r;
    }
    r.ok = true;
    r.device = std::shared_ptr<GlesRenderDevice>(new GlesRenderDevice(std::move(impl)));
    return r;
}

void GlesRenderDevice::draw_frame(const RenderFrame& frame)
{
    Impl& s = *_impl;
    if (!s.context->make_current())
    {
        return;
    }
    ++s.frame_number;
    s.time_s = frame.time_s;
    s.draw_calls = 0;
    bool composed = false;
    for (const RenderView& view : frame.views)
    {
        if (view.main)
        {
            s.main_id = view.viewport_id;
        }
        if (view.main && !composed)
        {
            s.compose_canvases(frame);
            composed = true;
        }
        s.render_view(frame, view);
    }
    if (!composed)
    {
        s.compose_canvases(frame);
    }
    if (s.context->has_window())
    {
        if (const RenderView* main = frame.main_view(); main != nullptr)
        {
            const GlTarget& t = s.targets[main->viewport_id];
            const Vector2i ws = s.context->drawable_size();
            glBindFramebuffer(GL_READ_FRAMEBUFFER, t.fbo);
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
            glBlitFramebuffer(0, 0, t.size.x, t.size.y, 0, 0, ws.x, ws.y, GL_COLOR_BUFFER_BIT, GL_LINEAR);
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
        }
        s.context->present();
    }
    if (s.frame_number % 60 == 0)
    {
        s.sweep();
    }
    s.frame_draw_calls = s.draw_calls;
}

Image GlesRenderDevice::read_view(uint64_t viewport_id)
{
    const auto it = _impl->targets.find(viewport_id);
    if (it == _impl->targets.end() || !it->second.rendered)
    {
        return {};
    }
    return _impl->read_fbo(it->second.fbo, it->second.size);
}

Image GlesRenderDevice::read_main()
{
    // The main view is the most recently rendered one marked main; its id is the main viewport's.
    uint64_t best = 0;
    uint64_t id = 0;
    for (const auto& [vid, t] : _impl->targets)
    {
        if (t.rendered && t.frame >= best && vid == _impl->main_id)
        {
            best = t.frame;
            id = vid;
        }
    }
    return id != 0 ? read_view(id) : Image{};
}

GlesRenderDevice::GlPicture GlesRenderDevice::main_picture() const
{
    const auto it = _impl->targets.find(_impl->main_id);
    if (it == _impl->targets.end() || !it->second.rendered || it->second.frame != _impl->frame_number)
    {
        return {};
    }
    return {it->second.fbo, it->second.size};
}

Image GlesRenderDevice::read_canvas(uint64_t node_id)
{
    const auto it = _impl->canvases.find(node_id);
    if (it == _impl->canvases.end())
    {
        return {};
    }
    const auto page = std::dynamic_pointer_cast<Texture2D>(it->second.source.lock());
    if (page == nullptr)
    {
        return {};
    }
    _impl->context->make_current();
    glBindFramebuffer(GL_FRAMEBUFFER, _impl->compose_fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, it->second.id, 0);
    const Vector2i size{page->width(), page->height()};
    std::vector<uint8_t> bytes(static_cast<size_t>(size.x) * static_cast<size_t>(size.y) * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, size.x, size.y, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // The page's row 0 was uploaded first, so it is already at the top.
    return Image::from_data(size.x, size.y, Image::Format::RGBA8, std::move(bytes));
}

void GlesRenderDevice::set_label_font(std::shared_ptr<Font> font)
{
    _impl->label_font = std::move(font);
    _impl->labels.clear();
}

void GlesRenderDevice::finish()
{
    if (_impl->context->make_current())
    {
        glFinish();
    }
}

int GlesRenderDevice::draw_calls() const
{
    return _impl->frame_draw_calls;
}

GlesContext& GlesRenderDevice::context()
{
    return *_impl->context;
}

}  // namespace engine
