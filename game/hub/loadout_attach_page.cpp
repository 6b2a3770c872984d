// LoadoutAttachPage: cards, slot and option rows, the effect block and the factory reset.
#include "game/hub/loadout_attach_page.h"

#include "engine/core/log.h"
#include "engine/core/scene_tree.h"
#include "engine/render/environment.h"
#include "engine/scene/display_info.h"
#include "engine/scene/light_3d.h"
#include "engine/scene/resource_cache.h"
#include "engine/scene/world_environment.h"
#include "engine/ui/button.h"
#include "engine/ui/container.h"
#include "engine/ui/label.h"
#include "engine/ui/scroll_container.h"
#include "engine/ui/sub_viewport_container.h"
#include "game/catalog/attachment_catalog.h"
#include "game/catalog/weapon_builder.h"
#include "game/catalog/weapon_registry.h"
#include "game/weapons/loadout_store.h"
#include "game/weapons/weapon_node.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

namespace game {

namespace {

// Upper line of the two weapon cards; `refresh` puts the weapon's name below it after a line
// break.
constexpr std::string_view CAPTION_PRIMARY = "PRIMÄR · RÜCKEN";
constexpr std::string_view CAPTION_SECONDARY = "SEKUNDÄR · HÜFTE";

// Shared by the cards, the bar buttons and the list rows. The parent owns the button and the
// returned pointer is only borrowed, so the page keeps the ones it needs later as `ObjectRef`. A
// minimum width of 0 leaves the width to the container.
engine::Button* make_button(engine::Control* parent, std::string_view name, std::string text, double font,
                            engine::Vector2 min_size)
{
    auto* button = parent->create_child<engine::Button>(name);
    button->set_text(std::move(text));
    button->add_theme_font_size_override("font_size", font);
    button->set_custom_minimum_size(min_size);
    return button;
}

// Linear search through the slot and part pairs. A slot that is missing and a slot that is present
// with nothing mounted both give an empty string, so callers can't tell them apart here.
std::string part_of(const LoadoutAttachPage::Selection& selection, std::string_view slot)
{
    for (const auto& [s, p] : selection)
    {
        if (s == slot)
        {
            return p;
        }
    }
    return {};
}

}  // namespace

LoadoutAttachPage::LoadoutAttachPage()
{
    set_name(NODE_NAME);
    set_anchors_preset(engine::LayoutPreset::FULL_RECT);
}

// Text appended to a weapon's name on its card: 0 gives nothing, 1 gives "1 Umbau", 3 gives "3
// Umbauten", each number after a dot separator.
std::string LoadoutAttachPage::changes_suffix(int changed)
{
    if (changed < 1)
    {
        return {};
    }
    return "  ·  " + std::to_string(changed) + " Umbau" + (changed == 1 ? "" : "ten");
}

// The controls are built once, on the first entry. A later entry finds them in place and only
// refreshes them, since the stored loadout may have changed while the page was out of the tree.
void LoadoutAttachPage::_enter_tree()
{
    engine::Control::_enter_tree();
    if (!_built)
    {
        _build();
    }
    else
    {
        refresh();
    }
}

void LoadoutAttachPage::_build()
{
    // Set before the rest because `refresh`, called at the end of this method, returns at once
    // while the flag is false.
    _built = true;
    auto* root = create_child<engine::VBoxContainer>("AttachRoot");
    root->set_anchors_preset(engine::LayoutPreset::FULL_RECT);
    root->add_theme_constant_override("separation", 8.0);
    auto* head = root->create_child<engine::Label>("Head");
    head->set_text("AUFSÄTZE");
    head->set_horizontal_alignment(engine::HAlign::CENTER);
    head->add_theme_font_size_override("font_size", 30.0);
    auto* cards = root->create_child<engine::HBoxContainer>("WeaponCards");
    cards->add_theme_constant_override("separation", 10.0);
    for (std::string_view slot : {LoadoutStore::SLOT_PRIMARY, LoadoutStore::SLOT_SECONDARY})
    {
        auto* card = make_button(cards, "Weapon_" + std::string(slot), "", FONT_ROW, {0.0, 84.0});
        card->set_clip_text(true);
        card->set_h_size_flags(engine::size_flags::EXPAND_FILL);
        // The handler runs long after this loop, so it captures its own string copy of the slot
        // name. The same copy is the key under which `refresh` and `weapon_card` find the card.
        std::string s(slot);
        card->pressed.connect(this, [this, s] { select_weapon(s); });
        _cards[s] = engine::ObjectRef<engine::Button>(card);
    }
    auto* columns = root->create_child<engine::HBoxContainer>("Columns");
    columns->set_v_size_flags(engine::size_flags::EXPAND_FILL);
    columns->add_theme_constant_override("separation", 12.0);
    auto* left = columns->create_child<engine::VBoxContainer>("Left");
    left->set_h_size_flags(engine::size_flags::EXPAND_FILL);
    left->set_stretch_ratio(1.15);
    left->add_theme_constant_override("separation", 6.0);
    auto* bar = left->create_child<engine::HBoxContainer>("Bar");
    auto* back = make_button(bar, "BackToSlots", "‹ Slots", FONT_ROW, {150.0, 56.0});
    back->pressed.connect(this, [this] { close_slot(); });
    _back = engine::ObjectRef<engine::Button>(back);
    auto* crumb = bar->create_child<engine::Label>("Crumb");
    crumb->add_theme_font_size_override("font_size", FONT_SUB + 1.0);
    crumb->set_modulate({1.0, 1.0, 1.0, 0.75});
    crumb->set_autowrap(true);
    crumb->set_h_size_flags(engine::size_flags::EXPAND_FILL);
    crumb->set_v_size_flags(engine::size_flags::SHRINK_CENTER);
    _crumb = engine::ObjectRef<engine::Label>(crumb);
    auto* scroll = left->create_child<engine::ScrollContainer>("Scroll");
    scroll->set_v_size_flags(engine::size_flags::EXPAND_FILL);
    _scroll = engine::ObjectRef<engine::ScrollContainer>(scroll);
    auto* list = scroll->create_child<engine::VBoxContainer>("List");
    list->set_h_size_flags(engine::size_flags::EXPAND_FILL);
    list->add_theme_constant_override("separation", 5.0);
    _list = engine::ObjectRef<engine::VBoxContainer>(list);
    auto* right = columns->create_child<engine::VBoxContainer>("Right");
    right->set_h_size_flags(engine::size_flags::EXPAND_FILL);
    right->add_theme_constant_override("separation", 6.0);
    auto* preview = right->create_child<engine::Control>("Preview");
    preview->set_custom_minimum_size({440.0, 280.0});
    preview->set_mouse_filter(engine::MouseFilter::IGNORE);
    preview->set_v_size_flags(engine::size_flags::EXPAND_FILL);
    preview->set_stretch_ratio(1.6);
    _preview = engine::ObjectRef<engine::Control>(preview);
    // Without a display no preview scene is built. The three preview references then stay empty,
    // and `_rebuild_preview` and `_frame_preview` return early on them, so the rest of the page
    // works unchanged.
    const bool display = get_tree() != nullptr && engine::DisplayInfo::of(*get_tree()).has_display();
    if (display)
    {
        _build_preview_scene(preview);
    }
    auto* rotate = right->create_child<engine::HBoxContainer>("RotateBar");
    // Hidden together with the missing preview, as there would be nothing to turn.
    rotate->set_visible(display);
    rotate->add_theme_constant_override("separation", 8.0);
    auto* rl = make_button(rotate, "RotateLeft", "⟲  drehen", 22.0, {0.0, 52.0});
    rl->set_h_size_flags(engine::size_flags::EXPAND_FILL);
    rl->pressed.connect(this, [this] { rotate_preview(-ROTATE_STEP_DEG); });
    auto* rr = make_button(rotate, "RotateRight", "drehen  ⟳", 22.0, {0.0, 52.0});
    rr->set_h_size_flags(engine::size_flags::EXPAND_FILL);
    rr->pressed.connect(this, [this] { rotate_preview(ROTATE_STEP_DEG); });
    auto* stats = right->create_child<engine::Label>("Stats");
    stats->add_theme_font_size_override("font_size", FONT_SUB + 1.0);
    stats->set_autowrap(true);
    stats->set_v_size_flags(engine::size_flags::EXPAND_FILL);
    stats->set_stretch_ratio(1.2);
    _stats = engine::ObjectRef<engine::Label>(stats);
    auto* reset = make_button(right, "ResetButton", "Werkszustand", FONT_ROW, {0.0, 56.0});
    reset->pressed.connect(this, [this] { reset_weapon(); });
    _reset = engine::ObjectRef<engine::Button>(reset);
    refresh();
}

// Asked from the store on every call and not cached, so a weapon swapped in the slot shows up at
// the next refresh. Empty when the slot holds none.
std::string LoadoutAttachPage::weapon_id() const
{
    return LoadoutStore::slot_id(_slot);
}

// What is mounted on the shown weapon, passed through the catalogue's `normalize` before anyone
// compares or edits it. Empty when the slot is empty or the catalogue doesn't know the weapon.
LoadoutAttachPage::Selection LoadoutAttachPage::current_selection() const
{
    const std::string id = weapon_id();
    if (id.empty() || !AttachmentCatalog::has_weapon(id))
    {
        return {};
    }
    return AttachmentCatalog::normalize(id, LoadoutStore::attachments_for(id));
}

void LoadoutAttachPage::select_weapon(std::string_view slot)
{
    _slot = slot;
    // An open attachment slot belongs to the previous weapon and may not exist on the new one, so
    // the page goes back to the slot list before it is redrawn.
    _att_slot.clear();
    refresh();
    if (engine::ScrollContainer* scroll = _scroll.get())
    {
        scroll->set_scroll_vertical(0.0);
    }
}

// Moves from the slot list to the part choices of one slot. The name is checked against the
// current weapon first; an unknown one leaves the page as it was, so `_att_slot` isn't set to a
// slot the weapon lacks.
void LoadoutAttachPage::open_slot(std::string_view att_slot)
{
    const std::vector<std::string> slots = AttachmentCatalog::slot_ids(weapon_id());
    if (std::find(slots.begin(), slots.end(), att_slot) == slots.end())
    {
        return;
    }
    _att_slot = att_slot;
    refresh();
    if (engine::ScrollContainer* scroll = _scroll.get())
    {
        scroll->set_scroll_vertical(0.0);
    }
}

void LoadoutAttachPage::close_slot()
{
    _att_slot.clear();
    refresh();
}

// Mounts a part, or clears the slot when `part_id` is empty. The order is check, save, announce,
// redraw: listeners of `attachments_changed` therefore read the new selection from the store.
// False means that nothing was announced or redrawn.
bool LoadoutAttachPage::pick(std::string_view att_slot, std::string_view part_id)
{
    const std::string id = weapon_id();
    if (id.empty() || !AttachmentCatalog::has_weapon(id))
    {
        return false;
    }
    // The change is made on a copy, so a choice that the check below refuses leaves the stored
    // selection as it was.
    Selection selection = current_selection();
    bool found = false;
    for (auto& [slot, part] : selection)
    {
        if (slot == att_slot)
        {
            part = part_id;
            found = true;
        }
    }
    if (!found)
    {
        // A slot missing from the selection is appended and not dropped, so the validation gets to
        // judge it instead of the choice vanishing unnoticed.
        selection.emplace_back(att_slot, part_id);
    }
    // An empty result means no objections. The whole selection is checked, not just the new part,
    // because the other mounted parts are saved along with it.
    if (!AttachmentCatalog::validate(id, selection).empty())
    {
        return false;
    }
    if (!LoadoutStore::save_attachments(id, selection))
    {
        return false;
    }
    engine::log_info("ATTACH: " + id + " " + std::string(att_slot) + "=" +
                     (part_id.empty() ? std::string("—") : std::string(part_id)) + " gespeichert");
    // A listener may destroy this page while the signal is running. The reference notices that,
    // and no member is touched afterwards unless the page still exists; `id` is a local copy for
    // the same reason.
    engine::ObjectRef<LoadoutAttachPage> self(this);
    attachments_changed.emit(id);
    if (self)
    {
        refresh();
    }
    return true;
}

// Drops the saved attachments and takes the same path as `pick`: announce first, then redraw if
// the page survived its listeners. An empty weapon slot is left alone and sends no signal.
void LoadoutAttachPage::reset_weapon()
{
    const std::string id = weapon_id();
    if (id.empty())
    {
        return;
    }
    (void)LoadoutStore::clear_attachments(id);
    engine::ObjectRef<LoadoutAttachPage> self(this);
    attachments_changed.emit(id);
    if (self)
    {
        refresh();
    }
}

void LoadoutAttachPage::rotate_preview(double deg)
{
    // Keeps the angle from 0 up to but not including 360. `fmod` keeps the sign of its input,
    // hence the correction below: 350 + 30 gives 380 and then 20, while 10 − 30 gives −20 and then
    // 340.
    _yaw = std::fmod(_yaw + deg, 360.0);
    if (_yaw < 0.0)
    {
        _yaw += 360.0;
    }
    const std::string id = weapon_id();
    // Turning goes through the full rebuild, which reads `_yaw` and requests a new picture; the
    // condition is the same `modular` test that `refresh` uses.
    _rebuild_preview(id, !id.empty() && !AttachmentCatalog::slot_ids(id).empty());
}

// Builds the small scene behind the weapon picture once: viewport, background, light, camera and
// an empty holder. `_rebuild_preview` later swaps only the holder's children.
void LoadoutAttachPage::_build_preview_scene(engine::Control* box)
{
    auto* container = box->create_child<engine::SubViewportContainer>("PreviewView");
    container->set_anchors_preset(engine::LayoutPreset::FULL_RECT);
    container->set_stretch(true);
    auto* view = container->create_child<engine::SubViewport>("PreviewViewport");
    // A world of its own keeps the preview's weapon, light and background apart from the scene
    // around the page.
    view->set_own_world_3d(true);
    view->set_size({static_cast<int>(PREVIEW_W), static_cast<int>(PREVIEW_H)});
    view->set_msaa_3d(engine::Viewport::Msaa::X2);
    // No continuous drawing: the picture is a still, and each rebuild or new framing asks for a
    // single update with `ONCE`.
    view->set_update_mode(engine::SubViewport::UpdateMode::DISABLED);
    auto* world = view->create_child<engine::WorldEnvironment>("Environment");
    auto env = std::make_shared<engine::Environment>();
    env->background_mode = engine::Environment::BackgroundMode::COLOR;
    env->background_color = {0.12, 0.14, 0.18, 1.0};
    env->ambient_light_source = engine::Environment::AmbientSource::COLOR;
    env->ambient_light_color = {0.8, 0.8, 0.85, 1.0};
    env->ambient_light_energy = 0.9;
    world->set_environment(std::move(env));
    auto* light = view->create_child<engine::DirectionalLight3D>("Light");
    light->set_rotation_degrees({-40.0, 30.0, 0.0});
    light->set_light_energy(1.3);
    auto* camera = view->create_child<engine::Camera3D>("Camera");
    camera->set_fov(40.0);
    camera->set_current(true);
    _preview_view = engine::ObjectRef<engine::SubViewport>(view);
    _preview_camera = engine::ObjectRef<engine::Camera3D>(camera);
    _preview_holder = engine::ObjectRef<engine::Node3D>(view->create_child<engine::Node3D>("Holder"));
    // The container gives the viewport the box's laid-out size; the picture follows with a camera for it.
    container->resized.connect(this, [this] {
        // Before a weapon has been measured `_preview_box` holds nothing useful, so a resize is
        // ignored until then; the next rebuild frames the picture anyway.
        if (_preview_framed)
        {
            _frame_preview();
        }
    });
}

// Replaces the model in the preview: empty the holder, build the weapon with its current
// selection, measure it, centre it, turn it, then place the camera. Each early return leaves
// `_preview_framed` false, so a later resize doesn't frame a model that isn't there.
void LoadoutAttachPage::_rebuild_preview(const std::string& id, bool modular)
{
    engine::Node3D* holder = _preview_holder.get();
    engine::SubViewport* view = _preview_view.get();
    if (holder == nullptr || view == nullptr)
    {
        return;
    }
    // Taken out at once and not queued like the list rows, because the measurement below covers
    // everything under the holder and would otherwise include the previous weapon.
    while (holder->get_child_count() > 0)
    {
        (void)holder->remove_child(holder->get_child(holder->get_child_count() - 1));
    }
    _preview_framed = false;
    if (!modular)
    {
        return;
    }
    std::optional<WeaponBuilder::Result> built = WeaponBuilder::build(id, current_selection());
    if (!built || built->root == nullptr)
    {
        return;
    }
    // Clears the turn left by the previous rebuild, so that the box is measured along the model's
    // own axes and the centring offset is right before the new yaw is applied.
    holder->set_transform(engine::Transform3D());
    std::vector<engine::Node3D*> added;
    // For an overlay weapon the model from its definition is added next to the built root, and
    // both are shown together. If that model is absent or fails to load, the built root is shown
    // alone.
    if (AttachmentCatalog::is_overlay(id))
    {
        if (const WeaponRegistry::DefPtr def = WeaponRegistry::get_def(id);
            def != nullptr && get_tree() != nullptr)
        {
            auto& cache = get_tree()->extension<engine::ResourceCache>();
            if (!def->model_path.empty() && cache.exists(def->model_path))
            {
                if (std::unique_ptr<engine::Node3D> model = cache.instantiate_model(def->model_path))
                {
                    added.push_back(static_cast<engine::Node3D*>(holder->add_child(std::move(model))));
                }
            }
        }
    }
    added.push_back(static_cast<engine::Node3D*>(holder->add_child(std::move(built->root))));
    const engine::AABB box = WeaponNode::mesh_extent(holder, engine::Transform3D());
    if (box.size.length() <= 0.0)
    {
        // Nothing to see: the picture shows the background alone, the camera stays where it was.
        view->set_update_mode(engine::SubViewport::UpdateMode::ONCE);
        return;
    }
    const engine::Vector3 centre = box.get_center();
    // All models move by the same offset, so they keep their fit to each other while their common
    // centre lands on the holder's origin, the point the yaw turns around. A box from x = −0.2 to
    // 0.6 has its centre at 0.2 and ends up from −0.4 to 0.4.
    for (engine::Node3D* model : added)
    {
        model->set_position(model->position() - centre);
    }
    holder->set_rotation_degrees({0.0, _yaw, 0.0});
    // Kept for `_frame_preview`, which runs again on a resize without measuring the model anew.
    _preview_box = box;
    _preview_framed = true;
    _frame_preview();
}

// Places the camera so that the measured box fits the viewport's present size, then asks for one
// picture. It depends on `_preview_box`, so it is called only once a model has been framed.
void LoadoutAttachPage::_frame_preview()
{
    engine::SubViewport* view = _preview_view.get();
    if (view == nullptr)
    {
        return;
    }
    const engine::Vector2i size = view->size();
    // The lower bound of 1 avoids a division by zero while the viewport has no height yet; the 0.1
    // below does the same for a width of zero.
    const double aspect = static_cast<double>(size.x) / std::max(1, size.y);
    // Height visible at distance 1 for the camera's 40 degree field of view, hence the half angle
    // of 20; about 0.728. It must change together with `set_fov` in `_build_preview_scene`.
    const double v = 2.0 * std::tan(20.0 * std::numbers::pi / 180.0);
    const double w = v * std::max(aspect, 0.1);
    // The longer horizontal side counts whatever the yaw, so the camera distance stays the same
    // while the weapon is turned.
    const double l = std::max(_preview_box.size.x, _preview_box.size.z);
    const double h = _preview_box.size.y;
    // The weapon may fill 88 % of the width or 80 % of the height, whichever needs more distance,
    // plus a tenth of its length for the part that turns toward the camera. With a 2:1 view,
    // length 0.8 and height 0.25, the width asks for 0.624 and the height for 0.429, so d = 0.624
    // + 0.08 = 0.704.
    const double d = std::max(l / (0.88 * w), h / (0.8 * v)) + 0.1 * l;
    if (engine::Camera3D* camera = _preview_camera.get())
    {
        // Slightly raised, by a tenth of the distance, and aimed at the origin, where the rebuild
        // has put the model's centre.
        camera->look_at_from_position({0.0, 0.1 * d, d}, {0.0, 0.0, 0.0});
    }
    view->set_update_mode(engine::SubViewport::UpdateMode::ONCE);
}

engine::Button* LoadoutAttachPage::_row(std::string_view name, std::string text, bool marked)
{
    auto* row = make_button(_list.get(), name, std::move(text), FONT_ROW, {0.0, ROW_H});
    row->set_text_alignment(engine::HAlign::LEFT);
    if (marked)
    {
        row->add_theme_color_override("font_color", COLOR_PRIMARY);
    }
    return row;
}

// Redraws the whole page from the store and the two state fields, `_slot` and `_att_slot`; no
// control is updated piecemeal. With `_att_slot` empty the list shows the weapon's slots,
// otherwise the parts for that one slot.
void LoadoutAttachPage::refresh()
{
    if (!_built)
    {
        return;
    }
    const std::string id = weapon_id();
    // A weapon counts as modular when the catalogue lists at least one attachment slot for it.
    // This decides on the list, the reset button, the effect block and the preview.
    const bool modular = !id.empty() && !AttachmentCatalog::slot_ids(id).empty();
    const Selection selection = current_selection();
    for (auto& [slot, ref] : _cards)
    {
        engine::Button* card = ref.get();
        if (card == nullptr)
        {
            continue;
        }
        const bool primary = slot == LoadoutStore::SLOT_PRIMARY;
        // Each card describes the weapon in its own slot, not the selected one, so the number of
        // changes is visible on both cards at once.
        const std::string sid = LoadoutStore::slot_id(slot);
        std::string text = std::string(primary ? CAPTION_PRIMARY : CAPTION_SECONDARY) + "\n" +
                           (sid.empty() ? std::string("— keine —") : LoadoutStore::display_name_of(sid));
        if (!sid.empty() && !AttachmentCatalog::slot_ids(sid).empty())
        {
            const auto changed = AttachmentCatalog::diff(
                sid, AttachmentCatalog::normalize(sid, LoadoutStore::attachments_for(sid)));
            text += changes_suffix(static_cast<int>(changed.size()));
        }
        card->set_text(text);
        const bool active = slot == _slot;
        const engine::Color colour = primary ? COLOR_PRIMARY : COLOR_SECONDARY;
        card->set_modulate({1.0, 1.0, 1.0, active ? 1.0 : 0.6});
        card->add_theme_color_override("font_color", active ? colour : COLOR_GREY);
        card->add_theme_color_override("font_hover_color", colour);
    }
    if (engine::VBoxContainer* list = _list.get())
    {
        for (int i = 0; i < list->get_child_count(); ++i)
        {
            engine::Node* row = list->get_child(i);
            if (auto* c = dynamic_cast<engine::Control*>(row))
            {
                c->set_visible(false);
            }
            // The release is only queued because `refresh` often runs inside the `pressed` handler
            // of one of these very rows, which must outlive that call. Until then the row is
            // hidden.
            row->queue_free();
            // The old rows are still in the list when the new ones arrive. Renaming them frees
            // names such as `Slot_…` and `Opt_…`, so `slot_button` and `option_button` find the
            // new row and not the outgoing one.
            row->set_name(row->name() + "_old");
        }
    }
    if (engine::Button* back = _back.get())
    {
        back->set_visible(!_att_slot.empty());
    }
    if (engine::Button* reset = _reset.get())
    {
        reset->set_disabled(!modular || AttachmentCatalog::is_default(id, selection));
    }
    std::string crumb;
    if (id.empty())
    {
        crumb = "Dieser Slot ist leer.";
    }
    else if (!modular)
    {
        crumb = LoadoutStore::display_name_of(id) + " hat keine Aufsätze.";
    }
    else if (_att_slot.empty())
    {
        crumb = "2. Slot antippen";
        for (const std::string& slot : AttachmentCatalog::slot_ids(id))
        {
            const std::string part = part_of(selection, slot);
            // Compared with the factory part, not with "empty": a slot whose standard part was
            // taken off also counts as changed and gets the dot.
            const bool changed = part != AttachmentCatalog::default_part(id, slot);
            std::string text =
                AttachmentCatalog::slot_label(slot) + "\n" +
                (part.empty() ? std::string("— nichts —") : AttachmentCatalog::part_name(part)) +
                (changed ? "  ●" : "");
            _row("Slot_" + slot, text, changed)->pressed.connect(this, [this, slot] { open_slot(slot); });
        }
    }
    else
    {
        crumb = "3. Teil für „" + AttachmentCatalog::slot_label(_att_slot) + "“ wählen";
        const std::string mounted = part_of(selection, _att_slot);
        const std::string def = AttachmentCatalog::default_part(id, _att_slot);
        for (const std::string& part : AttachmentCatalog::choices(id, _att_slot))
        {
            // The mounted part gets a dot in front and the highlight colour. The standard part is
            // tagged "(Standard)" unless the standard is an empty slot, so the "— nichts —" row
            // never carries the tag.
            const bool is_mounted = part == mounted;
            std::string text =
                (is_mounted ? "● " : "") +
                (part.empty() ? std::string("— nichts —") : AttachmentCatalog::part_name(part)) +
                (part == def && !part.empty() ? "  (Standard)" : "");
            const std::string effects = part.empty() ? std::string() : AttachmentCatalog::part_effects(part);
            if (!effects.empty())
            {
                text += "\n" + effects;
            }
            // A copy for the handler below: `_att_slot` is a member and can change before the row
            // is pressed.
            const std::string slot = _att_slot;
            _row(part.empty() ? std::string("Opt_none") : "Opt_" + part, text, is_mounted)
                ->pressed.connect(this, [this, slot, part] { (void)pick(slot, part); });
        }
    }
    if (engine::Label* label = _crumb.get())
    {
        label->set_text(crumb);
    }
    if (engine::Label* stats = _stats.get())
    {
        if (!modular)
        {
            stats->set_text("");
        }
        else
        {
            // The effect lines describe the selection as a whole; when there are none, the text
            // says that the weapon is in its factory state.
            const std::vector<std::string> lines = AttachmentCatalog::stats_lines(id, selection);
            std::string text = "WIRKUNG";
            if (lines.empty())
            {
                text += "\nWerkszustand – keine Änderung.";
            }
            for (const std::string& line : lines)
            {
                text += "\n" + line;
            }
            stats->set_text(text);
        }
    }
    if (engine::Control* preview = _preview.get())
    {
        preview->set_visible(modular);
    }
    // Comes last and runs on every refresh, also for a weapon without attachments: there it just
    // empties the holder, so no earlier weapon is left in the hidden preview.
    _rebuild_preview(id, modular);
}

engine::Button* LoadoutAttachPage::weapon_card(std::string_view slot) const
{
    auto it = _cards.find(slot);
    return it != _cards.end() ? it->second.get() : nullptr;
}

// Finds a row by the name `refresh` gave it. Null while the part choices are open, since slot rows
// exist only in the slot list.
engine::Button* LoadoutAttachPage::slot_button(std::string_view att_slot) const
{
    engine::VBoxContainer* list = _list.get();
    return list != nullptr ? dynamic_cast<engine::Button*>(list->find_child("Slot_" + std::string(att_slot)))
                           : nullptr;
}

engine::Button* LoadoutAttachPage::option_button(std::string_view part_id) const
{
    engine::VBoxContainer* list = _list.get();
    // The empty part has the fixed row name `Opt_none`; this must match the naming in `refresh`,
    // or the row can't be found.
    const std::string name = part_id.empty() ? std::string("Opt_none") : "Opt_" + std::string(part_id);
    return list != nullptr ? dynamic_cast<engine::Button*>(list->find_child(name)) : nullptr;
}

// The text as last written by `refresh`; empty for a weapon without attachments or when the label
// no longer exists.
std::string LoadoutAttachPage::stats_text() const
{
    engine::Label* stats = _stats.get();
    return stats != nullptr ? stats->text() : std::string();
}

std::string LoadoutAttachPage::crumb_text() const
{
    engine::Label* crumb = _crumb.get();
    return crumb != nullptr ? crumb->text() : std::string();
}

}  // namespace game
