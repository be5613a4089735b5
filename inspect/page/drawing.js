// What the page draws with WebGL: points, distances coloured by residual or |w|, thick lines for
// the distances that stand out, confidence ellipsoids, axes and markers; and picking, which
// draws the points and distances once more as numbers into a small target around the pointer
// and reads them back, so that nothing walks every distance in script while the view moves.
import * as THREE from './three.module.min.js';
import {localPosition, fixedAxes} from './data.js';
import {roundLength} from './format.js';

// ---- Colours -----------------------------------------------------------------------------

// The picture (inspect/outputs/svg.cpp) draws with the same colours: change the two together.
// Past the outlier limit a residual's colour darkens towards its far end, and past the
// critical value a suspected blunder's from red to dark red, on a log scale, so that the worst
// stand apart from the merely flagged; each other flag and mark has a colour of its own.
export const colours = {
    neutral: [190, 190, 190],
    tooShort: [33, 102, 172],
    tooLong: [178, 24, 43],
    tooShortFar: [5, 48, 97],
    tooLongFar: [103, 0, 31],
    notFinite: [0, 0, 0],
    wHigh: [230, 97, 1],
    blunder: [215, 25, 28],
    blunderFar: [90, 0, 10],
    weak: [178, 150, 215],
    uncontrolled: [118, 42, 170],
    misplacedLink: [0, 139, 139],
    noFigure: [220, 220, 220],
    chosen: [255, 170, 0],
    finding: [214, 0, 150],
    misplaced: [102, 166, 30],
    ellipsoid: [58, 127, 193],
    axes: 0x555555,
};

// What the page calls each flag a distance's check can raise, by the name the data give it.
export const flagWords = {
    blunder: 'suspected blunder',
    weak: 'weakly controlled',
    uncontrolled: 'uncontrolled',
    misplaced: 'misplaced',
};

// The colour of each flag but a suspected blunder's, which goes by |w|.
const flagColours = {weak: colours.weak, uncontrolled: colours.uncontrolled, misplaced: colours.misplacedLink};

// The flags drawn thick, as the picture draws them.
export const thickFlags = new Set(['blunder', 'weak', 'uncontrolled']);

// The name of distance k's flag, as the data name it ("none" without one or without figures).
export function flagOf(net, k) {
    if (!net.flags) return 'none';
    return net.meta.distancePrecision.flagNames[net.flags[k]] || 'none';
}

function mix(from, to, share) {
    return from.map((value, i) => Math.round(value + (to[i] - value) * share));
}

// A colour scale for magnitudes: linear from 0 to `inner`, then on a log scale from `inner` to
// `outer` (extended when `outer` lies beyond it).
export class Scale {
    constructor(inner, outer) {
        this.inner = inner;
        this.outer = Math.max(inner, outer);
    }

    get extended() {
        return this.outer > this.inner && this.inner > 0;
    }

    // How far along the linear part, 0 to 1.
    near(magnitude) {
        return this.inner > 0 ? Math.min(1, magnitude / this.inner) : 0;
    }

    // How far along the log part, 0 at `inner` (or below) to 1 at `outer`.
    far(magnitude) {
        if (!this.extended || !(magnitude > this.inner)) return 0;
        return Math.min(1, Math.log(magnitude / this.inner) / Math.log(this.outer / this.inner));
    }
}

// A residual's colour: blue (too short) through grey to red (too long) on a scale symmetric
// about 0, linear to scale.inner and darker beyond it; black when it is not finite.
export function residualColour(residual, scale) {
    if (!Number.isFinite(residual)) return colours.notFinite;
    const size = Math.abs(residual);
    const shorter = residual < 0;
    if (scale.extended && size > scale.inner)
        return mix(shorter ? colours.tooShort : colours.tooLong, shorter ? colours.tooShortFar : colours.tooLongFar,
            scale.far(size));
    return mix(colours.neutral, shorter ? colours.tooShort : colours.tooLong, scale.near(size));
}

// A distance's colour by its standardised residual and its flag's name: grey at 0 to orange at
// the critical value (scale.inner); a suspected blunder red to dark red past it; the other
// flags their own colours; light grey when it has no w.
export function wColour(w, flag, scale) {
    if (flag === 'blunder') return mix(colours.blunder, colours.blunderFar, scale.far(Math.abs(w)));
    if (flag in flagColours) return flagColours[flag];
    if (!Number.isFinite(w)) return colours.noFigure;
    return mix(colours.neutral, colours.wHigh, scale.near(Math.abs(w)));
}

