#pragma once

// An EXPRESS schema (ISO 10303-11) as read from its file, and the tables compiled from it that a
// reader of Part 21 records needs: for each entity the attributes a record of it writes, in the
// order it writes them (inherited ones first), which of them it writes as '*', each one's type,
// and the entity's supertypes and subtypes.
//
// The model keeps what the file declares: TYPEs with their underlying types (enumerations and
// selects, also extensible and based on another), ENTITYs with ABSTRACT, SUPERTYPE OF and
// SUBTYPE OF, explicit, derived and inverse attributes (redeclared ones too), UNIQUE and WHERE
// rules; FUNCTIONs, PROCEDUREs, RULEs, CONSTANTs and the like are kept as their text. Names and
// texts are views into the schema file's text, which the schema keeps alive, so that reading a
// schema of megabytes allocates little besides its tables. Names are found in any letter case
// (EXPRESS does not tell case apart) and kept as the file spells them.

#include "core/sourcetext.h"
#include "core/tagged.h"
#include "step/schema/expressfaults.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kelvornis::step::schema {

struct EntityIdTag;
using EntityId = Tagged<EntityIdTag, std::uint32_t>;
struct DefinedTypeIdTag;
using DefinedTypeId = Tagged<DefinedTypeIdTag, std::uint32_t>;
// A type as written at one place (an attribute's, an aggregate's element, a TYPE's underlying).
struct TypeRefTag;
using TypeRef = Tagged<TypeRefTag, std::uint32_t>;

// A range of one of the schema's tables.
struct Range
{
    std::uint32_t begin = 0;
    std::uint32_t end = 0;
    std::uint32_t size() const { return end - begin; }
    bool empty() const { return begin == end; }
};

// A bound of an aggregate, a STRING's or BINARY's width, a REAL's precision.
struct Bound
{
    enum class Kind : std::uint8_t {
        Absent,        // not written
        Literal,       // an integer: value
        Indeterminate, // '?': no upper bound
        Expression,    // anything else (a constant, a sum): text
    };
    Kind kind = Kind::Absent;
    std::int64_t value = 0;
    std::string_view text; // as written, for every kind but Absent
};

enum class TypeKind : std::uint8_t {
    Integer,
    Real, // precision: upper
    Number,
    String, // width: upper, fixed
    Binary, // width: upper, fixed
    Boolean,
    Logical,
    Aggregate,  // aggregate, lower, upper, element, unique, optionalElements
    Entity,     // entity
    Defined,    // definedType
    Generic,    // GENERIC, GENERIC_ENTITY (only in algorithms' parameters): name is the label
    Unresolved, // a name the schema does not declare (a diagnostic says so)
};

enum class AggregateKind : std::uint8_t { None, Set, Bag, List, Array, Aggregate };

struct TypeNode
{
    TypeKind kind = TypeKind::Unresolved;
    AggregateKind aggregate = AggregateKind::None;
    bool unique = false;           // LIST OF UNIQUE, ARRAY OF UNIQUE
    bool optionalElements = false; // ARRAY OF OPTIONAL
    bool fixed = false;            // STRING (n) FIXED
    Bound lower;
    Bound upper;
    TypeRef element;          // an aggregate's element type
    std::uint32_t target = 0; // Entity: the EntityId's value; Defined: the DefinedTypeId's value
    std::string_view name;    // Entity, Defined, Unresolved: the name as written
    std::uint64_t offset = 0;
};

// SELF\entity.attribute [RENAMED name]: an attribute that redeclares an inherited one.
struct Redeclaration
{
    std::string_view entity; // empty when the attribute is a new one
    std::string_view attribute;
    std::string_view renamed;
    bool redeclares() const { return !entity.empty(); }
};

struct ExplicitAttribute
{
    std::string_view name; // the new name when renamed, else the attribute's
    std::uint64_t offset = 0;
    Redeclaration redeclaration;
    bool optional = false;
    TypeRef type;
};

struct DerivedAttribute
{
    std::string_view name;
    std::uint64_t offset = 0;
    Redeclaration redeclaration;
    TypeRef type;
    std::string_view expression;
};

