// WeaponWall: wall order, wall root, population and repacking, display copies, takes, releases, shots.
#include "game/hub/weapon_wall.h"

#include "engine/audio/audio_loader.h"
#include "engine/audio/audio_stream_player_3d.h"
#include "engine/core/log.h"
#include "engine/core/scene_tree.h"
#include "engine/core/string_utils.h"
#include "engine/core/text_format.h"
#include "engine/core/variant.h"
#include "engine/math/aabb.h"
#include "engine/math/basis.h"
#include "engine/physics/collision_object.h"
#include "engine/physics/collision_shape.h"
#include "engine/physics/physics_shape.h"
#include "engine/render/material.h"
#include "engine/render/primitive_mesh.h"
#include "engine/scene/geometry_instance_3d.h"
#include "engine/scene/label_3d.h"
#include "engine/scene/mesh_merge.h"
#include "engine/scene/resource_cache.h"
#include "engine/xr/xr_controller_3d.h"
#include "engine/xr/xr_origin_3d.h"
#include "game/catalog/game_package.h"
#include "game/catalog/weapon_def.h"
#include "game/catalog/weapon_registry.h"
#include "game/net/combat_net.h"
#include "game/player/rig_nodes.h"
#include "game/player/wrist_menu_control.h"
#include "game/weapons/grab_arbiter.h"
#include "game/weapons/hand_occupancy.h"
#include "game/weapons/weapon_node.h"
#include "game/world/testmap_mode.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <typeinfo>

