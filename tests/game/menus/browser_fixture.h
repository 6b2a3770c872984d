// BrowserFixture: a server browser page embedded as the wrist menu embeds it, on a UiHarness, with the fake
// master and the fake match server on 127.0.0.1 or in mock mode.
#pragma once

#include "engine/core/engine_context.h"
#include "engine/ui/button.h"
#include "engine/ui/container.h"
#include "engine/ui/label.h"
#include "engine/ui/option_button.h"
#include "game/menus/server_browser_ui.h"
#include "game/net/master_client.h"
#include "game/player/local_store.h"
#include "tests/game/menus/menu_test_util.h"
#include "tests/support/fake_master.h"
#include "tests/support/fake_match_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/ui_harness.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace game::test {

inline const std::string PAGE = "Frame/ServerBrowserUI";
inline const std::string COLUMN = PAGE + "/Page/Column";
inline const std::string LIST = COLUMN + "/Content/ListPanel/ListScroll/List";
inline const std::string DETAIL = COLUMN + "/Content/DetailPanel/Detail";
inline const std::string JOIN_BUTTON = DETAIL + "/Join";
inline const std::string FAVORITE_BUTTON = DETAIL + "/DetailHeader/Favorite";
inline const std::string DETAIL_NAME = DETAIL + "/DetailHeader/Name";
inline const std::string DETAIL_BODY = DETAIL + "/DetailScroll/DetailContent";

inline std::string row(int index)
{
    return LIST + "/Row_" + std::to_string(index);
}
inline std::string overlay(std::string_view name, std::string_view child = "")
{
    std::string path = PAGE + "/" + std::string(name);
    if (!child.empty())
    {
        path += "/Margin/Scroll/Column/" + std::string(child);
    }
    return path;
}

/// One entry of the master's server list, in the master's own key set (the master measures no ping).
inline engine::Dictionary server_entry(const std::string& id, const std::string& name, bool official,
                                       int64_t players, int64_t max_players, bool password = false)
{
    engine::Dictionary d;
    d["server_id"] = id;
    d["name"] = name;
    d["region"] = "EU-Central";
    d["official"] = official;
    d["map"] = "Testmap";
    d["mode"] = "tdm";
    d["players"] = players;
    d["max_players"] = max_players;
    d["password_protected"] = password;
    d["version"] = "0.1.0";
    return d;
}

class BrowserFixture : public ::testing::Test
{
public:
    void SetUp() override
    {
        LocalStore::reset_class_state();
        context = std::make_shared<engine::EngineContext>();
        context->paths.set_user_data_dir(user_dir.path());
        ui.tree().set_context(context);
    }
    void TearDown() override
    {
        // The page (and its links) go before the fake servers.
        if (engine::Control* frame = ui.control("Frame"))
        {
            std::unique_ptr<engine::Node> gone = ui.viewport()->remove_child(frame);
        }
        LocalStore::reset_class_state();
    }

    /// Mock mode: lists, details and joins answered from built-in data.
    void mount_mock()
    {
        context->settings.set("veltrane/mock_mode", true);
        mount();
    }
    /// Real mode against the fake master (started here).
    void mount_real()
    {
        ASSERT_TRUE(master.start());
        context->settings.set("veltrane/master_host", "127.0.0.1");
        context->settings.set("veltrane/master_port", static_cast<int64_t>(master.port()));
        mount();
    }
    /// The wrist menu's frame: a 1024 × 768 page with a title row and "Zurück" above the browser.
    void mount()
    {
        auto* frame = ui.add<engine::VBoxContainer>("Frame");
        frame->set_anchors_preset(engine::LayoutPreset::FULL_RECT);
        auto* title = frame->create_child<engine::HBoxContainer>("TitleRow");
        title->create_child<engine::Button>("Back")->set_text("Zurück");
        title->create_child<engine::Label>("Title")->set_text("Server-Browser");
        page = frame->create_child<ServerBrowserUI>(ServerBrowserUI::NODE_NAME);
        ui.layout();
    }

    /// Steps the client and whichever fake servers run until `done` holds.
    bool run_until(const std::function<bool()>& done, int max_frames = 3000)
    {
        for (int i = 0; i < max_frames; ++i)
        {
            if (done())
            {
                return true;
            }
            ui.harness().step_once(engine::test::TreeHarness::DEFAULT_FRAME_S);
            if (master.host().enet() != nullptr)
            {
                master.host().step_once();
            }
            if (match.host().enet() != nullptr)
            {
                match.host().step_once();
            }
        }
        return done();
    }
    void run_for(double seconds)
    {
        const int frames = static_cast<int>(seconds / engine::test::TreeHarness::DEFAULT_FRAME_S) + 1;
        int n = 0;
        run_until([&] { return n++ >= frames; }, frames + 2);
    }
    bool run_until_list()
    {
        return run_until([&] { return page->list_builds() > 0; });
    }

    /// Picks item `index` of the option menu at `path` by clicking it and then its pop-up row.
    void choose(const std::string& path, int index)
    {
        auto* menu = ui.get<engine::OptionButton>(path);
        ASSERT_NE(menu, nullptr) << path;
        ASSERT_TRUE(ui.click(path));
        ASSERT_NE(menu->popup(), nullptr);
        ui.click_at(menu->popup()->item_rect(index).get_center());
        ASSERT_EQ(menu->selected(), index);
    }

    std::vector<std::string> shown_ids() const
    {
        std::vector<std::string> ids;
        for (const ServerInfoPtr& s : page->shown_servers())
        {
            ids.push_back(s->id);
        }
        return ids;
    }
    /// Row cards now in the list, in order, as their server ids.
    std::vector<std::string> row_ids()
    {
        std::vector<std::string> ids;
        for (int i = 0;; ++i)
        {
            engine::Control* card = ui.control(row(i));
            if (card == nullptr || !card->is_visible())
            {
                return ids;
            }
            ids.push_back(card->get_meta("server_id").as_string());
        }
    }
    [[nodiscard]] bool empty_line_shown() { return visible(LIST + "/Empty"); }
    [[nodiscard]] bool visible(const std::string& path)
    {
        engine::Control* c = ui.control(path);
        return c != nullptr && c->is_visible_in_tree();
    }
    std::string label(const std::string& path)
    {
        auto* l = ui.get<engine::Label>(path);
        return l != nullptr ? l->text() : "<none>";
    }
    std::string status() { return label(COLUMN + "/Header/Status"); }
    JoinService& join() { return *page->join_service.get(); }
    MasterClient& client() { return *page->master.get(); }
    /// Keeps a picture of the page when VT_RENDER_TEST_DIR names a folder.
    void keep_picture(const std::string& name)
    {
        if (const char* dir = std::getenv("VT_RENDER_TEST_DIR"))
        {
            ui.save_screenshot(std::string(dir) + "/" + name + ".png");
        }
    }

    engine::test::TempDir user_dir;
    std::shared_ptr<engine::EngineContext> context;
    engine::test::UiHarness ui;
    engine::test::FakeMaster master;
    engine::test::FakeMatchServer match;
    ServerBrowserUI* page = nullptr;
};

}  // namespace game::test
