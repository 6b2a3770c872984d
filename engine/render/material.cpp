// Shader material parameters.
#include "engine/render/material.h"

#include <algorithm>

namespace engine {

// Keeps parameter values in a map and their names in a vector that remembers first-set order. Both
// must hold the same names, so adding and clearing touch both, while overwriting a value leaves
// its position alone.
void ShaderMaterial::set_shader_parameter(std::string_view name, ShaderValue value)
{
    auto it = _values.find(std::string(name));
    if (it == _values.end())
    {
        _values.emplace(std::string(name), std::move(value));
        _order.emplace_back(name);
    }
    else
    {
        it->second = std::move(value);
    }
}

ShaderValue ShaderMaterial::get_shader_parameter(std::string_view name) const
{
    if (auto it = _values.find(std::string(name)); it != _values.end())
    {
        return it->second;
    }
    return _shader != nullptr ? _shader->default_value(name) : ShaderValue{};
}

bool ShaderMaterial::has_shader_parameter(std::string_view name) const
{
    return _values.contains(std::string(name));
}

void ShaderMaterial::clear_shader_parameter(std::string_view name)
{
    if (_values.erase(std::string(name)) > 0)
    {
        // The name was in the map, so it is found here too. Setting it again later puts it at the
        // end.
        _order.erase(std::find(_order.begin(), _order.end(), name));
    }
}

}  // namespace engine
