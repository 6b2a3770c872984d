// Grenades stand on their own origin's axis (+Y up, the fuse on top); a pin is a small ring and lever around
// its own origin, which the game puts at the grenade's pin seat.
#include "tools/gen_world_library/explosive_gen.h"

#include "engine/core/variant.h"
#include "engine/io/gltf_document.h"
#include "engine/io/json.h"
#include "tools/gen_world_library/mesh_kit.h"

#include <memory>
#include <string>

namespace tools {

namespace {

// Wraps a kit as a document with one root node that shows one mesh, both named `name`. to_mesh()
// also puts the kit's materials into `doc`, so the mesh must go into this same document or its
// material indices would point nowhere.
engine::GltfDocument one_mesh(const std::string& name, const MeshKit& kit)
{
    engine::GltfDocument doc;
    engine::GltfNode node;
    node.name = name;
    node.mesh = 0;
    doc.meshes.push_back(kit.to_mesh(doc, name));
    doc.nodes.push_back(node);
    doc.roots.push_back(0);
    return doc;
}

// Chooses the shape by name: "bomb" first, then by prefix; a name that matches neither prefix gets
// the sand-coloured body, 0.095 high.
MeshKit body(const std::string& file)
{
    MeshKit k;
    if (file == "bomb")
    {
        k.tube_y("Color", Swatch::BLACK, 0.0, 0.0, -0.045, 0.035, 0.045, 16);
        k.tube_y("Metal", Swatch::STEEL, 0.0, 0.0, 0.035, 0.05, 0.01, 8);
        return k;
    }
    const bool he = file.rfind("grenade_he", 0) == 0;
    const bool smoke = file.rfind("grenade_smoke", 0) == 0;
    // Only names with the `grenade_he` prefix look at the last character: `grenade_he_01` gets
    // radius 0.029, `grenade_he_02` 0.026.
    const double r = he ? (file.back() == '1' ? 0.029 : 0.026) : 0.024;
    const double h = he ? 0.088 : (smoke ? 0.11 : 0.095);
    const Swatch colour = he ? Swatch::OLIVE : (smoke ? Swatch::GREY : Swatch::SAND);
    // The height is centred on the origin and the top 0.012 is left for the steel cap. With h =
    // 0.088 the body runs from -0.044 to 0.032 and the cap from there to 0.044.
    k.tube_y("Color", colour, 0.0, 0.0, -h / 2.0, h / 2.0 - 0.012, r, 16);
    k.tube_y("Metal", Swatch::STEEL, 0.0, 0.0, h / 2.0 - 0.012, h / 2.0, 0.011, 10);
    k.box("Metal", Swatch::STEEL, {0.006, h / 2.0 - 0.02, -0.006}, {0.014, h / 2.0 - 0.004, 0.006});
    return k;
}

MeshKit pin()
{
    MeshKit k;
    // Both ring walls are built without caps, which would otherwise close the hole in the middle.
    k.tube_z("Metal", Swatch::STEEL, 0.0, 0.0, -0.002, 0.002, 0.011, 0.011, 12, false);
    k.tube_z("Metal", Swatch::STEEL, 0.0, 0.0, -0.002, 0.002, 0.008, 0.008, 12, false);
    k.box("Metal", Swatch::STEEL, {-0.012, -0.0015, -0.0015}, {0.0, 0.0015, 0.0015});
    return k;
}

MeshKit mine()
{
    MeshKit k;
    k.tube_y("Color", Swatch::OLIVE, 0.0, 0.0, 0.0, 0.055, 0.15, 24);
    k.tube_y("Metal", Swatch::DARK_GREY, 0.0, 0.0, 0.055, 0.07, 0.05, 16);
    return k;
}

void add_model(PackageWriter& writer, const std::string& path, engine::GltfDocument doc)
{
    // The callback shares ownership of the document, so the model outlives this call and copies of
    // the callback don't copy the meshes.
    auto shared = std::make_shared<const engine::GltfDocument>(std::move(doc));
    writer.add(path, [shared]() {
        engine::GltfWriteResult glb = engine::write_glb(*shared);
        // The written bytes are parsed again before they are handed over; if either step fails,
        // the result carries no bytes, only a message.
        if (!glb.ok || !engine::parse_gltf(glb.bytes).ok)
        {
            return GeneratedFile{{}, glb.ok ? "glTF-Selbstprüfung fehlgeschlagen" : glb.message};
        }
        return GeneratedFile{std::move(glb.bytes), {}};
    });
}

}  // namespace

void add_explosives(PackageWriter& writer)
{
    // Each name serves as file name, node and mesh name, and as the key by which body() picks the
    // shape.
    for (const char* name : {"grenade_he_01", "grenade_he_02", "bomb", "grenade_flashlight_01",
                             "grenade_flashlight_02", "grenade_smoke_01", "grenade_smoke_02"})
    {
        add_model(writer, std::string(EXPLOSIVES_DIR) + name + ".glb", one_mesh(name, body(name)));
        // Converted to a string so that the text is compared, not the pointers.
        if (std::string(name) != "bomb")
        {
            const std::string pin_name = std::string(name) + "_pin";
            add_model(writer, std::string(EXPLOSIVES_DIR) + pin_name + ".glb", one_mesh(pin_name, pin()));
        }
    }
    add_model(writer, "assets/weapons/ithappy/mine/mine1.glb", one_mesh("mine1", mine()));
    const engine::Dictionary material{
        {"name", "grenade_color"},
        {"albedo_texture", "assets/weapons/ithappy/ar/ar1/ar1_Demonstration_Textures_4.jpg"},
        {"albedo_color", engine::Array{1.0, 1.0, 1.0, 1.0}},
        {"metallic", 0.2},
        {"roughness", 0.6}};
    writer.add_bytes(std::string(EXPLOSIVES_DIR) + "grenade_color.json", engine::to_json(material, 1));
}

}  // namespace tools