namespace game {

namespace {

using engine::Node;
using engine::Node3D;
using engine::Transform3D;
using engine::Vector3;

constexpr double PI = std::numbers::pi;
// A label's text height in metres is roughly its font size times its pixel size: hook names come
// to 40 × 0.002 = 0.08 m, the heading to 96 × 0.004 = 0.384 m. Change the two factors of a pair
// together to keep the size on the wall.
constexpr int LABEL_FONT = 40;
constexpr double LABEL_PIXEL = 0.002;
constexpr double LABEL_BELOW = 0.14;
constexpr int HEADING_FONT = 96;
constexpr double HEADING_PIXEL = 0.004;
constexpr int HEADING_OUTLINE = 12;
constexpr engine::Color HEADING_COLOR{1.0, 0.95, 0.75, 1.0};
constexpr double SFX_DB = -6.0;
constexpr double SFX_MAX_DISTANCE = 300.0;
// Shortest model length in metres that is still used as a divisor when a copy is scaled to its
// target length. At or below it the copy keeps scale 1, which avoids a huge or infinite factor for
// a flat or empty mesh.
constexpr double MIN_MEASURABLE = 0.001;
constexpr double FALLBACK_METALLIC = 0.15;
constexpr double FALLBACK_ROUGHNESS = 0.75;
constexpr uint32_t FALLBACK_BODY_LAYER = 1;

// Gives the category that names a weapon's group on the wall. An id without a definition and a
// category of blanks both end up in OTHER_CATEGORY, so the result is usable as a group name
// suffix. `wall_order` applies the same fallback, which keeps sorting and grouping in step.
std::string trimmed_category(std::string_view id)
{
    const WeaponRegistry::DefPtr def = WeaponRegistry::has_def(id) ? WeaponRegistry::get_def(id) : nullptr;
    std::string cat = def != nullptr ? std::string(engine::strip_edges(def->category)) : std::string();
    return cat.empty() ? std::string(WeaponWall::OTHER_CATEGORY) : cat;
}

// Accepts a WallMarker or a node whose exact type is Node3D. A plain cast to Node3D would also let
// derived nodes such as meshes and labels pass as hooks. The null test has to come before
// `typeid(*node)`, which throws for a null pointer.
bool is_marker(const Node* node)
{
    return dynamic_cast<const WallMarker*>(node) != nullptr ||
           (node != nullptr && typeid(*node) == typeid(engine::Node3D));
}

// Searches depth first and tests the node itself before its children, so the first label in tree
// order wins. `node` must not be null.
engine::Label3D* find_label(Node* node)
{
    if (auto* label = dynamic_cast<engine::Label3D*>(node))
    {
        return label;
    }
    for (const auto& child : node->children())
    {
        if (engine::Label3D* found = find_label(child.get()))
        {
            return found;
        }
    }
    return nullptr;
}

// Builds the name label without any text; `_hang_copy` fills in the weapon's name once a copy
// hangs on the hook.
std::unique_ptr<engine::Label3D> hook_label()
{
    auto label = std::make_unique<engine::Label3D>(WeaponWall::NODE_LABEL);
    label->set_font_size(LABEL_FONT);
    label->set_pixel_size(LABEL_PIXEL);
    label->set_horizontal_alignment(engine::Label3D::HorizontalAlignment::CENTER);
    label->set_position({0.0, -LABEL_BELOW, 0.0});
    return label;
}

/// The transform of `node` relative to `root` (an ancestor).
Transform3D relative_to(const Node3D* root, const Node3D* node)
{
    return root->global_transform().affine_inverse() * node->global_transform();
}

/// A hook's name label as a player standing at the wall reads it: upright in the wall's plane, facing the
/// wall's front (−Z of the wall root; a label's text faces its own +Z, hence the half turn), one-sided so it
/// never shows mirrored, and wrapped to at most LABEL_MAX_WIDTH so it stays whole beside its neighbours.
/// It keeps its place below the hook, whichever way the hook itself is turned.
void face_wall_front(const Node3D* root, engine::Label3D& label)
{
    // Orthonormalizing drops any scale of the wall root, so a scaled wall does not stretch the
    // text. Setting the global basis afterwards overrides the quarter turn that the label would
    // inherit from its hook.
    const engine::Basis front =
        root->global_basis().orthonormalized() * engine::Basis::from_axis_angle(Vector3::UP, PI);
    label.set_global_basis(front);
    label.set_double_sided(false);
    if (label.pixel_size() > 0.0)
    {
        // The label's width is counted in pixels, so the limit in metres is divided by the metres
        // per pixel. At 0.002 one metre is 500 pixels. The test above keeps a zero pixel size out
        // of the division.
        label.set_width(WeaponWall::LABEL_MAX_WIDTH / label.pixel_size());
    }
}

}  // namespace

WeaponWall::WeaponWall(std::string_view name, Filter f)
    : engine::Node3D(name)
    , filter(f)
{
}

WeaponWall::~WeaponWall() = default;

// Registers a builder, not a finished wall: the weapon order is read when the scene is
// instantiated, so definitions registered by then are included. The scene carries hooks for all
// weapons; a wall with a narrower filter reduces them later in `_repack`.
void WeaponWall::register_scene(engine::SceneRegistry& registry)
{
    registry.register_scene(WALL_SCENE_PATH, []() -> std::unique_ptr<Node> {
        // The authored wall: the fallback's board and layout, with every hook in its category group.
        auto root = std::make_unique<Node3D>("WeaponWallScene");
        root->set_position(FALLBACK_POS);
        auto* mesh = root->create_child<engine::MeshInstance3D>("WallMesh");
        auto box = std::make_shared<engine::BoxMesh>();
        box->set_size(FALLBACK_SIZE);
        auto mat = std::make_shared<engine::StandardMaterial3D>();
        mat->albedo_color = {0.30, 0.27, 0.24, 1.0};
        mat->roughness = 0.85;
        box->surface_set_material(0, mat);
        mesh->set_mesh(box);
        const std::vector<std::string> order = wall_order(Filter::ALL);
        for (size_t i = 0; i < order.size(); ++i)
        {
            const std::string cat = trimmed_category(order[i]);
            const std::string group_name = std::string(CAT_PREFIX) + cat;
            // Weapons of one category share a group, which is created when its first weapon comes
            // up. `_populate` depends on exactly this depth: root, then category group, then hook.
            Node3D* group = root->find_child<Node3D>(group_name);
            if (group == nullptr)
            {
                group = root->create_child<Node3D>(group_name);
            }
            // The index runs along a row first. Index 0 sits at x = -5.0 in the top row, and index
            // FALLBACK_COLS is back at x = -5.0 one FALLBACK_STEP_Y lower.
            const int c = static_cast<int>(i) % FALLBACK_COLS;
            const int r = static_cast<int>(i) / FALLBACK_COLS;
            auto* hook = group->create_child<WallMarker>(std::string(MARKER_PREFIX) + order[i]);
            // The quarter turn about the up axis lays a hook's Z axis along the wall's X axis.
            // Model length is measured along Z, so the weapons hang lengthwise along the wall.
            hook->set_transform(
                {engine::Basis::from_axis_angle(Vector3::UP, PI / 2.0),
                 {-5.0 + c * FALLBACK_STEP_X, FALLBACK_TOP_Y - r * FALLBACK_STEP_Y, FALLBACK_MARKER_Z}});
            hook->add_child(hook_label());
        }
        return root;
    });
}

void WeaponWall::setup(engine::Node3D* hub)
{
    _hub = hub;
}

// Tells which mode the hub is in, read anew from its metadata at each call. Without a hub, or
// without that entry, the answer is CONTEXT_HUB, so a wall that has not been set up still allows
// taking weapons.
std::string WeaponWall::context() const
{
    const Node3D* hub = _hub.get();
    if (hub == nullptr)
    {
        return std::string(CONTEXT_HUB);
    }
    return hub->get_meta(CONTEXT_META, engine::Variant(std::string(CONTEXT_HUB))).as_string("hub");
}

// An unlisted category gets the index just past the list and therefore sorts behind the listed
// ones. With four listed categories, 0 to 3 are theirs and 4 stands for everything else.
int WeaponWall::category_index(std::string_view category)
{
    for (size_t i = 0; i < CATEGORY_ORDER.size(); ++i)
    {
        if (CATEGORY_ORDER[i] == category)
        {
            return static_cast<int>(i);
        }
    }
    return static_cast<int>(CATEGORY_ORDER.size());
}

// Sorts by category rank, then by id, so the order does not depend on how the registry lists its
// weapons. Weapons of different unlisted categories share one rank and are mixed by id. The
// position in this list decides the place on a built or repacked wall.
std::vector<std::string> WeaponWall::wall_order(Filter f)
{
    struct Item
    {
        int index;
        std::string id;
        bool reload;
    };
    std::vector<Item> items;
    for (const WeaponRegistry::DefPtr& def : WeaponRegistry::all())
    {
        std::string cat(engine::strip_edges(def->category));
        if (cat.empty())
        {
            cat = std::string(OTHER_CATEGORY);
        }
        items.push_back({category_index(cat), def->id, def->has_reload()});
    }
    std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
        return a.index != b.index ? a.index < b.index : a.id < b.id;
    });
    std::vector<std::string> out;
    for (const Item& item : items)
    {
        // ALL keeps everything. Otherwise both sides must agree: RELOADABLE keeps weapons whose
        // `reload` is true, and any other filter keeps those where it is false.
        if (f == Filter::ALL || (f == Filter::RELOADABLE) == item.reload)
        {
            out.push_back(item.id);
        }
    }
    return out;
}

// Builds the wall on first entry into a tree. The order of steps matters: `_order` must exist
// before `_build_root`, because the fallback wall makes its hooks from it, and the root must exist
// before `_populate` looks for hooks.
void WeaponWall::_ready()
{
    if (_populated || _inert)
    {
        return;
    }
    engine::SceneTree* tree = get_tree();
    if (tree == nullptr)
    {
        return;
    }
    // In testmap mode the wall stays empty: no restock group, no root, no signal and no
    // processing. The flag makes that final, even if `_ready` runs again.
    if (TestmapMode::active(*tree))
    {
        _inert = true;
        return;
    }
    add_to_group(WeaponRestock::GROUP);
    auto* sfx = create_child<engine::AudioStreamPlayer3D>(NODE_SHOT_SFX);
    sfx->set_volume_db(SFX_DB);
    sfx->set_max_distance(SFX_MAX_DISTANCE);
    _sfx = sfx;
    _order = wall_order(filter);
    _build_root();
    _populate();
    // Connected after populating, so nodes created while the wall is built do not pass through
    // `_on_node_added`.
    tree->node_added.connect(this, &WeaponWall::_on_node_added);
    set_process(true);
}

