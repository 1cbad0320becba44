// The model the solver receives after presolve, as text, for the tests that
// keep it against a record: the solve is stopped by the presolve-end hook
// and the model dumped with its auxiliary storages numbered by order of
// appearance.  ZORV_RECORD_PRESOLVED=1 asks those tests to rewrite their
// records.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>

#include "Model/ZORV/Model.h"
#include "Model/ZORV/presolve/PresolveEndHook.h"
#include "bench/solve_suite/SuiteFamilies.h"
#include "bench/solve_suite/SuiteSolve.h"
#include "zorv.h"

namespace presolved_dump {

inline bool recording() {
    const char* v = std::getenv("ZORV_RECORD_PRESOLVED");
    return v != nullptr && std::string(v) == "1";
}

inline std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The dump of the presolved model of the current solve.
inline std::string& capturedDump() {
    static std::string text;
    return text;
}

// The auxiliary storages presolve makes are named after the value-id
// counter ("aux_x231"), which counts every value a pass makes, bounds
// included; the dump numbers them in order of appearance instead, so that
// a pass making fewer scratch values leaves the same model.
inline std::string withAuxiliariesNumbered(const std::string& text) {
    static const std::regex aux("aux_([A-Za-z_]*?)([0-9]+)");
    std::map<std::string, std::size_t> order;
    std::string out;
    auto last = text.cbegin();
    for (std::sregex_iterator it(text.begin(), text.end(), aux), end; it != end; ++it) {
        const std::size_t k = order.emplace(it->str(), order.size()).first->second;
        out.append(last, text.cbegin() + it->position());
        out += "aux_" + (*it)[1].str() + "#" + std::to_string(k);
        last = text.cbegin() + it->position() + it->length();
    }
    out.append(last, text.cend());
    return out;
}

inline std::int32_t captureAndStop(const kp::Model& model) {
    std::ostringstream os;
    model.dump(os, nullptr);
    capturedDump() = withAuxiliariesNumbered(os.str());
    return 4;  // ends the solve as an iteration limit would, before set-up
}

struct ModelDeleter {
    void operator()(ApiModel* m) const { zorv_destroy(m); }
};

// The presolved model of the instance, solved silently.
inline std::string presolvedDump(const suite::Instance& in) {
    std::unique_ptr<ApiModel, ModelDeleter> m(suite::buildModel(in));
    zorv_set_int_opt(m.get(), "solver_verbosity_level", 3);
    ProblemCtx* ctx = nullptr;
    zorv_create_problem_ctx(&ctx);
    capturedDump().clear();
    kp::setPresolveEndHook(captureAndStop);
    const char* message = nullptr;
    const std::int32_t code = zorv_optimize(m.get(), ctx, nullptr, nullptr, &message);
    kp::setPresolveEndHook(nullptr);
    zorv_destroy_problem_ctx(ctx);
    EXPECT_EQ(code, ZORV_OKAY) << in.name() << ": " << (message != nullptr ? message : "");
    return capturedDump();
}

}  // namespace presolved_dump
