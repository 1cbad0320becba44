// Member bodies of the pre-composition wrappers (PreComp.h).  Included only
// by the files that instantiate the wrapper classes; each operation asks F
// for its own operator with a call qualified by F (a virtual call would come
// back to the wrapper), records it and wraps a copy in the affine map.
#pragma once

#include <memory>
#include <utility>

#include "Model/ZORV/ProximalLib/precomp/PreComp.h"
#include "Model/ZORV/ProximalLib/precomp/PreCompOps.h"

namespace kp {

// ---- PreComp ----

template <class F, class... Args>
PreComp<F, Args...>::PreComp(double scale, PreCompOffsets offsets, Args... args)
    : F(std::forward<Args>(args)...),
      a(scale),
      b(precomp::copyOffsets(offsets, varElementCount(*this))),
      n(varElementCount(*this)) {}

// Copies the F part together with scale, offset, count and recorded operators. The offset was
// checked against n when the source was built, so it is not checked again.
template <class F, class... Args>
PreComp<F, Args...>::PreComp(const PreComp& other) = default;

template <class F, class... Args>
PreComp<F, Args...>::~PreComp() = default;

// A clone inherited from F, such as Bathtub's, would build the F part alone and lose a and b.
// Inside the class template the name PreComp means this very specialization, so the copy keeps the
// same argument list.
template <class F, class... Args>
std::shared_ptr<ProximalFunction> PreComp<F, Args...>::clone() const {
    return std::make_shared<PreComp>(*this);
}

// The variant is chosen at this call from the current a and b. The returned operator works in
// place on x: it maps x in, runs F's operator with the step times a * a, and maps the result back.
template <class F, class... Args>
ProxOp PreComp<F, Args...>::proxOp() {
    innerProx = F::proxOp();
    return precomp::wrapProx(precomp::variantOf(a, b), a, b, n, innerProx);
}

// A value needs no map back: F is evaluated at a * x + b and its result is returned as it is.
template <class F, class... Args>
ValueOp PreComp<F, Args...>::valueOp() {
    innerValue = F::valueOp();
    // n must not be negative here, since the cast would turn -1 into a huge size.
    valueBuf.resize(static_cast<std::size_t>(n));
    return precomp::wrapValue(precomp::variantOf(a, b), a, b, n, innerValue);
}

// a and b are handed on in double; the rounding to float happens inside wrapProxF.
template <class F, class... Args>
ProxOpF PreComp<F, Args...>::proxOpF() {
    innerProxF = F::proxOpF();
    return precomp::wrapProxF(precomp::variantOf(a, b), a, b, n, innerProxF);
}

template <class F, class... Args>
ValueOpF PreComp<F, Args...>::valueOpF() {
    innerValueF = F::valueOpF();
    valueBufF.resize(static_cast<std::size_t>(n));
    return precomp::wrapValueF(precomp::variantOf(a, b), a, b, n, innerValueF);
}

// Scale and offset are not written here, so the text can be the same as that of a bare F.
template <class F, class... Args>
std::ostream& PreComp<F, Args...>::print(std::ostream& os, const DumpOptions* mode) const {
    return F::print(os, mode);
}

// ---- PreBathScalarComp ----

template <class F, class... Args>
PreBathScalarComp<F, Args...>::PreBathScalarComp(double scale, PreCompOffsets offsets, Args... args)
    : F(std::forward<Args>(args)...),
      a(scale),
      b(precomp::copyOffsets(offsets, varElementCount(*this))),
      n(varElementCount(*this)) {}

template <class F, class... Args>
PreBathScalarComp<F, Args...>::PreBathScalarComp(const PreBathScalarComp& other) = default;

template <class F, class... Args>
PreBathScalarComp<F, Args...>::~PreBathScalarComp() = default;

// Copies the wrapper itself, so the clone's batch operators are mapped by a and b as well.
template <class F, class... Args>
std::shared_ptr<ProximalFunction> PreBathScalarComp<F, Args...>::clone() const {
    return std::make_shared<PreBathScalarComp>(*this);
}

template <class F, class... Args>
ProxOp PreBathScalarComp<F, Args...>::proxOp() {
    innerProx = F::proxOp();
    return precomp::wrapProx(precomp::variantOf(a, b), a, b, n, innerProx);
}

template <class F, class... Args>
ValueOp PreBathScalarComp<F, Args...>::valueOp() {
    innerValue = F::valueOp();
    valueBuf.resize(static_cast<std::size_t>(n));
    return precomp::wrapValue(precomp::variantOf(a, b), a, b, n, innerValue);
}

template <class F, class... Args>
ProxOpF PreBathScalarComp<F, Args...>::proxOpF() {
    innerProxF = F::proxOpF();
    return precomp::wrapProxF(precomp::variantOf(a, b), a, b, n, innerProxF);
}

template <class F, class... Args>
ValueOpF PreBathScalarComp<F, Args...>::valueOpF() {
    innerValueF = F::valueOpF();
    valueBufF.resize(static_cast<std::size_t>(n));
    return precomp::wrapValueF(precomp::variantOf(a, b), a, b, n, innerValueF);
}

template <class F, class... Args>
std::ostream& PreBathScalarComp<F, Args...>::print(std::ostream& os, const DumpOptions* mode) const {
    return F::print(os, mode);
}

// Needs an F with a batch operator, such as Bathtub. Where proxOp takes one step, this operator
// takes an array with a step per element, so the factor a * a is applied to each entry.
template <class F, class... Args>
BatchProxOp PreBathScalarComp<F, Args...>::batchProxOp() {
    innerBatchProx = F::batchProxOp();
    stepBuf.resize(static_cast<std::size_t>(n));
    return precomp::wrapBatchProx(precomp::variantOf(a, b), a, b, n, innerBatchProx);
}

template <class F, class... Args>
BatchProxOpF PreBathScalarComp<F, Args...>::batchProxOpF() {
    innerBatchProxF = F::batchProxOpF();
    stepBufF.resize(static_cast<std::size_t>(n));
    return precomp::wrapBatchProxF(precomp::variantOf(a, b), a, b, n, innerBatchProxF);
}

}  // namespace kp