void WeaponWall::_exit_tree()
{
    // A move within the tree also leaves it for a moment. The connection has to survive that,
    // because `_ready` returns early on a populated wall and would not connect again.
    if (is_moving())
    {
        return;
    }
    if (engine::SceneTree* tree = get_tree())
    {
        tree->node_added.disconnect(this);
    }
}

// Picks the wall root from three sources in turn: the scene handed over in `source_scene`, the
// registered scene at `scene_path`, and the fallback wall. Moving `source_scene` out empties it,
// so it serves for one build.
void WeaponWall::_build_root()
{
    std::unique_ptr<Node3D> root = std::move(source_scene);
    if (root == nullptr && !scene_path.empty())
    {
        engine::SceneTree* tree = get_tree();
        if (tree->scene_registry().has_scene(scene_path))
        {
            std::unique_ptr<Node> node = tree->scene_registry().instantiate(scene_path);
            // Ownership passes to `root` only if the scene's top node is a Node3D. With any other
            // type `node` keeps it and destroys it at the end of the block, and the fallback is
            // built.
            if (auto* as3d = dynamic_cast<Node3D*>(node.get()))
            {
                node.release();
                root.reset(as3d);
            }
        }
    }
    if (root == nullptr)
    {
        engine::log_warning(engine::vformat("WeaponWall: '%s' fehlt — Ersatz-Wand wird gebaut", scene_path));
        root = _fallback_wall();
    }
    _root = static_cast<Node3D*>(add_child(std::move(root)));
}

// Creates a board with a collision body and one hook for each weapon in `_order`, using the same
// group and hook names as an authored wall. `_populate` can therefore read either kind without a
// special case. For a filtered wall `_order` is already reduced, so the grid has no gaps.
std::unique_ptr<Node3D> WeaponWall::_fallback_wall() const
{
    auto root = std::make_unique<Node3D>(NODE_FALLBACK);
    root->set_position(FALLBACK_POS);
    auto* mesh = root->create_child<engine::MeshInstance3D>("WallMesh");
    auto box = std::make_shared<engine::BoxMesh>();
    box->set_size(FALLBACK_SIZE);
    auto mat = std::make_shared<engine::StandardMaterial3D>();
    mat->albedo_color = FALLBACK_COLOR;
    mat->metallic = FALLBACK_METALLIC;
    mat->roughness = FALLBACK_ROUGHNESS;
    box->surface_set_material(0, mat);
    mesh->set_mesh(box);
    auto* body = root->create_child<engine::StaticBody>("WallBody");
    body->set_collision_layer(FALLBACK_BODY_LAYER);
    body->create_child<engine::CollisionShape>("Shape")->set_shape(engine::PhysicsShape::box(FALLBACK_SIZE));
    for (size_t i = 0; i < _order.size(); ++i)
    {
        const std::string group_name = std::string(CAT_PREFIX) + trimmed_category(_order[i]);
        Node3D* group = root->find_child<Node3D>(group_name);
        if (group == nullptr)
        {
            group = root->create_child<Node3D>(group_name);
        }
        const int c = static_cast<int>(i) % FALLBACK_COLS;
        const int r = static_cast<int>(i) / FALLBACK_COLS;
        auto* hook = group->create_child<WallMarker>(std::string(MARKER_PREFIX) + _order[i]);
        hook->set_transform(
            {engine::Basis::from_axis_angle(Vector3::UP, PI / 2.0),
             {-5.0 + c * FALLBACK_STEP_X, FALLBACK_TOP_Y - r * FALLBACK_STEP_Y, FALLBACK_MARKER_Z}});
        hook->add_child(hook_label());
    }
    return root;
}

