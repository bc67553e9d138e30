#pragma once

#include <string>

namespace kbench {

// The structural hashes of path's records in this process, and kelvornis-cli diff of path against
// a renumbered copy of it written in reverse order, as processes, with check of both set against
// them. big: the targets apply. check: the best time of check on path, or a negative number.
void measureStructure(const std::string &path, int runs, bool big, double check);

} // namespace kbench
