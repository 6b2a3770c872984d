// Tests for the hint plaques: seen ones released at start, the auto-dismiss stored, other keys kept, one
// dismissal only, and no countdown before the state was loaded.
#include "engine/io/config_file.h"
#include "engine/physics/area.h"
#include "engine/render/material.h"
#include "engine/scene/geometry_instance_3d.h"
#include "engine/scene/label_3d.h"
#include "game/hub/hint_plaque.h"
#include "game/hub/hub_parts.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tree_harness.h"

#include <gtest/gtest.h>

namespace game::test {
namespace {

// Fixture in which each test has its own settings file. Plaques are hung in the tree with add, but
// they stay hidden and do not count down until load_state has read that file.
class PlaqueTest : public ::testing::Test
{
protected:
    // The fields and both children are in place before the plaque joins the tree. The tests find
    // the text and the area's meta entry filled in right after add, without load_state.
    HintPlaque* add(const std::string& id)
    {
        auto plaque = std::make_unique<HintPlaque>("Plaque_" + id);
        plaque->plaque_id = id;
        plaque->plaque_text = "Text " + id;
        plaque->config_path = path;
        plaque->create_child<engine::Label3D>(HintPlaque::NODE_TEXT);
        plaque->create_child<engine::Area>(HintPlaque::NODE_OK_AREA)->set_collision_layer(16);
        return static_cast<HintPlaque*>(harness.root()->add_child(std::move(plaque)));
    }
    void write(const std::vector<std::pair<std::string, engine::Variant>>& hints)
    {
        engine::ConfigFile file;
        // A key outside the plaques' section, to show later that storing a dismissal does not drop
        // what others keep in the file.
        file.set_value("other", "keep", 7);
        for (const auto& [key, value] : hints)
        {
            file.set_value(HintPlaque::SECTION, key, value);
        }
        ASSERT_TRUE(file.save(path).ok);
    }
    [[nodiscard]] engine::ConfigFile read() const
    {
        engine::ConfigFile file;
        (void)file.load(path);
        return file;
    }