// Collects the hooks by weapon id, repacks them for a filtered wall, then hangs a display copy on
// the hook of each weapon in `_order`. Problems with single hooks or weapons are gathered and
// logged at the end; they do not stop the rest.
void WeaponWall::_populate()
{
    if (_populated)
    {
        return;
    }
    // Set before the work starts, so a call from a handler during population returns at once and
    // cannot fill the wall twice.
    _populated = true;
    if (_order.empty())
    {
        _order = wall_order(filter);
    }
    Node3D* root = _root.get();
    if (root == nullptr)
    {
        return;
    }
    std::map<std::string, Node3D*> hooks;
    std::vector<Node3D*> all_hooks;
    std::vector<std::string> unknown;
    std::vector<std::string> duplicates;
    for (const auto& group_ptr : root->children())
    {
        Node* group = group_ptr.get();
        // `rfind` with position 0 looks at the start of the name only, which makes it a prefix
        // test. Children without the category prefix, such as the board mesh, are skipped.
        if (group->name().rfind(CAT_PREFIX, 0) != 0)
        {
            continue;
        }
        for (const auto& hook_ptr : group->children())
        {
            auto* hook = dynamic_cast<Node3D*>(hook_ptr.get());
            if (!is_marker(hook))
            {
                continue;
            }
            // Stored before the name is checked: a hook with an unknown or duplicate id still
            // provides a place for `_repack`, which then removes the hook itself.
            all_hooks.push_back(hook);
            const std::string& name = hook->name();
            if (name.rfind(MARKER_PREFIX, 0) != 0)
            {
                unknown.push_back(engine::vformat("%s/%s (kein %s-Präfix)", group->name(), name,
                                                  std::string(MARKER_PREFIX)));
                continue;
            }
            const std::string id = name.substr(MARKER_PREFIX.size());
            if (id.empty() || !WeaponRegistry::has_def(id))
            {
                unknown.push_back(
                    engine::vformat("%s/%s (unbekannte Waffen-ID '%s')", group->name(), name, id));
                continue;
            }
            // The first hook in tree order keeps the id; later ones are reported and get no entry.
            if (auto it = hooks.find(id); it != hooks.end())
            {
                duplicates.push_back(engine::vformat("%s/%s (ID '%s' hängt schon an %s)", group->name(), name,
                                                     id, it->second->name()));
                continue;
            }
            hooks[id] = hook;
        }
    }
    // Counted before repacking replaces the map, so the log compares against the hooks found in
    // the scene. A filtered wall that hangs 4 weapons on a scene with 10 valid hooks logs 4/10.
    const int found = static_cast<int>(hooks.size());
    if (filter != Filter::ALL)
    {
        _repack(hooks, all_hooks);
    }
    std::vector<std::string> missing;
    std::vector<std::string> no_model;
    int made = 0;
    const engine::ObjectRef<WeaponWall> self(this);
    for (const std::string& id : _order)
    {
        auto it = hooks.find(id);
        if (it == hooks.end())
        {
            missing.push_back(id);
            continue;
        }
        Entry entry;
        entry.id = id;
        entry.marker = it->second;
        // Built after repacking, so the slot stores the hook's final place relative to the wall
        // root. `_run_returns` later compares this slot id with the weapon's to see whether it
        // still belongs here.
        entry.slot = WeaponSlot("wall_" + id, std::string(WeaponSlot::KIND_WALL),
                                relative_to(root, it->second), id, "");
        if (!_hang_copy(entry))
        {
            // A false result has two meanings. If the wall was freed by a handler, no member may
            // be touched any more; otherwise the weapon just has no usable model. It then gets no
            // entry, so `restock` and the grab search pass over it.
            if (!self)
            {
                return;
            }
            no_model.push_back(id);
            continue;
        }
        entry.grace = 0.0;
        _entries[id] = std::move(entry);
        ++made;
    }
    engine::log_info(engine::vformat("WeaponWall: %d/%d Marker belegt", made, found));
    const auto report = [](std::string_view fmt, const std::vector<std::string>& items) {
        if (!items.empty())
        {
            engine::log_info(
                engine::vformat(fmt, static_cast<int64_t>(items.size()), engine::join(items, ", ")));
        }
    };
    report("WeaponWall: fehlende Marker (%d): %s", missing);
    report("WeaponWall: unbekannte Marker (%d): %s", unknown);
    report("WeaponWall: doppelte Haken (%d): %s", duplicates);
    report("WeaponWall: Marker ohne Modell (%d): %s", no_model);
}

// Closes the gaps that filtered-out weapons would leave: weapon i of `_order` moves to place i,
// counted from the top row and from low to high X. With 6 hooks and 3 matching weapons, places 0
// to 2 are used and the hooks left over are freed. `hooks` comes back holding only weapons of
// `_order`.
void WeaponWall::_repack(std::map<std::string, Node3D*>& hooks, const std::vector<Node3D*>& all)
{
    Node3D* root = _root.get();
    struct Place
    {
        Node3D* hook;
        Transform3D xf;
    };
    // The places are copied before any hook moves. Reading them during the loop would return
    // places that earlier weapons had already changed.
    std::vector<Place> places;
    for (Node3D* hook : all)
    {
        places.push_back({hook, relative_to(root, hook)});
    }
    std::stable_sort(places.begin(), places.end(), [](const Place& a, const Place& b) {
        // Heights within ROW_TOLERANCE count as one row, so slightly uneven hooks are still
        // ordered by X. This relies on rows lying further apart than the tolerance.
        if (std::abs(a.xf.origin.y - b.xf.origin.y) > ROW_TOLERANCE)
        {
            return a.xf.origin.y > b.xf.origin.y;
        }
        return a.xf.origin.x < b.xf.origin.x;
    });
    std::unordered_set<Node3D*> kept;
    std::map<std::string, Node3D*> packed;
    for (size_t i = 0; i < _order.size(); ++i)
    {
        const std::string& id = _order[i];
        Node3D* hook = nullptr;
        if (auto it = hooks.find(id); it != hooks.end())
        {
            hook = it->second;
        }
        else if (i < places.size())
        {
            // No hook of its own: a fresh one with a label at the packed place, in its category group, so
            // that no two weapons share a hook.
            const std::string group_name = std::string(CAT_PREFIX) + trimmed_category(id);
            Node3D* group = root->find_child<Node3D>(group_name);
            if (group == nullptr)
            {
                group = root->create_child<Node3D>(group_name);
            }
            hook = group->create_child<WallMarker>(std::string(MARKER_PREFIX) + id);
            hook->add_child(hook_label());
        }
        if (hook == nullptr)
        {
            continue;
        }
        if (i < places.size())
        {
            auto* group = dynamic_cast<Node3D*>(hook->parent());
            const Transform3D group_xf = group != nullptr ? relative_to(root, group) : Transform3D{};
            // The place is relative to the root, but a hook's transform is relative to its group.
            // Multiplying by the inverse of the group's transform makes group times hook give the
            // wanted place, even when the hook's group is itself shifted.
            hook->set_transform(group_xf.affine_inverse() * places[i].xf);
        }
        kept.insert(hook);
        packed[id] = hook;
    }
    for (const Place& place : places)
    {
        // Frees hooks that no weapon of this wall uses, including unknown and duplicate ones.
        // Fresh hooks are not in `places` and so are not affected.
        if (kept.count(place.hook) == 0)
        {
            place.hook->queue_free();
        }
    }
    hooks = std::move(packed);
    if (!heading.empty())
    {
        auto* label = root->create_child<engine::Label3D>(NODE_HEADING);
        label->set_text(heading);
        label->set_font_size(HEADING_FONT);
        label->set_pixel_size(HEADING_PIXEL);
        label->set_outline_size(HEADING_OUTLINE);
        label->set_modulate(HEADING_COLOR);
        // The half turn points the text at the wall's front, and the extra -0.02 puts it slightly
        // ahead of the hooks. It sits one row step above the top row.
        label->set_transform({engine::Basis::from_axis_angle(Vector3::UP, PI),
                              {0.0, FALLBACK_TOP_Y + FALLBACK_STEP_Y, FALLBACK_MARKER_Z - 0.02}});
    }
}

