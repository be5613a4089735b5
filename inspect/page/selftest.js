// The page's test of itself, run when it is opened with the fragment #selftest: it works the
// view through its own controls and events (buttons, drags, the wheel, hovering, the boxes and
// lists), checks each outcome against what it computes from the data on its own, and writes
// one line per check into the element "selftest", ending in "N passed, M failed".
import * as THREE from './three.module.min.js';
import {fixedAxes, findingPointList, localPosition} from './data.js';
import {colours, flagOf, flagWords, thickFlags} from './drawing.js';
import {pointName} from './format.js';

const byId = (id) => document.getElementById(id);

// ---- Driving the page --------------------------------------------------------------------

function nextFrame() {
    return new Promise((resolve) => requestAnimationFrame(() => resolve()));
}

function pointer(app, type, x, y, options = {}) {
    const rect = app.view.canvas.getBoundingClientRect();
    app.view.canvas.dispatchEvent(new PointerEvent(type, {clientX: rect.left + x, clientY: rect.top + y,
        pointerId: 7, pointerType: 'mouse', isPrimary: true, bubbles: true, cancelable: true, ...options}));
}

async function drag(app, from, to, {button = 0, shiftKey = false} = {}) {
    const buttons = button === 2 ? 2 : 1;
    pointer(app, 'pointerdown', from.x, from.y, {button, buttons, shiftKey});
    const steps = 5;
    for (let step = 1; step <= steps; ++step)
        pointer(app, 'pointermove', from.x + (to.x - from.x) * step / steps,
            from.y + (to.y - from.y) * step / steps, {button: -1, buttons, shiftKey});
    pointer(app, 'pointerup', to.x, to.y, {button, buttons: 0, shiftKey});
    await app.settled();
}

// Hovers at (x, y) and returns what the page then says is under the pointer.
async function hover(app, x, y) {
    pointer(app, 'pointermove', x, y, {button: -1, buttons: 0});
    await nextFrame();
    await nextFrame();
    return app.hovered;
}

async function press(app, id) {
    byId(id).click();
    await app.settled();
}

function centre(app) {
    return {x: app.view.width / 2, y: app.view.height / 2};
}

// Where a point of the drawing's space shows, and the offset of another from it, in pixels.
function screen(app, at) {
    return app.view.project(at);
}

function offset(app, at, from = [0, 0, 0]) {
    const a = screen(app, at), b = screen(app, from);
    return {x: a.x - b.x, y: a.y - b.y};
}

function near(a, b, tolerance) {
    return Math.abs(a - b) <= tolerance;
}

function cameraAxis(state, x, y, z) {
    return new THREE.Vector3(x, y, z).applyQuaternion(new THREE.Quaternion(...state.orientation));
}

// The length on screen of a segment of length `length` through the target along the view's
// right axis.
function screenLength(app, length) {
    const state = app.view.state();
    const right = cameraAxis(state, 1, 0, 0).multiplyScalar(length);
    const target = new THREE.Vector3(...state.target);
    return offset(app, target.clone().add(right).toArray(), target.toArray()).x;
}

// ---- What is where on screen, by brute force ---------------------------------------------

function segmentDistance(p, a, b) {
    const dx = b.x - a.x, dy = b.y - a.y;
    const lengthSquared = dx * dx + dy * dy;
    const t = lengthSquared > 0 ? Math.max(0, Math.min(1, ((p.x - a.x) * dx + (p.y - a.y) * dy) / lengthSquared)) : 0;
    return Math.hypot(p.x - a.x - t * dx, p.y - a.y - t * dy);
}

// Screen positions of every drawn point (null where not finite or behind the camera).
function pointPlaces(app) {
    const places = [];
    for (let i = 0; i < app.net.n; ++i) {
        const at = app.net.finite[i] ? screen(app, localPosition(app.net, i)) : null;
        places.push(at && at.inFront ? at : null);
    }
    return places;
}

function inside(app, at, margin) {
    return at.x > margin && at.y > margin && at.x < app.view.width - margin && at.y < app.view.height - margin;
}

// A point at least `gap` pixels from every other drawn point, or -1.
function isolatedPoint(app, gap) {
    const places = pointPlaces(app);
    const candidates = [];
    for (let i = 0; i < places.length && candidates.length < 300; ++i)
        if (places[i] && inside(app, places[i], 20)) candidates.push(i);
    for (const i of candidates) {
        let alone = true;
        for (let j = 0; j < places.length && alone; ++j)
            if (j !== i && places[j] && Math.hypot(places[j].x - places[i].x, places[j].y - places[i].y) < gap)
                alone = false;
        if (alone) return i;
    }
    return -1;
}

