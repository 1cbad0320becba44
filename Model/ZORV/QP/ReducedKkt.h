// QP::ReducedKkt: the quasi-definite matrix of KktDirectSolver reduced onto
// its coupling rows where its upper block is diagonal,
//
//     K = [ A    E^T ]     A = diag(a), a > 0      S = D + E A^-1 E^T,
//         [ E    -D  ]
//
// S is positive definite (D is), so it takes CHOLMOD's supernodal L L^T,
// whose dense blocks run far faster than the simplicial L D L^T of K; and
// eliminating the diagonal block first is what K's own factor would do for
// the rows it reaches, so the factor of S is about the size of K's.  A
// solve of K [w; z] = [f; g] is then
//
//     S z = E A^-1 f - g,    w = A^-1 (f - E^T z).
//
// A coupling row with one entry, e w_j - D_i z_i = g_i, only adds e^2 / D_i
// to a_j: such rows (and empty ones) are folded into A (A' below) and S
// spans the rows of several entries alone, z_i following from w_j
// afterwards.  Where no row has several entries there is nothing to reduce.
//
// Everything is read from K's upper triangle as KktDirectSolver stores it
// (compressed columns, the n columns of the upper block first): the
// pattern once, the values of a, E and D at every factorisation.  The
// assembly copies E's values in the two orders a solve walks them (by row
// and by unknown), so that a solve reads them in sequence instead of
// gathering them from all over K.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace QP {

class ReducedKkt {
  public:
    // Where the product E A^-1 E^T would be formed from at most this many
    // entries per stored entry of K, the reduction is not worth trying.
    static constexpr double kWorkPerEntry = 4.0;

    // Reads K's pattern and values (order n + m, upper block of order n):
    // true when every column j < n holds its diagonal alone, with a value
    // of more than `shift` (A's diagonal beyond the shift is positive), and
    // the product's work stays within kWorkPerEntry entries per entry of K;
    // then the pattern of S is formed.
    bool build(int32_t order, int32_t n, const int* colStarts, const int* rowIdx, const double* values, double shift);

    // S's values from K's current values; false where an entry of A is not
    // positive (the reduction does not hold).
    bool assemble(const double* values);

    // K [w; z] = [f; g] given S z = u solved by `solveS` (u in, z out), with
    // the values of the last assembly: rhs and solution hold n + m entries.
    template <class SolveS>
    bool solve(const double* rhs, double* solution, SolveS solveS);

    // Order of S: the coupling rows of more than one entry.
    int32_t rows() const { return static_cast<int32_t>(rowStarts_.size()) - 1; }
    // Entries of E in those rows: besides S's factor, what a solve reads.
    double couplingEntries() const { return static_cast<double>(rowStarts_.back()); }
    const std::vector<int>& colStarts() const { return sStarts_; }
    const std::vector<int>& rowIdx() const { return sRows_; }
    const std::vector<double>& sValues() const { return sValues_; }

  private:
    int32_t n_ = 0, m_ = 0;
    // Position of a_j among K's values; A' (a_j with the rows of one entry
    // folded in) from the last assembly.
    std::vector<int64_t> diagonal_;
    std::vector<double> folded_;
    // The rows of one entry or none: K's row, unknown, position of the
    // entry (-1 for none) and of -D_i.
    struct SingleRow {
        int32_t row, unknown;
        int64_t entry, dual;
    };
    std::vector<SingleRow> singles_;
    // K's row of each row of S.
    std::vector<int32_t> kRow_;
    // Per unknown j: the coupling rows whose entry E(i, j) is stored, and
    // the position of that entry among K's values (rows ascending).
    std::vector<int64_t> byUnknownStarts_;
    std::vector<int> byUnknownRows_;
    std::vector<int64_t> byUnknownPositions_;
    // E's values in the orders above, and per row of one entry its entry
    // (0 for none) and -D_i, from the last assembly.
    std::vector<double> byUnknownValues_, rowValues_, singleEntry_, singleDual_;
    // Per row of S: the stored entries of E (positions among K's
    // values, with their unknowns) and the position of -D_i.
    std::vector<int64_t> rowStarts_;
    std::vector<int> rowUnknowns_;
    std::vector<int64_t> rowPositions_, dualDiagonal_;
    // S's upper triangle as compressed columns, and per column the place
    // of each row in it while a column is assembled.
    std::vector<int> sStarts_, sRows_, slot_;
    std::vector<double> sValues_, compensation_, work_;
};

// sum + c += term, with the rounding error of each addition kept in c
// (Neumaier): a sum of many terms then carries the error of a few.
inline void addCompensated(double& sum, double& c, double term) {
    const double t = sum + term;
    c += std::abs(sum) >= std::abs(term) ? (sum - t) + term : (term - t) + sum;
    sum = t;
}

template <class SolveS>
bool ReducedKkt::solve(const double* rhs, double* solution, SolveS solveS) {
    const int32_t rowsS = rows();
    // f' = f + sum over the rows of one entry of e g_i / D_i, in w's place.
    double* w = solution;
    std::copy(rhs, rhs + n_, w);
    for (std::size_t s = 0; s < singles_.size(); ++s) {
        const SingleRow& r = singles_[s];
        if (r.entry >= 0) w[r.unknown] -= singleEntry_[s] * rhs[n_ + r.row] / singleDual_[s];
    }
    work_.assign(static_cast<std::size_t>(2 * rowsS), 0.0);
    // Compensated sums, as in the assembly of S: a long row's sum would
    // otherwise carry an error that grows with its length.
    for (int32_t i = 0; i < rowsS; ++i) {
        double s = -rhs[n_ + kRow_[i]], c = 0.0;
        for (int64_t k = rowStarts_[i]; k < rowStarts_[i + 1]; ++k) {
            const int j = rowUnknowns_[k];
            addCompensated(s, c, rowValues_[k] * w[j] / folded_[j]);
        }
        work_[i] = s + c;
    }
    double* z = work_.data() + rowsS;
    if (!solveS(work_.data(), z)) return false;
    for (int32_t j = 0; j < n_; ++j) {
        double s = w[j];
        for (int64_t k = byUnknownStarts_[j]; k < byUnknownStarts_[j + 1]; ++k)
            s -= byUnknownValues_[k] * z[byUnknownRows_[k]];
        w[j] = s / folded_[j];
    }
    for (int32_t i = 0; i < rowsS; ++i) solution[n_ + kRow_[i]] = z[i];
    // -D_i is stored: z_i = (e w_j - g_i) / D_i.
    for (std::size_t s = 0; s < singles_.size(); ++s) {
        const SingleRow& r = singles_[s];
        const double ew = r.entry >= 0 ? singleEntry_[s] * w[r.unknown] : 0.0;
        solution[n_ + r.row] = -(ew - rhs[n_ + r.row]) / singleDual_[s];
    }
    return true;
}

}  // namespace QP
