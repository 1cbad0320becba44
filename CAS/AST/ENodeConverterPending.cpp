// The kinds whose builders are not written yet.  Their converters run the
// whole protocol up to the builder (so their validity rules and auxiliary
// variables already hold) and then stop with an error naming the kind, so
// that an objective using one fails clearly instead of losing the term.
#include "CAS/AST/ENodeConverterKinds.h"

namespace kp {

#define ZORV_PENDING_BUILD(N)                                                 \
    template <>                                                               \
    ConversionResult ENodeConverter<N>::build(RawModel&, int&) {              \
        raiseKindNotAvailable(N, "its builder");                              \
    }

ZORV_PENDING_BUILD(3)
ZORV_PENDING_BUILD(4)
ZORV_PENDING_BUILD(5)
ZORV_PENDING_BUILD(6)
ZORV_PENDING_BUILD(7)
ZORV_PENDING_BUILD(12)
ZORV_PENDING_BUILD(13)
ZORV_PENDING_BUILD(16)
ZORV_PENDING_BUILD(18)
ZORV_PENDING_BUILD(19)
ZORV_PENDING_BUILD(20)
ZORV_PENDING_BUILD(21)
ZORV_PENDING_BUILD(22)
ZORV_PENDING_BUILD(23)
ZORV_PENDING_BUILD(26)
ZORV_PENDING_BUILD(27)
ZORV_PENDING_BUILD(28)
ZORV_PENDING_BUILD(29)
ZORV_PENDING_BUILD(38)
ZORV_PENDING_BUILD(39)
ZORV_PENDING_BUILD(40)
ZORV_PENDING_BUILD(41)
#undef ZORV_PENDING_BUILD

}  // namespace kp
