// GLSL ES 3.00 sources of the renderer.
#include "engine/gles/gles_shaders.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace engine::gles {

// clang-format off

const char* const SURFACE_VERTEX = "#version 300 es\n" R"GLSL(
precision highp float;
precision highp int;
layout(location = 0) in vec3 a_position;
layout(location = 1) in vec3 a_normal;
layout(location = 2) in vec4 a_color;
layout(location = 3) in vec2 a_uv;
layout(location = 4) in vec2 a_uv2;
layout(location = 5) in vec4 a_bones;
layout(location = 6) in vec4 a_weights;
layout(location = 8) in vec4 a_model0;
layout(location = 9) in vec4 a_model1;
layout(location = 10) in vec4 a_model2;
layout(location = 11) in vec4 a_model3;
layout(location = 12) in vec4 a_tint;
uniform mat4 u_view;
uniform mat4 u_proj;
uniform mat4 u_camera;
uniform bool u_skinned;
uniform int u_bone_count;
uniform highp sampler2D u_bone_tex;
uniform int u_billboard;
out vec3 v_world;
out vec3 v_normal;
out vec4 v_color;
out vec2 v_uv;
out vec2 v_uv2;
// The instance's local-to-world matrix for game shaders (MODEL_MATRIX); one value per draw instance.
flat out vec4 v_model0;
flat out vec4 v_model1;
flat out vec4 v_model2;
flat out vec4 v_model3;
mat4 bone(float index)
{
    // A bone index beyond the skeleton reads its last bone rather than undefined texels.
    int i = clamp(int(index), 0, max(u_bone_count - 1, 0));
    vec4 r0 = texelFetch(u_bone_tex, ivec2(0, i), 0);
    vec4 r1 = texelFetch(u_bone_tex, ivec2(1, i), 0);
    vec4 r2 = texelFetch(u_bone_tex, ivec2(2, i), 0);
    return transpose(mat4(r0, r1, r2, vec4(0.0, 0.0, 0.0, 1.0)));
}
void main()
{
    vec4 pos = vec4(a_position, 1.0);
    vec3 nrm = a_normal;
    if (u_skinned)
    {
        mat4 skin = bone(a_bones.x) * a_weights.x + bone(a_bones.y) * a_weights.y +
                    bone(a_bones.z) * a_weights.z + bone(a_bones.w) * a_weights.w;
        float total = a_weights.x + a_weights.y + a_weights.z + a_weights.w;
        if (total > 0.0)
        {
            pos = skin * pos / total;
            nrm = mat3(skin) * nrm;
        }
    }
    mat4 model = mat4(a_model0, a_model1, a_model2, a_model3);
    if (u_billboard == 1 || u_billboard == 3)
    {
        vec3 s = vec3(length(model[0].xyz), length(model[1].xyz), length(model[2].xyz));
        model = mat4(vec4(u_camera[0].xyz * s.x, 0.0), vec4(u_camera[1].xyz * s.y, 0.0),
                     vec4(u_camera[2].xyz * s.z, 0.0), model[3]);
    }
    else if (u_billboard == 2)
    {
        vec3 s = vec3(length(model[0].xyz), length(model[1].xyz), length(model[2].xyz));
        vec3 to_cam = u_camera[3].xyz - model[3].xyz;
        to_cam.y = 0.0;
        vec3 z = length(to_cam) > 1e-6 ? normalize(to_cam) : vec3(0.0, 0.0, 1.0);
        vec3 x = normalize(cross(vec3(0.0, 1.0, 0.0), z));
        model = mat4(vec4(x * s.x, 0.0), vec4(0.0, s.y, 0.0, 0.0), vec4(z * s.z, 0.0), model[3]);
    }
    vec4 world = model * pos;
    v_model0 = model[0];
    v_model1 = model[1];
    v_model2 = model[2];
    v_model3 = model[3];
    v_world = world.xyz;
    v_normal = transpose(inverse(mat3(model))) * nrm;
    v_color = a_color * a_tint;
    v_uv = a_uv;
    v_uv2 = a_uv2;
    gl_Position = u_proj * u_view * world;
}
)GLSL";

