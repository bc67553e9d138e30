#pragma once

// The allocations a program makes, counted by its replaced operator new (allocations.cpp, linked
// into the benchmark that wants the figure; its own translation unit, so that no caller sees the
// replacement inline).

#include <cstdint>

namespace kbench {

// How many times operator new was called so far, on every thread.
std::uint64_t allocationCount();

} // namespace kbench
