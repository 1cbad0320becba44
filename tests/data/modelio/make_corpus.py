#!/usr/bin/env python3
"""Writes the corpus of malformed model files next to this script.

Every file is named <code>-<what>.<form>: the code zorv_model_read must give,
a short description, and the storage form (txt plain, gz gzip, bz2 bzip2).
The ModelIO corpus test replays them all; the fuzzer starts from them.
Run it again after editing the table; it rewrites the whole corpus.
"""
import bz2
import glob
import gzip
import os

HERE = os.path.dirname(os.path.abspath(__file__))

DEMO = ("MODEL demo\n  MIN E1\nCONSTR\n  GE V0 D1\nEXPR\n  SUB V0 D0\n  NM2 E0\nVAR\n  (3) 0 x\n"
        "DENSE\n  (3) 0\n  (3) 3\n  1 2 3 0 0\n  0")

TEXT = [
    (31, "empty", ""),
    (32, "models-keyword", "MODELS"),
    (32, "short-keyword", "MODE"),
    (32, "leading-empty-line", "\nMODEL"),
    (32, "empty-line-inside", "MODEL\n\nVAR\n  (1) 0 x"),
    (32, "trailing-empty-line", "MODEL\nVAR\n  (1) 0 x\n\n"),
    (35, "dims-without-blank", "MODEL\nVAR\n  (2,3) 0 x"),
    (35, "dims-without-paren", "MODEL\nVAR\n  2, 3) 0 x"),
    (35, "dims-without-comma", "MODEL\nVAR\n  (2 3) 0 x"),
    (35, "dims-negative", "MODEL\nVAR\n  (-2) 0 x"),
    (35, "dims-unclosed", "MODEL\nVAR\n  (2, 3"),
    (35, "dims-glued", "MODEL\nSHAPE\n  (3)x"),
    (35, "dims-too-many-elements", "MODEL\nVAR\n  (2147483647, 2147483647, 2147483647) 0 x"),
    (35, "dims-extent-overflow", "MODEL\nVAR\n  (99999999999) 0 x"),
    (32, "var-without-attr", "MODEL\nVAR\n  (2) x"),
    (32, "var-without-name", "MODEL\nVAR\n  (2) 0"),
    (12, "var-duplicated", "MODEL\nVAR\n  (2) 0 x\n  (2) 0 x"),
    (12, "param-duplicated", "MODEL\nPARAM\n  (2) 0 p\n  () 1 p"),
    (32, "objective-of-a-variable", "MODEL\n  MIN V0\nVAR\n  (1) 0 x"),
    (32, "objective-keyword", "MODEL\n  MID E0"),
    (32, "objective-without-operand", "MODEL\n  MIN\n"),
    (32, "indented-outside-section", "MODEL\n  MIN E0\n  MIN E0"),
    (32, "unknown-section", "MODEL\nOBJECTIVE"),
    (32, "constr-sense", "MODEL\nCONSTR\n  XX V0 V0"),
    (32, "constr-without-rhs", "MODEL\nCONSTR\n  LE V0"),
    (32, "constr-operand-letter", "MODEL\nCONSTR\n  LE V0 Q0\nVAR\n  (1) 0 x"),
    (32, "constr-operand-number", "MODEL\nCONSTR\n  LE V V0\nVAR\n  (1) 0 x"),
    (6, "add-one-operand", "MODEL\nEXPR\n  ADD V0\nVAR\n  (1) 0 x"),
    (6, "neg-two-operands", "MODEL\nEXPR\n  NEG V0 V0\nVAR\n  (1) 0 x"),
    (6, "hstack-one-operand", "MODEL\nEXPR\n  HST V0\nVAR\n  (1) 0 x"),
    (6, "hstack-no-operand", "MODEL\nEXPR\n  HST\nVAR\n  (1) 0 x"),
    (6, "sum-two-operands", "MODEL\nEXPR\n  SUM V0 V0\nVAR\n  (1) 0 x"),
    (32, "function-code-lower-case", "MODEL\nEXPR\n  nm2 V0\nVAR\n  (1) 0 x"),
    (32, "unknown-operator", "MODEL\nEXPR\n  FOO V0\nVAR\n  (1) 0 x"),
    (32, "operand-trailing-comma", "MODEL\nEXPR\n  ADD V0 V0,\nVAR\n  (1) 0 x"),
    (32, "operand-number-overflow", "MODEL\nEXPR\n  NEG V99999999999\nVAR\n  (1) 0 x"),
    (32, "range-three-numbers", "MODEL\nRANGE\n  1 2 3"),
    (32, "range-word", "MODEL\nRANGE\n  1 2 step 0"),
    (32, "dense-nan", "MODEL\nDENSE\n  (2) 0\n  1 nan"),
    (32, "dense-upper-case-exponent", "MODEL\nDENSE\n  (2) 0\n  1 1E5"),
    (32, "dense-infinity-spelled-out", "MODEL\nDENSE\n  (2) 0\n  1 infinity"),
    (32, "dense-entry-after-data", "MODEL\nDENSE\n  (2) 0\n  1 2\n  (1) 0"),
    (32, "dense-without-start", "MODEL\nDENSE\n  (2)\n  1 2"),
    (17, "sparse-negative-index", "MODEL\nSPARSE\n  (4) 1 0\n  -1 2"),
    (32, "sparse-without-value", "MODEL\nSPARSE\n  (4) 1 0\n  1"),
    # References the file gets wrong.
    (32, "objective-beyond-expressions", "MODEL\n  MIN E1\nEXPR\n  NM2 V0\nVAR\n  (2) 0 x"),
    (32, "objective-with-elements", "MODEL\n  MIN E0\nEXPR\n  NEG V0\nVAR\n  (2) 0 x"),
    (32, "objective-without-expressions", "MODEL\n  MIN E0"),
    (32, "objective-negative", "MODEL\n  MIN E-1\nEXPR\n  NM2 V0\nVAR\n  (2) 0 x"),
    (32, "constr-side-beyond-constants", "MODEL\nCONSTR\n  LE V0 D3\nVAR\n  (2) 0 x"),
    (32, "constr-sides-other-shapes", "MODEL\nCONSTR\n  LE V0 V1\nVAR\n  (2) 0 x\n  (3) 0 y"),
    (32, "constr-side-slice", "MODEL\nCONSTR\n  LE V0 R0\nVAR\n  (2) 0 x\nRANGE\n  0 1 1 0"),
    (32, "constr-side-shape-beyond", "MODEL\nCONSTR\n  LE V0 A1\nVAR\n  (2) 0 x\nSHAPE\n  (2)"),
    (32, "expr-uses-itself", "MODEL\nEXPR\n  NEG E0"),
    (32, "expr-cycle", "MODEL\n  MIN E0\nEXPR\n  NEG E1\n  NEG E0"),
    (32, "expr-uses-later", "MODEL\nEXPR\n  NEG E1\n  NEG V0\nVAR\n  (1) 0 x"),
    (32, "operand-beyond-variables", "MODEL\nEXPR\n  NEG V1\nVAR\n  (1) 0 x"),
    (32, "operand-beyond-parameters", "MODEL\nEXPR\n  NEG P0"),
    (32, "operand-beyond-sparse", "MODEL\nEXPR\n  NEG S0"),
    (32, "operand-beyond-dense", "MODEL\nEXPR\n  NEG D2\nDENSE\n  () 0\n  1"),
    (32, "slice-number-beyond", "MODEL\nEXPR\n  SLC V0 R1\nVAR\n  (4) 0 x\nRANGE\n  0 2 1 0"),
    (32, "slice-number-negative", "MODEL\nEXPR\n  SLC V0 R-1\nVAR\n  (4) 0 x\nRANGE\n  0 2 1 0"),
    (32, "shape-number-beyond", "MODEL\nEXPR\n  RSP V0 A1\nVAR\n  (4) 0 x\nSHAPE\n  (2, 2)"),
    (32, "slice-of-non-slice", "MODEL\nEXPR\n  SLC V0 V0\nVAR\n  (4) 0 x\nRANGE\n  0 2 1 0"),
    (32, "reshape-to-non-shape", "MODEL\nEXPR\n  RSP V0 D0\nVAR\n  (4) 0 x\nDENSE\n  (4) 0\n  1 2 3 4"),
    (32, "slice-chain-open", "MODEL\nRANGE\n  0 2 1 1"),
    (32, "slice-chain-open-before-section", "MODEL\nRANGE\n  0 2 1 1\nVAR\n  (1) 0 x"),
    (32, "dense-start-beyond-data", "MODEL\nDENSE\n  (2) 1\n  1 2"),
    (32, "dense-start-negative", "MODEL\nDENSE\n  (2) -1\n  1 2"),
    (32, "dense-without-data", "MODEL\nDENSE\n  (2, 3) 0"),
    (32, "dense-huge-shape", "MODEL\nDENSE\n  (2000000000, 2000000000) 0\n  1"),
    (32, "sparse-run-beyond-entries", "MODEL\nSPARSE\n  (4) 2 0\n  1 2"),
    (32, "sparse-negative-count", "MODEL\nSPARSE\n  (4) -1 0\n  1 2"),
    (32, "sparse-index-beyond-numel", "MODEL\nSPARSE\n  (4) 1 0\n  4 2"),
    (32, "sparse-entries-unsorted", "MODEL\nSPARSE\n  (4) 2 0\n  3 1 1 1"),
    (18, "add-shapes-mismatch", "MODEL\nEXPR\n  ADD V0 V1\nVAR\n  (2) 0 x\n  (3) 0 y"),
    (18, "reshape-count-mismatch", "MODEL\nEXPR\n  RSP V0 A0\nVAR\n  (4) 0 x\nSHAPE\n  (3)"),
    (18, "matmul-mismatch", "MODEL\nEXPR\n  MML V0 V0\nVAR\n  (2, 3) 0 x"),
    (5, "slice-step-zero", "MODEL\nEXPR\n  SLC V0 R0\nVAR\n  (4) 0 x\nRANGE\n  0 2 0 0"),
    (7, "add-of-a-slice", "MODEL\nEXPR\n  ADD V0 R0\nVAR\n  (4) 0 x\nRANGE\n  0 2 1 0"),
]

