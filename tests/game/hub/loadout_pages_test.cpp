// The loadout page's rows, tabs and pick rules, and the attachment page's lists, picks and resets.
#include "engine/io/file_access.h"
#include "engine/scene/display_info.h"
#include "engine/scene/viewport.h"
#include "engine/ui/button.h"
#include "engine/ui/label.h"
#include "engine/ui/ui_viewport.h"
#include "game/catalog/attachment_catalog.h"
#include "game/catalog/game_package.h"
#include "game/catalog/weapon_registry.h"
#include "game/hub/loadout_attach_page.h"
#include "game/hub/loadout_menu.h"
#include "game/weapons/loadout_store.h"
#include "game/weapons/weapon_node.h"
#include "tests/support/package_dir.h"
#include "tests/support/signal_recorder.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tree_harness.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace game::test {
namespace {

// Common ground for the page tests: empties the static stores, points them at the test package and
// at an empty user directory, and puts a viewport into the tree for a page to live in. The
// registry, the catalog and the loadout store are static, so without this a test would start with
// the picks and fixtures of the one before it.
struct PageRun
{
    PageRun()
    {
        // Set before the two resets, so that whatever is loaded after them is read from the test
        // package.
        set_game_package_dir(engine::test::test_package_dir());
        WeaponRegistry::reset();
        AttachmentCatalog::reset();
        LoadoutStore::clear_map_loadout();
        // Picks are stored under this directory. It is empty at first, so every run begins with
        // the default weapons until a test saves a selection.
        LoadoutStore::set_user_dir(dir.path());
        view = harness.root()->create_child<engine::UiViewport>("View");
    }
    template <class T>
    T* add()
    {
        // The viewport owns the page; the returned pointer is valid for as long as the run lives.
        // The viewport is already in the tree, so the page is built by the time this returns, as
        // the first test asserts.
        return static_cast<T*>(view->add_child(std::make_unique<T>()));
    }
    // Declared ahead of the harness and so destroyed after it: the pages in the tree are gone
    // before their user directory is.
    engine::test::TempDir dir;
    engine::test::TreeHarness harness;
    engine::UiViewport* view = nullptr;
};

TEST(LoadoutMenuTest, OneRowPerWeaponGroupedUnderTabsInOrder)
{
    PageRun run;
    auto* page = run.add<LoadoutMenu>();
    ASSERT_TRUE(page->is_built());
    EXPECT_EQ(page->entry_count(), static_cast<int>(WeaponRegistry::ids().size()));
    // The page's id list keeps the registry's order and is not regrouped by tab.
    EXPECT_EQ(page->weapon_ids(), WeaponRegistry::ids());
    for (const std::string& id : WeaponRegistry::ids())
    {
        SCOPED_TRACE(id);
        EXPECT_NE(page->get_node("LoadoutRoot/Scroll/List/Row_" + id), nullptr);
        EXPECT_NE(page->button_for(id), nullptr);
    }
    const std::vector<std::string> cats = page->categories();
    // The whole list is compared, so a missing, an added or a moved tab fails. The order is a
    // chosen one, not alphabetical: "pistol" stands before "ar".
    EXPECT_EQ(cats, (std::vector<std::string>{"pistol", "ar", "smg", "sr", "shotgun", "mg", "gl", "special",
                                              "melee"}));
    for (const std::string& c : cats)
    {
        EXPECT_NE(page->get_node("LoadoutRoot/Tabs/Cat_" + c), nullptr);
    }
    // Plain character order within a tab.
    const auto ars = page->defs_in_category("ar");
    // Guards the three index accesses below.
    ASSERT_GE(ars.size(), 3U);
    EXPECT_EQ(ars[0]->id, "ar1");
    // The names differ at the third character, where '1' sorts before '2', so "ar10" precedes
    // "ar2". A numeric order would put it after.
    EXPECT_EQ(ars[1]->id, "ar10");
    EXPECT_EQ(ars[2]->id, "ar2");
    // A tab shows exactly its rows.
    page->set_category("sr");
    for (const std::string& id : WeaponRegistry::ids())
    {
        // The expected visibility comes from the weapon's own category. Rows of other tabs stay in
        // the tree and are merely hidden, which is why the lookup by path works for every id.
        const bool sr = LoadoutMenu::category_of(*WeaponRegistry::get_def(id)) == "sr";
        EXPECT_EQ(page->get_node("LoadoutRoot/Scroll/List/Row_" + id)->get_node("Tag") != nullptr, true);
        EXPECT_EQ(
            dynamic_cast<engine::Control*>(page->get_node("LoadoutRoot/Scroll/List/Row_" + id))->is_visible(),
            sr);
    }
}

TEST(LoadoutMenuTest, TabCaptionsAreTitleCased)
{
    // Known categories have a fixed German caption. Others are built from the key: an underscore
    // becomes a space, each word gets a capital and a number is split off, so "heavy_mg" gives
    // "Heavy Mg" and "mk2" gives "Mk 2".
    const std::pair<const char*, const char*> cases[] = {
        {"sr", "Scharfschützen"}, {"pistol", "Pistolen"},   {"sonstige", "Sonstige"},
        {"drone", "Drone"},       {"heavy_mg", "Heavy Mg"}, {"mk2", "Mk 2"},
    };
    for (const auto& [cat, caption] : cases)
    {
        EXPECT_EQ(LoadoutMenu::tab_caption(cat), caption) << cat;
    }
}

TEST(LoadoutMenuTest, PickRulesSwapAndEmpty)
{
    PageRun run;
    auto* page = run.add<LoadoutMenu>();
    engine::test::SignalRecorder<const std::string&, const std::string&> changes(page->selection_changed);
    // One click: the slot made active, the weapon pressed, and the primary and secondary expected
    // after it.
    struct Step
    {
        const char* slot;
        const char* id;
        const char* primary;
        const char* secondary;
    };
    // The rows form one chain, each starting from the state the row before left, so they can't be
    // reordered. The first relies on the default secondary pistol1. After the sixth the primary is
    // smg5 and the secondary is empty; picking smg5 as secondary then would leave no primary, so
    // m40 steps in. The last row swaps those two.
    const Step steps[] = {
        {"rifle", "ar1", "ar1", "pistol1"},  // any other into the primary
        {"pistol", "smg5", "ar1", "smg5"},   // any other into the secondary
        {"pistol", "smg5", "ar1", ""},       // the secondary again empties it
        {"pistol", "smg5", "ar1", "smg5"},   // and once more brings it back
        {"rifle", "smg5", "smg5", "ar1"},    // the secondary into the primary swaps
        {"pistol", "ar1", "smg5", ""},       // the secondary again empties it
        {"pistol", "smg5", "m40", "smg5"},   // the primary into an empty secondary: default primary
        {"pistol", "m40", "smg5", "m40"},    // the primary into the secondary swaps
    };
    for (const Step& s : steps)
    {
        SCOPED_TRACE(std::string(s.slot) + " " + s.id);
        page->set_active_slot(s.slot);
        // Goes through the button's signal, so the page's own handler decides by the active slot
        // what the click means.
        page->button_for(s.id)->pressed.emit();
        EXPECT_EQ(LoadoutStore::primary(), s.primary);
        EXPECT_EQ(LoadoutStore::secondary(), s.secondary);
    }
    // One signal for each click, also for a swap, which changes both slots at once: eight steps,
    // eight signals.
    EXPECT_EQ(changes.count(), std::size(steps));
    // The last step put m40 into the secondary, so its name has to be on that slot's button.
    EXPECT_NE(page->slot_button("pistol")->text().find(LoadoutStore::display_name_of("m40")),
              std::string::npos);
    // The clear button is disabled exactly with an empty secondary.
    auto* clear = dynamic_cast<engine::Button*>(page->get_node("LoadoutRoot/Footer/ClearSecondaryButton"));
    ASSERT_NE(clear, nullptr);
    EXPECT_FALSE(clear->is_disabled());
    clear->pressed.emit();
    EXPECT_EQ(LoadoutStore::secondary(), "");
    EXPECT_TRUE(clear->is_disabled());
    // The default button removes the file.
    dynamic_cast<engine::Button*>(page->get_node("LoadoutRoot/Footer/ResetButton"))->pressed.emit();
    // The defaults are back although no file holds them; the store falls back to m40 and pistol1
    // when nothing is saved.
    EXPECT_EQ(LoadoutStore::primary(), "m40");
    EXPECT_EQ(LoadoutStore::secondary(), "pistol1");
    EXPECT_FALSE(std::filesystem::exists(LoadoutStore::store_path()));
    page->rebuild();
    // The button is looked up anew after the rebuild rather than kept from before it.
    EXPECT_NE(page->button_for("ar1"), nullptr);
    // A refused pick changes nothing and emits nothing.
    const size_t before = changes.count();
    EXPECT_FALSE(page->select_primary("no_such_weapon"));
    EXPECT_EQ(changes.count(), before);
}

TEST(AttachPageTest, TakingOffAFactorySuppressorShowsTheRiseInNoise)
{
    PageRun run;
    // Saved before the page is added, so that the page opens on ar1 as the primary.
    ASSERT_TRUE(LoadoutStore::save_selection("ar1", "smg5"));
    // Looks the weapon up while the package directory still points at the test package. Only the
    // attachment catalog is reset later, so the weapon definitions are kept although the fixture
    // package has none.
    ASSERT_NE(WeaponRegistry::get_def("ar1"), nullptr) << "the registry stays loaded from the package";
    // No package weapon comes with a suppressor: a fixture catalog gives ar1 one, of noise 0.65.
    engine::test::TempDir package;
    ASSERT_TRUE(engine::make_dirs(package.path() + "/assets/weapons/attach").ok);
    // The suppressor is both the default and optional: it counts as the factory fitting, and the
    // empty choice exists to take it off.
    ASSERT_TRUE(engine::write_file_atomic(package.path() + "/assets/weapons/attach/catalog.json",
                                          R"({"weapons": {"ar1": {"category": "ar", "slots": {"muzzle": {
                                              "options": ["supp"], "default": "supp", "optional": true}}}},
                                              "parts": {"supp": {"name": "Dämpfer", "noise": 0.65}}})")
                    .ok);
    // The directory changes first and the reset follows, so the next access to the catalog reads
    // the fixture. The page is added only after both.
    set_game_package_dir(package.path());
    AttachmentCatalog::reset();
    auto* page = run.add<LoadoutAttachPage>();
    page->open_slot("muzzle");
    ASSERT_NE(page->option_button(""), nullptr);
    // The empty id stands for no part in the slot.
    page->option_button("")->pressed.emit();
    // The stats compare with the factory fitting: noise goes from 0.65 up to 1.0, and 1.0 / 0.65
    // is about 1.54, shown as 54 % more.
    EXPECT_NE(page->stats_text().find("Lärm +54 %"), std::string::npos) << page->stats_text();
    // The package directory and the catalog are static and outlast this test, while the temporary
    // package is deleted at its end.
    set_game_package_dir(engine::test::test_package_dir());
    AttachmentCatalog::reset();
}

