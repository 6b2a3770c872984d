// Node metadata: Variant values by key, stored out of line and only for nodes that have any.
#include "engine/core/node.h"

#include "engine/core/variant.h"

#include <algorithm>

namespace engine {

// Kept in its own file so binaries that never touch metadata do not pull in Variant through Node.
struct Node::MetaStore
{
    std::vector<std::pair<std::string, Variant>> entries;  ///< in the order keys were first set
};

void Node::_destroy_meta(MetaStore* store)
{
    delete store;
}

Node::MetaStore& Node::_meta_store()
{
    if (_meta == nullptr)
    {
        _meta = std::unique_ptr<MetaStore, void (*)(MetaStore*)>(new MetaStore, &Node::_destroy_meta);
    }
    return *_meta;
}

void Node::set_meta(std::string_view key, const Variant& value)
{
    auto& entries = _meta_store().entries;
    for (auto& [k, v] : entries)
    {
        if (k == key)
        {
            v = value;
            return;
        }
    }
    entries.emplace_back(std::string(key), value);
}

Variant Node::get_meta(std::string_view key, const Variant& fallback) const
{
    if (_meta != nullptr)
    {
        for (const auto& [k, v] : _meta->entries)
        {
            if (k == key)
            {
                return v;
            }
        }
    }
    return fallback;
}

Variant Node::get_meta(std::string_view key) const
{
    return get_meta(key, Variant());
}

bool Node::has_meta(std::string_view key) const
{
    if (_meta == nullptr)
    {
        return false;
    }
    return std::any_of(_meta->entries.begin(), _meta->entries.end(),
                       [key](const auto& e) { return e.first == key; });
}

void Node::remove_meta(std::string_view key)
{
    if (_meta != nullptr)
    {
        std::erase_if(_meta->entries, [key](const auto& e) { return e.first == key; });
    }
}

std::vector<std::string> Node::get_meta_keys() const
{
    std::vector<std::string> keys;
    if (_meta != nullptr)
    {
        for (const auto& e : _meta->entries)
        {
            keys.push_back(e.first);
        }
    }
    return keys;
}

}  // namespace engine
