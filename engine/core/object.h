// Object: the base of everything that can be referred to weakly, its process-wide ids and ObjectRef handles.
#pragma once

#include <cstddef>
#include <cstdint>

namespace engine {

/// Identifies one object for its whole life and never again: a registry slot plus a generation, so an id of a
/// freed object stays dead even after its slot is reused. 0 is never issued.
using ObjectId = uint64_t;

inline constexpr ObjectId NULL_OBJECT_ID = 0;

/// Base of nodes, the scene tree and anything else that signals, timers or handles may outlive.
/// Construction registers the object in a process-wide registry and destruction unregisters it; both are
/// thread-safe, and so is resolving an id. The pointer a resolve returns is only safe to use on the thread
/// that owns the object (for nodes: the main thread).
class Object
{
public:
    Object();
    virtual ~Object();

    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    Object(Object&&) = delete;
    Object& operator=(Object&&) = delete;

    [[nodiscard]] ObjectId object_id() const { return _object_id; }

private:
    ObjectId _object_id = NULL_OBJECT_ID;
};

/// The live object with this id, or null once it is destroyed (or for 0 and ids never issued).
[[nodiscard]] Object* object_from_id(ObjectId id);

/// Number of objects alive in the process (leak checks in tests).
[[nodiscard]] size_t live_object_count();

/// Weak handle: holds only the id, so it never dangles; get() is null once the object is gone.
/// Do not resolve a handle from inside the destructor of the object it names.
template <class T>
class ObjectRef
{
public:
    ObjectRef() = default;
    ObjectRef(T* object)
        : _id(object != nullptr ? object->object_id() : NULL_OBJECT_ID)
    {
    }

    /// The object, or null when it was freed (or the handle is empty).
    [[nodiscard]] T* get() const
    {
        // The id was taken from a T and ids are never reused, so a live object under it is that T.
        return static_cast<T*>(object_from_id(_id));
    }
    T* operator->() const { return get(); }
    explicit operator bool() const { return get() != nullptr; }
    void reset() { _id = NULL_OBJECT_ID; }
    [[nodiscard]] ObjectId id() const { return _id; }

    bool operator==(const ObjectRef& other) const { return _id == other._id; }

private:
    ObjectId _id = NULL_OBJECT_ID;
};

class Node;
using NodeRef = ObjectRef<Node>;

}  // namespace engine
