// Tests for the objective views: conquest zones and king-of-the-hill markers.
#include "game/match/conquest_view.h"
#include "game/match/koth_view.h"
#include "game/match/match_state.h"
#include "game/match/match_team.h"

#include "engine/render/material.h"
#include "engine/scene/geometry_instance_3d.h"
#include "engine/scene/label_3d.h"
#include "tests/support/tree_harness.h"

#include <gtest/gtest.h>

namespace game {
namespace {

using engine::Array;
using engine::Dictionary;
using engine::Variant;
using engine::Vector3;

// Builds one control point as a state dictionary. Owner and capturer are team indices, 0 for A and
// 1 for B, with -1 for nobody; the defaults describe a point that no one is capturing.
Dictionary cp(const char* id, const char* label, Vector3 pos, double r, int owner, int capturer = -1,
              double progress = 0.0, bool contested = false)
{
    return Dictionary{
        {"id", id},       {"label", label},       {"pos", pos},           {"r", r},
        {"owner", owner}, {"capturer", capturer}, {"progress", progress}, {"contested", contested}};
}

// Returns null when the node is null, is not a mesh instance or has no standard material as its
// override. The pointer is borrowed from the mesh, so it must not outlive the zone or marker it
// came from.
const engine::StandardMaterial3D* material_of(engine::Node* node)
{
    auto* mesh = dynamic_cast<engine::MeshInstance3D*>(node);
    return mesh != nullptr ? dynamic_cast<const engine::StandardMaterial3D*>(mesh->material_override().get())
                           : nullptr;
}

// The views hide outside a running match, so the phase is set to ACTIVE before a test adds one.
// The labels are static and outlive a view, which is why they are cleared here. The tree owns the
// service; state only points to it, and the cast in match() holds because SetUp stores nothing
// else there.
class ObjectiveViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ConquestView::labels.clear();
        state = harness.tree().add_service(std::make_unique<MatchState>());
        static_cast<MatchState*>(state)->phase = Phase::ACTIVE;
    }
    MatchState& match() { return *static_cast<MatchState*>(state); }

    engine::test::TreeHarness harness;
    engine::Node* state = nullptr;
};

TEST_F(ObjectiveViewTest, ConquestZonesFollowTheStateAndKeepTheirPlace)
{
    auto* view = harness.root()->create_child<ConquestView>("ConquestView");
    // Four entries go in and two zones come out: the string is no dictionary and the last point
    // has an empty id. The checks below rely on the child order of a zone: 0 is the shell, 1 the
    // fill, 2 a mesh in the owner's colour and 3 the label.
    view->apply(Array{cp("C1", "Westposten", {30, 0, 50}, 8, 0),
                      cp("C2", "Mitte", {50, 0, 50}, 8, -1, 1, 0.5), Variant("kein Punkt"),
                      cp("", "leer", {}, 8, -1)});
    ASSERT_EQ(view->zone_count(), 2u);
    engine::Node3D* c2 = view->zone_root("C2");
    ASSERT_NE(c2, nullptr);
    EXPECT_EQ(c2->name(), "CP_C2");
    EXPECT_EQ(c2->position(), Vector3(50, 0, 50));
    auto* label = dynamic_cast<engine::Label3D*>(c2->get_child(3));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), "Mitte\n50 %");
    auto* fill = dynamic_cast<engine::Node3D*>(c2->get_child(1));
    EXPECT_TRUE(fill->is_visible());
    // Progress 0.5 becomes the vertical scale. The centre moves with it, to 2.0, so that the fill
    // grows upwards from its foot instead of from its middle.
    EXPECT_NEAR(fill->scale().y, 0.5, 1e-9);
    EXPECT_NEAR(fill->position().y, 2.0, 1e-9);
    EXPECT_EQ(dynamic_cast<engine::Label3D*>(view->zone_root("C1")->get_child(3))->text(),
              "Westposten\nTeam A");
    // Each mesh has a material of its own.
    EXPECT_NE(material_of(c2->get_child(0)), material_of(c2->get_child(1)));
    EXPECT_NE(material_of(c2->get_child(0)), material_of(view->zone_root("C1")->get_child(0)));
    EXPECT_EQ(material_of(view->zone_root("C1")->get_child(2))->albedo_color,
              (engine::Color{MatchTeam::TEAM_BLUE.r, MatchTeam::TEAM_BLUE.g, MatchTeam::TEAM_BLUE.b, 0.9}));

    // Same id, new place and radius: only colours, fill and label change.
    view->apply(Array{cp("C1", "Westposten", {30, 0, 50}, 8, 0),
                      cp("C2", "Mitte", {90, 0, 90}, 20, -1, 1, 0.5, true)});
    // The same node must still be there, since c2 and label are used again below. The contested
    // text replaces the percentage even though progress is still 0.5.
    EXPECT_EQ(view->zone_root("C2"), c2);
    EXPECT_EQ(c2->position(), Vector3(50, 0, 50));
    EXPECT_EQ(label->text(), "Mitte\nUMKÄMPFT");
    // A name with the prefix CQ: is looked up by the id behind it. An unknown id such as X9 is
    // shown as it is, and a name without the prefix comes back unchanged.
    EXPECT_EQ(ConquestView::spawn_display_name("CQ:C1"), "⚑ Westposten");
    EXPECT_EQ(ConquestView::spawn_display_name("A1"), "A1");
    EXPECT_EQ(ConquestView::spawn_display_name("CQ:X9"), "⚑ X9");

    // The contested shell pulses on the tree's clock.
    harness.step_frames(1);
    // The frame before this reading lets the shell take its contested look, so the difference from
    // a1 comes from the pulse and not from the change of state.
    const double a0 = material_of(c2->get_child(0))->albedo_color.a;
    harness.step(0.2);
    const double a1 = material_of(c2->get_child(0))->albedo_color.a;
    EXPECT_NE(a0, a1);
    EXPECT_GE(a1, 0.16 - 1e-9);
    EXPECT_LE(a1, 0.34 + 1e-9);

    // A zone missing from the new state is removed, so c2 and label must not be used after this
    // call.
    view->apply(Array{cp("C1", "Westposten", {30, 0, 50}, 8, 0)});
    harness.step_frames(1);
    EXPECT_EQ(view->zone_root("C2"), nullptr);
    EXPECT_EQ(view->find_child("CP_C2"), nullptr);
    EXPECT_TRUE(view->is_visible());

    // Changing the phase does not touch the view directly; it picks the change up in its next
    // frame, hence the step before each check.
    match().phase = Phase::IDLE;
    harness.step_frames(1);
    EXPECT_FALSE(view->is_visible());
    match().phase = Phase::ACTIVE;
    harness.step_frames(1);
    EXPECT_TRUE(view->is_visible());
    // The phase is still ACTIVE here, so the view hides because it has no zones left.
    view->clear();
    harness.step_frames(1);
    EXPECT_FALSE(view->is_visible());
    EXPECT_EQ(view->zone_count(), 0u);
    EXPECT_EQ(ConquestView::spawn_display_name("CQ:C1"), "⚑ Westposten");  // labels stay
}