// Builds a display copy from the model alone, without a WeaponNode, and returns it unattached and
// owned by the caller. `natural` is the weapon's length before the display limit, and `factor` is
// the extra shrink, 1 when none is needed. Both are set first, so they hold 1 and 0 when the
// result is null.
std::unique_ptr<Node3D> WeaponWall::make_display_copy(engine::SceneTree* tree, const WeaponDef& def,
                                                      double& factor, double& natural)
{
    factor = 1.0;
    natural = 0.0;
    if (tree == nullptr)
    {
        return nullptr;
    }
    auto& cache = tree->extension<engine::ResourceCache>();
    if (def.model_path.empty() || !cache.exists(def.model_path))
    {
        engine::log_warning(engine::vformat("WeaponWall: Modell fehlt für '%s': %s", def.id, def.model_path));
        return nullptr;
    }
    std::unique_ptr<Node3D> model = cache.instantiate_model(def.model_path);
    if (model == nullptr)
    {
        engine::log_warning(
            engine::vformat("WeaponWall: Modell von '%s' ist keine 3D-Szene: %s", def.id, def.model_path));
        return nullptr;
    }
    model->set_name(NODE_MODEL);
    // Nothing on a hook moves piece by piece: one mesh with a surface per material draws the copy.
    (void)engine::merge_static_meshes(*model);
    const engine::Basis rotation = WeaponNode::model_rotation(def.model_rotation_deg);
    // Measured with the model's rotation applied, so Z is the weapon's length whichever way the
    // model file is oriented.
    const engine::AABB extent = WeaponNode::mesh_extent(model.get(), Transform3D{rotation, {}});
    double scale = 1.0;
    // A positive `model_scale` takes precedence over `target_length_m`. Without it the scale comes
    // from the lengths: a model 2.4 units long with a target of 1.2 m gets 0.5 and a natural
    // length of 1.2 m.
    if (def.model_scale > 0.0)
    {
        scale = def.model_scale;
    }
    else if (def.target_length_m <= 0.0)
    {
        engine::log_info(
            engine::vformat("WeaponWall: Def '%s' ohne Modell-Länge — Kopie bleibt 1:1", def.id));
    }
    else if (extent.size.z <= MIN_MEASURABLE)
    {
        engine::log_info(
            engine::vformat("WeaponWall: Modell-Länge von '%s' nicht messbar — Kopie bleibt 1:1", def.id));
    }
    else
    {
        scale = def.target_length_m / extent.size.z;
    }
    natural = extent.size.z * scale;
    if (natural > DISPLAY_MAX_LENGTH)
    {
        // Shrinks an overlong weapon so that natural times factor is exactly DISPLAY_MAX_LENGTH.
        // Shorter weapons are never enlarged.
        factor = DISPLAY_MAX_LENGTH / natural;
        engine::log_info(engine::vformat("WeaponWall: %s Anzeige-Skalierung %.2f (%.2f m → %.2f m)", def.id,
                                         factor, natural, natural * factor));
    }
    const double s = scale * factor;
    model->set_transform({rotation.scaled_local({s, s, s}), {}});
    // Rotation and scale stay on the inner model. The holder keeps a plain transform, so
    // `_hang_copy` can position it in metres on the hook's axes.
    auto holder = std::make_unique<Node3D>(NODE_COPY);
    holder->set_meta(META_WEAPON_ID, def.id);
    holder->set_meta(META_DISPLAY_FACTOR, factor);
    holder->set_meta(META_NATURAL_LENGTH, natural);
    holder->add_child(std::move(model));
    return holder;
}

// Hangs a new copy and records it in `entry`. False means that hook, definition or model is
// missing, or that the wall was freed while the copy entered the tree. The caller must tell these
// apart with its own reference before it touches `entry` or the wall.
bool WeaponWall::_hang_copy(Entry& entry)
{
    Node3D* hook = entry.marker.get();
    const WeaponRegistry::DefPtr def = WeaponRegistry::get_def(entry.id);
    if (hook == nullptr || def == nullptr)
    {
        return false;
    }
    double factor = 1.0;
    double natural = 0.0;
    std::unique_ptr<Node3D> copy = make_display_copy(get_tree(), *def, factor, natural);
    if (copy == nullptr)
    {
        return false;
    }
    // The rear grip of a full-size weapon would sit on the hook.
    copy->set_position(-def->grip_offset);
    // The copy's enter handlers may free this wall (and `entry` with it) or the hook.
    const engine::ObjectRef<WeaponWall> self(this);
    const engine::ObjectRef<Node3D> hook_ref(hook);
    auto* hung = static_cast<Node3D*>(hook->add_child(std::move(copy)));
    if (!self)
    {
        return false;
    }
    entry.node = hung;
    entry.factor = factor;
    entry.natural_length = natural;
    if (engine::Label3D* label = hook_ref ? find_label(hook) : nullptr)
    {
        label->set_text(def->display_name.empty() ? def->id : def->display_name);
        if (const Node3D* root = _root.get())
        {
            face_wall_front(root, *label);
        }
    }
    return true;
}

// Refills hooks whose copy is gone. Hooks that still show one keep it along with their remaining
// grace time, while refilled ones can be grabbed at once. A weapon that cannot be hung is skipped
// unless the wall itself is gone.
void WeaponWall::restock()
{
    const engine::ObjectRef<WeaponWall> self(this);
    for (const std::string& id : _order)
    {
        auto it = _entries.find(id);
        if (it == _entries.end() || it->second.node)
        {
            continue;
        }
        if (_hang_copy(it->second))
        {
            it->second.grace = 0.0;
        }
        else if (!self)
        {
            return;
        }
    }
}