// Lights, ambient, fog, tone mapping and the colour adjustment, shared by both surface fragment stages.
const char* const LIGHTING = R"GLSL(
precision highp float;
precision highp int;
precision highp sampler2DArray;
in vec3 v_world;
in vec3 v_normal;
in vec4 v_color;
in vec2 v_uv;
in vec2 v_uv2;
out vec4 o_color;
uniform int u_light_count;
uniform vec4 u_light_pos[8];
uniform vec4 u_light_color[8];
uniform vec3 u_ambient;
uniform float u_ground_bounce;
uniform vec3 u_camera_pos;
uniform float u_time;
uniform float u_pixel_angle;
uniform bool u_fog;
uniform float u_fog_density;
uniform vec3 u_fog_color;
uniform int u_tonemap;
uniform float u_exposure;
uniform float u_white;
uniform bool u_adjust;
uniform vec3 u_adjustment;
uniform bool u_front_facing_flip;
uniform bool u_shadow_on;
uniform int u_shadow_light;
uniform highp sampler2DShadow u_shadow_tex;
uniform mat4 u_shadow_matrix;
uniform float u_shadow_texel;
uniform vec2 u_shadow_fade;
uniform bool u_receive_shadows;
// How much of the shadowed sun reaches this point: 1 lit, 0 in shadow. Four filtered taps (each a 2 × 2
// comparison) soften the edge; the point is pushed along its normal by a texel and a half against acne;
// the shadow fades out toward the end of the mapped range.
float vt_shadow(vec3 world, vec3 n)
{
    if (!u_shadow_on || !u_receive_shadows)
    {
        return 1.0;
    }
    vec4 s = u_shadow_matrix * vec4(world + n * (u_shadow_texel * 1.5), 1.0);
    vec3 c = s.xyz / s.w;
    if (c.x <= 0.0 || c.y <= 0.0 || c.x >= 1.0 || c.y >= 1.0 || c.z >= 1.0)
    {
        return 1.0;
    }
    float t = 1.0 / float(textureSize(u_shadow_tex, 0).x);
    float lit = texture(u_shadow_tex, vec3(c.xy + vec2(-0.75, -0.75) * t, c.z)) +
                texture(u_shadow_tex, vec3(c.xy + vec2(0.75, -0.75) * t, c.z)) +
                texture(u_shadow_tex, vec3(c.xy + vec2(-0.75, 0.75) * t, c.z)) +
                texture(u_shadow_tex, vec3(c.xy + vec2(0.75, 0.75) * t, c.z));
    float fade = smoothstep(u_shadow_fade.x, u_shadow_fade.y, length(world - u_camera_pos));
    return mix(lit * 0.25, 1.0, fade);
}
float vt_hash(vec3 p)
{
    p = fract(p * 0.3183099 + vec3(0.1, 0.2, 0.3));
    p *= 17.0;
    return fract(p.x * p.y * p.z * (p.x + p.y + p.z));
}
vec3 vt_aces(vec3 x)
{
    const float a = 2.51;
    const float b = 0.03;
    const float c = 2.43;
    const float d = 0.59;
    const float e = 0.14;
    return clamp((x * (a * x + b)) / (x * (c * x + d) + e), 0.0, 1.0);
}
vec3 vt_finish(vec3 c)
{
    c *= u_exposure;
    if (u_tonemap == 1)
    {
        c = c / (1.0 + c);
    }
    else if (u_tonemap == 2)
    {
        c = max(vec3(0.0), c - 0.004);
        c = (c * (6.2 * c + 0.5)) / (c * (6.2 * c + 1.7) + 0.06);
    }
    else if (u_tonemap == 3)
    {
        c = vt_aces(c);
    }
    if (u_adjust)
    {
        c *= u_adjustment.x;
        c = (c - 0.5) * u_adjustment.y + 0.5;
        float grey = dot(c, vec3(0.299, 0.587, 0.114));
        c = mix(vec3(grey), c, u_adjustment.z);
    }
    return clamp(c, 0.0, 1.0);
}
// Ambient light, and the light each directional light throws on open ground bouncing back off it: a face
// gets that bounce by how far it turns from the sky (none facing up, half for a wall, all facing down), so
// walls and the undersides of things are lit by a sun or moon that lights the ground around them.
vec3 vt_indirect(vec3 n)
{
    vec3 ground = vec3(0.0);
    for (int i = 0; i < 8; ++i)
    {
        if (i >= u_light_count)
        {
            break;
        }
        if (u_light_pos[i].w == 0.0)
        {
            ground += u_light_color[i].rgb * max(normalize(u_light_pos[i].xyz).y, 0.0);
        }
    }
    return u_ambient + ground * (u_ground_bounce * 0.5 * (1.0 - clamp(n.y, -1.0, 1.0)));
}
vec3 vt_light(vec3 albedo, vec3 n, vec3 world, float roughness, bool specular)
{
    vec3 v = normalize(u_camera_pos - world);
    vec3 sum = vt_indirect(n) * albedo;
    float shadow = vt_shadow(world, n);
    for (int i = 0; i < 8; ++i)
    {
        if (i >= u_light_count)
        {
            break;
        }
        vec3 l;
        float att = 1.0;
        if (u_light_pos[i].w == 0.0)
        {
            l = normalize(u_light_pos[i].xyz);
        }
        else
        {
            vec3 d = u_light_pos[i].xyz - world;
            float dist = length(d);
            float range = max(u_light_color[i].w, 1e-4);
            l = d / max(dist, 1e-6);
            float k = clamp(1.0 - pow(dist / range, 2.0), 0.0, 1.0);
            att = k * k;
        }
        float ndl = max(dot(n, l), 0.0);
        vec3 c = u_light_color[i].rgb * att * (i == u_shadow_light ? shadow : 1.0);
        sum += albedo * c * ndl;
        if (specular && ndl > 0.0)
        {
            vec3 h = normalize(l + v);
            float shininess = mix(256.0, 4.0, clamp(roughness, 0.0, 1.0));
            sum += c * pow(max(dot(n, h), 0.0), shininess) * 0.25 * (1.0 - roughness);
        }
    }
    return sum;
}
vec3 vt_fog(vec3 c, vec3 world)
{
    if (!u_fog)
    {
        return c;
    }
    float dist = length(world - u_camera_pos);
    float f = 1.0 - exp(-u_fog_density * dist);
    return mix(c, u_fog_color, clamp(f, 0.0, 1.0));
}
)GLSL";

