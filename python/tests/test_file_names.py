"""File names of any bytes a Linux path can hold: every answer that names the file gives it as
Python gives file names (os.fsdecode: surrogate escapes for bytes that are no UTF-8), so that
os.fsencode() gets the bytes back, and no question fails to decode it."""

import os
import pathlib
import warnings

import pytest

import kelvornis
from conftest import PART

# Latin-1 as an old system writes it, bytes that are never UTF-8, a UTF-8 character cut in two,
# and UTF-8 that decodes as it is.
NAMES = [b"m\xfcller.stp", b"\xff\xfe.stp", b"cut\xc3.stp", "m\u00fcller-utf8.stp".encode()]


@pytest.fixture(params=NAMES, ids=lambda n: n.decode("latin-1"))
def named(request, tmp_path):
    """(directory as bytes, path as bytes) of PART under one of NAMES."""
    directory = os.fsencode(tmp_path)
    path = os.path.join(directory, request.param)
    with open(path, "wb") as out:
        out.write(PART.encode())
    return directory, path


def test_every_answer_names_the_file_as_python_does(named):
    directory, path = named
    text = os.fsdecode(path)
    for given in (path, text, pathlib.Path(text)):
        f = kelvornis.open(given)
        assert f.path == text and os.fsencode(f.path) == path
        assert repr(f) == "<kelvornis.File %s: 4 records>" % text
        assert f.stats()["file"] == text
        first = f.check()[0]
        assert str(first) == text + ":9:29: error: #9 is not defined"
        assert repr(first) == "<Diagnostic %s>" % str(first)
        with pytest.raises(kelvornis.NumberError) as caught:
            f[9]
        assert str(caught.value) == "#9 is not defined in " + text
        with pytest.warns(UserWarning) as caught:
            f.by_type("PLANES")
        assert str(caught[0].message).startswith("no record is of type PLANES in " + text)
        f.close()
        assert repr(f) == "<kelvornis.File %s (closed)>" % text


def test_extract_to_and_from_such_names(named):
    directory, path = named
    f = kelvornis.open(path)
    output = os.path.join(directory, b"out-" + os.path.basename(path))
    done = f.extract(1, output)
    assert done["file"] == os.fsdecode(path) and done["output"] == os.fsdecode(output)
    assert os.path.exists(output) and kelvornis.open(output)[1].type == "PLANE"
    with pytest.raises(kelvornis.ArgumentError, match="is the input file") as caught:
        f.extract(1, os.fsdecode(path))
    assert os.fsdecode(path) in str(caught.value)
    with pytest.raises(kelvornis.NumberError, match="#12 is not defined in") as caught:
        f.extract(12, output)
    assert str(caught.value).endswith(os.fsdecode(path))
    with pytest.raises(kelvornis.FileError) as caught:
        f.extract(1, os.path.join(path + b".d", b"o.stp"))
    assert caught.value.filename == os.fsdecode(os.path.join(path + b".d", b"o.stp"))
    assert str(caught.value).startswith("cannot create " + caught.value.filename)


def test_a_missing_file_of_such_a_name_is_an_oserror(named):
    directory, path = named
    missing = path + b".missing"
    for given in (missing, os.fsdecode(missing)):
        with pytest.raises(kelvornis.FileError) as caught:
            kelvornis.open(given)
        e = caught.value
        assert isinstance(e, OSError) and e.errno == 2
        assert e.filename == os.fsdecode(missing)
        assert str(e) == "cannot open %s: No such file or directory" % os.fsdecode(missing)


def test_bytes_of_the_file_quoted_in_messages(write):
    # A malformed parameter whose bytes are no UTF-8, and one whose quote of 40 bytes would cut
    # a two-byte character: quoted as the file has them, the cut before the character.
    f = kelvornis.open(write(PART.replace("#1=PLANE('',#2);",
                                          "#1=PLANE(1.2\xe9);\n#4=T(1," + "\xc3\xa4" * 30 + ");")))
    with pytest.raises(kelvornis.FormatError) as caught:
        f[1].params
    assert "'(1.2\udce9)'" in str(caught.value)
    with pytest.raises(kelvornis.FormatError) as caught:
        f[4].params
    assert "'(1," + "\u00e4" * 18 + "' on line" in str(caught.value)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        assert all(isinstance(d.message, str) for d in f.check())
