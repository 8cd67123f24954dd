// The live view: one stream of force batches from the server, one scrolling plot per plate.
// Samples go into a fixed ring per plate (10 s at the plate's rate); each animation frame draws
// the plots whose data changed, reduced for drawing only to the lowest and highest value per
// pixel column, so 16 plates at 1000 Hz draw as fast as 1.
"use strict";

const WINDOW_S = 10;
const CHANNELS = ["force 0", "force 1", "force 2"];
const COLOURS = ["#1565c0", "#2e7d32", "#c62828"];
// The current value shown is the mean of the newest samples over this time.
const CURRENT_S = 0.1;

const plates = new Map();  // position -> plate view
let stateVersion = -1;
let recording = null;

// Counts animation frames and plot draws, read by the measurements through a browser driver.
const liveView = { frames: 0, draws: 0, batches: 0, plates };
window.liveView = liveView;

function element(tag, className, text) {
  const e = document.createElement(tag);
  if (className) e.className = className;
  if (text !== undefined) e.textContent = text;
  return e;
}

function command(path) {
  // The header tells the server the request comes from this page's own script.
  return fetch(path, { method: "POST", headers: { "X-Requested-By": "live-view" } })
    .then((r) => { if (!r.ok) return r.text().then((t) => showMessage(t.trim())); });
}

// uPlot draws null as a gap; NaN or infinity would spoil the plot's scale.
function finiteOrNull(v) { return Number.isFinite(v) ? v : null; }

function showMessage(text) { document.getElementById("message").textContent = text; }

class PlateView {
  constructor(info) {
    this.position = info.position;
    this.rate = info.rate_hz;
    this.capacity = Math.max(1, Math.round(WINDOW_S * this.rate));
    this.forces = CHANNELS.map(() => new Float32Array(this.capacity));
    this.total = 0;  // samples received, the index of the next one
    this.dirty = false;
    this.card = element("section", "plate");
    this.card.dataset.position = info.position;
    const head = element("div", "plate-head");
    head.append(element("span", "title", `Plate ${info.position}`));
    this.identity = element("span", "identity");
    head.append(this.identity);
    const zero = element("button", "zero", "Zero");
    zero.type = "button";
    zero.addEventListener("click", () => command(`api/zero?plate=${this.position}`));
    head.append(zero);
    this.zeroButton = zero;
    const values = element("div", "values");
    this.values = CHANNELS.map((name, c) => {
      const box = element("span");
      box.append(element("span", "unit", `${name} `));
      const value = element("span", `value value-${c}`, "-");
      value.style.color = COLOURS[c];
      box.append(value, element("span", "unit", " u"));
      values.append(box);
      return value;
    });
    this.details = element("div", "details");
    this.plotBox = element("div", "plot");
    this.card.append(head, values, this.details, this.plotBox);
    document.getElementById("plates").append(this.card);
    this.plot = new uPlot({
      width: 440, height: 170,
      legend: { show: false },
      cursor: { show: false },
      scales: { x: { time: false } },
      axes: [{ label: "time (s)", labelSize: 18 }, { size: 60 }],
      series: [{}].concat(CHANNELS.map((label, c) => ({ label, stroke: COLOURS[c], width: 1 }))),
    }, [[], [], [], []], this.plotBox);
    this.resize();
  }

  resize() {
    const width = Math.max(200, this.card.clientWidth - 16);
    this.plot.setSize({ width, height: 170 });
    this.dirty = true;
  }

  add(batch) {
    const f = batch.forces;
    const n = f.length / 3;
    this.total = batch.first;
    for (let i = 0; i < n; ++i, ++this.total) {
      const slot = this.total % this.capacity;
      // null: a force that is no number (a calibration holding infinity); kept as NaN, drawn as a gap.
      for (let c = 0; c < 3; ++c) this.forces[c][slot] = f[3 * i + c] ?? NaN;
    }
    this.skipped = (this.skipped || 0) + batch.skipped;
    this.gaps = batch.gaps;
    this.clipped = batch.clipped;
    if (n > 0) this.dirty = true;
  }

  current() {
    const n = Math.min(this.total, Math.max(1, Math.round(CURRENT_S * this.rate)));
    return CHANNELS.map((_, c) => {
      let sum = 0;
      for (let i = this.total - n; i < this.total; ++i) sum += this.forces[c][i % this.capacity];
      return n > 0 ? sum / n : NaN;
    });
  }

  // The window as at most two points (lowest, highest) per pixel column.
  reduced() {
    const count = Math.min(this.total, this.capacity);
    const start = this.total - count;
    const columns = Math.max(1, this.plot.bbox.width / devicePixelRatio);
    const step = Math.max(1, Math.floor(count / columns));
    const xs = [], ys = CHANNELS.map(() => []);
    for (let i = start; i < this.total; i += step) {
      const end = Math.min(this.total, i + step);
      if (step === 1) {
        xs.push(i / this.rate);
        for (let c = 0; c < 3; ++c) ys[c].push(finiteOrNull(this.forces[c][i % this.capacity]));
        continue;
      }
      xs.push(i / this.rate, (end - 1) / this.rate);
      for (let c = 0; c < 3; ++c) {
        let lo = Infinity, hi = -Infinity, loAt = i, hiAt = i;
        for (let j = i; j < end; ++j) {
          const v = this.forces[c][j % this.capacity];
          if (v < lo) { lo = v; loAt = j; }
          if (v > hi) { hi = v; hiAt = j; }
        }
        if (lo > hi) ys[c].push(null, null);  // no finite value in the column
        else if (loAt <= hiAt) ys[c].push(lo, hi);
        else ys[c].push(hi, lo);
      }
    }
    return [xs].concat(ys);
  }

