"""What scripts do with the module beyond one question: values copied and sent between
processes, NumPy's integers as numbers and positions, selections on the arrays made records,
the lists of a report kept, the defaults, and `from kelvornis import *`."""

import copy
import multiprocessing
import pickle
import subprocess
import sys

import pytest

import kelvornis
from conftest import EXAMPLE, step_file

np = pytest.importorskip("numpy")

VALUES = step_file(
    "#1=THING(.METRE.,#99,LENGTH_MEASURE(25.4),\"0FF\",*,$,.T.,'a',(1,2.5,(.X.)),\n"
    "  LIST_OF((1,.Y.)));\n"
    "#2=USER(#1);\n#30=USER(#2);\n#4=USER(#30,#1);\n")


@pytest.fixture
def values_file(write):
    return kelvornis.open(write(VALUES))


def params_in_a_worker(path, number):
    return kelvornis.open(path)[number].params


def test_values_copy_deepcopy_and_pickle(values_file):
    values = [kelvornis.Enum("METRE"), kelvornis.Undefined(99),
              kelvornis.Typed("LENGTH_MEASURE", 25.4), kelvornis.Typed("L", [1, [kelvornis.Enum("Y")]]),
              kelvornis.Binary("0FF"), kelvornis.DERIVED]
    for value in values:
        copies = [copy.copy(value), copy.deepcopy(value)]
        copies += [pickle.loads(pickle.dumps(value, protocol))
                   for protocol in range(pickle.HIGHEST_PROTOCOL + 1)]
        for c in copies:
            assert type(c) is type(value) and c == value and repr(c) == repr(value), value
    assert copy.deepcopy(kelvornis.DERIVED) is kelvornis.DERIVED
    assert pickle.loads(pickle.dumps(kelvornis.DERIVED)) is kelvornis.DERIVED
    deep = copy.deepcopy(values[3])
    assert deep.value is not values[3].value  # the list inside copied too
    with pytest.raises(AttributeError, match="immutable"):
        values[0].name = "INCH"  # copying did not make them mutable
    # The parameters of a record without references travel whole.
    params = values_file[1].params
    assert pickle.loads(pickle.dumps(params)) == params


def test_params_and_errors_come_back_from_a_worker_process(values_file):
    missing = values_file.path + ".missing"
    # A result that cannot be unpickled leaves the pool waiting for ever: a timeout instead.
    with multiprocessing.get_context("fork").Pool(1) as pool:
        def run(path, number):
            return pool.apply_async(params_in_a_worker, (path, number)).get(timeout=60)

        got = run(values_file.path, 1)
        assert got == values_file[1].params
        assert got[0] == kelvornis.Enum("METRE") and got[1] == kelvornis.Undefined(99)
        # The errors of a worker, with their message and cause.
        with pytest.raises(kelvornis.FileError) as caught:
            run(missing, 1)
        e = caught.value
        assert (str(e), e.errno, e.strerror, e.filename) == (
            "cannot open %s: No such file or directory" % missing, 2,
            "No such file or directory", missing)
        with pytest.raises(kelvornis.NumberError, match="^#5 is not defined in "):
            run(values_file.path, 5)


def test_records_copy_as_themselves_but_do_not_pickle(values_file):
    two = values_file[2]
    assert copy.copy(two) is two and copy.deepcopy(two) is two
    params = values_file[4].params
    assert copy.deepcopy(params) == params and copy.deepcopy(params)[0] is params[0]
    with pytest.raises(TypeError, match=r"cannot pickle record #2 USER .*record.number"):
        pickle.dumps(two)
    with pytest.raises(TypeError):
        pickle.dumps(params)


def test_numpy_integers_as_instance_numbers(values_file, tmp_path):
    f = values_file
    for n in (np.int64(30), np.uint64(30), np.int32(30), np.array(30)):
        assert f[n] == f[30] and f.by_id(n) == f[30] and n in f, type(n)
    assert np.uint64(2**64 - 1) not in f and np.int64(-1) not in f and np.int64(5) not in f
    assert np.True_ not in f and np.float64(1.0) not in f
    for bad in (np.int64(0), np.int64(-3)):
        with pytest.raises(kelvornis.ArgumentError, match="not an instance number"):
            f[bad]
    for bad in (np.True_, np.float64(30.0), np.array([30, 2])):
        with pytest.raises(TypeError):
            f[bad]
    with pytest.raises(kelvornis.NumberError):
        f[np.uint64(2**64 - 1)]
    out = tmp_path / "o.stp"
    assert f.extract(np.int64(2), out)["roots"] == [2]
    assert f.extract(np.array([30, 2]), out)["roots"] == [30, 2]
    assert f.extract(np.array([30, 2], dtype=np.uint64), out)["records"] == 3
    assert len(f.check(max_diagnostics=np.int64(0))) == 0
    assert kelvornis.open(EXAMPLE).surfaces(diameter=np.float32(10.0), tolerance=np.int64(0),
                                            kind="cylinder").faces


