// Opening a file as the command-line tool does: the pieces in which compressed input is handed
// over, and named pipes whose writer comes second.

#include "core/mappedfile.h"
#include "support.h"

#include <gtest/gtest.h>

#include <string>

using namespace kelvornis;
using namespace kelvornis::test;

namespace {

// A member may end exactly where a piece of the compressed input handed over ends: the next one
// is then found at the start of the next piece, before it and after it alike.
TEST(MappedFile, MemberEndingWhereAPieceOfInputEnds)
{
    constexpr std::size_t kPiece = std::size_t(4) << 20;
    // Stored (level 0), so that the compressed size follows the text's byte by byte.
    std::size_t n = kPiece - 200;
    std::string first = gzipped(std::string(n, 'a'), 0);
    while (first.size() != kPiece) {
        n += first.size() < kPiece ? 1 : std::size_t(-1);
        first = gzipped(std::string(n, 'a'), 0);
    }
    TempDir dir;
    for (const std::size_t shift : {std::size_t(0), std::size_t(1), std::size_t(2)}) {
        // The first member shortened by 0, 1 and 2 bytes of text: the second member's magic
        // bytes then stand at, just after and across the end of the first piece.
        const std::string head = gzipped(std::string(n - shift, 'a'), 0);
        const std::string path = dir.path("two.gz");
        writeFile(path, head + gzipped("#2=B();\n"));
        const MappedFile file(path);
        EXPECT_EQ(file.bytes(), std::string(n - shift, 'a') + "#2=B();\n") << shift;
    }
}

#ifndef _WIN32
TEST(MappedFile, PipeWhoseWriterComesSecond)
{
    const std::string text = "ISO-10303-21;\n";
    {
        // Waiting: the writer's bytes, all of them.
        FifoWriter writer(text);
        const MappedFile file(writer.path(), nullptr, 0, 0, true);
        EXPECT_EQ(file.bytes(), text);
        EXPECT_TRUE(writer.delivered());
    }
    {
        // A writer that comes and goes without a byte: an empty file, no hang.
        FifoWriter writer("");
        const MappedFile file(writer.path(), nullptr, 0, 0, true);
        EXPECT_EQ(file.bytes(), "");
        EXPECT_TRUE(writer.delivered());
    }
}
#endif

} // namespace
