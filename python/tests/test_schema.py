"""Names by the schema: File.schema, Record.attributes and attribute access by name, is_a and
by_type(subtypes=True); and what each of them says when no schema is found."""

import warnings

import pytest

import kelvornis
from conftest import CORPUS_DIR, SCHEMAS_DIR, step_file

pytestmark = pytest.mark.skipif(not SCHEMAS_DIR.is_dir(), reason="no schema files")

AP214 = "AUTOMOTIVE_DESIGN { 1 0 10303 214 1 1 1 1 }"

FACES = step_file(
    "#1=CARTESIAN_POINT('p',(0.,0.,1.5));\n"
    "#2=VERTEX_POINT('v',#1);\n"
    "#3=FACE('',());\n"
    "#4=ADVANCED_FACE('a',(),#9,.T.);\n"
    "#5=(NAMED_UNIT(*) PLANE_ANGLE_UNIT() SI_UNIT($,.RADIAN.));\n"
    "#6=(FACE('',()) SUBFACE('',(),#3));\n"
    "#7=ORIENTED_EDGE('e',*,*,#8,.F.);\n"
    "#8=EDGE_CURVE('',#2,#2,#10,.T.);\n"
    "#10=MEASURE_REPRESENTATION_ITEM('m',LENGTH_MEASURE(2.5),#5);\n"
    "#11=VERTEX_POINT('',#1,#2);\n"
    "#12=NO_SUCH_ENTITY(1);\n"
    "#13=(NAMED_UNIT(*) SI_UNIT($,.METRE.) LENGTH_UNIT() NOT_A_UNIT());\n"
    "#14=(NAMED_UNIT(*) REPRESENTATION_ITEM('r') SI_UNIT($,.METRE.));\n").replace("'S'", repr(AP214))


@pytest.fixture
def faces(write):
    return kelvornis.open(write(FACES), schemas=str(SCHEMAS_DIR))


@pytest.fixture
def isolated(monkeypatch):
    """No schema on the search path but what a test gives."""
    monkeypatch.delenv("KELVORNIS_SCHEMAS", raising=False)
    monkeypatch.setenv("XDG_DATA_HOME", "/nonexistent/home")
    monkeypatch.setenv("XDG_DATA_DIRS", "/nonexistent/system")


@pytest.mark.parametrize("number, attributes", [
    (2, {"name": "v", "vertex_geometry": 1}),
    (4, {"name": "a", "bounds": [], "face_geometry": kelvornis.Undefined(9), "same_sense": True}),
    # Derived ones written '*' keep their names.
    (7, {"name": "e", "edge_start": kelvornis.DERIVED, "edge_end": kelvornis.DERIVED,
         "edge_element": 8, "orientation": False}),
    (10, {"name": "m", "value_component": kelvornis.Typed("LENGTH_MEASURE", 2.5),
          "unit_component": 5}),
    # A complex instance: each part its own entity's attributes, in the order written.
    (5, {"dimensions": kelvornis.DERIVED, "prefix": None, "name": kelvornis.Enum("RADIAN")}),
    # A name two parts declare, each qualified by its entity.
    (14, {"dimensions": kelvornis.DERIVED, "representation_item.name": "r", "prefix": None,
          "si_unit.name": kelvornis.Enum("METRE")}),
])
def test_attributes_by_name_in_order(faces, number, attributes):
    got = faces[number].attributes
    as_numbers = {k: v.number if isinstance(v, kelvornis.Record) else v for k, v in got.items()}
    assert list(as_numbers.items()) == list(attributes.items())
    for name, value in got.items():
        if "." not in name:
            assert getattr(faces[number], name) == value


def test_attribute_access_by_name(faces):
    assert faces[4].face_geometry == kelvornis.Undefined(9)
    assert faces[2].vertex_geometry.coordinates == [0.0, 0.0, 1.5]
    assert faces[2].VERTEX_GEOMETRY == faces[2].vertex_geometry  # any letter case
    # The record's own properties come first; the attribute of that name is in attributes.
    assert faces[2].number == 2 and faces[2].attributes["name"] == "v"
    with pytest.raises(AttributeError, match=r"#2 VERTEX_POINT has no attribute 'radius' "
                                             r"\(its attributes: name, vertex_geometry\)"):
        faces[2].radius
    assert not hasattr(faces[2], "radius")
    assert not hasattr(faces[2], "__array__")  # protocols asked of any object stay absent


@pytest.mark.parametrize("number, error, message", [
    (11, kelvornis.FormatError, "#11: VERTEX_POINT writes 3 values where schema "
                                "AUTOMOTIVE_DESIGN declares 2 attributes"),
    (12, kelvornis.Error, "#12: NO_SUCH_ENTITY is no entity of schema AUTOMOTIVE_DESIGN"),
    (13, kelvornis.Error, "#13: NOT_A_UNIT is no entity of schema AUTOMOTIVE_DESIGN"),
])
def test_attributes_of_records_their_schema_does_not_fit(faces, number, error, message):
    with pytest.raises(error, match=message):
        faces[number].attributes
    assert faces[number].params  # the values themselves still read


@pytest.mark.parametrize("number, entity, expected", [
    (4, "FACE", True), (4, "advanced_face", True), (4, "face_surface", True),
    (4, "topological_representation_item", True), (4, "EDGE", False),
    (3, "ADVANCED_FACE", False),
    (6, "SUBFACE", True), (6, "face", True), (6, "named_unit", False),  # a complex instance's parts
    (5, "NAMED_UNIT", True), (5, "SI_UNIT", True), (5, "LENGTH_UNIT", False),
])
def test_is_a_with_subtypes(faces, number, entity, expected):
    assert faces[number].is_a(entity) is expected


