// The camera and the pointer: where the view looks from, and how dragging, the wheel, pinching
// and the axis-view buttons change it. Rendering is someone else's: every change calls
// `onChange`, and clicks, double-clicks and hovering report screen positions to the handlers.
// Space here is the network's own, moved so that the centre of its box is at the origin (the
// drawing's single-precision buffers keep their digits that way).
import * as THREE from './three.module.min.js';

const fieldOfView = 35;        // degrees, vertical, for both projections
const wheelRate = 0.0015;      // the wheel zooms by exp(wheelRate * pixels scrolled)
const clickSlop = 4;           // pixels a press may move and still count as a click
const flightTime = 350;        // milliseconds a fly-to takes

// The axis views of the picture, as the camera's right, up and backward directions.
const axisViews = {
    'x-y': [[1, 0, 0], [0, 1, 0], [0, 0, 1]],
    'x-z': [[1, 0, 0], [0, 0, 1], [0, -1, 0]],
    'y-z': [[0, 1, 0], [0, 0, 1], [1, 0, 0]],
};

function basisQuaternion([right, up, back]) {
    const matrix = new THREE.Matrix4().makeBasis(new THREE.Vector3(...right),
        new THREE.Vector3(...up), new THREE.Vector3(...back));
    return new THREE.Quaternion().setFromRotationMatrix(matrix);
}

export class View {
    constructor(canvas, net) {
        this.canvas = canvas;
        this.net = net;
        this.width = 1;
        this.height = 1;
        this.perspectiveCamera = new THREE.PerspectiveCamera(fieldOfView, 1, 0.1, 1000);
        this.orthographicCamera = new THREE.OrthographicCamera(-1, 1, 1, -1, 0.1, 1000);
        this.orthographic = false;
        this.target = new THREE.Vector3();
        this.orientation = new THREE.Quaternion();
        this.distance = 1;
        this.onChange = () => {};
        this.onClick = () => {};
        this.onDoubleClick = () => {};
        this.onHover = () => {};
        this.flight = null;
        this.pointers = new Map();
        this.resize();
        this.home = this.homeState();
        this.restore(this.home);
        this.listen();
    }

    // ---- State --------------------------------------------------------------------------

    get camera() {
        return this.orthographic ? this.orthographicCamera : this.perspectiveCamera;
    }

    // The first view: the whole network from the front, right and above, z up.
    homeState() {
        const back = new THREE.Vector3(0.55, -1, 0.7).normalize();
        const up = new THREE.Vector3(0, 0, 1);
        const right = new THREE.Vector3().crossVectors(up, back).normalize();
        up.crossVectors(back, right);
        return {target: new THREE.Vector3(),
            orientation: basisQuaternion([right.toArray(), up.toArray(), back.toArray()]),
            distance: this.fittingDistance(this.net.radius)};
    }

    // The distance from which a sphere of `radius` about the target fills the view.
    fittingDistance(radius) {
        const half = THREE.MathUtils.degToRad(fieldOfView) / 2;
        const across = Math.atan(Math.tan(half) * Math.min(1, this.width / this.height));
        return 1.08 * radius / Math.sin(across);
    }

    restore(state) {
        this.target.copy(state.target);
        this.orientation.copy(state.orientation);
        this.distance = state.distance;
        this.update();
    }

    // What a test reads: the camera's state and the rates the pointer turns and zooms at.
    state() {
        return {
            target: this.target.toArray(),
            orientation: this.orientation.toArray(),
            distance: this.distance,
            orthographic: this.orthographic,
            width: this.width,
            height: this.height,
            turnPerPixel: this.turnPerPixel(),
            wheelRate,
        };
    }

    turnPerPixel() {
        return Math.PI / this.height;  // a drag across the view's height is half a turn
    }

    // The length that one pixel covers at the target's depth.
    unitsPerPixel() {
        return 2 * this.distance * Math.tan(THREE.MathUtils.degToRad(fieldOfView) / 2) / this.height;
    }

    axis(x, y, z) {
        return new THREE.Vector3(x, y, z).applyQuaternion(this.orientation);
    }

