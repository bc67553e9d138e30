"""Type stubs of the kelvornis module (python/kelvornis.cpp): STEP files read once, asked anything."""

import os
from typing import Any, Iterable, Iterator, Literal, NamedTuple, SupportsIndex, Union, overload

import numpy
import numpy.typing

__version__: str

__all__ = ["Error", "FileError", "ArgumentError", "NumberError", "FormatError", "File", "Record",
           "Enum", "Undefined", "Typed", "Binary", "DERIVED", "Diagnostic", "Report", "Face",
           "SurfaceGroup", "Census", "Schema", "Entity", "Attribute"]

_Path = Union[str, bytes, os.PathLike[str], os.PathLike[bytes]]
_Positions = Union[Iterable[SupportsIndex], numpy.typing.NDArray[numpy.integer[Any]],
                   numpy.typing.NDArray[numpy.bool_]]

class Error(Exception):
    """Every failure of kelvornis, worded as kelvornis-cli words it."""

class FileError(Error, OSError):
    """A file cannot be opened, read, decompressed, created or written."""

class ArgumentError(Error, ValueError):
    """A malformed or negative instance number, an unknown kind, an output that is the input."""

class NumberError(Error, KeyError):
    """An instance number that no record of the file defines."""

class FormatError(Error, ValueError):
    """A record whose parameters cannot be read (File.check() names the fault)."""

class Enum:
    """An enumeration value, .METRE. as Enum('METRE')."""
    name: str
    def __init__(self, name: str) -> None: ...

class Undefined:
    """A reference to a number no record defines, #18 as Undefined(18)."""
    number: int
    def __init__(self, number: int) -> None: ...

class Typed:
    """LENGTH_MEASURE(25.4) as Typed('LENGTH_MEASURE', 25.4)."""
    type: str
    value: Value
    def __init__(self, type: str, value: Value) -> None: ...

class Binary:
    """"0FF" as Binary('0FF')."""
    digits: str
    @property
    def bits(self) -> int: ...
    def __init__(self, digits: str) -> None: ...
    def __int__(self) -> int: ...

class _Derived: ...

DERIVED: _Derived
"""The derived parameter '*'."""

Value = Union[int, float, str, bool, None, Enum, Binary, "Record", Undefined, Typed, _Derived,
              list["Value"]]

class Record:
    """A record of a file; keeps the file's tables alive."""
    @property
    def number(self) -> int: ...
    @property
    def type(self) -> str | tuple[str, ...]: ...
    @property
    def type_name(self) -> str: ...
    @property
    def is_complex(self) -> bool: ...
    @property
    def line(self) -> int: ...
    @property
    def column(self) -> int: ...
    @property
    def offset(self) -> int: ...
    @property
    def text(self) -> bytes: ...
    @property
    def references(self) -> list[Record | Undefined]: ...
    @property
    def users(self) -> list[Record]: ...
    @property
    def params(self) -> list[Value] | dict[str, list[Value]]: ...
    @property
    def attributes(self) -> dict[str, Value]: ...
    def __getattr__(self, name: str) -> Value: ...
    def is_a(self, entity: str) -> bool: ...
    def __eq__(self, other: object) -> bool: ...
    def __hash__(self) -> int: ...
    def __copy__(self) -> Record: ...
    def __deepcopy__(self, memo: object) -> Record: ...

class Attribute(NamedTuple):
    """An attribute as a record of an entity writes it."""
    name: str
    type: str
    optional: bool
    derived: bool
    declared_in: str

class Entity:
    """An entity of a schema."""
    @property
    def name(self) -> str: ...
    @property
    def abstract(self) -> bool: ...
    @property
    def attributes(self) -> list[Attribute]: ...
    @property
    def supertypes(self) -> list[str]: ...
    @property
    def all_supertypes(self) -> list[str]: ...
    @property
    def subtypes(self) -> list[str]: ...
    @property
    def all_subtypes(self) -> list[str]: ...

class Schema:
    """The EXPRESS schema a file names."""
    @property
    def name(self) -> str: ...
    @property
    def path(self) -> str: ...
    @property
    def entities(self) -> list[str]: ...
    def __getitem__(self, entity: str) -> Entity: ...
    def __contains__(self, entity: object) -> bool: ...
    def __len__(self) -> int: ...

class Diagnostic:
    """One fault, as kelvornis-cli check reports it; str() is check's line."""
    line: int
    column: int
    offset: int
    severity: Literal["error", "warning"]
    fault: str
    message: str
    criterion: str | None
    record: Record | None
    within: Record | Undefined | None

