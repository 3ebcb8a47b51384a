# Scores one marker set of bench/run_planted_errors.sh: the planted errors
# caught and the correctly recorded pairs flagged, by class, for pedtally's
# five and extended runs and for plink1.9's degree rule.
#
#   awk -v markers=LABEL -f planted_errors_score.awk errors.txt pairs.txt \
#       five.tsv extended.tsv [genome.calls]
#
# errors.txt and pairs.txt are pedsim's (--errors, --pairs: each family
# pair's recorded and true relationship); the tables are pedtally --format
# tsv within families; genome.calls has FID1 IID1 FID2 IID2 CALL, CALL one
# of MZ PO FS 2nd 3rd UN (plink1.9 --genome through the degree rule). A
# pair is recorded as pedtally's putative column of the extended run names
# it; it is wrong when pedsim's truth differs. Pairs recorded "other" have
# no LOD and are left out (counted apart).

BEGIN {
  n = split("MZ twins|parent/offspring|full sibs|half sibs|unrelated|grandparent/grandchild|great-grandparent|" \
            "avuncular|half-avuncular|first cousins|half first cousins", names, "|")
  split("MZ PO FS HS UN GP GGP AV HAV FC HFC", codes, " ")
  for (i = 1; i <= n; ++i) { codeOf[names[i]] = codes[i]; lodColumn[codes[i]] = 11 + i }
  # The call plink1.9's degree rule should make for a relationship.
  split("MZ PO FS 2nd UN 2nd 3rd 2nd 3rd 3rd UN", calls, " ")
  for (i = 1; i <= n; ++i) degreeOf[codes[i]] = calls[i]
}
function code(name) { return name in codeOf ? codeOf[name] : "other" }
function degree(rel) { return degreeOf[rel] }
function pairKey(fam, a, b) { return a + 0 < b + 0 ? fam SUBSEP a SUBSEP b : fam SUBSEP b SUBSEP a }

FNR == 1 { ++file }
file == 1 && !/^#/ {
  fam = $1
  desc[fam] = $0
  partner[fam] = /sample swap/ ? $9 : ""
  next
}
file == 2 && FNR > 1 { recorded[$1 SUBSEP $2 SUBSEP $3] = $4; truth[$1 SUBSEP $2 SUBSEP $3] = $5; next }
(file == 3 || file == 4) && FNR > 1 {
  split($0, f, "\t")
  if (f[1] != f[3]) next
  k = pairKey(f[1], f[2], f[4])
  if (file == 3) { flag5[k] = f[7]; next }
  putative[k] = code(f[5]); inferred[k] = code(f[6]); flagX[k] = f[7]
  if (f[7]) margin[k] = sprintf("LOD %s against the best's %s, kinship %s", f[lodColumn[putative[k]]],
                                f[lodColumn[inferred[k]]], f[23])
  next
}
file == 5 { plink[pairKey($1, $2, $4)] = $5; havePlink = 1 }

function kindOf(fam, d) {
  d = desc[fam]
  if (d ~ /non-paternity/) return d ~ /untyped/ ? "non-paternity, the recorded father untyped" : "non-paternity"
  if (d ~ /MZ twin/) return "duplicate (MZ twin recorded as full sib)"
  if (d ~ /half sib recorded/) return "half sib recorded as full sib"
  if (d ~ /sample swap/) {
    if (d ~ /untyped/) return "swap of a grandchild with an unrelated individual, its parents untyped"
    if (desc[partner[fam]] ~ /untyped/) return "(the unrelated individual's side of that swap)"
    return "sample swap between families"
  }
  return "other"
}

