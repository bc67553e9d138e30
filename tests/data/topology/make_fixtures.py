#!/usr/bin/env python3
"""Writes the fixtures of the topology check and the surface census into this directory.

Each file is a small boundary representation, whole or with one fault put in on purpose:

    cube.stp                a closed cube, 10 mm, every edge used once each way
    cube_missing_face.stp   the cube with its top face left out of the shell
    cube_flipped_edge.stp   one oriented edge of the front face flipped
    cube_wrong_edge.stp     one oriented edge of the front face pointed at an edge of the back face
    cube_fin.stp            the cube with a triangular fin on one edge: three faces on that edge
    cylinder.stp            a cylinder with a seam, closed by two discs
    sphere.stp              a sphere bounded by a vertex loop
    void.stp                a cube with a cylindrical void, oriented .F. as it must be
    void_wrong.stp          the same void oriented .T.
    plate.stp               a 40 x 20 x 10 mm plate with holes of 6.6 mm and 5 mm through it
    part_mm.stp, part_cm.stp, part_inch.stp
                            one part (a cylinder of 6.35 mm and a frustum of 45 degrees) written
                            in millimetres, in centimetres and in inches and degrees
    two_contexts.stp        a cylinder of 6.35 mm in a millimetre context and one of 12.7 mm in an
                            inch context, in one file

The output is deterministic, so the files can be renewed and compared:

    python3 tests/data/topology/make_fixtures.py
"""

import math
import os

HERE = os.path.dirname(os.path.abspath(__file__))


def real(value):
    value = round(value, 12) + 0.0
    if value == int(value):
        return "%d." % int(value)
    return ("%.12f" % value).rstrip("0")


def angle(value):
    """An angle to the last digit a double holds, so that it turns into degrees exactly."""
    if value == int(value):
        return "%d." % int(value)
    return repr(value)


def boolean(b):
    return ".T." if b else ".F."


class Units:
    """How a part's lengths and angles are written: a factor to the file's unit and the records
    of its context."""

    def __init__(self, name, length_per_mm, angle_per_radian):
        self.name = name
        self.length_per_mm = length_per_mm
        self.angle_per_radian = angle_per_radian


MM = Units("mm", 1.0, 1.0)
CM = Units("cm", 0.1, 1.0)
INCH = Units("inch", 1 / 25.4, 180 / math.pi)


