"""The module's API on small files: records, parameters, tables, errors."""

import gc
import gzip
import os
import subprocess

import pytest

import kelvornis
from conftest import CLI, step_file

PARAMS = step_file(
    "#1=THING('it''s',12,-3,2.5,1.E-3,.T.,.F.,.U.,.METRE.,#2,#99,$,*,(1,(2,#1)),\n"
    "  LENGTH_MEASURE(25.4),\"0FF\",'\\X2\\00E4\\X0\\',123456789012345678901234567890,());\n"
    "#2=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.MILLI.,.METRE.));\n"
    "#3=USER(#2,#2,#1);\n")


@pytest.fixture
def params_file(write):
    return kelvornis.open(write(PARAMS))


def test_parameters_as_python_values(params_file):
    f = params_file
    one, two = f[1], f[2]
    assert one.params == [
        "it's", 12, -3, 2.5, 1e-3, True, False, None, kelvornis.Enum("METRE"), two,
        kelvornis.Undefined(99), None, kelvornis.DERIVED, [1, [2, one]],
        kelvornis.Typed("LENGTH_MEASURE", 25.4), kelvornis.Binary("0FF"), "\u00e4",
        123456789012345678901234567890, []]
    assert int(kelvornis.Binary("0FF")) == 255 and kelvornis.Binary("0FF").bits == 8
    # A complex instance: a dict by part, in the order written.
    assert two.params == {"LENGTH_UNIT": [], "NAMED_UNIT": [kelvornis.DERIVED],
                          "SI_UNIT": [kelvornis.Enum("MILLI"), kelvornis.Enum("METRE")]}
    assert list(two.params) == ["LENGTH_UNIT", "NAMED_UNIT", "SI_UNIT"]


def test_records_and_their_attributes(params_file):
    f = params_file
    one, two, three = f[1], f[2], f[3]
    assert len(f) == 3 and list(f) == [one, two, three]
    assert (one.number, one.type, one.line, one.column) == (1, "THING", 8, 1)
    assert one.type_name == "THING" and not one.is_complex
    assert two.type == ("LENGTH_UNIT", "NAMED_UNIT", "SI_UNIT") and two.is_complex
    assert two.type_name == "(LENGTH_UNIT NAMED_UNIT SI_UNIT)"
    assert one.text.startswith(b"#1=THING('it''s'") and one.text.endswith(b"());")
    assert b"\n" in one.text  # bytes as written, line break included
    # references: each once, in the order of the text; users: each once, in file order.
    assert one.references == [two, kelvornis.Undefined(99), one]
    assert three.references == [two, one]
    assert one.users == [one, three] and two.users == [one, three] and three.users == []
    assert f.unreferenced() == [three]
    assert 1 in f and 99 not in f and 0 not in f and "1" not in f
    assert f.by_id(3) == three and hash(f.by_id(3)) == hash(three)
    assert {one: "a"}[f[1]] == "a"
    # The same record of another opening of the file is another record.
    assert kelvornis.open(f.path)[1] != one


def test_by_type(write):
    f = kelvornis.open(write(step_file(
        "#1=PLANE('',#3);\n#2=PLANE_ANGLE_UNIT();\n"
        "#3=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.MILLI.,.METRE.));\n"
        "#4=(NAMED_UNIT(*)PLANE_ANGLE_UNIT()SI_UNIT($,.RADIAN.));\n#5=plane('',#3);\n")))
    numbers = lambda records: [r.number for r in records]
    cases = [
        (("PLANE",), [1, 5]),  # not PLANE_ANGLE_UNIT; case ignored
        (("si_unit",), [3, 4]),  # parts of complex instances
        (("plane_angle_unit", "PLANE"), [1, 2, 4, 5]),  # file order, each once
        (("PLANE", "plane"), [1, 5]),
        (("(SI_UNIT NAMED_UNIT LENGTH_UNIT)",), [3]),  # a combination, parts in any order
    ]
    for names, expected in cases:
        assert numbers(f.by_type(*names)) == expected, names
    with pytest.warns(UserWarning, match=r"no record is of type PLANES .*closest: PLANE"):
        assert f.by_type("PLANES") == []
    with pytest.raises(kelvornis.ArgumentError):
        f.by_type()


def test_header_decoded(write):
    f = kelvornis.open(write(
        "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION(('a','b'),'2;1');\n"
        "FILE_NAME('M\\X2\\00FC\\X0\\ller.stp','2024',('me'),('org'),'pre','sys','auth');\n"
        "FILE_SCHEMA(('AP214','AP242'));\nENDSEC;\nDATA;\nENDSEC;\nEND-ISO-10303-21;\n"))
    assert f.header == {
        "schema": ["AP214", "AP242"], "originating_system": "sys", "preprocessor_version": "pre",
        "time_stamp": "2024", "name": "M\u00fcller.stp", "description": ["a", "b"],
        "implementation_level": "2;1", "author": ["me"], "organization": ["org"],
        "authorisation": "auth"}
    assert len(f) == 0 and list(f) == []


