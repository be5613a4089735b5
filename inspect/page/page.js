// The page: reads the data, builds the view and the drawing, wires the controls, and draws a
// frame only when something changed. With the fragment #selftest it then tests itself.
import {findingPointList, localPosition, readNetwork} from './data.js';
import {Drawing} from './drawing.js';
import {formatNumber, roundLength} from './format.js';
import {distanceHtml, findingHtml, findingsHtml, legendHtml, misplacedHtml, pointHtml, worstCount,
    worstDistances, worstTableHtml} from './panel.js';
import {runSelfTest} from './selftest.js';
import {View} from './view.js';

const byId = (id) => document.getElementById(id);

class App {
    constructor(net, canvas) {
        this.net = net;
        this.view = new View(canvas, net);
        this.drawing = new Drawing(canvas, net, this.view);
        this.chosen = null;    // {kind: 'point' | 'distance', index} or null
        this.hovered = null;
        this.finding = -1;
        this.frame = 0;
        this.waiting = [];
        this.ready = false;
        this.view.onChange = () => this.requestFrame();
        this.view.onHover = (x, y) => this.hoverAt(x, y);
        this.view.onClick = (x, y) => this.choose(this.drawing.pick(x, y));
        this.view.onDoubleClick = (x, y) => this.centreOn(this.drawing.pick(x, y));
        this.showText();
        this.wireControls();
        this.resize();
        new ResizeObserver(() => this.resize()).observe(canvas);
    }

    // ---- Frames -------------------------------------------------------------------------

    requestFrame() {
        if (!this.frame) this.frame = requestAnimationFrame(() => this.drawFrame());
    }

    drawFrame() {
        this.frame = 0;
        this.drawing.render();
        this.placeLabels();
        if (!this.view.flight) for (const resolve of this.waiting.splice(0)) resolve();
    }

    // Settles once a frame has been drawn after every change so far and no flight is under way.
    settled() {
        return new Promise((resolve) => {
            this.waiting.push(resolve);
            this.requestFrame();
        });
    }

    resize() {
        const canvas = this.view.canvas;
        const rect = canvas.getBoundingClientRect();
        this.drawing.resize(Math.max(1, rect.width), Math.max(1, rect.height));
        this.view.resize();
        this.requestFrame();
    }

    // Axis names at the ends of the axes, and the scale bar for the target's depth.
    placeLabels() {
        const labels = byId('labels');
        if (labels.children.length === 0)
            labels.innerHTML = '<span>x</span><span>y</span><span>z</span>';
        this.drawing.axisEnds.forEach((end, axis) => {
            const at = this.view.project(end);
            const label = labels.children[axis];
            label.style.display = at.inFront ? '' : 'none';
            label.style.left = at.x + 'px';
            label.style.top = at.y + 'px';
        });
        const perPixel = this.view.unitsPerPixel();
        const length = roundLength(120 * perPixel);
        byId('scale-bar').style.width = (length / perPixel) + 'px';
        byId('scale-text').textContent = formatNumber(length) + (this.view.orthographic ? '' : ' at the centre');
        this.placeNumbers();
    }

    // The numbers of the numbered points, each just right of its point where it lies in the
    // view and clear of the numbers placed before it; the others hidden. `numberBoxes` keeps
    // what is shown: {point, left, top, right, bottom} in CSS pixels from the view's corner.
    placeNumbers() {
        const holder = byId('numbers');
        const numbered = this.net.numbered || [];
        if (holder.children.length !== numbered.length) {
            holder.innerHTML = Array.from(numbered, (i) => '<span>' + (i + 1) + '</span>').join('');
            this.numberSizes = Array.from(holder.children, (span) => [span.offsetWidth, span.offsetHeight]);
        }
        const {width, height} = this.view;
        const shown = [];
        Array.from(numbered).forEach((i, row) => {
            const span = holder.children[row];
            const at = this.net.finite[i] ? this.view.project(localPosition(this.net, i)) : null;
            const [w, h] = this.numberSizes[row];
            const box = at && {point: i, left: at.x + 5, top: at.y - h / 2, right: at.x + 5 + w, bottom: at.y + h / 2};
            const free = box && at.inFront && box.left >= 0 && box.top >= 0 && box.right <= width && box.bottom <= height &&
                shown.every((other) => box.left >= other.right || other.left >= box.right ||
                    box.top >= other.bottom || other.top >= box.bottom);
            span.style.display = free ? '' : 'none';
            if (!free) return;
            span.style.left = box.left + 'px';
            span.style.top = box.top + 'px';
            shown.push(box);
        });
        this.numberBoxes = shown;
    }

