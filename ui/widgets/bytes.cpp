/*
 * Converts between raw bytes and QString, with one table serving both directions of Windows-1252.
 * Reading tries strict UTF-8 first and falls back to the code page for the whole text; writing
 * gives up at the first character the code page lacks.
 */
#include "ui/widgets/bytes.h"

#include <QFile>
#include <QStringDecoder>

#include <algorithm>
#include <array>

namespace {

// Windows-1252 at 0x80..0x9F; zero marks the five undefined bytes.
constexpr std::array<char16_t, 32> kCp1252High
    = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
       0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
       0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

QString fromCp1252(std::string_view bytes)
{
    QString text(static_cast<qsizetype>(bytes.size()), Qt::Uninitialized);
    QChar *out = text.data();
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        char16_t u = b;
        // Byte 0x80 takes entry 0, U+20AC; byte 0x81 finds a zero there and stays U+0081.
        if (b >= 0x80 && b <= 0x9F && kCp1252High[b - 0x80] != 0)
            u = kCp1252High[b - 0x80];
        *out++ = QChar(u);
    }
    return text;
}

} // namespace

QString textFromBytes(std::string_view bytes)
{
    // Stateless makes a sequence cut off at the end count as an error instead of being kept for a
    // next call, so such bytes also reach the fallback.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    if (!utf8.hasError())
        return text;
    return fromCp1252(bytes);
}

std::optional<std::string> windows1252Bytes(const QString &text)
{
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(text.size()));
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // U+0000 has to be handled here: further down, the search would find it in the zeros that
        // mark undefined bytes.
        if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
            bytes += static_cast<char>(u);
            continue;
        }
        // 0x80..0x9F: the code page's characters there, and the undefined bytes as themselves.
        const auto high = std::find(kCp1252High.begin(), kCp1252High.end(), u);
        // The position gives the byte: U+0178 at index 31 becomes 0x9F.
        if (high != kCp1252High.end())
            bytes += static_cast<char>(0x80 + (high - kCp1252High.begin()));
        else if (u >= 0x80 && u <= 0x9F && kCp1252High[u - 0x80] == 0)
            bytes += static_cast<char>(u);
        else
            return std::nullopt;
    }
    return bytes;
}

std::string fileNameBytes(const QString &fileName)
{
    return QFile::encodeName(fileName).toStdString();
}
