#pragma once

// The program's failures in German, for the window: one text for each class of
// core/exceptions.h and for each code of an EFailure, filled with what it carries.

#include "core/exceptions.h"

#include <string>
#include <string_view>

namespace kelvornis {

// "Datei part.stp kann nicht geöffnet werden", "Zu wenig Arbeitsspeicher", ...; a plain
// Exception's own text. Throws std::bad_alloc only.
std::string germanMessageOf(const Exception &e);

// The German text of a failure, with a {} for each argument as in its English wording; empty
// when there is none.
std::string_view germanFailureFormat(Failure failure);

} // namespace kelvornis
