// Shape inference of expression nodes.
//
// Leaves get their shape when they are made; operator and function nodes
// get theirs from their children's current shapes.  A rule that does not
// apply (too few children, a function kind without a rule) leaves the shape
// as it was, so a node read from a model keeps the shape the model gave it.
// Nothing here reads a child that is not there.
#pragma once

namespace kp {

struct ENode;

// Recomputes the node's own shape from its children's shapes; leaves
// (types 0-6) are left alone.  Raises kp::BroadcastingDimException for a
// function node of the broadcasting kinds whose children do not broadcast
// (the shape is then unchanged), and kp::DimConsistentException for a
// slice window that does not apply.
void inferShape(ENode* node);
// inferShape on each child (its own shape only), then on the node.
void inferShapes(ENode* node);

}  // namespace kp
