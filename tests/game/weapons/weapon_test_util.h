// Shared set-up of the weapon node tests: the build's package for the catalog classes and the tree's cache.
#pragma once

#include "engine/scene/resource_cache.h"
#include "game/catalog/attachment_catalog.h"
#include "game/catalog/game_package.h"
#include "game/catalog/reflex_sight.h"
#include "game/catalog/weapon_builder.h"
#include "game/catalog/weapon_materials.h"
#include "game/catalog/weapon_registry.h"
#include "tests/support/package_dir.h"
#include "tests/support/tree_harness.h"

#include <gtest/gtest.h>

namespace game::test {

inline void reset_weapon_data()
{
    set_game_package_dir(engine::test::test_package_dir());
    WeaponRegistry::reset();
    AttachmentCatalog::reset();
    WeaponBuilder::reset();
    WeaponMaterials::reset();
    ReflexSight::reset();
}

class WeaponTreeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        reset_weapon_data();
        harness.tree().extension<engine::ResourceCache>().set_package_dir(engine::test::test_package_dir());
    }
    void TearDown() override { reset_weapon_data(); }

    engine::test::TreeHarness harness;
};

}  // namespace game::test
