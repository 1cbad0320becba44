#!/usr/bin/python3
"""Converts the Maros-Meszaros .mat files into neutral Matrix Market folders.

    /usr/bin/python3 bench/maros_meszaros/convert.py [--source DIR] [--filter REGEX] OUT

DIR defaults to ../shared/data/maros-meszaros beside the clone.
Each problem NAME.mat (P, q, r, A, l, u as MATLAB v5 data) becomes OUT/NAME/
holding P.mtx, q.mtx, A.mtx, l.mtx, u.mtx, r.mtx and README.md, the layout
bench_solve_suite --neutral writes:

    minimise 1/2 x'Px + q'x (+ r)   subject to   l <= Ax <= u

P and A are coordinate files (1-based, both triangles of P stored); q, l, u
and r list every element; a bound of magnitude above 9e19 (the files use
1e20) is written as inf or -inf.  A keeps the rows the file gives, its last n
rows (the variable bounds) included.
"""
import argparse
import math
import os
import re
import sys

import numpy as np
import scipy.io
import scipy.sparse

OPEN = 9e19  # a bound beyond this magnitude is no bound
# The data folder beside the clone: <clone>/../shared/data/maros-meszaros.
DATA = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..",
                                     "shared", "data", "maros-meszaros"))


def number(v):
    v = float(v)
    if math.isinf(v) or abs(v) > OPEN:
        return "inf" if v > 0 else "-inf"
    return repr(v)


def write_matrix(path, m):
    m = scipy.sparse.coo_matrix(m)
    m.sum_duplicates()
    keep = m.data != 0.0
    rows, cols, vals = m.row[keep], m.col[keep], m.data[keep]
    with open(path, "w") as out:
        out.write("%%MatrixMarket matrix coordinate real general\n")
        out.write(f"{m.shape[0]} {m.shape[1]} {len(vals)}\n")
        for i, j, v in zip(rows, cols, vals):
            out.write(f"{i + 1} {j + 1} {number(v)}\n")


def write_vector(path, v):
    v = np.asarray(v, dtype=float).reshape(-1)
    with open(path, "w") as out:
        out.write("%%MatrixMarket matrix coordinate real general\n")
        out.write(f"{len(v)} 1 {len(v)}\n")
        for i, e in enumerate(v):
            out.write(f"{i + 1} 1 {number(e)}\n")


def dense(data, key, size):
    v = data[key]
    if scipy.sparse.issparse(v):
        v = v.toarray()
    v = np.asarray(v, dtype=float).reshape(-1)
    if v.size != size:
        raise ValueError(f"{key} holds {v.size} elements, expected {size}")
    return v


def convert(source, out_dir):
    data = scipy.io.loadmat(source)
    name = os.path.splitext(os.path.basename(source))[0]
    p = scipy.sparse.csc_matrix(data["P"], dtype=float)
    a = scipy.sparse.csc_matrix(data["A"], dtype=float)
    n, m = p.shape[0], a.shape[0]
    if p.shape != (n, n) or a.shape[1] != n:
        raise ValueError(f"P is {p.shape} and A {a.shape}")
    q = dense(data, "q", n)
    l, u = dense(data, "l", m), dense(data, "u", m)
    r = float(np.asarray(data["r"], dtype=float).reshape(-1)[0]) if "r" in data else 0.0
    folder = os.path.join(out_dir, name)
    os.makedirs(folder, exist_ok=True)
    write_matrix(os.path.join(folder, "P.mtx"), p)
    write_vector(os.path.join(folder, "q.mtx"), q)
    write_matrix(os.path.join(folder, "A.mtx"), a)
    write_vector(os.path.join(folder, "l.mtx"), l)
    write_vector(os.path.join(folder, "u.mtx"), u)
    write_vector(os.path.join(folder, "r.mtx"), [r])
    with open(os.path.join(folder, "README.md"), "w") as out:
        out.write(f"# {name}\n\nMaros-Meszaros problem, from {os.path.basename(source)}.\n\n"
                  "    minimise   1/2 x'Px + q'x + r\n    subject to l <= Ax <= u\n\n"
                  f"with x of {n} elements and A of {m} rows (the last {n} rows are the variable bounds).\n\n"
                  "- P.mtx (n x n, both triangles stored), A.mtx (m x n): Matrix Market coordinate, 1-based.\n"
                  "- q.mtx (n x 1), l.mtx and u.mtx (m x 1), r.mtx (1 x 1): every element listed;\n"
                  "  an open side is inf or -inf.\n- Rows with l = u are equalities.\n")
    return name, n, m


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("out", help="directory that receives one folder per problem")
    parser.add_argument("--source", default=DATA, help="folder of the .mat files (default %(default)s)")
    parser.add_argument("--filter", default="", help="only the problems whose name matches this regex")
    args = parser.parse_args()
    pattern = re.compile(args.filter)
    if not os.path.isdir(args.source):
        sys.exit(f"convert.py: no folder {args.source} (name the .mat files' folder with --source DIR)")
    files = sorted(f for f in os.listdir(args.source) if f.endswith(".mat"))
    if not files:
        sys.exit(f"convert.py: no .mat files in {args.source}")
    os.makedirs(args.out, exist_ok=True)
    for f in files:
        if not pattern.search(os.path.splitext(f)[0]):
            continue
        name, n, m = convert(os.path.join(args.source, f), args.out)
        print(f"{name}: n={n} m={m}")


if __name__ == "__main__":
    main()