class Writer:
    def __init__(self):
        self.records = []

    def add(self, text):
        self.records.append(text)
        return len(self.records)

    def text(self, name, description):
        out = [
            "ISO-10303-21;",
            "HEADER;",
            "FILE_DESCRIPTION(('%s'),'2;1');" % description,
            "FILE_NAME('%s','2024-01-01T00:00:00',('Kelvornis'),('Kelvornis'),"
            "'make_fixtures.py','make_fixtures.py','');" % name,
            "FILE_SCHEMA(('AUTOMOTIVE_DESIGN { 1 0 10303 214 1 1 1 1 }'));",
            "ENDSEC;",
            "DATA;",
        ]
        out += ["#%d=%s;" % (i + 1, r) for i, r in enumerate(self.records)]
        out += ["ENDSEC;", "END-ISO-10303-21;", ""]
        return "\n".join(out)

    # ---- units and representation ----

    def context(self, units):
        if units is INCH:
            mm = self.add("(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.MILLI.,.METRE.))")
            factor = self.add("LENGTH_MEASURE_WITH_UNIT(LENGTH_MEASURE(25.4),#%d)" % mm)
            dim = self.add("DIMENSIONAL_EXPONENTS(1.,0.,0.,0.,0.,0.,0.)")
            length = self.add("(CONVERSION_BASED_UNIT('INCH',#%d)LENGTH_UNIT()NAMED_UNIT(#%d))"
                              % (factor, dim))
            rad = self.add("(NAMED_UNIT(*)PLANE_ANGLE_UNIT()SI_UNIT($,.RADIAN.))")
            pf = self.add("PLANE_ANGLE_MEASURE_WITH_UNIT(PLANE_ANGLE_MEASURE(0.0174532925199433),"
                          "#%d)" % rad)
            dim0 = self.add("DIMENSIONAL_EXPONENTS(0.,0.,0.,0.,0.,0.,0.)")
            angle = self.add("(CONVERSION_BASED_UNIT('DEGREE',#%d)NAMED_UNIT(#%d)"
                             "PLANE_ANGLE_UNIT())" % (pf, dim0))
            accuracy = "1.E-05"
        else:
            prefix = ".MILLI." if units is MM else ".CENTI."
            length = self.add("(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(%s,.METRE.))" % prefix)
            angle = self.add("(NAMED_UNIT(*)PLANE_ANGLE_UNIT()SI_UNIT($,.RADIAN.))")
            accuracy = "1.E-06"
        solid = self.add("(NAMED_UNIT(*)SI_UNIT($,.STERADIAN.)SOLID_ANGLE_UNIT())")
        uncertainty = self.add("UNCERTAINTY_MEASURE_WITH_UNIT(LENGTH_MEASURE(%s),#%d,"
                               "'distance_accuracy_value','')" % (accuracy, length))
        return self.add("(GEOMETRIC_REPRESENTATION_CONTEXT(3)"
                        "GLOBAL_UNCERTAINTY_ASSIGNED_CONTEXT((#%d))"
                        "GLOBAL_UNIT_ASSIGNED_CONTEXT((#%d,#%d,#%d))"
                        "REPRESENTATION_CONTEXT('',''))" % (uncertainty, length, angle, solid))

    def representation(self, items, units):
        context = self.context(units)
        return self.add("ADVANCED_BREP_SHAPE_REPRESENTATION('',(%s),#%d)"
                        % (",".join("#%d" % i for i in items), context))

    # ---- geometry ----

    def point(self, xyz):
        return self.add("CARTESIAN_POINT('',(%s))" % ",".join(real(c) for c in xyz))

    def direction(self, xyz):
        return self.add("DIRECTION('',(%s))" % ",".join(real(c) for c in xyz))

    def axis(self, origin, z, x):
        return self.add("AXIS2_PLACEMENT_3D('',#%d,#%d,#%d)"
                        % (self.point(origin), self.direction(z), self.direction(x)))

    def line(self, a, b):
        d = [q - p for p, q in zip(a, b)]
        length = math.sqrt(sum(c * c for c in d))
        vector = self.add("VECTOR('',#%d,%s)"
                          % (self.direction([c / length for c in d]), real(length)))
        return self.add("LINE('',#%d,#%d)" % (self.point(a), vector))