// ---- Shaders -----------------------------------------------------------------------------

// Numbers drawn as colours for picking: the id plus one in red, green and blue, the kind in
// alpha, so that 0 is nothing.
const encodeId = `
vec4 encodeId(int id, float kind) {
    int value = id + 1;
    return vec4(float((value >> 16) & 255), float((value >> 8) & 255), float(value & 255), kind) / 255.0;
}`;
const pickLine = 255;
const pickPoint = 128;

// A distance whose magnitude is below the threshold is moved out of the view.
const lineVertex = `
in vec3 aColour;
in float aMagnitude;
uniform float uThreshold;
out vec3 vColour;
flat out vec4 vId;
${encodeId}
void main() {
    vColour = aColour;
    vId = encodeId(gl_VertexID / 2, ${pickLine}.0);
    gl_Position = projectionMatrix * modelViewMatrix * vec4(position, 1.0);
    if (aMagnitude < uThreshold) gl_Position = vec4(0.0, 0.0, 2.0, 1.0);
}`;

const pointVertex = `
in float aKind;
uniform float uScale;
uniform float uExtra;
flat out float vKind;
flat out vec4 vId;
${encodeId}
void main() {
    vKind = aKind;
    vId = encodeId(gl_VertexID, ${pickPoint}.0);
    gl_Position = projectionMatrix * modelViewMatrix * vec4(position, 1.0);
    gl_PointSize = ((aKind > 0.5 ? 9.0 : 6.0) + uExtra) * uScale;
}`;

// Fully fixed: a black square; partly fixed: an open square; free: a dark dot.
const pointFragment = `
flat in float vKind;
out vec4 colour;
void main() {
    vec2 c = gl_PointCoord * 2.0 - 1.0;
    if (vKind < 0.5) {
        if (dot(c, c) > 1.0) discard;
        colour = vec4(0.2, 0.2, 0.2, 1.0);
    } else if (vKind < 1.5) {
        colour = max(abs(c.x), abs(c.y)) > 0.6 ? vec4(0.0, 0.0, 0.0, 1.0) : vec4(1.0);
    } else {
        colour = vec4(0.0, 0.0, 0.0, 1.0);
    }
}`;

const colourFragment = `
in vec3 vColour;
out vec4 colour;
void main() { colour = vec4(vColour, 1.0); }`;

const idFragment = `
flat in vec4 vId;
out vec4 colour;
void main() { colour = vId; }`;

// A line of constant width on the screen: a quad per segment, widened across its direction
// after projection, cut at the near plane first.
const thickVertex = `
in vec3 iStart;
in vec3 iEnd;
in vec3 iColour;
uniform vec2 uResolution;
uniform float uWidth;
uniform float uNear;
uniform float uPerspective;
out vec3 vColour;
void main() {
    vColour = iColour;
    vec4 a = modelViewMatrix * vec4(iStart, 1.0);
    vec4 b = modelViewMatrix * vec4(iEnd, 1.0);
    if (uPerspective > 0.5) {
        if (a.z > -uNear && b.z > -uNear) { gl_Position = vec4(0.0, 0.0, 2.0, 1.0); return; }
        if (a.z > -uNear) a = mix(a, b, (a.z + uNear) / (a.z - b.z));
        else if (b.z > -uNear) b = mix(b, a, (b.z + uNear) / (b.z - a.z));
    }
    vec4 ca = projectionMatrix * a;
    vec4 cb = projectionMatrix * b;
    vec2 along = (cb.xy / cb.w - ca.xy / ca.w) * uResolution;
    float span = length(along);
    vec2 direction = span > 1e-6 ? along / span : vec2(1.0, 0.0);
    vec2 across = vec2(-direction.y, direction.x);
    vec4 c = position.x < 0.5 ? ca : cb;
    c.xy += across * position.y * uWidth / uResolution * c.w;
    gl_Position = c;
}`;

