// PistolPlaceholder: a holstered-pistol display of the hub scene that copies the pose of "pistol1".
#pragma once

#include "engine/math/vector3.h"
#include "engine/scene/node_3d.h"

#include <memory>
#include <string_view>

namespace game {

/// A 3D node with a required child `Model`. When ready, the model gets the shared weapon palette, then,
/// when the registry knows WEAPON_ID, that definition's model turn scaled by its `model_scale` with origin
/// HOLSTER_SHIFT; without a definition the model keeps its authored pose.
class PistolPlaceholder : public engine::Node3D
{
public:
    static constexpr std::string_view NODE_NAME = "PistolPlaceholder";
    static constexpr std::string_view NODE_MODEL = "Model";
    static constexpr std::string_view WEAPON_ID = "pistol1";
    static constexpr engine::Vector3 HOLSTER_SHIFT{0.0, -0.035, 0.12};

    PistolPlaceholder();

    /// The child `Model` a scene gives the placeholder: an instance of WEAPON_ID's model file, or of the
    /// fallback pistol's when there is no definition; an empty node when neither loads.
    [[nodiscard]] static std::unique_ptr<engine::Node3D> make_model();

protected:
    void _ready() override;
};

}  // namespace game
