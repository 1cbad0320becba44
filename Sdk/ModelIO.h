// Model files: the text form of a model (objective and sense, constraints,
// and every expression, variable, parameter, slice, shape and constant they
// reach, renumbered densely per kind), written to and read from the streams
// of ModelFileStream.h.
//
//   MODEL demo              the model line, with the name when there is one
//     MIN E1                objective (MIN or MAX), only when one is set
//   CONSTR                  one entry per constraint: sense, left, right
//     GE V0 D1
//   EXPR                    one entry per expression: operator or function
//     SUB V0 D0             code, then its operands
//     NM2 E0
//   VAR                     dims, attribute mask, name (PARAM alike)
//     (3) 0 x
//   RANGE                   start stop step hasnext, one row per sliced axis
//   SHAPE                   dims
//   DENSE                   dims and packed data start, then the data, five
//     (3) 0                 values a line (shared data written once)
//     (3) 3
//     1 2 3 0 0
//     0
//   SPARSE                  dims, nzs, packed entries start, then two
//                           (index value) pairs a line
//
// Entries are indented by two blanks, headers are not; lines are separated by
// "\n" and the file has no final newline.  An operand is its kind letter
// (R A S D P V E) followed by the entity's number in the file.
#pragma once

#include <cstdint>

struct ApiModel;

namespace ZORV {
class IStream;
class OStream;
}  // namespace ZORV

// The checks writeModelFile makes before it writes anything: 0, or the
// code it would refuse the model with (32, 1).
int32_t checkModelWritable(const ApiModel* model);

// Writes the model.  0; 33 IO_ERROR when a write fails; 32 IO_BAD_FIELD when
// the model holds what the format cannot carry (a reached user-defined
// function, a constraint sense outside LE..PSD, a NaN value, a name or an
// operand list too long for a line of kMaxModelLineLength bytes); 1 for a
// store that is inconsistent.  Flushes the stream.  The model is not changed.
int32_t writeModelFile(const ApiModel* model, ZORV::OStream& out);

// Reads a model into `model`, which must be empty (no rows, constraints or
// objective; else 1).  0, or: 31 UNEXPECTED_EOF for an input without any
// line, 32 IO_BAD_FIELD for a malformed line or token and for any reference
// the file gets wrong, 35 IO_BAD_SHAPE for a malformed dims list or an
// unsound shape, 6 BAD_ARG_NUM for an operand count that does not fit its
// operator, 2, 12, 17 from the entity checks, the codes of re-validating an
// expression, 33 IO_ERROR when the input failed.  Clears the cached solution
// of an empty model; on any failure the model is otherwise left as it was.
int32_t readModelFile(ApiModel* model, ZORV::IStream& in);
