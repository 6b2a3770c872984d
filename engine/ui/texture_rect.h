// TextureRect: a picture shown in a control, stretched or kept in proportion.
#pragma once

#include "engine/ui/control.h"

#include <cstdint>
#include <memory>

namespace engine {

class Texture2D;

enum class StretchMode
{
    SCALE = 0,                 ///< fills the rectangle
    KEEP_ASPECT_CENTERED = 1,  ///< as large as fits with its proportions, centred
    KEEP_CENTERED = 2,         ///< at its own size, centred
};

/// Shows a shared 2D texture (a loaded picture, another page's `UiViewport::get_texture()`); a change of the
/// texture's picture shows at the next render of this page (call queue_redraw when it changed; a render for
/// another reason redraws it too, as its texture's version tells).
/// Minimum size: the picture's size, or nothing with `ignore_texture_size`. The pointer passes through
/// (mouse filter IGNORE).
class TextureRect : public Control
{
public:
    TextureRect();
    explicit TextureRect(std::string_view name);
    void set_texture(std::shared_ptr<Texture2D> texture);
    [[nodiscard]] const std::shared_ptr<Texture2D>& texture() const { return _texture; }
    void set_stretch_mode(StretchMode mode);
    void set_ignore_texture_size(bool ignore);
    [[nodiscard]] std::span<const std::string_view> theme_types() const override;

protected:
    [[nodiscard]] Vector2 _get_minimum_size() const override;
    void _draw(Canvas& canvas) override;
    [[nodiscard]] bool _look_outdated() const override;

private:
    std::shared_ptr<Texture2D> _texture;
    uint64_t _drawn_version = 0;
    StretchMode _stretch = StretchMode::SCALE;
    bool _ignore_size = false;
};

}  // namespace engine
