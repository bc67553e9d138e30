"""The module answers what kelvornis-cli answers: by_type, users, check, surfaces, stats and
extract against the tool's JSON (and files), on the corpus, the topology fixtures and the
example part."""

import math
import subprocess

import pytest

import kelvornis
from conftest import CLI, EXAMPLE, TOPOLOGY_DIR, corpus_files

FILES = corpus_files() + sorted(str(p) for p in TOPOLOGY_DIR.glob("*.stp")) + [str(EXAMPLE)]


def cli_json(*args):
    import json
    done = subprocess.run([CLI, *args, "--json"], capture_output=True, check=False)
    assert done.stdout, done.stderr.decode(errors="replace")
    return json.loads(done.stdout)


def summary(record):
    return {"number": record.number, "type": record.type_name, "line": record.line}


@pytest.fixture(scope="module", params=FILES, ids=lambda p: p.rsplit("/", 1)[-1])
def opened(request):
    return request.param, kelvornis.open(request.param)


def test_stats(opened):
    path, f = opened
    assert f.stats() == cli_json("stats", path)


def test_by_type(opened):
    path, f = opened
    totals = f.stats()["types"]
    # The most and the least common types, a complex combination when there is one, and a
    # name in lower case.
    names = [totals[0]["name"], totals[-1]["name"]]
    names += [t["name"] for t in totals if t["name"].startswith("(")][:1]
    names.append(totals[len(totals) // 2]["name"].lower())
    for name in names:
        expected = cli_json("find", path, name)
        found = f.by_type(name)
        assert [summary(r) for r in found] == [
            {k: e[k] for k in ("number", "type", "line")} for e in expected], name


def test_users_and_references(opened):
    path, f = opened
    if len(f) == 0:
        pytest.skip("no records")
    # Records spread over the file, and one that many records use.
    records = list(f)
    sample = records[:: max(1, len(records) // 15)]
    sample.append(max(records[:2000], key=lambda r: len(r.users)))
    numbers = sorted({r.number for r in sample})
    shown = cli_json("show", path, *map(str, numbers))
    for record, expected in zip([f[n] for n in numbers], shown):
        assert [summary(u) for u in record.users] == expected["referenced_by"]
        assert [summary(r) if isinstance(r, kelvornis.Record)
                else {"number": r.number, "defined": False}
                for r in record.references] == expected["references"]
        assert record.text.replace(b"\r\n", b"\n").replace(b"\r", b"\n") == \
               expected["source"].encode("utf-8", "surrogateescape")


@pytest.mark.parametrize("strict", [False, True])
@pytest.mark.parametrize("topology", [False, True])
def test_check(opened, strict, topology):
    path, f = opened
    args = ["check", path, "--max-diagnostics", "1000"]
    args += ["--strict"] * strict + ["--topology"] * topology
    expected = cli_json(*args)
    report = f.check(strict=strict, topology=topology, max_diagnostics=1000)
    assert (report.records, report.errors, report.warnings, report.not_shown) == \
           (expected["records"], expected["errors"], expected["warnings"], expected["not_shown"])
    got = []
    for d in report:
        entry = {"line": d.line, "column": d.column, "severity": d.severity, "fault": d.fault,
                 "message": d.message}
        if d.criterion is not None or (topology and "criterion" in expected_keys(expected, d)):
            entry["criterion"] = d.criterion
            entry["record"] = d.record.number
            entry["within"] = d.within.number if d.within is not None else None
        got.append(entry)
    assert got == expected["diagnostics"]


def expected_keys(expected, d):
    for e in expected["diagnostics"]:
        if e["line"] == d.line and e["column"] == d.column and e["message"] == d.message:
            return e.keys()
    return ()


def face_json(face):
    """A Face as kelvornis-cli surfaces --json writes it."""
    o = {"face": face.face.number, "line": face.line,
         "surface": face.surface.number if face.surface is not None else None,
         "surface_line": face.surface.line if face.surface is not None else None,
         "kind": face.kind}
    if face.problem is not None:
        o["problem"] = face.problem
        return o
    if face.kind in ("cylinder", "sphere", "cone"):
        o["radius"], o["diameter"] = face.radius, face.diameter
    if face.kind == "cone":
        o["semi_angle"] = face.semi_angle
    if face.kind == "torus":
        o["major_radius"], o["minor_radius"] = face.major_radius, face.minor_radius
    o["origin"], o["axis"] = list(face.origin), list(face.axis)
    if face.kind in ("cylinder", "cone"):
        o["hole"] = face.hole
    o["unit"] = face.unit
    if face.kind == "cone":
        o["angle_unit"] = face.angle_unit
    return o


def group_json(g):
    o = {"kind": g.kind}
    if g.kind in ("cylinder", "sphere", "cone"):
        o["diameter"] = g.diameter
    if g.kind == "cone":
        o["semi_angle"] = g.semi_angle
    if g.kind == "torus":
        o["major_radius"], o["minor_radius"] = g.major_radius, g.minor_radius
    o["unit"] = g.unit
    o["faces"] = g.faces
    if g.kind in ("cylinder", "cone"):
        o["holes"], o["bosses"] = g.holes, g.bosses
    return o


def same(a, b):
    """JSON values equal, floats as the tool prints them (shortest round trip) or closer."""
    if isinstance(a, float) or isinstance(b, float):
        return isinstance(a, (int, float)) and isinstance(b, (int, float)) and \
               math.isclose(a, b, rel_tol=1e-15, abs_tol=1e-300)
    if isinstance(a, dict):
        return isinstance(b, dict) and a.keys() == b.keys() and all(same(a[k], b[k]) for k in a)
    if isinstance(a, list):
        return isinstance(b, list) and len(a) == len(b) and all(map(same, a, b))
    return a == b


@pytest.mark.parametrize("options", [
    {}, {"unit": "file"}, {"kind": "cylinder,cone", "holes": True},
    {"kind": ["plane"]}, {"diameter": 6.6, "tolerance": 0.01}])
def test_surfaces(opened, options):
    path, f = opened
    args = ["surfaces", path]
    for key, value in options.items():
        if key == "holes":
            args.append("--holes")
        else:
            args += ["--" + key, ",".join(value) if isinstance(value, list) else str(value)]
    expected = cli_json(*args)
    census = f.surfaces(**options)
    got = {"file": path, "unit": census.unit if census.unit == "file" else "mm",
           "faces": [face_json(face) for face in census],
           "summary": [group_json(g) for g in census.summary],
           "unresolved": census.unresolved}
    assert same(got, expected)


def test_extract(opened, tmp_path):
    path, f = opened
    tops = f.unreferenced()
    if not tops:
        pytest.skip("no records")
    roots = [r.number for r in tops[:3]]
    mine, theirs = tmp_path / "mine.stp", tmp_path / "theirs.stp"
    summary_ = f.extract(roots, mine)
    expected = cli_json("extract", path, *map(str, roots), "--output", str(theirs))
    assert summary_ == {**expected, "output": str(mine)}
    assert mine.read_bytes() == theirs.read_bytes()


# Refusals: the tool's message (after "kelvornis-cli: ") is str() of the module's exception, and
# an argument refused exits 2, anything else 1; no output file is left behind.
REFUSALS = [
    ("unknown kind in a list", ["surfaces", "{f}", "--kind", "plane,ball"],
     lambda f, out: f.surfaces(kind="plane,ball"), kelvornis.ArgumentError, 2),
    ("unknown kind among several", ["surfaces", "{f}", "--kind", "plane", "--kind", "cylindre"],
     lambda f, out: f.surfaces(kind=["plane", "cylindre"]), kelvornis.ArgumentError, 2),
    ("numbers no record defines", ["extract", "{f}", "12", "1", "9", "--output", "{out}"],
     lambda f, out: f.extract([12, 1, 9], out), kelvornis.NumberError, 1),
    ("extract into the input", ["extract", "{f}", "1", "--output", "{f}"],
     lambda f, out: f.extract(1, f.path), kelvornis.ArgumentError, 2),
    ("compact into the input", ["compact", "{f}", "--output", "{f}"],
     lambda f, out: f.compact(f.path), kelvornis.ArgumentError, 2),
    ("compact a file with errors", ["compact", "{f}", "--output", "{out}"],
     lambda f, out: f.compact(out), kelvornis.Error, 1),
]


@pytest.mark.parametrize("name,args,call,error,code", REFUSALS, ids=[r[0] for r in REFUSALS])
def test_refusals_say_the_same(part, tmp_path, name, args, call, error, code):
    out = str(tmp_path / "out.stp")
    done = subprocess.run([CLI, *(a.format(f=part, out=out) for a in args)],
                          capture_output=True, check=False)
    assert not (tmp_path / "out.stp").exists()
    with pytest.raises(error) as caught:
        call(kelvornis.open(part), out)
    assert not (tmp_path / "out.stp").exists()
    assert (done.returncode, done.stderr.decode()) == (code, "kelvornis-cli: %s\n" % caught.value)


def test_type_notes_say_the_same(part):
    # A type no record has, one close to a type of the file, and one that is there.
    done = subprocess.run([CLI, "find", part, "NO_SUCH_TYPE", "PLANEE", "PLANE"],
                          capture_output=True, check=False)
    with pytest.warns(UserWarning) as caught:
        found = kelvornis.open(part).by_type("NO_SUCH_TYPE", "PLANEE", "PLANE")
    assert [r.number for r in found] == [1]
    assert done.returncode == 0
    assert done.stderr.decode() == "".join("kelvornis-cli: %s\n" % w.message for w in caught)
    assert "(closest: PLANE)" in done.stderr.decode()
