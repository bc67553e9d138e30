"""README's Python example runs as written and prints what README shows; the stubs name what the
module has; everything public has a docstring."""

import ast
import inspect
import os
import re
import subprocess

import kelvornis
from conftest import SOURCE_DIR


def readme_python_section():
    text = (SOURCE_DIR / "README.md").read_text()
    return text[text.index("\n## Python\n"):text.index("\n## Layout\n")]


def test_readme_example_runs_as_written(tmp_path):
    section = readme_python_section()
    script, shown = re.search(r"```sh\n(.*?)```\n\nprints\n\n```\n(.*?)```", section,
                              re.S).groups()
    assert script.startswith("PYTHONPATH=build/python python3 - <<'EOF'\n")
    module_dir = os.path.dirname(kelvornis.__file__)
    # As written, from the top of the sources, with the module just built first on the path
    # (in case the build directory is not build/).
    done = subprocess.run(["bash", "-c", script], cwd=SOURCE_DIR, capture_output=True,
                          env={**os.environ, "PYTHONPATH": module_dir}, check=False)
    assert done.returncode == 0, done.stderr.decode()
    assert done.stdout.decode() == shown


def stub_names():
    """The names the stubs give the module, and each class's members."""
    tree = ast.parse((SOURCE_DIR / "python" / "kelvornis.pyi").read_text())

    def name(node):
        if isinstance(node, (ast.FunctionDef, ast.ClassDef)):
            return node.name
        if isinstance(node, ast.AnnAssign) and isinstance(node.target, ast.Name):
            return node.target.id
        return None

    names = {name(node) for node in tree.body} - {None}
    members = {node.name: {name(n) for n in node.body} - {None}
               for node in tree.body if isinstance(node, ast.ClassDef)}
    return names, members


def public(obj):
    return {n for n in dir(obj) if not n.startswith("_")}


def test_stubs_name_what_the_module_has():
    names, members = stub_names()
    assert public(kelvornis) - {"Value"} <= names | {"annotations"}
    assert {n for n in names if not n.startswith("_")} - {"Value"} <= public(kelvornis)
    for cls in ("File", "Record", "Diagnostic", "Report", "Face", "SurfaceGroup", "Census",
                "Enum", "Undefined", "Typed", "Binary"):
        assert public(getattr(kelvornis, cls)) == {m for m in members[cls]
                                                   if not m.startswith("_")}, cls


def test_everything_public_has_a_docstring():
    assert len(kelvornis.__doc__) > 200
    for name in public(kelvornis) - {"DERIVED"}:
        obj = getattr(kelvornis, name)
        if isinstance(obj, str):
            continue
        assert inspect.getdoc(obj), name
        if inspect.isclass(obj) and obj.__module__ == "kelvornis" and \
                not issubclass(obj, BaseException):
            for member in public(obj):
                assert inspect.getdoc(getattr(obj, member)), name + "." + member
    import pydoc
    manual = pydoc.render_doc(kelvornis.File, renderer=pydoc.plaintext)
    for method in ("by_type", "check", "surfaces", "extract", "types"):
        assert method in manual
