#include "Interface/OptimizeRoad.h"

#include <cstdio>
#include <iostream>
#include <stdexcept>

#include "CAS/AST/ENodeManager.h"
#include "CAS/AST/ASTProblem.h"
#include "CAS/IdAble.h"
#include "Interface/ProblemBuilder.h"
#include "Sdk/ApiModel.h"
#include "runtime/SolveStatus.h"

const char* const kEmptyModelText =
    "Empty model: no variables defined. Add at least one variable before calling optimize().";
const char* const kSolverNotAvailable = "solver not available";
const char* const kEmptyProblemLine = "Error: empty model (no objective, no variables).";

namespace {

// A run starts from a clean record: only the value arrays, laid out by the
// export, are kept.
void startRecord(ApiSolution* solution) {
    solution->status = kp::SOLVE_ERROR;
    solution->iterations = 0;
    solution->solveSeconds = 0.0;
    solution->objectiveValue = 0.0;
    solution->dualObjectiveValue = 0.0;
    solution->primalGap = 0.0;
    solution->dualGap = 0.0;
}

}  // namespace

SnapshotRelease::~SnapshotRelease() {
    if (done_) return;
    try {
        snapshot_.releaseDenseTensors();
    } catch (...) {
    }
    try {
        snapshot_.releaseSparseTensors();
    } catch (...) {
    }
}

void SnapshotRelease::releaseNow() {
    done_ = true;
    snapshot_.releaseDenseTensors();
    snapshot_.releaseSparseTensors();
}

void applyOptionArrays(const int32_t* intValues, const double* doubleValues, SolverParams& params) {
    op::OptionSet& set = params.options;
    if (intValues != nullptr) {
        const size_t n = set.ints.size();
        for (size_t i = 0; i < n; ++i) set.setInt(i, intValues[i]);
        for (size_t j = 0; j < set.bools.size(); ++j) set.setBool(j, intValues[n + j] != 0);
    }
    if (doubleValues != nullptr)
        for (size_t k = 0; k < set.doubles.size(); ++k) set.setDouble(k, doubleValues[k]);
    params.applyOptions();
}

void openLogFile(SolverParams& params, const char* logPath) {
    if (logPath == nullptr) return;
    params.log_name = logPath;
    params.log_file = std::fopen(logPath, "w");
}

void closeLogFile(SolverParams& params) {
    if (params.log_file == nullptr) return;
    std::fclose(params.log_file);
    params.log_file = nullptr;
}

void takeCallback(SolverParams& params, OptimizeCallback callback, void* userData) {
    params.callback = callback;
    if (callback != nullptr) params.callback_enabled = true;
    params.callback_data = userData;
}

void reportEmptyProblem(ApiSolution* solution) {
    solution->status = kp::SOLVE_ERROR;
    std::cerr << kEmptyProblemLine << std::endl;
}

void solveProblem(SolverParams& params, ApiModel* model, kp::CModelSnapshot& snapshot, SnapshotRelease& release,
                  ApiSolution* solution) {
    // The manager owns every node of the run and goes before the snapshot's
    // tensors are released: nodes of constants point at those tensors.
    kp::ENodeManager manager(&snapshot, model);
    kp::ASTProblem problem(manager);
    kp::buildProblem(problem, manager, model, snapshot);
    throw std::runtime_error(kSolverNotAvailable);
}

void optimizeModel(SolverParams& params, ApiModel* model, ApiSolution* solution, const int32_t* intValues,
                   const double* doubleValues, OptimizeCallback callback, void* userData, const char* logPath) {
    startRecord(solution);
    kp::resetValueIdCounter();
    kp::CModelSnapshot snapshot(model);
    if (snapshot.vars.empty()) throw std::runtime_error(kEmptyModelText);
    snapshot.userData = userData;
    SnapshotRelease release(snapshot);
    applyOptionArrays(intValues, doubleValues, params);
    openLogFile(params, logPath);
    takeCallback(params, callback, userData);
    solveProblem(params, model, snapshot, release, solution);
}
