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

EFOpenError::EFOpenError(const std::string &fileName)
    : Exception(withFileName("Datei ", fileName, " kann nicht geöffnet werden"))
{}

EFCreateError::EFCreateError(const std::string &fileName)
    : Exception(withFileName("Datei ", fileName, " kann nicht erstellt werden"))
{}

EWriteError::EWriteError() : Exception("Stream-Write-Fehler") {}

EStringListError::EStringListError(long long index)
    : Exception(
        withFileName("Der Index der Liste überschreitet das Maximum (", std::to_string(index), ")"))
{}

EOutOfResources::EOutOfResources() : Exception("Zeile kann nicht eingefügt werden") {}

} // namespace kelvornis