TEST(AttachPageTest, FitsPartsCountsChangesAndResetsOneWeapon)
{
    PageRun run;
    ASSERT_TRUE(LoadoutStore::save_selection("ar1", "smg5"));
    auto* page = run.add<LoadoutAttachPage>();
    engine::test::SignalRecorder<const std::string&> changes(page->attachments_changed);
    // The page starts on the primary, not on the secondary.
    EXPECT_EQ(page->weapon_id(), "ar1");
    EXPECT_NE(page->weapon_card("rifle")->text().find("PRIMÄR"), std::string::npos);
    EXPECT_NE(page->slot_button("sight"), nullptr);
    EXPECT_NE(page->slot_button("muzzle"), nullptr);
    // Opens the slot by its button; further down open_slot does the same without a click.
    page->slot_button("muzzle")->pressed.emit();
    EXPECT_EQ(page->current_att_slot(), "muzzle");
    ASSERT_NE(page->option_button("muzzle_suppressor_01"), nullptr);
    EXPECT_NE(page->option_button("muzzle_suppressor_01")->text().find("Lärm"), std::string::npos);
    EXPECT_NE(page->option_button(""), nullptr);
    // Nothing differs from the factory fitting yet, so there is nothing to reset. The same button
    // is enabled after the first part is fitted.
    EXPECT_TRUE(page->reset_button()->is_disabled());
    page->option_button("muzzle_suppressor_01")->pressed.emit();
    EXPECT_EQ(changes.count(), 1U);
    EXPECT_NE(page->stats_text().find("Lärm"), std::string::npos);
    EXPECT_FALSE(page->reset_button()->is_disabled());
    // The card counts slots that differ from the factory fitting, with the singular for one.
    EXPECT_NE(page->weapon_card("rifle")->text().find("1 Umbau"), std::string::npos);
    // The slot list comes back on closing, and its button names the part now fitted.
    page->close_slot();
    EXPECT_NE(page->slot_button("muzzle")->text().find("Schalldämpfer"), std::string::npos);
    // The magazine is not optional: no empty choice.
    page->open_slot("magazine");
    EXPECT_EQ(page->option_button(""), nullptr);
    // Refusals: a sight in the muzzle slot, a slot the weapon lacks.
    EXPECT_FALSE(page->pick("muzzle", "sight_02"));
    EXPECT_FALSE(page->pick("turbo", "sight_02"));
    EXPECT_EQ(changes.count(), 1U);
    // A part for a slot that is not open counts too.
    EXPECT_TRUE(page->pick("sight", "sight_02"));
    EXPECT_NE(page->weapon_card("rifle")->text().find("2 Umbauten"), std::string::npos);
    // The secondary's reset leaves the primary's parts.
    page->select_weapon("pistol");
    EXPECT_EQ(page->weapon_id(), "smg5");
    page->reset_weapon();
    // Normalizing first turns the stored parts into a full fitting, and diff lists where that
    // departs from the factory one: the muzzle and the sight. Both survive the reset of smg5.
    EXPECT_EQ(AttachmentCatalog::diff(
                  "ar1", AttachmentCatalog::normalize("ar1", LoadoutStore::attachments_for("ar1")))
                  .size(),
              2U);
    page->select_weapon("rifle");
    page->reset_weapon();
    EXPECT_TRUE(page->reset_button()->is_disabled());
    // "Umbau" is also the start of "Umbauten", so this one search rules out the singular and the
    // plural.
    EXPECT_EQ(page->weapon_card("rifle")->text().find("Umbau"), std::string::npos);
}

