// File.tree(), File.bom() and File.styles(): the product structure, the parts list and the
// colours and layers, as kelvornis-cli tree, tree --bom and styles give them.

#include "python/module.h"

#include "core/exceptions.h"
#include "step/model/products.h"
#include "step/model/structurewords.h"
#include "step/model/styles.h"

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <string>
#include <unordered_map>
#include <vector>

namespace kelvornis::python {

namespace {

// Answers three questions about a read file as plain Python dicts and lists: its assembly tree,
// its parts list and its styles with layers. Each call runs the reader of step/ anew on the file's
// tables with the GIL released, then takes the GIL back and converts the result, since the Python
// objects may only be made while holding it. The step results refer to each other by position in
// their vectors, so a structure has to stay alive, with its order unchanged, until the conversion
// is done. tree() and bom() share the description of a product definition and add their own keys
// to it.
py::list recordList(const DataPtr &data, const std::vector<RecordIndex> &rs)
{
    py::list out;
    for (const RecordIndex r : rs)
        out.append(recordOrNone(data, r));
    return out;
}

// A 4 x 4 NumPy array of its own, read-only.
py::array_t<double> matrixArray(const step::Matrix4 &m)
{
    // The matrix is stored flat, row by row: row 1, column 3 is m[4 * 1 + 3] = m[7].
    py::array_t<double> a({4, 4});
    auto view = a.mutable_unchecked<2>();
    for (py::ssize_t i = 0; i < 4; ++i) {
        for (py::ssize_t j = 0; j < 4; ++j)
            view(i, j) = m[static_cast<std::size_t>(4 * i + j)];
    }
    // Cleared only after the loop, because mutable_unchecked() refuses an array that is not
    // writeable.
    a.attr("flags").attr("writeable") = false;
    return a;
}

// The keys that a node of tree() and a line of bom() have in common. i is a position in
// s.definitions, not a record index. Every call makes a new dict, so the caller may add its own
// keys without touching another node of the same definition.
py::dict definitionDict(const DataPtr &data, const step::ProductStructure &s, std::size_t i)
{
    const step::ProductDefinition &d = s.definitions[i];
    py::dict o;
    o["definition"] = recordObject(data, d.definition);
    o["formation"] = recordOrNone(data, d.formation);
    o["product"] = recordOrNone(data, d.product);
    o["id"] = utf8(d.id);
    o["name"] = utf8(d.name);
    o["description"] = utf8(d.description);
    o["version"] = utf8(d.version);
    py::list shapes;
    // d.shapes holds positions in s.shapes, so both have to come from the same structure.
    for (const std::size_t k : d.shapes) {
        const step::ShapeRepresentation &shape = s.shapes[k];
        py::dict r;
        r["representation"] = recordObject(data, shape.record);
        // A scale that is not above 0 means there is no usable length unit: the name and the
        // factor are then None together, so that a caller never gets one without the other.
        r["unit"] = shape.millimetres > 0 ? utf8(shape.lengthUnit) : py::object(py::none());
        r["millimetres_per_unit"] = shape.millimetres > 0
                                        ? py::object(py::float_(shape.millimetres))
                                        : py::object(py::none());
        r["solids"] = recordList(data, shape.solids);
        r["shells"] = recordList(data, shape.shells);
        shapes.append(r);
    }
    o["shapes"] = shapes;
    return o;
}

// Reads the structure without the GIL. The lambda therefore touches no Python object, and the
// caller's DataPtr keeps the tables alive meanwhile. The GIL is taken again when release is
// destroyed, on a normal return as well as on an exception.
step::ProductStructure structureOf(const DataPtr &data)
{
    py::gil_scoped_release release;
    return outOfMemoryAsException([&] { return step::readProductStructure(data->records); });
}

// Turns the structure's faults into dicts, with step::word supplying the name, the text and
// whether it is an error or a warning. It makes Python objects and so needs the GIL.
py::list structureDiagnostics(const DataPtr &data, const step::ProductStructure &s)
{
    py::list out;
    for (const step::StructureDiagnostic &d : s.diagnostics) {
        const step::Worded w = step::word(data->records, d);
        py::dict o;
        o["fault"] = w.name;
        o["severity"] = w.error ? "error" : "warning";
        o["record"] = recordObject(data, d.record);
        o["message"] = utf8(w.message);
        out.append(o);
    }
    return out;
}

// Reads the structure, expands it into a flat vector of occurrences and links their dicts into a
// tree. A definition used in several places gets a dict for each occurrence, with that
// occurrence's own placement.
py::dict treeOf(const File &f)
{
    const DataPtr data = f.data();
    const step::ProductStructure s = structureOf(data);
    // Declared outside the block so that the result outlives it; the block only limits how long
    // the GIL is released.
    step::OccurrenceTree tree;
    {
        py::gil_scoped_release release;
        tree = outOfMemoryAsException([&] { return step::expandTree(s); });
    }
    // Built without recursion: each node's dict is made before its children's, in depth-first
    // order, and appended to its parent's list.
    std::vector<py::list> children(tree.nodes.size());
    py::list roots;
    for (std::size_t i = 0; i < tree.nodes.size(); ++i) {
        const step::Occurrence &o = tree.nodes[i];
        py::dict node = definitionDict(data, s, o.definition);
        // A node with no usage has nothing to take a quantity or placement from: it gets usage
        // None, quantity 1.0, placed True and the identity matrix.
        const step::Usage *u = o.usage == step::kNone ? nullptr : &s.usages[o.usage];
        node["usage"] = u ? recordObject(data, u->record) : py::object(py::none());
        node["quantity"] = u ? u->quantity : 1.0;
        node["placed"] = u ? u->placed : true;
        node["placement"] = matrixArray(u ? u->placement : step::kIdentity);
        node["absolute"] = matrixArray(o.absolute);
        node["cycle"] = o.cycle;
        node["cut"] = o.cut;
        // These uses belong to the definition, not to the occurrence, so they are listed again at
        // each node of the same definition.
        py::list unresolved;
        for (const std::size_t ui : s.definitions[o.definition].unresolved)
            unresolved.append(recordObject(data, s.usages[ui].record));
        node["unresolved"] = unresolved;
        // The dict and children[i] refer to the same Python list, so children appended later show
        // up in the dict. With node 0 a root and node 1 its child, node 0 is stored with an empty
        // list, and the next pass appends node 1 to children[0], which is that list.
        node["children"] = children[i];
        if (o.parent == step::kNone)
            roots.append(node);
        else
            children[o.parent].append(node);
    }
    py::dict out;
    out["roots"] = roots;
    out["limited"] = tree.limited;
    out["diagnostics"] = structureDiagnostics(data, s);
    return out;
}

// One dict for each line of the parts list, in the order billOfMaterials gives. The quantity is
// the line's own total, not that of a single use as in tree().
py::list bomOf(const File &f)
{
    const DataPtr data = f.data();
    const step::ProductStructure s = structureOf(data);
    std::vector<step::BomLine> bom;
    {
        py::gil_scoped_release release;
        bom = outOfMemoryAsException([&] { return step::billOfMaterials(s); });
    }
    py::list out;
    for (const step::BomLine &line : bom) {
        py::dict o = definitionDict(data, s, line.definition);
        o["quantity"] = line.quantity;
        o["assembly"] = line.assembly;
        out.append(o);
    }
    return out;
}

// None when no colour is given. The colour's name is left out of the tuple; stylesOf gives it
// under a key of its own.
py::object colourTuple(const std::optional<step::Colour> &c)
{
    if (!c)
        return py::none();
    return py::make_tuple(c->red, c->green, c->blue);
}

// Builds the styles first, then the layers, then the items: an item's row copies values from its
// style's dict and looks up its layer names, so both must be complete by then.
py::dict stylesOf(const File &f)
{
    const DataPtr data = f.data();
    step::StyleReport report;
    {
        py::gil_scoped_release release;
        report = outOfMemoryAsException([&] { return step::readStyles(data->records); });
    }
    py::list styles;
    // Every style is appended, none skipped: ItemColour::style is a position in report.styles and
    // is used below as the position in this list.
    for (const step::ItemStyle &st : report.styles) {
        py::dict o;
        o["styled_item"] = recordObject(data, st.styledItem);
        o["item"] = recordOrNone(data, st.item);
        o["overrides"] = recordOrNone(data, st.overridden);
        o["presentation"] = recordOrNone(data, st.presentation);
        o["surface_colour"] = colourTuple(st.surface);
        // Names the surface colour only; a style with just a curve colour has None here.
        o["colour_name"] = st.surface ? utf8(st.surface->name) : py::object(py::none());
        o["transparency"]
            = st.transparency ? py::object(py::float_(*st.transparency)) : py::object(py::none());
        o["curve_colour"] = colourTuple(st.curve);
        styles.append(o);
    }
    // Layer names by record index, collected while the layers are converted, so that the items
    // below need not search every layer.
    std::unordered_map<RecordIndex, py::list> layersOf;
    py::list layers;
    for (const step::Layer &l : report.layers) {
        py::dict o;
        o["layer"] = recordObject(data, l.record);
        o["name"] = utf8(l.name);
        o["description"] = utf8(l.description);
        py::list items;
        // items and numbers run in parallel, and the shorter one ends the loop: with 3 items and 2
        // numbers, only k = 0 and 1 are taken. The number is what gets listed, so a reference to a
        // missing record still appears, as Undefined.
        for (std::size_t k = 0; k < l.items.size() && k < l.numbers.size(); ++k) {
            items.append(referenceObject(data, l.numbers[k]));
            // Only a defined record can be looked up later. operator[] starts an empty list at a
            // record's first layer, and further layers append to it.
            if (l.items[k] != step::kUndefined)
                layersOf[l.items[k]].append(utf8(l.name));
        }
        o["items"] = items;
        layers.append(o);
    }
    py::list items;
    for (const step::ItemColour &c : report.items) {
        // Another reference to the style's dict, not a copy: it is only read here, as a change
        // would show in 'styles' too.
        py::dict o(styles[c.style].cast<py::dict>());
        py::dict row;
        row["item"] = recordObject(data, c.item);
        row["styled_item"] = o["styled_item"];
        row["inherited_from"] = recordOrNone(data, c.inheritedFrom);
        row["surface_colour"] = o["surface_colour"];
        row["colour_name"] = o["colour_name"];
        row["transparency"] = o["transparency"];
        row["curve_colour"] = o["curve_colour"];
        const auto hit = layersOf.find(c.item);
        // An item on no layer gets an empty list, not None, so a caller can loop over it without a
        // test.
        row["layers"] = hit == layersOf.end() ? py::list() : hit->second;
        items.append(row);
    }
    py::list diagnostics;
    for (const step::StyleDiagnostic &d : report.diagnostics) {
        py::dict o;
        o["fault"] = step::faultName(d.fault);
        o["severity"] = "error";
        o["record"] = recordObject(data, d.record);
        o["message"] = utf8(step::message(data->records, d));
        diagnostics.append(o);
    }
    py::dict out;
    out["items"] = items;
    out["styles"] = styles;
    out["layers"] = layers;
    out["diagnostics"] = diagnostics;
    return out;
}

} // namespace

// Adds the three methods to the File class, which bindFile must have made before. Only tree() uses
// matrixArray, so the NumPy requirement in its text is not repeated for the other two.
void bindProducts(FileClass &file)
{
    file.def("tree", &treeOf,
             R"(The product structure as kelvornis-cli tree gives it: a dict with 'roots' (the
definitions no assembly uses), 'limited' and 'diagnostics'. Each node is a dict of its
'definition', 'formation' and 'product' Records, the product's 'id', 'name', 'description' and
'version', its 'shapes' (each with its 'representation', 'unit', 'millimetres_per_unit',
'solids' and 'shells'), the 'usage' that placed it (None for a root) with its 'quantity', its
'placement' in its parent and 'absolute' in the root's coordinates (4 x 4 NumPy arrays in
millimetres; 'placed' says whether the file places it), 'cycle' (its use closes a cycle and is
not followed), 'cut' (its uses are listed at an earlier node, when 'limited'), 'children' and
'unresolved' (its uses that name no product definition).
Each diagnostic has 'fault', 'severity', 'record' and 'message'. Needs NumPy.)")
        .def(
            "bom", &bomOf,
            R"(The flat parts list as kelvornis-cli tree --bom gives it: a list of dicts, one for each
product definition the tree reaches in the order of its first appearance, with what a node of
tree() has of its definition and its 'quantity' (how many of it the roots use, the quantities
multiplied along each path and summed) and 'assembly' (whether it uses parts itself).)")
        .def("styles", &stylesOf,
             R"(The colours and layers as kelvornis-cli styles gives them: a dict with 'items' (the
style in effect for each styled solid, shell, face or curve: 'item', 'styled_item',
'inherited_from' (None for its own), 'surface_colour' and 'curve_colour' as (red, green, blue)
from 0 to 1 or None, 'colour_name', 'transparency', 'layers'), 'styles' (each styled item as
written), 'layers' (each with 'layer', 'name', 'description' and 'items') and 'diagnostics'.)");
}

} // namespace kelvornis::python
