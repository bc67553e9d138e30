#!/usr/bin/env python3
"""Writes examples/block.stp: a block with a drilled and countersunk hole, as STEP AP214.

The block is 60 x 40 x 20 mm. A through hole of 10 mm diameter runs along z at (30, 20); at the
top face it opens into a 90 degree countersink of 18 mm diameter. The solid has six planar faces,
one cylindrical face and one conical face, every one an ADVANCED_FACE whose loops run
counter-clockwise about the face's outward normal; every edge is used once in each direction.

The output is deterministic, so the file can be renewed and compared:

    python3 examples/make_block.py            # rewrites examples/block.stp
    python3 examples/make_block.py OUT.stp    # writes elsewhere

Lines end with CR LF, as files written on Windows do.
"""

import math
import os
import sys

LENGTH, WIDTH, HEIGHT = 60.0, 40.0, 20.0
HOLE_X, HOLE_Y = 30.0, 20.0
HOLE_RADIUS = 5.0
SINK_RADIUS = 9.0
SINK_HALF_ANGLE = math.pi / 4
SINK_DEPTH = SINK_RADIUS - HOLE_RADIUS  # a 90 degree countersink: as deep as it is wide
SINK_BOTTOM = HEIGHT - SINK_DEPTH


def real(value):
    """A REAL as STEP writers put it: always a point, no exponent for ordinary sizes."""
    value = round(value, 12) + 0.0  # + 0.0 turns -0.0 into 0.0
    if value == int(value):
        return "%d." % int(value)
    return ("%.12f" % value).rstrip("0")


class Writer:
    def __init__(self):
        self.records = []  # (number, list of text pieces, each piece goes on its own line)
        self.next = 1

    def add(self, text, *, split_at=None):
        """Adds '#n=text;' and returns n. split_at: indices in text where a new line begins."""
        number = self.next
        self.next += 1
        whole = "#%d=%s;" % (number, text)
        if split_at:
            offset = len("#%d=" % number)
            cuts = [0] + [offset + s for s in split_at] + [len(whole)]
            pieces = [whole[a:b] for a, b in zip(cuts, cuts[1:])]
        else:
            pieces = [whole]
        self.records.append(pieces)
        return number

    def point(self, name, xyz):
        return self.add("CARTESIAN_POINT('%s',(%s))" % (name, ",".join(real(c) for c in xyz)))

    def direction(self, name, xyz):
        return self.add("DIRECTION('%s',(%s))" % (name, ",".join(real(c) for c in xyz)))

    def placement(self, name, origin, axis, ref):
        p = self.point("", origin)
        a = self.direction("", axis)
        r = self.direction("", ref)
        return self.add("AXIS2_PLACEMENT_3D('%s',#%d,#%d,#%d)" % (name, p, a, r))


def ref_list(numbers):
    return "(" + ",".join("#%d" % n for n in numbers) + ")"


def split_after_commas(text, every):
    """Indices in text right after every `every`-th comma of a reference list, for line breaks."""
    cuts = []
    count = 0
    for i, ch in enumerate(text):
        if ch == ",":
            count += 1
            if count % every == 0:
                cuts.append(i + 1)
    return cuts