TEST(AttachPageTest, TurnsWrapAroundTheFullCircle)
{
    PageRun run;
    auto* page = run.add<LoadoutAttachPage>();
    // One step is 45 degrees and a new page stands at 90, so a step back gives 45.
    page->rotate_preview(-LoadoutAttachPage::ROTATE_STEP_DEG);
    EXPECT_DOUBLE_EQ(page->preview_yaw(), 45.0);
    // Eight steps of 45 degrees make 360. The yaw has to come back to 45 instead of growing to
    // 405.
    for (int i = 0; i < 8; ++i)
    {
        page->rotate_preview(LoadoutAttachPage::ROTATE_STEP_DEG);
    }
    EXPECT_DOUBLE_EQ(page->preview_yaw(), 45.0);
    // Without changes the suffix is empty, separator included, so a caption can append it
    // unconditionally.
    EXPECT_EQ(LoadoutAttachPage::changes_suffix(0), "");
    EXPECT_EQ(LoadoutAttachPage::changes_suffix(1), "  ·  1 Umbau");
    EXPECT_EQ(LoadoutAttachPage::changes_suffix(3), "  ·  3 Umbauten");
}

}  // namespace
}  // namespace game::test

namespace game::test {
namespace {

TEST(AttachPageTest, PreviewRendersOncePerRebuildInItsOwnWorldOnlyWithADisplay)
{
    {
        // The run without a display has its own scope: its tree and directory are gone before the
        // second run points the static store elsewhere.
        PageRun run;
        auto* page = run.add<LoadoutAttachPage>();
        // The box for the preview is there without a display too; only the picture inside it and
        // the bar for turning are left out.
        EXPECT_NE(page->find_child("AttachRoot")->get_node("Columns/Right/Preview"), nullptr);
        EXPECT_EQ(page->get_node("AttachRoot/Columns/Right/Preview/PreviewView"), nullptr);
        EXPECT_FALSE(dynamic_cast<engine::Control*>(page->get_node("AttachRoot/Columns/Right/RotateBar"))
                         ->is_visible());
    }
    PageRun run;
    // Set before the page is added, so that the page finds a display when it builds its preview.
    engine::DisplayInfo::of(run.harness.tree()).set_display(true, "test");
    ASSERT_TRUE(LoadoutStore::save_selection("ar1", "smg5"));
    auto* page = run.add<LoadoutAttachPage>();
    auto* view = dynamic_cast<engine::SubViewport*>(
        page->get_node("AttachRoot/Columns/Right/Preview/PreviewView/PreviewViewport"));
    ASSERT_NE(view, nullptr);
    // With a world of its own the viewport shows only the weapon model, and the model does not
    // appear in the main scene.
    EXPECT_TRUE(view->own_world_3d());
    // A picture is drawn once on request, not in every frame.
    EXPECT_EQ(view->update_mode(), engine::SubViewport::UpdateMode::ONCE);
    auto* holder = dynamic_cast<engine::Node3D*>(view->find_child("Holder"));
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(holder->get_child_count(), 1);
    auto* camera = dynamic_cast<engine::Node3D*>(view->find_child("Camera"));
    const double distance = camera->position().length();
    EXPECT_GT(distance, 0.0);
    // Turning rotates the holder from 90 to 135 degrees; the camera must keep its distance, or the
    // weapon would change size with each turn.
    page->rotate_preview(LoadoutAttachPage::ROTATE_STEP_DEG);
    EXPECT_NEAR(camera->position().length(), distance, 1e-9);
    EXPECT_NEAR(holder->rotation_degrees().y, 135.0, 1e-6);

    // Laid out, the picture takes the box's size and is framed anew for its aspect.
    run.harness.step_frames(2);
    const auto* box = dynamic_cast<engine::Control*>(page->get_node("AttachRoot/Columns/Right/Preview"));
    // The box's size is cut to whole pixels, as the viewport takes only integers.
    const engine::Vector2i laid_out{static_cast<int>(box->size().x), static_cast<int>(box->size().y)};
    // If the box still had its least size, the new size and the new framing below would prove
    // nothing.
    ASSERT_NE(laid_out, (engine::Vector2i{440, 280})) << "the box grows beyond its least size on this page";
    EXPECT_EQ(view->size(), laid_out);
    const double framed = camera->position().length();
    EXPECT_GT(std::abs(framed - distance), 1e-6) << "the camera stands for the laid-out aspect";
    // A later turn has to keep the distance found for the new aspect and not fall back to the one
    // from before the layout.
    page->rotate_preview(-LoadoutAttachPage::ROTATE_STEP_DEG);
    EXPECT_NEAR(camera->position().length(), framed, 1e-9);

    // A model without any mesh: its old picture gives way to the background, the camera stays.
    engine::test::TempDir package;
    ASSERT_TRUE(engine::make_dirs(package.path() + "/assets/weapons/attach").ok);
    // The default part "bare" has only a name, so the weapon assembled from this catalog has
    // nothing to show.
    ASSERT_TRUE(engine::write_file_atomic(package.path() + "/assets/weapons/attach/catalog.json",
                                          R"({"weapons": {"ar1": {"category": "ar", "slots": {"muzzle": {
                                              "options": ["bare"], "default": "bare", "optional": true}}}},
                                              "parts": {"bare": {"name": "Nichts"}}})")
                    .ok);
    set_game_package_dir(package.path());
    AttachmentCatalog::reset();
    // Switched off by hand, so that finding ONCE again after the turn shows that the page asked
    // for a new picture.
    view->set_update_mode(engine::SubViewport::UpdateMode::DISABLED);
    page->rotate_preview(LoadoutAttachPage::ROTATE_STEP_DEG);
    EXPECT_EQ(view->update_mode(), engine::SubViewport::UpdateMode::ONCE);
    // A zero extent gives no size to frame, so the camera keeps its last distance instead of
    // deriving one from nothing.
    EXPECT_EQ(WeaponNode::mesh_extent(holder, engine::Transform3D()).size.length(), 0.0);
    EXPECT_NEAR(camera->position().length(), framed, 1e-9);
    // Put back for the tests that follow, because the temporary package goes away with this one.
    set_game_package_dir(engine::test::test_package_dir());
    AttachmentCatalog::reset();
}

}  // namespace
}  // namespace game::test