// An ellipsoid {A u : |u| <= 1} (A's columns the semi-axes) seen along the view's z axis is the
// ellipse whose 2x2 shape matrix is the sum of (a_i.xy)(a_i.xy)^T over its view-space semi-axes:
// exact in an orthographic view, and at the centre's depth in a perspective one. The quad spans
// that ellipse's own axes; the fragment shader cuts it round and shades it like a bulge.
const ellipsoidVertex = `
in vec3 iCentre;
in vec3 iAxis0;
in vec3 iAxis1;
in vec3 iAxis2;
out vec2 vAt;
void main() {
    mat3 turn = mat3(modelViewMatrix);
    vec2 a = (turn * iAxis0).xy, b = (turn * iAxis1).xy, c = (turn * iAxis2).xy;
    float sxx = a.x * a.x + b.x * b.x + c.x * c.x;
    float sxy = a.x * a.y + b.x * b.y + c.x * c.y;
    float syy = a.y * a.y + b.y * b.y + c.y * c.y;
    float middle = (sxx + syy) / 2.0;
    float spread = sqrt(max(middle * middle - (sxx * syy - sxy * sxy), 0.0));
    float large = middle + spread, small = max(middle - spread, 0.0);
    vec2 first = abs(sxy) > 1e-30 * (sxx + syy) ? normalize(vec2(large - syy, sxy))
                                                : (sxx >= syy ? vec2(1.0, 0.0) : vec2(0.0, 1.0));
    vec2 second = vec2(-first.y, first.x);
    vec4 centre = modelViewMatrix * vec4(iCentre, 1.0);
    centre.xy += first * sqrt(large) * position.x + second * sqrt(small) * position.y;
    vAt = position.xy;
    gl_Position = projectionMatrix * centre;
}`;

const ellipsoidFragment = `
uniform vec3 uColour;
in vec2 vAt;
out vec4 colour;
void main() {
    float r2 = dot(vAt, vAt);
    if (r2 > 1.0) discard;
    colour = vec4(uColour * (0.75 + 0.5 * sqrt(1.0 - r2)), 0.35);
}`;

const ringVertex = `
uniform float uSize;
void main() {
    gl_Position = projectionMatrix * modelViewMatrix * vec4(position, 1.0);
    gl_PointSize = uSize;
}`;

const ringFragment = `
uniform vec3 uColour;
uniform float uDiamond;
out vec4 colour;
void main() {
    vec2 c = gl_PointCoord * 2.0 - 1.0;
    float r = uDiamond > 0.5 ? abs(c.x) + abs(c.y) : length(c);
    if (r > 1.0 || r < 0.62) discard;
    colour = vec4(uColour, 1.0);
}`;

function shader(vertexShader, fragmentShader, uniforms, options = {}) {
    return new THREE.ShaderMaterial({glslVersion: THREE.GLSL3, vertexShader, fragmentShader,
        uniforms, ...options});
}

const smoothingLimit = 200000;

// ---- Parts -------------------------------------------------------------------------------

// Segments drawn as thick lines: set() replaces them all.
class ThickLines {
    constructor(width, uniforms) {
        const geometry = new THREE.InstancedBufferGeometry();
        geometry.setAttribute('position', new THREE.Float32BufferAttribute(
            [0, -1, 0, 1, -1, 0, 1, 1, 0, 0, 1, 0], 3));
        geometry.setIndex([0, 1, 2, 0, 2, 3]);
        this.material = shader(thickVertex, colourFragment,
            {...uniforms, uWidth: {value: width}}, {depthTest: true});
        this.mesh = new THREE.Mesh(geometry, this.material);
        this.mesh.frustumCulled = false;
        this.set([]);
    }

    // segments: [{a: [x, y, z], b: [x, y, z], colour: [r, g, b] (0 to 255)}]
    set(segments) {
        const geometry = this.mesh.geometry;
        const start = new Float32Array(3 * Math.max(1, segments.length));
        const end = new Float32Array(start.length);
        const colour = new Uint8Array(start.length);
        segments.forEach((segment, i) => {
            start.set(segment.a, 3 * i);
            end.set(segment.b, 3 * i);
            colour.set(segment.colour, 3 * i);
        });
        geometry.setAttribute('iStart', new THREE.InstancedBufferAttribute(start, 3));
        geometry.setAttribute('iEnd', new THREE.InstancedBufferAttribute(end, 3));
        geometry.setAttribute('iColour', new THREE.InstancedBufferAttribute(colour, 3, true));
        geometry.instanceCount = segments.length;
        this.mesh.visible = segments.length > 0;
    }
}

