#pragma once

// What Open CASCADE reads from a whole file: its solids, faces and edges counted and each solid's
// volume. What proves that a rewritten file (compact's) is the same model as its source.

#include <string>
#include <vector>

namespace kelvornis::geometry {

struct KernelCensus
{
    std::size_t solids = 0;
    std::size_t faces = 0; // distinct faces and edges of all the shapes transferred
    std::size_t edges = 0;
    std::vector<double> volumes; // one per solid, sorted
};

// Reads path with STEPControl_Reader and transfers every root. Throws Exception when the kernel
// cannot read the file.
KernelCensus kernelCensus(const std::string &path);

} // namespace kelvornis::geometry
