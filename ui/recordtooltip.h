#pragma once

// The tooltip of a line of the window's lists whose record is known: the record's number and
// type, and by the file's schema each attribute as "name = value". Plain C++, no Qt.

#include "core/linelist.h"
#include "step/read/records.h"
#include "step/schema/schema.h"

#include <optional>
#include <string>

namespace kelvornis {

// The record a document line (0-based, as LineList counts) lies in: the last one that starts on
// it or before, unless the line is past that record's end. O(log records); throws nothing.
std::optional<step::RecordIndex> recordOnLine(const step::Records &records, LineNumber line);

// "#12 ADVANCED_FACE", then one line per value: "face_geometry = #26163" (as written, strings
// decoded and control characters escaped, a long value cut short with "…"); a complex
// instance's parts each under "PART:", a part the schema lacks said so. Without a schema
// (null), noSchema (why none is there) instead of the values. At most kMaxToolTipLines lines of
// values. Throws std::bad_alloc only.
inline constexpr std::size_t kMaxToolTipLines = 40;
inline constexpr std::size_t kMaxToolTipValue = 120; // bytes of a value shown
std::string recordToolTip(const step::Records &records, step::RecordIndex r,
                          const step::schema::Schema *schema, const std::string &noSchema);

} // namespace kelvornis
