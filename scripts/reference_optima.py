#!/usr/bin/python3
"""Reference optima of the solver suite's neutral instances, from cvxopt.

Reads every folder under the given directory that holds P.mtx, q.mtx, A.mtx,
l.mtx and u.mtx (the problem  min 1/2 x'Px + q'x  s.t.  l <= Ax <= u) and
solves it with cvxopt's interior-point QP solver to 1e-8, writing one CSV
row per instance: instance,objective,status,seconds,iterations.

    /usr/bin/python3 scripts/reference_optima.py NEUTRAL_DIR OUT.csv [MAX_VARS]

Instances of more than MAX_VARS variables are listed with the status
"skipped" (cvxopt's dense Schur complements make the largest ones slow).

Needs the Debian package python3-cvxopt (hence /usr/bin/python3, not a
virtual environment's python).  Only this script needs it; the suite and its
test read the CSV it writes.
"""
import math
import os
import sys
import time

try:
    import cvxopt
    from cvxopt import solvers
except ImportError:
    sys.exit("reference_optima.py: cvxopt is missing (apt-get install python3-cvxopt, run with /usr/bin/python3)")


# Largest instance retried with cvxopt's dense KKT solver when the sparse
# one stops short.
DENSE_RETRY_VARS = 3000


def read_mtx(path):
    """(rows, cols, [(i, j, v)]) of a Matrix Market coordinate file, 0-based."""
    with open(path) as f:
        header = f.readline()
        if not header.startswith("%%MatrixMarket matrix coordinate real general"):
            raise ValueError(path + ": not a real general coordinate file")
        line = f.readline()
        while line.startswith("%"):
            line = f.readline()
        rows, cols, nnz = (int(t) for t in line.split())
        entries = []
        for _ in range(nnz):
            i, j, v = f.readline().split()
            entries.append((int(i) - 1, int(j) - 1, float(v)))
    return rows, cols, entries


def dense_vector(path):
    rows, _, entries = read_mtx(path)
    v = [0.0] * rows
    for i, _, x in entries:
        v[i] = x
    return v


def spmatrix(rows, cols, entries, sign=1.0, pick=None):
    """A cvxopt sparse matrix of the entries in the rows `pick` (renumbered)."""
    if pick is None:
        pick = list(range(rows))
    where = {r: k for k, r in enumerate(pick)}
    vals, ii, jj = [], [], []
    for i, j, x in entries:
        if i in where:
            vals.append(sign * x)
            ii.append(where[i])
            jj.append(j)
    return cvxopt.spmatrix(vals, ii, jj, (len(pick), cols))


def solve(folder):
    n, _, p_entries = read_mtx(os.path.join(folder, "P.mtx"))
    q = dense_vector(os.path.join(folder, "q.mtx"))
    m, _, a_entries = read_mtx(os.path.join(folder, "A.mtx"))
    lo = dense_vector(os.path.join(folder, "l.mtx"))
    hi = dense_vector(os.path.join(folder, "u.mtx"))
    eq = [i for i in range(m) if lo[i] == hi[i]]
    upper = [i for i in range(m) if lo[i] != hi[i] and math.isfinite(hi[i])]
    lower = [i for i in range(m) if lo[i] != hi[i] and math.isfinite(lo[i])]
    # G x <= h stacks the finite upper sides and the negated finite lower sides.
    g_rows, g_cols, g_vals, h = [], [], [], []
    for sign, pick, bound in ((1.0, upper, hi), (-1.0, lower, lo)):
        where = {r: k for k, r in enumerate(pick)}
        base = len(h)
        for i, j, x in a_entries:
            if i in where:
                g_rows.append(base + where[i])
                g_cols.append(j)
                g_vals.append(sign * x)
        h.extend(sign * bound[i] for i in pick)
    G = cvxopt.spmatrix(g_vals, g_rows, g_cols, (len(h), n))
    P = cvxopt.spmatrix([x for _, _, x in p_entries], [i for i, _, _ in p_entries],
                        [j for _, j, _ in p_entries], (n, n))
    args = {}
    if eq:
        args["A"] = spmatrix(m, n, a_entries, pick=eq)
        args["b"] = cvxopt.matrix([lo[i] for i in eq], (len(eq), 1), "d")
    solvers.options.update({"show_progress": False, "abstol": 1e-8, "reltol": 1e-8, "feastol": 1e-8,
                            "maxiters": 200})
    start = time.perf_counter()
    h = cvxopt.matrix(h, (len(h), 1), "d")
    r = solvers.qp(P, cvxopt.matrix(q), G, h, **args)
    if r["status"] != "optimal" and n <= DENSE_RETRY_VARS:
        # The default sparse KKT solver stalls on some instances (free
        # variables tied by equalities, as in lasso); the dense one does not.
        r = solvers.qp(P, cvxopt.matrix(q), G, h, kktsolver="chol", **args)
    seconds = time.perf_counter() - start
    x = r["x"]
    # The objective recomputed from the data at the returned point.
    px = P * x
    objective = 0.5 * sum(x[i] * px[i] for i in range(n)) + sum(q[i] * x[i] for i in range(n))
    status = r["status"]
    # cvxopt reports "unknown" when it stops short of its (tight) tolerances;
    # its point is still taken as optimal when the gap and the residuals are
    # within 1e-7 (an order looser than asked, far tighter than zorv's).
    gap = r.get("relative gap")
    if status == "unknown" and gap is not None and abs(gap) <= 1e-7 \
            and r["primal infeasibility"] <= 1e-7 and r["dual infeasibility"] <= 1e-7:
        status = "optimal"
    return objective, status, seconds, r["iterations"]


def num_vars(folder):
    with open(os.path.join(folder, "P.mtx")) as f:
        line = f.readline()
        while line.startswith("%"):
            line = f.readline()
    return int(line.split()[0])


def main():
    if len(sys.argv) not in (3, 4):
        sys.exit(__doc__)
    root, out = sys.argv[1], sys.argv[2]
    max_vars = int(sys.argv[3]) if len(sys.argv) == 4 else None
    folders = sorted(d for d in os.listdir(root) if os.path.isfile(os.path.join(root, d, "P.mtx")))
    with open(out, "w") as f:
        f.write("instance,objective,status,seconds,iterations\n")
        for k, name in enumerate(folders, 1):
            print("[%d/%d] %s ..." % (k, len(folders), name), end=" ", file=sys.stderr, flush=True)
            if max_vars is not None and num_vars(os.path.join(root, name)) > max_vars:
                print("skipped (more than %d variables)" % max_vars, file=sys.stderr)
                f.write("%s,nan,skipped,0,0\n" % name)
                continue
            objective, status, seconds, iterations = solve(os.path.join(root, name))
            print("%s, %.10g, %.2f s" % (status, objective, seconds), file=sys.stderr)
            f.write("%s,%.15g,%s,%.4f,%d\n" % (name, objective, status, seconds, iterations))
            f.flush()


if __name__ == "__main__":
    main()