// A drawn distance, among those `wanted` accepts, whose middle is at least 14 pixels from every
// drawn point and 8 from every other distance that `shown` accepts; or -1.
function isolatedDistance(app, wanted, shown) {
    const net = app.net;
    const places = pointPlaces(app);
    const middleOf = (k) => {
        const a = places[net.pairs[2 * k]], b = places[net.pairs[2 * k + 1]];
        return a && b ? {x: (a.x + b.x) / 2, y: (a.y + b.y) / 2} : null;
    };
    let tried = 0;
    for (const k of net.lines) {
        if (!wanted(k)) continue;
        const middle = middleOf(k);
        if (!middle || !inside(app, middle, 20)) continue;
        if (++tried > 200) break;
        if (places.some((at) => at && Math.hypot(at.x - middle.x, at.y - middle.y) < 14)) continue;
        let clear = true;
        for (const j of net.lines) {
            if (j === k || !shown(j)) continue;
            const a = places[net.pairs[2 * j]], b = places[net.pairs[2 * j + 1]];
            if (a && b && segmentDistance(middle, a, b) < 8) {
                clear = false;
                break;
            }
        }
        if (clear) return k;
    }
    return -1;
}

// Runs `search` (which gives -1 when it finds nothing) in the current view and, while it
// finds nothing in a crowded network, again with the view flown ever closer to the point
// nearest its centre. Returns what it found last.
async function searchCloser(app, search) {
    let found = search();
    if (found >= 0) return found;
    const target = app.view.state().target;
    let nearest = -1, best = Infinity;
    for (let i = 0; i < app.net.n; ++i) {
        if (!app.net.finite[i]) continue;
        const place = localPosition(app.net, i);
        const away = Math.hypot(place[0] - target[0], place[1] - target[1], place[2] - target[2]);
        if (away < best) [nearest, best] = [i, away];
    }
    for (let zoom = 8; found < 0 && nearest >= 0 && zoom <= 4096; zoom *= 8) {
        await app.view.flyTo(localPosition(app.net, nearest), app.view.fittingDistance(app.net.radius / zoom));
        await app.settled();
        found = search();
    }
    return found;
}

// Whether the view is too crowded for anything to stand alone in it: more than one drawn
// point to every 16 x 16 pixels on average, or so many distances across it that the bands 8
// pixels either side of them would cover it (each counted up to the view's diagonal).
function crowded(app) {
    const places = pointPlaces(app);
    const area = app.view.width * app.view.height;
    const shown = places.filter((at) => at && inside(app, at, 0)).length;
    const diagonal = Math.hypot(app.view.width, app.view.height);
    let length = 0;
    for (const k of app.net.lines) {
        const a = places[app.net.pairs[2 * k]], b = places[app.net.pairs[2 * k + 1]];
        if (a && b && (inside(app, a, 0) || inside(app, b, 0))) length += Math.min(diagonal, Math.hypot(a.x - b.x, a.y - b.y));
    }
    return shown > area / 256 || 16 * length > area;
}

// Checks that what `name` says stands alone on screen was `found`; in a crowded view where it
// was not, says that this leaves nothing to check, and passes. Returns `found`.
function alone(app, check, found, name) {
    if (found || !crowded(app)) check(name, found);
    else check(name + ': none, the view is too crowded, so nothing to check there', true);
    return found;
}

function middleOnScreen(app, k) {
    const net = app.net;
    const a = localPosition(net, net.pairs[2 * k]), b = localPosition(net, net.pairs[2 * k + 1]);
    return screen(app, a.map((value, axis) => (value + b[axis]) / 2));
}

// The threshold's magnitude of distance k from the data: |residual| (not a number counts as
// infinite) or |w| (0 without one).
function magnitudeOf(app, k) {
    if (app.drawing.mode === 'w') {
        const w = Math.abs(app.net.w[k]);
        return Number.isFinite(w) ? w : 0;
    }
    const residual = Math.abs(app.net.residual[k]);
    return Number.isNaN(residual) ? Infinity : residual;
}

// ---- Checks ------------------------------------------------------------------------------

