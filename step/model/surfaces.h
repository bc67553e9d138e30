#pragma once

// The census of a file's faces on elementary surfaces: every face (ADVANCED_FACE, FACE_SURFACE)
// whose face_geometry is a PLANE, CYLINDRICAL_SURFACE, CONICAL_SURFACE, SPHERICAL_SURFACE or
// TOROIDAL_SURFACE, with its radii, its placement and, for a cylinder or cone of a closed shell,
// whether it is a hole. What `kelvornis-cli surfaces` prints.
//
// Lengths are given in millimetres, angles in degrees: the units come from the context of the
// representation that holds the face (through its solid or surface model and shell, or directly),
// see step/units.h. With fileUnits they stay as the file writes them, in the unit of their
// context.
//
// A placement is an AXIS2_PLACEMENT_3D: its location is the origin, its axis (0, 0, 1) when
// omitted, given as a unit vector. A cone's radius is the one at its placement.
//
// A face is a hole when its normal points toward the surface's axis: a cylindrical or conical
// surface's own normal points away from the axis; the face's is that one when its same_sense is
// .T., reversed once for .F., once more for an ORIENTED_FACE with .F. in the shell, and once
// more for a shell that its solid uses reversed (an ORIENTED_CLOSED_SHELL with .F., as a void
// is). Only faces of a CLOSED_SHELL are judged.
//
// A face whose surface, placement or units cannot be read is listed with the problem, never
// left out or guessed; so is a face whose face_geometry is no surface at all (a point, a curve).
// A face on a surface of another kind (a B-spline, a surface of revolution) is no part of the
// census.

#include "step/read/records.h"

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvornis::step {

enum class SurfaceKind : std::uint8_t { Plane, Cylinder, Cone, Sphere, Torus };
inline constexpr std::size_t kSurfaceKinds = 5;

// "plane", "cylinder", "cone", "sphere", "torus". O(1), throws nothing.
std::string_view surfaceKindName(SurfaceKind kind);
// The kind of that name, exactly as surfaceKindName writes it; nullopt for any other name.
// O(1), throws nothing.
std::optional<SurfaceKind> surfaceKindNamed(std::string_view name);

struct SurfaceFace
{
    RecordIndex face = kUndefined;
    RecordIndex surface = kUndefined; // kUndefined when the face_geometry is no record
    // Their numbers (#n), read while their records were (a caller that prints them need not
    // bring the text back); 0 for no surface.
    std::uint64_t faceNumber = 0;
    std::uint64_t surfaceNumber = 0;
    std::optional<SurfaceKind> kind; // unknown when the surface is no record
    // In unit (NaN where the kind has no such measure): cylinder, cone, sphere: radius;
    // torus: radius is the major radius, minorRadius the minor one. A cone's semi-angle is in
    // degrees (or the file's plane angle unit, with fileUnits).
    double radius = 0;
    double minorRadius = 0;
    double semiAngle = 0;
    std::array<double, 3> origin{};
    std::array<double, 3> axis{};
    // For a cylinder or cone of a closed shell; nullopt otherwise.
    std::optional<bool> hole;
    // "mm", or with fileUnits the unit of the face's context ("inch"), empty when unknown.
    std::string unit;
    std::string angleUnit; // "°", or with fileUnits that of the context
    // What two diameters may differ by and still count as one, in unit.
    double tolerance = 0;
    // Why the face could not be resolved; empty when it could.
    std::string problem;

    bool resolved() const { return problem.empty(); }
    // 2 * radius for a cylinder, cone or sphere; nullopt for the others.
    std::optional<double> diameter() const;
};

struct SurfaceOptions
{
    bool fileUnits = false;
    // Only faces of these kinds (all when empty).
    std::vector<SurfaceKind> kinds;
    // Only cylinders, cones and spheres of this diameter, within tolerance (or each face's own
    // tolerance: its context's uncertainty, else 1e-6 mm).
    std::optional<double> diameter;
    std::optional<double> tolerance;
    // Only holes.
    bool holes = false;
    // Give the text's pages back behind the faces as they are read, and all of them after each
    // walk (the holders', the faces') (see SourceText::releasePages), for a reader that holds
    // the text only to read it once.
    bool releaseBehind = false;
};

// Faces of one kind and size: the same diameter within tolerance (a cone also the same
// semi-angle, a torus the same minor radius; all planes are one group).
struct SurfaceGroup
{
    SurfaceKind kind = SurfaceKind::Plane;
    std::string unit;
    double diameter = 0;    // cylinder, cone, sphere; torus: twice the major radius
    double minorRadius = 0; // torus
    double semiAngle = 0;   // cone
    std::string angleUnit;
    std::size_t faces = 0;
    std::size_t holes = 0;
    std::size_t bosses = 0; // judged and no hole
};

struct SurfaceCensus
{
    // The faces the options let through, in file order. Faces that could not be resolved are
    // let through every filter they cannot be judged by.
    std::vector<SurfaceFace> faces;
    // The resolved faces among them, by kind (in the order of SurfaceKind) and size.
    std::vector<SurfaceGroup> summary;
    std::size_t unresolved = 0;
};

// Reads every face of the file on an elementary surface. Needs no inverse table.
// O(records + bytes of the records read + faces * log faces). Throws std::bad_alloc.
SurfaceCensus surveySurfaces(const Records &records, const SurfaceOptions &options = {});

} // namespace kelvornis::step
