#pragma once

// The plain top-down scan that the instance index stands for: tests and the benchmark compare the
// index against it.

#include "core/instanceindex.h"
#include "core/sourcetext.h"

#include <optional>
#include <string_view>

namespace kelvornis::test {

// The first line from the top that defines n (kfuzz::definesInstance: "#12=", "#12 =", ...).
// Costs a pass over the text.
std::optional<LineNumber> findDefiningLineByScan(const SourceText &text, InstanceNumber n);

} // namespace kelvornis::test