    // ---- Choosing -----------------------------------------------------------------------

    hoverAt(x, y) {
        this.hoverPlace = x === null ? null : {x, y};
        if (this.hoverFrame) return;
        this.hoverFrame = requestAnimationFrame(() => {
            this.hoverFrame = 0;
            const place = this.hoverPlace;
            const item = place ? this.drawing.pick(place.x, place.y) : null;
            if (sameItem(item, this.hovered)) return;
            this.hovered = item;
            this.showHighlights();
        });
    }

    // Makes `item` the chosen point or distance (null chooses nothing) and shows its figures.
    choose(item) {
        this.chosen = item;
        this.hovered = null;  // until the pointer moves again: the figures shown are the chosen
        this.showHighlights();
        for (const row of byId('worst').querySelectorAll('tr'))
            row.classList.toggle('chosen', item !== null && item.kind === 'distance' &&
                Number(row.dataset.distance) === item.index);
    }

    showHighlights() {
        this.drawing.setHighlights(this.chosen, this.hovered);
        const item = this.hovered || this.chosen;
        byId('info').innerHTML = !item ? (this.finding >= 0 ? findingHtml(this.net, this.finding) : '')
            : item.kind === 'point' ? pointHtml(this.net, item.index) : distanceHtml(this.net, item.index);
        this.requestFrame();
    }

    // Chooses `item` and flies the view to it: a point, or a distance's middle.
    centreOn(item) {
        if (!item) return Promise.resolve();
        this.choose(item);
        return this.view.flyTo(this.placeOf(item));
    }

    placeOf(item) {
        const net = this.net;
        if (item.kind === 'point') return localPosition(net, item.index);
        const a = localPosition(net, net.pairs[2 * item.index]);
        const b = localPosition(net, net.pairs[2 * item.index + 1]);
        return a.map((value, axis) => (value + b[axis]) / 2);
    }

    // Finds point `number` (one-based, as text): flies to it and marks it. Returns the message
    // shown beside the box ("" when found).
    findPoint(text) {
        const number = Number(text);
        let message = '';
        if (!Number.isInteger(number) || number < 1 || number > this.net.n)
            message = 'no point ' + (text === '' ? '' : text) + ' (1 to ' + this.net.n + ')';
        else if (!this.net.finite[number - 1])
            message = 'point ' + number + ' has no position';
        byId('find-message').textContent = message;
        if (message === '') this.centreOn({kind: 'point', index: number - 1});
        return message;
    }

    // Rings the points of finding `f` and frames them.
    chooseFinding(f) {
        this.finding = f;
        const points = findingPointList(this.net, f).filter((i) => this.net.finite[i]);
        this.drawing.setFindingPoints(points);
        for (const item of byId('findings').children)
            item.classList.toggle('chosen', Number(item.dataset.finding) === f);
        this.choose(null);
        if (points.length === 0) return Promise.resolve();
        const places = points.map((i) => localPosition(this.net, i));
        const low = [0, 1, 2].map((axis) => Math.min(...places.map((p) => p[axis])));
        const high = [0, 1, 2].map((axis) => Math.max(...places.map((p) => p[axis])));
        const middle = low.map((value, axis) => (value + high[axis]) / 2);
        const radius = Math.max(Math.hypot(...high.map((value, axis) => value - low[axis])) / 2,
            this.net.radius * 0.05);
        return this.view.flyTo(middle, this.view.fittingDistance(radius));
    }

    // ---- Controls -----------------------------------------------------------------------