// Hill and next marker are handled separately, so a state in transit can have a next marker
// without a hill. While the id stays H1 the root node is kept and only its colours and text follow
// the state.
TEST_F(ObjectiveViewTest, HillMarkersRebuildOnlyOnANewId)
{
    auto* view = harness.root()->create_child<KothView>("KothView");
    view->apply(
        Variant(Dictionary{{"phase", "transit"}, {"next", Dictionary{{"id", "H2"}, {"label", "Talmitte"}}}}));
    EXPECT_EQ(view->hill_root(), nullptr);
    ASSERT_NE(view->next_root(), nullptr);

    const Dictionary hill{{"id", "H1"}, {"label", "Nordhang"}, {"pos", Vector3(0, 0, 50)}, {"r", 12.0}};
    const Dictionary next{{"id", "H2"}, {"label", "Talmitte"}, {"pos", Vector3(0, 0, 0)}};
    view->apply(Variant(Dictionary{{"phase", "active"}, {"owner", 0}, {"hill", hill}, {"next", next}}));
    engine::Node3D* root = view->hill_root();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->name(), "Hill_H1");
    EXPECT_EQ(root->position(), Vector3(0, 0, 50));
    harness.step_frames(1);
    EXPECT_EQ(dynamic_cast<engine::Label3D*>(root->get_child(3))->text(), "Nordhang\nTeam A (leer)");

    // Occupied was absent before, which gave the suffix (leer) for an owned but empty hill. The
    // colour is checked without a frame in between, so apply itself has to set it.
    view->apply(Variant(Dictionary{{"owner", 1}, {"occupied", true}, {"hill", hill}, {"next", next}}));
    EXPECT_EQ(view->hill_root(), root);
    EXPECT_EQ(material_of(root->get_child(1))->albedo_color,
              (engine::Color{MatchTeam::TEAM_RED.r, MatchTeam::TEAM_RED.g, MatchTeam::TEAM_RED.b, 0.95}));
    // No owner in the state means nobody holds the hill, hence frei. The empty next dictionary
    // removes that marker within the call and leaves the hill alone.
    view->apply(Variant(Dictionary{{"hill", hill}, {"next", Dictionary{}}}));
    EXPECT_EQ(view->next_root(), nullptr);
    harness.step_frames(1);
    EXPECT_EQ(dynamic_cast<engine::Label3D*>(root->get_child(3))->text(), "Nordhang\nfrei");

    match().phase = Phase::IDLE;
    harness.step_frames(1);
    EXPECT_FALSE(view->is_visible());
    // Back to ACTIVE before clearing, otherwise the last visibility check would pass because of
    // the idle phase and say nothing about clear.
    match().phase = Phase::ACTIVE;
    view->clear();
    harness.step_frames(1);
    EXPECT_EQ(view->hill_root(), nullptr);
    EXPECT_FALSE(view->is_visible());
    EXPECT_EQ(KothView::team_color(-1), KothView::COLOR_NEUTRAL);
    EXPECT_EQ(KothView::team_color(1), MatchTeam::TEAM_RED);
}

}  // namespace
}  // namespace game
