/*
 * Defines the vocabulary of diagnostics as two macro tables, one of faults and one of the words
 * that fill their messages, and derives an enum from each; faults.cpp expands the same tables into
 * arrays indexed by those enums. A caller picks a Fault and builds its FaultArguments, a tree of
 * texts and words, and faultMessage walks the fault's format and renders that tree in English. The
 * tree keeps its structure until then, so the same arguments can be worded in another language.
 * Position in the fault table carries meaning: the schema faults form one block and the topology
 * faults follow it to the end.
 */
#pragma once

// Every fault the record reader reports, in one table: its severity, its message (each {} is
// filled in order) and the rule of ISO 10303-21 it stands for; then those of the topology check
// (step/topology.h), with the rules of ISO 10303-42 and -59. README lists the same table.
//
// error:   the file breaks the grammar or its own references, so a reader may read it wrongly;
// warning: it departs from the standard in a way readers commonly accept.
// `check --strict` makes every warning but a reference cycle, a free edge or a shell not judged
// an error.

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelvornis::step {

// The fault table writes these names bare in its second column, and faults.cpp puts Severity:: in
// front of them when it builds the rows. A table entry with a severity not listed here therefore
// fails to compile, and renaming one of the two means changing the table as well. This is a
// fault's severity by default; isLegal names the warnings that strict checking leaves as they are.
enum class Severity : std::uint8_t { Warning, Error };

// X(name, severity, message, rule)
// clang-format off
#define KELVORNIS_STEP_FAULTS(X)                                                                    \
    /* sections */                                                                                  \
    X(EmptyFile, Error, "the file is empty: no 'ISO-10303-21;'", "exchange file")                   \
    X(NotIsoStart, Error, "the file does not start with 'ISO-10303-21;'", "exchange file")          \
    X(IsoAgain, Error, "'ISO-10303-21;' again", "exchange file")                                    \
    X(SecondHeader, Error, "a second 'HEADER;' section", "exchange file")                           \
    X(HeaderAfterData, Error, "'HEADER;' after the data", "exchange file")                          \
    X(EndsecMissingBefore, Error, "'ENDSEC;' missing before {}", "exchange file")                   \
    X(HeaderMissingBeforeData, Error, "'HEADER;' section missing before 'DATA;'", "exchange file")  \
    X(HeaderMissing, Error, "'HEADER;' section missing", "exchange file")                           \
    X(SignatureBeforeEnd, Error, "'SIGNATURE' before 'END-ISO-10303-21;'", "exchange file")        \
    X(EndsecWithoutSection, Error, "'ENDSEC;' without a section to end", "exchange file")           \
    X(EndsecMissingAtEnd, Error, "'ENDSEC;' missing at the end of the file", "exchange file")       \
    X(EndMissingAtEnd, Error, "'END-ISO-10303-21;' missing at the end of the file",                 \
      "exchange file")                                                                              \
    X(SemicolonMissingAfter, Error, "expected ';' after {}", "exchange file")                       \
    X(UnexpectedInData, Error, "unexpected {} where a record or 'ENDSEC;' should start",            \
      "data section")                                                                               \
    X(UnexpectedAtTop, Error, "unexpected {} where a section keyword should start",                 \
      "exchange file")                                                                              \
    X(UnexpectedByte, Error, "unexpected {}", "exchange file")                                      \
    X(UnexpectedStart, Error, "unexpected {} where a record or a section keyword should start",     \
      "exchange file")                                                                              \
    X(RecordInHeader, Error, "record inside the header: 'ENDSEC;' and 'DATA;' missing before it",   \
      "exchange file")                                                                              \
    X(RecordOutsideData, Error, "record outside a DATA section: 'DATA;' missing before it",         \
      "exchange file")                                                                              \
    X(AfterEnd, Warning, "bytes after 'END-ISO-10303-21;' (read, but no part of the exchange file)", \
      "exchange file")                                                                              \
    X(NoDataSection, Warning, "the file has no DATA section", "exchange file")                      \
    X(Edition3Section, Warning,                                                                     \
      "{} section in a file of implementation level {}: only edition 3 of ISO 10303-21 has it",     \
      "exchange file")                                                                              \
    X(Utf16, Error,                                                                                 \
      "UTF-16 text (it starts with a byte order mark): ISO 10303-21 files are 8-bit text; "         \
      "nothing is read",                                                                            \
      "character set")                                                                              \
    X(ByteOrderMark, Warning, "UTF-8 byte order mark before 'ISO-10303-21;'", "character set")      \
    X(NulByte, Error, "NUL byte: the text ends here, {} from here on {} not read", "character set") \
    X(NulAfterEnd, Warning,                                                                         \
      "NUL byte after 'END-ISO-10303-21;': the text ends here, {} from here on {} not read",        \
      "character set")                                                                              \
    /* header */                                                                                    \
    X(HeaderEntityMissing, Warning, "{} is missing from the header", "header section")              \
    X(HeaderEntityTwice, Warning, "{} appears twice in the header", "header section")               \
    X(HeaderEntityOrder, Warning, "{} comes before {} in the header", "header section")             \
    X(UnknownHeaderEntity, Warning, "{} is not a header entity of ISO 10303-21", "header section")  \
    X(HeaderParameterCount, Error, "{} has {}, not {}", "header section")                           \
    X(HeaderParameterKind, Error, "parameter {} of {} is {}, not {}", "header section")             \
    /* the same of the entities edition 3 adds, which a reader may leave aside */                  \
    X(Edition3ParameterCount, Warning, "{} has {}, not {}", "header section")                       \
    X(Edition3ParameterKind, Warning, "parameter {} of {} is {}, not {}", "header section")         \
    X(HeaderParameterOmitted, Warning, "parameter {} of {} is omitted ('$')", "header section")     \
    X(HeaderListEmpty, Warning,                                                                     \
      "parameter {} of {} is an empty list: it holds one string or more", "header section")         \
    X(HeaderStringTooLong, Warning,                                                                 \
      "parameter {} of {} has a string of {} characters: at most {}", "header section")             \
    X(ParenMissingAfterHeaderEntity, Error, "expected '(' after {}", "header section")              \
    /* characters */                                                                                \
    X(ControlOutsideString, Error, "control character {} outside a string", "character set")        \
    X(ByteOutsideString, Error, "byte {} outside a string", "character set")                        \
    X(CharacterNotAllowed, Error, "character {} is not allowed here", "character set")              \
    X(ControlInString, Error, "control character {} in a string", "character set")                  \
    X(Tab, Warning, "tab character ({} in the file): ISO 10303-21 separates tokens with blanks",    \
      "character set")                                                                              \
    X(HighBytesInString, Warning,                                                                   \
      "string with bytes of 0x80 and above ({} in the file): ISO 10303-21 writes such characters "  \
      "as \\X\\, \\X2\\ or \\X4\\ directives",                                                      \
      "character set")                                                                              \
    X(NotUtf8InString, Warning,                                                                     \
      "string with bytes that are no UTF-8 ({} in the file): an edition-3 file writes such "        \
      "characters in UTF-8",                                                                        \
      "character set")                                                                              \
    X(CommentNotClosed, Error, "comment is never closed", "comment")                                \
    X(ControlInComment, Error, "control character {} in a comment", "comment")                      \
    /* tokens */                                                                                    \
    X(KeywordNotUpperCase, Error,                                                                   \
      "{} is not upper case: keywords are upper-case letters, digits and '_'", "keyword")           \
    X(HashWithoutNumber, Error, "'#' is not followed by an instance number", "instance name")       \
    X(InstanceNumberTooBig, Error, "instance number {} is beyond 64 bits", "instance name")         \
    X(InstanceNumberZero, Error, "instance name {} is not a positive number", "instance name")      \
    X(ReferenceTooBig, Error, "reference {} is beyond 64 bits", "instance name")                    \
    X(MalformedNumber, Error, "malformed number {}", "integer and real")                            \
    X(MalformedEnumeration, Error, "malformed enumeration {}", "enumeration")                       \
    X(MalformedBinary, Error, "malformed binary {}", "binary")                                      \
    X(StringNotClosed, Error, "string is never closed", "string")                                   \
    X(StringCut, Error, "string is not closed before the record on line {}", "string")             \
    X(PageCharacter, Warning, "\\S\\ is not followed by a character of ISO 8859-{}",                \
      "string directive")                                                                           \
    X(HexCharacter, Warning, "\\X\\ is not followed by two hex digits", "string directive")         \
    X(HexRunLength, Warning, "\\X{}\\ with {} hex digits, not a multiple of {}",                    \
      "string directive")                                                                           \
    X(HexRunCharacter, Warning, "{}", "string directive")                                           \
    X(HexRunNotEnded, Warning, "\\X{}\\ is not ended by \\X0\\", "string directive")                \
    X(HexRunEmpty, Warning, "\\X{}\\ without a group of hex digits before \\X0\\",                  \
      "string directive")                                                                           \
    X(HexLowerCase, Warning,                                                                        \
      "\\X{}\\ with hex digits in lower case: they are written 0-9 and A-F", "string directive")    \
    X(HexEndAlone, Warning, "\\X0\\ without \\X2\\ or \\X4\\ before it", "string directive")        \
    X(UnknownDirective, Warning, "unknown string directive {} (a backslash is written \\\\)",       \
      "string directive")                                                                           \
    /* records and parameter lists */                                                               \
    X(EqualsMissing, Error, "expected '=' after #{}", "entity instance")                            \
    X(TypeMissing, Error, "expected an entity type or '(' after '='", "entity instance")            \
    X(ParenMissingAfterType, Error, "expected '(' after the entity type", "entity instance")        \
    X(TypeMissingInComplex, Error, "expected an entity type inside the complex instance",           \
      "entity instance")                                                                            \
    X(ComplexWithoutType, Error, "complex instance without an entity type", "entity instance")      \
    X(RecordNotEnded, Error, "record #{} is not ended by ';'", "entity instance")                   \
    X(CloseWithoutOpen, Error, "')' without a matching '('", "parameter list")                      \
    X(ParenNotClosed, Error, "'(' is not closed before {}{}", "parameter list")                     \
    X(MissingParameter, Error, "missing parameter before {}", "parameter list")                     \
    X(MissingComma, Error, "expected ',' or ')' before {}", "parameter list")                       \
    X(UnexpectedInList, Error, "unexpected {} in a parameter list", "parameter list")               \
    X(TypedParameterCount, Error, "typed parameter {} holds {}, not one", "parameter list")         \
    X(ParenMissingAfterTyped, Error, "expected '(' after {}", "parameter list")                     \
    /* references */                                                                                \
    X(DefinedAgain, Error, "#{} is defined again (first on line {})", "instance name")              \
    X(NotDefined, Error, "#{} is not defined", "instance name")                                     \
    X(ValueNotDefined, Error, "@{} is not defined: no REFERENCE section defines it",                \
      "value instance name")                                                                        \
    X(ReferenceCycle, Warning, "reference cycle: {}", "none (cycles are legal)")                    \
    /* schema (check --schema): from SchemaEntityUnknown up to the topology (isSchemaFault) */   \
    X(SchemaEntityUnknown, Error, "#{} is {}, which schema {} does not declare{}",                  \
      "EXPRESS entity instance")                                                                    \
    X(SchemaEntityOfNewerEdition, Warning,                                                          \
      "#{} is {}, which schema {} does not declare: the file names edition {}, newer than the "     \
      "schema file's ({})",                                                                         \
      "none (an entity of a newer edition of the schema)")                                          \
    X(SchemaAbstractEntity, Error, "#{} is {}, which is ABSTRACT: only its subtypes are records",   \
      "EXPRESS abstract supertype")                                                                 \
    X(SchemaComplexOrder, Warning,                                                                  \
      "complex instance #{} writes {} before {}: its parts are written in alphabetical order",      \
      "complex entity instance")                                                                    \
    X(SchemaComplexPartTwice, Error, "complex instance #{} has the part {} twice",                  \
      "complex entity instance")                                                                    \
    X(SchemaComplexSupertypeMissing, Error,                                                         \
      "complex instance #{} has the part {}, but not its supertype {}", "complex entity instance")  \
    X(SchemaTooManyValues, Error,                                                                   \
      "#{} {} has {} values, but {} attributes: from value {} on they are too many",                \
      "entity instance attributes")                                                                 \
    X(SchemaTooFewValues, Error,                                                                    \
      "#{} {} has {} values, but {} attributes: {} (attribute {}) and those after it are missing",  \
      "entity instance attributes")                                                                 \
    X(SchemaOmittedNotOptional, Warning,                                                            \
      "#{} {}{} (attribute {} of {}) is '$', but is not OPTIONAL", "omitted parameter")             \
    X(SchemaDerivedNotDerived, Error, "#{} {}{} (attribute {} of {}) is '*', but is not derived",   \
      "derived attribute")                                                                          \
    X(SchemaValueWhereDerived, Warning,                                                             \
      "#{} {}{} (attribute {} of {}) is derived (by {}): it is written '*', not {}",                \
      "derived attribute")                                                                          \
    X(SchemaWrongValue, Error, "#{} {}{} (attribute {} of {}) is {}, not {}",                       \
      "EXPRESS attribute type")                                                                     \
    X(SchemaIntegerForReal, Warning,                                                                \
      "#{} {}{} (attribute {} of {}) is the integer {}, where {} is declared: a real is written "   \
      "with a decimal point",                                                                       \
      "real")                                                                                       \
    X(SchemaNotEnumerationItem, Error, "#{} {}{} (attribute {} of {}) is {}, no item of {}",        \
      "enumeration")                                                                                \
    X(SchemaWrongEntity, Error, "#{} {}{} (attribute {} of {}) refers to #{}, which is {}, not {}", \
      "EXPRESS attribute type")                                                                     \
    X(SchemaAggregateSize, Error,                                                                   \
      "#{} {}{} (attribute {} of {}) has {} elements, outside the bounds of {}",                    \
      "EXPRESS aggregate bounds")                                                                   \
    X(SchemaStringWidth, Warning,                                                                   \
      "#{} {}{} (attribute {} of {}) is a string of {} characters, which {} does not hold",         \
      "EXPRESS string width")                                                                       \
    X(SchemaBinaryWidth, Warning,                                                                   \
      "#{} {}{} (attribute {} of {}) is a binary of {} bits, which {} does not hold",               \
      "EXPRESS binary width")                                                                       \
    X(SchemaTypedNotSelect, Warning,                                                                \
      "#{} {}{} (attribute {} of {}) is written as {}(...), but {} is no SELECT: only a SELECT's "  \
      "values are written typed",                                                                   \
      "typed parameter")                                                                            \
    X(SchemaNotSelectType, Error,                                                                   \
      "#{} {}{} (attribute {} of {}) is written as {}(...), but {} is no type of the SELECT {}",    \
      "typed parameter")                                                                            \
    X(SchemaUntypedSelect, Warning,                                                                 \
      "#{} {}{} (attribute {} of {}) is {} without its type: a value of the SELECT {} that is no "  \
      "reference is written as a typed parameter, such as {}(...)",                                 \
      "typed parameter")                                                                            \
    /* topology (check --topology): last, from WrongType on (isTopologyFault) */                    \
    X(WrongType, Error, "#{} is {}, but {} #{} must be {}", "ISO 10303-42 attribute types")         \
    X(AttributeCount, Error, "{} #{} has {}, not {} ({})", "ISO 10303-42 attributes")               \
    X(AttributeMissing, Error, "#{} has no {}: its complex instance has no {} part",                \
      "ISO 10303-42 attributes")                                                                    \
    X(WrongValue, Error, "{} #{} is {}, but must be {}", "ISO 10303-42 attribute types")            \
    X(ShellNotJudged, Warning,                                                                      \
      "shell #{} is not judged for its edges: so many shells share its faces that the check's "     \
      "bound of work is reached",                                                                   \
      "none (a bound of the check's work)")                                                         \
    X(ShellEdgesNotJudged, Warning,                                                                 \
      "shell #{} is not judged for {}: its face #{} is bounded by {} #{}, which lists no edges "    \
      "that could use them",                                                                        \
      "none (a loop without edges is legal)")                                                       \
    X(OuterBoundTwice, Error,                                                                       \
      "face #{} has {} outer bounds (#{} and #{}): a face has at most one", "ISO 10303-42 face")    \
    X(OpenEdgeLoop, Error,                                                                          \
      "edge loop #{} is open: oriented edge #{} starts at #{}, but #{} before it ends at #{} "      \
      "(open_edge_loop)",                                                                           \
      "ISO 10303-59 open_edge_loop")                                                                \
    X(OpenClosedShell, Error,                                                                       \
      "edge #{} is used by one face only, #{}, of closed shell #{} (open_closed_shell)",            \
      "ISO 10303-59 open_closed_shell")                                                             \
    X(InconsistentFaceNormals, Error,                                                               \
      "edge #{} is used twice in the same direction in shell #{}, by faces #{} and #{} "            \
      "(inconsistent_adjacent_face_normals)",                                                       \
      "ISO 10303-59 inconsistent_adjacent_face_normals")                                            \
    X(NonManifoldEdge, Error,                                                                       \
      "edge #{} is used {} times by the faces of shell #{} (non_manifold_at_edge)",                 \
      "ISO 10303-59 non_manifold_at_edge")                                                          \
    X(FreeEdge, Warning,                                                                            \
      "edge #{} is used by one face only, #{}, of open shell #{} (free_edge)",                      \
      "ISO 10303-59 free_edge (legal: an open shell has a boundary)")                               \
    X(WronglyOrientedVoid, Error,                                                                   \
      "void #{} of solid #{} is not reversed: its orientation is .T., not .F. "                     \
      "(wrongly_oriented_void)",                                                                    \
      "ISO 10303-59 wrongly_oriented_void")
// clang-format on

enum class Fault : std::uint8_t {
// Keeps only the first column of a table entry, so an enumerator's value is its place in the
// table, counted from 0: EmptyFile is 0, NotIsoStart is 1. An entry inserted in the middle shifts
// the values of all later ones, so a number is no lasting identity for a fault; the snake-case
// name from faultCode is the one meant to last. The underlying std::uint8_t leaves room for 256
// entries, and an entry beyond that does not compile.
#define KELVORNIS_STEP_FAULT_ENUM(name, severity, message, rule) name,
    // The order of this expansion is what isTopologyFault and isSchemaFault rely on, and what lets
    // faultInfo use the value as an index into rows expanded from the same table. A new fault must
    // therefore be entered in the right block: one of the record reader before
    // SchemaEntityUnknown, one of the schema check between that and WrongType, one of the topology
    // check from WrongType on. Two entries of the same name do not compile, because the enumerator
    // would be defined twice.
    KELVORNIS_STEP_FAULTS(KELVORNIS_STEP_FAULT_ENUM)
#undef KELVORNIS_STEP_FAULT_ENUM
};

// One row of the fault table, filled by position as FaultInfo{#name, Severity::severity, message,
// rule}. The order of the members must match that initializer: three of them have the same type,
// so exchanging message and rule, for instance, would still compile and put the wrong text into
// every report. The views point at string literals, which live as long as the program, so a row or
// one of its views may be copied and kept without owning anything.
struct FaultInfo
{
    // The enumerator's spelling, made from the table entry by the preprocessor, so it cannot drift
    // from the enum. faultCode derives the published code from it: OpenClosedShell becomes
    // "open_closed_shell". Renaming a table entry therefore also changes the code that scripts
    // see, even when its message stays the same.
    std::string_view name;
    // What the fault counts as without strict checking. It belongs to the fault and not to one
    // occurrence, so where the same finding can be either, the table has two entries:
    // ParameterCount of a header entity is an Error as HeaderParameterCount and a Warning as
    // Edition3ParameterCount, with the same message. The code that reports must choose between the
    // two.
    Severity severity;
    std::string_view message; // with {} for what is filled in
    // Goes out as it stands: unlike message it has no {} and takes no arguments. Where no rule is
    // broken the text says so, as in "none (cycles are legal)" for ReferenceCycle. That wording is
    // for people only. Whether a warning survives strict checking is decided by the list in
    // isLegal, and FreeEdge is on that list although its rule names an entry of ISO 10303-59.
    std::string_view rule;
};

// The table's row of fault. O(1), throws nothing.
const FaultInfo &faultInfo(Fault fault);
// Every fault, in the table's order. O(1), throws nothing.
std::span<const Fault> allFaults();

// The words a message is filled with besides the numbers, bytes and names of the file: what a
// list runs into, kinds of values, counts, what must stand where. Each front end words them from
// a table of its own (the window's: ui/faults_de.cpp), each {} filled with the word's values.
// X(name, English wording)
// clang-format off
#define KELVORNIS_STEP_WORDS(X)                                                                    \
    /* what a list or string runs into */                                                          \
    X(EndOfFile, "the end of the file")                                                            \
    X(NextRecord, "the next record")                                                               \
    X(MoreOpenBefore, " ({} more '(' before it neither)")                                          \
    /* kinds of header parameters */                                                               \
    X(AnInteger, "an integer")                                                                     \
    X(AReal, "a real")                                                                             \
    X(AString, "a string")                                                                         \
    X(AnEnumeration, "an enumeration")                                                             \
    X(ABinary, "a binary")                                                                         \
    X(AReference, "a reference")                                                                   \
    X(Omitted, "omitted")                                                                          \
    X(Derived, "derived ('*')")                                                                    \
    X(AList, "a list")                                                                             \
    X(ATypedParameter, "a typed parameter")                                                        \
    X(NoParameter, "no parameter")                                                                 \
    X(AListOfOtherValues, "a list holding other values")                                           \
    X(AListOfStrings, "a list of strings")                                                         \
    X(AListOfStringLists, "a list of lists of strings")                                            \
    /* counts: a word for one, another for more (or none) */                                       \
    X(OneByte, "the 1 byte")                                                                       \
    X(Bytes, "the {} bytes")                                                                       \
    X(Is, "is")                                                                                    \
    X(Are, "are")                                                                                  \
    X(OneTab, "1 tab")                                                                             \
    X(Tabs, "{} tabs")                                                                             \
    X(OneString, "1 string")                                                                       \
    X(Strings, "{} strings")                                                                       \
    X(OneValue, "1 value")                                                                         \
    X(Values, "{} values")                                                                         \
    X(OneParameter, "1 parameter")                                                                 \
    X(Parameters, "{} parameters")                                                                 \
    X(OneEdgeUsedOnce, "1 edge used once")                                                         \
    X(EdgesUsedOnce, "{} edges used once")                                                         \
    /* \X2\ and \X4\ runs: the hex digits of the group */                                          \
    X(CodePointBeyond, "\\X4\\ code point {} is beyond U+10FFFF")                                  \
    X(CodePointSurrogate, "\\X4\\ code point {} is a UTF-16 surrogate")                            \
    X(LowSurrogateAlone, "\\X2\\ low surrogate {} without a high one before it")                   \
    X(HighSurrogateAlone, "\\X2\\ high surrogate {} without a low one after it")                   \
    /* reference cycles: the records of the cycle, then how many */                                \
    X(CycleOf, "{} ({} records)")                                                                  \
    X(CycleInGroup, "{}; {} records reach each other")                                             \
    X(CycleOfInGroup, "{} ({} records); {} records reach each other")                              \
    /* topology: what a record is, where a reference stands and what must stand there */           \
    X(AType, "a {}")                                                                               \
    X(AnType, "an {}")                                                                             \
    X(UnreadableType, "a record whose type cannot be read")                                        \
    X(AVertex, "a vertex (VERTEX_POINT)")                                                          \
    X(APlainEdge, "an edge that is no ORIENTED_EDGE (EDGE_CURVE, EDGE or SUBEDGE)")                \
    X(ALoop, "a loop (EDGE_LOOP, VERTEX_LOOP or POLY_LOOP)")                                       \
    X(ABound, "a FACE_BOUND or FACE_OUTER_BOUND")                                                  \
    X(APlainFace, "a face that is no ORIENTED_FACE")                                               \
    X(AFace, "a face (ADVANCED_FACE, FACE_SURFACE, ORIENTED_FACE or FACE)")                        \
    X(AClosedShell, "a closed shell (CLOSED_SHELL or ORIENTED_CLOSED_SHELL)")                      \
    X(ASurface, "a surface (PLANE, CYLINDRICAL_SURFACE, B_SPLINE_SURFACE_WITH_KNOTS or another)")  \
    X(OrientedEdgeList, "a list of one or more oriented edges (ORIENTED_EDGE)")                    \
    X(BoundList, "a list of one or more bounds (FACE_BOUND or FACE_OUTER_BOUND)")                  \
    X(FaceList,                                                                                    \
      "a list of one or more faces (ADVANCED_FACE, FACE_SURFACE, ORIENTED_FACE or FACE)")          \
    X(VoidList, "a list of one or more voids (ORIENTED_CLOSED_SHELL)")                             \
    X(ABoolean, ".T. or .F.")                                                                      \
    /* topology: a value that stands where another must */                                         \
    X(NoValue, "$ (no value)")                                                                     \
    X(DerivedValue, "* (a derived value)")                                                         \
    X(TheString, "the string {}")                                                                  \
    X(TheNumber, "the number {}")                                                                  \
    X(TheEnumeration, "the enumeration {}")                                                        \
    X(TheBinary, "the binary {}")                                                                  \
    X(TheReference, "the reference {}")                                                            \
    X(TheTypedValue, "the typed value {}")                                                         \
    X(TheValue, "the value {}")                                                                    \
    X(AnEmptyList, "an empty list")                                                                \
    /* the schema check: values it names, the names closest to an unknown one, editions */        \
    X(TheInteger, "the integer {}")                                                                \
    X(TheReal, "the real {}")                                                                      \
    X(TheList, "the list {}")                                                                      \
    X(TheTypedParameter, "the typed parameter {}")                                                 \
    X(ClosestNames, "; closest: {}")                                                               \
    X(SchemaEditionNumber, "edition {}")                                                           \
    X(NoEditionNamed, "no edition named")                                                          \
    /* topology: where a value stands, and the attributes a record should have */                  \
    X(ThePartOf, "the {} part of")                                                                 \
    X(TheAttributeOf, "the {} of")                                                                 \
    X(AnEdgeOf, "an edge of")                                                                      \
    X(ABoundOf, "a bound of")                                                                      \
    X(AFaceOf, "a face of")                                                                        \
    X(AVoidOf, "a void of")                                                                        \
    X(NoAttributes, "none")                                                                        \
    /* units: which, what they should be, and why one cannot be resolved */                        \
    X(LengthKind, "length")                                                                        \
    X(PlaneAngleKind, "plane angle")                                                               \
    X(Metre, "metre")                                                                              \
    X(Radian, "radian")                                                                            \
    X(Millimetres, "millimetres")                                                                  \
    X(Degrees, "degrees")                                                                          \
    X(NoSiUnit, "no SI unit")                                                                      \
    X(UnitConvertedTooOften, "its {} unit is converted more than {} times (a cycle?)")             \
    X(UnitNotDefined, "its {} unit is not defined")                                                \
    X(UnitNotSiBase, "its {} unit {} is {}, not {}")                                               \
    X(UnitUnknownPrefix, "its {} unit {} has the unknown prefix .{}.")                             \
    X(UnitBeyondNumber, "its {} unit converts to {} beyond what a number holds")                   \
    X(UnitFactorNoMeasure, "the conversion factor of its {} unit {} is no measure with a unit")    \
    X(UnitFactorNotPositive, "the conversion factor {} of its {} unit is no positive number")      \
    X(UnitNeitherKind, "its {} unit {} is {}, neither an SI_UNIT nor a CONVERSION_BASED_UNIT")     \
    X(ContextAssignsNoUnit, "its context assigns no {} unit")                                      \
    X(UnitsWithoutRepresentation, "no representation holds it, so its units are unknown")          \
    /* the 3D view's notes on what it shows, and why a face of the file's triangles is not */      \
    X(Ellipsis, "…")                                                                               \
    X(Colon, "{}: {}")                                                                             \
    X(AndMore, "{}, …")                                                                            \
    X(OneFaceNotShown, "1 face is not shown")                                                      \
    X(FacesNotShown, "{} faces are not shown")                                                     \
    X(OneFaceNotMeshable, "1 face cannot be meshed")                                               \
    X(FacesNotMeshable, "{} faces cannot be meshed")                                               \
    X(KernelMakesNoFaces, "Open CASCADE makes no faces of {}")                                     \
    X(LengthUnitAssumed, "length unit unknown ({}): millimetres assumed")                          \
    X(NoTrianglesToShow, "{} has no triangles that can be shown")                                  \
    X(ValuesInsteadOf, "it has {} instead of {} values")                                           \
    X(NumberNotDefined, "{} is not defined")                                                       \
    X(PointsMissing, "the list of its points is missing")                                          \
    X(NoPointList, "{} is no list of points (COORDINATES_LIST)")                                   \
    X(PointsNotTriples, "the points of {} are not three numbers each")                             \
    X(PointBeyondSize, "a point of {} lies beyond any size")                                       \
    X(PointIndexNoList, "its point index is no list of numbers")                                   \
    X(PointIndexOutOfRange, "its point index names at place {} point {}, {} has {} points")        \
    X(NoTriangles, "it has no triangles")                                                          \
    X(TrianglesNoList, "its triangles are no list")                                                \
    X(StripsNoList, "its strips are no list")                                                      \
    X(FansNoList, "its fans are no list")                                                          \
    X(TriangleNotThree, "triangle {} has not three point numbers")                                 \
    X(NoPointNumbers, "{} {} is no list of point numbers")                                         \
    X(PointNotOfFace, "{} {} names point {}, the face has {}")                                     \
    X(Triangle, "triangle")                                                                        \
    X(Strip, "strip")                                                                              \
    X(Fan, "fan")                                                                                  \
    X(OnePoint, "one point")                                                                       \
    X(Points, "{} points")
// clang-format on

enum class Word : std::uint8_t {
    // Stands outside the word table, so that a front end walking the table is not asked to word
    // it. It has to stay first: its value 0 is the place of the row that faults.cpp adds by hand
    // ahead of the expanded ones, and moving it would make wordInfo return the neighbour's wording
    // for the words it passes.
    Text, // no word: the text of the file, a number or a byte, given as it is
// Keeps the name alone, as the wording is only needed in the array of rows. Because Text takes 0,
// a word's value is its place in the table plus one: EndOfFile, the first entry, is 1 and
// NextRecord is 2. That is the index wordInfo uses, while the list from allWords starts with
// EndOfFile at index 0.
#define KELVORNIS_STEP_WORD_ENUM(name, english) name,
    // Unlike the faults, the words are not compared by range in this header, so their grouping is
    // for the reader, and a word can be added wherever it fits. Doing so shifts the values of the
    // later ones, which is harmless to the arrays in faults.cpp because they are expanded from the
    // same table. As with the faults, std::uint8_t limits the enum to 256 values, here with Text
    // included.
    KELVORNIS_STEP_WORDS(KELVORNIS_STEP_WORD_ENUM)
#undef KELVORNIS_STEP_WORD_ENUM
};

// One row of the word table, filled by position as WordInfo{#name, english}. Both members are
// views of string literals, so they stay valid for the whole run and a row can be copied freely.
// Both also have the same type, so exchanging them would compile and print identifiers such as
// EndOfFile in the middle of messages.
struct WordInfo
{
    // The enumerator's spelling, made from the table entry. It identifies the word independently
    // of any language, whereas english may be reworded without touching the code that uses the
    // word. No function in faults.cpp prints it: a message in English takes english instead.
    std::string_view name;
    // A fragment and not a sentence, so its edges matter. MoreOpenBefore begins with a blank and
    // ClosestNames with "; " because their messages put two {} or a word and a {} side by side.
    // ParenNotClosed with EndOfFile and MoreOpenBefore holding "2" reads "'(' is not closed before
    // the end of the file (2 more '(' before it neither)"; when the second argument is left out or
    // empty, the sentence ends cleanly after "file".
    std::string_view english; // with {} for each of its values
};

// The table's row of a word; Text's is {"Text", "{}"}. O(1), throws nothing.
const WordInfo &wordInfo(Word word);
// Every word but Text, in the table's order. O(1), throws nothing.
std::span<const Word> allWords();

// What one {} of a message is filled with: a text as it is (a number, a byte, a name of the
// file), or a word with what fills its own {}, in turn texts or words.
struct FaultArgument
{
    // Decides which of the other two members counts: text for Text, values for any other word.
    // englishArgument looks at this first and ignores the member that does not apply. The default
    // makes an argument built without a word a plain text, which is what the constructors from
    // strings rely on, as they set text alone.
    Word word = Word::Text;
    // An owned copy, so an argument stays valid after the buffer or the temporary string it was
    // made from is gone, and a diagnostic can be kept and worded later. It is inserted as it
    // stands: a {} within it is not treated as a placeholder, because the scans run over the
    // format and not over what they insert.
    std::string text;                  // Text only
    // Filled in by position, like the arguments of a message: a missing value leaves its {} empty
    // and a surplus one is dropped. Values may be words themselves, so LengthUnitAssumed holding
    // UnitNotDefined holding LengthKind reads "length unit unknown (its length unit is not
    // defined): millimetres assumed". Each argument owns its values, so the structure is a tree
    // without cycles and the recursion in englishArgument ends. A vector of the still incomplete
    // type is allowed as a member since C++17.
    std::vector<FaultArgument> values; // a word's, one for each {} of its wording

    // Has to be asked for, since the other constructors suppress the implicit one. It gives a Text
    // with an empty string, which fills its {} with nothing. An empty argument can thus hold the
    // place of an optional piece in the middle of a message, where leaving it out would move all
    // later arguments one {} forward.
    FaultArgument() = default;
    // Takes the string by value and moves it, so a temporary such as the result of std::to_string
    // is not copied again. Like the constructors below it is not explicit, which lets a braced
    // list mix strings, literals and words: in counted, {std::to_string(n)} becomes a vector of
    // one argument this way. There is no constructor for integers, so a number is turned into text
    // by the caller.
    FaultArgument(std::string t) : text(std::move(t)) {}
    // Copies the characters, so the view need only be valid during the call. This is the way in
    // for names that are read as views, for instance an entity's type name. std::string is built
    // from a view by direct initialization only, which is why the member is initialized with
    // parentheses here and a view would not pass through the constructor above by itself.
    FaultArgument(std::string_view t) : text(t) {}
    // Needed for string literals. Without it FaultArgument("x") would be ambiguous, because a
    // literal converts equally well to std::string and to std::string_view, and a literal in a
    // braced list of arguments would need two user-defined conversions in a row, which the
    // language does not allow. The pointer must not be null and must point at a terminated string,
    // as std::string requires.
    FaultArgument(const char *t) : text(t) {}
    // Leaves text empty. With the second parameter omitted, a bare Word converts to an argument,
    // so a word without {} can be listed directly: FaultArgument(Word::UnitNotDefined,
    // {Word::LengthKind}) reads "its length unit is not defined". The number of values is not
    // compared with the placeholders of the wording here; placeholderCount gives the number a
    // wording expects. Word is a scoped enum, so an integer cannot slip in as one by accident.
    FaultArgument(Word w, std::vector<FaultArgument> v = {}) : word(w), values(std::move(v)) {}
    // Compares word, text and values in turn, the values recursively, and C++20 derives != from
    // it. Equality is that of the structure and not of the wording: the text "1 tab" and the word
    // OneTab read the same in English, yet they are different arguments, because only the second
    // can be worded in another language.
    bool operator==(const FaultArgument &) const = default;
};

// What the {} of a fault's message are filled with, in order.
using FaultArguments = std::vector<FaultArgument>;
// The arguments as given. O(arguments); throws std::bad_alloc.
FaultArguments faultArguments(std::initializer_list<FaultArgument> args = {});
// The word for n of something: one when n is 1, else many filled with n. Throws std::bad_alloc.
FaultArgument counted(std::uint64_t n, Word one, Word many);

// format with each {} replaced by the next value (by nothing when the values run out; values
// left over are dropped). O(format + values); throws std::bad_alloc.
std::string formatted(std::string_view format, std::span<const std::string> values);
// How many {} format holds. O(format).
std::size_t placeholderCount(std::string_view format);
// An argument in English: its text, or its word's wording filled with its values in English.
// O(wording + values); throws std::bad_alloc.
std::string englishArgument(const FaultArgument &argument);

// The fault's message with each {} replaced by the next argument in English (by nothing when the
// arguments run out; arguments left over are dropped). O(message + arguments); throws
// std::bad_alloc.
std::string faultMessage(Fault fault, std::span<const FaultArgument> args);
// The stable name of a fault for scripts ("not_defined"): its name in the table, in snake case.
// Kept as it is once published; README lists it. O(name); throws std::bad_alloc.
std::string faultCode(Fault fault);
// Whether the fault is one of the topology check's (they come last in the table). O(1).
inline bool isTopologyFault(Fault fault)
{
    // Open at the upper end, so whatever is appended to the table counts as a topology fault
    // without a change here. Scoped enumerators compare by their values, that is by place in the
    // table: WronglyOrientedVoid, the last entry, gives true, and SchemaUntypedSelect, the one
    // just before WrongType, gives false. If another fault is ever to open the topology block,
    // this line and the upper bound in isSchemaFault must both name it.
    return fault >= Fault::WrongType;
}
// Whether the fault is one of the schema check's (step/schema/schemacheck.h). O(1).
inline bool isSchemaFault(Fault fault)
{
    // A half-open range: SchemaEntityUnknown is in it, WrongType is not. ReferenceCycle, the entry
    // just before the block, gives false, and SchemaUntypedSelect, its last, gives true. The upper
    // bound is the lower bound of isTopologyFault, so no fault belongs to both groups, and one for
    // which both functions return false comes from reading the records. A schema fault entered
    // ahead of SchemaEntityUnknown would be missed here.
    return fault >= Fault::SchemaEntityUnknown && fault < Fault::WrongType;
}

// Whether the fault stays a warning under `check --strict` (reference cycles are legal, and so
// are the free edges of an open shell; a shell the topology check did not judge is no fault of
// the file, nor is an entity of a newer edition of the schema than the one at hand).
inline bool isLegal(Fault fault)
{
    // A list of single faults and not a range, since they are spread over the reference, schema
    // and topology blocks. Each of them is a Warning in the table. A new warning is not included
    // by itself, so it becomes an error under strict checking unless it is added here. Severity is
    // not consulted: the answer for an Error such as OpenClosedShell is simply false. That one and
    // FreeEdge both concern an edge used by one face only; it is the kind of shell, closed or
    // open, that separates them.
    return fault == Fault::ReferenceCycle || fault == Fault::FreeEdge
           || fault == Fault::ShellNotJudged || fault == Fault::ShellEdgesNotJudged
           || fault == Fault::SchemaEntityOfNewerEdition;
}

// Writes a bit of the file's text into a message: 'text', shortened past max bytes.
// O(min(text, max)); throws std::bad_alloc.
std::string quoted(std::string_view text, std::size_t max = 40);
// A byte for a message: 'x', or 0x1F. O(1); throws std::bad_alloc.
std::string describeByte(unsigned char c);

} // namespace kelvornis::step
