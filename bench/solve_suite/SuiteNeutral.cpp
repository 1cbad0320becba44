#include "bench/solve_suite/SuiteNeutral.h"

#include <cmath>
#include <cstdio>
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
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

std::ofstream open(const std::filesystem::path& path) {
    std::ofstream out(path);
    if (!out) throw std::runtime_error("cannot write " + path.string());
    return out;
}

void writeMatrix(const std::filesystem::path& path, const Triplets& m) {
    std::ofstream out = open(path);
    out << "%%MatrixMarket matrix coordinate real general\n";
    out << m.rows << ' ' << m.cols << ' ' << m.nnz() << '\n';
    for (size_t k = 0; k < m.nnz(); ++k) out << m.r[k] + 1 << ' ' << m.c[k] + 1 << ' ' << number(m.v[k]) << '\n';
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

std::vector<std::string> splitCsv(const std::string& line) {
    std::vector<std::string> fields;
    std::stringstream in(line);
    std::string field;
    while (std::getline(in, field, ',')) fields.push_back(field);
    return fields;
}

}  // namespace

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
    int32_t row = 0;
    for (const RowGroup& g : in.groups) {
        blocks << "rows " << g.name << " | " << row << ' ' << g.a.rows << '\n';
        row += g.a.rows;
    }
    open(folder / "README.md") << neutralReadme(in);
}

std::map<std::string, Reference> readReference(const std::string& path) {
    std::map<std::string, Reference> refs;
    std::ifstream in(path);
    std::string line;
    if (!std::getline(in, line)) return refs;  // header
    while (std::getline(in, line)) {
        const std::vector<std::string> f = splitCsv(line);
        if (f.size() < 3) continue;
        Reference r;
        r.objective = std::strtod(f[1].c_str(), nullptr);
        r.status = f[2];
        refs[f[0]] = r;
    }
    return refs;
}

}  // namespace suite
