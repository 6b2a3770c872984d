// Mesh uploads: interleaved vertex buffers and 32-bit index buffers per surface.
#include "engine/gles/gles_device_impl.h"

#include "engine/render/material.h"
#include "engine/render/mesh.h"

#include <algorithm>

namespace engine {

using namespace gles;

// Uploads each mesh to GL on first use and afterwards hands back the cached copy, keyed by the
// mesh's rid. A miss walks the surfaces once, and that single pass fills the interleaved vertex
// buffers, the bounding box over all vertices and the lists for a merged shadow surface. The
// merged surface is built last, and only if the shadow-casting surfaces turned out to be alike.
// The result points into the cache, which keeps ownership, so callers must not hold it past the
// frame: sweep erases entries whose mesh has died. The GL context has to be current.
GlMesh* GlesRenderDevice::Impl::mesh_for(const std::shared_ptr<Mesh>& mesh)
{
    if (mesh == nullptr)
    {
        return nullptr;
    }
    GlMesh& m = meshes[mesh->rid()];
    // A hit needs surfaces, the same version and a recorded mesh that is still alive; an expired
    // source means the entry was made for an earlier mesh under this rid. A mesh without surfaces
    // takes the build path on every call.
    if (!m.surfaces.empty() && m.version == mesh->version() && !m.source.expired())
    {
        return &m;
    }
    m.release();
    m.source = mesh;
    m.version = mesh->version();
    std::vector<float> data;
    // The positions and indices of the surfaces that throw shadows, for the shadow surface.
    std::vector<float> positions;
    std::vector<GLuint> shadow_indices;
    // Surfaces whose own material blends throw no shadow and stay out; the others must be alike.
    bool shadow_combinable = true;
    int shadow_parts = 0;
    m.in_shadow_surface.assign(static_cast<size_t>(mesh->surface_count()), false);
    bool any_vertex = false;
    m.aabb_min = {};
    m.aabb_max = {};
    for (int si = 0; si < mesh->surface_count(); ++si)
    {
        const SurfaceArrays& a = mesh->surface_get_arrays(si);
        GlSurface s;
        const size_t n = a.vertex_count();
        // Refilling with zeros per surface makes missing normals, UVs or bones read as 0 instead
        // of as leftovers from the surface before.
        data.assign(n * VERTEX_FLOATS, 0.0f);
        for (size_t i = 0; i < n; ++i)
        {
            // The first vertex of the whole mesh sets both corners. Growing from the zeroed box
            // would pull the origin in: x values 5 and 7 must give 5 to 7, not 0 to 7.
            m.aabb_min = any_vertex ? m.aabb_min.min(a.vertices[i]) : a.vertices[i];
            m.aabb_max = any_vertex ? m.aabb_max.max(a.vertices[i]) : a.vertices[i];
            any_vertex = true;
            float* v = &data[i * VERTEX_FLOATS];
            v[0] = static_cast<float>(a.vertices[i].x);
            v[1] = static_cast<float>(a.vertices[i].y);
            v[2] = static_cast<float>(a.vertices[i].z);
            if (!a.normals.empty())
            {
                v[3] = static_cast<float>(a.normals[i].x);
                v[4] = static_cast<float>(a.normals[i].y);
                v[5] = static_cast<float>(a.normals[i].z);
            }
            const Color c = a.colors.empty() ? Color::WHITE : a.colors[i];
            v[6] = static_cast<float>(c.r);
            v[7] = static_cast<float>(c.g);
            v[8] = static_cast<float>(c.b);
            v[9] = static_cast<float>(c.a);
            if (!a.uvs.empty())
            {
                v[10] = static_cast<float>(a.uvs[i].x);
                v[11] = static_cast<float>(a.uvs[i].y);
            }
            if (!a.uv2s.empty())
            {
                v[12] = static_cast<float>(a.uv2s[i].x);
                v[13] = static_cast<float>(a.uv2s[i].y);
            }
            if (!a.bones.empty() && !a.weights.empty())
            {
                for (size_t k = 0; k < 4; ++k)
                {
                    // Four bones and four weights belong to each vertex. A negative bone index is
                    // raised to 0, while its weight is stored unchanged.
                    v[14 + k] = static_cast<float>(std::max(a.bones[i * 4 + k], 0));
                    v[18 + k] = static_cast<float>(a.weights[i * 4 + k]);
                }
                s.skinnable = true;
            }
        }
        glGenVertexArrays(1, &s.vao);
        glBindVertexArray(s.vao);
        glGenBuffers(1, &s.vbo);
        glBindBuffer(GL_ARRAY_BUFFER, s.vbo);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(data.size() * sizeof(float)), data.data(),
                     GL_STATIC_DRAW);
        const GLsizei stride = VERTEX_FLOATS * sizeof(float);
        // Float counts per attribute, in the order of the v[] writes above. They sum to 22, so the
        // byte offsets run 0, 12, 24, 40, 48, 56, 72. A change here has to be matched in those
        // writes, in VERTEX_FLOATS and in the particle quad that init builds.
        const int sizes[7] = {3, 3, 4, 2, 2, 4, 4};
        size_t offset = 0;
        for (GLuint attr = 0; attr < 7; ++attr)
        {
            glEnableVertexAttribArray(attr);
            glVertexAttribPointer(attr, sizes[attr], GL_FLOAT, GL_FALSE, stride,
                                  reinterpret_cast<const void*>(offset));
            offset += static_cast<size_t>(sizes[attr]) * sizeof(float);
        }
        if (!a.indices.empty())
        {
            glGenBuffers(1, &s.ibo);
            // The vertex array records this binding, so the index buffer has to be bound while
            // s.vao still is.
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, s.ibo);
            std::vector<GLuint> idx(a.indices.begin(), a.indices.end());
            glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(idx.size() * sizeof(GLuint)),
                         idx.data(), GL_STATIC_DRAW);
            s.indexed = true;
            s.count = static_cast<GLsizei>(idx.size());
        }
        else
        {
            s.count = static_cast<GLsizei>(n);
        }
        glBindVertexArray(0);
        switch (mesh->surface_get_primitive_type(si))
        {
        case PrimitiveType::POINTS:
            s.mode = GL_POINTS;
            break;
        case PrimitiveType::LINES:
            s.mode = GL_LINES;
            break;
        case PrimitiveType::LINE_STRIP:
            s.mode = GL_LINE_STRIP;
            break;
        case PrimitiveType::TRIANGLES:
            s.mode = GL_TRIANGLES;
            break;
        case PrimitiveType::TRIANGLE_STRIP:
            s.mode = GL_TRIANGLE_STRIP;
            break;
        }
        m.surfaces.push_back(s);
        const Material* own = mesh->surface_get_material(si).get();
        // Once one casting surface does not fit, the later ones skip this block and no merged
        // surface is built.
        if (shadow_combinable && !lets_light_through(own))
        {
            const GLenum cull = shadow_culled_face(own);
            // One merged draw can have only one primitive mode and one culled face, so each part
            // must be a plain triangle list and share the first part's face.
            shadow_combinable = s.mode == GL_TRIANGLES && !s.skinnable && billboard_of(own) == 0 &&
                                (shadow_parts == 0 || cull == m.shadow_cull);
            m.shadow_cull = cull;
            ++shadow_parts;
            // The flag stays set even if this or a later surface ends the merging, so on its own
            // it does not tell that shadow_surface exists.
            m.in_shadow_surface[static_cast<size_t>(si)] = true;
            // Taken before this surface's positions are appended. If 24 vertices are already in
            // the list, base is 24 and the surface's index 5 becomes 29.
            const auto base = static_cast<GLuint>(positions.size() / 3);
            for (size_t i = 0; i < n; ++i)
            {
                positions.insert(positions.end(), data.begin() + static_cast<ptrdiff_t>(i * VERTEX_FLOATS),
                                 data.begin() + static_cast<ptrdiff_t>(i * VERTEX_FLOATS + 3));
            }
            // A surface without indices gets running ones, since the merged surface is always
            // drawn indexed.
            if (a.indices.empty())
            {
                for (size_t i = 0; i < n; ++i)
                {
                    shadow_indices.push_back(base + static_cast<GLuint>(i));
                }
            }
            else
            {
                for (const int index : a.indices)
                {
                    shadow_indices.push_back(base + static_cast<GLuint>(index));
                }
            }
        }
    }
    // A single part would only be duplicated by merging, so at least two are required.
    if (shadow_combinable && shadow_parts >= 2 && !shadow_indices.empty())
    {
        GlSurface& s = m.shadow_surface;
        glGenVertexArrays(1, &s.vao);
        glBindVertexArray(s.vao);
        glGenBuffers(1, &s.vbo);
        glBindBuffer(GL_ARRAY_BUFFER, s.vbo);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(positions.size() * sizeof(float)),
                     positions.data(), GL_STATIC_DRAW);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 3 * sizeof(float), nullptr);
        glGenBuffers(1, &s.ibo);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, s.ibo);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(shadow_indices.size() * sizeof(GLuint)),
                     shadow_indices.data(), GL_STATIC_DRAW);
        glBindVertexArray(0);
        s.indexed = true;
        s.count = static_cast<GLsizei>(shadow_indices.size());
        s.mode = GL_TRIANGLES;
    }
    return &m;
}

}  // namespace engine
