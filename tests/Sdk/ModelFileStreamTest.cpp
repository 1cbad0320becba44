// Byte channels, buffered line input, the number writers and the token
// readers of the model files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <unistd.h>
#include <vector>

#include "Sdk/ModelFile.h"
#include "Sdk/ModelFileLineBuffer.h"
#include "Sdk/ModelFileReadAhead.h"
#include "Sdk/ModelFileStream.h"
#include "tests/Sdk/ModelFileTestSupport.h"

using namespace ZORV;

namespace {

using namespace modelfile_test;

// Uses EXPECT rather than ASSERT because gtest's ASSERT macros return without a value and so need
// a void function. The text is taken after flush, so whatever the stream still holds is part of
// it.
std::string written(double v) {
    TextOStream out;
    EXPECT_TRUE(out.writeDouble(v));
    EXPECT_TRUE(out.flush());
    return out.text;
}

// Refills the caller's buffer and hands the same object back. Tests reuse one buffer for many
// lines, so clear has to drop the old read position as well as the old bytes; DoubleTokens relies
// on this when a refused token follows one read to the end.
LineBuffer& lineOf(LineBuffer& line, const std::string& text) {
    line.clear();
    for (char c : text) line.push(c);
    return line;
}

}  // namespace

// ------------------------------------------------------------- channels --

// Only the suffix and the path length count (the files need not exist).
TEST(ModelFileChannel, SuffixChoosesTheKind) {
    struct Case { const char* name; int kind; };  // 0 plain, 1 gzip, 2 bzip2
    // ".gz" alone is plain because nothing precedes the suffix, yet "/tmp/zorv-no-such-dir/.gz" is
    // gzip: the length that counts is that of the whole path, not of the file name. "model.gz.txt"
    // is plain since only the end is looked at.
    const Case cases[] = {
        {"model.GZ", 1}, {"model.gz", 1}, {"a.gz", 1}, {".gz", 0}, {"x.bz2", 2}, {"X.BZ2", 2},
        {".bz2", 0}, {"model.txt", 0}, {"gz", 0}, {"model.bz", 0}, {"model.gz.txt", 0},
        {"/tmp/zorv-no-such-dir/.gz", 1},
    };
    for (const Case& c : cases) {
        auto f = File::open(c.name, true);
        // A null pointer or some further class ends up as -1, which no case expects, so either
        // fails the comparison instead of passing for plain.
        int kind = dynamic_cast<GzFile*>(f.get()) ? 1 : dynamic_cast<BzFile*>(f.get()) ? 2
                   : dynamic_cast<PlainFile*>(f.get()) ? 0 : -1;
        EXPECT_EQ(kind, c.kind) << c.name;
    }
}

TEST(ModelFileChannel, BytesRoundTripThroughEveryKind) {
    TempDir tmp;
    std::string payload;
    // The payload comes to 53890 bytes, so the 777-byte buffer below needs at least 70 reads. The
    // "\r\n" endings would expose a channel that translates line ends.
    for (int i = 0; i < 5000; ++i) payload += "line " + std::to_string(i) + "\r\n";
    struct Case { const char* name; std::string magic; };
    // The first bytes on disk show which format was written; a round trip alone would also succeed
    // if all three kinds stored plain text. For the plain file they are simply the start of the
    // payload.
    const Case cases[] = {{"m.txt", "line"}, {"m.gz", "\x1f\x8b"}, {"m.bz2", "BZh"}};
    for (const Case& c : cases) {
        std::string p = tmp.path(c.name);
        {
            auto f = File::open(p.c_str(), false);
            ASSERT_TRUE(f->isOpen());
            // Several writes, one of them empty.
            ASSERT_EQ(f->write(payload.data(), 100), 100);
            ASSERT_EQ(f->write(payload.data(), 0), 0);
            int32_t rest = static_cast<int32_t>(payload.size() - 100);
            ASSERT_EQ(f->write(payload.data() + 100, rest), rest);
            EXPECT_TRUE(f->close());
            EXPECT_TRUE(f->close());  // a second close does nothing
        }
        EXPECT_EQ(readRaw(p).compare(0, c.magic.size(), c.magic), 0) << c.name;
        auto f = File::open(p.c_str(), true);
        ASSERT_TRUE(f->isOpen());
        std::string back;
        char buf[777];
        // Declared outside the loop because its last value matters: 0 is a clean end, a negative
        // value a read error, and both stop the loop.
        int32_t n;
        while ((n = f->read(buf, sizeof buf)) > 0) back.append(buf, static_cast<size_t>(n));
        EXPECT_EQ(n, 0) << c.name;
        EXPECT_EQ(f->read(buf, sizeof buf), 0) << "end stays the end: " << c.name;
        EXPECT_EQ(back, payload) << c.name;
    }
}

