// From a schema as read to the tables a reader of records needs: every name resolved, and per
// entity the attributes its records write, in their order, with what its subtypes redeclare.

#include "step/schema/expressreader.h"

#include <algorithm>
#include <string>
#include <utility>

namespace kelvornis::step::schema::detail {

namespace {

// Turns the parsed schema in SchemaData into linked, flattened tables, reporting faults as it goes
// and carrying on after each one. The passes build on one another: declareNames fills the name
// index, the two resolve passes turn names into indices through it, and buildTables reads those
// links. There visit walks each entity's supertypes first, so compile can merge their finished
// attribute lists and ancestors into the entity's own. The working lists sit in per-entity vectors
// indexed like the entities table and are then copied into shared arrays addressed by ranges.
// checkInverses comes last because it searches the finished attribute lists.
class Compiler
{
public:
    Compiler(SchemaData &d, Report &report) : m_d(d), m_report(report) {}

    void run()
    {
        declareNames();
        resolveTypes();
        resolveEntities();
        buildTables();
        checkInverses();
        // The tables grew while the schema was read; they stay as they are from now on.
        m_d.nodes.shrink_to_fit();
        m_d.entities.shrink_to_fit();
        m_d.types.shrink_to_fit();
        m_d.algorithms.shrink_to_fit();
        m_d.explicitAttributes.shrink_to_fit();
        m_d.derivedAttributes.shrink_to_fit();
        m_d.inverseAttributes.shrink_to_fit();
        m_d.rules.shrink_to_fit();
        m_d.namedSupertypes.shrink_to_fit();
        m_d.supertypeNodes.shrink_to_fit();
        m_d.supertypeChildren.shrink_to_fit();
        m_d.enumerationNames.shrink_to_fit();
        m_d.selectTypes.shrink_to_fit();
        m_d.entityLists.shrink_to_fit();
    }

private:
    void report(ExpressFault fault, std::uint64_t offset, std::vector<std::string> args,
                std::optional<std::uint64_t> related = std::nullopt)
    {
        m_report.add(fault, offset, std::move(args), related);
    }

    static std::string str(std::string_view s) { return std::string(s); }

    // Entities and types share one name index. On a clash the entry already there stays, and
    // entities go in before types, so an entity wins over a type of the same name wherever the two
    // stand in the text. The losing declaration keeps its slot in its own table but cannot be
    // reached by name.
    void declareNames()
    {
        m_d.names.reserve(m_d.entities.size() + m_d.types.size());
        auto declare
            = [&](std::string_view name, std::uint64_t offset, bool entity, std::uint32_t index) {
                  const auto [at, added]
                      = m_d.names.try_emplace(name, SchemaData::Declared{entity, index});
                  if (!added) {
                      // The index of the earlier declaration counts in the entities or in the
                      // types table, depending on its kind, so the flag has to be read before the
                      // offset is fetched.
                      const std::uint64_t first = at->second.entity
                                                      ? m_d.entities[at->second.index].offset
                                                      : m_d.types[at->second.index].offset;
                      report(ExpressFault::DeclaredAgain, offset, {str(name)}, first);
                  }
              };
        for (std::uint32_t i = 0; i < m_d.entities.size(); ++i)
            declare(m_d.entities[i].name, m_d.entities[i].offset, true, i);
        for (std::uint32_t i = 0; i < m_d.types.size(); ++i)
            declare(m_d.types[i].name, m_d.types[i].offset, false, i);
    }

    const SchemaData::Declared *lookup(std::string_view name) const
    {
        const auto at = m_d.names.find(name);
        return at == m_d.names.end() ? nullptr : &at->second;
    }

    // Looks a name up where only an entity will do. A name that is unknown or belongs to a type is
    // reported here, so callers just leave the link empty and go on; where and owner only word the
    // message.
    std::optional<EntityId> entityNamed(std::string_view name, std::uint64_t offset,
                                        const char *where, std::string_view owner)
    {
        const SchemaData::Declared *decl = lookup(name);
        if (decl == nullptr) {
            report(ExpressFault::NotDeclared, offset, {str(name), str(m_d.name)});
            return std::nullopt;
        }
        if (!decl->entity) {
            report(ExpressFault::NotAnEntity, offset, {str(name), where, str(owner)});
            return std::nullopt;
        }
        return EntityId(decl->index);
    }

