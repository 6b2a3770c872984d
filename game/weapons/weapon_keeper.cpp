#include "game/weapons/weapon_keeper.h"

#include "engine/core/node.h"
#include "engine/core/variant.h"

namespace game {

WeaponKeeper* WeaponKeeper::owner_of(const engine::Node* weapon)
{
    if (weapon == nullptr)
    {
        return nullptr;
    }
    const engine::Variant id = weapon->get_meta(META_SLOT_OWNER, engine::Variant());
    if (id.type() != engine::Variant::Type::INT)
    {
        return nullptr;
    }
    // An id never resolves again once its object is gone.
    return dynamic_cast<WeaponKeeper*>(engine::object_from_id(static_cast<engine::ObjectId>(id.as_int(0))));
}

}  // namespace game
