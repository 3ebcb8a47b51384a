// Styles and script of the report page, inlined so that it needs nothing
// from the network.
#include "report/report_page.h"
#include "report/sex_check_panel.h"

#include <string_view>
#include <utility>

namespace pedtally::report {

// The script depends on this sheet. It reads the colours --r0, --r1 and so on by name from the
// root element, and it sets data-dir on a heading to bring up the sort arrow. The canvas and the
// SVG of the scatter plot lie exactly on top of each other in a box of 820 by 580, the same
// numbers as W and H in the script; mouse positions are measured on the SVG and compared with
// points drawn on the canvas, so the two must not drift apart. .legend .ring appears twice, and
// the later rule decides the border. In the raw string, \25B2 reaches the browser as a CSS escape.
const char kPageCss[] = R"CSS(
:root {
  --ink: #1f2933; --muted: #616e7c; --line: #d9e2ec; --panel: #ffffff; --bg: #f5f7fa;
  --accent: #1d4e89; --alert: #b42318; --agree: #e3f4e8; --disagree: #fdf0d5;
  --r0: #8e44ad; --r1: #d1495b; --r2: #2f6fb3; --r3: #2a9d6f; --r4: #9aa5b1; --r5: #e0a100;
  --r6: #7a4f2a; --r7: #00a3a3;
}
* { box-sizing: border-box; }
body { margin: 0; background: var(--bg); color: var(--ink);
  font: 14px/1.5 system-ui, -apple-system, "Segoe UI", Roboto, "Helvetica Neue", Arial, sans-serif; }
header { background: var(--accent); color: #fff; padding: 18px 32px; }
header h1 { margin: 0; font-size: 22px; font-weight: 600; letter-spacing: .2px; }
header .sub { margin: 4px 0 0; opacity: .85; }
header code { background: rgba(255,255,255,.15); padding: 1px 5px; border-radius: 3px; }
main { max-width: 1320px; margin: 0 auto; padding: 8px 32px 40px; }
section { background: var(--panel); border: 1px solid var(--line); border-radius: 8px;
  padding: 16px 22px; margin: 18px 0; }
h2 { font-size: 17px; margin: 0 0 10px; font-weight: 600; }
h3 { font-size: 14px; margin: 18px 0 6px; font-weight: 600; color: var(--muted); }
.note { color: var(--muted); margin: 4px 0 10px; }
.muted { color: var(--muted); font-style: italic; }
.summary-grid { display: grid; grid-template-columns: minmax(300px, 420px) 1fr; gap: 28px; align-items: start; }
h3.first { margin-top: 0; }
.cards { display: grid; grid-template-columns: 1fr 1fr; gap: 12px; }
.card { border: 1px solid var(--line); border-radius: 6px; padding: 10px 14px; }
.card .value { font-size: 26px; font-weight: 600; font-variant-numeric: tabular-nums; }
.card .value small { font-size: 14px; color: var(--muted); font-weight: 400; }
.card .caption { color: var(--muted); }
.card.alert .value { color: var(--alert); }
table { border-collapse: collapse; font-variant-numeric: tabular-nums; }
table.data { font-size: 13px; }
th, td { padding: 4px 8px; border-bottom: 1px solid var(--line); text-align: left; white-space: nowrap; }
thead th { background: #f0f4f8; font-weight: 600; position: sticky; top: 0; }
td.n, .crosstab td { text-align: right; }
.crosstab td.agree { background: var(--agree); font-weight: 600; }
.crosstab td.disagree { background: var(--disagree); }
.crosstab td.zero { color: #bcccdc; }
.crosstab td.total, .crosstab tfoot td { font-weight: 600; }
table.sortable th { cursor: pointer; user-select: none; }
table.sortable th:hover { background: #e4ebf2; }
table.sortable th[data-dir="asc"]::after { content: " \25B2"; font-size: 10px; }
table.sortable th[data-dir="desc"]::after { content: " \25BC"; font-size: 10px; }
table.data tbody tr:hover { background: #f7fafc; }
td.put { font-weight: 600; color: var(--alert); }
.num { color: var(--muted); font-size: 12px; }
.scroll { max-height: 520px; overflow: auto; border: 1px solid var(--line); border-radius: 6px; }
.scroll.short { max-height: 360px; display: inline-block; }
.scroll table { width: 100%; }
.dot { display: inline-block; width: 10px; height: 10px; border-radius: 50%; margin-right: 6px; vertical-align: -1px; }
.r0 { background: var(--r0); } .r1 { background: var(--r1); } .r2 { background: var(--r2); }
.r3 { background: var(--r3); } .r4 { background: var(--r4); } .r5 { background: var(--r5); }
.plot-row { display: flex; gap: 20px; align-items: flex-start; flex-wrap: wrap; }
.plot svg { display: block; font: 12px system-ui, sans-serif; }
svg .axis line, svg .axis path { stroke: #7b8794; }
svg .grid line { stroke: #edf1f5; }
svg .axis text { fill: var(--muted); }
svg .title { fill: var(--ink); font-weight: 600; }
svg .thr { stroke: var(--alert); stroke-dasharray: 5 4; stroke-width: 1.5; }
svg .thr-label { fill: var(--alert); }
svg .flag-zone { fill: #fdecea; }
.legend { min-width: 220px; }
.legend h4 { margin: 8px 0 6px; font-size: 13px; }
.legend .item { display: flex; align-items: center; gap: 8px; padding: 3px 6px; border-radius: 4px; cursor: pointer; }
.legend .item:hover { background: #f0f4f8; }
.legend .item.off { opacity: .35; }
.legend .count { color: var(--muted); margin-left: auto; font-variant-numeric: tabular-nums; }
.legend .ring { width: 12px; height: 12px; border-radius: 50%; border: 2px solid #111; display: inline-block; }
.tip { position: fixed; pointer-events: none; background: rgba(31,41,51,.95); color: #fff;
  padding: 8px 10px; border-radius: 6px; font-size: 12px; line-height: 1.45; max-width: 380px; z-index: 10;
  box-shadow: 0 4px 14px rgba(0,0,0,.2); }
.tip .h { font-weight: 600; margin-bottom: 2px; }
.tip .best { color: #9ae6b4; } .tip .putv { color: #feb2b2; }
.toolbar { display: flex; flex-wrap: wrap; gap: 10px 16px; align-items: center; margin: 6px 0 10px; }
.toolbar select, .toolbar input[type=search], .toolbar button { font: inherit; padding: 2px 6px; }
.scatter-box { position: relative; width: 820px; height: 580px; }
.scatter-box canvas, .scatter-box svg { position: absolute; left: 0; top: 0; }
.scatter-box svg { cursor: crosshair; }
.zoom-box { position: absolute; border: 1px dashed #1d4e89; background: rgba(29,78,137,.08); pointer-events: none; }
svg .guide { stroke: #111; stroke-width: 1.8; fill: none; }
svg .guide-label { fill: #111; font-weight: 600; paint-order: stroke; stroke: #fff; stroke-width: 3px; }
.legend .cross { width: 12px; text-align: center; font-weight: 700; }
.legend .ring { border: 1px solid rgba(31,41,51,.6); }
table.pairs td.id { max-width: 15em; white-space: normal; overflow-wrap: anywhere; }
table.pairs td.id a.who { color: var(--accent); text-decoration: none; display: -webkit-box;
  -webkit-line-clamp: 2; -webkit-box-orient: vertical; overflow: hidden; }
table.pairs td.id a.who:hover { text-decoration: underline; }
table.pairs th { cursor: pointer; user-select: none; }
table.pairs th[data-dir="asc"]::after { content: " \25B2"; font-size: 10px; }
table.pairs th[data-dir="desc"]::after { content: " \25BC"; font-size: 10px; }
details summary { cursor: pointer; color: var(--muted); margin: 4px 0; }
details table { margin: 6px 0 10px; }
)CSS";

// The script, with @NAME@ where a text depends on the relationships a file
// scores (pageScript fills them in).
const char kPageJs[] = R"JS(
(function () {
  'use strict';
  const data = JSON.parse(document.getElementById('report-data').textContent);
  // Everything about the relationships comes from the data: their names,
  // short labels and how many have a LOD column.
  const REL = data.relationships.map((r) => r.name);
  const LABEL = data.relationships.map((r) => r.label);
  const NL = data.lodColumns;
  // Fields of a pair row (see the page writer).
  const F = { fam1: 0, ind1: 1, fam2: 2, ind2: 3, ibs0: 4, ibs1: 5, ibs2: 6, n: 7, put: 8, inf: 9,
    flag: 10, lod: 11, id1: 11 + NL, id2: 12 + NL, line: 13 + NL };
  const NS = 'http://www.w3.org/2000/svg';
  const css = getComputedStyle(document.documentElement);
  const COLOR = REL.map((_, i) => css.getPropertyValue('--r' + (i % @COLOURS@)).trim() || '#888');

  function el(tag, attrs, parent, text) {
    const e = document.createElementNS(NS, tag);
    for (const k in attrs) e.setAttribute(k, attrs[k]);
    if (text !== undefined) e.textContent = text;
    if (parent) parent.appendChild(e);
    return e;
  }
  function html(tag, cls, parent, text) {
    const e = document.createElement(tag);
    if (cls) e.className = cls;
    if (text !== undefined) e.textContent = text;
    if (parent) parent.appendChild(e);
    return e;
  }
  function niceStep(range, most) {
    const steps = [0.001, 0.002, 0.005, 0.01, 0.02, 0.05, 0.1, 0.2, 0.25, 0.5, 1, 2, 5, 10];
    for (const s of steps) if (range / s <= most) return s;
    return steps[steps.length - 1];
  }
  function fmt(v, step) { return v.toFixed(step < 0.01 ? 3 : step < 0.1 ? 2 : step < 1 ? 1 : 0); }

  // Axes with ticks and grid over [x0, x1] x [y0, y1]; returns the scales.
  function axes(svg, box, v, xlabel, ylabel, lastTickSuffix) {
    const sx = (x) => box.l + (x - v.x0) / (v.x1 - v.x0) * box.w;
    const sy = (y) => box.t + box.h - (y - v.y0) / (v.y1 - v.y0) * box.h;
    const grid = el('g', { 'class': 'grid' }, svg), ax = el('g', { 'class': 'axis' }, svg);
    const xs = niceStep(v.x1 - v.x0, 10), ys = niceStep(v.y1 - v.y0, 10);
    for (let x = Math.ceil(v.x0 / xs - 1e-9) * xs; x <= v.x1 + 1e-9; x += xs) {
      el('line', { x1: sx(x), x2: sx(x), y1: box.t, y2: box.t + box.h }, grid);
      el('line', { x1: sx(x), x2: sx(x), y1: box.t + box.h, y2: box.t + box.h + 5 }, ax);
      const last = x + xs > v.x1 + 1e-9;
      el('text', { x: sx(x), y: box.t + box.h + 18, 'text-anchor': 'middle' }, ax,
        fmt(x, xs) + (last && lastTickSuffix ? lastTickSuffix : ''));
    }
    if (ylabel !== null) {
      for (let y = Math.ceil(v.y0 / ys - 1e-9) * ys; y <= v.y1 + 1e-9; y += ys) {
        el('line', { x1: box.l, x2: box.l + box.w, y1: sy(y), y2: sy(y) }, grid);
        el('line', { x1: box.l - 5, x2: box.l, y1: sy(y), y2: sy(y) }, ax);
        el('text', { x: box.l - 8, y: sy(y) + 4, 'text-anchor': 'end' }, ax, fmt(y, ys));
      }
      el('line', { x1: box.l, x2: box.l, y1: box.t, y2: box.t + box.h }, ax);
      el('text', { 'class': 'title', transform: 'translate(' + (box.l - 50) + ',' + (box.t + box.h / 2) +
        ') rotate(-90)', 'text-anchor': 'middle' }, svg, ylabel);
    }
    el('line', { x1: box.l, x2: box.l + box.w, y1: box.t + box.h, y2: box.t + box.h }, ax);
    el('text', { 'class': 'title', x: box.l + box.w / 2, y: box.t + box.h + 40, 'text-anchor': 'middle' },
      svg, xlabel);
    return { x: sx, y: sy };
  }

  // Tooltip: lines of text, or of [text, class] parts.
  const tip = document.getElementById('tip');
  function showTip(ev, lines) {
    tip.textContent = '';
    lines.forEach((l, i) => {
      const d = html('div', i === 0 ? 'h' : '', tip);
      if (Array.isArray(l)) {
        l.forEach((part) => html('span', part[1] || '', d, part[0]));
      } else {
        d.textContent = l;
      }
    });
    tip.hidden = false;
    let x = ev.clientX + 14, y = ev.clientY + 14;
    if (x + tip.offsetWidth > window.innerWidth - 8) x = ev.clientX - tip.offsetWidth - 14;
    if (y + tip.offsetHeight > window.innerHeight - 8) y = ev.clientY - tip.offsetHeight - 14;
    tip.style.left = x + 'px';
    tip.style.top = y + 'px';
  }
  function hideTip() { tip.hidden = true; }

  const idOf = (p, m) => m ? p[F.fam2] + '/' + p[F.ind2] : p[F.fam1] + '/' + p[F.ind1];
  const labelOf = (p, m) => p[m ? F.id2 : F.id1];
  function nameOf(p, m) {
    const l = labelOf(p, m);
    return l !== null ? l + ' (' + idOf(p, m) + ')' : idOf(p, m);
  }
  function shortfall(p) {
    if (p[F.put] >= NL) return NaN;
    const v = Number(p[F.lod + p[F.put]].replace('inf', 'Infinity'));
    return -v;
  }
  function pairLines(p) {
    const lods = [['LOD ', '']];
    for (let k = 0; k < NL; k++) {
      const cls = k === p[F.inf] ? 'best' : k === p[F.put] ? 'putv' : '';
      lods.push([(k ? '  ' : '') + LABEL[k] + ' ' + p[F.lod + k], cls]);
    }
    return [nameOf(p, 0) + '  \u2013  ' + nameOf(p, 1),
      'putative: ' + REL[p[F.put]] + ', inferred: ' + REL[p[F.inf]] + (p[F.flag] ? '  (flagged)' : ''),
      'IBS 0/1/2: ' + p[F.ibs0] + ' / ' + p[F.ibs1] + ' / ' + p[F.ibs2] + ' of ' + p[F.n] + ' markers',
      lods];
  }

  // What the address says: search, filters, individual, colouring.
  function readHash() {
    const st = { q: '', putative: '', inferred: '', family: '', ind: '', colour: 'putative' };
    new URLSearchParams(location.hash.replace(/^#/, '')).forEach((v, k) => {
      if (k in st) st[k] = v;
    });
    return st;
  }
  let state = readHash();
  function writeHash(changes) {
    Object.assign(state, changes);
    const q = new URLSearchParams();
    for (const k in state) if (state[k] && !(k === 'colour' && state[k] === 'putative')) q.set(k, state[k]);
    const text = q.toString();
    history.replaceState(null, '', text ? '#' + text : location.pathname + location.search);
    update();
  }
  window.addEventListener('hashchange', () => { state = readHash(); update(); });

  // ---- The scatter plot: points on a canvas, axes and guides in SVG. ----
  const W = 820, H = 580, box = { l: 74, t: 16, w: 726, h: 500 };
  const pts = data.points;
  const hiddenCats = new Set();
  let showFlags = true, showGuides = true;
  let view = null;
  function autoView() {
    let xmaxData = 0;
    pts.forEach((p) => { xmaxData = Math.max(xmaxData, p[F.ibs0] / p[F.n]); });
    data.guides.marks.forEach((m) => { xmaxData = Math.max(xmaxData, m[1]); });
    return { x0: 0, x1: Math.min(1, Math.max(0.1, Math.ceil(xmaxData * 1.08 / 0.05) * 0.05)), y0: 0, y1: 1 };
  }
  const catOf = (p) => state.colour === 'inferred' ? p[F.inf] : p[F.put];
  // Unrelated underneath, then the rarer relationships, flagged pairs on top.
  const order = pts.map((p, i) => i);
  const rank = (p) => (p[F.flag] ? 2 : 0) + (p[F.put] !== p[F.inf] || p[F.inf] !== @UNRELATED@ ? 1 : 0);
  order.sort((a, b) => rank(pts[a]) - rank(pts[b]) || a - b);
  const canvas = document.getElementById('scatter-points');
  const svg = document.getElementById('scatter');
  let scale = null, screen = [];

  function drawScatter() {
    if (!view) view = autoView();
    const ratio = window.devicePixelRatio || 1;
    canvas.width = W * ratio; canvas.height = H * ratio;
    canvas.style.width = W + 'px'; canvas.style.height = H + 'px';
    svg.setAttribute('width', W); svg.setAttribute('height', H);
    svg.setAttribute('viewBox', '0 0 ' + W + ' ' + H);
    svg.textContent = '';
    scale = axes(svg, box, view, 'share of markers with IBS 0', 'share of markers with IBS 2');
    const ctx = canvas.getContext('2d');
    ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
    ctx.clearRect(0, 0, W, H);
    ctx.save();
    ctx.beginPath();
    ctx.rect(box.l, box.t, box.w, box.h);
    ctx.clip();
    screen = [];
    const selected = [];
    for (const i of order) {
      const p = pts[i];
      if (hiddenCats.has(catOf(p))) continue;
      const x = scale.x(p[F.ibs0] / p[F.n]), y = scale.y(p[F.ibs2] / p[F.n]);
      if (x < box.l - 6 || x > box.l + box.w + 6 || y < box.t - 6 || y > box.t + box.h + 6) continue;
      screen.push([x, y, i]);
      ctx.globalAlpha = 0.7;
      ctx.fillStyle = COLOR[catOf(p)];
      ctx.beginPath();
      ctx.arc(x, y, 2.6, 0, 2 * Math.PI);
      ctx.fill();
      if (p[F.flag] && showFlags) {
        ctx.globalAlpha = 0.45;
        ctx.strokeStyle = '#1f2933';
        ctx.lineWidth = 0.9;
        ctx.beginPath();
        ctx.arc(x, y, 4.2, 0, 2 * Math.PI);
        ctx.stroke();
      }
      if (state.ind && (idOf(p, 0) === state.ind || idOf(p, 1) === state.ind)) selected.push([x, y]);
    }
    ctx.globalAlpha = 1;
    ctx.strokeStyle = '#000';
    ctx.lineWidth = 2.2;
    selected.forEach((s) => { ctx.beginPath(); ctx.arc(s[0], s[1], 6.5, 0, 2 * Math.PI); ctx.stroke(); });
    ctx.restore();
    drawGuides();
    canvas.setAttribute('data-drawn', String(screen.length));
    drawLegend();
  }

  function drawGuides() {
    const g = el('g', { 'class': 'guides' }, svg);
    if (!showGuides) return;
    data.guides.marks.forEach((m) => {
      const x = scale.x(m[1]), y = scale.y(m[2]);
      if (x < box.l || x > box.l + box.w || y < box.t || y > box.t + box.h) return;
      el('path', { 'class': 'guide', d: 'M' + (x - 7) + ' ' + y + 'h14M' + x + ' ' + (y - 7) + 'v14' }, g);
      el('text', { 'class': 'guide-label', x: x + 8, y: y - 6 }, g, @GUIDE_LABEL@);
    });
  }

  function drawLegend() {
    const legend = document.getElementById('legend');
    legend.textContent = '';
    html('h4', '', legend, state.colour === 'inferred' ? 'Inferred relationship' : 'Putative relationship');
    const counts = REL.map(() => 0);
    let flagged = 0;
    pts.forEach((p) => { counts[catOf(p)]++; if (p[F.flag]) flagged++; });
    counts.forEach((n, r) => {
      if (!n) return;
      const item = html('div', 'item' + (hiddenCats.has(r) ? ' off' : ''), legend);
      item.title = 'Click to show or hide';
      html('span', 'dot', item).style.background = COLOR[r];
      html('span', '', item, REL[r]);
      html('span', 'count', item, String(n));
      item.addEventListener('click', () => {
        if (hiddenCats.has(r)) hiddenCats.delete(r); else hiddenCats.add(r);
        drawScatter();
      });
    });
    const fl = html('div', 'item' + (showFlags ? '' : ' off'), legend);
    fl.title = 'Click to show or hide the rings';
    html('span', 'ring', fl);
    html('span', '', fl, 'flagged');
    html('span', 'count', fl, String(flagged));
    fl.addEventListener('click', () => { setFlags(!showFlags); });
    if (data.guides.marks.length) {
      const gi = html('div', 'item' + (showGuides ? '' : ' off'), legend);
      html('span', 'cross', gi, '+');
      html('span', '', gi, 'expected position');
      gi.addEventListener('click', () => { setGuides(!showGuides); });
    }
  }
  function setFlags(on) { showFlags = on; document.getElementById('show-flags').checked = on; drawScatter(); }
  function setGuides(on) { showGuides = on; document.getElementById('show-guides').checked = on; drawScatter(); }

  function nearest(ev) {
    const r = svg.getBoundingClientRect();
    const mx = ev.clientX - r.left, my = ev.clientY - r.top;
    let best = -1, bestD = 36;
    for (const s of screen) {
      const d = (s[0] - mx) * (s[0] - mx) + (s[1] - my) * (s[1] - my);
      if (d <= bestD) { bestD = d; best = s[2]; }
    }
    return { i: best, x: mx, y: my };
  }
  const zoomBox = document.getElementById('zoom-box');
  let drag = null;
  svg.addEventListener('mousedown', (ev) => {
    const n = nearest(ev);
    drag = { x: n.x, y: n.y };
    ev.preventDefault();
  });
  window.addEventListener('mousemove', (ev) => {
    if (drag) {
      const n = nearest(ev);
      zoomBox.hidden = false;
      zoomBox.style.left = Math.min(drag.x, n.x) + 'px';
      zoomBox.style.top = Math.min(drag.y, n.y) + 'px';
      zoomBox.style.width = Math.abs(n.x - drag.x) + 'px';
      zoomBox.style.height = Math.abs(n.y - drag.y) + 'px';
    }
  });
  window.addEventListener('mouseup', (ev) => {
    if (!drag) return;
    const n = nearest(ev), d = drag;
    drag = null;
    zoomBox.hidden = true;
    if (Math.abs(n.x - d.x) < 6 || Math.abs(n.y - d.y) < 6) return;
    const ix = (px) => view.x0 + (px - box.l) / box.w * (view.x1 - view.x0);
    const iy = (py) => view.y0 + (box.t + box.h - py) / box.h * (view.y1 - view.y0);
    view = { x0: ix(Math.min(d.x, n.x)), x1: ix(Math.max(d.x, n.x)),
      y0: iy(Math.max(d.y, n.y)), y1: iy(Math.min(d.y, n.y)) };
    drawScatter();
  });
  svg.addEventListener('mousemove', (ev) => {
    if (drag) return;
    const n = nearest(ev);
    if (n.i >= 0) showTip(ev, pairLines(pts[n.i])); else hideTip();
  });
  svg.addEventListener('mouseleave', hideTip);
  svg.addEventListener('dblclick', () => { view = null; drawScatter(); });
  document.getElementById('reset-zoom').addEventListener('click', () => { view = null; drawScatter(); });
  document.getElementById('show-flags').addEventListener('change', (ev) => setFlags(ev.target.checked));
  document.getElementById('show-guides').addEventListener('change', (ev) => setGuides(ev.target.checked));
  document.getElementById('colour-by').addEventListener('change', (ev) => {
    hiddenCats.clear();
    writeHash({ colour: ev.target.value });
  });

  function drawShortfall() {
    const h = data.shortfall, bw = h.binWidth, rows = [];
    let top = 0, maxCount = 1;
    for (let r = 0; r < NL; r++) {
      let total = h.infinite[r] + h.nan[r];
      h.counts[r].forEach((c, b) => {
        total += c;
        if (c) { top = Math.max(top, b + 1); maxCount = Math.max(maxCount, c); }
      });
      if (total) rows.push(r);
    }
    const xmax = Math.max(4, Math.ceil(top * bw));
    const rowH = 46, W2 = 820, hb = { l: @HISTOGRAM_LEFT@, t: 10, w: @HISTOGRAM_WIDTH@, h: rowH * Math.max(rows.length, 1) };
    const hs = document.getElementById('shortfall');
    hs.setAttribute('width', W2); hs.setAttribute('height', hb.h + 60);
    hs.setAttribute('viewBox', '0 0 ' + W2 + ' ' + (hb.h + 60));
    const sx = (v) => hb.l + v / xmax * hb.w;
    el('rect', { 'class': 'flag-zone', x: sx(2), y: hb.t, width: sx(xmax) - sx(2), height: hb.h }, hs);
    // The last bin also holds everything beyond it.
    axes(hs, hb, { x0: 0, x1: xmax, y0: 0, y1: 1 }, 'best LOD minus putative LOD', null,
      top === h.counts[0].length ? '+' : '');
    const extra = [];
    rows.forEach((r, i) => {
      const y0 = hb.t + (i + 1) * rowH - 4;
      let total = 0;
      h.counts[r].forEach((c) => { total += c; });
      el('text', { x: hb.l - 10, y: y0 - 14, 'text-anchor': 'end', 'class': 'title' }, hs, REL[r]);
      el('text', { x: hb.l - 10, y: y0 - 1, 'text-anchor': 'end', fill: 'var(--muted)' }, hs,
        (total + h.infinite[r] + h.nan[r]) + ' pairs');
      el('line', { x1: hb.l, x2: hb.l + hb.w, y1: y0, y2: y0, stroke: '#d9e2ec' }, hs);
      h.counts[r].forEach((c, b) => {
        if (!c) return;
        const ht = Math.max(2, Math.log(1 + c) / Math.log(1 + maxCount) * (rowH - 10));
        const last = b === h.counts[r].length - 1;
        const bar = el('rect', { x: sx(b * bw) + 0.5, y: y0 - ht, width: Math.max(1, sx(bw) - sx(0) - 1),
          height: ht, fill: COLOR[r], 'class': 'bar' }, hs);
        bar.addEventListener('mousemove', (ev) => {
          showTip(ev, [REL[r], c + ' pairs with ' + (b * bw).toFixed(2) +
            (last ? ' or more' : ' to ' + ((b + 1) * bw).toFixed(2))]);
        });
        bar.addEventListener('mouseleave', hideTip);
      });
      if (h.infinite[r]) extra.push(REL[r] + ': ' + h.infinite[r] + ' at infinity');
      if (h.nan[r]) extra.push(REL[r] + ': ' + h.nan[r] + ' undefined (nan), not drawn');
    });
    el('line', { 'class': 'thr', x1: sx(2), x2: sx(2), y1: hb.t - 4, y2: hb.t + hb.h }, hs);
    el('text', { 'class': 'thr-label', x: sx(2) + 6, y: hb.t + 10 }, hs, 'flag threshold 2');
    if (extra.length) document.getElementById('shortfall-extra').textContent = 'Beyond the axis: ' +
      extra.join('; ') + '.';
  }

  // ---- Tables of pairs: the flagged table and the individual's view. ----
  const COLUMNS = [
    { head: 'individual 1', key: (p) => (labelOf(p, 0) || '') + ' ' + idOf(p, 0), text: true },
    { head: 'individual 2', key: (p) => (labelOf(p, 1) || '') + ' ' + idOf(p, 1), text: true },
    { head: 'putative', key: (p) => REL[p[F.put]], text: true },
    { head: 'inferred', key: (p) => REL[p[F.inf]], text: true },
    { head: 'IBS 0', key: (p) => p[F.ibs0] }, { head: 'IBS 1', key: (p) => p[F.ibs1] },
    { head: 'IBS 2', key: (p) => p[F.ibs2] }, { head: 'n typed', key: (p) => p[F.n] }];
  for (let k = 0; k < NL; k++) {
    COLUMNS.push({ head: 'LOD ' + LABEL[k], key: (p) => Number(p[F.lod + k].replace('inf', 'Infinity')) });
  }
  COLUMNS.push({ head: 'shortfall', key: shortfall });

  function memberCell(tr, p, m) {
    const td = html('td', 'id', tr);
    const a = html('a', 'who', td, labelOf(p, m) !== null ? labelOf(p, m) : idOf(p, m));
    a.href = '#ind=' + encodeURIComponent(idOf(p, m));
    a.title = nameOf(p, m);
    a.addEventListener('click', (ev) => { ev.preventDefault(); writeHash({ ind: idOf(p, m) }); });
    if (labelOf(p, m) !== null) html('span', 'num', td, ' ' + idOf(p, m));@MEMBER_MARK@
  }
  function pairRow(body, p) {
    const tr = html('tr', p[F.flag] ? 'flagged' : '', body);
    tr.setAttribute('data-line', p[F.line]);
    memberCell(tr, p, 0);
    memberCell(tr, p, 1);
    const put = html('td', '', tr);
    html('span', 'dot', put).style.background = COLOR[p[F.put]];
    put.appendChild(document.createTextNode(REL[p[F.put]]));
    html('td', '', tr, REL[p[F.inf]]);
    for (const f of [F.ibs0, F.ibs1, F.ibs2, F.n]) html('td', 'n', tr, String(p[f]));
    for (let k = 0; k < NL; k++) html('td', 'n' + (k === p[F.put] ? ' put' : ''), tr, p[F.lod + k]);
    const sf = shortfall(p);
    html('td', 'n', tr, isNaN(sf) ? 'nan' : isFinite(sf) ? sf.toFixed(2) : 'inf');
  }
  // A table of pairs with sortable columns; render(rows) redraws it.
  function pairTable(id) {
    const table = document.getElementById(id);
    const head = html('tr', '', table.tHead);
    let sortCol = -1, sortDir = 1, rows = [];
    COLUMNS.forEach((c, i) => {
      const th = html('th', c.text ? '' : 'n', head, c.head);
      th.addEventListener('click', () => {
        sortDir = sortCol === i ? -sortDir : 1;
        sortCol = i;
        Array.prototype.forEach.call(head.cells, (o) => o.removeAttribute('data-dir'));
        th.setAttribute('data-dir', sortDir > 0 ? 'asc' : 'desc');
        draw();
      });
    });
    function draw() {
      let shown = rows.map((p, i) => [p, i]);
      if (sortCol >= 0) {
        const c = COLUMNS[sortCol];
        shown = shown.map((x) => [x[0], x[1], c.key(x[0])]);
        shown.sort((a, b) => {
          const x = a[2], y = b[2];
          let r;
          if (c.text) r = sortDir * x.localeCompare(y, undefined, { numeric: true });
          else if (isNaN(x) || isNaN(y)) r = isNaN(x) - isNaN(y);  // NaN last either way
          else r = x < y ? -sortDir : x > y ? sortDir : 0;
          return r || a[1] - b[1];
        });
      }
      const body = table.tBodies[0];
      body.textContent = '';
      shown.forEach((x) => pairRow(body, x[0]));
    }
    return { render: (r) => { rows = r; draw(); } };
  }

  const tableRows = data.table;
  const flaggedTable = document.getElementById('flagged') ? pairTable('flagged') : null;
  const individualTable = pairTable('individual-pairs');
  function fillSelect(id, values, label) {
    const s = document.getElementById(id);
    if (!s) return;
    html('option', '', s, 'all').value = '';
    values.forEach((v) => { html('option', '', s, label(v)).value = String(v); });
    s.addEventListener('change', () => writeHash({ [id.replace('filter-', '')]: s.value }));
  }
  const used = (f) => Array.from(new Set(tableRows.map(f))).sort((a, b) => a - b);
  fillSelect('filter-putative', used((p) => p[F.put]), (v) => REL[v]);
  fillSelect('filter-inferred', used((p) => p[F.inf]), (v) => REL[v]);
  fillSelect('filter-family', Array.from(new Set(tableRows.flatMap((p) => [p[F.fam1], p[F.fam2]])))
    .sort((a, b) => a - b), (v) => data.familyNames[v] !== undefined ? v + ' (' + data.familyNames[v] + ')' : String(v));
  const search = document.getElementById('search');
  if (search) search.addEventListener('input', () => writeHash({ q: search.value }));

  function matches(p) {
    if (state.putative !== '' && String(p[F.put]) !== state.putative) return false;
    if (state.inferred !== '' && String(p[F.inf]) !== state.inferred) return false;
    if (state.family !== '' && String(p[F.fam1]) !== state.family && String(p[F.fam2]) !== state.family) return false;
    if (state.q) {
      const q = state.q.toLowerCase();
      const hay = [idOf(p, 0), idOf(p, 1), labelOf(p, 0) || '', labelOf(p, 1) || ''];
      if (!hay.some((h) => h.toLowerCase().indexOf(q) >= 0)) return false;
    }
    return true;
  }

  function update() {
    for (const [id, k] of [['search', 'q'], ['filter-putative', 'putative'], ['filter-inferred', 'inferred'],
      ['filter-family', 'family'], ['colour-by', 'colour']]) {
      const c = document.getElementById(id);
      if (c && c.value !== state[k]) c.value = state[k];
    }
    if (flaggedTable) {
      const shown = tableRows.filter(matches);
      flaggedTable.render(shown);
      document.getElementById('table-count').textContent = shown.length + ' of ' + tableRows.length + ' shown';
    }
    const view1 = document.getElementById('individual');
    if (state.ind) {
      const seen = new Set(), mine = [];
      for (const p of pts.concat(tableRows)) {
        if ((idOf(p, 0) === state.ind || idOf(p, 1) === state.ind) && !seen.has(p[F.line])) {
          seen.add(p[F.line]);
          mine.push(p);
        }
      }
      mine.sort((a, b) => a[F.line] - b[F.line]);
      const any = mine[0];
      const label = any ? labelOf(any, idOf(any, 0) === state.ind ? 0 : 1) : null;
      document.getElementById('individual-title').textContent = 'Individual ' + state.ind +
        (label !== null ? ' (' + label + ')' : '');
      document.getElementById('individual-note').textContent = mine.length +
        ' of its pairs are drawn or in the flagged table (circled in the plot); the page holds no others.';
      individualTable.render(mine);
      view1.hidden = false;
      view1.setAttribute('data-pairs', String(mine.length));
    } else {
      view1.hidden = true;
    }
    drawScatter();
  }

@SEX_PANEL@  drawShortfall();
  update();
  document.querySelectorAll('table.sortable').forEach(makeSortable);

  function makeSortable(table) {
    const heads = table.tHead.rows[0].cells;
    Array.prototype.forEach.call(heads, (th, col) => {
      th.addEventListener('click', () => {
        const dir = th.getAttribute('data-dir') === 'asc' ? 'desc' : 'asc';
        Array.prototype.forEach.call(heads, (o) => o.removeAttribute('data-dir'));
        th.setAttribute('data-dir', dir);
        const num = th.getAttribute('data-type') === 'num', sign = dir === 'asc' ? 1 : -1;
        const body = table.tBodies[0], rows = Array.prototype.slice.call(body.rows);
        const key = (tr) => {
          const c = tr.cells[col], v = c.hasAttribute('data-v') ? c.getAttribute('data-v') : c.textContent;
          return num ? Number(v) : v;
        };
        const keyed = rows.map((tr, i) => [key(tr), i, tr]);
        keyed.sort((a, b) => {
          const x = a[0], y = b[0];
          let c;
          if (num) c = isNaN(x) || isNaN(y) ? (isNaN(x) - isNaN(y)) : (x < y ? -sign : x > y ? sign : 0);
          else c = sign * x.localeCompare(y, undefined, { numeric: true });
          return c || a[1] - b[1];
        });
        keyed.forEach((k) => body.appendChild(k[2]));
      });
    });
  }
  document.documentElement.setAttribute('data-ready', 'yes');
})();
)JS";

// The page of a file of five LOD columns stays as it was, byte for byte:
// eight colours, and unrelated the last LOD column. With the extended
// ones, a colour for each of the twelve and unrelated where its column is.
std::string pageStyle(int lodColumns, bool sexCheck) {
  // A copy, since the parts below are added at its end. CSS lets the later of two equally specific
  // rules win, so additions can override the base sheet but the base sheet can't override them.
  std::string style = kPageCss;
  // The same boundary as `five` in pageScript, seen from the other side. Both functions must be
  // called with the same lodColumns, or the script would look for colours the sheet doesn't
  // define.
  if (lodColumns > kLodColumns) {
    // Four more colours after --r0 to --r7 make twelve, the number the script divides by when
    // lodColumns is 11 (11 + 1). The second :root rule adds to the first and leaves its variables
    // alone. If the number of columns grows, add colours here too: a variable that isn't defined
    // reads as an empty string in the script, and the relationship is drawn in the fallback grey
    // #888.
    style += ":root { --r8: #c2185b; --r9: #5c6bc0; --r10: #6d8f00; --r11: #e07a5f; }\n";
  }
  // Pass the same sexCheck here and to pageScript, so that the panel's rules and its script come
  // together or not at all.
  if (sexCheck) style += kSexCheckCss;
  return style;
}

// The script it returns keeps what the reader has chosen (search, filters, individual, colouring)
// in one object, `state`, which mirrors the part of the address after #. Controls call writeHash,
// which merges the change into `state`, rewrites the address and calls update(); a change of the
// address itself goes through readHash to the same update(). That function sets the controls,
// filters the flagged table, fills the individual's view and redraws the plot, so a new filter
// needs a key in readHash, a test in matches and a line in update(). Zoom, hidden classes and
// rings aren't in the address and are lost on reload.
std::string pageScript(int lodColumns, bool sexCheck) {
  // Decides every fill below but the two for the sex check. The two histogram numbers belong
  // together: left edge plus width is 800 in both cases (150 + 650, 190 + 610), which leaves 20 of
  // the drawing's 820 pixels free at the right for the last tick label. "NL - 1" is worked out in
  // the browser and gives 4 for five columns. The modulus for the colours must not exceed the
  // number of --r variables that pageStyle defines. With m[3], each guide mark in the page's data
  // must carry a fourth entry, its label; with LABEL[m[0]], the first entry is an index into the
  // relationships.
  const bool five = lodColumns <= kLodColumns;
  // The extended names are longer ("grandparent/grandchild"): the
  // shortfall histogram's labels get more room.
  const std::pair<std::string_view, std::string> fills[] = {
      {"@COLOURS@", five ? "8" : std::to_string(lodColumns + 1)},
      {"@UNRELATED@", five ? "NL - 1" : std::to_string(scoredPosition(kUnrelated))},
      {"@HISTOGRAM_LEFT@", five ? "150" : "190"},
      {"@HISTOGRAM_WIDTH@", five ? "650" : "610"},
      // Relationships expected at one spot (half sibs, grandparent and
      // avuncular share their IBD) share one mark, labelled by the page writer.
      {"@GUIDE_LABEL@", five ? "LABEL[m[0]]" : "m[3]"},
      // The sex-check panel: its script, and the mark of a pair's member
      // of uncertain sex; nothing at all without one.
      {"@MEMBER_MARK@", sexCheck ? " sexMark(td, p, m);" : ""},
      {"@SEX_PANEL@", sexCheck ? kSexCheckJs : ""},
  };
  // The template reads its pairs as plain arrays, whose positions are fixed by F and must match
  // what the page writer puts out. The LODs start at 11 and everything after them moves with their
  // number: with five columns the identifiers are at 16 and 17 and the line number at 18, with
  // eleven at 22, 23 and 24. LODs are text, so that "inf" and "nan" survive JSON, which has no
  // such numbers. The line number identifies a pair: the individual's view joins the plotted
  // points and the flagged table and drops a pair whose line it has already seen.
  std::string script = kPageJs;
  // The order matters for the last entry. @SEX_PANEL@ brings in a whole script, and since it is
  // filled last, that text isn't searched for markers. The two sex-check fills depend on each
  // other: @MEMBER_MARK@ adds a call of sexMark to each member's cell, and the template itself
  // doesn't define that function. The panel's place ahead of the first update() matters too,
  // because update() draws the tables and so makes those calls.
  for (const auto& [name, text] : fills) {
    // Finds the first occurrence only, so a marker must stand in the template exactly once; a
    // second one would reach the browser as it is and break the script. A marker removed from the
    // template must lose its entry in `fills` as well: find would return npos, and replace throws
    // std::out_of_range for a position past the end.
    const std::size_t at = script.find(name);
    // Replaces the marker with both its @ signs: "i % @COLOURS@" becomes "i % 8". An empty text
    // just deletes it, which is how a page without a sex check gets neither the panel nor the
    // marks. Texts differ in length from their markers and shift what follows, so each round
    // searches the script afresh and no position is carried over.
    script.replace(at, name.size(), text);
  }
  // When the page loads, the script draws the shortfall histogram once, and update() draws the
  // rest. Bars grow with the logarithm of the count, so that rare classes stay visible: where the
  // largest bin holds 99 pairs, a bin of 9 is log 10 / log 100 = half of the 36 pixels, 18 high,
  // and no filled bin is under 2. The axis reaches at least 4, which keeps the threshold line at 2
  // in view. data-ready is set on the root element as the last step, so it appears only if nothing
  // before it threw.
  return script;
}

}  // namespace pedtally::report