struct InverseAttribute
{
    std::string_view name;
    std::uint64_t offset = 0;
    Redeclaration redeclaration;
    AggregateKind aggregate = AggregateKind::None; // None, Set or Bag
    Bound lower;
    Bound upper;
    std::string_view entityName; // the entity whose attribute refers here
    std::optional<EntityId> entity;
    std::string_view forEntity; // FOR entity.attribute; usually empty
    std::string_view forAttribute;
};

// A UNIQUE or WHERE rule, kept as its text.
struct Rule
{
    std::string_view label; // empty when the rule has none
    std::string_view text;  // UNIQUE: the attributes, WHERE: the expression
    std::uint64_t offset = 0;
};

// SUPERTYPE OF (...): ONEOF, AND, ANDOR over subtype names.
struct SupertypeNode
{
    enum class Kind : std::uint8_t { Name, OneOf, And, AndOr };
    Kind kind = Kind::Name;
    std::string_view name; // Name
    std::optional<EntityId> entity;
    std::uint64_t offset = 0;
    Range children; // into supertypeChildren(): node indices
};

struct Entity
{
    std::string_view name;
    std::uint64_t offset = 0;
    bool abstract = false; // ABSTRACT (SUPERTYPE), also through a SUBTYPE_CONSTRAINT
    std::optional<std::uint32_t> supertypeExpression; // its root node, when written
    Range supertypeNames; // SUBTYPE OF (...): into the schema's named supertypes
    Range explicitAttributes;
    Range derivedAttributes;
    Range inverseAttributes;
    Range uniqueRules;
    Range whereRules;
};

struct DefinedType
{
    enum class Kind : std::uint8_t { Plain, Enumeration, Select };
    std::string_view name;
    std::uint64_t offset = 0;
    Kind kind = Kind::Plain;
    TypeRef underlying;           // Plain
    bool extensible = false;      // Enumeration, Select
    bool genericEntity = false;   // EXTENSIBLE GENERIC_ENTITY SELECT
    std::string_view basedOnName; // BASED_ON name, when written
    std::optional<DefinedTypeId> basedOn;
    Range items; // Enumeration: into enumerationNames(); Select: into selectTypes()
    Range whereRules;
};

// A declaration the reader keeps as its text.
struct Algorithm
{
    enum class Kind : std::uint8_t {
        Function,
        Procedure,
        Rule,
        Constant,
        SubtypeConstraint,
        Interface // USE FROM, REFERENCE FROM
    };
    Kind kind = Kind::Function;
    std::string_view name; // a CONSTANT block: its first constant's
    std::string_view text; // from its keyword to its final ';'
    std::uint64_t offset = 0;
    // SubtypeConstraint: the entity it constrains (FOR entity), and whether it makes it
    // abstract (ABSTRACT SUPERTYPE;).
    std::string_view constrains;
    bool abstractSupertype = false;
};

// An attribute as a record writes it.
struct RecordAttribute
{
    std::string_view name;
    EntityId declaredIn;       // the entity that declares it
    std::uint32_t declaration; // its index in explicitAttributes()
    TypeRef type;              // the type as redeclared nearest to the entity
    bool optional = false;
    bool derived = false; // written '*': this entity or a supertype derives it
    std::optional<EntityId> derivedIn;
    std::optional<EntityId> redeclaredIn; // where type was last redeclared, if anywhere
};

struct NamedSupertype
{
    std::string_view name;
    std::uint64_t offset = 0;
    std::optional<EntityId> entity;
};

// Case-blind lookup of names, without copying them.
struct CaseBlindHash
{
    std::size_t operator()(std::string_view s) const noexcept;
};
struct CaseBlindEqual
{
    bool operator()(std::string_view a, std::string_view b) const noexcept;
};
bool equalsCaseBlind(std::string_view a, std::string_view b) noexcept;

namespace detail {

// What a schema holds, as the reader fills it in; Schema gives it out.
struct SchemaData
{
    struct Tables
    {
        Range attributes;
        Range supertypes;
        Range allSupertypes;
        Range subtypes;
        Range allSubtypes;
    };
    // A declaration's name: an entity (entity true) or a defined type, by index.
    struct Declared
    {
        bool entity;
        std::uint32_t index;
    };

    std::shared_ptr<const SourceText> text; // what the views point into
    std::string_view name;
    std::string_view versionId;
    std::uint64_t offset = 0;

