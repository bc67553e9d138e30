#pragma once

// The structural hashes, diff and compact for Python (structure.cpp): File.hash(),
// kelvornis.diff() and File.compact(), added to the module that kelvornis.cpp defines.

#include "step/read/records.h"

#include <pybind11/pybind11.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace kelvornis::python {

// A read file as the module's File holds it: its records (kept alive as long as the pointer is)
// and its path as given to open().
struct FileRecords
{
    std::shared_ptr<const step::Records> records;
    std::string path;
};

struct RecordOfFile
{
    std::shared_ptr<const step::Records> records;
    step::RecordIndex index;
};

// What structure.cpp needs of the module's own classes, which kelvornis.cpp keeps to itself.
struct StructureAccess
{
    // The File object's records; raises (Python's error set) when it is closed. Nothing for
    // what is no File.
    std::function<std::optional<FileRecords>(pybind11::handle)> file;
    // The Record object's file and index; nothing for what is no Record.
    std::function<std::optional<RecordOfFile>(pybind11::handle)> record;
};

// Adds File.hash, File.compact and kelvornis.diff to module m, whose File class and open()
// must be defined already.
void addStructure(pybind11::module_ &m, StructureAccess access);

} // namespace kelvornis::python
