#pragma once

// Where the program finds the schema a STEP file names: a file given (--schema FILE), else the
// first schema file of the search path that declares a schema of one of the names FILE_SCHEMA
// gives, letter case and the object identifier in braces ignored. The search path: the
// directories given (--schemas DIR), then those of KELVORNIS_SCHEMAS (separated as PATH is), the
// user's data directory ($XDG_DATA_HOME/kelvornis/schemas, by default
// ~/.local/share/kelvornis/schemas) and the system's ($XDG_DATA_DIRS/kelvornis/schemas, by
// default /usr/local/share and /usr/share). Schema files are the files *.exp (or *.exp.gz,
// compressed) of a directory (not of its subdirectories), read in the order of their names.

#include "step/schema/schema.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvornis::step::schema {

struct SchemaSearch
{
    std::string file;                     // --schema FILE: this file, whatever FILE_SCHEMA says
    std::vector<std::string> directories; // --schemas DIR, in the order given
    // The environment's variables; when empty, the process's own (tests give their own).
    std::function<std::optional<std::string>(const char *)> environment;
};

// A directory of the search path, and what put it there ("--schemas", "KELVORNIS_SCHEMAS",
// "XDG_DATA_HOME", "XDG_DATA_DIRS").
struct SearchDirectory
{
    std::string path;
    std::string from;
};

// The search path, in order, each directory once. O(variables); throws std::bad_alloc.
std::vector<SearchDirectory> searchDirectories(const SchemaSearch &search);

// The schema's name as FILE_SCHEMA gives it: blanks and the object identifier in braces dropped
// ("AUTOMOTIVE_DESIGN { 1 0 10303 214 1 1 1 1 }" -> "AUTOMOTIVE_DESIGN"). Throws std::bad_alloc.
std::string schemaNameOf(std::string_view fileSchema);

struct FoundSchema
{
    std::shared_ptr<const SchemaFile> file; // its diagnostics, if any, are the caller's to show
    const Schema *schema = nullptr;         // one of file's
    std::string path;                       // the schema file
    std::string name;                       // the FILE_SCHEMA entry it was picked for; empty
                                            // when search.file was taken for none of them
    // name is a conformance class of the schema (AUTOMOTIVE_DESIGN_CC2 for AUTOMOTIVE_DESIGN),
    // which often stands for an earlier edition than the schema file's.
    bool conformanceClass = false;
};

// The schema a conformance class's name stands for: "AUTOMOTIVE_DESIGN" for
// "AUTOMOTIVE_DESIGN_CC2" (any case, any number after _CC), else empty. Throws std::bad_alloc.
std::string conformanceClassOf(std::string_view name);

// The schema for a file whose FILE_SCHEMA gives names. With search.file, that file's schema of
// one of the names, else its first. Else the first of names, in order, that a schema file of the
// search path declares: the first such file in the path's order; when none is declared, the
// first name that is a conformance class of a declared schema. O(the schema files' sizes).
// Throws ESchemaNotFound (naming what it looked for and where), EFOpenError, EDecompressError,
// EOutOfResources.
FoundSchema findSchema(const std::vector<std::string> &names, const SchemaSearch &search);

// Whether a file of that name is a schema file: it ends in .exp or .exp.gz (any letter case).
bool isSchemaFileName(std::string_view name);

// The places findSchema looks in, as its failure names them: "--schemas /x, /y (XDG_DATA_DIRS)".
std::string describeSearch(const SchemaSearch &search);

} // namespace kelvornis::step::schema
