// The GLES render device's shared state and per-view records, used by the device's pass files (internal
// to engine/gles).
#pragma once

#include "engine/gles/gles_culling.h"
#include "engine/gles/gles_render_device.h"
#include "engine/gles/label_raster.h"
#include "engine/render/material.h"
#include "engine/render/render_device.h"

#include <GLES3/gl3.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace engine {

class Environment;
class Mesh;
class Shader;
class Texture;

namespace gles {

using Mat4 = std::array<float, 16>;  // column-major, as GL takes it

inline constexpr int MAX_LIGHTS = 8;
inline constexpr int MAX_DECALS = 4;
inline constexpr int VERTEX_FLOATS = 22;    // position 3, normal 3, colour 4, uv 2, uv2 2, bones 4, weights 4
inline constexpr int INSTANCE_FLOATS = 20;  // model matrix 16, tint 4
inline constexpr GLuint UNIT_ALBEDO = 0;
inline constexpr GLuint UNIT_EMISSION = 1;
inline constexpr GLuint UNIT_BONES = 2;
inline constexpr GLuint UNIT_DECAL = 3;  // 3..6
inline constexpr GLuint UNIT_PANORAMA = 7;
inline constexpr GLuint UNIT_CUSTOM = 8;   // 8.. for a game shader's samplers
inline constexpr GLuint UNIT_SHADOW = 15;  // the shadow map (GLES 3 guarantees 16 fragment units)
/// RenderInstanceBase::cast_shadow values (GeometryInstance3D::ShadowCasting).
inline constexpr int CAST_SHADOW_OFF = 0;
inline constexpr int CAST_SHADOWS_ONLY = 3;
/// The most anisotropic filtering the mipmapped samplers ask for (where the device offers the extension).
inline constexpr float MAX_ANISOTROPY = 8.0f;
/// The side of a world's shadow map in texels, unless the device is told otherwise.
inline constexpr int SHADOW_MAP_SIZE = 1536;
/// How far ahead of the camera the shadow map reaches; beyond, surfaces are unshadowed.
inline constexpr double SHADOW_DISTANCE_M = 60.0;
/// How far beyond the covered range, toward the light, casters still throw shadows into it.
inline constexpr double SHADOW_CASTER_REACH_M = 150.0;

[[nodiscard]] Mat4 to_mat4(const Transform3D& t);
[[nodiscard]] Mat4 to_mat4(const Projection& p);
[[nodiscard]] Mat4 mul(const Mat4& a, const Mat4& b);
/// The general inverse (cofactors); identity for a singular matrix.
[[nodiscard]] Mat4 inverse(const Mat4& m);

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

/// A program from a vertex and a fragment source; program 0 and the compiler's log when either fails.
[[nodiscard]] CompileResult link_program(const std::string& vertex, const std::string& fragment);

struct GlTexture
{
    GLuint id = 0;
    GLenum target = GL_TEXTURE_2D;
    uint64_t version = 0;
    std::weak_ptr<Texture> source;
    bool mipmaps = false;
    /// Level 0 of an uncompressed single-level 2D texture as uploaded, which later versions may update by
    /// rectangles (0 × 0 for every other kind).
    int width = 0;
    int height = 0;
    int format = -1;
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

/// Whether a surface drawn with this material lets light through (blended): it throws no shadow.
[[nodiscard]] bool lets_light_through(const Material* m);
/// Which faces of a surface drawn with this material throw shadows: those it draws (GL_NONE: both).
[[nodiscard]] GLenum shadow_culled_face(const Material* m);
/// The material's billboard mode (0 for none, as for any material that is not a standard one).
[[nodiscard]] int billboard_of(const Material* m);

struct GlMesh
{
    uint64_t version = 0;
    std::weak_ptr<Mesh> source;
    std::vector<GlSurface> surfaces;
    /// A mesh whose own materials let at least two surfaces throw a shadow, all alike (triangles without
    /// bones, one face culling, no billboard), also gets those surfaces as one surface of positions (vao 0
    /// otherwise), so the shadow pass draws an instance whose materials agree with one call.
    GlSurface shadow_surface;
    std::vector<bool> in_shadow_surface;  ///< per surface: part of `shadow_surface`
    GLenum shadow_cull = GL_BACK;         ///< the face culling of its surfaces' materials
    Vector3 aabb_min;                     ///< the vertices' box in the mesh's own space (all surfaces)
    Vector3 aabb_max;

