// Styles and script of the sex-check panel. The script runs inside the
// page's own (pageScript puts it there), with its helpers: el, html, axes,
// showTip, idOf and the page's colours.
#include "report/sex_check_panel.h"

namespace pedtally::report {

// The classes sex-mark, sample, uncertain and strip are set by the script below, so a name changed
// here has to change there too. The sample circles get their fill from the script, by genotype
// sex, and these rules add only opacity and, for the uncertain ones, an outline. The colours
// --alert and --accent are not defined here and must come from the page.
const char kSexCheckCss[] = R"CSS(.sex-cards { grid-template-columns: repeat(4, minmax(150px, 220px)); margin: 6px 0 10px; }
.sex-mark { display: inline-block; margin-left: 6px; padding: 0 4px; border-radius: 3px; background: #fdecea;
  color: var(--alert); font-size: 11px; font-weight: 600; white-space: nowrap; }
svg circle.sample { fill-opacity: .8; }
svg circle.sample.uncertain { stroke: #1f2933; stroke-width: 1.4; fill-opacity: 1; }
svg .strip { stroke: #d9e2ec; }
#sex-problems a.who { color: var(--accent); text-decoration: none; }
#sex-problems a.who:hover { text-decoration: underline; }
)CSS";

// Draws one strip of points per recorded sex and fills doubtOf, through which sexMark labels
// people in pairs; samples with a null page id are left out of it. The numbers in S must follow
// the order in which the fields are written. It runs at once, so data, css and the plot's elements
// must exist before it; only the measure selector may be absent. Values that are null, such as a
// share of 0 calls, are counted in the note instead of drawn. The spread comes from the index:
// sample 0 sits 8 units down its strip, sample 1 about 37 of 64.
const char kSexCheckJs[] = R"JS(  // ---- The sex check: each sample by recorded sex, and the pairs' marks. ----
  const SEX = data.sexCheck;
  // Fields of a sample (see the panel's writer).
  const S = { label: 0, ped: 1, snp: 2, problem: 3, f: 4, het: 5, calls: 6, y: 7, flagged: 8, page: 9 };
  const SEXNAME = ['unknown', 'male', 'female'];
  const SEXCOLOR = [css.getPropertyValue('--r4').trim(), css.getPropertyValue('--r2').trim(),
    css.getPropertyValue('--r1').trim()];
  const uncertain = (s) => s[S.problem] === 1 || s[S.snp] === 0;
  const doubtOf = new Map();
  SEX.samples.forEach((s) => { if (s[S.page] !== null && uncertain(s)) doubtOf.set(s[S.page], s); });
  function sexLine(s) {
    return 'recorded ' + SEXNAME[s[S.ped]] + ', genotypes ' + (s[S.snp] ? SEXNAME[s[S.snp]] : 'no call') +
      (s[S.problem] ? ' (PROBLEM)' : '');
  }
  function sexMark(td, p, m) {
    const s = doubtOf.get(idOf(p, m));
    if (!s) return;
    html('span', 'sex-mark', td, 'sex?').title = 'sex uncertain: ' + sexLine(s);
  }
  let sexMeasure = 'f';
  function sexValue(s) {
    if (sexMeasure === 'f') return s[S.f];
    return s[S.calls] > 0 ? s[S.het] / s[S.calls] : null;
  }
  function drawSexCheck() {
    const plot = document.getElementById('sex-plot');
    plot.textContent = '';
    const strips = [1, 2, 0].filter((sex) => SEX.samples.some((s) => s[S.ped] === sex));
    const rowH = 64, W3 = 820, sb = { l: 150, t: 24, w: 650, h: rowH * Math.max(strips.length, 1) };
    plot.setAttribute('width', W3); plot.setAttribute('height', sb.h + 74);
    plot.setAttribute('viewBox', '0 0 ' + W3 + ' ' + (sb.h + 74));
    const values = SEX.samples.map(sexValue);
    let lo = 0, hi = sexMeasure === 'f' ? 1 : 0.05;
    values.forEach((v) => { if (v !== null) { lo = Math.min(lo, v); hi = Math.max(hi, v); } });
    const pad = (hi - lo) * 0.03;
    const sc = axes(plot, sb, { x0: lo - pad, x1: hi + pad, y0: 0, y1: 1 },
      sexMeasure === 'f' ? 'F, the inbreeding coefficient on X' : 'share of the X calls heterozygous', null);
    strips.forEach((sex, r) => {
      const y0 = sb.t + r * rowH;
      const n = SEX.samples.filter((s) => s[S.ped] === sex).length;
      el('text', { x: sb.l - 10, y: y0 + rowH / 2 - 2, 'text-anchor': 'end', 'class': 'title' }, plot,
        sex ? 'recorded ' + SEXNAME[sex] : 'no recorded sex');
      el('text', { x: sb.l - 10, y: y0 + rowH / 2 + 13, 'text-anchor': 'end', fill: 'var(--muted)' }, plot,
        n + (n === 1 ? ' sample' : ' samples'));
      if (r) el('line', { 'class': 'strip', x1: sb.l, x2: sb.l + sb.w, y1: y0, y2: y0 }, plot);
    });
    if (sexMeasure === 'f' && SEX.thresholds) {
      SEX.thresholds.forEach((t, k) => {
        el('line', { 'class': 'thr', x1: sc.x(t), x2: sc.x(t), y1: sb.t - 20, y2: sb.t + sb.h }, plot);
        el('text', { 'class': 'thr-label', x: sc.x(t) + (k ? 6 : -6), y: sb.t - 8,
          'text-anchor': k ? 'start' : 'end' }, plot, k ? 'male above ' + t : 'female below ' + t);
      });
    }
    // The uncertain ones on top of the others.
    const g = el('g', {}, plot);
    let drawn = 0;
    for (const top of [false, true]) {
      SEX.samples.forEach((s, i) => {
        const v = values[i];
        if (v === null || uncertain(s) !== top) return;
        // A fixed spread within the strip, so that a page draws the same each time.
        const spread = ((i * 2654435761) % 4096) / 4096;
        const y = sb.t + strips.indexOf(s[S.ped]) * rowH + 8 + spread * (rowH - 16);
        el('circle', { 'class': 'sample' + (top ? ' uncertain' : ''), cx: sc.x(v), cy: y, r: top ? 3.6 : 2.8,
          fill: SEXCOLOR[s[S.snp]], 'data-i': i }, g);
        drawn++;
      });
    }
    plot.setAttribute('data-drawn', String(drawn));
    const missing = SEX.samples.length - drawn;
    let note = '';
    if (missing) {
      note += missing + (missing === 1 ? ' sample is' : ' samples are') + ' not drawn: no ' +
        (sexMeasure === 'f' ? 'F' : 'X calls') + '. ';
    }
    if (sexMeasure === 'f') {
      note += SEX.thresholds ? 'Dashed: plink\'s default thresholds on F, which the genotype sexes follow.'
        : 'The genotype sexes are not those of plink\'s default thresholds on F (0.2 and 0.8), which are ' +
          'therefore not drawn.';
    }
    document.getElementById('sex-note').textContent = note;
    const legend = document.getElementById('sex-legend');
    legend.textContent = '';
    html('h4', '', legend, 'Sex of the genotypes');
    for (const sex of [1, 2, 0]) {
      const n = SEX.samples.filter((s) => s[S.snp] === sex).length;
      if (!n) continue;
      const item = html('div', 'item', legend);
      html('span', 'dot', item).style.background = SEXCOLOR[sex];
      html('span', '', item, sex ? SEXNAME[sex] : 'no call');
      html('span', 'count', item, String(n));
    }
    const ring = html('div', 'item', legend);
    html('span', 'ring', ring);
    html('span', '', ring, 'sex uncertain');
    html('span', 'count', ring, String(SEX.samples.filter(uncertain).length));
  }
  const sexPlot = document.getElementById('sex-plot');
  sexPlot.addEventListener('mousemove', (ev) => {
    const i = ev.target.getAttribute && ev.target.getAttribute('data-i');
    if (i === null || i === undefined) { hideTip(); return; }
    const s = SEX.samples[Number(i)];
    const lines = [s[S.label], sexLine(s), 'F ' + (s[S.f] === null ? 'nan' : s[S.f])];
    if (s[S.calls] !== null) lines.push('X: ' + s[S.het] + ' heterozygous of ' + s[S.calls] + ' calls');
    if (s[S.y] !== null) lines.push('Y call rate ' + s[S.y]);
    if (s[S.flagged]) lines.push('in ' + s[S.flagged] + ' flagged ' + (s[S.flagged] === 1 ? 'pair' : 'pairs'));
    showTip(ev, lines);
  });
  sexPlot.addEventListener('mouseleave', hideTip);
  const sexSelect = document.getElementById('sex-measure');
  if (sexSelect) sexSelect.addEventListener('change', () => { sexMeasure = sexSelect.value; drawSexCheck(); });
  drawSexCheck();
)JS";

}  // namespace pedtally::report
