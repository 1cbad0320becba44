#!/usr/bin/env python3
# Writes Maros-Meszaros problems (.mat files: P, q, r, A, l, u, n, m) as the text that
# tests/Interface/MarosMeszarosInstances.h reads:  maros_meszaros_text.py OUTDIR FILE.mat...
# Needs scipy (/usr/bin/python3 with python3-scipy).
import sys, scipy.io as sio, numpy as np, scipy.sparse as sp
def w(path, out):
    d = sio.loadmat(path)
    n = int(d['n'][0,0]); m = int(d['m'][0,0])
    P = sp.coo_matrix(d['P']); A = sp.coo_matrix(d['A'])
    q = np.asarray(d['q']).ravel(); r = float(np.asarray(d['r']).ravel()[0])
    l = np.asarray(d['l']).ravel(); u = np.asarray(d['u']).ravel()
    def f(v): return 'inf' if v > 9e19 else ('-inf' if v < -9e19 else repr(float(v)))
    with open(out, 'w') as o:
        o.write(f"{n} {m} {P.nnz} {A.nnz} {r!r}\n")
        for i,j,v in zip(P.row,P.col,P.data): o.write(f"{i} {j} {v!r}\n")
        o.write(' '.join(repr(float(v)) for v in q) + '\n')
        for i,j,v in zip(A.row,A.col,A.data): o.write(f"{i} {j} {v!r}\n")
        o.write(' '.join(f(v) for v in l) + '\n')
        o.write(' '.join(f(v) for v in u) + '\n')
for p in sys.argv[2:]:
    name = p.split('/')[-1][:-4]
    w(p, sys.argv[1] + '/' + name + '.txt')
