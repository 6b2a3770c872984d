// Internal to engine/ui: the FreeType/HarfBuzz/Cairo objects behind a Font (included by .cpp files only).
#pragma once

#include "engine/ui/font.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <cairo-ft.h>
#include <cairo.h>
#include <hb-ft.h>
#include <hb.h>

#include <list>
#include <string>
#include <unordered_map>

namespace engine {

struct Font::Impl
{
    std::string path;
    std::string data;  ///< the file bytes; the faces point into them
    FT_Library library = nullptr;
    FT_Face ft_face = nullptr;
    hb_face_t* hb_face = nullptr;
    hb_font_t* hb_font = nullptr;
    cairo_font_face_t* cairo_face = nullptr;
    double units_per_em = 2048.0;
    double ascender = 0.0;   ///< font units
    double descender = 0.0;  ///< font units, positive

    struct CacheEntry
    {
        std::string key;
        ShapedText shaped;
    };
    mutable std::list<CacheEntry> lru;
    mutable std::unordered_map<std::string_view, std::list<CacheEntry>::iterator> index;
    static constexpr size_t SHAPE_CACHE_ENTRIES = 8192;

    ~Impl();
};

}  // namespace engine
