// gzip-compressed files read as their decompressed text, wherever the file is opened; damaged
// ones end in a clear failure.

#include "core/document.h"
#include "core/exceptions.h"
#include "core/mappedfile.h"
#include "core/progress.h"
#include "core/sourcetext.h"
#include "support.h"
#include "ui/messages_de.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <string>
#include <vector>

using namespace kelvornis;
using namespace kelvornis::test;

namespace {

const std::string kText = "ISO-10303-21;\r\nHEADER;\r\nENDSEC;\r\nDATA;\r\n"
                          "#1=PLANE('',#2);\r\n#2=AXIS2_PLACEMENT_3D('',#3,$,$);\r\n"
                          "#3=CARTESIAN_POINT('',(0.,0.,0.));\r\nENDSEC;\r\nEND-ISO-10303-21;\r\n";

std::string textOf(const std::string &path, const LoadOptions &options = {})
{
    const SourceText text(path, options);
    return std::string(text.text());
}

// Whatever the name, the content decides: the lines, the index and the sizes are those of the
// decompressed text.
TEST(Gzip, ReadsAsTheDecompressedTextWhateverTheName)
{
    TempDir dir;
    for (const char *name : {"part.stp.gz", "part.stpZ", "part.stp", "noname"}) {
        const std::string path = dir.path(name);
        writeFile(path, gzipped(kText));
        const auto document = Document::open(path);
        const SourceText &text = document->text();
        EXPECT_EQ(text.text(), kText) << name;
        EXPECT_TRUE(text.isDecompressed());
        EXPECT_TRUE(text.isWhole());
        EXPECT_EQ(text.byteSize(), kText.size());
        EXPECT_EQ(text.lineCount(), 9u);
        EXPECT_EQ(text.line(5), "#2=AXIS2_PLACEMENT_3D('',#3,$,$);");
        ASSERT_TRUE(document->index().find(3));
        EXPECT_EQ(document->index().find(3)->line, 6u);
    }
    // A plain file is left as it is.
    writeFile(dir.path("plain.stp"), kText);
    const SourceText plain(dir.path("plain.stp"), {});
    EXPECT_FALSE(plain.isDecompressed());
    EXPECT_EQ(plain.text(), kText);
}

// NULs in the text end it as in a plain file, but the whole file counts: its size is the
// decompressed size, as a reader needs it to say how much the NUL cut off.
TEST(Gzip, NulEndsTheTextAndTheSizeIsTheWholeText)
{
    TempDir dir;
    const std::string bytes = std::string("#1=A();\n") + '\0' + "#2=B();\n";
    // Not "nul.gz": Windows reserves NUL, with any extension, for its null device.
    writeFile(dir.path("withnul.gz"), gzipped(bytes));
    const SourceText text(dir.path("withnul.gz"), {});
    EXPECT_EQ(text.text(), "#1=A();\n");
    EXPECT_EQ(text.byteSize(), bytes.size());
}

// Members written one after another (`cat a.gz b.gz`) read as one text, as gzip reads them.
TEST(Gzip, MembersOneAfterAnotherReadAsOneText)
{
    TempDir dir;
    writeFile(dir.path("two.gz"), gzipped("#1=A();\n") + gzipped("#2=B();\n") + gzipped(""));
    EXPECT_EQ(textOf(dir.path("two.gz")), "#1=A();\n#2=B();\n");
}

// Compressed data through a pipe is read to its end, NULs and all, then decompressed.
TEST(Gzip, ReadFromAPipe)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no /dev/fd to name an anonymous pipe by";
#else
    const std::string compressed = gzipped(kText);
    ASSERT_NE(compressed.find('\0'), std::string::npos) << "the test wants NULs in the stream";
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // Small enough for the pipe's buffer: written and closed before the reading starts.
    ASSERT_EQ(::write(fds[1], compressed.data(), compressed.size()),
              static_cast<ssize_t>(compressed.size()));
    ::close(fds[1]);
    const std::string text = textOf("/dev/fd/" + std::to_string(fds[0]));
    ::close(fds[0]);
    EXPECT_EQ(text, kText);
#endif
}

struct Damage
{
    const char *name;
    std::function<std::string()> bytes;
    std::string detail;
};

