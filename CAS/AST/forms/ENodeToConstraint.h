// ENode::toConstraint: a ">= 0" or "==" node as a kp::Constraint over the
// affine forms of its operands inside a window.
//
// An equality with a one-element constant on either side keeps that number
// as its right-hand side; two non-constant sides give their difference
// == 0.
#pragma once

#include "CAS/AST/ENode.h"
#include "CAS/BroadcastSlice.h"
#include "CAS/linear/Constraint.h"
