// VtmapWorld: builds the scene subtree of one parsed map document (terrain, water, library objects with
// models, tints and colliders, optionally an environment and a sun), and the object library operations.
#pragma once

#include "engine/core/variant.h"
#include "engine/math/aabb.h"
#include "engine/math/color.h"
#include "engine/math/vector3.h"
#include "engine/physics/physics_shape.h"
#include "engine/scene/node_3d.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {
class Material;
class Mesh;
class ResourceCache;
class StaticBody;
class StandardMaterial3D;
}  // namespace engine

namespace game {

/// One built map world, named "VtmapWorld". Children in order: the environment node "WorldEnvironment" and
/// the directional light "Sun" (only with `mit_umgebung`), "TerrainMesh" and "TerrainBody" (a usable
/// terrain block; its one-sided mesh shapes are tiles of at most TERRAIN_TILE_CELLS² cells), "Wasser" (water
/// below part of the terrain), and one marker "Obj_<i>_<id>" per placed object (i counts every entry of
/// `objects` from 1, skipped ones included). Each marker holds the visual first and the collider (a static
/// body, possibly without shapes) second; the marker carries position and rotation at unit scale, the
/// object's scale lives in the visual's scale and the shapes' dimensions.
///
/// The builder sets no collision layers: every body keeps layer 1 and mask 1 (a match ORs in its own bit).
/// Map documents come from servers, so every field is read by kind: a wrong-kind `terrain` or `objects`
/// builds nothing of that block; an entry whose `pos`, three-entry `rot`, `rot_y_deg` or `scale` is of the
/// wrong kind or not finite, or whose `scale` is not above 0, is skipped (its index still counts). Nothing is
/// logged: bad data degrades to less world.
///
/// When the world first enters a tree it hands its weather to the global service `Weather`
/// (WeatherPresetService), once per frame until the tree has a current scene.
class VtmapWorld : public engine::Node3D
{
public:
    static constexpr engine::Color OBJECT_COLOR{0.62, 0.58, 0.52, 1.0};
    static constexpr double PLACEHOLDER_ROUGHNESS = 0.85;
    static constexpr std::string_view DEFAULT_MANIFEST_PATH = "library/objects.json";
    static constexpr std::string_view LIBRARY_DIR = "library/";
    static constexpr std::string_view MODEL_FALLBACK_DIR = "assets/objekte/";
    /// A library path may name the package folder in front ("package/assets/..."); it is dropped.
    static constexpr std::string_view PACKAGE_PREFIX = "package/";
    static constexpr std::string_view NODE_NAME = "VtmapWorld";
    static constexpr std::string_view NODE_ENVIRONMENT = "WorldEnvironment";
    static constexpr std::string_view NODE_SUN = "Sun";
    static constexpr std::string_view NODE_TERRAIN_MESH = "TerrainMesh";
    static constexpr std::string_view NODE_TERRAIN_BODY = "TerrainBody";
    /// Cells per side of one terrain collider tile (2 × 256² triangles, well inside the physics library's
    /// limit for one mesh).
    static constexpr int64_t TERRAIN_TILE_CELLS = 256;
    static constexpr std::string_view MARKER_FORMAT = "Obj_%d_%s";

    VtmapWorld();
    ~VtmapWorld() override;

    /// Builds a detached world from a validated document and a parsed library (`objects` record). `models`
    /// loads the library models (null: every object shows its placeholder).
    [[nodiscard]] static std::unique_ptr<VtmapWorld> build_from_data(const engine::Dictionary& data,
                                                                     const engine::Dictionary& manifest = {},
                                                                     bool mit_umgebung = true,
                                                                     engine::ResourceCache* models = nullptr);

    [[nodiscard]] double wasser_level() const { return _wasser_level; }
    [[nodiscard]] const std::string& weather_name() const { return _weather_name; }
    [[nodiscard]] const std::string& weather_sky() const { return _weather_sky; }
    [[nodiscard]] bool mit_umgebung() const { return _mit_umgebung; }
    /// Whether the weather hand-off has run.
    [[nodiscard]] bool weather_applied() const { return _weather_done; }

    /// The world-space obstacle box of an object entry with its library collision spec, building nothing.
    [[nodiscard]] static engine::AABB hindernis_aabb(const engine::Dictionary& obj,
                                                     const engine::Dictionary& col, double scale);
    /// The triangle soup of a "trimesh" spec (inline `vertices`, else its collision file), else empty.
    [[nodiscard]] static engine::Array _hindernis_suppe(const engine::Dictionary& col);
    /// Euler angles in degrees: `rot` when it is a list of exactly three numbers, else (0, `rot_y_deg`, 0).
    [[nodiscard]] static engine::Vector3 _objekt_rotation(const engine::Dictionary& obj);

    // --- Object library ---

    /// The parsed library file; empty when missing, not a regular file, not JSON or not an object.
    [[nodiscard]] static engine::Dictionary load_manifest();
    /// The model instance of an object (root scale set to `scale`) or its placeholder; never null.
    [[nodiscard]] static std::unique_ptr<engine::Node3D> _visual(std::string_view oid,
                                                                 const engine::Dictionary& col, double scale,
                                                                 const std::shared_ptr<engine::Material>& mat,
                                                                 std::string_view glb_res,
                                                                 engine::ResourceCache* models);
    /// The model paths to try: `glb` (package prefix dropped) when given, then assets/objekte/<oid>.glb.
    /// Paths that are absolute or contain ".." are left out.
    [[nodiscard]] static std::vector<std::string> _glb_kandidaten(std::string_view oid,
                                                                  std::string_view glb_res);
    [[nodiscard]] static std::unique_ptr<engine::Node3D>
    _platzhalter(const engine::Dictionary& col, double scale, const std::shared_ptr<engine::Material>& mat);
    [[nodiscard]] static std::shared_ptr<engine::Mesh> _primitiv_mesh(const engine::Dictionary& col,
                                                                      double scale);
    /// A static body with zero or more shapes; never null.
    [[nodiscard]] static std::unique_ptr<engine::StaticBody> _collider(const engine::Dictionary& col,
                                                                       double scale);
    [[nodiscard]] static std::optional<engine::PhysicsShape> _primitiv_form(const engine::Dictionary& col,
                                                                            double scale);
    [[nodiscard]] static double _half_height(const engine::PhysicsShape& shape);
    /// The `vertices` list of a collision file below library/, cached per `quelle` text for the whole run
    /// (failures too); null for an empty, absolute or ".." path and for a file that does not give a list.
    [[nodiscard]] static const engine::Array* _trimesh_aus_datei(std::string_view quelle);
    /// Number of entries of the collision-file cache.
    [[nodiscard]] static size_t trimesh_cache_size();
    /// Empties the collision-file cache (tests that need a fresh run).
    static void clear_trimesh_cache();

protected:
    void _ready() override;
    void _process(double delta) override;

private:
    void _build(const engine::Dictionary& data, const engine::Dictionary& manifest,
                engine::ResourceCache* models);
    void _build_environment();
    void _build_terrain(const engine::Dictionary& terrain);
    void _build_objects(const engine::Array& objects, const engine::Dictionary& manifest,
                        engine::ResourceCache* models);
    /// True when the hand-off is finished (done or impossible), false to try again next frame.
    bool _apply_weather();

    std::string _weather_name = "mittag";
    std::string _weather_sky;
    double _wasser_level = std::numeric_limits<double>::infinity();
    bool _mit_umgebung = true;
    bool _weather_done = false;
};

}  // namespace game
