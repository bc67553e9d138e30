/*
 * Turns plain lines into a SourceText and a LineList back into plain lines, moves whole files to
 * and from strings as raw bytes, and gives a test a scratch directory that lasts as long as its
 * object.
 */
#pragma once

#include "core/linelist.h"
#include "core/sourcetext.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace kelvornis::test {

// Every line, the last one too, gets a CR LF: {"a", "b"} becomes "a\r\nb\r\n", and no lines give
// no bytes.
inline std::shared_ptr<const SourceText> textOf(const std::vector<std::string> &lines)
{
    std::string bytes;
    for (const std::string &line : lines) {
        bytes += line;
        bytes += "\r\n";
    }
    return SourceText::fromBytes(std::move(bytes));
}

inline std::vector<std::string> linesOf(const LineList &list)
{
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < list.count(); ++i)
        lines.push_back(list.line(static_cast<long long>(i)));
    return lines;
}

inline std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeFile(const std::string &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// A fresh directory, removed at the end of the test.
class TempDir
{
public:
    TempDir()
    {
        std::string tmpl = (std::filesystem::temp_directory_path() / "kelvornis-test-XXXXXX").string();
        // mkdtemp writes the final name over the X's, so it needs a writable buffer.
        m_path = ::mkdtemp(tmpl.data());
    }
    ~TempDir()
    {
        std::error_code ec;
        // A test may have made the directory read-only, which would stop its entries from being
        // deleted. Errors go to ec, as a destructor must not throw.
        std::filesystem::permissions(m_path, std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(m_path, ec);
    }
    std::string file(const std::string &name) const { return (m_path / name).string(); }
    const std::filesystem::path &path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

} // namespace kelvornis::test
