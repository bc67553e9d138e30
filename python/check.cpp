// File.check(): the file's faults as kelvornis-cli check reports them (Diagnostic, Report).

#include "python/module.h"

#include "core/exceptions.h"
#include "step/check/check.h"
#include "step/check/schemacheck.h"
#include "step/check/topology.h"

#include <pybind11/stl.h>

#include <optional>
#include <string>

namespace kelvornis::python {

namespace {

// A fault turned into Python values, so that it no longer depends on the checker's report.
// checkFile() fills one for each diagnostic the report shows, and bindCheck() exposes the fields
// read-only. The file name has no attribute of its own there: it shows through str() and counts in
// __eq__.
struct DiagnosticObject
{
    py::object file; // str: the name as fsText decodes it
    std::uint64_t line = 0;
    std::uint64_t column = 0;
    std::uint64_t offset = 0;
    std::string severity;
    std::string fault;  // its stable name
    py::object message; // str
    // These three stay None unless checkFile() finds something to put in them: criterion and
    // within are set for topology faults alone, record for both kinds.
    py::object criterion = py::none();
    py::object record = py::none();
    py::object within = py::none();

    // Formatted by Python's own str.format, because file may hold surrogate escapes: a std::string
    // made from it would have to be encoded as UTF-8, which fails on them.
    py::str str() const
    {
        return py::str("{}:{}:{}: {}: {}").format(file, line, column, severity, message);
    }
};

// The lists are made once, when the report is: an access gives the same list, not a new one.
struct Report
{
    py::list diagnostics; // of DiagnosticObject
    std::size_t records = 0;
    std::size_t errors = 0;
    std::size_t warnings = 0;
    std::size_t notShown = 0;
};

// Works in three steps: the arguments are settled with the GIL held, step::check() runs without
// it, and its report is then copied into Python objects with the GIL held again.
Report checkFile(const File &f, bool strict, bool topology, const py::object &maxObject,
                 bool schema)
{
    // A share of its own in the tables: another thread may call close() while the GIL is released
    // below, and records must stay valid until the end.
    const DataPtr data = f.data();
    const step::Records &records = data->records;
    const std::size_t max = maxArgument(maxObject, data->maxDiagnostics);
    // The reader kept the first of its faults that open() was told to keep: more of them shown
    // would leave out those it dropped and show later ones of the checks in their place.
    const std::size_t readerFaults = records.errorCount() + records.warningCount();
    // With 100 kept at open() and 250 reader faults, a limit of 200 raises, as 250 is more than
    // the 100 kept. With 40 reader faults they were all kept (40 is not more than 40), so the same
    // 200 is accepted.
    if (max > data->maxDiagnostics && readerFaults > records.diagnostics().size())
        raiseError(g_py->argumentError,
                   "max_diagnostics=" + std::to_string(max) + " is more than the "
                       + std::to_string(data->maxDiagnostics)
                       + " faults the file was opened to keep: open it with max_diagnostics="
                       + std::to_string(max));
    step::CheckOptions checking;
    checking.limit = max;
    checking.strict = strict;
    checking.topology = topology;
    // The schema as the names are found by (open()'s schema=, schemas=); without it, Error.
    std::optional<step::schema::SchemaJudge> judge;
    // Declared outside the if, like judge: judge is given *found->schema and checking.schema
    // points at judge, so both must live until step::check() has returned.
    std::shared_ptr<const step::schema::FoundSchema> found;
    if (schema) {
        found = foundSchema(*data);
        judge.emplace(*found->schema, found->name);
        checking.schema = &*judge;
    }
    step::CheckReport report;
    {
        // Nothing in this scope may touch a Python object. The report is declared before it so
        // that the result outlives the scope, whose end takes the GIL back.
        py::gil_scoped_release release;
        report = step::check(records, checking);
    }
    Report out;
    out.records = records.size();
    out.errors = report.errors;
    out.warnings = report.warnings;
    out.notShown = report.notShown;
    // Decoded once: the diagnostics share this one str.
    const py::str file = fsText(data->path);
    for (const step::Diagnostic &d : report.shown) {
        DiagnosticObject o;
        o.file = file;
        o.line = d.line.value();
        o.column = d.column;
        o.offset = d.offset;
        o.severity = d.severity == step::Severity::Error ? "error" : "warning";
        o.fault = step::faultCode(d.fault);
        // As kelvornis-cli check --json gives it: a byte that is no UTF-8 as U+FFFD.
        o.message = utf8(step::englishMessage(d));
        // A topology fault itself names the record it is about. For the other faults the record is
        // looked up from the offset in the text.
        if (step::isTopologyFault(d.fault)) {
            const std::string_view criterion = step::criterionOf(d.fault);
            if (!criterion.empty())
                o.criterion = py::str(std::string(criterion));
            if (d.subject != step::kUndefined)
                o.record = recordObject(data, d.subject);
            // within is a position in the tables, while referenceObject() is given the record's
            // number, hence the step through number().
            if (d.within != step::kUndefined)
                o.within = referenceObject(data, records.number(d.within).value());
        } else if (const auto r = data->records.recordAt(d.offset)) {
            // recordAt() has no value for an offset outside the records, and record then stays
            // None.
            o.record = recordObject(data, *r);
        }
        out.diagnostics.append(py::cast(std::move(o)));
    }
    return out;
}

} // namespace

void bindCheck(py::module_ &m, FileClass &file)
{
    // No constructor is bound, so Python code gets diagnostics from check() but cannot make them.
    py::class_<DiagnosticObject>(m, "Diagnostic",
                                 R"(One fault of a file, as kelvornis-cli check reports it.

str(d) is check's line: 'part.stp:9:29: error: #9 is not defined'.)")
        .def_readonly("line", &DiagnosticObject::line, "The line, counted from 1.")
        .def_readonly("column", &DiagnosticObject::column, "The column, in bytes from 1.")
        .def_readonly("offset", &DiagnosticObject::offset, "The byte offset in the file.")
        .def_readonly("severity", &DiagnosticObject::severity, "'error' or 'warning'.")
        .def_readonly("fault", &DiagnosticObject::fault,
                      "The fault's stable name, as kelvornis-cli check --json gives it "
                      "('not_defined').")
        .def_readonly("message", &DiagnosticObject::message, "What is wrong, in English.")
        .def_readonly("criterion", &DiagnosticObject::criterion,
                      "For a fault of the topology check, its criterion of ISO 10303-59 "
                      "('open_edge_loop'); None for the others.")
        .def_readonly("record", &DiagnosticObject::record,
                      "The record the fault is about: a topology fault's subject; for the "
                      "others the record whose text holds the fault; None outside the records.")
        .def_readonly("within", &DiagnosticObject::within,
                      "For a topology fault, the loop, shell or solid it was found in; None "
                      "otherwise.")
        .def("__eq__",
             [](const DiagnosticObject &a, const py::object &b) {
                 if (!py::isinstance<DiagnosticObject>(b))
                     return false;
                 const auto &o = b.cast<const DiagnosticObject &>();
                 // The fault's name, criterion, record and within take no part: two diagnostics
                 // are equal when file, place, severity and message agree, even if they come from
                 // two separate checks.
                 return a.file.equal(o.file) && a.offset == o.offset && a.line == o.line
                        && a.column == o.column && a.severity == o.severity
                        && a.message.equal(o.message);
             })
        .def("__hash__",
             [](const DiagnosticObject &d) {
                 // Built from message and offset, both of which __eq__ compares, so equal
                 // diagnostics have equal hashes, as sets and dicts need. A field that __eq__
                 // leaves out must not be added here.
                 return static_cast<std::size_t>(py::hash(d.message))
                        ^ std::hash<std::uint64_t>()(d.offset);
             })
        .def("__str__", &DiagnosticObject::str)
        .def("__repr__",
             [](const DiagnosticObject &d) { return py::str("<Diagnostic {}>").format(d.str()); });

    py::class_<Report>(
        m, "Report",
        R"(What File.check() finds: its diagnostics in the order of the text (iterate, len,
index), with the counts of all faults.)")
        .def_readonly("diagnostics", &Report::diagnostics,
                      "The first max_diagnostics faults, in the order of the text.")
        .def_readonly("records", &Report::records, "The number of records read.")
        .def_readonly("errors", &Report::errors, "Every error counted (with strict applied).")
        .def_readonly("warnings", &Report::warnings, "Every warning counted.")
        .def_readonly("not_shown", &Report::notShown,
                      "Faults counted but not among diagnostics (max_diagnostics).")
        .def("__len__", [](const Report &r) { return r.diagnostics.size(); })
        .def("__getitem__",
             [](const Report &r, const py::object &i) {
                 // Handing the index to the list keeps Python's own rules: -1 is the last
                 // diagnostic, a slice gives a list, and an index beyond the end raises
                 // IndexError.
                 return r.diagnostics.attr("__getitem__")(i);
             })
        .def("__iter__", [](const Report &r) { return py::iter(r.diagnostics); })
        .def("__repr__", [](const Report &r) {
            return "<Report " + std::to_string(r.errors) + " errors, " + std::to_string(r.warnings)
                   + " warnings in " + std::to_string(r.records) + " records>";
        });

    // The py::arg entries follow checkFile()'s parameters after f one by one, so the two orders
    // must be changed together.
    file.def("check", &checkFile, py::arg("strict") = false, py::arg("topology") = false,
             py::arg("max_diagnostics") = py::none(), py::arg("schema") = false,
             R"(The file's faults, as kelvornis-cli check finds them: a Report.

strict makes every departure from the standard an error (reference cycles and the free edges
of open shells stay warnings); topology checks every shell, face, loop and edge too; schema
judges every record against the schema FILE_SCHEMA names (found as f.schema is; Error when it
is not found).
max_diagnostics (default: open()'s) bounds the diagnostics kept; all are counted. More than
open()'s raises ArgumentError when the reader dropped some of its faults (they would be missing
from the list): open the file with as many.)");
}

} // namespace kelvornis::python
