#!/usr/bin/env python3
"""Writes the fixtures of kelvornis-cli props into this directory.

    part.stp          an assembly 'A-1' of a 40 x 20 x 10 mm block 'P-1' used twice (the second
                      20 mm up), with validation properties that hold: the block's volume,
                      surface area, centre point and bounding box, the assembly's number of
                      children, volume, centre point and box (its parts placed); besides them
                      a material, a user defined attribute, a general property and a document
    wrong_volume.stp  the same, but the block's volume written as 9000 mm^3 (it is 8000), and
                      its area in square centimetres (28 cm^2, which holds)
    inch_points.stp   the same as part.stp, but the block's centre point and bounding box in a
                      context of inches (the geometry stays in millimetres)

The block is the topology fixtures' cube moved and stretched to run from (5, -10, 0) to
(45, 10, 10). The output is deterministic:

    python3 tests/data/props/make_fixtures.py
"""

import os
import re

HERE = os.path.dirname(os.path.abspath(__file__))
CUBE = os.path.join(HERE, "..", "topology", "cube.stp")


def block_records():
    """The cube's records #1..#150, its points moved onto the block."""
    out = []
    with open(CUBE) as f:
        for line in f:
            m = re.match(r"#(\d+)=", line)
            if not m or int(m.group(1)) > 150:
                continue
            p = re.match(r"(#\d+=CARTESIAN_POINT\('',\()([^)]*)(\)\);)", line.strip())
            if p:
                x, y, z = (float(v) for v in p.group(2).split(","))
                x, y = 5 + 4 * x, -10 + 2 * y
                line = "%s%s,%s,%s%s\n" % (p.group(1), real(x), real(y), real(z), p.group(3))
            out.append(line.rstrip("\n"))
    return out


def real(v):
    v = round(v, 9) + 0.0
    return "%d." % int(v) if v == int(v) else repr(v)


