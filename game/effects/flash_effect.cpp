// FlashEffect: the white square and the ringing, muffled ears.
#include "game/effects/flash_effect.h"

#include "engine/audio/audio_effect_low_pass.h"
#include "engine/audio/audio_server.h"
#include "engine/audio/audio_stream_pcm.h"
#include "engine/core/log.h"
#include "engine/core/scene_tree.h"
#include "engine/math/math_funcs.h"
#include "engine/math/transform3d.h"
#include "engine/render/material.h"
#include "engine/render/primitive_mesh.h"
#include "engine/scene/camera_3d.h"
#include "game/effects/effect_lookup.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace game {

FlashEffect::FlashEffect()
    : Node(NODE_NAME)
{
}

FlashEffect::~FlashEffect() = default;

// Three pieces: a linear ramp, a plateau at 1, then a fade along (1 − x)^1.6. With white 2 and
// fade 3, t = 0.025 gives 0.5, t = 1 gives 1, and t = 3.5 is halfway through the fade and gives
// 0.5^1.6, about 0.33.
double FlashEffect::_alpha_at(double t, double white, double fade)
{
    if (t < WHITE_RAMP_S)
    {
        return t / WHITE_RAMP_S;
    }
    if (t < white)
    {
        return 1.0;
    }
    // Without a fade the opacity drops from 1 to 0 at `white`; the test also keeps the division
    // below from a zero divisor.
    if (fade <= 0.0)
    {
        return 0.0;
    }
    return std::pow(1.0 - std::clamp((t - white) / fade, 0.0, 1.0), 1.6);
}

const std::shared_ptr<engine::AudioStreamPCM>& FlashEffect::tone()
{
    static const std::shared_ptr<engine::AudioStreamPCM> stream = [] {
        std::vector<int16_t> samples(TONE_RATE);
        // The buffer holds exactly one second, in which both tones complete a whole number of
        // cycles, so the loop's end joins its start without a click. A fractional frequency would
        // break that.
        for (int i = 0; i < TONE_RATE; ++i)
        {
            const double t = static_cast<double>(i) / TONE_RATE;
            const double v = std::clamp(0.8 * std::sin(2.0 * engine::PI * 4000.0 * t) +
                                            0.2 * std::sin(2.0 * engine::PI * 6100.0 * t),
                                        -1.0, 1.0);
            samples[static_cast<size_t>(i)] = static_cast<int16_t>(std::trunc(v * 14000.0));
        }
        auto pcm = std::make_shared<engine::AudioStreamPCM>();
        pcm->set_samples(std::move(samples));
        pcm->set_mix_rate(TONE_RATE);
        pcm->set_stereo(false);
        pcm->set_loop_mode(engine::AudioStreamPCM::LoopMode::FORWARD);
        pcm->set_loop_begin(0);
        pcm->set_loop_end(TONE_RATE);
        return pcm;
    }();
    return stream;
}

double FlashEffect::alpha() const
{
    return _visual_active ? _alpha_at(_visual_clock, _white_s, _fade_s) : 0.0;
}

void FlashEffect::trigger(double white, double fade, double ear)
{
    // This has to precede the clamps: std::min hands a NaN first argument back unchanged, and it
    // would then spread into the clocks.
    if (!std::isfinite(white) || !std::isfinite(fade) || !std::isfinite(ear))
    {
        engine::log_warning("FlashEffect: ungültige Zeiten verworfen");
        return;
    }
    white = std::min(white, MAX_TIME_S);
    fade = std::min(fade, MAX_TIME_S);
    ear = std::min(ear, MAX_TIME_S);
    // A white time shorter than the ramp leaves the visual part as it is, however long the fade.
    // The ear part is decided separately below.
    if (white >= WHITE_RAMP_S)
    {
        double rest_white = 0.0;
        double rest_fade = 0.0;
        if (_visual_active)
        {
            // What is left of a running flash is a lower bound for the new one, so a weaker
            // trigger cannot shorten it. With white 3 and fade 4 at clock 5, 0 and 2 s remain; a
            // trigger with 1 and 1 then gives white 1 and fade 2. When idle, the rest of 0 also
            // lifts a negative fade to 0.
            rest_white = std::max(0.0, _white_s - _visual_clock);
            rest_fade = _fade_s - std::max(0.0, _visual_clock - _white_s);
        }
        _white_s = std::max(white, rest_white);
        _fade_s = std::max(fade, rest_fade);
        // The clock restarts, so the ramp from transparent runs again even if the screen was
        // white.
        _visual_clock = 0.0;
        _visual_active = true;
        _attach_quad();
        if (_quad)
        {
            _quad->show();
            _quad_material->albedo_color.a = 0.0;
        }
    }
    if (ear >= EAR_MIN_S)
    {
        // The remaining time needs the old clock, so the reset comes after it. Four seconds into a
        // 10 s ear part, a trigger with 3 keeps the remaining 6.
        _ear_s = _ear_active ? std::max(ear, _ear_s - _ear_clock) : ear;
        _ear_clock = 0.0;
        _start_ear();
    }
    _update_processing();
}