// Joined during static initialisation, so initialisers of globals in other source files must not
// read it. The version line has to come before LIGHTING, because GLSL accepts it only at the
// start. The order of steps matters: decals change the albedo before it is lit, and emission joins
// before fog and vt_finish, so it is fogged and tone mapped even when u_unshaded skips the light.
// A decal is a unit box projected along its y axis: p = (0.25, 0, -0.5) samples uv (0.75, 0).
// Transparency 1 writes albedo alpha; 2 discards by hash and writes 1.
const std::string STANDARD_FRAGMENT = std::string("#version 300 es\n") + LIGHTING + R"GLSL(
uniform vec4 u_albedo;
uniform bool u_albedo_tex_on;
uniform bool u_albedo_flip;
uniform sampler2D u_albedo_tex;
uniform bool u_vertex_color;
uniform bool u_unshaded;
uniform int u_transparency;
uniform vec3 u_emission;
uniform bool u_emission_tex_on;
uniform bool u_emission_flip;
uniform sampler2D u_emission_tex;
uniform int u_emission_op;
uniform float u_roughness;
uniform bool u_specular;
uniform int u_decal_count;
uniform mat4 u_decal_inv[4];
uniform vec4 u_decal_mod[4];
uniform bool u_decal_tex_on[4];
uniform sampler2D u_decal_tex0;
uniform sampler2D u_decal_tex1;
uniform sampler2D u_decal_tex2;
uniform sampler2D u_decal_tex3;
vec4 decal_at(int i, vec4 base, vec4 tex_color)
{
    vec3 p = (u_decal_inv[i] * vec4(v_world, 1.0)).xyz;
    if (any(greaterThan(abs(p), vec3(0.5))))
    {
        return base;
    }
    vec4 c = u_decal_mod[i];
    if (u_decal_tex_on[i])
    {
        c *= tex_color;
    }
    return vec4(mix(base.rgb, c.rgb, c.a), base.a);
}
vec2 decal_uv(int i)
{
    vec3 p = (u_decal_inv[i] * vec4(v_world, 1.0)).xyz;
    return vec2(p.x + 0.5, p.z + 0.5);
}
void main()
{
    vec4 albedo = u_albedo;
    if (u_vertex_color)
    {
        albedo *= v_color;
    }
    else
    {
        albedo.a *= v_color.a;
        albedo.rgb *= v_color.rgb;
    }
    if (u_albedo_tex_on)
    {
        vec2 uv = u_albedo_flip ? vec2(v_uv.x, 1.0 - v_uv.y) : v_uv;
        albedo *= texture(u_albedo_tex, uv);
    }
    if (u_decal_count > 0) albedo = decal_at(0, albedo, texture(u_decal_tex0, decal_uv(0)));
    if (u_decal_count > 1) albedo = decal_at(1, albedo, texture(u_decal_tex1, decal_uv(1)));
    if (u_decal_count > 2) albedo = decal_at(2, albedo, texture(u_decal_tex2, decal_uv(2)));
    if (u_decal_count > 3) albedo = decal_at(3, albedo, texture(u_decal_tex3, decal_uv(3)));
    if (u_transparency == 2 && albedo.a < vt_hash(floor(gl_FragCoord.xyy * vec3(1.0, 1.0, 0.0)) + floor(v_world * 97.0)))
    {
        discard;
    }
    vec3 n = normalize(v_normal);
    if (!gl_FrontFacing)
    {
        n = -n;
    }
    vec3 c = u_unshaded ? albedo.rgb : vt_light(albedo.rgb, n, v_world, u_roughness, u_specular);
    vec3 emission = u_emission;
    if (u_emission_tex_on)
    {
        vec2 uv = u_emission_flip ? vec2(v_uv.x, 1.0 - v_uv.y) : v_uv;
        vec3 e = texture(u_emission_tex, uv).rgb;
        emission = u_emission_op == 1 ? emission * e : emission + e;
    }
    c += emission;
    c = vt_fog(c, v_world);
    o_color = vec4(vt_finish(c), u_transparency == 1 ? albedo.a : 1.0);
}
)GLSL";