class Solid:
    """A boundary representation under construction: vertices, edges, faces, one closed shell."""

    def __init__(self, w, scale=1.0):
        self.w = w
        self.s = scale  # file units per mm
        self.vertices = {}
        self.edges = {}
        self.faces = []

    def vertex(self, xyz):
        key = tuple(round(c, 9) for c in xyz)
        if key not in self.vertices:
            self.vertices[key] = self.w.add("VERTEX_POINT('',#%d)"
                                            % self.w.point([c * self.s for c in xyz]))
        return self.vertices[key]

    def straight(self, a, b):
        """The edge between vertices at a and b, and whether a->b runs along it."""
        ka = tuple(round(c, 9) for c in a)
        kb = tuple(round(c, 9) for c in b)
        key = (min(ka, kb), max(ka, kb))
        if key not in self.edges:
            start, end = key
            self.edges[key] = self.w.add(
                "EDGE_CURVE('',#%d,#%d,#%d,.T.)"
                % (self.vertex(start), self.vertex(end),
                   self.w.line([c * self.s for c in start], [c * self.s for c in end])))
        return self.edges[key], ka == key[0]

    def circle(self, centre, radius, at):
        """A closed circular edge about +z through the vertex at `at`."""
        placement = self.w.axis([c * self.s for c in centre], [0, 0, 1], [1, 0, 0])
        curve = self.w.add("CIRCLE('',#%d,%s)" % (placement, real(radius * self.s)))
        v = self.vertex(at)
        return self.w.add("EDGE_CURVE('',#%d,#%d,#%d,.T.)" % (v, v, curve))

    def oriented(self, edge, along):
        return self.w.add("ORIENTED_EDGE('',*,*,#%d,%s)" % (edge, boolean(along)))

    def polygon(self, corners):
        """Oriented edges around the corners, in their order."""
        out = []
        for a, b in zip(corners, corners[1:] + corners[:1]):
            edge, along = self.straight(a, b)
            out.append(self.oriented(edge, along))
        return out

    def loop(self, oriented):
        return self.w.add("EDGE_LOOP('',(%s))" % ",".join("#%d" % o for o in oriented))

    def face(self, bounds, surface, same_sense=True):
        """bounds: [(loop, outer)]."""
        refs = []
        for loop, outer in bounds:
            kind = "FACE_OUTER_BOUND" if outer else "FACE_BOUND"
            refs.append(self.w.add("%s('',#%d,.T.)" % (kind, loop)))
        face = self.w.add("ADVANCED_FACE('',(%s),#%d,%s)"
                          % (",".join("#%d" % r for r in refs), surface, boolean(same_sense)))
        self.faces.append(face)
        return face

    def plane(self, origin, normal, x):
        return self.w.add("PLANE('',#%d)"
                          % self.w.axis([c * self.s for c in origin], normal, x))

    def shell(self, faces=None):
        faces = self.faces if faces is None else faces
        return self.w.add("CLOSED_SHELL('',(%s))" % ",".join("#%d" % f for f in faces))

    def brep(self, shell):
        return self.w.add("MANIFOLD_SOLID_BREP('',#%d)" % shell)


CUBE = [(0, 0, 0), (10, 0, 0), (10, 10, 0), (0, 10, 0),
        (0, 0, 10), (10, 0, 10), (10, 10, 10), (0, 10, 10)]
# Each face counter-clockwise about its outward normal: (corners, normal, x direction).
CUBE_FACES = {
    "bottom": ([0, 3, 2, 1], (0, 0, -1), (1, 0, 0)),
    "top": ([4, 5, 6, 7], (0, 0, 1), (1, 0, 0)),
    "front": ([0, 1, 5, 4], (0, -1, 0), (1, 0, 0)),
    "back": ([2, 3, 7, 6], (0, 1, 0), (-1, 0, 0)),
    "left": ([0, 4, 7, 3], (-1, 0, 0), (0, 1, 0)),
    "right": ([1, 2, 6, 5], (1, 0, 0), (0, 1, 0)),
}


def cube(w, corners=CUBE, change=None):
    """The cube's faces; change(name, oriented edges) may alter a face's loop."""
    s = Solid(w)
    faces = {}
    for name, (indices, normal, x) in CUBE_FACES.items():
        pts = [corners[i] for i in indices]
        oriented = s.polygon(pts)
        if change:
            oriented = change(s, name, oriented)
        faces[name] = s.face([(s.loop(oriented), True)], s.plane(pts[0], normal, x))
    return s, faces


def write(name, w, description):
    with open(os.path.join(HERE, name), "w", newline="\n") as f:
        f.write(w.text(name, description))


