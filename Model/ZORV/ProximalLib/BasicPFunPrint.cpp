// Text form of kp::BasicPFun: the parts of f = c * h(a * x - b) written as a
// formula, a coefficient, the argument text for a x - b and the kind's
// rendering around it; a function of more than one element is wrapped in
// "sum( " ... ")".  Numbers take the stream's current number format.
#include <ostream>
#include <sstream>
#include <string>

#include "Model/ZORV/ProximalLib/BasicPFun.h"

namespace kp {

namespace {

// An empty text is no name (isValidVariableName refuses to judge it).
bool isNameText(const std::string& s) { return !s.empty() && isValidVariableName(s); }

bool isPlainScalar(const ValuePtr& v) { return v != nullptr && v->isConstantScalar(); }

const char* timesText(bool scalar) { return scalar ? " * " : " .* "; }

// The part a * x of the argument.
void writeScaledVar(std::ostream& s, const BasicPFun& f, bool scalar, bool& first, const DumpOptions* mode) {
    const Var& x = f.vars.front();
    if (!isPlainScalar(f.scale)) {
        f.scale->dump(s, mode) << timesText(scalar);
        x.dump(s, mode);
        first = false;
        return;
    }
    const double d = f.scale->at(0, 0);
    if (d == 0.0) return;
    if (d == 1.0) {
        x.dump(s, mode);
    } else if (d == -1.0) {
        x.dump(s << " -", mode);
    } else if (d < 0.0) {
        x.dump(s << " " << d << " * ", mode);
    } else {
        x.dump(s << d << "*", mode);
    }
    first = false;
}

// The part - b of the argument.
void writeOffset(std::ostream& s, const BasicPFun& f, bool first, const DumpOptions* mode) {
    if (!isPlainScalar(f.offset)) {
        if (f.offset->isLeaf()) f.offset->dump(s << " -", mode);
        else f.offset->dump(s << " -(", mode) << ")";
        return;
    }
    const double m = -f.offset->at(0, 0);
    if (m < 0.0) {
        s << m;
    } else if (m == 0.0) {
        if (first) s << 0;
    } else {
        if (!first) s << " +";
        s << m;
    }
}

// The factor in front of h: c (halved for the square kind, whose h is
// v^2 / 2); nothing for the zero kind.
void writeCoefficientPart(std::ostream& os, const BasicPFun& f, bool scalar, bool& first, const DumpOptions* mode) {
    if (f.kind == kZeroKind) return;
    const double half = f.kind == kSquareKind ? 0.5 : 1.0;
    if (isPlainScalar(f.coef)) {
        printCoefficient(os, f.coef->at(0, 0) * half, first);
        return;
    }
    if (half != 1.0) os << half << "*";
    f.coef->dump(os, mode) << timesText(scalar);
    first = false;
}

std::string argumentText(const std::ostream& like, const BasicPFun& f, bool scalar, bool& first,
                         const DumpOptions* mode) {
    std::ostringstream s;
    s.flags(like.flags());
    s.precision(like.precision());
    s.imbue(like.getloc());
    writeScaledVar(s, f, scalar, first, mode);
    writeOffset(s, f, first, mode);
    std::string text = s.str();
    // With a coefficient written, a zero a and a zero b leave nothing: the
    // argument is the number 0.
    return text.empty() ? std::string("0") : text;
}

}  // namespace

std::ostream& printCoefficient(std::ostream& out, double x, bool& first) {
    if (x == 0.0) return out;
    if (x == 1.0) {
        if (!first) out << " +";
        return out;
    }
    if (x == -1.0) {
        out << " -";
    } else if (x < 0.0) {
        out << " " << x << " * ";
    } else if (first) {
        out << x << "*";
    } else {
        out << " +" << x << " * ";
    }
    first = false;
    return out;
}

std::string squareText(bool scalar, const std::string& arg) {
    if (isNameText(arg)) return scalar ? arg + "^2" : arg + "^T*" + arg;
    const std::string wrapped = "(" + arg + ")";
    return scalar ? wrapped + "^2" : wrapped + "^T*" + wrapped;
}

std::string kindText(bool scalar, int kind, const std::string& arg) {
    switch (kind) {
        case kAbsKind: return "|" + arg + "|";
        case kExpKind: return "e^{" + arg + "}";
        case kHuberKind: return "huber(" + arg + ")";
        case kSquaredHingeKind: return "squaredHinge(" + arg + ")";
        case kIdentityKind: return arg;
        case kIndBox01Kind: return "I(" + arg + " IN [0, 1])";
        case kIndEq0Kind: return "I(" + arg + "==0)";
        case kIndGe0Kind: return "I(" + arg + ">=0)";
        case kIndLe0Kind: return "I(" + arg + "<=0)";
        case kLogisticKind: return "log(1+e^{" + arg + "})";
        case kMaxPos0Kind: return "max(" + arg + ",0)";
        case kMinNeg0Kind: return "min(" + arg + ",0)";
        case kNegEntrKind: return "(" + arg + (scalar ? ")*log(" : ").*log(") + arg + ")";
        case kNegLogKind: return "(-log(" + arg + "))";
        case kReciprKind: return "1/(" + arg + ")";
        case kSquareKind: return squareText(scalar, arg);
        case kZeroKind: return isNameText(arg) ? "0*" + arg : "0*(" + arg + ")";
        default: return "0";
    }
}

std::ostream& BasicPFun::print(std::ostream& os, const DumpOptions* mode) const {
    if (!isValid()) return os << "0";
    const bool scalar = rows() == 1;
    if (!scalar) os << "sum( ";
    bool first = true;
    if (isPlainScalar(coef) && coef->at(0, 0) == 0.0) {
        vars.front().dump(os << "0*", mode);
        return scalar ? os : os << ")";
    }
    writeCoefficientPart(os, *this, scalar, first, mode);
    os << kindText(scalar, kind, argumentText(os, *this, scalar, first, mode));
    return scalar ? os : os << ")";
}

}  // namespace kp
