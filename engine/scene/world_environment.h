// WorldEnvironment: the node that gives its 3D world an environment.
#pragma once

#include "engine/core/node.h"

#include <memory>

namespace engine {

class Environment;

/// Gives the world of the view it is in (see viewport_of) its environment. The environment is shared: a
/// node and whoever else holds it see the same object. When a world has several, the first in the tree
/// (registered first) is used.
class WorldEnvironment : public Node
{
public:
    WorldEnvironment() = default;
    explicit WorldEnvironment(std::string_view name)
        : Node(name)
    {
    }

    [[nodiscard]] const std::shared_ptr<Environment>& environment() const { return _environment; }
    void set_environment(std::shared_ptr<Environment> environment) { _environment = std::move(environment); }

private:
    std::shared_ptr<Environment> _environment;
};

}  // namespace engine
