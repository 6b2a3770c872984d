// MineWorld: the mines the server reports, lying on their surfaces with a blinking LED.
#pragma once

#include "engine/core/object.h"
#include "engine/math/basis.h"
#include "engine/math/color.h"
#include "engine/math/vector3.h"
#include "engine/scene/geometry_instance_3d.h"
#include "engine/scene/node_3d.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string_view>

namespace engine {
class AudioStream;
class Mesh;
class ModelScene;
class StandardMaterial3D;
}  // namespace engine

namespace game {

/// Mirrors the server's three mine messages for every player's mines alike: a placed mine shows the mine
/// model turned to the surface normal with an LED that blinks orange while it arms and then pulses red; a
/// detonation removes it, blasts through the explosion pool and plays the mine sound; a clear removes all.
/// Binds to `/root/CombatNet` when it becomes ready (no retry). Mines also go when the match connection
/// ends: it follows `match_exited` of the match entry, bound whenever a node named `MatchEntry` appears.
class MineWorld : public engine::Node3D
{
public:
    static constexpr std::string_view NODE_NAME = "MineWorld";
    static constexpr std::string_view GROUP = "mine_world";
    static constexpr std::string_view MODEL_PATH = "assets/weapons/ithappy/mine/mine1.glb";
    static constexpr std::string_view SOUND_PATH = "assets/audio/weapons/explosions/mine_explosion_v1.ogg";
    static constexpr int MAX_MINES = 32;
    static constexpr double ARM_DELAY_S = 2.0;
    static constexpr double BLAST_RADIUS_M = 4.0;
    static constexpr double MINE_HEIGHT_OFFSET = 0.042;
    static constexpr double SOUND_MAX_DISTANCE = 300.0;
    static constexpr double SOUND_UNIT_SIZE = 24.0;
    static constexpr engine::Color LED_ORANGE{1.0, 0.55, 0.1, 1.0};
    static constexpr engine::Color LED_DARK{0.2, 0.1, 0.0, 1.0};
    static constexpr engine::Color LED_RED{1.0, 0.1, 0.1, 1.0};

    MineWorld();
    ~MineWorld() override;

    void on_mine_placed(int64_t mine_id, int64_t owner_id, int64_t team, const engine::Vector3& pos,
                        const engine::Vector3& normal, int64_t stock_left);
    void on_mine_detonated(int64_t mine_id, const engine::Vector3& pos);
    void on_mines_cleared();

    [[nodiscard]] int mine_count() const { return static_cast<int>(_mines.size()); }
    /// The node of a shown mine, or null.
    [[nodiscard]] engine::Node3D* mine_node(int64_t mine_id) const;
    /// The LED colour of a shown mine (black when not shown).
    [[nodiscard]] engine::Color led_color(int64_t mine_id) const;
    [[nodiscard]] bool is_bound() const { return _bound; }
    [[nodiscard]] bool follows_match_exit() const { return static_cast<bool>(_exit_source); }

    /// The LED colour `t` seconds after a mine was shown.
    [[nodiscard]] static engine::Color led_color_at(double t);
    /// The mine's frame on a surface of unit normal `n`: y along n, x = normalize(ref × n), z = x × n.
    [[nodiscard]] static engine::Basis surface_basis(const engine::Vector3& n);
    /// The LED's mesh, shared by every mine.
    [[nodiscard]] static const std::shared_ptr<engine::Mesh>& led_mesh();

protected:
    void _enter_tree() override;
    void _ready() override;
    void _process(double delta) override;

private:
    struct Mine
    {
        engine::ObjectRef<engine::Node3D> node;
        engine::ObjectRef<engine::MeshInstance3D> led;
        std::shared_ptr<engine::StandardMaterial3D> material;
        double t = 0.0;
    };

    void _remove(int64_t mine_id);
    void _watch_match_exit();
    void _bind_match_exit(engine::Node* node);

    std::map<int64_t, Mine> _mines;
    std::shared_ptr<const engine::ModelScene> _model;
    std::shared_ptr<engine::AudioStream> _sound;
    engine::ObjectRef<engine::Node> _exit_source;
    bool _bound = false;
    bool _watching = false;
};

}  // namespace game
