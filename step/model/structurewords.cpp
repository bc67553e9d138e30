/*
 * Puts structure and style faults, each kept as a code, a record and a list of string arguments,
 * into English. A structure fault comes back with its severity, name and message together, while a
 * style fault's message and name are two separate calls. The wording is chosen mostly by which
 * arguments are empty, so whoever fills the arguments must keep the order read here.
 */
#include "step/model/structurewords.h"

#include "step/read/entities.h"
#include "step/read/namedentities.h"

namespace kelvornis::step {

// The English words of a structure fault.
Worded word(const Records &records, const StructureDiagnostic &d)
{
    const std::string subject = hashNumber(records, d.record);
    // A missing argument reads as an empty string, so a short list selects one of the shorter
    // wordings below instead of reading past the end.
    const auto arg = [&](std::size_t i) { return i < d.args.size() ? d.args[i] : std::string(); };
    switch (d.fault) {
    case StructureFault::UsageNotDefinition: {
        const std::string head
            = "use " + subject + " names " + arg(1) + " as its " + arg(0) + " product definition";
        // Tested before the empty type: "$" stands for no reference at all and would otherwise be
        // worded as a record that is not defined.
        if (arg(1) == "$")
            return {true, "usage_not_definition",
                    "use " + subject + " names no " + arg(0) + " product definition"};
        if (arg(2).empty())
            return {true, "usage_not_definition", head + ", but " + arg(1) + " is not defined"};
        // With arguments "relating", "#7" and "PRODUCT" on use #42: "use #42 names #7 as its
        // relating product definition, but #7 is a PRODUCT, not a PRODUCT_DEFINITION".
        return {true, "usage_not_definition",
                head + ", but " + arg(1) + " is " + withArticle(arg(2))
                    + ", not a PRODUCT_DEFINITION"};
    }
    case StructureFault::UsageCycle:
        return {true, "usage_cycle",
                "use " + subject + " closes a cycle of uses: " + arg(0) + " (not followed)"};
    case StructureFault::ShapeWithoutProduct:
        // The one structure fault returned with error false.
        return {false, "shape_without_product",
                "shape representation " + subject
                    + " holds solids or shells, but no product definition has it"};
    case StructureFault::DefinitionWithoutProduct: {
        const std::string head = "product definition " + subject + " has no " + arg(0);
        // Here an empty second argument means that nothing is named, where the usage fault has
        // "$".
        if (arg(1).empty())
            return {true, "definition_without_product", head + ": none is named"};
        if (arg(2).empty())
            return {true, "definition_without_product", head + ": " + arg(1) + " is not defined"};
        return {true, "definition_without_product",
                head + ": " + arg(1) + " is " + withArticle(arg(2))};
    }
    case StructureFault::PlacementUnreadable:
        return {true, "placement_unreadable",
                "the placement of use " + subject + " cannot be read: " + arg(0) + ": " + arg(1)};
    }
    // Reached only by a value outside the cases above, as the switch has no default.
    return {true, "unknown", subject};
}

std::string message(const Records &records, const StyleDiagnostic &d)
{
    const std::string subject = hashNumber(records, d.record);
    const auto arg = [&](std::size_t i) { return i < d.args.size() ? d.args[i] : std::string(); };
    switch (d.fault) {
    case StyleFault::ItemNotDefined:
        return arg(0).empty() ? "styled item " + subject + " names no item"
                              : "styled item " + subject + " names " + arg(0) + " as its item, but "
                                    + arg(0) + " is not defined";
    case StyleFault::StyleUnreadable:
        return "a style of styled item " + subject + " cannot be read: " + arg(0) + ": " + arg(1);
    }
    return subject;
}

const char *faultName(StyleFault f)
{
    // Two-way choice: a further StyleFault would be named "style_unreadable" until it gets its own
    // case.
    return f == StyleFault::ItemNotDefined ? "item_not_defined" : "style_unreadable";
}

} // namespace kelvornis::step
