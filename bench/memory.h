#pragma once

// Memory figures of one load, index and listing, measured in a fresh process.

#include <cstdint>
#include <string>

namespace kbench {

struct ProcStatus
{
    double rss = 0;  // MB resident
    double anon = 0; // MB of it anonymous (the rest: mapped file pages)
    double hwm = 0;  // MB peak resident
};

struct MemoryFigures
{
    bool ok = false;
    bool peakReset = false;
    ProcStatus before;
    ProcStatus opened; // after Document::open: text, line table and index
    ProcStatus listed; // after listing kKey
    double lineTableMB = 0;
    double indexMB = 0;
    std::uint64_t resultLines = 0;
    double openSeconds = 0; // the first open and listing of the process: fresh memory
    double listSeconds = 0;
    char error[256] = {};
};

// The internal option that runs memoryChild in the measuring process.
inline constexpr const char *kMemoryChildOption = "--memory-child";

// Runs in the fresh process: loads, indexes and lists path, reading the process's memory figures
// between the steps, and writes them to descriptor fd.
int memoryChild(int fd, const std::string &path);
// Measures in a fresh process (this program run with kMemoryChildOption), so that nothing this
// one holds or freed blurs the figures.
MemoryFigures measureMemory(const std::string &path);

} // namespace kbench
