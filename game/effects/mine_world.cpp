// MineWorld: placed, arming, detonated and cleared mines.
#include "game/effects/mine_world.h"

#include "engine/audio/audio_stream_player_3d.h"
#include "engine/core/scene_tree.h"
#include "engine/math/transform3d.h"
#include "engine/render/material.h"
#include "engine/render/primitive_mesh.h"
#include "engine/scene/model_scene.h"
#include "engine/scene/resource_cache.h"
#include "game/catalog/weapon_materials.h"
#include "game/effects/effect_lookup.h"
#include "game/effects/shot_fx_explosion.h"
#include "game/match/match_notices.h"
#include "game/net/combat_net.h"

#include <cmath>
#include <string>

namespace game {

using engine::Basis;
using engine::Color;
using engine::Transform3D;
using engine::Vector3;

// Shows the server's mines as nodes with a blinking LED, and plays blast and sound when one goes
// off. Three CombatNet signals drive it: placing adds a child node and an entry in _mines,
// detonating removes one, clearing removes all, and the end of the match clears as well. _process
// runs while mines exist and recolours each LED from the mine's age. The exit watch starts on
// entering the tree, while model, sound and network signals follow in _ready.
MineWorld::MineWorld()
    : Node3D(NODE_NAME)
{
}

MineWorld::~MineWorld() = default;

const std::shared_ptr<engine::Mesh>& MineWorld::led_mesh()
{
    // One mesh serves all LEDs; the colour sits in each mine's own material, so sharing the shape
    // mixes nothing.
    static const std::shared_ptr<engine::Mesh> mesh =
        std::make_shared<engine::SphereMesh>(0.012, 0.024, 8, 4);
    return mesh;
}

Color MineWorld::led_color_at(double t)
{
    if (t < ARM_DELAY_S)
    {
        // Switches eight times a second: t = 0.3 gives step 2 and orange, t = 0.4 gives step 3 and
        // dark.
        const auto step = static_cast<int64_t>(std::floor(t * 8.0));
        return step % 2 == 0 ? LED_ORANGE : LED_DARK;
    }
    const double pulse = 0.5 + 0.5 * std::sin(3.0 * t);
    // Brightness swings between 0.25 and 1, so an armed mine's LED never goes fully dark.
    const double k = 0.25 + (1.0 - 0.25) * pulse;
    return Color{LED_RED.r * k, LED_RED.g * k, LED_RED.b * k, 1.0};
}

Basis MineWorld::surface_basis(const Vector3& n)
{
    const Vector3 forward{0.0, 0.0, -1.0};
    // A reference nearly parallel to n would give a cross product close to zero, so the x axis
    // takes over from 0.99 on. n must have unit length. For n = (0, 1, 0) the result is the
    // identity: x = (1, 0, 0), z = (0, 0, 1).
    const Vector3 ref = std::abs(n.dot(forward)) >= 0.99 ? Vector3{1.0, 0.0, 0.0} : forward;
    const Vector3 x = ref.cross(n).normalized();
    const Vector3 z = x.cross(n).normalized();
    return Basis{x, n, z};
}

void MineWorld::_enter_tree()
{
    add_to_group(GROUP);
    // The watch outlives leaving the tree, so entering again must not connect it twice.
    if (!_watching)
    {
        _watch_match_exit();
    }
}

void MineWorld::_ready()
{
    add_to_group(GROUP);
    if (engine::SceneTree* tree = get_tree())
    {
        auto& cache = tree->extension<engine::ResourceCache>();
        if (cache.exists(MODEL_PATH))
        {
            _model = cache.load_model(MODEL_PATH);
        }
    }
    _sound = load_package_sound(SOUND_PATH);
    // CombatNet has to exist by the time this node is ready; unlike in GrenadeWorld, _process does
    // not try again.
    if (CombatNet* net = root_combat_net(this); net != nullptr && !_bound)
    {
        net->mine_placed_received.connect(this, &MineWorld::on_mine_placed);
        net->mine_detonated_received.connect(this, &MineWorld::on_mine_detonated);
        net->mines_cleared_received.connect(this, &MineWorld::on_mines_cleared);
        _bound = true;
    }
}

void MineWorld::_watch_match_exit()
{
    engine::SceneTree* tree = get_tree();
    if (tree == nullptr)
    {
        return;
    }
    _watching = true;
    tree->node_added.connect(this, [this](engine::Node* node) {
        if (node != nullptr && node->name() == MatchExitNotice::NODE_NAME)
        {
            _bind_match_exit(node);
        }
    });
    if (engine::Node* entry = tree->root()->find_descendant(MatchExitNotice::NODE_NAME))
    {
        _bind_match_exit(entry);
    }
}

void MineWorld::_bind_match_exit(engine::Node* node)
{
    auto* notice = dynamic_cast<MatchExitNotice*>(node);
    if (notice == nullptr || _exit_source.get() == node)
    {
        return;
    }
    _exit_source = node;
    notice->match_exited.connect(this, [this] { on_mines_cleared(); });
}

void MineWorld::on_mine_placed(int64_t mine_id, int64_t owner_id, int64_t team, const Vector3& pos,
                               const Vector3& normal, int64_t stock_left)
{
    (void)owner_id;
    (void)team;
    (void)stock_left;
    // A repeated id keeps the first mine, and at the cap the new mine is refused instead of an old
    // one being removed.
    if (_mines.contains(mine_id) || mine_count() >= MAX_MINES)
    {
        return;
    }
    // A normal shorter than 0.01 has no reliable direction, so the mine then lies as on level
    // ground.
    const Vector3 n = normal.length_squared() > 0.0001 ? normal.normalized() : Vector3::UP;
    auto* node = create_child<engine::Node3D>("Mine" + std::to_string(mine_id));
    node->set_global_transform(Transform3D{surface_basis(n), pos + n * MINE_HEIGHT_OFFSET});
    // Without a model the mine is still marked by its LED.
    if (_model)
    {
        if (std::unique_ptr<engine::Node3D> instance = _model->instantiate())
        {
            WeaponMaterials::apply_palette(instance.get());
            node->add_child(std::move(instance));
        }
    }
    auto* led = node->create_child<engine::MeshInstance3D>("LED");
    led->set_position({0.0, 0.045, 0.0});
    led->set_cast_shadow(engine::GeometryInstance3D::ShadowCasting::OFF);
    led->set_mesh(led_mesh());
    // Each mine needs its own material, because _process writes the colour of its age into it.
    auto material = std::make_shared<engine::StandardMaterial3D>();
    material->shading_mode = engine::StandardMaterial3D::ShadingMode::UNSHADED;
    material->albedo_color = LED_ORANGE;
    material->receive_shadows = false;
    led->set_material_override(material);
    _mines.emplace(mine_id, Mine{node, led, std::move(material), 0.0});
    // Processing may be off, as it is switched off when no mines are left.
    set_process(true);
}

void MineWorld::_remove(int64_t mine_id)
{
    const auto it = _mines.find(mine_id);
    if (it == _mines.end())
    {
        return;
    }
    if (engine::Node3D* node = it->second.node.get())
    {
        node->queue_free();
    }
    _mines.erase(it);
}

void MineWorld::on_mine_detonated(int64_t mine_id, const Vector3& pos)
{
    _remove(mine_id);
    // Blast and sound use the message's position, so they also come for an id that has no mine
    // here.
    ShotFXExplosion::detonate(get_tree(), pos + Vector3{0.0, 0.2, 0.0}, BLAST_RADIUS_M);
    if (_sound && is_inside_tree())
    {
        auto* player = create_child<engine::AudioStreamPlayer3D>("MineSound");
        // Detaches the player from this node's transform, as pos is a world position.
        player->set_top_level(true);
        player->set_stream(_sound);
        player->set_max_distance(SOUND_MAX_DISTANCE);
        player->set_unit_size(SOUND_UNIT_SIZE);
        player->set_global_transform(Transform3D{Basis::IDENTITY, pos});
        // The player frees itself when the sound ends, so no list of running sounds is needed.
        player->finished.connect(player, [player] { player->queue_free(); });
        player->play();
    }
}

void MineWorld::on_mines_cleared()
{
    while (!_mines.empty())
    {
        // _remove erases the entry, so the loop takes the new first one each time instead of
        // keeping an iterator.
        _remove(_mines.begin()->first);
    }
    set_process(false);
}

engine::Node3D* MineWorld::mine_node(int64_t mine_id) const
{
    const auto it = _mines.find(mine_id);
    return it != _mines.end() ? it->second.node.get() : nullptr;
}

Color MineWorld::led_color(int64_t mine_id) const
{
    const auto it = _mines.find(mine_id);
    // Opaque black stands for an unknown mine.
    return it != _mines.end() && it->second.material ? it->second.material->albedo_color
                                                     : Color{0.0, 0.0, 0.0, 1.0};
}

void MineWorld::_process(double delta)
{
    for (auto it = _mines.begin(); it != _mines.end();)
    {
        Mine& mine = it->second;
        // The node was freed elsewhere; the entry goes before its LED is updated.
        if (!mine.node)
        {
            it = _mines.erase(it);
            continue;
        }
        mine.t += delta;
        mine.material->albedo_color = led_color_at(mine.t);
        ++it;
    }
    if (_mines.empty())
    {
        set_process(false);
    }
}

}  // namespace game
