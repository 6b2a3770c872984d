// TranslationServer: the locale holder of one tree.
#include "engine/core/translation_server.h"

namespace engine {

TranslationServer::TranslationServer(SceneTree& tree)
{
    (void)tree;
}

}  // namespace engine
