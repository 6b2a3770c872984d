// SignalRecorder: connects to a Signal and keeps every emission as a tuple for checks in tests.
#pragma once

#include "engine/core/object.h"
#include "engine/core/signal.h"

#include <cstddef>
#include <tuple>
#include <type_traits>
#include <vector>

namespace engine::test {

/// Records the emissions of one signal. It is an Object, so its connection dies with it.
/// Arguments are stored decayed (a `const std::string&` is kept as a copy).
template <class... Args>
class SignalRecorder : public Object
{
public:
    using Emission = std::tuple<std::decay_t<Args>...>;

    explicit SignalRecorder(Signal<Args...>& signal)
    {
        signal.connect(this, [this](Args... args) { _emissions.emplace_back(args...); });
    }

    [[nodiscard]] size_t count() const { return _emissions.size(); }
    [[nodiscard]] bool empty() const { return _emissions.empty(); }
    /// The latest emission; only valid when count() > 0.
    [[nodiscard]] const Emission& last() const { return _emissions.back(); }
    [[nodiscard]] const Emission& at(size_t index) const { return _emissions.at(index); }
    [[nodiscard]] const std::vector<Emission>& emissions() const { return _emissions; }
    void clear() { _emissions.clear(); }

private:
    std::vector<Emission> _emissions;
};

}  // namespace engine::test
