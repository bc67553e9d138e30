// The one file that includes Open CASCADE: reading, transfer and meshing of a scope (the file's
// own triangles: filetriangles.cpp).

#include "geometry/tessellation.h"

#include "core/exceptions.h"

#include <BRepAdaptor_Curve.hxx>
#include <BRepBndLib.hxx>
#include <BRepMesh_IncrementalMesh.hxx>
#include <BRep_Tool.hxx>
#include <Bnd_Box.hxx>
#include <GCPnts_TangentialDeflection.hxx>
#include <IFSelect_ReturnStatus.hxx>
#include <IMeshTools_Parameters.hxx>
#include <Message.hxx>
#include <Message_Messenger.hxx>
#include <Message_ProgressIndicator.hxx>
#include <Message_ProgressScope.hxx>
#include <NCollection_DataMap.hxx>
#include <Poly_Polygon3D.hxx>
#include <Poly_PolygonOnTriangulation.hxx>
#include <Poly_Triangulation.hxx>
#include <STEPControl_Reader.hxx>
#include <Standard_Failure.hxx>
#include <StepData_StepModel.hxx>
#include <TopExp.hxx>
#include <TopExp_Explorer.hxx>
#include <TopLoc_Location.hxx>
#include <TopTools_IndexedDataMapOfShapeListOfShape.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopTools_ShapeMapHasher.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Edge.hxx>
#include <TopoDS_Face.hxx>
#include <TopoDS_Vertex.hxx>
#include <TransferBRep.hxx>
#include <Transfer_TransientProcess.hxx>
#include <XSControl_TransferReader.hxx>
#include <XSControl_WorkSession.hxx>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <mutex>
#include <sstream>

