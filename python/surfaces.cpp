// File.surfaces(): the faces on planes, cylinders, cones, spheres and tori as kelvornis-cli
// surfaces lists them (Face, SurfaceGroup, Census). The options are checked in step/surfacequery.

#include "python/module.h"

#include "core/exceptions.h"
#include "step/model/surfacequery.h"
#include "step/model/surfaces.h"

#include <pybind11/stl.h>

#include <array>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

namespace kelvornis::python {

namespace {

// Answers File.surfaces(): surfacesOf turns the Python options into a step::SurfaceQuery, surveys
// the records with the GIL released and copies what was found into FaceObject and GroupObject
// values, collected in a Census. Measures are Python objects rather than doubles, so that None can
// stand for one that a kind of surface does not have. The faces and groups are converted once,
// when the Census is built, so indexing it twice gives the same Python object. bindSurfaces must
// have registered the three classes before surfacesOf runs, since py::cast looks them up.
struct FaceObject
{
    // A py::object starts as a null handle, not as None. surfacesOf therefore has to assign every
    // one of these members before the face is handed to Python.
    py::object face, surface, kind;
    std::uint64_t line = 0;
    py::object radius, diameter, majorRadius, minorRadius, semiAngle;
    py::object origin, axis, hole, unit, angleUnit;
    double tolerance = 0;
    py::object problem;
};

struct GroupObject
{
    std::string kind;
    py::object diameter, majorRadius, minorRadius, semiAngle, unit, angleUnit;
    std::size_t faces = 0;
    // Counts for cylinders and cones, None for the other kinds: 0 says that no face was judged to
    // be one, None that the question does not arise.
    py::object holes, bosses;
};

// As Report, its lists made once.
struct Census
{
    std::string unit;
    py::list faces;   // of FaceObject
    py::list summary; // of GroupObject
    std::size_t unresolved = 0;
};

// An empty string stands for "no unit" in the survey's results and becomes None.
py::object optionalText(const std::string &s)
{
    return s.empty() ? py::object(py::none()) : py::object(utf8(s));
}

py::tuple triple(const std::array<double, 3> &v)
{
    return py::make_tuple(v[0], v[1], v[2]);
}

// A length as given: a float, an integer or a scalar with __float__ (numpy.float32); no array,
// no bool. Its range is the query's to check (step::surfaceOptionsOf), with repr() as written.
std::optional<step::GivenLength> lengthArgument(const py::object &value, const char *name)
{
    // None means that the option was not given, which the query must be able to tell from a length
    // of 0.
    if (value.is_none())
        return std::nullopt;
    PyTypeObject *type = Py_TYPE(value.ptr());
    // Besides floats and integers, a type counts as a number when it fills the nb_float slot. An
    // ndarray fills it too, and one with a single element would convert, so it is excluded by its
    // type name, which needs no import of numpy. tp_as_number may be null for a type without
    // number methods, hence the test before it is followed.
    const bool scalar = PyFloat_Check(value.ptr()) || integerOf(value)
                        || (type->tp_as_number != nullptr && type->tp_as_number->nb_float != nullptr
                            && std::string_view(type->tp_name) != "numpy.ndarray");
    // bool is a subclass of int and numpy's bool converts to float as well, so without these tests
    // diameter=True would be read as 1.0.
    if (!scalar || PyBool_Check(value.ptr()) || isNumpyBool(value))
        throw py::type_error(std::string(name) + " is a number");
    // Returns -1.0 on failure, which is also a legitimate value, so the error indicator decides.
    // An int too large for a double, such as 10**400, ends here as OverflowError.
    const double x = PyFloat_AsDouble(value.ptr());
    if (PyErr_Occurred())
        throw py::error_already_set();
    return step::GivenLength{x, py::repr(value).cast<std::string>()};
}

Census surfacesOf(const File &f, const py::object &kind, const py::object &diameter,
                  const py::object &tolerance, const py::object &holes, const std::string &unit)
{
    // Taken once and used for the survey, the line numbers and the Record objects, so that all of
    // them speak of the same data.
    const DataPtr data = f.data();
    step::SurfaceQuery query;
    // Must come before the loop, because a str is iterable itself: 'plane' would be taken apart
    // into 'p', 'l', 'a' and so on. A str such as 'plane,cone' goes into the query whole.
    // Something that is neither None nor iterable raises TypeError when the loop starts.
    if (py::isinstance<py::str>(kind)) {
        query.kinds.push_back(kind.cast<std::string>());
    } else if (!kind.is_none()) {
        for (const py::handle k : kind) {
            if (!py::isinstance<py::str>(k))
                throw py::type_error("a surface kind is a str");
            query.kinds.push_back(k.cast<std::string>());
        }
    }
    query.unit = unit;
    query.diameter = lengthArgument(diameter, "diameter");
    query.tolerance = lengthArgument(tolerance, "tolerance");
    // Python's truth rules apply: None, 0 and an empty list count as false.
    query.holes = py::bool_(holes);
    // Done while the GIL is still held and before the survey, so a refused option costs no pass
    // over the records.
    const step::SurfaceOptions options = step::surfaceOptionsOf(query);

    step::SurfaceCensus census;
    {
        // The survey works on C++ data alone, so other Python threads can run meanwhile. The GIL
        // is back at the end of the block, before the first Python object is made.
        py::gil_scoped_release release;
        census
            = outOfMemoryAsException([&] { return step::surveySurfaces(data->records, options); });
    }
    const step::Records &records = data->records;
    Census out;
    out.unit = unit;
    out.unresolved = census.unresolved;
    const py::object none = py::none();
    for (const step::SurfaceFace &sf : census.faces) {
        FaceObject o;
        o.face = recordObject(data, sf.face);
        o.line = records.line(sf.face).value();
        // kUndefined is no index, so recordObject must not be called with it.
        o.surface = sf.surface == step::kUndefined ? none : recordObject(data, sf.surface);
        o.kind = sf.kind ? py::object(py::str(std::string(step::surfaceKindName(*sf.kind)))) : none;
        // Every measure starts as None, and the switch below fills in those the kind has. A new
        // field of FaceObject needs its None here too.
        o.radius = o.diameter = o.majorRadius = o.minorRadius = o.semiAngle = none;
        o.origin = o.axis = o.hole = o.unit = o.angleUnit = none;
        o.tolerance = sf.tolerance;
        o.problem = sf.resolved() ? none : py::object(utf8(sf.problem));
        // Both tests are needed. A face that could not be resolved may still have a kind, but its
        // measures stay None; and the switch reads the optional kind, which must hold a value.
        if (sf.resolved() && sf.kind) {
            switch (*sf.kind) {
            case step::SurfaceKind::Plane:
                break;
            case step::SurfaceKind::Cone:
                // A cone adds its angle and then falls through, because it has a radius and a
                // diameter like a cylinder. The Cone case must stay directly above the Cylinder
                // case for this.
                o.semiAngle = py::float_(sf.semiAngle);
                o.angleUnit = optionalText(sf.angleUnit);
                [[fallthrough]];
            case step::SurfaceKind::Cylinder:
            case step::SurfaceKind::Sphere:
                o.radius = py::float_(sf.radius);
                // Derived here, as the survey gives a radius: 2.5 becomes a diameter of 5.0.
                o.diameter = py::float_(2 * sf.radius);
                break;
            case step::SurfaceKind::Torus:
                // For a torus the survey's radius is the major one. It goes to major_radius, and
                // radius and diameter stay None.
                o.majorRadius = py::float_(sf.radius);
                o.minorRadius = py::float_(sf.minorRadius);
                break;
            }
            o.origin = triple(sf.origin);
            o.axis = triple(sf.axis);
            // Asks whether there is a verdict, not what it is: a boss must come out as False, and
            // only a face without a verdict keeps None.
            if (sf.hole)
                o.hole = py::bool_(*sf.hole);
            o.unit = optionalText(sf.unit);
        }
        // Moves o into an object that Python owns. o is declared inside the loop, so no measure
        // carries over to the next face.
        out.faces.append(py::cast(std::move(o)));
    }
    for (const step::SurfaceGroup &g : census.summary) {
        GroupObject o;
        o.kind = std::string(step::surfaceKindName(g.kind));
        // As for the faces, everything a kind may lack starts as None; kind, unit and faces are
        // set for every group.
        o.diameter = o.majorRadius = o.minorRadius = o.semiAngle = o.angleUnit = none;
        o.holes = o.bosses = none;
        switch (g.kind) {
        case step::SurfaceKind::Plane:
            break;
        case step::SurfaceKind::Cone:
            o.semiAngle = py::float_(g.semiAngle);
            o.angleUnit = optionalText(g.angleUnit);
            [[fallthrough]];
        case step::SurfaceKind::Cylinder:
        case step::SurfaceKind::Sphere:
            o.diameter = py::float_(g.diameter);
            break;
        case step::SurfaceKind::Torus:
            // A group has no radius of its own: for a torus its diameter is twice the major
            // radius, so 40 gives 20.0 here. The minor radius is stored as it is and must not be
            // halved.
            o.majorRadius = py::float_(g.diameter / 2);
            o.minorRadius = py::float_(g.minorRadius);
            break;
        }
        // The two counts need not add up to faces, since a face without a verdict is neither: 5
        // faces with 3 holes and 1 boss leave one not judged.
        if (g.kind == step::SurfaceKind::Cylinder || g.kind == step::SurfaceKind::Cone) {
            o.holes = py::int_(g.holes);
            o.bosses = py::int_(g.bosses);
        }
        o.unit = optionalText(g.unit);
        o.faces = g.faces;
        out.summary.append(py::cast(std::move(o)));
    }
    return out;
}

} // namespace

// The classes are registered before surfaces is defined, so that its generated signature can name
// Census instead of the C++ type.
void bindSurfaces(py::module_ &m, FileClass &file)
{
    // No constructor is bound and the fields are read-only, so in Python a Face comes from
    // File.surfaces() alone.
    py::class_<FaceObject>(
        m, "Face",
        R"(A face on a plane, cylinder, cone, sphere or torus, as kelvornis-cli surfaces lists it.

Lengths are in millimetres and angles in degrees (with unit='file', as the file writes them, in
the unit named by unit and angle_unit). Measures a kind has not are None.)")
        .def_readonly("face", &FaceObject::face, "The face's record (ADVANCED_FACE, FACE_SURFACE).")
        .def_readonly("line", &FaceObject::line, "The face's line.")
        .def_readonly("surface", &FaceObject::surface,
                      "The surface's record; None when the face_geometry is no record.")
        .def_readonly("kind", &FaceObject::kind,
                      "'plane', 'cylinder', 'cone', 'sphere' or 'torus'; None when the surface "
                      "is no record.")
        .def_readonly("radius", &FaceObject::radius,
                      "Cylinder, sphere: the radius; cone: the radius at its placement.")
        .def_readonly("diameter", &FaceObject::diameter, "Twice the radius.")
        .def_readonly("major_radius", &FaceObject::majorRadius, "Torus: the major radius.")
        .def_readonly("minor_radius", &FaceObject::minorRadius, "Torus: the minor radius.")
        .def_readonly("semi_angle", &FaceObject::semiAngle, "Cone: the semi-angle.")
        .def_readonly("origin", &FaceObject::origin,
                      "The location of the surface's placement, (x, y, z).")
        .def_readonly("axis", &FaceObject::axis,
                      "The placement's axis as a unit vector (a plane's normal).")
        .def_readonly("hole", &FaceObject::hole,
                      "Cylinder or cone of a closed shell: True for a hole (the face points "
                      "toward the axis), False for a boss; None when not judged.")
        .def_readonly("unit", &FaceObject::unit, "'mm', or the unit of the face's context.")
        .def_readonly("angle_unit", &FaceObject::angleUnit, "Cone: '°', or the context's.")
        .def_readonly("tolerance", &FaceObject::tolerance,
                      "What two diameters may differ by and still count as one.")
        .def_readonly("problem", &FaceObject::problem,
                      "Why the face could not be resolved; None when it was.")
        .def("__repr__", [](const FaceObject &f) {
            // Goes through str() because kind may be None, which then prints as "None"; casting
            // None to std::string would throw.
            return "<Face " + py::repr(f.face).cast<std::string>() + " "
                   + py::str(f.kind).cast<std::string>() + ">";
        });

    py::class_<GroupObject>(
        m, "SurfaceGroup",
        "Faces of one kind and size, as the summary of kelvornis-cli surfaces counts them.")
        .def_readonly("kind", &GroupObject::kind, "The kind of surface.")
        .def_readonly("diameter", &GroupObject::diameter, "Cylinder, cone, sphere: the diameter.")
        .def_readonly("major_radius", &GroupObject::majorRadius, "Torus: the major radius.")
        .def_readonly("minor_radius", &GroupObject::minorRadius, "Torus: the minor radius.")
        .def_readonly("semi_angle", &GroupObject::semiAngle, "Cone: the semi-angle.")
        .def_readonly("unit", &GroupObject::unit, "The length unit.")
        .def_readonly("angle_unit", &GroupObject::angleUnit, "Cone: the angle unit.")
        .def_readonly("faces", &GroupObject::faces, "How many faces.")
        .def_readonly("holes", &GroupObject::holes, "Cylinder, cone: how many are holes.")
        .def_readonly("bosses", &GroupObject::bosses, "Cylinder, cone: how many are bosses.")
        .def("__repr__", [](const GroupObject &g) {
            // The diameter is None for planes and tori, so a group of four planes prints as
            // "<SurfaceGroup plane None: 4 faces>".
            return "<SurfaceGroup " + g.kind + " " + py::str(g.diameter).cast<std::string>() + ": "
                   + std::to_string(g.faces) + " faces>";
        });

    // Length, indexing and iteration are passed on to the list of faces. Negative indexes, slices
    // and IndexError therefore behave as for a list, and a slice gives a plain list, not a Census.
    py::class_<Census>(
        m, "Census",
        R"(What File.surfaces() finds: its faces in file order (iterate, len, index), the summary by
kind and size, and how many faces could not be resolved.)")
        .def_readonly("faces", &Census::faces, "The faces the filters let through, in file order.")
        .def_readonly("summary", &Census::summary, "The resolved faces grouped by kind and size.")
        .def_readonly("unresolved", &Census::unresolved,
                      "How many faces could not be resolved (see Face.problem).")
        .def_readonly("unit", &Census::unit, "'mm' or 'file'.")
        .def("__len__", [](const Census &c) { return c.faces.size(); })
        .def("__getitem__",
             [](const Census &c, const py::object &i) { return c.faces.attr("__getitem__")(i); })
        .def("__iter__", [](const Census &c) { return py::iter(c.faces); })
        .def("__repr__", [](const Census &c) {
            // Counts the listed faces, including unresolved ones that the filters let through.
            return "<Census " + std::to_string(c.faces.size()) + " faces>";
        });

    // kind, diameter, tolerance and holes are taken as plain objects, so surfacesOf checks them
    // and words the errors; unit alone is converted by pybind11.
    file.def(
        "surfaces", &surfacesOf, py::arg("kind") = py::none(), py::arg("diameter") = py::none(),
        py::arg("tolerance") = py::none(), py::arg("holes") = false, py::arg("unit") = "mm",
        R"(The faces on planes, cylinders, cones, spheres and tori, as kelvornis-cli surfaces lists them: a Census.

kind: a kind or a list of them ('plane', 'cylinder', 'cone', 'sphere', 'torus'; 'plane,cone'
too). diameter: only cylinders, cones and spheres of that diameter, within tolerance (default:
each face's context's uncertainty, else 1e-6 mm). holes: only holes. unit: 'mm' (lengths in
millimetres, angles in degrees) or 'file' (as the file writes them). Faces that cannot be
resolved are let through the filters they cannot be judged by.)");
}

} // namespace kelvornis::python
