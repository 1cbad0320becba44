#!/usr/bin/env python3
"""Optima of the example programs (examples/*.c), computed by methods that
share nothing with the library: coordinate descent (lasso, the parameter
sweep), Newton's method (logistic regression), enumeration of the active set
with the KKT conditions (portfolio), an accelerated dual projected gradient
with its duality gap (TV denoising) and the sort-based projection onto the
simplex (progress callback).  The data are rebuilt here by the same formulas
as in the C programs.  Writes tests/data/examples/<name>.expected; plain
python3, no packages needed.

    python3 scripts/example_optima.py
"""
import itertools
import math
import os
import sys

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "data", "examples")
# The solver stops at its default tolerances: the printed optimum is
# compared with a relative tolerance of that order.
TOL = 1e-4


def solve(a, b):
    """Solves the square system a x = b by Gaussian elimination (partial pivoting)."""
    n = len(b)
    m = [row[:] + [b[i]] for i, row in enumerate(a)]
    for k in range(n):
        p = max(range(k, n), key=lambda i: abs(m[i][k]))
        m[k], m[p] = m[p], m[k]
        for i in range(k + 1, n):
            f = m[i][k] / m[k][k]
            for j in range(k, n + 1):
                m[i][j] -= f * m[k][j]
    x = [0.0] * n
    for i in reversed(range(n)):
        x[i] = (m[i][n] - sum(m[i][j] * x[j] for j in range(i + 1, n))) / m[i][i]
    return x


def lasso(a, b, lam):
    """Coordinate descent on 0.5 ||A x - b||^2 + lam ||x||_1 to a fixed point."""
    rows, cols = len(a), len(a[0])
    x = [0.0] * cols
    r = b[:]  # r = b - A x
    norms = [sum(a[i][j] ** 2 for i in range(rows)) for j in range(cols)]
    for _ in range(100000):
        change = 0.0
        for j in range(cols):
            rho = sum(a[i][j] * r[i] for i in range(rows)) + norms[j] * x[j]
            new = math.copysign(max(abs(rho) - lam, 0.0), rho) / norms[j]
            if new != x[j]:
                for i in range(rows):
                    r[i] -= a[i][j] * (new - x[j])
                change = max(change, abs(new - x[j]))
                x[j] = new
        if change < 1e-15:
            break
    value = 0.5 * sum(v * v for v in r) + lam * sum(abs(v) for v in x)
    return value, x


def lasso_example():
    m, n = 30, 10
    x_true = [3.0, 0.0, 0.0, -2.0, 0.0, 0.0, 1.5, 0.0, 0.0, 0.5]
    a = [[math.sin(0.37 * (i + 1) * (j + 1) + 0.11 * j) + (0.5 if i % (j + 2) == 0 else 0.0) for j in range(n)]
         for i in range(m)]
    b = [0.3 * math.sin(2.1 * i + 0.4) + sum(a[i][j] * x_true[j] for j in range(n)) for i in range(m)]
    value, x = lasso(a, b, 2.0)
    rows = [("objective", value)] + [("x[%d]" % j, v) for j, v in enumerate(x)]
    rows.append(("non-zero coefficients", sum(1 for v in x if abs(v) > 1e-4)))
    return rows


def logistic_example():
    m, n, half_mu = 40, 4, 0.05
    a, y = [], []
    for i in range(m):
        row = [math.sin(1.3 * (i + 1) * (j + 1) + 0.5 * j) for j in range(n - 1)] + [1.0]
        score = 0.2 + 1.5 * row[0] - 1.0 * row[1] + 0.5 * row[2]
        a.append(row)
        y.append(1.0 if (score >= 0.0) == (i % 7 != 3) else -1.0)
    w = [0.0] * n

    def objective(w):
        return sum(math.log1p(math.exp(-y[i] * sum(a[i][j] * w[j] for j in range(n))))
                   for i in range(m)) + half_mu * sum(v * v for v in w)

    for _ in range(100):
        grad = [2 * half_mu * w[j] for j in range(n)]
        hess = [[2 * half_mu if j == k else 0.0 for k in range(n)] for j in range(n)]
        for i in range(m):
            z = -y[i] * sum(a[i][j] * w[j] for j in range(n))
            s = 1.0 / (1.0 + math.exp(-z))  # d/dz log(1 + e^z)
            for j in range(n):
                grad[j] += s * -y[i] * a[i][j]
                for k in range(n):
                    hess[j][k] += s * (1 - s) * a[i][j] * a[i][k]
        step = solve(hess, grad)
        w = [w[j] - step[j] for j in range(n)]
        if max(abs(v) for v in step) < 1e-14:
            break
    return [("objective", objective(w))] + [("w[%d]" % j, v) for j, v in enumerate(w)]


