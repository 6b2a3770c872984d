// OptionButton: a button that picks one item from a list shown in a pop-up inside the page.
#pragma once

#include "engine/ui/button.h"

#include <string>
#include <vector>

namespace engine {

class PopupList;

/// Holds items (text and id) and a selected index (-1 for none). Pressing it opens a PopupList under it, a
/// child of the viewport drawn over the page; picking an item there selects it and emits
/// `item_selected(index)`; a press outside the list or Esc closes it without a choice. `select()` from code
/// emits nothing. The pop-up is driven by the same pushed events as the page.
class OptionButton : public Button
{
public:
    OptionButton();
    explicit OptionButton(std::string_view name);
    ~OptionButton() override;

    Signal<int> item_selected;

    /// Adds an item; `id` -1 means "the index".
    void add_item(std::string text, int id = -1);
    void clear();
    [[nodiscard]] int item_count() const { return static_cast<int>(_items.size()); }
    [[nodiscard]] const std::string& item_text(int index) const;
    [[nodiscard]] int item_id(int index) const;
    /// Selects an index (clamped to -1 .. count-1) and shows its text; no signal.
    void select(int index);
    [[nodiscard]] int selected() const { return _selected; }
    [[nodiscard]] int selected_id() const { return _selected >= 0 ? item_id(_selected) : -1; }
    /// The open pop-up, or null.
    [[nodiscard]] PopupList* popup() const;
    void show_popup();
    void close_popup();
    [[nodiscard]] std::span<const std::string_view> theme_types() const override;

protected:
    void _activate() override;
    void _exit_tree() override;
    [[nodiscard]] Vector2 _decoration_size() const override;
    void _draw(Canvas& canvas) override;

private:
    friend class PopupList;
    struct Item
    {
        std::string text;
        int id = 0;
    };
    void _on_popup_chosen(int index);

    std::vector<Item> _items;
    int _selected = -1;
    ObjectRef<PopupList> _popup;
};

/// The pop-up list of an OptionButton: a full-page catcher (pressing outside the list closes it) holding the
/// list panel. Rows are "item_height" tall (font height plus the hover box margins).
class PopupList : public Control
{
public:
    PopupList(OptionButton* owner, Rect2 list_rect);
    /// Picks a row as if it was clicked.
    void choose(int index);
    /// Row rectangle in the pop-up's (viewport) pixels.
    [[nodiscard]] Rect2 item_rect(int index) const;
    [[nodiscard]] std::span<const std::string_view> theme_types() const override;

protected:
    void _gui_input(const InputEvent& event) override;
    void _draw(Canvas& canvas) override;
    [[nodiscard]] bool _is_modal() const override { return true; }

private:
    [[nodiscard]] int _row_at(Vector2 p) const;
    ObjectRef<OptionButton> _owner;
    Rect2 _list;
    int _hover_row = -1;
};

}  // namespace engine
