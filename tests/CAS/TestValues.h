// Small value classes for the symbolic-value tests.
#pragma once

#include <memory>
#include <stdexcept>
#include <sstream>
#include <string>
#include <vector>

#include "CAS/Value.h"
#include "runtime/Exception.h"

namespace kp::testing {

// A rows x cols leaf holding its elements column by column; prints the name
// given (or Value@id when none).  Reads outside the shape fail the test run
// through an out-of-range exception.
class Grid : public Value, public ValueCommonCRTP<Grid> {
public:
    Grid(int r, int c, std::vector<double> colMajor, std::string name = "")
        : data(std::move(colMajor)), label(std::move(name)) {
        setRows(r);
        setCols(c);
        constant = true;
    }
    double at(int i, int j) const override {
        if (i < 0 || j < 0 || i >= rows || j >= cols) throw std::out_of_range("Grid read outside its shape");
        return data.at(static_cast<std::size_t>(i + j * rows));
    }
    void set(int i, int j, double v) override {
        if (writable) data.at(static_cast<std::size_t>(i + j * rows)) = v;
    }
    bool isDimConsistent() const override { return true; }
    bool hasVar() const override { return var; }
    std::ostream& dump(std::ostream& os, const DumpOptions* mode) const override {
        if (label.empty()) return Value::dump(os, mode);
        return os << label;
    }

    std::vector<double> data;
    std::string label;
    bool var = false;
};

// A grid whose element (i, j) is 10 * i + j.
inline std::shared_ptr<Grid> indexGrid(int r, int c, std::string name = "") {
    std::vector<double> d(static_cast<std::size_t>(r * c));
    for (int j = 0; j < c; ++j)
        for (int i = 0; i < r; ++i) d[static_cast<std::size_t>(i + j * r)] = 10.0 * i + j;
    return std::make_shared<Grid>(r, c, std::move(d), std::move(name));
}

inline std::shared_ptr<Grid> filledGrid(int r, int c, double x, std::string name = "") {
    return std::make_shared<Grid>(r, c, std::vector<double>(static_cast<std::size_t>(r * c), x), std::move(name));
}

inline std::string dumpText(const ValuePtr& v) {
    std::ostringstream os;
    v->dump(os, nullptr);
    return os.str();
}

// The location() of the DimConsistentException that f raises, or
// "no raise".
template <class F>
std::string raisedAt(F&& f) {
    try {
        f();
    } catch (const kp::DimConsistentException& e) {
        return e.location();
    }
    return "no raise";
}

}  // namespace kp::testing
