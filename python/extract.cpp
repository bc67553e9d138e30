// File.extract(): records and all they reference written into a file of their own, as
// kelvornis-cli extract writes it (the work is step/extractjob's).

#include "python/module.h"

#include "core/exceptions.h"
#include "step/graph/extractjob.h"

#include <string>
#include <vector>

namespace kelvornis::python {

namespace {

// The arguments are all turned into an ExtractJob before runExtract() starts, so a root or path of
// the wrong kind raises while nothing has been written yet. The result comes back as a dict, with
// record positions turned into instance numbers.
py::dict extractRecords(const File &f, const py::object &numbers, const py::object &pathObject)
{
    const DataPtr data = f.data();
    const step::Records &records = data->records;
    step::ExtractJob job;
    job.input = data->path;
    job.output = pathArgument(pathObject);
    // The roots: records of this file, or numbers, in the order given.
    auto add = [&](const py::handle &item) {
        if (py::isinstance<Record>(item)) {
            const Record &record = item.cast<const Record &>();
            // A record's index means something in its own file's tables alone. The pointers are
            // compared, so a record from a second open() of the same path is refused too.
            if (record.data != data)
                raiseError(g_py->argumentError,
                           "record " + recordSummary(record) + " is not one of " + data->path);
            job.roots.push_back({record.index, record.number()});
        } else {
            // A bare number has no index yet: kUndefined marks that, and the number names the
            // root.
            job.roots.push_back({step::kUndefined, numberArgument(item)});
        }
    };
    // A single root is tried first, so that 12 and [12] give the same job; whatever else comes
    // must be iterable.
    if (py::isinstance<Record>(numbers) || integerOf(numbers))
        add(numbers);
    else
        for (const py::handle item : numbers)
            add(item);

    step::ExtractResult extracted;
    {
        py::gil_scoped_release release;
        extracted = step::runExtract(records, job);
    }
    py::dict d;
    d["file"] = fsText(data->path);
    d["output"] = fsText(job.output);
    py::list rootNumbers;
    for (const RecordIndex r : extracted.roots)
        rootNumbers.append(records.number(r).value());
    d["roots"] = rootNumbers;
    d["records"] = extracted.closure.records.size();
    py::list undefined;
    // A record #5 that references #99, which nothing defines, gives {'record': 5, 'number': 99}.
    for (const step::UndefinedReference &u : extracted.closure.undefined) {
        py::dict entry;
        entry["record"] = records.number(u.record).value();
        entry["number"] = u.number;
        undefined.append(entry);
    }
    d["undefined_references"] = undefined;
    return d;
}

} // namespace

void bindExtract(FileClass &file)
{
    file.def(
        "extract", &extractRecords, py::arg("numbers"), py::arg("path"),
        R"(Writes the records (Records of this file or instance numbers; one or an iterable) and
everything they reference into a STEP file of its own at path, under this file's header, as
kelvornis-cli extract does; path is replaced only once the new file is complete. Gives what
extract --json prints: {'file', 'output', 'roots', 'records', 'undefined_references'}.
Raises NumberError for numbers no record defines (nothing is written), ArgumentError when path
is the file itself.)");
}

} // namespace kelvornis::python