def test_tables_as_arrays(write):
    np = pytest.importorskip("numpy")
    f = kelvornis.open(write(step_file(
        "#1=PLANE('',#2);\r\n#2=AXIS2_PLACEMENT_3D('',#3,$,\r\n$);#3=CARTESIAN_POINT('',(0.,0.,0.));\r\n"
        "#4=(A()B());\r\n#5=PLANE('',#2);\r\n")))
    ids, names = f.types()
    assert ids.dtype == np.uint32 and len(ids) == len(f)
    assert [names[i] for i in ids] == [r.type_name for r in f]
    assert ids[0] == ids[4] != ids[1]
    lines, offsets = f.lines(), f.offsets()
    assert list(lines) == [r.line for r in f] == [8, 9, 10, 11, 12]
    assert list(offsets) == [r.offset for r in f]
    data = open(f.path, "rb").read()
    assert all(data[int(o):int(o) + 1] == b"#" for o in offsets)
    for array in (ids, lines, offsets):
        assert not array.flags.writeable


def test_a_record_outlives_its_file(part):
    f = kelvornis.open(part)
    record = f[2]
    records = list(f)
    it = iter(f)
    del f
    gc.collect()
    assert record.params[1] == records[2] and record.users == [records[0]]
    assert next(it) == records[0]
    f = kelvornis.open(part)
    plane = f[1]
    with f:
        pass
    assert f.closed
    with pytest.raises(ValueError, match="the file is closed"):
        len(f)
    with pytest.raises(ValueError):
        f[1]
    assert plane.references[0].number == 2 and "closed" in repr(f)


def test_compressed_file(part, write):
    gz = write(gzip.compress(open(part, "rb").read()), "part.stp.gz")
    f, g = kelvornis.open(part), kelvornis.open(gz)
    assert [(r.number, r.type, r.line, r.text) for r in f] == \
           [(r.number, r.type, r.line, r.text) for r in g]


def cli_message(*args):
    done = subprocess.run([CLI, *args], capture_output=True, check=False)
    return done.stderr.decode().strip().removeprefix("kelvornis-cli: ")


def test_files_that_cannot_be_read(tmp_path, write):
    missing = str(tmp_path / "missing.stp")
    damaged = write(gzip.compress(b"ISO-10303-21;\n" * 1000)[:-30], "cut.stp.gz")
    for path, errno in [(missing, 2), (str(tmp_path), 21), (damaged, None)]:
        with pytest.raises(kelvornis.FileError) as caught:
            kelvornis.open(path)
        e = caught.value
        assert isinstance(e, OSError) and isinstance(e, kelvornis.Error)
        assert str(e) == cli_message("stats", path)
        assert e.errno == errno and e.filename == path
    with pytest.raises(kelvornis.FileError, match=r"^cannot open .*missing.stp: No such file"):
        kelvornis.open(tmp_path / "missing.stp")  # os.PathLike
    for bad in ["", "a\0b"]:
        with pytest.raises(kelvornis.ArgumentError):
            kelvornis.open(bad)
    with pytest.raises(TypeError):
        kelvornis.open(12)
    if os.geteuid() != 0:
        locked = write("x", "locked.stp")
        os.chmod(locked, 0)
        with pytest.raises(kelvornis.FileError, match="Permission denied"):
            kelvornis.open(locked)


def test_numbers_that_name_no_record(part):
    f = kelvornis.open(part)
    with pytest.raises(kelvornis.NumberError) as caught:
        f[9]
    assert isinstance(caught.value, KeyError)
    assert str(caught.value) == "#9 is not defined in " + part
    with pytest.raises(KeyError):
        f.by_id(2**64 - 1)
    for bad in [0, -5, 2**64, -(2**70)]:
        with pytest.raises(kelvornis.ArgumentError, match="is not an instance number"):
            f[bad]
    for bad in ["12", "#12", 1.0, True, None]:
        with pytest.raises(TypeError):
            f[bad]


def test_bad_arguments(part, tmp_path):
    f = kelvornis.open(part)
    cases = [
        (lambda: f.surfaces(kind="cylindre"),
         "unknown kind 'cylindre': plane, cylinder, cone, sphere or torus"),
        (lambda: f.surfaces(kind=["plane", "cone,ball"]), "unknown kind 'ball'"),
        (lambda: f.surfaces(diameter=-1), "diameter must be a number from 0 on"),
        (lambda: f.surfaces(tolerance=float("nan")), "tolerance must be"),
        (lambda: f.surfaces(unit="inch"), "unknown unit 'inch'"),
        (lambda: f.check(max_diagnostics=-1), "max_diagnostics must not be negative"),
        (lambda: kelvornis.open(part, threads=0), "threads must be at least 1"),
        (lambda: kelvornis.open(part, threads=-3), "threads must be at least 1"),
        (lambda: f.extract([], str(tmp_path / "o.stp")), "no instance number given"),
        (lambda: f.extract(1, part), "is the input file: it would be destroyed"),
        (lambda: f.extract(kelvornis.open(part)[1], str(tmp_path / "o.stp")),
         "is not one of"),
    ]
    for call, message in cases:
        with pytest.raises(kelvornis.ArgumentError, match=message.replace("(", r"\(")):
            call()
    with pytest.raises(kelvornis.NumberError, match=r"#9, #12 are not defined in"):
        f.extract([1, 9, 12], str(tmp_path / "o.stp"))
    assert not (tmp_path / "o.stp").exists()
    with pytest.raises(kelvornis.FileError, match=r"^cannot create .*no/such/dir/o.stp"):
        f.extract(1, str(tmp_path / "no" / "such" / "dir" / "o.stp"))
    assert open(part).read().count("#3=") == 2  # the input stays as it was


