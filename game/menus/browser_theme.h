// BrowserTheme: the server browser's look (colours that carry meaning, style boxes, the page theme).
#pragma once

#include "engine/math/color.h"

#include <memory>
#include <string>
#include <string_view>

namespace engine {
class Label;
class StyleBoxFlat;
class Theme;
}  // namespace engine

namespace game {

/// The colours and boxes of the server browser page and its dialogs, built in code. The theme holds the
/// default font size, the flat boxes of buttons and option menus (normal, hover, pressed, disabled), the line
/// fields with an accent border while focused, transparent scroll areas and progress bars with an accent
/// fill. Every call makes new objects; the page keeps its theme for its own life.
class BrowserTheme
{
public:
    static constexpr double FONT_SIZE = 20.0;
    static constexpr engine::Color ACCENT{1.0, 0xb3 / 255.0, 0.0, 1.0};                         ///< ffb300
    static constexpr engine::Color COMMUNITY{0x6f / 255.0, 0x8d / 255.0, 0xd3 / 255.0, 1.0};    ///< 6f8dd3
    static constexpr engine::Color MUTED{0x8a / 255.0, 0x94 / 255.0, 0xa6 / 255.0, 1.0};        ///< 8a94a6
    static constexpr engine::Color TEXT{0xe6 / 255.0, 0xea / 255.0, 0xf2 / 255.0, 1.0};         ///< e6eaf2
    static constexpr engine::Color FULL{1.0, 0x8a / 255.0, 0x8a / 255.0, 1.0};                  ///< ff8a8a
    static constexpr engine::Color ERROR{1.0, 0x6b / 255.0, 0x6b / 255.0, 1.0};                 ///< ff6b6b
    static constexpr engine::Color PLACEHOLDER{0x5d / 255.0, 0x66 / 255.0, 0x75 / 255.0, 1.0};  ///< 5d6675
    static constexpr engine::Color PAGE_BG{0.063, 0.071, 0.090, 1.0};
    static constexpr engine::Color CARD_BG{0.110, 0.125, 0.157, 1.0};
    static constexpr engine::Color CARD_BORDER{0.20, 0.23, 0.29, 1.0};
    static constexpr engine::Color VEIL{0.0, 0.0, 0.0, 0.78};

    BrowserTheme() = delete;

    /// The page theme (see the class comment).
    [[nodiscard]] static std::shared_ptr<engine::Theme> build();
    /// A dark card: 1 px border, 10 px rounded corners, 10 px inner margin (list and detail panels).
    [[nodiscard]] static std::shared_ptr<engine::StyleBoxFlat> panel_box();
    /// A row card of the server list (card colour, border, 8 px corners).
    [[nodiscard]] static std::shared_ptr<engine::StyleBoxFlat> row_box();

    /// Applies colour and, when above 0, font size to a label.
    static void style_label(engine::Label& label, const engine::Color& color, double font_size = 0.0);
};

}  // namespace game
