#!/usr/bin/env python3
"""Writes a simulated pedtally.map and pedtally.gen for the report's tests and
its screenshot: nuclear families with a half-sib, linked markers, some missing
genotypes and a few recording errors (a false father, an unrecorded twin, a
swapped sample), so that the report has flagged pairs to show.

Usage: make_pedigree.py SEED FAMILIES MARKERS_PER_CHROMOSOME CHROMOSOMES OUTDIR
"""
import math
import random
import sys


def kosambi(d):
    return max(0.001, 0.5 * math.tanh(2 * d / 100))


def main():
    seed, nfam, nmark, nchrom, outdir = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), sys.argv[5]
    rng = random.Random(seed)
    dist = 10.0
    freqs = []
    with open(outdir + "/pedtally.map", "w") as m:
        m.write("%d\n" % nchrom)
        for _ in range(nchrom):
            m.write("%d\n" % nmark)
            m.write(" ".join("%.1f" % dist for _ in range(nmark - 1)) + "\n")
            chrom = []
            for _ in range(nmark):
                k = rng.choice([2, 3, 4, 5, 6])
                w = [rng.uniform(0.3, 1.0) for _ in range(k)]
                p = [x / sum(w) for x in w]
                p[-1] = 1 - sum(p[:-1])
                chrom.append(p)
                m.write("%d %s\n" % (k, " ".join("%.4f" % x for x in p)))
            freqs.append(chrom)
    r = kosambi(dist)

    def founder():
        return [[[rng.choices(range(1, len(p) + 1), p)[0] for p in chrom] for chrom in freqs] for _ in range(2)]

    def gamete(parent):
        out = []
        for c in range(nchrom):
            h = rng.randrange(2)
            g = []
            for j in range(nmark):
                if j and rng.random() < r:
                    h = 1 - h
                g.append(parent[h][c][j])
            out.append(g)
        return out

    def child(father, mother):
        return [gamete(father), gamete(mother)]

    fams = []
    for f in range(nfam):
        dad, mum, mum2 = founder(), founder(), founder()
        people = {1: (0, 0, 1, dad), 2: (0, 0, 2, mum), 3: (0, 0, 2, mum2)}
        nkids = rng.randint(2, 4)
        for k in range(nkids):
            people[4 + k] = (1, 2, rng.randint(1, 2), child(dad, mum))
        people[9] = (1, 3, 1, child(dad, mum2))
        kind = f % 5
        if kind == 1:  # the second child has another father than recorded
            people[5] = (1, 2, 1, child(founder(), mum))
        elif kind == 2:  # an unrecorded identical twin of the first child
            people[10] = (1, 2, people[4][2], [people[4][3][0], people[4][3][1]])
        elif kind == 3:  # the half-sib's sample was swapped with an outsider's
            people[9] = (1, 3, 1, founder())
        fams.append((100 + f, people))

    with open(outdir + "/pedtally.gen", "w") as g:
        g.write("%d 0\n" % len(fams))
        for fam_id, people in fams:
            g.write("%d %d\n" % (fam_id, len(people)))
            for ind, (fa, mo, sex, geno) in sorted(people.items()):
                cells = []
                for c in range(nchrom):
                    for j in range(nmark):
                        if rng.random() < 0.03:
                            cells.append("0 0")
                        else:
                            cells.append("%d %d" % (geno[0][c][j], geno[1][c][j]))
                g.write("%d %d %d %d  %s\n" % (ind, fa, mo, sex, "  ".join(cells)))


main()