// Counts weapons with an entry, whether or not their copy is on the hook at the moment. Taking a
// weapon does not lower the number.
int WeaponWall::entry_count() const
{
    int n = 0;
    for (const std::string& id : _order)
    {
        n += _entries.count(id) > 0 ? 1 : 0;
    }
    return n;
}

WeaponWall::Entry* WeaponWall::entry_for(std::string_view id)
{
    auto it = _entries.find(std::string(id));
    return it != _entries.end() ? &it->second : nullptr;
}

Node3D* WeaponWall::marker_for(std::string_view id) const
{
    auto it = _entries.find(std::string(id));
    return it != _entries.end() ? it->second.marker.get() : nullptr;
}

void WeaponWall::_process(double delta)
{
    // Counts down before anything else. A grace time set by a return in this same frame is still
    // whole when `_poll_grips` runs, so the hand that just gave a weapon back does not take it
    // again.
    for (auto& [id, entry] : _entries)
    {
        entry.grace = std::max(0.0, entry.grace - delta);
    }
    // The returns and falls move weapons: their handlers may free this wall.
    const engine::ObjectRef<WeaponWall> self(this);
    _run_returns();
    if (!self)
    {
        return;
    }
    _run_falls();
    if (!self)
    {
        return;
    }
    // Only the grabbing depends on the context. Returns and falls queued before a change of
    // context are still worked off.
    if (context() == CONTEXT_HUB)
    {
        _poll_grips();
    }
}

// Returns the controllers directly below the XR origin, preferring the hub's own origin. Without
// one the result is empty and no grips are polled.
std::vector<Node3D*> WeaponWall::_hands() const
{
    Node* origin = nullptr;
    if (const Node3D* hub = _hub.get())
    {
        origin = dynamic_cast<engine::XROrigin3D*>(hub->find_child(NODE_XR_ORIGIN));
    }
    if (engine::SceneTree* tree = get_tree(); origin == nullptr && tree != nullptr)
    {
        // Before setup, or when the hub has no XR origin of its own: the first XR origin of the tree.
        std::vector<Node*> stack{tree->root()};
        while (!stack.empty() && origin == nullptr)
        {
            Node* n = stack.back();
            stack.pop_back();
            if (dynamic_cast<engine::XROrigin3D*>(n) != nullptr)
            {
                origin = n;
                break;
            }
            // Children are pushed in reverse so that the first child is popped first. The search
            // then meets origins in normal tree order.
            for (auto it = n->children().rbegin(); it != n->children().rend(); ++it)
            {
                stack.push_back(it->get());
            }
        }
    }
    std::vector<Node3D*> hands;
    if (origin != nullptr)
    {
        for (const auto& child : origin->children())
        {
            if (auto* controller = dynamic_cast<engine::XRController3D*>(child.get()))
            {
                hands.push_back(controller);
            }
        }
    }
    return hands;
}

bool WeaponWall::_grip_down(Node3D* hand) const
{
    // When set, `grab_input` replaces the controller reading completely, so hands that are not XR
    // controllers can grab too.
    if (grab_input)
    {
        return grab_input(hand, GRIP_CLICK);
    }
    auto* controller = dynamic_cast<engine::XRController3D*>(hand);
    return controller != nullptr && controller->is_button_pressed(GRIP_CLICK);
}

bool WeaponWall::_hand_busy(const Node3D* hand) const
{
    for (const auto& child : hand->children())
    {
        // A weapon already queued for deletion does not count, so this check leaves the hand free
        // in the frame in which its weapon is given up.
        if (dynamic_cast<const WeaponNode*>(child.get()) != nullptr && !child->is_queued_for_deletion())
        {
            return true;
        }
    }
    // The one rule every draw and pick-up asks.
    return HandOccupancy::busy(hand);
}

// Finds the closest hook within `grab_radius` that still shows a copy; `dist` stays infinite when
// there is none. Entries in their grace time are included on purpose of the callers' check: with
// hooks at 0.10 m and 0.12 m, a grace time on the nearer one blocks the grab and does not divert
// it to the other weapon.
WeaponWall::Entry* WeaponWall::_nearest(const Vector3& at, double& dist)
{
    Entry* best = nullptr;
    dist = std::numeric_limits<double>::infinity();
    for (const std::string& id : _order)
    {
        auto it = _entries.find(id);
        if (it == _entries.end() || !it->second.node)
        {
            continue;
        }
        const Node3D* hook = it->second.marker.get();
        if (hook == nullptr)
        {
            continue;
        }
        const double d = (hook->global_position() - at).length();
        if (d <= grab_radius && d < dist)
        {
            dist = d;
            best = &it->second;
        }
    }
    return best;
}

void WeaponWall::_poll_grips()
{
    for (Node3D* hand : _hands())
    {
        const bool down = _grip_down(hand);
        // A hand seen for the first time starts as not pressed. The state is stored before the
        // busy check, so a grip held while the hand was full does not trigger a grab once it
        // becomes empty; it has to be released and pressed again.
        bool& prev = _grip_prev[hand->object_id()];
        const bool rising = down && !prev;
        prev = down;
        if (!rising || _hand_busy(hand))
        {
            continue;
        }
        double dist = 0.0;
        Entry* entry = _nearest(hand->global_position(), dist);
        if (entry == nullptr || entry->grace > 0.0)
        {
            continue;
        }
        const std::string key = "wall_" + entry->id;
        // The wall only proposes here. The decision is deferred so that other grab sources can
        // enter their distance for the same hand first, and the hand is kept as a reference
        // because it may be gone by then.
        GrabArbiter::propose(hand, key, dist);
        const engine::ObjectRef<Node3D> hand_ref(hand);
        get_tree()->call_deferred(this, [this, hand_ref, key]() { _decide(hand_ref, key); });
    }
}

void WeaponWall::_decide(const engine::ObjectRef<Node3D>& hand_ref, const std::string& key)
{
    // Checks again what may have changed since the proposal. `try_grab` then searches for the
    // nearest hook afresh and does not rely on the entry found while polling.
    Node3D* hand = hand_ref.get();
    if (hand == nullptr || context() != CONTEXT_HUB || !GrabArbiter::winner(hand, key))
    {
        return;
    }
    (void)try_grab(hand);
}