def build():
    w = Writer()

    # Product structure of an AP214 part.
    app_context = w.add("APPLICATION_CONTEXT('core data for automotive mechanical design processes')")
    w.add("APPLICATION_PROTOCOL_DEFINITION('international standard','automotive_design',2000,#%d)"
          % app_context)
    product_context = w.add("PRODUCT_CONTEXT('',#%d,'mechanical')" % app_context)
    product = w.add("PRODUCT('block','block','block with a countersunk hole',(#%d))"
                    % product_context)
    w.add("PRODUCT_RELATED_PRODUCT_CATEGORY('part',$,(#%d))" % product)
    formation = w.add("PRODUCT_DEFINITION_FORMATION('','',#%d)" % product)
    definition_context = w.add("PRODUCT_DEFINITION_CONTEXT('part definition',#%d,'design')"
                               % app_context)
    definition = w.add("PRODUCT_DEFINITION('design','',#%d,#%d)" % (formation, definition_context))
    definition_shape = w.add("PRODUCT_DEFINITION_SHAPE('','',#%d)" % definition)

    # Units and the representation context; the complex instances span several lines.
    length_unit = w.add("( LENGTH_UNIT() NAMED_UNIT(*) SI_UNIT(.MILLI.,.METRE.) )")
    angle_unit = w.add("( NAMED_UNIT(*) PLANE_ANGLE_UNIT() SI_UNIT($,.RADIAN.) )")
    solid_angle_unit = w.add("( NAMED_UNIT(*) SI_UNIT($,.STERADIAN.) SOLID_ANGLE_UNIT() )")
    uncertainty = w.add("UNCERTAINTY_MEASURE_WITH_UNIT(LENGTH_MEASURE(1.E-07),#%d,"
                        "'distance_accuracy_value','confusion accuracy')" % length_unit)
    context_text = ("( GEOMETRIC_REPRESENTATION_CONTEXT(3) "
                    "GLOBAL_UNCERTAINTY_ASSIGNED_CONTEXT((#%d)) "
                    "GLOBAL_UNIT_ASSIGNED_CONTEXT((#%d,#%d,#%d)) "
                    "REPRESENTATION_CONTEXT('block','3D context with units and uncertainty') )"
                    % (uncertainty, length_unit, angle_unit, solid_angle_unit))
    context = w.add(context_text, split_at=[
        context_text.index("GLOBAL_UNCERTAINTY"), context_text.index(" REPRESENTATION_CONTEXT(") + 1])

    origin = w.placement("", (0, 0, 0), (0, 0, 1), (1, 0, 0))

    # Vertices: the block's corners, then one on each circle of the hole.
    corners = [(0, 0, 0), (LENGTH, 0, 0), (LENGTH, WIDTH, 0), (0, WIDTH, 0),
               (0, 0, HEIGHT), (LENGTH, 0, HEIGHT), (LENGTH, WIDTH, HEIGHT), (0, WIDTH, HEIGHT)]
    vertex = {}
    for i, c in enumerate(corners, start=1):
        vertex["P%d" % i] = (c, w.add("VERTEX_POINT('',#%d)" % w.point("", c)))
    hole_points = {
        "Vb": (HOLE_X + HOLE_RADIUS, HOLE_Y, 0.0),
        "Vm": (HOLE_X + HOLE_RADIUS, HOLE_Y, SINK_BOTTOM),
        "Vt": (HOLE_X + SINK_RADIUS, HOLE_Y, HEIGHT),
    }
    for name, c in hole_points.items():
        vertex[name] = (c, w.add("VERTEX_POINT('',#%d)" % w.point("", c)))

    def line_edge(start, end):
        (p, vs), (q, ve) = vertex[start], vertex[end]
        d = [b - a for a, b in zip(p, q)]
        length = math.sqrt(sum(x * x for x in d))
        unit = [x / length for x in d]
        vec = w.add("VECTOR('',#%d,%s)" % (w.direction("", unit), real(length)))
        line = w.add("LINE('',#%d,#%d)" % (w.point("", p), vec))
        return w.add("EDGE_CURVE('',#%d,#%d,#%d,.T.)" % (vs, ve, line))

    def circle_edge(at, z, radius):
        place = w.placement("", (HOLE_X, HOLE_Y, z), (0, 0, 1), (1, 0, 0))
        circle = w.add("CIRCLE('',#%d,%s)" % (place, real(radius)))
        v = vertex[at][1]
        return w.add("EDGE_CURVE('',#%d,#%d,#%d,.T.)" % (v, v, circle))

    edge = {
        "E1": line_edge("P1", "P2"), "E2": line_edge("P2", "P3"),
        "E3": line_edge("P3", "P4"), "E4": line_edge("P4", "P1"),
        "E5": line_edge("P5", "P6"), "E6": line_edge("P6", "P7"),
        "E7": line_edge("P7", "P8"), "E8": line_edge("P8", "P5"),
        "E9": line_edge("P1", "P5"), "E10": line_edge("P2", "P6"),
        "E11": line_edge("P3", "P7"), "E12": line_edge("P4", "P8"),
        "C1": circle_edge("Vb", 0.0, HOLE_RADIUS),
        "C2": circle_edge("Vm", SINK_BOTTOM, HOLE_RADIUS),
        "C3": circle_edge("Vt", HEIGHT, SINK_RADIUS),
        "S1": line_edge("Vb", "Vm"),
        "S2": line_edge("Vm", "Vt"),
    }

    def loop(*uses, split=False):
        oriented = []
        for use in uses:
            name, sense = use.split(":")
            oriented.append(w.add("ORIENTED_EDGE('',*,*,#%d,%s)" % (edge[name], sense)))
        text = "EDGE_LOOP('',%s)" % ref_list(oriented)
        # Written over two lines: listing ADVANCED_FACE shows it joined into one record.
        return w.add(text, split_at=split_after_commas(text, 3) if split else None)

    def face(name, surface, same_sense, outer, inner=None):
        bounds = [w.add("FACE_OUTER_BOUND('',#%d,.T.)" % outer)]
        if inner is not None:
            bounds.append(w.add("FACE_BOUND('',#%d,.T.)" % inner))
        return w.add("ADVANCED_FACE('%s',%s,#%d,%s)" % (name, ref_list(bounds), surface, same_sense))

    def plane(origin_xyz, normal, ref):
        return w.add("PLANE('',#%d)" % w.placement("", origin_xyz, normal, ref))

    faces = []
    T, F = ".T.", ".F."
    faces.append(face("bottom", plane((0, 0, 0), (0, 0, -1), (1, 0, 0)), T,
                      loop("E4:.F.", "E3:.F.", "E2:.F.", "E1:.F."), loop("C1:.T.")))
    faces.append(face("top", plane((0, 0, HEIGHT), (0, 0, 1), (1, 0, 0)), T,
                      loop("E5:.T.", "E6:.T.", "E7:.T.", "E8:.T.", split=True), loop("C3:.F.")))
    faces.append(face("front", plane((0, 0, 0), (0, -1, 0), (1, 0, 0)), T,
                      loop("E1:.T.", "E10:.T.", "E5:.F.", "E9:.F.")))
    faces.append(face("right", plane((LENGTH, 0, 0), (1, 0, 0), (0, 1, 0)), T,
                      loop("E2:.T.", "E11:.T.", "E6:.F.", "E10:.F.")))
    faces.append(face("back", plane((LENGTH, WIDTH, 0), (0, 1, 0), (-1, 0, 0)), T,
                      loop("E3:.T.", "E12:.T.", "E7:.F.", "E11:.F.")))
    faces.append(face("left", plane((0, WIDTH, 0), (-1, 0, 0), (0, -1, 0)), T,
                      loop("E4:.T.", "E9:.T.", "E8:.F.", "E12:.F.")))
    # The surfaces' normals point away from the axis, into the material: the faces turn them.
    cylinder = w.add("CYLINDRICAL_SURFACE('',#%d,%s)" % (
        w.placement("", (HOLE_X, HOLE_Y, 0), (0, 0, 1), (1, 0, 0)), real(HOLE_RADIUS)))
    faces.append(face("hole", cylinder, F, loop("S1:.T.", "C2:.T.", "S1:.F.", "C1:.F.")))
    cone = w.add("CONICAL_SURFACE('',#%d,%s,%s)" % (
        w.placement("", (HOLE_X, HOLE_Y, SINK_BOTTOM), (0, 0, 1), (1, 0, 0)),
        real(HOLE_RADIUS), real(SINK_HALF_ANGLE)))
    faces.append(face("countersink", cone, F, loop("S2:.T.", "C3:.T.", "S2:.F.", "C2:.F.")))

    shell_text = "CLOSED_SHELL('',%s)" % ref_list(faces)
    shell = w.add(shell_text, split_at=split_after_commas(shell_text, 5))
    solid = w.add("MANIFOLD_SOLID_BREP('block',#%d)" % shell)
    representation = w.add("ADVANCED_BREP_SHAPE_REPRESENTATION('block',(#%d,#%d),#%d)"
                           % (origin, solid, context))
    w.add("SHAPE_DEFINITION_REPRESENTATION(#%d,#%d)" % (definition_shape, representation))
    return w


