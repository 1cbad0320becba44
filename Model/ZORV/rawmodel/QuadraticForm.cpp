#include "Model/ZORV/rawmodel/QuadraticForm.h"

#include <cstddef>
#include <utility>

#include "Model/ZORV/ProximalLib/BasicPFun.h"
#include "Model/ZORV/ProximalLib/BasicPFunRules.h"
#include "Model/ZORV/bipartite/PieceQuadratics.h"
#include "matrices/ScaleMatrix.h"

namespace kp {

namespace {

double paramOr(const ValuePtr& v, int i, double absent) { return v ? detail::paramAt(*v, i) : absent; }

// 0.5 w sum_i c_i b_i^2: the value of a square piece at x = 0.
double squareConstant(const BasicPFun& f, int n) {
    double sum = 0.0;
    for (int i = 0; i < n; ++i) {
        const double b = paramOr(f.offset, i, 0.0);
        sum += paramOr(f.coef, i, 1.0) * b * b;
    }
    return 0.5 * f.weight * sum;
}

// The value at x = 0 of a square or identity piece.
double constantOf(const BasicPFun& f, int n) {
    if (f.kind == kSquareKind) return squareConstant(f, n);
    return f.offset ? f.affineConstant() : 0.0;
}

// The one-variable pieces with a linear or quadratic model of their own.
bool hasOwnModel(const BasicPFun* basic) {
    return basic != nullptr && (basic->kind == kSquareKind || basic->kind == kIdentityKind) &&
           !basic->isStructurallyZero();
}

QuadParts fromQuadPFun(const QuadPFun& f) {
    PieceQuadraticModel model = pieceQuadraticModel(f);
    QuadParts out;
    // The model shares Q when the weight is 1; callers may change P.
    out.P = model.P == f.Q ? f.Q->clone() : std::move(model.P);
    if (f.q && !f.q->isZero()) out.q = std::move(model.q);
    return out;
}

QuadParts fromOneVariable(const ProximalFunction& f, int n) {
    QuadParts out;
    const auto* basic = dynamic_cast<const BasicPFun*>(&f);
    if (hasOwnModel(basic)) {
        PieceQuadraticModel model = pieceQuadraticModel(f);
        out.P = std::move(model.P);
        out.q = std::move(model.q);
        out.constant = constantOf(*basic, n);
    }
    if (!out.P) out.P = std::make_shared<trelm::ScaleMatrix>(0.0, n);
    return out;
}

}  // namespace

QuadParts quadraticForm(const ProximalFunction& f) {
    if (const auto* quad = dynamic_cast<const QuadPFun*>(&f)) return fromQuadPFun(*quad);
    if (f.vars.size() != 1 || f.vars.front().isEmpty()) return {};
    // Every element of the view counts: a piece over a matrix view has
    // rows * cols elements in its point, not rows.
    const Var& x = f.vars.front();
    const int n = x.rows() * x.cols();
    if (n <= 0) return {};
    return fromOneVariable(f, n);
}

}  // namespace kp
