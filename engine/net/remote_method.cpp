// Remote-method tables and the argument check of received calls.
#include "engine/net/remote_method.h"

#include <algorithm>

namespace engine {

bool RemoteMethod::check_arguments(std::span<const Variant> given, std::vector<Variant>& out) const
{
    const size_t total = args.size();
    // Defaults belong to the last arguments. With 3 arguments and 1 default, required is 2; given
    // 2 values, index 2 takes defaults[0].
    const size_t required = total - std::min(defaults.size(), total);
    if (given.size() < required || given.size() > total)
    {
        return false;
    }
    // After a false return from the loop below, out may hold a partial list, so callers use it
    // only after true.
    out.clear();
    out.reserve(total);
    for (size_t i = 0; i < total; ++i)
    {
        const RpcArgType& want = args[i];
        if (i >= given.size())
        {
            out.push_back(defaults[i - required]);
            continue;
        }
        const Variant& value = given[i];
        if (want.any || value.type() == want.type)
        {
            out.push_back(value);
        }
        else if (want.type == Variant::Type::FLOAT && value.type() == Variant::Type::INT)
        {
            // A whole number where a real is declared: senders that write 3 for 3.0 are accepted.
            out.emplace_back(static_cast<double>(*value.get_if<int64_t>()));
        }
        else
        {
            return false;
        }
    }
    return true;
}

// Stricter than check_arguments: an omitted argument or an INT for a declared FLOAT fails here,
// which sends the receiving side to the copying path.
bool RemoteMethod::matches_exactly(std::span<const Variant> given) const
{
    if (given.size() != args.size())
    {
        return false;
    }
    for (size_t i = 0; i < given.size(); ++i)
    {
        if (!args[i].any && given[i].type() != args[i].type)
        {
            return false;
        }
    }
    return true;
}

RemoteMethodTable& RemoteMethodTable::add(RemoteMethod method)
{
    const auto found = _by_name.find(method.name);
    if (found != _by_name.end())
    {
        // A later declaration of the same name replaces the earlier one.
        _methods[found->second] = std::move(method);
        return *this;
    }
    // The map stores an index, not a pointer, because the vector may move its elements as it
    // grows. For the same reason a pointer from find() must not be kept across a later add().
    _by_name.emplace(method.name, _methods.size());
    _methods.push_back(std::move(method));
    return *this;
}

const RemoteMethod* RemoteMethodTable::find(std::string_view name) const
{
    const auto it = _by_name.find(name);
    return it != _by_name.end() ? &_methods[it->second] : nullptr;
}

}  // namespace engine
