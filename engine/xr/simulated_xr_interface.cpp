// SimulatedXRInterface: the queued script and the recorded pulses.
#include "engine/xr/simulated_xr_interface.h"

#include "engine/xr/xr_server.h"

#include <algorithm>

namespace engine {

// Stands in for a headset by turning setter calls into closures that change the server's trackers
// later. The pose, button, analog and body setters only append a step to one queue, and process()
// runs that queue in call order against the server it is given. The refresh rate, foveation and
// initialised state skip the queue and change at once. Haptic pulses travel the other way,
// recorded in a list for reading back.
SimulatedXRInterface::SimulatedXRInterface(std::string name)
    : XRInterface(std::move(name))
{
    // Set in the body because the rate is a base class member, and the base is constructed before
    // _rates exists. With the default list this starts at 72.
    _refresh_rate_hz = _rates.front();
}

bool SimulatedXRInterface::initialize()
{
    _initialized = true;
    return true;
}

void SimulatedXRInterface::uninitialize()
{
    // Only the flag changes: queued steps and recorded pulses stay as they are.
    _initialized = false;
}

std::vector<double> SimulatedXRInterface::get_available_display_refresh_rates() const
{
    return _initialized && !_input_only ? _rates : std::vector<double>{};
}

bool SimulatedXRInterface::set_display_refresh_rate(double hz)
{
    // The match is exact, with no rounding to the nearest rate: with the default list 90 is
    // accepted, while 100 returns false and leaves the current rate alone.
    if (_input_only || std::find(_rates.begin(), _rates.end(), hz) == _rates.end())
    {
        return false;
    }
    _refresh_rate_hz = hz;
    return true;
}

void SimulatedXRInterface::set_available_display_refresh_rates(std::vector<double> rates)
{
    _rates = std::move(rates);
    // A current rate that is still listed is kept; otherwise the first entry replaces it. At 72, a
    // new list of 80 and 90 moves the rate to 80, while 60 and 72 leaves it. An empty list also
    // leaves it.
    if (!_rates.empty() && std::find(_rates.begin(), _rates.end(), _refresh_rate_hz) == _rates.end())
    {
        _refresh_rate_hz = _rates.front();
    }
}

void SimulatedXRInterface::set_foveation_support(bool can_report, bool supported)
{
    _can_report_foveation = can_report;
    _foveation_supported = supported;
}

void SimulatedXRInterface::process(XRServer& server)
{
    // Steps queued by handlers of this pass's signals wait for the next frame.
    std::vector<std::function<void(XRServer&)>> steps;
    // The swap empties the queue before a step runs, so a handler that queues more appends to
    // _script and cannot reallocate the vector being looped over.
    steps.swap(_script);
    for (auto& step : steps)
    {
        step(server);
    }
}

void SimulatedXRInterface::trigger_haptic_pulse(std::string_view action, std::string_view tracker,
                                                double frequency_hz, double amplitude, double duration_s,
                                                double delay_s)
{
    if (!_initialized || _input_only)
    {
        return;
    }
    _pulses.push_back(
        {std::string(tracker), std::string(action), frequency_hz, amplitude, duration_s, delay_s});
}

void SimulatedXRInterface::set_controller_connected(const std::string& tracker, bool connected)
{
    _queue([tracker, connected](XRServer& server) {
        // The tracker is created if missing, even for a disconnect. Connecting does no more than
        // that: poses marked lost stay lost until a later set_pose() with tracked true.
        auto t = server.ensure_controller_tracker(tracker);
        if (!connected)
        {
            // Held by the shared pointer: a release handler cannot take the tracker away mid-call.
            t->reset_inputs();
            for (const char* pose : {"aim", "grip", "default"})
            {
                t->set_pose_lost(pose);
            }
        }
    });
}

void SimulatedXRInterface::set_pose(const std::string& tracker, const std::string& pose,
                                    const Transform3D& transform, bool tracked, Vector3 linear_velocity)
{
    // Captures copies, since the caller's strings and transform may be gone when the step runs.
    _queue([=](XRServer& server) {
        auto t = server.ensure_controller_tracker(tracker);
        if (tracked)
        {
            t->set_pose(pose, {transform, true, linear_velocity, {}});
        }
        else if (t->get_pose(pose) == nullptr)
        {
            // The first report of a pose is a lost one, so it is stored with the given transform
            // but no tracking data. The pose then exists without counting as tracked.
            t->set_pose(pose, {transform, false, {}, {}});
        }
        else
        {
            // The pose already exists, so it is only flagged lost and the transform passed in is
            // ignored.
            t->set_pose_lost(pose);
        }
    });
}

void SimulatedXRInterface::set_head_transform(const Transform3D& transform, bool tracked)
{
    set_pose(std::string(XRServer::HEAD_TRACKER_NAME), std::string(XRServer::HEAD_POSE), transform, tracked);
}

void SimulatedXRInterface::set_button(const std::string& tracker, const std::string& action, bool pressed)
{
    _queue([=](XRServer& server) { server.ensure_controller_tracker(tracker)->set_button(action, pressed); });
}

void SimulatedXRInterface::set_float(const std::string& tracker, const std::string& action, double value)
{
    _queue([=](XRServer& server) { server.ensure_controller_tracker(tracker)->set_float(action, value); });
}

void SimulatedXRInterface::set_vector2(const std::string& tracker, const std::string& action, Vector2 value)
{
    _queue([=](XRServer& server) { server.ensure_controller_tracker(tracker)->set_vector2(action, value); });
}

void SimulatedXRInterface::set_body_tracker_present(bool present)
{
    _queue([present](XRServer& server) {
        const std::string name(XRServer::BODY_TRACKER_NAME);
        if (present)
        {
            server.ensure_body_tracker(name);
        }
        else
        {
            server.remove_body_tracker(name);
        }
    });
}

void SimulatedXRInterface::set_body_tracking_data(bool has_data)
{
    _queue([has_data](XRServer& server) {
        // Looks the tracker up without creating it, so the step does nothing unless a body tracker
        // is present when it runs. Queue set_body_tracker_present(true) first.
        if (auto body = server.get_body_tracker(XRServer::BODY_TRACKER_NAME))
        {
            body->set_has_tracking_data(has_data);
        }
    });
}

void SimulatedXRInterface::set_body_joint(XRBodyTracker::Joint joint, const Transform3D& transform,
                                          uint32_t flags)
{
    _queue([=](XRServer& server) {
        if (auto body = server.get_body_tracker(XRServer::BODY_TRACKER_NAME))
        {
            body->set_joint_transform(joint, transform);
            body->set_joint_flags(joint, flags);
        }
    });
}

}  // namespace engine
