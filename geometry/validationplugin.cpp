// The validation as a module that kelvornis-cli loads only for props --validate: the tool itself
// links no Open CASCADE, so that every other command starts without mapping its libraries (and
// runs in an address space too small for them).

#include "geometry/validation.h"

#include <exception>
#include <new>
#include <string>
#include <vector>

extern "C" __attribute__((visibility("default"))) int kelvornis_validate_properties(
    const kelvornis::step::Records &records, const kelvornis::step::ProductStructure &structure,
    const kelvornis::step::PropertyReport &report,
    std::vector<kelvornis::geometry::ValidationCheck> &out, std::string &error) noexcept
{
    try {
        out = kelvornis::geometry::validateProperties(records, structure, report);
        return 0;
    } catch (const std::bad_alloc &) {
        return 2;
    } catch (const std::exception &e) {
        error = e.what();
        return 1;
    }
}