    void resolveTypes()
    {
        for (TypeNode &n : m_d.nodes) {
            if (n.kind != TypeKind::Unresolved)
                continue;
            const SchemaData::Declared *decl = lookup(n.name);
            if (decl == nullptr) {
                report(ExpressFault::NotDeclared, n.offset, {str(n.name), str(m_d.name)});
                // The node stays Unresolved, and the cycle walk below stops at it.
                continue;
            }
            n.kind = decl->entity ? TypeKind::Entity : TypeKind::Defined;
            // The target is an index into entities or types, as the kind just set tells; the one
            // is meaningless without the other.
            n.target = decl->index;
        }
        // TYPE a = b; TYPE b = a; names no type at all.
        for (std::uint32_t i = 0; i < m_d.types.size(); ++i) {
            std::uint32_t at = i;
            // The walk is bounded because it may enter a cycle that does not contain its start.
            // With c = a, a = b, b = a, the walk from c goes a, b, a, b and never meets c; with
            // three types it gives up after four steps. The walks from a and from b do come back
            // to their start, so each member of the cycle is reported once and c is not.
            for (std::size_t steps = 0; steps <= m_d.types.size(); ++steps) {
                const DefinedType &t = m_d.types[at];
                if (t.kind != DefinedType::Kind::Plain)
                    break;
                // Only a plain type whose underlying type is another defined type continues the
                // chain; a select, an enumeration, an entity or an unresolved name ends it.
                const TypeNode &n = m_d.nodes[t.underlying.value()];
                if (n.kind != TypeKind::Defined)
                    break;
                at = n.target;
                if (at == i) {
                    report(ExpressFault::TypeCycle, m_d.types[i].offset, {str(m_d.types[i].name)});
                    break;
                }
            }
        }
        for (DefinedType &t : m_d.types) {
            if (t.basedOnName.empty())
                continue;
            const SchemaData::Declared *decl = lookup(t.basedOnName);
            const char *kind = t.kind == DefinedType::Kind::Select ? "SELECT" : "ENUMERATION";
            if (decl == nullptr) {
                // The test for an entity must come first, since the index of an entity means
                // nothing in the types table. The base has to be of the same kind as the type that
                // extends it and be marked extensible.
                report(ExpressFault::NotDeclared, t.offset, {str(t.basedOnName), str(m_d.name)});
            } else if (decl->entity || m_d.types[decl->index].kind != t.kind
                       || !m_d.types[decl->index].extensible) {
                report(ExpressFault::NotASelect, t.offset, {str(t.basedOnName), str(t.name), kind});
            } else {
                t.basedOn = DefinedTypeId(decl->index);
            }
        }
    }

