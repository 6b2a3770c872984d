// HintPlaque: showing, counting down, storing and fading a hint sign.
#include "game/hub/hint_plaque.h"

#include "engine/core/engine_context.h"
#include "engine/core/scene_tree.h"
#include "engine/io/config_file.h"
#include "engine/scene/label_3d.h"

#include <algorithm>

namespace game {

HintPlaque::HintPlaque(std::string_view name)
    : engine::Node3D(name)
{
}

void HintPlaque::_ready()
{
    add_to_group(GROUP);
    if (auto* text = find_child<engine::Label3D>(NODE_TEXT))
    {
        text->set_text(plaque_text);
    }
    hide();
    if (engine::Node* area = find_child(NODE_OK_AREA))
    {
        area->set_meta(META_PLAQUE, plaque_id);
    }
    set_process(true);
}

std::string HintPlaque::hint_file() const
{
    if (!config_path.empty())
    {
        return config_path;
    }
    engine::SceneTree* tree = get_tree();
    engine::EngineContext* context = tree != nullptr ? tree->context() : nullptr;
    if (context == nullptr)
    {
        return {};
    }
    return context->paths.user_path(CONFIG_FILE).value_or("");
}

bool HintPlaque::is_seen(const std::string& path, std::string_view id)
{
    if (path.empty())
    {
        return false;
    }
    engine::ConfigFile file;
    if (!file.load(path).ok)
    {
        return false;
    }
    const engine::Variant value = file.get_value(SECTION, id, false);
    const bool* seen = value.get_if<bool>();
    return seen != nullptr && *seen;
}

void HintPlaque::load_state()
{
    if (_dismissed)
    {
        return;
    }
    _loaded = true;
    if (is_seen(hint_file(), plaque_id))
    {
        _dismissed = true;
        queue_free();
        return;
    }
    show();
    _time_left = AUTO_HIDE_AFTER;
}

void HintPlaque::_process(double delta)
{
    if (_dismissed)
    {
        if (_fade_left > 0.0)
        {
            _fade_left = std::max(0.0, _fade_left - delta);
            _set_alpha(_fade_left / FADE_S);
            if (_fade_left <= 0.0)
            {
                set_process(false);
                queue_free();
            }
        }
        return;
    }
    // Nothing counts down before the state was loaded: such a plaque is never stored as seen.
    if (!_loaded)
    {
        return;
    }
    _time_left -= delta;
    if (_time_left <= 0.0)
    {
        dismiss();
    }
}

void HintPlaque::dismiss()
{
    if (_dismissed)
    {
        return;
    }
    _dismissed = true;
    _store_seen();
    _fade_left = FADE_S;
    set_process(true);
}

void HintPlaque::_store_seen() const
{
    const std::string path = hint_file();
    if (path.empty())
    {
        return;
    }
    engine::ConfigFile file;
    // A missing or unreadable file counts as empty; a failed save is not reported (the plaque shows again).
    (void)file.load(path);
    file.set_value(SECTION, plaque_id, true);
    (void)file.save(path);
}

void HintPlaque::_set_alpha(double alpha)
{
    if (auto* text = find_child<engine::Label3D>(NODE_TEXT))
    {
        engine::Color c = text->modulate();
        c.a = alpha;
        text->set_modulate(c);
    }
}

}  // namespace game
