// TextureRect: a picture shown in a control, stretched or kept in proportion.
#pragma once

#include "engine/ui/control.h"

#include <memory>

namespace engine {

class Image;

enum class StretchMode
{
    SCALE = 0,                 ///< fills the rectangle
    KEEP_ASPECT_CENTERED = 1,  ///< as large as fits with its proportions, centred
    KEEP_CENTERED = 2,         ///< at its own size, centred
};

/// Shows a shared picture (an Image held by whoever made it: a loaded file, another viewport's picture).
/// Minimum size: the picture's size, or nothing with `ignore_texture_size`. The pointer passes through
/// (mouse filter IGNORE).
class TextureRect : public Control
{
public:
    TextureRect();
    explicit TextureRect(std::string_view name);
    void set_texture(std::shared_ptr<const Image> image);
    [[nodiscard]] const std::shared_ptr<const Image>& texture() const { return _image; }
    void set_stretch_mode(StretchMode mode);
    void set_ignore_texture_size(bool ignore);
    [[nodiscard]] std::span<const std::string_view> theme_types() const override;

protected:
    [[nodiscard]] Vector2 _get_minimum_size() const override;
    void _draw(Canvas& canvas) override;

private:
    std::shared_ptr<const Image> _image;
    StretchMode _stretch = StretchMode::SCALE;
    bool _ignore_size = false;
};

}  // namespace engine