    engine::test::TempDir dir;
    // Built from dir, so it must be declared after it.
    std::string path = dir.file("veltrane_hub.cfg");
    engine::test::TreeHarness harness;
};

TEST_F(PlaqueTest, SeenPlaquesAreReleasedOthersShow)
{
    // Covers three states: stored as seen, stored as not seen, and no entry at all for hint_c. The
    // last two both have to show.
    write({{"hint_a", true}, {"hint_b", false}});
    HintPlaque* a = add("hint_a");
    HintPlaque* b = add("hint_b");
    HintPlaque* c = add("hint_c");
    // Plaque a is expected to be freed, so it is watched through a reference instead of its raw
    // pointer.
    const engine::ObjectRef<HintPlaque> ref_a(a);
    EXPECT_FALSE(b->is_visible());
    EXPECT_EQ(b->find_child(HintPlaque::NODE_OK_AREA)->get_meta(HintPlaque::META_PLAQUE, "").as_string(""),
              "hint_b");
    EXPECT_EQ(b->find_child<engine::Label3D>(HintPlaque::NODE_TEXT)->text(), "Text hint_b");
    EXPECT_TRUE(a->is_in_group(HintPlaque::GROUP));
    for (HintPlaque* p : {a, b, c})
    {
        p->load_state();
    }
    harness.step_frames(1);
    EXPECT_FALSE(ref_a);
    EXPECT_TRUE(b->is_visible());
    EXPECT_TRUE(c->is_visible());
    // One frame has run since load_state, so exactly that frame's time is gone from the countdown.
    EXPECT_NEAR(b->time_left(), HintPlaque::AUTO_HIDE_AFTER - harness.frame_time(), 1e-9);
}

TEST_F(PlaqueTest, AutoDismissIsStoredAndOtherKeysStay)
{
    write({{"hint_x", true}});
    HintPlaque* b = add("hint_b");
    const engine::ObjectRef<HintPlaque> ref(b);
    b->load_state();
    // Stops half a second before the deadline. The next step of 0.7 s goes 0.2 s past it, into the
    // fade.
    harness.step(HintPlaque::AUTO_HIDE_AFTER - 0.5);
    EXPECT_FALSE(b->is_dismissed());
    EXPECT_FALSE(HintPlaque::is_seen(path, "hint_b"));
    harness.step(0.7);
    // The plaque still exists while it fades, and its dismissal is already stored by then, so
    // quitting during the fade would not lose it.
    ASSERT_TRUE(ref);
    EXPECT_TRUE(b->is_dismissed());
    EXPECT_TRUE(HintPlaque::is_seen(path, "hint_b"));
    harness.step(HintPlaque::FADE_S + 0.1);
    EXPECT_FALSE(ref);
    const engine::ConfigFile file = read();
    // Storing hint_b must have merged it into the file: the other plaque's key and the foreign
    // section are still there.
    EXPECT_EQ(file.get_value("hints", "hint_x"), engine::Variant(true));
    EXPECT_EQ(file.get_value("other", "keep"), engine::Variant(7));
}

TEST_F(PlaqueTest, DismissActsOnceAndKeepsOtherPlaquesKeys)
{
    HintPlaque* a = add("hint_a");
    HintPlaque* b = add("hint_b");
    a->load_state();
    b->load_state();
    // The first dismissal writes the key. One frame later the plaque is still fading, so it can be
    // dismissed a second time below.
    b->dismiss();
    harness.step_frames(1);
    engine::ConfigFile file = read();
    file.set_value("hints", "hint_b", false);  // changed behind the plaque's back
    ASSERT_TRUE(file.save(path).ok);
    b->dismiss();
    // The key still being false shows that the second call wrote nothing.
    EXPECT_FALSE(HintPlaque::is_seen(path, "hint_b"));
    // Plaque a loaded its state before hint_b was changed. Its write must start from the file as
    // it is now, or it would bring back an outdated hint_b.
    a->dismiss();
    file = read();
    EXPECT_EQ(file.get_value("hints", "hint_a"), engine::Variant(true));
    EXPECT_EQ(file.get_value("hints", "hint_b"), engine::Variant(false));
}

TEST_F(PlaqueTest, TheWholePlaqueFadesOut)
{
    // The hub's own plaque: its board and button fade with both texts, and a plaque beside it stays as it
    // was.
    auto* plaque = static_cast<HintPlaque*>(harness.root()->add_child(make_hint_plaque("menu")));
    auto* other = static_cast<HintPlaque*>(harness.root()->add_child(make_hint_plaque("range")));
    // The path is set before load_state, so both plaques read and store their state in the
    // temporary file.
    plaque->config_path = path;
    other->config_path = path;
    plaque->load_state();
    other->load_state();
    harness.step_frames(1);
    plaque->dismiss();
    harness.step(HintPlaque::FADE_S / 2.0);
    // Alpha has an effect just when the material blends, so an opaque material counts as 1.0
    // whatever its albedo alpha says.
    auto surface_alpha = [](HintPlaque* p, const char* name) {
        auto* mesh = p->find_child<engine::MeshInstance3D>(name);
        auto* material = dynamic_cast<engine::StandardMaterial3D*>(mesh->get_active_material(0).get());
        const bool blended = material->transparency == engine::StandardMaterial3D::Transparency::ALPHA;
        return blended ? material->albedo_color.a : 1.0;
    };
    for (const char* name : {"Board", "OkButton"})
    {
        SCOPED_TRACE(name);
        // Halfway through the fade about half of the opacity is left. The untouched plaque comes
        // from the same function, so a material shared between the two would fade here as well.
        EXPECT_NEAR(surface_alpha(plaque, name), 0.5, 0.1);
        EXPECT_DOUBLE_EQ(surface_alpha(other, name), 1.0);
    }
    for (const char* name : {"Text", "OkText"})
    {
        SCOPED_TRACE(name);
        EXPECT_NEAR(plaque->find_child<engine::Label3D>(name)->modulate().a, 0.5, 0.1);
        // The outline has a colour of its own and would stay visible if just the text colour
        // faded.
        EXPECT_NEAR(plaque->find_child<engine::Label3D>(name)->outline_modulate().a, 0.5, 0.1);
        EXPECT_DOUBLE_EQ(other->find_child<engine::Label3D>(name)->modulate().a, 1.0);
    }
}

TEST_F(PlaqueTest, NoCountdownBeforeTheStateIsLoaded)
{
    HintPlaque* a = add("hint_a");
    // Well past the auto-dismiss time, but load_state was never called, so nothing may be
    // dismissed or stored.
    harness.step(HintPlaque::AUTO_HIDE_AFTER + 5.0);
    EXPECT_FALSE(a->is_dismissed());
    EXPECT_FALSE(a->is_visible());
    EXPECT_FALSE(HintPlaque::is_seen(path, "hint_a"));
}

TEST_F(PlaqueTest, MissingFileShowsEveryPlaque)
{
    HintPlaque* a = add("hint_a");
    // No file was written in this test. The plaque must show at once, before any frame has run.
    a->load_state();
    EXPECT_TRUE(a->is_visible());
    EXPECT_FALSE(a->is_dismissed());
}

}  // namespace
}  // namespace game::test