// First part of a game shader's fragment stage: the translated game code follows it, then
// CUSTOM_FRAGMENT_TAIL. The upper-case names are plain globals, which lets fragment() read and
// write them without parameters; they hold nothing useful until main in the tail has filled them.
// Game code must not declare a name already taken here or in LIGHTING. The v_model inputs must
// stay flat and match the outputs of SURFACE_VERTEX, or the program does not link. The closing
// #line makes compile messages count from the first line of the game's code.
const std::string CUSTOM_FRAGMENT_HEAD = std::string("#version 300 es\n") + LIGHTING + R"GLSL(
flat in vec4 v_model0;
flat in vec4 v_model1;
flat in vec4 v_model2;
flat in vec4 v_model3;
mat4 MODEL_MATRIX;
vec3 WORLD_POSITION;
vec3 NORMAL;
vec3 VIEW_DIR;
vec3 CAMERA_POSITION;
float PIXEL_ANGLE;
float TIME;
vec2 UV;
vec2 UV2;
vec4 COLOR;
vec3 ALBEDO;
float ALPHA;
vec3 EMISSION;
float ROUGHNESS;
bool UNSHADED;
bool ALPHA_HASH;
)GLSL" "\n#line 1\n";

// Calls fragment(), which the game code must define. The leading line break keeps a game shader
// that ends in a // comment from swallowing the first line here. Outputs get defaults before the
// call, so an empty fragment() gives a white, opaque, lit surface; roughness 1 also removes the
// highlight, which is scaled by 1 - roughness. Lighting uses NORMAL as fragment() leaves it, so a
// changed normal must stay unit length. The hash lies in 0 … 1 without reaching 1, so ALPHA 1
// keeps every pixel. With u_blend 0 the written alpha is 1 whatever ALPHA says.
const char* const CUSTOM_FRAGMENT_TAIL = "\n" R"GLSL(
uniform int u_blend;
void main()
{
    MODEL_MATRIX = mat4(v_model0, v_model1, v_model2, v_model3);
    WORLD_POSITION = v_world;
    NORMAL = normalize(gl_FrontFacing ? v_normal : -v_normal);
    CAMERA_POSITION = u_camera_pos;
    VIEW_DIR = normalize(u_camera_pos - v_world);
    PIXEL_ANGLE = u_pixel_angle;
    TIME = u_time;
    UV = v_uv;
    UV2 = v_uv2;
    COLOR = v_color;
    ALBEDO = vec3(1.0);
    ALPHA = 1.0;
    EMISSION = vec3(0.0);
    ROUGHNESS = 1.0;
    UNSHADED = false;
    ALPHA_HASH = false;
    fragment();
    if (ALPHA_HASH && ALPHA < vt_hash(floor(gl_FragCoord.xyy * vec3(1.0, 1.0, 0.0)) + floor(v_world * 97.0)))
    {
        discard;
    }
    vec3 c = UNSHADED ? ALBEDO : vt_light(ALBEDO, NORMAL, v_world, ROUGHNESS, true);
    c += EMISSION;
    c = vt_fog(c, v_world);
    o_color = vec4(vt_finish(c), u_blend == 0 ? 1.0 : ALPHA);
}
)GLSL";

