// ENode::toValue: the kp::Value of a constant node inside a window.
//
// Only leaves are read: a scalar constant gives its number (the window is
// not used), a tensor constant the part of its model table the window
// selects, and parentheses the value of their operand.  Operator trees over
// constants are folded into constant leaves before they get here, so an
// operator node raises kp::CPythonGetError (one line per operator) instead
// of being evaluated; every other node raises kp::OpMisMatchException.
#pragma once

#include "CAS/AST/ENode.h"
#include "CAS/BroadcastSlice.h"
#include "CAS/Value.h"
