// What the bipartite-block solver hands out: the solution, the summary, the
// warm-start copies, the iterate, and the block accessors its operators use.
#include "Model/ZORV/SolveSummary.h"
#include "Model/ZORV/bipartite/AutoBGSolver.h"

namespace kp {

namespace {

template <class V>
auto at(V& v, std::int32_t i) -> decltype(v.data()) {
    return v.data() + i;
}

// Every block of one side into the solution, keyed by the model's own
// memory: one element as a scalar, more as a vector.
void writeSide(const std::unordered_map<Memory, std::int32_t>& blockOf, const std::vector<std::int32_t>& sizes,
               const std::vector<std::int32_t>& offsets, const std::vector<double>& v, KPSolution& out) {
    for (const auto& [memory, block] : blockOf) {
        const auto b = static_cast<std::size_t>(block);
        if (offsets[b] < 0) continue;
        const double* first = v.data() + offsets[b];
        if (memory.size == 1)
            out.scalarValues[memory] = *first;
        else
            out.vectorValues[memory] = std::vector<double>(first, first + sizes[b]);
    }
}

}  // namespace

void AutoBGSolver::writeBackSolution() {
    // A stop at a limit may fall between two bookkeeping iterations.
    if (iter > 0) refreshIfStale();
    solution.reset();
    solution.status = status;
    solution.iterations = iter;
    // The point in the model's own units: the iterate is that of the
    // equilibrated model.
    std::vector<double> xOut = x, zOut = z;
    CouplingScaling::unscale(scaling.x, xOut);
    CouplingScaling::unscale(scaling.z, zOut);
    writeSide(bipartite.xBlockOf, bipartite.xBlockSizes, bipartite.xBlockOffsets, xOut, solution);
    writeSide(bipartite.zBlockOf, bipartite.zBlockSizes, bipartite.zBlockOffsets, zOut, solution);
    solution.primalObjective = primalObjective;
    solution.dualObjective = almObjective;
    solution.primalGap = primalResidual;
    solution.dualGap = dualResidual;
}

void AutoBGSolver::printSummary(std::ostream& out, const Model* modelCopy, const SolveReport& report) {
    printSolveSummary(out, report, modelCopy);
}

void AutoBGSolver::saveWarmStart() {
    warmX = x;
    warmZ = z;
    warmY = y;
    warmDz = dz;
    warmRho = rho;
}

void AutoBGSolver::restoreWarmStart() {
    if (warmX.size() != x.size()) return;
    x = warmX;
    z = warmZ;
    y = warmY;
    dz = warmDz;
    // The saved duals belong to the saved penalty: no rescaling.
    rho = warmRho;
}

std::int32_t AutoBGSolver::primalResidualSize() const { return static_cast<std::int32_t>(y.size()); }
std::int32_t AutoBGSolver::dualResidualSize() const { return static_cast<std::int32_t>(x.size() + z.size()); }

// A point set from outside (an accelerator) is not the image of the latest
// snapshot: the Anderson pair waits for the next iteration.
void AutoBGSolver::setX(const std::vector<double>& v) {
    x.assign(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(x.size()));
    snapshotValid = false;
    andersonPending = false;
}

void AutoBGSolver::setZ(const std::vector<double>& v) {
    if (z.empty()) return;
    snapshotValid = false;
    andersonPending = false;
    for (std::size_t i = 0; i < z.size(); ++i) {
        dz[i] = v[i] - z[i];
        z[i] = v[i];
    }
}

int32_t AutoBGSolver::xBlockSize(int32_t i) const { return bipartite.xBlockSizes[static_cast<std::size_t>(i)]; }
int32_t AutoBGSolver::zBlockSize(int32_t i) const { return bipartite.zBlockSizes[static_cast<std::size_t>(i)]; }
double* AutoBGSolver::xBlockData(int32_t i) { return at(x, bipartite.xBlockOffsets[static_cast<std::size_t>(i)]); }
const double* AutoBGSolver::xBlockData(int32_t i) const {
    return at(x, bipartite.xBlockOffsets[static_cast<std::size_t>(i)]);
}
double* AutoBGSolver::zBlockData(int32_t i) { return at(z, bipartite.zBlockOffsets[static_cast<std::size_t>(i)]); }
const double* AutoBGSolver::zBlockData(int32_t i) const {
    return at(z, bipartite.zBlockOffsets[static_cast<std::size_t>(i)]);
}
double* AutoBGSolver::zStepData(int32_t i) { return at(dz, bipartite.zBlockOffsets[static_cast<std::size_t>(i)]); }
const double* AutoBGSolver::zStepData(int32_t i) const {
    return at(dz, bipartite.zBlockOffsets[static_cast<std::size_t>(i)]);
}
double* AutoBGSolver::dualData(int32_t c) { return at(y, bipartite.rowOffsets[static_cast<std::size_t>(c)]); }
const double* AutoBGSolver::dualData(int32_t c) const {
    return at(y, bipartite.rowOffsets[static_cast<std::size_t>(c)]);
}

Memory AutoBGSolver::xMemory(int32_t i) const {
    if (i < 0 || static_cast<std::size_t>(i) >= bipartite.xMemories.size()) return defaultMemory();
    return bipartite.xMemories[static_cast<std::size_t>(i)];
}

Memory AutoBGSolver::zMemory(int32_t i) const {
    if (i < 0 || static_cast<std::size_t>(i) >= bipartite.zMemories.size()) return defaultMemory();
    return bipartite.zMemories[static_cast<std::size_t>(i)];
}

int32_t AutoBGSolver::iteration() const { return iter; }
double AutoBGSolver::penalty() const { return rho; }
double AutoBGSolver::constraintPenalty(int32_t c) const { return bipartite.couplingKind(c) == 1 ? 2.0 * rho : rho; }
double AutoBGSolver::relaxationAlpha() const { return alpha; }

}  // namespace kp
