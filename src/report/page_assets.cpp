// Styles and script of the report page, inlined so that it needs nothing
// from the network.
#include "report_page.h"

namespace pedtally::report {

const char kPageCss[] = R"CSS(
:root {
  --ink: #1f2933; --muted: #616e7c; --line: #d9e2ec; --panel: #ffffff; --bg: #f5f7fa;
  --accent: #1d4e89; --alert: #b42318; --agree: #e3f4e8; --disagree: #fdf0d5;
  --r0: #8e44ad; --r1: #d1495b; --r2: #2f6fb3; --r3: #2a9d6f; --r4: #9aa5b1; --r5: #e0a100;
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
svg .pt { stroke: none; fill-opacity: .72; }
svg .pt.flagged { stroke: #111; stroke-width: 1.6; fill-opacity: .95; }
svg .pt:hover { stroke: #000; stroke-width: 2; }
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
)CSS";

const char kPageJs[] = R"JS(
(function () {
  'use strict';
  var data = JSON.parse(document.getElementById('report-data').textContent);
  var REL = data.relationships;
  var NS = 'http://www.w3.org/2000/svg';
  var COLOR = ['var(--r0)', 'var(--r1)', 'var(--r2)', 'var(--r3)', 'var(--r4)', 'var(--r5)'];
  var SHORT = ['MZ', 'P/O', 'FS', 'HS', 'U'];

  function el(tag, attrs, parent, text) {
    var e = document.createElementNS(NS, tag);
    for (var k in attrs) e.setAttribute(k, attrs[k]);
    if (text !== undefined) e.textContent = text;
    if (parent) parent.appendChild(e);
    return e;
  }
  function niceStep(range, most) {
    var steps = [0.01, 0.02, 0.05, 0.1, 0.2, 0.25, 0.5, 1, 2, 5, 10];
    for (var i = 0; i < steps.length; i++) if (range / steps[i] <= most) return steps[i];
    return steps[steps.length - 1];
  }
  function fmt(v, step) { return v.toFixed(step < 0.1 ? 2 : step < 1 ? 1 : 0); }

  // Axes with ticks and grid; returns the scale functions.
  function axes(svg, box, xmax, ymax, xlabel, ylabel, lastTickSuffix) {
    var sx = function (v) { return box.l + v / xmax * box.w; };
    var sy = function (v) { return box.t + box.h - v / ymax * box.h; };
    var grid = el('g', { 'class': 'grid' }, svg), ax = el('g', { 'class': 'axis' }, svg);
    var xs = niceStep(xmax, 10), ys = niceStep(ymax, 10), v;
    for (v = 0; v <= xmax + 1e-9; v += xs) {
      el('line', { x1: sx(v), x2: sx(v), y1: box.t, y2: box.t + box.h }, grid);
      el('line', { x1: sx(v), x2: sx(v), y1: box.t + box.h, y2: box.t + box.h + 5 }, ax);
      var last = v + xs > xmax + 1e-9;
      el('text', { x: sx(v), y: box.t + box.h + 18, 'text-anchor': 'middle' }, ax,
        fmt(v, xs) + (last && lastTickSuffix ? lastTickSuffix : ''));
    }
    if (ylabel !== null) {
      for (v = 0; v <= ymax + 1e-9; v += ys) {
        el('line', { x1: box.l, x2: box.l + box.w, y1: sy(v), y2: sy(v) }, grid);
        el('line', { x1: box.l - 5, x2: box.l, y1: sy(v), y2: sy(v) }, ax);
        el('text', { x: box.l - 8, y: sy(v) + 4, 'text-anchor': 'end' }, ax, fmt(v, ys));
      }
      el('line', { x1: box.l, x2: box.l, y1: box.t, y2: box.t + box.h }, ax);
      el('text', { 'class': 'title', transform: 'translate(' + (box.l - 46) + ',' + (box.t + box.h / 2) +
        ') rotate(-90)', 'text-anchor': 'middle' }, svg, ylabel);
    }
    el('line', { x1: box.l, x2: box.l + box.w, y1: box.t + box.h, y2: box.t + box.h }, ax);
    el('text', { 'class': 'title', x: box.l + box.w / 2, y: box.t + box.h + 40, 'text-anchor': 'middle' },
      svg, xlabel);
    return { x: sx, y: sy };
  }

  // Tooltip: lines of [text, class] pairs.
  var tip = document.getElementById('tip');
  function showTip(ev, lines) {
    tip.textContent = '';
    lines.forEach(function (l, i) {
      var d = document.createElement('div');
      if (i === 0) d.className = 'h';
      if (Array.isArray(l)) {
        l.forEach(function (part) {
          var s = document.createElement('span');
          s.textContent = part[0];
          if (part[1]) s.className = part[1];
          d.appendChild(s);
        });
      } else {
        d.textContent = l;
      }
      tip.appendChild(d);
    });
    tip.hidden = false;
    var x = ev.clientX + 14, y = ev.clientY + 14;
    if (x + tip.offsetWidth > window.innerWidth - 8) x = ev.clientX - tip.offsetWidth - 14;
    if (y + tip.offsetHeight > window.innerHeight - 8) y = ev.clientY - tip.offsetHeight - 14;
    tip.style.left = x + 'px';
    tip.style.top = y + 'px';
  }
  function hideTip() { tip.hidden = true; }

  function pairLines(p) {
    var id1 = p[0] + '/' + p[1], id2 = p[2] + '/' + p[3];
    var head = (p[16] !== null ? p[16] + ' (' + id1 + ')' : id1) + '  \u2013  ' +
      (p[17] !== null ? p[17] + ' (' + id2 + ')' : id2);
    var lods = [['LOD ', '']];
    for (var k = 0; k < 5; k++) {
      var cls = k === p[9] ? 'best' : k === p[8] ? 'putv' : '';
      lods.push([(k ? '  ' : '') + SHORT[k] + ' ' + p[11 + k], cls]);
    }
    return [head,
      'putative: ' + REL[p[8]] + ', inferred: ' + REL[p[9]] + (p[10] ? '  (flagged)' : ''),
      'IBS 0/1/2: ' + p[4] + ' / ' + p[5] + ' / ' + p[6] + ' of ' + p[7] + ' markers',
      lods];
  }

  function drawScatter() {
    var svg = document.getElementById('scatter');
    var W = 820, H = 580, box = { l: 70, t: 16, w: 730, h: 500 };
    svg.setAttribute('width', W); svg.setAttribute('height', H);
    svg.setAttribute('viewBox', '0 0 ' + W + ' ' + H);
    var pts = data.points, xmaxData = 0;
    pts.forEach(function (p) { xmaxData = Math.max(xmaxData, p[4] / p[7]); });
    var xmax = Math.min(1, Math.max(0.1, Math.ceil(xmaxData * 1.08 / 0.05) * 0.05));
    var s = axes(svg, box, xmax, 1, 'share of markers with IBS 0', 'share of markers with IBS 2');
    var layer = el('g', {}, svg);
    // Unrelated underneath, then the rarer relationships, flagged pairs on top.
    var order = pts.map(function (p, i) { return i; });
    function rank(p) { return (p[10] ? 2 : 0) + (p[8] !== 4 ? 1 : 0); }
    order.sort(function (a, b) { return rank(pts[a]) - rank(pts[b]) || a - b; });
    var counts = [0, 0, 0, 0, 0, 0], flagged = 0;
    order.forEach(function (i) {
      var p = pts[i];
      counts[p[8]]++;
      if (p[10]) flagged++;
      el('circle', { 'class': p[10] ? 'pt flagged' : 'pt', cx: s.x(p[4] / p[7]).toFixed(1),
        cy: s.y(p[6] / p[7]).toFixed(1), r: p[10] ? 4.5 : 3.2, fill: COLOR[p[8]],
        'data-i': i, 'data-rel': p[8] }, layer);
    });
    layer.addEventListener('mousemove', function (ev) {
      var t = ev.target.closest('.pt');
      if (t) showTip(ev, pairLines(pts[+t.getAttribute('data-i')]));
    });
    layer.addEventListener('mouseleave', hideTip);

    var legend = document.getElementById('legend');
    var h = document.createElement('h4');
    h.textContent = 'Putative relationship';
    legend.appendChild(h);
    counts.forEach(function (n, r) {
      if (!n) return;
      var item = document.createElement('div');
      item.className = 'item';
      item.title = 'Click to show or hide';
      var dot = document.createElement('span');
      dot.className = 'dot r' + r;
      var name = document.createElement('span');
      name.textContent = REL[r];
      var c = document.createElement('span');
      c.className = 'count';
      c.textContent = n;
      item.append(dot, name, c);
      item.addEventListener('click', function () {
        var off = item.classList.toggle('off');
        layer.querySelectorAll('.pt[data-rel="' + r + '"]').forEach(function (e) {
          e.style.display = off ? 'none' : '';
        });
      });
      legend.appendChild(item);
    });
    var fl = document.createElement('div');
    fl.className = 'item';
    var ring = document.createElement('span');
    ring.className = 'ring';
    var fn = document.createElement('span');
    fn.textContent = 'flagged';
    var fc = document.createElement('span');
    fc.className = 'count';
    fc.textContent = flagged;
    fl.append(ring, fn, fc);
    legend.appendChild(fl);
  }

  function drawShortfall() {
    var h = data.shortfall, bw = h.binWidth, rows = [], top = 0, maxCount = 1;
    for (var r = 0; r < 5; r++) {
      var total = h.infinite[r] + h.nan[r];
      h.counts[r].forEach(function (c, b) {
        total += c;
        if (c) { top = Math.max(top, b + 1); maxCount = Math.max(maxCount, c); }
      });
      if (total) rows.push(r);
    }
    var xmax = Math.max(4, Math.ceil(top * bw));
    var rowH = 46, W = 820, box = { l: 150, t: 10, w: 650, h: rowH * Math.max(rows.length, 1) };
    var svg = document.getElementById('shortfall');
    svg.setAttribute('width', W); svg.setAttribute('height', box.h + 60);
    svg.setAttribute('viewBox', '0 0 ' + W + ' ' + (box.h + 60));
    var sx = function (v) { return box.l + v / xmax * box.w; };
    el('rect', { 'class': 'flag-zone', x: sx(2), y: box.t, width: sx(xmax) - sx(2), height: box.h }, svg);
    // The last bin also holds everything beyond it.
    axes(svg, box, xmax, 1, 'best LOD minus putative LOD', null, top === h.counts[0].length ? '+' : '');
    var extra = [];
    rows.forEach(function (r, i) {
      var y0 = box.t + (i + 1) * rowH - 4, total = 0;
      h.counts[r].forEach(function (c) { total += c; });
      el('text', { x: box.l - 10, y: y0 - 14, 'text-anchor': 'end', 'class': 'title' }, svg, REL[r]);
      el('text', { x: box.l - 10, y: y0 - 1, 'text-anchor': 'end', fill: 'var(--muted)' }, svg,
        (total + h.infinite[r] + h.nan[r]) + ' pairs');
      el('line', { x1: box.l, x2: box.l + box.w, y1: y0, y2: y0, stroke: '#d9e2ec' }, svg);
      h.counts[r].forEach(function (c, b) {
        if (!c) return;
        var ht = Math.max(2, Math.log(1 + c) / Math.log(1 + maxCount) * (rowH - 10));
        var last = b === h.counts[r].length - 1;
        var bar = el('rect', { x: sx(b * bw) + 0.5, y: y0 - ht, width: Math.max(1, sx(bw) - sx(0) - 1),
          height: ht, fill: COLOR[r], 'class': 'bar' }, svg);
        bar.addEventListener('mousemove', function (ev) {
          showTip(ev, [REL[r], c + ' pairs with ' + (b * bw).toFixed(2) +
            (last ? ' or more' : ' to ' + ((b + 1) * bw).toFixed(2))]);
        });
        bar.addEventListener('mouseleave', hideTip);
      });
      if (h.infinite[r]) extra.push(REL[r] + ': ' + h.infinite[r] + ' at infinity');
      if (h.nan[r]) extra.push(REL[r] + ': ' + h.nan[r] + ' undefined (nan), not drawn');
    });
    el('line', { 'class': 'thr', x1: sx(2), x2: sx(2), y1: box.t - 4, y2: box.t + box.h }, svg);
    el('text', { 'class': 'thr-label', x: sx(2) + 6, y: box.t + 10 }, svg, 'flag threshold 2');
    if (extra.length) document.getElementById('shortfall-extra').textContent = 'Beyond the axis: ' +
      extra.join('; ') + '.';
  }

  function makeSortable(table) {
    var heads = table.tHead.rows[0].cells;
    Array.prototype.forEach.call(heads, function (th, col) {
      th.addEventListener('click', function () {
        var dir = th.getAttribute('data-dir') === 'asc' ? 'desc' : 'asc';
        Array.prototype.forEach.call(heads, function (o) { o.removeAttribute('data-dir'); });
        th.setAttribute('data-dir', dir);
        var num = th.getAttribute('data-type') === 'num', sign = dir === 'asc' ? 1 : -1;
        var body = table.tBodies[0], rows = Array.prototype.slice.call(body.rows);
        var key = function (tr) {
          var c = tr.cells[col], v = c.hasAttribute('data-v') ? c.getAttribute('data-v') : c.textContent;
          return num ? Number(v) : v;
        };
        var keyed = rows.map(function (tr, i) { return [key(tr), i, tr]; });
        keyed.sort(function (a, b) {
          var x = a[0], y = b[0], c;
          if (num) {
            var xn = isNaN(x), yn = isNaN(y);
            c = xn || yn ? (xn - yn) : (x < y ? -sign : x > y ? sign : 0);  // NaN last either way
          } else {
            c = sign * x.localeCompare(y, undefined, { numeric: true });
          }
          return c || a[1] - b[1];
        });
        keyed.forEach(function (k) { body.appendChild(k[2]); });
      });
    });
  }

  drawScatter();
  drawShortfall();
  document.querySelectorAll('table.sortable').forEach(makeSortable);
  document.documentElement.setAttribute('data-ready', 'yes');
})();
)JS";

}  // namespace pedtally::report
