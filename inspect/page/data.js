// The data the page was written with: the JSON record and the binary arrays, decoded once, and
// what every part of the page derives from them (extent, drawable distances, fitted lengths).

const arrayTypes = {f32: Float32Array, u32: Uint32Array, i32: Int32Array, u8: Uint8Array};

function base64Bytes(text) {
    if (typeof Uint8Array.fromBase64 === 'function') return Uint8Array.fromBase64(text);
    const binary = atob(text);
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; ++i) bytes[i] = binary.charCodeAt(i);
    return bytes;
}

const littleEndian = new Uint8Array(new Uint16Array([1]).buffer)[0] === 1;

// The array `name` of the page: its elements are stored little-endian.
function decodeArray(name, info) {
    const Type = arrayTypes[info.type];
    const element = document.getElementById('data-' + name);
    const bytes = base64Bytes(element ? element.textContent.trim() : '');
    if (!Type || bytes.length !== info.count * Type.BYTES_PER_ELEMENT)
        throw new Error('the page\'s array "' + name + '" is damaged');
    if (!littleEndian && Type.BYTES_PER_ELEMENT > 1) {
        const size = Type.BYTES_PER_ELEMENT;
        for (let at = 0; at < bytes.length; at += size) bytes.subarray(at, at + size).reverse();
    }
    return new Type(bytes.buffer, bytes.byteOffset, info.count);
}

// The length between two points as the fit measures it: single precision, x and y terms first,
// each step rounded. A copy of fittedLength in fitting/pointset.h, which it must match step for
// step, so that the page's residuals are the report's to the last bit.
function fittedLength(positions, a, b) {
    const f = Math.fround;
    const dx = f(positions[3 * a] - positions[3 * b]);
    const dy = f(positions[3 * a + 1] - positions[3 * b + 1]);
    const dz = f(positions[3 * a + 2] - positions[3 * b + 2]);
    return f(Math.sqrt(f(f(f(dx * dx) + f(dy * dy)) + f(dz * dz))));
}

// Everything about the network that the page reads: the record `meta`, the arrays by name, and
//   n, m            points and distances
//   finite[i]       1 when point i has a finite position (only those are drawn)
//   low, high       the corners of the box around the finite points; centre, radius (half its
//                   diagonal, at least a small positive length)
//   lines           the distances that are drawn: two different points, both finite
//   fitted[k]       distance k's length at the positions
//   degree[i]       how many distances reach point i
export function readNetwork() {
    const meta = JSON.parse(document.getElementById('trilax-meta').textContent);
    const net = {meta, n: meta.pointCount, m: meta.distanceCount};
    for (const [name, info] of Object.entries(meta.arrays)) net[name] = decodeArray(name, info);
    describeExtent(net);
    describeDistances(net);
    return net;
}

function describeExtent(net) {
    const {n, positions} = net;
    net.finite = new Uint8Array(n);
    const low = [Infinity, Infinity, Infinity];
    const high = [-Infinity, -Infinity, -Infinity];
    let count = 0;
    for (let i = 0; i < n; ++i) {
        const x = positions[3 * i], y = positions[3 * i + 1], z = positions[3 * i + 2];
        if (!Number.isFinite(x) || !Number.isFinite(y) || !Number.isFinite(z)) continue;
        net.finite[i] = 1;
        ++count;
        const at = [x, y, z];
        for (let axis = 0; axis < 3; ++axis) {
            low[axis] = Math.min(low[axis], at[axis]);
            high[axis] = Math.max(high[axis], at[axis]);
        }
    }
    if (count === 0) {
        low.fill(0);
        high.fill(0);
    }
    net.finiteCount = count;
    net.low = low;
    net.high = high;
    net.centre = [0, 1, 2].map((axis) => (low[axis] + high[axis]) / 2);
    const diagonal = Math.hypot(high[0] - low[0], high[1] - low[1], high[2] - low[2]);
    const size = Math.max(...low.map(Math.abs), ...high.map(Math.abs));
    net.radius = diagonal > 0 ? diagonal / 2 : Math.max(size * 1e-3, 1);
}

function describeDistances(net) {
    const {n, m, pairs, positions, finite} = net;
    net.fitted = new Float32Array(m);
    net.degree = new Int32Array(n);
    const lines = new Uint32Array(m);
    let count = 0;
    for (let k = 0; k < m; ++k) {
        const a = pairs[2 * k], b = pairs[2 * k + 1];
        if (a >= n || b >= n) continue;
        net.fitted[k] = fittedLength(positions, a, b);
        if (a === b) continue;
        ++net.degree[a];
        ++net.degree[b];
        if (finite[a] && finite[b]) lines[count++] = k;
    }
    net.lines = lines.slice(0, count);
}

// The points of finding `f`, zero-based.
export function findingPointList(net, f) {
    const finding = net.meta.findings[f];
    return Array.from(net.findingPoints.subarray(finding.first, finding.first + finding.count));
}

// Position of point i as three numbers.
export function pointPosition(net, i) {
    return [net.positions[3 * i], net.positions[3 * i + 1], net.positions[3 * i + 2]];
}

// How many of point i's coordinates are fixed: 0 to 3.
export function fixedAxes(net, i) {
    const bits = net.fixed[i];
    return (bits & 1) + ((bits >> 1) & 1) + ((bits >> 2) & 1);
}

// Position of point i in the drawing's space: moved so that the centre of the box is at 0.
export function localPosition(net, i) {
    const c = net.centre;
    return [net.positions[3 * i] - c[0], net.positions[3 * i + 1] - c[1], net.positions[3 * i + 2] - c[2]];
}
