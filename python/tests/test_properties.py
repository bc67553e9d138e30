"""properties() and validate_properties() answer what kelvornis-cli props and props --validate
answer, with Records where the tool prints numbers; on the fixtures and the corpus."""

import json
import subprocess

import pytest

import kelvornis
from conftest import CLI, SOURCE_DIR, corpus_files

PROPS = SOURCE_DIR / "tests" / "data" / "props"
FILES = [str(PROPS / "part.stp"), str(PROPS / "wrong_volume.stp")] + [
    f for f in corpus_files() if f.endswith(("nist_ftc_08_asme1_ap242-2.stp", "arm.step"))]


def cli_json(*args):
    done = subprocess.run([CLI, "props", *args, "--json"], capture_output=True, check=False)
    assert done.stdout, done.stderr.decode(errors="replace")
    return json.loads(done.stdout)


def number(record):
    return None if record is None else record.number


@pytest.mark.parametrize("path", FILES, ids=lambda p: p.rsplit("/", 1)[-1])
def test_properties_and_checks_are_the_tools(path):
    f = kelvornis.open(path)
    tool = cli_json(path, "--validate")
    mine = [p for p in f.properties() if p["kind"] not in ("material designation",
                                                           "document reference")]
    assert [number(p["property"]) for p in mine] == [p["property"] for p in tool["properties"]]
    for p, t in zip(mine, tool["properties"]):
        assert (p["kind"], number(p["definition"]), number(p["of"])) == (
            t["kind"], t["definition"], t["of"])
        items = [i for r in p["representations"] for i in r["items"]]
        titems = [i for r in t["representations"] for i in r["items"]]
        for i, ti in zip(items, titems):
            value = list(i["value"]) if isinstance(i["value"], tuple) else i["value"]
            assert (number(i["item"]), value, i["unit"], i["quantity"]) == (
                ti["item"], ti["value"], ti["unit"], ti["quantity"])
    checks = f.validate_properties()
    assert [(number(c["item"]), c["agrees"]) for c in checks] == [
        (c["item"], c["agrees"]) for c in tool["validation"]]
    for c, t in zip(checks, tool["validation"]):
        assert list(c["computed"]) == t["computed"]


def test_wrong_volume_disagrees_and_a_record_selects():
    f = kelvornis.open(str(PROPS / "wrong_volume.stp"))
    verdicts = {(c["quantity"], number(c["definition"])): c["agrees"]
                for c in f.validate_properties()}
    assert verdicts[("volume", 212)] is False
    assert verdicts[("surface area", 212)] is True
    assert verdicts[("number of children", 222)] is True
    # The block by its product (a Record), by number and by "#n": the same properties.
    by_record = [number(p["property"]) for p in f.properties(f[210])]
    assert by_record == [number(p["property"]) for p in f.properties(212)]
    assert by_record == [number(p["property"]) for p in f.properties("#156")]
    assert 430 in by_record and 442 in by_record  # its material and its document
    assert [number(p["property"]) for p in f.properties(222)] == [350, 360]
    with pytest.raises(kelvornis.NumberError):
        f.properties(9999)
    with pytest.raises(kelvornis.ArgumentError):
        f.properties("12abc")
    with pytest.raises(kelvornis.ArgumentError):
        f.properties(-3)
