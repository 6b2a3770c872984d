// WeaponBuilder: the piece list, the merge, single-surface nodes, groups, the scope lens and eye, single
// parts and the process-wide model cache.
#include "game/catalog/weapon_builder.h"

#include "engine/core/log.h"
#include "engine/io/file_access.h"
#include "engine/io/gltf_document.h"
#include "engine/math/basis.h"
#include "engine/render/material.h"
#include "engine/scene/geometry_instance_3d.h"
#include "engine/scene/model_scene.h"
#include "engine/scene/node_3d.h"
#include "game/catalog/game_package.h"
#include "game/catalog/reflex_sight.h"
#include "game/catalog/weapon_materials.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

namespace game {

namespace {

using engine::Array;
using engine::Dictionary;
using engine::Mesh;
using engine::MeshInstance3D;
using engine::Node3D;
using engine::SurfaceArrays;
using engine::Transform3D;
using engine::Variant;
using engine::Vector3;

// Assembles a weapon's node tree from model files and catalog data. `build` first lists the
// pieces, then walks the meshes of each, and last makes the merged mesh and the scope lens and
// eye. Palette triangles outside a loose group are copied into one mesh with one material; other
// surfaces and the loose groups get nodes of their own. `build_part` lists its pieces through the
// same helper but keeps every mesh separate. Both take their models from one process-wide cache,
// which `reset` empties.
constexpr std::string_view GLASS_SUFFIX = "_glass.glb";
constexpr std::string_view CROSSHAIR_SUFFIX = "_crosshair.glb";

/// Package path -> model; null for a file that is missing or does not import.
std::unordered_map<std::string, std::shared_ptr<const engine::ModelScene>>& model_cache()
{
    // Created on the first call and then shared by every build in the process. Null entries count
    // as answers, too, and stay until `reset`.
    static std::unordered_map<std::string, std::shared_ptr<const engine::ModelScene>> cache;
    return cache;
}

bool ends_with(std::string_view text, std::string_view suffix)
{
    // The size test must come first: with a longer suffix the unsigned subtraction would wrap and
    // `substr` would throw.
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Cuts the folders, then only the last extension: "a/b/x_glass.glb" gives "x_glass" and "x.y.glb"
// gives "x.y". A name whose only dot comes first, such as ".glb", stays whole.
std::string stem_of(std::string_view path)
{
    std::string name(path);
    if (const size_t slash = name.rfind('/'); slash != std::string::npos)
    {
        name = name.substr(slash + 1);
    }
    if (const size_t dot = name.rfind('.'); dot != std::string::npos && dot > 0)
    {
        name = name.substr(0, dot);
    }
    return name;
}

// A missing key and a value of another type both read as false, so callers need no check of their
// own.
bool flag_of(const Dictionary& d, std::string_view key)
{
    const Variant* v = d.find(Variant(key));
    const bool* b = v != nullptr ? v->get_if<bool>() : nullptr;
    return b != nullptr && *b;
}

// A missing key and a value of another type both give an empty text, which the callers take as
// "skip this entry".
std::string text_of(const Dictionary& d, std::string_view key)
{
    const Variant* v = d.find(Variant(key));
    const std::string* s = v != nullptr ? v->get_if<std::string>() : nullptr;
    return s != nullptr ? *s : std::string();
}

/// One model file placed in the assembly.
struct Piece
{
    std::string glb;      ///< file name under the catalog's model folder
    Transform3D xf;       ///< placement in the root's frame
    std::string part;     ///< part id, "" for the base
    std::string group;    ///< the group this piece's meshes go into whole, "" for none
    bool scope = false;   ///< belongs to the scope part
    bool reflex = false;  ///< belongs to a part with "reflex"
};

/// The pieces of a part, leaving out hidden ones and, for a reflex part, painted crosshairs.
void add_part_pieces(std::vector<Piece>& out, const std::string& part_id, const Transform3D& at,
                     const std::string& group, bool scope)
{
    const Dictionary part = AttachmentCatalog::part(part_id);
    const bool reflex = flag_of(part, "reflex");
    const Variant* list = part.find(Variant("pieces"));
    const Array* pieces = list != nullptr ? list->get_if<Array>() : nullptr;
    // A part without a "pieces" array adds nothing and raises no error; the rest of the weapon is
    // still built.
    if (pieces == nullptr)
    {
        return;
    }
    for (const Variant& item : *pieces)
    {
        const Dictionary* piece = item.get_if<Dictionary>();
        if (piece == nullptr || flag_of(*piece, "hidden"))
        {
            continue;
        }
        const std::string glb = text_of(*piece, "glb");
        // A reflex part's "Glass" surface gets the material from `ReflexSight` in `build`, so the
        // piece with the painted crosshair is dropped here.
        if (glb.empty() || (reflex && ends_with(glb, CROSSHAIR_SUFFIX)))
        {
            continue;
        }
        const Variant* xf = piece->find(Variant("xf"));
        const Transform3D piece_xf = xf != nullptr ? AttachmentCatalog::xf(*xf) : Transform3D::IDENTITY;
        // The order matters: the piece is placed within its part first, then the part within the
        // weapon. Without rotation or scale, a piece at z 0.02 in a part at z 0.1 ends up at z
        // 0.12.
        out.push_back({glb, at * piece_xf, part_id, group, scope, reflex});
    }
}

/// Visits the mesh nodes of a model instance depth first, a node before its children, with each node's
/// placement relative to the instance root (the root's own transform not applied).
template <typename Visit>
void walk_meshes(const engine::Node* node, const Transform3D& rel, bool is_root, Visit&& visit)
{
    Transform3D here = rel;
    if (const auto* n3 = dynamic_cast<const Node3D*>(node); n3 != nullptr && !is_root)
    {
        // Placements add up from parent to child. A node that is not a `Node3D` has no transform,
        // so its children continue from the placement it was given.
        here = rel * n3->transform();
    }
    if (const auto* mi = dynamic_cast<const MeshInstance3D*>(node); mi != nullptr && mi->mesh())
    {
        visit(*mi, here);
    }
    for (const std::unique_ptr<engine::Node>& child : node->children())
    {
        walk_meshes(child.get(), here, false, visit);
    }
}

std::shared_ptr<engine::Material> material_for(const std::string& name)
{
    // Both results are converted to the base material pointer so that the conditional has one
    // type. Every palette-kind name ends up with the same palette material.
    return WeaponMaterials::kind_of(name) == WeaponMaterials::KIND_PALETTE
               ? std::shared_ptr<engine::Material>(WeaponMaterials::palette())
               : std::shared_ptr<engine::Material>(WeaponMaterials::by_name(name));
}

std::string surface_material_name(const Mesh& mesh, int surface)
{
    const std::shared_ptr<engine::Material>& m = mesh.surface_get_material(surface);
    // A surface without a material yields an empty name instead of a null access.
    return m ? m->resource_name() : std::string();
}

/// A mesh node sharing `mesh` (or a new mesh of only `surface` when the mesh has several).
std::unique_ptr<MeshInstance3D> single_surface_node(const std::shared_ptr<Mesh>& mesh, int surface,
                                                    std::string_view name, const Transform3D& rel,
                                                    std::shared_ptr<engine::Material> material)
{
    auto node = std::make_unique<MeshInstance3D>(name);
    // A node draws all surfaces of its mesh, so a mesh with several cannot be shared here: the
    // others would be drawn again by their own nodes or by the merged mesh.
    if (mesh->surface_count() == 1)
    {
        node->set_mesh(mesh);
    }
    else
    {
        auto one = std::make_shared<Mesh>();
        const Mesh::Surface& s = mesh->get_surface(surface);
        one->add_surface(s.primitive, s.arrays, s.material, s.name);
        node->set_mesh(one);
    }
    node->set_transform(rel);
    // Index 0 is right in both branches, since the mesh on the node now has exactly one surface.
    // An override leaves the materials of a shared mesh untouched.
    node->set_surface_override_material(0, std::move(material));
    return node;
}

/// A mesh node sharing `mesh`, palette on palette-kind surfaces and the named material on the others.
std::unique_ptr<MeshInstance3D> shared_mesh_node(const std::shared_ptr<Mesh>& mesh, std::string_view name,
                                                 const Transform3D& rel)
{
    auto node = std::make_unique<MeshInstance3D>(name);
    node->set_mesh(mesh);
    node->set_transform(rel);
    for (int s = 0; s < mesh->surface_count(); ++s)
    {
        // The materials are set as overrides on the node, because the mesh is shared and must not
        // change for its other users.
        node->set_surface_override_material(s, material_for(surface_material_name(*mesh, s)));
    }
    return node;
}

}  // namespace

// Looks the path up in the cache and reads the file only on a miss. The key is the package path as
// given, so two spellings of one path would be loaded twice.
std::shared_ptr<const engine::ModelScene> WeaponBuilder::cached_model(std::string_view package_path)
{
    auto& cache = model_cache();
    const std::string key(package_path);
    if (const auto it = cache.find(key); it != cache.end())
    {
        return it->second;
    }
    std::shared_ptr<const engine::ModelScene> model;
    const std::optional<std::string> file = game_package_file(package_path);
    if (!file || !engine::file_exists(*file))
    {
        // Two cases meet here: the package path resolves to no file, and the log shows the path as
        // asked for, or it resolves to a file that does not exist, and the log shows that one.
        engine::log_warning("WeaponBuilder: Teil fehlt: " + (file ? *file : key));
    }
    else
    {
        // A file that does not import (truncated, corrupt) gives no model and stays skipped.
        engine::GltfReadResult read = engine::load_gltf_file(*file);
        if (read.ok)
        {
            model = engine::ModelScene::from_document(read.document, stem_of(key));
        }
    }
    // Failures are stored as null as well, so a missing file is logged and a broken one parsed
    // only once, not on every build. A file that turns up later is not noticed until `reset`.
    cache.emplace(key, model);
    return model;
}

std::shared_ptr<const engine::ModelScene> WeaponBuilder::piece_model(std::string_view file_name)
{
    // The two texts are joined without a separator, so `GLB_DIR` has to end with its own slash.
    return cached_model(std::string(AttachmentCatalog::GLB_DIR) + std::string(file_name));
}

// Removes the triangles that close the end with the lowest z and returns how many went. Only the
// index list changes; the vertices stay, so the remaining indices keep their meaning. With the
// lowest z at -0.1, a triangle with all corners at -0.1 has no height and goes, while a wall
// triangle from -0.1 to 0.05 stays as soon as its span of 0.15 reaches either limit.
int WeaponBuilder::strip_rear_caps(SurfaceArrays& arrays)
{
    // A surface without indices is left as it is, with 0 returned, since triangles are only
    // recognised through the index list.
    if (arrays.vertices.empty() || arrays.indices.empty())
    {
        return 0;
    }
    // The minimum runs over all vertices, including those that no triangle uses, so a stray vertex
    // far back would move the zone in which caps are looked for.
    double zmin = std::numeric_limits<double>::infinity();
    for (const Vector3& v : arrays.vertices)
    {
        zmin = std::min(zmin, v.z);
    }
    std::vector<int32_t> kept;
    kept.reserve(arrays.indices.size());
    int removed = 0;
    // Rounded down to whole triangles: with 7 indices the loop handles 6, and the last one is
    // copied back unchanged after it.
    const size_t n = arrays.indices.size() - arrays.indices.size() % 3;
    const auto count = static_cast<int64_t>(arrays.vertices.size());
    for (size_t i = 0; i < n; i += 3)
    {
        const int32_t a = arrays.indices[i];
        const int32_t b = arrays.indices[i + 1];
        const int32_t c = arrays.indices[i + 2];
        // An index outside the vertex list would read past its end below. Such a triangle is kept
        // as it is and not counted as removed.
        if (a < 0 || b < 0 || c < 0 || a >= count || b >= count || c >= count)
        {
            kept.insert(kept.end(), {a, b, c});
            continue;
        }
        const double z0 = arrays.vertices[static_cast<size_t>(a)].z;
        const double z1 = arrays.vertices[static_cast<size_t>(b)].z;
        const double z2 = arrays.vertices[static_cast<size_t>(c)].z;
        const double hi = std::max({z0, z1, z2});
        const double lo = std::min({z0, z1, z2});
        // Both tests are needed. The first demands that all three corners lie close to the rear
        // end; the second spares triangles there that run along z, such as short pieces of the
        // tube wall.
        if (hi < zmin + CAP_HEIGHT && hi - lo < CAP_FLATNESS)
        {
            ++removed;
            continue;
        }
        kept.insert(kept.end(), {a, b, c});
    }
    kept.insert(kept.end(), arrays.indices.begin() + static_cast<std::ptrdiff_t>(n), arrays.indices.end());
    arrays.indices = std::move(kept);
    return removed;
}

// Returns nothing only for an unknown weapon; pieces whose model cannot be loaded are left out and
// the rest is still returned. The result owns the tree through `root`, and `reflex_glass` points
// into that tree, so it must not be used after the node is gone.
std::optional<WeaponBuildResult> WeaponBuilder::build(std::string_view weapon_id,
                                                      const AttachmentSelection& selection,
                                                      const WeaponLooseGroups& loose)
{
    if (!AttachmentCatalog::has_weapon(weapon_id))
    {
        return std::nullopt;
    }
    const bool overlay = AttachmentCatalog::is_overlay(weapon_id);
    const Dictionary weapon = AttachmentCatalog::weapon_data(weapon_id);
    Result result;
    result.root = std::make_unique<Node3D>(overlay ? OVERLAY_ROOT : MODEL_ROOT);

    // 1. The piece list: base, fixed parts, then the selection in its order.
    std::vector<Piece> pieces;
    // An overlay gets no base piece, but its fixed parts and its selection are added like those of
    // any other weapon.
    if (!overlay)
    {
        const std::string base = text_of(weapon, "base");
        if (!base.empty())
        {
            pieces.push_back({base, Transform3D::IDENTITY, "", "", false, false});
        }
    }
    if (const Variant* fixed = weapon.find(Variant("fixed")); fixed != nullptr)
    {
        if (const Array* list = fixed->get_if<Array>())
        {
            for (const Variant& item : *list)
            {
                const Dictionary* entry = item.get_if<Dictionary>();
                if (entry == nullptr)
                {
                    continue;
                }
                const std::string part = text_of(*entry, "part");
                if (part.empty())
                {
                    continue;
                }
                const Variant* xf = entry->find(Variant("xf"));
                const Transform3D at = xf != nullptr ? AttachmentCatalog::xf(*xf) : Transform3D::IDENTITY;
                // The group takes the bolt part's own id as its name. With an empty `loose.bolt`
                // no fixed part is kept loose, and its palette surfaces go into the merged mesh.
                const std::string group = !loose.bolt.empty() && part == loose.bolt ? loose.bolt : "";
                add_part_pieces(pieces, part, at, group, false);
            }
        }
    }
    const std::vector<std::string> slots = AttachmentCatalog::slot_ids(weapon_id);
    std::string scope_part;
    for (const auto& [slot, part] : selection)
    {
        // Empty choices and slots this weapon does not have are passed over, so a selection may
        // carry entries that do not fit it.
        if (part.empty() || std::find(slots.begin(), slots.end(), slot) == slots.end())
        {
            continue;
        }
        // Here the slot decides, not the part: whatever sits in "magazine" goes into a group named
        // after `loose.mag`.
        const std::string group = slot == "magazine" && !loose.mag.empty() ? loose.mag : "";
        const Dictionary slot_data = AttachmentCatalog::slot_data(weapon_id, slot);
        const Variant* xf = slot_data.find(Variant("xf"));
        const Transform3D at = xf != nullptr ? AttachmentCatalog::xf(*xf) : Transform3D::IDENTITY;
        const Dictionary part_data = AttachmentCatalog::part(part);
        if (flag_of(part_data, "zoom"))
        {
            // With several zooming parts the last one is the scope.
            scope_part = part;
            // Takes the mark off pieces added earlier, so that glass and tube come from one part
            // only. With zooming parts A and then B, the pieces of A are added as scope, lose the
            // mark here, and those of B get it below.
            for (Piece& p : pieces)
            {
                p.scope = false;
            }
        }
        if (slot == "muzzle")
        {
            const Variant* len = part_data.find(Variant("muzzle_len"));
            // A muzzle part with no length, or one that is not a number, counts as 0.
            result.muzzle_len = len != nullptr && len->is_number() ? len->as_float(0.0) : 0.0;
        }
        add_part_pieces(pieces, part, at, group, part == scope_part);
    }

    // 2. The surfaces of every piece.
    SurfaceArrays merged;
    bool any_merged = false;
    bool have_glass = false;
    // Holds the glass mesh until step 4, because the model instance it is found in is destroyed at
    // the end of its loop pass.
    std::shared_ptr<Mesh> glass_mesh;
    int glass_surface = -1;
    Transform3D glass_rel;
    bool have_tube_end = false;
    double tube_end = 0.0;
    for (const Piece& piece : pieces)
    {
        const std::shared_ptr<const engine::ModelScene> model = piece_model(piece.glb);
        if (!model)
        {
            continue;
        }
        // The instance serves only for the walk. The nodes made from it hold shared meshes or
        // copied arrays, so they outlive it.
        const std::unique_ptr<Node3D> instance = model->instantiate();
        const bool is_glass = piece.scope && ends_with(piece.glb, GLASS_SUFFIX);
        // The tube is the piece named exactly like its part: for a part "x4" that is "x4.glb",
        // while "x4_glass.glb" is the glass.
        const bool is_tube = piece.scope && piece.glb == piece.part + ".glb";
        const std::string owner = piece.part.empty() ? std::string(BASE_PART) : piece.part;
        walk_meshes(instance.get(), Transform3D::IDENTITY, true,
                    [&](const MeshInstance3D& mi, const Transform3D& at) {
                        // The mesh is placed within its file first, then the file within the
                        // weapon, which gives its placement in the frame of `root`.
                        const Transform3D rel = piece.xf * at;
                        const std::shared_ptr<Mesh>& mesh = mi.mesh();
                        if (!piece.group.empty())
                        {
                            // The group node is made with its first mesh and found again for later
                            // ones, so several pieces can share it. It keeps the default
                            // transform, which lets its children use placements in the root's
                            // frame.
                            Node3D* group = result.root->find_child<Node3D>(piece.group);
                            if (group == nullptr)
                            {
                                group = static_cast<Node3D*>(
                                    result.root->add_child(std::make_unique<Node3D>(piece.group)));
                            }
                            group->add_child(shared_mesh_node(mesh, mi.name(), rel));
                            // Leaves before the surface loop: a grouped mesh must not also enter
                            // the merged mesh, or it would be drawn twice and a copy would stay
                            // behind when the group moves. It also supplies no glass, tube end or
                            // reflex sight.
                            return;
                        }
                        for (int s = 0; s < mesh->surface_count(); ++s)
                        {
                            const std::string name = surface_material_name(*mesh, s);
                            const SurfaceArrays& arrays = mesh->surface_get_arrays(s);
                            if (is_glass)
                            {
                                // Noted before the material is looked at, so any surface of the
                                // glass file counts, and the last one wins. The surface itself
                                // still goes through the steps below.
                                have_glass = true;
                                glass_mesh = mesh;
                                glass_surface = s;
                                glass_rel = rel;
                            }
                            const bool triangles =
                                mesh->surface_get_primitive_type(s) == engine::PrimitiveType::TRIANGLES;
                            // The merged mesh is added as one triangle surface, so palette
                            // surfaces of another primitive type cannot join it and get their own
                            // node.
                            if (WeaponMaterials::kind_of(name) == WeaponMaterials::KIND_PALETTE && triangles)
                            {
                                if (is_tube)
                                {
                                    // Measured in the mesh's own frame, without `rel`. Step 4
                                    // sends this value through the placement of the glass, so tube
                                    // and glass must share one placement for the lens to sit at
                                    // the tube's end.
                                    double zmin = std::numeric_limits<double>::infinity();
                                    for (const Vector3& v : arrays.vertices)
                                    {
                                        zmin = std::min(zmin, v.z);
                                    }
                                    if (!arrays.vertices.empty())
                                    {
                                        tube_end = zmin;
                                        have_tube_end = true;
                                    }
                                    // Works on a copy, because `arrays` belongs to a mesh shared
                                    // with the cached model. Without the stripping, a cap would
                                    // close the end through which the scope eye looks.
                                    SurfaceArrays stripped = arrays;
                                    strip_rear_caps(stripped);
                                    engine::append_surface(merged, stripped, rel);
                                }
                                else
                                {
                                    engine::append_surface(merged, arrays, rel);
                                }
                                any_merged = true;
                                continue;
                            }
                            const std::string node_name = owner + "_" + name;
                            // Only the surface named "Glass" gets the sight material; the other
                            // non-palette surfaces of a reflex part get their named material
                            // below.
                            if (name == "Glass" && piece.reflex)
                            {
                                std::unique_ptr<MeshInstance3D> glass = single_surface_node(
                                    mesh, s, node_name, rel, ReflexSight::make_material());
                                // The tree takes ownership and the result keeps a plain pointer.
                                // With several such surfaces the last one is reported, though all
                                // of them are added.
                                result.reflex_glass =
                                    static_cast<MeshInstance3D*>(result.root->add_child(std::move(glass)));
                                result.reflex_part = piece.part;
                                continue;
                            }
                            result.root->add_child(
                                single_surface_node(mesh, s, node_name, rel, WeaponMaterials::by_name(name)));
                        }
                    });
    }

    // 3. The merged mesh.
    if (any_merged)
    {
        // One mesh with one surface stands for all merged pieces. Their placements are already
        // worked into the vertices by `append_surface`, so the node needs no transform.
        auto mesh = std::make_shared<Mesh>();
        mesh->add_surface(engine::PrimitiveType::TRIANGLES, std::move(merged), WeaponMaterials::palette());
        auto node = std::make_unique<MeshInstance3D>(MERGED_NODE);
        node->set_mesh(std::move(mesh));
        result.root->add_child(std::move(node));
    }

    // 4. The scope lens and eye from the glass and the tube's rear end.
    if (!scope_part.empty() && have_glass && glass_mesh)
    {
        const SurfaceArrays& glass = glass_mesh->surface_get_arrays(glass_surface);
        if (!glass.vertices.empty())
        {
            const engine::AABB box = glass.aabb();
            const Vector3 c = box.get_center();
            // The lower limit keeps the division below from failing on a glass with no extent
            // along x.
            const double w = std::max(box.size.x, 0.001);
            SurfaceArrays lens = glass;
            for (Vector3& v : lens.vertices)
            {
                // Moves the centre to the origin and scales all axes alike, so the shape is kept
                // and the width becomes `SCOPE_LENS_DIAMETER`. In a glass 0.03 wide, a vertex
                // 0.015 to the side ends up half that diameter from the centre.
                v = (v - c) * (SCOPE_LENS_DIAMETER / w);
            }
            // Without a measured tube the rear end is taken to be at z 0 in the frame of the
            // glass.
            const double rear = have_tube_end ? tube_end : 0.0;
            auto lens_mesh = std::make_shared<Mesh>();
            lens_mesh->add_surface(glass_mesh->surface_get_primitive_type(glass_surface), std::move(lens));
            auto lens_node = std::make_unique<MeshInstance3D>(LENS_NODE);
            lens_node->set_mesh(std::move(lens_mesh));
            // Sideways the lens follows the centre of the glass, along z the end of the tube: with
            // a rear end at -0.12 it sits at -0.12 plus the inset.
            lens_node->set_position(glass_rel.xform(Vector3{c.x, c.y, rear + SCOPE_LENS_INSET}));
            result.root->add_child(std::move(lens_node));
            // The eye lies on the same axis, `SCOPE_EYE_BACK` below the rear end in z. The half
            // turn about the up axis makes its local -Z point along +Z, towards the lens and down
            // the tube.
            result.scope_eye = Transform3D{engine::Basis::from_axis_angle(Vector3::UP, M_PI),
                                           glass_rel.xform(Vector3{c.x, c.y, rear - SCOPE_EYE_BACK})};
            result.has_scope = true;
        }
    }
    return result;
}

// Uses the same piece list as `build`, so hidden pieces and the crosshairs of reflex parts are
// missing here too, but it merges nothing, strips no caps and makes no lens. The root is returned
// even when no piece could be loaded; it then has no children.
std::unique_ptr<Node3D> WeaponBuilder::build_part(std::string_view part_id, const Transform3D& base)
{
    auto root = std::make_unique<Node3D>("Part_" + std::string(part_id));
    std::vector<Piece> pieces;
    add_part_pieces(pieces, std::string(part_id), Transform3D::IDENTITY, "", false);
    for (const Piece& piece : pieces)
    {
        const std::shared_ptr<const engine::ModelScene> model = piece_model(piece.glb);
        if (!model)
        {
            continue;
        }
        const std::unique_ptr<Node3D> instance = model->instantiate();
        walk_meshes(instance.get(), Transform3D::IDENTITY, true,
                    [&](const MeshInstance3D& mi, const Transform3D& at) {
                        // `base` goes into every mesh node and not into the root, so the root
                        // keeps its default transform and `part_box` measures the part with `base`
                        // applied.
                        std::unique_ptr<MeshInstance3D> node =
                            shared_mesh_node(mi.mesh(), mi.name(), base * piece.xf * at);
                        node->set_cast_shadow(engine::GeometryInstance3D::ShadowCasting::OFF);
                        root->add_child(std::move(node));
                    });
    }
    return root;
}

// Joins the boxes of the direct children in the frame of `part_root`, whose own transform is not
// applied. That fits the flat tree of `build_part`; meshes deeper down, such as those in a loose
// group, are not counted. A null root or one without meshes gives the default box.
engine::AABB WeaponBuilder::part_box(const Node3D* part_root)
{
    engine::AABB box;
    bool any = false;
    if (part_root == nullptr)
    {
        return box;
    }
    for (const std::unique_ptr<engine::Node>& child : part_root->children())
    {
        const auto* mi = dynamic_cast<const MeshInstance3D*>(child.get());
        if (mi == nullptr || !mi->mesh())
        {
            continue;
        }
        const engine::AABB b = mi->transform() * mi->get_aabb();
        // The first box replaces the default one instead of being merged with it, since the
        // default box could otherwise stretch the result to a place where no mesh lies.
        box = any ? box.merge(b) : b;
        any = true;
    }
    return box;
}

// Drops only the cache's own references; a model someone still holds lives on. The next request
// reads the file again and also retries paths that had failed.
void WeaponBuilder::reset()
{
    model_cache().clear();
}

}  // namespace game