TEST(ModelFileChannel, MissingFileIsNotOpen) {
    TempDir tmp;
    for (const char* name : {"none.txt", "none.gz", "none.bz2"}) {
        std::string p = tmp.path(name);
        EXPECT_FALSE(File::open(p.c_str(), true)->isOpen()) << name;
        // Opening for writing may create a file but not its directory, so a missing directory is
        // what makes the write side fail.
        std::string bad = tmp.path(std::string("no-such-dir/") + name);
        EXPECT_FALSE(File::open(bad.c_str(), false)->isOpen()) << name;
    }
    // The result is dereferenced unchecked here and above, so open has to return an object even
    // when it fails; the failure shows only through isOpen.
    EXPECT_FALSE(File::open(nullptr, true)->isOpen());
}

// A truncated or damaged compressed file is an input failure, not a short
// file that reads as complete.
TEST(ModelFileChannel, DamagedCompressedInputFails) {
    TempDir tmp;
    std::string payload(20000, 'x');
    // Every seventh byte becomes a letter that depends on its position (0 gives 'a', 7 gives 'h',
    // 14 gives 'o'), so the data is not one single run of 'x'.
    for (int i = 0; i < 20000; i += 7) payload[i] = static_cast<char>('a' + i % 26);
    for (const char* name : {"t.gz", "t.bz2"}) {
        std::string p = tmp.path(name);
        {
            // There is no explicit close: the inner scope destroys the file object, and the
            // compressed data must be complete on disk before readRaw takes it.
            auto f = File::open(p.c_str(), false);
            ASSERT_EQ(f->write(payload.data(), static_cast<int32_t>(payload.size())), 20000);
        }
        std::string raw = readRaw(p);
        for (int variant = 0; variant < 2; ++variant) {
            // Each variant starts from the intact bytes, so the damage does not add up. Variant 0
            // cuts the file in half; variant 1 keeps the length and flips four bits (0x55) of the
            // middle byte.
            std::string damaged = raw;
            if (variant == 0) damaged.resize(raw.size() / 2);
            else damaged[raw.size() / 2] ^= 0x55;
            writeRaw(p, damaged);
            auto f = File::open(p.c_str(), true);
            ASSERT_TRUE(f->isOpen());
            IFileStream in(*f, 256);
            char c;
            // The count only serves the failure message. readByte returns false at the end and on
            // an error alike, so failed() is what tells the two apart.
            size_t count = 0;
            while (in.readByte(c)) ++count;
            EXPECT_TRUE(in.failed()) << name << " variant " << variant << " read " << count;
        }
    }
}

TEST(ModelFileChannel, WriteFailureIsReportedAtTheLatestOnClose) {
    // /dev/full is a Linux device that refuses written data as if the disk were full; on systems
    // without it the test is skipped.
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    std::string small = "MODEL demo";
    for (const char* path : {"/dev/full"}) {
        auto f = File::open(path, false);
        ASSERT_TRUE(f->isOpen());
        OFileStream out(*f);
        out.writeText(small.c_str());
        // stdio buffers the bytes; the failure shows on close.
        EXPECT_FALSE(out.failed() && f->close());
    }
    {
        auto f = File::open("/dev/full", false);
        OFileStream out(*f);
        // One mebibyte is more than stdio holds back by default, so the device's refusal reaches
        // the stream during the write and not only on close.
        std::string big(1 << 20, 'x');
        out.writeText(big.c_str(), static_cast<int32_t>(big.size()));
        EXPECT_TRUE(out.failed());
        EXPECT_FALSE(out.writeText("more"));  // sticky
        EXPECT_FALSE(f->close());
    }
}

// ---------------------------------------------------------- line input --

