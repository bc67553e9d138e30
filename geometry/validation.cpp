// Validation properties against the geometry: Open CASCADE's global properties and bounding
// box of each transferred solid, the file's own triangles for tessellated items.

#include "geometry/validation.h"

#include "core/exceptions.h"
#include "geometry/scope.h"
#include "geometry/tessellation.h"

#include <BRepBndLib.hxx>
#include <BRepGProp.hxx>
#include <Bnd_Box.hxx>
#include <GProp_GProps.hxx>
#include <IFSelect_ReturnStatus.hxx>
#include <STEPControl_Reader.hxx>
#include <Standard_Failure.hxx>
#include <StepData_StepModel.hxx>
#include <TopExp_Explorer.hxx>
#include <TopLoc_Location.hxx>
#include <TopoDS_Shape.hxx>
#include <gp_Trsf.hxx>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <mutex>
#include <sstream>

namespace kelvornis::geometry {

namespace {

using step::RecordIndex;
using Vec3 = std::array<double, 3>;

// Treats m as row-major: elements 3, 7 and 11 are the translation, so with m[3] = 10 and an
// identity rotation the point (1, 2, 3) becomes (11, 2, 3). The fourth row is not read, so the
// transform has to be affine.
Vec3 apply(const step::Matrix4 &m, const Vec3 &p)
{
    return {m[0] * p[0] + m[1] * p[1] + m[2] * p[2] + m[3],
            m[4] * p[0] + m[5] * p[1] + m[6] * p[2] + m[7],
            m[8] * p[0] + m[9] * p[1] + m[10] * p[2] + m[11]};
}

// Sums of the parts, before the centres are divided out.
struct Sums
{
    // Volume and area add up directly. Centres cannot be added, so the moments hold each centre
    // multiplied by its volume or area until figuresOf divides by the totals.
    double volume = 0, area = 0;
    Vec3 volumeMoment{}, areaMoment{};
    // The box starts inverted, with the largest double as min and its negative as max, so the
    // first point given to grow sets both ends. Until then the values mean nothing, and any tells
    // whether they may be used.
    Vec3 min{std::numeric_limits<double>::max(), std::numeric_limits<double>::max(),
             std::numeric_limits<double>::max()};
    Vec3 max{-std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(),
             -std::numeric_limits<double>::max()};
    bool hasVolume = false;
    bool any = false;

    void grow(const Vec3 &p)
    {
        for (std::size_t k = 0; k < 3; ++k) {
            min[k] = std::min(min[k], p[k]);
            max[k] = std::max(max[k], p[k]);
        }
        any = true;
    }
};

std::string number(const step::Records &records, RecordIndex r)
{
    return "#" + std::to_string(records.number(r).value());
}

// The file's own triangles of a tessellated scope, placed.
void addTriangles(const step::Records &records, const Scope &scope, const step::Matrix4 &m,
                  Sums &sums)
{
    const Tessellation mesh = fileTriangles(records, scope);
    // Each vertex is placed before anything is measured, so area, moments and box all come out in
    // the target coordinates and need no later transform.
    const auto point = [&](std::uint32_t i) {
        return apply(m,
                     {mesh.positions[i * 3], mesh.positions[i * 3 + 1], mesh.positions[i * 3 + 2]});
    };
    double signedVolume = 0;
    Vec3 volumeMoment{};
    for (std::size_t t = 0; t + 2 < mesh.triangles.size(); t += 3) {
        const Vec3 a = point(mesh.triangles[t]);
        const Vec3 b = point(mesh.triangles[t + 1]);
        const Vec3 c = point(mesh.triangles[t + 2]);
        const Vec3 u{b[0] - a[0], b[1] - a[1], b[2] - a[2]};
        const Vec3 v{c[0] - a[0], c[1] - a[1], c[2] - a[2]};
        // The cross product of two sides. Its length is twice the triangle's area: sides of 3 and
        // 4 at a right angle give a length of 12 and an area of 6.
        const Vec3 n{u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2],
                     u[0] * v[1] - u[1] * v[0]};
        const double area = 0.5 * std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        sums.area += area;
        // A triangle's centroid is the mean of its corners. It is weighted by area here, so large
        // triangles pull the surface centre more than small ones.
        for (std::size_t k = 0; k < 3; ++k)
            sums.areaMoment[k] += area * (a[k] + b[k] + c[k]) / 3;
        // The tetrahedron from the origin: its signed volume and moment.
        const double tetra
            = (a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0])
               + a[2] * (b[0] * c[1] - b[1] * c[0]))
              / 6;
        // Triangles facing away from the origin add and those facing it subtract, so over a closed
        // surface the parts outside the body cancel. The corners (1,0,0), (0,1,0), (0,0,1) give
        // 1/6. The origin is the fourth corner and adds nothing to the moment's sum, hence the
        // division by 4.
        signedVolume += tetra;
        for (std::size_t k = 0; k < 3; ++k)
            volumeMoment[k] += tetra * (a[k] + b[k] + c[k]) / 4;
        sums.grow(a);
        sums.grow(b);
        sums.grow(c);
    }
    // On an open surface the signed sum depends on where the origin lies, so it counts as a volume
    // only for a closed mesh. Area and box have been added either way.
    if (mesh.closed && signedVolume != 0) {
        sums.volume += std::abs(signedVolume);
        // A negative total means the triangles run the other way round. The raw moment then has
        // the wrong sign too, and must be flipped along with the volume or the centre would be
        // mirrored through the origin.
        const double sign = signedVolume < 0 ? -1 : 1;
        for (std::size_t k = 0; k < 3; ++k)
            sums.volumeMoment[k] += sign * volumeMoment[k];
        sums.hasVolume = true;
    }
}

