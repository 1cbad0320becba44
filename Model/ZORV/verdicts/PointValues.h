// Reading a point (a kp::KPSolution's value maps) the way the raw model's
// pieces and constraints see it.
#pragma once

#include <vector>

#include "CAS/Memory.h"

namespace kp {

class KPSolution;
class ProximalFunction;
class RawModel;

// Element `index` of storage m; std::out_of_range when the point has none.
double pointValueAt(const KPSolution& point, const Memory& m, int index);
// pointValueAt for a run of lookups that mostly stay on one block (the
// entries of a coefficient table): the block is found once per change.
class PointReader {
public:
    explicit PointReader(const KPSolution& point) : point_(point) {}
    double at(const Memory& m, int index);

private:
    const KPSolution& point_;
    const Memory* last_ = nullptr;
    const std::vector<double>* block_ = nullptr;
    double scalar_ = 0.0;
};

// The piece's elements of the point, its variables one after another.
std::vector<double> pieceElementsAt(const ProximalFunction& f, const KPSolution& point);
// The raw model's objective (constant plus every piece) at the point, in
// the model's own sense (before its objective scale).
double objectiveAt(const RawModel& model, const KPSolution& point);

}  // namespace kp