  // Drawn when a batch came (ten times a second): redrawing every plot at every frame to scroll
  // between batches would cost more frames than it smooths with many plates.
  draw() {
    if (!this.dirty) return;
    this.dirty = false;
    const end = this.total / this.rate;
    this.plot.batch(() => {
      this.plot.setData(this.reduced(), false);
      this.plot.setScale("x", { min: Math.max(0, end - WINDOW_S), max: Math.max(WINDOW_S, end) });
    });
    ++liveView.draws;
    this.showValues();
  }

  showValues() {
    const now = this.current();
    now.forEach((v, c) => {
      const text = Number.isFinite(v) ? v.toFixed(2) : "-";
      if (this.values[c].textContent !== text) this.values[c].textContent = text;
    });
    this.showCounters();
  }

  showCounters() {
    const s = this.status;
    const items = [
      [`gaps ${this.gaps || 0}`, this.gaps > 0],
      [`clipped ${this.clipped || 0}`, this.clipped > 0],
    ];
    if (this.skipped > 0) items.push([`not drawn (page behind) ${this.skipped}`, false]);
    if (s) {
      items.push([`temperature ${s.temperature_c.actual.toFixed(1)} \u00b0C (min ${s.temperature_c.min.toFixed(1)}, max ${s.temperature_c.max.toFixed(1)})`, false]);
      items.push([`excitation ${s.excitation_v.toFixed(3)} V`, false]);
    }
    if (this.problem) items.push([this.problem, true]);
    // Rebuilt only when it changed: layout ten times a second per plate costs frames.
    const key = JSON.stringify(items);
    if (key === this.shownDetails) return;
    this.shownDetails = key;
    this.details.replaceChildren(...items.map(([text, alert]) => element("span", alert ? "alert" : "", text)));
  }

  describe(info) {
    this.status = info.status && info.status.temperature_c ? info.status : null;
    this.problem = info.problem;
    this.identity.textContent = `${info.serial_number} \u00b7 firmware ${info.firmware} \u00b7 ${info.rate_hz.toFixed(1)} Hz \u00b7 ${info.path}`;
    this.identity.title = `zero: ${info.zero_counts.join(", ")} counts (${info.zero_source})`;
    this.card.classList.toggle("removed", !!info.problem);
    this.zeroButton.disabled = !!info.problem || recording !== null;
    this.showCounters();
  }
}

function showState(state) {
  recording = state.recording;
  for (const info of state.plates) {
    if (!plates.has(info.position)) plates.set(info.position, new PlateView(info));
    plates.get(info.position).describe(info);
  }
  document.getElementById("zero-all").disabled = recording !== null;
  document.getElementById("record-start").disabled = recording !== null;
  document.getElementById("record-stop").disabled = recording === null;
  showMessage(state.message);
  const list = document.getElementById("recordings");
  if (state.recordings.length === 0) return;
  list.replaceChildren(...state.recordings.map((r) => {
    const item = element("li");
    const link = element("a", "", r.name);
    link.href = `recordings/${r.id}`;
    link.download = r.name;
    item.append(link, ` \u2014 ${r.status}, ${r.samples} samples`);
    return item;
  }));
}

function fetchState() {
  return fetch("api/state", { cache: "no-store" }).then((r) => r.json()).then(showState);
}

// Plates are listed in the order of the state, which the stream's batches follow.
function onBatch(event) {
  const batch = JSON.parse(event.data);
  ++liveView.batches;
  if (batch.state !== stateVersion) {
    stateVersion = batch.state;
    fetchState();
  }
  const views = Array.from(plates.values());
  batch.plates.forEach((p, i) => { if (views[i]) views[i].add(p); });
}

function connect() {
  const connection = document.getElementById("connection");
  const stream = new EventSource("api/stream");
  stream.onopen = () => { connection.textContent = "live"; connection.classList.add("live"); };
  stream.onmessage = onBatch;
  // The browser reconnects by itself; a page that lost its server says so meanwhile.
  stream.onerror = () => { connection.textContent = "reconnecting"; connection.classList.remove("live"); };
}

let lastSecond = performance.now(), framesThisSecond = 0;
function frame(now) {
  ++liveView.frames;
  ++framesThisSecond;
  if (now - lastSecond >= 1000) {
    document.getElementById("frame-rate").textContent = `${Math.round(framesThisSecond * 1000 / (now - lastSecond))} frames/s`;
    lastSecond = now;
    framesThisSecond = 0;
  }
  for (const view of plates.values()) view.draw();
  requestAnimationFrame(frame);
}

document.getElementById("zero-all").addEventListener("click", () => command("api/zero"));
document.getElementById("record-start").addEventListener("click", () => command("api/recording/start"));
document.getElementById("record-stop").addEventListener("click", () => command("api/recording/stop"));
window.addEventListener("resize", () => { for (const view of plates.values()) view.resize(); });
// The token has done its work once the cookie is set: keep it out of the address bar.
if (location.search.includes("token=")) history.replaceState(null, "", location.pathname);

fetchState().then(() => { connect(); requestAnimationFrame(frame); });
