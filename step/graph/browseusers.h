#pragma once

// The window's "Verwendet von" from the record reader: who uses a record, for
// RecordBrowser::expandUsers.

#include "core/recordbrowser.h"
#include "step/read/records.h"

namespace kelvornis::step {

// The users of record n as expandUsers wants them: the numbers of the records that reference
// the record defining n, each once, in file order (usersOf in step/navigate.h). For a number the
// reader finds no record of (the window's line rules see a definition where the grammar sees
// none, e.g. in a comment), the records that reference the number; for a negative number none.
// records must be read with ReadOptions::inverse (else Exception here) and outlive the function.
// The function may be called from one thread at a time; it throws EOutOfMemory.
RecordBrowser::UsersOf browserUsersOf(const Records &records);

} // namespace kelvornis::step
