#!/usr/bin/env python3
"""Write the benchmark matrices of talvex_lu_bench in Matrix Market form.

  gen_matrices.py OUTDIR [--sizes 10000,100000,1000000] [--kinds band,tri,grid]

Kinds (n rows each; values from a fixed seed, so every run writes the same
files):
  band  banded, half bandwidth 3, diagonally dominant; rows and columns in
        their natural order (general).
  tri   near-triangular: a lower triangular matrix with about three entries a
        column plus one entry at most 8 rows above the diagonal in every 100th
        column (small cycles), diagonally dominant by columns, then rows and columns under random permutations, as a
        basis of a large model looks (general).
  tri5  the same with the entry above the diagonal in every 20th column:
        local bumps in 5 % of the columns (general).
  grid  the 5-point Laplacian of a k x k grid, k = round(sqrt(n)) (4 on the
        diagonal, -1 to the neighbours; symmetric, lower triangle written).
  grid3 the 7-point Laplacian of a k x k x k grid, k = round(n^(1/3)) (6 on
        the diagonal, -1 to the neighbours; symmetric, lower triangle).
  rand  random sparse: three entries a column in random rows besides a
        diagonal that dominates its column (general).
Files are named KIND_N.mtx.
"""
import argparse
import math
import os
import random


def write(path, n, entries, symmetric=False):
    with open(path, "w") as f:
        f.write("%%MatrixMarket matrix coordinate real {}\n".format(
            "symmetric" if symmetric else "general"))
        f.write("{} {} {}\n".format(n, n, len(entries)))
        f.write("".join("{} {} {:.17g}\n".format(i, j, v)
                        for i, j, v in entries))


def band(n, rng, half=3):
    entries = []
    for j in range(1, n + 1):
        lo, hi = max(1, j - half), min(n, j + half)
        off = [(i, rng.uniform(-1.0, 1.0)) for i in range(lo, hi + 1) if i != j]
        diag = sum(abs(v) for _, v in off) + 1.0
        entries.extend((i, j, v) for i, v in off)
        entries.append((j, j, diag))
    return entries


def near_triangular(n, rng, every=100):
    entries = []
    for j in range(1, n + 1):
        rows = set()
        for _ in range(2):
            if j < n:
                # mostly close below the diagonal, sometimes far
                i = j + 1 + (int(rng.expovariate(1 / 10.0)) if rng.random() < 0.9
                             else rng.randrange(n - j))
                if i <= n:
                    rows.add(i)
        if j % every == 0 and j > 1:
            rows.add(rng.randrange(max(1, j - 8), j))
        off = [(i, rng.uniform(-1.0, 1.0)) for i in sorted(rows)]
        # column diagonal dominance keeps the triangular solves well conditioned
        diag = sum(abs(v) for _, v in off) + rng.uniform(1.0, 3.0)
        entries.append((j, j, rng.choice((-1.0, 1.0)) * diag))
        entries.extend((i, j, v) for i, v in off)
    prow = list(range(1, n + 1))
    pcol = list(range(1, n + 1))
    rng.shuffle(prow)
    rng.shuffle(pcol)
    return [(prow[i - 1], pcol[j - 1], v) for i, j, v in entries]


def grid(n):
    k = int(round(math.sqrt(n)))
    entries = []
    for y in range(k):
        for x in range(k):
            p = y * k + x + 1
            entries.append((p, p, 4.0))
            if x + 1 < k:
                entries.append((p + 1, p, -1.0))
            if y + 1 < k:
                entries.append((p + k, p, -1.0))
    return k * k, entries


def grid3(n):
    k = int(round(n ** (1.0 / 3.0)))
    entries = []
    for z in range(k):
        for y in range(k):
            for x in range(k):
                p = (z * k + y) * k + x + 1
                entries.append((p, p, 6.0))
                if x + 1 < k:
                    entries.append((p + 1, p, -1.0))
                if y + 1 < k:
                    entries.append((p + k, p, -1.0))
                if z + 1 < k:
                    entries.append((p + k * k, p, -1.0))
    return k * k * k, entries


def random_sparse(n, rng, per_col=3):
    entries = []
    for j in range(1, n + 1):
        rows = set()
        while len(rows) < min(per_col, n - 1):
            i = rng.randrange(1, n + 1)
            if i != j:
                rows.add(i)
        off = [(i, rng.uniform(-1.0, 1.0)) for i in sorted(rows)]
        diag = sum(abs(v) for _, v in off) + rng.uniform(1.0, 3.0)
        entries.append((j, j, rng.choice((-1.0, 1.0)) * diag))
        entries.extend((i, j, v) for i, v in off)
    return entries


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("outdir")
    ap.add_argument("--sizes", default="10000,100000,1000000")
    ap.add_argument("--kinds", default="band,tri,grid")
    args = ap.parse_args()
    os.makedirs(args.outdir, exist_ok=True)
    for kind in args.kinds.split(","):
        for n in (int(s) for s in args.sizes.split(",")):
            rng = random.Random(12345 + n)
            if kind == "band":
                m, entries, sym = n, band(n, rng), False
            elif kind == "tri":
                m, entries, sym = n, near_triangular(n, rng), False
            elif kind == "tri5":
                m, entries, sym = n, near_triangular(n, rng, 20), False
            elif kind == "grid":
                (m, entries), sym = grid(n), True
            elif kind == "grid3":
                (m, entries), sym = grid3(n), True
            elif kind == "rand":
                m, entries, sym = n, random_sparse(n, rng), False
            else:
                raise SystemExit("unknown kind " + kind)
            path = os.path.join(args.outdir, "{}_{}.mtx".format(kind, n))
            write(path, m, entries, sym)
            print(path, m, len(entries))


if __name__ == "__main__":
    main()
