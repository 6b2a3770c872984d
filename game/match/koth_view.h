// KothView: the hill and the announced next hill of a king-of-the-hill state in the match world.
#pragma once

#include "engine/core/object.h"
#include "engine/math/color.h"
#include "engine/scene/node_3d.h"
#include "game/match/mode_info.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace engine {
class Label3D;
class StandardMaterial3D;
}  // namespace engine

namespace game {

/// A marker per hill: a root "Hill_<id>" at the hill with shell, ring, beam and label (children in this
/// order); the next hill is a paler ghost. A marker is rebuilt only when its hill's id changes. Shown only
/// while active and `MatchState` is absent or outside IDLE; labels carry the distance from the current
/// camera. `MatchBridge` creates it (its child "KothView").
class KothView : public engine::Node3D
{
public:
    static constexpr std::string_view NODE_NAME = "KothView";
    static constexpr double HEIGHT_M = 10.0;
    static constexpr double BEAM_M = 70.0;
    static constexpr engine::Color COLOR_NEUTRAL{1.0, 0.9, 0.35};
    static constexpr engine::Color COLOR_CONTESTED{1.0, 0.5, 0.15};
    static constexpr engine::Color COLOR_NEXT{0.7, 0.85, 1.0};
    static constexpr double ALPHA_ZONE = 0.16;

    KothView();
    ~KothView() override;

    /// The conquest view's team colour for 0 and above, COLOR_NEUTRAL below 0.
    [[nodiscard]] static engine::Color team_color(int team);

    /// Stores the state, becomes active and syncs the hill and the ghost of the next hill with it.
    void apply(const engine::Variant& state);
    /// Releases both markers, forgets the state, becomes inactive and hidden.
    void clear();

    [[nodiscard]] bool active() const { return _active; }
    [[nodiscard]] engine::Node3D* hill_root() const { return _hill ? _hill->root.get() : nullptr; }
    [[nodiscard]] engine::Node3D* next_root() const { return _next ? _next->root.get() : nullptr; }
    [[nodiscard]] const KothState& state() const { return _state; }

protected:
    void _process(double delta) override;

private:
    struct Marker
    {
        engine::ObjectRef<engine::Node3D> root;
        engine::ObjectRef<engine::Label3D> label;
        std::shared_ptr<engine::StandardMaterial3D> shell_mat;
        std::shared_ptr<engine::StandardMaterial3D> ring_mat;
        std::shared_ptr<engine::StandardMaterial3D> beam_mat;
        std::string id;
        std::string name;
        bool ghost = false;
    };

    void _sync(std::optional<Marker>& marker, bool present, const HillRecord& hill, bool ghost);
    Marker _build(const HillRecord& hill, bool ghost);
    void _refresh();
    void _write_labels();
    [[nodiscard]] std::string _distance_text(const Marker& marker) const;

    KothState _state;
    bool _active = false;
    std::optional<Marker> _hill;
    std::optional<Marker> _next;
};

}  // namespace game
