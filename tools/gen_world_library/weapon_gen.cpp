// Weapon models shaped around their definitions and catalog entries. Every marker of a definition is carried
// into the model file's frame (the inverse of the definition's turn and scale), the base model is laid out
// around those markers (barrel ending at the muzzle, grip at the rear grip, stock reaching back to the
// model's length), and the complete model is the base plus the default pieces at their catalog transforms,
// so the assembly of the default selection and the complete model share one bounding box by construction.
#include "tools/gen_world_library/weapon_gen.h"

#include "engine/io/file_access.h"
#include "engine/io/gltf_document.h"
#include "engine/io/json.h"
#include "engine/math/basis.h"
#include "game/catalog/reload_spec.h"
#include "tools/gen_world_library/mesh_kit.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <numbers>

namespace tools {

namespace {

using engine::AABB;
using engine::Array;
using engine::Basis;
using engine::Dictionary;
using engine::Transform3D;
using engine::Variant;
using engine::Vector3;

// Accepts an array of exactly three numbers. Any other size, including what a missing key gives,
// returns the fallback whole, so a marker is never filled in halfway.
Vector3 v3(const Variant& v, const Vector3& fallback = {})
{
    const Array a = v.as_array();
    if (a.size() != 3)
    {
        return fallback;
    }
    return {a[0].as_float(), a[1].as_float(), a[2].as_float()};
}

// Reads twelve numbers: three basis rows first, then the origin. With f(9..11) = 0, 0.05, 0.1 the
// piece is moved 5 cm up and 10 cm toward +Z. A shorter array gives the default transform, which
// this code uses as "no move"; numbers past the twelfth are ignored.
Transform3D xf_of(const Variant& v)
{
    const Array a = v.as_array();
    if (a.size() < 12)
    {
        return {};
    }
    auto f = [&](size_t i) {
        return a[i].as_float();
    };
    return {Basis::from_rows({f(0), f(1), f(2)}, {f(3), f(4), f(5)}, {f(6), f(7), f(8)}),
            {f(9), f(10), f(11)}};
}

// One weapon definition as read from its JSON file. The vectors are still in the weapon's own
// frame and at its final size; layout_of takes them into the model frame, so geometry code should
// read Layout and not these.
struct Def
{
    std::string id;
    std::string category;
    std::string model_path;
    // Wanted length of the finished weapon. read_data rejects a definition where this is not above
    // zero, because layout_of divides by values derived from it.
    double target = 0.0;
    // Factor from model size to weapon size. Zero or less counts as not given, and layout_of then
    // finds the model length another way.
    double scale = 0.0;
    Vector3 rot_deg;
    Vector3 muzzle, grip, front, eye, rest, eject;
    bool has_reload = false;
    std::string bolt_node, bolt_style, mag_node, cover_node;
    Vector3 bolt_offset, bolt_pivot, mag_offset;
};

// One model file inside a part, with its place relative to the part's slot point. A hidden piece
// still gets its own file from piece_library but is left out by assemble.
struct Piece
{
    std::string glb;
    Transform3D xf;
    bool hidden = false;
};

// A catalog part. `kind` picks the generator in piece_library, `reflex` makes assemble leave out
// crosshair pieces, and `zoom` makes it add a lens node.
struct PartEntry
{
    std::string id;
    std::string kind;
    std::vector<Piece> pieces;
    bool reflex = false;
    bool zoom = false;
};

// A place where parts can be swapped. `fallback` is the id of the default part; when it is empty
// the slot stays bare in the complete model.
struct Slot
{
    std::string name;
    Transform3D xf;
    std::string fallback;
};

struct Fixed
{
    std::string part;
    Transform3D xf;
};

// A weapon's row in the catalog: its base file, the parts that are always mounted and the slots.
// With `overlay` set, assemble leaves the base out and builds the model from the parts alone.
struct Entry
{
    std::string id;
    std::string base;
    bool overlay = false;
    std::vector<Fixed> fixed;
    std::vector<Slot> slots;
};

/// A model file of named nodes, all at the identity under the first (the root).
struct NodeKit
{
    std::string name;
    MeshKit kit;
    Transform3D transform;
};

using NodeKits = std::vector<NodeKit>;

/// The telling measurements the size table must show for a few weapons.
struct Telling
{
    const char* id;
    double length;  ///< 0: the definition decides
    double width;
    double height;
    double trigger_z;
};

// Width and height are minimums that meet_telling reaches by adding a plate; they never shrink a
// model. The trigger position replaces the one layout_of would derive from the grip. The length
// counts only when the definition has no positive scale.
constexpr Telling TELLING[] = {
    {"ar1", 0.0, 0.0922, 0.3424, 0.0609},
    {"pistol1", 0.0, 0.0508, 0.2271, 0.0513},
    {"sr4", 0.0, 0.0999, 0.203, 0.1687},
    {"gl5", 0.9319, 0.2322, 0.2949, 0.0404},
};

const Telling* telling(const std::string& id)
{
    for (const Telling& t : TELLING)
    {
        if (id == t.id)
        {
            return &t;
        }
    }
    return nullptr;
}

/// The definition's markers in the model file's frame (muzzle toward +Z for the pack weapons).
struct Layout
{
    Def def;
    double length = 0.0;  ///< model length along Z
    double s = 1.0;       ///< the definition's scale (target length / model length)
    Basis turn;           ///< model -> weapon turn
    Vector3 muzzle, grip, front, eye, bolt, pivot, mag;
    double trigger_z = 0.0;
    double zf = 0.0;  ///< front plane
    double zb = 0.0;  ///< rear plane
    /// The model file points its barrel along −Z: everything is laid out muzzle toward +Z and turned half
    /// round at the end.
    bool flip = false;
    Vector3 file_muzzle, file_grip;  ///< muzzle and grip in the model file's own frame
    double file_trigger_z = 0.0;
};

// Negates x and z and keeps y. It is its own inverse, so the same basis goes from the layout frame
// to a −Z file frame and back.
const Basis HALF_TURN = Basis::from_euler_deg({0.0, 180.0, 0.0});

// Turns a definition into measurements that the shape code can use directly. A weapon point is
// turn × (s × model point), so a marker goes back through the transposed turn and a division by s.
// With target 0.9 and scale 1.5 the model is 0.6 long, and a muzzle 0.45 ahead in the weapon lies
// 0.3 ahead in the model.
Layout layout_of(const Def& d)
{
    Layout l;
    l.def = d;
    const Telling* t = telling(d.id);
    // The definition's scale wins, then a length from the telling table, and last the target
    // itself, which makes s equal 1.
    l.length = d.scale > 0.0 ? d.target / d.scale : (t != nullptr && t->length > 0.0 ? t->length : d.target);
    l.s = d.target / l.length;
    l.turn = Basis::from_euler_deg(d.rot_deg);
    // Takes the weapon's forward direction, −Z, into the model file. If it still points to −Z
    // there, the file's barrel does too. A rotation of zero gives z = −1 and sets the flag; 180
    // degrees about Y gives +1 and leaves it clear.
    l.flip = l.turn.transposed().xform({0.0, 0.0, -1.0}).z < 0.0;
    if (l.flip)
    {
        // Folding the half turn into `turn` before `back` is derived makes all markers below come
        // out muzzle toward +Z, whichever way the file points.
        l.turn = l.turn * HALF_TURN;
    }
    // The transpose equals the inverse only for a pure rotation, so scale must stay out of `turn`
    // and be divided out separately in to_model.
    const Basis back = l.turn.transposed();
    auto to_model = [&](const Vector3& p) {
        return back.xform(p) / l.s;
    };
    l.muzzle = to_model(d.muzzle);
    l.grip = to_model(d.grip);
    l.front = to_model(d.front);
    l.eye = to_model(d.eye);
    l.bolt = to_model(d.bolt_offset);
    l.pivot = to_model(d.bolt_pivot);
    l.mag = to_model(d.mag_offset);
    // Without a telling row the trigger is taken to sit 4 cm ahead of the grip marker.
    l.trigger_z = t != nullptr ? t->trigger_z : l.grip.z + 0.04;
    l.zf = l.muzzle.z;
    // The rear plane follows from the muzzle and the length. Base shapes that run from zb to zf
    // therefore give the model exactly this length along Z.
    l.zb = l.zf - l.length;
    // The half turn undone for output: these three values go into the size table, which describes
    // the exported file and not the layout frame.
    l.file_muzzle = l.flip ? HALF_TURN.xform(l.muzzle) : l.muzzle;
    l.file_grip = l.flip ? HALF_TURN.xform(l.grip) : l.grip;
    l.file_trigger_z = l.flip ? -l.trigger_z : l.trigger_z;
    return l;
}

// Cuts at the last dot only, so "a.b.glb" becomes "a.b"; a name without a dot comes back as it is.
std::string stem(const std::string& file)
{
    const size_t dot = file.rfind('.');
    return dot == std::string::npos ? file : file.substr(0, dot);
}

bool ends_with(const std::string& s, const std::string& end)
{
    // The size test must come first, since the subtraction is unsigned and would wrap for a string
    // shorter than the ending.
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// --- Attachment pieces (piece frame: origin at the slot point, +Z toward the muzzle, +Y up) ---

constexpr double SCOPE_AXIS_Y = 0.03;  ///< height of a scope's axis over its mount point

double scope_length(const std::string& id)
{
    return id == "sight_10" ? 0.2 : (id == "sight_11" ? 0.25 : 0.3);
}

// The tube is centred on the slot point along Z, its rear end at −len/2 toward the eye. Three
// sections share their end planes: a 5 cm eyepiece, the thin middle and a 6 cm front. The two feet
// reach up to y = 0.018, which is 3 mm into the middle section (lower edge 0.015), so no gap
// shows.
MeshKit scope_tube(const std::string& id)
{
    MeshKit k;
    const double len = scope_length(id);
    const double y = SCOPE_AXIS_Y;
    k.tube_z("Color", Swatch::BLACK, 0.0, y, -len / 2.0, -len / 2.0 + 0.05, 0.019, 0.017, 16);
    k.tube_z("Color", Swatch::BLACK, 0.0, y, -len / 2.0 + 0.05, len / 2.0 - 0.06, 0.015, 0.015, 16);
    k.tube_z("Color", Swatch::BLACK, 0.0, y, len / 2.0 - 0.06, len / 2.0, 0.017, 0.021, 16);
    k.box("Color", Swatch::DARK_GREY, {-0.008, 0.0, -len / 4.0 - 0.01},
          {0.008, y - 0.012, -len / 4.0 + 0.01});
    k.box("Color", Swatch::DARK_GREY, {-0.008, 0.0, len / 4.0 - 0.01}, {0.008, y - 0.012, len / 4.0 + 0.01});
    return k;
}

MeshKit scope_glass(const std::string& id)
{
    MeshKit k;
    // Sits 8 mm inside the rear end, where the eyepiece is still about 0.0187 in radius, so the
    // 0.016 disc fits within the wall. For a 0.3 scope that is z = −0.142.
    k.disc_z("Glass", Swatch::GLASS, 0.0, SCOPE_AXIS_Y, -scope_length(id) / 2.0 + 0.008, 0.016, 16);
    return k;
}

// Chooses by file name and not by part id, because a sight part can consist of a body file and a
// crosshair file. The named crosshairs are tested before the general "_crosshair" ending, which
// would otherwise take them. An unknown name gives an empty kit, which piece_library reports.
MeshKit sight_piece(const std::string& file)
{
    MeshKit k;
    const std::string id = stem(file);
    if (id == "sight_01" || id == "sight_02" || id == "sight_03")
    {
        // Height of the two posts. They leave a 6 mm gap between x = −0.003 and 0.003, and the
        // crosshair of these sights, 4 mm wide, stands in it.
        const double h = id == "sight_01" ? 0.015 : (id == "sight_02" ? 0.018 : 0.02);
        k.box("Color", Swatch::BLACK, {-0.008, 0.0, -0.012}, {0.008, 0.005, 0.012});
        k.box("Color", Swatch::BLACK, {-0.008, 0.005, -0.004}, {-0.003, h, 0.004});
        k.box("Color", Swatch::BLACK, {0.003, 0.005, -0.004}, {0.008, h, 0.004});
    }
    else if (id == "sight_01_crosshair" || id == "sight_02_crosshair" || id == "sight_03_crosshair")
    {
        k.quad_z("Sight_Crosshair_Small", Swatch::GREEN, -0.002, 0.007, 0.002, 0.011, 0.0);
    }
    else if (id == "sight_04")
    {
        k.box("Color", Swatch::BLACK, {-0.012, 0.0, -0.025}, {0.012, 0.006, 0.025});
        k.tube_z("Color", Swatch::BLACK, 0.0, 0.02, -0.022, 0.022, 0.013, 0.013, 14);
        k.disc_z("Sight_Glass", Swatch::GLASS, 0.0, 0.02, 0.023, 0.011, 14);
    }
    else if (id == "sight_04_crosshair")
    {
        // Centred on the tube's axis at y = 0.02 and 1 mm behind its rear end at −0.022, so the
        // mark does not share a plane with the tube's end.
        k.quad_z("Sight_Crosshair_Small", Swatch::GREEN, -0.003, 0.017, 0.003, 0.023, -0.023);
    }
    else if (id == "sight_collimator" || id == "sight_holographic" || id == "sight_offset")
    {
        // Half width, height, half depth of the foot and sideways shift of a framed sight. The
        // offset sight has x = 0.02 and hw = 0.01, so it spans 0.01 to 0.03 and stays right of the
        // centre line.
        const double hw = id == "sight_holographic" ? 0.018 : (id == "sight_offset" ? 0.01 : 0.015);
        const double h = id == "sight_holographic" ? 0.042 : (id == "sight_offset" ? 0.026 : 0.036);
        const double d = id == "sight_holographic" ? 0.035 : 0.022;
        const double x = id == "sight_offset" ? 0.02 : 0.0;
        k.box("Color", Swatch::BLACK, {x - hw, 0.0, -d}, {x + hw, 0.007, d});
        k.box("Color", Swatch::BLACK, {x - hw, 0.007, -0.006}, {x - hw + 0.003, h, 0.006});
        k.box("Color", Swatch::BLACK, {x + hw - 0.003, 0.007, -0.006}, {x + hw, h, 0.006});
        k.box("Color", Swatch::BLACK, {x - hw, h - 0.003, -0.006}, {x + hw, h, 0.006});
        // Fills exactly the opening left by the foot (7 mm), the two side posts and the top bar (3
        // mm each).
        k.quad_z("Glass", Swatch::GLASS, x - hw + 0.003, 0.007, x + hw - 0.003, h - 0.003, 0.0);
    }
    else if (ends_with(id, "_crosshair"))
    {
        // Lies 1 mm ahead of the framed sights' glass at z = 0; in the same plane the two surfaces
        // would flicker.
        k.quad_z("Sight_Crosshair_Big", Swatch::GREEN, -0.004, 0.018, 0.004, 0.026, 0.001);
    }
    return k;
}

// Each shape starts 3 cm behind the slot point, so it overlaps a barrel that ends there instead of
// only touching it. An id without a branch of its own gets the 11 cm tube at the end, so this kit
// is never empty.
MeshKit muzzle_piece(const std::string& id)
{
    MeshKit k;
    if (id == "muzzle_flash_hider_01")
    {
        k.tube_z("Metal", Swatch::BLACK, 0.0, 0.0, -0.03, 0.0, 0.013, 0.014, 12);
    }
    else if (id == "muzzle_compensator_01")
    {
        k.tube_z("Metal", Swatch::DARK_GREY, 0.0, 0.0, -0.03, 0.01, 0.015, 0.016, 12);
        k.box("Metal", Swatch::DARK_GREY, {-0.005, 0.012, -0.012}, {0.005, 0.02, 0.004});
    }
    else if (id == "muzzle_suppressor_01")
    {
        k.tube_z("Metal", Swatch::BLACK, 0.0, 0.0, -0.03, 0.15, 0.02, 0.02, 16);
    }
    else
    {
        k.tube_z("Metal", Swatch::BLACK, 0.0, 0.0, -0.03, 0.08, 0.017, 0.017, 16);
    }
    return k;
}

// Everything here hangs below the slot point, with its top at y = 0. Parts of any kind that
// piece_library does not handle by name come here, and an unknown id gives an empty kit, which is
// reported there.
MeshKit accessory_piece(const std::string& id)
{
    MeshKit k;
    // A prefix test: the first two foregrips have lengths of their own, and any other id that
    // starts this way becomes the 6 cm one.
    if (id.rfind("foregrip_vertical", 0) == 0)
    {
        const double len =
            id == "foregrip_vertical_01" ? 0.09 : (id == "foregrip_vertical_02" ? 0.075 : 0.06);
        k.box("Color", Swatch::BLACK, {-0.012, -0.008, -0.02}, {0.012, 0.0, 0.02});
        k.tube_y("Color", Swatch::RUBBER, 0.0, 0.0, -len, -0.008, 0.013, 12);
    }
    else if (id == "tactical_flashlight")
    {
        k.box("Color", Swatch::BLACK, {-0.006, -0.008, -0.015}, {0.006, 0.0, 0.015});
        k.tube_z("Color", Swatch::BLACK, 0.0, -0.02, -0.04, 0.04, 0.012, 0.014, 12);
        // Half a millimetre ahead of the housing's front at 0.04, so the lamp disc is not coplanar
        // with it. The laser window below does the same at 0.0305.
        k.disc_z("Emissive", Swatch::LAMP, 0.0, -0.02, 0.0405, 0.012, 12);
    }
    else if (id == "tactical_laser_aiming_system")
    {
        k.box("Color", Swatch::OLIVE, {-0.012, -0.026, -0.03}, {0.012, 0.0, 0.03});
        k.quad_z("Laser", Swatch::RED, -0.003, -0.016, 0.003, -0.01, 0.0305);
    }
    else if (id == "sr1_bipod")
    {
        k.box("Color", Swatch::BLACK, {-0.02, -0.012, -0.015}, {0.02, 0.0, 0.015});
        k.box("Color", Swatch::DARK_GREY, {-0.035, -0.16, -0.005}, {-0.027, -0.012, 0.005});
        k.box("Color", Swatch::DARK_GREY, {0.027, -0.16, -0.005}, {0.035, -0.012, 0.005});
    }
    return k;
}

/// A bolt piece: its origin is the catalog's bolt point; "lift" bolts carry a handle reaching toward the
/// bore.
MeshKit bolt_piece(const Layout& l)
{
    MeshKit k;
    const std::string& style = l.def.bolt_style;
    // The category is tested before the style, so a pistol gets the slide-like block whatever bolt
    // style its reload record names.
    if (l.def.category == "pistol")
    {
        k.box("Metal", Swatch::DARK_GREY, {-0.011, -0.02, -0.045}, {0.011, -0.005, 0.045});
    }
    else if (style == "lift")
    {
        // The handle bridges the sideways distance from the bolt point to the pivot. With bolt.x =
        // −0.04 and pivot.x = 0 it is 4 cm long. The floor of 1 cm keeps the box from collapsing
        // or turning inside out when the pivot lies level with the bolt or to its other side.
        const double reach = std::max(0.01, l.pivot.x - l.bolt.x);
        k.box("Metal", Swatch::STEEL, {-0.009, -0.009, -0.009}, {0.009, 0.009, 0.009});
        k.box("Metal", Swatch::STEEL, {0.0, -0.004, -0.004}, {reach, 0.004, 0.004});
        // The bolt body lies at the pivot's height while the piece's origin stays at the bolt
        // point, hence the difference in y.
        k.tube_z("Metal", Swatch::STEEL, reach, l.pivot.y - l.bolt.y, -0.05, 0.03, 0.008, 0.008, 10);
    }
    else if (style == "pump")
    {
        k.tube_z("Color", Swatch::DARK_WOOD, 0.0, 0.0, -0.07, 0.07, 0.02, 0.02, 14);
    }
    else if (style == "hinge")
    {
        k.box("Metal", Swatch::STEEL, {-0.006, -0.004, -0.02}, {0.006, 0.006, 0.02});
    }
    else
    {
        k.box("Metal", Swatch::STEEL, {-0.008, -0.007, -0.03}, {0.008, 0.007, 0.03});
        k.box("Metal", Swatch::STEEL, {0.0, -0.004, 0.02},
              {std::abs(l.bolt.x) > 0.01 ? 0.012 : 0.015, 0.004, 0.03});
    }
    return k;
}

// The origin is the magazine point. Other than for pistols the box hangs down from it, and an
// extended one is 1.45 times as deep: 0.1 for "ar" becomes 0.145.
MeshKit magazine_piece(const Layout& l, bool extended)
{
    MeshKit k;
    const std::string& c = l.def.category;
    const double x = extended ? 1.45 : 1.0;
    if (c == "pistol")
    {
        // A pistol magazine goes up into the grip from its origin. The extended one keeps this
        // body and adds a 3 cm block that starts at its lower end and shows below.
        k.box("Color", Swatch::BLACK, {-0.011, 0.005, -0.018},
              {0.011, 0.005 + 0.065 * (extended ? 1.0 : 1.0), 0.018});
        if (extended)
        {
            k.box("Color", Swatch::BLACK, {-0.012, -0.025, -0.019}, {0.012, 0.005, 0.019});
        }
    }
    else if (c == "mg")
    {
        k.box("Color", Swatch::OLIVE, {-0.035, -0.09 * x, -0.05}, {0.035, 0.0, 0.05});
    }
    else
    {
        const double h = c == "ar" ? 0.1 : (c == "smg" ? 0.1 : (c == "sr" ? 0.035 : 0.08));
        const double d = c == "smg" ? 0.022 : 0.03;
        // The top reaches 1.5 cm above the magazine point, so the box runs into the receiver and
        // leaves no slit.
        k.box("Color", Swatch::BLACK, {-0.012, -h * x, -d}, {0.012, 0.015, d});
    }
    return k;
}

// --- Base models ---

struct Family
{
    double half_width;
    double barrel_r;
    double grip_down;
};

Family family(const std::string& c)
{
    if (c == "mg")
    {
        return {0.03, 0.011, 0.025};
    }
    if (c == "shotgun")
    {
        return {0.022, 0.013, 0.05};
    }
    if (c == "smg")
    {
        return {0.02, 0.008, 0.05};
    }
    if (c == "gl")
    {
        return {0.025, 0.035, 0.05};
    }
    if (c == "sr")
    {
        return {0.022, 0.01, 0.015};
    }
    // The answer for "ar" and for every category without a branch above.
    return {0.022, 0.009, 0.05};
}

/// The base model: a root mesh and, for weapons whose reload names a feed cover, the cover as a child node.
NodeKits base_model(const Layout& l)
{
    NodeKits nodes;
    MeshKit k;
    MeshKit cover;
    const std::string& c = l.def.category;
    const Vector3& m = l.muzzle;
    const Vector3& g = l.grip;
    const double zf = l.zf;
    const double zb = l.zb;
    if (c == "pistol" || c == "special")
    {
        // The slide stops 2 mm short of the muzzle and the barrel tube runs to zf itself, so the
        // barrel's end shows and the model still has its full length.
        k.box("Color", Swatch::GUNMETAL, {-0.012, m.y - 0.018, zb}, {0.012, m.y + 0.01, zf - 0.002});
        k.tube_z("Metal", Swatch::BLACK, 0.0 + m.x, m.y, zf - 0.02, zf, 0.006, 0.006, 10);
        k.box("Color", Swatch::BLACK, {-0.011, m.y - 0.034, zb + 0.01}, {0.011, m.y - 0.018, zf - 0.02});
        // The grip's upper end lies 4 mm above the lower edge of the frame, so the two boxes
        // overlap.
        k.box("Color", Swatch::BLACK, {g.x - 0.013, g.y - 0.02, g.z - 0.022},
              {g.x + 0.013, m.y - 0.03, g.z + 0.022});
        k.box("Color", Swatch::BLACK, {-0.003, m.y - 0.06, l.trigger_z - 0.002},
              {0.003, m.y - 0.034, l.trigger_z + 0.002});
        k.box("Color", Swatch::BLACK, {-0.004, m.y - 0.064, g.z + 0.02},
              {0.004, m.y - 0.06, l.trigger_z + 0.025});
    }
    else if (c == "melee")
    {
        // The guard sits 3 cm ahead of the grip marker and splits the length: blade and a 3 cm
        // tapering tip in front, the round handle back to zb behind.
        const double hilt = g.z + 0.03;
        k.box("Metal", Swatch::STEEL, {-0.0015, -0.014, hilt}, {0.0015, 0.014, zf - 0.03});
        k.tube_z("Metal", Swatch::STEEL, 0.0, 0.0, zf - 0.03, zf, 0.01, 0.0005, 4, true);
        k.box("Color", Swatch::BLACK, {-0.008, -0.022, hilt - 0.006}, {0.008, 0.022, hilt});
        k.tube_z("Color", Swatch::RUBBER, 0.0, 0.0, zb, hilt - 0.006, 0.011, 0.012, 10);
    }
    else
    {
        const Family f = family(c);
        // The underside is the lower of 3 cm under the bore and 4 cm over the grip marker, so the
        // receiver always has some height. m40_model uses the same expression to hang its
        // magazine; change both together.
        const double rec_bottom = std::min(m.y - 0.03, g.y + 0.04);
        const double rec_top = m.y + 0.015;
        // At least 5 cm remain between the butt plane and the receiver, which is the shortest
        // stock possible.
        const double rec_back = std::max(zb + 0.05, g.z - 0.06);
        // Reaches 6 cm past the bolt point or 22 % of the length past the grip, whichever is
        // further, but leaves 10 cm to the muzzle. With length 1.0, grip at 0, bolt at 0.2 and
        // muzzle at 0.6 the front is max(0.22, 0.26) = 0.26, below the limit of 0.5.
        const double rec_front = std::min(zf - 0.1, std::max(g.z + 0.22 * l.length, l.bolt.z + 0.06));
        const double hw = f.half_width;
        k.box("Color", Swatch::GUNMETAL, {-hw, rec_bottom, rec_back}, {hw, rec_top, rec_front});
        if (c == "gl")
        {
            // The wide tube takes 45 % of the model length but at least 25 cm: a length of 0.9319
            // gives about 0.42.
            k.tube_z("Color", Swatch::OLIVE, m.x, m.y, zf - std::max(0.25, 0.45 * l.length), zf, f.barrel_r,
                     f.barrel_r, 16);
            k.box("Color", Swatch::GUNMETAL, {std::min(-hw, m.x - 0.01), rec_top - 0.01, rec_back},
                  {std::max(hw, m.x + 0.01), m.y, rec_front});
        }
        else
        {
            // Starts 1 cm inside the receiver so that no seam opens, and ends exactly at the
            // muzzle plane.
            k.tube_z("Metal", Swatch::BLACK, m.x, m.y, rec_front - 0.01, zf, f.barrel_r, f.barrel_r, 12);
            // The handguard runs 8 cm past the front grip marker so that the hand has something to
            // hold, is at least 2 cm long, and leaves the last 5 cm of barrel bare.
            const double hg_front = std::min(zf - 0.05, std::max(l.front.z + 0.08, rec_front + 0.02));
            if (hg_front > rec_front)
            {
                k.box("Color", c == "shotgun" ? Swatch::WOOD : Swatch::DARK_GREY,
                      {-hw + 0.002, m.y - 0.028, rec_front}, {hw - 0.002, m.y + 0.016, hg_front});
            }
        }
        // Pistol grip, trigger and guard.
        k.box("Color", Swatch::BLACK, {g.x - 0.014, g.y - f.grip_down, g.z - 0.018},
              {g.x + 0.014, rec_bottom, g.z + 0.018});
        // The trigger hangs 22 mm under the receiver, and the guard bar of the next box begins
        // where it ends. That bar starts 2 mm inside the grip and runs 2 cm past the trigger.
        k.box("Metal", Swatch::BLACK, {-0.003, rec_bottom - 0.022, l.trigger_z - 0.002},
              {0.003, rec_bottom, l.trigger_z + 0.002});
        k.box("Color", Swatch::BLACK, {-0.004, rec_bottom - 0.026, g.z + 0.016},
              {0.004, rec_bottom - 0.022, l.trigger_z + 0.02});
        // Stock.
        if (rec_back > zb)
        {
            // Starts at zb, so this box sets the rear end of the model and with it the measured
            // length. It is 4 mm narrower per side than the receiver.
            k.box("Color", c == "sr" || c == "shotgun" ? Swatch::WOOD : Swatch::DARK_GREY,
                  {-hw + 0.004, g.y - 0.01, zb}, {hw - 0.004, rec_top - 0.005, rec_back});
        }
        if (c == "mg")
        {
            // A support under the front grip and the feed cover on top.
            k.box("Color", Swatch::DARK_GREY, {-0.012, l.front.y - 0.07, l.front.z - 0.015},
                  {0.012, m.y - 0.028, l.front.z + 0.015});
            // The cover goes into a kit of its own so that it becomes a separate node. assemble
            // finds it again by comparing node names with `cover_node`.
            if (!l.def.cover_node.empty())
            {
                cover.box("Color", Swatch::GUNMETAL, {-hw, rec_top, g.z + 0.02},
                          {hw, rec_top + 0.015, g.z + 0.14});
            }
        }
    }
    nodes.push_back({stem(l.def.id + "_base"), std::move(k), {}});
    if (!cover.empty())
    {
        nodes.push_back({l.def.cover_node, std::move(cover), {}});
    }
    return nodes;
}

// --- Catalog reading ---

struct WeaponData
{
    std::map<std::string, Def> defs;
    std::map<std::string, PartEntry> parts;
    std::map<std::string, Entry> entries;
};

// Returns false only when the definitions folder or the catalog cannot be used, and then nothing
// is generated. A single bad definition is noted in `errors` and left out while the rest goes on.
// The maps are ordered by id, so later loops run in the same order whatever the folder listing
// gives.
bool read_data(const std::string& dir, WeaponData& data, std::vector<std::string>& errors)
{
    const engine::ListResult list = engine::list_dir(dir + "/defs");
    if (!list.ok)
    {
        errors.push_back("Waffendefinitionen nicht lesbar: " + list.message);
        return false;
    }
    for (const engine::DirEntry& e : list.entries)
    {
        if (e.is_dir || !ends_with(e.name, ".json"))
        {
            continue;
        }
        const engine::ReadResult r = engine::read_file(dir + "/defs/" + e.name);
        const engine::JsonParseResult j = r.ok ? engine::parse_json(r.data) : engine::JsonParseResult{};
        if (!j.ok)
        {
            errors.push_back("Waffendefinition nicht lesbar: " + e.name);
            continue;
        }
        const Dictionary d = j.value.as_dictionary();
        Def def;
        def.id = d.get("id").as_string();
        def.category = d.get("category").as_string();
        def.model_path = d.get("model_path").as_string();
        def.target = d.get("target_length_m").as_float();
        def.scale = d.get("model_scale").as_float();
        def.rot_deg = v3(d.get("model_rotation_deg"));
        def.muzzle = v3(d.get("muzzle_offset"));
        def.grip = v3(d.get("grip_offset"));
        def.front = v3(d.get("grip_front_offset"));
        def.eye = v3(d.get("scope_eye_offset"));
        def.rest = v3(d.get("rest_point_offset"));
        def.eject = v3(d.get("eject_port_offset"));
        const Dictionary reload = d.get("reload").as_dictionary();
        // An empty or absent record counts as no reload. The names and offsets then stay empty or
        // zero unless the weapon has a manual action.
        def.has_reload = !reload.keys().empty();
        if (def.has_reload || d.get("manual_action").as_bool(false))
        {
            // Read as the game reads it: a manual action without a record (the M40) reloads with the
            // record's defaults, so its magazine and bolt sit where the hands look for them.
            std::vector<std::string> wrong_keys;
            const game::ReloadSpec spec = game::ReloadSpec::from_dictionary(reload, wrong_keys);
            def.bolt_node = spec.bolt_node;
            def.bolt_style = spec.bolt_style;
            def.mag_node = spec.mag_node;
            def.cover_node = spec.cover_node;
            def.bolt_offset = spec.bolt_offset;
            def.bolt_pivot = spec.bolt_pivot;
            def.mag_offset = spec.mag_offset;
        }
        // The test is written as a negation so that NaN is refused along with zero and negative
        // lengths.
        if (def.id.empty() || def.model_path.empty() || !(def.target > 0.0))
        {
            errors.push_back("Waffendefinition unvollständig: " + e.name);
            continue;
        }
        // Keyed by the id inside the file and not by the file name. If two files carry the same
        // id, the one listed later replaces the other.
        data.defs[def.id] = def;
    }
    const engine::ReadResult r = engine::read_file(dir + "/attach/catalog.json");
    const engine::JsonParseResult j = r.ok ? engine::parse_json(r.data) : engine::JsonParseResult{};
    if (!j.ok)
    {
        errors.push_back("Anbaukatalog nicht lesbar: " + dir + "/attach/catalog.json");
        return false;
    }
    const Dictionary root = j.value.as_dictionary();
    const Dictionary parts = root.get("parts").as_dictionary();
    for (const Variant& key : parts.keys())
    {
        const Dictionary p = parts.get(key).as_dictionary();
        PartEntry part;
        part.id = key.as_string();
        part.kind = p.get("kind").as_string();
        part.reflex = p.get("reflex").as_bool(false);
        part.zoom = p.get("zoom").as_bool(false);
        for (const Variant& piece : p.get("pieces").as_array())
        {
            const Dictionary pd = piece.as_dictionary();
            part.pieces.push_back(
                {pd.get("glb").as_string(), xf_of(pd.get("xf")), pd.get("hidden").as_bool(false)});
        }
        data.parts[part.id] = part;
    }
    const Dictionary weapons = root.get("weapons").as_dictionary();
    for (const Variant& key : weapons.keys())
    {
        const Dictionary w = weapons.get(key).as_dictionary();
        Entry entry;
        entry.id = key.as_string();
        entry.base = w.get("base").as_string();
        entry.overlay = w.get("overlay").as_bool(false);
        for (const Variant& f : w.get("fixed").as_array())
        {
            const Dictionary fd = f.as_dictionary();
            entry.fixed.push_back({fd.get("part").as_string(), xf_of(fd.get("xf"))});
        }
        const Dictionary slots = w.get("slots").as_dictionary();
        for (const Variant& s : slots.keys())
        {
            const Dictionary sd = slots.get(s).as_dictionary();
            entry.slots.push_back({s.as_string(), xf_of(sd.get("xf")), sd.get("default").as_string()});
        }
        data.entries[entry.id] = entry;
    }
    return true;
}

// --- Piece library, assembly and model files ---

using PieceLibrary = std::map<std::string, NodeKits>;

NodeKits single(const std::string& file, MeshKit kit)
{
    NodeKits n;
    n.push_back({stem(file), std::move(kit), {}});
    return n;
}

// Part ids start with the weapon's id: "ar1_mag_ext" cut at "_mag" gives "ar1", so normal and
// extended magazines find the same layout. Without the suffix the result is empty, matches no
// layout and ends as an error in the caller.
std::string weapon_of_part(const std::string& part, const std::string& suffix)
{
    const size_t at = part.find(suffix);
    return at == std::string::npos ? std::string() : part.substr(0, at);
}

/// Every piece file the catalog names, made from the weapon layouts.
PieceLibrary piece_library(const WeaponData& data, const std::map<std::string, Layout>& layouts,
                           std::vector<std::string>& errors)
{
    PieceLibrary lib;
    for (const auto& [id, entry] : data.entries)
    {
        if (!entry.base.empty())
        {
            auto it = layouts.find(id);
            if (it == layouts.end())
            {
                errors.push_back("Katalogwaffe ohne Definition: " + id);
                continue;
            }
            NodeKits base = base_model(it->second);
            if (it->second.flip)
            {
                for (NodeKit& n : base)
                {
                    // The base was laid out toward +Z. Turning the vertices themselves gives the
                    // file its own −Z direction while the node transforms stay as they are.
                    n.kit.transform(Transform3D{HALF_TURN, {}});
                }
            }
            lib[entry.base] = std::move(base);
        }
    }
    for (const auto& [id, part] : data.parts)
    {
        // Files are keyed by name, so a piece that several parts name is made again for each and
        // the last one stays. For bolts and magazines the shape depends on the weapon's layout and
        // not on the file name.
        for (const Piece& piece : part.pieces)
        {
            MeshKit kit;
            if (part.kind == "bolt" || part.kind == "magazine")
            {
                // "_mag" also occurs inside "_mag_ext", so one suffix covers both; whether it is
                // the extended one is decided separately below.
                const std::string wid = weapon_of_part(id, part.kind == "bolt" ? "_bolt" : "_mag");
                auto it = layouts.find(wid);
                if (it == layouts.end())
                {
                    errors.push_back("Teil ohne Waffe: " + id);
                    continue;
                }
                kit = part.kind == "bolt" ? bolt_piece(it->second)
                                          : magazine_piece(it->second, ends_with(id, "_ext"));
            }
            else if (part.kind == "scope")
            {
                kit = ends_with(piece.glb, "_glass.glb") ? scope_glass(id) : scope_tube(id);
            }
            else if (part.kind == "sight")
            {
                kit = sight_piece(piece.glb);
            }
            else if (part.kind == "muzzle")
            {
                kit = muzzle_piece(id);
            }
            else
            {
                kit = accessory_piece(id);
            }
            // A part without a shape gets no entry at all. assemble then reports the file as
            // missing as well, once for each assembly that needs it.
            if (kit.empty())
            {
                errors.push_back("Teil ohne Form: " + piece.glb);
                continue;
            }
            lib[piece.glb] = single(piece.glb, std::move(kit));
        }
    }
    return lib;
}

/// A complete model: named mesh nodes in the model frame.
struct Model
{
    std::string root;
    NodeKits nodes;  ///< each with its own transform; vertices relative to it
    // Box of the whole model with the node transforms applied. `first` keeps the default box out
    // of the merge; without it the origin would be pulled into the bounds. A model without
    // geometry gives the default box.
    [[nodiscard]] AABB bounds() const
    {
        bool first = true;
        AABB box;
        for (const NodeKit& n : nodes)
        {
            if (n.kit.empty())
            {
                continue;
            }
            MeshKit placed;
            placed.append(n.kit, n.transform);
            const AABB b = placed.bounds();
            box = first ? b : box.merge(b);
            first = false;
        }
        return box;
    }
};

/// Names of the movable nodes in a complete model.
struct NodeNames
{
    std::string body;
    std::string bolt;
    std::string mag;
    std::string cover;
};

// Rear end of the solid parts. Glass and other special materials are passed over, so a lens cannot
// be taken for the end of the tube. A kit without such surfaces returns 1e9.
double min_z(const MeshKit& kit)
{
    double z = 1e9;
    for (const KitSurface& s : kit.surfaces())
    {
        if (s.material == "Color" || s.material == "Metal" || s.material.empty())
        {
            for (const Vector3& p : s.positions)
            {
                z = std::min(z, p.z);
            }
        }
    }
    return z;
}

/// The lens of a scope from its glass (in the glass piece's frame) and the tube's rear end.
NodeKit scope_lens(const MeshKit& glass, const Transform3D& rel, double rear)
{
    const AABB b = glass.bounds();
    const Vector3 c = b.get_center();
    // The floor avoids a division by zero for a glass without width.
    const double w = std::max(b.size.x, 0.001);
    MeshKit lens;
    Transform3D shrink;
    // Scales the glass to a width of 0.031: a disc about 0.032 across gets a factor of about 0.97.
    // The origin below then moves its centre to zero, so the node's position is the lens centre.
    shrink.basis = Basis::from_scale({0.031 / w, 0.031 / w, 0.031 / w});
    shrink.origin = -c * (0.031 / w);
    lens.append(glass, shrink);
    Transform3D at;
    // On the glass's axis, 3 mm ahead of the tube's rear end. Only the position goes through
    // `rel`, so the lens keeps the model's axes. `rear` is read in the glass's frame, so tube and
    // glass must share one transform.
    at.origin = rel.xform({c.x, c.y, rear + 0.003});
    return {"M40_ScopeLensR", std::move(lens), at};
}

/// The default assembly of a catalog weapon, grouped as the complete model keeps it.
Model assemble(const Layout& l, const Entry& e, const WeaponData& data, const PieceLibrary& lib,
               const NodeNames& names, std::vector<std::string>& errors)
{
    struct Placed
    {
        std::string glb;
        Transform3D xf;
        std::string group;
        const PartEntry* part = nullptr;
    };
    std::vector<Placed> list;
    if (!e.overlay)
    {
        list.push_back({e.base, {}, "", nullptr});
    }
    auto add_part = [&](const std::string& id, const Transform3D& xf, const std::string& group) {
        auto it = data.parts.find(id);
        if (it == data.parts.end())
        {
            errors.push_back(l.def.id + ": Teil fehlt im Katalog: " + id);
            return;
        }
        for (const Piece& p : it->second.pieces)
        {
            // Reflex crosshairs and hidden pieces stay out of the merged mesh and so out of its
            // bounds, though their files are still written.
            if (p.hidden || (it->second.reflex && ends_with(p.glb, "_crosshair.glb")))
            {
                continue;
            }
            // The slot's transform comes on the left: a piece is placed in its part first, and the
            // part then goes to the weapon.
            list.push_back({p.glb, xf * p.xf, group, &it->second});
        }
    };
    for (const Fixed& f : e.fixed)
    {
        // Only the fixed part whose id equals the definition's bolt node becomes a movable node;
        // other fixed parts merge into the body.
        add_part(f.part, f.xf, !l.def.bolt_node.empty() && f.part == l.def.bolt_node ? names.bolt : "");
    }
    for (const Slot& s : e.slots)
    {
        if (!s.fallback.empty())
        {
            // The default magazine gets a node of its own only if the reload data names one.
            // Otherwise it becomes part of the body and cannot be moved separately.
            add_part(s.fallback, s.xf, s.name == "magazine" && !l.def.mag_node.empty() ? names.mag : "");
        }
    }
    Model model;
    model.root = l.def.id;
    std::map<std::string, MeshKit> groups;
    MeshKit body;
    const MeshKit* glass = nullptr;
    Transform3D glass_rel;
    double rear = 0.0;
    for (const Placed& p : list)
    {
        auto it = lib.find(p.glb);
        if (it == lib.end())
        {
            errors.push_back(l.def.id + ": Teildatei fehlt: " + p.glb);
            continue;
        }
        for (const NodeKit& n : it->second)
        {
            const Transform3D rel = p.xf * n.transform;
            if (!p.group.empty())
            {
                groups[p.group].append(n.kit, rel);
                continue;
            }
            if (n.name == l.def.cover_node && !names.cover.empty())
            {
                groups[names.cover].append(n.kit, rel);
                continue;
            }
            // Remembers what scope_lens needs once all pieces are through. Tube and glass are
            // still added to the body; the lens is an additional node. `glass` points into the
            // library, which does not change during this call.
            if (p.part != nullptr && p.part->zoom)
            {
                if (ends_with(p.glb, "_glass.glb"))
                {
                    glass = &n.kit;
                    glass_rel = rel;
                }
                else if (p.glb == p.part->id + ".glb")
                {
                    // Compared with the full name of the part's main file, since the glass and
                    // other pieces of the same part would give a different end.
                    rear = min_z(n.kit);
                }
            }
            body.append(n.kit, rel);
        }
    }
    // The body is the first node and stays at the identity. The groups follow in name order,
    // because they come from a std::map.
    model.nodes.push_back({names.body, std::move(body), {}});
    for (auto& [name, kit] : groups)
    {
        // Each group node sits at its own pivot: the bolt at the bolt point ("lift" bolts at bolt_pivot),
        // the magazine at the magazine point.
        Vector3 origin = name == names.bolt ? (l.def.bolt_style == "lift" ? l.pivot : l.bolt)
                                            : (name == names.mag ? l.mag : Vector3{});
        Transform3D back;
        // Moving the vertices by −origin and the node by +origin leaves the picture as it was and
        // changes only the pivot. With the bolt point at z = 0.1 a vertex at 0.12 is stored as
        // 0.02.
        back.origin = -origin;
        MeshKit local;
        local.append(kit, back);
        Transform3D at;
        at.origin = origin;
        model.nodes.push_back({name, std::move(local), at});
    }
    if (glass != nullptr)
    {
        model.nodes.push_back(scope_lens(*glass, glass_rel, rear));
    }
    return model;
}

// Puts all meshes under one root node without a mesh of its own, at index 0. Kits without geometry
// are dropped, so the file can have fewer nodes than the list.
engine::GltfDocument document_of(const std::string& root, const NodeKits& nodes)
{
    engine::GltfDocument doc;
    engine::GltfNode top;
    top.name = root;
    doc.nodes.push_back(top);
    doc.roots.push_back(0);
    for (const NodeKit& n : nodes)
    {
        if (n.kit.empty())
        {
            continue;
        }
        engine::GltfNode node;
        node.name = n.name;
        node.transform = n.transform;
        node.parent = 0;
        // Taken before the push_back, when the size still equals the index the new mesh will get.
        // The child index two lines on works the same way.
        node.mesh = static_cast<int>(doc.meshes.size());
        doc.meshes.push_back(n.kit.to_mesh(doc, n.name));
        doc.nodes[0].children.push_back(static_cast<int>(doc.nodes.size()));
        doc.nodes.push_back(node);
    }
    return doc;
}

/// A piece file: the root node carries the first kit's mesh; further kits are its children.
engine::GltfDocument piece_document(const NodeKits& nodes)
{
    engine::GltfDocument doc;
    for (size_t i = 0; i < nodes.size(); ++i)
    {
        engine::GltfNode node;
        node.name = nodes[i].name;
        node.transform = nodes[i].transform;
        node.mesh = static_cast<int>(doc.meshes.size());
        doc.meshes.push_back(nodes[i].kit.to_mesh(doc, nodes[i].name));
        if (i > 0)
        {
            node.parent = 0;
            doc.nodes[0].children.push_back(static_cast<int>(i));
        }
        doc.nodes.push_back(node);
    }
    doc.roots.push_back(0);
    return doc;
}

// Writes the file and reads it back at once. A read error, any warning or a different node count
// turns it into an error with no bytes, so a damaged model does not reach the package unnoticed.
GeneratedFile glb_file(const engine::GltfDocument& doc)
{
    engine::GltfWriteResult glb = engine::write_glb(doc);
    if (!glb.ok)
    {
        return {{}, glb.message};
    }
    const engine::GltfReadResult back = engine::parse_gltf(glb.bytes);
    if (!back.ok || !back.warnings.empty() || back.document.nodes.size() != doc.nodes.size())
    {
        return {{}, "glTF-Selbstprüfung fehlgeschlagen"};
    }
    return {std::move(glb.bytes), {}};
}

// The closure owns the document through a shared pointer, so the caller's model and the library
// may change or go away before it runs, and copying the closure does not copy the meshes.
void add_glb(PackageWriter& writer, const std::string& path, engine::GltfDocument doc)
{
    auto shared = std::make_shared<const engine::GltfDocument>(std::move(doc));
    writer.add(path, [shared]() { return glb_file(*shared); });
}

Array arr(const Vector3& v)
{
    auto r = [](double x) {
        const double k = std::round(x * 1e6) / 1e6;
        // Rounding a tiny negative number gives −0.0, which equals 0.0 in this test and is
        // replaced, so the table never shows "-0". r6 does the same for single numbers.
        return k == 0.0 ? 0.0 : k;
    };
    return Array{r(v.x), r(v.y), r(v.z)};
}

double r6(double x)
{
    const double k = std::round(x * 1e6) / 1e6;
    return k == 0.0 ? 0.0 : k;
}

Variant window_of(const std::string& c)
{
    static const std::map<std::string, std::pair<double, double>> windows = {
        {"pistol", {0.20, 0.28}}, {"smg", {0.45, 0.70}}, {"ar", {0.85, 1.05}}, {"shotgun", {0.95, 1.15}},
        {"mg", {1.05, 1.30}},     {"sr", {1.10, 1.40}},  {"gl", {0.60, 0.90}}};
    auto it = windows.find(c);
    if (it == windows.end())
    {
        // Categories without a row, such as "special", get a null value in the table instead of an
        // invented range.
        return Variant();
    }
    return Array{it->second.first, it->second.second};
}

/// Widens the base so the complete model reaches the measurements the size table must show: a thin plate at
/// the butt spans the missing width and height.
void meet_telling(const Layout& l, NodeKits& base, const AABB& have)
{
    const Telling* t = telling(l.def.id);
    if (t == nullptr)
    {
        return;
    }
    Vector3 lo = have.position;
    Vector3 hi = have.end();
    // Only what is missing is added, half on each side. If the model is 0.08 wide and the table
    // asks for 0.0922, each side moves out by 0.0061. A negative difference changes nothing.
    const double dw = t->width - have.size.x;
    const double dh = t->height - have.size.y;
    if (dw > 0.0)
    {
        lo.x -= dw / 2.0;
        hi.x += dw / 2.0;
    }
    if (dh > 0.0)
    {
        lo.y -= dh / 2.0;
        hi.y += dh / 2.0;
    }
    // The plate goes into the base's root mesh, so the base file and every later assembly contain
    // it. It lies ahead of the butt plane and does not add length.
    base.front().kit.box("Color", Swatch::RUBBER, {lo.x, lo.y, l.zb}, {hi.x, hi.y, l.zb + 0.008});
}

// The box comes from the finished model, so muzzle, grip and trigger must be the file-frame
// values; mixed with the layout frame they would point the wrong way for a flipped weapon.
Dictionary size_entry(const Layout& l, const AABB& box)
{
    Dictionary d;
    d.set("category", l.def.category);
    d.set("length", r6(box.size.z));
    d.set("width", r6(box.size.x));
    d.set("height", r6(box.size.y));
    d.set("aabb_min", arr(box.position));
    d.set("aabb_max", arr(box.end()));
    d.set("muzzle", arr(l.file_muzzle));
    d.set("grip", arr(l.file_grip));
    d.set("trigger_z", r6(l.file_trigger_z));
    d.set("window", window_of(l.def.category));
    return d;
}

/// The M40: built in a +Z-forward frame like the pack rifles, then turned so its barrel points along −Z.
Model m40_model(const Def& def, const Layout& l0)
{
    Layout l = l0;
    (void)def;
    NodeKits base = base_model(l);
    Model m;
    m.root = "M40";
    MeshKit body = base.front().kit;
    // The scope: its axis through the eye point, its rear end 5 cm ahead of the eye.
    const double len = 0.3;
    // With the eye at z = −0.1 the tube begins at −0.05. `mount` then places the scope's middle
    // half a length further on and lowers it by the axis height, so that the axis passes through
    // the eye point.
    const double rear = l.eye.z + 0.05;
    Transform3D mount;
    mount.origin = {l.eye.x, l.eye.y - SCOPE_AXIS_Y, rear + len / 2.0};
    MeshKit tube = scope_tube("sight_12");
    const MeshKit glass = scope_glass("sight_12");
    // The tube is open at its rear end: the eye looks through the eyecup at the lens.
    const double tube_rear = min_z(tube);
    // Only a triangle with all three corners on the rear plane belongs to the end cap. Wall
    // triangles touch that plane with one or two corners and stay.
    tube.drop_triangles([tube_rear](const Vector3& a, const Vector3& b, const Vector3& c) {
        return std::abs(a.z - tube_rear) < 1e-9 && std::abs(b.z - tube_rear) < 1e-9 &&
               std::abs(c.z - tube_rear) < 1e-9;
    });
    body.append(tube, mount);
    // Joins receiver and scope: it starts 3 mm inside the receiver's top and ends 1 cm above the
    // base of the scope's feet.
    body.box("Color", Swatch::BLACK, {-0.008, l.muzzle.y + 0.012, rear + 0.04},
             {0.008, l.eye.y - 0.02, rear + 0.26});
    MeshKit eyecup;
    eyecup.tube_z("Color", Swatch::RUBBER, 0.0, 0.0, -0.02, 0.0, 0.02, 0.02, 16, true);
    Transform3D cup;
    // The eyecup reaches 2 cm back from the tube's end, which leaves 3 cm to the eye point.
    cup.origin = {l.eye.x, l.eye.y, rear};
    MeshKit bolt;
    bolt.box("Metal", Swatch::STEEL, {-0.01, -0.01, -0.04}, {0.01, 0.01, 0.04});
    bolt.box("Metal", Swatch::STEEL, {0.0, -0.004, -0.004}, {0.055, 0.004, 0.004});
    bolt.box("Metal", Swatch::STEEL, {0.045, -0.01, -0.01}, {0.065, 0.01, 0.01});
    Transform3D bolt_at;
    // The node's origin is the bolt's middle at bore height, so game code can move the bolt from
    // there.
    bolt_at.origin = {0.0, l.muzzle.y, l.grip.z + 0.12};
    // The magazine hangs from the receiver's underside straight below the well (`mag_offset`), which lies
    // inside its box: a hand there takes it, and a magazine let go there is seated.
    MeshKit mag = magazine_piece(l, false);
    Transform3D mag_at;
    mag_at.origin = {l.mag.x, std::min(l.muzzle.y - 0.03, l.grip.y + 0.04), l.mag.z};
    m.nodes.push_back({"M40_Body", std::move(body), {}});
    m.nodes.push_back({"M40_Bolt", std::move(bolt), bolt_at});
    m.nodes.push_back({"M40_Mag", std::move(mag), mag_at});
    m.nodes.push_back({"M40_ScopeEyecup", std::move(eyecup), cup});
    m.nodes.push_back(scope_lens(glass, mount, min_z(tube)));
    for (NodeKit& n : m.nodes)
    {
        // The turn is applied to each node's transform and not to its vertices, so bolt, magazine
        // and lens keep their pivots and move with the rest.
        n.transform = Transform3D{HALF_TURN, {}} * n.transform;
    }
    return m;
}

/// The fallback pistol: barrel along +X, 0.137 long, 0.0914 high, 0.0128 wide, front end at x = 0.0566.
engine::GltfDocument pew_model()
{
    MeshKit k;
    const double front = 0.0566;
    const double back = front - 0.137;
    // This box sets length, width and upper edge: from −0.0804 to 0.0566 along X, with its top at
    // 0.039. The grip box reaches down to −0.0524, which makes up the height of 0.0914.
    k.box("Color", Swatch::GUNMETAL, {back, 0.018, -0.0064}, {front, 0.039, 0.0064});
    k.box("Color", Swatch::BLACK, {back + 0.01, 0.005, -0.0055}, {front - 0.015, 0.018, 0.0055});
    k.box("Color", Swatch::BLACK, {back + 0.004, -0.0524, -0.006}, {back + 0.04, 0.005, 0.006});
    k.box("Color", Swatch::BLACK, {back + 0.045, -0.012, -0.002}, {back + 0.05, 0.005, 0.002});
    NodeKits n;
    n.push_back({"pew", std::move(k), {}});
    return document_of("PEW", n);
}

/// A bullet standing along +Y, tip up: `length` long, its middle at `centre_y`.
engine::GltfDocument bullet_model(const std::string& name, double length, double centre_y, double radius)
{
    MeshKit k;
    const double y0 = centre_y - length / 2.0;
    // The straight part takes 55 % of the length; the rest narrows to 15 % of the radius.
    const double body = length * 0.55;
    k.tube_z("Metal", Swatch::COPPER, 0.0, 0.0, 0.0, body, radius, radius, 12, true);
    k.tube_z("Metal", Swatch::COPPER, 0.0, 0.0, body, length, radius, radius * 0.15, 12, true);
    Transform3D up;
    up.basis = Basis::from_euler_deg({-90.0, 0.0, 0.0});  // +Z becomes +Y
    up.origin = {0.0, y0, 0.0};
    // Built along +Z from zero, then turned upright and lowered so that the base lies at y0. The
    // turn is put into the vertices, so the node itself stays at the identity.
    k.transform(up);
    NodeKits n;
    n.push_back({name, std::move(k), {}});
    return document_of(name, n);
}

std::string category_folder(const Def& d)
{
    return d.category;
}

}  // namespace

// Lays out every weapon, builds the piece library from the layouts, then writes models, bases and
// prefabs, and the shared pieces last. That order matters: bolts and magazines look up their
// weapon's layout, and some bases get their plate only during the weapon loop. If the data cannot
// be read, nothing at all is added to the writer.
void add_weapons(PackageWriter& writer, const std::string& weapons_dir, std::vector<std::string>& errors)
{
    WeaponData data;
    if (!read_data(weapons_dir, data, errors))
    {
        return;
    }
    std::map<std::string, Layout> layouts;
    for (const auto& [id, def] : data.defs)
    {
        // Works on a copy, so the definition in `data` keeps its own rotation.
        Def d = def;
        if (id == "m40")
        {
            d.rot_deg = {0.0, 180.0, 0.0};  // built +Z forward, turned at the end
        }
        layouts[id] = layout_of(d);
    }
    PieceLibrary lib = piece_library(data, layouts, errors);
    Dictionary sizes;
    for (const auto& [id, def] : data.defs)
    {
        const Layout& l = layouts[id];
        if (id == "m40")
        {
            // This weapon is composed by hand and ends here: it gets no size table row, no base
            // file and no prefab.
            const Model m = m40_model(def, l);
            add_glb(writer, def.model_path, document_of(m.root, m.nodes));
            continue;
        }
        auto entry = data.entries.find(id);
        if (entry == data.entries.end())
        {
            // No catalog entry (the knives): the model is its base alone.
            NodeKits base = base_model(l);
            // The base kit is named after the base file, so it takes the name that the body node
            // has in assembled models.
            base.front().name = id + "_body";
            add_glb(writer, def.model_path, document_of(id, base));
            continue;
        }
        const NodeNames names{id + "_body", def.bolt_node, def.mag_node, def.cover_node};
        Model model = assemble(l, entry->second, data, lib, names, errors);
        if (telling(id) != nullptr)
        {
            // Changes the library entry in place. It needs the bounds of the first assembly, and
            // the second one picks up the plate, so the size row below measures what is really
            // written.
            meet_telling(l, lib[entry->second.base], model.bounds());
            model = assemble(l, entry->second, data, lib, names, errors);
        }
        sizes.set(id, size_entry(l, model.bounds()));
        add_glb(writer, def.model_path, document_of(id, model.nodes));
        // Keeps the final slash: "a/b/c.glb" gives "a/b/". Without a slash, npos + 1 wraps to 0
        // and the folder is empty.
        const std::string folder = def.model_path.substr(0, def.model_path.rfind('/') + 1);
        add_glb(writer, folder + entry->second.base, piece_document(lib[entry->second.base]));
        if (def.category != "special")
        {
            const NodeNames prefab{id + "_body", id + "_bolt", id + "_magazine", id + "_cover"};
            Model scene = assemble(l, entry->second, data, lib, prefab, errors);
            for (NodeKit& n : scene.nodes)
            {
                // scope_lens gives every lens the same fixed name; in the prefab it is replaced by
                // one built from the weapon's id.
                if (n.name == "M40_ScopeLensR")
                {
                    n.name = id + "_lens";
                }
            }
            add_glb(writer, "ithappy/weapons/prefabs/assets/" + category_folder(def) + "/" + id + "_base.glb",
                    document_of(id + "_base", scene.nodes));
        }
    }
    // Runs after the weapon loop so that widened bases are written with their plate, the same as
    // the copy beside the model.
    for (const auto& [file, nodes] : lib)
    {
        add_glb(writer, "assets/weapons/attach/glb/" + file, piece_document(nodes));
    }
    writer.add_bytes(WEAPON_SIZE_TABLE, engine::to_json(sizes, 1));
    add_glb(writer, "assets/weapons/guns_pack/pew.glb", pew_model());
    add_glb(writer, "assets/weapons/guns_pack/bulletsniper.glb",
            bullet_model("bulletsniper", 0.043987, 0.006188, 0.0039));
    add_glb(writer, "assets/weapons/guns_pack/bulletPEW.glb",
            bullet_model("bulletPEW", 0.021273, 0.00239, 0.0045));
    add_glb(writer, "ithappy/weapons/prefabs/assets/bullets/bulletsniper.glb",
            bullet_model("bulletsniper", 0.043987, 0.006188, 0.0039));
    add_glb(writer, "ithappy/weapons/prefabs/assets/bullets/bulletPEW.glb",
            bullet_model("bulletPEW", 0.021273, 0.00239, 0.0045));
}

}  // namespace tools
