// Small convex QPs of the Maros–Meszaros collection, kept under
// tests/data/maros_meszaros/ as text, read into suite instances.
//
// The text holds "n m nnzP nnzA r" on its first line, then the nnzP
// entries "i j v" of P (both triangles), the n values of q on one line, the
// nnzA entries of A, and the m lower and m upper row bounds (each on one
// line, "inf" and "-inf" for open sides).  The problem is
//     minimise ½ xᵀPx + qᵀx + r   subject to   l ≤ Ax ≤ u,
// where the last n rows of A are the identity (the variable bounds).
#pragma once

#include <string>

#include "bench/solve_suite/SuiteInstance.h"

namespace mm {

struct Problem {
    suite::Instance instance;  // the rows split into equal, lower and upper groups
    double offset = 0.0;       // r
};

// Reads tests/data/maros_meszaros/<name>.txt; throws std::runtime_error when
// the file is missing or malformed.
Problem load(const std::string& name);

// LISWET4 built from its definition instead of a file: the least-squares
// fit ½‖x − d‖² (written ½xᵀx − dᵀx, r = ½dᵀd) of d_i = t_i³ + 0.1·sin(i),
// t_i = (i − 1)/(n − 1), i = 1..n, rounded to six significant digits as the
// collection's file holds it, under the convexity rows
// x_i − 2x_{i+1} + x_{i+2} ≥ 0; n = 10002.
Problem liswet4();

}  // namespace mm
