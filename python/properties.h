#pragma once

// File.properties() and File.validate_properties(), added to the module's File class by one call
// from the module's definition: the File's records and its Record objects are reached through the
// two functions given, so that this file needs nothing else of the module's internals.

#include "step/read/records.h"

#include <pybind11/pybind11.h>

#include <functional>

namespace kelvornis::python {

using RecordsOfFile = std::function<const step::Records &(pybind11::handle file)>;
using RecordObject = std::function<pybind11::object(pybind11::handle file, step::RecordIndex)>;

// Adds the two methods to m.File. Call it after File is defined.
void addPropertyMethods(pybind11::module_ &m, RecordsOfFile records, RecordObject record);

} // namespace kelvornis::python