async function axisViews(app, check) {
    const names = {'x-y': [0, 1, 2], 'x-z': [0, 2, 1], 'y-z': [1, 2, 0]};
    const length = app.net.radius / 2;
    for (const [name, [right, up, depth]] of Object.entries(names)) {
        byId('views').querySelector('[data-view="' + name + '"]').click();
        await app.settled();
        const unit = (axis) => [0, 1, 2].map((j) => (j === axis ? length : 0));
        const r = offset(app, unit(right)), u = offset(app, unit(up)), d = offset(app, unit(depth));
        const middle = screen(app, [0, 0, 0]);
        check(name + ' view: the centre of the box in the middle of the view',
            near(middle.x, app.view.width / 2, 1e-6) && near(middle.y, app.view.height / 2, 1e-6), JSON.stringify(middle));
        check(name + ' view: ' + 'xyz'[right] + ' points right, ' + 'xyz'[up] + ' up, ' + 'xyz'[depth] + ' at the viewer',
            r.x > 10 && near(r.y, 0, 1e-6) && u.y < -10 && near(u.x, 0, 1e-6) && near(d.x, 0, 1e-6) && near(d.y, 0, 1e-6),
            JSON.stringify({r, u, d}));
    }
}

async function turning(app, check) {
    await press(app, 'orthographic');
    byId('views').querySelector('[data-view="home"]').click();
    await app.settled();
    const before = app.view.state();
    const length = app.net.radius / 2;
    const right = cameraAxis(before, 1, 0, 0).multiplyScalar(length).toArray();
    const back = cameraAxis(before, 0, 0, 1).multiplyScalar(length).toArray();
    const pixels = screenLength(app, length);
    const from = centre(app);
    await drag(app, from, {x: from.x + 90, y: from.y});
    const angle = 90 * before.turnPerPixel;
    const after = app.view.state();
    check('dragging right turns about the centre: the target stays',
        after.target.every((value, axis) => value === before.target[axis]), JSON.stringify(after.target));
    const r = offset(app, right), b = offset(app, back);
    check('dragging 90 pixels right turns by 90 times the rate about the up axis',
        near(r.x, pixels * Math.cos(angle), 1e-3) && near(b.x, pixels * Math.sin(angle), 1e-3) &&
        near(r.y, 0, 1e-3) && near(b.y, 0, 1e-3), JSON.stringify({r, b, pixels, angle}));
    const up = cameraAxis(after, 0, 1, 0).multiplyScalar(length).toArray();
    const front = cameraAxis(after, 0, 0, 1).multiplyScalar(length).toArray();
    await drag(app, from, {x: from.x, y: from.y + 60});
    const tilt = 60 * before.turnPerPixel;
    const u = offset(app, up), f = offset(app, front);
    check('dragging 60 pixels down tips the near side down',
        near(u.y, -pixels * Math.cos(tilt), 1e-3) && near(f.y, pixels * Math.sin(tilt), 1e-3) &&
        near(u.x, 0, 1e-3) && near(f.x, 0, 1e-3), JSON.stringify({u, f}));
    await press(app, 'orthographic');
}

async function zooming(app, check) {
    const before = app.view.state();
    const length = app.net.radius / 4;
    const pixels = screenLength(app, length);
    const at = centre(app);
    const rect = app.view.canvas.getBoundingClientRect();
    app.view.canvas.dispatchEvent(new WheelEvent('wheel', {deltaY: 120, deltaMode: 0,
        clientX: rect.left + at.x, clientY: rect.top + at.y, bubbles: true, cancelable: true}));
    await app.settled();
    const factor = Math.exp(120 * before.wheelRate);
    check('the wheel zooms out: the camera moves away by its factor',
        near(app.view.state().distance, before.distance * factor, before.distance * 1e-12));
    check('the wheel zooms out: lengths at the centre shrink by the same factor',
        near(screenLength(app, length), pixels / factor, pixels * 1e-9), screenLength(app, length) + ' against ' + pixels / factor);
}