// Without a hub, or with one that hosts no wrist menu, the menu counts as closed.
bool WeaponWall::_menu_open() const
{
    const auto* host = dynamic_cast<const WristMenuHost*>(_hub.get());
    const WristMenuControl* menu = host != nullptr ? host->wrist_menu() : nullptr;
    return menu != nullptr && menu->is_open();
}

// Swaps the nearest display copy for a real weapon in the hand. Null means that nothing was taken
// or that the weapon did not survive its own handlers. Direct callers skip the arbiter but get the
// same context, busy-hand and grace checks.
WeaponNode* WeaponWall::try_grab(Node3D* hand)
{
    if (hand == nullptr || context() != CONTEXT_HUB || _hand_busy(hand))
    {
        return nullptr;
    }
    double dist = 0.0;
    Entry* entry = _nearest(hand->global_position(), dist);
    if (entry == nullptr || entry->grace > 0.0)
    {
        return nullptr;
    }
    if (Node3D* copy = entry->node.get())
    {
        copy->queue_free();
    }
    // Cleared at once because `queue_free` removes the copy later. Until then `_nearest` could
    // still offer this hook.
    entry->node.reset();
    std::unique_ptr<WeaponNode> made = WeaponNode::create(entry->id);
    if (made == nullptr)
    {
        engine::log_warning(
            engine::vformat("WeaponWall: WeaponNode '%s' nicht baubar — Marker bleibt leer", entry->id));
        return nullptr;
    }
    // Marks the weapon as one from a wall. `_on_dropped` reads this to decide whether a weapon
    // released away from the hooks is put on the ground.
    made->set_meta(META_WALL_OWNED, true);
    const engine::ObjectRef<WeaponWall> self(this);
    // Holds a reference to the wall instead of `this`, because the weapon may outlive it. Once the
    // wall is gone the gate returns false.
    made->fire_gate = [self]() {
        const WeaponWall* wall = self.get();
        return wall != nullptr && wall->_menu_open();
    };
    // The weapon's enter, the attach and `weapon_taken` call out: their handlers may free the weapon, the
    // hand, this wall or the hub. What is left of the take stops at the first of them that went.
    const std::string id = entry->id;
    const engine::ObjectRef<Node3D> hand_ref(hand);
    auto* weapon = static_cast<WeaponNode*>(hand->add_child(std::move(made)));
    const engine::ObjectRef<WeaponNode> ref(weapon);
    if (!ref || !self)
    {
        return ref.get();
    }
    weapon->fire_requested.connect(
        this, [this, ref](const Vector3& origin, const Vector3& dir) { _on_fire(ref, origin, dir); });
    weapon->attach(hand);
    if (!ref || !self || !hand_ref)
    {
        return ref.get();
    }
    // Looked up again by id, since the handlers called in between may have changed the entries and
    // the earlier pointer is not relied on.
    if (Entry* taken = entry_for(id))
    {
        taken->grace = TAKE_GRACE;
    }
    weapon_taken.emit(weapon, hand);
    WeaponNode* w = ref.get();
    if (const Node3D* h = hand_ref.get(); w != nullptr && h != nullptr)
    {
        engine::log_info(
            engine::vformat("WALL: '%s' von der Wand genommen (%s)", w->display_name(), h->name()));
    }
    return w;
}

void WeaponWall::_on_fire(const engine::ObjectRef<WeaponNode>& ref, const Vector3& origin, const Vector3& dir)
{
    WeaponNode* weapon = ref.get();
    engine::SceneTree* tree = get_tree();
    if (weapon == nullptr || tree == nullptr)
    {
        return;
    }
    // Outside the hub a shot is only sent as a request with the given origin and direction. The
    // sound and the range below belong to the hub, where the shot follows the weapon's current
    // muzzle transform.
    if (context() != CONTEXT_HUB)
    {
        if (auto* net = dynamic_cast<CombatNet*>(tree->root()->find_child(NODE_COMBAT_NET)))
        {
            net->send_fire_request(origin, dir, weapon->fire_profile_name());
        }
        return;
    }
    const WeaponDef* def = weapon->weapon_def();
    engine::AudioStreamPlayer3D* sfx = _sfx.get();
    if (def != nullptr && sfx != nullptr && !def->sound_path.empty() && game_package_has(def->sound_path))
    {
        if (const std::optional<std::string> file = game_package_file(def->sound_path))
        {
            if (auto stream = engine::load_audio_file(*file).stream)
            {
                sfx->set_stream(stream);
                sfx->play();
            }
        }
    }
    if (Node3D* hub = _hub.get())
    {
        if (auto* range = dynamic_cast<RangeShots*>(hub->get_node(NODE_RANGE)))
        {
            // Resolved again through the reference, as the weapon may have gone since the start of
            // the shot.
            if (WeaponNode* w = ref.get())
            {
                range->fire(w->muzzle_transform());
            }
        }
    }
}

void WeaponWall::_on_node_added(Node* node)
{
    auto* weapon = dynamic_cast<WeaponNode*>(node);
    // Watches weapons from any source, not just those taken here, so a weapon that came from
    // elsewhere can also be hung up. A weapon enters the tree again when it is moved; the set of
    // ids keeps `dropped` from being connected twice.
    if (weapon == nullptr || !_watched.insert(weapon->object_id()).second)
    {
        return;
    }
    const engine::ObjectRef<WeaponNode> ref(weapon);
    weapon->dropped.connect(this, [this, ref]() { _on_dropped(ref); });
}