    showText() {
        const meta = this.net.meta;
        byId('notes').innerHTML = '';
        for (const note of meta.notes) {
            const item = document.createElement('li');
            item.textContent = note;
            byId('notes').appendChild(item);
        }
        byId('findings').innerHTML = findingsHtml(this.net);
        if (meta.misplaced.length > 0) {
            byId('misplaced').innerHTML = misplacedHtml(this.net);
            byId('misplaced-section').hidden = false;
        }
        if (this.net.w) byId('colour-choice').hidden = false;
        if (this.drawing.ellipsoids) byId('ellipsoid-choice').hidden = false;
        this.showMode();
    }

    // The legend, the table and the threshold's name for the current colouring.
    showMode() {
        const {net, drawing} = this;
        byId('legend').innerHTML = legendHtml(net, drawing);
        byId('threshold-name').textContent = drawing.mode === 'w' ? '|w|' : '|residual|';
        byId('worst-heading').textContent = drawing.mode === 'w' ? 'Largest |w|' : 'Largest residuals';
        const list = worstDistances(net, drawing, worstCount);
        byId('worst').innerHTML = worstTableHtml(net, drawing, list);
        for (const row of byId('worst').querySelectorAll('tbody tr'))
            row.dataset.distance = list[Number(row.dataset.row)];
        this.showShown(drawing.shownCount());
    }

    showShown(count) {
        byId('shown').textContent = count + ' of ' + this.net.lines.length + ' distances shown';
    }

    wireControls() {
        const {view, drawing} = this;
        for (const button of byId('views').querySelectorAll('button'))
            button.addEventListener('click', () => view.setView(button.dataset.view));
        byId('orthographic').addEventListener('change', (event) => view.setOrthographic(event.target.checked));
        byId('ellipsoids').addEventListener('change', (event) => {
            drawing.setEllipsoids(event.target.checked);
            this.requestFrame();
        });
        byId('colour-by').addEventListener('change', (event) => {
            drawing.setMode(event.target.value);
            byId('threshold').value = '0';
            drawing.setThreshold(0);
            this.showMode();
            this.requestFrame();
        });
        byId('threshold').addEventListener('input', (event) => {
            const value = Number(event.target.value);
            if (event.target.value === '' || !(value >= 0)) return;
            this.showShown(drawing.setThreshold(value));
            this.requestFrame();
        });
        byId('find').addEventListener('submit', (event) => {
            event.preventDefault();
            this.findPoint(byId('find-number').value.trim());
        });
        byId('worst').addEventListener('click', (event) => {
            const row = event.target.closest('tr[data-distance]');
            if (row) this.centreOn({kind: 'distance', index: Number(row.dataset.distance)});
        });
        byId('findings').addEventListener('click', (event) => {
            const item = event.target.closest('li[data-finding]');
            if (item) this.chooseFinding(Number(item.dataset.finding));
        });
        byId('misplaced').addEventListener('click', (event) => {
            const item = event.target.closest('li[data-row]');
            if (item) this.centreOn({kind: 'point', index: this.net.meta.misplaced[Number(item.dataset.row)].point});
        });
    }
}

function sameItem(a, b) {
    return a === b || (a !== null && b !== null && a.kind === b.kind && a.index === b.index);
}

// Starts the page; the loader calls it. How long each stage took goes to
// window.trilaxApp.timing: performance.now() at the start, after decoding the data, after
// building the drawing and after the first frame, and the clock (Date.now()) at the start and
// at the first frame, to compare with when the page was asked for.
export async function start() {
    const timing = {started: performance.now(), startedAt: Date.now()};
    const net = readNetwork();
    timing.decoded = performance.now();
    const app = new App(net, byId('view'));
    timing.built = performance.now();
    app.drawFrame();
    app.drawing.finish();
    timing.firstFrame = performance.now();
    timing.firstFrameAt = Date.now();
    app.timing = timing;
    app.ready = true;
    window.trilaxApp = app;
    byId('status').textContent = net.finiteCount < net.n
        ? (net.n - net.finiteCount) + ' of ' + net.n + ' points have no finite position and are not drawn.' : '';
    if (location.hash === '#selftest') await runSelfTest(app);
}
