#pragma once

// A solid, shell or representation of a STEP file as triangles and lines for the 3D view: the
// scope's closure read by Open CASCADE from memory, its root transferred and meshed, and handed
// over as plain arrays with the #id of every face, edge and vertex. No Open CASCADE type shows
// here: only tessellation.cpp includes its headers.

#include "geometry/scope.h"
#include "step/model/products.h"
#include "step/read/records.h"

#include <exception>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kelvornis::geometry {

struct Tessellation
{
    // Vertices of the triangles, in millimetres whatever the file's unit: x, y, z each, and a
    // unit normal each, pointing out of the face as the face is used in the shape.
    std::vector<float> positions;
    std::vector<float> normals;
    std::vector<std::uint32_t> triangles; // three vertex indices each

    struct Face
    {
        RecordIndex record = step::kUndefined; // kUndefined: a face with no record of its own
        std::uint32_t firstTriangle = 0;
        std::uint32_t triangleCount = 0;
        bool meshed = false;
        bool highlighted = false;
        // The file's colour of the face (0 to 1 each), when it gives one (colourFaces).
        bool coloured = false;
        float colour[3] = {0, 0, 0};
    };
    // In the order of their triangles.
    std::vector<Face> faces;

    struct Edge
    {
        RecordIndex record = step::kUndefined;
        std::uint32_t firstPoint = 0; // into linePoints (x, y, z each), a polyline
        std::uint32_t pointCount = 0;
        bool highlighted = false;
        bool faulty = false; // a free edge, or one of the topology check's edge faults
    };
    std::vector<float> linePoints;
    std::vector<Edge> edges;

    struct Vertex
    {
        RecordIndex record = step::kUndefined;
        float position[3] = {0, 0, 0};
        bool highlighted = false;
    };
    std::vector<Vertex> vertices;

    // An assembly's placed solids (assembly.h), in the order of their faces; empty for one
    // solid drawn where it is.
    struct Part
    {
        RecordIndex item = step::kUndefined;
        step::Matrix4 placement = step::kIdentity;
        std::uint32_t firstFace = 0;
        std::uint32_t faceCount = 0;
        float min[3] = {1, 1, 1}; // its box, placed
        float max[3] = {0, 0, 0};
    };
    std::vector<Part> parts;

    // The bounding box of everything, in millimetres; empty (min > max) when nothing is there.
    float min[3] = {1, 1, 1};
    float max[3] = {0, 0, 0};
    // The box of what is highlighted; the whole box when nothing is.
    float highlightMin[3] = {1, 1, 1};
    float highlightMax[3] = {0, 0, 0};

    // Every triangle lies on a closed shell and is wound counter-clockwise seen from outside:
    // the view may leave back faces undrawn. For the kernel's mesh: a solid's closed shells, no
    // edge at fault, every face meshed, each triangle's winding agreeing with its normals; for
    // the file's own triangles: every side shared by two triangles running opposite ways and
    // each closed piece's volume positive. False (both sides drawn) otherwise.
    bool closed = false;

    // What the view says about it, for each front end to word (step/faults.h: its words): faces
    // that could not be meshed or read, records of the shape Open CASCADE made nothing of. A
    // note is one or more lines. Empty when all went well.
    struct Note
    {
        Note() = default;
        Note(std::vector<step::FaultArgument> lines_, std::exception_ptr failure_ = nullptr)
            : lines(std::move(lines_))
            , failure(std::move(failure_))
        {}
        std::vector<step::FaultArgument> lines;
        // A failure the last line ends with ("#12: " and why it cannot be shown), worded by the
        // front end; none for most notes.
        std::exception_ptr failure;
    };
    std::vector<Note> notes;

    std::size_t triangleCount() const { return triangles.size() / 3; }
    // The face a triangle belongs to. O(log faces).
    const Face *faceOfTriangle(std::uint32_t triangle) const;
};

// A box that holds nothing yet (min above max), and a box grown to hold the point p (x, y, z).
void resetBox(float (&min)[3], float (&max)[3]);
void growBox(float (&min)[3], float (&max)[3], const float *p);

struct TessellationOptions
{
    // The largest distance of the mesh from the surface, relative to the diagonal of the
    // shape's box, and the largest angle between neighbouring triangles' normals (radians).
    double relativeDeflection = 0.001;
    double angularDeflection = 0.35;
    bool parallel = true;
    // Asked while the kernel reads, transfers and meshes; set: EAbort.
    const std::atomic<bool> *cancel = nullptr;
};

// Times of the steps, for the benchmark.
struct TessellationTimes
{
    double writeSeconds = 0;    // the closure written into memory
    double readSeconds = 0;     // read by the kernel
    double transferSeconds = 0; // the root transferred
    double meshSeconds = 0;     // meshed
    double arraySeconds = 0;    // copied into the arrays and the #id maps
};

// Meshes what scope shows (a tessellated scope: fileTriangles). records must be read with the
// inverse table. One transfer at a time in the process (Open CASCADE keeps its unit factors
// process-wide): a second caller waits. Throws Exception (German) when the kernel cannot read or
// transfer the text, EAbort when cancelled.
Tessellation tessellate(const step::Records &records, const Scope &scope,
                        const TessellationOptions &options = {},
                        TessellationTimes *times = nullptr);

// The file's own triangles of a tessellated scope (Scope::tessellated): its tessellated faces
// and surface sets as written, in millimetres, each face with its #id; no kernel. A face whose
// points or triangles cannot be read (a number past its points, a list of the wrong shape) is
// kept without triangles and named in a note with the reason. tessellate() calls it for such a
// scope. O(bytes of the records drawn). Throws Exception for an empty scope, EAbort when
// cancelled.
Tessellation fileTriangles(const step::Records &records, const Scope &scope,
                           const TessellationOptions &options = {},
                           TessellationTimes *times = nullptr);

// Marks in mesh what scope's selection stands for (faces, edges, vertices), for another record
// of the same root, and sets the highlight's box. False when a vertex of the selection is not
// in mesh (only selected vertices are kept): then the root must be meshed again. O(size of
// mesh).
bool highlight(Tessellation &mesh, const Scope &scope);

} // namespace kelvornis::geometry