// Uses the same attribute locations as SURFACE_VERTEX (0 for the position, 8 to 11 for the
// instance matrix), so vertex arrays laid out for that shader fit here too; change them together.
// It applies the instance matrix alone, with no bones and no billboard turn, and so suits geometry
// that needs neither. u_view and u_proj are the light's when it fills a shadow map.
const char* const SHADOW_VERTEX = "#version 300 es\n" R"GLSL(
precision highp float;
layout(location = 0) in vec3 a_position;
layout(location = 8) in vec4 a_model0;
layout(location = 9) in vec4 a_model1;
layout(location = 10) in vec4 a_model2;
layout(location = 11) in vec4 a_model3;
uniform mat4 u_view;
uniform mat4 u_proj;
void main()
{
    mat4 model = mat4(a_model0, a_model1, a_model2, a_model3);
    gl_Position = u_proj * u_view * (model * vec4(a_position, 1.0));
}
)GLSL";

// Declares no output because the depth the rasteriser writes from gl_Position is the whole result.
// There is no discard either, so a triangle covers its full area in the depth buffer, whatever its
// material's alpha.
const char* const DEPTH_FRAGMENT = "#version 300 es\n" R"GLSL(
precision mediump float;
void main()
{
}
)GLSL";

// Covers the target with one triangle made from gl_VertexID, with no vertex attributes: a draw of
// three vertices gives (-1, -1), (3, -1) and (-1, 3), and clipping cuts it to the screen without a
// diagonal seam. z = w = 1 puts it exactly on the far plane, so under a depth test it stays behind
// nearer geometry, but needs a less-or-equal comparison to pass against a buffer cleared to 1.
const char* const SCREEN_VERTEX = "#version 300 es\n" R"GLSL(
precision highp float;
out vec2 v_ndc;
void main()
{
    vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2)) * 2.0 - 1.0;
    v_ndc = p;
    gl_Position = vec4(p, 1.0, 1.0);
}
)GLSL";