// Sorts a released weapon into one of two queues. Near any hook it goes back to its own, even if
// that hook is further away; otherwise a weapon from the wall is queued to fall. Weapons that
// match neither case are left alone, as are releases outside the hub.
void WeaponWall::_on_dropped(const engine::ObjectRef<WeaponNode>& ref)
{
    WeaponNode* weapon = ref.get();
    engine::SceneTree* tree = get_tree();
    if (weapon == nullptr || tree == nullptr || weapon->slot_state != WeaponNode::SlotState::IN_HAND ||
        context() != CONTEXT_HUB)
    {
        return;
    }
    const auto* grip = weapon->find_child<Node3D>(WeaponNode::MARKER_GRIP_REAR);
    // Measured from the rear grip, where the hand held the weapon. The node's origin is the
    // substitute when there is no such marker.
    const Vector3 at = grip != nullptr ? grip->global_position() : weapon->global_position();
    bool near = false;
    for (const auto& [id, entry] : _entries)
    {
        const Node3D* hook = entry.marker.get();
        if (hook != nullptr && (hook->global_position() - at).length() <= grab_radius)
        {
            near = true;
            break;
        }
    }
    const std::string home_id = weapon->profile_name();
    auto home = _entries.find(home_id);
    if (near && home != _entries.end())
    {
        // ON_WALL at once, so no other release path drops it. Its `state_changed` handlers may free this
        // wall (a freed weapon is skipped when its return comes).
        const engine::ObjectRef<WeaponWall> self(this);
        weapon->enter_slot(&home->second.slot);
        if (!self)
        {
            return;
        }
        // The frame number delays the move: a release in frame 100 is handled in frame 101 at the
        // earliest, after the weapon's own release has finished.
        _returns.push_back({ref, home_id, tree->frame_count()});
    }
    else if (weapon->has_meta(META_WALL_OWNED))
    {
        _falls.push_back({ref, "", tree->frame_count()});
    }
}

// Puts released weapons back: the real weapon moves to its hook, enters the slot, and is then
// replaced by a fresh display copy and freed.
void WeaponWall::_run_returns()
{
    const uint64_t now = get_tree()->frame_count();
    std::vector<Pending> later;
    std::vector<Pending> due;
    for (Pending& p : _returns)
    {
        (p.frame < now ? due : later).push_back(std::move(p));
    }
    // The queue is split before any weapon moves. A handler that queues another return then adds
    // to `_returns` without disturbing the loop over `due`.
    _returns = std::move(later);
    // The move onto the hook, the slot state and the new copy call out: their handlers may free the
    // weapon, the hook, this wall or the hub.
    const engine::ObjectRef<WeaponWall> self(this);
    for (Pending& p : due)
    {
        if (!self)
        {
            return;
        }
        WeaponNode* weapon = p.weapon.get();
        auto it = _entries.find(p.id);
        // A weapon that was picked up again or put into another slot since its release no longer
        // matches this slot, and its return is dropped.
        if (weapon == nullptr || weapon->is_queued_for_deletion() || it == _entries.end() ||
            weapon->slot_state != WeaponNode::SlotState::ON_WALL ||
            weapon->current_slot_id != it->second.slot.id)
        {
            continue;
        }
        Entry& entry = it->second;
        Node3D* hook = entry.marker.get();
        if (hook == nullptr)
        {
            continue;
        }
        // The hook may have been refilled by `restock` in the meantime; that copy goes first so
        // that two do not overlap.
        if (Node3D* copy = entry.node.get())
        {
            copy->queue_free();
        }
        entry.node.reset();
        // Both names are copied now because the weapon or the hook may be gone by the time the log
        // line is written.
        const std::string name = weapon->display_name();
        const std::string hook_name = hook->name();
        weapon->reparent(hook);
        if (!self)
        {
            return;
        }
        if (WeaponNode* back = p.weapon.get())
        {
            const auto* grip = back->find_child<Node3D>(WeaponNode::MARKER_GRIP_REAR);
            back->set_transform(
                WeaponNode::one_hand_local(grip != nullptr ? grip->transform() : Transform3D{}));
            back->enter_slot(&entry.slot);
            if (!self)
            {
                return;
            }
        }
        // The hook shows its copy again, also when a handler freed the weapon on its way back.
        _hang_copy(entry);
        if (!self)
        {
            return;
        }
        engine::log_info(engine::vformat("WALL: '%s' zurück an die Wand (Marker %s, Anzeige %.2f m)", name,
                                         hook_name, entry.natural_length));
        if (WeaponNode* back = p.weapon.get())
        {
            back->queue_free();
        }
        // Blocks the hook for a moment, so a grip near it does not pull the weapon straight off
        // again.
        entry.grace = TAKE_GRACE;
    }
}

// Moves weapons dropped away from the hooks out of the hand and marks them as lying on the ground.
// It waits a frame and splits its queue just as `_run_returns` does.
void WeaponWall::_run_falls()
{
    const uint64_t now = get_tree()->frame_count();
    std::vector<Pending> later;
    std::vector<Pending> due;
    for (Pending& p : _falls)
    {
        (p.frame < now ? due : later).push_back(std::move(p));
    }
    _falls = std::move(later);
    // The move and the ground state call out: their handlers may free the weapon, this wall or the hub.
    const engine::ObjectRef<WeaponWall> self(this);
    for (Pending& p : due)
    {
        if (!self)
        {
            return;
        }
        WeaponNode* weapon = p.weapon.get();
        // Only a weapon still marked as in the hand is handled. Any other state means that
        // something else has taken charge of it since the release.
        if (weapon == nullptr || weapon->is_queued_for_deletion() ||
            weapon->slot_state != WeaponNode::SlotState::IN_HAND)
        {
            continue;
        }
        // The weapon goes below the hub, or below the current scene if the hub is gone. With
        // neither it stays where it is and its fall is dropped.
        Node* parent = _hub.get();
        if (parent == nullptr)
        {
            parent = get_tree()->current_scene();
        }
        if (parent == nullptr)
        {
            continue;
        }
        const std::string name = weapon->display_name();
        weapon->reparent(parent);
        if (WeaponNode* fallen = p.weapon.get())
        {
            fallen->mark_on_ground();
        }
        if (p.weapon)
        {
            engine::log_info(
                engine::vformat("WALL: '%s' fallen gelassen — kein Wand-Marker in Reichweite", name));
        }
    }
}

}  // namespace game