    // Links the names that entities use to entity indices. A link that fails stays empty, and the
    // later passes skip empty links.
    void resolveEntities()
    {
        for (Entity &e : m_d.entities) {
            for (std::uint32_t i = e.supertypeNames.begin; i < e.supertypeNames.end; ++i) {
                NamedSupertype &s = m_d.namedSupertypes[i];
                s.entity = entityNamed(s.name, s.offset, "SUBTYPE OF", e.name);
            }
            for (std::uint32_t i = e.inverseAttributes.begin; i < e.inverseAttributes.end; ++i) {
                InverseAttribute &a = m_d.inverseAttributes[i];
                a.entity = entityNamed(a.entityName, a.offset, "INVERSE", e.name);
            }
        }
        for (const Algorithm &a : m_d.algorithms) {
            if (a.kind != Algorithm::Kind::SubtypeConstraint || a.constrains.empty())
                continue;
            const auto e = entityNamed(a.constrains, a.offset, "SUBTYPE_CONSTRAINT", a.name);
            // A constraint declared apart from the entity can make it abstract; the flag is only
            // ever set here, so an entity abstract by its own declaration stays so.
            if (e && a.abstractSupertype)
                m_d.entities[e->value()].abstract = true;
        }
        // SUPERTYPE OF names subtypes: each must be an entity that names this one back.
        std::vector<std::uint32_t> stack;
        for (std::uint32_t i = 0; i < m_d.entities.size(); ++i) {
            const Entity &e = m_d.entities[i];
            if (!e.supertypeExpression)
                continue;
            // The supertype expression is a tree, walked with an explicit stack so that deep
            // nesting costs no call depth. Inner nodes only push their children; the leaves are
            // the names to resolve.
            stack.assign(1, *e.supertypeExpression);
            while (!stack.empty()) {
                SupertypeNode &n = m_d.supertypeNodes[stack.back()];
                stack.pop_back();
                if (n.kind != SupertypeNode::Kind::Name) {
                    for (std::uint32_t c = n.children.begin; c < n.children.end; ++c)
                        stack.push_back(m_d.supertypeChildren[c]);
                    continue;
                }
                n.entity = entityNamed(n.name, n.offset, "SUPERTYPE OF", e.name);
                if (!n.entity)
                    continue;
                const Entity &sub = m_d.entities[n.entity->value()];
                bool namesBack = false;
                // The names are compared as written, not by resolved links, so this holds even
                // where the subtype's own link came out empty.
                for (std::uint32_t k = sub.supertypeNames.begin; k < sub.supertypeNames.end; ++k)
                    namesBack = namesBack || equalsCaseBlind(m_d.namedSupertypes[k].name, e.name);
                if (!namesBack)
                    report(ExpressFault::SubtypeNotDeclaring, n.offset,
                           {str(e.name), str(n.name), str(n.name)});
            }
        }
    }

    // --- tables ---

    void buildTables()
    {
        const std::size_t count = m_d.entities.size();
        // Direct supertypes as indices, in the order written. Unresolved ones are left out and one
        // named twice is kept once, so the passes below need not check for either.
        m_supers.assign(count, {});
        for (std::uint32_t i = 0; i < count; ++i) {
            const Entity &e = m_d.entities[i];
            for (std::uint32_t k = e.supertypeNames.begin; k < e.supertypeNames.end; ++k) {
                const auto s = m_d.namedSupertypes[k].entity;
                if (s
                    && std::find(m_supers[i].begin(), m_supers[i].end(), s->value())
                           == m_supers[i].end())
                    m_supers[i].push_back(s->value());
            }
        }
        // All per-entity vectors get their full size before the first visit, because compile holds
        // references to the elements of several entities at once.
        m_ancestors.assign(count, {});
        m_attributes.assign(count, {});
        m_state.assign(count, State::New);
        for (std::uint32_t i = 0; i < count; ++i)
            visit(i);

        // Subtypes, in the schema's order, from the (cycle-free) supertypes.
        std::vector<std::vector<std::uint32_t>> subs(count);
        for (std::uint32_t i = 0; i < count; ++i)
            for (const std::uint32_t s : m_supers[i])
                subs[s].push_back(i);

        // Each entity's lists are copied one after another into shared arrays, and its table keeps
        // half-open ranges into them. Indices rather than pointers are stored, so the arrays may
        // grow meanwhile.
        m_d.tables.assign(count, {});
        std::size_t attributeTotal = 0;
        for (const auto &a : m_attributes)
            attributeTotal += a.size();
        m_d.recordAttributes.reserve(attributeTotal);
        auto append = [&](const std::vector<std::uint32_t> &ids) {
            Range r;
            r.begin = static_cast<std::uint32_t>(m_d.entityLists.size());
            for (const std::uint32_t id : ids)
                m_d.entityLists.push_back(EntityId(id));
            r.end = static_cast<std::uint32_t>(m_d.entityLists.size());
            return r;
        };
        std::vector<std::uint32_t> descendants;
        std::vector<std::uint32_t> stack;
        // Holds for each entity the last i whose search reached it, which spares clearing the
        // array for every i. The start value ~0u matches no i, so nothing counts as reached at
        // first.
        std::vector<std::uint32_t> mark(count, ~0u);
        for (std::uint32_t i = 0; i < count; ++i) {
            SchemaData::Tables &t = m_d.tables[i];
            t.attributes.begin = static_cast<std::uint32_t>(m_d.recordAttributes.size());
            m_d.recordAttributes.insert(m_d.recordAttributes.end(), m_attributes[i].begin(),
                                        m_attributes[i].end());
            t.attributes.end = static_cast<std::uint32_t>(m_d.recordAttributes.size());
            t.supertypes = append(m_supers[i]);
            t.allSupertypes = append(m_ancestors[i]);
            t.subtypes = append(subs[i]);
            descendants.clear();
            stack.assign(subs[i].begin(), subs[i].end());
            // Marking the entity itself keeps it out of its own descendants.
            mark[i] = i;
            while (!stack.empty()) {
                const std::uint32_t s = stack.back();
                stack.pop_back();
                // An entity can be reached along several paths. With B and C under A and D under
                // both, D is pushed twice for A but listed once.
                if (mark[s] == i)
                    continue;
                mark[s] = i;
                descendants.push_back(s);
                stack.insert(stack.end(), subs[s].begin(), subs[s].end());
            }
            // The search finds descendants in stack order; sorting by index puts them back in the
            // schema's order.
            std::sort(descendants.begin(), descendants.end());
            t.allSubtypes = append(descendants);
        }
    }