// Two fingers moving apart from 100 to 200 pixels halve the camera's distance and, with their
// middle back where it started, leave the target in place.
async function pinching(app, check) {
    const before = app.view.state();
    const c = centre(app);
    const touch = (type, id, x) => pointer(app, type, x, c.y, {pointerId: id, pointerType: 'touch', isPrimary: id === 11,
        button: type === 'pointermove' ? -1 : 0, buttons: type === 'pointerup' ? 0 : 1});
    touch('pointerdown', 11, c.x - 50);
    touch('pointerdown', 12, c.x + 50);
    for (let step = 1; step <= 5; ++step) {
        touch('pointermove', 11, c.x - 50 - 10 * step);
        touch('pointermove', 12, c.x + 50 + 10 * step);
    }
    touch('pointerup', 11, c.x - 100);
    touch('pointerup', 12, c.x + 100);
    await app.settled();
    const after = app.view.state();
    check('pinching out from 100 to 200 pixels halves the distance',
        near(after.distance, before.distance / 2, before.distance * 1e-12), after.distance + ' against ' + before.distance);
    check('and keeps the target under the fingers\' middle',
        after.target.every((value, axis) => near(value, before.target[axis], app.net.radius * 1e-12)), JSON.stringify(after.target));
}

async function panning(app, check) {
    for (const [how, options] of [['shift-drag', {shiftKey: true}], ['right-drag', {button: 2}]]) {
        const target = app.view.state().target;
        const from = centre(app);
        await drag(app, from, {x: from.x + 40, y: from.y - 25}, options);
        const at = screen(app, target);
        check(how + ' moves the view with the pointer',
            near(at.x, from.x + 40, 1e-6) && near(at.y, from.y - 25, 1e-6), JSON.stringify(at));
    }
}

async function projection(app, check) {
    byId('views').querySelector('[data-view="home"]').click();
    await app.settled();
    const length = app.net.radius / 4;
    const before = screenLength(app, length);
    await press(app, 'orthographic');
    check('orthographic keeps the size at the centre',
        app.view.orthographic && near(screenLength(app, length), before, before * 1e-9));
    await press(app, 'orthographic');
    check('back to perspective', !app.view.orthographic);
}

async function reset(app, check, initial) {
    byId('views').querySelector('[data-view="home"]').click();
    await app.settled();
    const state = app.view.state();
    check('reset brings back the first view', JSON.stringify(state.orientation) === JSON.stringify(initial.orientation) &&
        JSON.stringify(state.target) === JSON.stringify(initial.target) && state.distance === initial.distance,
    JSON.stringify(state));
}

async function pickingPoint(app, check) {
    byId('views').querySelector('[data-view="x-y"]').click();
    await app.settled();
    const i = await searchCloser(app, () => isolatedPoint(app, 16));
    if (!alone(app, check, i >= 0, 'a point stands alone on screen to pick')) return;
    const at = screen(app, localPosition(app.net, i));
    const item = await hover(app, at.x + 2, at.y - 1);
    check('hovering over point ' + pointName(i) + ' finds it',
        item && item.kind === 'point' && item.index === i, JSON.stringify(item));
    check('its figures show', byId('info').textContent.includes('Point ' + pointName(i)), byId('info').textContent);
    pointer(app, 'pointerdown', at.x, at.y, {button: 0, buttons: 1});
    pointer(app, 'pointerup', at.x, at.y, {button: 0, buttons: 0});
    await app.settled();
    check('clicking it chooses it', app.chosen && app.chosen.kind === 'point' && app.chosen.index === i);
}

async function pickingDistance(app, check) {
    const k = await searchCloser(app, () => isolatedDistance(app, () => true, () => true));
    if (!alone(app, check, k >= 0, 'a distance stands alone on screen to pick')) return;
    const at = middleOnScreen(app, k);
    const item = await hover(app, at.x, at.y);
    const pair = pointName(app.net.pairs[2 * k]) + '\u2013' + pointName(app.net.pairs[2 * k + 1]);
    check('hovering over the middle of distance ' + pair + ' finds it',
        item && item.kind === 'distance' && item.index === k, JSON.stringify(item));
    check('its figures show', byId('info').textContent.includes('Distance ' + pair), byId('info').textContent);
    const place = emptyPlace(app);
    if (!alone(app, check, place !== null, 'a corner of the view lies clear of everything drawn')) return;
    const empty = await hover(app, place.x, place.y);
    check('hovering over empty space finds nothing', empty === null || empty === undefined, JSON.stringify(empty));
}

// A place near a corner of the view at least 12 pixels from every drawn point and distance,
// or null.
function emptyPlace(app) {
    const net = app.net;
    const places = pointPlaces(app);
    const {width, height} = app.view;
    for (const at of [{x: 3, y: height - 3}, {x: 3, y: 3}, {x: width - 3, y: height - 3}, {x: width - 3, y: 3}]) {
        let clear = places.every((p) => !p || Math.hypot(p.x - at.x, p.y - at.y) >= 12);
        for (let j = 0; clear && j < net.lines.length; ++j) {
            const k = net.lines[j];
            const a = places[net.pairs[2 * k]], b = places[net.pairs[2 * k + 1]];
            // A distance with an end behind the camera may cross anywhere: count it as near.
            clear = a && b ? segmentDistance(at, a, b) >= 12 : false;
        }
        if (clear) return at;
    }
    return null;
}

