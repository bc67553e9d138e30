#pragma once

// The English words of the faults of a product structure and of styles, for the English front
// ends (kelvornis-cli tree and styles, the Python module), from the data step/products.h and
// step/styles.h keep: code, record, arguments. Another front end words the same data in its
// own language.

#include "step/model/products.h"
#include "step/model/styles.h"

#include <string>

namespace kelvornis::step {

struct Worded
{
    bool error;
    std::string name; // "usage_cycle", as the JSON names the fault
    std::string message;
};

// The fault's severity, name and message ("use #42 closes a cycle of uses: ..."). Throws
// std::bad_alloc only.
Worded word(const Records &records, const StructureDiagnostic &d);
std::string message(const Records &records, const StyleDiagnostic &d);
// "item_not_defined" or "style_unreadable".
const char *faultName(StyleFault fault);

} // namespace kelvornis::step
