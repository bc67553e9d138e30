#pragma once

// Every fault the EXPRESS reader finds in a schema file, as data: which fault, where (a byte
// offset and its line and column) and what is filled into its message. The wording is the
// front end's: expressMessage gives the English one from the table below (each {} is filled in
// order), so that the window or a JSON consumer can word or carry a diagnostic as it likes.
//
// error:   the schema cannot be read as written there, or names what it does not declare, so
//          its tables may be wrong or incomplete at that place;
// warning: the schema reads, but says something the tables cannot use.

#include "core/textplaces.h"
#include "step/read/faults.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelvornis::step::schema {

// X(name, severity, message)
// clang-format off
#define KELVORNIS_EXPRESS_FAULTS(X)                                                                \
    /* characters and tokens */                                                                    \
    X(CharacterNotAllowed, Error, "character {} is not allowed in EXPRESS")                        \
    X(CommentNotClosed, Error, "comment is never closed")                                          \
    X(StringNotClosed, Error, "string is never closed")                                            \
    X(NulByte, Error, "NUL byte: the text ends here, {} from here on not read")                    \
    /* grammar */                                                                                  \
    X(Expected, Error, "expected {} before {}")                                                    \
    X(NoSchema, Error, "the file declares no SCHEMA")                                              \
    X(OutsideSchema, Error, "{} outside a SCHEMA")                                                 \
    X(UnexpectedDeclaration, Error,                                                                \
      "unexpected {} where a declaration or END_SCHEMA should start")                              \
    X(NotEnded, Error, "{} {} is not ended by {}")                                                 \
    X(TooDeep, Error, "{} nested more than {} deep")                                               \
    X(TooManyDiagnostics, Warning, "{} more faults not shown")                                     \
    /* names */                                                                                    \
    X(DeclaredAgain, Error, "{} is declared again (first on line {})")                             \
    X(AttributeAgain, Error, "attribute {} of {} is declared again (first on line {})")            \
    X(NotDeclared, Error, "{} is not declared in schema {}")                                       \
    X(NotAnEntity, Error, "{} in {} of {} is not an entity")                                       \
    X(NotASelect, Error, "{} in BASED_ON of {} is not an extensible {} type")                      \
    X(SupertypeCycle, Error, "{} is a supertype of itself")                                        \
    X(TypeCycle, Error, "type {} is defined by itself")                                            \
    X(NotASupertype, Error, "{} in SELF\\{}.{} is not a supertype of {}")                          \
    X(NoSuchAttribute, Error, "{} has no attribute {}")                                            \
    X(SubtypeNotDeclaring, Warning, "{} names {} in SUPERTYPE OF, but {} is not its subtype")
// clang-format on

enum class ExpressFault : std::uint8_t {
#define KELVORNIS_EXPRESS_FAULT_ENUM(name, severity, message) name,
    KELVORNIS_EXPRESS_FAULTS(KELVORNIS_EXPRESS_FAULT_ENUM)
#undef KELVORNIS_EXPRESS_FAULT_ENUM
};

struct ExpressFaultInfo
{
    std::string_view name;
    Severity severity;
    std::string_view message; // English, with {} for what is filled in
};

// The table's row of fault. O(1), throws nothing.
const ExpressFaultInfo &expressFaultInfo(ExpressFault fault);
// Every fault, in the table's order. O(1), throws nothing.
std::span<const ExpressFault> allExpressFaults();

// One fault of a schema file.
struct ExpressDiagnostic
{
    ExpressFault fault = ExpressFault::Expected;
    std::uint64_t offset = 0; // byte offset in the file's text
    TextPlace place;          // its 1-based line and column (in bytes)
    std::vector<std::string> arguments;

    Severity severity() const { return expressFaultInfo(fault).severity; }
};

// The English message of d: the table's text with its arguments filled in (missing ones left
// empty, extra ones dropped). O(message + arguments); throws std::bad_alloc.
std::string expressMessage(const ExpressDiagnostic &d);

} // namespace kelvornis::step::schema
