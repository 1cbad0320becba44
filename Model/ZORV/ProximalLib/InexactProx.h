// kp::InexactProx: the side of a proximal function whose proximal point
// comes from an inner iteration.  A caller that needs the point only to some
// accuracy (an outer splitting method early in its run) says so before it
// calls the operators; without that the operators solve as accurately as
// their iteration can certify.
#pragma once

namespace kp {

class InexactProx {
public:
    virtual ~InexactProx() = default;
    // The error |x - prox(v)| (Euclidean norm over the function's point)
    // that the following calls of the handed-out proximal operators may
    // leave; 0 or less (or NaN) asks for the most accurate point.
    virtual void setProxAccuracy(double absoluteError) = 0;
};

}  // namespace kp