def test_records_with_faults_in_their_parameters(write):
    deep = 20000
    f = kelvornis.open(write(step_file(
        "#1=T(1.2.3);\n#2=T((1,2);\n#3=T(LENGTH_MEASURE(1,2));\n#4=T(#);\n#7=T(1,,2);\n#8=T(1 2);\n"
            "#9=T(A);\n#10=T(/* a */ 1 /* b */ , (2));\n"
        "#5=T(" + "(" * deep + ")" * deep + ");\n#6=T(7);\n")))
    for number in (1, 2, 3, 4, 7, 8, 9):
        with pytest.raises(kelvornis.FormatError, match=r"^#%d: " % number) as caught:
            f[number].params
        assert isinstance(caught.value, ValueError)
    # No nesting exhausts the stack.
    value, depth = f[5].params, 0
    while value:
        value, depth = value[0], depth + 1
    assert depth == deep
    assert f[6].params == [7] and f[10].params == [1, [2]]  # comments are blanks


def test_check(part):
    f = kelvornis.open(part)
    report = f.check()
    assert (report.errors, report.warnings, report.not_shown, report.records) == (2, 0, 0, 4)
    assert len(report) == 2 and list(report) == report.diagnostics
    first, second = report
    assert (first.line, first.column, first.severity, first.message) == \
           (9, 29, "error", "#9 is not defined")
    assert first.record == f[2] and first.within is None and first.criterion is None
    assert str(first) == part + ":9:29: error: #9 is not defined"
    assert second.record.type == "DIRECTION"  # the second #3
    assert (first.fault, second.fault) == ("not_defined", "defined_again")
    assert report[-1].message == second.message
    limited = f.check(max_diagnostics=1)
    assert len(limited) == 1 and limited.not_shown == 1 and limited.errors == 2


def test_extract(part, tmp_path):
    f = kelvornis.open(part)
    out = tmp_path / "plane.stp"
    summary = f.extract(f[1], out)
    assert summary == {"file": part, "output": str(out), "roots": [1], "records": 3,
                       "undefined_references": [{"record": 2, "number": 9}]}
    g = kelvornis.open(out)
    assert [r.number for r in g] == [1, 2, 3] and g.header == f.header


def test_read_by_any_number_of_threads(write):
    # Big enough for parts of 8 MB on a few threads; a fault in the middle of it, and a reference
    # across the parts.
    lines = [f"#{i}=CARTESIAN_POINT('',(0.,{i}.,1.E1));\n" for i in range(1, 400000)]
    lines[200000] = "#200001=POINT((#399999,#7777777);\n"
    path = write(step_file("".join(lines)), "big.stp")
    reads = [kelvornis.open(path, threads=n) for n in (1, 3, None, 1000)]
    first = reads[0]
    for other in reads[1:]:
        assert len(other) == len(first)
        assert [(d.message, d.record.line) for d in other.check().diagnostics] == \
            [(d.message, d.record.line) for d in first.check().diagnostics]
        assert [r.offset for r in other[399999].users] == [r.offset for r in first[399999].users]
    with pytest.raises(TypeError, match="threads is an int or None"):
        kelvornis.open(path, threads="4")


def test_threads_read_and_close_concurrently(part, write):
    import threading
    path = write(step_file("".join(
        "#%d=CARTESIAN_POINT('',(%d.,0.,0.));\n#%d=VERTEX_POINT('',#%d);\n"
        % (2 * i + 1, i, 2 * i + 2, 2 * i + 1) for i in range(20000))))
    f = kelvornis.open(path)
    expected = (f.check(topology=True).errors, len(f.by_type("VERTEX_POINT")))
    results, failures = [], []

    def work():
        try:
            g = kelvornis.open(path)
            results.append((g.check(topology=True).errors, len(g.by_type("VERTEX_POINT"))))
            f.check(topology=True)  # may meet the file closed by the main thread
        except ValueError as e:
            if "closed" not in str(e):
                failures.append(e)
        except Exception as e:  # noqa: BLE001 - any other failure is the test's
            failures.append(e)

    threads = [threading.Thread(target=work) for _ in range(6)]
    for t in threads:
        t.start()
    f.close()
    for t in threads:
        t.join()
    assert not failures and results == [expected] * 6