def portfolio_example():
    n = 8
    mu = [0.08, 0.10, 0.12, 0.07, 0.15, 0.09, 0.11, 0.06]
    ft = [[0.30, 0.40, 0.50, 0.20, 0.60, 0.30, 0.45, 0.10],
          [0.10, -0.20, 0.30, 0.05, -0.10, 0.40, 0.00, 0.20]]
    d = [0.010, 0.020, 0.030, 0.010, 0.050, 0.020, 0.025, 0.005]
    gamma = 1.0
    # minimise x'Qx - mu'x with Q = gamma (F F' + diag(d)), on the simplex.
    q = [[gamma * (sum(ft[k][i] * ft[k][j] for k in range(2)) + (d[i] if i == j else 0.0)) for j in range(n)]
         for i in range(n)]
    best = None
    for size in range(1, n + 1):
        for support in itertools.combinations(range(n), size):
            # KKT on the support: 2 Q_SS x_S - mu_S + nu 1 = 0, 1'x_S = 1.
            s = list(support)
            k = len(s)
            mat = [[2 * q[s[r]][s[c]] for c in range(k)] + [1.0] for r in range(k)] + [[1.0] * k + [0.0]]
            rhs = [mu[s[r]] for r in range(k)] + [1.0]
            sol = solve(mat, rhs)
            if min(sol[:k]) < -1e-12:
                continue
            x = [0.0] * n
            for r in range(k):
                x[s[r]] = sol[r]
            nu = sol[k]
            grad = [2 * sum(q[i][j] * x[j] for j in range(n)) - mu[i] for i in range(n)]
            if all(grad[i] + nu >= -1e-12 for i in range(n) if i not in support):
                best = x
                break
        if best is not None:
            break
    x = best
    ret = sum(mu[i] * x[i] for i in range(n))
    f = [sum(ft[k][i] * x[i] for i in range(n)) for k in range(2)]
    risk = sum(v * v for v in f) + sum(d[i] * x[i] ** 2 for i in range(n))
    # The objective is flat near the optimum along the budget line: the
    # weights settle more slowly than the objective.
    return ([("objective", ret - gamma * risk), ("expected return", ret), ("risk", risk)] +
            [("x[%d]" % i, v, 1e-3) for i, v in enumerate(x)])


