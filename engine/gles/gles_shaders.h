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

/// A game shader's source as GLSL ES: uniform declarations lose their hints and defaults (the device sets
/// the defaults), everything else stays.
[[nodiscard]] std::string translate_game_shader(std::string_view code);

}  // namespace engine::gles
