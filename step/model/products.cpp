/*
 * Builds the product structure of a STEP file: definitions with their shapes, the uses that join a
 * parent to a child, a placement matrix for the uses that have a readable one, and the cycles
 * among them. A reader fills one result in fixed passes, since each pass looks up by index what an
 * earlier one stored, with kNone for a missing link. What cannot be resolved is collected as a
 * diagnostic and reading goes on. The finished structure can then be expanded into a tree of
 * occurrences or summed into a bill of materials; both rely on the mark that the cycle search
 * leaves on uses, without which their walks would not end properly.
 */
#include "step/model/products.h"

#include "step/model/units.h"
#include "step/read/entities.h"
#include "step/read/namedentities.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <unordered_map>
#include <unordered_set>

namespace kelvornis::step {

namespace {

// Each value is the row of its entity in kTable, so the two lists must keep the same order:
// Formation is 1, and row 1 is PRODUCT_DEFINITION_FORMATION. The values also name the supertypes
// inside the table.
enum E : int {
    Product,
    Formation,
    FormationWithSource,
    Definition,
    DefinitionWithDocuments,
    DefinitionRelationship,
    DefinitionUsage,
    ComponentUsage,
    NextUsage,
    QuantifiedUsage,
    PromissoryUsage,
    HigherUsage,
    MakeFrom,
    PropertyDefinition,
    DefinitionShape,
    PropertyRepresentation,
    ShapeDefinitionRepresentation,
    ContextDependentShape,
    RepresentationRelationship,
    ShapeRepresentationRelationship,
    RelationshipWithTransformation,
    ItemDefinedTransformation,
    Item,
    MappedItem,
    RepresentationMap,
    TransformationOperator3d,
};

// A row holds the entity's name, the row of its supertype (-1 for none) and the number of
// attributes it adds itself. A simple record lists inherited attributes first, so the one
// attribute of ASSEMBLY_COMPONENT_USAGE follows the five of PRODUCT_DEFINITION_RELATIONSHIP.
// Lookups elsewhere count from zero within the entity that declares the attribute.
constexpr NamedEntity kTable[] = {
    {"PRODUCT", -1, 4},
    {"PRODUCT_DEFINITION_FORMATION", -1, 3},
    {"PRODUCT_DEFINITION_FORMATION_WITH_SPECIFIED_SOURCE", Formation, 1},
    {"PRODUCT_DEFINITION", -1, 4},
    {"PRODUCT_DEFINITION_WITH_ASSOCIATED_DOCUMENTS", Definition, 1},
    {"PRODUCT_DEFINITION_RELATIONSHIP", -1, 5},
    {"PRODUCT_DEFINITION_USAGE", DefinitionRelationship, 0},
    {"ASSEMBLY_COMPONENT_USAGE", DefinitionUsage, 1},
    {"NEXT_ASSEMBLY_USAGE_OCCURRENCE", ComponentUsage, 0},
    {"QUANTIFIED_ASSEMBLY_COMPONENT_USAGE", ComponentUsage, 1},
    {"PROMISSORY_USAGE_OCCURRENCE", ComponentUsage, 0},
    {"SPECIFIED_HIGHER_USAGE_OCCURRENCE", ComponentUsage, 2},
    {"MAKE_FROM_USAGE_OPTION", DefinitionUsage, 3},
    {"PROPERTY_DEFINITION", -1, 3},
    {"PRODUCT_DEFINITION_SHAPE", PropertyDefinition, 0},
    {"PROPERTY_DEFINITION_REPRESENTATION", -1, 2},
    {"SHAPE_DEFINITION_REPRESENTATION", PropertyRepresentation, 0},
    {"CONTEXT_DEPENDENT_SHAPE_REPRESENTATION", -1, 2},
    {"REPRESENTATION_RELATIONSHIP", -1, 4},
    {"SHAPE_REPRESENTATION_RELATIONSHIP", RepresentationRelationship, 0},
    {"REPRESENTATION_RELATIONSHIP_WITH_TRANSFORMATION", RepresentationRelationship, 1},
    {"ITEM_DEFINED_TRANSFORMATION", -1, 4},
    {"REPRESENTATION_ITEM", -1, 1},
    {"MAPPED_ITEM", Item, 2},
    {"REPRESENTATION_MAP", -1, 2},
    // Its attributes as a simple record lists them: representation_item's name, then
    // functionally_defined_transformation's name and description, then its own.
    {"CARTESIAN_TRANSFORMATION_OPERATOR_3D", -1, 8},
};

bool endsWith(std::string_view s, std::string_view suffix)
{
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// A representation of shape, by its type's name: SHAPE_REPRESENTATION and the subtypes schemas
// name so (ADVANCED_BREP_SHAPE_REPRESENTATION, ...), also as a part of a complex instance.
std::vector<std::uint8_t> shapeRepresentationTypes(const Records &records)
{
    std::vector<std::uint8_t> out(records.typeCount(), 0);
    // CONTEXT_DEPENDENT_SHAPE_REPRESENTATION has the same ending but links a relation to a use and
    // holds no items, so it must not be read as a shape.
    const auto named = [](std::string_view name) {
        return endsWith(name, "SHAPE_REPRESENTATION")
               && name != "CONTEXT_DEPENDENT_SHAPE_REPRESENTATION";
    };
    for (const TypeId t : records.typeIds()) {
        if (records.typeParts(t).empty())
            out[t.value()] = named(records.typeName(t));
    }
    // Complex types take the mark from their parts. This needs a second pass because all simple
    // types have to be marked first, whatever the order of the ids.
    for (const TypeId t : records.typeIds()) {
        for (const TypeId part : records.typeParts(t)) {
            if (part.value() < out.size() && out[part.value()])
                out[t.value()] = 1;
        }
    }
    return out;
}

// Judges by the ending alone: TESSELLATED_SOLID passes, MANIFOLD_SOLID_BREP does not and is left
// to the entity test that readShape makes beside this one.
bool isSolidName(std::string_view name)
{
    return endsWith(name, "_SOLID") || endsWith(name, "SOLID_MODEL");
}

using Vec3 = std::array<double, 3>;

double dot(const Vec3 &a, const Vec3 &b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

Vec3 cross(const Vec3 &a, const Vec3 &b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// Scales v to length 1, or gives false and leaves it untouched when it has no usable direction.
// The callers also use the false result to notice that a projected axis has vanished.
bool normalize(Vec3 &v)
{
    const double n = std::sqrt(dot(v, v));
    // The negated comparison also turns away NaN. The second test catches lengths that overflow: a
    // component of 1e200 squares to infinity.
    if (!(n > 1e-12) || !std::isfinite(n))
        return false;
    for (double &x : v)
        x /= n;
    return true;
}

// Inverts a rotation with a shift, without general elimination: the 3x3 part is transposed, and
// the shift is turned by the transpose and negated. The transpose equals the inverse only for
// perpendicular axes of unit length. With no rotation, a shift of (10, 0, 0) becomes (-10, 0, 0).
Matrix4 inverseRigid(const Matrix4 &m)
{
    Matrix4 r = kIdentity;
    for (std::size_t i = 0; i < 3; ++i) {
        for (std::size_t j = 0; j < 3; ++j)
            r[4 * i + j] = m[4 * j + i];
    }
    // Reads the rows of r written just above, so the transposing loop has to come first. The shift
    // sits in elements 3, 7 and 11 of the row-major matrix.
    for (std::size_t i = 0; i < 3; ++i)
        r[4 * i + 3] = -(r[4 * i] * m[3] + r[4 * i + 1] * m[7] + r[4 * i + 2] * m[11]);
    return r;
}

class Reader
{
public:
    Reader(const Records &records, bool releaseBehind)
        : m_records(records)
        , m_releaseBehind(releaseBehind)
        , m_named(records, kTable)
        , m_types(records)
        , m_units(records, m_types)
        , m_shapeTypes(shapeRepresentationTypes(records))
    {}

    ProductStructure read();

private:
    // The test for kUndefined lets callers pass the result of a failed lookup straight in and get
    // false.
    bool is(RecordIndex r, int e) const { return r != kUndefined && m_named.is(r, e); }
    bool isShape(RecordIndex r) const
    {
        return r != kUndefined && m_shapeTypes[m_records.type(r).value()] != 0;
    }
    // An unresolved reference gives an empty string, which the diagnostics carry as "type not
    // known".
    std::string typeOf(RecordIndex r) const
    {
        return r == kUndefined ? std::string() : std::string(m_records.typeName(m_records.type(r)));
    }
    // Diagnostics are gathered in the order the passes find them; read() brings them into file
    // order at the end.
    void fault(StructureFault f, RecordIndex r, std::vector<std::string> args)
    {
        m_out.diagnostics.push_back({f, r, std::move(args)});
    }

    void readDefinition(RecordIndex r);
    void readShape(RecordIndex r);
    void readUsage(RecordIndex r);
    void collectShapes();
    void placeUsages();
    std::optional<Matrix4> frame(RecordIndex placement, double millimetres, std::string &problem);
    // The first size numbers of attribute a (a list) of record t, as a vector.
    std::optional<Vec3> triple(RecordIndex t, Attribute a, std::size_t size);
    double millimetresOf(RecordIndex representation);
    // Gives kNone both for a record that is no shape and for an unresolved reference, so one test
    // covers the two cases.
    std::size_t shapeIndex(RecordIndex r) const
    {
        const auto hit = m_shapeIndex.find(r);
        return hit == m_shapeIndex.end() ? kNone : hit->second;
    }
    void findCycles();

    // The text's pages are given back after each walk (see SourceText::releasePages): each
    // walk brings back the pages of the records it reads, scattered over the file.
    void releasePages() const
    {
        if (m_releaseBehind)
            m_records.text().releasePages(0, m_records.text().text().size());
    }
    // A record's parameters, read; now and then the pages read are given back, as the records
    // of a walk lie scattered over the file and each brings the pages around it in.
    RecordReader readRecord(RecordIndex r)
    {
        // Counted before the record is read, so a release drops the pages of earlier records and
        // not those this one is about to bring in.
        if (++m_reads % kReleaseReads == 0)
            releasePages();
        return RecordReader(m_records, r);
    }
    static constexpr std::size_t kReleaseReads = 1024;
    std::size_t m_reads = 0;

    const Records &m_records;
    bool m_releaseBehind;
    NamedEntities m_named;
    // m_units is constructed from m_types, so it has to stay declared after it: members are built
    // in the order of declaration, not in that of the initializer list.
    EntityTypes m_types;
    UnitResolver m_units;
    // One flag per type, indexed by TypeId::value().
    std::vector<std::uint8_t> m_shapeTypes;
    // Filled in place by the passes and moved out by read(), so a Reader is good for one read.
    ProductStructure m_out;
    std::unordered_map<RecordIndex, std::size_t> m_shapeIndex;
    // What the walk found, by record (the property definitions go to the structure): the shape
    // definition representations, the placements.
    std::vector<RecordIndex> m_shapeDefinitions;
    // In file order, which is what lets placeUsages take the first placement written for a use.
    std::vector<RecordIndex> m_contextShapes;
    // Relations with a transformation are kept out: only those without one join two shapes as the
    // same product's in collectShapes.
    std::vector<RecordIndex> m_plainRelations;
};

// Follows the chain from definition to formation to product. A broken link gives a diagnostic and
// leaves the later fields unset, but the definition is still stored so that uses can find it. The
// calls must come in record order, because definitionOf searches the stored definitions by
// bisection.
void Reader::readDefinition(RecordIndex r)
{
    ProductDefinition d;
    d.definition = r;
    const RecordReader v = readRecord(r);
    d.definitionId = m_named.stringAt(v, Definition, 0);
    const auto formationNode = m_named.attribute(v, Definition, 2);
    d.formation = formationNode ? v.target(*formationNode) : kUndefined;
    if (!is(d.formation, Formation)) {
        // Tells a reference that leads nowhere useful from an attribute that is no reference at
        // all: the first reports its number, such as "#12", the second an empty string.
        const bool named = formationNode && v.view()[*formationNode].kind == ParamKind::Reference;
        fault(StructureFault::DefinitionWithoutProduct, r,
              {"formation", named ? "#" + std::to_string(v.view()[*formationNode].value) : "",
               typeOf(d.formation)});
        // A record of the wrong type is dropped here, so whoever reads the structure has only
        // kUndefined to test for.
        d.formation = kUndefined;
    } else {
        const RecordReader f = readRecord(d.formation);
        d.version = m_named.stringAt(f, Formation, 0);
        const auto productNode = m_named.attribute(f, Formation, 2);
        d.product = productNode ? f.target(*productNode) : kUndefined;
        if (!is(d.product, Product)) {
            const bool named = productNode && f.view()[*productNode].kind == ParamKind::Reference;
            fault(StructureFault::DefinitionWithoutProduct, r,
                  {"product", named ? "#" + std::to_string(f.view()[*productNode].value) : "",
                   typeOf(d.product)});
            d.product = kUndefined;
        } else {
            const RecordReader p = readRecord(d.product);
            d.id = m_named.stringAt(p, Product, 0);
            d.name = m_named.stringAt(p, Product, 1);
            d.description = m_named.stringAt(p, Product, 2);
        }
    }
    m_out.definitions.push_back(std::move(d));
}

// Sorts the items of one representation into solids, shells and mapped items, and resolves its
// length unit. Which product the shape belongs to is not known yet; collectShapes settles that
// later.
void Reader::readShape(RecordIndex r)
{
    ShapeRepresentation s;
    s.record = r;
    s.type = typeOf(r);
    const RecordReader v = readRecord(r);
    // A complex instance lists name, items and context under REPRESENTATION; every simple
    // representation lists them first.
    std::uint32_t list = 0;
    bool found = false;
    for (const ParameterView::Entity &e : v.view().entities()) {
        if (m_records.typeParts(m_records.type(r)).empty() || e.type == "REPRESENTATION") {
            list = e.list;
            found = true;
            break;
        }
    }
    if (found) {
        // The checks on the count let a record with too few attributes through with what it has:
        // with two, the name and items are read and the context stays undefined.
        std::vector<std::uint32_t> attributes = v.view().children(list);
        if (attributes.size() >= 1)
            s.name = v.string(attributes[0]);
        if (attributes.size() >= 3)
            s.context = v.target(attributes[2]);
        if (attributes.size() >= 2) {
            for (const RecordIndex item : v.targets(attributes[1])) {
                if (item == kUndefined)
                    continue;
                const TypeId t = m_records.type(item);
                const std::string_view name = m_records.typeName(t);
                // The tests run from solid to mapped item and the first that holds decides, so an
                // item lands in one list at most. Items that match none, such as placements or
                // curves, are passed over.
                if (m_types.is(m_records, item, Entity::SolidModel) || isSolidName(name)) {
                    s.solids.push_back(item);
                } else if (m_types.is(m_records, item, Entity::ShellBasedSurfaceModel)
                           || m_types.is(m_records, item, Entity::FaceBasedSurfaceModel)) {
                    // A surface model only wraps its shells, so the shells are listed in its
                    // place: a model with two resolvable shells adds two entries.
                    const RecordView model(m_records, m_types, item);
                    const auto boundary = model.attribute(
                        m_types.is(m_records, item, Entity::ShellBasedSurfaceModel)
                            ? attr::SbsmBoundary
                            : attr::FbsmFaces);
                    if (boundary) {
                        for (const std::uint32_t c : model.items(*boundary)) {
                            const RecordIndex shell = model.target(c);
                            if (shell != kUndefined)
                                s.shells.push_back(shell);
                        }
                    }
                } else if (m_types.is(m_records, item, Entity::ConnectedFaceSet)
                           || name == "TESSELLATED_SHELL") {
                    s.shells.push_back(item);
                } else if (m_named.is(item, MappedItem)) {
                    // Kept for two later uses: collectShapes follows them to the shapes they map,
                    // and placeUsages may take one as the placement of a use.
                    s.mappedItems.push_back(item);
                }
            }
        }
    }
    if (s.context != kUndefined) {
        const ContextUnits &u = m_units.ofContext(s.context);
        s.lengthUnit = u.length.name;
        s.millimetres = u.length.factor;
        s.unitProblem = englishProblem(u.length);
    } else {
        s.unitProblem = "it has no context";
    }
    // The size before push_back is the position the shape is about to get, so these two steps must
    // stay together and in this order.
    m_shapeIndex.emplace(r, m_out.shapes.size());
    m_out.shapes.push_back(std::move(s));
}

// Reads any PRODUCT_DEFINITION_RELATIONSHIP, subtypes included, and stores it either as a use,
// which builds the assembly, or as a plain relation. It needs the definitions to be complete,
// since both ends are turned into indices at once.
void Reader::readUsage(RecordIndex r)
{
    const RecordReader v = readRecord(r);
    const std::size_t relatingIndex = 3;
    const std::size_t relatedIndex = 4;
    // A SPECIFIED_HIGHER_USAGE_OCCURRENCE restates a component from a level further up. If A uses
    // B and B uses C, the higher use from A to C is the same C again, and taking it as a use would
    // count C twice.
    const bool use = is(r, ComponentUsage) && !is(r, HigherUsage);
    std::size_t ends[2] = {kNone, kNone};
    const char *roles[2] = {"relating", "related"};
    for (int k = 0; k < 2; ++k) {
        const auto node
            = m_named.attribute(v, DefinitionRelationship, k == 0 ? relatingIndex : relatedIndex);
        const RecordIndex t = node ? v.target(*node) : kUndefined;
        ends[k] = m_out.definitionOf(t);
        // Only a use needs definitions at both ends, so a plain relation with an unresolved end is
        // stored with kNone and no diagnostic.
        if (ends[k] == kNone && use) {
            const bool ref = node && v.view()[*node].kind == ParamKind::Reference;
            fault(StructureFault::UsageNotDefinition, r,
                  {roles[k], ref ? "#" + std::to_string(v.view()[*node].value) : std::string("$"),
                   typeOf(t)});
        }
    }
    if (!use) {
        Relation rel;
        rel.record = r;
        rel.type = typeOf(r);
        rel.id = m_named.stringAt(v, DefinitionRelationship, 0);
        rel.name = m_named.stringAt(v, DefinitionRelationship, 1);
        rel.relating = ends[0];
        rel.related = ends[1];
        m_out.relations.push_back(std::move(rel));
        return;
    }
    Usage u;
    u.record = r;
    u.type = typeOf(r);
    u.id = m_named.stringAt(v, DefinitionRelationship, 0);
    u.name = m_named.stringAt(v, DefinitionRelationship, 1);
    u.description = m_named.stringAt(v, DefinitionRelationship, 2);
    u.referenceDesignator = m_named.stringAt(v, ComponentUsage, 0);
    u.parent = ends[0];
    u.child = ends[1];
    if (is(r, QuantifiedUsage)) {
        // The quantity is a MEASURE_WITH_UNIT: its value component counts the child.
        const RecordIndex q = m_named.targetAt(v, QuantifiedUsage, 0);
        // A missing, negative, infinite or unreadable value leaves the quantity at its default.
        // Zero is accepted as written.
        if (q != kUndefined && m_types.is(m_records, q, Entity::MeasureWithUnit)) {
            const RecordView m(m_records, m_types, q);
            if (const auto value = m.attribute(attr::ValueComponent)) {
                if (const auto x = m.number(*value); x && *x >= 0 && std::isfinite(*x))
                    u.quantity = *x;
            }
        }
    }
    const std::size_t index = m_out.usages.size();
    // A use enters children only when both its ends are resolved, which is why the later walks can
    // index with u.child unchecked. usedBy grows under the same condition, so a definition whose
    // only use lacks a parent still counts as a root. With the parent alone known, the use is
    // listed as unresolved; without a parent it stays in usages only.
    if (u.parent != kNone && u.child != kNone) {
        m_out.definitions[u.parent].children.push_back(index);
        ++m_out.definitions[u.child].usedBy;
    } else if (u.parent != kNone) {
        m_out.definitions[u.parent].unresolved.push_back(index);
    }
    m_out.usages.push_back(std::move(u));
}

// Gives the factor from the representation's length unit to millimetres, such as 25.4 for inches,
// or 0 when it cannot be found. frame() refuses a factor of 0, so no placement is built from a
// guessed unit.
double Reader::millimetresOf(RecordIndex representation)
{
    if (representation == kUndefined)
        return 0;
    const std::size_t s = shapeIndex(representation);
    // A shape's unit was resolved by readShape, so its record need not be parsed again.
    if (s != kNone)
        return m_out.shapes[s].millimetres;
    // Another kind of representation: its context, read as a shape's is.
    const RecordReader v = readRecord(representation);
    const auto entities = v.view().entities();
    if (entities.empty())
        return 0;
    const std::vector<std::uint32_t> attributes = v.view().children(entities.front().list);
    if (attributes.size() < 3)
        return 0;
    const RecordIndex context = v.target(attributes[2]);
    return context == kUndefined ? 0 : m_units.ofContext(context).length.factor;
}

// Reads a point or direction whose list has at least size numbers. Missing ones are 0 and those
// past the third are ignored: with size 1, the list (5., 2.) gives (5, 2, 0), while with size 3 it
// is refused. One unreadable number among the first three refuses the whole.
std::optional<Vec3> Reader::triple(RecordIndex t, Attribute a, std::size_t size)
{
    if (t == kUndefined)
        return std::nullopt;
    const RecordView w(m_records, m_types, t);
    const auto list = w.attribute(a);
    if (!list)
        return std::nullopt;
    const std::vector<std::uint32_t> items = w.items(*list);
    if (items.size() < size)
        return std::nullopt;
    Vec3 out{0, 0, 0};
    for (std::size_t i = 0; i < items.size() && i < 3; ++i) {
        const auto x = w.number(items[i]);
        if (!x)
            return std::nullopt;
        out[i] = *x;
    }
    return out;
}

// Builds the matrix that takes coordinates in the placement's own axes to those of its
// representation, with the shift in millimetres. Whenever it gives nullopt it has set problem to a
// phrase for the diagnostic; on success problem is left as it was.
std::optional<Matrix4> Reader::frame(RecordIndex p, double millimetres, std::string &problem)
{
    if (p == kUndefined) {
        problem = "it names no placement";
        return std::nullopt;
    }
    // Only a simple operator record is accepted, because its attributes are looked up at the
    // positions a simple record has.
    const bool operator3d
        = m_named.is(p, TransformationOperator3d) && m_records.typeParts(m_records.type(p)).empty();
    if (!m_types.is(m_records, p, Entity::Axis2Placement3d) && !operator3d) {
        problem = hashNumber(m_records, p) + " is " + withArticle(typeOf(p))
                  + ", not an AXIS2_PLACEMENT_3D";
        return std::nullopt;
    }
    // Written as a negation so that NaN is refused along with the 0 of an unresolved unit.
    if (!(millimetres > 0)) {
        problem = "the length unit of the representation of " + hashNumber(m_records, p)
                  + " cannot be resolved";
        return std::nullopt;
    }
    const std::string number = hashNumber(m_records, p);
    // A direction that is written, read; nullopt in *absent when it is omitted.
    const auto direction
        = [&](const ParameterView &view, std::optional<std::uint32_t> node, RecordIndex target,
              const char *what, bool &absent, Vec3 &out) -> bool {
        // An omitted direction is no failure: out keeps the default it came with. Only one that is
        // referenced but cannot be read makes the lambda return false.
        absent = !node || view[*node].kind != ParamKind::Reference;
        if (absent)
            return true;
        const auto d = triple(target, attr::DirectionRatios, 3);
        if (!d) {
            problem = std::string("the ") + what + " of " + number + " cannot be read";
            return false;
        }
        out = *d;
        return true;
    };
    // The starting values are the defaults for omitted directions. Those of z and yArg can stand
    // as they are; that of x depends on the final z, so noRef is asked again further down.
    Vec3 origin{0, 0, 0};
    Vec3 z{0, 0, 1};
    Vec3 x{1, 0, 0};
    Vec3 yArg{0, 1, 0};
    bool noAxis = true, noRef = true, noY = true;
    double scale = 1;
    if (operator3d) {
        // CARTESIAN_TRANSFORMATION_OPERATOR_3D(name, name, description, axis1, axis2,
        // local_origin, scale, axis3): its axes by base_axis, scaled.
        const RecordReader v = readRecord(p);
        const auto node
            = [&](std::size_t i) { return m_named.attribute(v, TransformationOperator3d, i); };
        const auto target = [&](std::size_t i) {
            const auto n = node(i);
            return n ? v.target(*n) : kUndefined;
        };
        // One coordinate is enough for a point, the others being taken as 0. Directions, in
        // contrast, need all three.
        const auto o = triple(target(5), attr::Coordinates, 1);
        if (!o) {
            problem = "the local origin of " + number + " cannot be read";
            return std::nullopt;
        }
        // In this operator axis3 gives z, axis1 gives x and axis2 gives the second axis.
        origin = *o;
        if (!direction(v.view(), node(7), target(7), "axis3", noAxis, z)
            || !direction(v.view(), node(3), target(3), "axis1", noRef, x)
            || !direction(v.view(), node(4), target(4), "axis2", noY, yArg))
            return std::nullopt;
        // An omitted scale means 1. A scale of zero would flatten the shape and a negative one
        // would turn it inside out, so both are refused.
        if (const auto n = node(6); n && v.view()[*n].kind != ParamKind::Omitted) {
            const auto k = v.number(*n);
            if (!k || !(*k > 0)) {
                problem = "the scale of " + number + " is no positive number";
                return std::nullopt;
            }
            scale = *k;
        }
    } else {
        const RecordView v(m_records, m_types, p);
        const auto location = v.attribute(attr::Location);
        const auto o = triple(location ? v.target(*location) : kUndefined, attr::Coordinates, 1);
        if (!o) {
            problem = "the location of " + number + " cannot be read";
            return std::nullopt;
        }
        origin = *o;
        const auto axisNode = v.attribute(attr::Axis);
        const auto refNode = v.attribute(attr::RefDirection);
        if (!direction(v.view(), axisNode, axisNode ? v.target(*axisNode) : kUndefined, "axis",
                       noAxis, z)
            || !direction(v.view(), refNode, refNode ? v.target(*refNode) : kUndefined,
                          "ref_direction", noRef, x))
            return std::nullopt;
    }
    // z must have length 1 before x is projected, because dot(x, z) measures the part of x along z
    // only for a unit z.
    if (!normalize(z)) {
        problem = "the axis of " + number + " is no direction";
        return std::nullopt;
    }
    // The first axis is the one given, else x unless the axis lies along it, then y; both
    // projected off the axis.
    if (noRef)
        x = std::abs(std::abs(z[0]) - 1) < 1e-12 ? Vec3{0, 1, 0} : Vec3{1, 0, 0};
    // The written first axis need not be perpendicular to z. For z = (0, 0, 1) and x = (1, 0, 1),
    // along is 1 and x becomes (1, 0, 0).
    const double along = dot(x, z);
    for (std::size_t i = 0; i < 3; ++i)
        x[i] -= along * z[i];
    // If x pointed along z, the projection has left nothing of it, and that shows here as a vector
    // without direction.
    if (!normalize(x)) {
        problem = std::string("the ") + (operator3d ? "axis1" : "ref_direction") + " of " + number
                  + " is parallel to its axis";
        return std::nullopt;
    }
    // The order of the factors makes the axes right-handed: z = (0, 0, 1) and x = (1, 0, 0) give y
    // = (0, 1, 0).
    Vec3 y = cross(z, x);
    if (operator3d) {
        // The second axis as given (or y), taken off the other two: it may make a mirror.
        const double onZ = dot(yArg, z);
        // Both projections are needed to make the second axis perpendicular to z and x. Its sign
        // is kept: a written (0, -1, 0) beside the default x and z stays so, and the matrix
        // mirrors, which the cross product alone could not express.
        for (std::size_t i = 0; i < 3; ++i)
            yArg[i] -= onZ * z[i];
        const double onX = dot(yArg, x);
        for (std::size_t i = 0; i < 3; ++i)
            yArg[i] -= onX * x[i];
        if (!normalize(yArg)) {
            problem = "the axes of " + number + " do not span space";
            return std::nullopt;
        }
        y = yArg;
    }
    // The axes become the columns of the row-major matrix and the origin its last column. Axes
    // have no unit, so they take only the scale, while the origin is converted: (1, 2, 0) in
    // inches becomes (25.4, 50.8, 0).
    Matrix4 m = kIdentity;
    for (std::size_t i = 0; i < 3; ++i) {
        m[4 * i + 0] = scale * x[i];
        m[4 * i + 1] = scale * y[i];
        m[4 * i + 2] = scale * z[i];
        m[4 * i + 3] = origin[i] * millimetres;
    }
    return m;
}

// Each definition's shapes: those its shape definitions name, then what they relate to without a
// transformation and what their mapped items map, but no shape another definition names itself.
void Reader::collectShapes()
{
    // owner holds the definition a shape was given to, and the first to get it keeps it. claimed
    // marks shapes named as the property of something, a product or not, and serves only to keep
    // the last loop from reporting them.
    std::vector<std::size_t> owner(m_out.shapes.size(), kNone);
    std::vector<std::uint8_t> claimed(m_out.shapes.size(), 0);
    for (const RecordIndex sdr : m_shapeDefinitions) {
        const RecordReader v = readRecord(sdr);
        const RecordIndex pds = m_named.targetAt(v, PropertyRepresentation, 0);
        const RecordIndex rep = m_named.targetAt(v, PropertyRepresentation, 1);
        // The optional has two empty states: nullopt when pds is no property definition, and
        // kUndefined inside it when the property is of something that cannot be resolved. The
        // latter finds no definition below.
        const std::optional<RecordIndex> of = m_out.propertyOf(pds);
        const std::size_t s = shapeIndex(rep);
        if (!of || s == kNone)
            continue;
        // The shape of a property of something else (a shape aspect's, a use's) is no product's
        // own, but it belongs to something.
        if (*of != kUndefined)
            claimed[s] = 1;
        const std::size_t d = m_out.definitionOf(*of);
        if (d == kNone || s == kNone || owner[s] != kNone)
            continue;
        // All shapes named directly are given out before any spreading starts. Otherwise an
        // assembly could take over the shape of a component through a mapped item.
        owner[s] = d;
        m_out.definitions[d].shapes.push_back(s);
    }
    // Plain relations both ways, mapped items from the mapping representation.
    std::vector<std::vector<std::size_t>> next(m_out.shapes.size());
    for (const RecordIndex rr : m_plainRelations) {
        const RecordReader v = readRecord(rr);
        const std::size_t a = shapeIndex(m_named.targetAt(v, RepresentationRelationship, 2));
        const std::size_t b = shapeIndex(m_named.targetAt(v, RepresentationRelationship, 3));
        // Recorded both ways because a relation does not say which side a definition names. One
        // with an end that is no known shape is dropped.
        if (a != kNone && b != kNone) {
            next[a].push_back(b);
            next[b].push_back(a);
        }
    }
    // A mapped item leads one way only, from the shape that contains it to the one it maps. Going
    // back would hand a component the assemblies that include it.
    for (std::size_t s = 0; s < m_out.shapes.size(); ++s) {
        for (const RecordIndex mi : m_out.shapes[s].mappedItems) {
            const RecordReader v = readRecord(mi);
            const RecordIndex map = m_named.targetAt(v, MappedItem, 0);
            if (!is(map, RepresentationMap))
                continue;
            const RecordReader w = readRecord(map);
            const std::size_t b = shapeIndex(m_named.targetAt(w, RepresentationMap, 1));
            if (b != kNone)
                next[s].push_back(b);
        }
    }
    // Spreads each definition's shapes over the links, breadth first, with the list serving as its
    // own queue. If a definition names shape 0, a plain relation joins 0 and 4, and 4 maps 7, the
    // list grows from 0 to 0, 4, 7. The owner test ends the walk on loops, and a shape two
    // definitions could reach goes to the one earlier in the file.
    for (std::size_t d = 0; d < m_out.definitions.size(); ++d) {
        std::vector<std::size_t> &shapes = m_out.definitions[d].shapes;
        // Counts by index because the list grows while it is walked; an iterator would be
        // invalidated by push_back.
        for (std::size_t i = 0; i < shapes.size(); ++i) {
            for (const std::size_t b : next[shapes[i]]) {
                if (owner[b] != kNone)
                    continue;
                owner[b] = d;
                shapes.push_back(b);
            }
        }
    }
    // A shape without an owner is reported only if it holds solids or shells and nothing claimed
    // it, so one with bare placements or curves raises no diagnostic.
    for (std::size_t s = 0; s < m_out.shapes.size(); ++s) {
        m_out.shapes[s].definition = owner[s];
        if (owner[s] == kNone && !claimed[s]
            && (!m_out.shapes[s].solids.empty() || !m_out.shapes[s].shells.empty()))
            fault(StructureFault::ShapeWithoutProduct, m_out.shapes[s].record, {});
    }
}

// Gives the uses their matrices in two rounds: first from the context dependent shapes, which name
// their use, then from mapped items, which have to be matched to a use by shape. It needs the
// owners set by collectShapes, since the ownership of shapes decides which side is the child.
void Reader::placeUsages()
{
    std::unordered_map<RecordIndex, std::size_t> usageOf;
    for (std::size_t i = 0; i < m_out.usages.size(); ++i)
        usageOf.emplace(m_out.usages[i].record, i);
    std::unordered_map<RecordIndex, RecordIndex> shapeFor; // PRODUCT_DEFINITION_SHAPE -> use
    // Keeps only the property definitions that describe a use. A context dependent shape points to
    // one of these and through it to the use.
    for (const ProductStructure::PropertyDefinitionOf &p : m_out.propertyDefinitions) {
        if (usageOf.count(p.of) != 0)
            shapeFor.emplace(p.record, p.of);
    }
    // The test of definition against kNone matters: a shape without an owner stores kNone too, and
    // the two would otherwise compare equal.
    const auto belongs = [&](RecordIndex rep, std::size_t definition) {
        const std::size_t s = shapeIndex(rep);
        return s != kNone && definition != kNone && m_out.shapes[s].definition == definition;
    };
    for (const RecordIndex cdsr : m_contextShapes) {
        const RecordReader v = readRecord(cdsr);
        const RecordIndex rr = m_named.targetAt(v, ContextDependentShape, 0);
        const auto hit = shapeFor.find(m_named.targetAt(v, ContextDependentShape, 1));
        if (hit == shapeFor.end())
            continue;
        Usage &u = m_out.usages[usageOf.at(hit->second)];
        if (u.placementRecord != kUndefined)
            continue; // the first placement written counts
        // Set before the placement is read, so one that turns out unreadable still counts as the
        // use's placement: no later record replaces it, and the round over mapped items leaves the
        // use alone.
        u.placementRecord = cdsr;
        if (!is(rr, RepresentationRelationship)) {
            fault(StructureFault::PlacementUnreadable, u.record,
                  {hashNumber(m_records, cdsr),
                   rr == kUndefined ? "its representation relation is not defined"
                                    : "its representation relation is " + withArticle(typeOf(rr))});
            continue;
        }
        const RecordReader relation = readRecord(rr);
        const RecordIndex rep1 = m_named.targetAt(relation, RepresentationRelationship, 2);
        const RecordIndex rep2 = m_named.targetAt(relation, RepresentationRelationship, 3);
        if (!is(rr, RelationshipWithTransformation)) {
            u.placed = true; // related without a transformation: the same coordinates
            continue;
        }
        const RecordIndex t = m_named.targetAt(relation, RelationshipWithTransformation, 0);
        if (!is(t, ItemDefinedTransformation)) {
            fault(StructureFault::PlacementUnreadable, u.record,
                  {hashNumber(m_records, cdsr),
                   t == kUndefined
                       ? "its transformation is not defined"
                       : "its transformation " + hashNumber(m_records, t) + " is "
                             + withArticle(typeOf(t)) + ", not an ITEM_DEFINED_TRANSFORMATION"});
            continue;
        }
        u.transformation = t;
        const RecordReader idt = readRecord(t);
        RecordIndex item1 = m_named.targetAt(idt, ItemDefinedTransformation, 2);
        RecordIndex item2 = m_named.targetAt(idt, ItemDefinedTransformation, 3);
        // The first representation is the child's, the second the parent's; some files write
        // them the other way round, and then the items swap their roles too.
        RecordIndex childRep = rep1;
        RecordIndex parentRep = rep2;
        // The roles are swapped only when the owners clearly say so: rep1 is the parent's and not
        // the child's, and rep2 is the child's. In any other case the usual order stands.
        if (!belongs(rep1, u.child) && belongs(rep1, u.parent) && belongs(rep2, u.child)) {
            std::swap(item1, item2);
            std::swap(childRep, parentRep);
        }
        std::string problem;
        if (childRep == kUndefined || parentRep == kUndefined) {
            fault(StructureFault::PlacementUnreadable, u.record,
                  {hashNumber(m_records, rr), "it does not name two representations"});
            continue;
        }
        // Each frame is converted with the unit of its own representation, so a child in inches
        // fits into a parent in millimetres. The second is read only if the first succeeded, so
        // problem describes the first failure.
        const auto from = frame(item1, millimetresOf(childRep), problem);
        const auto to = from ? frame(item2, millimetresOf(parentRep), problem) : std::nullopt;
        if (!from || !to) {
            fault(StructureFault::PlacementUnreadable, u.record,
                  {hashNumber(m_records, t), problem});
            continue;
        }
        // Read from right to left: the inverse takes child coordinates into the shared frame, and
        // to carries them on into the parent. With unturned axes, a child frame at x = 10 and a
        // parent frame at x = 100 give a shift of 90.
        u.placement = multiply(*to, inverseRigid(*from));
        u.placed = true;
    }
    // Uses without a placement of their own: a mapped item of the parent's shape that maps the
    // child's, each taken once, in file order.
    std::unordered_set<RecordIndex> taken;
    for (Usage &u : m_out.usages) {
        // Uses that already have a placement record, readable or not, are passed over, as are
        // those with an unresolved end, which have no shapes to match.
        if (u.placementRecord != kUndefined || u.parent == kNone || u.child == kNone)
            continue;
        for (const std::size_t s : m_out.definitions[u.parent].shapes) {
            for (const RecordIndex mi : m_out.shapes[s].mappedItems) {
                // Several uses of one child need a mapped item each. If the parent's shape has two
                // items that map the child's, the first use takes the first and the second use the
                // other.
                if (taken.count(mi) != 0)
                    continue;
                const RecordReader v = readRecord(mi);
                const RecordIndex map = m_named.targetAt(v, MappedItem, 0);
                if (!is(map, RepresentationMap))
                    continue;
                const RecordReader w = readRecord(map);
                const RecordIndex mapped = m_named.targetAt(w, RepresentationMap, 1);
                if (!belongs(mapped, u.child))
                    continue;
                // Taken and recorded before the frames are read, so a mapped item with an
                // unreadable frame is reported once and not tried again for the next use.
                taken.insert(mi);
                u.placementRecord = mi;
                std::string problem;
                // The origin of the map lies in the mapped shape and uses its unit; the target of
                // the mapped item lies in the parent's shape and uses that one's.
                const auto from = frame(m_named.targetAt(w, RepresentationMap, 0),
                                        millimetresOf(mapped), problem);
                const auto to = from ? frame(m_named.targetAt(v, MappedItem, 1),
                                             m_out.shapes[s].millimetres, problem)
                                     : std::nullopt;
                if (!from || !to) {
                    fault(StructureFault::PlacementUnreadable, u.record,
                          {hashNumber(m_records, mi), problem});
                } else {
                    u.placement = multiply(*to, inverseRigid(*from));
                    u.placed = true;
                }
                break;
            }
            // The break above leaves only the loop over mapped items; this one stops the search
            // through the parent's other shapes.
            if (u.placementRecord != kUndefined)
                break;
        }
    }
}

// Depth first from the roots, then from what no root reaches: a use that leads back to a
// definition on the way closes a cycle.
void Reader::findCycles()
{
    const std::size_t n = m_out.definitions.size();
    // A definition no resolved use names as its child is a root. Members of a closed cycle do not
    // qualify, whatever their number, and are picked up after the first walks.
    for (std::size_t d = 0; d < n; ++d) {
        if (m_out.definitions[d].usedBy == 0)
            m_out.roots.push_back(d);
    }
    std::vector<std::uint8_t> state(n, 0); // 0 new, 1 on the path, 2 done
    // One level of the walk: a definition and the position of its next child use. Keeping the
    // levels in a vector means that a deep assembly cannot exhaust the call stack.
    struct Frame
    {
        std::size_t definition;
        std::size_t next;
    };
    std::vector<Frame> path;
    const auto walk = [&](std::size_t start) {
        state[start] = 1;
        path.push_back({start, 0});
        while (!path.empty()) {
            // The reference is invalid once push_back below has moved the path, so nothing may
            // touch f after that point in the round.
            Frame &f = path.back();
            const std::vector<std::size_t> &children = m_out.definitions[f.definition].children;
            if (f.next == children.size()) {
                state[f.definition] = 2;
                path.pop_back();
                continue;
            }
            // The position moves on before the descent, so that the walk continues with the next
            // use when it comes back to this level.
            Usage &u = m_out.usages[children[f.next++]];
            if (state[u.child] == 0) {
                state[u.child] = 1;
                path.push_back({u.child, 0});
            } else if (state[u.child] == 1) {
                // A child still on the path is an ancestor, so this use leads back to it. A child
                // with state 2 is merely a part used in several places and gets no mark. Without
                // the marked uses the structure has no cycles.
                u.closesCycle = true;
                std::string around;
                bool on = false;
                // The path before the repeated definition is not part of the cycle and is left
                // out. If the path is #10, #20, #30 and the use leads to #20, the text reads "#20
                // -> #30 -> #20".
                for (const Frame &g : path) {
                    on = on || g.definition == u.child;
                    if (on)
                        around += hashNumber(m_records, m_out.definitions[g.definition].definition)
                                  + " -> ";
                }
                around += hashNumber(m_records, m_out.definitions[u.child].definition);
                fault(StructureFault::UsageCycle, u.record, {around});
            }
        }
    };
    for (const std::size_t r : std::vector<std::size_t>(m_out.roots))
        walk(r);
    // Whatever is still new hangs on a cycle that no root reaches. If A uses B and B uses A, both
    // are used once and neither is a root; the first in the file is made one, and the use leading
    // back to it gets the mark.
    for (std::size_t d = 0; d < n; ++d) {
        if (state[d] == 0) {
            m_out.roots.push_back(d);
            walk(d);
        }
    }
}

// The order of the passes is binding: definitions and shapes, then the records that link them,
// then the owners of the shapes, the placements that compare those owners, and the cycles. Walking
// the records by rising index also keeps the definitions and property definitions sorted for the
// lookups by bisection.
ProductStructure Reader::read()
{
    const std::size_t n = m_records.size();
    // Definitions first: uses name them, wherever they stand in the file.
    for (RecordIndex r = 0; r < n; ++r) {
        if (m_named.is(r, Definition))
            readDefinition(r);
        else if (isShape(r))
            readShape(r);
    }
    releasePages();
    for (RecordIndex r = 0; r < n; ++r) {
        const TypeId t = m_records.type(r);
        // Types outside the table are dismissed by one test, which spares them the comparisons
        // below.
        if (!m_named.known(t))
            continue;
        if (m_named.isType(t, DefinitionRelationship))
            readUsage(r);
        else if (m_named.isType(t, PropertyDefinition))
            m_out.propertyDefinitions.push_back({r, kUndefined});
        else if (m_named.isType(t, PropertyRepresentation))
            m_shapeDefinitions.push_back(r);
        else if (m_named.isType(t, ContextDependentShape))
            m_contextShapes.push_back(r);
        else if (m_named.isType(t, RepresentationRelationship)
                 && !m_named.isType(t, RelationshipWithTransformation))
            m_plainRelations.push_back(r);
    }
    // What each property definition is of, read once: the shapes, the placements and the
    // properties ask.
    for (ProductStructure::PropertyDefinitionOf &p : m_out.propertyDefinitions)
        p.of = m_named.targetAt(readRecord(p.record), PropertyDefinition, 2);
    // From here on the records are visited by following references, no longer in file order.
    releasePages();
    collectShapes();
    releasePages();
    placeUsages();
    releasePages();
    findCycles();
    // The passes report in their own order, so the diagnostics are brought into file order here.
    // The stable sort keeps those on the same record in the order they were found.
    std::stable_sort(m_out.diagnostics.begin(), m_out.diagnostics.end(),
                     [](const StructureDiagnostic &a, const StructureDiagnostic &b) {
                         return a.record < b.record;
                     });
    // A member is not moved by a plain return, so without std::move the whole structure would be
    // copied.
    return std::move(m_out);
}

} // namespace

// Applied to a point, the product does b first and then a, which is why placements are written
// with the outer matrix on the left.
Matrix4 multiply(const Matrix4 &a, const Matrix4 &b)
{
    Matrix4 m{};
    for (std::size_t i = 0; i < 4; ++i) {
        for (std::size_t j = 0; j < 4; ++j) {
            double s = 0;
            for (std::size_t k = 0; k < 4; ++k)
                s += a[4 * i + k] * b[4 * k + j];
            m[4 * i + j] = s;
        }
    }
    return m;
}

// Bisection, so the definitions have to be sorted by record, as read() leaves them. A record that
// is no definition, or an unresolved reference, gives kNone.
std::size_t ProductStructure::definitionOf(RecordIndex r) const
{
    const auto at = std::lower_bound(
        definitions.begin(), definitions.end(), r,
        [](const ProductDefinition &d, RecordIndex x) { return d.definition < x; });
    return at != definitions.end() && at->definition == r
               ? static_cast<std::size_t>(at - definitions.begin())
               : kNone;
}

// nullopt means that r is no property definition; a value of kUndefined means that it is one but
// what it describes could not be resolved. Needs the list sorted by record.
std::optional<RecordIndex> ProductStructure::propertyOf(RecordIndex r) const
{
    const auto at = std::lower_bound(
        propertyDefinitions.begin(), propertyDefinitions.end(), r,
        [](const PropertyDefinitionOf &p, RecordIndex x) { return p.record < x; });
    if (at == propertyDefinitions.end() || at->record != r)
        return std::nullopt;
    return at->of;
}

ProductStructure readProductStructure(const Records &records, bool releaseBehind)
{
    return Reader(records, releaseBehind).read();
}

// Lists the occurrences depth first, each parent before its children, with its position relative
// to the root. The number is counted first: if it exceeds limit, a definition is expanded only
// where it first appears and cut at later places. The uses that close a cycle must be marked
// already.
OccurrenceTree expandTree(const ProductStructure &structure, std::size_t limit)
{
    const std::size_t n = structure.definitions.size();
    // Occurrences under each definition, counted without recursion (the uses that close a cycle
    // left out, so the rest is acyclic), saturating at the limit + 1.
    std::vector<std::size_t> size(n, 0);
    std::vector<std::uint8_t> state(n, 0);
    // Shared parts multiply the count at each level, so it could overflow. Stopping at limit + 1
    // still answers the question: with a limit of 1000, a count of 5000 is held as 1001 and is
    // still above it.
    const std::size_t cap = limit + 1;
    for (std::size_t start = 0; start < n; ++start) {
        if (state[start] != 0)
            continue;
        std::vector<std::pair<std::size_t, std::size_t>> stack{{start, 0}};
        state[start] = 1;
        while (!stack.empty()) {
            // d and next refer into the stack and are invalid after emplace_back, so the round
            // ends right after a push.
            auto &[d, next] = stack.back();
            const auto &children = structure.definitions[d].children;
            if (next < children.size()) {
                const Usage &u = structure.usages[children[next++]];
                if (!u.closesCycle && state[u.child] == 0) {
                    state[u.child] = 1;
                    stack.emplace_back(u.child, 0);
                }
                continue;
            }
            // The definition itself counts as one, and a use that closes a cycle adds one because
            // it appears as a leaf. Two uses of a child with 3 occurrences give 1 + 3 + 3 = 7. The
            // children are finished by now, since the walk comes back here only after them.
            std::size_t s = 1;
            for (const std::size_t c : children) {
                const Usage &u = structure.usages[c];
                s = u.closesCycle ? s + 1 : std::min(cap, s + size[u.child]);
            }
            size[d] = std::min(cap, s);
            state[d] = 2;
            stack.pop_back();
        }
    }
    OccurrenceTree tree;
    std::size_t total = 0;
    for (const std::size_t r : structure.roots)
        total = std::min(cap, total + size[r]);
    tree.limited = total > limit;
    std::vector<std::uint8_t> expanded(n, 0);
    for (const std::size_t root : structure.roots) {
        std::vector<std::pair<std::size_t, std::size_t>> stack; // occurrence, next child use
        Occurrence o;
        o.definition = root;
        tree.roots.push_back(tree.nodes.size());
        tree.nodes.push_back(o);
        // The stack holds positions in tree.nodes, not references, because the vector moves as it
        // grows.
        stack.emplace_back(tree.nodes.size() - 1, 0);
        if (tree.limited && expanded[root])
            tree.nodes.back().cut = !structure.definitions[root].children.empty();
        expanded[root] = 1;
        while (!stack.empty()) {
            const std::size_t at = stack.back().first;
            const std::size_t d = tree.nodes[at].definition;
            const auto &children = structure.definitions[d].children;
            // Cut occurrences and those that close a cycle stay leaves; going into the latter
            // would never end.
            if (tree.nodes[at].cut || tree.nodes[at].cycle
                || stack.back().second == children.size()) {
                stack.pop_back();
                continue;
            }
            const std::size_t ui = children[stack.back().second++];
            const Usage &u = structure.usages[ui];
            Occurrence c;
            c.definition = u.child;
            c.usage = ui;
            c.parent = at;
            c.depth = tree.nodes[at].depth + 1;
            // The parent's matrix is final when its children are made, so one product is enough: a
            // parent shifted by 100 and a placement shifted by 20 along the same axis give 120.
            c.absolute = multiply(tree.nodes[at].absolute, u.placement);
            c.cycle = u.closesCycle;
            // Only a definition that has children is marked as cut; a leaf that appears again is
            // complete as it stands.
            if (!c.cycle && tree.limited && expanded[u.child])
                c.cut = !structure.definitions[u.child].children.empty();
            expanded[u.child] = 1;
            const std::size_t index = tree.nodes.size();
            tree.nodes[at].children.push_back(index);
            tree.nodes.push_back(std::move(c));
            stack.emplace_back(index, 0);
        }
    }
    return tree;
}

// Gives one line per definition with its total quantity over all roots. The quantities are summed
// first, in an order where parents come before children, and the lines are then written in the
// order a reader of the tree would meet them.
std::vector<BomLine> billOfMaterials(const ProductStructure &structure)
{
    const std::size_t n = structure.definitions.size();
    // Kahn's order over the uses that close no cycle.
    std::vector<std::size_t> indegree(n, 0);
    // Counts uses and not distinct parents: a child used twice by one parent starts at 2, and the
    // loop below takes it down twice.
    for (const Usage &u : structure.usages) {
        if (!u.closesCycle && u.parent != kNone && u.child != kNone)
            ++indegree[u.child];
    }
    std::vector<double> quantity(n, 0);
    for (const std::size_t r : structure.roots)
        quantity[r] += 1;
    std::vector<std::size_t> ready;
    for (std::size_t d = 0; d < n; ++d) {
        if (indegree[d] == 0)
            ready.push_back(d);
    }
    while (!ready.empty()) {
        const std::size_t d = ready.back();
        ready.pop_back();
        for (const std::size_t ui : structure.definitions[d].children) {
            const Usage &u = structure.usages[ui];
            if (u.closesCycle)
                continue;
            // d is taken up only when all its own uses have been added, so its quantity is final
            // here. A root with 2 of B, where B holds 4 of C, gives 8 of C; another single C
            // directly under the root makes it 9.
            quantity[u.child] += quantity[d] * u.quantity;
            if (--indegree[u.child] == 0)
                ready.push_back(u.child);
        }
    }
    // The order of first appearance, depth first from the roots.
    std::vector<BomLine> out;
    std::vector<std::uint8_t> seen(n, 0);
    for (const std::size_t root : structure.roots) {
        std::vector<std::pair<std::size_t, std::size_t>> stack;
        if (seen[root])
            continue;
        seen[root] = 1;
        out.push_back({root, quantity[root], !structure.definitions[root].children.empty()});
        stack.emplace_back(root, 0);
        while (!stack.empty()) {
            auto &[d, next] = stack.back();
            const auto &children = structure.definitions[d].children;
            if (next == children.size()) {
                stack.pop_back();
                continue;
            }
            const Usage &u = structure.usages[children[next++]];
            // A definition met again adds no second line, as its quantity already covers all its
            // uses.
            if (u.closesCycle || seen[u.child])
                continue;
            seen[u.child] = 1;
            out.push_back(
                {u.child, quantity[u.child], !structure.definitions[u.child].children.empty()});
            stack.emplace_back(u.child, 0);
        }
    }
    return out;
}

} // namespace kelvornis::step
