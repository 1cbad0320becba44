/*
 * Looks up the values a point holds for storage blocks and builds on that to evaluate a model's
 * objective. Blocks of size one are found in the scalar map, larger ones in the vector map, and a
 * missing block raises an exception rather than reading as zero. The objective gathers each
 * piece's elements into one contiguous buffer and hands that to the piece's value operator.
 */
#include "Model/ZORV/verdicts/PointValues.h"

#include <stdexcept>

#include "Model/ZORV/KPSolution.h"
#include "Model/ZORV/rawmodel/RawModel.h"

namespace kp {

double pointValueAt(const KPSolution& point, const Memory& m, int index) {
    // The index is ignored for a one-element block, so even an out-of-range one succeeds.
    if (m.size == 1) {
        auto it = point.scalarValues.find(m);
        if (it == point.scalarValues.end()) throw std::out_of_range("the point has no value of a block");
        return it->second;
    }
    auto it = point.vectorValues.find(m);
    if (it == point.vectorValues.end() || index < 0 || static_cast<std::size_t>(index) >= it->second.size())
        throw std::out_of_range("the point has no value of a block");
    return it->second[static_cast<std::size_t>(index)];
}

double PointReader::at(const Memory& m, int index) {
    // last_ holds the address of the caller's Memory, which must therefore stay alive and
    // unchanged until the next call.
    if (last_ == nullptr || !(*last_ == m)) {
        if (m.size == 1) {
            scalar_ = pointValueAt(point_, m, 0);
            block_ = nullptr;
        } else {
            auto it = point_.vectorValues.find(m);
            if (it == point_.vectorValues.end()) throw std::out_of_range("the point has no value of a block");
            block_ = &it->second;
        }
        // Set after the lookup has succeeded, so a throw leaves the cache describing the previous
        // block.
        last_ = &m;
    }
    if (block_ == nullptr) return scalar_;
    if (index < 0 || static_cast<std::size_t>(index) >= block_->size())
        throw std::out_of_range("the point has no value of a block");
    return (*block_)[static_cast<std::size_t>(index)];
}

std::vector<double> pieceElementsAt(const ProximalFunction& f, const KPSolution& point) {
    std::vector<double> out;
    for (const Var& v : f.vars) {
        const Memory& m = v.memory();
        if (m.size == 1) {
            out.push_back(pointValueAt(point, m, 0));
            continue;
        }
        auto it = point.vectorValues.find(m);
        if (it == point.vectorValues.end()) throw std::out_of_range("the point has no value of a block");
        const std::vector<double> part = v.gatherValues(it->second);
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

double objectiveAt(const RawModel& model, const KPSolution& point) {
    double f = model.constant;
    for (const ProximalFunctionPtr& piece : model.pieces) {
        // Null pieces count as zero.
        if (piece == nullptr) continue;
        const std::vector<double> v = pieceElementsAt(*piece, point);
        f += piece->valueOp()(v.data());
    }
    return f;
}

}  // namespace kp
