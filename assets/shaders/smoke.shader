// The surface of a smoke puff: a tiling noise picture read in the three axis planes of the world position
// stands in for a 3D noise that drifts slowly with time. The puff is dense where it faces the viewer and
// frays toward its outline; `dissolve` eats it away from the thin parts inward (0 full, 1 gone). Opacity is
// an alpha hash, so overlapping puffs need no sorting.
#define VT_CULL_DISABLED

uniform sampler2D noise_tex;
uniform vec4 tint_light = vec4(0.80, 0.81, 0.83, 1.0);
uniform vec4 tint_dark = vec4(0.42, 0.44, 0.47, 1.0);
uniform float dissolve = 0.0;
uniform float seed = 0.0;

float vt_smoke_noise(vec2 uv)
{
    return texture(noise_tex, uv).r;
}

void fragment()
{
    vec3 w = 0.42 * WORLD_POSITION + vec3(seed, 0.7 * seed, 1.3 * seed) + vec3(0.04, 0.015, 0.03) * TIME;
    float n = (vt_smoke_noise(w.xy) + vt_smoke_noise(vec2(w.y + 0.31, w.z + 0.31)) +
               vt_smoke_noise(vec2(w.z + 0.67, w.x + 0.67))) * 0.3333;
    float f = (vt_smoke_noise(2.6 * w.xy) + vt_smoke_noise(vec2(2.6 * w.z + 0.5, 2.6 * w.y + 0.5))) * 0.5;
    float cloud = clamp(0.65 * n + 0.35 * f, 0.0, 1.0);
    float facing = abs(dot(normalize(NORMAL), normalize(VIEW_DIR)));
    float a = smoothstep(0.18, 0.62, cloud + 0.85 * (facing - 0.45)) - 1.3 * dissolve;
    if (a <= 0.0)
    {
        // The hash's threshold can be exactly 0, which would keep a fully transparent fragment.
        discard;
    }
    float up = normalize(NORMAL).y;
    float light = clamp(0.5 + 0.32 * up + 0.9 * (cloud - 0.5), 0.0, 1.0);
    ALBEDO = mix(tint_dark.rgb, tint_light.rgb, light);
    ALPHA = clamp(a, 0.0, 1.0);
    ALPHA_HASH = true;
    UNSHADED = true;
}
