// Resource ids and versions.
#include "engine/render/resource.h"

#include <atomic>

namespace engine {

namespace {

uint64_t next_rid()
{
    static std::atomic<uint64_t> counter{0};
    return ++counter;
}

}  // namespace

Resource::Resource()
    : _rid(next_rid())
{
}

Resource::Resource(const Resource& other)
    : _rid(next_rid())
    , _path(other._path)
    , _name(other._name)
{
}

Resource& Resource::operator=(const Resource& other)
{
    // The identity stays; only the describing fields are taken over.
    if (this != &other)
    {
        _path = other._path;
        _name = other._name;
        _changed();
    }
    return *this;
}

}  // namespace engine
