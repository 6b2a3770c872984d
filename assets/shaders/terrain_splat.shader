// Terrain splat shader: paints the 20 material layers of the terrain texture arrays in one pass.
//
// The material grid (material_map, material_res × material_res cells) spans the terrain square of
// map_size_x × map_size_z metres centred on the origin, its first and last cells on the edges. Each
// fragment takes the four cells around it with bilinear weights; each cell gives its id and, with the
// blend maps, a second id with its weight byte. The two strongest layers of those up to eight candidates
// are sampled at world x / z divided by tile_size and blended by their weights. The vertex colour's RGB
// holds the baked relief shading (and the shore mud), which scales the layers' colour; its alpha (the
// slot) is not needed here because the id map is finer than any interpolated alpha.
//
// LITE (the headset): the second-id and weight maps and the normal layers are left out; the two strongest
// of the four cell ids are still blended, so material borders stay soft.
uniform sampler2DArray albedo_array;
uniform sampler2DArray normal_array;
uniform float layer_count = 20.0;
uniform float tile_size = 3.0;
uniform sampler2D material_map;
uniform float material_res = 2.0;
uniform sampler2D material_b_map;
uniform sampler2D material_w_map;
uniform float map_size_x = 1.0;
uniform float map_size_z = 1.0;

int vt_cell_id(sampler2D map, ivec2 cell)
{
    return int(texelFetch(map, cell, 0).r * 255.0 + 0.5);
}

void fragment()
{
    float res = max(material_res, 2.0);
    int last = int(res) - 1;
    vec2 grid = vec2(WORLD_POSITION.x / max(map_size_x, 0.001) + 0.5,
                     WORLD_POSITION.z / max(map_size_z, 0.001) + 0.5) * (res - 1.0);
    grid = clamp(grid, vec2(0.0), vec2(res - 1.0));
    ivec2 c0 = clamp(ivec2(floor(grid)), ivec2(0), ivec2(last));
    ivec2 c1 = min(c0 + 1, ivec2(last));
    vec2 f = grid - vec2(c0);
    ivec2 cells[4] = ivec2[4](c0, ivec2(c1.x, c0.y), ivec2(c0.x, c1.y), c1);
    float bw[4] = float[4]((1.0 - f.x) * (1.0 - f.y), f.x * (1.0 - f.y), (1.0 - f.x) * f.y, f.x * f.y);

    // Candidates: each cell's id, and without LITE its second id by its weight byte.
    int ids[8];
    float ws[8];
    for (int i = 0; i < 4; ++i)
    {
        ids[i] = vt_cell_id(material_map, cells[i]);
#ifdef LITE
        ws[i] = bw[i];
        ids[i + 4] = ids[i];
        ws[i + 4] = 0.0;
#else
        float second = texelFetch(material_w_map, cells[i], 0).r;
        ws[i] = bw[i] * (1.0 - second);
        ids[i + 4] = vt_cell_id(material_b_map, cells[i]);
        ws[i + 4] = bw[i] * second;
#endif
    }
    // The two ids with the largest summed weight; ties keep the candidate seen first.
    int best = ids[0];
    float best_w = -1.0;
    for (int i = 0; i < 8; ++i)
    {
        float sum = 0.0;
        for (int j = 0; j < 8; ++j)
        {
            sum += ids[j] == ids[i] ? ws[j] : 0.0;
        }
        if (sum > best_w)
        {
            best_w = sum;
            best = ids[i];
        }
    }
    int next = best;
    float next_w = 0.0;
    for (int i = 0; i < 8; ++i)
    {
        if (ids[i] == best)
        {
            continue;
        }
        float sum = 0.0;
        for (int j = 0; j < 8; ++j)
        {
            sum += ids[j] == ids[i] ? ws[j] : 0.0;
        }
        if (sum > next_w)
        {
            next_w = sum;
            next = ids[i];
        }
    }
    float top = max(layer_count - 1.0, 0.0);
    float la = min(float(best), top);
    float lb = min(float(next), top);
    float t = next_w / max(best_w + next_w, 0.0001);

    vec2 uv = WORLD_POSITION.xz / max(tile_size, 0.001);
    vec3 albedo = texture(albedo_array, vec3(uv, la)).rgb;
    if (t > 0.0)
    {
        albedo = mix(albedo, texture(albedo_array, vec3(uv, lb)).rgb, t);
    }
    ALBEDO = albedo * COLOR.rgb;
    ROUGHNESS = 0.95;

#ifndef LITE
    // Tangent-space normal layers (x along world +x, y along world −z, z along the surface normal).
    vec3 nm = texture(normal_array, vec3(uv, la)).rgb;
    if (t > 0.0)
    {
        nm = mix(nm, texture(normal_array, vec3(uv, lb)).rgb, t);
    }
    vec3 tn = nm * 2.0 - 1.0;
    vec3 n = NORMAL;
    vec3 tx = normalize(vec3(1.0, 0.0, 0.0) - n * n.x);
    vec3 ty = cross(n, tx);
    NORMAL = normalize(tx * tn.x + ty * tn.y + n * max(tn.z, 0.2));
#endif
}
