// Model files against hostile input and failing writes: overlong lines,
// line ends of carriage returns alone, refused or failing writes over an
// existing file, and the empty model name.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Sdk/ApiModel.h"
#include "Sdk/ModelFile.h"
#include "Sdk/ModelFileStream.h"
#include "Sdk/ModelIO.h"
#include "Sdk/zorv.h"
#include "tests/Sdk/ModelFileTestSupport.h"

namespace {

using namespace modelfile_test;
using ZORV::kMaxModelLineLength;

// Puts the model reader and writer under stress: lines at and over the length limit, unusual line
// ends, refused writes and writes that break off. Models are held in a unique_ptr whose deleter
// destroys the handle. Most tests feed text through an in-memory stream or write to a scratch
// directory, then compare codes, table rows, file bytes and the directory's listing. One test
// lowers a limit of the whole process and must restore it before it goes on.
struct ModelDeleter {
    void operator()(ApiModel* m) const { zorv_destroy(m); }
};
using Model = std::unique_ptr<ApiModel, ModelDeleter>;

Model newModel(const char* name = nullptr) {
    ApiModel* m = nullptr;
    EXPECT_EQ(zorv_create(&m, name, nullptr, nullptr), 0);
    return Model(m);
}

// Replaces the caller's model with a new one, since the reader refuses a model that already holds
// something. The block size decides where the text is cut between two fills of the stream.
int32_t readText(const std::string& text, Model& model, int32_t blockSize = 4096) {
    model = newModel();
    TextIStream in(text, blockSize);
    return readModelFile(model.get(), in);
}

std::string textOf(const ApiModel* m) {
    TextOStream out;
    EXPECT_EQ(writeModelFile(m, out), 0);
    return out.text;
}

// x (n values) <= c.
Model boundModel(int n, double fill = 0.5) {
    Model m = newModel("bound");
    const int32_t dims[] = {n};
    std::vector<double> v(static_cast<size_t>(n), fill);
    // Makes the bounds differ: n = 3 with the default fill gives 0.5, 1.5, 2.5.
    for (int i = 0; i < n; ++i) v[static_cast<size_t>(i)] += i;
    int32_t x, c, k;
    EXPECT_EQ(zorv_add_var(m.get(), 1, dims, "x", 0, &x), 0);
    EXPECT_EQ(zorv_add_dense(m.get(), 1, dims, v.data(), &c), 0);
    EXPECT_EQ(zorv_add_constr(m.get(), x, ZORV_KIND_V, ZORV_LE, c, ZORV_KIND_D, &k), 0);
    return m;
}

// Sorted, because readdir promises no order and the callers compare whole lists. A directory that
// cannot be opened looks the same as an empty one.
std::vector<std::string> filesIn(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            if (n != "." && n != "..") names.push_back(n);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// An endless line of 'x', counting what the reader asked for.
class EndlessLine : public ZORV::IStream {
public:
    EndlessLine() : IStream(1 << 16) {}
    int64_t handedOut = 0;

protected:
    int32_t fill(char* into, int32_t capacity) override {
        int32_t i = 0;
        // The header goes into the first block alone; later blocks are pure 'x', so no line end
        // ever arrives.
        if (handedOut == 0) {
            const std::string head = "MODEL ";
            i = static_cast<int32_t>(std::min<size_t>(head.size(), static_cast<size_t>(capacity)));
            head.copy(into, static_cast<size_t>(i));
        }
        std::fill(into + i, into + capacity, 'x');
        handedOut += capacity;
        return capacity;
    }
};

}  // namespace

// ------------------------------------------------------------ long lines --

TEST(ModelIOFaults, LineAtTheLimitIsReadAndOneByteMoreIsRefused) {
    const std::string prefix = "MODEL\nVAR\n  (1) 0 ";
    const std::string entry = "  (1) 0 ";
    for (int extra : {0, 1}) {
        // The entry text before the name is 8 bytes, so a name of limit - 8 fills the line to
        // exactly the limit, and extra = 1 makes it one byte too long.
        const std::string name(static_cast<size_t>(kMaxModelLineLength) - entry.size() + extra, 'n');
        // Blocks of 4096 and 262144 bytes show that the limit does not depend on how the line is
        // cut.
        for (int32_t block : {4096, 1 << 18}) {
            Model m;
            EXPECT_EQ(readText(prefix + name + "\nVAR\n  (1) 0 y", m, block), extra ? ZORV_IO_BAD_FIELD : 0)
                << extra << " " << block;
            // When the long line passes, the second section adds y, which makes two variables.
            // When it is refused, the model stays empty.
            EXPECT_EQ(m->store->rowCount(TABLE_VAR), extra ? 0 : 2);
        }
    }
}

// The reader stops at the limit instead of holding the whole line.
TEST(ModelIOFaults, EndlessLineIsRefusedAfterTheLimit) {
    Model m = newModel();
    EndlessLine in;
    EXPECT_EQ(readModelFile(m.get(), in), ZORV_IO_BAD_FIELD);
    EXPECT_TRUE(in.lineTooLong());
    // The count grows by whole blocks of 65536 bytes, so the bound is looser than the limit
    // itself; it shows that reading stops soon after.
    EXPECT_LE(in.handedOut, 2 * (kMaxModelLineLength + 2));
    Model z = newModel();
    // The device delivers zero bytes without end and without a line break, which repeats the case
    // through the real file path. It is skipped where the device is absent.
    if (access("/dev/zero", R_OK) == 0) {
        EXPECT_EQ(zorv_model_read(z.get(), "/dev/zero"), ZORV_IO_BAD_FIELD);
    }
}

TEST(ModelIOFaults, LongLineInEveryStorageForm) {
    TempDir tmp;
    const std::string text = "MODEL\nVAR\n  (1) 0 " + std::string(static_cast<size_t>(kMaxModelLineLength), 'v');
    for (const char* name : {"long.txt", "long.gz", "long.bz2"}) {
        const std::string p = tmp.path(name);
        {
            auto f = ZORV::File::open(p.c_str(), false);
            ASSERT_EQ(f->write(text.data(), static_cast<int32_t>(text.size())), static_cast<int32_t>(text.size()));
            // Compressed forms are completed on close, so this has to succeed before the file is
            // read back.
            ASSERT_TRUE(f->close());
        }
        Model m = newModel();
        EXPECT_EQ(zorv_model_read(m.get(), p.c_str()), ZORV_IO_BAD_FIELD) << name;
    }
}

// The writer never writes a line the reader would refuse.
TEST(ModelIOFaults, NamesTooLongForALineAreNotWritten) {
    TempDir tmp;
    const std::string p = tmp.path("m.txt");
    const std::string longName(static_cast<size_t>(kMaxModelLineLength), 'n');
    {
        // Creating the model accepts the long name; the refusal comes from the write.
        Model m = newModel(longName.c_str());
        EXPECT_EQ(zorv_model_write(m.get(), p.c_str()), ZORV_IO_BAD_FIELD);
    }
    {
        Model m = newModel();
        const int32_t dims[] = {1};
        int32_t x, k;
        ASSERT_EQ(zorv_add_var(m.get(), 1, dims, longName.c_str(), 0, &x), 0);
        // The writer outputs what the problem reaches, so without this constraint the long
        // variable name would not be written at all.
        ASSERT_EQ(zorv_add_constr(m.get(), x, ZORV_KIND_V, ZORV_LE, x, ZORV_KIND_V, &k), 0);
        EXPECT_EQ(zorv_model_write(m.get(), p.c_str()), ZORV_IO_BAD_FIELD);
    }
    // Neither write may leave a file, whether under the requested name or a temporary one.
    EXPECT_TRUE(filesIn(tmp.path("")).empty());
}

// ------------------------------------------------------------- line ends --

TEST(ModelIOFaults, CarriageReturnLineEndsReadAsLines) {
    const Model demo = boundModel(7);
    const std::string lf = textOf(demo.get());
    std::string cr = lf, crlf;
    std::replace(cr.begin(), cr.end(), '\n', '\r');
    for (char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    for (const std::string& text : {cr, crlf, cr + "\r", crlf + "\r\n"}) {
        // Small blocks make a CR LF pair fall across two fills, where the LF must not count as a
        // second, empty line.
        for (int32_t block : {1, 2, 3, 4096}) {
            Model m;
            ASSERT_EQ(readText(text, m, block), 0) << block;
            EXPECT_STREQ(zorv_get_model_name(m.get()), "bound");
            // Whatever line ends were read, the writer produces LF, so the text must match the
            // original exactly.
            EXPECT_EQ(textOf(m.get()), lf) << block;
        }
    }
    // An empty line between carriage returns is an empty line.
    Model m;
    EXPECT_EQ(readText("MODEL\rVAR\r\r  (1) 0 x", m), ZORV_IO_BAD_FIELD);
}

// --------------------------------------------------- writes over a file --

TEST(ModelIOFaults, RefusedWriteLeavesTheOldFileAlone) {
    TempDir tmp;
    for (const char* name : {"m.txt", "m.gz", "m.bz2"}) {
        const std::string p = tmp.path(name);
        const Model good = boundModel(3);
        ASSERT_EQ(zorv_model_write(good.get(), p.c_str()), 0);
        const std::string before = readRaw(p);
        Model bad = newModel();
        const int32_t dims[] = {2};
        // The format has no form for NaN, so this constant makes the write fail.
        const double v[] = {1, NAN};
        int32_t x, d, k;
        ASSERT_EQ(zorv_add_var(bad.get(), 1, dims, "x", 0, &x), 0);
        ASSERT_EQ(zorv_add_dense(bad.get(), 1, dims, v, &d), 0);
        ASSERT_EQ(zorv_add_constr(bad.get(), x, ZORV_KIND_V, ZORV_LE, d, ZORV_KIND_D, &k), 0);
        EXPECT_EQ(zorv_model_write(bad.get(), p.c_str()), ZORV_IO_BAD_FIELD) << name;
        EXPECT_EQ(readRaw(p), before) << name;
        // An objective using a user-defined function.
        Model udf = newModel();
        ModelStore& st = *udf->store;
        int32_t y;
        ASSERT_EQ(zorv_add_var(udf.get(), 1, dims, "y", 0, &y), 0);
        const int32_t first = st.appendOperand(y, ZORV_KIND_V);
        // The expression is put together row by row in the store: a scalar shape and one operand,
        // starting at row first.
        udf->objective = st.appendExpr(st.appendShape(0, nullptr), 0x18, 10000, 1, first);
        EXPECT_EQ(zorv_model_write(udf.get(), p.c_str()), ZORV_IO_BAD_FIELD) << name;
        EXPECT_EQ(readRaw(p), before) << name;
        Model back = newModel();
        EXPECT_EQ(zorv_model_read(back.get(), p.c_str()), 0) << name;
    }
    // Exactly the three targets remain, so the refused writes left no temporary files.
    EXPECT_EQ(filesIn(tmp.path("")), (std::vector<std::string>{"m.bz2", "m.gz", "m.txt"}));
}

// A write that fails half-way (here: the file size limit) leaves the old
// file and no fresh file behind.
TEST(ModelIOFaults, FailedWriteLeavesTheOldFileAlone) {
    TempDir tmp;
    const std::string p = tmp.path("m.txt");
    const Model small = boundModel(2);
    ASSERT_EQ(zorv_model_write(small.get(), p.c_str()), 0);
    const std::string before = readRaw(p);
    // 200000 values take at least three characters apiece, far more than the 65536 bytes allowed
    // below.
    const Model big = boundModel(200000);

    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // The default action of SIGXFSZ ends the process; ignored, the write past the limit fails with
    // an error instead.
    void (*oldHandler)(int) = signal(SIGXFSZ, SIG_IGN);
    rlimit capped = saved;
    // The soft limit alone is lowered, because raising it back up to the unchanged hard limit
    // needs no privilege.
    capped.rlim_cur = 1 << 16;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &capped), 0);
    // The code is kept and checked later: a fatal assertion here would return from the test with
    // the process still capped.
    const int32_t code = zorv_model_write(big.get(), p.c_str());
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(code, ZORV_IO_ERROR);
    EXPECT_EQ(readRaw(p), before);
    EXPECT_EQ(filesIn(tmp.path("")), (std::vector<std::string>{"m.txt"}));
}

