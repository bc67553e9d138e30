#pragma once

// Internal to the record reader: the searches for the next byte that matters in the stretches
// the reader passes over whole (a string's plain bytes, a comment, a run of garbage), 32 bytes at
// a time with AVX2 where the processor has it, 16 with SSE2 on every other x86-64 one, byte by
// byte elsewhere. The path is chosen once, when first used, from what the processor reports.

#include <cstdint>
#include <vector>

namespace kelvornis::step::detail {

// Which bytes a search stops at.
enum class ByteSet : std::uint8_t {
    // Inside a string: its quote, a backslash, a control character or a byte from 0x80 on.
    String,
    // The same, bytes from 0x80 on passed (an edition-3 file's UTF-8).
    StringAscii,
    // Inside a comment: '*' (its end may follow), a control character but tab and line ends, or
    // DEL.
    Comment,
    // In garbage at the top level: ';' or a line end.
    Garbage,
};

enum class ScanPath : std::uint8_t { Portable, Sse2, Avx2 };

// The first byte at or after p, before end, that set holds; end when there is none. O(end - p),
// throws nothing.
const char *findByte(ByteSet set, const char *p, const char *end);
// The same on the given path, which must be one availableScanPaths() lists.
const char *findByteOn(ScanPath path, ByteSet set, const char *p, const char *end);
// Whether set holds c: the table every path is measured against.
bool inByteSet(ByteSet set, unsigned char c);

// The path findByte takes: the fastest this processor runs, unless setScanPath chose another.
ScanPath scanPath();
// Every path this processor can run, the portable one first.
std::vector<ScanPath> availableScanPaths();
// For tests, the fuzzer and the benchmark: findByte takes path from now on, in every thread; one
// the processor cannot run is refused (returns false). Thread-safe; set it between readings.
bool setScanPath(ScanPath path);
// "portable", "sse2", "avx2".
const char *scanPathName(ScanPath path);

} // namespace kelvornis::step::detail
