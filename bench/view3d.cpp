// kelvornis-bench-view3d: what the 3D view takes to prepare a picture, on a real file. For a face,
// solid #840 when the file has it, and the solid with the most faces (or the records given with
// --record): the scope found in the reader's tables, the closure written into memory, Open
// CASCADE's read, transfer and mesh, and the arrays; the median of --runs runs, the mesh made in
// parallel and on one thread. The targets of the window (on arm.step: a 61-face solid within
// 0.4 s, the largest within 1 s) are printed next to them; nothing is asserted.
//
//   kelvornis-bench-view3d [--file FILE] [--runs N] [--record N ...]

#include "common.h"

#include "core/document.h"
#include "geometry/scope.h"
#include "geometry/tessellation.h"
#include "step/records.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <optional>

using namespace kelvornis;

namespace {

struct Figures
{
    double scope = 0;
    geometry::TessellationTimes times;
    std::size_t faces = 0;
    std::size_t triangles = 0;
    double total() const
    {
        return scope + times.writeSeconds + times.readSeconds + times.transferSeconds
               + times.meshSeconds + times.arraySeconds;
    }
};

Figures measure(const step::Records &records, step::RecordIndex r, bool parallel, int runs)
{
    std::vector<Figures> all;
    for (int i = 0; i < runs; ++i) {
        Figures f;
        const auto start = kbench::Clock::now();
        const geometry::Scope scope = geometry::scopeOf(records, r);
        f.scope = kbench::secondsSince(start);
        geometry::TessellationOptions options;
        options.parallel = parallel;
        const geometry::Tessellation mesh = geometry::tessellate(records, scope, options, &f.times);
        f.faces = mesh.faces.size();
        f.triangles = mesh.triangleCount();
        all.push_back(f);
    }
    std::sort(all.begin(), all.end(), [](const Figures &a, const Figures &b) { return a.total() < b.total(); });
    return all[all.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    CLI::App app{"The 3D view's preparation times on a real file"};
    std::string file = KELVORNIS_BENCH_FILE;
    int runs = 5;
    std::vector<std::uint64_t> wanted;
    app.add_option("--file", file, "The STEP file")->check(CLI::ExistingFile);
    app.add_option("--runs", runs, "Runs of each measurement (the median is printed)")->check(CLI::Range(1, 1000));
    app.add_option("--record", wanted, "Records to prepare, by number (default: a face, #840, the largest solid)");
    CLI11_PARSE(app, argc, argv);

    kbench::warmPageCache(file);
    auto start = kbench::Clock::now();
    step::ReadOptions options;
    options.inverse = true;
    const step::Records records = step::Records::read(Document::open(file), options);
    std::printf("file %s: %zu records read in %.3f s (once, before any picture)\n", file.c_str(),
                records.size(), kbench::secondsSince(start));

    std::vector<std::pair<std::string, step::RecordIndex>> targets;
    if (!wanted.empty()) {
        for (const std::uint64_t n : wanted) {
            if (const auto r = records.find(n))
                targets.emplace_back("#" + std::to_string(n), *r);
            else
                std::fprintf(stderr, "kelvornis-bench-view3d: #%llu is not defined\n",
                             static_cast<unsigned long long>(n));
        }
    } else {
        std::optional<step::RecordIndex> face;
        std::optional<step::RecordIndex> largest;
        std::size_t largestFaces = 0;
        for (step::RecordIndex r = 0; r < records.size(); ++r) {
            const geometry::Role role = geometry::roleOf(records, r);
            if (role == geometry::Role::Face && !face)
                face = r;
            if (role == geometry::Role::Solid) {
                const std::size_t faces = geometry::scopeOf(records, r).faceCount;
                if (faces > largestFaces) {
                    largestFaces = faces;
                    largest = r;
                }
            }
        }
        if (face)
            targets.emplace_back("a face", *face);
        if (const auto r = records.find(840); r && geometry::roleOf(records, *r) == geometry::Role::Solid)
            targets.emplace_back("solid #840", *r);
        if (largest)
            targets.emplace_back("the largest solid", *largest);
    }

    std::printf("%-20s %9s %6s %9s %7s %7s %8s %8s %7s %7s %8s\n", "record", "#", "faces", "triangles",
                "scope", "write", "read", "transfer", "mesh", "arrays", "total");
    for (const auto &[what, r] : targets) {
        for (const bool parallel : {true, false}) {
            const Figures f = measure(records, r, parallel, runs);
            std::printf("%-20s %9llu %6zu %9zu %7.4f %7.4f %8.4f %8.4f %7.4f %7.4f %8.4f  (%s)\n",
                        what.c_str(), static_cast<unsigned long long>(records.number(r)), f.faces,
                        f.triangles, f.scope, f.times.writeSeconds, f.times.readSeconds,
                        f.times.transferSeconds, f.times.meshSeconds, f.times.arraySeconds,
                        f.total(), parallel ? "mesh in parallel" : "mesh on one thread");
        }
    }
    std::printf("seconds; the median of %d runs. Targets on arm.step: 61 faces within 0.4 s, the "
                "largest solid within 1 s of the selection (with drawing).\n",
                runs);
    return 0;
}