async function findingPoint(app, check) {
    let i = app.net.n - 1;
    while (i >= 0 && !app.net.finite[i]) --i;
    if (i < 0) {
        check('no point has a position: none to find', app.net.finiteCount === 0);
        return;
    }
    byId('find-number').value = String(i + 1);
    byId('find').requestSubmit();
    await app.settled();
    const target = app.view.state().target;
    const place = localPosition(app.net, i);
    check('finding point ' + pointName(i) + ' flies the view to it',
        target.every((value, axis) => near(value, place[axis], app.net.radius * 1e-9)), JSON.stringify(target));
    check('and marks it', app.chosen && app.chosen.kind === 'point' && app.chosen.index === i &&
        byId('info').textContent.includes('Point ' + pointName(i)));
    byId('find-number').value = String(app.net.n + 1);
    byId('find').requestSubmit();
    await app.settled();
    check('a number past the last point is refused', byId('find-message').textContent.startsWith('no point') &&
        JSON.stringify(app.view.state().target) === JSON.stringify(target), byId('find-message').textContent);
}

async function threshold(app, check) {
    byId('views').querySelector('[data-view="home"]').click();
    await app.settled();
    const values = Array.from(app.net.lines, (k) => magnitudeOf(app, k)).sort((a, b) => a - b);
    if (values.length === 0) {
        check('no distance is drawn: no threshold to check', byId('shown').textContent.startsWith('0 of 0'));
        return;
    }
    const limit = values[Math.floor(values.length / 2)];
    const expected = values.filter((value) => value >= limit).length;
    const input = byId('threshold');
    input.value = String(limit);
    input.dispatchEvent(new Event('input', {bubbles: true}));
    await app.settled();
    check('the threshold ' + limit + ' leaves ' + expected + ' distances',
        byId('shown').textContent.startsWith(expected + ' of ' + app.net.lines.length), byId('shown').textContent);
    const shown = (k) => magnitudeOf(app, k) >= limit;
    const low = await searchCloser(app, () => isolatedDistance(app, (k) => !shown(k), shown));
    if (low >= 0) {
        const at = middleOnScreen(app, low);
        const item = await hover(app, at.x, at.y);
        check('a distance below the threshold is not found', !item || item.kind !== 'distance' || item.index !== low,
            JSON.stringify(item));
    }
    const high = await searchCloser(app, () => isolatedDistance(app, shown, shown));
    if (high >= 0) {
        const at = middleOnScreen(app, high);
        const item = await hover(app, at.x, at.y);
        check('a distance at or above the threshold is found', item && item.kind === 'distance' && item.index === high,
            JSON.stringify(item));
    }
    alone(app, check, low >= 0 && high >= 0, 'the threshold leaves a distance to try on each side');
    input.value = '0';
    input.dispatchEvent(new Event('input', {bubbles: true}));
    await app.settled();
    check('threshold 0 shows every distance', byId('shown').textContent.startsWith(app.net.lines.length + ' of '));
}

async function worstList(app, check) {
    const net = app.net;
    let worst = -1;
    for (const k of net.lines)
        if (worst < 0 || magnitudeOf(app, k) > magnitudeOf(app, worst)) worst = k;
    const row = byId('worst').querySelector('tbody tr');
    if (worst < 0) {
        check('no distance is drawn: the table of the worst is empty', row === null);
        return;
    }
    check('the table lists the worst distance', row !== null);
    if (!row) return;
    row.click();
    await app.settled();
    check('its first row chooses the distance with the largest ' + (app.drawing.mode === 'w' ? '|w|' : '|residual|'),
        app.chosen && app.chosen.kind === 'distance' && app.chosen.index === worst, JSON.stringify(app.chosen));
    const a = localPosition(net, net.pairs[2 * worst]), b = localPosition(net, net.pairs[2 * worst + 1]);
    const target = app.view.state().target;
    check('and flies to its middle', target.every((value, axis) => near(value, (a[axis] + b[axis]) / 2, net.radius * 1e-9)));
}

