// HintPlaque: showing, counting down, storing and fading a hint sign.
#include "game/hub/hint_plaque.h"

#include "engine/core/engine_context.h"
#include "engine/core/scene_tree.h"
#include "engine/io/config_file.h"
#include "engine/render/material.h"
#include "engine/scene/geometry_instance_3d.h"
#include "engine/scene/label_3d.h"

#include <algorithm>

namespace game {

HintPlaque::HintPlaque(std::string_view name)
    : engine::Node3D(name)
{
}

// Text and id are read here, so they must be set before the node becomes ready; later changes do
// not reach the label or the area.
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
    // The override wins without needing a tree; otherwise an empty result tells callers that there
    // is nowhere to read or write.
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
    // Anything but a stored boolean true counts as unseen, so an entry of another type shows the
    // hint again.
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
        // Keeps _process from counting down in what is left of this frame; with no fade time set,
        // it just waits for the free.
        _dismissed = true;
        queue_free();
        return;
    }
    show();
    // A repeated call on a plaque still showing starts the full time again.
    _time_left = AUTO_HIDE_AFTER;
}

void HintPlaque::_process(double delta)
{
    if (_dismissed)
    {
        // Zero here means the plaque was released by load_state without a fade, or the fade has
        // ended.
        if (_fade_left > 0.0)
        {
            _fade_left = std::max(0.0, _fade_left - delta);
            // With a fade of 0.4 s, 0.1 s after its start leaves 0.3, so the collected parts are
            // drawn at 0.75 of their own opacity.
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
    // Set first, so the timer and the trigger cannot both store and fade; a second collection
    // would also take half-faded opacities for the full ones.
    _dismissed = true;
    _store_seen();
    _prepare_fade();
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

void HintPlaque::_prepare_fade()
{
    // Walks the whole subtree, this node included, with an explicit stack; the visiting order does
    // not matter.
    std::vector<engine::Node*> stack{this};
    while (!stack.empty())
    {
        engine::Node* node = stack.back();
        stack.pop_back();
        if (auto* label = dynamic_cast<engine::Label3D*>(node))
        {
            // The starting opacities are kept because the fade multiplies them: a text at 0.8
            // stands at 0.4 halfway through.
            _faded_texts.push_back({engine::ObjectRef<engine::Label3D>(label), label->modulate().a,
                                    label->outline_modulate().a});
        }
        else if (auto* mesh = dynamic_cast<engine::MeshInstance3D*>(node))
        {
            // Private copies, blended by alpha: the boxes' materials may be shared with other nodes.
            for (int i = 0; i < mesh->get_surface_override_material_count(); ++i)
            {
                auto* standard =
                    dynamic_cast<engine::StandardMaterial3D*>(mesh->get_active_material(i).get());
                // Surfaces with another material type, or none, keep their look until the plaque
                // is freed.
                if (standard == nullptr)
                {
                    continue;
                }
                std::shared_ptr<engine::StandardMaterial3D> copy = standard->duplicate();
                copy->transparency = engine::StandardMaterial3D::Transparency::ALPHA;
                mesh->set_surface_override_material(i, copy);
                _faded_surfaces.push_back({copy, copy->albedo_color.a});
            }
        }
        for (const auto& child : node->children())
        {
            stack.push_back(child.get());
        }
    }
}

void HintPlaque::_set_alpha(double alpha)
{
    for (const FadedText& faded : _faded_texts)
    {
        // A text freed during the fade is skipped; the material copies need no such check, since
        // the list shares ownership of them.
        if (engine::Label3D* label = faded.label.get())
        {
            engine::Color c = label->modulate();
            c.a = faded.alpha * alpha;
            label->set_modulate(c);
            engine::Color outline = label->outline_modulate();
            outline.a = faded.outline_alpha * alpha;
            label->set_outline_modulate(outline);
        }
    }
    for (const FadedSurface& faded : _faded_surfaces)
    {
        faded.material->albedo_color.a = faded.alpha * alpha;
    }
}

}  // namespace game