    void release()
    {
        in_shadow_surface.clear();
        surfaces.push_back(shadow_surface);
        for (GlSurface& s : surfaces)
        {
            glDeleteVertexArrays(1, &s.vao);
            glDeleteBuffers(1, &s.vbo);
            glDeleteBuffers(1, &s.ibo);
        }
        surfaces.clear();
        shadow_surface = {};
    }
};

/// The shadow map of one world: a depth texture that its shadowed sun renders into, per view.
struct GlShadowMap
{
    GLuint fbo = 0;
    GLuint depth = 0;
    int size = 0;
    uint64_t frame = 0;  ///< last frame it rendered in

    void release()
    {
        glDeleteFramebuffers(1, &fbo);
        glDeleteTextures(1, &depth);
        *this = GlShadowMap{};
    }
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

struct DrawItem
{
    const RenderMeshInstance* instance = nullptr;
    const GlSurface* surface = nullptr;
    const Material* material = nullptr;
    int priority = 0;
    bool transparent = false;
    bool overlay = false;
    Vector3 centre;  ///< the middle of the mesh's box in the world, which blended draws sort by
    uint32_t decal_set = 0;
};

/// One eye of a view (the only one of a mono view): where it looks from, how it projects, and its part of
/// the picture.
struct Eye
{
    Transform3D transform;
    Projection projection;
    int x = 0;
    int width = 0;
};

/// What a view draws, gathered once per view and frame (for both eyes of a stereo view alike) and culled by
/// the volume its eyes see: the opaque surfaces, ordered so that repeated ones stand together, and the
/// blending surfaces with their overlays in gathering order (each eye sorts its own see-through list).
struct ViewDraws
{
    std::vector<DrawItem> opaque;
    std::vector<DrawItem> blended;
};

/// One see-through draw of a view: a blending surface (an alpha-blended or additive material, a game shader
/// with a blend define, or a material overlay), a 3D label, or a blending particle emitter. A view gathers
/// all of them into one list after its opaque draws and draws them in the list's order: by render priority,
/// then back to front by the squared distance from the camera to the draw's centre, ties in the order they
/// were gathered (so an overlay follows its surface); each depth-tested unless its material says no, none
/// writing depth.
struct BlendedDraw
{
    enum class Kind
    {
        SURFACE,
        LABEL,
        PARTICLES,
    };
    Kind kind = Kind::SURFACE;
    int priority = 0;
    double depth = 0.0;
    uint32_t order = 0;
    DrawItem item;                               ///< SURFACE
    const RenderLabel* label = nullptr;          ///< LABEL
    Transform3D label_xf;                        ///< LABEL: the text's quad (1 × 1 scaled to its size)
    float label_alpha = 1.0f;                    ///< LABEL: its fade by the camera's distance
    const RenderParticles* particles = nullptr;  ///< PARTICLES
};

/// Whether `other` can join an instanced call of `first`: the same surface, material, overlay flag and
/// decal set, and neither skinned.
[[nodiscard]] bool batchable(const DrawItem& first, const DrawItem& other);

/// The order of a view's blended draws (see BlendedDraw).
void sort_blended(std::vector<BlendedDraw>& draws);
/// How much of a label shows at `distance` metres from the camera by its near fade: 0 hidden … 1 fully.
[[nodiscard]] float label_near_fade(const RenderLabel& label, double distance);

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
    /// The shadowed light: its index among the view's lights (−1: none) and the way toward it.
    int shadow_light = -1;
    Vector3 shadow_to_light;
    /// Set by the shadow pass when the map holds this view's shadows.
    bool shadow_on = false;
    GLuint shadow_texture = 0;
    Mat4 shadow_matrix{};      ///< world → shadow map texture coordinates and depth (0..1)
    float shadow_texel_m = 0;  ///< metres one shadow texel spans
    float shadow_fade_begin_m = 0;
    float shadow_fade_end_m = 0;
};

inline int clamp_priority(int p)
{
    return std::clamp(p, -128, 127);
}

/// The material an environment's sky is drawn with: its own, or the procedural sky's defaults.
[[nodiscard]] const Material* sky_material_of(const Environment& env);
/// Uploads one mip level of a picture (into one layer of an array when layer ≥ 0).
void upload_image(GLenum target, int level, const Image& image, int layer = -1);
[[nodiscard]] GLint internal_of(Image::Format f);
/// Shows an L8 picture as grey (its red channel in green and blue too).
void swizzle_luminance(GLenum target, Image::Format f);

}  // namespace gles

struct GlesRenderDevice::Impl
{
    std::unique_ptr<GlesContext> context;
    gles::Program standard;
    gles::Program sky;
    gles::Program rect;
    gles::Program depth;        ///< the shadow pass: posed casters (skinned, billboards)
    gles::Program depth_plain;  ///< the shadow pass: every other caster, positions only
    std::unordered_map<uint64_t, std::unique_ptr<gles::Program>>
        custom;  // shader rid → program (id 0: failed)
    std::unordered_map<uint64_t, std::weak_ptr<Shader>> custom_sources;
    std::unordered_map<uint64_t, gles::GlTexture> textures;
    std::unordered_map<uint64_t, gles::GlMesh> meshes;
    std::unordered_map<uint64_t, gles::GlTarget> targets;    // viewport id → its framebuffers
    std::unordered_map<uint64_t, gles::GlTexture> canvases;  // canvas node id → composed page texture
    std::unordered_map<uint64_t, gles::EmitterState> emitters;
    std::unordered_map<uint64_t, gles::GlShadowMap> shadow_maps;  // world id → its shadow map
    int shadow_map_size = gles::SHADOW_MAP_SIZE;
    bool shadows_failed = false;  ///< the map could not be allocated: no shadows until the size changes
    GLuint shadow_dummy = 0;      ///< a 1 × 1 depth texture on the shadow unit while a view has no map
    GLuint white = 0;
    GLuint white_array = 0;
    GLuint bone_tex = 0;
    GLuint instance_vbo = 0;
    GLuint empty_vao = 0;
    GLuint particle_vbo = 0;
    gles::GlSurface particle_quad;
    GLuint compose_fbo = 0;
    std::array<GLuint, 4> samplers{};  // nearest, linear, nearest+mips, linear+mips; repeat
    GLuint clamp_sampler = 0;
    int max_samples = 4;
    float offered_anisotropy = 1.0f;  ///< the most the device offers (up to MAX_ANISOTROPY); 1 without it
    float anisotropy = 1.0f;          ///< what the linear mipmapped sampler uses
    bool software_rasteriser = false;
    int max_size = 4096;  ///< the largest framebuffer side this GPU takes
    int draw_calls = 0;
    int frame_draw_calls = 0;
    /// Running totals of the frame being drawn; a view's figures are their growth while it renders.
    int64_t triangles = 0;
    int shadow_draw_calls = 0;
    int blended_draw_calls = 0;
    int shadow_maps_rendered = 0;
    int gathers = 0;
    bool time_draws = false;
    int64_t draw_cpu_ns = 0;                  ///< the frame's CPU time inside draw calls, while `time_draws`
    GlesRenderDevice::FrameStats stats;       ///< the frame being drawn
    GlesRenderDevice::FrameStats last_stats;  ///< the last finished frame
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
    void set_anisotropy(float level);
    void release();