TEST(ModelIOFaults, ReplacedFileKeepsItsModeAndLinksStayLinks) {
    TempDir tmp;
    const std::string p = tmp.path("m.txt"), link = tmp.path("link.txt");
    const Model a = boundModel(2), b = boundModel(5);
    ASSERT_EQ(zorv_model_write(a.get(), p.c_str()), 0);
    ASSERT_EQ(chmod(p.c_str(), 0640), 0);
    ASSERT_EQ(symlink(p.c_str(), link.c_str()), 0);
    // Writing through the link has to replace the contents of the file it points to, not the link.
    ASSERT_EQ(zorv_model_write(b.get(), link.c_str()), 0);
    struct stat st {};
    // lstat describes the link itself, while the stat below follows it to the file.
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(stat(p.c_str(), &st), 0);
    // The mask drops the file type bits, so the permissions can be compared with 0640 alone.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(readRaw(p), textOf(b.get()));
}

// ------------------------------------------------------------ empty name --

TEST(ModelIOFaults, EmptyNameIsWrittenAndReadAsNoName) {
    TempDir tmp;
    const std::string p = tmp.path("m.txt");
    Model m = newModel("");
    ASSERT_EQ(zorv_model_write(m.get(), p.c_str()), 0);
    EXPECT_EQ(readRaw(p), "MODEL");
    ApiModel* raw = nullptr;
    ASSERT_EQ(zorv_create(&raw, nullptr, p.c_str(), nullptr), 0);
    Model back(raw);
    const char* before = zorv_get_model_name(m.get());
    const char* after = zorv_get_model_name(back.get());
    // Null and the empty string both count as no name here. The guard is needed because a
    // std::string must not be built from null.
    EXPECT_EQ(std::string(before != nullptr ? before : ""), "");
    EXPECT_EQ(std::string(after != nullptr ? after : ""), "");
    EXPECT_EQ(textOf(back.get()), "MODEL");
}
