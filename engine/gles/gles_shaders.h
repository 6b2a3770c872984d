// The renderer's GLSL ES 3.00 sources (internal to engine/gles).
#pragma once

#include <string>
#include <string_view>

namespace engine::gles {

/// Vertex stage shared by every surface: skinning from a bone texture, per-instance model matrices and
/// tints, billboards.
extern const char* const SURFACE_VERTEX;
/// The standard material's fragment stage.
extern const std::string STANDARD_FRAGMENT;
/// The frame around a game shader's `fragment()`: its inputs, outputs and the lighting after it.
extern const std::string CUSTOM_FRAGMENT_HEAD;
extern const char* const CUSTOM_FRAGMENT_TAIL;
/// The shadow pass's vertex stage for casters neither skinned nor billboarded: the position alone, so no
/// unused outputs cost time per vertex and triangle (posed casters take SURFACE_VERTEX).
extern const char* const SHADOW_VERTEX;
/// The shadow pass's fragment stage: depth only.
extern const char* const DEPTH_FRAGMENT;
/// Full-screen passes: the sky, and a textured rectangle (layers, embedded views, blits).
extern const char* const SCREEN_VERTEX;
extern const char* const SKY_FRAGMENT;
extern const char* const RECT_VERTEX;
extern const char* const RECT_FRAGMENT;

/// The prefix of the switch uniform beside each `sampler2D` of a game shader: the device sets
/// "<prefix><sampler>" true while the sampler holds a view's picture, whose row 0 is its bottom.
inline constexpr std::string_view GAME_SAMPLER_FLIP_PREFIX = "vt_flip_";

/// A game shader's source as GLSL ES: uniform declarations lose their hints and defaults (the device sets
/// the defaults); each `sampler2D` gets the flip switch and sampling helpers, and its `texture` and
/// `textureLod` calls go through them, so every texture (a view's picture too) is sampled with UV (0, 0) at
/// the picture's top left; everything else stays.
[[nodiscard]] std::string translate_game_shader(std::string_view code);

}  // namespace engine::gles
