// Water shader: one flat rectangle over the terrain square, coloured by the depth below it.
//
// ufer_tex holds depth / 4 m per height grid point (0 = land or waterline, 1 = 4 m or deeper). The
// rectangle's UV runs from (0, 0) at its −x, −z corner to (1, 1) at +x, +z, and grid point (x, z) lies at
// UV (x, z) / (N − 1): its first and last rows and columns on the rectangle's edges. So the texel centre of
// point (x, z) is reached at (UV · (N − 1) + 0.5) / N, and filtering between texel centres interpolates
// between neighbouring grid points exactly as the terrain does between its vertices.
//
// Shallow water shows farbe_flach, deep water farbe_tief; reflex is mixed in by a Fresnel term toward
// grazing angles, glanz sets how glossy the highlight of the world's lights is. The water fades to clear
// toward the waterline, so the shore mud below shows through.
#define VT_BLEND_MIX
uniform vec4 farbe_flach = vec4(0.1, 0.3, 0.34, 1.0);
uniform vec4 farbe_tief = vec4(0.02, 0.1, 0.15, 1.0);
uniform vec4 reflex = vec4(0.72, 0.83, 0.92, 1.0);
uniform float glanz = 1.0;
uniform sampler2D ufer_tex;

void fragment()
{
    vec2 n_tex = vec2(textureSize(ufer_tex, 0));
    vec2 st = (UV * max(n_tex - 1.0, vec2(0.0)) + 0.5) / max(n_tex, vec2(1.0));
    float depth = texture(ufer_tex, st).r;

    // Small travelling ripples tilt the normal; they make the reflection and highlight move.
    vec2 p = WORLD_POSITION.xz;
    float a = sin(p.x * 0.9 + TIME * 1.3) + sin(p.y * 1.1 - TIME * 1.1);
    float b = cos(p.x * 1.7 - p.y * 0.6 + TIME * 1.7);
    vec3 n = normalize(NORMAL + vec3(0.035 * a, 0.0, 0.035 * b));
    NORMAL = n;

    float deep = smoothstep(0.0, 1.0, depth);
    vec3 body = mix(farbe_flach.rgb, farbe_tief.rgb, deep);
    float facing = clamp(dot(n, VIEW_DIR), 0.0, 1.0);
    float fresnel = 0.04 + 0.96 * pow(1.0 - facing, 5.0);
    float g = clamp(glanz, 0.0, 1.5);
    ALBEDO = body;
    EMISSION = reflex.rgb * fresnel * (0.35 + 0.45 * g);
    ROUGHNESS = mix(0.7, 0.08, g / 1.5);
    float shore = smoothstep(0.0, 0.06, depth);
    ALPHA = shore * mix(0.55, 0.92, deep) + fresnel * 0.2 * shore;
}