// Turns the pixel into a view ray by unprojecting its far-plane point and subtracting the camera
// position. In panorama mode, looking along -z samples the centre (0.5, 0.5), +x gives u = 0.75,
// and straight up gives v = 0. The gradient uses a square root, so it changes fastest near the
// horizon: dir.y = 0.25 is already halfway to u_top. Fog is a fixed share because the sky has no
// distance. Exposure, tone mapping and adjustment repeat the steps of vt_finish and must change
// with them, or sky and fogged geometry no longer match.
const char* const SKY_FRAGMENT = "#version 300 es\n" R"GLSL(
precision highp float;
in vec2 v_ndc;
out vec4 o_color;
uniform mat4 u_inv_view_proj;
uniform vec3 u_camera_pos;
uniform int u_mode;
uniform vec3 u_top;
uniform vec3 u_horizon;
uniform vec3 u_ground_bottom;
uniform vec3 u_ground_horizon;
uniform float u_sky_energy;
uniform float u_ground_energy;
uniform sampler2D u_panorama;
uniform bool u_fog;
uniform vec3 u_fog_color;
uniform float u_fog_sky_affect;
uniform int u_tonemap;
uniform float u_exposure;
uniform bool u_adjust;
uniform vec3 u_adjustment;
vec3 vt_aces(vec3 x)
{
    return clamp((x * (2.51 * x + 0.03)) / (x * (2.43 * x + 0.59) + 0.14), 0.0, 1.0);
}
void main()
{
    vec4 far_point = u_inv_view_proj * vec4(v_ndc, 1.0, 1.0);
    vec3 dir = normalize(far_point.xyz / far_point.w - u_camera_pos);
    vec3 c;
    if (u_mode == 1)
    {
        float u = atan(dir.x, -dir.z) / 6.2831853 + 0.5;
        float v = acos(clamp(dir.y, -1.0, 1.0)) / 3.1415927;
        c = texture(u_panorama, vec2(u, v)).rgb * u_sky_energy;
    }
    else if (dir.y >= 0.0)
    {
        float t = pow(clamp(dir.y, 0.0, 1.0), 0.5);
        c = mix(u_horizon, u_top, t) * u_sky_energy;
    }
    else
    {
        float t = pow(clamp(-dir.y, 0.0, 1.0), 0.5);
        c = mix(u_ground_horizon, u_ground_bottom, t) * u_ground_energy;
    }
    if (u_fog)
    {
        c = mix(c, u_fog_color, clamp(u_fog_sky_affect, 0.0, 1.0));
    }
    c *= u_exposure;
    if (u_tonemap == 1) c = c / (1.0 + c);
    else if (u_tonemap == 2) { c = max(vec3(0.0), c - 0.004); c = (c * (6.2 * c + 0.5)) / (c * (6.2 * c + 1.7) + 0.06); }
    else if (u_tonemap == 3) c = vt_aces(c);
    if (u_adjust)
    {
        c *= u_adjustment.x;
        c = (c - 0.5) * u_adjustment.y + 0.5;
        float grey = dot(c, vec3(0.299, 0.587, 0.114));
        c = mix(vec3(grey), c, u_adjustment.z);
    }
    o_color = vec4(clamp(c, 0.0, 1.0), 1.0);
}
)GLSL";

// Makes a rectangle from gl_VertexID without attributes: vertices 0 to 3 give the corners (0,0),
// (1,0), (0,1), (1,1), which is triangle strip order. u_rect is the lower left corner and the size
// in clip coordinates, so (-1, -1, 2, 2) fills the target. u_flip turns v over for pictures stored
// with the opposite row order.
const char* const RECT_VERTEX = "#version 300 es\n" R"GLSL(
precision highp float;
uniform vec4 u_rect;
uniform bool u_flip;
out vec2 v_uv;
void main()
{
    vec2 p = vec2(float(gl_VertexID & 1), float((gl_VertexID >> 1) & 1));
    v_uv = u_flip ? vec2(p.x, 1.0 - p.y) : p;
    gl_Position = vec4(u_rect.xy + p * u_rect.zw, 0.0, 1.0);
}
)GLSL";

// Copies the sampled colour and its alpha unchanged. Exposure, tone mapping and fog are left out,
// so a picture that went through vt_finish when it was rendered is not graded a second time.
const char* const RECT_FRAGMENT = "#version 300 es\n" R"GLSL(
precision highp float;
in vec2 v_uv;
out vec4 o_color;
uniform sampler2D u_tex;
void main()
{
    o_color = texture(u_tex, v_uv);
}
)GLSL";
// clang-format on

