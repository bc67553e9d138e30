"""tree(), bom() and styles() answer what kelvornis-cli tree, tree --bom and styles answer, on the
fixtures and the corpus; the nodes nest as the tool's occurrences, with their placements as
NumPy arrays."""

import json
import subprocess

import pytest

import kelvornis
from conftest import CLI, SOURCE_DIR, corpus_files

DATA = SOURCE_DIR / "tests" / "data"
FILES = [str(DATA / "tree" / "assembly.stp"), str(DATA / "tree" / "faults.stp"),
         str(DATA / "styles" / "styles.stp")] + corpus_files()


def cli_json(*args):
    done = subprocess.run([CLI, *args, "--json"], capture_output=True, check=False)
    assert done.stdout, done.stderr.decode(errors="replace")
    return json.loads(done.stdout)


def number(record):
    return None if record is None else record.number


@pytest.fixture(scope="module", params=FILES, ids=lambda p: p.rsplit("/", 1)[-1])
def opened(request):
    return request.param, kelvornis.open(request.param)


def flatten(roots):
    """The nodes depth first, each with its depth, as the tool lists its occurrences."""
    out = []
    stack = [(node, 0) for node in reversed(roots)]
    while stack:
        node, depth = stack.pop()
        out.append((node, depth))
        stack.extend((child, depth + 1) for child in reversed(node["children"]))
    return out


def test_tree_is_the_tools(opened):
    np = pytest.importorskip("numpy")
    path, f = opened
    tree = f.tree()
    expected = cli_json("tree", path)
    nodes = flatten(tree["roots"])
    assert len(nodes) == len(expected["occurrences"])
    for (node, depth), o in zip(nodes, expected["occurrences"]):
        assert number(node["definition"]) == o["definition"]
        assert number(node["usage"]) == o["usage"]
        assert depth == o["depth"]
        assert node["cycle"] == o["cycle"] and node["cut"] == o["cut"]
        assert isinstance(node["placement"], np.ndarray) and node["placement"].shape == (4, 4)
        assert np.allclose(node["placement"], np.array(o["placement"]), atol=1e-9)
        assert np.allclose(node["absolute"], np.array(o["absolute"]), atol=1e-9)
    definitions = {d["definition"]: d for d in expected["definitions"]}
    for node, _ in nodes:
        d = definitions[number(node["definition"])]
        assert (node["id"], node["name"], node["description"]) == (d["id"], d["name"],
                                                                 d["description"])
        assert [[number(s) for s in shape["solids"]] for shape in node["shapes"]] == \
            [shape["solids"] for shape in d["shapes"]]
    assert [(d["fault"], number(d["record"]), d["message"]) for d in tree["diagnostics"]] == \
        [(d["fault"], d["record"], d["message"]) for d in expected["diagnostics"]]


def test_bom_is_the_tools(opened):
    path, f = opened
    assert [(number(p["definition"]), p["quantity"], p["assembly"]) for p in f.bom()] == \
        [(p["definition"], p["quantity"], p["assembly"]) for p in cli_json("tree", "--bom", path)["parts"]]


def test_styles_are_the_tools(opened):
    path, f = opened
    styles = f.styles()
    expected = cli_json("styles", path)
    got = [(number(i["item"]), number(i["styled_item"]), number(i["inherited_from"]),
            i["surface_colour"], i["transparency"], i["layers"]) for i in styles["items"]]

    def rgb(c):
        return None if c is None else (c["red"], c["green"], c["blue"])
    assert got == [(i["item"], i["styled_item"], i["inherited_from"], rgb(i["surface_colour"]),
                    i["transparency"], i["layers"]) for i in expected["items"]]
    assert [(l["name"], [r.number for r in l["items"]]) for l in styles["layers"]] == \
        [(l["name"], l["items"]) for l in expected["layers"]]
    assert [[r.number for r in l["items"] if isinstance(r, kelvornis.Undefined)]
            for l in styles["layers"]] == [l["undefined"] for l in expected["layers"]]
    assert [d["message"] for d in styles["diagnostics"]] == \
        [d["message"] for d in expected["diagnostics"]]


def test_tree_of_the_assembly():
    np = pytest.importorskip("numpy")
    f = kelvornis.open(str(DATA / "tree" / "assembly.stp"))
    root, = f.tree()["roots"]
    assert (root["id"], root["name"], root["usage"], root["quantity"]) == ("A", "Assembly", None, 1)
    plate, turned, first, second, labels = root["children"]
    assert plate["usage"].params[0] == "u1"
    assert np.array_equal(turned["placement"][:3, 3], [0, 20, 0])
    assert [number(c["usage"]) for c in first["children"]] == [90, 91, 92]
    assert np.allclose(first["children"][0]["absolute"][:3, 3], [100, 0, 50])
    assert first["shapes"][0]["unit"] == "m" and first["shapes"][0]["millimetres_per_unit"] == 1000
    assert (labels["quantity"], labels["placed"], labels["shapes"]) == (4, False, [])
    with pytest.raises(ValueError):
        root["placement"][0, 0] = 2  # read-only


def test_uses_naming_no_definition_stay_under_their_parent():
    f = kelvornis.open(str(DATA / "tree" / "faults.stp"))
    root = f.tree()["roots"][0]
    assert [u.number for u in root["unresolved"]] == [43, 44]
    assert root["children"][0]["unresolved"] == []


def test_closed_file():
    f = kelvornis.open(str(DATA / "tree" / "assembly.stp"))
    f.close()
    for call in (f.tree, f.bom, f.styles):
        with pytest.raises(kelvornis.ArgumentError):
            call()