class Report:
    """What File.check() finds."""
    diagnostics: list[Diagnostic]
    records: int
    errors: int
    warnings: int
    not_shown: int
    def __len__(self) -> int: ...
    @overload
    def __getitem__(self, index: SupportsIndex) -> Diagnostic: ...
    @overload
    def __getitem__(self, index: slice) -> list[Diagnostic]: ...
    def __iter__(self) -> Iterator[Diagnostic]: ...

class Face:
    """A face on an elementary surface, as kelvornis-cli surfaces lists it."""
    face: Record
    line: int
    surface: Record | None
    kind: Literal["plane", "cylinder", "cone", "sphere", "torus"] | None
    radius: float | None
    diameter: float | None
    major_radius: float | None
    minor_radius: float | None
    semi_angle: float | None
    origin: tuple[float, float, float] | None
    axis: tuple[float, float, float] | None
    hole: bool | None
    unit: str | None
    angle_unit: str | None
    tolerance: float
    problem: str | None

class SurfaceGroup:
    """Faces of one kind and size."""
    kind: str
    diameter: float | None
    major_radius: float | None
    minor_radius: float | None
    semi_angle: float | None
    unit: str | None
    angle_unit: str | None
    faces: int
    holes: int | None
    bosses: int | None

class Census:
    """What File.surfaces() finds."""
    faces: list[Face]
    summary: list[SurfaceGroup]
    unresolved: int
    unit: Literal["mm", "file"]
    def __len__(self) -> int: ...
    @overload
    def __getitem__(self, index: SupportsIndex) -> Face: ...
    @overload
    def __getitem__(self, index: slice) -> list[Face]: ...
    def __iter__(self) -> Iterator[Face]: ...

class File:
    """A STEP file read by open()."""
    path: str
    """As given to open(), a str: bytes that are no text of the file system's encoding as
    surrogate escapes (os.fsencode(f.path) gives them back)."""
    @property
    def closed(self) -> bool: ...
    @property
    def header(self) -> dict[str, Any]: ...
    def close(self) -> None: ...
    def __enter__(self) -> File: ...
    def __exit__(self, *args: object) -> bool: ...
    def __len__(self) -> int: ...
    def __iter__(self) -> Iterator[Record]: ...
    def __getitem__(self, number: SupportsIndex) -> Record: ...
    def __contains__(self, number: object) -> bool: ...
    def by_id(self, number: SupportsIndex) -> Record: ...
    def by_type(self, *names: str, subtypes: bool = False) -> list[Record]: ...
    @property
    def schema(self) -> Schema: ...
    def unreferenced(self) -> list[Record]: ...
    def types(self) -> tuple[numpy.typing.NDArray[numpy.uint32], list[str]]: ...
    def numbers(self) -> numpy.typing.NDArray[numpy.uint64]: ...
    @overload
    def at(self, positions: SupportsIndex) -> Record: ...
    @overload
    def at(self, positions: _Positions) -> list[Record]: ...
    def lines(self) -> numpy.typing.NDArray[numpy.uint64]: ...
    def offsets(self) -> numpy.typing.NDArray[numpy.uint64]: ...
    def check(self, strict: bool = False, topology: bool = False,
              max_diagnostics: SupportsIndex | None = None, schema: bool = False) -> Report: ...
    def surfaces(self, kind: str | Iterable[str] | None = None, diameter: float | None = None,
                 tolerance: float | None = None, holes: bool = False,
                 unit: Literal["mm", "file"] = "mm") -> Census: ...
    def extract(self, numbers: SupportsIndex | Record | Iterable[SupportsIndex | Record],
                path: _Path) -> dict[str, Any]: ...
    def stats(self) -> dict[str, Any]: ...
    def tree(self) -> dict[str, Any]: ...
    def bom(self) -> list[dict[str, Any]]: ...
    def styles(self) -> dict[str, Any]: ...
    def hash(self, record: SupportsIndex | Record, *, tolerance: float = 0.0) -> int: ...
    def compact(self, path: _Path, *, drop_unreferenced: bool = False,
                renumber: bool = False) -> dict[str, Any]: ...
    def properties(self, record: SupportsIndex | Record | str | None = None) -> list[dict[str, Any]]: ...
    def validate_properties(self) -> list[dict[str, Any]]: ...

def open(
    path: _Path,
    max_diagnostics: SupportsIndex | None = 100,
    threads: SupportsIndex | None = None,
    *,
    schema: _Path | None = None,
    schemas: _Path | Iterable[_Path] | None = None,
) -> File: ...
def diff(a: File | _Path, b: File | _Path, *, tolerance: float = 0.0,
         records: bool = False) -> dict[str, Any]: ...