namespace {

// Decides where a GLSL identifier begins and ends, so that the scan compares whole words.
bool is_word_char(char c)
{
    // The cast is needed because isalnum is undefined for negative values, which plain char can
    // hold for bytes above 127, such as UTF-8 text in a comment.
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}

// Counts the carriage return as well, so Windows line ends do not stick to the last word of a
// declaration.
bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

/// The white-space separated words of a declaration.
std::vector<std::string_view> words_of(std::string_view text)
{
    // The words are views into the given text, so they are valid only as long as that text is.
    std::vector<std::string_view> out;
    size_t i = 0;
    while (i < text.size())
    {
        while (i < text.size() && is_space(text[i]))
        {
            ++i;
        }
        const size_t begin = i;
        while (i < text.size() && !is_space(text[i]))
        {
            ++i;
        }
        // White space at the end of the text leaves begin at text.size(); the test keeps that from
        // adding an empty word.
        if (i > begin)
        {
            out.push_back(text.substr(begin, i - begin));
        }
    }
    return out;
}

/// The sampling helpers of one 2D sampler: the flip switch the device sets for a view's picture, and the
/// forms of `texture` and `textureLod` that apply it to the coordinate.
std::string sampler_helpers(std::string_view name)
{
    const std::string n(name);
    // The device has to set the switch under exactly this name. A uniform that is not set is false
    // in GL, which samples the coordinate as given.
    const std::string flip = std::string(GAME_SAMPLER_FLIP_PREFIX) + n;
    // With the switch on, uv (0.2, 0.25) is sampled at (0.2, 0.75). The text refers to the
    // parameter uv, so each helper below must keep that name.
    const std::string uv = "(" + flip + " ? vec2(uv.x, 1.0 - uv.y) : uv)";
    // The two overloads of the first helper mirror texture with and without a bias, so a rewritten
    // call keeps its remaining arguments as they are. The text adds five line breaks, which moves
    // the line numbers in compile messages for the code after the declaration.
    return "\nuniform bool " + flip + ";\n" +                                                   //
           "vec4 vt_texture_" + n + "(vec2 uv) { return texture(" + n + ", " + uv + "); }\n" +  //
           "vec4 vt_texture_" + n + "(vec2 uv, float bias) { return texture(" + n + ", " + uv +
           ", bias); }\n" + "vec4 vt_texture_lod_" + n + "(vec2 uv, float lod) { return textureLod(" + n +
           ", " + uv + ", lod); }\n";
}

/// At `i` (a word start in `code`): "texture(" or "textureLod(" with one of `samplers` as the first
/// argument. Gives the length of that head up to and including the comma and the helper it becomes.
std::optional<std::pair<size_t, std::string>> sampler_call(std::string_view code, size_t i,
                                                           const std::vector<std::string>& samplers)
{
    for (const std::string_view fn : {std::string_view("textureLod"), std::string_view("texture")})
    {
        // compare shortens the range at the end of the code, so a word cut off there is merely
        // unequal. It throws if i is beyond the end, so i must lie within code.
        if (code.compare(i, fn.size(), fn) != 0)
        {
            continue;
        }
        size_t j = i + fn.size();
        // The name must end here: textureSize and textureGrad start with "texture" but have to
        // stay untouched. At textureLod, this same test stops the shorter name from matching.
        if (j < code.size() && is_word_char(code[j]))
        {
            continue;
        }
        while (j < code.size() && is_space(code[j]))
        {
            ++j;
        }
        if (j >= code.size() || code[j] != '(')
        {
            // The whole function name matched but no call follows, so the other name cannot match
            // either and the search ends.
            return std::nullopt;
        }
        ++j;
        while (j < code.size() && is_space(code[j]))
        {
            ++j;
        }
        const size_t name_begin = j;
        while (j < code.size() && is_word_char(code[j]))
        {
            ++j;
        }
        // Takes only a plain identifier as the first argument. For an expression such as a[0], the
        // scan stops at the bracket, the comma test fails, and the call stays as written.
        const std::string_view name = code.substr(name_begin, j - name_begin);
        while (j < code.size() && is_space(code[j]))
        {
            ++j;
        }
        // Samplers of other types, and sampler parameters whose names are not in the list, have no
        // helper, so calls on them must keep the built-in function.
        if (j >= code.size() || code[j] != ',' ||
            std::find(samplers.begin(), samplers.end(), name) == samplers.end())
        {
            return std::nullopt;
        }
        const std::string helper =
            (fn == "texture" ? "vt_texture_" : "vt_texture_lod_") + std::string(name) + "(";
        // j stands on the comma, so j + 1 - i counts it too. For "texture(tex, uv)" at i = 0, j is
        // 11 and the length 12; the caller puts "vt_texture_tex(" in place of those characters and
        // copies " uv)" after it.
        return std::make_pair(j + 1 - i, helper);
    }
    return std::nullopt;
}

}  // namespace