void FlashEffect::_attach_quad()
{
    engine::Camera3D* camera = current_camera(this);
    // Without a camera no square is made; `_process` tries again while the visual part runs.
    if (camera == nullptr)
    {
        return;
    }
    if (!_quad)
    {
        auto material = std::make_shared<engine::StandardMaterial3D>();
        material->shading_mode = engine::StandardMaterial3D::ShadingMode::UNSHADED;
        material->transparency = engine::StandardMaterial3D::Transparency::ALPHA;
        material->no_depth_test = true;
        material->render_priority = 127;
        material->cull_mode = engine::StandardMaterial3D::CullMode::DISABLED;
        material->albedo_color = engine::Color{1.0, 1.0, 1.0, 0.0};
        material->receive_shadows = false;
        _quad_material = material;
        // The square is a child of the camera and not of this node, so `_exit_tree` has to free it
        // separately.
        auto* quad = camera->create_child<engine::MeshInstance3D>("FlashQuad");
        quad->set_mesh(std::make_shared<engine::QuadMesh>(engine::Vector2{QUAD_SIZE, QUAD_SIZE}));
        quad->set_material_override(material);
        quad->set_cast_shadow(engine::GeometryInstance3D::ShadowCasting::OFF);
        _quad = quad;
    }
    else if (_quad->parent() != camera)
    {
        _quad->reparent(camera);
    }
    // Set after either branch, so the square sits centred in front of whichever camera now holds
    // it.
    _quad->set_transform(engine::Transform3D{engine::Basis::IDENTITY, {0.0, 0.0, -QUAD_DISTANCE}});
}

void FlashEffect::_start_ear()
{
    engine::SceneTree* tree = get_tree();
    if (tree == nullptr)
    {
        return;
    }
    if (!_tone_player)
    {
        auto* player = create_child<engine::AudioStreamPlayer>("Tinnitus");
        player->set_stream(tone());
        player->set_bus("Master");
        _tone_player = player;
    }
    _tone_player->set_volume_db(TINNITUS_START_DB);
    if (!_tone_player->is_playing())
    {
        _tone_player->play();
    }
    engine::AudioServer& audio = engine::AudioServer::of(*tree);
    const int master = audio.get_bus_index("Master");
    // Only the trigger that starts the ear part saves the volume and adds the filter. Doing it
    // again during a running part would save the ducked volume as the normal one and stack a
    // second filter.
    if (!_ear_active && master >= 0)
    {
        _saved_master_db = audio.get_bus_volume_db(master);
        _low_pass = std::make_shared<engine::AudioEffectLowPass>();
        _low_pass->set_cutoff_hz(MUFFLE_CUTOFF_HZ);
        audio.add_bus_effect(master, _low_pass);
    }
    // Set last, because the test above needs the state from before this trigger.
    _ear_active = true;
}

void FlashEffect::_stop_ear()
{
    // Without this test, leaving the tree with no ear part running would write an outdated or
    // default `_saved_master_db` to the master volume.
    if (!_ear_active)
    {
        return;
    }
    _ear_active = false;
    if (_tone_player)
    {
        _tone_player->stop();
    }
    if (engine::SceneTree* tree = get_tree())
    {
        engine::AudioServer& audio = engine::AudioServer::of(*tree);
        const int master = audio.get_bus_index("Master");
        if (master >= 0)
        {
            if (_low_pass)
            {
                (void)audio.remove_bus_effect(master, _low_pass.get());
            }
            audio.set_bus_volume_db(master, _saved_master_db);
        }
    }
    _low_pass.reset();
}

void FlashEffect::_update_processing()
{
    set_process(_visual_active || _ear_active);
}

void FlashEffect::_process(double delta)
{
    if (_visual_active)
    {
        _visual_clock += delta;
        if (_visual_clock >= _white_s + _fade_s)
        {
            _visual_active = false;
            if (_quad)
            {
                _quad->hide();
                _quad_material->albedo_color.a = 0.0;
            }
        }
        else
        {
            engine::Camera3D* camera = current_camera(this);
            // Covers a change of camera during the flash and a trigger that came before there was
            // a camera.
            if (camera != nullptr && (!_quad || _quad->parent() != camera))
            {
                _attach_quad();
                if (_quad)
                {
                    _quad->show();
                }
            }
            if (_quad)
            {
                _quad_material->albedo_color.a = _alpha_at(_visual_clock, _white_s, _fade_s);
            }
        }
    }
    if (_ear_active)
    {
        _ear_clock += delta;
        if (_ear_clock >= _ear_s)
        {
            _stop_ear();
        }
        else if (engine::SceneTree* tree = get_tree())
        {
            // Below 1 here, and the divisor is at least `EAR_MIN_S` because `trigger` ignores
            // shorter times.
            const double f = _ear_clock / _ear_s;
            if (_tone_player)
            {
                // The exponent below 1 makes the tone drop faster at first: halfway through it is
                // already at about −40 dB, where a straight line would give −34.5.
                _tone_player->set_volume_db(TINNITUS_START_DB +
                                            (TINNITUS_END_DB - TINNITUS_START_DB) * std::pow(f, 0.7));
            }
            // The share of muffling left: 1 at the start, 0 from 60 % on. At f = 0.3 it is 0.5,
            // which gives a cutoff of 9700 Hz and a duck of −5 dB.
            const double m = std::clamp(1.0 - f / 0.6, 0.0, 1.0);
            if (_low_pass)
            {
                _low_pass->set_cutoff_hz(m * MUFFLE_CUTOFF_HZ + (1.0 - m) * OPEN_CUTOFF_HZ);
            }
            engine::AudioServer& audio = engine::AudioServer::of(*tree);
            const int master = audio.get_bus_index("Master");
            if (master >= 0)
            {
                // Counted from the saved volume and not from the current one, otherwise the duck
                // would add up frame by frame.
                audio.set_bus_volume_db(master, _saved_master_db + MUFFLE_DUCK_DB * m);
            }
        }
    }
    _update_processing();
}

void FlashEffect::_exit_tree()
{
    // The filter and the duck sit on a bus of the audio server, not on this node, so they must be
    // undone here.
    _stop_ear();
    _visual_active = false;
    if (engine::MeshInstance3D* quad = _quad.get())
    {
        quad->hide();
        quad->queue_free();
    }
    _quad.reset();
    _quad_material.reset();
    set_process(false);
}

}  // namespace game
