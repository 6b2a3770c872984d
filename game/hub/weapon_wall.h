// WeaponWall: a wall in the hub showing the registry's weapons, one display copy per hook, from which the
// player takes real weapons and to which released ones go back.
#pragma once

#include "engine/core/object.h"
#include "engine/core/signal.h"
#include "engine/math/color.h"
#include "engine/math/transform3d.h"
#include "engine/math/vector3.h"
#include "engine/scene/node_3d.h"
#include "game/catalog/weapon_slot.h"
#include "game/holsters/hub_services.h"
#include "game/hub/loadout_menu.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace engine {
class AudioStreamPlayer3D;
class SceneRegistry;
}  // namespace engine

namespace game {

struct WeaponDef;
class WeaponNode;

/// A hook of a wall scene: a bare position marker named "Marker_<weapon id>" inside a category group
/// "Cat_<category>". A plain `Node3D` counts as a marker too.
class WallMarker : public engine::Node3D
{
public:
    explicit WallMarker(std::string_view name = "Marker")
        : engine::Node3D(name)
    {
    }
};

/// The weapon wall. Its layout comes from a wall scene (`scene_path`, or a ready-made `source_scene`): every
/// direct child "Cat_<category>" of the scene's root is a category group, every marker in a group a hook
/// "Marker_<id>", and the first 3D text found at or below a hook shows the weapon's name. Without a usable
/// scene it builds the fallback wall "WeaponWallFallback" (one hook per weapon in rows of 11). A filtered
/// wall repacks its hooks into reading order from the top left, so its weapons hang without gaps; an id
/// whose hook the scene lacks gets a fresh hook with a label at its packed place.
///
/// Each hook holds a light display copy "WallWeapon" (the model only, its static pieces merged into one
/// mesh with a surface per material, shrunk to at most `DISPLAY_MAX_LENGTH`). A rising grip edge of a hand
/// within `grab_radius` of a filled hook claims the hand at `GrabArbiter` ("wall_<id>") and decides at the
/// end of the frame; the take builds a real weapon with `WeaponNode::create` into the hand (meta
/// `wall_owned`). A hand that already holds a weapon (a weapon child, or `HandOccupancy::busy`) takes
/// nothing. Every weapon node entering the tree gets its `dropped` signal connected (once); one released in
/// the hub near a hook of this wall goes to its own hook on this wall (ON_WALL at once, hung back and
/// released at the wall's next frame); a wall weapon released elsewhere falls to the ground at the wall's
/// next frame. A wall weapon fires to the range in the hub and, in a match, only to `CombatNet`. The context
/// is the hub's metadata `weapon_context` ("hub" when absent).
///
/// Set-up: construct, set `filter` (and `heading`, `scene_path` or `source_scene` when wanted), add it to the
/// hub scene, then call `setup(hub)`. It builds and populates itself once, when ready; in a test run of a map
/// it builds nothing and stays inert. `LoadoutStow::clear` calls `restock` through `WeaponRestock`. Queued
/// returns and falls are weak handles. Main thread only.
class WeaponWall : public engine::Node3D, public WeaponRestock
{
public:
    enum class Filter
    {
        ALL = 0,
        RELOADABLE = 1,
        NOT_RELOADABLE = 2,
    };

    /// One hook with its display copy.
    struct Entry
    {
        std::string id;
        engine::ObjectRef<engine::Node3D> marker;
        WeaponSlot slot;
        engine::ObjectRef<engine::Node3D> node;  ///< the display copy, empty while the weapon is away
        double factor = 1.0;
        double natural_length = 0.0;
        double grace = 0.0;
    };

    static constexpr std::string_view WALL_SCENE_PATH = "scenes/hub/weapon_wall";
    static constexpr std::string_view MARKER_PREFIX = "Marker_";
    static constexpr std::string_view CAT_PREFIX = "Cat_";
    static constexpr double DISPLAY_MAX_LENGTH = 0.85;
    static constexpr double TAKE_GRACE = 0.25;
    static constexpr std::string_view CONTEXT_META = "weapon_context";
    static constexpr std::string_view CONTEXT_HUB = "hub";
    static constexpr std::string_view META_WALL_OWNED = "wall_owned";
    static constexpr std::string_view META_WEAPON_ID = "weapon_id";
    static constexpr std::string_view META_DISPLAY_FACTOR = "display_factor";
    static constexpr std::string_view META_NATURAL_LENGTH = "natural_length";
    static constexpr std::string_view GRIP_CLICK = "grip_click";
    static constexpr std::string_view NODE_FALLBACK = "WeaponWallFallback";
    static constexpr std::string_view NODE_SHOT_SFX = "WallShotSfx";
    static constexpr std::string_view NODE_COPY = "WallWeapon";
    static constexpr std::string_view NODE_MODEL = "Model";
    static constexpr std::string_view NODE_LABEL = "Label";
    static constexpr std::string_view NODE_HEADING = "Heading";
    static constexpr std::string_view NODE_RANGE = "Range/Ballistics";
    static constexpr std::string_view NODE_COMBAT_NET = "CombatNet";
    static constexpr engine::Vector3 FALLBACK_SIZE{11.2, 3.3, 0.25};
    static constexpr engine::Vector3 FALLBACK_POS{0.0, 1.65, 3.2};
    static constexpr int FALLBACK_COLS = 11;
    static constexpr double FALLBACK_STEP_X = 1.0;
    static constexpr double FALLBACK_STEP_Y = 0.62;
    static constexpr double FALLBACK_TOP_Y = 1.3;
    static constexpr double FALLBACK_MARKER_Z = -0.15;
    static constexpr engine::Color FALLBACK_COLOR{0.22, 0.24, 0.27, 1.0};
    /// The loadout page's category order, then the category of an empty one; others come last.
    static constexpr const auto& CATEGORY_ORDER = LoadoutMenu::CATEGORY_ORDER;
    static constexpr std::string_view OTHER_CATEGORY = LoadoutMenu::OTHER_CATEGORY;
    /// Two hooks whose heights differ by at most this count as one row.
    static constexpr double ROW_TOLERANCE = 0.05;
    /// The widest a hook's name label gets (metres): longer names wrap, so neighbours 1 m apart never
    /// overlap.
    static constexpr double LABEL_MAX_WIDTH = 0.9;

