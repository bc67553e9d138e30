"""What the tests of the Python module share: where kelvornis-cli, the sources and the corpus
are (ctest passes them in the environment, see python/CMakeLists.txt), and small files."""

import json
import os
import pathlib
import subprocess

import pytest

SOURCE_DIR = pathlib.Path(os.environ.get("KELVORNIS_SOURCE_DIR",
                                         pathlib.Path(__file__).resolve().parents[2]))
CLI = os.environ.get("KELVORNIS_CLI", str(SOURCE_DIR / "build" / "cli" / "kelvornis-cli"))
CORPUS_DIR = pathlib.Path(os.environ.get("KELVORNIS_CORPUS_DIR", SOURCE_DIR.parent / "shared" / "corpus"))
SCHEMAS_DIR = pathlib.Path(os.environ.get("KELVORNIS_SCHEMAS_DIR")
                           or SOURCE_DIR.parent / "shared" / "schemas")
TOPOLOGY_DIR = SOURCE_DIR / "tests" / "data" / "topology"
EXAMPLE = SOURCE_DIR / "examples" / "block.stp"

# The file README's JSON examples are made from: #9 is never defined, #3 is defined twice.
PART = """ISO-10303-21;
HEADER;
FILE_DESCRIPTION((''),'2;1');
FILE_NAME('part.stp','2024-05-23T20:24:58',(''),(''),'pre','sys','');
FILE_SCHEMA(('AUTOMOTIVE_DESIGN'));
ENDSEC;
DATA;
#1=PLANE('',#2);
#2=AXIS2_PLACEMENT_3D('',#3,#9,$);
#3=CARTESIAN_POINT('',(0.,0.,0.));
#3=DIRECTION('',(0.,0.,1.));
ENDSEC;
END-ISO-10303-21;
"""


def step_file(data):
    """A whole exchange file around the records of data (a str of record lines)."""
    return ("ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\n"
            "FILE_NAME('t.stp','',(''),(''),'','','');\nFILE_SCHEMA(('S'));\nENDSEC;\n"
            "DATA;\n" + data + "ENDSEC;\nEND-ISO-10303-21;\n")


@pytest.fixture
def write(tmp_path):
    """write(text, name='t.stp') -> str: the path of a file holding text (str or bytes)."""

    def make(text, name="t.stp"):
        path = tmp_path / name
        path.write_bytes(text.encode("latin-1") if isinstance(text, str) else text)
        return str(path)

    return make


@pytest.fixture
def part(write):
    return write(PART, "part.stp")


def cli_json(*args):
    """kelvornis-cli ARGS --json, parsed; the exit code is not judged."""
    done = subprocess.run([CLI, *args, "--json"], capture_output=True, check=False)
    assert done.stdout, done.stderr.decode(errors="replace")
    return json.loads(done.stdout)


def missing_corpus(path):
    """What a test says when the corpus of real files is missing: where it looked, how to name
    another directory."""
    return (f"the corpus of real files is missing: no {path}"
            " (set KELVORNIS_CORPUS_DIR to name another directory)")


def corpus_files():
    """The corpus's STEP and IFC files; a missing corpus fails the tests that list it (at their
    collection) instead of leaving them with no file to check."""
    assert CORPUS_DIR.is_dir(), missing_corpus(CORPUS_DIR)
    return sorted(str(p) for p in CORPUS_DIR.iterdir()
                  if p.suffix.lower() in (".stp", ".step", ".ifc"))