def cube_files():
    w = Writer()
    s, _ = cube(w)
    w.representation([s.brep(s.shell())], MM)
    write("cube.stp", w, "a closed cube")

    w = Writer()
    s, faces = cube(w)
    w.representation([s.brep(s.shell([f for n, f in faces.items() if n != "top"]))], MM)
    write("cube_missing_face.stp", w, "the cube without its top face in the shell")

    def flip(s, name, oriented):
        if name != "front":
            return oriented
        text = s.w.records[oriented[1] - 1]
        s.w.records[oriented[1] - 1] = text.replace(".T.)", ".X.)").replace(
            ".F.)", ".T.)").replace(".X.)", ".F.)")
        return oriented

    w = Writer()
    s, _ = cube(w, change=flip)
    w.representation([s.brep(s.shell())], MM)
    write("cube_flipped_edge.stp", w, "the cube with one oriented edge flipped")

    def repoint(s, name, oriented):
        if name == "front":
            # The edge from (10,0,0) to (10,0,10) replaced by the back face's edge from
            # (10,10,0) to (10,10,10), same direction.
            other, _ = s.straight((10, 10, 0), (10, 10, 10))
            i = oriented[1] - 1
            s.w.records[i] = "ORIENTED_EDGE('',*,*,#%d,.T.)" % other
        return oriented

    w = Writer()
    s, _ = cube(w, change=repoint)
    w.representation([s.brep(s.shell())], MM)
    write("cube_wrong_edge.stp", w, "the cube with an oriented edge pointed at another edge")

    w = Writer()
    s, faces = cube(w)
    # A fin on the top face's front edge, from (0,0,10) to (10,0,10), up to (5,0,20).
    fin = [(10, 0, 10), (0, 0, 10), (5, 0, 20)]
    oriented = s.polygon(fin)
    s.face([(s.loop(oriented), True)], s.plane(fin[0], (0, -1, 0), (1, 0, 0)))
    w.representation([s.brep(s.shell())], MM)
    write("cube_fin.stp", w, "the cube with a fin: an edge of three faces")


def cylinder(s, centre, radius, height):
    """A cylinder standing on +z at centre, closed by two discs; its faces."""
    cx, cy, cz = centre
    bottom = (cx + radius, cy, cz)
    top = (cx + radius, cy, cz + height)
    low = s.circle(centre, radius, bottom)
    high = s.circle((cx, cy, cz + height), radius, top)
    seam, _ = s.straight(bottom, top)
    surface = s.w.add("CYLINDRICAL_SURFACE('',#%d,%s)"
                      % (s.w.axis([c * s.s for c in centre], [0, 0, 1], [1, 0, 0]),
                         real(radius * s.s)))
    side = s.loop([s.oriented(low, True), s.oriented(seam, True), s.oriented(high, False),
                   s.oriented(seam, False)])
    s.face([(side, True)], surface)
    s.face([(s.loop([s.oriented(low, False)]), True)],
           s.plane(centre, (0, 0, -1), (1, 0, 0)))
    s.face([(s.loop([s.oriented(high, True)]), True)],
           s.plane((cx, cy, cz + height), (0, 0, 1), (1, 0, 0)))


def frustum(s, centre, radius, height, angle_units):
    """A frustum of 45 degrees widening upwards from radius at centre, closed by two discs."""
    cx, cy, cz = centre
    top_radius = radius + height
    bottom = (cx + radius, cy, cz)
    top = (cx + top_radius, cy, cz + height)
    low = s.circle(centre, radius, bottom)
    high = s.circle((cx, cy, cz + height), top_radius, top)
    seam, _ = s.straight(bottom, top)
    surface = s.w.add("CONICAL_SURFACE('',#%d,%s,%s)"
                      % (s.w.axis([c * s.s for c in centre], [0, 0, 1], [1, 0, 0]),
                         real(radius * s.s), angle(math.pi / 4 * angle_units.angle_per_radian)))
    side = s.loop([s.oriented(low, True), s.oriented(seam, True), s.oriented(high, False),
                   s.oriented(seam, False)])
    s.face([(side, True)], surface)
    s.face([(s.loop([s.oriented(low, False)]), True)],
           s.plane(centre, (0, 0, -1), (1, 0, 0)))
    s.face([(s.loop([s.oriented(high, True)]), True)],
           s.plane((cx, cy, cz + height), (0, 0, 1), (1, 0, 0)))


