// trelm::Matrix: the abstract base of the matrix value classes.
#pragma once

#include "CAS/Value.h"

namespace trelm {

class Matrix : public kp::Value {
public:
    ~Matrix() override = default;
};

}  // namespace trelm
