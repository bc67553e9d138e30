"""A big file opened and let go of again and again: the memory of the process does not grow."""

import gc

import kelvornis
from conftest import step_file


def resident_bytes():
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) * 1024
    raise AssertionError("no VmRSS")


def test_open_and_close_repeatedly(tmp_path):
    block = "".join(
        "#%d=CARTESIAN_POINT('',(%d.,0.5,-2.E-3));\n#%d=VERTEX_POINT('',#%d);\n"
        "#%d=EDGE_CURVE('',#%d,#%d,#%d,.T.);\n" % (3 * i + 1, i, 3 * i + 2, 3 * i + 1,
                                                   3 * i + 3, 3 * i + 2, 3 * i + 2, 3 * i + 1)
        for i in range(1, 200001))
    path = tmp_path / "big.stp"
    path.write_text(step_file(block))
    size = path.stat().st_size
    assert size > 20 << 20

    def round_trip(close):
        f = kelvornis.open(path)
        assert len(f) == 600000
        record = f[300001]  # a point, used by a vertex
        assert record.users and record.params[0] == ""
        f.types()
        f.check(topology=True)
        if close:
            f.close()
        del f, record
        gc.collect()

    for close in (True, False):
        round_trip(close)
    baseline = resident_bytes()
    for i in range(12):
        round_trip(close=i % 2 == 0)
    grown = resident_bytes() - baseline
    # Twelve files' tables and bytes kept would be several times the file's size.
    assert grown < size // 4, "grew by %d bytes over 12 openings of %d bytes" % (grown, size)