// Rings (or diamonds) around points, drawn over everything.
class Rings {
    constructor(size, colour, diamond = false) {
        this.geometry = new THREE.BufferGeometry();
        this.material = shader(ringVertex, ringFragment, {
            uSize: {value: size},
            uColour: {value: new THREE.Vector3(...colour.map((c) => c / 255))},
            uDiamond: {value: diamond ? 1 : 0},
        }, {depthTest: false, transparent: true});
        this.points = new THREE.Points(this.geometry, this.material);
        this.points.renderOrder = 10;
        this.points.frustumCulled = false;
        this.set([]);
    }

    // places: [[x, y, z], ...] in the drawing's space
    set(places) {
        this.geometry.setAttribute('position', new THREE.Float32BufferAttribute(places.flat(), 3));
        this.points.visible = places.length > 0;
    }
}

// ---- The drawing -------------------------------------------------------------------------

export class Drawing {
    constructor(canvas, net, view) {
        this.net = net;
        this.view = view;
        // Smoothed edges cost several times the drawing on a weak or software GPU; past this
        // many lines and points they would not be seen in the crowd anyway.
        const antialias = net.lines.length + net.finiteCount <= smoothingLimit;
        this.renderer = new THREE.WebGLRenderer({canvas, antialias});
        this.renderer.setPixelRatio(window.devicePixelRatio || 1);
        this.renderer.setClearColor(0xffffff, 1);
        this.scene = new THREE.Scene();
        this.pickScene = new THREE.Scene();
        this.threshold = {value: 0};
        this.thickUniforms = {
            uResolution: {value: new THREE.Vector2(1, 1)},
            uNear: {value: 0.1},
            uPerspective: {value: 1},
        };
        this.mode = net.w ? 'w' : 'residual';
        this.range = this.residualRange();
        this.scales = this.colourScales();
        this.buildLines();
        this.buildPoints();
        this.buildEllipsoids();
        this.buildAxes();
        this.buildMarks();
        this.pickRadius = 6;
        const size = 2 * this.pickRadius + 1;
        this.pickTarget = new THREE.WebGLRenderTarget(size, size);
        this.pickPixels = new Uint8Array(4 * size * size);
        this.setMode(this.mode);
    }

    // The largest finite absolute residual of the drawn distances.
    residualRange() {
        let range = 0;
        for (const k of this.net.lines) {
            const residual = Math.abs(this.net.residual[k]);
            if (Number.isFinite(residual)) range = Math.max(range, residual);
        }
        return range;
    }

    // The colour scales: residuals linear to the outlier limit when a drawn residual lies
    // beyond it (else to the largest), then darker to the largest; |w| linear to the critical
    // value, then to the largest |w| of a suspected blunder.
    colourScales() {
        const {net} = this;
        const limit = net.meta.residuals.threshold;
        const residual = new Scale(limit > 0 && limit < this.range ? limit : this.range, this.range);
        if (!net.w) return {residual};
        const critical = net.meta.distancePrecision.critical;
        let largest = critical;
        for (const k of net.lines)
            if (flagOf(net, k) === 'blunder' && Number.isFinite(net.w[k])) largest = Math.max(largest, Math.abs(net.w[k]));
        return {residual, w: new Scale(critical, largest)};
    }

    buildLines() {
        const {net} = this;
        const count = net.lines.length;
        const positions = new Float32Array(6 * count);
        net.lines.forEach((k, j) => {
            positions.set(localPosition(net, net.pairs[2 * k]), 6 * j);
            positions.set(localPosition(net, net.pairs[2 * k + 1]), 6 * j + 3);
        });
        const geometry = new THREE.BufferGeometry();
        geometry.setAttribute('position', new THREE.BufferAttribute(positions, 3));
        this.lineColours = new THREE.BufferAttribute(new Uint8Array(6 * count), 3, true);
        this.lineMagnitudes = new THREE.BufferAttribute(new Float32Array(2 * count), 1);
        geometry.setAttribute('aColour', this.lineColours);
        geometry.setAttribute('aMagnitude', this.lineMagnitudes);
        const uniforms = {uThreshold: this.threshold};
        this.lines = new THREE.LineSegments(geometry, shader(lineVertex, colourFragment, uniforms));
        this.lines.frustumCulled = false;
        this.scene.add(this.lines);
        const pick = new THREE.LineSegments(geometry, shader(lineVertex, idFragment, uniforms));
        pick.frustumCulled = false;
        this.pickScene.add(pick);
        this.thick = new ThickLines(3.5 * this.renderer.getPixelRatio(), this.thickUniforms);
        this.scene.add(this.thick.mesh);
    }