    // Places both cameras from the state and tells the listener.
    update() {
        const back = this.axis(0, 0, 1);
        const reach = this.net.radius + this.target.length();
        const aspect = this.width / this.height;
        for (const camera of [this.perspectiveCamera, this.orthographicCamera]) {
            camera.position.copy(this.target).addScaledVector(back, this.distance);
            camera.quaternion.copy(this.orientation);
        }
        const perspective = this.perspectiveCamera;
        perspective.aspect = aspect;
        perspective.near = Math.max(this.distance - 1.5 * reach, this.distance * 1e-3);
        perspective.far = this.distance + 1.5 * reach;
        const ortho = this.orthographicCamera;
        const half = this.distance * Math.tan(THREE.MathUtils.degToRad(fieldOfView) / 2);
        ortho.left = -half * aspect;
        ortho.right = half * aspect;
        ortho.top = half;
        ortho.bottom = -half;
        ortho.near = this.distance - 1.5 * reach;
        ortho.far = this.distance + 1.5 * reach;
        for (const camera of [perspective, ortho]) {
            camera.updateProjectionMatrix();
            camera.updateMatrixWorld(true);
        }
        this.onChange();
    }

    resize() {
        const rect = this.canvas.getBoundingClientRect();
        this.width = Math.max(1, rect.width);
        this.height = Math.max(1, rect.height);
        if (this.home) this.home.distance = this.fittingDistance(this.net.radius);
        this.update();
    }

    // ---- Moves --------------------------------------------------------------------------

    // Turns the network under the pointer: dx pixels to the right about the view's up axis,
    // dy pixels down about its right axis, both through the target.
    turn(dx, dy) {
        const rate = this.turnPerPixel();
        const yaw = new THREE.Quaternion().setFromAxisAngle(this.axis(0, 1, 0), -dx * rate);
        const pitch = new THREE.Quaternion().setFromAxisAngle(this.axis(1, 0, 0), -dy * rate);
        this.orientation.premultiply(pitch).premultiply(yaw).normalize();
        this.update();
    }

    // Moves the view so that what was under the pointer follows it by (dx, dy) pixels.
    pan(dx, dy) {
        const units = this.unitsPerPixel();
        this.target.addScaledVector(this.axis(1, 0, 0), -dx * units);
        this.target.addScaledVector(this.axis(0, 1, 0), dy * units);
        this.update();
    }

    // Moves the camera `factor` times as far from the target: below 1 zooms in.
    zoom(factor) {
        const radius = this.net.radius;
        this.distance = Math.min(Math.max(this.distance * factor, radius * 1e-6), radius * 1e4);
        this.update();
    }

    setOrthographic(on) {
        this.orthographic = on;
        this.update();
    }

    // One of the axis views ("x-y", "x-z", "y-z") or "home", centred on the network.
    setView(name) {
        this.stopFlight();
        if (name === 'home') {
            this.restore(this.home);
            return;
        }
        this.restore({target: new THREE.Vector3(),
            orientation: basisQuaternion(axisViews[name]),
            distance: this.fittingDistance(this.net.radius)});
    }

    // Flies the target to `point` (and the distance to `distance` when given). The promise
    // settles when the flight ends or another move cuts it short.
    flyTo(point, distance) {
        this.stopFlight();
        const from = this.target.clone();
        const to = new THREE.Vector3(...point);
        const fromDistance = this.distance;
        const toDistance = distance > 0 ? distance : this.distance;
        return new Promise((resolve) => {
            const start = performance.now();
            const flight = {resolve, frame: 0};
            const step = (now) => {
                const t = Math.min(1, (now - start) / flightTime);
                const eased = t * t * (3 - 2 * t);
                this.target.lerpVectors(from, to, eased);
                this.distance = fromDistance * Math.pow(toDistance / fromDistance, eased);
                this.update();
                if (t < 1) flight.frame = requestAnimationFrame(step);
                else this.stopFlight();
            };
            this.flight = flight;
            flight.frame = requestAnimationFrame(step);
        });
    }

    stopFlight() {
        if (!this.flight) return;
        cancelAnimationFrame(this.flight.frame);
        const {resolve} = this.flight;
        this.flight = null;
        resolve();
    }

    // Where a point of space shows: CSS pixels from the canvas's top left, and whether it lies
    // in front of the camera.
    project(point) {
        const v = new THREE.Vector3(...point).project(this.camera);
        return {x: (v.x + 1) / 2 * this.width, y: (1 - v.y) / 2 * this.height, inFront: v.z < 1 && v.z > -1};
    }

