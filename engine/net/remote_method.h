// RemoteMethodTable: the remote methods a node class declares (caller, mode, channel, arguments).
#pragma once

#include "engine/core/node.h"
#include "engine/core/variant.h"
#include "engine/net/wire_codec.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace engine {

/// Who may call a remote method. A call never runs on the calling side, only at the far end.
enum class RpcPermission
{
    ANY_PEER = 0,     ///< client to server: any peer may call it
    SERVER_ONLY = 1,  ///< server to client: accepted only from the server, peer 1
};

/// The declared type of one argument. `any` takes every value (a `const Variant&` parameter).
struct RpcArgType
{
    constexpr RpcArgType(Variant::Type type_ = Variant::Type::NIL, bool any_ = false)
        : type(type_)
        , any(any_)
    {
    }

    Variant::Type type;
    bool any;
};

/// The C++ parameter types a bound method may take, and how each is read from a checked Variant.
template <class T>
struct RpcArg;

#define VT_RPC_ARG(CppType, VariantType)                                                                     \
    template <>                                                                                              \
    struct RpcArg<CppType>                                                                                   \
    {                                                                                                        \
        static constexpr RpcArgType TYPE{Variant::Type::VariantType, false};                                 \
        static const CppType& get(const Variant& v) { return *v.get_if<CppType>(); }                         \
    };

VT_RPC_ARG(bool, BOOL)
VT_RPC_ARG(int64_t, INT)
VT_RPC_ARG(double, FLOAT)
VT_RPC_ARG(std::string, STRING)
VT_RPC_ARG(Vector2, VECTOR2)
VT_RPC_ARG(Vector3, VECTOR3)
VT_RPC_ARG(Quaternion, QUATERNION)
VT_RPC_ARG(Basis, BASIS)
VT_RPC_ARG(Transform3D, TRANSFORM3D)
VT_RPC_ARG(Color, COLOR)
VT_RPC_ARG(Array, ARRAY)
VT_RPC_ARG(Dictionary, DICTIONARY)
VT_RPC_ARG(PackedByteArray, PACKED_BYTE_ARRAY)
VT_RPC_ARG(PackedInt32Array, PACKED_INT32_ARRAY)
VT_RPC_ARG(PackedInt64Array, PACKED_INT64_ARRAY)
VT_RPC_ARG(PackedFloat32Array, PACKED_FLOAT32_ARRAY)
VT_RPC_ARG(PackedFloat64Array, PACKED_FLOAT64_ARRAY)
VT_RPC_ARG(PackedStringArray, PACKED_STRING_ARRAY)
VT_RPC_ARG(PackedVector2Array, PACKED_VECTOR2_ARRAY)
VT_RPC_ARG(PackedVector3Array, PACKED_VECTOR3_ARRAY)
VT_RPC_ARG(PackedColorArray, PACKED_COLOR_ARRAY)
#undef VT_RPC_ARG

template <>
struct RpcArg<Variant>
{
    static constexpr RpcArgType TYPE{Variant::Type::NIL, true};
    static const Variant& get(const Variant& v) { return v; }
};

/// Why a received call was refused (also the key of the receiver's rate-limited warnings).
enum class RpcRefusal
{
    NONE = 0,
    MALFORMED = 1,       ///< the packet does not decode
    OVERSIZED = 2,       ///< the packet exceeds the size cap
    UNKNOWN_NODE = 3,    ///< no node at the path under the root
    UNKNOWN_METHOD = 4,  ///< the node declares no such method
    NOT_PERMITTED = 5,   ///< a server-only method from a peer other than 1
    BAD_ARGUMENTS = 6,   ///< wrong count or types
};

/// One declared remote method. `invoke` receives exactly `args.size()` values of the declared types (the
/// defaults filled in, INT widened to FLOAT where a real is declared).
struct RemoteMethod
{
    std::string name;
    RpcPermission permission = RpcPermission::ANY_PEER;
    TransferMode mode = TransferMode::RELIABLE;
    int channel = 0;
    std::vector<RpcArgType> args;
    std::vector<Variant> defaults;  ///< for the last defaults.size() arguments
    std::function<void(Node& node, std::span<const Variant> args)> invoke;

    /// Checks a call's arguments and completes them into `out`: the count must lie between the required
    /// count and args.size(), each value must have its declared type (an INT is accepted for a FLOAT).
    [[nodiscard]] bool check_arguments(std::span<const Variant> given, std::vector<Variant>& out) const;
    /// Whether `given` already is what check_arguments would make of it (every argument present, each of
    /// exactly its declared type), so it can be handed on without a copy.
    [[nodiscard]] bool matches_exactly(std::span<const Variant> given) const;
};

/// The remote methods of one node class, by name. Build it once per class (a function-local static):
///
///     const RemoteMethodTable& remote_methods() const override
///     {
///         static const RemoteMethodTable table = RemoteMethodTable()
///             .method("c_ms_pos", RpcPermission::ANY_PEER, TransferMode::ORDERED_UNRELIABLE, 0,
///                     &MatchNet::c_ms_pos)
///             .method("kill_feed", RpcPermission::SERVER_ONLY, TransferMode::RELIABLE, 0,
///                     &CombatNet::kill_feed, {Variant("")});
///         return table;
///     }
///
/// A bound member function's parameter types are the declared argument types (see RpcArg); `defaults` fill
/// the trailing ones.
class RemoteMethodTable
{
public:
    /// Adds a method with a generic handler (tables built at run time, e.g. a scripted test server).
    RemoteMethodTable& add(RemoteMethod method);

    template <std::derived_from<Node> T, class... P>
    RemoteMethodTable& method(std::string name, RpcPermission permission, TransferMode mode, int channel,
                              void (T::*fn)(P...), std::vector<Variant> defaults = {})
    {
        RemoteMethod m;
        m.name = std::move(name);
        m.permission = permission;
        m.mode = mode;
        m.channel = channel;
        m.args = {RpcArg<std::remove_cvref_t<P>>::TYPE...};
        m.defaults = std::move(defaults);
        m.invoke = [fn](Node& node, std::span<const Variant> args) {
            T* self = dynamic_cast<T*>(&node);
            if (self != nullptr)
            {
                _call(self, fn, args, std::index_sequence_for<P...>{});
            }
        };
        return add(std::move(m));
    }

    /// The method with this name, or null.
    [[nodiscard]] const RemoteMethod* find(std::string_view name) const;
    [[nodiscard]] const std::vector<RemoteMethod>& methods() const { return _methods; }

private:
    template <class T, class... P, size_t... I>
    static void _call(T* self, void (T::*fn)(P...), std::span<const Variant> args, std::index_sequence<I...>)
    {
        (void)args;  // a method without parameters reads none
        (self->*fn)(RpcArg<std::remove_cvref_t<P>>::get(args[I])...);
    }

    struct StringHash
    {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    std::vector<RemoteMethod> _methods;
    std::unordered_map<std::string, size_t, StringHash, std::equal_to<>> _by_name;  ///< index into _methods
};

/// Implemented by node classes that declare remote methods. The receiver looks the target node up by path,
/// casts it to this interface and finds the method in its table.
class RemoteReceiver
{
public:
    virtual ~RemoteReceiver() = default;
    [[nodiscard]] virtual const RemoteMethodTable& remote_methods() const = 0;
};

}  // namespace engine
