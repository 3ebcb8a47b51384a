# The flags of bench/run_real_array_check.sh below KING's 3rd-degree cut-off
# against other pairs of one population: the longest stretch without an
# opposite-homozygote (IBS0) marker, from the .bed of WORK (fe.bed), the
# --within run (within/) and plink2's table (king.kin0).
#
#   cd WORK && python3 BENCH/real_array_shared_segments.py
import csv, random
fam=[l.split()[1] for l in open('fe.fam')]
pos=[int(l.split()[3]) for l in open('fe.bim')]
n=len(fam); m=len(pos); bpr=(n+3)//4
raw=open('fe.bed','rb').read()[3:]
# per individual: 0 hom A1, 2 hom A2, 1 het, 3 missing
code={0:0,1:3,2:1,3:2}
geno=[bytearray(m) for _ in range(n)]
for s in range(m):
    row=raw[s*bpr:(s+1)*bpr]
    for b in range(bpr):
        v=row[b]
        for k in range(4):
            i=b*4+k
            if i<n: geno[i][s]=code[(v>>(2*k))&3]
idx={f:i for i,f in enumerate(fam)}
king={}
f=open('king.kin0'); next(f)
for line in f:
    x=line.split(); king[frozenset([x[1],x[3]])]=float(x[-1])
def longest(a,b):
    ga,gb=geno[a],geno[b]; last=pos[0]; best=0
    for s in range(m):
        x,y=ga[s],gb[s]
        if (x==0 and y==2) or (x==2 and y==0):
            best=max(best,pos[s]-last); last=pos[s]
    return max(best,pos[-1]-last)
low=[]
key={}
for r in csv.DictReader(open('within/pedtally_ids.csv')):
    key[(r['family'],r['individual'])]=r['source_individual']
for row in csv.reader(open('within/out.csv')):
    if len(row)<16 or row[15]!='<<<<': continue
    a,b=key[(row[0],row[1])],key[(row[2],row[3])]
    if king.get(frozenset([a,b]),0)<0.0442: low.append((idx[a],idx[b]))
random.seed(1)
pop={l.split()[1]:l.split()[2] for l in open('clusters.txt')}
others=[]
while len(others)<len(low):
    a,b=random.sample(range(n),2)
    if pop[fam[a]]==pop[fam[b]] and king.get(frozenset([fam[a],fam[b]]),0)<0.0442: others.append((a,b))
for label,pairs in (('flagged, KING < 0.0442',low),('other same-population pairs, KING < 0.0442',others)):
    ls=[longest(a,b) for a,b in pairs]
    print(f"{label}: {len(ls)} pairs, {100*sum(1 for v in ls if v>5e6)/len(ls):.0f} % with an IBS0-free stretch over 5 Mb, median {sorted(ls)[len(ls)//2]/1e6:.1f} Mb")