// A carriage return ends a line too, alone or before a newline.
TEST(ModelFileStream, ReadLineSplitsLinesAtNewlinesAndCarriageReturns) {
    TempDir tmp;
    std::string p = tmp.path("lines.txt");
    // After "  MIN E1" the bare "\n" gives one empty line and "\r\n" gives one more, not two; the
    // lone "\r" separates "a" from "b". The last line counts although no newline ends it.
    writeRaw(p, "MODEL demo\r\n  MIN E1\n\n\r\na\rb\nlast line without newline");
    // With a buffer of one byte, "\r" and "\n" arrive in different refills, so the pair must still
    // be taken as one line end across them.
    for (int32_t bufferSize : {1, 3, 256}) {
        auto f = File::open(p.c_str(), true);
        IFileStream in(*f, bufferSize);
        LineBuffer line;
        std::vector<std::string> lines;
        while (in.readLine(line)) lines.emplace_back(line.data(), static_cast<size_t>(line.size()));
        EXPECT_FALSE(in.failed());
        const std::vector<std::string> expected = {"MODEL demo", "  MIN E1", "", "", "a", "b",
                                                   "last line without newline"};
        EXPECT_EQ(lines, expected) << bufferSize;
    }
}

TEST(ModelFileStream, EmptyFileHasNoFirstLine) {
    TempDir tmp;
    std::string p = tmp.path("empty.txt");
    writeRaw(p, "");
    auto f = File::open(p.c_str(), true);
    IFileStream in(*f, 256);
    LineBuffer line;
    EXPECT_FALSE(in.readLine(line));
    EXPECT_FALSE(in.failed());

    // An empty line and no line are different results: the first is true with size 0, the second
    // is false. A final newline does not open another line.
    TextIStream one("\n");
    EXPECT_TRUE(one.readLine(line));
    EXPECT_EQ(line.size(), 0);
    EXPECT_FALSE(one.readLine(line));
}

TEST(ModelFileStream, LongLineGrowsTheBuffer) {
    std::string text(100000, 'v');
    TextIStream in(text + "\nnext");
    LineBuffer line;
    ASSERT_TRUE(in.readLine(line));
    EXPECT_EQ(std::string(line.data(), static_cast<size_t>(line.size())), text);
    // The short line after the long one shows that nothing of the 100000 earlier characters stays
    // in the grown buffer.
    ASSERT_TRUE(in.readLine(line));
    EXPECT_EQ(std::string(line.data(), static_cast<size_t>(line.size())), "next");
}

// ------------------------------------------------------------- writers --

