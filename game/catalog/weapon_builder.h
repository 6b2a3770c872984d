// WeaponBuilder: assembles a weapon model from the pieces the attachment catalog lists, and builds single
// parts for carrying by hand.
#pragma once

#include "engine/math/aabb.h"
#include "engine/math/transform3d.h"
#include "engine/render/mesh.h"
#include "game/catalog/attachment_catalog.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace engine {
class MeshInstance3D;
class ModelScene;
class Node3D;
}  // namespace engine

namespace game {

/// The result of an assembly; the caller owns the root and adds it to its tree.
struct WeaponBuildResult
{
    /// The assembled model, "Model", or "AttachOverlay" for an overlay weapon.
    std::unique_ptr<engine::Node3D> root;
    bool has_scope = false;  ///< a scope lens and an eye point were built
    /// The eye point of the scope in the root's frame (its -Z looks toward the muzzle); identity without.
    engine::Transform3D scope_eye;
    /// The glass node of a reflex sight, a direct child of `root`, with a fresh dot material (dot off).
    engine::MeshInstance3D* reflex_glass = nullptr;
    std::string reflex_part;  ///< the part id of that sight, "" without
    double muzzle_len = 0.0;  ///< "muzzle_len" of the part in the selection's "muzzle" slot, metres
};

/// The names of the movable groups an assembly keeps apart for the manual action: the reload record's bolt
/// and magazine node names; an empty name forms no group.
struct WeaponLooseGroups
{
    std::string bolt;
    std::string mag;
};

/// Builds weapon models from the catalog's pieces (model files under `AttachmentCatalog::GLB_DIR`). The
/// base model, the catalog and the pieces share one frame, metres, muzzle toward +Z; the builder places
/// nothing by the weapon definition (the weapon node turns and scales the root).
///
/// An assembly holds, directly under its root: "WeaponMesh", one mesh of one surface merging every palette
/// surface of every piece (carried into the root's frame, the palette material on it); one single-surface
/// node per surface with a material of its own, named by the part id ("teil" for the base), "_" and the
/// material name (the glass of a reflex part, "<part>_Glass", gets the dot material); the group nodes of
/// the bolt and magazine parts, one mesh node per mesh; and for a selection with a zooming part whose glass
/// piece was found the lens "M40_ScopeLensR". Single-surface nodes and group meshes share the pieces' mesh
/// data; only the merged mesh and the lens are new.
///
/// Piece and model files are loaded once for the process (by package path): a missing file warns once
/// "WeaponBuilder: Teil fehlt: <full path>" and stays missing, a file that does not import as a model is
/// skipped without a message and stays skipped. `reset` forgets them (tests). Main thread only.
class WeaponBuilder
{
public:
    using Result = WeaponBuildResult;

    static constexpr double SCOPE_LENS_DIAMETER = 0.031;  ///< width of the lens along X
    static constexpr double SCOPE_LENS_INSET = 0.003;  ///< the lens sits this far in front of the tube's end
    static constexpr double SCOPE_EYE_BACK = 0.043;    ///< the eye lies this far behind the tube's end
    static constexpr double CAP_HEIGHT = 0.015;        ///< flat triangles this near the rear end go
    static constexpr double CAP_FLATNESS = 0.001;      ///< largest Z extent of a flat triangle

    static constexpr std::string_view MERGED_NODE = "WeaponMesh";
    static constexpr std::string_view LENS_NODE = "M40_ScopeLensR";
    static constexpr std::string_view MODEL_ROOT = "Model";
    static constexpr std::string_view OVERLAY_ROOT = "AttachOverlay";
    static constexpr std::string_view BASE_PART = "teil";

    /// Assembles a weapon from a full selection (only the slots it names get parts; slots the weapon lacks
    /// are ignored; fit is not checked). Nothing only when the catalog has no entry for the weapon.
    [[nodiscard]] static std::optional<Result> build(std::string_view weapon_id,
                                                     const AttachmentSelection& selection,
                                                     const WeaponLooseGroups& loose = {});
    /// One part alone, "Part_<id>", each piece at `base` times its piece transform; nothing merged, no lens,
    /// a reflex glass keeps the plain "Glass" material. A part without entry or pieces gives an empty root.
    [[nodiscard]] static std::unique_ptr<engine::Node3D>
    build_part(std::string_view part_id, const engine::Transform3D& base = engine::Transform3D::IDENTITY);
    /// The union of the bounds of the root's direct child mesh nodes, each carried by its transform; an empty
    /// box at the origin when there is none.
    [[nodiscard]] static engine::AABB part_box(const engine::Node3D* part_root);

    /// A model of the game package by package path, from the process cache (pieces, and models that a
    /// caller without a tree needs, such as a legacy scene's); null when missing or not a model.
    [[nodiscard]] static std::shared_ptr<const engine::ModelScene>
    cached_model(std::string_view package_path);
    /// The piece file `file_name` under the catalog's model folder, from the same cache.
    [[nodiscard]] static std::shared_ptr<const engine::ModelScene> piece_model(std::string_view file_name);

    /// Drops the flat rear caps of a scope tube surface: every triangle whose highest corner lies below
    /// (smallest Z + CAP_HEIGHT) and whose Z extent is below CAP_FLATNESS. Other triangles keep their order
    /// and the vertex arrays stay as they are. Returns how many triangles went; a surface without vertices
    /// or indices is left alone.
    static int strip_rear_caps(engine::SurfaceArrays& arrays);

    /// Forgets the model cache (tests, package switches).
    static void reset();
};

}  // namespace game