    std::vector<Entity> entities;
    std::vector<DefinedType> types;
    std::vector<Algorithm> algorithms;
    std::vector<TypeNode> nodes;
    std::vector<ExplicitAttribute> explicitAttributes;
    std::vector<DerivedAttribute> derivedAttributes;
    std::vector<InverseAttribute> inverseAttributes;
    std::vector<Rule> rules;
    std::vector<NamedSupertype> namedSupertypes;
    std::vector<SupertypeNode> supertypeNodes;
    std::vector<std::uint32_t> supertypeChildren;
    std::vector<std::string_view> enumerationNames;
    std::vector<TypeRef> selectTypes;
    std::unordered_map<std::string_view, Declared, CaseBlindHash, CaseBlindEqual> names;

    std::vector<Tables> tables; // by entity
    std::vector<RecordAttribute> recordAttributes;
    std::vector<EntityId> entityLists;
};

} // namespace detail

class Schema
{
public:
    // Made by readExpress.
    explicit Schema(detail::SchemaData data) : m_d(std::move(data)) {}

    std::string_view name() const { return m_d.name; }
    // The version string after the name (SCHEMA name '{1 0 10303 442 1 1 4}';), or empty.
    std::string_view versionId() const { return m_d.versionId; }
    std::uint64_t offset() const { return m_d.offset; }

    std::size_t entityCount() const { return m_d.entities.size(); }
    std::span<const Entity> entities() const { return m_d.entities; }
    const Entity &entity(EntityId id) const { return m_d.entities[id.value()]; }
    std::span<const DefinedType> definedTypes() const { return m_d.types; }
    const DefinedType &definedType(DefinedTypeId id) const { return m_d.types[id.value()]; }
    std::span<const Algorithm> algorithms() const { return m_d.algorithms; }
    const TypeNode &type(TypeRef t) const { return m_d.nodes[t.value()]; }
    // Every TypeRef of the schema is below this.
    std::size_t typeNodeCount() const { return m_d.nodes.size(); }

    // By name in any letter case. O(name) on average; throw nothing.
    std::optional<EntityId> findEntity(std::string_view name) const;
    std::optional<DefinedTypeId> findType(std::string_view name) const;

    // The compiled tables, each O(1).
    // The attributes a record of the entity writes, in order: those of its supertypes in the
    // order of SUBTYPE OF (one inherited along two paths once, where it comes first), then its
    // own explicit ones.
    std::span<const RecordAttribute> attributes(EntityId id) const
    {
        return slice(m_d.recordAttributes, m_d.tables[id.value()].attributes);
    }
    // SUBTYPE OF, in its order.
    std::span<const EntityId> supertypes(EntityId id) const
    {
        return slice(m_d.entityLists, m_d.tables[id.value()].supertypes);
    }
    // Every supertype, each once: those of SUBTYPE OF in its order, then every supertype of the
    // first of them (in this order), of the second, and so on.
    std::span<const EntityId> allSupertypes(EntityId id) const
    {
        return slice(m_d.entityLists, m_d.tables[id.value()].allSupertypes);
    }
    // The entities that name this one in SUBTYPE OF, in the schema's order.
    std::span<const EntityId> subtypes(EntityId id) const
    {
        return slice(m_d.entityLists, m_d.tables[id.value()].subtypes);
    }
    // Every subtype, at any depth (each once), in the schema's order.
    std::span<const EntityId> allSubtypes(EntityId id) const
    {
        return slice(m_d.entityLists, m_d.tables[id.value()].allSubtypes);
    }
    // Whether entity is ancestor or one of its subtypes. O(supertypes of entity).
    bool isA(EntityId entity, EntityId ancestor) const;
    // Up to max entities whose names are closest to name (by edit distance, letter case
    // ignored; one whose name holds name counts as close too), closest first, then in the
    // schema's order. Empty when none is close. O(entities * name lengths); throws std::bad_alloc.
    std::vector<EntityId> closestEntities(std::string_view name, std::size_t max = 3) const;
    // The bytes the schema's tables hold, its text not counted. O(1); throws nothing.
    std::size_t tableBytes() const;

