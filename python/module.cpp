// The Python module `kelvornis`: a STEP file read once by the record reader of step/, and every
// later question about it answered from the reader's tables. What kelvornis-cli find, show,
// usedby, check, surfaces, extract and stats answer, as Python objects.
//
// A File holds the read file (Data) through a shared pointer, and so does every Record: a record
// keeps the file's tables and bytes alive after its File was closed or collected. Reading, the
// checks, the census and the extraction run with the GIL released.
//
// Each file beside this one binds a part of the module (python/module.h); here they are called
// in turn, in the order in which the classes must exist for the signatures that name them.

#include "python/module.h"
#include "python/properties.h"
#include "python/structure.h"

#include <optional>

using namespace kelvornis::python;
namespace step = kelvornis::step;

PYBIND11_MODULE(kelvornis, m)
{
    m.doc() = R"(Read STEP files (ISO 10303-21 clear text) once, ask them anything.

kelvornis.open(path) reads a file with the record reader of kelvornis-cli (the GIL released
while it reads) and gives a File: its records by instance number (f[12]) and by type
(f.by_type("ADVANCED_FACE")), each Record with its text, its parameters as Python values, the
records it references and those that use it; the file's faults (f.check()), its faces on planes,
cylinders, cones, spheres and tori with their sizes and holes (f.surfaces()), records cut out
into a file of their own (f.extract()), its figures (f.stats()), and per-record tables as NumPy
arrays (f.types(), f.lines(), f.offsets()).

Failures raise kelvornis.Error with kelvornis-cli's message: FileError (an OSError) for files,
ArgumentError (a ValueError) for bad arguments, NumberError (a KeyError) for numbers no record
defines, FormatError (a ValueError) for parameters that cannot be read.)";

    defineValues(m);
    py::register_exception_translator(translate);
    m.attr("__version__") = KELVORNIS_VERSION;

    bindRecord(m);
    bindSchema(m);
    FileClass file = bindFile(m);
    bindCheck(m, file);
    bindSurfaces(m, file);
    bindExtract(file);
    bindProducts(file);
    addPropertyMethods(
        m, [](py::handle f) -> const step::Records & { return f.cast<const File &>().records(); },
        [](py::handle f, step::RecordIndex r) {
            return recordObject(f.cast<const File &>().data(), r);
        });

    bindOpen(m);

    // What `from kelvornis import *` brings: the classes and DERIVED, not open(), which would
    // replace Python's own.
    m.attr("__all__") = py::make_tuple("Error", "FileError", "ArgumentError", "NumberError",
                                       "FormatError", "File", "Record", "Enum", "Undefined",
                                       "Typed", "Binary", "DERIVED", "Diagnostic", "Report", "Face",
                                       "SurfaceGroup", "Census", "Schema", "Entity", "Attribute");

    kelvornis::python::addStructure(
        m, {[](py::handle f) -> std::optional<kelvornis::python::FileRecords> {
                if (!py::isinstance<File>(f))
                    return std::nullopt;
                const DataPtr data = f.cast<const File &>().data();
                return kelvornis::python::FileRecords{
                    std::shared_ptr<const step::Records>(data, &data->records), data->path};
            },
            [](py::handle r) -> std::optional<kelvornis::python::RecordOfFile> {
                if (!py::isinstance<Record>(r))
                    return std::nullopt;
                const Record &record = r.cast<const Record &>();
                return kelvornis::python::RecordOfFile{
                    std::shared_ptr<const step::Records>(record.data, &record.data->records),
                    record.index};
            }});
}