    buildPoints() {
        const {net} = this;
        const rows = [];
        for (let i = 0; i < net.n; ++i) if (net.finite[i]) rows.push(i);
        this.pointRows = Uint32Array.from(rows);
        const positions = new Float32Array(3 * rows.length);
        const kinds = new Float32Array(rows.length);
        rows.forEach((i, row) => {
            positions.set(localPosition(net, i), 3 * row);
            const fixed = fixedAxes(net, i);
            kinds[row] = fixed === 0 ? 0 : fixed < 3 ? 1 : 2;
        });
        const geometry = new THREE.BufferGeometry();
        geometry.setAttribute('position', new THREE.BufferAttribute(positions, 3));
        geometry.setAttribute('aKind', new THREE.BufferAttribute(kinds, 1));
        const ratio = this.renderer.getPixelRatio();
        this.points = new THREE.Points(geometry,
            shader(pointVertex, pointFragment, {uScale: {value: ratio}, uExtra: {value: 0}}));
        this.points.frustumCulled = false;
        this.points.renderOrder = 2;
        this.scene.add(this.points);
        // Points are picked before the distances under them: drawn last, over them.
        const pick = new THREE.Points(geometry, shader(pointVertex, idFragment,
            {uScale: {value: 1}, uExtra: {value: 4}}, {depthTest: false}));
        pick.frustumCulled = false;
        pick.renderOrder = 2;
        this.pickScene.add(pick);
    }

    // Each point's confidence ellipsoid, magnified as the record says, drawn as its outline on
    // the screen: one quad per point, so that a hundred thousand cost little.
    buildEllipsoids() {
        const {net} = this;
        this.ellipsoids = null;
        if (!net.semiAxes) return;
        const magnification = net.meta.pointPrecision.magnification;
        const placed = [];
        for (let i = 0; i < net.n; ++i) {
            const values = [...net.semiAxes.subarray(3 * i, 3 * i + 3),
                ...net.directions.subarray(9 * i, 9 * i + 9)];
            if (net.finite[i] && values.every(Number.isFinite)) placed.push(i);
        }
        const centres = new Float32Array(3 * Math.max(1, placed.length));
        const axes = [0, 1, 2].map(() => new Float32Array(centres.length));
        placed.forEach((i, row) => {
            centres.set(localPosition(net, i), 3 * row);
            for (let axis = 0; axis < 3; ++axis) {
                const length = net.semiAxes[3 * i + axis] * magnification;
                for (let j = 0; j < 3; ++j)
                    axes[axis][3 * row + j] = net.directions[9 * i + 3 * axis + j] * length;
            }
        });
        const geometry = new THREE.InstancedBufferGeometry();
        geometry.setAttribute('position', new THREE.Float32BufferAttribute(
            [-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0], 3));
        geometry.setIndex([0, 1, 2, 0, 2, 3]);
        geometry.setAttribute('iCentre', new THREE.InstancedBufferAttribute(centres, 3));
        axes.forEach((values, axis) => geometry.setAttribute('iAxis' + axis, new THREE.InstancedBufferAttribute(values, 3)));
        geometry.instanceCount = placed.length;
        const mesh = new THREE.Mesh(geometry, shader(ellipsoidVertex, ellipsoidFragment,
            {uColour: {value: new THREE.Vector3(...colours.ellipsoid.map((c) => c / 255))}},
            {transparent: true, depthWrite: false}));
        mesh.frustumCulled = false;
        mesh.renderOrder = 3;
        this.ellipsoids = mesh;
        this.ellipsoidRows = placed;
        this.scene.add(mesh);
    }

