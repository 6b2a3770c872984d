// GrenadeWorld: the client's mirror of the server's grenades, and the own grenade stock.
#pragma once

#include "engine/core/node.h"
#include "engine/core/object.h"
#include "engine/core/rng.h"
#include "engine/core/signal.h"
#include "engine/core/variant.h"
#include "engine/core/warning_limiter.h"
#include "engine/math/vector3.h"
#include "engine/scene/node_3d.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {
class SceneTree;
}

namespace game {

class FlashEffect;
class GrenadeFX;
class SmokeCloud;

/// The own stock: item id ("he1" … "smoke2", "mine1") to count. A missing id counts 0.
using GrenadeStock = std::map<std::string, int, std::less<>>;

/// One instance directly under the root ("GrenadeWorld", made by the match bridge), found through `GROUP`.
/// It binds to the seven grenade signals of `/root/CombatNet`, trying again every frame until bound, and
/// only shows what the server reports:
/// - the stock, less what the own hands used since (`consume_local`); announced by `stock_changed`;
/// - a ghost for an own throw, flying under gravity for at most `GHOST_MAX_S` until the server's spawn
///   adopts its node where it is;
/// - server bodies that glide toward the last server position extrapolated by at most `EXTRAPOLATE_MAX_S`;
/// - bounce sounds, and at a detonation the blast, the flash or the smoke cloud through `GrenadeFX`, with
///   controller vibration near a blast; the blinding through its child `FlashEffect`.
///
/// What a server may spawn is bounded: at most `MAX_BODIES` bodies and `MAX_CLOUDS` clouds, the oldest
/// freed with a warning, and `MAX_STOCK_IDS` ids in the stock. Counts in the stock are read as wire numbers
/// (a non-number is 0, with a warning).
/// When the match connection ends (`match_exited` of the match entry) its bodies, ghosts and clouds go;
/// the stock stays. Main thread only.
class GrenadeWorld : public engine::Node
{
public:
    static constexpr std::string_view NODE_NAME = "GrenadeWorld";
    static constexpr std::string_view GROUP = "grenade_world";
    static constexpr double GRAVITY = 9.81;
    static constexpr double SMOOTH_RATE = 22.0;
    static constexpr double EXTRAPOLATE_MAX_S = 0.12;
    static constexpr double GHOST_MAX_S = 0.6;
    static constexpr double MIN_SYNC_DT_S = 0.02;
    static constexpr double HAPTIC_RADIUS_M = 14.0;
    static constexpr std::string_view BOUNCE_SOUNDS[2] = {"metal_impact_v1", "metal_impact_v2"};
    static constexpr size_t MAX_BODIES = 256;
    static constexpr size_t MAX_CLOUDS = 32;
    /// More item ids than the catalog has (seven grenades and the mine): a stock keeps its first
    /// MAX_STOCK_IDS ids in the message's order (the rest is not read), with one warning per interval.
    static constexpr size_t MAX_STOCK_IDS = 32;

    GrenadeWorld();
    ~GrenadeWorld() override;

    /// The first member of `GROUP` in `tree`, or null (also for no tree).
    [[nodiscard]] static GrenadeWorld* find(engine::SceneTree* tree);

    /// After every server stock and every local consumption, with the node's own stock.
    engine::Signal<const GrenadeStock&> stock_changed;

    /// Returns the own peer id; when unset, the default multiplayer's unique id (−1 without a peer).
    std::function<int64_t()> my_peer_id;

    [[nodiscard]] const GrenadeStock& stock() const { return _stock; }
    [[nodiscard]] int count_of(std::string_view grenade_id) const;
    /// One item used before the server says so: the count less one, the id removed at 0; then announced.
    void consume_local(std::string_view grenade_id);
    /// A local body for an own armed throw, flying at once.
    void spawn_ghost(std::string_view grenade_id, const engine::Vector3& pos, const engine::Vector3& vel);
    /// A cloud under the root, registered under params "sid" when that is 0 or more.
    SmokeCloud* spawn_cloud(const engine::Vector3& pos, const engine::Dictionary& params,
                            double elapsed = 0.0);
    /// Registered clouds that still exist.
    [[nodiscard]] int cloud_count();
    [[nodiscard]] int active_count() const { return static_cast<int>(_bodies.size()); }
    [[nodiscard]] int ghost_count() const { return static_cast<int>(_ghosts.size()); }
    [[nodiscard]] engine::Node3D* body_node(int64_t gid) const;
    /// The estimated velocity of a body; zero without one.
    [[nodiscard]] engine::Vector3 body_velocity(int64_t gid) const;
    [[nodiscard]] FlashEffect* flash_effect() const;
    [[nodiscard]] bool is_bound() const { return _bound; }
    [[nodiscard]] bool follows_match_exit() const { return static_cast<bool>(_exit_source); }
    /// Every cloud this node spawned that still exists (registered or not).
    [[nodiscard]] int spawned_cloud_count();

    // --- handlers of the server messages ---
    void _on_stock(const engine::Dictionary& stock);
    void _on_spawned(int64_t gid, int64_t thrower_id, const std::string& grenade_id,
                     const engine::Vector3& pos, const engine::Vector3& vel, double fuse_left);
    void _on_sync(const engine::PackedInt32Array& gids, const engine::PackedVector3Array& positions);
    void _on_bounce(int64_t gid, const engine::Vector3& pos, double speed);
    void _on_detonated(int64_t gid, const std::string& kind, const std::string& grenade_id,
                       const engine::Vector3& pos, const engine::Dictionary& params);
    void _on_flash(double white_s, double fade_s, double ear_s);
    /// Pulses every XR controller under the root; with a source, weaker with distance and none beyond
    /// `HAPTIC_RADIUS_M`. Without a current camera nothing.
    void vibrate(double strength, double duration_s, const std::optional<engine::Vector3>& source);
    /// Frees bodies, ghosts and every cloud this node spawned; the stock stays.
    void clear_world();

protected:
    void _enter_tree() override;
    void _process(double delta) override;

private:
    struct Body
    {
        engine::ObjectRef<engine::Node3D> node;
        engine::Vector3 target;
        engine::Vector3 vel;
        double since = 0.0;
        uint64_t last_sync = 0;
        engine::Vector3 spin_axis{0.0, 1.0, 0.0};
        uint64_t seq = 0;
    };
    struct Ghost
    {
        engine::ObjectRef<engine::Node3D> node;
        engine::Vector3 vel;
        double t = 0.0;
        std::string id;
    };

    void _try_bind();
    [[nodiscard]] int64_t _own_peer_id() const;
    [[nodiscard]] uint64_t _now_ms() const;
    engine::Node3D* _make_body(std::string_view grenade_id, const engine::Vector3& pos);
    GrenadeFX* _pool();
    void _watch_match_exit();
    void _bind_match_exit(engine::Node* node);

    GrenadeStock _stock;
    std::map<int64_t, Body> _bodies;
    std::vector<Ghost> _ghosts;
    std::map<int64_t, engine::ObjectRef<SmokeCloud>> _clouds;
    std::vector<engine::ObjectRef<SmokeCloud>> _spawned_clouds;
    engine::ObjectRef<FlashEffect> _flash;
    engine::ObjectRef<GrenadeFX> _fx;
    engine::ObjectRef<engine::Node> _exit_source;
    engine::RandomNumberGenerator _rng;
    uint64_t _seq = 0;
    bool _bound = false;
    bool _started = false;
    bool _body_cap_warned = false;
    bool _cloud_cap_warned = false;
    /// Lines the server's messages cause: one per cause and interval.
    engine::WarningLimiter _log_limit;
};

}  // namespace game