void PrintTo(const Damage &d, std::ostream *os)
{
    *os << d.name;
}

class GzipDamage : public testing::TestWithParam<Damage>
{};

TEST_P(GzipDamage, EndsInEDecompressErrorNamingFileAndDamage)
{
    TempDir dir;
    const std::string path = dir.path("bad.stp.gz");
    writeFile(path, GetParam().bytes());
    try {
        Document::open(path);
        FAIL() << "opened";
    } catch (const EDecompressError &e) {
        EXPECT_EQ(e.fileName(), path);
        EXPECT_EQ(e.detail(), GetParam().detail);
        EXPECT_EQ(germanMessageOf(e), "Datei " + path + " kann nicht entpackt werden");
    }
}

std::string flipped(std::string bytes, std::size_t at)
{
    bytes[at] = static_cast<char>(bytes[at] ^ 0x55);
    return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GzipDamage,
    testing::Values(Damage{"CutOff", [] { return gzipped(kText).substr(0, 40); },
                           "the compressed data ends early (the file is cut off)"},
                    Damage{"OnlyTheMagic", [] { return std::string("\x1F\x8B"); },
                           "the compressed data ends early (the file is cut off)"},
                    Damage{"UnknownMethod", [] { return std::string("\x1F\x8Bxxxxxxxxxxxxxxxx"); },
                           "the compressed data is damaged (unknown compression method)"},
                    Damage{"WrongChecksum",
                           [] {
                               std::string bytes = gzipped(kText);
                               return flipped(bytes, bytes.size() - 6);
                           },
                           "the compressed data is damaged (incorrect data check)"},
                    Damage{"BytesAfterTheEnd", [] { return gzipped(kText) + "garbage"; },
                           "bytes after the end of the compressed data"}),
    [](const testing::TestParamInfo<Damage> &p) { return std::string(p.param.name); });

// A small file that inflates past the bound is refused before it fills the memory.
TEST(Gzip, DecompressionBombIsRefusedAtTheBound)
{
    TempDir dir;
    const std::string path = dir.path("bomb.gz");
    const std::string big(std::size_t(8) << 20, 'A');
    writeFile(path, gzipped(big, 9));
    ASSERT_LT(readFile(path).size(), std::size_t(64) << 10);
    LoadOptions options;
    options.maxDecompressedBytes = std::uint64_t(1) << 20;
    try {
        const SourceText text(path, options);
        FAIL() << "decompressed " << text.byteSize() << " bytes";
    } catch (const EDecompressError &e) {
        EXPECT_EQ(e.detail(), "it decompresses to more than 1 MiB");
    }
    // Exactly at the bound is fine.
    options.maxDecompressedBytes = big.size();
    EXPECT_EQ(SourceText(path, options).byteSize(), big.size());
    EXPECT_EQ(MappedFile::kMaxDecompressedBytes, std::uint64_t(4) << 30);
}

// The default bound: the least of the fixed bound, a ratio to the compressed size (with a floor
// for small files) and two thirds of the memory available, which may be unknown.
TEST(Gzip, BoundFromTheCompressedSizeAndTheMemoryAvailable)
{
    constexpr std::uint64_t MiB = std::uint64_t(1) << 20;
    constexpr std::uint64_t GiB = std::uint64_t(1) << 30;
    using Reason = DecompressBound::Reason;
    struct Case
    {
        std::uint64_t compressed, available, bytes;
        Reason reason;
    };
    const Case cases[] = {
        {1000, 0, kRatioFloorBytes, Reason::Ratio},
        {1000, 16 * GiB, kRatioFloorBytes, Reason::Ratio},
        {2 * MiB, 16 * GiB, 2 * MiB * kMaxCompressionRatio, Reason::Ratio},
        {100 * MiB, 16 * GiB, MappedFile::kMaxDecompressedBytes, Reason::Size},
        {100 * MiB, 0, MappedFile::kMaxDecompressedBytes, Reason::Size},
        {std::uint64_t(1) << 60, 0, MappedFile::kMaxDecompressedBytes, Reason::Size},
        {100 * MiB, 3 * GiB, 2 * GiB, Reason::Memory},
        {1000, 3 * MiB, 2 * MiB, Reason::Memory},
    };
    for (const Case &c : cases) {
        const DecompressBound b = decompressBound(c.compressed, c.available);
        EXPECT_EQ(b.bytes, c.bytes) << c.compressed << " compressed, " << c.available << " free";
        EXPECT_EQ(b.reason, c.reason) << c.compressed << " compressed, " << c.available << " free";
    }
    EXPECT_GT(availableMemoryBytes(), 0u) << "neither the system nor a control group says";
}