    // Three axes from the low corner of the box, each `axisLength` long.
    buildAxes() {
        const {net} = this;
        const spans = [0, 1, 2].map((axis) => net.high[axis] - net.low[axis]);
        this.axisLength = roundLength(Math.max(...spans, net.radius) / 3);
        const corner = net.low.map((value, axis) => value - net.centre[axis]);
        const ends = [0, 1, 2].map((axis) => corner.map((value, j) => value + (axis === j ? this.axisLength : 0)));
        const geometry = new THREE.BufferGeometry();
        geometry.setAttribute('position', new THREE.Float32BufferAttribute(
            ends.flatMap((end) => [...corner, ...end]), 3));
        const axes = new THREE.LineSegments(geometry, new THREE.LineBasicMaterial({color: colours.axes}));
        axes.frustumCulled = false;
        this.scene.add(axes);
        this.axisEnds = ends.map((end) => end.map((value, j) => value + (end[j] - corner[j]) * 0.08));
    }

    buildMarks() {
        const ratio = this.renderer.getPixelRatio();
        this.findingRings = new Rings(16 * ratio, colours.finding);
        this.misplacedRings = new Rings(20 * ratio, colours.misplaced);
        this.suggestionRings = new Rings(16 * ratio, colours.misplaced, true);
        this.chosenRings = new Rings(20 * ratio, colours.chosen);
        this.hoverRings = new Rings(14 * ratio, colours.chosen);
        this.markLines = new ThickLines(5 * ratio, this.thickUniforms);
        this.markLines.mesh.renderOrder = 9;
        this.markLines.material.depthTest = false;
        for (const part of [this.findingRings, this.misplacedRings, this.suggestionRings,
            this.chosenRings, this.hoverRings])
            this.scene.add(part.points);
        this.scene.add(this.markLines.mesh);
        const misplaced = this.net.meta.misplaced;
        this.misplacedRings.set(misplaced.map((entry) => localPosition(this.net, entry.point)));
        this.suggestionRings.set(misplaced.map((entry) =>
            [entry.x, entry.y, entry.z].map((value, axis) => value - this.net.centre[axis])));
    }

    // ---- Colour and filter --------------------------------------------------------------

    // "residual" or "w": colours every distance, sets the magnitudes the threshold compares,
    // and rebuilds the thick lines.
    setMode(mode) {
        const {net} = this;
        this.mode = mode === 'w' && net.w ? 'w' : 'residual';
        const colour = this.lineColours.array;
        const magnitude = this.lineMagnitudes.array;
        net.lines.forEach((k, j) => {
            const c = this.mode === 'w' ? wColour(net.w[k], flagOf(net, k), this.scales.w)
                : residualColour(net.residual[k], this.scales.residual);
            colour.set(c, 6 * j);
            colour.set(c, 6 * j + 3);
            magnitude[2 * j] = magnitude[2 * j + 1] = this.magnitude(k);
        });
        this.lineColours.needsUpdate = true;
        this.lineMagnitudes.needsUpdate = true;
        this.updateThick();
    }

    // What the threshold compares for distance k: |residual| (a residual that is not finite
    // counts as infinite) or |w| (0 without one).
    magnitude(k) {
        if (this.mode === 'w') {
            const w = Math.abs(this.net.w[k]);
            return Number.isFinite(w) ? w : 0;
        }
        const residual = Math.abs(this.net.residual[k]);
        return Number.isNaN(residual) ? Infinity : residual;
    }

    // Whether distance k stands out: an outlier of the residual test, or flagged by its w test
    // (a suspected blunder, weakly controlled or uncontrolled), as the legend and the picture
    // draw them thick.
    standsOut(k) {
        if (this.mode === 'w') return thickFlags.has(flagOf(this.net, k));
        return this.net.outlier[k] === 1;
    }

    updateThick() {
        const {net} = this;
        const segments = [];
        for (let j = 0; j < net.lines.length; ++j) {
            const k = net.lines[j];
            if (!this.standsOut(k) || this.magnitude(k) < this.threshold.value) continue;
            segments.push({a: localPosition(net, net.pairs[2 * k]), b: localPosition(net, net.pairs[2 * k + 1]),
                colour: this.lineColours.array.subarray(6 * j, 6 * j + 3)});
        }
        this.thick.set(segments);
    }

