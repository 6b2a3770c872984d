// FirstRunFixture: a tree on a virtual clock with the user folder in a temporary directory, an optional
// settings service, an optional XR rig scene on the simulated interface, and the first-run flow.
#pragma once

#include "engine/core/engine_context.h"
#include "engine/core/platform.h"
#include "engine/core/scene_tree.h"
#include "engine/ui/button.h"
#include "engine/ui/container.h"
#include "engine/ui/label.h"
#include "engine/ui/ui_viewport.h"
#include "engine/xr/simulated_xr_interface.h"
#include "engine/xr/xr_camera_3d.h"
#include "engine/xr/xr_controller_3d.h"
#include "engine/xr/xr_origin_3d.h"
#include "engine/xr/xr_server.h"
#include "game/menus/browser_theme.h"
#include "game/menus/first_run_flow.h"
#include "game/menus/panel_pointer.h"
#include "game/menus/vr_panel_3d.h"
#include "game/player/local_store.h"
#include "game/player/rig_nodes.h"
#include "game/player/settings.h"
#include "tests/support/package_dir.h"
#include "tests/support/signal_recorder.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tree_harness.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace game::test {

inline constexpr const char* MIC_PERMISSION = "android.permission.RECORD_AUDIO";
inline constexpr const char* RIG_SCENE = "test/first_run_rig";

class FirstRunFixture : public ::testing::Test
{
public:
    void SetUp() override
    {
        LocalStore::reset_class_state();
        context->paths.set_user_data_dir(dir.path());
        context->paths.set_package_dir(engine::test::test_package_dir());
        harness.tree().set_context(context);
    }
    void TearDown() override { LocalStore::reset_class_state(); }

    engine::SceneTree& tree() { return harness.tree(); }

    Settings* add_settings()
    {
        return static_cast<Settings*>(tree().add_service(std::make_unique<Settings>()));
    }
    /// Plays Android with a requester that answers only when the test says so (before the services start).
    engine::FakePermissionRequester& play_android()
    {
        auto fake = std::make_unique<engine::FakePermissionRequester>();
        engine::FakePermissionRequester& ref = *fake;
        context->platform.set_feature(engine::FEATURE_ANDROID, true);
        context->platform.set_permission_requester(std::move(fake));
        return ref;
    }

    /// The current scene: an XR origin at the world origin with the head camera at `head` (origin space) and
    /// both controllers, on the simulated interface.
    engine::Node3D* load_rig(const engine::Transform3D& head = {engine::Basis{}, {0.0, 1.7, 0.0}})
    {
        sim = static_cast<engine::SimulatedXRInterface*>(
            engine::XRServer::of(tree()).add_interface(std::make_unique<engine::SimulatedXRInterface>()));
        sim->initialize();
        sim->set_controller_connected("left_hand", true);
        sim->set_controller_connected("right_hand", true);
        sim->set_head_transform(head);
        tree().scene_registry().register_scene(RIG_SCENE, [] {
            auto scene = std::make_unique<engine::Node3D>("Hub");
            auto* origin = scene->create_child<engine::XROrigin3D>(NODE_XR_ORIGIN);
            origin->create_child<engine::XRCamera3D>(NODE_HEAD_CAMERA);
            origin->create_child<engine::XRController3D>(NODE_LEFT_HAND, "left_hand");
            origin->create_child<engine::XRController3D>(NODE_RIGHT_HAND, "right_hand");
            return std::unique_ptr<engine::Node>(std::move(scene));
        });
        EXPECT_TRUE(tree().change_scene(RIG_SCENE));
        harness.step_frames(2);
        return dynamic_cast<engine::Node3D*>(tree().current_scene());
    }
    [[nodiscard]] engine::XRController3D* right_hand()
    {
        engine::Node* scene = tree().current_scene();
        return scene != nullptr ? scene->get_node<engine::XRController3D>(std::string(NODE_XR_ORIGIN) + "/" +
                                                                          std::string(NODE_RIGHT_HAND))
                                : nullptr;
    }

    /// A new flow under `parent` (the current scene, else the root), which starts it.
    FirstRunFlow* add_flow(engine::Node* parent = nullptr)
    {
        if (parent == nullptr)
        {
            parent = tree().current_scene() != nullptr ? tree().current_scene() : harness.root();
        }
        auto* flow = parent->create_child<FirstRunFlow>(FirstRunFlow::NODE_NAME);
        flow_ref = engine::ObjectRef<FirstRunFlow>(flow);
        return flow;
    }

    /// A store loaded fresh from the file.
    [[nodiscard]] LocalStore reload_store()
    {
        LocalStore fresh(dir.path(), tree().clock());
        fresh.load_store();
        return fresh;
    }
    /// Stores a nickname in the identity file, as the party service does at start.
    void store_nickname(const std::string& nick)
    {
        LocalStore store(dir.path(), tree().clock());
        store.load_store();
        store.nickname = nick;
        ASSERT_TRUE(store.save_store());
    }

    /// The centre of a page element in viewport pixels (lays the page out first).
    static engine::Vector2 centre_of(FirstRunFlow* flow, std::string_view name)
    {
        flow->panel()->viewport()->layout_now();
        auto* control = dynamic_cast<engine::Control*>(flow->element(name));
        EXPECT_NE(control, nullptr) << name;
        return control != nullptr ? control->global_rect().get_center() : engine::Vector2{};
    }
    /// Presses a page element through the panel, as a pointer does: a sample without, one with and one
    /// without the trigger at its centre.
    static void press(FirstRunFlow* flow, std::string_view name)
    {
        VRPanel3D* panel = flow->panel();
        const engine::Vector3 at = panel->local_point_of_pixel(centre_of(flow, name));
        panel->set_pointer_hit(at, false);
        panel->set_pointer_hit(at, true);
        panel->set_pointer_hit(at, false);
    }
    /// Keeps the panel's picture when VT_RENDER_TEST_DIR names a folder.
    static void keep_picture(FirstRunFlow* flow, const std::string& name)
    {
        if (const char* folder = std::getenv("VT_RENDER_TEST_DIR"))
        {
            flow->panel()->viewport()->render_now();
            flow->panel()->viewport()->save_png(std::string(folder) + "/" + name + ".png");
        }
    }
    static std::string text_of(FirstRunFlow* flow, std::string_view name)
    {
        auto* label = dynamic_cast<engine::Label*>(flow->element(name));
        return label != nullptr ? label->text() : std::string("<none>");
    }

    engine::test::TempDir dir;
    std::shared_ptr<engine::EngineContext> context = std::make_shared<engine::EngineContext>();
    engine::test::TreeHarness harness;
    engine::SimulatedXRInterface* sim = nullptr;
    engine::ObjectRef<FirstRunFlow> flow_ref;
};

}  // namespace game::test
