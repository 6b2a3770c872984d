// GrenadeHeld and MineHeld: a grenade or the belt mine in one hand, from the pouch until thrown, put back,
// dropped or placed.
#pragma once

#include "engine/core/object.h"
#include "engine/core/signal.h"
#include "engine/core/variant.h"
#include "engine/math/vector3.h"
#include "engine/scene/node_3d.h"

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace game {

class GrenadeRig;

/// One grenade in its throwing hand. The other hand's grip takes the pin ring near the pin; pulling it
/// `PIN_PULL_DISTANCE` from its seat arms the grenade (the stock falls at once, sent or not; never while
/// the player is locked). The first trigger press of the throwing hand while armed releases the lever.
/// Opening the throwing hand throws an armed grenade with the velocity of its last `VELOCITY_WINDOW_S` of
/// samples (taken in the fixed physics step on the grenade's own clock), or hands an unarmed one back to the
/// rig. A grenade leaving the tree (not moving) takes a pin held by the other hand with it. Handlers of the
/// stock and of `released` may free it, its hands or the hub. Input reaches it only through the rig. Main
/// thread only.
class GrenadeHeld : public engine::Node3D
{
public:
    enum class State
    {
        HELD,
        ARMED,
        DONE
    };

    static constexpr engine::Vector3 HAND_OFFSET{0.0, 0.0, -0.045};
    static constexpr double PIN_GRAB_RADIUS = 0.09;
    static constexpr double PIN_PULL_DISTANCE = 0.12;
    static constexpr double VELOCITY_WINDOW_S = 0.1;
    static constexpr double MIN_VELOCITY_DT_S = 0.02;
    static constexpr double MAX_THROW_SPEED = 30.0;
    static constexpr int MIN_SAMPLES = 3;
    static constexpr int MAX_SAMPLES = 16;
    static constexpr double RELEASE_GRACE_S = 0.15;

    /// Once, when the throwing hand lets go: thrown is true for an armed grenade.
    engine::Signal<GrenadeHeld*, bool> released;

    [[nodiscard]] static std::unique_ptr<GrenadeHeld>
    create(GrenadeRig* rig, std::string_view grenade_id, engine::Node3D* hand, engine::Node3D* other_hand);

    bool try_grab_pin(engine::Node3D* h);
    void hand_grip_released(const engine::Node3D* h);
    void hand_trigger_pressed(const engine::Node3D* h);
    [[nodiscard]] engine::Vector3 hand_velocity() const;
    [[nodiscard]] engine::Vector3 pin_world_position() const;
    [[nodiscard]] bool has_pin_on_body() const;
    [[nodiscard]] bool is_armed() const { return state == State::ARMED; }
    /// Sets DONE and frees the grenade and its pin now, without any message or sound.
    void discard();

    /// Appends a sample at the current clock (tests drive the samples through the physics step).
    void _sample();

    std::string grenade_id;
    State state = State::HELD;
    engine::ObjectRef<engine::Node3D> hand;
    engine::ObjectRef<engine::Node3D> other_hand;
    engine::ObjectRef<engine::Node3D> pin_hand;
    bool lever_released = false;

protected:
    void _enter_tree() override;
    void _exit_tree() override;
    void _physics_process(double delta) override;

private:
    struct Sample
    {
        engine::Vector3 pos;
        double t = 0.0;
    };

    void _enter_hand();
    void _pull_pin();
    void _release();
    [[nodiscard]] engine::Vector3 _seat_world() const;

    engine::ObjectRef<GrenadeRig> _rig;
    engine::ObjectRef<engine::Node3D> _body;
    engine::ObjectRef<engine::Node3D> _pin;
    std::array<Sample, MAX_SAMPLES> _samples{};
    int _sample_count = 0;
    int _sample_head = 0;  ///< index of the oldest sample
    double _clock = 0.0;
    double _grace = RELEASE_GRACE_S;
    bool _entered = false;
};

/// The belt mine in one hand. Opening that hand with a static body at most `PLACE_MAX_HEIGHT_M` below it
/// asks the server to place it there; otherwise it goes back to the pouch.
class MineHeld : public engine::Node3D
{
public:
    static constexpr std::string_view MINE_ID = "mine1";
    static constexpr engine::Vector3 HAND_OFFSET{0.0, -0.03, -0.045};
    static constexpr double HAND_SCALE = 0.7;
    static constexpr double PLACE_RAY_UP_M = 0.05;
    static constexpr double PLACE_MAX_HEIGHT_M = 0.35;

    struct Ground
    {
        engine::Vector3 position;
        engine::Vector3 normal;
    };

    /// Once, when its hand lets go: placed is true when the placement was sent.
    engine::Signal<MineHeld*, bool> released;

    [[nodiscard]] static std::unique_ptr<MineHeld> create(GrenadeRig* rig, engine::Node3D* hand);

    void hand_grip_released(const engine::Node3D* h);
    [[nodiscard]] std::optional<Ground> find_ground() const;
    /// Marks it done and frees it now, without any message.
    void discard();

    engine::ObjectRef<engine::Node3D> hand;
    bool done = false;

protected:
    void _enter_tree() override;

private:
    engine::ObjectRef<GrenadeRig> _rig;
    bool _entered = false;
};

}  // namespace game