    // INVERSE x : ... b FOR a: b (or the entity FOR names) has an attribute a a record of b
    // writes, its own or inherited.
    void checkInverses()
    {
        for (const Entity &e : m_d.entities) {
            for (std::uint32_t i = e.inverseAttributes.begin; i < e.inverseAttributes.end; ++i) {
                const InverseAttribute &a = m_d.inverseAttributes[i];
                // An entity named by FOR takes the place of the attribute's own entity. If neither
                // gives an entity, the failed lookup was already reported and there is nothing to
                // search.
                std::optional<EntityId> in = a.entity;
                if (!a.forEntity.empty())
                    in = entityNamed(a.forEntity, a.offset, "INVERSE", e.name);
                if (!in)
                    continue;
                // This list already includes inherited attributes, so no walk up the supertypes is
                // needed.
                const auto &list = m_attributes[in->value()];
                const bool has = std::any_of(list.begin(), list.end(), [&](const auto &r) {
                    return equalsCaseBlind(r.name, a.forAttribute);
                });
                if (!has)
                    report(ExpressFault::NoSuchAttribute, a.offset,
                           {str(m_d.entities[in->value()].name), str(a.forAttribute)});
            }
        }
    }

    // Open means the entity is on the stack of visit, waiting for a supertype; Done means its
    // ancestors and attributes are final and may be read by its subtypes.
    enum class State : std::uint8_t { New, Open, Done };

    // Compiles entity i after its supertypes, without recursion (a chain of supertypes may be as
    // long as the schema). A supertype met again while it is still open closes a cycle: reported,
    // and that link is dropped.
    void visit(std::uint32_t root)
    {
        if (m_state[root] == State::Done)
            return;
        std::vector<std::uint32_t> stack{root};
        m_state[root] = State::Open;
        while (!stack.empty()) {
            const std::uint32_t top = stack.back();
            bool pushed = false;
            auto &supers = m_supers[top];
            // The scan starts over each time the entity is on top again; supertypes finished
            // meanwhile are Done and passed over. Only one supertype is pushed at a time, so the
            // Open entities are exactly the path from the root to the top, and meeting one of them
            // proves a cycle.
            for (std::size_t k = 0; k < supers.size(); ++k) {
                const std::uint32_t s = supers[k];
                if (m_state[s] == State::Done)
                    continue;
                if (m_state[s] == State::Open) {
                    report(ExpressFault::SupertypeCycle, m_d.entities[s].offset,
                           {str(m_d.entities[s].name)});
                    // Cutting the link lets both ends still be compiled. If A and B name each
                    // other and the visit starts at A, B finds A open and loses its link to it; B
                    // is compiled without A, then A with B as its supertype. An entity that names
                    // itself is cut the same way.
                    supers.erase(supers.begin() + static_cast<std::ptrdiff_t>(k));
                    // The next element has moved into slot k. At k = 0 the unsigned index wraps,
                    // and the loop's increment brings it back to 0.
                    --k;
                    continue;
                }
                m_state[s] = State::Open;
                stack.push_back(s);
                pushed = true;
                break;
            }
            if (pushed)
                continue;
            // Reached only when each remaining supertype is Done, which compile relies on when it
            // copies their lists.
            compile(top);
            m_state[top] = State::Done;
            stack.pop_back();
        }
    }

