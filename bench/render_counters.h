// Per-frame figures of the GLES device summed over a benchmark's frames and reported as averages: draw calls
// of the whole frame and of each view (the main view as "main", off-screen views by their node names), the
// shadow casters' calls (in all and per view) and the see-through lists' calls, triangles, shadow-map renders
// and draw-list gathers; and the draw calls of the busiest frame (`draw_calls_max`: a hub frame in which the
// mirror renders, for one).
#pragma once

#include "engine/gles/gles_render_device.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <string>

namespace bench {

class RenderCounters
{
public:
    void add(const engine::GlesRenderDevice::FrameStats& stats)
    {
        ++_frames;
        _max_calls = std::max(_max_calls, stats.draw_calls);
        _sums["draw_calls"] += stats.draw_calls;
        _sums["triangles"] += static_cast<double>(stats.triangles);
        _sums["shadow_maps"] += stats.shadow_maps;
        for (const engine::GlesRenderDevice::ViewStats& view : stats.views)
        {
            const std::string name = view.main ? "main" : view.name;
            _sums["calls_" + name] += view.draw_calls;
            _sums["shadow_calls"] += view.shadow_draw_calls;
            _sums["shadow_calls_" + name] += view.shadow_draw_calls;
            _sums["blended_calls"] += view.blended_draw_calls;
            _sums["gathers"] += view.gathers;
            if (view.main)
            {
                _sums["triangles_main"] += static_cast<double>(view.triangles);
            }
        }
    }

    /// Writes each figure's mean per frame (a view that rendered in some frames only counts 0 in the others).
    void report(benchmark::State& state) const
    {
        if (_frames == 0)
        {
            return;
        }
        for (const auto& [name, sum] : _sums)
        {
            state.counters[name] = sum / _frames;
        }
        state.counters["draw_calls_max"] = _max_calls;
    }

private:
    int _frames = 0;
    int _max_calls = 0;
    std::map<std::string, double> _sums;
};

}  // namespace bench
