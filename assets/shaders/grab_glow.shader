// The highlight on a part the free hand can grab, drawn as a material overlay over the part's own
// surface: an additive rim, brightest where the surface turns away from the eye, pulsing gently.
#define VT_BLEND_ADD

void fragment()
{
    float facing = clamp(dot(normalize(NORMAL), normalize(VIEW_DIR)), 0.0, 1.0);
    float rim = pow(1.0 - facing, 2.0);
    float pulse = 0.75 + 0.25 * sin(TIME * 6.0);
    ALBEDO = vec3(1.0, 0.82, 0.35) * (0.18 + 0.9 * rim) * pulse;
    ALPHA = 1.0;
    UNSHADED = true;
}