    // Keeps the order of first appearance, which a sort or a set would lose.
    static void addOnce(std::vector<std::uint32_t> &v, std::uint32_t x)
    {
        if (std::find(v.begin(), v.end(), x) == v.end())
            v.push_back(x);
    }

    // The index in list of the attribute declared by explicit attribute decl, or -1.
    static std::ptrdiff_t indexOf(const std::vector<RecordAttribute> &list, std::uint32_t decl)
    {
        // Compared by declaration and not by name, since a redeclaration may rename an attribute
        // while its declaration stays the same.
        for (std::size_t k = 0; k < list.size(); ++k)
            if (list[k].declaration == decl)
                return static_cast<std::ptrdiff_t>(k);
        return -1;
    }

    // Builds the ancestors and the record attributes of one entity from the finished lists of its
    // direct supertypes. Inherited attributes come first, supertype by supertype, then its own. If
    // D is a subtype of B and C, both subtypes of A, its ancestors are B, C, A and its attributes
    // are those of A, B, C and D in that order, A's only once.
    void compile(std::uint32_t i)
    {
        const Entity &e = m_d.entities[i];
        const EntityId self(i);
        auto &ancestors = m_ancestors[i];
        for (const std::uint32_t s : m_supers[i])
            addOnce(ancestors, s);
        for (const std::uint32_t s : m_supers[i])
            for (const std::uint32_t a : m_ancestors[s])
                addOnce(ancestors, a);

        auto &list = m_attributes[i];
        for (const std::uint32_t s : m_supers[i]) {
            for (const RecordAttribute &a : m_attributes[s]) {
                const std::ptrdiff_t at = indexOf(list, a.declaration);
                if (at < 0) {
                    list.push_back(a);
                    continue;
                }
                // Inherited along two paths: what either path redeclares holds.
                RecordAttribute &have = list[static_cast<std::size_t>(at)];
                // If both paths redeclare the attribute, the supertype named first wins. The entry
                // keeps the place it got from the first path.
                if (a.derived && !have.derived) {
                    have.derived = true;
                    have.derivedIn = a.derivedIn;
                }
                if (a.redeclaredIn && !have.redeclaredIn) {
                    have.type = a.type;
                    have.optional = a.optional;
                    have.redeclaredIn = a.redeclaredIn;
                }
            }
        }
        for (std::uint32_t k = e.explicitAttributes.begin; k < e.explicitAttributes.end; ++k) {
            const ExplicitAttribute &a = m_d.explicitAttributes[k];
            // A redeclaration changes the inherited entry in place and adds none, so the number
            // and order of the values in a record stay as the supertypes set them.
            if (a.redeclaration.redeclares()) {
                RecordAttribute *target = redeclared(i, a.redeclaration, a.offset);
                if (target != nullptr) {
                    target->type = a.type;
                    target->optional = a.optional;
                    target->redeclaredIn = self;
                    if (!a.redeclaration.renamed.empty())
                        target->name = a.redeclaration.renamed;
                }
                continue;
            }
            for (const RecordAttribute &have : list) {
                if (equalsCaseBlind(have.name, a.name)) {
                    // The attribute is still added after the report, so the list has an entry for
                    // each new explicit attribute declared.
                    report(ExpressFault::AttributeAgain, a.offset, {str(a.name), str(e.name)},
                           m_d.explicitAttributes[have.declaration].offset);
                    break;
                }
            }
            RecordAttribute r;
            r.name = a.name;
            r.declaredIn = self;
            r.declaration = k;
            r.type = a.type;
            r.optional = a.optional;
            list.push_back(r);
        }
        for (std::uint32_t k = e.derivedAttributes.begin; k < e.derivedAttributes.end; ++k) {
            const DerivedAttribute &a = m_d.derivedAttributes[k];
            // A derived attribute that redeclares nothing gets no entry here, as no record writes
            // it.
            if (!a.redeclaration.redeclares())
                continue;
            RecordAttribute *target = redeclared(i, a.redeclaration, a.offset, true);
            if (target != nullptr) {
                // The entry is marked and not removed: it keeps its position, and the attributes
                // after it keep theirs.
                target->derived = true;
                target->derivedIn = self;
                target->type = a.type;
                target->redeclaredIn = self;
            }
        }
    }