def round_files():
    w = Writer()
    s = Solid(w)
    cylinder(s, (0, 0, 0), 3.175, 12.7)
    w.representation([s.brep(s.shell())], MM)
    write("cylinder.stp", w, "a cylinder with a seam")

    w = Writer()
    s = Solid(w)
    pole = s.vertex((0, 0, 5))
    loop = w.add("VERTEX_LOOP('',#%d)" % pole)
    sphere = w.add("SPHERICAL_SURFACE('',#%d,5.)" % w.axis([0, 0, 0], [0, 0, 1], [1, 0, 0]))
    s.face([(loop, True)], sphere)
    w.representation([s.brep(s.shell())], MM)
    write("sphere.stp", w, "a sphere bounded by a vertex loop")

    for name, orientation in (("void.stp", ".F."), ("void_wrong.stp", ".T.")):
        w = Writer()
        s, _ = cube(w, corners=[tuple(2 * c for c in p) for p in CUBE])
        outer = s.shell()
        hollow = Solid(w)
        cylinder(hollow, (10, 10, 5), 2.5, 10)
        inner = hollow.shell()
        void = w.add("ORIENTED_CLOSED_SHELL('',*,#%d,%s)" % (inner, orientation))
        solid = w.add("BREP_WITH_VOIDS('',#%d,(#%d))" % (outer, void))
        w.representation([solid], MM)
        write(name, w, "a cube with a cylindrical void oriented " + orientation)


def plate():
    """40 x 20 x 10 mm, with holes of 6.6 mm at (10, 10) and 5 mm at (30, 10)."""
    w = Writer()
    s = Solid(w)
    corners = [(0, 0, 0), (40, 0, 0), (40, 20, 0), (0, 20, 0),
               (0, 0, 10), (40, 0, 10), (40, 20, 10), (0, 20, 10)]
    holes = [((10, 10), 3.3), ((30, 10), 2.5)]
    circles = []
    for (x, y), r in holes:
        low = s.circle((x, y, 0), r, (x + r, y, 0))
        high = s.circle((x, y, 10), r, (x + r, y, 10))
        circles.append((low, high))
    for name, (indices, normal, xdir) in CUBE_FACES.items():
        pts = [corners[i] for i in indices]
        bounds = [(s.loop(s.polygon(pts)), True)]
        if name in ("bottom", "top"):
            for low, high in circles:
                # An inner bound runs clockwise about the outward normal: the top's against
                # the circle (counter-clockwise about +z), the bottom's along it.
                bounds.append((s.loop([s.oriented(high if name == "top" else low,
                                                  name == "bottom")]), False))
        s.face(bounds, s.plane(pts[0], normal, xdir))
    for ((x, y), r), (low, high) in zip(holes, circles):
        seam, _ = s.straight((x + r, y, 0), (x + r, y, 10))
        surface = w.add("CYLINDRICAL_SURFACE('',#%d,%s)"
                        % (w.axis([x, y, 0], [0, 0, 1], [1, 0, 0]), real(r)))
        side = s.loop([s.oriented(high, True), s.oriented(seam, False), s.oriented(low, False),
                       s.oriented(seam, True)])
        s.face([(side, True)], surface, same_sense=False)
    w.representation([s.brep(s.shell())], MM)
    write("plate.stp", w, "a plate with two holes")


def part(units):
    w = Writer()
    s = Solid(w, units.length_per_mm)
    cylinder(s, (0, 0, 0), 3.175, 12.7)
    one = s.brep(s.shell())
    t = Solid(w, units.length_per_mm)
    frustum(t, (20, 0, 0), 3.175, 1.27, units)
    two = t.brep(t.shell())
    w.representation([one, two], units)
    write("part_%s.stp" % units.name, w, "a cylinder and a frustum in " + units.name)


def two_contexts():
    w = Writer()
    s = Solid(w)
    cylinder(s, (0, 0, 0), 3.175, 12.7)
    w.representation([s.brep(s.shell())], MM)
    t = Solid(w, INCH.length_per_mm)
    cylinder(t, (20, 0, 0), 6.35, 12.7)
    w.representation([t.brep(t.shell())], INCH)
    write("two_contexts.stp", w, "cylinders in a millimetre and an inch context")


if __name__ == "__main__":
    cube_files()
    round_files()
    plate()
    for u in (MM, CM, INCH):
        part(u)
    two_contexts()
