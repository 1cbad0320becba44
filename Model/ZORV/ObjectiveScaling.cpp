#include "Model/ZORV/ObjectiveScaling.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Model/ZORV/ProximalLib/Predicates.h"
#include "Model/ZORV/ProximalLib/indicators/VarBoundIndicator.h"
#include "Model/ZORV/bipartite/PieceQuadratics.h"
#include "Model/ZORV/rawmodel/RawModel.h"

namespace kp {

namespace {

constexpr double kSmallest = 1e-2;
constexpr double kLargest = 1e2;

// The largest |entry| of the piece's P and q; -1 when the piece has no
// quadratic model.
double coefficientSize(const ProximalFunction& f) {
    const PieceQuadraticModel qm = pieceQuadraticModel(f);
    if (!qm.P) return -1.0;
    double size = 0.0;
    std::vector<int> rows, cols;
    std::vector<double> values;
    qm.P->appendTriplets(rows, cols, values);
    for (double v : values) size = std::max(size, std::abs(v));
    for (double v : qm.q) size = std::max(size, std::abs(v));
    return size;
}

// A piece that is 0 on its set and +infinity off it: scaling changes
// nothing about it, and it is left as it is.
bool isIndicator(const ProximalFunction& f) {
    return dynamic_cast<const VarBoundIndicator*>(&f) != nullptr || isHyperPlaneIndicator(f) ||
           isPSDProjection(f) || isNSDProjection(f);
}

}  // namespace

double objectiveScaleFactor(const RawModel& model) {
    double size = 0.0;
    for (const ProximalFunctionPtr& f : model.pieces) {
        if (f == nullptr) continue;
        const double s = coefficientSize(*f);
        if (s >= 0.0) {
            size = std::max(size, s);
        } else if (!isIndicator(*f)) {
            return 1.0;
        }
    }
    if (!std::isfinite(size) || size == 0.0 || (size >= kSmallest && size <= kLargest)) return 1.0;
    return 1.0 / size;
}

void scaleObjective(RawModel& model, double factor) {
    if (factor == 1.0) return;
    for (ProximalFunctionPtr& f : model.pieces) {
        if (f == nullptr || isIndicator(*f)) continue;
        ProximalFunctionPtr scaled = f->clone();
        scaled->weight *= factor;
        f = std::move(scaled);
    }
    model.constant *= factor;
    model.scale /= factor;
}

}  // namespace kp