def test_numbers_and_records_at_positions(values_file):
    f = values_file
    records = list(f)
    numbers = f.numbers()
    assert numbers.dtype == np.uint64 and not numbers.flags.writeable
    assert list(numbers) == [1, 2, 30, 4] == [r.number for r in records]
    ids, names = f.types()
    cases = [
        (0, records[0]), (3, records[3]), (-1, records[3]), (-4, records[0]),
        (np.int64(2), records[2]), (np.uint8(1), records[1]),
        ([2, 0, 2], [records[2], records[0], records[2]]), ((), []),
        (range(1, 3), records[1:3]),
        (np.array([3, -1], dtype=np.int16), [records[3], records[3]]),
        (np.array([1], dtype=np.uint64), [records[1]]),
        (ids == names.index("USER"), records[1:]),  # a mask of len(f)
        (np.flatnonzero(numbers > 3), records[2:]),
        (np.arange(4)[::-2], [records[3], records[1]]),  # not contiguous
        (np.ma.masked_array([2, 1]), records[2:0:-1]),  # a subclass of ndarray
    ]
    for positions, expected in cases:
        assert f.at(positions) == expected, positions
    for positions in (4, -5, 2**70, np.uint64(2**64 - 1), [0, 4], np.array([0, -5]),
                      np.array([2**63], dtype=np.uint64)):
        with pytest.raises(IndexError, match="out of range: the file has 4 records"):
            f.at(positions)
    for positions in ("1", 1.0, True, [0, True], [0, "1"], np.array([0.0]), None):
        with pytest.raises(TypeError):
            f.at(positions)
    for positions in (np.zeros((2, 2), dtype=int), np.ones(3, dtype=bool)):
        with pytest.raises(kelvornis.ArgumentError):
            f.at(positions)
    f.close()
    with pytest.raises(kelvornis.ArgumentError, match="closed"):
        f.at(0)


def test_numbers_and_positions_need_no_numpy(values_file):
    # NumPy is needed for the arrays only: the questions that can be asked without it do not
    # load it.
    script = ("import sys, kelvornis\n"
              "f = kelvornis.open(sys.argv[1])\n"
              "assert f.at(0) == f[1] == f.at([0])[0] and 1 in f and f.at(range(4))[-1] == f[4]\n"
              "f.check(max_diagnostics=5); f.extract([1], sys.argv[1] + '.o')\n"
              "assert 'numpy' not in sys.modules, 'numpy was loaded'\n")
    done = subprocess.run([sys.executable, "-c", script, values_file.path], capture_output=True,
                          check=False)
    assert done.returncode == 0, done.stderr.decode()


def test_lists_of_a_report_and_a_census_are_made_once(write):
    census = kelvornis.open(EXAMPLE).surfaces()
    assert census.faces is census.faces and census.summary is census.summary
    assert census[0] is census.faces[0] and census[-1] is census.faces[-1]
    assert census[1:3] == census.faces[1:3] and list(census) == census.faces
    with pytest.raises(IndexError):
        census[len(census)]
    report = kelvornis.open(write(step_file("#1=A(#8);\n#2=A(#9);\n"))).check()
    assert report.diagnostics is report.diagnostics and len(report) == 2
    assert report[np.int64(1)] is report.diagnostics[1] and list(report) == report.diagnostics


def test_max_diagnostics_of_open(write):
    # 150 faults of the reader, each a reference to a number no record defines.
    path = write(step_file("".join("#%d=A(#%d);\n" % (i, 1000 + i) for i in range(1, 151))))
    default = kelvornis.open(path)
    report = default.check()
    assert (len(report), report.errors, report.not_shown) == (100, 150, 50)  # the CLI's 100
    assert len(default.check(max_diagnostics=20)) == 20
    # More than the reader kept would leave out the faults it dropped.
    with pytest.raises(kelvornis.ArgumentError, match="max_diagnostics=120 .* max_diagnostics=120"):
        default.check(max_diagnostics=120)
    assert len(kelvornis.open(path, max_diagnostics=np.int64(200)).check()) == 150
    assert len(kelvornis.open(path, max_diagnostics=None).check()) == 100
    assert len(kelvornis.open(path, max_diagnostics=2**80).check()) == 150
    # A file whose faults were all kept answers any max_diagnostics.
    few = kelvornis.open(write(step_file("#1=A(#8);\n")), max_diagnostics=1)
    assert len(few.check(max_diagnostics=5)) == 1 and len(few.check(max_diagnostics=0)) == 0
    for bad, error in [(-1, kelvornis.ArgumentError), (-(2**70), kelvornis.ArgumentError),
                       ("5", TypeError), (1.5, TypeError), (True, TypeError)]:
        with pytest.raises(error):
            kelvornis.open(path, max_diagnostics=bad)
    with pytest.raises(kelvornis.ArgumentError, match="max_diagnostics must not be negative"):
        kelvornis.open(path, max_diagnostics=-1)


def test_star_import_leaves_open_alone():
    namespace = {}
    exec("from kelvornis import *", namespace)
    assert "open" not in namespace and namespace["File"] is kelvornis.File
    assert set(kelvornis.__all__) == set(namespace) - {"__builtins__"}
    public = {n for n in dir(kelvornis) if not n.startswith("_")}
    assert public - set(kelvornis.__all__) == {"open"}
