/*
 * Expands the one fault list into two constant arrays, message rows and enum values, in the same
 * order as the ExpressFault enum. That shared order is what lets a lookup index the rows directly
 * by a fault's value. expressMessage takes its row the same way and copies the text, putting one
 * argument at each {}.
 */
#include "step/schema/expressfaults.h"

namespace kelvornis::step::schema {

namespace {

constexpr ExpressFaultInfo kFaults[] = {
#define KELVORNIS_EXPRESS_FAULT_INFO(name, severity, message)                                      \
    ExpressFaultInfo{#name, Severity::severity, message},
    KELVORNIS_EXPRESS_FAULTS(KELVORNIS_EXPRESS_FAULT_INFO)
#undef KELVORNIS_EXPRESS_FAULT_INFO
};

constexpr ExpressFault kAll[] = {
#define KELVORNIS_EXPRESS_FAULT_VALUE(name, severity, message) ExpressFault::name,
    KELVORNIS_EXPRESS_FAULTS(KELVORNIS_EXPRESS_FAULT_VALUE)
#undef KELVORNIS_EXPRESS_FAULT_VALUE
};

} // namespace

const ExpressFaultInfo &expressFaultInfo(ExpressFault fault)
{
    return kFaults[static_cast<std::size_t>(fault)];
}

std::span<const ExpressFault> allExpressFaults()
{
    return kAll;
}

std::string expressMessage(const ExpressDiagnostic &d)
{
    const std::string_view format = expressFaultInfo(d.fault).message;
    std::string out;
    out.reserve(format.size() + 32);
    auto arg = d.arguments.begin();
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '{' && i + 1 < format.size() && format[i + 1] == '}') {
            // The {} is passed over even with no argument left: Expected with just "a" gives
            // "expected a before ".
            if (arg != d.arguments.end())
                out.append(*arg++);
            ++i;
            continue;
        }
        out += format[i];
    }
    return out;
}

} // namespace kelvornis::step::schema
