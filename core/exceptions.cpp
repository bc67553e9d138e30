#include "core/exceptions.h"

namespace kelvornis {

namespace {
std::string withFileName(const char *before, const std::string &fileName, const char *after)
{
    std::string text = before;
    text += fileName;
    text += after;
    return text;
}
} // namespace

EFileError::EFileError(const std::string &message, const std::string &fileName, int error)
    : Exception(message)
    , m_fileName(std::make_shared<const std::string>(fileName))
    , m_error(error)
{}

EFOpenError::EFOpenError(const std::string &fileName, int error, Step step)
    : EFileError(withFileName("Datei ", fileName, " kann nicht geöffnet werden"), fileName, error)
    , m_step(step)
{}

EFCreateError::EFCreateError(const std::string &fileName, int error)
    : EFileError(withFileName("Datei ", fileName, " kann nicht erstellt werden"), fileName, error)
{}

EWriteError::EWriteError(const std::string &fileName, int error)
    : EFileError("Stream-Write-Fehler", fileName, error)
{}

EDecompressError::EDecompressError(const std::string &fileName, const std::string &detail)
    : EFileError(withFileName("Datei ", fileName, " kann nicht entpackt werden"), fileName, 0)
    , m_detail(std::make_shared<const std::string>(detail))
{}

EStringListError::EStringListError(long long index)
    : Exception(
        withFileName("Der Index der Liste überschreitet das Maximum (", std::to_string(index), ")"))
    , m_index(index)
{}

EOutOfResources::EOutOfResources(Limit limit)
    : EOutOfResources("Zeile kann nicht eingefügt werden", limit)
{}

EOutOfResources::EOutOfResources(const std::string &message, Limit limit)
    : Exception(message)
    , m_limit(limit)
{}

EOutOfMemory::EOutOfMemory() : EOutOfResources("Zu wenig Arbeitsspeicher", Limit::Tables) {}

ESystemError::ESystemError(int error)
    : Exception("Ein Systemaufruf ist fehlgeschlagen")
    , m_error(error)
{}

ESchemaNotFound::ESchemaNotFound(const std::string &wanted, const std::string &places)
    : Exception("Schema " + wanted + " nicht gefunden (gesucht in " + places + ")")
    , m_wanted(std::make_shared<const std::string>(wanted))
    , m_places(std::make_shared<const std::string>(places))
{}

EArgumentError::EArgumentError(Code code, std::vector<std::string> arguments)
    : Exception("Ungültige Angabe")
    , m_code(code)
    , m_arguments(std::make_shared<const std::vector<std::string>>(std::move(arguments)))
{}

EUndefinedNumbers::EUndefinedNumbers(std::vector<std::uint64_t> numbers,
                                     const std::string &fileName)
    : Exception(withFileName("Nicht definiert in ", fileName, ""))
    , m_numbers(std::make_shared<const std::vector<std::uint64_t>>(std::move(numbers)))
    , m_fileName(std::make_shared<const std::string>(fileName))
{}

ENoEntity::ENoEntity(const std::string &name, const std::string &schema, const std::string &path,
                     std::vector<std::string> closest)
    : Exception("Entität " + name + " nicht im Schema " + schema)
    , m_name(std::make_shared<const std::string>(name))
    , m_schema(std::make_shared<const std::string>(schema))
    , m_path(std::make_shared<const std::string>(path))
    , m_closest(std::make_shared<const std::vector<std::string>>(std::move(closest)))
{}

} // namespace kelvornis