COMPRESSED = [
    (32, "models-keyword", "MODELS"),
    (35, "dims-without-blank", "MODEL\nVAR\n  (2,3) 0 x"),
    (32, "expr-uses-itself", "MODEL\nEXPR\n  NEG E0"),
    (31, "empty", ""),
]


def main():
    for old in glob.glob(os.path.join(HERE, "*-*.*")):
        if not old.endswith(".py"):
            os.remove(old)

    def put(name, data):
        with open(os.path.join(HERE, name), "wb") as f:
            f.write(data)

    for code, what, text in TEXT:
        put("%02d-%s.txt" % (code, what), text.encode())
    for code, what, text in COMPRESSED:
        put("%02d-%s.gz" % (code, what), gzip.compress(text.encode(), mtime=0))
        put("%02d-%s.bz2" % (code, what), bz2.compress(text.encode()))
    demo_gz = gzip.compress(DEMO.encode(), mtime=0)
    demo_bz2 = bz2.compress(DEMO.encode())
    put("33-truncated.gz", demo_gz[: len(demo_gz) - 6])
    put("33-truncated.bz2", demo_bz2[: len(demo_bz2) - 6])
    damaged = bytearray(demo_bz2)
    damaged[len(damaged) // 2] ^= 0x55
    put("33-damaged.bz2", bytes(damaged))
    put("33-not-bzip2.bz2", b"MODEL\nVAR\n  (1) 0 x")
    put("33-empty-file.bz2", b"")
    # gzip reads bytes without a gzip header as they are.
    put("32-not-gzip.gz", b"\x00\x01garbage")
    put("31-empty-file.gz", b"")
    # A line beyond the reader's 1 MiB limit, small once compressed.
    long_line = b"MODEL\nVAR\n  (1) 0 " + b"v" * (1 << 21)
    put("32-line-beyond-limit.gz", gzip.compress(long_line, 9, mtime=0))
    put("32-line-beyond-limit.bz2", bz2.compress(long_line, 9))
    # Carriage returns alone end lines: these are an empty line and an
    # indented line outside a section.
    put("32-cr-only-empty-line.txt", b"MODEL demo\r\rVAR\r  (1) 0 x")
    put("32-cr-only-indented-outside.txt", b"MODEL demo\r  MIN E0\r  MIN E0")


if __name__ == "__main__":
    main()
