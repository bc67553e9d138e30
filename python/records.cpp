// Record: a record of a read file, its parameters as Python values read from its bytes when
// asked, what it references and what uses it.

#include "python/module.h"

#include "step/graph/navigate.h"

#include <algorithm>
#include <string>
#include <vector>

namespace kelvornis::python {

namespace {

// The type of a record: its name, or for a complex instance the names of its parts.
py::object recordType(const Record &r)
{
    // The answer comes from the record's type id alone. A type without parts gives a plain str;
    // otherwise a tuple is built in the order typeParts lists them, so Python callers must be
    // ready for either.
    const step::Records &records = r.records();
    const step::TypeId t = records.type(r.index);
    const std::span<const step::TypeId> parts = records.typeParts(t);
    if (parts.empty())
        return py::str(std::string(records.typeName(t)));
    py::tuple names(parts.size());
    for (std::size_t i = 0; i < parts.size(); ++i)
        names[i] = py::str(std::string(records.typeName(parts[i])));
    return names;
}

// Raises FormatError for the parameter node i of record r that cannot be read.
[[noreturn]] void unreadable(const Record &r, const step::ParameterView &view, std::uint32_t i,
                             const char *what)
{
    // The message is composed from byte positions. lineAt counts from 0, hence the +1 further
    // down, while column is made 1-based here: a node beginning at offset 57 on a line that starts
    // at 50 is reported in column 8. Columns count bytes, not characters.
    const step::Records &records = r.records();
    const std::uint64_t begin = view[i].begin;
    const std::size_t line = records.text().lineAt(begin);
    const std::uint64_t column = begin - records.text().lineStart(line) + 1;
    // The first 40 bytes, less a UTF-8 character the cut would split.
    const std::string_view all = view.bytes(i);
    // A two-byte character at offsets 39 and 40 shows the cut at work: all[40] is a continuation
    // byte (binary 10xxxxxx), so cut drops to 39 and the whole character is left out. Three steps
    // back are enough because a UTF-8 character has at most three continuation bytes; the bound
    // also stops the walk on bytes that are not UTF-8.
    std::size_t cut = std::min<std::size_t>(all.size(), 40);
    for (std::size_t back = 0; back < 3 && cut < all.size() && cut > 0
                               && (static_cast<unsigned char>(all[cut]) & 0xC0) == 0x80;
         ++back)
        --cut;
    std::string bytes(all.substr(0, cut));
    // Control must not come back from here: scalarValue ends in a call of this function without a
    // return value after it.
    raiseError(g_py->formatError, "#" + std::to_string(r.number()) + ": " + what + " '" + bytes
                                      + "' on line " + std::to_string(line + 1) + ", column "
                                      + std::to_string(column)
                                      + " cannot be read (File.check() lists the file's faults)");
}

// The value of one node that has no children.
py::object scalarValue(const Record &r, const step::ParameterView &view, std::uint32_t i)
{
    const step::Parameter &p = view[i];
    // The flags are tested before the kind, so a token marked with one of these faults is never
    // decoded, even if its kind looks usable.
    if ((p.flags
         & (step::tokenflag::Malformed | step::tokenflag::Overflow | step::tokenflag::Unclosed))
        != 0)
        unreadable(r, view, i, "the malformed parameter");
    switch (p.kind) {
    case step::ParamKind::Integer: {
        // An empty result is not an error yet. For 100000000000000000000, which is above 2^64, the
        // digits are read again from the record's bytes and handed to Python.
        if (const auto n = view.integer(i))
            return py::int_(*n);
        // Beyond 64 bits: Python's ints hold it.
        const std::string digits(view.bytes(i));
        // The C call needs a terminating zero, which a view into the file does not have, so digits
        // is a copy. With a null end pointer the entire string must parse as a base 10 number, or
        // the call fails.
        PyObject *n = PyLong_FromString(digits.c_str(), nullptr, 10);
        if (n == nullptr) {
            // The failed call left a Python exception pending. It is dropped so that the caller
            // gets only the FormatError raised next.
            PyErr_Clear();
            unreadable(r, view, i, "the integer");
        }
        // PyLong_FromString returns a new reference. Stealing it passes that ownership on;
        // borrowing would add a second count and leak the int.
        return py::reinterpret_steal<py::object>(n);
    }
    case step::ParamKind::Real: {
        const auto x = view.real(i);
        if (!x)
            unreadable(r, view, i, "the real");
        return py::float_(*x);
    }
    case step::ParamKind::String:
        return utf8(view.string(i));
    case step::ParamKind::Enumeration: {
        const std::string_view name = view.name(i);
        // The three logical values are written as enumerations, so they are picked out by name
        // first. U becomes None, the same as an omitted parameter, so a caller cannot tell the two
        // apart from the Python value.
        if (name == "T")
            return py::bool_(true);
        if (name == "F")
            return py::bool_(false);
        if (name == "U")
            return py::none();
        return g_py->enumeration(std::string(name));
    }
    case step::ParamKind::Binary:
        return g_py->binary(std::string(view.name(i)));
    case step::ParamKind::Reference:
        // For a reference p.value is the number written after '#', not a record index. A number
        // without a record yields an Undefined object, so a dangling reference does not make the
        // parameters unreadable.
        return referenceObject(r.data, p.value);
    case step::ParamKind::Omitted:
        return py::none();
    case step::ParamKind::Derived:
        // Each '*' gives the same object, so Python code can compare with "is".
        return g_py->derived;
    case step::ParamKind::List:
    case step::ParamKind::Typed:
    case step::ParamKind::Other:
        break;
    }
    // Lists and typed parameters have children and are handled by listValue and nodeValue before
    // they call here. One that arrives anyway is reported as unreadable rather than given a
    // made-up value.
    unreadable(r, view, i, "the parameter");
}

// Where the blanks, line breaks, tabs and comments from i on end in s; beyond s.size() for a
// comment never closed.
std::size_t skipSpace(std::string_view s, std::size_t i)
{
    while (i < s.size()) {
        const char c = s[i];
        if (c == ' ' || c == '\r' || c == '\n' || c == '\t') {
            ++i;
        } else if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
            const std::size_t close = s.find("*/", i + 2);
            // One past the size is a deliberate signal: separatedBy compares for equality with
            // s.size() at its end, so an unclosed comment makes it fail instead of passing as
            // trailing blank space.
            if (close == std::string_view::npos)
                return s.size() + 1;
            i = close + 2;
        } else {
            // A slash that opens no comment also ends up here and counts as an ordinary character,
            // which separatedBy then compares with what it expects.
            break;
        }
    }
    return i;
}

// Whether s, the bytes between two values, is just the characters of expected (",", "(", ")")
// with blanks and comments around them. The parameter view reads faulty lists as far as they
// go; this tells a list that was written whole from one that was not.
bool separatedBy(std::string_view s, std::string_view expected)
{
    std::size_t i = skipSpace(s, 0);
    for (const char c : expected) {
        if (i >= s.size() || s[i] != c)
            return false;
        i = skipSpace(s, i + 1);
    }
    // Anything left over means a surplus character. With ",," against "," the position stops at 1
    // while the size is 2, so a doubled comma is refused.
    return i == s.size();
}

// Raises FormatError unless List or Typed node is written whole: its parentheses, one comma
// between each two values, nothing else but blanks and comments. O(its children).
void checkWhole(const Record &r, const step::ParameterView &view, std::uint32_t node)
{
    const std::string_view text = r.records().text().text();
    // Positions that run backwards would wrap around in the unsigned subtraction. They give "?"
    // instead, which is neither a blank nor an expected character, so separatedBy refuses it.
    const auto between = [&](std::uint64_t from, std::uint64_t to) {
        return to >= from ? text.substr(from, to - from) : std::string_view("?");
    };
    const step::Parameter &p = view[node];
    const bool typed = p.kind == step::ParamKind::Typed;
    // A typed node's p.value is the byte offset from which its opening parenthesis is looked for,
    // since p.begin would include the name. A list's own begin already stands at the parenthesis.
    std::uint64_t at = typed ? p.value : p.begin;
    std::size_t count = 0;
    bool sound = true;
    // For "(1,2)" starting at 0 the gaps are 0 to 1, "(", then 2 to 3, ",", and after the loop 4
    // to 5, ")". view.end(c) steps over a child's whole subtree, so a nested list counts as one
    // value here and needs its own checkWhole call.
    for (std::uint32_t c = view.firstChild(node); c < view.end(node) && sound; c = view.end(c)) {
        sound = separatedBy(between(at, view[c].begin), count == 0 ? "(" : ",");
        at = view[c].end;
        ++count;
    }
    if (sound)
        sound = separatedBy(between(at, p.end), count == 0 ? "()" : ")");
    // A typed parameter wraps exactly one value. An empty pair of parentheses passes the text test
    // above with a count of 0 and is refused only by this condition.
    if (!sound || (typed && count != 1))
        unreadable(r, view, node, typed ? "the typed parameter" : "the list");
}

// The values of list node `list`, as a Python list. Iterative: no nesting in the file can
// exhaust the stack.
py::list listValue(const Record &r, const step::ParameterView &view, std::uint32_t list)
{
    // One frame stands for each list or typed node that is still open, the innermost on top. The
    // values of a frame are complete when the walk reaches its end index.
    struct Frame
    {
        py::list values;
        std::uint32_t node; // the List or Typed node
        std::uint32_t end;  // its subtree's end
    };
    std::vector<Frame> stack;
    checkWhole(r, view, list);
    stack.push_back({py::list(), list, view.end(list)});
    std::uint32_t i = view.firstChild(list);
    // Take "(1,(2,3),4)" with nodes numbered from the outer list as 0: the inner list is 2 and
    // ends at 5, the outer ends at 6. Nodes 3 and 4 go into the inner frame; at i = 5 that frame
    // closes into the outer one, then the 4 is appended; at i = 6 the outer frame closes and [1,
    // [2, 3], 4] is returned.
    for (;;) {
        // Close the frames whose subtrees end here.
        while (i >= stack.back().end) {
            // The frame is moved out before the pop destroys it, because its values and node are
            // still needed below.
            Frame done = std::move(stack.back());
            stack.pop_back();
            py::object value = done.values;
            if (view[done.node].kind == step::ParamKind::Typed) {
                if (done.values.size() != 1)
                    unreadable(r, view, done.node, "the typed parameter");
                value = g_py->typed(std::string(view.name(done.node)), done.values[0]);
            }
            // The outermost frame returns its bare list, also when that node is a typed parameter.
            // nodeValue relies on this and does the wrapping itself.
            if (stack.empty())
                return done.values;
            // A finished child is appended only now, after its own values. This keeps the written
            // order, because the parent receives nothing while the child is open.
            stack.back().values.append(value);
        }
        const step::Parameter &p = view[i];
        if (p.kind == step::ParamKind::List || p.kind == step::ParamKind::Typed) {
            if ((p.flags & step::tokenflag::Malformed) != 0)
                unreadable(r, view, i, "the list");
            // Each nested node is checked before its frame is pushed, so values of a broken list
            // are not collected. An empty list gets a frame too, which the next pass closes at
            // once.
            checkWhole(r, view, i);
            stack.push_back({py::list(), i, view.end(i)});
            i = view.firstChild(i);
            continue;
        }
        stack.back().values.append(scalarValue(r, view, i));
        // For a node without children, the end of its subtree is the index of the next node to
        // visit, which may lie beyond the current frame; the loop above then closes that frame.
        i = view.end(i);
    }
}

// Parses the record anew on each access and keeps nothing, so callers that need several values
// should hold on to the result. The type table decides the shape: a list for a simple record, a
// dict for a complex instance.
py::object recordParams(const Record &r)
{
    const step::Records &records = r.records();
    const step::ParameterView view = step::parametersOf(records, r.index);
    const std::span<const step::ParameterView::Entity> entities = view.entities();
    const std::span<const step::TypeId> parts = records.typeParts(records.type(r.index));
    // The code after each use of fault relies on its not returning; entities[0] below, for one, is
    // read only because a wrong count has already raised.
    const auto fault = [&](const std::string &what) {
        raiseError(g_py->formatError, "#" + std::to_string(r.number()) + ": " + what
                                          + " (File.check() lists the file's faults)");
    };
    for (const auto &e : entities) {
        // This comes before the counts, so that stray values are named as the cause instead of
        // showing up as a wrong number of entities.
        if (e.type.empty())
            fault("values outside a parameter list");
    }
    if (parts.empty()) {
        if (entities.size() != 1)
            fault("its parameters cannot be read");
        return listValue(r, view, entities[0].list);
    }
    // The parts found in the parameters must agree in number with those of the record's type,
    // otherwise the dict would silently lack a part.
    if (entities.size() != parts.size())
        fault("its parts cannot be read");
    py::dict byPart;
    for (const auto &e : entities) {
        py::str key(std::string(e.type));
        // A second assignment to the same key would replace the first part's values without
        // notice, so a repeated part raises instead.
        if (byPart.contains(key))
            fault("the part " + std::string(e.type) + " appears twice");
        byPart[key] = listValue(r, view, e.list);
    }
    return byPart;
}

// Uses the reference list rather than the parameter values, so the result is flat: references
// inside nested lists appear beside the others. An undefined target has no index, and its written
// number is carried into Undefined.
py::list recordReferences(const Record &r)
{
    py::list out;
    for (const step::Referenced &ref : step::distinctReferences(r.records(), r.index)) {
        if (ref.record == step::kUndefined)
            out.append(g_py->undefined(ref.number));
        else
            out.append(recordObject(r.data, ref.record));
    }
    return out;
}

// The reverse direction of recordReferences. Users are existing records by nature, so there is no
// Undefined case here.
py::list recordUsers(const Record &r)
{
    py::list out;
    for (const RecordIndex user : step::usersOf(r.records(), r.index))
        out.append(recordObject(r.data, user));
    return out;
}

} // namespace