    explicit WeaponWall(std::string_view name = "WeaponWall", Filter filter = Filter::ALL);
    ~WeaponWall() override;

    /// Registers the wall scene `scenes/hub/weapon_wall`: a hook per registry weapon in its category group,
    /// in wall order, rows of 11.
    static void register_scene(engine::SceneRegistry& registry);

    // --- Settings (before the wall enters the tree) ---
    std::string scene_path = std::string(WALL_SCENE_PATH);
    /// A ready-made wall root used in place of `scene_path`.
    std::unique_ptr<engine::Node3D> source_scene;
    Filter filter = Filter::ALL;
    std::string heading;
    double grab_radius = 0.3;
    /// Replaces the controllers' own grip state when set.
    std::function<bool(engine::Node* hand, std::string_view button)> grab_input;

    /// Emitted after every take, with the new weapon and the hand.
    engine::Signal<WeaponNode*, engine::Node3D*> weapon_taken;

    /// Remembers the hub: its `weapon_context`, its `wrist_menu` (a shot is refused while it is open), its XR
    /// origin's hands, its `Range/Ballistics`, and itself as the parent of weapons that fall.
    void setup(engine::Node3D* hub);
    /// The take itself (no grip edge, no arbiter): the new weapon in the hand, or null.
    WeaponNode* try_grab(engine::Node3D* hand);
    /// A fresh display copy on every hook whose copy is gone.
    void restock() override;

    [[nodiscard]] int entry_count() const;
    /// The entry of an id, or null.
    [[nodiscard]] Entry* entry_for(std::string_view id);
    [[nodiscard]] engine::Node3D* marker_for(std::string_view id) const;
    /// The wall order: the ids shown, in order.
    [[nodiscard]] const std::vector<std::string>& order() const { return _order; }
    /// The wall root (scene instance, source scene or fallback), or null.
    [[nodiscard]] engine::Node3D* wall_root() const { return _root.get(); }
    /// "hub" or "match".
    [[nodiscard]] std::string context() const;

    /// The wall order of a filter over the registry (pure apart from the registry).
    [[nodiscard]] static std::vector<std::string> wall_order(Filter filter);
    /// The position of a category in CATEGORY_ORDER, 10 for one it lacks.
    [[nodiscard]] static int category_index(std::string_view category);
    /// A display copy of a definition, or null with its warning; `natural` gets the length before the shrink.
    [[nodiscard]] static std::unique_ptr<engine::Node3D>
    make_display_copy(engine::SceneTree* tree, const WeaponDef& def, double& factor, double& natural);

protected:
    void _ready() override;
    void _exit_tree() override;
    void _process(double delta) override;

private:
    struct Pending
    {
        engine::ObjectRef<WeaponNode> weapon;
        std::string id;
        uint64_t frame = 0;
    };

    void _build_root();
    std::unique_ptr<engine::Node3D> _fallback_wall() const;
    void _populate();
    void _repack(std::map<std::string, engine::Node3D*>& hooks, const std::vector<engine::Node3D*>& all);
    /// False without a hook, definition or model, or when the copy's enter handlers freed this wall.
    bool _hang_copy(Entry& entry);
    void _on_node_added(engine::Node* node);
    void _on_dropped(const engine::ObjectRef<WeaponNode>& weapon);
    void _on_fire(const engine::ObjectRef<WeaponNode>& weapon, const engine::Vector3& origin,
                  const engine::Vector3& dir);
    void _run_returns();
    void _run_falls();
    void _poll_grips();
    void _decide(const engine::ObjectRef<engine::Node3D>& hand, const std::string& key);
    [[nodiscard]] Entry* _nearest(const engine::Vector3& at, double& dist);
    [[nodiscard]] std::vector<engine::Node3D*> _hands() const;
    [[nodiscard]] bool _hand_busy(const engine::Node3D* hand) const;
    [[nodiscard]] bool _grip_down(engine::Node3D* hand) const;
    [[nodiscard]] bool _menu_open() const;

    engine::ObjectRef<engine::Node3D> _hub;
    engine::ObjectRef<engine::Node3D> _root;
    engine::ObjectRef<engine::AudioStreamPlayer3D> _sfx;
    std::vector<std::string> _order;
    std::unordered_map<std::string, Entry> _entries;
    std::unordered_map<engine::ObjectId, bool> _grip_prev;
    std::unordered_set<engine::ObjectId> _watched;
    std::vector<Pending> _returns;
    std::vector<Pending> _falls;
    bool _populated = false;
    bool _inert = false;
};

}  // namespace game
