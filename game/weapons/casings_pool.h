// CasingsPool: the twelve spent casings of a scene tree, thrown from the weapons' ejection ports, falling,
// bouncing on the ground, lying still for a moment and vanishing.
#pragma once

#include "engine/core/object.h"
#include "engine/core/rng.h"
#include "engine/math/transform3d.h"
#include "engine/math/vector3.h"
#include "engine/scene/geometry_instance_3d.h"
#include "engine/scene/node_3d.h"
#include "game/weapons/cartridge_library.h"

#include <string_view>
#include <vector>

namespace engine {
class SceneTree;
}  // namespace engine

namespace game {

/// One pool per tree, "CasingsPool" directly under the root, found by the group "casings_pool". Its twelve
/// casing nodes ("Casing0" … "Casing11", placed in world coordinates, hidden while free, no shadow) are made
/// once and reused: nothing is made or freed per throw; when all twelve are busy the oldest active casing is
/// taken over. Casings move in the physics step (which runs only while one is active); a falling casing
/// casts one short ray per step on the ground layer only. Main thread only.
class CasingsPool : public engine::Node3D
{
public:
    static constexpr int MAX_CASINGS = 12;
    static constexpr double MAX_LIFE = 4.0;
    static constexpr double SETTLE_TIME = 2.0;
    static constexpr double BOUNCE_DAMP = 0.35;
    static constexpr int BOUNCE_MAX = 2;
    static constexpr double SETTLE_SPEED = 0.35;
    static constexpr double CASING_GROUND_CLEAR = 0.004;
    static constexpr uint32_t GROUND_LAYER = 1;
    static constexpr double GRAVITY = 9.81;
    static constexpr engine::Vector3 EJECT_VELOCITY_LOCAL{1.5, 2.1, -0.7};
    static constexpr double EJECT_JITTER = 0.45;
    static constexpr double SPIN_MIN = 10.0;
    static constexpr double SPIN_MAX = 26.0;
    /// Length of the ground ray above the position and below the next position.
    static constexpr double RAY_MARGIN = 0.05;
    static constexpr std::string_view POOL_GROUP = "casings_pool";
    static constexpr std::string_view NODE_NAME = "CasingsPool";

    explicit CasingsPool(std::string_view name = NODE_NAME);

    /// The tree's pool: the first member of the group, else a new pool added directly under the root; null
    /// without a tree or root.
    static CasingsPool* pool_for(engine::SceneTree* tree);
    /// `eject` through the tree's pool; nothing without one.
    static void eject_from(engine::SceneTree* tree, const engine::Transform3D& weapon_xf,
                           const engine::Vector3& port_local, CartridgeLibrary::Kind kind);
    /// The tree's pool with its twelve nodes made.
    static CasingsPool* warm(engine::SceneTree* tree);

    /// Throws one casing of `kind` from `port_local` (weapon space) of a weapon at `weapon_xf`, lying along
    /// the barrel, with the ejection velocity plus jitter and a random spin.
    void eject(const engine::Transform3D& weapon_xf, const engine::Vector3& port_local,
               CartridgeLibrary::Kind kind);
    /// Casings in flight or lying.
    [[nodiscard]] int active_count() const { return static_cast<int>(_active.size()); }
    [[nodiscard]] int free_count() const { return static_cast<int>(_free.size()); }
    /// Makes the casing nodes up to twelve (free and active together).
    void ensure_nodes();

protected:
    void _enter_tree() override;
    void _physics_process(double delta) override;

private:
    struct Casing
    {
        engine::ObjectRef<engine::MeshInstance3D> node;
        engine::Vector3 velocity;
        engine::Vector3 spin;
        double life = 0.0;
        double settle = 0.0;
        int bounces = 0;
        bool settled = false;
    };

    void _release(size_t index);

    std::vector<engine::ObjectRef<engine::MeshInstance3D>> _free;
    std::vector<Casing> _active;
    int _made = 0;
    engine::RandomNumberGenerator _rng;
};

}  // namespace game