// What lies past the bytes held before counting is counted first, then inflated again into
// memory: the text, member boundaries in the counted part, damage and a cut there, and the
// progress over the compressed bytes all come out as without the count.
TEST(Gzip, RestCountedBeforeItIsKept)
{
    constexpr std::uint64_t kHeld = std::uint64_t(1) << 20;
    std::string text;
    for (int i = 0; text.size() < 3 * kHeld; ++i)
        text += "#" + std::to_string(i) + "=CARTESIAN_POINT('',(" + std::to_string(i % 977)
                + ".5,0.,1.E-3));\n";
    const std::string one = gzipped(text);
    const std::string members
        = gzipped(text.substr(0, kHeld + 4096)) + gzipped("") + gzipped(text.substr(kHeld + 4096));
    TempDir dir;
    LoadOptions options;
    options.decompressCountFromBytes = kHeld;
    for (const std::string *bytes : {&one, &members}) {
        writeFile(dir.path("part.stp.gz"), *bytes);
        const SourceText read(dir.path("part.stp.gz"), options);
        EXPECT_EQ(read.text(), text);
        EXPECT_EQ(read.lineCount(), SourceText(InMemory{text}, {}).lineCount());
        // Decompressing is the file's last phase: what it shows at the end is its whole.
        Progress observed;
        const MappedFile file(dir.path("part.stp.gz"), &observed, 0, kHeld);
        EXPECT_EQ(file.bytes(), text);
        const Progress::State end = observed.state();
        ASSERT_EQ(end.phase, Progress::Phase::Decompressing);
        EXPECT_EQ(end.total, bytes->size());
        EXPECT_LE(end.done, end.total);
        EXPECT_GE(end.done + 2, end.total) << "the progress stops short of the end";
    }

    struct Fault
    {
        const char *name;
        std::string bytes;
        std::string detail;
    };
    const Fault faults[] = {
        {"WrongChecksum", flipped(one, one.size() - 6),
         "the compressed data is damaged (incorrect data check)"},
        {"CutOff", one.substr(0, one.size() - 100),
         "the compressed data ends early (the file is cut off)"},
        {"BytesAfterTheEnd", one + "garbage", "bytes after the end of the compressed data"},
    };
    for (const Fault &f : faults) {
        writeFile(dir.path("bad.stp.gz"), f.bytes);
        try {
            const SourceText read(dir.path("bad.stp.gz"), options);
            ADD_FAILURE() << f.name << ": read " << read.byteSize() << " bytes";
        } catch (const EDecompressError &e) {
            EXPECT_EQ(e.detail(), f.detail) << f.name;
        }
    }
}

// A bomb: past the bytes held, the count finds it beyond the bound (here the floor of the ratio
// bound, since its compressed size is small), and it is refused before memory is taken for it.
TEST(Gzip, BombPastTheHeldBytesIsRefusedByItsRatio)
{
    TempDir dir;
    const std::string path = dir.path("bomb.gz");
    writeFile(path, gzipped(std::string(kRatioFloorBytes + 1, '\0'), 9));
    const auto compressed = readFile(path).size();
    ASSERT_LT(compressed * kMaxCompressionRatio, kRatioFloorBytes);
    LoadOptions options;
    options.decompressCountFromBytes = std::uint64_t(1) << 20;
    try {
        const SourceText text(path, options);
        FAIL() << "decompressed " << text.byteSize() << " bytes";
    } catch (const EDecompressError &e) {
        EXPECT_EQ(e.detail(), "it decompresses to more than 512 times its size (64 MiB), which no"
                              " STEP text does");
    }
    // At the floor it is read (it is a text of NULs).
    writeFile(path, gzipped(std::string(kRatioFloorBytes, '\0'), 9));
    EXPECT_EQ(SourceText(path, options).byteSize(), kRatioFloorBytes);
}

} // namespace
