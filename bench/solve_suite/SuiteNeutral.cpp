/*
 * Writes a QP instance as a folder of text files and parses such files back into triplets, vectors
 * and a map of reference optima. Vectors travel as one-column matrices, so writeMatrix and
 * readMatrix alone handle the shift between 0-based triplets and 1-based files. Matrix files that
 * cannot be opened or parsed end in a std::runtime_error that starts with the path, whereas an
 * unreadable reference file simply yields an empty map. No state is kept between calls.
 */
#include "bench/solve_suite/SuiteNeutral.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace suite {

namespace {

// %.17g round-trips a double; infinities as "inf" and "-inf", which
// Matrix Market readers built on strtod accept.
std::string number(double v) {
    if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
    // The longest "%.17g" text has 24 characters, as in -1.7976931348623157e+308, so 32 leaves
    // room for the terminator.
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

// The stream is tested right after opening, so a missing folder fails here; writeNeutral therefore
// creates the directories first.
std::ofstream open(const std::filesystem::path& path) {
    std::ofstream out(path);
    if (!out) throw std::runtime_error("cannot write " + path.string());
    return out;
}

void writeMatrix(const std::filesystem::path& path, const Triplets& m) {
    std::ofstream out = open(path);
    out << "%%MatrixMarket matrix coordinate real general\n";
    out << m.rows << ' ' << m.cols << ' ' << m.nnz() << '\n';
    // Indices are shifted to 1-based on the way out: the triplet (0, 2, 2.5) becomes "1 3 2.5".
    for (size_t k = 0; k < m.nnz(); ++k) out << m.r[k] + 1 << ' ' << m.c[k] + 1 << ' ' << number(m.v[k]) << '\n';
    // A stream stays failed once a write fails, so one test after the loop covers the lines before
    // it.
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

// A vector as an n x 1 coordinate matrix listing every element, so that
// infinite bounds are spelled out and no reader has to assume zeros.
void writeVector(const std::filesystem::path& path, const std::vector<double>& v) {
    Triplets m;
    m.rows = static_cast<int32_t>(v.size());
    m.cols = 1;
    for (size_t i = 0; i < v.size(); ++i) m.add(static_cast<int32_t>(i), 0, v[i]);
    writeMatrix(path, m);
}

// Splits at each comma without regard to quotes: "a,,b" gives three fields with an empty middle
// one, but "a," gives only one.
std::vector<std::string> splitCsv(const std::string& line) {
    std::vector<std::string> fields;
    std::stringstream in(line);
    std::string field;
    while (std::getline(in, field, ',')) fields.push_back(field);
    return fields;
}

}  // namespace

// The text describes the file layout that writeNeutral produces, so a change to either must be
// carried over to the other.
std::string neutralReadme(const Instance& in) {
    std::ostringstream s;
    s << "# " << in.name() << "\n\n"
      << "Instance of the zorv solver suite: family " << in.family << ", size " << in.size << ", seed " << in.seed
      << ".\n\n"
      << "    minimise   1/2 x'Px + q'x\n"
      << "    subject to l <= Ax <= u\n\n"
      << "with x of " << in.numVars() << " elements and A of " << in.numRows() << " rows.\n\n"
      << "- P.mtx (n x n, both triangles stored), A.mtx (m x n): Matrix Market coordinate, 1-based.\n"
      << "- q.mtx (n x 1), l.mtx and u.mtx (m x 1): every element listed; an open side is inf or -inf.\n"
      << "- Rows with l = u are equalities.\n"
      << "- blocks.txt: the variable blocks (name, first element 0-based, size) and the row groups\n"
      << "  (name, first row 0-based, rows) in the order they are stacked.\n";
    return s.str();
}

void writeNeutral(const Instance& in, const std::string& dir) {
    const std::filesystem::path folder = std::filesystem::path(dir) / in.name();
    std::filesystem::create_directories(folder);
    writeMatrix(folder / "P.mtx", in.p);
    writeVector(folder / "q.mtx", in.q);
    writeMatrix(folder / "A.mtx", in.stackedA());
    writeVector(folder / "l.mtx", in.stackedL());
    writeVector(folder / "u.mtx", in.stackedU());
    std::ofstream blocks = open(folder / "blocks.txt");
    for (const Block& b : in.blocks) blocks << "block " << b.name << ' ' << b.offset << ' ' << b.size << '\n';
    // First stacked row of the current group: groups of 3 and 2 rows are listed with "0 3" and "3
    // 2". This matches A.mtx only while stackedA keeps the order of in.groups.
    int32_t row = 0;
    for (const RowGroup& g : in.groups) {
        blocks << "rows " << g.name << " | " << row << ' ' << g.a.rows << '\n';
        row += g.a.rows;
    }
    open(folder / "README.md") << neutralReadme(in);
}

namespace {

[[noreturn]] void refuse(const std::string& path, size_t line, const std::string& why) {
    throw std::runtime_error(path + (line > 0 ? ":" + std::to_string(line) : std::string()) + ": " + why);
}

// The banner's words after "%%MatrixMarket", lower-cased.
std::vector<std::string> bannerWords(const std::string& path, const std::string& banner) {
    std::stringstream in(banner);
    std::vector<std::string> words;
    std::string w;
    while (in >> w) {
        // std::tolower is undefined for negative arguments other than EOF, hence the cast through
        // unsigned char.
        for (char& ch : w) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        words.push_back(w);
    }
    // The count is tested first, which keeps the indexing here, below and in readMatrix within
    // range.
    if (words.size() != 5 || words[0] != "%%matrixmarket" || words[1] != "matrix")
        refuse(path, 1, "not a Matrix Market matrix file");
    if (words[2] != "coordinate") refuse(path, 1, "only the coordinate format is read, not " + words[2]);
    if (words[3] != "real" && words[3] != "integer") refuse(path, 1, "only real entries are read, not " + words[3]);
    if (words[4] != "general" && words[4] != "symmetric")
        refuse(path, 1, "only general and symmetric matrices are read, not " + words[4]);
    return words;
}

}  // namespace

Triplets readMatrix(const std::string& path) {
    std::ifstream in(path);
    if (!in) refuse(path, 0, "cannot be read");
    std::string line;
    size_t lineNo = 1;
    if (!std::getline(in, line)) refuse(path, 1, "is empty");
    const bool symmetric = bannerWords(path, line)[4] == "symmetric";
    // The size line: the first one that is neither a comment nor blank.
    long long rows = -1, cols = -1, entries = -1;
    while (std::getline(in, line)) {
        ++lineNo;
        // "\r" counts as blank because a CRLF file read on a platform without newline translation
        // leaves it at the end of the line.
        if (line.empty() || line[0] == '%' || line.find_first_not_of(" \t\r") == std::string::npos) continue;
        std::stringstream s(line);
        if (!(s >> rows >> cols >> entries) || rows < 0 || cols < 0 || entries < 0)
            refuse(path, lineNo, "the size line is not three counts");
        break;
    }
    // entries is still -1 only when the file ended before a size line was found.
    if (entries < 0) refuse(path, lineNo, "has no size line");
    Triplets m;
    m.rows = static_cast<int32_t>(rows);
    m.cols = static_cast<int32_t>(cols);
    // k advances only when an entry is stored, so comments and empty lines between entries do not
    // use up the announced count.
    for (long long k = 0; k < entries;) {
        if (!std::getline(in, line)) refuse(path, lineNo, "ends after " + std::to_string(k) + " of " +
                                                              std::to_string(entries) + " entries");
        ++lineNo;
        if (line.empty() || line[0] == '%') continue;
        const char* p = line.c_str();
        char* end = nullptr;
        const long long i = std::strtoll(p, &end, 10);
        // Each parse resumes where the last one stopped. An index without digits yields 0 and one
        // too large is clamped, so the range check below rejects both; a missing value shows as an
        // end pointer that did not move.
        const long long j = std::strtoll(end, &end, 10);
        const char* valueStart = end;
        const double v = std::strtod(valueStart, &end);
        if (end == valueStart) refuse(path, lineNo, "an entry is not \"row column value\"");
        if (i < 1 || i > rows || j < 1 || j > cols) refuse(path, lineNo, "an entry lies outside the matrix");
        m.add(static_cast<int32_t>(i - 1), static_cast<int32_t>(j - 1), v);
        // The mirrored entry completes the other triangle; a diagonal entry is left single, since
        // storing it twice would double it wherever duplicates are summed.
        if (symmetric && i != j) m.add(static_cast<int32_t>(j - 1), static_cast<int32_t>(i - 1), v);
        ++k;
    }
    return m;
}

std::vector<double> readVector(const std::string& path) {
    const Triplets m = readMatrix(path);
    if (m.rows != 1 && m.cols != 1) refuse(path, 0, "holds a matrix, not a vector");
    std::vector<double> v(static_cast<size_t>(m.cols == 1 ? m.rows : m.cols), 0.0);
    // Duplicate entries are summed. The index that varies is the row for n x 1 and the column for
    // 1 x n; a 1 x 1 file takes the first case.
    for (size_t k = 0; k < m.nnz(); ++k) v[static_cast<size_t>(m.cols == 1 ? m.r[k] : m.c[k])] += m.v[k];
    return v;
}

std::map<std::string, Reference> readReference(const std::string& path) {
    std::map<std::string, Reference> refs;
    std::ifstream in(path);
    std::string line;
    // A file that could not be opened fails this read just as an empty one does.
    if (!std::getline(in, line)) return refs;  // header
    while (std::getline(in, line)) {
        const std::vector<std::string> f = splitCsv(line);
        // Blank or short lines are skipped, so f[0] to f[2] exist below.
        if (f.size() < 3) continue;
        Reference r;
        r.objective = std::strtod(f[1].c_str(), nullptr);
        r.status = f[2];
        // When a name occurs twice, the later row replaces the earlier one.
        refs[f[0]] = r;
    }
    return refs;
}

}  // namespace suite