    // The attribute of entity i that SELF\q.name stands for, or null (reported, unless it is a
    // derived attribute of a supertype that a derived one redeclares: no record writes that).
    RecordAttribute *redeclared(std::uint32_t i, const Redeclaration &r, std::uint64_t offset,
                                bool derived = false)
    {
        const Entity &e = m_d.entities[i];
        const SchemaData::Declared *decl = lookup(r.entity);
        // Needs the ancestors of i, and the inherited part of its list, to be filled already;
        // compile calls this only after both. The entity itself is not among its ancestors, so a
        // qualifier naming it is reported too.
        const auto &ancestors = m_ancestors[i];
        if (decl == nullptr || !decl->entity
            || std::find(ancestors.begin(), ancestors.end(), decl->index) == ancestors.end()) {
            report(ExpressFault::NotASupertype, offset,
                   {str(r.entity), str(r.entity), str(r.attribute), str(e.name)});
            return nullptr;
        }
        const std::uint32_t q = decl->index;
        for (const RecordAttribute &a : m_attributes[q]) {
            // The name as the supertype knows it: renamed there, or as declared.
            if (!equalsCaseBlind(a.name, r.attribute)
                && !equalsCaseBlind(m_d.explicitAttributes[a.declaration].name, r.attribute))
                continue;
            // The name is matched in q's list, but the entry to change is the copy in i's own
            // list, found by declaration. The returned pointer goes into that vector, so it must
            // be used before another attribute is appended.
            const std::ptrdiff_t at = indexOf(m_attributes[i], a.declaration);
            if (at >= 0)
                return &m_attributes[i][static_cast<std::size_t>(at)];
        }
        // Explicit redeclarations do not get this exemption: for them a name that is only derived
        // in the supertypes is reported.
        if (derived && derivesSomewhere(q, r.attribute))
            return nullptr;
        report(ExpressFault::NoSuchAttribute, offset, {str(r.entity), str(r.attribute)});
        return nullptr;
    }

    // Whether q or one of its supertypes has a derived attribute of that name.
    bool derivesSomewhere(std::uint32_t q, std::string_view name) const
    {
        auto derives = [&](std::uint32_t x) {
            const Entity &e = m_d.entities[x];
            for (std::uint32_t k = e.derivedAttributes.begin; k < e.derivedAttributes.end; ++k)
                if (equalsCaseBlind(m_d.derivedAttributes[k].name, name))
                    return true;
            return false;
        };
        if (derives(q))
            return true;
        // The ancestors of q already hold its supertypes at every level, so one flat pass is
        // enough.
        return std::any_of(m_ancestors[q].begin(), m_ancestors[q].end(), derives);
    }

    SchemaData &m_d;
    Report &m_report;
    std::vector<std::vector<std::uint32_t>> m_supers;    // direct, cycles cut
    std::vector<std::vector<std::uint32_t>> m_ancestors; // every supertype, as allSupertypes
    // Per entity, what its records write, inherited attributes first; buildTables copies it to
    // recordAttributes, and checkInverses still reads it afterwards.
    std::vector<std::vector<RecordAttribute>> m_attributes;
    std::vector<State> m_state;
};

} // namespace

// Changes data in place. The working lists live in the temporary and go away with it, so only data
// and the report carry results out.
void compileSchema(SchemaData &data, Report &report)
{
    Compiler(data, report).run();
}

} // namespace kelvornis::step::schema::detail
