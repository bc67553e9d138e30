#pragma once

// The English texts of the program's failures, worded as kelvornis-cli words them (its table is
// in cli/main.cpp, messageOf): a script that catches kelvornis.Error reads what a shell user of
// the tool reads.

#include "core/exceptions.h"

#include <string>

namespace kelvornis::python {

// "cannot open part.stp: No such file or directory", "out of memory", ...
std::string messageOf(const Exception &e);

} // namespace kelvornis::python
