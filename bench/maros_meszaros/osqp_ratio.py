#!/usr/bin/python3
"""Iterations of bench_maros_meszaros runs beside OSQP's.

    osqp_ratio.py --eps 1e-3 [--reference CSV] LABEL=run.csv [LABEL=run.csv ...]

Per problem: each run's verdict, iterations and CPU time, and OSQP's
iterations and verdict at the same eps (references.csv).  Then per run: the
passes, the wrong successes, the geometric mean of zorv's iterations over
OSQP's on the problems both pass (overall and per class: the problems of one
family share the leading letters of their names, the Q-named netlib QPs form
one class), and the shifted geometric mean (shift 10 ms) of zorv's CPU time
beside OSQP's over the same problems.
"""
import argparse
import csv
import math
import re
import sys


def problem_class(name):
    n = name.upper()
    if n.startswith('Q') and n != 'QPTEST':
        return 'Q-netlib'
    lead = re.match(r'[A-Z]+', n)
    c = lead.group(0) if lead else n
    return 'HS' if c in ('GENHS', 'HS', 'QPTEST') else c


def geo(values):
    values = list(values)
    if not values:
        return float('nan')
    return math.exp(sum(math.log(v) for v in values) / len(values))


def shifted_geo(values, shift=10.0):
    values = list(values)
    if not values:
        return float('nan')
    return math.exp(sum(math.log(v + shift) for v in values) / len(values)) - shift


def read_run(path):
    with open(path) as f:
        return {row['problem']: row for row in csv.DictReader(f)}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--eps', required=True, choices=['1e-3', '1e-6'])
    ap.add_argument('--reference', default='/work/shared/data/maros-meszaros/references.csv')
    ap.add_argument('runs', nargs='+', help='LABEL=path.csv')
    a = ap.parse_args()
    with open(a.reference) as f:
        ref = {row['problem']: row for row in csv.DictReader(f)}
    runs = []
    for run in a.runs:
        label, path = run.split('=', 1)
        runs.append((label, read_run(path)))
    names = [p for p in ref if any(p in r for _, r in runs)]
    ov, oi, oc = 'osqp_%s_verdict' % a.eps, 'osqp_%s_iter' % a.eps, 'osqp_%s_cpu_ms' % a.eps

    head = '%-10s %-9s %7s' % ('problem', 'class', 'osqp_it')
    for label, _ in runs:
        head += ' | %-14s %7s %9s' % (label + ' verdict', 'iters', 'cpu_ms')
    print('# eps %s; OSQP iterations and verdicts from %s' % (a.eps, a.reference))
    print(head)
    for p in names:
        line = '%-10s %-9s %7s' % (p, problem_class(p), ref[p][oi] if ref[p][ov] == 'pass' else '(' + ref[p][ov] + ')')
        for _, r in runs:
            row = r.get(p)
            if row is None:
                line += ' | %-14s %7s %9s' % ('-', '-', '-')
            else:
                line += ' | %-14s %7s %9.1f' % (row['verdict'], row['iterations'], float(row['cpu_ms']))
        print(line)
    print()
    for label, r in runs:
        rows = [r[p] for p in names if p in r and r[p]['verdict'] != 'no-reference']
        passes = sum(1 for row in rows if row['verdict'] == 'pass')
        wrong = [row['problem'] for row in rows if row['verdict'] == 'WRONG-SUCCESS']
        both = [p for p in names if p in r and r[p]['verdict'] == 'pass' and ref[p][ov] == 'pass']
        ratios = {p: max(int(r[p]['iterations']), 1) / max(int(ref[p][oi]), 1) for p in both}
        print('%s: %d of %d pass, wrong successes %d%s; both pass %d; iterations / OSQP geometric mean %.2fx; '
              'CPU shifted geometric mean %.1f ms against OSQP %.1f ms (%.2fx)' %
              (label, passes, len(rows), len(wrong), (' (' + ' '.join(wrong) + ')') if wrong else '', len(both),
               geo(ratios.values()), shifted_geo(float(r[p]['cpu_ms']) for p in both),
               shifted_geo(float(ref[p][oc]) for p in both),
               shifted_geo(float(r[p]['cpu_ms']) for p in both) / shifted_geo(float(ref[p][oc]) for p in both)))
        classes = {}
        for p in both:
            classes.setdefault(problem_class(p), []).append(ratios[p])
        print('  per class: ' + ', '.join('%s %.2fx (%d)' % (c, geo(v), len(v)) for c, v in sorted(classes.items())))
    return 0


if __name__ == '__main__':
    sys.exit(main())
