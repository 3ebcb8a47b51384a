# Reads pedtally.map and pedtally.gen (in that order) and reports, one item a
# line:
#   FORMAT ok|bad <reason>       token layout of both files
#   RANGE <n>                    alleles outside 0..nAlleles
#   NEGATIVE <n>                 negative alleles
#   ZERO <n>                     zero (missing) alleles
#   MENDEL <fam> <id> <n>        child with n markers inconsistent with its parents
#   IDENT <fam> <id1> <id2>      full sibs with identical genotypes
#   CHISQ <stat> <df>            founder allele counts against the map frequencies
#   SHARE <obs> <expected> <sd>  changes of IBD state between neighbouring fully
#                                informative markers for the first two full sibs
#                                of each family, against the Kosambi model
#   START <obs> <expected> <sd>  the same sibs sharing the grand-parental
#                                haplotype at the first marker of a chromosome
# Works with POSIX awk (mawk).

FNR == 1 { file++ }
file == 1 { for (i = 1; i <= NF; i++) mt[++nm] = $i; next }
file == 2 { for (i = 1; i <= NF; i++) gt[++ng] = $i; next }

function bad(why) { print "FORMAT bad " why; failed = 1; exit }
function isint(x) { return x ~ /^-?[0-9]+$/ }
function kosambi(d,   a, r) { a = exp(d / 25); r = ((a - 1) * 0.5) / (a + 1); if (r < 0.001) r = 0.001; return r }
function inset(x, a, b) { return x == a || x == b }

