// TranslationServer: one tree's interface language (the locale that texts are shown in).
#pragma once

#include "engine/core/scene_tree.h"

#include <string>
#include <string_view>

namespace engine {

/// Holds the locale of one SceneTree (`TranslationServer::of(tree)`), created on first use. The settings
/// service sets it from the player's language choice; anything that picks texts by language reads it. It
/// only holds the code as given ("de", "en"); looking texts up in a catalog is not done here.
class TranslationServer : public TreeExtension
{
public:
    /// The language of the program's own texts, which is what a tree starts with.
    static constexpr std::string_view DEFAULT_LOCALE = "de";

    explicit TranslationServer(SceneTree& tree);

    /// The tree's translation server (created on first use).
    static TranslationServer& of(SceneTree& tree) { return tree.extension<TranslationServer>(); }

    [[nodiscard]] const std::string& get_locale() const { return _locale; }
    /// Sets the locale code as given.
    void set_locale(std::string_view locale) { _locale = locale; }

private:
    std::string _locale{DEFAULT_LOCALE};
};

}  // namespace engine
