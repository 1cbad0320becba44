// QP::kktPartVerdict: a cheap verdict that the quasi-definite matrix K of
// KktDirectSolver needs more than a limit, read from the factor of a part of
// K instead of K's own analysis.
//
// Why a part bounds the whole: for any elimination order of a symmetric
// pattern, an entry (u, v) of the factor comes from a path from u to v
// through vertices eliminated before both.  A principal submatrix K[W],
// eliminated in the order restricted to W, has only the paths inside W: its
// factor holds, column by column, a subset of K's columns.  So its entries
// and its floating-point operations are at most K's under the order K would
// get.  K[W] is ordered here by approximate minimum degree of its own,
// which is taken to do no worse on the part than K's ordering restricted to
// it (on the large random couplings measured it found 0.24-0.98 of that
// restricted factor); that is the one assumption, and the part's counts are
// the lower estimates of K's that the verdict rests on.
//
// The part is K's upper block (every unknown) with an evenly spread share of
// the coupling rows of more than one entry (a row of one entry adds no
// fill).  Shares of 1/8, 1/4 and 1/2 are tried in turn, each only where the
// one before, scaled to the whole, promises to pass the limit twice over
// (entries grow about as the square of the share on random couplings,
// operations as its cube), and 1/4 is passed over where the 1/8 part scaled
// to it stays under the limits: that scaling only steers the effort, a
// verdict always comes from a part's own counts.  Where no part decides, the caller
// analyses K itself, having spent about a tenth of that analysis where the
// smallest part already promised nothing.
#pragma once

#include <cstdint>
#include <vector>

#include "Model/ZORV/QP/CholmodFactor.h"
#include "Model/ZORV/QP/KktDirectSolver.h"

namespace QP {

struct KktPartVerdict {
    // True when a part needs more than entryLimit entries or more than
    // flopLimit operations; cost holds that part's counts (else the last
    // part analysed, or negative where none was).
    bool over = false;
    FactorCost cost;
    // Share of the rows of more than one entry in that part.
    double share = 0.0;
};

// Tries the parts of K (as assembleKkt lays it out, with an upper block of
// order n) against the limits; an infinite limit is never passed.
KktPartVerdict kktPartVerdict(const KktLayout& k, int32_t n, double entryLimit, double flopLimit);

// The upper-triangle pattern of K restricted to its first n columns and to
// every `every`-th coupling row of more than one entry (renumbered in
// order); returns the number of rows kept.
int32_t kktPart(const KktLayout& k, int32_t n, int32_t every, std::vector<int>& colStarts,
                std::vector<int>& rowIdx);

}  // namespace QP