async function findings(app, check) {
    const meta = app.net.meta;
    const f = meta.findings.findIndex((finding) => finding.count > 0);
    if (f < 0) {
        check('no finding names a point: no ring to check', true);
        return;
    }
    byId('findings').querySelector('[data-finding="' + f + '"]').click();
    await app.settled();
    const points = findingPointList(app.net, f).filter((i) => app.net.finite[i]);
    const rings = app.drawing.findingRings.geometry.getAttribute('position');
    const ringed = new Set();
    for (let j = 0; j < rings.count; ++j) ringed.add([rings.getX(j), rings.getY(j), rings.getZ(j)].join());
    const expected = new Set(points.map((i) => localPosition(app.net, i).map(Math.fround).join()));
    check('choosing finding "' + meta.findings[f].kind + '" rings its ' + points.length + ' points',
        ringed.size === expected.size && [...expected].every((place) => ringed.has(place)));
    const outside = points.map((i) => screen(app, localPosition(app.net, i)))
        .filter((at) => !at.inFront || !inside(app, at, 0));
    check('and brings them all into view', outside.length === 0, JSON.stringify(outside));
}

async function precision(app, check) {
    const net = app.net;
    if (net.w) {
        check('with the precision figures the distances are coloured by |w|',
            app.drawing.mode === 'w' && byId('legend').textContent.includes('|w|'));
        const select = byId('colour-by');
        select.value = 'residual';
        select.dispatchEvent(new Event('change', {bubbles: true}));
        await app.settled();
        check('and by residual on request', app.drawing.mode === 'residual' &&
            byId('legend').textContent.includes('fitted minus required'));
        select.value = 'w';
        select.dispatchEvent(new Event('change', {bubbles: true}));
        await app.settled();
        // The legend draws all three flags thick, as the picture does.
        app.drawing.setThreshold(0);
        const flagged = Array.from(net.lines).filter((k) => thickFlags.has(flagOf(net, k))).length;
        const thick = app.drawing.thick.mesh.geometry.instanceCount;
        if (flagged > 0)
            check('the flagged distances are drawn thick, weakly controlled ones too: ' + flagged,
                thick === flagged, thick + ' thick lines');
        else
            check('no distance is flagged, and none is drawn thick', thick === 0, thick + ' thick lines');
        flagColours(app, check);
    } else {
        check('no precision figures: no |w| colouring to check', app.drawing.mode === 'residual');
    }
    if (!app.drawing.ellipsoids) {
        check('no ellipsoids to check', !byId('ellipsoids').checked || byId('ellipsoid-choice').hidden);
    } else {
        await press(app, 'ellipsoids');
        const hidden = !app.drawing.ellipsoids.visible;
        await press(app, 'ellipsoids');
        check('the ellipsoids go off and on', hidden && app.drawing.ellipsoids.visible);
        await ellipsoidSize(app, check);
    }
}

