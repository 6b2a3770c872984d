// The object library generator: every object is a few boxes, a sphere, a cylinder, a flat patch or an
// explicit triangle list in its own frame (origin at the foot point, y up). Models, collision soups, sizes
// and compound parts all come from that one description, so they agree by construction.
#include "tools/gen_world_library/world_library_tool.h"

#include "engine/io/base64.h"
#include "engine/io/file_access.h"
#include "engine/io/gltf_document.h"
#include "engine/io/image.h"
#include "engine/io/json.h"
#include "engine/math/vector3.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string_view>

namespace tools {

namespace {

using engine::Array;
using engine::Dictionary;
using engine::Variant;
using engine::Vector3;

// Turns a table of simple shape descriptions into the models, collision data, library record and
// example map of an object package. definitions() builds the table and soup_of() expands an entry
// into a plain triangle list, which model_of(), extent_of() and collision_of() then read.
// world_library_manifest() and add_world_library() each walk a freshly built table, and their
// output meets only through the ids and the paths made from them. No state is kept between calls:
// the functions handed to the writer carry their own copy of an entry and build its geometry when
// they run.
struct Box
{
    Vector3 centre;
    Vector3 size;
};

// Selects which ObjectDef fields soup_of() reads. It is independent of the collision kind:
// container_001 and container_003 are both BOXES, yet one collides as a trimesh and the other as a
// box.
enum class Geo
{
    BOXES,
    SPHERE,
    CYLINDER,
    FLAT,  ///< a horizontal patch 0.02 m above the foot point
    TRIS,  ///< an explicit triangle list
};

// One library entry. The string views do not own their text, which holds because definitions()
// fills them from string literals; text built at run time would dangle. The id keys the record and
// names the files, so it must be unique.
struct ObjectDef
{
    std::string_view id;
    std::string_view kategorie;
    std::string_view name_de;
    std::string_view shape;  ///< the collision kind written to the library
    Geo geo = Geo::BOXES;
    std::vector<Box> boxes{};
    double radius = 0.0;
    double height = 0.0;
    Vector3 flat{};               ///< FLAT: x and z extent
    std::vector<Vector3> tris{};  ///< TRIS corners
    bool inline_soup = false;     ///< trimesh with the soup in the library entry instead of a file
    // soup_of() tests x alone, so an x of 0 means no floor quad whatever z holds.
    Vector3 floor{};              ///< BOXES: an upward floor quad at y = 0 of this x and z extent
};

constexpr double FLAT_LIFT = 0.02;
// Used both for the hull box in definitions() and for the turret's y in example_map(), so the
// turret rests on the hull. It has seven decimals, as many as r7() keeps, so the written position
// still matches.
constexpr double TANK_HULL_TOP = 1.5928574;
// Half the turret's height: doubled, it gives a box 1.06880188 m high whose centre lies this far
// above the turret's own foot point.
constexpr double TURRET_GUN_HEIGHT = 0.53440094;

Box box_at(double x, double y, double z, double sx, double sy, double sz)
{
    return {{x, y, z}, {sx, sy, sz}};
}

/// A box standing on the foot point.
Box standing(double sx, double sy, double sz)
{
    // Lifting the centre by half the height puts the underside at y = 0: a height of 2.5 gives a
    // centre at 1.25 and a box from 0 to 2.5.
    return box_at(0.0, sy / 2.0, 0.0, sx, sy, sz);
}

/// A room of `sx` × `sy` × `sz` with 0.2 m walls, a 0.05 m floor and a roof, and a door of door_w × door_h
/// in the +z wall (door_w 0: no front wall at all).
std::vector<Box> room(double sx, double sy, double sz, double door_w, double door_h, bool floor)
{
    const double t = 0.2;
    // Walls end where the roof slab begins, so the two do not overlap: with sy 3.5 the walls reach
    // 3.3 and the roof fills 3.3 to 3.5.
    const double wall_h = sy - t;
    std::vector<Box> b;
    (void)floor;
    b.push_back(box_at(0.0, sy - t / 2.0, 0.0, sx, t, sz));                                // roof
    b.push_back(box_at(0.0, wall_h / 2.0, -sz / 2.0 + t / 2.0, sx, wall_h, t));            // back
    // The side walls are one wall thickness shorter at both ends, which leaves the corners to the
    // back and front walls. Without a front wall they stop 0.2 m short of the roof's front edge.
    b.push_back(box_at(-sx / 2.0 + t / 2.0, wall_h / 2.0, 0.0, t, wall_h, sz - 2.0 * t));  // left
    b.push_back(box_at(sx / 2.0 - t / 2.0, wall_h / 2.0, 0.0, t, wall_h, sz - 2.0 * t));   // right
    if (door_w > 0.0)
    {
        // The front wall is two panels and a lintel around a centred door. For sx 10, door 1.4 ×
        // 2.3 and wall height 3.3, each panel is 4.3 wide, the left one runs from x −5 to −0.7,
        // and the lintel fills y 2.3 to 3.3.
        const double side = (sx - door_w) / 2.0;
        const double z = sz / 2.0 - t / 2.0;
        b.push_back(box_at(-sx / 2.0 + side / 2.0, wall_h / 2.0, z, side, wall_h, t));
        b.push_back(box_at(sx / 2.0 - side / 2.0, wall_h / 2.0, z, side, wall_h, t));
        b.push_back(box_at(0.0, (door_h + wall_h) / 2.0, z, door_w, wall_h - door_h, t));
    }
    return b;
}

std::vector<Vector3> ramp_tris()
{
    // A wedge 2 m wide, 3 m long, rising to 1 m at −z.
    const Vector3 a(-1, 0, 1.5), b(1, 0, 1.5), c(1, 0, -1.5), d(-1, 0, -1.5), e(-1, 1, -1.5), f(1, 1, -1.5);
    // Eight triangles in the order slope, back, left side, right side, underside, each wound so
    // that its normal points out of the wedge. The slope's first triangle a, b, f has the normal
    // direction (0, 6, 2), up and towards +z.
    return {a, b, f, a, f, e, d, e, f, d, f, c, a, e, d, b, c, f, a, d, c, a, c, b};
}

std::vector<ObjectDef> definitions()
{
    std::vector<ObjectDef> d;
    auto boxes = [&](std::string_view id, std::string_view kat, std::string_view name, std::string_view shape,
                     std::vector<Box> b) {
        // The fields after the boxes keep their defaults, so an entry that needs more, such as a
        // floor, is completed through d.back().
        d.push_back({id, kat, name, shape, Geo::BOXES, std::move(b)});
    };
    auto flat = [&](std::string_view id, std::string_view kat, std::string_view name, double sx, double sz) {
        ObjectDef o{id, kat, name, "none", Geo::FLAT};
        o.flat = {sx, 0.0, sz};
        d.push_back(o);
    };
    // walls
    boxes("wall_001", "walls", "Betonmauer", "box", {standing(4.0, 2.5, 0.3)});
    boxes("wall_002", "walls", "Hohe Mauer", "box", {standing(6.0, 3.0, 0.4)});
    // barriers
    boxes("barrier_001", "barriers", "Sperre", "box", {standing(2.0, 1.0, 0.6)});
    boxes("barrier_006", "barriers", "Betonsperre", "trimesh",
          {box_at(0, 0.2, 0, 3.0, 0.4, 0.8), box_at(0, 0.7, 0, 3.0, 0.6, 0.3)});
    // buildings
    // Floors are flush with the foot point, so a walker comes in without a step.
    boxes("barracks_001", "buildings", "Baracke", "trimesh", room(10.0, 3.5, 6.0, 1.4, 2.3, true));
    // This must directly follow the call that added the entry, because back() is whatever was
    // pushed last. The quad matches the room's outer x and z size.
    d.back().floor = {10.0, 0.0, 6.0};
    boxes("building_001", "buildings", "Gebäude", "trimesh", room(8.0, 3.0, 6.0, 1.4, 2.2, true));
    d.back().floor = {8.0, 0.0, 6.0};
    // A door width of 0 leaves four boxes, the roof and three walls, which makes 48 triangles. No
    // floor is set either, so the ground has to serve as one.
    boxes("hangar_002", "buildings", "Hangar", "trimesh", room(20.0, 8.0, 16.0, 0.0, 0.0, false));
    boxes("tent_001", "buildings", "Zelt", "trimesh", room(4.0, 2.4, 4.0, 1.2, 1.9, false));
    // props
    boxes("box_001", "props", "Kiste", "box", {standing(1.0, 1.0, 1.0)});
    // Same box as container_003, but as a trimesh its twelve triangles go to a collision file,
    // while container_003 is described by its size alone.
    boxes("container_001", "props", "Container", "trimesh", {standing(6.06, 2.59, 2.44)});
    boxes("container_003", "props", "Container offen", "box", {standing(6.06, 2.59, 2.44)});
    {
        ObjectDef o{"barrel_001", "props", "Fass", "cylinder", Geo::CYLINDER};
        o.radius = 0.3;
        o.height = 0.9;
        d.push_back(o);
    }
    {
        ObjectDef o{"ramp_001", "props", "Rampe", "trimesh", Geo::TRIS};
        o.tris = ramp_tris();
        // Puts the 24 corners into the library entry itself; add_world_library() then writes no
        // collision file for this object.
        o.inline_soup = true;
        d.push_back(o);
    }
    flat("decal_001", "props", "Ölfleck", 2.0, 2.0);
    flat("decal_002", "props", "Reifenspur", 1.0, 4.0);
    boxes("decal_003", "props", "Schild", "none", {standing(1.0, 0.1, 1.0)});
    flat("decal_010", "props", "Markierung A", 1.5, 1.5);
    flat("decal_011", "props", "Markierung B", 1.5, 1.5);
    flat("decal_012", "props", "Riss", 3.0, 1.0);
    flat("decal_013", "props", "Sand", 4.0, 4.0);
    flat("decal_014", "props", "Pfütze", 2.5, 2.0);
    // nature
    {
        ObjectDef o{"rock_001", "nature", "Felsbrocken", "sphere", Geo::SPHERE};
        o.radius = 0.8;
        d.push_back(o);
    }
    boxes("rock_003", "nature", "Felsen", "trimesh",
          {box_at(0, 0.5, 0, 2.0, 1.0, 1.6), box_at(0.2, 1.3, -0.1, 1.2, 0.6, 1.0)});
    boxes("grass_003", "nature", "Gras", "none", {standing(1.2, 0.4, 1.2)});
    boxes("bush_002", "nature", "Busch", "none", {standing(1.6, 1.2, 1.6)});
    boxes("blade_001", "nature", "Halm", "none", {standing(0.3, 0.5, 0.3)});
    flat("ground_001", "nature", "Bodenfläche", 8.0, 8.0);
    // vehicles: the tank's turret and gun are objects of their own that a map stacks on the hull
    boxes("tank_001", "vehicles", "Panzer", "compound",
          {box_at(-1.55, 0.55, 0, 0.7, 1.1, 6.8), box_at(1.55, 0.55, 0, 0.7, 1.1, 6.8),
           box_at(0, (0.35 + TANK_HULL_TOP) / 2.0, 0, 2.4, TANK_HULL_TOP - 0.35, 6.4),
           box_at(0, 0.8, 3.3, 2.4, 0.6, 0.2)});
    boxes("tank_tower_001", "vehicles", "Panzerturm", "box", {standing(2.6, 2.0 * TURRET_GUN_HEIGHT, 3.0)});
    boxes("tank_gun_001", "vehicles", "Panzerrohr", "box", {standing(0.2, 0.2, 3.2)});
    boxes("hummer_001", "vehicles", "Geländewagen", "compound",
          {box_at(0, 0.9, 0, 2.2, 0.8, 4.6), box_at(0, 1.7, -0.3, 2.0, 0.8, 2.2),
           box_at(-0.95, 0.4, 1.5, 0.3, 0.8, 0.8), box_at(0.95, 0.4, 1.5, 0.3, 0.8, 0.8),
           box_at(-0.95, 0.4, -1.5, 0.3, 0.8, 0.8), box_at(0.95, 0.4, -1.5, 0.3, 0.8, 0.8)});
    boxes("fighter_jet_001", "vehicles", "Kampfjet", "compound",
          {box_at(0, 1.8, 0, 1.6, 1.6, 14.0), box_at(0, 1.8, -1.0, 10.0, 0.2, 3.5),
           box_at(0, 3.6, -6.0, 0.2, 2.0, 2.0), box_at(0, 0.5, 4.5, 0.4, 1.0, 0.4),
           box_at(-1.5, 0.5, -1.0, 0.4, 1.0, 0.4), box_at(1.5, 0.5, -1.0, 0.4, 1.0, 0.4)});
    return d;
}

// --- Geometry ---

struct Soup
{
    // Corners are repeated rather than indexed, so the triangle count is the size divided by
    // three.
    std::vector<Vector3> corners;  ///< three per triangle, counter-clockwise seen from outside
};

// Appends 12 triangles, 36 corners, without clearing what is there, so several boxes build up in
// one soup. Faces where boxes touch or overlap are kept.
void add_box(Soup& s, const Box& b)
{
    const Vector3 h = b.size / 2.0;
    const Vector3 c = b.centre;
    // Takes signs of −1 or 1 per axis and returns that corner of the box, scaled by the half size
    // and moved to its centre.
    auto p = [&](double x, double y, double z) {
        return c + Vector3(x * h.x, y * h.y, z * h.z);
    };
    auto quad = [&](Vector3 a, Vector3 bq, Vector3 cq, Vector3 dq) {
        s.corners.insert(s.corners.end(), {a, bq, cq, a, cq, dq});
    };
    // The corner order of each quad sets its outward side, which model_of() turns into the normal.
    // Swapping two corners would turn a face inside out.
    quad(p(1, -1, -1), p(1, 1, -1), p(1, 1, 1), p(1, -1, 1));      // +x
    quad(p(-1, -1, 1), p(-1, 1, 1), p(-1, 1, -1), p(-1, -1, -1));  // −x
    quad(p(-1, 1, -1), p(-1, 1, 1), p(1, 1, 1), p(1, 1, -1));      // +y
    quad(p(-1, -1, 1), p(-1, -1, -1), p(1, -1, -1), p(1, -1, 1));  // −y
    quad(p(-1, -1, 1), p(1, -1, 1), p(1, 1, 1), p(-1, 1, 1));      // +z
    quad(p(1, -1, -1), p(-1, -1, -1), p(-1, 1, -1), p(1, 1, -1));  // −z
}

// Builds a sphere that rests on the foot point: ring 0 is the top at y = 2r and ring 10 the bottom
// at y = 0. The rings and segments hit the equator and both axes, so radius 0.8 gives an extent of
// 1.6 each way.
Soup sphere_soup(double r)
{
    Soup s;
    const int rings = 10;
    const int segs = 16;
    auto p = [&](int i, int j) {
        const double th = std::numbers::pi * i / rings;
        const double ph = 2.0 * std::numbers::pi * j / segs;
        // z is negated so that a growing j runs counter-clockwise seen from above; this keeps the
        // quads below wound outwards.
        return Vector3(r * std::sin(th) * std::cos(ph), r + r * std::cos(th),
                       -r * std::sin(th) * std::sin(ph));
    };
    for (int i = 0; i < rings; ++i)
    {
        for (int j = 0; j < segs; ++j)
        {
            // Always two triangles per cell, 320 in all. At the poles one of the two collapses to
            // no area, or almost none; it still counts in the total and model_of() has to cope
            // with it.
            s.corners.insert(s.corners.end(),
                             {p(i, j), p(i + 1, j), p(i + 1, j + 1), p(i, j), p(i + 1, j + 1), p(i, j + 1)});
        }
    }
    return s;
}

// Each segment gives two wall triangles and one for each cap, 64 in all. The base lies at y = 0,
// like the other shapes.
Soup cylinder_soup(double r, double h)
{
    Soup s;
    const int segs = 16;
    auto at = [&](int j, double y) {
        const double ph = 2.0 * std::numbers::pi * j / segs;
        return Vector3(r * std::cos(ph), y, -r * std::sin(ph));
    };
    for (int j = 0; j < segs; ++j)
    {
        s.corners.insert(s.corners.end(),
                         {at(j, 0), at(j + 1, 0), at(j + 1, h), at(j, 0), at(j + 1, h), at(j, h)});
        s.corners.insert(s.corners.end(), {Vector3(0, h, 0), at(j, h), at(j + 1, h)});
        // The bottom cap runs from j + 1 to j, opposite to the top cap, so that it faces down.
        s.corners.insert(s.corners.end(), {Vector3(0, 0, 0), at(j + 1, 0), at(j, 0)});
    }
    return s;
}

Soup soup_of(const ObjectDef& o)
{
    Soup s;
    switch (o.geo)
    {
    case Geo::BOXES:
        for (const Box& b : o.boxes)
        {
            add_box(s, b);
        }
        // The floor is a one-sided quad at y = 0 and not a box, so it adds two triangles and no
        // step. A room with a door has seven boxes, so with its floor it comes to 7 × 12 + 2 = 86
        // triangles.
        if (o.floor.x > 0.0)
        {
            const double x = o.floor.x / 2.0;
            const double z = o.floor.z / 2.0;
            const Vector3 a(-x, 0, -z), b(-x, 0, z), c(x, 0, z), e(x, 0, -z);
            s.corners.insert(s.corners.end(), {a, b, c, a, c, e});
        }
        break;
    case Geo::SPHERE:
        s = sphere_soup(o.radius);
        break;
    case Geo::CYLINDER:
        s = cylinder_soup(o.radius, o.height);
        break;
    case Geo::FLAT:
    {
        const double x = o.flat.x / 2.0;
        const double z = o.flat.z / 2.0;
        const Vector3 a(-x, FLAT_LIFT, -z), b(-x, FLAT_LIFT, z), c(x, FLAT_LIFT, z), d(x, FLAT_LIFT, -z);
        // Wound to face up only, and raised by FLAT_LIFT so that it does not coincide with ground
        // at the foot point's height.
        s.corners = {a, b, c, a, c, d};
        break;
    }
    case Geo::TRIS:
        s.corners = o.tris;
        break;
    }
    return s;
}

/// The entry's size: the extent of its geometry (a flat patch counts as 0 high).
Vector3 extent_of(const ObjectDef& o, const Soup& s)
{
    // Needs at least one corner, since front() on an empty vector is undefined; an entry with no
    // geometry must not get here.
    Vector3 lo = s.corners.front();
    Vector3 hi = lo;
    for (const Vector3& c : s.corners)
    {
        lo = lo.min(c);
        hi = hi.max(c);
    }
    Vector3 size = hi - lo;
    if (o.geo == Geo::FLAT)
    {
        size.y = 0.0;
    }
    return size;
}

/// Rounds to 7 decimals so the written numbers stay short and stable.
double r7(double v)
{
    const double k = std::round(v * 1e7) / 1e7;
    // Turns a negative zero into plain 0. Such values do occur: the first cylinder corner has z =
    // −r · sin 0, and a value like −0.00000001 also rounds to −0.
    return k == 0.0 ? 0.0 : k;
}

Array vec(const Vector3& v)
{
    return Array{r7(v.x), r7(v.y), r7(v.z)};
}

// Walls and barriers share a colour, and the last return serves props as well as a category that
// has no branch.
engine::Color category_colour(std::string_view kat)
{
    if (kat == "walls" || kat == "barriers")
    {
        return {0.72, 0.7, 0.66, 1.0};
    }
    if (kat == "buildings")
    {
        return {0.78, 0.7, 0.55, 1.0};
    }
    if (kat == "nature")
    {
        return {0.5, 0.55, 0.35, 1.0};
    }
    if (kat == "vehicles")
    {
        return {0.62, 0.58, 0.42, 1.0};
    }
    return {0.6, 0.5, 0.38, 1.0};
}

/// An 8 × 8 checker picture in the category's colour: the model's albedo texture (white base colour).
std::string texture_png(std::string_view kat)
{
    engine::Image image(8, 8, engine::Image::Format::RGB8);
    const engine::Color c = category_colour(kat);
    for (int y = 0; y < 8; ++y)
    {
        for (int x = 0; x < 8; ++x)
        {
            // Odd squares are darkened to 88 %, so a red of 0.72 becomes 0.6336.
            const double k = ((x + y) % 2 == 0) ? 1.0 : 0.88;
            image.set_pixel(x, y, {c.r * k, c.g * k, c.b * k, 1.0});
        }
    }
    return engine::encode_png(image).bytes;
}

// Builds a document with one mesh, one material, one image and one node. The zeros set as
// material, image, mesh and root are indices into those one-element lists, so adding another
// element in front would shift them.
engine::GltfDocument model_of(const ObjectDef& o, const Soup& s)
{
    engine::GltfDocument doc;
    engine::GltfSurface surface;
    // Writing the bound as i + 2 avoids an unsigned underflow on an empty soup and leaves out an
    // incomplete last triangle.
    for (size_t i = 0; i + 2 < s.corners.size(); i += 3)
    {
        const Vector3& a = s.corners[i];
        const Vector3& b = s.corners[i + 1];
        const Vector3& c = s.corners[i + 2];
        Vector3 n = (b - a).cross(c - a);
        // Triangles without area, as at the sphere's top, have no direction to normalise, so they
        // get an upward normal. The others get one flat normal shared by their three corners.
        n = n.length() > 0.0 ? n.normalized() : Vector3(0, 1, 0);
        for (const Vector3* p : {&a, &b, &c})
        {
            surface.positions.push_back(*p);
            surface.normals.push_back(n);
            // One texture repeat covers 2 m, so a pixel of the 8 × 8 picture covers 0.25 m. Adding
            // y to u keeps the picture changing with height on faces that look along x, where x is
            // constant.
            surface.uvs.emplace_back(p->x * 0.5 + p->y * 0.5, p->z * 0.5);
        }
    }
    surface.material = 0;
    engine::GltfMesh mesh;
    mesh.name = std::string(o.id);
    mesh.surfaces.push_back(std::move(surface));
    doc.meshes.push_back(std::move(mesh));
    engine::GltfMaterial mat;
    mat.name = std::string(o.kategorie);
    // White leaves the picture's colours unchanged, because glTF multiplies the base colour with
    // the texture.
    mat.base_color = {1.0, 1.0, 1.0, 1.0};
    mat.base_color_image = 0;
    mat.metallic = 0.0;
    mat.roughness = 0.9;
    doc.materials.push_back(mat);
    doc.images.push_back({std::string(o.kategorie), "image/png", texture_png(o.kategorie)});
    engine::GltfNode node;
    node.name = std::string(o.id);
    node.mesh = 0;
    doc.nodes.push_back(node);
    doc.roots.push_back(0);
    return doc;
}

// The one source of the model path: the manifest names it and add_world_library() writes to it, so
// they cannot drift apart.
std::string model_path(const ObjectDef& o)
{
    return "assets/objekte/military_desert/" + std::string(o.kategorie) + "/" + std::string(o.id) + ".glb";
}

// Writes shape and size for each entry, then the fields its kind needs. "none" and "box" match no
// branch and stop at the size.
Dictionary collision_of(const ObjectDef& o, const Soup& s)
{
    Dictionary col;
    col.set("shape", std::string(o.shape));
    col.set("size", vec(extent_of(o, s)));
    if (o.shape == "sphere")
    {
        col.set("radius", r7(o.radius));
    }
    else if (o.shape == "cylinder")
    {
        col.set("radius", r7(o.radius));
        col.set("height", r7(o.height));
    }
    else if (o.shape == "trimesh")
    {
        if (o.inline_soup)
        {
            Array v;
            for (const Vector3& c : s.corners)
            {
                v.push_back(vec(c));
            }
            col.set("vertices", v);
        }
        else
        {
            // Relative to the library folder: add_world_library() writes the same name under
            // library/, next to objects.json.
            col.set("quelle", "kollisions/" + std::string(o.id) + ".json");
        }
    }
    else if (o.shape == "compound")
    {
        Array parts;
        // Parts come from the boxes and not from the soup, so a compound entry must use BOXES
        // geometry; a floor quad would not show up here.
        for (const Box& b : o.boxes)
        {
            parts.push_back(Dictionary{{"shape", "box"}, {"size", vec(b.size)}, {"pos", vec(b.centre)}});
        }
        col.set("parts", parts);
    }
    return col;
}

}  // namespace

engine::Dictionary world_library_manifest()
{
    Dictionary objects;
    for (const ObjectDef& o : definitions())
    {
        const Soup s = soup_of(o);
        // poly counts the soup's triangles, the same ones model_of() reads: 64 for the barrel, 8
        // for the ramp.
        objects.set(std::string(o.id), Dictionary{{"glb", model_path(o)},
                                                  {"kategorie", std::string(o.kategorie)},
                                                  {"name_de", std::string(o.name_de)},
                                                  {"poly", static_cast<int64_t>(s.corners.size() / 3)},
                                                  {"collision", collision_of(o, s)}});
    }
    return Dictionary{{"objects", objects}};
}

namespace {

// Maps lo to hi onto 0 to 65535; hi must be greater than lo, or the division fails. With −3 to 6,
// a height of 0 gives 21845, and one step is about 0.14 mm.
std::string heights_b64(const std::vector<double>& h, double lo, double hi)
{
    std::string bytes;
    bytes.reserve(h.size() * 2);
    for (double v : h)
    {
        // Clamping comes before the cast, since a height outside the range would otherwise wrap
        // round to a wrong 16-bit value.
        const auto q =
            static_cast<uint16_t>(std::lround(std::clamp((v - lo) / (hi - lo), 0.0, 1.0) * 65535.0));
        // Low byte first, whatever the machine's own order: height 1.5 gives 32768 and is stored
        // as 0x00, 0x80.
        bytes.push_back(static_cast<char>(q & 0xFFU));
        bytes.push_back(static_cast<char>(q >> 8U));
    }
    return engine::base64_encode(bytes);
}

Dictionary placed(std::string_view id, Vector3 pos, double yaw, double scale = 1.0)
{
    Dictionary d{{"id", std::string(id)}, {"pos", vec(pos)}, {"rot_y_deg", yaw}};
    // Scale is written only when it differs from 1, so a reader has to take a missing key as 1.
    if (scale != 1.0)
    {
        d.set("scale", scale);
    }
    return d;
}

}  // namespace

engine::Dictionary example_map()
{
    // Has to lie between the basin's bottom, near −2.9, and −0.5, the lowest the hills can reach
    // without the basin. Higher, and water could show elsewhere; too low, and the basin is dry.
    constexpr double EXAMPLE_WATER_LEVEL_M = -1.0;
    const int n = 65;
    const double size = 128.0;
    const double lo = -3.0;
    const double hi = 6.0;
    std::vector<double> h(static_cast<size_t>(n * n));
    for (int z = 0; z < n; ++z)
    {
        for (int x = 0; x < n; ++x)
        {
            // 65 samples over 128 m lie 2 m apart: index 0 is −64, index 32 is 0 and index 64 is
            // 64.
            const double wx = (x / double(n - 1) - 0.5) * size;
            const double wz = (z / double(n - 1) - 0.5) * size;
            double v = 1.0 + 1.5 * std::sin(wx * 0.06) * std::cos(wz * 0.05) +
                       2.0 * std::exp(-((wx + 40) * (wx + 40) + (wz - 35) * (wz - 35)) / 300.0);
            // A basin in the south-east that the water fills.
            v -= 4.0 * std::exp(-((wx - 30) * (wx - 30) + (wz + 30) * (wz + 30)) / 250.0);
            // The playing field around the centre is level.
            const double r = std::sqrt(wx * wx + wz * wz);
            // Height is 0 up to 20 m from the centre and the full terrain from 35 m on; at 27.5 m
            // it is half. The objects below stand within 20 m, so y = 0 puts them on the ground.
            const double k = std::clamp((r - 20.0) / 15.0, 0.0, 1.0);
            h[static_cast<size_t>(z * n + x)] = 0.0 + (v - 0.0) * k;
        }
    }
    const int m = 33;
    std::string ids;
    std::string second;
    std::string weight;
    for (int z = 0; z < m; ++z)
    {
        for (int x = 0; x < m; ++x)
        {
            // The material grid takes every second height sample: (33 − 1) · 2 = 64 is the last
            // height index, so both grids end on the same edge. Changing n or m alone breaks this.
            const double hv = h[static_cast<size_t>((z * 2) * n + x * 2)];
            // The first match wins: low ground, then high ground, then diagonal stripes where x +
            // z divides by 7. At the centre, x = z = 16 gives height 0 and 32 % 7 = 4, so id 0.
            const int id = hv < -0.5 ? 3 : (hv > 2.5 ? 2 : ((x + z) % 7 == 0 ? 1 : 0));
            ids.push_back(static_cast<char>(id));
            // Only id 0 gets a second material, id 1 with weight 64; elsewhere both bytes are 0.
            // The three strings grow together, so they stay the same length.
            second.push_back(static_cast<char>(id == 0 ? 1 : 0));
            weight.push_back(static_cast<char>(id == 0 ? 64 : 0));
        }
    }
    Dictionary terrain{{"resolution", n},
                       {"size_x_m", size},
                       {"size_z_m", size},
                       {"min_height_m", lo},
                       {"max_height_m", hi},
                       {"heightmap_r16_b64", heights_b64(h, lo, hi)},
                       {"material_resolution", m},
                       {"materials_r8_b64", engine::base64_encode(ids)},
                       {"materials_b_r8_b64", engine::base64_encode(second)},
                       {"materials_w_r8_b64", engine::base64_encode(weight)}};
    Array objects;
    objects.push_back(placed("building_001", {0, 0, -8}, 0.0));
    objects.push_back(placed("barracks_001", {-14, 0, -6}, 25.0));
    objects.push_back(placed("tank_001", {10, 0, 6}, -30.0));
    // Shares x, z and yaw with the tank placed before it; moving or turning one means changing
    // both.
    objects.push_back(placed("tank_tower_001", {10, TANK_HULL_TOP, 6}, -30.0));
    Dictionary container = placed("container_001", {-8, 0, 10}, 90.0);
    container.set("tint", Array{0.5, 0.52, 0.3});
    objects.push_back(container);
    Dictionary rock = placed("rock_003", {14, 0, -12}, 0.0, 1.5);
    rock.set("rot", Array{5.0, 40.0, 0.0});
    objects.push_back(rock);
    Dictionary crate = placed("box_001", {3, 0, 3}, 15.0);
    crate.set("tint", Array{0.76, 0.7, 0.5});
    objects.push_back(crate);
    objects.push_back(placed("barrel_001", {4.5, 0, 2.5}, 0.0));
    objects.push_back(placed("wall_001", {-4, 0, 14}, 0.0, 1.2));
    objects.push_back(placed("hummer_001", {-16, 0, 12}, 120.0));
    objects.push_back(placed("decal_001", {2, 0, -2}, 0.0));
    objects.push_back(placed("grass_003", {6, 0, -4}, 0.0));
    Dictionary zones{
        {"0", Dictionary{{"label", "Team A"},
                         {"points", Array{Dictionary{{"id", "A1"}, {"pos", Array{-20.0, 0.0, 0.0}}},
                                          Dictionary{{"id", "A2"}, {"pos", Array{-22.0, 0.0, 4.0}}}}}}},
        {"1", Dictionary{{"label", "Team B"},
                         {"points", Array{Dictionary{{"id", "B1"}, {"pos", Array{20.0, 0.0, 0.0}}},
                                          Dictionary{{"id", "B2"}, {"pos", Array{22.0, 0.0, -4.0}}}}}}}};
    return Dictionary{
        {"format_version", 2},
        {"info", Dictionary{{"name", "Beispielkarte"}, {"author", "Veltrane"}, {"version", 1}}},
        {"terrain", terrain},
        {"spawn_zones", zones},
        {"bounds", Dictionary{{"min", Array{-60.0, -5.0, -60.0}}, {"max", Array{60.0, 30.0, 60.0}}}},
        {"objects", objects},
        {"weather", "abend"},
        {"weather_sky", "prozedural"},
        // Below the level centre, so only the basin holds water and the playing field stays dry land.
        {"water_level", EXAMPLE_WATER_LEVEL_M}};
}

void add_world_library(PackageWriter& writer)
{
    for (const ObjectDef& o : definitions())
    {
        // The entry is captured by copy because o refers to a table that is gone once this loop
        // ends, while the writer may keep the function longer.
        writer.add(model_path(o), [o]() {
            const engine::GltfWriteResult glb = engine::write_glb(model_of(o, soup_of(o)));
            // A failed write returns the message in the second field with no bytes.
            return glb.ok ? GeneratedFile{glb.bytes, {}} : GeneratedFile{{}, glb.message};
        });
        // Has to be the same condition under which collision_of() writes "quelle"; otherwise an
        // entry would name a file that is never written.
        if (o.shape == "trimesh" && !o.inline_soup)
        {
            writer.add("library/kollisions/" + std::string(o.id) + ".json", [o]() {
                const Soup s = soup_of(o);
                Array vertices;
                Vector3 lo = s.corners.front();
                Vector3 hi = lo;
                for (const Vector3& c : s.corners)
                {
                    // Corners are rounded here and the bounds only after the loop. Rounding keeps
                    // order, so the written box still encloses the written corners.
                    vertices.push_back(vec(c));
                    lo = lo.min(c);
                    hi = hi.max(c);
                }
                const Dictionary file{{"vertices", vertices},
                                      {"dreiecke", static_cast<int64_t>(s.corners.size() / 3)},
                                      {"aabb_min", vec(lo)},
                                      {"aabb_max", vec(hi)}};
                return GeneratedFile{engine::to_json(file), {}};
            });
        }
    }
    writer.add("maps/beispielkarte.vtmap", []() {
        return GeneratedFile{engine::to_json(example_map()), {}};
    });
    writer.add("library/objects.json", []() {
        return GeneratedFile{engine::to_json(world_library_manifest(), 1), {}};
    });
}

}  // namespace tools