std::mutex &kernelLock()
{
    // A function-local static is constructed on first use, and the language makes that
    // construction thread-safe. Every call of addSolid shares this one mutex.
    static std::mutex lock;
    return lock;
}

// The solid's closure read and transferred by the kernel, in millimetres, placed.
void addSolid(const step::Records &records, const Scope &scope, const step::Matrix4 &m, Sums &sums)
{
    // The text is built before the lock is taken, so a waiting thread can prepare its own
    // meanwhile. From the next line on, the lock is held until the function returns, through
    // transfer and measuring.
    const SceneText scene = sceneText(records, scope);
    const std::lock_guard<std::mutex> lock(kernelLock());
    STEPControl_Reader reader;
    {
        std::istringstream in(scene.text);
        if (reader.ReadStream("kelvornis", in) != IFSelect_RetDone)
            throw EFailure(Failure::KernelCannotReadClosure, {number(records, scope.root)});
    }
    const Handle(StepData_StepModel) model = reader.StepModel();
    Handle(Standard_Transient) start;
    // Model entities are numbered from 1. The loop looks for the one whose label equals
    // transferNumber and stops at the first match, because start is then no longer null.
    // Transferring that entity alone keeps other roots in the text out of the figures.
    for (Standard_Integer i = 1; i <= model->NbEntities() && start.IsNull(); ++i) {
        const Handle(Standard_Transient) entity = model->Value(i);
        if (static_cast<std::uint64_t>(model->IdentLabel(entity)) == scene.transferNumber)
            start = entity;
    }
    if (start.IsNull())
        throw EFailure(Failure::KernelDidNotRead, {number(records, scope.root)});
    reader.TransferEntity(start);
    TopoDS_Shape shape = reader.NbShapes() > 0 ? reader.OneShape() : TopoDS_Shape();
    if (shape.IsNull())
        throw EFailure(Failure::KernelMakesNoShape, {number(records, scope.root)});
    gp_Trsf trsf;
    // SetValues takes the first three rows of the matrix, translation last in each, the same
    // layout that apply reads. The shape is moved before it is measured, so the centres and the
    // box are already placed.
    trsf.SetValues(m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8], m[9], m[10], m[11]);
    shape = shape.Moved(TopLoc_Location(trsf));

    GProp_GProps surface;
    BRepGProp::SurfaceProperties(shape, surface);
    sums.area += surface.Mass();
    const gp_Pnt sc = surface.CentreOfMass();
    // The kernel returns a centre already divided by the mass. Multiplying it back gives a moment
    // that can be added to those of other items.
    sums.areaMoment[0] += surface.Mass() * sc.X();
    sums.areaMoment[1] += surface.Mass() * sc.Y();
    sums.areaMoment[2] += surface.Mass() * sc.Z();
    // A bare shell contains no solid, so it contributes area and box but leaves hasVolume false.
    if (TopExp_Explorer(shape, TopAbs_SOLID).More()) {
        GProp_GProps volume;
        BRepGProp::VolumeProperties(shape, volume);
        // A solid with reversed orientation yields a negative mass. Its centre is a quotient in
        // which the sign cancels, so the absolute value is enough here, unlike the raw moment in
        // addTriangles.
        const double v = std::abs(volume.Mass());
        const gp_Pnt vc = volume.CentreOfMass();
        sums.volume += v;
        sums.volumeMoment[0] += v * vc.X();
        sums.volumeMoment[1] += v * vc.Y();
        sums.volumeMoment[2] += v * vc.Z();
        sums.hasVolume = true;
    }
    Bnd_Box box;
    // The two false flags make the box come from the exact geometry instead of a triangulation,
    // and keep it from being widened by the shape's tolerances. A void box is skipped below
    // because Get raises an exception on one.
    BRepBndLib::AddOptimal(shape, box, Standard_False, Standard_False);
    if (!box.IsVoid()) {
        double x0, y0, z0, x1, y1, z1;
        box.Get(x0, y0, z0, x1, y1, z1);
        sums.grow({x0, y0, z0});
        sums.grow({x1, y1, z1});
    }
}

} // namespace

