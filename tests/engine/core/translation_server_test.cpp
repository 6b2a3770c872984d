// Tests for the per-tree locale holder.
#include "engine/core/translation_server.h"

#include "tests/support/tree_harness.h"

#include <gtest/gtest.h>

namespace engine {
namespace {

// Two harnesses give two trees in one process. Switching one to English must leave the other at
// its German default, which shows that of() looks the locale up by tree and not globally.
TEST(TranslationServerTest, EachTreeKeepsItsOwnLocaleStartingInGerman)
{
    test::TreeHarness client;
    test::TreeHarness server;
    EXPECT_EQ(TranslationServer::of(client.tree()).get_locale(), "de");

    TranslationServer::of(client.tree()).set_locale("en");
    EXPECT_EQ(TranslationServer::of(client.tree()).get_locale(), "en");
    EXPECT_EQ(TranslationServer::of(server.tree()).get_locale(), "de");
}

}  // namespace
}  // namespace engine