    // What an entity declares itself.
    std::span<const ExplicitAttribute> explicitAttributes(EntityId id) const
    {
        return slice(m_d.explicitAttributes, entity(id).explicitAttributes);
    }
    std::span<const DerivedAttribute> derivedAttributes(EntityId id) const
    {
        return slice(m_d.derivedAttributes, entity(id).derivedAttributes);
    }
    std::span<const InverseAttribute> inverseAttributes(EntityId id) const
    {
        return slice(m_d.inverseAttributes, entity(id).inverseAttributes);
    }
    std::span<const Rule> uniqueRules(EntityId id) const
    {
        return slice(m_d.rules, entity(id).uniqueRules);
    }
    std::span<const Rule> whereRules(EntityId id) const
    {
        return slice(m_d.rules, entity(id).whereRules);
    }
    std::span<const Rule> whereRules(DefinedTypeId id) const
    {
        return slice(m_d.rules, definedType(id).whereRules);
    }
    std::span<const NamedSupertype> namedSupertypes(EntityId id) const
    {
        return slice(m_d.namedSupertypes, entity(id).supertypeNames);
    }
    const SupertypeNode &supertypeNode(std::uint32_t i) const { return m_d.supertypeNodes[i]; }
    std::span<const std::uint32_t> supertypeChildren(const SupertypeNode &n) const
    {
        return slice(m_d.supertypeChildren, n.children);
    }
    // The items an enumeration declares itself (WITH items for one based on another); none for
    // another type.
    std::span<const std::string_view> ownItems(DefinedTypeId id) const
    {
        const DefinedType &t = definedType(id);
        return t.kind == DefinedType::Kind::Enumeration ? slice(m_d.enumerationNames, t.items)
                                                        : std::span<const std::string_view>();
    }
    // The types a select lists itself; none for another type.
    std::span<const TypeRef> ownSelections(DefinedTypeId id) const
    {
        const DefinedType &t = definedType(id);
        return t.kind == DefinedType::Kind::Select ? slice(m_d.selectTypes, t.items)
                                                   : std::span<const TypeRef>();
    }
    // Every item of an enumeration, those of the one it is based on first; and, for an
    // extensible one, those of every enumeration based on it. O(items); throws std::bad_alloc.
    std::vector<std::string_view> enumerationItems(DefinedTypeId id) const;
    // Every type a select may hold, likewise. O(items); throws std::bad_alloc.
    std::vector<TypeRef> selectTypes(DefinedTypeId id) const;

    // The type as EXPRESS writes it: "LIST [1:?] OF cartesian_point", "STRING (80) FIXED".
    // O(its text); throws std::bad_alloc.
    std::string typeText(TypeRef t) const;

    // The type t stands for: a defined type that is neither a select nor an enumeration followed
    // to its underlying type ("label" to STRING, "IfcLengthMeasure" to REAL), as often as it
    // takes. O(chain); throws nothing.
    TypeRef underlying(TypeRef t) const;
    // Every entity a value of the select may reference: its entity types, and those of the
    // selects it holds, at any depth (each once, in the order first met). O(selects reached);
    // throws std::bad_alloc.
    std::vector<EntityId> selectEntities(DefinedTypeId id) const;

private:
    template<typename T> static std::span<const T> slice(const std::vector<T> &v, Range r)
    {
        return std::span<const T>(v.data() + r.begin, r.size());
    }
    void collectExtensions(DefinedTypeId id, std::vector<DefinedTypeId> &out) const;

    detail::SchemaData m_d;
};

// What one schema file holds: its schemas, in order, and its faults, in the order of the text.
struct SchemaFile
{
    std::shared_ptr<const SourceText> text;
    std::vector<Schema> schemas;
    std::vector<ExpressDiagnostic> diagnostics; // the first kMaxDiagnostics, then one that counts
                                                // the rest
    std::size_t errors = 0;                     // all of them, also those not kept
    std::size_t warnings = 0;

    // The schema of that name (any letter case), or null.
    const Schema *find(std::string_view name) const;
};

inline constexpr std::size_t kMaxExpressDiagnostics = 1000;

// Reads the schemas of an EXPRESS text and compiles their tables: O(text) time, the tables'
// memory besides the text. Faults of the text become diagnostics; what could be read is kept.
// Throws std::bad_alloc only.
SchemaFile readExpress(std::shared_ptr<const SourceText> text);
// The same for bytes held in memory (tests, fuzzing).
SchemaFile readExpress(std::string bytes);
// The same for a file (also a gzip-compressed one). Throws EFOpenError, EDecompressError,
// EOutOfResources.
SchemaFile readExpressFile(const std::string &path);

} // namespace kelvornis::step::schema