// The shortest text that reads back, laid out as "%.12lg" from 1 up to 2^31
// and "%.9lg" elsewhere; more digits only where the value needs them.
TEST(ModelFileStream, WriteDoubleWritesTheShortestTextThatReadsBack) {
    struct Case { double v; const char* text; };
    // 1e9 lies below 2^31, so twelve digits keep it an integer, while 1e10 gets nine and "%.9lg"
    // turns to the exponent form. 2147483648 also starts from nine, but 2.14748365e+09 would read
    // back as another number, so a tenth digit is added and the integer form returns. 0.0001 stays
    // a plain fraction because %g uses an exponent only below 1e-4.
    const Case cases[] = {
        {0.1, "0.1"},
        {3.14159265358979, "3.14159265358979"},
        {-2.5, "-2.5"},
        {1e20, "1e+20"},
        {0.0, "0"},
        {-0.0, "-0"},
        {1.0, "1"},
        {0.5, "0.5"},
        {1.0 / 3.0, "0.3333333333333333"},
        {4.0 / 3.0, "1.3333333333333333"},
        {123456789.123456, "123456789.123456"},
        {2147483647.0, "2147483647"},            // exponent 31
        {2147483648.0, "2147483648"},            // 2^31: ten digits needed
        {1e9, "1000000000"},
        {1e10, "1e+10"},                         // beyond 2^31: nine digits' form
        {1099511627776.0, "1099511627776"},      // 2^40 needs all thirteen
        {1e17, "1e+17"},
        {-1234.5678901234, "-1234.5678901234"},
        {1e-7, "1e-07"},
        {1.5e-5, "1.5e-05"},
        {0.0001, "0.0001"},
        {5e-324, "5e-324"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
    };
    for (const Case& c : cases) EXPECT_EQ(written(c.v), c.text) << c.v;
}

// The text reads back to the value and is printf's "%.<p>lg", p being 12
// from 1 up to 2^31 and 9 elsewhere, raised to the digit count written.
TEST(ModelFileStream, WriteDoubleMatchesThePrintfConversions) {
    // A fixed seed repeats the same sequence on a given C library, so a failing value can be
    // reproduced.
    std::srand(7);
    for (int i = 0; i < 20000; ++i) {
        double mantissa = static_cast<double>(std::rand()) / RAND_MAX;
        int exp2 = std::rand() % 200 - 100;
        double v = std::ldexp(mantissa, exp2) * (i % 3 == 0 ? -1 : 1);
        // Whole numbers and, below, values rounded to six decimals mix short texts in with those
        // that need many digits. Rounding a tiny negative value gives -0.0, so minus zero occurs
        // as well.
        if (i % 7 == 0) v = std::floor(v);
        if (i % 11 == 0) v = std::round(v * 1e6) / 1e6;
        const std::string text = written(v);
        ASSERT_EQ(std::strtod(text.c_str(), nullptr), v) << text;
        double m = std::fabs(v);
        int e = 0;
        // frexp scales the mantissa into [0.5, 1), so e from 1 to 31 means exactly 1 <= m < 2^31.
        // For example, 100 is 0.78125 * 2^7 and gives e = 7, while 2^31 is 0.5 * 2^32 and gives
        // 32.
        std::frexp(m, &e);
        // find returns npos when there is no exponent; min turns that into the text's length.
        const size_t mantissaEnd = std::min(text.find('e'), text.size());
        int digits = 0;
        bool leading = true;
        for (size_t k = 0; k < mantissaEnd; ++k) {
            // Skips the sign, the point and zeros before the first other digit, but counts later
            // zeros: "0.00105" has three digits, "1e-07" has one.
            if (text[k] < '0' || text[k] > '9' || (leading && text[k] == '0')) continue;
            leading = false;
            ++digits;
        }
        char expect[64];
        std::snprintf(expect, sizeof expect, "%.*lg", std::max(digits, e >= 1 && e <= 31 ? 12 : 9), m);
        // The sign is put in front separately because m is the absolute value. signbit also sees
        // the minus of -0.0, which a test for v < 0 would miss.
        ASSERT_EQ(text, (std::signbit(v) ? "-" : "") + std::string(expect)) << v;
    }
}

TEST(ModelFileLineBuffer, WrittenNumbersReadBackStable) {
    // Text written, read and written again is unchanged.
    std::srand(11);
    LineBuffer line;
    for (int i = 0; i < 5000; ++i) {
        // The scale runs from 2^-60 to 2^59. At the small end the subtraction leaves values at or
        // next to -0.5, at the large end the 0.5 is lost in rounding.
        double v = std::ldexp(static_cast<double>(std::rand()) / RAND_MAX, std::rand() % 120 - 60) - 0.5;
        std::string text = written(v);
        lineOf(line, text);
        double back = 0;
        ASSERT_TRUE(line.readDouble(back)) << text;
        EXPECT_EQ(written(back), text);
    }
    // Numbers beyond the range of a double are accepted, not refused: too large becomes infinity
    // with the token's sign, too small becomes zero.
    lineOf(line, "1e400 -1e400 1e-400");
    double a, b, c;
    ASSERT_TRUE(line.readDouble(a) && line.readDouble(b) && line.readDouble(c));
    EXPECT_EQ(a, std::numeric_limits<double>::infinity());
    EXPECT_EQ(b, -std::numeric_limits<double>::infinity());
    EXPECT_EQ(c, 0.0);
}

TEST(ModelFileStream, TextAndIntegerWriters) {
    TextOStream out;
    EXPECT_TRUE(out.writeText("MODEL"));
    // The explicit length ends the text after " demo"; "XYZ" must not appear in the output.
    EXPECT_TRUE(out.writeText(" demoXYZ", 5));
    EXPECT_TRUE(out.writeLine(""));
    EXPECT_TRUE(out.writeIndented("MIN", 2));
    EXPECT_TRUE(out.writeSpaces(1));
    // The smallest int is written as a subtraction because 2147483648 does not fit an int before
    // the minus is applied; the 64-bit limit below is built the same way.
    EXPECT_TRUE(out.writeInt(-2147483647 - 1));
    EXPECT_TRUE(out.writeSpaces(0));
    EXPECT_TRUE(out.writeLine("x", 1));
    EXPECT_TRUE(out.writeInt64(-9223372036854775807LL - 1));
    EXPECT_TRUE(out.writeSpaces(40));
    EXPECT_TRUE(out.flush());
    EXPECT_EQ(out.text, "MODEL demo\n  MIN -2147483648x\n-9223372036854775808" + std::string(40, ' '));
}

// ------------------------------------------------------------ tokens --

TEST(ModelFileLineBuffer, StrictAndLooseIntegers) {
    LineBuffer line;
    int32_t v = 0;
    // The strict reader wants the token to end at a blank or the line's end, so the comma makes it
    // refuse. It leaves the position at 0, which lets the loose reader take 12 from the same place
    // and stop before the comma.
    lineOf(line, "12,");
    EXPECT_FALSE(line.readInt(v));
    EXPECT_EQ(line.position(), 0);
    EXPECT_TRUE(line.readIntLoose(v));
    EXPECT_EQ(v, 12);
    char c;
    ASSERT_TRUE(line.readChar(c));
    EXPECT_EQ(c, ',');
    EXPECT_FALSE(line.readChar(c));

    lineOf(line, "  -7\t+8 - 9x 2147483647 2147483648 -2147483648");
    EXPECT_TRUE(line.readInt(v));
    EXPECT_EQ(v, -7);
    EXPECT_TRUE(line.readInt(v));
    EXPECT_EQ(v, 8);
    EXPECT_FALSE(line.readInt(v));           // a lone sign is no number
    EXPECT_EQ(line.position(), 8);           // back at the sign, after the blank
    // A refused token is not skipped, so the test steps over it by hand: column 10 is the '9' of
    // "9x" and column 13 the start of 2147483647.
    line.setPosition(10);
    EXPECT_FALSE(line.readInt(v));           // 9x
    line.setPosition(13);
    EXPECT_TRUE(line.readInt(v));
    EXPECT_EQ(v, 2147483647);
    EXPECT_FALSE(line.readInt(v));           // out of int32 range
    // The refused int32 read left the position before 2147483648, so the 64-bit read gets that
    // same token.
    int64_t w = 0;
    EXPECT_TRUE(line.readInt64(w));
    EXPECT_EQ(w, 2147483648LL);
    EXPECT_TRUE(line.readInt(v));
    EXPECT_EQ(v, -2147483647 - 1);
    EXPECT_FALSE(line.readInt(v));           // end of line
    lineOf(line, "99999999999999999999");
    EXPECT_FALSE(line.readInt64(w));
}

TEST(ModelFileLineBuffer, DoubleTokens) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case { const char* token; bool ok; double v; };
    // The reader's grammar is narrower than strtod's: "nan", "infinity", "0x10" and "1E5" are
    // refused. ".5" is accepted but "-.5" is not, so a writer has to put the zero after a minus
    // sign.
    const Case cases[] = {
        {"inf", true, inf}, {"INF", true, inf}, {"-inf", true, -inf}, {"5.", true, 5.0},
        {".5", true, 0.5}, {"-0.5", true, -0.5}, {"1e-3", true, 1e-3}, {"2e+10", true, 2e10},
        {"+3", true, 3.0}, {"1e+20", true, 1e20}, {"3.14159265359", true, 3.14159265359},
        {"-.5", false, 0}, {"1e", false, 0}, {"1E5", false, 0}, {"nan", false, 0},
        {"infinity", false, 0}, {".", false, 0}, {"-", false, 0}, {"1e+", false, 0}, {"0x10", false, 0},
        {"1,", false, 0}, {"", false, 0},
    };
    LineBuffer line;
    for (const Case& c : cases) {
        // The two leading blanks show where a refusal leaves the position: at 2, past the blanks
        // but before the token.
        lineOf(line, std::string("  ") + c.token);
        double v = -1;
        EXPECT_EQ(line.readDouble(v), c.ok) << c.token;
        if (c.ok) {
            EXPECT_EQ(v, c.v) << c.token;
            EXPECT_TRUE(line.atEnd());
        } else {
            EXPECT_EQ(line.position(), 2) << c.token;
        }
    }
    lineOf(line, "1 2.5\t-3e2");
    double a, b, d;
    ASSERT_TRUE(line.readDouble(a) && line.readDouble(b) && line.readDouble(d));
    // All three values and their sum, -296.5, are exact in binary, so comparing for equality is
    // sound.
    EXPECT_EQ(a + b + d, 1 + 2.5 - 300);
}