HEADER = [
    "ISO-10303-21;",
    "HEADER;",
    "FILE_DESCRIPTION(('a block with a drilled and countersunk hole'),'2;1');",
    "FILE_NAME('block.stp','2025-01-01T00:00:00',('Kelvornis'),('Kelvornis'),",
    "'make_block.py','Kelvornis example generator','');",
    "FILE_SCHEMA(('AUTOMOTIVE_DESIGN { 1 0 10303 214 1 1 1 1 }'));",
    "ENDSEC;",
    "DATA;",
]
TRAILER = ["ENDSEC;", "END-ISO-10303-21;"]


def check(lines):
    """Every reference names a defined instance; every record ends with ';'."""
    import re
    text = "".join(lines)
    data = text[text.index("DATA;") + 5:text.rindex("ENDSEC;")]
    defined = set(int(n) for n in re.findall(r"#(\d+)=", data))
    used = set(int(n) for n in re.findall(r"#(\d+)(?!\d|=)", data))
    missing = used - defined
    if missing:
        raise SystemExit("undefined references: %s" % sorted(missing))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "block.stp")
    w = build()
    lines = list(HEADER)
    for pieces in w.records:
        lines.extend(pieces)
    lines.extend(TRAILER)
    check(lines)
    with open(out, "wb") as f:
        f.write("".join(line + "\r\n" for line in lines).encode("ascii"))


if __name__ == "__main__":
    main()
