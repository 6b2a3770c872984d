// Muted peers on disk.
#include "game/voice/voice_store.h"

#include "engine/core/log.h"
#include "engine/io/config_file.h"

#include <utility>

namespace game {

// An empty folder gives the bare file name, resolved against the working directory; joining it
// with "/" would point at the file system root instead.
VoiceStore::VoiceStore(std::string user_data_dir)
    : _path(user_data_dir.empty() ? std::string(FILE_NAME)
                                  : std::move(user_data_dir) + "/" + std::string(FILE_NAME))
{
}

engine::Array VoiceStore::load_muted_ids() const
{
    engine::ConfigFile config;
    if (!config.load(_path).ok)
    {
        return {};
    }
    const engine::Variant ids = config.get_value(SECTION_MUTE, KEY_PEER_IDS);
    const engine::Array* list = ids.get_if<engine::Array>();
    // Copies the array out, because `list` points into `ids`, which is destroyed on return.
    return list != nullptr ? *list : engine::Array{};
}

bool VoiceStore::save_muted_ids(const engine::Array& ids) const
{
    engine::ConfigFile config;
    // The config starts out blank rather than loaded, so the caller must pass the complete list,
    // not just the newly muted ids.
    config.set_value(SECTION_MUTE, KEY_PEER_IDS, engine::Variant(ids));
    const engine::IoResult written = config.save(_path);
    if (!written.ok)
    {
        engine::log_warning("VoiceStore: Speichern fehlgeschlagen (" + std::to_string(written.error) + ")");
        return false;
    }
    return true;
}

}  // namespace game