    // Shows only the distances whose magnitude is at least `value`; returns how many are shown.
    setThreshold(value) {
        this.threshold.value = value > 0 ? value : 0;
        this.updateThick();
        return this.shownCount();
    }

    shownCount() {
        const magnitude = this.lineMagnitudes.array;
        let count = 0;
        for (let j = 0; j < magnitude.length; j += 2) count += magnitude[j] >= this.threshold.value;
        return count;
    }

    setEllipsoids(on) {
        if (this.ellipsoids) this.ellipsoids.visible = on;
    }

    // ---- Marks --------------------------------------------------------------------------

    // Rings the given points (zero-based) as the current finding's.
    setFindingPoints(points) {
        this.findingRings.set(points.filter((i) => this.net.finite[i]).map((i) => localPosition(this.net, i)));
    }

    // Marks what is chosen (`chosen`) and what the pointer is over (`hover`): each null or
    // {kind: 'point' | 'distance', index}.
    setHighlights(chosen, hover) {
        const rings = (item) => (item && item.kind === 'point' && this.net.finite[item.index]
            ? [localPosition(this.net, item.index)] : []);
        this.chosenRings.set(rings(chosen));
        this.hoverRings.set(rings(hover));
        const segments = [];
        for (const item of [chosen, hover]) {
            if (!item || item.kind !== 'distance') continue;
            const a = this.net.pairs[2 * item.index], b = this.net.pairs[2 * item.index + 1];
            if (this.net.finite[a] && this.net.finite[b])
                segments.push({a: localPosition(this.net, a), b: localPosition(this.net, b), colour: colours.chosen});
        }
        this.markLines.set(segments);
    }

    // ---- Rendering ----------------------------------------------------------------------

    resize(width, height) {
        this.renderer.setSize(width, height, false);
    }

    render() {
        const camera = this.view.camera;
        const size = this.renderer.getDrawingBufferSize(new THREE.Vector2());
        this.thickUniforms.uResolution.value.copy(size);
        this.thickUniforms.uNear.value = camera.near;
        this.thickUniforms.uPerspective.value = this.view.orthographic ? 0 : 1;
        this.renderer.render(this.scene, camera);
    }

    // Waits for the GPU to finish the frame (reading one pixel back does), for timing.
    finish() {
        const gl = this.renderer.getContext();
        gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, new Uint8Array(4));
    }

    // What is drawn nearest to (x, y), CSS pixels from the canvas's top left, within
    // pickRadius pixels: {kind: 'point', index} before any distance, else {kind: 'distance',
    // index}, else null. Distances hidden by the threshold are not found.
    pick(x, y) {
        const r = this.pickRadius;
        const size = 2 * r + 1;
        const view = this.view;
        const camera = view.camera;
        const renderer = this.renderer;
        camera.setViewOffset(view.width, view.height, x - r - 0.5, y - r - 0.5, size, size);
        renderer.setRenderTarget(this.pickTarget);
        renderer.setClearColor(0x000000, 0);
        renderer.clear();
        renderer.render(this.pickScene, camera);
        renderer.readRenderTargetPixels(this.pickTarget, 0, 0, size, size, this.pickPixels);
        renderer.setRenderTarget(null);
        renderer.setClearColor(0xffffff, 1);
        camera.clearViewOffset();
        return this.nearestPicked(r, size);
    }

    nearestPicked(r, size) {
        const found = {[pickPoint]: null, [pickLine]: null};
        const pixels = this.pickPixels;
        for (let row = 0; row < size; ++row) {
            for (let column = 0; column < size; ++column) {
                const at = 4 * (row * size + column);
                const kind = pixels[at + 3];
                if (!(kind in found)) continue;
                const away = Math.hypot(column - r, size - 1 - row - r);
                if (away > r) continue;
                const id = ((pixels[at] << 16) | (pixels[at + 1] << 8) | pixels[at + 2]) - 1;
                if (!found[kind] || away < found[kind].away) found[kind] = {id, away};
            }
        }
        if (found[pickPoint]) return {kind: 'point', index: this.pointRows[found[pickPoint].id]};
        if (found[pickLine]) return {kind: 'distance', index: this.net.lines[found[pickLine].id]};
        return null;
    }
}
