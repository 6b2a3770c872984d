// WeaponNode: construction, the build from the definition, markers, reflex aim, overlay and live changes.
#include "game/weapons/weapon_node.h"

#include "engine/core/log.h"
#include "engine/core/scene_tree.h"
#include "engine/core/text_format.h"
#include "engine/math/basis.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/scene/geometry_instance_3d.h"
#include "engine/scene/model_scene.h"
#include "engine/scene/resource_cache.h"
#include "game/catalog/reflex_sight.h"
#include "game/catalog/weapon_builder.h"
#include "game/catalog/weapon_materials.h"
#include "game/catalog/weapon_registry.h"
#include "game/weapons/attach_grab.h"
#include "game/weapons/manual_action.h"
#include "game/weapons/melee_behavior.h"
#include "game/weapons/weapon_scope.h"

#include <array>
#include <cmath>
#include <limits>

namespace game {

using engine::AABB;
using engine::Basis;
using engine::Node;
using engine::Node3D;
using engine::Transform3D;
using engine::Vector3;

// Turns a weapon definition and the chosen attachments into child nodes: a model, named markers,
// sight, overlay and behaviour children. The first entry into the tree runs `build_from_def` and
// then adds the scope view, manual action and attachment grab, which depend on what was built.
// `_assembly` and `_overlay` remember what the builder returned, and the marker, reflex and scope
// code reads them. `apply_attachments_live` frees the parts that attachments affect, clears
// `_built` and runs the same build again. A weapon without a definition skips the build, and its
// queries use the `_fallback_` methods.
bool WeaponNode::attach_grab_enabled = false;

namespace {

// An offset of exactly zero stands for "not given" in a definition, so a marker cannot be asked
// for at the weapon's origin.
bool is_zero(const Vector3& v)
{
    return v.x == 0.0 && v.y == 0.0 && v.z == 0.0;
}

/// Extends `box` by the eight corners of `local` carried by `xf`.
void add_corners(AABB& box, bool& any, const AABB& local, const Transform3D& xf)
{
    const Vector3 a = local.position;
    const Vector3 b = local.end();
    for (int i = 0; i < 8; ++i)
    {
        // The three low bits of `i` pick the minimum or maximum per axis: i = 5 (binary 101) gives
        // b.x, a.y, b.z. All eight corners are needed because `xf` may rotate the box, and any
        // corner can then be the outermost.
        const Vector3 corner{(i & 1) != 0 ? b.x : a.x, (i & 2) != 0 ? b.y : a.y, (i & 4) != 0 ? b.z : a.z};
        const Vector3 p = xf.xform(corner);
        // The first corner starts the box; expanding a default box instead would pull the origin
        // into the result.
        if (!any)
        {
            box = AABB{p, {}};
            any = true;
        }
        else
        {
            box = box.expand(p);
        }
    }
}

// `xf` already includes the transform of `node` itself. A node marked with META_POINTS is left out
// with everything below it.
void extent_walk(const Node* node, const Transform3D& xf, AABB& box, bool& any)
{
    if (node->has_meta(WeaponNode::META_POINTS))
    {
        return;
    }
    if (const auto* mi = dynamic_cast<const engine::MeshInstance3D*>(node); mi != nullptr)
    {
        // A hidden mesh adds nothing, but its children are still visited.
        if (mi->is_visible() && mi->mesh())
        {
            add_corners(box, any, mi->mesh()->get_aabb(), xf);
        }
    }
    for (const std::unique_ptr<Node>& child : node->children())
    {
        // A child that is no Node3D ends the walk there, so meshes below it are not measured.
        if (const auto* c3 = dynamic_cast<const Node3D*>(child.get()); c3 != nullptr)
        {
            extent_walk(c3, xf * c3->transform(), box, any);
        }
    }
}

/// Depth first, the node itself first: the first node named `name` below (or at) `node`.
Node* find_depth_first(Node* node, std::string_view name)
{
    if (node->name() == name)
    {
        return node;
    }
    for (const std::unique_ptr<Node>& child : node->children())
    {
        if (Node* hit = find_depth_first(child.get(), name))
        {
            return hit;
        }
    }
    return nullptr;
}

}  // namespace

WeaponNode::WeaponNode()
    : Node3D("WeaponNode")
{
}

WeaponNode::WeaponNode(std::string_view name)
    : Node3D(name)
{
}

WeaponNode::~WeaponNode() = default;

std::unique_ptr<WeaponNode> WeaponNode::create(std::string_view def_id)
{
    WeaponRegistry::DefPtr def = WeaponRegistry::get_def(def_id);
    if (!def)
    {
        return nullptr;
    }
    // The name is read from `def` before the next line moves the pointer away; swapping the two
    // would dereference null.
    auto weapon = std::make_unique<WeaponNode>(def->id);
    weapon->_def = std::move(def);
    return weapon;
}

// --- Set-up ---

void WeaponNode::set_attachments(const AttachmentSelection& selection)
{
    if (!_def)
    {
        return;
    }
    if (selection.empty())
    {
        // The factory parts: nothing to check, also for a weapon the catalog does not list.
        attachments.clear();
        return;
    }
    // An invalid selection falls back to the factory parts instead of keeping the previous
    // selection.
    if (!AttachmentCatalog::validate(_def->id, selection).empty())
    {
        engine::log_warning("WeaponNode: ungültige Aufsätze für '" + _def->id + "' ignoriert");
        attachments.clear();
        return;
    }
    // Only the differences from the default parts are stored, so an empty selection means a
    // factory build. This changes no nodes; the next build reads it.
    attachments = AttachmentCatalog::diff(_def->id, selection);
}

void WeaponNode::_enter_tree()
{
    // The node enters the tree again on each hand-over, but its children are built only on the
    // first entry. The group and the processing flags below are set on each entry.
    if (!_entered_once)
    {
        _entered_once = true;
        build_from_def();
        // Must follow the build, because `has_scope` answers from the assembled parts when there
        // are any.
        if (has_scope())
        {
            _build_scope_view();
        }
        if (_def && _def->has_reload() && find_child(NODE_MANUAL_ACTION) == nullptr)
        {
            _add_manual_action();
        }
        // The static switch is read only on the first entry, so turning it on later does not
        // affect a weapon already built.
        if (attach_grab_enabled && _def && find_child(NODE_ATTACH_GRAB) == nullptr &&
            AttachmentCatalog::has_weapon(_def->id))
        {
            _add_attach_grab();
        }
    }
    add_to_group(GROUP);
    set_process(true);
    set_physics_process(true);
}

void WeaponNode::_exit_tree()
{
    // A move (hand-over, holster, ground) keeps the lines; only leaving the tree frees them.
    if (!is_moving())
    {
        _free_preview_lines();
    }
}

void WeaponNode::build_from_def()
{
    if (_built)
    {
        return;
    }
    // Set before the definition is checked, so a weapon without one also passes here only once.
    _built = true;
    if (!_def)
    {
        // A legacy scene weapon keeps what its scene and its class set.
        return;
    }
    two_hands_enabled = _def->two_hands;
    // Zero or less means the definition gives no value, and the member keeps the one it had.
    if (_def->fire_interval_s > 0.0)
    {
        fire_interval = _def->fire_interval_s;
    }
    if (_def->haptic_strength > 0.0)
    {
        haptic_strength = _def->haptic_strength;
    }
    // Without this, a live change back to factory parts would keep the old multipliers, since the
    // complete model sets none.
    attach_stats.reset();
    // The order matters: markers need the model's scale and `_assembly`, the reflex aim needs the
    // muzzle marker, and the overlay shifts that marker.
    _build_model();
    _build_markers();
    _aim_reflex_sight();
    _build_overlay();
    _build_utility_behavior();
}

// The second test catches a selection that is not empty but comes to the default parts once
// normalized.
bool WeaponNode::_wants_modified_build() const
{
    return !attachments.empty() &&
           !AttachmentCatalog::is_default(_def->id, AttachmentCatalog::normalize(_def->id, attachments));
}

void WeaponNode::_build_model()
{
    // An existing model child is kept, so a rebuild must free it first.
    if (find_child(NODE_MODEL) != nullptr)
    {
        return;
    }
    // Only a modular weapon that is not an overlay weapon is assembled from parts. An overlay
    // weapon keeps its complete model and gets its parts in `_build_overlay`. A failed assembly
    // ends in the complete model too, with a warning.
    if (_wants_modified_build() && AttachmentCatalog::is_modular(_def->id) &&
        !AttachmentCatalog::is_overlay(_def->id))
    {
        if (_build_assembly())
        {
            return;
        }
        engine::log_warning("WeaponNode: Aufsatz-Bau fehlgeschlagen für '" + _def->id +
                            "' — Komplett-Modell");
    }
    _build_complete_model();
}

bool WeaponNode::_build_assembly()
{
    WeaponLooseGroups loose;
    if (const std::optional<ReloadSpec> spec = _def->reload_spec())
    {
        loose.bolt = spec->bolt_node;
        loose.mag = spec->mag_node;
    }
    const AttachmentSelection full = AttachmentCatalog::normalize(_def->id, attachments);
    std::optional<WeaponBuildResult> built = WeaponBuilder::build(_def->id, full, loose);
    if (!built || !built->root)
    {
        return false;
    }
    // An assembled model is never scaled to a length: only a fixed scale applies.
    const double scale = _def->model_scale > 0.0 ? _def->model_scale : 1.0;
    built->root->set_transform(
        Transform3D{model_rotation(_def->model_rotation_deg).scaled(Vector3{scale, scale, scale}), {}});
    // Only the root is moved out of `built`; the remaining fields are still read below.
    add_child(std::move(built->root));
    _assembly = Assembly{built->has_scope, built->scope_eye, built->reflex_glass, built->reflex_part,
                         built->muzzle_len};
    // Reached only after a successful assembly, so the fallback model gets no multipliers for
    // parts it does not show.
    attach_stats = AttachmentCatalog::stats(_def->id, full);
    return true;
}

void WeaponNode::_build_complete_model()
{
    const std::string& path = _def->model_path;
    bool exists = false;
    if (!path.empty())
    {
        // Inside the tree the resource cache is asked, outside it the builder's own cache;
        // `_instance_model` makes the same choice.
        exists = get_tree() != nullptr ? get_tree()->extension<engine::ResourceCache>().exists(path)
                                       : WeaponBuilder::cached_model(path) != nullptr;
    }
    if (!exists)
    {
        engine::log_warning("WeaponNode: Modell fehlt für Def '" + _def->id + "': " + path);
        return;
    }
    std::unique_ptr<Node3D> model = _instance_model(path);
    if (!model)
    {
        engine::log_warning("WeaponNode: Modell ist keine 3D-Szene für Def '" + _def->id + "': " + path);
        return;
    }
    model->set_name(NODE_MODEL);
    WeaponMaterials::apply_palette(model.get());
    const Basis turn = model_rotation(_def->model_rotation_deg);
    double scale = 1.0;
    // A fixed scale wins over the target length, and the model is then not measured at all.
    if (_def->model_scale > 0.0)
    {
        scale = _def->model_scale;
    }
    else if (_def->target_length_m <= 0.0)
    {
        engine::log_warning("WeaponNode: Def '" + _def->id + "' ohne Modell-Länge — Modell bleibt 1:1");
    }
    else
    {
        // Measured after the turn, because the length counts along the weapon's z axis, not the
        // model's own. The root's own transform is not included, which fits the line below that
        // replaces it.
        const double length = mesh_extent(model.get(), Transform3D{turn, {}}).size.z;
        // Protects the division below: a model without visible meshes has length 0 and stays at
        // 1:1.
        if (length <= MIN_MEASURABLE_LENGTH_M)
        {
            engine::log_warning(engine::vformat(
                "WeaponNode: Modell-Länge nicht messbar (%.4f m) — Modell bleibt 1:1", length));
        }
        else
        {
            // Example: a model measuring 2.0 m with a target of 1.0 m gets the factor 0.5 on all
            // three axes.
            scale = _def->target_length_m / length;
            engine::log_info(engine::vformat("WeaponNode: '%s' Modell %.4f m → %.4f m (Faktor %.6f)",
                                             _def->id, length, _def->target_length_m, scale));
        }
    }
    model->set_transform(Transform3D{turn.scaled(Vector3{scale, scale, scale}), {}});
    add_child(std::move(model));
}

std::unique_ptr<Node3D> WeaponNode::_instance_model(std::string_view package_path) const
{
    if (get_tree() != nullptr)
    {
        return get_tree()->extension<engine::ResourceCache>().instantiate_model(package_path);
    }
    const std::shared_ptr<const engine::ModelScene> model = WeaponBuilder::cached_model(package_path);
    return model ? model->instantiate() : nullptr;
}

// A child that already has the name wins over the definition's offset. To move a marker by
// rebuilding, free it first, as `apply_attachments_live` does with the muzzle.
void WeaponNode::_ensure_marker(std::string_view name, const Vector3& offset, bool required)
{
    if (find_child(name) != nullptr)
    {
        return;
    }
    if (is_zero(offset))
    {
        if (required)
        {
            engine::log_warning("WeaponNode: Marker '" + std::string(name) +
                                "' fehlt und die Def liefert keinen Offset");
        }
        return;
    }
    auto marker = std::make_unique<Node3D>(name);
    marker->set_position(offset);
    add_child(std::move(marker));
}

void WeaponNode::_build_markers()
{
    Vector3 muzzle = _def->muzzle_offset;
    if (_assembly)
    {
        const auto* model = find_child<Node3D>(NODE_MODEL);
        // The model's basis holds rotation and a uniform scale, so the length of one axis gives
        // the scale back.
        const double s = model != nullptr ? model->transform().basis.z.length() : 1.0;
        const double m0 = AttachmentCatalog::default_muzzle_len(_def->id);
        // Forward is -z, so a longer barrel makes z smaller. With muzzle z -0.50, a length of 0.30
        // against the default 0.20 and scale 1, the marker moves to -0.60; at scale 2 it moves to
        // -0.70.
        muzzle.z -= (_assembly->muzzle_len - m0) * s;
    }
    _ensure_marker(MARKER_MUZZLE, muzzle, true);
    _ensure_marker(MARKER_GRIP_REAR, _def->grip_offset, true);
    if (_def->two_hands && !is_zero(_def->grip_front_offset))
    {
        _ensure_marker(MARKER_GRIP_FRONT, _def->grip_front_offset, false);
    }
    if (_assembly && _assembly->has_scope)
    {
        if (find_child(MARKER_SCOPE_EYE) == nullptr)
        {
            const auto* model = find_child<Node3D>(NODE_MODEL);
            auto eye = std::make_unique<Node3D>(MARKER_SCOPE_EYE);
            // The builder gives the eye point in the model's space; the model's transform brings
            // it into the weapon's space with turn and scale.
            eye->set_transform((model != nullptr ? model->transform() : Transform3D::IDENTITY) *
                               _assembly->scope_eye);
            add_child(std::move(eye));
        }
    }
    else if (!_assembly && _def->scope && !is_zero(_def->scope_eye_offset))
    {
        Node* found = find_depth_first(this, MARKER_SCOPE_EYE);
        // Three cases: an eye point deeper in the model is lifted out, one that is already a
        // direct child stays as it is, and if nothing but the weapon itself carries the name, the
        // definition's offset is used.
        if (found != nullptr && found != this && found->parent() != this)
        {
            // Lift the model's eye point to a direct child, keeping its pose relative to the weapon.
            Transform3D rel = Transform3D::IDENTITY;
            // Walks up from the eye point and multiplies each parent on the left. For weapon > A >
            // eye the result is A * eye, the pose in the weapon's space. It must be computed
            // before the node is detached, since the walk needs its parents.
            for (Node* n = found; n != nullptr && n != this; n = n->parent())
            {
                if (auto* n3 = dynamic_cast<Node3D*>(n))
                {
                    rel = n3->transform() * rel;
                }
            }
            std::unique_ptr<Node> taken = found->parent()->remove_child(found);
            if (auto* eye = dynamic_cast<Node3D*>(taken.get()))
            {
                eye->set_transform(rel);
            }
            add_child(std::move(taken));
        }
        else if (found == nullptr || found == this)
        {
            _ensure_marker(MARKER_SCOPE_EYE, _def->scope_eye_offset, false);
        }
    }
    if (!is_zero(_def->rest_point_offset))
    {
        _ensure_marker(MARKER_REST_POINT, _def->rest_point_offset, false);
    }
}

void WeaponNode::_aim_reflex_sight()
{
    // Overlay weapons leave here, because they never set `_assembly`.
    if (!_assembly || !_assembly->reflex_glass)
    {
        return;
    }
    const auto* model = find_child<Node3D>(NODE_MODEL);
    const auto* muzzle = find_child<Node3D>(MARKER_MUZZLE);
    engine::MeshInstance3D* glass = _assembly->reflex_glass.get();
    if (model == nullptr || muzzle == nullptr || !glass->mesh())
    {
        return;
    }
    // Treats the glass as a direct child of the model; a node in between would have to be
    // multiplied in as well.
    const Transform3D glass_to_weapon = model->transform() * glass->transform();
    const Vector3 center = glass_to_weapon.xform(glass->mesh()->get_aabb().get_center());
    const Vector3 forward = (-muzzle->transform().basis.z).normalized();
    // The axis depends on the muzzle position, so a barrel of another length changes it; this is
    // why the step follows `_build_markers`.
    const Vector3 axis =
        ReflexSight::sight_axis(center, muzzle->position(), forward, ReflexSight::zero_distance(_def->id));
    ReflexSight::activate(glass->get_surface_override_material(0).get(), axis, glass_to_weapon,
                          _assembly->reflex_part);
}

void WeaponNode::_build_overlay()
{
    if (!AttachmentCatalog::is_overlay(_def->id) || !_wants_modified_build())
    {
        return;
    }
    const AttachmentSelection full = AttachmentCatalog::normalize(_def->id, attachments);
    std::optional<WeaponBuildResult> built = WeaponBuilder::build(_def->id, full);
    if (!built || !built->root)
    {
        return;
    }
    // The overlay is placed in the weapon's own space, without the model's turn or scale.
    built->root->set_transform(Transform3D::IDENTITY);
    add_child(std::move(built->root));
    attach_stats = AttachmentCatalog::stats(_def->id, full);
    _overlay = Assembly{built->has_scope, built->scope_eye, built->reflex_glass, built->reflex_part,
                        built->muzzle_len};
    if (auto* muzzle = find_child<Node3D>(MARKER_MUZZLE))
    {
        Vector3 p = muzzle->position();
        p.z -= built->muzzle_len;
        muzzle->set_position(p);
        // Remembered so that a live change can take back exactly this shift: z -0.50 with a length
        // of 0.15 becomes -0.65, and adding 0.15 later restores -0.50.
        _overlay_shift = built->muzzle_len;
    }
}

void WeaponNode::_build_utility_behavior()
{
    if (find_child(NODE_UTILITY) != nullptr || _def->category != "melee")
    {
        return;
    }
    create_child<MeleeBehavior>(NODE_UTILITY);
}

void WeaponNode::_build_scope_view()
{
    // The object is created once and used again: `_remove_scope_view` tears down its contents but
    // keeps the object.
    if (!_scope)
    {
        _scope = std::make_unique<WeaponScope>(*this);
    }
    _scope->build();
}

void WeaponNode::_remove_scope_view()
{
    if (_scope)
    {
        _scope->teardown();
    }
}

void WeaponNode::_add_manual_action()
{
    create_child<ManualAction>(NODE_MANUAL_ACTION);
}

void WeaponNode::_rebind_manual_action()
{
    if (auto* action = manual_action())
    {
        action->rebind_model();
    }
}

ManualAction* WeaponNode::manual_action() const
{
    return find_child<ManualAction>(NODE_MANUAL_ACTION);
}

void WeaponNode::_add_attach_grab()
{
    add_child(std::make_unique<AttachGrab>());
}

void WeaponNode::_free_preview_lines()
{
    for (const engine::ObjectRef<Node3D>& line : _preview_lines)
    {
        if (line)
        {
            line->queue_free();
        }
    }
    _preview_lines.clear();
}

// The removed child is destroyed when the method returns, so raw pointers to it or to nodes below
// it must not be used afterwards.
void WeaponNode::_free_child(std::string_view name)
{
    if (Node* child = find_child(name))
    {
        // Removed at once, so the rebuild can use the name again.
        std::unique_ptr<Node> gone = remove_child(child);
    }
}

bool WeaponNode::apply_attachments_live(const AttachmentSelection& selection)
{
    // Everything is checked before the first change, so false leaves the weapon as it was. Unlike
    // `set_attachments`, an empty selection also needs a weapon the catalog lists.
    if (!_def || !AttachmentCatalog::has_weapon(_def->id) ||
        !AttachmentCatalog::validate(_def->id, selection).empty())
    {
        return false;
    }
    attachments = AttachmentCatalog::diff(_def->id, selection);
    const bool overlay = AttachmentCatalog::is_overlay(_def->id);
    // An overlay weapon keeps its model, markers and scope view; only the overlay child goes and
    // the muzzle returns to its place. The other weapons lose each part that the attachments
    // shape.
    if (overlay)
    {
        _free_child(NODE_OVERLAY);
        if (auto* muzzle = find_child<Node3D>(MARKER_MUZZLE))
        {
            Vector3 p = muzzle->position();
            p.z += _overlay_shift;
            muzzle->set_position(p);
        }
        // The new selection may have no overlay; a shift left over from the old one would then be
        // taken back a second time on the next change.
        _overlay_shift = 0.0;
        _overlay.reset();
    }
    else
    {
        // The scope view goes first, while the model and the eye marker still exist.
        _remove_scope_view();
        _free_child(NODE_MODEL);
        _free_child(MARKER_MUZZLE);
        _free_child(MARKER_SCOPE_EYE);
        // If the rebuild ends in the complete model, `has_scope` and `reflex_glass` must not
        // answer from the old assembly.
        _assembly.reset();
    }
    // Without this, `build_from_def` would return at once and the weapon would stay without the
    // parts just freed.
    _built = false;
    build_from_def();
    if (!overlay && has_scope())
    {
        _build_scope_view();
    }
    else if (overlay && _scope && _scope->is_built())
    {
        // The overlay's new parts stay out of the scope's picture too.
        _scope->put_meshes_on_weapon_layer();
    }
    // Runs after the rebuild, so the manual action, which itself survives the change, finds the
    // new model in place.
    _rebind_manual_action();
    _attachments_dirty = true;
    // The next report tick sends state and attachments again.
    _last_key.clear();
    attachments_changed.emit();
    return true;
}

void WeaponNode::detach()
{
    _trigger_hand.reset();
    _support_hand.reset();
    _trigger_anchor_name = std::string(MARKER_GRIP_REAR);
    _support_anchor_name = std::string(MARKER_GRIP_FRONT);
    grip_mode = Grip::NONE;
    rested = false;
}

void WeaponNode::release_support()
{
    // Does nothing in the other grip modes; the trigger hand keeps its hold.
    if (grip_mode == Grip::TWO_HANDS)
    {
        _support_hand.reset();
        grip_mode = Grip::ONE_HAND;
    }
}

// --- Queries ---

std::string WeaponNode::profile_name() const
{
    return _def ? _def->id : _fallback_profile();
}

std::string WeaponNode::display_name() const
{
    return _def ? _def->display_name : std::string(FALLBACK_DISPLAY_NAME);
}

std::string WeaponNode::weapon_category() const
{
    return _def ? _def->category : std::string();
}

bool WeaponNode::is_utility() const
{
    return weapon_category() == "melee";
}

bool WeaponNode::is_held_by(const Node* hand) const
{
    // The null test comes first because an empty hand reference also yields null, and a null
    // `hand` would otherwise count as holding the weapon.
    return hand != nullptr && (hand == _trigger_hand.get() || hand == _support_hand.get());
}

Transform3D WeaponNode::muzzle_transform() const
{
    if (const auto* muzzle = find_child<Node3D>(MARKER_MUZZLE))
    {
        return muzzle->global_transform();
    }
    return global_transform();
}

double WeaponNode::attach_mult(std::string_view key) const
{
    // A factor of 1.0 leaves a value unchanged, so callers can multiply without asking whether
    // attachments are fitted.
    return attach_stats ? attach_stats->multiplier(key) : 1.0;
}

double WeaponNode::kick_offset() const
{
    return _def ? _def->kick_offset_m : _fallback_kick();
}

std::string WeaponNode::ballistics_id() const
{
    return _def ? _def->ballistics_id : _fallback_ballistics_id();
}

Vector3 WeaponNode::eject_port_local() const
{
    return _def ? _def->eject_port_offset : _fallback_eject_port();
}

bool WeaponNode::has_scope() const
{
    // The assembled parts outrank the definition, since a selection may add or remove the scope.
    // The overlay is not asked.
    if (_assembly)
    {
        return _assembly->has_scope;
    }
    return _def ? _def->scope : _fallback_has_scope();
}

engine::MeshInstance3D* WeaponNode::reflex_glass() const
{
    if (_assembly && _assembly->reflex_glass)
    {
        return _assembly->reflex_glass.get();
    }
    if (_overlay && _overlay->reflex_glass)
    {
        return _overlay->reflex_glass.get();
    }
    return nullptr;
}

AABB WeaponNode::mesh_extent(const Node* root, const Transform3D& frame)
{
    AABB box;
    bool any = false;
    // When nothing is measured the box keeps its default, which `_build_complete_model` catches
    // with its minimum length. `frame` takes the place of the root's own transform.
    if (root != nullptr && !root->has_meta(META_POINTS))
    {
        extent_walk(root, frame, box, any);
    }
    return box;
}

Basis WeaponNode::model_rotation(const Vector3& degrees)
{
    return Basis::from_euler_deg(degrees);
}

}  // namespace game