// Each call makes a new Python object around the shared file data and an index. Two lookups of one
// record therefore compare equal but are not the same object, which is why Record defines its own
// equality and hash.
py::object recordObject(const DataPtr &data, RecordIndex r)
{
    return py::cast(Record{data, r});
}

// What a reference to number stands for: its record, or Undefined(number).
py::object referenceObject(const DataPtr &data, std::uint64_t number)
{
    // Number and index are different things: the number is what the file writes after '#', the
    // index is the position in the record tables. find translates the first into the second.
    if (const auto r = data->records.find(step::RecordNumber(number)))
        return recordObject(data, *r);
    return g_py->undefined(number);
}

// For callers where a missing record means "none", without a number that could be shown;
// referenceObject is the one that keeps the number.
py::object recordOrNone(const DataPtr &data, RecordIndex r)
{
    return r == step::kUndefined ? py::object(py::none()) : recordObject(data, r);
}

std::string recordSummary(const Record &r)
{
    return "#" + std::to_string(r.number()) + " "
           + std::string(r.records().typeName(r.records().type(r.index))) + " (line "
           + std::to_string(r.records().line(r.index).value()) + ")";
}

// The value of one node, whatever its kind.
py::object nodeValue(const Record &r, const step::ParameterView &view, std::uint32_t node)
{
    const step::Parameter &p = view[node];
    if (p.kind == step::ParamKind::List || p.kind == step::ParamKind::Typed) {
        if ((p.flags & step::tokenflag::Malformed) != 0)
            unreadable(r, view, node, "the list");
        // listValue also checks the text of the node itself, so only the Malformed flag has to be
        // tested before it.
        py::list values = listValue(r, view, node);
        if (p.kind == step::ParamKind::List)
            return values;
        // values[0] below needs this: a typed parameter is turned into Typed with its single
        // value, not with a list.
        if (values.size() != 1)
            unreadable(r, view, node, "the typed parameter");
        return g_py->typed(std::string(view.name(node)), values[0]);
    }
    return scalarValue(r, view, node);
}