// Works in one pass over the text, without parsing it. "uniform vec4 tint : source_color =
// vec4(1.0);" becomes "uniform vec4 tint ;". Hints are not GLSL, and GLSL ES allows no initial
// value on a uniform, so a default has to reach the program through the device setting the
// uniform.
std::string translate_game_shader(std::string_view code)
{
    // "uniform [precision] type name [: hints] [= default];" → "uniform [precision] type name;". A 2D
    // sampler also gets its sampling helpers, and its `texture` / `textureLod` calls go through them, so a
    // view's picture (whose row 0 is its bottom) is sampled upright like any other texture.
    std::string out;
    out.reserve(code.size());
    // Filled as declarations go by, so a call is rewritten only after its sampler's declaration.
    // GLSL needs that order anyway, and the helper does not exist earlier.
    std::vector<std::string> samplers;
    size_t i = 0;
    while (i < code.size())
    {
        // Looks at the character before in the input, not in the output, so "my_uniform " or
        // "mytexture(" is not taken for the word it ends with.
        const bool word_start = i == 0 || !is_word_char(code[i - 1]);
        if (word_start && code.compare(i, 8, "uniform ") == 0)
        {
            const size_t semi = code.find(';', i);
            // A declaration ends at the first semicolon, so it may run over several lines. Without
            // one, the rest is copied unchanged and the loop ends, which leaves the error for the
            // GLSL compiler to report.
            if (semi == std::string_view::npos)
            {
                out.append(code.substr(i));
                break;
            }
            const std::string_view decl = code.substr(i, semi - i);
            // Whichever of the hint and the default comes first ends the part that is kept. With
            // neither, cut is npos and substr takes the whole declaration.
            const size_t cut = decl.find_first_of(":=");
            const std::string_view head = decl.substr(0, cut);
            out.append(head);
            out.push_back(';');
            const std::vector<std::string_view> words = words_of(head);
            // The size test comes first so that size() - 2 cannot wrap below zero; the shortest
            // match is "uniform sampler2D tex". Counting from the end allows for a precision word
            // before the type. Other sampler types get no helpers.
            if (words.size() >= 3 && words[words.size() - 2] == "sampler2D")
            {
                samplers.emplace_back(words.back());
                // Appended after the semicolon has been written, because the helpers use the
                // sampler and GLSL needs it declared before them.
                out.append(sampler_helpers(words.back()));
            }
            // The semicolon is already in the output, so the scan goes on behind it.
            i = semi + 1;
            continue;
        }
        // Both function names begin with t, so this cheap test spares the full comparison at other
        // letters, and a shader without 2D samplers skips it altogether.
        if (word_start && !samplers.empty() && code[i] == 't')
        {
            if (const auto call = sampler_call(code, i, samplers))
            {
                out.append(call->second);
                // Moves only past the head, not the whole call, so the other arguments are scanned
                // too: in texture(a, texture(b, uv).xy) the inner call is rewritten as well.
                i += call->first;
                continue;
            }
        }
        // Whatever was not replaced, comments and line breaks included, is copied byte by byte.
        out.push_back(code[i]);
        ++i;
    }
    return out;
}

}  // namespace engine::gles
