#!/usr/bin/env bash
# Regenerates the bundled example (pedtally.map, pedtally.gen, errors.txt in
# this directory) with a fixed seed.
# Usage: examples/generate.sh [path/to/pedsim]   (builds pedsim if not given)
#
# Six families (34 individuals): nuclear families, two half-sib families and a
# three-generation family; 3 chromosomes of 16 markers with 3-12 alleles,
# about 7.5 cM apart; 1% missing genotypes, 0.5% allele errors; one
# non-paternity, one sample swap between two families, one MZ twin recorded
# as a full sib.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if [ $# -ge 1 ]; then
    sim=$1
else
    tmp=$(mktemp -d)
    trap 'rm -rf "$tmp"' EXIT
    sim=$tmp/pedsim
    g++ -std=c++20 -O2 -Wall -Wextra -ffp-contract=off -o "$sim" "$here/../tools/pedsim.cpp"
fi
"$sim" --seed 11 --families 6 --chromosomes 3 --markers 16 --alleles 3-12 \
    --spacing-cm 7.5 --frequency-mode skewed --missing 0.01 --geno-error 0.005 \
    --errors "$here"