// No constructor is bound, so Python gets Record objects only from this module. The properties
// compute their result at each access, and an exception thrown in one reaches the Python caller.
void bindRecord(py::module_ &m)
{
    py::class_<Record>(m, "Record", R"(A record of a file: #12=CARTESIAN_POINT('',(0.,0.,0.));

A record keeps its file's tables and bytes alive, also after its File was closed. Records are
equal when they are the same record of the same opened file, and can be dict keys.)")
        .def_property_readonly("number", &Record::number, "The instance number, 12 for #12.")
        .def_property_readonly("type", &recordType,
                               "The entity type, 'CARTESIAN_POINT'; for a complex instance a "
                               "tuple of its parts' types in the order written, ('A', 'B', "
                               "'C'). '?' when the type could not be read.")
        .def_property_readonly(
            "type_name",
            [](const Record &r) {
                return std::string(r.records().typeName(r.records().type(r.index)));
            },
            "The type as kelvornis-cli prints it: 'CARTESIAN_POINT', or '(A B C)' for a complex "
            "instance.")
        .def_property_readonly(
            "is_complex",
            [](const Record &r) {
                return !r.records().typeParts(r.records().type(r.index)).empty();
            },
            "Whether the record is a complex instance, #5=(A(...)B(...));.")
        .def_property_readonly(
            "line", [](const Record &r) { return r.records().line(r.index).value(); },
            "The line its '#' stands on, counted from 1 as kelvornis-cli counts lines.")
        .def_property_readonly(
            "column", [](const Record &r) { return r.records().column(r.index); },
            "The column of its '#', in bytes from 1.")
        .def_property_readonly(
            "offset", [](const Record &r) { return r.records().begin(r.index); },
            "The byte offset of its '#' in the file (of the decompressed text for a compressed "
            "file).")
        .def_property_readonly(
            "text",
            [](const Record &r) { return py::bytes(std::string(r.records().source(r.index))); },
            "The record's bytes as written, from '#' to ';' (line breaks included).")
        .def_property_readonly("references", &recordReferences,
                               "What it references, each once, in the order of their first "
                               "mention: Records, and Undefined(n) for numbers no record defines.")
        .def_property_readonly("users", &recordUsers,
                               "The records that reference it, each once, in file order (a "
                               "record that references itself is among its users).")
        .def_property_readonly("params", &recordParams,
                               R"(Its parameters as Python values, read from its bytes when asked.

A list of: int; float; str (decoded: \X2\ and the other directives as the characters they
stand for); True, False and None for .T., .F. and .U.; Enum('METRE') for .METRE.; a Record for
a reference, Undefined(18) for one to a number no record defines; a list; Typed('LENGTH_MEASURE',
25.4); None for '$'; kelvornis.DERIVED for '*'; Binary('0FF'). For a complex instance, a dict
of these lists by the type of each part. Raises FormatError for a record with a fault in its
parameters.)")
        .def_property_readonly(
            "attributes", &recordAttributes,
            R"(Its values by the names the file's schema gives them (see File.schema), in the order written:
a dict {'name': 'f', 'bounds': [...], 'face_geometry': <Record #3 PLANE>, 'same_sense': True}
of values as params gives them. A complex instance's parts follow one another; a name two of
its parts declare is given as 'entity.name' for each. Raises Error when no schema is found
(naming the schema and where it was looked for) or the schema lacks the record's type, and
FormatError when the record writes more or fewer values than its entity has attributes.)")
        .def("__getattr__", &recordAttribute, py::arg("name"),
             "record.face_geometry: the attribute of that name (as the schema spells it, or in "
             "any letter case), as attributes gives it. AttributeError for a name the entity "
             "lacks, and without a schema (saying which one was looked for, and where).")
        .def("is_a", &recordIsA, py::arg("entity"),
             "Whether the record is of the entity or of a subtype of it (for a complex "
             "instance: one of its parts is), by the file's schema: face.is_a('FACE'). Raises "
             "ArgumentError for an entity the schema lacks, Error when no schema is found.")
        .def("__eq__",
             [](const Record &a, const py::object &b) {
                 // Taking any object and answering False makes comparisons with other types, None
                 // included, work without a TypeError.
                 if (!py::isinstance<Record>(b))
                     return false;
                 const Record &other = b.cast<const Record &>();
                 // Identity is the shared data pointer plus the index. The same file opened twice
                 // has two data objects, so its records are unequal across the two.
                 return a.data == other.data && a.index == other.index;
             })
        .def("__hash__",
             [](const Record &r) {
                 // Built from the same two fields as the equality, because equal keys must have
                 // equal hashes. It has to be defined explicitly: pybind11 makes a class with
                 // __eq__ but no __hash__ unhashable.
                 return std::hash<const void *>()(r.data.get())
                        ^ (std::size_t(r.index) * 0x9E3779B97F4A7C15u);
             })
        // A record is a view of a file opened in this process: a copy is the record itself (as
        // for an int), and it cannot travel to another process, where the file is not open.
        .def("__copy__", [](const py::object &self) { return self; })
        .def(
            "__deepcopy__", [](const py::object &self, const py::object &) { return self; },
            py::arg("memo"))
        .def("__reduce_ex__",
             [](const Record &r, const py::object &) -> py::object {
                 // The copy module would also fall back on this method, but the two copy methods
                 // above answer it first, so pickling is what ends up here.
                 throw py::type_error(
                     "cannot pickle record " + recordSummary(r)
                     + ": a Record is a view of a file opened in this process; pass its number "
                       "(record.number) and look it up in the file opened there");
             })
        .def("__repr__", [](const Record &r) { return "<Record " + recordSummary(r) + ">"; });
}

} // namespace kelvornis::python