// Draws the ellipsoids alone in the x-y view and measures one across on screen, along the row
// through its centre, against its semi-axes s_i along u_i: its outline is the ellipse with the
// shape matrix S = sum s_i^2 (u_i u_i^T) over x and y, whose chord through the centre along x
// has half the length sqrt(det S / S_yy), times the magnification. Its half extents along x
// and y, sqrt(S_xx) and sqrt(S_yy), keep it clear of the others.
async function ellipsoidSize(app, check) {
    const net = app.net;
    byId('views').querySelector('[data-view="x-y"]').click();
    await press(app, 'orthographic');
    const magnification = net.meta.pointPrecision.magnification;
    const perPixel = app.view.unitsPerPixel();
    const halfWidth = (i) => magnification / perPixel * Math.hypot(...[0, 1, 2].map((axis) =>
        net.semiAxes[3 * i + axis] * net.directions[9 * i + 3 * axis]));
    const halfHeight = (i) => magnification / perPixel * Math.hypot(...[0, 1, 2].map((axis) =>
        net.semiAxes[3 * i + axis] * net.directions[9 * i + 3 * axis + 1]));
    const halfChord = (i) => {
        const term = (a, b) => [0, 1, 2].reduce((sum, axis) => sum + net.semiAxes[3 * i + axis] ** 2 *
            net.directions[9 * i + 3 * axis + a] * net.directions[9 * i + 3 * axis + b], 0);
        const xx = term(0, 0), xy = term(0, 1), yy = term(1, 1);
        return magnification / perPixel * Math.sqrt(Math.max(0, xx * yy - xy * xy) / yy);
    };
    const rows = app.drawing.ellipsoidRows;
    const boxes = rows.map((i) => {
        const at = screen(app, localPosition(net, i));
        return {i, at, w: halfWidth(i), h: halfHeight(i)};
    });
    // The first few large enough and inside the view, then those clear of every other.
    const candidates = boxes.filter((box) => box.w >= 6 && box.w < app.view.width / 4 && inside(app, box.at, box.w + 4))
        .slice(0, 40);
    const chosen = candidates.filter((box) => boxes.every((other) => other === box ||
        Math.abs(other.at.y - box.at.y) > other.h + 2 || Math.abs(other.at.x - box.at.x) > other.w + box.w + 4));
    if (!alone(app, check, chosen.length > 0, 'an ellipsoid stands alone on screen to measure')) {
        await press(app, 'orthographic');
        return;
    }
    const box = chosen.reduce((a, b) => (b.w > a.w ? b : a));
    const drawing = app.drawing;
    const hidden = drawing.scene.children.filter((child) => child !== drawing.ellipsoids && child.visible);
    for (const child of hidden) child.visible = false;
    drawing.render();
    const gl = drawing.renderer.getContext();
    const ratio = drawing.renderer.getPixelRatio();
    const width = gl.drawingBufferWidth;
    const row = new Uint8Array(4 * width);
    gl.readPixels(0, gl.drawingBufferHeight - 1 - Math.round(box.at.y * ratio), width, 1, gl.RGBA, gl.UNSIGNED_BYTE, row);
    for (const child of hidden) child.visible = true;
    const centreColumn = Math.round(box.at.x * ratio);
    const coloured = (column) => column >= 0 && column < width && row[4 * column] + row[4 * column + 1] + row[4 * column + 2] < 3 * 250;
    let left = centreColumn, right = centreColumn;
    while (coloured(left - 1)) --left;
    while (coloured(right + 1)) ++right;
    const measured = (right - left + 1) / 2 / ratio;
    const expected = halfChord(box.i);
    check('the ellipsoid of point ' + pointName(box.i) + ' is drawn ' + magnification + ' times its size',
        coloured(centreColumn) && Math.abs(measured - expected) <= 1.5 + 0.03 * expected,
        'half width ' + measured + ' pixels against ' + expected);
    await press(app, 'orthographic');
}

// Each flag has a colour of its own, apart from the misplaced ring's and the others'; the
// suspected blunders darken with |w| past the critical value, so the worst stand out.
function flagColours(app, check) {
    const net = app.net;
    const colourOf = (k) => {
        const j = net.lines.indexOf(k);
        return Array.from(app.drawing.lineColours.array.subarray(6 * j, 6 * j + 3)).join();
    };
    const seen = {};
    for (const k of net.lines) {
        const flag = flagOf(net, k);
        if (flag !== 'none' && !(flag in seen)) seen[flag] = k;
    }
    const names = Object.keys(seen).sort();
    for (const flag of names)
        check('distance ' + pointName(net.pairs[2 * seen[flag]]) + '\u2013' + pointName(net.pairs[2 * seen[flag] + 1]) +
            ' shows its flag: ' + flagWords[flag], distanceFlagText(app, seen[flag]) === flagWords[flag],
        distanceFlagText(app, seen[flag]));
    const drawn = names.filter((flag) => flag !== 'blunder').map((flag) => colourOf(seen[flag]));
    const ring = colours.misplaced.join();
    check('the flags ' + names.join(', ') + ' each have a colour of their own, apart from the misplaced ring',
        new Set(drawn).size === drawn.length && !drawn.includes(ring) &&
        (!seen.blunder || !drawn.includes(colourOf(seen.blunder))), JSON.stringify(drawn));
    const blunders = Array.from(net.lines).filter((k) => flagOf(net, k) === 'blunder')
        .sort((a, b) => Math.abs(net.w[a]) - Math.abs(net.w[b]));
    if (blunders.length >= 2) {
        const least = blunders[0], worst = blunders[blunders.length - 1];
        const darkness = (k) => colourOf(k).split(',').map(Number).reduce((a, b) => a + b);
        check('past the critical value the worst blunder (|w| ' + formatW(net.w[worst]) + ') is darker than the least (' +
            formatW(net.w[least]) + ')', Math.abs(net.w[worst]) === Math.abs(net.w[least]) || darkness(worst) < darkness(least) - 30,
        colourOf(worst) + ' against ' + colourOf(least));
    }
}