// Measures each item into its own Sums, merges these weighted by count, and divides out the
// centres at the end. The first item that fails ends the calculation with ok still false, so a
// total for only some of the items is not passed off as the whole.
Figures figuresOf(const step::Records &records, const std::vector<PlacedItem> &items)
{
    Figures out;
    if (items.empty()) {
        out.problem = "no solid or shell to compute it from";
        return out;
    }
    if (items.size() > kMaxPlacedItems) {
        out.problem = "more than " + std::to_string(kMaxPlacedItems) + " placed solids and shells";
        return out;
    }
    Sums sums;
    for (const PlacedItem &placed : items) {
        // A fresh Sums per item, since the count must scale this item's amounts but not its box.
        Sums part;
        const Scope scope = scopeOf(records, placed.item);
        if (scope.root == step::kUndefined) {
            out.problem = number(records, placed.item) + " is no geometry the kernel can read";
            return out;
        }
        try {
            if (scope.tessellated)
                addTriangles(records, scope, placed.placement, part);
            else
                addSolid(records, scope, placed.placement, part);
        } catch (const Standard_Failure &failure) {
            out.problem = std::string("Open CASCADE: ") + failure.GetMessageString();
            return out;
        } catch (const Exception &e) {
            out.problem = e.what();
            return out;
        }
        // A quantified use's parts count as many times as it says; the box is the same.
        const double w = placed.count;
        sums.volume += w * part.volume;
        sums.area += w * part.area;
        // Moments take the same weight as the amounts they are divided by. A volume of 10 centred
        // at x = 0 once and another of 10 at x = 6 with count 2 give 120 / 30 = 4.
        for (std::size_t k = 0; k < 3; ++k) {
            sums.volumeMoment[k] += w * part.volumeMoment[k];
            sums.areaMoment[k] += w * part.areaMoment[k];
        }
        sums.hasVolume = sums.hasVolume || part.hasVolume;
        if (part.any) {
            sums.grow(part.min);
            sums.grow(part.max);
        }
    }
    if (!sums.any) {
        out.problem = "the geometry has no extent";
        return out;
    }
    out.ok = true;
    out.volume = sums.volume;
    out.area = sums.area;
    out.hasVolume = sums.hasVolume;
    for (std::size_t k = 0; k < 3; ++k) {
        // The guards avoid dividing by zero: without area the surface centre is 0. Where no volume
        // was found, the centroid falls back to the surface centre, which is why that one is
        // computed first.
        out.surfaceCentroid[k] = sums.area > 0 ? sums.areaMoment[k] / sums.area : 0;
        out.centroid[k] = sums.hasVolume && sums.volume > 0 ? sums.volumeMoment[k] / sums.volume
                                                            : out.surfaceCentroid[k];
        out.min[k] = sums.min[k];
        out.max[k] = sums.max[k];
    }
    return out;
}