TEST(ModelFileLineBuffer, WordsIndentAndPrefixes) {
    LineBuffer line;
    lineOf(line, "  SUB V0\tD0  ");
    // indentEnd only looks ahead and does not move the position. startsWith compares at the
    // position, so "SUB" is not found until skipBlanks has passed the indent.
    EXPECT_EQ(line.indentEnd(), 2);
    EXPECT_EQ(line.position(), 0);
    EXPECT_FALSE(line.startsWith("SUB", false));
    line.skipBlanks();
    EXPECT_TRUE(line.startsWith("sub", true));
    EXPECT_FALSE(line.startsWith("sub", false));
    EXPECT_FALSE(line.startsWith("SUB V0\tD0  x", false));  // longer than the rest
    const char* w;
    int32_t n;
    std::vector<std::string> words;
    while (line.readWord(w, n)) words.emplace_back(w, static_cast<size_t>(n));
    // The blanks after "D0" end the loop without yielding an empty word, and a tab separates words
    // just as a space does.
    EXPECT_EQ(words, (std::vector<std::string>{"SUB", "V0", "D0"}));
    EXPECT_TRUE(line.atEnd());

    lineOf(line, "VAR");
    EXPECT_EQ(line.indentEnd(), 0);
    lineOf(line, "");
    EXPECT_EQ(line.indentEnd(), 0);
    EXPECT_FALSE(line.readWord(w, n));
    lineOf(line, "\x01x");  // control characters are blanks
    EXPECT_EQ(line.indentEnd(), 1);
}