function formatW(w) {
    return Math.abs(w).toPrecision(3);
}

// The flag the figures of distance k name, as shown when it is chosen.
function distanceFlagText(app, k) {
    app.choose({kind: 'distance', index: k});
    const row = Array.from(byId('info').querySelectorAll('tr')).find((tr) => tr.firstChild.textContent === 'flag');
    return row ? row.lastChild.textContent : '';
}

// The points numbered beside them: every point of a small network, else the fixed ones and
// those a finding or a misplaced point names; each number where its point is and clear of the
// others.
async function pointNumbers(app, check) {
    const net = app.net;
    const named = new Set();
    for (let i = 0; i < net.n; ++i) if (net.n <= 50 || fixedAxes(net, i) > 0) named.add(i);
    for (const i of net.findingPoints) named.add(i);
    for (const entry of net.meta.misplaced) named.add(entry.point);
    const expected = [...named].sort((a, b) => a - b).slice(0, 500);
    check('the points numbered: ' + (net.n <= 50 ? 'all ' + net.n : expected.length + ', the fixed ones and those findings name'),
        JSON.stringify(Array.from(net.numbered)) === JSON.stringify(expected),
        Array.from(net.numbered).slice(0, 20).join());
    byId('views').querySelector('[data-view="home"]').click();
    await app.settled();
    const boxes = app.numberBoxes;
    const spans = Array.from(byId('numbers').children).filter((span) => span.style.display !== 'none');
    const inView = expected.filter((i) => net.finite[i] && inside(app, screen(app, localPosition(net, i)), 30));
    if (inView.length === 0) {
        check('no numbered point in view: no number to check', boxes.length === 0 || expected.length > 0);
        return;
    }
    check('numbers show beside ' + boxes.length + ' of the ' + inView.length + ' numbered points in view',
        boxes.length > 0 && spans.length === boxes.length);
    const placed = spans.every((span, j) => {
        const at = screen(app, localPosition(net, boxes[j].point));
        const rect = span.getBoundingClientRect();
        return span.textContent === String(boxes[j].point + 1) && near(rect.left, at.x + 5, 1) && near((rect.top + rect.bottom) / 2, at.y, 1);
    });
    check('each number stands just right of its point', placed);
    const apart = spans.every((a, j) => spans.slice(0, j).every((b) => {
        const p = a.getBoundingClientRect(), q = b.getBoundingClientRect();
        return p.left >= q.right || q.left >= p.right || p.top >= q.bottom || q.top >= p.bottom;
    }));
    check('no two numbers overlap', apart);
}

async function misplaced(app, check) {
    const entries = app.net.meta.misplaced;
    if (entries.length === 0) {
        check('no misplaced point to choose', byId('misplaced-section').hidden);
        return;
    }
    byId('misplaced').querySelector('li').click();
    await app.settled();
    check('choosing a misplaced point marks it', app.chosen && app.chosen.kind === 'point' &&
        app.chosen.index === entries[0].point && byId('info').textContent.includes('its distances put it at'));
}

// ---- Running -----------------------------------------------------------------------------

export async function runSelfTest(app) {
    const output = byId('selftest');
    output.hidden = false;
    output.textContent = 'running';
    const results = [];
    const check = (name, passed, detail) => results.push({name, passed: Boolean(passed), detail});
    const started = performance.now();
    const initial = app.view.state();
    const steps = [axisViews, turning, zooming, pinching, panning, projection, pickingPoint, pickingDistance, findingPoint,
        threshold, worstList, findings, precision, pointNumbers, misplaced, (a, c) => reset(a, c, initial)];
    const times = [];
    for (const step of steps) {
        const begun = performance.now();
        try {
            await step(app, check);
        } catch (error) {
            check((step.name || 'a step') + ' ran to its end', false, String(error && error.stack ? error.stack : error));
        }
        times.push((step.name || 'reset') + ' ' + ((performance.now() - begun) / 1000).toFixed(1));
    }
    const failed = results.filter((result) => !result.passed).length;
    const seconds = (performance.now() - started) / 1000;
    output.textContent = results.map((result) => (result.passed ? 'ok     ' : 'FAILED ') + result.name +
        (result.passed || result.detail === undefined ? '' : ' (' + result.detail + ')')).join('\n') +
        '\nran in ' + seconds.toFixed(1) + ' s (' + times.join(', ') + ')\n' + (results.length - failed) + ' passed, ' + failed + ' failed';
}