namespace {

bool isTessellatedItem(const step::Records &records, RecordIndex r)
{
    // Decides by the record's type name: TESSELLATED_SOLID matches the first search,
    // COMPLEX_TRIANGULATED_FACE the second, while MANIFOLD_SOLID_BREP matches neither and counts
    // as exact geometry.
    const std::string_view name = records.typeName(records.type(r));
    return name.find("TESSELLATED") != std::string_view::npos
           || name.find("TRIANGULATED") != std::string_view::npos;
}

// The solids and shells of a definition, placed; an assembly's: those of its parts, placed by
// the tree (a use closing a cycle is not followed).
void collect(const step::ProductStructure &structure, std::size_t d, const step::Matrix4 &m,
             double count, std::vector<PlacedItem> &out, std::size_t depth)
{
    const step::ProductDefinition &def = structure.definitions[d];
    // A definition with solids or shells of its own is taken as complete, and its children are not
    // visited. Only one without any is resolved into its parts.
    bool own = false;
    for (const std::size_t s : def.shapes) {
        for (const RecordIndex r : structure.shapes[s].solids) {
            out.push_back({r, m, count});
            own = true;
        }
        for (const RecordIndex r : structure.shapes[s].shells) {
            out.push_back({r, m, count});
            own = true;
        }
    }
    // Beyond the limit the figures are not computed: no need to collect more.
    if (own || depth > 64 || out.size() > kMaxPlacedItems)
        return;
    for (const std::size_t u : def.children) {
        const step::Usage &use = structure.usages[u];
        if (use.closesCycle || use.child == step::kNone)
            continue;
        // Placements are chained and quantities multiplied on the way down: a use of 2
        // subassemblies, each using 4 of a part, yields one entry for that part with count 8.
        collect(structure, use.child, step::multiply(m, use.placement), count * use.quantity, out,
                depth + 1);
    }
}

// Both pointers must lead to three doubles. They may point into the middle of a vector, as the
// bounding box check does for its second corner.
double distance(const double *a, const double *b)
{
    double s = 0;
    for (std::size_t k = 0; k < 3; ++k)
        s += (a[k] - b[k]) * (a[k] - b[k]);
    return std::sqrt(s);
}

} // namespace

