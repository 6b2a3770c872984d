// StartupWarmup: the frame-chained warm-up sequence.
#include "game/hub/startup_warmup.h"

#include "engine/audio/audio_loader.h"
#include "engine/audio/audio_stream_player_3d.h"
#include "engine/core/clock.h"
#include "engine/core/log.h"
#include "engine/core/scene_tree.h"
#include "engine/core/text_format.h"
#include "engine/scene/resource_cache.h"
#include "engine/scene/viewport.h"
#include "game/catalog/game_package.h"
#include "game/catalog/weapon_def.h"
#include "game/weapons/cartridge_library.h"
#include "game/weapons/casings_pool.h"
#include "game/weapons/shot_fx.h"
#include "game/weapons/weapon_node.h"

#include <string>

namespace game {

namespace {

/// The scene cache shared by every warm-up node; it lives for the whole run.
std::vector<StartupWarmup::LoadedScene>& cache()
{
    // Created at the first call, so it does not depend on the order in which other statics are
    // initialized.
    static std::vector<StartupWarmup::LoadedScene> scenes;
    return scenes;
}

}  // namespace

StartupWarmup::StartupWarmup()
    : engine::Node3D(NODE_NAME)
{
}

// A view of the live list, not a copy: the next _stage_load clears it, so references to its
// entries must not be kept across one.
const std::vector<StartupWarmup::LoadedScene>& StartupWarmup::scene_cache()
{
    return cache();
}

// Collects the ghosts that still exist, so the stages can use the result without null checks. The
// pointers are plain, so fetch them anew after each wait rather than holding them across frames.
std::vector<engine::Node3D*> StartupWarmup::ghosts() const
{
    std::vector<engine::Node3D*> out;
    for (const auto& ghost : _ghosts)
    {
        if (engine::Node3D* g = ghost.get())
        {
            out.push_back(g);
        }
    }
    return out;
}

void StartupWarmup::start()
{
    // Only an idle node inside a tree starts. The state does not go back to IDLE here, so a node
    // warms up once; a call made outside the tree changes nothing and can be repeated later.
    if (_state != State::IDLE || get_tree() == nullptr)
    {
        return;
    }
    _state = State::RUNNING;
    _task = engine::start_task(*this, _run());
}

// Runs the stages in a fixed order, with a few frames between them so that what one stage set up
// is processed before the next begins. Draw must follow load, as it walks the scene cache, and the
// shot and scope stages work on the ghosts that draw created.
engine::Task StartupWarmup::_run()
{
    // The waits count the tree's frames, so a node taken out of the tree (not freed) still reaches its end.
    engine::SceneTree& tree = *get_tree();
    co_await engine::frames(tree, 3);
    // Checked after each wait but the last, because the stages and _mark use get_tree() without a
    // null test.
    if (!is_inside_tree())
    {
        co_return;
    }
    _stage_start_ms = tree.clock().ticks_msec();
    _stage_load();
    _stage_ms[0] = tree.clock().ticks_msec() - _stage_start_ms;
    // Restarted here so the time of the load does not count towards the draw stage.
    _stage_start_ms = tree.clock().ticks_msec();
    _stage_draw();
    co_await engine::frames(tree, 3);
    if (!is_inside_tree())
    {
        co_return;
    }
    _mark(1);
    _stage_shot();
    co_await engine::frames(tree, 2);
    if (!is_inside_tree())
    {
        co_return;
    }
    _mark(2);
    _stage_cartridges();
    co_await engine::frames(tree, 2);
    if (!is_inside_tree())
    {
        co_return;
    }
    // The bullets have had their two frames by now. One that has already been freed gives null and
    // is skipped.
    for (auto& bullet : _bullets)
    {
        if (engine::Node3D* b = bullet.get())
        {
            b->queue_free();
        }
    }
    _bullets.clear();
    _mark(3);
    _stage_scope();
    co_await engine::frames(tree, SCOPE_WARM_FRAMES);
    if (!is_inside_tree())
    {
        co_return;
    }
    _mark(4);
    _stage_audio();
    co_await engine::frames(tree, 2);
    // After the last wait the warm-up finishes whether or not the node is still in the tree.
    const uint64_t now = tree.clock().ticks_msec();
    // Written out instead of calling _mark, which needs get_tree(); the reference taken at the
    // start works even when the node has left the tree.
    _stage_ms[5] = now - _stage_start_ms;
    _finish();
}

// Closes one stage and opens the next with the same clock reading, so no time falls between them.
// If the stage began at 1000 ms and now is 1050 ms, it is booked with 50 ms and the next one
// counts from 1050.
void StartupWarmup::_mark(int stage)
{
    // Each timed stage ends where the next begins, its wait included; the load is timed on its own.
    const uint64_t now = get_tree()->clock().ticks_msec();
    _stage_ms[static_cast<size_t>(stage)] = now - _stage_start_ms;
    _stage_start_ms = now;
}

void StartupWarmup::_stage_load()
{
    // Loading a weapon scene: one instance is made (the legacy rifle loads its model file into the process
    // cache then) and the model file of its definition is loaded into the tree's model cache, from which
    // weapons built from their definition (the wall's, the loadout's) take it. The cache keeps the models.
    engine::SceneTree* tree = get_tree();
    auto& models = tree->extension<engine::ResourceCache>();
    // The list is shared, so a second warm-up node rebuilds it instead of adding duplicates.
    cache().clear();
    for (std::string_view path : WARMUP_SCENES)
    {
        if (!tree->scene_registry().has_scene(path))
        {
            engine::log_warning("WARMUP: Szene fehlt, übersprungen: " + std::string(path));
            continue;
        }
        LoadedScene loaded{std::string(path), nullptr};
        // Needed just for this round: the instance is destroyed at the end of the loop body, while
        // the entry and its model stay.
        const std::unique_ptr<engine::Node> scene = tree->scene_registry().instantiate(path);
        const auto* weapon = dynamic_cast<const WeaponNode*>(scene.get());
        const WeaponDef* def = weapon != nullptr ? weapon->weapon_def() : nullptr;
        if (def != nullptr && !def->model_path.empty() && models.exists(def->model_path))
        {
            loaded.model = models.load_model(def->model_path);
        }
        // Stored even without a model, for instance when the scene is not a weapon, because the
        // draw stage needs only the path.
        cache().push_back(std::move(loaded));
    }
}

// Puts a fresh instance of each cached scene under this node at GHOST_DEPTH, so that it goes
// through the tree's normal frames.
void StartupWarmup::_stage_draw()
{
    engine::SceneTree* tree = get_tree();
    for (const LoadedScene& loaded : cache())
    {
        std::unique_ptr<engine::Node> scene = tree->scene_registry().instantiate(loaded.path);
        auto* as3d = dynamic_cast<engine::Node3D*>(scene.get());
        // Also covers a failed instantiation. A scene whose root is not a 3D node is still owned
        // by the pointer here and is destroyed with it.
        if (as3d == nullptr)
        {
            continue;
        }
        (void)scene.release();
        as3d->set_position({0.0, GHOST_DEPTH, 0.0});
        // Ownership moves from the released pointer to the tree; _ghosts only refers to the node,
        // so the list does not keep it alive.
        add_child(std::unique_ptr<engine::Node>(as3d));
        _ghosts.emplace_back(as3d);
    }
}

void StartupWarmup::_stage_shot()
{
    for (engine::Node3D* ghost : ghosts())
    {
        // Ghosts that are not weapons have no shot to warm and are passed over.
        if (auto* weapon = dynamic_cast<WeaponNode*>(ghost))
        {
            weapon->warm_up_shot();
        }
    }
}

// Prepares cartridges, casings and effects first, then uses each once for real: a projectile and
// an ejected casing per kind, and one muzzle flash. Just the projectiles are kept in _bullets, for
// _run to free after the wait.
void StartupWarmup::_stage_cartridges()
{
    engine::SceneTree* tree = get_tree();
    CartridgeLibrary::warm();
    (void)CasingsPool::warm(tree);
    (void)ShotFX::warm(tree);
    // The same depth as the ghosts, but handed over as a transform of its own rather than relative
    // to this node.
    const engine::Transform3D below(engine::Basis(), {0.0, GHOST_DEPTH, 0.0});
    for (CartridgeLibrary::Kind kind : {CartridgeLibrary::Kind::RIFLE, CartridgeLibrary::Kind::PISTOL})
    {
        std::unique_ptr<engine::Node3D> bullet = CartridgeLibrary::projectile(kind);
        if (bullet != nullptr)
        {
            bullet->set_position({0.0, GHOST_DEPTH, 0.0});
            _bullets.emplace_back(static_cast<engine::Node3D*>(add_child(std::move(bullet))));
        }
        CasingsPool::eject_from(tree, below, engine::Vector3(), kind);
    }
    ShotFX::muzzle_flash(tree, below, 1.0);
}

// Makes the scope viewports of the ghosts render every frame during the wait that follows, without
// anyone aiming. The mode is not set back, as the ghosts are freed in _finish.
void StartupWarmup::_stage_scope()
{
    for (engine::Node3D* ghost : ghosts())
    {
        auto* weapon = dynamic_cast<WeaponNode*>(ghost);
        if (weapon == nullptr)
        {
            continue;
        }
        // Null for a weapon that has no scope viewport.
        if (engine::SubViewport* scope = weapon->_scope_viewport.get())
        {
            scope->set_update_mode(engine::SubViewport::UpdateMode::ALWAYS);
        }
    }
}

void StartupWarmup::_stage_audio()
{
    for (std::string_view path : WARMUP_AUDIO)
    {
        // A sound that is absent, has no file or cannot be decoded is skipped silently, so the
        // warm-up goes on without it.
        if (!game_package_has(path))
        {
            continue;
        }
        const std::optional<std::string> file = game_package_file(path);
        if (!file)
        {
            continue;
        }
        engine::AudioLoadResult loaded = engine::load_audio_file(*file);
        if (loaded.stream == nullptr)
        {
            continue;
        }
        auto* player = create_child<engine::AudioStreamPlayer3D>("WarmupAudio");
        player->set_stream(loaded.stream);
        // Set before play, so the sound does not start at the default volume.
        player->set_volume_db(AUDIO_DB);
        player->play();
        // Remembered so that _finish can free the player, whether or not the sound has ended.
        _players.emplace_back(player);
    }
}

// Frees the ghosts and players that still exist, marks the warm-up as done and logs the times. It
// uses neither get_tree() nor _mark, so it also works for a node that left the tree during the
// last wait.
void StartupWarmup::_finish()
{
    for (engine::Node3D* ghost : ghosts())
    {
        ghost->queue_free();
    }
    _ghosts.clear();
    for (auto& player : _players)
    {
        if (engine::AudioStreamPlayer3D* p = player.get())
        {
            p->queue_free();
        }
    }
    _players.clear();
    _state = State::DONE;
    // The six numbers follow the order of _stage_ms, so a new stage needs its slot, its label and
    // its argument in the same place.
    engine::log_info(
        engine::vformat("WARMUP: fertig — Scene-Load %d ms, Geister-Draw %d ms, Geister-Schuss %d "
                        "ms, Patronen/Hülsen %d ms, Scope-Pass %d ms, Audio %d ms",
                        static_cast<int64_t>(_stage_ms[0]), static_cast<int64_t>(_stage_ms[1]),
                        static_cast<int64_t>(_stage_ms[2]), static_cast<int64_t>(_stage_ms[3]),
                        static_cast<int64_t>(_stage_ms[4]), static_cast<int64_t>(_stage_ms[5])));
}

}  // namespace game
