// The glass of a red-dot or holographic sight. The dot (and the ring of a holographic sight) is drawn per
// fragment from the ray of the eye being drawn: a fragment shows the dot where that ray runs within the
// dot's angular radius of the sight axis. The dot therefore depends only on the ray's direction and behaves
// like a mark at infinity, free of parallax, and each eye of a stereo view sees its own dot on its own line
// parallel to the axis. Nothing is sampled from a texture. Until `dot_enabled` is set the glass shows alone.
#define VT_BLEND_MIX
#define VT_CULL_DISABLED

// Unit direction of the zeroed sight axis in the glass node's own coordinates.
uniform vec3 sight_axis = vec3(0.0, 0.0, -1.0);
// Angular radius of the dot in milliradians.
uniform float dot_radius_mrad = 0.58;
// Angular radius of the ring in milliradians; 0 draws no ring.
uniform float ring_radius_mrad = 0.0;
// Light of dot and ring.
uniform float brightness = 1.0;
uniform bool dot_enabled = false;

// Half the width of the ring's line, milliradians.
#define RING_HALF_WIDTH_MRAD 0.3

// One minus the cubic smooth step between edge - px / 2 and edge + px / 2.
float vt_soft_inside(float value, float edge, float px)
{
    float t = clamp((value - (edge - px * 0.5)) / px, 0.0, 1.0);
    return 1.0 - t * t * (3.0 - 2.0 * t);
}

void fragment()
{
    // A faint tinted glass.
    ALBEDO = vec3(0.62, 0.72, 0.78);
    ALPHA = 0.12;
    ROUGHNESS = 0.1;
    UNSHADED = true;
    if (!dot_enabled)
    {
        return;
    }
    vec3 axis = mat3(MODEL_MATRIX) * sight_axis;
    if (dot(axis, axis) < 1e-12)
    {
        return;
    }
    axis = normalize(axis);
    vec3 ray = WORLD_POSITION - CAMERA_POSITION;
    float along = dot(ray, axis);
    if (along <= 0.0)
    {
        // Looking into the sight from the front shows no dot.
        return;
    }
    float angle = length(ray - axis * along) / along;
    float px = max(PIXEL_ANGLE, 1e-7);
    float radius = max(dot_radius_mrad * 0.001, px * 0.75);
    float cover = vt_soft_inside(angle, radius, px);
    if (ring_radius_mrad > 0.0)
    {
        float half_width = max(RING_HALF_WIDTH_MRAD * 0.001, px * 0.75);
        float ring = vt_soft_inside(abs(angle - ring_radius_mrad * 0.001), half_width, px);
        cover = max(cover, ring);
    }
    vec3 red = vec3(1.0, 0.06, 0.04) * max(brightness, 0.0);
    ALBEDO = mix(ALBEDO, red, cover);
    ALPHA = mix(ALPHA, 1.0, cover * min(max(brightness, 0.0), 1.0));
}
