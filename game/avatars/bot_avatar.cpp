// BotAvatar: model, rifle, animation graph, gait, tint and facing; relayed state, death and revival.
#include "game/avatars/bot_avatar.h"

#include "engine/core/log.h"
#include "engine/core/scene_tree.h"
#include "engine/core/text_format.h"
#include "engine/core/timer.h"
#include "engine/core/tween.h"
#include "engine/math/math_funcs.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/scene/animation_clip.h"
#include "engine/scene/animation_graph.h"
#include "engine/scene/animation_graph_nodes.h"
#include "engine/scene/bone_attachment_3d.h"
#include "engine/scene/clip_player.h"
#include "engine/scene/geometry_instance_3d.h"
#include "engine/scene/label_3d.h"
#include "engine/scene/resource_cache.h"
#include "engine/scene/skeleton_3d.h"
#include "game/effects/shot_visuals.h"
#include "game/match/match_team.h"
#include "game/net/combat_net.h"
#include "game/net/match_net.h"

#include <algorithm>
#include <cmath>

namespace game {

namespace {

using engine::Basis;
using engine::Transform3D;
using engine::Vector3;

// Walks the subtree depth first and adds a parent before its descendants. `node` itself is not
// tested. The result holds plain pointers, good only while those nodes live.
template <class T>
void collect_of_kind(engine::Node* node, std::vector<T*>& out)
{
    for (const auto& child : node->children())
    {
        if (auto* hit = dynamic_cast<T*>(child.get()))
        {
            out.push_back(hit);
        }
        collect_of_kind<T>(child.get(), out);
    }
}

// Takes the final match in the depth-first order of `collect_of_kind`, or null when there is none
// below `node`.
template <class T>
T* last_of_kind(engine::Node* node)
{
    std::vector<T*> all;
    collect_of_kind<T>(node, all);
    return all.empty() ? nullptr : all.back();
}

template <class T>
T* first_of_kind_below(engine::Node* node)
{
    std::vector<T*> all;
    collect_of_kind<T>(node, all);
    return all.empty() ? nullptr : all.front();
}

// Each call builds a new object, so edges of the state machine don't share their settings.
// ON_REQUEST edges switch as soon as a travel asks for them.
std::shared_ptr<engine::StateTransition> transition(engine::TransitionAdvance advance)
{
    auto t = std::make_shared<engine::StateTransition>();
    t->xfade_s = BotAvatar::CROSSFADE_S;
    t->advance = advance;
    // A one-shot's automatic way back starts when its clip ends, so a reaction is seen whole.
    t->switch_mode = advance == engine::TransitionAdvance::AUTO ? engine::TransitionSwitch::AT_END
                                                                : engine::TransitionSwitch::IMMEDIATE;
    return t;
}

}  // namespace

BotAvatar::BotAvatar()
    : BotAvatar("BotAvatar")
{
}

BotAvatar::BotAvatar(std::string_view name)
    : MatchRemoteAvatar(name)
{
}

BotAvatar::~BotAvatar() = default;

// The three vectors are where the rifle's X, Y and Z axes end up in the hand bone: X on +Y, Y on
// +Z, Z on +X. The first crossed with the second gives the third, so this is a pure rotation
// without mirroring.
Basis BotAvatar::rifle_basis()
{
    // The generated bot keeps the model's axes in every bone (identity rests): the right hand points along
    // its local -X toward the fingers and its local +Z is the back of the hand that faces up when the arm
    // aims forward. The barrel (rifle -Z) goes along -X, the rifle's top (+Y) along +Z.
    return Basis{Vector3{0.0, 1.0, 0.0}, Vector3{0.0, 0.0, 1.0}, Vector3{1.0, 0.0, 0.0}};
}

// Null until `_build_tree` has stored the graph near its end, and for good when the model or its
// clip player is absent. Callers test for that, so a bot without animation still moves and keeps
// its state.
engine::AnimationGraph* BotAvatar::anim_tree() const
{
    return dynamic_cast<engine::AnimationGraph*>(_tree.get());
}

engine::StateMachineGraphNode* BotAvatar::playback() const
{
    engine::AnimationGraph* tree = anim_tree();
    return tree != nullptr ? tree->state_machine() : nullptr;
}

engine::Node3D* BotAvatar::model() const
{
    return dynamic_cast<engine::Node3D*>(_model.get());
}

// --- Building ---

void BotAvatar::_ready()
{
    // The order matters: the rifle hangs on the skeleton that `_build_model` finds, and the state
    // applied further down needs the graph that it builds.
    _build_model();
    _build_rifle();
    if (_label.get() == nullptr)
    {
        auto* plate = create_child<engine::Label3D>(LABEL_NAME);
        plate->set_billboard(engine::StandardMaterial3D::BillboardMode::ENABLED);
        plate->set_font_size(NAME_TAG_FONT_SIZE);
        plate->set_pixel_size(NAME_TAG_PIXEL_SIZE);
        plate->set_text(display_name());
        _label = plate;
    }
    // A team assigned before this point is set again, now that the skin and the name plate exist.
    if (!team().empty())
    {
        set_team(std::string(team()));
    }
    // `_updating` is switched on by the first position, so a state applied before that jumps to
    // its blend values instead of easing toward them.
    apply_state(STATE_IDLE, 0.0);
    _wire_events();
    _updating = false;
    // No frame work until there is a position to follow; `set_pose` turns processing on.
    set_process(false);
}

void BotAvatar::_build_model()
{
    engine::SceneTree* tree = get_tree();
    std::unique_ptr<engine::Node3D> instance =
        tree != nullptr ? tree->extension<engine::ResourceCache>().instantiate_model(MODEL_SCENE) : nullptr;
    // Also reached without a tree. The model, skeleton and graph references then stay empty, and
    // the methods that use them return early.
    if (instance == nullptr)
    {
        engine::log_warning(engine::vformat("BOT_AVATAR: Modell nicht ladbar: %s", std::string(MODEL_SCENE)));
        return;
    }
    instance->set_name(BODY_NAME);
    instance->set_position({0.0, MODEL_Y_OFFSET, 0.0});
    auto* body = static_cast<engine::Node3D*>(add_child(std::move(instance)));
    if (body == nullptr)
    {
        return;
    }
    _model = body;
    _anim = last_of_kind<engine::ClipPlayer>(body);
    _skel = last_of_kind<engine::Skeleton3D>(body);
    // `_skeleton` is the reference that the rifle mount and the ragdoll read.
    _skeleton = _skel.get();
    if (engine::Skeleton3D* skel = _skeleton.get())
    {
        // The first mesh below the skeleton counts as the skin that takes the team tint. The rifle
        // is mounted under the same skeleton only afterwards, so it can't be picked here.
        _skin = first_of_kind_below<engine::MeshInstance3D>(skel);
    }
    if (_skin.get() == nullptr)
    {
        engine::log_warning("BOT_AVATAR: kein Skin-Mesh im GLB gefunden");
    }
    _build_tree();
}

void BotAvatar::_build_rifle()
{
    engine::Skeleton3D* skel = _skeleton.get();
    if (skel == nullptr)
    {
        return;
    }
    const int hand = skel->find_bone(RIFLE_HAND_BONE);
    if (hand < 0)
    {
        engine::log_warning(engine::vformat("BOT_AVATAR: Hand-Knochen '%s' fehlt — Rifle bleibt unattached",
                                            std::string(RIFLE_HAND_BONE)));
        return;
    }
    // The mount is created before the rifle is loaded, so a rifle that fails to load leaves an
    // empty mount on the hand.
    auto* mount = skel->create_child<engine::BoneAttachment3D>(RIFLE_MOUNT_NAME, RIFLE_MOUNT_NAME, RIFLE_HAND_BONE);
    engine::SceneTree* tree = get_tree();
    std::unique_ptr<engine::Node3D> rifle =
        tree != nullptr ? tree->extension<engine::ResourceCache>().instantiate_model(RIFLE_SCENE) : nullptr;
    if (rifle == nullptr)
    {
        return;
    }
    // The grip lies in the palm: part of the way from the wrist toward the middle finger's root.
    Vector3 grip;
    // The finger's rest origin is relative to its parent bone, so it is a point in the hand's
    // space only when the hand is that parent. Otherwise the grip keeps its default position.
    if (const int finger = skel->find_bone(RIFLE_FINGER_BONE);
        finger >= 0 && skel->get_bone_parent(finger) == hand)
    {
        grip = skel->get_bone_rest(finger).origin * RIFLE_GRIP_SHARE;
    }
    rifle->set_name(RIFLE_NAME);
    // The scale goes into the basis alone; the grip offset is measured in the bone's units and
    // must not shrink or grow with the rifle.
    rifle->set_transform(Transform3D{rifle_basis().scaled({RIFLE_SCALE, RIFLE_SCALE, RIFLE_SCALE}), grip});
    mount->add_child(std::move(rifle));
    mount->follow_now();
}

// Builds a state machine with a Motion state, which blends idle, walk and jog by speed, and one
// state per reaction clip the model has. Node and state names given here are also used as paths by
// `clip_time`, so both have to change together.
void BotAvatar::_build_tree()
{
    engine::ClipPlayer* player = _anim.get();
    engine::Node3D* body = model();
    if (player == nullptr || body == nullptr)
    {
        engine::log_warning("BOT_AVATAR: das Modell hat keinen Clip-Player");
        engine::log_warning("BOT_AVATAR: ohne Clip-Player keine überblendete Animation");
        return;
    }
    // The player is silenced because the graph drives the body from here on. It stays as the
    // source of clips: `_clip_length` and the clip choices still ask it.
    player->stop();
    player->set_active(false);
    auto* graph = body->create_child<engine::AnimationGraph>(TREE_NAME);
    for (const std::string& name : player->clip_names())
    {
        // Clips keep their names, since the clip nodes below refer to them by name.
        graph->library().add_clip(name, player->get_clip(name));
    }
    graph->set_root_node(body);

    auto speed = std::make_shared<engine::BlendSpace1DGraphNode>();
    speed->set_range(0.0, BLEND_MAX_MPS);
    speed->set_sync(true);
    speed->add_point("Idle", std::make_shared<engine::ClipGraphNode>(std::string(CLIP_IDLE)), BLEND_IDLE_MPS);
    // Each gait is a clip running into its own time scale, so the walk and the jog can be matched
    // to the ground speed independently while the two are blended.
    const auto gait_tree = [](std::string_view anim, std::string_view ts, std::string_view clip) {
        auto tree = std::make_shared<engine::BlendTreeGraphNode>();
        tree->add_node(anim, std::make_shared<engine::ClipGraphNode>(std::string(clip)));
        tree->add_node(ts, std::make_shared<engine::TimeScaleGraphNode>());
        tree->connect(ts, anim);
        tree->connect_output(ts);
        return tree;
    };
    speed->add_point("Walk", gait_tree("WalkAnim", "WalkTs", CLIP_WALK), BLEND_WALK_MPS);
    speed->add_point("Jog", gait_tree("JogAnim", "JogTs", CLIP_JOG), BLEND_JOG_MPS);
    auto motion = std::make_shared<engine::BlendTreeGraphNode>();
    motion->add_node("Speed", speed);
    motion->connect_output("Speed");

    auto sm = std::make_shared<engine::StateMachineGraphNode>();
    sm->add_state(SM_MOTION, motion);
    // Records which clip each added state plays. The transitions below are wired from this list,
    // and `current_clip` uses it to turn a state back into a clip name.
    _sm_states.clear();
    const auto add = [&](std::string_view state, const std::string& clip) {
        // A model without the clip simply gets no such state, so later code has to ask `has_state`
        // before it travels there.
        if (clip.empty() || !player->has_clip(clip))
        {
            return;
        }
        sm->add_state(state, std::make_shared<engine::ClipGraphNode>(clip));
        _sm_states.emplace_back(std::string(state), clip);
    };
    add(SM_ENGAGE, _engage_clip());
    add(SM_SHOOT, _shoot_clip());
    add(SM_HIT_CHEST, std::string(CLIP_HIT_CHEST));
    add(SM_HIT_HEAD, std::string(CLIP_HIT_HEAD));
    add(SM_DEATH, std::string(CLIP_DEATH));
    const bool engage = sm->has_state(SM_ENGAGE);
    using Adv = engine::TransitionAdvance;
    // Engage is a second resting state beside Motion. The bot enters and leaves it on request
    // only, and it has no automatic way out.
    if (engage)
    {
        sm->add_transition(SM_MOTION, SM_ENGAGE, transition(Adv::ON_REQUEST));
        sm->add_transition(SM_ENGAGE, SM_MOTION, transition(Adv::ON_REQUEST));
    }
    _shot_return.clear();
    for (const auto& [state, clip] : _sm_states)
    {
        if (state == SM_ENGAGE)
        {
            continue;
        }
        sm->add_transition(SM_MOTION, state, transition(Adv::ON_REQUEST));
        // Death gets no automatic return: the bot stays there when the clip has ended, until
        // `_exit_death` asks for Motion.
        if (state == SM_DEATH)
        {
            sm->add_transition(state, SM_MOTION, transition(Adv::ON_REQUEST));
            continue;
        }
        auto back = transition(Adv::AUTO);
        sm->add_transition(state, SM_MOTION, back);
        if (engage)
        {
            sm->add_transition(SM_ENGAGE, state, transition(Adv::ON_REQUEST));
            // Both return edges are prepared, but only the one to Motion is in the machine now;
            // `_point_returns_home` swaps them. Without an Engage state the list stays empty and
            // the returns lead to Motion permanently.
            _shot_return.push_back({state, back, transition(Adv::AUTO)});
        }
    }
    for (const auto& [a, clip_a] : _sm_states)
    {
        for (const auto& [b, clip_b] : _sm_states)
        {
            // Direct edges between the reactions let one interrupt another, such as a hit during a
            // shot. With Shoot, both hits and Death present, these are 4 x 3 = 12 edges.
            if (a != b && a != SM_ENGAGE && b != SM_ENGAGE)
            {
                sm->add_transition(a, b, transition(Adv::ON_REQUEST));
            }
        }
    }
    graph->set_root_part(sm);
    sm->start(SM_MOTION);
    graph->set_active(true);
    // Set before the parameters are written, because `_write_params` reaches the graph through
    // `_tree`. The forced write replaces whatever values the new graph starts with.
    _tree = graph;
    _write_params(true);
}

// An empty result means that the model has neither clip; `_build_tree` then leaves out the Engage
// state and the bot idles while engaged.
std::string BotAvatar::_engage_clip() const
{
    const engine::ClipPlayer* player = _anim.get();
    if (player == nullptr)
    {
        return {};
    }
    if (player->has_clip(CLIP_ENGAGE))
    {
        return std::string(CLIP_ENGAGE);
    }
    return player->has_clip(CLIP_ENGAGE_FALLBACK) ? std::string(CLIP_ENGAGE_FALLBACK) : std::string();
}

// Unlike the engage clip, the fallback is returned without a check that it exists. `_build_tree`
// makes that check before adding the state, and `play_one_shot` then fails on the absent state.
std::string BotAvatar::_shoot_clip() const
{
    const engine::ClipPlayer* player = _anim.get();
    return player != nullptr && player->has_clip(CLIP_SHOOT) ? std::string(CLIP_SHOOT)
                                                             : std::string(CLIP_SHOOT_FALLBACK);
}

// Zero stands for a clip or player that isn't there; the callers test for it before they divide or
// scale by it.
double BotAvatar::_clip_length(std::string_view clip) const
{
    const engine::ClipPlayer* player = _anim.get();
    const engine::AnimationClipRef c = player != nullptr ? player->get_clip(clip) : nullptr;
    return c != nullptr ? c->length() : 0.0;
}

// --- Gait ---

double BotAvatar::gait_cadence_for(int s, double mps) const
{
    if (s == STATE_WALK)
    {
        // Steps per second is speed over step length. The limits keep the legs from crawling or
        // whirring at extreme speeds; beyond them `step_length_for` shows a step that differs from
        // the constant.
        return engine::clamp(mps / WALK_STEP_M, CADENCE_MIN, CADENCE_MAX);
    }
    if (s == STATE_JOG)
    {
        return engine::clamp(mps / JOG_STEP_M, CADENCE_MIN, CADENCE_MAX);
    }
    return 0.0;
}

double BotAvatar::gait_scale_for(int s, double mps) const
{
    const double cadence = gait_cadence_for(s, mps);
    const double length = _clip_length(s == STATE_WALK ? CLIP_WALK : CLIP_JOG);
    // Idle, Engage and unknown states have a cadence of zero and end here at normal speed, as does
    // a gait whose clip is absent.
    if (cadence <= 0.0 || length <= 0.0)
    {
        return 1.0;
    }
    // One pass of a gait clip counts as two steps. At 2 steps per second a 1.2 s clip has to play
    // at 2 x 1.2 / 2 = 1.2 times its speed, as long as the limits allow it.
    return engine::clamp(cadence * length / 2.0, FOOT_SYNC_MIN, FOOT_SYNC_MAX);
}

double BotAvatar::step_length_for(int s, double mps) const
{
    const double cadence = gait_cadence_for(s, mps);
    return cadence > 0.0 ? mps / cadence : 0.0;
}

// --- Animation state ---

std::string_view BotAvatar::_home() const
{
    // The state that reactions return to. It depends on the bot's current `state`, so it can
    // change while a reaction plays.
    return state == STATE_ENGAGE && has_engage_state() ? SM_ENGAGE : SM_MOTION;
}

bool BotAvatar::has_engage_state() const
{
    const engine::StateMachineGraphNode* sm = playback();
    return sm != nullptr && sm->has_state(SM_ENGAGE);
}

bool BotAvatar::_one_shot_running() const
{
    const engine::StateMachineGraphNode* sm = playback();
    if (sm == nullptr)
    {
        return false;
    }
    const std::string& cur = sm->current_state();
    // Death counts only while the bot is dead. Right after a revival the machine may still be in
    // Death, and that must not stop `_set_state_animation` from leading it home.
    if (cur == SM_SHOOT || cur == SM_HIT_CHEST || cur == SM_HIT_HEAD || (cur == SM_DEATH && _dead))
    {
        return true;
    }
    // A requested travel may not have arrived yet. If its end is neither Motion nor Engage, a
    // reaction is on its way and counts as running.
    const auto& path = sm->travel_path();
    return !path.empty() && path.back() != SM_MOTION && path.back() != SM_ENGAGE;
}

void BotAvatar::_point_returns_home()
{
    engine::StateMachineGraphNode* sm = playback();
    if (sm == nullptr)
    {
        return;
    }
    // A reaction must have one automatic return, so the edge to the other resting state is removed
    // before the wanted one is added. The `has_transition` tests make repeated calls harmless.
    const bool to_engage = _home() == SM_ENGAGE;
    for (const ShotReturn& r : _shot_return)
    {
        const std::string_view other = to_engage ? SM_MOTION : SM_ENGAGE;
        const std::string_view home = to_engage ? SM_ENGAGE : SM_MOTION;
        if (sm->has_transition(r.state, other))
        {
            sm->remove_transition(r.state, other);
        }
        if (!sm->has_transition(r.state, home))
        {
            sm->add_transition(r.state, home, to_engage ? r.to_engage : r.to_motion);
        }
    }
}

void BotAvatar::_set_state_animation(int s, double mps)
{
    std::string clip;
    switch (s)
    {
    case STATE_IDLE:
        clip = CLIP_IDLE;
        break;
    case STATE_WALK:
        clip = CLIP_WALK;
        break;
    case STATE_JOG:
        clip = CLIP_JOG;
        break;
    case STATE_ENGAGE:
        clip = has_engage_state() ? _engage_clip() : std::string(CLIP_IDLE);
        break;
    // An unknown code leaves clip, blend and scales as they are. Death doesn't come through here,
    // because `apply_state` handles it first.
    default:
        return;
    }
    // Recorded even without a graph, so `current_clip` can still name what the state calls for.
    _cur_clip = clip;
    engine::StateMachineGraphNode* sm = playback();
    if (sm == nullptr)
    {
        return;
    }
    if (s == STATE_WALK)
    {
        _blend_target = BLEND_WALK_MPS;
        _walk_scale_target = gait_scale_for(STATE_WALK, mps);
        // The gait that isn't wanted eases back to normal speed, so an old foot-sync scale doesn't
        // linger for its next use.
        _jog_scale_target = 1.0;
    }
    else if (s == STATE_JOG)
    {
        _blend_target = BLEND_JOG_MPS;
        _jog_scale_target = gait_scale_for(STATE_JOG, mps);
        _walk_scale_target = 1.0;
    }
    else
    {
        _blend_target = BLEND_IDLE_MPS;
        _walk_scale_target = _jog_scale_target = 1.0;
    }
    // Before the first position no frame step eases the values, so they jump to their targets and
    // are written at once.
    if (!_updating)
    {
        _blend_cur = _blend_target;
        _walk_scale_cur = _walk_scale_target;
        _jog_scale_cur = _jog_scale_target;
        _write_params(true);
    }
    // A running reaction is not cut short. If home changed meanwhile, the first state applied
    // after the reaction travels there and turns the return edges.
    if (!_one_shot_running())
    {
        if (sm->current_state() != _home())
        {
            sm->travel(_home());
        }
        _point_returns_home();
    }
}

bool BotAvatar::play_one_shot(std::string_view clip)
{
    engine::StateMachineGraphNode* sm = playback();
    // A dead bot refuses reactions, so a late shot or hit can't pull it out of Death.
    if (sm == nullptr || _dead)
    {
        return false;
    }
    std::string_view target;
    if (clip == CLIP_HIT_CHEST)
    {
        target = SM_HIT_CHEST;
    }
    else if (clip == CLIP_HIT_HEAD)
    {
        target = SM_HIT_HEAD;
    }
    else if (clip == CLIP_DEATH)
    {
        target = SM_DEATH;
    }
    else if (clip == _shoot_clip())
    {
        target = SM_SHOOT;
    }
    else
    {
        return false;
    }
    if (!sm->has_state(target))
    {
        return false;
    }
    // Turned before the travel, so the reaction starting now ends in the resting state that fits
    // the current `state`.
    _point_returns_home();
    return sm->travel(target);
}

bool BotAvatar::play_shoot()
{
    return play_one_shot(_shoot_clip());
}

bool BotAvatar::play_hit(std::string_view zone)
{
    // Only the exact zone "head" plays the head reaction; other text, also an empty one, plays the
    // chest hit.
    return play_one_shot(zone == "head" ? CLIP_HIT_HEAD : CLIP_HIT_CHEST);
}

void BotAvatar::_write_params(bool force)
{
    engine::AnimationGraph* graph = anim_tree();
    if (graph == nullptr)
    {
        return;
    }
    const auto write = [&](std::string_view path, double value) {
        const std::optional<double> now = graph->get_parameter(path);
        // Skips writes that would change next to nothing. A parameter without a value yet is
        // written regardless of the threshold.
        if (force || !now.has_value() || std::abs(*now - value) > PARAM_EPSILON)
        {
            graph->set_parameter(path, value);
        }
    };
    write(P_BLEND, _blend_cur);
    write(P_WALK_SCALE, _walk_scale_cur);
    write(P_JOG_SCALE, _jog_scale_cur);
}

void BotAvatar::_smooth_blend(double delta)
{
    // Covers a share of the remaining distance each frame. When delta is a quarter of
    // BLEND_SMOOTH_S, a blend going from 0 to 2 reaches 0.5 and then 0.875. The clamp makes a long
    // frame land on the target instead of passing it.
    const double k = engine::clamp(delta / BLEND_SMOOTH_S, 0.0, 1.0);
    _blend_cur += (_blend_target - _blend_cur) * k;
    _walk_scale_cur += (_walk_scale_target - _walk_scale_cur) * k;
    _jog_scale_cur += (_jog_scale_target - _jog_scale_cur) * k;
    _write_params(false);
}

// --- Queries ---

std::string BotAvatar::tree_state() const
{
    const engine::StateMachineGraphNode* sm = playback();
    return sm != nullptr ? sm->current_state() : std::string();
}

std::string BotAvatar::current_clip() const
{
    const engine::StateMachineGraphNode* sm = playback();
    if (sm != nullptr && _one_shot_running())
    {
        // The end of a pending travel comes before the current state, so a reaction that was just
        // requested is already reported.
        const std::string& pending =
            !sm->travel_path().empty() ? sm->travel_path().back() : sm->current_state();
        for (const auto& [state, clip] : _sm_states)
        {
            if (state == pending)
            {
                return clip;
            }
        }
    }
    return _cur_clip;
}

double BotAvatar::clip_time() const
{
    const engine::AnimationGraph* graph = anim_tree();
    const engine::StateMachineGraphNode* sm = playback();
    if (graph == nullptr || sm == nullptr)
    {
        return 0.0;
    }
    const std::string& cur = sm->current_state();
    // Outside Motion, a state is a single clip node and can be asked for its time directly.
    if (cur != SM_MOTION)
    {
        const auto* clip = dynamic_cast<const engine::ClipGraphNode*>(sm->child(cur));
        return clip != nullptr ? clip->time() : 0.0;
    }
    // Idle is also the answer when `_cur_clip` names something that isn't a gait, such as the
    // engage clip during the change out of Motion. A path that isn't in the graph gives 0.
    std::string path = "Motion/Speed/Idle";
    if (_cur_clip == CLIP_WALK)
    {
        path = "Motion/Speed/Walk/WalkAnim";
    }
    else if (_cur_clip == CLIP_JOG)
    {
        path = "Motion/Speed/Jog/JogAnim";
    }
    const auto* clip = dynamic_cast<const engine::ClipGraphNode*>(graph->find_part(path));
    return clip != nullptr ? clip->time() : 0.0;
}

bool BotAvatar::anim_running() const
{
    const engine::AnimationGraph* graph = anim_tree();
    return graph != nullptr && graph->is_active();
}

// Returns the scale being aimed for, while `current_cadence` works from the eased one that is
// actually playing. The two differ for a moment after a change of speed.
double BotAvatar::foot_sync_scale() const
{
    if (anim_tree() == nullptr || _one_shot_running())
    {
        return 1.0;
    }
    if (_cur_clip == CLIP_WALK)
    {
        return _walk_scale_target;
    }
    if (_cur_clip == CLIP_JOG)
    {
        return _jog_scale_target;
    }
    return 1.0;
}

double BotAvatar::current_cadence() const
{
    if (anim_tree() == nullptr || _one_shot_running())
    {
        return 0.0;
    }
    if (_cur_clip == CLIP_WALK)
    {
        const double l = _clip_length(CLIP_WALK);
        // The reverse of `gait_scale_for`: a 1.2 s clip played at 1.2 times its speed makes 2 x
        // 1.2 / 1.2 = 2 steps per second.
        return l > 0.0 ? 2.0 * _walk_scale_cur / l : 0.0;
    }
    if (_cur_clip == CLIP_JOG)
    {
        const double l = _clip_length(CLIP_JOG);
        return l > 0.0 ? 2.0 * _jog_scale_cur / l : 0.0;
    }
    return 0.0;
}

Vector3 BotAvatar::model_forward() const
{
    // The model's front is the node's +Z, whereas a head pose looks along -Z. Height is dropped so
    // the result is a level heading.
    Vector3 z = global_transform().basis.z;
    z.y = 0.0;
    return z.normalized();
}

// --- Tint and fade ---

void BotAvatar::_make_private(engine::MeshInstance3D* mesh)
{
    // An entry in `_instanced_bases` marks the mesh as done. Doing it again would record colours
    // that are already tinted as the base.
    if (mesh == nullptr || mesh->mesh() == nullptr || _instanced_bases.count(mesh) != 0)
    {
        return;
    }
    std::vector<engine::Color> bases;
    const int surfaces = mesh->mesh()->surface_count();
    for (int s = 0; s < surfaces; ++s)
    {
        auto material = std::dynamic_pointer_cast<engine::StandardMaterial3D>(mesh->get_active_material(s));
        // A surface without a standard material gets a white placeholder, which keeps the list
        // index equal to the surface index.
        bases.push_back(material != nullptr ? material->albedo_color : engine::Color(1.0, 1.0, 1.0, 1.0));
        // The material may be shared with other users of the same mesh, so this bot gets a copy
        // before tint and fade write to it. An override that is already set is kept and written
        // directly.
        if (material != nullptr && mesh->get_surface_override_material(s) == nullptr)
        {
            mesh->set_surface_override_material(s, material->duplicate());
        }
    }
    _instanced_bases[mesh] = std::move(bases);
}

void BotAvatar::_tint_body(const engine::Color& color)
{
    engine::MeshInstance3D* mesh = _skin.get();
    if (mesh == nullptr)
    {
        return;
    }
    _make_private(mesh);
    const std::vector<engine::Color>& bases = _instanced_bases[mesh];
    for (int s = 0; s < static_cast<int>(bases.size()); ++s)
    {
        auto material =
            std::dynamic_pointer_cast<engine::StandardMaterial3D>(mesh->get_surface_override_material(s));
        if (material == nullptr)
        {
            continue;
        }
        // Mixing starts from the recorded base, not from the current colour, so a second team
        // colour replaces the first instead of piling up. At a strength of 0.5, a base of 0.8 and
        // a team value of 0.2 give 0.5.
        const engine::Color& b = bases[static_cast<size_t>(s)];
        // Alpha belongs to the respawn fade; keeping it lets a tint arrive mid-fade without making
        // the bot jump to opaque.
        const double alpha = material->albedo_color.a;
        material->albedo_color =
            engine::Color(b.r + (color.r - b.r) * TINT_STRENGTH, b.g + (color.g - b.g) * TINT_STRENGTH,
                          b.b + (color.b - b.b) * TINT_STRENGTH, alpha);
    }
}

// Runs once, at the first revival. By then the rifle hangs below the model, so it fades along with
// the body.
void BotAvatar::_collect_fade_meshes()
{
    if (_fade_collected)
    {
        return;
    }
    _fade_collected = true;
    if (engine::Node3D* body = model())
    {
        std::vector<engine::MeshInstance3D*> meshes;
        collect_of_kind<engine::MeshInstance3D>(body, meshes);
        for (engine::MeshInstance3D* m : meshes)
        {
            _fade_meshes.emplace_back(m);
        }
    }
}

void BotAvatar::_set_model_alpha(double alpha)
{
    for (const auto& ref : _fade_meshes)
    {
        engine::MeshInstance3D* mesh = ref.get();
        if (mesh == nullptr || mesh->mesh() == nullptr)
        {
            continue;
        }
        _make_private(mesh);
        for (int s = 0; s < mesh->mesh()->surface_count(); ++s)
        {
            auto material =
                std::dynamic_pointer_cast<engine::StandardMaterial3D>(mesh->get_surface_override_material(s));
            if (material == nullptr)
            {
                continue;
            }
            // Blending is on only while the bot is see-through. The fade ends at 1.0, which puts
            // the material back to opaque drawing.
            material->transparency = alpha < 0.999 ? engine::StandardMaterial3D::Transparency::ALPHA
                                                   : engine::StandardMaterial3D::Transparency::DISABLED;
            material->albedo_color.a = alpha;
        }
    }
}

// --- Positions and facing ---

void BotAvatar::set_state(const Vector3& pos, int64_t now_ms)
{
    // Speed and state are worked out from the raw positions as they arrive, not from the smoothed
    // position that `_process` shows.
    _track_velocity(pos, now_ms);
    MatchRemoteAvatar::set_state(pos, now_ms);
    _updating = true;
}

void BotAvatar::set_pose(const Transform3D& head, const Transform3D& left, const Transform3D& right,
                         int64_t now_ms)
{
    _pose_head = head;
    _pose_left = left;
    _pose_right = right;
    // From now on `_process` turns the body by the head pose; the yaw isn't touched there before.
    _has_real_pose = true;
    _track_velocity(head.origin, now_ms);
    // The first pose places the bot directly, otherwise it would glide in from its starting
    // position.
    if (!_has_pose)
    {
        _pos = head.origin;
        _has_pose = true;
    }
    _target = head.origin;
    last_seen_ms = now_ms;
    _updating = true;
    set_process(true);
}

void BotAvatar::_process(double delta)
{
    // While a revived bot fades out it stays where it died, although new targets keep arriving;
    // `_snap_respawn` lifts the hold.
    if (!_respawn_freeze)
    {
        _pos = _pos + (_target - _pos) * engine::clamp(delta / LERP_TIME_S, 0.0, 1.0);
    }
    set_global_position(_pos);
    _smooth_blend(delta);
    if (_has_real_pose)
    {
        Vector3 look = -_pose_head.basis.z;
        look.y = 0.0;
        // Looking almost straight up or down leaves too little horizontal direction for a steady
        // heading, so the last yaw is kept.
        if (look.length() > 0.05)
        {
            // Yaw 0 is a look along -Z. A look along +X gives atan2(-1, 0), a quarter turn
            // clockwise seen from above.
            _head_yaw = std::atan2(-look.x, -look.z);
        }
    }
    Transform3D t = global_transform();
    // Replaces the whole basis, so the body stands upright however the head is tilted. The
    // transform is read after the position was set and therefore keeps the new origin.
    t.basis = Basis::from_axis_angle({0.0, 1.0, 0.0}, _head_yaw + MODEL_YAW_OFFSET);
    set_global_transform(t);
    _update_label(_pos);
}

// --- Server state ---

void BotAvatar::_wire_events()
{
    // Runs from `_ready` and again from the retry timer, since the net nodes may join the tree
    // later than the bot. Once both are connected there is nothing left to do.
    if (_wired)
    {
        return;
    }
    engine::SceneTree* tree = get_tree();
    if (tree == nullptr)
    {
        return;
    }
    // A net node assigned from outside is kept; the search below the root only fills an empty
    // reference.
    if (net.get() == nullptr)
    {
        net = tree->root()->find_child<MatchNet>(MatchNet::NODE_NAME);
    }
    if (combat_net.get() == nullptr)
    {
        combat_net = tree->root()->find_child<CombatNet>(CombatNet::NODE_NAME);
    }
    bool pose = false;
    bool shots = false;
    if (MatchNet* n = net.get())
    {
        // One node may have been found in an earlier attempt while the other was not. Without this
        // test each retry would connect again and one message would be handled several times.
        if (!n->pose_received.is_connected(this))
        {
            n->pose_received.connect(this, &BotAvatar::_on_net_pose);
        }
        pose = true;
    }
    if (CombatNet* c = combat_net.get())
    {
        if (!c->shot_fired_received.is_connected(this))
        {
            c->shot_fired_received.connect(this, &BotAvatar::_on_shot_fired);
        }
        if (!c->kill_feed_received.is_connected(this))
        {
            c->kill_feed_received.connect(this, &BotAvatar::_on_kill_feed);
        }
        shots = true;
    }
    _wired = pose && shots;
    // One timer serves the retries, so a further failed attempt doesn't create another.
    if (!_wired && _wire_timer.get() == nullptr)
    {
        auto* timer = create_child<engine::Timer>(WIRE_RETRY_NAME);
        timer->set_wait_time(WIRE_RETRY_S);
        timer->timeout.connect(this, &BotAvatar::_wire_events);
        timer->start();
        _wire_timer = timer;
    }
    else if (_wired)
    {
        if (auto* timer = dynamic_cast<engine::Timer*>(_wire_timer.get()))
        {
            timer->stop();
            // This may be running inside the timer's own timeout signal, so the timer is queued
            // for deletion instead of being deleted on the spot.
            timer->queue_free();
        }
        _wire_timer = nullptr;
    }
}

void BotAvatar::_track_velocity(const Vector3& pos, int64_t now_ms)
{
    // Once the server has sent a state, guesses from movement stop; otherwise the two sources
    // would keep overruling each other.
    if (_server_authoritative)
    {
        return;
    }
    // A single position has no speed, so the first one only becomes the reference for the next.
    if (_prev_target_ms < 0)
    {
        _prev_target = pos;
        _prev_target_ms = now_ms;
        return;
    }
    const double dt = static_cast<double>(now_ms - _prev_target_ms) / 1000.0;
    // Positions with the same or an older time stamp are skipped, which avoids dividing by zero or
    // by a negative time. The reference stays, so the next good sample measures the full distance.
    if (dt <= 0.001)
    {
        return;
    }
    // Only ground movement counts, so bobbing or crouching doesn't start a walk. A move of 0.3 m
    // in x and 0.4 m in z within 250 ms is 0.5 / 0.25 = 2 m/s.
    speed_mps = std::hypot(pos.x - _prev_target.x, pos.z - _prev_target.z) / dt;
    _prev_target = pos;
    _prev_target_ms = now_ms;
    const int s = speed_mps <= IDLE_SPEED_MAX_MPS   ? STATE_IDLE
                  : speed_mps <= WALK_SPEED_MAX_MPS ? STATE_WALK
                                                    : STATE_JOG;
    apply_state(s, speed_mps);
}

void BotAvatar::_on_net_pose(int64_t sender_peer, const Transform3D& /*head*/, const Transform3D& /*left*/,
                             const Transform3D& /*right*/, int64_t s, double speed)
{
    // The signal carries the poses of different peers, so each bot picks out its own.
    if (sender_peer != peer_id)
    {
        return;
    }
    // Codes beyond 32 bits are no state this bot knows; they keep the animation like any unknown code.
    const int code = s >= -1000 && s <= 1000 ? static_cast<int>(s) : 1000;
    apply_server_state(code, speed);
}

void BotAvatar::apply_server_state(int s, double speed_mps_wire)
{
    // Stays set from the first server state on and switches off the estimate in `_track_velocity`.
    _server_authoritative = true;
    apply_state(s, speed_mps_wire);
    // Compared with the values last logged, not last received, so a slow drift is still logged
    // once it adds up to more than the step.
    if (s != _diag_state || std::abs(speed_mps_wire - _diag_speed) > DIAG_SPEED_STEP)
    {
        engine::log_info(engine::vformat(
            "BOT2_DIAG peer=%d state=%d wire_speed=%.2f clip=%s cadence=%.2f steps_s scale=%.2f step=%.3f m "
            "blend=%.3f",
            peer_id, static_cast<int64_t>(s), speed_mps_wire, _cur_clip, gait_cadence_for(s, speed_mps_wire),
            foot_sync_scale(), step_length_for(s, speed_mps_wire), _blend_target));
        _diag_state = s;
        _diag_speed = speed_mps_wire;
    }
}

void BotAvatar::apply_state(int new_state, double new_speed_mps)
{
    if (_dead)
    {
        // A repeated dead state must not restart the death. Any other code, even an unknown one,
        // revives the bot before the new state is applied.
        if (new_state == STATE_DEAD)
        {
            return;
        }
        _exit_death();
    }
    state = new_state;
    // A negative, infinite or NaN speed leaves the last good one in place, and the animation below
    // uses that.
    if (new_speed_mps >= 0.0 && std::isfinite(new_speed_mps))
    {
        speed_mps = new_speed_mps;
    }
    if (new_state == STATE_DEAD)
    {
        // Returns before the gait code, which would otherwise work on a body that is about to
        // fall.
        _enter_death();
        return;
    }
    _set_state_animation(state, speed_mps);
}

void BotAvatar::_on_shot_fired(int64_t shooter_id, const Vector3& origin,
                               const engine::PackedVector3Array& trajectory)
{
    // Server data: a path longer than the shot visuals draw is dropped from the log.
    if (trajectory.size() <= static_cast<size_t>(ShotVisuals::MAX_TRAJECTORY_POINTS))
    {
        // Shots by anyone are logged, not just this bot's own, because the ragdoll later searches
        // the log for the shot that hit it.
        _shot_log.push_back({origin, std::vector<Vector3>(trajectory.begin(), trajectory.end()), _now_ms()});
        // The oldest entry is at the front and goes first, so the log stays at SHOT_LOG_MAX
        // entries at most.
        if (_shot_log.size() > SHOT_LOG_MAX)
        {
            _shot_log.erase(_shot_log.begin());
        }
    }
    if (shooter_id == peer_id)
    {
        (void)play_shoot();
    }
}

void BotAvatar::_on_kill_feed(int64_t /*killer_id*/, int64_t victim_id, const std::string& zone,
                              double /*distance_m*/, const std::string& /*weapon*/)
{
    if (victim_id != peer_id)
    {
        return;
    }
    // The kill message can come before or after the body falls. If it is early, the zone waits
    // here for `_activate_ragdoll`; if it is late, the running ragdoll gets its head twist right
    // away.
    _kill_zone = zone;
    RagdollHelper* ragdoll = _ragdoll.get();
    if (ragdoll != nullptr && ragdoll->active && !ragdoll->frozen && zone == "head")
    {
        // Without a matching shot the twist uses a fixed direction along -Z.
        ragdoll->twist_head(_last_shot.valid ? _last_shot.dir : Vector3{0.0, 0.0, -1.0});
    }
}

void BotAvatar::_enter_death()
{
    // Set first, because it blocks further reactions and makes Death count as a running one-shot.
    _dead = true;
    _cur_clip = CLIP_DEATH;
    // The death clip plays until the timer hands over to the ragdoll. A kill message or shot
    // arriving during the delay can still shape the fall.
    if (_ragdoll_timer.get() == nullptr)
    {
        auto* timer = create_child<engine::Timer>(BOT_RAGDOLL_DELAY_NAME);
        timer->set_one_shot(true);
        timer->set_wait_time(RAGDOLL_DELAY_S);
        timer->timeout.connect(this, &BotAvatar::_activate_ragdoll);
        timer->start();
        _ragdoll_timer = timer;
    }
    if (engine::StateMachineGraphNode* sm = playback(); sm != nullptr && sm->has_state(SM_DEATH))
    {
        // Travels directly, since `play_one_shot` refuses once `_dead` is set.
        sm->travel(SM_DEATH);
    }
}

void BotAvatar::_activate_ragdoll()
{
    if (engine::Node* timer = _ragdoll_timer.get())
    {
        timer->queue_free();
    }
    // Cleared so that the next death can start a timer of its own.
    _ragdoll_timer = nullptr;
    engine::Skeleton3D* skel = _skeleton.get();
    // The bot may have been revived while the timer ran, and a ragdoll that already exists must
    // not be doubled.
    if (!_dead || _ragdoll.get() != nullptr || skel == nullptr)
    {
        return;
    }
    // Graph and player are stopped before the ragdoll takes the skeleton, or the animation would
    // overwrite the bones it moves.
    if (engine::AnimationGraph* graph = anim_tree())
    {
        graph->set_active(false);
    }
    if (engine::ClipPlayer* player = _anim.get())
    {
        player->stop();
    }
    auto* ragdoll = create_child<RagdollHelper>(BOT_RAGDOLL_NAME);
    // `_ragdoll` is set only after a successful setup, so the kill feed and the revival never deal
    // with a half-built one.
    if (!ragdoll->setup(skel))
    {
        ragdoll->queue_free();
        return;
    }
    // With poses the node sits at head height, so the point compared with the logged shots is
    // lowered to the chest.
    const Vector3 victim = global_position() - Vector3{0.0, RAGDOLL_CHEST_DROP_M, 0.0};
    _last_shot = RagdollHelper::pick_shot(_shot_log, victim, _now_ms());
    const std::string zone = _kill_zone;
    // The zone is used up by this fall, so it can't colour a later one.
    _kill_zone.clear();
    ragdoll->activate(_last_shot, zone);
    _ragdoll = ragdoll;
    engine::log_info(engine::vformat(
        "RAGDOLL_DIAG bot: peer=%d bones=%d tree_off=%s anim_stopped=%s zone=%s", peer_id,
        static_cast<int64_t>(ragdoll->bones.size()), std::string(anim_running() ? "false" : "true"),
        std::string(_anim.get() == nullptr || !_anim.get()->is_playing() ? "true" : "false"), zone));
}

void BotAvatar::_exit_death()
{
    // Cleared before the machine is used below, so that a lingering Death state no longer counts
    // as a running reaction.
    _dead = false;
    if (auto* timer = dynamic_cast<engine::Timer*>(_ragdoll_timer.get()))
    {
        // A revival within the delay cancels the fall that was still to come.
        timer->stop();
        timer->queue_free();
    }
    _ragdoll_timer = nullptr;
    if (RagdollHelper* ragdoll = _ragdoll.get())
    {
        // The ragdoll lets go of the skeleton before the graph starts again, so the two don't
        // drive the bones together.
        ragdoll->teardown();
        ragdoll->queue_free();
    }
    _ragdoll = nullptr;
    _last_shot = {};
    _kill_zone.clear();
    if (engine::AnimationGraph* graph = anim_tree())
    {
        graph->set_active(true);
    }
    if (engine::StateMachineGraphNode* sm = playback())
    {
        sm->travel(SM_MOTION);
    }
    if (engine::Tween* running = _respawn_tween.get())
    {
        // A quick second revival ends the earlier fade, whose callback would otherwise move the
        // bot in the middle of the new one.
        running->kill();
    }
    _respawn_tween = nullptr;
    _collect_fade_meshes();
    // With nothing to fade, the bot goes to its new place at once; the same happens below when no
    // tween can be made.
    if (_fade_meshes.empty())
    {
        _snap_respawn();
        return;
    }
    // Holds the body at the place of death until the fade-out is complete.
    _respawn_freeze = true;
    engine::Tween* fade = engine::create_tween(*this);
    if (fade == nullptr)
    {
        _snap_respawn();
        return;
    }
    fade->tween_method([this](double a) { _set_model_alpha(a); }, 1.0, 0.0, RESPAWN_FADE_S);
    // The steps run in order: fade out, move while invisible, fade in. The jump to the respawn
    // point is therefore not seen.
    fade->tween_callback([this] { _snap_respawn(); });
    fade->tween_method([this](double a) { _set_model_alpha(a); }, 0.0, 1.0, RESPAWN_FADE_S);
    _respawn_tween = fade;
}

void BotAvatar::_snap_respawn()
{
    _respawn_freeze = false;
    // Takes the newest target, including positions that arrived during the hold, and skips the
    // usual easing so the bot doesn't slide across the map.
    _pos = _target;
    set_global_position(_pos);
}

}  // namespace game
