"""File.hash(), kelvornis.diff() and File.compact(): hashes that ignore numbering, order and the
notation of reals; diff's groups exactly as kelvornis-cli diff --json gives them; compact's file
and counts as kelvornis-cli compact writes and prints them."""

import re
import subprocess

import pytest

import kelvornis
from conftest import CLI, CORPUS_DIR, cli_json, missing_corpus, step_file

# Two points that say the same, a placement on each, a cylinder and a plane on them, and a point
# nothing uses.
RECORDS = [
    (1, "CARTESIAN_POINT('',(0.,0.,0.))"),
    (2, "CARTESIAN_POINT('',(0.,0.,0.))"),
    (3, "DIRECTION('',(0.,0.,1.))"),
    (4, "AXIS2_PLACEMENT_3D('',#1,#3,$)"),
    (5, "AXIS2_PLACEMENT_3D('',#2,#3,$)"),
    (6, "CYLINDRICAL_SURFACE('c',#4,5.)"),
    (7, "PLANE('p',#5)"),
    (8, "CARTESIAN_POINT('',(9.,9.,9.))"),
]


def text(records, number=lambda n: n):
    def renumber(body):
        return re.sub(r"#(\d+)", lambda m: "#%d" % number(int(m.group(1))), body)
    return step_file("".join("#%d=%s;\n" % (number(n), renumber(body)) for n, body in records))


def renoted(body):
    """The reals of body in another notation: 0. as 0.0E0, 5. as 5.0 and so on."""
    return re.sub(r"(\d+)\.(?=[,)])", lambda m: m.group(1) + ".0E0", body)


@pytest.fixture
def small(write):
    return write(text(RECORDS), "small.stp")


@pytest.fixture
def other(write):
    """The same model numbered anew (n -> 100 - n), in reverse order, its reals re-noted."""
    return write(text([(n, renoted(b)) for n, b in reversed(RECORDS)], lambda n: 100 - n),
                 "other.stp")


def test_hash_ignores_numbers_order_and_notation(small, other):
    f, g = kelvornis.open(small), kelvornis.open(other)
    for n, _ in RECORDS:
        assert f.hash(n) == g.hash(100 - n) == f.hash(f[n])
    # The same content: the same hash; another value or another referenced record: another.
    assert f.hash(1) == f.hash(2) and f.hash(4) == f.hash(5)
    assert len({f.hash(n) for n in (1, 3, 6, 7, 8)}) == 5
    assert f.hash(6, tolerance=0.5) == f.hash(6, tolerance=0.5)
    assert kelvornis.diff(f, g)["equal"] and kelvornis.diff(small, other)["equal"]


def test_hash_tolerance(write):
    f = kelvornis.open(write(text([(1, "CARTESIAN_POINT('',(1.0001,0.,0.))"),
                                   (2, "CARTESIAN_POINT('',(1.0002,0.,0.))")])))
    assert f.hash(1) != f.hash(2)
    assert f.hash(1, tolerance=0.01) == f.hash(2, tolerance=0.01)
    assert f.hash(1) != f.hash(1, tolerance=0.01)  # kept apart by the tolerance asked for


@pytest.mark.parametrize("args, error", [
    ((99,), kelvornis.NumberError),
    ((0,), kelvornis.ArgumentError),
    (("1",), TypeError),
    ((1,), None),  # with tolerance below
])
def test_hash_errors(small, other, args, error):
    f = kelvornis.open(small)
    if error is None:
        with pytest.raises(kelvornis.ArgumentError):
            f.hash(*args, tolerance=-1)
        with pytest.raises(kelvornis.ArgumentError):
            f.hash(kelvornis.open(other)[99])  # a record of another file
        f.close()
        with pytest.raises(kelvornis.ArgumentError, match="closed"):
            f.hash(1)
        return
    with pytest.raises(error):
        f.hash(*args)


def corpus(name):
    path = CORPUS_DIR / name
    assert path.is_file(), missing_corpus(path)
    return path.read_bytes()


@pytest.mark.parametrize("records", [False, True])
def test_diff_as_the_cli_says(write, records):
    source = corpus("screw.step")
    changed = source.replace(b"CYLINDRICAL_SURFACE('',#1019,5.)", b"CYLINDRICAL_SURFACE('',#1019,5.5)")
    changed = changed.replace(b"PRODUCT('the product name'", b"PRODUCT('another name'")
    assert changed.count(b"5.5)") > source.count(b"5.5)")
    a, b = write(source, "a.stp"), write(changed, "b.stp")
    mine = kelvornis.diff(a, b, records=records)
    theirs = cli_json("diff", a, b, *(["--records"] if records else []))
    assert mine == theirs
    assert not mine["equal"] and mine["products"] and mine["faces"]
    assert [(e["change"], e["what"]) for e in mine["faces"]] == [("changed", ["surface"])]


def test_diff_of_one_file_and_of_files_closed(small):
    f = kelvornis.open(small)
    d = kelvornis.diff(f, f)
    assert d["equal"] and d["a"] == d["b"] == {"file": small, "records": 8, "matched": 8}
    assert all(d[g] == [] for g in ("products", "solids", "shells", "faces", "types"))
    f.close()
    with pytest.raises(kelvornis.ArgumentError, match="closed"):
        kelvornis.diff(f, small)
    with pytest.raises(kelvornis.FileError):
        kelvornis.diff(small, small + ".missing")


@pytest.mark.parametrize("drop, renumber", [(False, False), (True, False), (True, True)])
def test_compact_as_the_cli_writes(small, tmp_path, drop, renumber):
    f = kelvornis.open(small)
    mine, theirs = tmp_path / "mine.stp", tmp_path / "theirs.stp"
    summary = f.compact(mine, drop_unreferenced=drop, renumber=renumber)
    flags = (["--drop-unreferenced"] if drop else []) + (["--renumber"] if renumber else [])
    printed = subprocess.run([CLI, "compact", small, "--output", str(theirs), *flags],
                             capture_output=True, check=True, text=True).stdout
    assert mine.read_bytes() == theirs.read_bytes()
    removed = {"CARTESIAN_POINT": 1} if drop else {}
    assert summary == {"file": small, "output": str(mine),
                       "merged": {"AXIS2_PLACEMENT_3D": 1, "CARTESIAN_POINT": 1},
                       "removed": removed, "records": 6 - len(removed),
                       "bytes_before": len(text(RECORDS)), "bytes_after": mine.stat().st_size}
    assert f"bytes {summary['bytes_before']} -> {summary['bytes_after']}" in printed
    g = kelvornis.open(mine)
    kept = [1, 3, 4, 6, 7] + ([] if drop else [8])
    assert [r.number for r in g] == (list(range(1, len(kept) + 1)) if renumber else kept)
    # Nothing but the merges (and the point nothing used) differs.
    d = kelvornis.diff(f, g)
    assert d["faces"] == [] and all(t["changed"] == 0 for t in d["types"])


def test_compact_refuses(small, write, tmp_path):
    f = kelvornis.open(small)
    with pytest.raises(kelvornis.ArgumentError, match="input file"):
        f.compact(small)
    faulty = kelvornis.open(write(text([(1, "CARTESIAN_POINT('',(0.,0.,0.))"),
                                        (2, "PLANE('',#1")]), "faulty.stp"))
    out = tmp_path / "out.stp"
    with pytest.raises(kelvornis.Error, match="not compacted"):
        faulty.compact(out)
    assert not out.exists()
