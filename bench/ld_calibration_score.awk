# Scores relationship calls against the simulator's truth (pedsim --truth).
#
#   awk -f bench/ld_calibration_score.awk -v values=FILE TRUTH CALLS...
#
# CALLS: one line a pair, "FID1 IID1 FID2 IID2 CALL VALUE", CALL one of MZ
# PO FS HS UN (what the tool calls the pair; for a peer, HS stands for its
# second degree) and VALUE a number kept for the pairs that are truly
# unrelated (written to FILE, one a line: for pedtally LOD(PO) - LOD(UN)).
# Pairs missing from TRUTH are truly unrelated. Prints one line:
#   unrelated=N false=N per_million=X MZ=r/n PO=r/n FS=r/n HS=r/n right=r/n
# where false counts the truly unrelated pairs called anything but UN, and
# r/n the true relatives of a kind called as that kind.
function key(f1, i1, f2, i2) {
  return (f1 + 0 < f2 + 0 || (f1 == f2 && i1 + 0 < i2 + 0)) ? f1 " " i1 " " f2 " " i2 : f2 " " i2 " " f1 " " i1
}
FNR == 1 && FILENAME == ARGV[1] { next }
FILENAME == ARGV[1] { truth[key($1, $2, $3, $4)] = $5; next }
{
  t = key($1, $2, $3, $4)
  rel = (t in truth) ? truth[t] : "UN"
  if (rel == "UN") {
    unrelated++
    if ($5 != "UN") falsely++
    if (values != "") print $6 > values
  } else if (rel == "MZ" || rel == "PO" || rel == "FS" || rel == "HS") {
    n[rel]++
    if ($5 == rel) right[rel]++
  }
}
END {
  printf "unrelated=%d false=%d per_million=%.1f", unrelated, falsely, unrelated ? 1e6 * falsely / unrelated : 0
  split("MZ PO FS HS", kinds, " ")
  for (k = 1; k <= 4; k++) {
    printf " %s=%d/%d", kinds[k], right[kinds[k]], n[kinds[k]]
    all += n[kinds[k]]; good += right[kinds[k]]
  }
  printf " right=%d/%d\n", good, all
}
