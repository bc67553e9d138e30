#pragma once

// Every record judged against the schema its file names: its entity (declared, not ABSTRACT on
// its own; a complex instance's parts declared, each once, with their supertypes, in
// alphabetical order), the number of its values, and each value against its attribute's type:
// '$' only where OPTIONAL, '*' only where derived, simple types, enumeration items, references to
// records of the declared entity or a subtype, SELECT values (typed where they are no reference),
// aggregates with their bounds, strings and binaries with their widths. WHERE and UNIQUE rules,
// INVERSE cardinalities and global rules are not judged.
//
// Each diagnostic has the record as subject; the attribute faults' arguments start with the
// record's number, the attribute's name, where in an aggregate the value is ("[2]", or empty),
// its position and the entity (see schemaFieldsOf).

#include "step/check/check.h"
#include "step/schema/schema.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace kelvornis::step::schema {

// Which of a schema fault's arguments name the attribute and its position (-1: none).
struct SchemaFields
{
    int attribute = -1;
    int position = -1;
};
SchemaFields schemaFieldsOf(Fault fault);

// The edition an object identifier names: 3 for "{1 0 10303 442 3 1 4}" (the number after the
// part's); 0 when it names none (no braces, no 10303, a number below 1). O(text); throws nothing.
int editionOf(std::string_view text);

class SchemaJudge final : public RecordJudge
{
public:
    // schema must outlive the judge. fileSchema: the FILE_SCHEMA entry the schema was found for
    // (its edition decides whether an entity the schema lacks is an error or may be one of a
    // newer edition); empty for none. O(the schema's tables); throws std::bad_alloc.
    explicit SchemaJudge(const Schema &schema, std::string_view fileSchema = {});
    ~SchemaJudge() override;

    // O(records' bytes + types * their parts' attributes), over threads for big files.
    Result judge(const Records &records, std::size_t limit, bool releaseBehind) const override;

    const Schema &schema() const { return m_schema; }
    int fileEdition() const { return m_fileEdition; }
    int schemaEdition() const { return m_schemaEdition; }

    // What the schema's types need for judging values (inside schemacheck.cpp).
    struct TypeTables;

private:
    const Schema &m_schema;
    int m_fileEdition = 0;
    int m_schemaEdition = 0;
    std::unique_ptr<TypeTables> m_types;
};

} // namespace kelvornis::step::schema
