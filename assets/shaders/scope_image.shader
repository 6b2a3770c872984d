// The picture of a scope's off-screen view on the small quad behind its lens: the view's picture, sampled
// with linear filtering, inside the circle of UV radius 0.5; everything outside that circle is dropped, so the
// square quad shows a round window. Drawn unshaded from both sides.
#define VT_CULL_DISABLED

uniform sampler2D scope_tex : source_color, filter_linear;

void fragment()
{
    if (distance(UV, vec2(0.5, 0.5)) > 0.5)
    {
        discard;
    }
    ALBEDO = texture(scope_tex, UV).rgb;
    UNSHADED = true;
}