// Walks properties, representations and values, and appends one check for each value with a known
// quantity, with the two box corners sharing one. A value that cannot be computed still gets an
// entry, with checked false and the reason in problem.
std::vector<ValidationCheck> validateProperties(const step::Records &records,
                                                const step::ProductStructure &structure,
                                                const step::PropertyReport &report)
{
    std::vector<ValidationCheck> out;
    // Figures by definition and by kind of geometry (exact or tessellated), computed once.
    std::map<std::pair<std::size_t, bool>, Figures> cache;
    // Returns a reference into the map, which stays valid because inserting into a std::map does
    // not move its elements. Failed figures are cached as well, so a product that cannot be read
    // is not tried again for its next value.
    const auto figures = [&](std::size_t d, bool tessellated) -> const Figures & {
        const auto key = std::make_pair(d, tessellated);
        if (const auto hit = cache.find(key); hit != cache.end())
            return hit->second;
        std::vector<PlacedItem> all, wanted;
        collect(structure, d, step::kIdentity, 1, all, 0);
        for (const PlacedItem &p : all) {
            if (isTessellatedItem(records, p.item) == tessellated)
                wanted.push_back(p);
        }
        Figures f = figuresOf(records, wanted);
        if (wanted.empty())
            f.problem = tessellated ? "the product has no tessellated geometry"
                                    : "the product has no solid or shell";
        return cache.emplace(key, std::move(f)).first->second;
    };

    for (std::size_t p = 0; p < report.properties.size(); ++p) {
        const step::Property &property = report.properties[p];
        const bool tessellated = property.kind == step::PropertyKind::TessellatedValidation;
        if (property.kind != step::PropertyKind::GeometricValidation
            && property.kind != step::PropertyKind::AssemblyValidation && !tessellated)
            continue;
        for (std::size_t ri = 0; ri < property.representations.size(); ++ri) {
            const step::PropertyRepresentation &rep = property.representations[ri];
            // Gathered ahead of the loop because the check made at the first corner needs the
            // second one too. The pointers refer to rep.items, which does not change here.
            const std::vector<const step::PropertyValue *> corners = [&] {
                std::vector<const step::PropertyValue *> c;
                for (const step::PropertyValue &v : rep.items) {
                    if (v.quantity == step::Quantity::BoundingBoxCorner)
                        c.push_back(&v);
                }
                return c;
            }();
            bool boxDone = false;
            for (const step::PropertyValue &v : rep.items) {
                if (v.quantity == step::Quantity::None)
                    continue;
                if (v.quantity == step::Quantity::BoundingBoxCorner) {
                    if (boxDone)
                        continue;
                    // Set before any test that can fail, so a bad box is reported once and not
                    // again for its other corner.
                    boxDone = true;
                }
                ValidationCheck c;
                c.property = p;
                c.representation = ri;
                c.item = v.record;
                c.quantity = v.quantity;
                c.unit = v.unitName;
                // Copies c as filled in so far, so the fields naming the property, item and
                // quantity must be set before it is called. The caller still has to continue to
                // the next value.
                const auto fail = [&](std::string why) {
                    c.problem = std::move(why);
                    out.push_back(c);
                };
                // Must come before the child count and the figures, which both use the definition
                // as an index.
                if (property.definition == step::kNone) {
                    fail("the property is for no product definition");
                    continue;
                }
                if (v.quantity == step::Quantity::NumberOfChildren) {
                    // Adds up quantities, not usages: one use of 4 bolts and one of a plate make
                    // 5. Only direct children count. This case is handled before the unit test, as
                    // a count needs no unit.
                    double children = 0;
                    for (const std::size_t u : structure.definitions[property.definition].children)
                        children += structure.usages[u].quantity;
                    c.stated = {v.number};
                    c.computed = {children};
                    c.difference = std::abs(v.number - children);
                    c.tolerance = 0;
                    c.toleranceRule = "exact";
                    c.checked = true;
                    c.agrees = c.difference == 0;
                    out.push_back(c);
                    continue;
                }
                // Written as a negated comparison so that NaN is refused along with zero and
                // negative factors. The factor is a divisor in everything below.
                if (!(v.unitFactor > 0)) {
                    fail("the unit of " + number(records, v.record) + " is not known");
                    continue;
                }
                // Declared outside the if because f below may refer to it until the end of this
                // value. Aspect figures are computed anew for each value and do not enter the
                // cache, whose key knows only definition and kind.
                Figures aspectFigures;
                if (property.aspect != step::kUndefined) {
                    // The values of a shape aspect are about its own shape alone.
                    std::vector<PlacedItem> items;
                    for (const RecordIndex r : property.aspectItems) {
                        if (r != step::kUndefined && isTessellatedItem(records, r) == tessellated)
                            items.push_back({r, step::kIdentity, 1});
                    }
                    aspectFigures = figuresOf(records, items);
                    if (items.empty())
                        aspectFigures.problem = "the shape aspect "
                                                + number(records, property.aspect)
                                                + " has no shape of its own";
                }
                const Figures &f = property.aspect != step::kUndefined
                                       ? aspectFigures
                                       : figures(property.definition, tessellated);
                if (!f.ok) {
                    fail(f.problem);
                    continue;
                }
                // The figures are in millimetres, so dividing by the factor expresses the diagonal
                // in the item's unit: 254 mm with a factor of 25.4 gives 10.
                const double diagonal = distance(f.min.data(), f.max.data()) / v.unitFactor;
                // The context's uncertainty, in the representation's length unit, as a length
                // of the item's unit.
                const double uncertainty
                    = rep.uncertainty && rep.millimetres > 0 && v.lengthPower == 1
                          ? *rep.uncertainty * rep.millimetres / v.unitFactor
                          : 0;
                const double scale = v.unitFactor;
                // Fills in stated, computed and tolerance, and leaves the difference to the
                // caller. The larger tolerance wins: a diagonal of 200 allows 0.2, so an
                // uncertainty of 0.01 changes nothing, while one of 0.5 replaces it.
                const auto pointCheck = [&](const Vec3 &computed,
                                            const std::vector<double> &stated) {
                    c.computed = {computed[0] / scale, computed[1] / scale, computed[2] / scale};
                    c.stated = stated;
                    c.tolerance = kRelativeTolerance * diagonal;
                    c.toleranceRule = "0.1% of the box diagonal";
                    if (uncertainty > c.tolerance) {
                        c.tolerance = uncertainty;
                        c.toleranceRule = "the context's uncertainty";
                    }
                };
                // A continue inside this switch goes on with the next value and skips the common
                // ending below. A break leads to that ending, where the check is judged and
                // stored.
                switch (v.quantity) {
                case step::Quantity::Volume:
                case step::Quantity::SurfaceArea: {
                    const bool volume = v.quantity == step::Quantity::Volume;
                    if (volume && !f.hasVolume) {
                        fail("the geometry encloses no volume");
                        continue;
                    }
                    const double computed = (volume ? f.volume : f.area) / v.unitFactor;
                    c.stated = {v.number};
                    c.computed = {computed};
                    c.difference = std::abs(v.number - computed);
                    // Relative to the stated value: 2000 allows 2, so a computed 1998.5 agrees. A
                    // stated 0 allows no difference at all.
                    c.tolerance = kRelativeTolerance * std::abs(v.number);
                    c.toleranceRule = "0.1% of the value";
                    break;
                }
                case step::Quantity::Centroid:
                case step::Quantity::SurfaceCentroid: {
                    if (v.coordinates.size() != 3) {
                        fail("the point has no three coordinates");
                        continue;
                    }
                    pointCheck(v.quantity == step::Quantity::Centroid ? f.centroid
                                                                      : f.surfaceCentroid,
                               v.coordinates);
                    c.difference = distance(c.stated.data(), c.computed.data());
                    break;
                }
                case step::Quantity::BoundingBoxCorner: {
                    if (corners.size() != 2 || corners[0]->coordinates.size() != 3
                        || corners[1]->coordinates.size() != 3) {
                        fail("the bounding box has no two corners of three coordinates");
                        continue;
                    }
                    // Sorted per axis, so the file may give any two opposite corners in either
                    // order: (10, 0, 5) and (0, 8, 0) become min (0, 0, 0) and max (10, 8, 5).
                    std::vector<double> stated(6);
                    for (std::size_t k = 0; k < 3; ++k) {
                        stated[k]
                            = std::min(corners[0]->coordinates[k], corners[1]->coordinates[k]);
                        stated[k + 3]
                            = std::max(corners[0]->coordinates[k], corners[1]->coordinates[k]);
                    }
                    pointCheck(f.min, stated);
                    // pointCheck has assigned the three minimum coordinates, so the maximum must
                    // be appended after it. This gives computed the same six-number layout as
                    // stated.
                    c.computed.insert(c.computed.end(),
                                      {f.max[0] / scale, f.max[1] / scale, f.max[2] / scale});
                    // The worse of the two corners decides, so one good corner cannot hide a bad
                    // one.
                    c.difference = std::max(distance(&c.stated[0], &c.computed[0]),
                                            distance(&c.stated[3], &c.computed[3]));
                    break;
                }
                default:
                    continue;
                }
                c.checked = true;
                // The finite test matters for an infinite stated volume: its difference and its
                // tolerance would both be infinite, and the comparison alone would call that
                // agreement.
                c.agrees = std::isfinite(c.difference) && c.difference <= c.tolerance;
                out.push_back(c);
            }
        }
    }
    return out;
}

} // namespace kelvornis::geometry
