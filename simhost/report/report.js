// report.html of simhost: turns the page's data (the JSON in #report-data) into headings, tables,
// diagrams and charts. Text from the files goes in as text nodes only, never as markup; the
// signal-time diagram is parsed as SVG and keeps only drawing elements.
// When all is drawn, <html data-report> tells "ok: N charts" or "error: ..." (the tests read it).
(function () {
  'use strict';
  var errors = window.reportErrors || [];
  var created = 0;
  var drawn = new Set();
  var pinned = [];
  var SVG_NS = 'http://www.w3.org/2000/svg';
  var SVG_ELEMENTS = new Set(['svg', 'g', 'rect', 'line', 'path', 'text', 'tspan', 'title',
    'desc', 'polyline', 'polygon', 'circle', 'ellipse']);
  var COLORS = {
    line: '#1f5fd0', area: 'rgba(31, 95, 208, 0.15)', bar: '#4c78a8',
    interval: 'rgba(76, 120, 168, 0.35)', intervalEdge: '#4c78a8',
    marked: 'rgba(198, 40, 40, 0.40)', markedEdge: '#c62828', value: '#1d2329'
  };
  // The rows of a comparison that stand out, by what the difference means.
  var TONES = [
    { tone: 'better', label: 'significant, better', color: 'rgba(46, 125, 50, 0.40)',
      edge: '#2e7d32' },
    { tone: 'worse', label: 'significant, worse', color: 'rgba(198, 40, 40, 0.40)',
      edge: '#c62828' },
    { tone: 'different', label: 'significant, no better way', color: 'rgba(123, 31, 162, 0.35)',
      edge: '#7b1fa2' }
  ];
  var NUMBER = /^\s*[-+]?(\d+\.?\d*|\.\d+)([eE][-+]?\d+)?\s*$/;

  function el(tag, className, text) {
    var node = document.createElement(tag);
    if (className) node.className = className;
    if (text !== undefined && text !== null) node.textContent = text;
    return node;
  }

  function folded(summary, collapsed, content) {
    var details = el('details');
    details.open = !collapsed;
    details.appendChild(el('summary', null, summary));
    details.appendChild(content);
    return details;
  }

  // The diagram as an element of this page, with only drawing elements and no links or
  // handlers; null when the text is no SVG.
  function cleanSvg(text) {
    var doc = new DOMParser().parseFromString(text, 'image/svg+xml');
    var root = doc.documentElement;
    if (!root || root.namespaceURI !== SVG_NS || root.localName !== 'svg' ||
        doc.getElementsByTagName('parsererror').length > 0) {
      return null;
    }
    (function clean(node) {
      Array.prototype.slice.call(node.children).forEach(function (child) {
        if (child.namespaceURI !== SVG_NS || !SVG_ELEMENTS.has(child.localName)) {
          child.remove();
        } else {
          clean(child);
        }
      });
      Array.prototype.slice.call(node.attributes).forEach(function (a) {
        var name = a.name.toLowerCase();
        if (name.indexOf('on') === 0 || name.indexOf('href') >= 0 ||
            (name === 'style' && /url\s*\(/i.test(a.value))) {
          node.removeAttribute(a.name);
        }
      });
    })(root);
    return document.importNode(root, true);
  }

  function axisTitle(text) {
    return { display: true, text: text };
  }

  function baseOptions() {
    return {
      responsive: true,
      maintainAspectRatio: false,
      animation: false,
      plugins: { legend: { display: false } }
    };
  }

  function lineConfig(spec) {
    var options = baseOptions();
    options.scales = {
      x: { type: 'linear', title: axisTitle(spec.x), ticks: { maxTicksLimit: 10 } },
      y: { beginAtZero: true, title: axisTitle(spec.y) }
    };
    // The axis runs from the first sample to the last (the end of the run), not to a round
    // number beyond it.
    if (spec.points.length) {
      options.scales.x.min = spec.points[0][0];
      options.scales.x.max = spec.points[spec.points.length - 1][0];
    }
    return {
      type: 'line',
      data: {
        datasets: [{
          label: spec.y,
          data: spec.points.map(function (p) { return { x: p[0], y: p[1] }; }),
          borderColor: COLORS.line,
          backgroundColor: COLORS.area,
          fill: 'origin',
          pointRadius: 0,
          borderWidth: 1.5
        }]
      },
      options: options
    };
  }

  function binLabel(bin) {
    return bin[1] === null ? '\u2265 ' + bin[0] : bin[0] + '\u2013' + bin[1];
  }

  function histogramConfig(spec) {
    var options = baseOptions();
    options.scales = {
      x: { title: axisTitle(spec.x) },
      y: { beginAtZero: true, title: axisTitle(spec.y), ticks: { precision: 0 } }
    };
    return {
      type: 'bar',
      data: {
        labels: spec.bins.map(binLabel),
        datasets: [{
          label: spec.y,
          data: spec.bins.map(function (b) { return b[2]; }),
          backgroundColor: COLORS.bar,
          barPercentage: 1.0,
          categoryPercentage: 0.92
        }]
      },
      options: options
    };
  }

  // One row per label: the value as a point, its interval as a floating bar; rows with a tone
  // (the significant differences) in datasets of their own, so that the legend names them.
  function intervalConfig(spec) {
    var rows = spec.rows;
    var zeroLine = function (ctx) {
      return spec.zero && ctx.tick && ctx.tick.value === 0;
    };
    var options = baseOptions();
    options.indexAxis = 'y';
    options.plugins.legend = {
      display: true,
      labels: { usePointStyle: true, boxWidth: 8, boxHeight: 8 }
    };
    options.scales = {
      x: {
        beginAtZero: spec.zero,
        title: axisTitle(spec.x),
        grid: {
          color: function (ctx) { return zeroLine(ctx) ? '#333' : 'rgba(0, 0, 0, 0.1)'; },
          lineWidth: function (ctx) { return zeroLine(ctx) ? 2 : 1; }
        }
      },
      y: { ticks: { autoSkip: false } }
    };
    function interval(tone) {
      return rows.map(function (r) {
        return (r[4] || '') !== tone || r[2] === null || r[3] === null ? null : [r[2], r[3]];
      });
    }
    function values(tone) {
      return rows.map(function (r) { return (r[4] || '') === tone ? r[1] : null; });
    }
    function bars(label, tone, color, edge) {
      return {
        type: 'bar', label: label, data: interval(tone), backgroundColor: color,
        borderColor: edge, borderWidth: 1, pointStyle: 'rect', grouped: false,
        barPercentage: 0.9, categoryPercentage: 0.7, order: 2
      };
    }
    function points(label, tone, color) {
      return {
        type: 'line', label: label, data: values(tone), showLine: false, pointRadius: 4,
        pointBackgroundColor: color, borderColor: color, order: 1
      };
    }
    var datasets = [points(spec.legend, '', COLORS.value),
      bars('95% confidence interval', '', COLORS.interval, COLORS.intervalEdge)];
    TONES.forEach(function (t) {
      if (!rows.some(function (r) { return r[4] === t.tone; })) return;
      datasets.push(points(t.label, t.tone, t.edge),
        bars('95% confidence interval, ' + t.label, t.tone, t.color, t.edge));
    });
    return {
      type: 'bar',
      data: { labels: rows.map(function (r) { return r[0]; }), datasets: datasets },
      options: options
    };
  }

  var CONFIGS = { line: lineConfig, histogram: histogramConfig, interval: intervalConfig };

  function chart(spec) {
    var figure = el('figure', 'chart');
    figure.appendChild(el('figcaption', null, spec.title));
    var box = el('div', 'canvas-box');
    if (spec.type === 'interval') {
      box.style.height = Math.max(150, 80 + 26 * spec.rows.length) + 'px';
      if (spec.rows.length > 14) figure.classList.add('wide');
    }
    var canvas = el('canvas');
    canvas.setAttribute('role', 'img');
    canvas.setAttribute('aria-label', spec.title);
    box.appendChild(canvas);
    figure.appendChild(box);
    return { figure: figure, make: function () {
      var config = CONFIGS[spec.type];
      if (!config) throw new Error('no chart of the kind ' + spec.type);
      created += 1;
      new Chart(canvas, config(spec));
    } };
  }

  // The columns that say what a row is about: they stay in view when a wide table scrolls.
  var KEY_COLUMNS = new Set(['level', 'controller', 'signal_group', 'name', 'route', 'figure',
    'run', 'from_clock', 'to_clock', 'time']);

  // Pins the leading key columns of a table that is in the page, each where the one before ends.
  function pinKeyColumns(t) {
    var cells = t.rows.length ? t.rows[0].cells : [];
    var left = 0;
    for (var c = 0; c < cells.length && cells[c].classList.contains('key'); c += 1) {
      for (var r = 0; r < t.rows.length; r += 1) {
        var cell = t.rows[r].cells[c];
        if (cell) cell.style.left = left + 'px';
      }
      left += cells[c].getBoundingClientRect().width;
    }
  }

  function table(item) {
    var wrap = el('div', 'table-wrap');
    var t = el('table');
    var tones = new Map(item.marked.map(function (m) { return [m[0], m[1]]; }));
    // Only the key columns the table begins with stay in view.
    var keys = 0;
    while (keys < item.header.length && KEY_COLUMNS.has(item.header[keys])) keys += 1;
    var head = el('thead');
    var headRow = el('tr');
    item.header.forEach(function (h, c) { headRow.appendChild(el('th', c < keys ? 'key' : null, h)); });
    head.appendChild(headRow);
    t.appendChild(head);
    var body = el('tbody');
    item.rows.forEach(function (row, i) {
      var tr = el('tr', tones.has(i) ? 'marked ' + tones.get(i) : null);
      row.forEach(function (cell, c) {
        var kind = NUMBER.test(cell) ? 'num' : (cell ? 'text' : null);
        tr.appendChild(el('td', c < keys ? (kind ? kind + ' key' : 'key') : kind, cell));
      });
      body.appendChild(tr);
    });
    t.appendChild(body);
    wrap.appendChild(t);
    var count = ' (' + item.rows.length + ' row' + (item.rows.length === 1 ? '' : 's') + ')';
    var details = folded(item.caption + count, item.collapsed, wrap);
    if (keys > 0) {
      pinned.push(t);
      // A folded table has no widths yet: it is pinned when it opens.
      details.addEventListener('toggle', function () { pinKeyColumns(t); });
    }
    return details;
  }

  // Returns the functions that draw the item's charts once it is in the page.
  function item(parent, it) {
    var later = [];
    if (it.kind === 'note') {
      parent.appendChild(el('p', 'note', it.text));
    } else if (it.kind === 'pre') {
      parent.appendChild(folded(it.summary, it.collapsed, el('pre', null, it.text)));
    } else if (it.kind === 'svg') {
      var svg = cleanSvg(it.svg);
      var box = el('div', 'diagram');
      if (svg) {
        box.appendChild(svg);
      } else {
        box = el('p', 'note', it.summary + ' could not be read as a diagram.');
      }
      parent.appendChild(it.collapsed ? folded(it.summary, true, box) : box);
    } else if (it.kind === 'table') {
      parent.appendChild(table(it));
    } else if (it.kind === 'charts') {
      var grid = el('div', 'charts');
      it.charts.forEach(function (spec) {
        var c = chart(spec);
        grid.appendChild(c.figure);
        later.push(c.make);
      });
      parent.appendChild(grid);
    } else {
      throw new Error('no item of the kind ' + it.kind);
    }
    return later;
  }

  function showProblem(text) {
    var root = document.getElementById('report');
    var box = el('div', 'problem', text);
    root.insertBefore(box, root.firstChild);
  }

  function finish() {
    var state;
    if (errors.length > 0) {
      state = 'error: ' + errors.join(' | ');
    } else if (drawn.size < created) {
      state = 'error: ' + (created - drawn.size) + ' of ' + created + ' charts did not draw';
    } else {
      state = 'ok: ' + created + ' charts';
    }
    document.documentElement.setAttribute('data-report', state);
    if (state.indexOf('error') === 0) {
      showProblem('This page could not draw everything: ' + state.substring(7));
    }
  }

  function build() {
    var data = JSON.parse(document.getElementById('report-data').textContent);
    var root = document.getElementById('report');
    document.title = data.title;
    root.appendChild(el('h1', null, data.title));
    data.lines.forEach(function (line) { root.appendChild(el('p', 'meta', line)); });
    if (data.status) {
      var status = el('div', 'status ' + data.status.tone, data.status.text);
      if (data.status.details.length > 0) {
        var list = el('ul');
        data.status.details.forEach(function (d) { list.appendChild(el('li', null, d)); });
        status.appendChild(list);
      }
      root.appendChild(status);
    }
    var nav = el('nav');
    data.sections.forEach(function (s) {
      var link = el('a', null, s.heading);
      link.href = '#' + s.id;
      nav.appendChild(link);
    });
    root.appendChild(nav);

    var later = [];
    data.sections.forEach(function (s) {
      var section = el('section');
      section.id = s.id;
      section.appendChild(el('h2', null, s.heading));
      s.items.forEach(function (it) {
        later = later.concat(item(section, it));
      });
      root.appendChild(section);
    });
    pinned.forEach(pinKeyColumns);
    Chart.defaults.font.family = '"DejaVu Sans", "Segoe UI", Arial, sans-serif';
    Chart.defaults.color = '#1d2329';
    Chart.register({ id: 'reportDrawn', afterRender: function (c) { drawn.add(c.id); } });
    later.forEach(function (make) {
      try {
        make();
      } catch (e) {
        errors.push(String(e && e.message ? e.message : e));
      }
    });
  }

  try {
    build();
  } catch (e) {
    errors.push(String(e && e.message ? e.message : e));
  }
  if (document.readyState === 'complete') {
    finish();
  } else {
    window.addEventListener('load', finish);
  }
})();
