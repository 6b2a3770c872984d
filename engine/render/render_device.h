// RenderDevice: what a renderer receives each frame, as plain records, and the interface it implements.
#pragma once

#include "engine/math/color.h"
#include "engine/math/projection.h"
#include "engine/math/rect2.h"
#include "engine/math/transform3d.h"
#include "engine/math/vector2.h"
#include "engine/render/particle_params.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

class Environment;
class Material;
class Mesh;
class Texture;
class ViewportTexture;

/// Fields every drawable record has. `node_id` is the ObjectId of the node it comes from.
struct RenderInstanceBase
{
    uint64_t node_id = 0;
    std::string name;  ///< the node's name (for inspection)
    Transform3D transform;
    bool visible = true;  ///< visible in the tree; a device draws only visible records
    uint32_t layers = 1;
    int cast_shadow = 1;  ///< GeometryInstance3D::ShadowCasting
};

struct RenderMeshInstance : RenderInstanceBase
{
    std::shared_ptr<Mesh> mesh;
    /// The active material of each surface of the mesh (null where a surface has none).
    std::vector<std::shared_ptr<Material>> materials;
    std::shared_ptr<Material> overlay;
    /// Skinning, for a mesh under a skeleton whose surfaces carry bone weights: one transform per bone that
    /// takes a vertex from the bind pose (the skeleton's rest) to its posed place, both in the mesh's own
    /// space. Empty for a mesh that is not skinned.
    std::vector<Transform3D> skin;
};

struct RenderLabel : RenderInstanceBase
{
    std::string text;
    int font_size = 32;
    double pixel_size = 0.005;
    Color modulate{1.0, 1.0, 1.0, 1.0};
    int outline_size = 12;
    Color outline_modulate{0.0, 0.0, 0.0, 1.0};
    int billboard = 0;  ///< StandardMaterial3D::BillboardMode
    bool no_depth_test = false;
    bool double_sided = true;
    int horizontal_alignment = 1;   ///< Label3D::HorizontalAlignment
    double width = 0.0;             ///< Label3D::width: wrap width in font pixels, 0 for none
    double near_fade_hidden = 0.0;  ///< Label3D::set_near_fade: not drawn within this camera distance
    double near_fade_shown = 0.0;   ///< fully drawn beyond it
};

struct RenderDecal : RenderInstanceBase
{
    Vector3 size;  ///< width (x) × projection depth (y) × length (z)
    std::shared_ptr<Texture> albedo;
    double albedo_mix = 1.0;
    Color modulate{1.0, 1.0, 1.0, 1.0};
    uint32_t cull_mask = 0;
};

struct RenderParticles : RenderInstanceBase
{
    ParticleParams params;
    bool emitting = false;
    uint64_t restart_count = 0;  ///< grows with every restart
};

struct RenderLight
{
    enum class Kind
    {
        OMNI = 0,
        DIRECTIONAL = 1,
    };
    uint64_t node_id = 0;
    std::string name;
    Kind kind = Kind::OMNI;
    Transform3D transform;
    bool visible = true;
    Color color{1.0, 1.0, 1.0, 1.0};
    double energy = 1.0;
    bool shadow = false;
    double range = 5.0;  ///< omni lights
    bool distance_fade_enabled = false;
    double distance_fade_begin = 40.0;
    double distance_fade_length = 10.0;
};

/// Everything drawn in one 3D world.
struct RenderWorld
{
    uint64_t world_id = 0;
    std::shared_ptr<Environment> environment;  ///< the world's first environment node's, or none
    std::vector<RenderMeshInstance> meshes;
    std::vector<RenderLabel> labels;
    std::vector<RenderDecal> decals;
    std::vector<RenderParticles> particles;
    std::vector<RenderLight> lights;
};

struct RenderCamera
{
    uint64_t node_id = 0;
    Transform3D transform;
    Projection projection;
    double near = 0.05;
    double far = 4000.0;
    uint32_t cull_mask = (1u << 20) - 1;
};

/// One eye of a stereo view: where it is and how it projects.
struct RenderEye
{
    Transform3D transform;
    Projection projection;
};

/// One picture to render this frame: the main view or an off-screen view.
struct RenderView
{
    uint64_t viewport_id = 0;
    bool main = false;
    std::string name;  ///< the SubViewport's node name ("" for the main view)
    Vector2i size;
    int msaa = 0;                   ///< Viewport::Msaa
    double scaling_3d_scale = 1.0;  ///< main view
    int vrs_mode = 0;               ///< main view: MainViewport::VrsMode
    bool use_xr = false;            ///< main view
    bool transparent_background = false;
    uint64_t world_id = 0;
    std::optional<RenderCamera> camera;       ///< none: nothing 3D is drawn
    std::shared_ptr<ViewportTexture> target;  ///< off-screen views: the texture to render into
    /// A stereo view: each eye renders the world into its own half of the picture (first eye left), in
    /// place of the camera's single picture. Empty for a mono view.
    std::vector<RenderEye> eyes;
};

/// A 2D page drawn into a picture (a UI viewport): its picture, the 3D views it shows at page rectangles,
/// and, for a layer, the view it is composed over.
struct RenderCanvas
{
    struct Embed
    {
        uint64_t viewport_id = 0;  ///< the SubViewport whose picture goes there
        Rect2 rect;                ///< page pixels, (0, 0) at the top left
    };
    uint64_t node_id = 0;
    std::string name;
    bool visible = true;
    std::shared_ptr<Texture> texture;  ///< the page's picture (straight alpha, row 0 at the top)
    std::vector<Embed> embedded;
    bool layer = false;             ///< a 2D layer over a 3D view
    uint64_t over_viewport_id = 0;  ///< layers: the view it is drawn over (the main view's id for the main)
    int layer_order = 1;            ///< layers: higher on top
};

/// One frame as the scene hands it over.
struct RenderFrame
{
    uint64_t frame = 0;   ///< counts from 1
    double time_s = 0.0;  ///< the tree's running time (shaders' TIME, particle simulation)
    std::vector<RenderWorld> worlds;
    std::vector<RenderView> views;  ///< off-screen views first (their pictures feed the main view), main last
    /// 2D pages: their pictures become textures, their embedded views are drawn onto them, and layers are
    /// composed over their view after its 3D picture.
    std::vector<RenderCanvas> canvases;

    [[nodiscard]] const RenderWorld* find_world(uint64_t world_id) const;
    [[nodiscard]] const RenderView* find_view(uint64_t viewport_id) const;
    [[nodiscard]] const RenderView* main_view() const;
};

/// A renderer. It receives every frame in full; it keeps what it needs (uploaded meshes and textures keyed
/// by rid, re-uploading when a version grows) and draws. A backend that cannot work here reports itself
/// unavailable and draws nothing.
class RenderDevice
{
public:
    virtual ~RenderDevice() = default;
    [[nodiscard]] virtual std::string_view name() const = 0;
    [[nodiscard]] virtual bool is_available() const = 0;
    virtual void draw_frame(const RenderFrame& frame) = 0;
};

}  // namespace engine