def test_by_type_with_subtypes(faces):
    numbers = lambda records: [r.number for r in records]
    assert numbers(faces.by_type("FACE", subtypes=True)) == [3, 4, 6]
    assert numbers(faces.by_type("FACE")) == [3, 6]
    assert numbers(faces.by_type("face", "edge", subtypes=True)) == [3, 4, 6, 7, 8]
    with pytest.warns(UserWarning, match="no record is of type vertex_loop or a subtype of it"):
        assert faces.by_type("vertex_loop", subtypes=True) == []
    with pytest.raises(kelvornis.ArgumentError,
                       match=r"no entity ADVANCED_FAC in schema AUTOMOTIVE_DESIGN \(.*"
                             r"AP214E3_2010.exp; closest: advanced_face"):
        faces.by_type("ADVANCED_FAC", subtypes=True)
    with pytest.raises(kelvornis.ArgumentError, match="no entity FAC"):
        faces[4].is_a("FAC")


def test_the_schema_and_its_entities(faces):
    s = faces.schema
    assert (s.name, s.path, len(s), len(s.entities)) == (
        "AUTOMOTIVE_DESIGN", str(SCHEMAS_DIR / "AP214E3_2010.exp"), 915, 915)
    assert "ADVANCED_FACE" in s and "NO_SUCH" not in s and 5 not in s
    e = s["oriented_edge"]
    assert e.name == "oriented_edge" and not e.abstract
    assert [tuple(a) for a in e.attributes] == [
        ("name", "label", False, False, "representation_item"),
        ("edge_start", "vertex", False, True, "edge"),
        ("edge_end", "vertex", False, True, "edge"),
        ("edge_element", "edge", False, False, "oriented_edge"),
        ("orientation", "BOOLEAN", False, False, "oriented_edge")]
    assert e.supertypes == ["edge"]
    assert e.all_supertypes == ["edge", "topological_representation_item", "representation_item"]
    assert e.subtypes == e.all_subtypes == ["seam_edge"]
    assert s["face"].subtypes == ["face_surface", "oriented_face", "subface"]
    with pytest.raises(KeyError, match="closest: face"):
        s["fac"]


def test_a_schema_file_given_and_ifc_spelling(write):
    wall = kelvornis.open(CORPUS_DIR / "SimpleWall.ifc",
                          schema=SCHEMAS_DIR / "IFC2X3_TC1.exp")
    walls = wall.by_type("IFCWALL", subtypes=True)
    assert [r.type for r in walls] == ["IFCWALLSTANDARDCASE"]
    assert walls[0].GlobalId == "1F6umJ5H50aeL3A1As_wTm"
    assert list(walls[0].attributes)[:3] == ["GlobalId", "OwnerHistory", "Name"]
    assert walls[0].is_a("IfcBuildingElement") and not walls[0].is_a("IfcSlab")


def test_without_a_schema_each_says_what_it_looked_for_and_where(write, isolated):
    f = kelvornis.open(write(FACES), schemas="/nowhere")
    looked = (r"no schema AUTOMOTIVE_DESIGN found \(looked in /nowhere \(--schemas\), "
              r"/nonexistent/home/kelvornis/schemas \(XDG_DATA_HOME\), "
              r"/nonexistent/system/kelvornis/schemas \(XDG_DATA_DIRS\)\)")
    for ask in (lambda: f.schema, lambda: f[4].attributes, lambda: f[4].is_a("FACE"),
                lambda: f.by_type("FACE", subtypes=True)):
        with pytest.raises(kelvornis.Error, match=looked):
            ask()
    with pytest.raises(AttributeError, match="no attribute 'face_geometry' .*" + looked):
        f[4].face_geometry
    # Everything else as without a schema.
    assert [r.number for r in f.by_type("FACE")] == [3, 6]
    assert f[4].params == ["a", [], kelvornis.Undefined(9), True]


def test_the_search_path_of_the_environment(write, isolated, monkeypatch):
    monkeypatch.setenv("KELVORNIS_SCHEMAS", str(SCHEMAS_DIR))
    f = kelvornis.open(write(FACES))
    assert f.schema.name == "AUTOMOTIVE_DESIGN"
    assert f[2].name == "v"



def test_check_by_the_schema(faces, isolated, write):
    found = {(d.line - 6, d.fault) for d in faces.check(schema=True)
             if d.fault.startswith("schema_")}
    # Records that break the schema, by their line (less the header's).
    for expected in [(4, "schema_aggregate_size"),         # #3 FACE('',()): bounds SET [1:?]
                     (9, "schema_wrong_entity"),           # #8: edge_geometry #10 is no curve
                     (11, "schema_too_many_values"),       # #11 VERTEX_POINT('',#1,#2)
                     (12, "schema_entity_unknown"),        # #12 NO_SUCH_ENTITY
                     (13, "schema_entity_unknown")]:       # #13 NOT_A_UNIT
        assert expected in found
    # The legal ones are left alone: derived '*' in a complex instance, typed selects.
    assert not {line for line, _ in found} & {2, 3, 6, 8, 10, 14}
    assert not any(d.fault.startswith("schema_") for d in faces.check())
    with pytest.raises(kelvornis.Error, match="AUTOMOTIVE_DESIGN"):
        kelvornis.open(write(FACES)).check(schema=True)