END {
    if (failed) exit
    # ---- map
    p = 1; nc = mt[p++]; M = 0
    if (!isint(nc) || nc < 1) bad("map: chromosome count")
    for (c = 1; c <= nc; c++) {
        n = mt[p++]
        if (!isint(n) || n < 1) bad("map: marker count of chromosome " c)
        for (i = 1; i < n; i++) { d = mt[p++]; if (d == "" || d < 0) bad("map: distance"); r[M + i + 1] = kosambi(d + 0) }
        first[M + 1] = 1
        for (i = 1; i <= n; i++) {
            k = ++M; na[k] = mt[p++]
            if (!isint(na[k]) || na[k] < 1) bad("map: allele count of marker " k)
            s = 0
            for (a = 1; a <= na[k]; a++) { f = mt[p++]; if (f == "" || f + 0 <= 0) bad("map: frequency"); fr[k, a] = f + 0; s += f }
            if (s < 1 - 1e-9 || s > 1 + 1e-9) bad("map: frequencies of marker " k " sum to " s)
        }
    }
    if (p - 1 != nm) bad("map: " nm " tokens, layout needs " p - 1)

    # ---- genotypes
    p = 1; nf = gt[p++]; if (gt[p++] != 0) bad("gen: second header token")
    for (fi = 1; fi <= nf; fi++) {
        fid = gt[p++]; ni = gt[p++]
        if (!isint(fid) || !isint(ni) || ni < 1) bad("gen: family header")
        famid[fi] = fid; fsize[fi] = ni
        for (j = 1; j <= ni; j++) {
            id = gt[p++]; fa = gt[p++]; mo = gt[p++]; sx = gt[p++]
            if (id != j) bad("gen: family " fid " individual " j " has id " id)
            if (!isint(fa) || !isint(mo) || fa < 0 || mo < 0 || fa >= j || mo >= j) bad("gen: parents of " fid " " id)
            if (sx != 1 && sx != 2) bad("gen: sex of " fid " " id)
            F[fi, j] = fa; Mo[fi, j] = mo
            for (k = 1; k <= M; k++) {
                x = gt[p++]; y = gt[p++]
                if (!isint(x) || !isint(y)) bad("gen: allele of " fid " " id)
                G1[fi, j, k] = x + 0; G2[fi, j, k] = y + 0
                nrange += (x > na[k] || x < 0) + (y > na[k] || y < 0)
                nneg += (x < 0) + (y < 0); nzero += (x == 0) + (y == 0)
            }
        }
    }
    if (p - 1 != ng) bad("gen: " ng " tokens, layout needs " p - 1)
    print "FORMAT ok " nc " " M " " nf
    print "RANGE " nrange + 0; print "NEGATIVE " nneg + 0; print "ZERO " nzero + 0

    # ---- Mendelian consistency and identical sibs
    for (fi = 1; fi <= nf; fi++) for (j = 1; j <= fsize[fi]; j++) {
        fa = F[fi, j]; mo = Mo[fi, j]
        if (!fa || !mo) continue
        nbad = 0
        for (k = 1; k <= M; k++) {
            c1 = G1[fi, j, k]; c2 = G2[fi, j, k]; f1 = G1[fi, fa, k]; f2 = G2[fi, fa, k]; m1 = G1[fi, mo, k]; m2 = G2[fi, mo, k]
            if (!c1 || !c2 || !f1 || !f2 || !m1 || !m2) continue
            if (!((inset(c1, f1, f2) && inset(c2, m1, m2)) || (inset(c2, f1, f2) && inset(c1, m1, m2)))) nbad++
        }
        if (nbad) print "MENDEL " famid[fi] " " j " " nbad
        for (s = 1; s < j; s++) {
            if (F[fi, s] != fa || Mo[fi, s] != mo) continue
            same = 1
            for (k = 1; k <= M && same; k++) same = G1[fi, j, k] == G1[fi, s, k] && G2[fi, j, k] == G2[fi, s, k]
            if (same) print "IDENT " famid[fi] " " s " " j
        }
    }

    # ---- founder allele frequencies (cells with expected count < 5 pooled)
    nfound = 0
    for (fi = 1; fi <= nf; fi++) for (j = 1; j <= fsize[fi]; j++) if (!F[fi, j] && !Mo[fi, j]) {
        nfound++
        for (k = 1; k <= M; k++) { cnt[k, G1[fi, j, k]]++; cnt[k, G2[fi, j, k]]++ }
    }
    chisq = 0; df = 0
    for (k = 1; k <= M; k++) {
        cells = 0; ro = 0; re = 0
        for (a = 1; a <= na[k]; a++) {
            e = 2 * nfound * fr[k, a]; o = cnt[k, a] + 0
            if (e < 5) { ro += o; re += e; continue }
            chisq += (o - e) * (o - e) / e; cells++
        }
        if (re >= 5) { chisq += (ro - re) * (ro - re) / re; cells++ }
        if (cells > 1) df += cells - 1
    }
    print "CHISQ " chisq " " df

    # ---- recombination: IBD changes of the first two full sibs
    obs = 0; ex = 0; var = 0
    for (fi = 1; fi <= nf; fi++) {
        a1 = 0; a2 = 0
        for (j = 1; j <= fsize[fi] && !a2; j++) {
            if (!F[fi, j] || !Mo[fi, j]) continue
            if (!a1) a1 = j; else if (F[fi, j] == F[fi, a1] && Mo[fi, j] == Mo[fi, a1]) a2 = j
        }
        if (!a2) continue
        fa = F[fi, a1]; mo = Mo[fi, a1]
        prev = 0
        for (k = 1; k <= M; k++) {
            f1 = G1[fi, fa, k]; f2 = G2[fi, fa, k]; m1 = G1[fi, mo, k]; m2 = G2[fi, mo, k]
            inf = f1 != f2 && m1 != m2 && !inset(f1, m1, m2) && !inset(f2, m1, m2)
            if (inf) {
                for (who = 1; who <= 2; who++) {
                    ch = who == 1 ? a1 : a2
                    pat[who] = inset(G1[fi, ch, k], f1, f2) ? G1[fi, ch, k] : G2[fi, ch, k]
                    mat[who] = inset(G1[fi, ch, k], f1, f2) ? G2[fi, ch, k] : G1[fi, ch, k]
                }
                sp = pat[1] == pat[2]; sm = mat[1] == mat[2]
                if (first[k]) { nstart += 2; sstart += sp + sm }
                if (prev && !first[k]) {
                    q = 2 * r[k] * (1 - r[k])
                    obs += (sp != psp) + (sm != psm); ex += 2 * q; var += 2 * q * (1 - q)
                }
                psp = sp; psm = sm
            }
            prev = inf
        }
    }
    print "SHARE " obs " " ex " " sqrt(var)
    print "START " sstart + 0 " " nstart / 2 " " sqrt(nstart / 4)
}
