#pragma once

#include <QString>

#include <optional>
#include <string>
#include <string_view>

// Lines and messages are bytes. They are shown as UTF-8 where they are valid UTF-8, otherwise as
// Windows-1252 (bytes of 0x80 to 0x9F that code page leaves undefined show as the same code
// point, like Latin-1). The bytes themselves never change.
QString textFromBytes(std::string_view bytes);

// text in Windows-1252 as textFromBytes reads it back; nullopt when text has a character that
// code page does not have.
std::optional<std::string> windows1252Bytes(const QString &text);

// A file name as the core's file functions take it (the local 8-bit encoding).
std::string fileNameBytes(const QString &fileName);
