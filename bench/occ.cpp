// kelvornis-bench-occ: reads FILE once with Open CASCADE's STEPControl_Reader::ReadFile, the step
// that parses a STEP file into Open CASCADE's entity model, and prints the wall time of that call
// and the number of entities the model holds. kelvornis-bench-records runs it as a child process
// to put `kelvornis-cli check` next to it on the same file; its peak memory comes from there.
//
//   kelvornis-bench-occ FILE
//
// Prints two lines of its own, `readfile_seconds S` and `entities N` (Open CASCADE may print
// messages before them), and exits with 0; with 1 when ReadFile fails, with 2 on a usage error.

#include <IFSelect_ReturnStatus.hxx>
#include <Interface_InterfaceModel.hxx>
#include <STEPControl_Reader.hxx>
#include <Standard_Failure.hxx>

#include <chrono>
#include <cstdio>
#include <string_view>

int main(int argc, char **argv)
{
    const std::string_view first = argc >= 2 ? argv[1] : "";
    const bool help = argc == 2 && (first == "--help" || first == "-h");
    if (help || argc != 2 || first.empty() || first[0] == '-') {
        std::fprintf(help ? stdout : stderr,
                     "usage: kelvornis-bench-occ FILE\n"
                     "Reads FILE once with Open CASCADE's STEPControl_Reader::ReadFile and prints"
                     " the wall time of that call and the number of entities read.\n");
        return help ? 0 : 2;
    }
    try {
        STEPControl_Reader reader;
        const auto start = std::chrono::steady_clock::now();
        const IFSelect_ReturnStatus status = reader.ReadFile(argv[1]);
        const double seconds
            = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (status != IFSelect_RetDone) {
            std::fprintf(stderr, "kelvornis-bench-occ: ReadFile(%s) returned status %d\n", argv[1],
                         static_cast<int>(status));
            return 1;
        }
        const Handle(Interface_InterfaceModel) model = reader.Model();
        std::printf("readfile_seconds %.6f\nentities %d\n", seconds,
                    model.IsNull() ? 0 : model->NbEntities());
    } catch (const Standard_Failure &e) {
        std::fprintf(stderr, "kelvornis-bench-occ: %s\n", e.GetMessageString());
        return 1;
    }
    return 0;
}
