#pragma once

// The English texts of the program's failures, one table for every English speaker of it: the
// command-line tool and the Python module word a failure alike, so that a script reads what a
// shell user reads. (The window words them in German, from its own table.)

#include "core/exceptions.h"

#include <string>

namespace kelvornis {

// "cannot open part.stp: No such file or directory", "out of memory", ...: the failure, the file
// it concerns and the system's cause where there is one. Throws only std::bad_alloc.
std::string englishMessageOf(const Exception &e);

} // namespace kelvornis