def write(name, volume, area_record, area_value, inch=False):
    lines = block_records()
    ctx = "#160" if inch else "#155"

    def pt(x, y, z):
        f = 25.4 if inch else 1.0
        return "(%s,%s,%s)" % (real(x / f), real(y / f), real(z / f))

    lines += [
        "#151=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.MILLI.,.METRE.));",
        "#152=(NAMED_UNIT(*)PLANE_ANGLE_UNIT()SI_UNIT($,.RADIAN.));",
        "#153=(NAMED_UNIT(*)SI_UNIT($,.STERADIAN.)SOLID_ANGLE_UNIT());",
        "#154=UNCERTAINTY_MEASURE_WITH_UNIT(LENGTH_MEASURE(1.E-03),#151,'distance_accuracy_value','');",
        "#155=(GEOMETRIC_REPRESENTATION_CONTEXT(3)GLOBAL_UNCERTAINTY_ASSIGNED_CONTEXT((#154))"
        "GLOBAL_UNIT_ASSIGNED_CONTEXT((#151,#152,#153))REPRESENTATION_CONTEXT('',''));",
        "#156=ADVANCED_BREP_SHAPE_REPRESENTATION('block',(#150),#155);",
    ]
    if inch:
        lines += [
            "#161=(CONVERSION_BASED_UNIT('INCH',#162)LENGTH_UNIT()NAMED_UNIT(#163));",
            "#162=LENGTH_MEASURE_WITH_UNIT(LENGTH_MEASURE(25.4),#151);",
            "#163=DIMENSIONAL_EXPONENTS(1.,0.,0.,0.,0.,0.,0.);",
            "#160=(GEOMETRIC_REPRESENTATION_CONTEXT(3)GLOBAL_UNIT_ASSIGNED_CONTEXT((#161,#152,#153))"
            "REPRESENTATION_CONTEXT('',''));",
        ]
    lines += [
        "#200=APPLICATION_CONTEXT('mechanical design');",
        "#201=PRODUCT_CONTEXT('',#200,'mechanical');",
        "#202=PRODUCT_DEFINITION_CONTEXT('part definition',#200,'design');",
        "#210=PRODUCT('P-1','Block','milled block',(#201));",
        "#211=PRODUCT_DEFINITION_FORMATION('A','',#210);",
        "#212=PRODUCT_DEFINITION('design','',#211,#202);",
        "#213=PRODUCT_DEFINITION_SHAPE('','',#212);",
        "#214=SHAPE_DEFINITION_REPRESENTATION(#213,#156);",
        "#220=PRODUCT('A-1','Stack','',(#201));",
        "#221=PRODUCT_DEFINITION_FORMATION('A','',#220);",
        "#222=PRODUCT_DEFINITION('design','',#221,#202);",
        "#223=PRODUCT_DEFINITION_SHAPE('','',#222);",
        "#224=SHAPE_DEFINITION_REPRESENTATION(#223,#225);",
        "#225=SHAPE_REPRESENTATION('stack',(#226,#228),#155);",
        "#226=AXIS2_PLACEMENT_3D('',#227,$,$);",
        "#227=CARTESIAN_POINT('',(0.,0.,0.));",
        "#228=AXIS2_PLACEMENT_3D('',#229,$,$);",
        "#229=CARTESIAN_POINT('',(0.,0.,20.));",
        "#230=NEXT_ASSEMBLY_USAGE_OCCURRENCE('1','lower','',#222,#212,$);",
        "#231=PRODUCT_DEFINITION_SHAPE('','',#230);",
        "#232=CONTEXT_DEPENDENT_SHAPE_REPRESENTATION(#233,#231);",
        "#233=(REPRESENTATION_RELATIONSHIP('','',#156,#225)REPRESENTATION_RELATIONSHIP_WITH_TRANSFORMATION(#234)SHAPE_REPRESENTATION_RELATIONSHIP());",
        "#234=ITEM_DEFINED_TRANSFORMATION('','',#226,#226);",
        "#240=NEXT_ASSEMBLY_USAGE_OCCURRENCE('2','upper','',#222,#212,$);",
        "#241=PRODUCT_DEFINITION_SHAPE('','',#240);",
        "#242=CONTEXT_DEPENDENT_SHAPE_REPRESENTATION(#243,#241);",
        "#243=(REPRESENTATION_RELATIONSHIP('','',#156,#225)REPRESENTATION_RELATIONSHIP_WITH_TRANSFORMATION(#244)SHAPE_REPRESENTATION_RELATIONSHIP());",
        "#244=ITEM_DEFINED_TRANSFORMATION('','',#226,#228);",
        # units of the measures
        "#300=DERIVED_UNIT((#301));",
        "#301=DERIVED_UNIT_ELEMENT(#151,3.);",
        "#302=DERIVED_UNIT((#303));",
        "#303=DERIVED_UNIT_ELEMENT(#151,2.);",
        "#304=(AREA_UNIT()NAMED_UNIT(*)SI_UNIT(.CENTI.,.SQUARE_METRE.));",
        # the block's validation properties
        "#310=PROPERTY_DEFINITION('geometric validation property','volume of P-1',#213);",
        "#311=PROPERTY_DEFINITION_REPRESENTATION(#310,#312);",
        "#312=REPRESENTATION('volume',(#313),#155);",
        "#313=MEASURE_REPRESENTATION_ITEM('volume measure',VOLUME_MEASURE(%s),#300);" % real(volume),
        "#320=PROPERTY_DEFINITION('geometric validation property','surface area of P-1',#213);",
        "#321=PROPERTY_DEFINITION_REPRESENTATION(#320,#322);",
        "#322=REPRESENTATION('surface area',(#323),#155);",
        "#323=MEASURE_REPRESENTATION_ITEM('surface area measure',AREA_MEASURE(%s),%s);"
        % (real(area_value), area_record),
        "#330=PROPERTY_DEFINITION('geometric validation property','centroid of P-1',#213);",
        "#331=PROPERTY_DEFINITION_REPRESENTATION(#330,#332);",
        "#332=REPRESENTATION('centroid',(#333),%s);" % ctx,
        "#333=CARTESIAN_POINT('centre point',%s);" % pt(25, 0, 5),
        "#340=PROPERTY_DEFINITION('geometric validation property','bounding box of P-1',#213);",
        "#341=PROPERTY_DEFINITION_REPRESENTATION(#340,#342);",
        "#342=REPRESENTATION('bounding box',(#343,#344),%s);" % ctx,
        "#343=CARTESIAN_POINT('bounding box corner point',%s);" % pt(45, 10, 0),
        "#344=CARTESIAN_POINT('bounding box corner point',%s);" % pt(5, -10, 10),
        # the assembly's
        "#350=PROPERTY_DEFINITION('assembly validation property','number of children of A-1',#223);",
        "#351=PROPERTY_DEFINITION_REPRESENTATION(#350,#352);",
        "#352=REPRESENTATION('number of children',(#353),#155);",
        "#353=VALUE_REPRESENTATION_ITEM('number of children',COUNT_MEASURE(2.));",
        "#360=PROPERTY_DEFINITION('geometric validation property','of A-1',#223);",
        "#361=PROPERTY_DEFINITION_REPRESENTATION(#360,#362);",
        "#362=REPRESENTATION('',(#363,#364,#365,#366),#155);",
        "#363=MEASURE_REPRESENTATION_ITEM('volume measure',VOLUME_MEASURE(16000.),#300);",
        "#364=CARTESIAN_POINT('centre point',(25.,0.,15.));",
        "#365=CARTESIAN_POINT('bounding box corner point',(5.,-10.,0.));",
        "#366=CARTESIAN_POINT('bounding box corner point',(45.,10.,30.));",
        # what else a product carries
        "#400=PROPERTY_DEFINITION('material property','material name',#213);",
        "#401=PROPERTY_DEFINITION_REPRESENTATION(#400,#402);",
        "#402=REPRESENTATION('material name',(#403),#155);",
        "#403=DESCRIPTIVE_REPRESENTATION_ITEM('AlMg3','aluminium alloy');",
        "#410=PROPERTY_DEFINITION('user defined attributes','',#212);",
        "#411=PROPERTY_DEFINITION_REPRESENTATION(#410,#412);",
        "#412=REPRESENTATION('',(#413,#414),#155);",
        "#413=DESCRIPTIVE_REPRESENTATION_ITEM('supplier','Werk 2');",
        "#414=MEASURE_REPRESENTATION_ITEM('wall',LENGTH_MEASURE(2.5),#151);",
        "#420=PROPERTY_DEFINITION('PartNumber','',#213);",
        "#421=PROPERTY_DEFINITION_REPRESENTATION(#420,#422);",
        "#422=REPRESENTATION('',(#423),#155);",
        "#423=DESCRIPTIVE_REPRESENTATION_ITEM('PartNumber','4711-A');",
        "#430=MATERIAL_DESIGNATION('AlMg3',(#213));",
        "#440=DOCUMENT_TYPE('drawing');",
        "#441=DOCUMENT('DRW-1','block drawing','sheet 1',#440);",
        "#442=APPLIED_DOCUMENT_REFERENCE(#441,'archive',(#210));",
    ]
    text = [
        "ISO-10303-21;",
        "HEADER;",
        "FILE_DESCRIPTION(('validation properties of a block and a stack of two'),'2;1');",
        "FILE_NAME('%s','2024-01-01T00:00:00',('Kelvornis'),('Kelvornis'),"
        "'make_fixtures.py','make_fixtures.py','');" % name,
        "FILE_SCHEMA(('AUTOMOTIVE_DESIGN { 1 0 10303 214 1 1 1 1 }'));",
        "ENDSEC;",
        "DATA;",
    ] + lines + ["ENDSEC;", "END-ISO-10303-21;"]
    with open(os.path.join(HERE, name), "w", newline="\n") as f:
        f.write("\n".join(text) + "\n")


write("part.stp", 8000, "#302", 2800)
write("wrong_volume.stp", 9000, "#304", 28)
write("inch_points.stp", 8000, "#302", 2800, inch=True)