def tv_example():
    r, c, lam = 8, 8, 0.15
    y = [[(1.0 if 2 <= i < 6 and 2 <= j < 6 else 0.0) + 0.2 * math.sin(12.9898 * i + 78.233 * j) for j in range(c)]
         for i in range(r)]
    # Anisotropic TV: one dual value per horizontal and per vertical pair,
    # |p| <= lam; x = y - D'p.  FISTA on 0.5 ||y - D'p||^2 over the box.
    h = [[0.0] * (c - 1) for _ in range(r)]
    v = [[0.0] * c for _ in range(r - 1)]

    def primal_of(h, v):
        x = [row[:] for row in y]
        for i in range(r):
            for j in range(c - 1):  # (D x)_h = x[i][j+1] - x[i][j]
                x[i][j + 1] -= h[i][j]
                x[i][j] += h[i][j]
        for i in range(r - 1):
            for j in range(c):
                x[i + 1][j] -= v[i][j]
                x[i][j] += v[i][j]
        return x

    def tv(x):
        return (sum(abs(x[i][j + 1] - x[i][j]) for i in range(r) for j in range(c - 1)) +
                sum(abs(x[i + 1][j] - x[i][j]) for i in range(r - 1) for j in range(c)))

    def primal(x):
        return 0.5 * sum((x[i][j] - y[i][j]) ** 2 for i in range(r) for j in range(c)) + lam * tv(x)

    def dual(x):  # the dual objective at p: 0.5||y||^2 - 0.5||x||^2 with x = y - D'p
        return 0.5 * sum(y[i][j] ** 2 - x[i][j] ** 2 for i in range(r) for j in range(c))

    clip = lambda t: max(-lam, min(lam, t))
    step = 1.0 / 8.0  # ||D||^2 <= 8
    zh, zv = [row[:] for row in h], [row[:] for row in v]
    t = 1.0
    for it in range(20000):
        x = primal_of(zh, zv)
        nh = [[clip(zh[i][j] + step * (x[i][j + 1] - x[i][j])) for j in range(c - 1)] for i in range(r)]
        nv = [[clip(zv[i][j] + step * (x[i + 1][j] - x[i][j])) for j in range(c)] for i in range(r - 1)]
        tn = (1 + math.sqrt(1 + 4 * t * t)) / 2
        zh = [[nh[i][j] + (t - 1) / tn * (nh[i][j] - h[i][j]) for j in range(c - 1)] for i in range(r)]
        zv = [[nv[i][j] + (t - 1) / tn * (nv[i][j] - v[i][j]) for j in range(c)] for i in range(r - 1)]
        h, v, t = nh, nv, tn
        if it % 500 == 0:
            x = primal_of(h, v)
            if primal(x) - dual(x) < 1e-11:
                break
    x = primal_of(h, v)
    gap = primal(x) - dual(x)
    if gap > 1e-7:
        sys.exit("tv: duality gap %g too large" % gap)
    return [("objective", primal(x)), ("centre pixel", x[3][3]), ("corner pixel", x[0][0])]


def sweep_example():
    m, n = 20, 6
    x_true = [1.0, 0.0, -0.8, 0.0, 0.3, 0.0]
    a = [[math.cos(0.9 * (i + 1) * (j + 1)) + (1.0 if i == j else 0.0) for j in range(n)] for i in range(m)]
    b = [0.1 * math.cos(3.7 * i) + sum(a[i][j] * x_true[j] for j in range(n)) for i in range(m)]
    return [("objective[%d]" % s, lasso(a, b, lam)[0]) for s, lam in enumerate([0.1, 0.5, 1.0, 2.0, 5.0])]


def callback_example():
    c = [0.9, 0.4, -0.3, 0.7, 0.05, -1.0]
    u = sorted(c, reverse=True)
    cumulative, theta = 0.0, 0.0
    for k, value in enumerate(u, start=1):
        cumulative += value
        if value - (cumulative - 1.0) / k > 0:
            theta = (cumulative - 1.0) / k
    x = [max(v - theta, 0.0) for v in c]
    return [("objective", sum((x[i] - c[i]) ** 2 for i in range(len(c))))] + [("x[%d]" % i, v) for i, v in enumerate(x)]


def main():
    examples = {
        "lasso": lasso_example,
        "logistic_regression": logistic_example,
        "portfolio": portfolio_example,
        "tv_denoise": tv_example,
        "parameter_sweep": sweep_example,
        "progress_callback": callback_example,
    }
    os.makedirs(OUT, exist_ok=True)
    for name, fn in examples.items():
        rows = fn()
        with open(os.path.join(OUT, name + ".expected"), "w") as out:
            out.write("# %s: name, optimum, relative tolerance (written by scripts/example_optima.py)\n" % name)
            for row in rows:
                key, value = row[0], row[1]
                tol = row[2] if len(row) > 2 else (0 if isinstance(value, int) else TOL)
                out.write("%s %.10g %g\n" % (key, value, tol))
        print(name, rows[0])


if __name__ == "__main__":
    main()