namespace kelvornis::geometry {

namespace {

using Clock = std::chrono::steady_clock;

// Moves start to now, so consecutive calls with one clock split the elapsed time into adjoining
// stages with no gap or overlap. The clock is steady, so a change of the system time cannot make a
// stage negative.
double secondsSince(Clock::time_point &start)
{
    const Clock::time_point now = Clock::now();
    const double seconds = std::chrono::duration<double>(now - start).count();
    start = now;
    return seconds;
}

// Open CASCADE asks it whether to stop.
class CancelIndicator : public Message_ProgressIndicator
{
public:
    // Keeps the pointer, not a copy of the flag, so the atomic must outlive the indicator. Null
    // means the work cannot be cancelled.
    explicit CancelIndicator(const std::atomic<bool> *cancel) : m_cancel(cancel) {}
    Standard_Boolean UserBreak() override
    {
        // A relaxed load is enough because the flag publishes no other data. It is atomic because
        // another thread may set it while the kernel polls.
        return m_cancel && m_cancel->load(std::memory_order_relaxed);
    }
    // The base class declares Show pure virtual, so it must be defined even though no progress is
    // displayed.
    void Show(const Message_ProgressScope &, const Standard_Boolean) override {}

private:
    const std::atomic<bool> *m_cancel;
};

// Asked between the stages, because the kernel returns normally after a user break and its
// unfinished result must not be taken for a whole one.
bool cancelled(const TessellationOptions &options)
{
    return options.cancel && options.cancel->load(std::memory_order_relaxed);
}

// A binary search, so the list must be in ascending order. kUndefined is refused first, so a shape
// without a record is never highlighted or marked faulty.
bool contains(const std::vector<RecordIndex> &sorted, RecordIndex r)
{
    return r != step::kUndefined && std::binary_search(sorted.begin(), sorted.end(), r);
}

// Appends exactly three floats, which is why size() / 3 is the number of points wherever positions
// or linePoints are counted. The kernel's doubles are narrowed to float here.
void pushPoint(std::vector<float> &into, const gp_Pnt &p)
{
    into.push_back(static_cast<float>(p.X()));
    into.push_back(static_cast<float>(p.Y()));
    into.push_back(static_cast<float>(p.Z()));
}

using ShapeRecords = NCollection_DataMap<TopoDS_Shape, RecordIndex, TopTools_ShapeMapHasher>;

// The map's hasher compares shapes with IsSame, which ignores orientation, so a face or edge is
// found even when it is met reversed.
RecordIndex recordOf(const ShapeRecords &map, const TopoDS_Shape &shape)
{
    const RecordIndex *found = map.Seek(shape);
    return found ? *found : step::kUndefined;
}

std::string number(const step::Records &records, RecordIndex r)
{
    return "#" + std::to_string(records.number(r).value());
}

// The mesh of one face into out.
void addFace(Tessellation &out, const TopoDS_Face &face, RecordIndex record,
             const step::Records &records, std::size_t &unmeshed, std::string &unmeshedNames)
{
    Tessellation::Face entry;
    entry.record = record;
    // The triangle count before anything is appended, so a face's triangles form one run and
    // firstTriangle never decreases along out.faces. Tessellation::faceOfTriangle searches on that
    // order.
    entry.firstTriangle = static_cast<std::uint32_t>(out.triangleCount());
    TopLoc_Location location;
    const Handle(Poly_Triangulation) mesh = BRep_Tool::Triangulation(face, location);
    // An unmeshed face still gets an entry, with no triangles, so the caller can rely on
    // out.faces.back() being the face it just passed. The first ten unmeshed faces are named if
    // they have a record; the rest are just counted.
    if (mesh.IsNull() || mesh->NbTriangles() == 0) {
        ++unmeshed;
        if (record != step::kUndefined && unmeshed <= 10)
            unmeshedNames += (unmeshedNames.empty() ? "" : ", ") + number(records, record);
        out.faces.push_back(entry);
        return;
    }
    // Normal(i) below needs stored normals. ComputeNormals writes them into the triangulation
    // itself, so a face sharing that triangulation finds them already there.
    if (!mesh->HasNormals())
        mesh->ComputeNormals();
    // The nodes are held in the face's local frame; its location brings them to where the face
    // stands in the shape.
    const gp_Trsf transform = location.Transformation();
    // A reversed face uses its surface from the other side. Both the normals and the winding are
    // turned, (1, 2, 3) becoming (1, 3, 2), so that they keep agreeing; turning just one would
    // make woundOutwards fail.
    const bool reversed = face.Orientation() == TopAbs_REVERSED;
    // Index of this face's first node in the shared arrays. With 24 floats already in positions,
    // base is 8, and the kernel's node 1 becomes 8 + 1 - 1 = 8. Nodes on a common edge are stored
    // again for each face, which lets their normals differ.
    const auto base = static_cast<std::uint32_t>(out.positions.size() / 3);
    for (Standard_Integer i = 1; i <= mesh->NbNodes(); ++i) {
        pushPoint(out.positions, mesh->Node(i).Transformed(transform));
        gp_Dir normal = mesh->Normal(i).Transformed(transform);
        if (reversed)
            normal.Reverse();
        out.normals.push_back(static_cast<float>(normal.X()));
        out.normals.push_back(static_cast<float>(normal.Y()));
        out.normals.push_back(static_cast<float>(normal.Z()));
    }
    for (Standard_Integer t = 1; t <= mesh->NbTriangles(); ++t) {
        Standard_Integer a = 0, b = 0, c = 0;
        mesh->Triangle(t).Get(a, b, c);
        if (reversed)
            std::swap(b, c);
        out.triangles.push_back(base + static_cast<std::uint32_t>(a - 1));
        out.triangles.push_back(base + static_cast<std::uint32_t>(b - 1));
        out.triangles.push_back(base + static_cast<std::uint32_t>(c - 1));
    }
    entry.triangleCount = static_cast<std::uint32_t>(mesh->NbTriangles());
    entry.meshed = true;
    out.faces.push_back(entry);
}

// The polyline of one edge: the mesh's nodes along it, else its own polygon, else the curve
// sampled.
void addEdge(Tessellation &out, const TopoDS_Edge &edge, const TopTools_ListOfShape &faces,
             double deflection)
{
    // Remembered both as the start of the polyline and as the length to cut back to if too few
    // points follow.
    const auto first = static_cast<std::uint32_t>(out.linePoints.size() / 3);
    bool done = false;
    // Taking the mesh's own nodes makes the line lie exactly on the triangle borders. The first
    // adjacent face that has a polygon for the edge is enough; going on would append the same line
    // again from the neighbouring face.
    for (const TopoDS_Shape &shape : faces) {
        TopLoc_Location location;
        const Handle(Poly_Triangulation) mesh
            = BRep_Tool::Triangulation(TopoDS::Face(shape), location);
        if (mesh.IsNull())
            continue;
        // The lookup is by triangulation and location together, so it needs the location that the
        // call above has just filled in.
        const Handle(Poly_PolygonOnTriangulation) polygon
            = BRep_Tool::PolygonOnTriangulation(edge, mesh, location);
        if (polygon.IsNull())
            continue;
        const gp_Trsf transform = location.Transformation();
        const TColStd_Array1OfInteger &nodes = polygon->Nodes();
        for (Standard_Integer i = nodes.Lower(); i <= nodes.Upper(); ++i)
            pushPoint(out.linePoints, mesh->Node(nodes(i)).Transformed(transform));
        done = true;
        break;
    }
    if (!done) {
        // Reached when no adjacent face gave a polygon, for instance for a wire edge that belongs
        // to no face.
        TopLoc_Location location;
        const Handle(Poly_Polygon3D) polygon = BRep_Tool::Polygon3D(edge, location);
        if (!polygon.IsNull()) {
            const gp_Trsf transform = location.Transformation();
            const TColgp_Array1OfPnt &nodes = polygon->Nodes();
            for (Standard_Integer i = nodes.Lower(); i <= nodes.Upper(); ++i)
                pushPoint(out.linePoints, nodes(i).Transformed(transform));
            done = true;
        }
    }
    // Last resort: sample the curve, turning at most 0.35 radians (about 20 degrees) between
    // points and staying within deflection. BRepAdaptor_Curve already applies the edge's location,
    // so no transform follows.
    if (!done && BRep_Tool::IsGeometric(edge)) {
        BRepAdaptor_Curve curve(edge);
        GCPnts_TangentialDeflection points(curve, 0.35, deflection);
        for (Standard_Integer i = 1; i <= points.NbPoints(); ++i)
            pushPoint(out.linePoints, points.Value(i));
    }
    // A line needs two points. With fewer, the points are removed again and no entry is made, so
    // linePoints holds nothing that belongs to no edge. The caller must therefore compare the size
    // of out.edges before and after.
    const auto count = static_cast<std::uint32_t>(out.linePoints.size() / 3) - first;
    if (count >= 2) {
        Tessellation::Edge entry;
        entry.firstPoint = first;
        entry.pointCount = count;
        out.edges.push_back(entry);
    } else {
        out.linePoints.resize(static_cast<std::size_t>(first) * 3);
    }
}

// Whether every face of shape lies in a closed shell of a solid.
bool closedSolids(const TopoDS_Shape &shape)
{
    // The third argument of the explorer is the type to avoid: the first search finds faces not
    // inside a shell, the second shells not inside a solid.
    if (TopExp_Explorer(shape, TopAbs_FACE, TopAbs_SHELL).More()
        || TopExp_Explorer(shape, TopAbs_SHELL, TopAbs_SOLID).More())
        return false; // a face outside any shell, a shell outside any solid
    // Stays false for a shape without any shell, so an empty shape does not count as closed.
    bool any = false;
    for (TopExp_Explorer shell(shape, TopAbs_SHELL); shell.More(); shell.Next()) {
        any = true;
        if (!BRep_Tool::IsClosed(shell.Current()))
            return false;
    }
    return any;
}

// Whether each triangle's winding agrees with the normals at its corners (the surface's, turned
// with the face): counter-clockwise seen from the side they point to.
bool woundOutwards(const Tessellation &mesh)
{
    const auto &p = mesh.positions;
    const auto &n = mesh.normals;
    // Triangle entries are point indices; times three they become offsets into both positions and
    // normals, which run in parallel.
    for (std::size_t t = 0; t + 2 < mesh.triangles.size(); t += 3) {
        const std::size_t a = mesh.triangles[t] * std::size_t{3};
        const std::size_t b = mesh.triangles[t + 1] * std::size_t{3};
        const std::size_t c = mesh.triangles[t + 2] * std::size_t{3};
        const double u[3] = {p[b] - p[a], p[b + 1] - p[a + 1], p[b + 2] - p[a + 2]};
        const double v[3] = {p[c] - p[a], p[c + 1] - p[a + 1], p[c + 2] - p[a + 2]};
        // By the right-hand rule the cross product points to the side from which a, b, c run
        // counter-clockwise. For (0,0,0), (1,0,0), (0,1,0) it is (0,0,1); with normals (0,0,1) dot
        // is 3. With b and c swapped dot is -3 and the check fails.
        const double cross[3]
            = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
        double dot = 0;
        for (std::size_t k = 0; k < 3; ++k)
            dot += cross[k] * (n[a + k] + n[b + k] + n[c + k]);
        // The length of the cross product is twice the triangle's area. Scaling the tolerance by
        // it makes the test independent of the model's size; a triangle of zero area gives 0 < 0
        // and passes.
        const double area
            = std::sqrt(cross[0] * cross[0] + cross[1] * cross[1] + cross[2] * cross[2]);
        // A sliver too thin to say either way does not count against.
        if (dot < -1e-3 * area)
            return false;
    }
    return true;
}

// The caller must hold the transfer lock. The stages run in a fixed order: write the text, read
// it, transfer, match shapes to records, mesh, fill the arrays. Each stage's time is stored as it
// ends, so an exception leaves the later ones untouched. Throws EAbort when cancelled and EFailure
// when the kernel gives nothing usable.
Tessellation tessellateLocked(const step::Records &records, const Scope &scope,
                              const TessellationOptions &options, TessellationTimes &times)
{
    Clock::time_point clock = Clock::now();
    const SceneText scene = sceneText(records, scope);
    const std::vector<RecordIndex> faulty = faultyEdges(scene);
    times.writeSeconds = secondsSince(clock);

    STEPControl_Reader reader;
    {
        // The block frees the stream, and with it its copy of the text, before the transfer
        // starts.
        std::istringstream in(scene.text);
        if (reader.ReadStream("kelvornis", in) != IFSelect_RetDone)
            throw EFailure(Failure::KernelCannotReadPart);
    }
    times.readSeconds = secondsSince(clock);
    if (cancelled(options))
        throw EAbort();

    const Handle(StepData_StepModel) model = reader.StepModel();
    Handle(Standard_Transient) start;
    // The model's own order need not follow the numbers in the text, so the entity to transfer is
    // looked up by its label.
    for (Standard_Integer i = 1; i <= model->NbEntities() && start.IsNull(); ++i) {
        const Handle(Standard_Transient) entity = model->Value(i);
        if (static_cast<std::uint64_t>(model->IdentLabel(entity)) == scene.transferNumber)
            start = entity;
    }
    if (start.IsNull())
        throw EFailure(Failure::KernelDidNotRead, {number(records, scope.root)});

    Handle(CancelIndicator) indicator = new CancelIndicator(options.cancel);
    Message_ProgressRange range = indicator->Start();
    // Two equal steps: the transfer takes the first and the meshing the second. Both poll the same
    // indicator, so one flag stops either.
    Message_ProgressScope steps(range, "", 2);
    reader.TransferEntity(start, steps.Next());
    // Checked before the shape is looked at; otherwise a cancelled transfer could be reported as a
    // kernel that makes no shape.
    if (cancelled(options))
        throw EAbort();
    // OneShape wraps several results in a compound, so the code below deals with a single shape in
    // every case.
    const TopoDS_Shape shape = reader.NbShapes() > 0 ? reader.OneShape() : TopoDS_Shape();
    if (shape.IsNull())
        throw EFailure(Failure::KernelMakesNoShape, {number(records, scope.root)});
    times.transferSeconds = secondsSince(clock);

    // The #ids of the kernel's faces, edges and vertices, from what the transfer bound.
    ShapeRecords shapeRecords;
    const Handle(Transfer_TransientProcess) process
        = reader.WS()->TransferReader()->TransientProcess();
    for (Standard_Integer i = 1; i <= model->NbEntities(); ++i) {
        const Handle(Standard_Transient) entity = model->Value(i);
        const auto label = static_cast<std::uint64_t>(model->IdentLabel(entity));
        // Labels are the new numbers from 1, so label 1 is original[0]. An entity labelled outside
        // the list is passed over, which also keeps label - 1 from wrapping around at 0.
        if (label < 1 || label > scene.original.size())
            continue;
        const RecordIndex original = scene.original[label - 1];
        if (original == step::kUndefined)
            continue;
        const Role role = roleOf(records, original);
        if (role != Role::Face && role != Role::Edge && role != Role::Vertex)
            continue;
        const TopoDS_Shape result = TransferBRep::ShapeResult(process, entity);
        // Two records can yield the same shape, as an oriented edge and its edge may. The first in
        // the model's order keeps it.
        if (!result.IsNull() && !shapeRecords.IsBound(result))
            shapeRecords.Bind(result, original);
    }

    Bnd_Box box;
    BRepBndLib::Add(shape, box);
    const double diagonal = box.IsVoid() ? 1.0 : std::sqrt(box.SquareExtent());
    // The allowed distance between mesh and surface follows the size of the shape: a diagonal of
    // 200 with a relative deflection of 0.001 gives 0.2. The floor keeps it above zero for a tiny
    // shape, and a void box counts as diagonal 1.
    const double deflection = std::max(diagonal * options.relativeDeflection, 1e-6);
    IMeshTools_Parameters parameters;
    parameters.Deflection = deflection;
    parameters.Angle = options.angularDeflection;
    parameters.InParallel = options.parallel;
    // Deflection is already an absolute length; with Relative on, the kernel would scale it again
    // by the size of the edges.
    parameters.Relative = Standard_False;
    // The constructor does the meshing and stores the triangulations in the shape's own faces,
    // where addFace and addEdge fetch them. Edges must therefore be read after this line.
    BRepMesh_IncrementalMesh mesher(shape, parameters, steps.Next());
    if (cancelled(options))
        throw EAbort();
    times.meshSeconds = secondsSince(clock);

    Tessellation out;
    // An indexed map holds a face once even if several shells share it, so its triangles are not
    // written twice.
    TopTools_IndexedMapOfShape faces;
    TopExp::MapShapes(shape, TopAbs_FACE, faces);
    std::size_t unmeshed = 0;
    std::string unmeshedNames;
    for (Standard_Integer i = 1; i <= faces.Extent(); ++i) {
        const TopoDS_Face &face = TopoDS::Face(faces(i));
        const RecordIndex record = recordOf(shapeRecords, face);
        addFace(out, face, record, records, unmeshed, unmeshedNames);
        out.faces.back().highlighted = contains(scope.faces, record);
    }
    TopTools_IndexedDataMapOfShapeListOfShape edgeFaces;
    TopExp::MapShapesAndAncestors(shape, TopAbs_EDGE, TopAbs_FACE, edgeFaces);
    for (Standard_Integer i = 1; i <= edgeFaces.Extent(); ++i) {
        const TopoDS_Edge &edge = TopoDS::Edge(edgeFaces.FindKey(i));
        // A degenerated edge, such as the one at the pole of a sphere, has shrunk to a point and
        // has no line to draw.
        if (BRep_Tool::Degenerated(edge))
            continue;
        const std::size_t before = out.edges.size();
        addEdge(out, edge, edgeFaces(i), deflection);
        if (out.edges.size() > before) {
            Tessellation::Edge &entry = out.edges.back();
            entry.record = recordOf(shapeRecords, edge);
            entry.highlighted = contains(scope.edges, entry.record);
            entry.faulty = contains(faulty, entry.record);
        }
    }
    // Just the selected vertices are stored. A later highlight call with other vertices therefore
    // cannot find them in this mesh and returns false.
    if (!scope.vertices.empty()) {
        TopTools_IndexedMapOfShape vertices;
        TopExp::MapShapes(shape, TopAbs_VERTEX, vertices);
        for (Standard_Integer i = 1; i <= vertices.Extent(); ++i) {
            const TopoDS_Vertex &vertex = TopoDS::Vertex(vertices(i));
            const RecordIndex record = recordOf(shapeRecords, vertex);
            if (!contains(scope.vertices, record))
                continue;
            Tessellation::Vertex entry;
            entry.record = record;
            entry.highlighted = true;
            const gp_Pnt p = BRep_Tool::Pnt(vertex);
            entry.position[0] = static_cast<float>(p.X());
            entry.position[1] = static_cast<float>(p.Y());
            entry.position[2] = static_cast<float>(p.Z());
            out.vertices.push_back(entry);
        }
    }

    // Lines count as well as triangles, so a shape made of edges alone still gets a box. This must
    // precede highlight, which falls back on min and max.
    resetBox(out.min, out.max);
    for (std::size_t i = 0; i + 2 < out.positions.size(); i += 3)
        growBox(out.min, out.max, &out.positions[i]);
    for (std::size_t i = 0; i + 2 < out.linePoints.size(); i += 3)
        growBox(out.min, out.max, &out.linePoints[i]);
    highlight(out, scope);
    // All four must hold: no face lacks triangles, the topology check found no faulty edge, the
    // faces lie in closed shells of solids, and the winding agrees with the normals. The costly
    // pass over the triangles comes last and is skipped once another test fails.
    out.closed = unmeshed == 0 && faulty.empty() && closedSolids(shape) && woundOutwards(out);

    if (unmeshed > 0) {
        using step::Word;
        // The note is built by wrapping: the count, then the names after a colon, then "and more"
        // past ten. With 12 unmeshed faces it gives the count 12 and at most ten names. Without a
        // known record the names are left out.
        step::FaultArgument line
            = step::counted(unmeshed, Word::OneFaceNotMeshable, Word::FacesNotMeshable);
        if (!unmeshedNames.empty())
            line = step::FaultArgument(Word::Colon, {std::move(line), unmeshedNames});
        if (unmeshed > 10)
            line = step::FaultArgument(Word::AndMore, {std::move(line)});
        out.notes.push_back({{std::move(line)}});
    }
    if (faces.Extent() == 0)
        out.notes.push_back({{{step::Word::KernelMakesNoFaces, {number(records, scope.root)}}}});
    times.arraySeconds = secondsSince(clock);
    return out;
}

} // namespace

// Can be called again on a finished mesh to show another selection without meshing anew, since it
// changes flags and the highlight box alone. Returns false when the mesh lacks some of the scope's
// vertices; missing faces or edges are not reported.
bool highlight(Tessellation &mesh, const Scope &scope)
{
    for (Tessellation::Face &face : mesh.faces)
        face.highlighted = contains(scope.faces, face.record);
    for (Tessellation::Edge &edge : mesh.edges)
        edge.highlighted = contains(scope.edges, edge.record);
    std::size_t found = 0;
    for (Tessellation::Vertex &vertex : mesh.vertices) {
        vertex.highlighted = contains(scope.vertices, vertex.record);
        found += vertex.highlighted ? 1 : 0;
    }
    resetBox(mesh.highlightMin, mesh.highlightMax);
    for (const Tessellation::Face &face : mesh.faces) {
        if (!face.highlighted)
            continue;
        // k runs over triangle corners: firstTriangle 4 with 2 triangles gives k from 12 to 17.
        // Each corner holds a point index, which times 3 is the offset into positions.
        for (std::uint32_t k = face.firstTriangle * 3;
             k < (face.firstTriangle + face.triangleCount) * 3; ++k)
            growBox(mesh.highlightMin, mesh.highlightMax, &mesh.positions[mesh.triangles[k] * 3]);
    }
    for (const Tessellation::Edge &edge : mesh.edges) {
        if (!edge.highlighted)
            continue;
        for (std::uint32_t p = edge.firstPoint; p < edge.firstPoint + edge.pointCount; ++p)
            growBox(mesh.highlightMin, mesh.highlightMax, &mesh.linePoints[p * 3]);
    }
    for (const Tessellation::Vertex &vertex : mesh.vertices) {
        if (vertex.highlighted)
            growBox(mesh.highlightMin, mesh.highlightMax, vertex.position);
    }
    // Still inverted, as resetBox left it, so nothing highlighted has a point. The box of the
    // whole mesh is used instead, giving the caller something to frame.
    if (mesh.highlightMin[0] > mesh.highlightMax[0]) {
        std::copy(std::begin(mesh.min), std::end(mesh.min), mesh.highlightMin);
        std::copy(std::begin(mesh.max), std::end(mesh.max), mesh.highlightMax);
    }
    return found == scope.vertices.size();
}

const Tessellation::Face *Tessellation::faceOfTriangle(std::uint32_t triangle) const
{
    // Finds the last face starting at or before the triangle. With faces at 0 (12 triangles), 12
    // (none) and 12 (4), triangle 12 gives the third: an empty face shares its start with the next
    // one and is stepped over. Triangle 16 lies past the end and gives null.
    const auto after = std::upper_bound(
        faces.begin(), faces.end(), triangle,
        [](std::uint32_t t, const Face &face) { return t < face.firstTriangle; });
    if (after == faces.begin())
        return nullptr;
    const Face &face = *std::prev(after);
    return triangle < face.firstTriangle + face.triangleCount ? &face : nullptr;
}

Tessellation tessellate(const step::Records &records, const Scope &scope,
                        const TessellationOptions &options, TessellationTimes *times)
{
    // Without a root there is nothing to transfer, so the reason recorded in the scope is thrown,
    // or a general one if it has none.
    if (scope.root == step::kUndefined)
        throw scope.problem ? *scope.problem : EFailure(Failure::NothingToShow);
    if (scope.tessellated)
        return fileTriangles(records, scope, options, times);
    // Open CASCADE 7.6 keeps the unit factors of a transfer process-wide.
    static std::mutex transferLock;
    // Held through reading, transfer and meshing, so kernel runs in this process go one after
    // another. The file's own triangles have returned above and do not wait.
    const std::lock_guard<std::mutex> lock(transferLock);
    // Takes the timings when the caller passed no pointer, so tessellateLocked need not test for
    // null at each stage.
    TessellationTimes ignored;
    try {
        return tessellateLocked(records, scope, options, times ? *times : ignored);
    } catch (const Standard_Failure &failure) {
        // Turns the kernel's exception into the program's own type, so callers need not know Open
        // CASCADE.
        throw EFailure(Failure::KernelFailed, {failure.GetMessageString()});
    }
}

void resetBox(float (&min)[3], float (&max)[3])
{
    for (int k = 0; k < 3; ++k) {
        // An inverted box stands for an empty one: the first point given to growBox replaces both
        // ends. The lower limit is -max() because min() of a float is the smallest positive normal
        // value, not the most negative one.
        min[k] = std::numeric_limits<float>::max();
        max[k] = -std::numeric_limits<float>::max();
    }
}

// p must point to three consecutive floats. Call resetBox first, or the old contents of the box
// stay inside it.
void growBox(float (&min)[3], float (&max)[3], const float *p)
{
    for (int k = 0; k < 3; ++k) {
        min[k] = std::min(min[k], p[k]);
        max[k] = std::max(max[k], p[k]);
    }
}

} // namespace kelvornis::geometry
