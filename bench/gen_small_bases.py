#!/usr/bin/env python3
"""Write small unsymmetric bases (479 to 1,900 rows, a few entries a column)
in Matrix Market form, for talvex_lu_bench and the reference benchmarks.

  gen_small_bases.py OUTDIR

They stand in for small bases of real models by size and structure class
(a process flowsheet with recycles, a banded model, optimal-control
collocation, a simplex basis with many slacks, a circuit with a few hub
nodes); values from a fixed seed, so every run writes the same files:
  west0479s, west0497s  stages of coupled rows, mostly below the diagonal,
                        some recycles anywhere; widely scaled values
  olm500s               entries at offsets -2, -1, 0, 2 of the diagonal
  tumor2s, reorient1s   blocks of 5 (7) states coupled to the next step
  bp1200s               a third unit (slack) columns, the rest 8 entries each
  rajat19s              near-diagonal pairs, 15 % of them on 4 hub rows
  watt2s                7-point stencil of an 8 x 8 x 29 reservoir grid,
                        upwind (unsymmetric) values, plus well terms
                        coupling each well's cells down the vertical line
Rows and columns are permuted where the kind says so.
"""
import os
import random
import sys


def write(path, n, ent):
    d = {}
    for i, j, v in ent:
        d[(i, j)] = d.get((i, j), 0.0) + v
    with open(path, "w") as f:
        f.write("%%MatrixMarket matrix coordinate real general\n")
        f.write("{} {} {}\n".format(n, n, len(d)))
        for (i, j), v in d.items():
            f.write("{} {} {:.17g}\n".format(i, j, v))


def mag(rng):
    # widely scaled values, as a process model's Jacobian has
    return rng.choice((-1, 1)) * 10 ** rng.uniform(-3, 3)


def permute(n, ent, rng):
    pr = list(range(1, n + 1))
    pc = list(range(1, n + 1))
    rng.shuffle(pr)
    rng.shuffle(pc)
    return [(pr[i - 1], pc[j - 1], v) for i, j, v in ent]


def staged(n, nnz, rng):
    # process flowsheet: stages of ~8 rows, lower coupled, with recycles
    ent = [(j, j, mag(rng)) for j in range(1, n + 1)]
    while len(ent) < nnz:
        j = rng.randrange(1, n + 1)
        if rng.random() < 0.8:
            i = min(n, j + 1 + int(rng.expovariate(1 / 6.0)))
        else:
            i = rng.randrange(1, n + 1)
        ent.append((i, j, mag(rng)))
    return permute(n, ent, rng)


def olm(n, rng):
    ent = []
    for j in range(1, n + 1):
        for off in (-2, -1, 0, 2):
            i = j + off
            if 1 <= i <= n:
                ent.append((i, j, (4.0 if off == 0 else rng.uniform(-2, 2))))
    return ent


def collocation(n, blk, rng):
    # optimal control: blocks of blk states coupled to the next step,
    # plus a few controls tied to the block's rows
    ent = []
    for j in range(1, n + 1):
        b = (j - 1) // blk
        lo = b * blk + 1
        for i in range(lo, min(n, lo + blk - 1) + 1):
            if i == j or rng.random() < 0.35:
                ent.append((i, j, rng.uniform(-1, 1) + (3.0 if i == j else 0)))
        if lo + blk <= n:
            ent.append((min(n, lo + blk + (j - lo) % blk), j, rng.uniform(-1, 1)))
    return permute(n, ent, rng)


def simplex_basis(n, nnz, rng):
    # many unit (slack) columns, the rest structural with several entries
    ent = []
    slack = set(rng.sample(range(1, n + 1), n // 3))
    for j in range(1, n + 1):
        if j in slack:
            ent.append((j, j, 1.0))
    per = max(2, (nnz - len(slack)) // (n - len(slack)))
    for j in range(1, n + 1):
        if j in slack:
            continue
        ent.append((j, j, mag(rng)))
        for _ in range(per - 1):
            ent.append((rng.randrange(1, n + 1), j, mag(rng)))
    return permute(n, ent, rng)


def circuit(n, nnz, rng):
    ent = [(j, j, rng.uniform(1, 10)) for j in range(1, n + 1)]
    hubs = rng.sample(range(1, n + 1), 4)
    while len(ent) < nnz:
        j = rng.randrange(1, n + 1)
        if rng.random() < 0.15:
            i = rng.choice(hubs)
        else:
            i = min(n, max(1, j + rng.randint(-30, 30)))
        ent.append((i, j, rng.uniform(-1, 1)))
        if rng.random() < 0.5:
            ent.append((j, i, rng.uniform(-1, 1)))
    return ent


def reservoir(nx, ny, nz, wells, rng):
    # 7-point stencil, unsymmetric values (upwind flow), and well terms
    # that couple every cell of a well's vertical line to its top cell
    def cell(x, y, z):
        return 1 + x + nx * (y + ny * z)
    ent = []
    for z in range(nz):
        for y in range(ny):
            for x in range(nx):
                i = cell(x, y, z)
                off = 0.0
                for dx, dy, dz in ((-1, 0, 0), (1, 0, 0), (0, -1, 0),
                                   (0, 1, 0), (0, 0, -1), (0, 0, 1)):
                    a, b, c = x + dx, y + dy, z + dz
                    if 0 <= a < nx and 0 <= b < ny and 0 <= c < nz:
                        v = -rng.uniform(0.1, 1.0) * (2.0 if dz else 1.0)
                        off += abs(v)
                        ent.append((i, cell(a, b, c), v))
                ent.append((i, i, off * rng.uniform(0.9, 1.1)))
    for _ in range(wells):
        x, y = rng.randrange(nx), rng.randrange(ny)
        top = cell(x, y, 0)
        for z in range(2, nz):
            ent.append((top, cell(x, y, z), -rng.uniform(0.01, 0.1)))
            ent.append((cell(x, y, z), top, -rng.uniform(0.01, 0.1)))
    return ent


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    rng = random.Random(83)
    write(os.path.join(out, "west0479s.mtx"), 479, staged(479, 1888, rng))
    write(os.path.join(out, "west0497s.mtx"), 497, staged(497, 1727, rng))
    write(os.path.join(out, "olm500s.mtx"), 500, olm(500, rng))
    write(os.path.join(out, "tumor2s.mtx"), 1900, collocation(1900, 5, rng))
    write(os.path.join(out, "bp1200s.mtx"), 822, simplex_basis(822, 4726, rng))
    write(os.path.join(out, "reorient1s.mtx"), 1500, collocation(1500, 7, rng))
    write(os.path.join(out, "rajat19s.mtx"), 1157, circuit(1157, 3699, rng))
    write(os.path.join(out, "watt2s.mtx"), 8 * 8 * 29,
          reservoir(8, 8, 29, 4, random.Random(2)))


if __name__ == "__main__":
    main()
