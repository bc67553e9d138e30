#pragma once

// The plain top-down scan that the instance index stands for: tests and the benchmark compare the
// index against it.

#include "core/instanceindex.h"
#include "core/sourcetext.h"

#include <optional>
#include <string_view>

namespace kelvornis::test {

// Whether line holds a definition of n as the index reads them: '#', n as "%d" writes it, blanks
// or tabs, then '=' ("#12=", "#12 =", "#12\t=").
bool definesInstance(std::string_view line, InstanceNumber n);

// The first line from the top that defines n. Costs a pass over the text.
std::optional<LineNumber> findDefiningLineByScan(const SourceText &text, InstanceNumber n);

} // namespace kelvornis::test