    gles::GlTexture* texture_for(const std::shared_ptr<Texture>& texture);
    GLuint texture_id(const std::shared_ptr<Texture>& texture, bool* flip, GLenum target = GL_TEXTURE_2D);
    gles::GlMesh* mesh_for(const std::shared_ptr<Mesh>& mesh);
    gles::Program* program_for(const ShaderMaterial& material);
    gles::GlTarget& target_for(uint64_t id, Vector2i size, int msaa, double scale);
    void sweep();

    void render_view(const RenderFrame& frame, const RenderView& view);
    /// Renders a view's world for its eyes (one for a mono view) into the bound framebuffer: the draw lists
    /// gathered and culled once by the volume that holds every eye's frustum, the shadow map rendered once
    /// for that volume, then each eye's passes into its part of the picture.
    void render_eyes(const RenderView& view, const RenderWorld& world, const std::vector<gles::Eye>& eyes,
                     uint32_t cull_mask, int height);
    /// Gathers the world's mesh surfaces a view draws: visible, on its layers, not shadows-only, and (unless
    /// skinned) with bounds that reach into `volume`.
    void gather(gles::ViewDraws& out, const gles::ViewState& vs, const RenderWorld& world,
                const gles::Frustum& volume);
    /// One eye's passes: clear, sky, opaque, particles, the sorted see-through list.
    void render_eye(const RenderView& view, const RenderWorld& world, gles::ViewState& vs,
                    const gles::ViewDraws& draws, const gles::Frustum& volume, int x, int y, int w, int h);
    void prepare_view(gles::ViewState& vs, const RenderWorld& world, const Transform3D& camera_xf,
                      const Projection& projection, uint32_t cull_mask, int height);
    void draw_sky(const gles::ViewState& vs);
    /// Renders the world's shadow map once for the eyes of a view when its first shadowed sun asks for one,
    /// fitted around the near range of every eye, and tells the view how to read it. Leaves the framebuffer
    /// and viewport as it found them.
    void render_shadow_map(gles::ViewState& vs, const RenderWorld& world, double near_m, double far_m,
                           const std::vector<gles::Eye>& eyes);
    gles::GlShadowMap* shadow_map_for(uint64_t world_id);
    /// Draws items in their order, each run of neighbours that `batchable` joins as one instanced call.
    void draw_items(gles::ViewState& vs, const std::vector<gles::DrawItem>& items);
    /// Draws items [first, first + count) as one instanced call of the first one's surface and material.
    void draw_batch(gles::ViewState& vs, const gles::DrawItem* first, size_t count);
    /// Adds the view's blended surfaces, the labels within `volume` and the blending particle emitters to
    /// `draws` (not sorted), each at its squared distance from this eye.
    void collect_blended(gles::ViewState& vs, const RenderWorld& world,
                         const std::vector<gles::DrawItem>& surfaces, const gles::Frustum& volume,
                         std::vector<gles::BlendedDraw>& draws);
    void draw_blended(gles::ViewState& vs, const gles::BlendedDraw& draw);
    void bind_material(gles::ViewState& vs, const Material* material, const gles::DrawItem& item,
                       gles::Program*& program, bool particles);
    /// Uploads a skinned instance's bone transforms into the bone texture for the bound program.
    void upload_bones(const RenderMeshInstance& instance, gles::Program& program);
    void set_view_uniforms(gles::Program& p, const gles::ViewState& vs);
    void draw_surface(const gles::GlSurface& surface, int instances, const float* instance_data);
    /// Counts one draw call of `vertices` vertices drawn `instances` times in `mode`.
    void count_draw(GLenum mode, int64_t vertices, int64_t instances);
    /// Issues one GL draw call, timing the calling thread's CPU inside it while `time_draws`.
    template <typename Draw>
    void timed_draw(Draw&& draw)
    {
        if (!time_draws)
        {
            draw();
            return;
        }
        const int64_t start = thread_cpu_ns();
        draw();
        draw_cpu_ns += thread_cpu_ns() - start;
    }
    [[nodiscard]] static int64_t thread_cpu_ns();
    void collect_decals(gles::ViewState& vs, const RenderWorld& world, uint32_t cull_mask);
    int bind_decals(gles::Program& p, const gles::ViewState& vs, const gles::DrawItem& item);
    /// Advances every emitter of the world once per frame (the first view that shows the world).
    void simulate_particles(const RenderWorld& world);
    /// Whether an emitter's material blends (drawn with the blended draws) or not (after the opaque ones).
    [[nodiscard]] static bool particles_blend(const RenderParticles& rp);
    /// Draws one emitter's live particles unless its culling box lies wholly outside the view.
    void draw_particles(gles::ViewState& vs, const RenderParticles& rp);
    /// The label's picture, rasterised when its text or look changed; null when it draws nothing.
    LabelPicture* label_picture(const RenderLabel& label);
    /// Where the label's picture lies: its quad's transform (a 1 × 1 quad scaled to the text).
    [[nodiscard]] static Transform3D label_quad(const RenderLabel& label, const LabelPicture& picture);
    void draw_label(gles::ViewState& vs, const gles::BlendedDraw& draw);
    void draw_rect(GLuint texture, float x0, float y0, float x1, float y1, bool flip, bool blend);
    void compose_canvases(const RenderFrame& frame);
    void compose_layers(const RenderFrame& frame, const RenderView& view, gles::GlTarget& target);
    Image read_fbo(GLuint fbo, Vector2i size);
};

}  // namespace engine