END {
  kinds = "non-paternity|non-paternity, the recorded father untyped|sample swap between families|" \
          "swap of a grandchild with an unrelated individual, its parents untyped|" \
          "(the unrelated individual's side of that swap)|duplicate (MZ twin recorded as full sib)|" \
          "half sib recorded as full sib"
  nk = split(kinds, kind, "|")
  classes = "MZ PO FS HS GP GGP AV HAV FC HFC UN"
  nc = split(classes, cls, " ")
  name["MZ"] = "MZ twins"; name["PO"] = "parent/offspring"; name["FS"] = "full sibs"; name["HS"] = "half sibs"
  name["GP"] = "grandparent"; name["GGP"] = "great-grandparent"; name["AV"] = "avuncular"
  name["HAV"] = "half-avuncular"; name["FC"] = "first cousins"; name["HFC"] = "half first cousins"
  name["UN"] = "unrelated"
  for (k in putative) {
    split(k, p, SUBSEP)
    fam = p[1]
    rec = putative[k]
    if (!(k in truth)) { ++unknown; continue }
    t = truth[k]
    if (rec == "other") { if (t != recorded[k]) ++wrongOther[fam]; continue }
    if (rec != recorded[k]) {
      if (++misnamed <= 5) printf "pedtally names %s %s-%s %s, the recorded parents give %s\n", fam, p[2], p[3], rec, recorded[k]
    }
    pl = havePlink ? (k in plink ? plink[k] : "none") : ""
    if (t != rec) {
      if (!(fam in desc)) ++wrongWithoutError
      wrongFam[fam] = 1
      w = rec SUBSEP t
      ++wrong[w]; wf5[w] += flag5[k]; wfX[w] += flagX[k]
      if (flag5[k]) caught5[fam] = 1
      if (flagX[k]) caughtX[fam] = 1
      if (havePlink && pl != degree(rec)) { ++wfP[w]; caughtP[fam] = 1 }
      missed[fam] = missed[fam] (fam in missed ? "; " : "") p[2] "-" p[3] " " rec " truly " t
    } else {
      ++right[rec]; rf5[rec] += flag5[k]; rfX[rec] += flagX[k]
      if (inferred[k] == rec) ++best[rec]
      if (havePlink && pl != degree(rec)) ++rfP[rec]
      if (flagX[k]) falseFlag[++nFalse] = fam " " p[2] "-" p[3] " " rec ", best " inferred[k] ": " margin[k]
    }
  }
  P = havePlink ? " plink1.9 |" : ""
  printf "\n#### %s: planted errors\n\n", markers
  printf "| error | planted | a scored pair wrong | caught, five | caught, extended |%s\n", P
  printf "|---|---|---|---|---|%s\n", havePlink ? "---|" : ""
  for (i = 1; i <= nk + 1; ++i) {
    n = w = c5 = cX = cP = 0
    for (fam in desc) {
      if (i <= nk && kindOf(fam) != kind[i]) continue
      ++n
      if (fam in wrongFam) { ++w; c5 += fam in caught5; cX += fam in caughtX; cP += fam in caughtP }
    }
    if (n == 0) continue
    printf "| %s | %d | %d | %d | %d |", i <= nk ? kind[i] : "**all**", n, w, c5, cX
    if (havePlink) printf " %d |", cP
    printf "\n"
  }
  printf "\n#### %s: wrong pairs (recorded, truth)\n\n", markers
  printf "| recorded | truth | pairs | flagged, five | flagged, extended |%s\n", havePlink ? " plink1.9 call differs |" : ""
  printf "|---|---|---|---|---|%s\n", havePlink ? "---|" : ""
  for (i = 1; i <= nc; ++i)
    for (j = 1; j <= nc; ++j) {
      w = cls[i] SUBSEP cls[j]
      if (!(w in wrong)) continue
      printf "| %s | %s | %d | %d | %d |", name[cls[i]], name[cls[j]], wrong[w], wf5[w], wfX[w]
      if (havePlink) printf " %d |", wfP[w]
      printf "\n"
    }
  printf "\n#### %s: correctly recorded pairs\n\n", markers
  printf "| relationship | pairs | flagged, five | flagged, extended | best LOD at the truth, extended |%s\n",
         havePlink ? " plink1.9 call differs |" : ""
  printf "|---|---|---|---|---|%s\n", havePlink ? "---|" : ""
  for (i = 1; i <= nc; ++i) {
    r = cls[i]
    if (!(r in right)) continue
    printf "| %s | %d | %d | %d | %d (%.1f %%) |", name[r], right[r], rf5[r], rfX[r], best[r], 100 * best[r] / right[r]
    if (havePlink) printf " %d |", rfP[r]
    printf "\n"
  }
  n = 0
  for (fam in wrongOther) if (!(fam in wrongFam)) ++n
  printf "\nErrors whose only wrong pairs are recorded \"other\" (no LOD): %d.", n
  printf " Pairs named otherwise than the recorded parents give: %d.", misnamed + 0
  if (wrongWithoutError) printf " Wrong pairs outside the errors' families: %d.", wrongWithoutError
  if (unknown) printf " Rows without a pedsim pair: %d.", unknown
  printf "\n"
  for (fam in wrongFam)
    if (!(fam in caughtX)) printf "- error not caught (extended): %s; its wrong pairs: %s\n", desc[fam], missed[fam]
  for (i = 1; i <= nFalse; ++i) printf "- correctly recorded pair flagged (extended): %s\n", falseFlag[i]
}