    // ---- Pointer ------------------------------------------------------------------------

    listen() {
        const canvas = this.canvas;
        canvas.addEventListener('pointerdown', (event) => this.pointerDown(event));
        canvas.addEventListener('pointermove', (event) => this.pointerMove(event));
        canvas.addEventListener('pointerup', (event) => this.pointerUp(event));
        canvas.addEventListener('pointercancel', (event) => this.pointerUp(event, true));
        canvas.addEventListener('pointerleave', () => {
            if (this.pointers.size === 0) this.onHover(null);
        });
        canvas.addEventListener('wheel', (event) => this.wheel(event), {passive: false});
        canvas.addEventListener('dblclick', (event) => {
            const {x, y} = this.offset(event);
            this.onDoubleClick(x, y);
        });
        canvas.addEventListener('contextmenu', (event) => event.preventDefault());
    }

    offset(event) {
        const rect = this.canvas.getBoundingClientRect();
        return {x: event.clientX - rect.left, y: event.clientY - rect.top};
    }

    pointerDown(event) {
        this.stopFlight();
        try {
            this.canvas.setPointerCapture(event.pointerId);
        } catch (error) {
            // a pointer the browser does not know (a synthetic one): follow it without capture
        }
        const at = this.offset(event);
        this.pointers.set(event.pointerId, at);
        if (this.pointers.size === 1) {
            this.mode = event.button === 2 || event.button === 1 || event.shiftKey ? 'pan' : 'turn';
            this.press = {x: at.x, y: at.y, far: false};
        } else {
            this.mode = 'pinch';
            this.press = null;
        }
        event.preventDefault();
    }

    pointerMove(event) {
        const at = this.offset(event);
        const last = this.pointers.get(event.pointerId);
        if (!last) {
            if (event.pointerType !== 'touch') this.onHover(at.x, at.y);
            return;
        }
        if (this.mode === 'pinch') {
            this.pinch(event.pointerId, at);
            return;
        }
        this.pointers.set(event.pointerId, at);
        if (this.press && Math.hypot(at.x - this.press.x, at.y - this.press.y) > clickSlop)
            this.press.far = true;
        if (this.mode === 'turn') this.turn(at.x - last.x, at.y - last.y);
        else this.pan(at.x - last.x, at.y - last.y);
    }

    pinch(id, at) {
        const before = [...this.pointers.values()];
        this.pointers.set(id, at);
        const after = [...this.pointers.values()];
        if (before.length < 2) return;
        const span = (p) => Math.hypot(p[0].x - p[1].x, p[0].y - p[1].y);
        const middle = (p) => ({x: (p[0].x + p[1].x) / 2, y: (p[0].y + p[1].y) / 2});
        const from = middle(before), to = middle(after);
        const units = this.unitsPerPixel();
        if (span(after) > 0) this.zoom(span(before) / span(after));
        this.keepUnder(from, units, to);
    }

    // Moves the target so that what lay at the target's depth under the screen point `from`,
    // when a pixel covered `unitsBefore`, now lies under `to`: the fingers of a pinch keep hold
    // of what they touch.
    keepUnder(from, unitsBefore, to) {
        const units = this.unitsPerPixel();
        const across = (from.x - this.width / 2) * unitsBefore - (to.x - this.width / 2) * units;
        const down = (from.y - this.height / 2) * unitsBefore - (to.y - this.height / 2) * units;
        this.target.addScaledVector(this.axis(1, 0, 0), across);
        this.target.addScaledVector(this.axis(0, 1, 0), -down);
        this.update();
    }

    pointerUp(event, cancelled) {
        if (!this.pointers.has(event.pointerId)) return;
        this.pointers.delete(event.pointerId);
        const press = this.press;
        if (this.pointers.size === 0) this.press = null;
        if (!cancelled && press && !press.far && this.pointers.size === 0) {
            const {x, y} = this.offset(event);
            this.onClick(x, y);
        }
    }

    wheel(event) {
        event.preventDefault();
        this.stopFlight();
        const scale = event.deltaMode === 1 ? 16 : event.deltaMode === 2 ? this.height : 1;
        this.zoom(Math.exp(event.deltaY * scale * wheelRate));
    }
}