// ------------------------------------------------------------ read-ahead --

namespace {

// A source of `total` bytes (byte i is i mod 251) in pieces of `piece`
// bytes, then the end or, with `failAtEnd`, an error.
class CountingFile final : public File {
public:
    CountingFile(int64_t total, int32_t piece, bool failAtEnd) : total(total), piece(piece), failAtEnd(failAtEnd) {}
    bool isOpen() const override { return true; }
    int32_t read(void* buffer, int32_t length) override {
        // The position stays at the end, so further calls give the same 0 or -1 again.
        if (at >= total) return failAtEnd ? -1 : 0;
        // The smallest of the three limits wins: the room asked for, the piece size and the bytes
        // left. The explicit int64_t is needed because the arguments differ in type, and the cast
        // loses nothing as the result is at most length.
        const int32_t n = static_cast<int32_t>(std::min<int64_t>({length, piece, total - at}));
        // A byte depends on its absolute offset and not on how the reads were split, so the test
        // can check the joined bytes against their index alone.
        for (int32_t i = 0; i < n; ++i) static_cast<char*>(buffer)[i] = static_cast<char>((at + i) % 251);
        at += n;
        return n;
    }
    int32_t write(const void*, int32_t) override { return -1; }
    bool close() override { return true; }

private:
    int64_t total, at = 0;
    int32_t piece;
    bool failAtEnd;
};

}  // namespace

TEST(ModelFileReadAhead, HandsOnTheSourceBytesTheEndAndTheError) {
    for (bool fail : {false, true}) {
        // The pieces lie both below and above the 4096 given to the read-ahead, so the source
        // returns short reads as well as full ones.
        for (int32_t piece : {1, 1000, 70000}) {
            CountingFile source(300007, piece, fail);
            // The source is declared first and so outlives the read-ahead object that reads from
            // it. 4096 is no multiple of 251, so a lost or repeated stretch of that size would
            // shift the byte pattern and show.
            ReadAheadFile ahead(source, 4096, 3);
            ASSERT_TRUE(ahead.isOpen());
            std::vector<char> back;
            char buf[1500];
            int32_t n;
            while ((n = ahead.read(buf, sizeof buf)) > 0) back.insert(back.end(), buf, buf + n);
            EXPECT_EQ(n, fail ? -1 : 0) << piece;
            EXPECT_EQ(ahead.read(buf, sizeof buf), fail ? -1 : 0) << "the end stays the end";
            // The full count is required in the failing case too: the error comes after all bytes
            // read before it and does not displace them.
            ASSERT_EQ(back.size(), 300007u) << piece;
            bool same = true;
            for (size_t i = 0; i < back.size(); ++i) same = same && back[i] == static_cast<char>(i % 251);
            EXPECT_TRUE(same) << piece;
        }
    }
}

// Stopping early (the reader gave up) ends the worker even while it waits
// for room.
TEST(ModelFileReadAhead, StopsWhenTheReaderGivesUp) {
    // At 2^30 bytes the source is far from its end after a read of 100, so the worker still has
    // data to fetch when the inner scope destroys the read-ahead object without a close.
    CountingFile source(int64_t(1) << 30, 1 << 16, false);
    {
        ReadAheadFile ahead(source, 1 << 16, 2);
        char buf[100];
        EXPECT_EQ(ahead.read(buf, sizeof buf), 100);
    }
    // Here close comes before any read, with a source that fits into a single block; it still has
    // to report success.
    CountingFile small(10, 10, false);
    ReadAheadFile ahead(small, 16, 2);
    EXPECT_TRUE(ahead.close());
}
