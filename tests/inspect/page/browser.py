#!/usr/bin/env python3
"""Opens trilax-inspect's HTML pages in headless Chromium and checks them, over the DevTools
protocol on a pipe (Python's standard library only).

    browser.py selftest   PAGE            the page's own test (#selftest) must report 0 failed;
                                          each --require CHECK must be among its passed checks
                                          (the start of the check's name)
    browser.py events     PAGE            real mouse events: drag turns, wheel zooms, right-drag
                                          moves, hover finds a point, double-click centres on it
    browser.py screenshot PAGE PNG [COPY] a screenshot that shows the drawing; COPY keeps it too
    browser.py picture    PNG             checks a kept screenshot the same way
    browser.py flags      PAGE            each distance the report (the --make command's
                                          output, made with --all) flags as a suspected blunder,
                                          uncontrolled, weakly controlled or misplaced shows that
                                          flag on the page, in the table of the worst distances
                                          and in the legend's colour; all four must occur
    browser.py timing     PAGE...         load-to-first-frame times, the best of --runs

Any of them can first make the page: --make COMMAND... -- runs COMMAND (up to "--") and fails
when it fails. Every run also fails on a console error, an uncaught exception, a failed
request, and any request that leaves the machine (anything but file:, data: and blob: URLs).

Status: 0 passed, 1 failed, 77 skipped (no Chromium; ctest reports the test as skipped).

Chromium's switches, found to work with Debian's chromium 156 as root in a container:
  --headless                      the new headless mode, which has WebGL
  --no-sandbox                    needed when running as root
  --use-angle=swiftshader         WebGL 2 drawn by SwiftShader on the CPU: there is no GPU
  --enable-unsafe-swiftshader     opt in to SwiftShader for WebGL; without it Chromium logs
                                  that the automatic fallback is deprecated
  --host-resolver-rules=...       every host name fails to resolve, so a page that tried to
                                  reach the network would fail at once and show up here
  --disable-background-networking, --disable-component-update, --disable-sync,
  --no-first-run, --disable-default-apps, --disable-extensions
                                  keep Chromium itself from calling out (updates, sync, field
                                  trials), so that every request seen belongs to the page
  --remote-debugging-pipe         the DevTools protocol on file descriptors 3 (in) and 4 (out)
"""
import argparse
import base64
import fcntl
import json
import math
import os
import re
import select
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zlib

SKIPPED = 77
WIDTH, HEIGHT = 1200, 800

SWITCHES = [
    '--headless',
    '--no-sandbox',
    '--use-angle=swiftshader',
    '--enable-unsafe-swiftshader',
    '--host-resolver-rules=MAP * ~NOTFOUND',
    '--disable-background-networking',
    '--disable-component-update',
    '--disable-sync',
    '--no-first-run',
    '--disable-default-apps',
    '--disable-extensions',
    '--mute-audio',
    '--remote-debugging-pipe',
]

LOCAL_SCHEMES = ('file:', 'data:', 'blob:')


class Failure(Exception):
    pass


# ---- The browser ------------------------------------------------------------------------

class Browser:
    """Chromium with one page, driven over the DevTools pipe. Records what the page says and
    requests, so that problems() can list what should not have happened."""

    def __init__(self, executable):
        self.profile = tempfile.mkdtemp(prefix='trilax-chromium-')
        to_browser_read, self.to_browser = os.pipe()
        self.from_browser, from_browser_write = os.pipe()

        def place_pipes():
            # Move both ends above 10 first, so that neither is overwritten by the other.
            read_end = fcntl.fcntl(to_browser_read, fcntl.F_DUPFD, 10)
            write_end = fcntl.fcntl(from_browser_write, fcntl.F_DUPFD, 10)
            os.dup2(read_end, 3)
            os.dup2(write_end, 4)

        self.log = open(os.path.join(self.profile, 'chromium.log'), 'w+')
        self.process = subprocess.Popen(
            [executable, *SWITCHES, '--user-data-dir=' + self.profile,
             '--window-size=%d,%d' % (WIDTH, HEIGHT), 'about:blank'],
            stdin=subprocess.DEVNULL, stdout=self.log, stderr=self.log,
            close_fds=False, preexec_fn=place_pipes)
        os.close(to_browser_read)
        os.close(from_browser_write)
        self.buffer = b''
        self.next_id = 0
        self.events = []
        self.session = None
        self.target = None

    def close(self):
        try:
            self.call('Browser.close', timeout=10)
        except Failure:
            pass
        try:
            self.process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        os.close(self.to_browser)
        os.close(self.from_browser)
        self.log.close()
        shutil.rmtree(self.profile, ignore_errors=True)

    def send(self, message):
        data = json.dumps(message).encode() + b'\0'
        while data:
            data = data[os.write(self.to_browser, data):]

    def receive(self, deadline):
        while b'\0' not in self.buffer:
            left = deadline - time.monotonic()
            if left <= 0:
                raise Failure('Chromium did not answer in time')
            ready, _, _ = select.select([self.from_browser], [], [], left)
            if ready:
                chunk = os.read(self.from_browser, 1 << 20)
                if not chunk:
                    raise Failure('Chromium closed the pipe (see its log)')
                self.buffer += chunk
        message, self.buffer = self.buffer.split(b'\0', 1)
        return json.loads(message)

    def call(self, method, params=None, session=True, timeout=60):
        self.next_id += 1
        message = {'id': self.next_id, 'method': method, 'params': params or {}}
        if session and self.session:
            message['sessionId'] = self.session
        self.send(message)
        deadline = time.monotonic() + timeout
        while True:
            reply = self.receive(deadline)
            if reply.get('id') == self.next_id:
                if 'error' in reply:
                    raise Failure('%s: %s' % (method, reply['error'].get('message')))
                return reply.get('result', {})
            if 'method' in reply:
                self.events.append(reply)

    def open(self, url, domains=('Runtime', 'Log', 'Network', 'Page')):
        """Opens `url` in a new tab, closing the one before, with DevTools reporting on
        `domains`."""
        if self.session:
            self.call('Target.closeTarget', {'targetId': self.target}, session=False)
        self.target = self.call('Target.createTarget', {'url': 'about:blank'}, session=False)['targetId']
        self.session = self.call('Target.attachToTarget', {'targetId': self.target, 'flatten': True},
                                 session=False)['sessionId']
        for domain in domains:
            self.call(domain + '.enable')
        self.call('Emulation.setDeviceMetricsOverride',
                  {'width': WIDTH, 'height': HEIGHT, 'deviceScaleFactor': 1, 'mobile': False})
        self.call('Page.navigate', {'url': url})

    def evaluate(self, expression, timeout=60):
        result = self.call('Runtime.evaluate', {'expression': expression, 'returnByValue': True,
                                                'awaitPromise': True}, timeout=timeout)
        if 'exceptionDetails' in result:
            details = result['exceptionDetails']
            raise Failure('the page threw: %s' % details.get('exception', {}).get('description', details.get('text')))
        return result['result'].get('value')

    def wait_until(self, expression, timeout, what):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            value = self.evaluate(expression)
            if value:
                return value
            time.sleep(0.1)
        raise Failure('timed out waiting for ' + what)

    def wait_ready(self, timeout=120):
        status = '(document.getElementById("status") || {})'
        self.wait_until('Boolean(window.trilaxApp && window.trilaxApp.ready) || %s.className === "failed"' % status,
                        timeout, 'the page to draw its first frame')
        failed = self.evaluate('%s.className === "failed" ? %s.textContent : ""' % (status, status))
        if failed:
            raise Failure(failed)

    def mouse(self, kind, x, y, **options):
        self.call('Input.dispatchMouseEvent', {'type': kind, 'x': x, 'y': y, **options})

    def problems(self):
        """What went wrong while the page ran: console errors, exceptions, failed requests and
        requests that are not local."""
        found = []
        for event in self.events:
            method, params = event['method'], event.get('params', {})
            if method == 'Runtime.consoleAPICalled' and params.get('type') in ('error', 'assert'):
                found.append('console %s: %s' % (params['type'], ' '.join(
                    str(arg.get('value', arg.get('description', ''))) for arg in params.get('args', []))))
            elif method == 'Runtime.exceptionThrown':
                details = params.get('exceptionDetails', {})
                found.append('exception: %s' % details.get('exception', {}).get('description', details.get('text')))
            elif method == 'Log.entryAdded' and params['entry'].get('level') == 'error':
                found.append('log: %s' % params['entry'].get('text'))
            elif method == 'Network.requestWillBeSent':
                url = params['request']['url']
                if not url.startswith(LOCAL_SCHEMES):
                    found.append('network access: ' + url)
            elif method == 'Network.loadingFailed':
                found.append('failed request: %s' % params.get('errorText'))
        return found

    def warnings(self):
        return ['console warning: ' + ' '.join(str(arg.get('value', '')) for arg in e['params'].get('args', []))
                for e in self.events
                if e['method'] == 'Runtime.consoleAPICalled' and e['params'].get('type') == 'warning']


def find_chromium():
    for name in (os.environ.get('CHROMIUM'), 'chromium', 'chromium-browser', 'google-chrome'):
        if name and shutil.which(name):
            return shutil.which(name)
    return None


def page_url(path):
    return 'file://' + os.path.abspath(path)


# ---- Pictures ---------------------------------------------------------------------------

def unfilter(kind, line, previous, channels):
    """Undoes one PNG row filter in place (RFC 2083, section 6)."""
    if kind == 0:
        return
    if kind == 2:
        line[:] = bytes((a + b) & 255 for a, b in zip(line, previous))
        return
    for i in range(len(line)):
        left = line[i - channels] if i >= channels else 0
        if kind == 1:
            line[i] = (line[i] + left) & 255
        elif kind == 3:
            line[i] = (line[i] + ((left + previous[i]) >> 1)) & 255
        else:
            up = previous[i]
            corner = previous[i - channels] if i >= channels else 0
            p = left + up - corner
            pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
            line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 255


def read_png(data):
    """(width, height, rows) of an 8-bit RGB or RGBA PNG without interlacing; each row is a
    bytearray of red, green, blue (and alpha) bytes."""
    if data[:8] != b'\x89PNG\r\n\x1a\n':
        raise Failure('not a PNG')
    at, idat, header = 8, b'', None
    while at < len(data):
        length, kind = struct.unpack('>I4s', data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b'IHDR':
            header = struct.unpack('>IIBBBBB', body)
        elif kind == b'IDAT':
            idat += body
        at += 12 + length
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace:
        raise Failure('an unexpected PNG kind')
    channels = 3 if colour == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        unfilter(raw[y * (stride + 1)], line, previous, channels)
        rows.append(line)
        previous = line
    return width, height, channels, rows


def colour_counts(png, box):
    """How many pixels of each kind the box (left, top, right, bottom) of the picture holds."""
    width, height, channels, rows = read_png(png)
    left, top, right, bottom = box or (0, 0, width, height)
    counts = {'all': 0, 'white': 0, 'red': 0, 'blue': 0, 'black': 0, 'grey': 0}
    for line in rows[top:bottom]:
        part = line[left * channels:right * channels]
        for r, g, b in zip(part[0::channels], part[1::channels], part[2::channels]):
            counts['all'] += 1
            if r > 245 and g > 245 and b > 245:
                counts['white'] += 1
            elif r < 50 and g < 50 and b < 50:
                counts['black'] += 1
            elif r - max(g, b) > 60:
                counts['red'] += 1
            elif b - r > 60 and b > 110:
                counts['blue'] += 1
            elif abs(r - g) < 12 and abs(g - b) < 12 and 140 < r < 225:
                counts['grey'] += 1
    return counts


def check_picture(png, box=None):
    """The screenshot of the room: mostly white, with the drawing's colours in the view: black
    fixed points, grey distances, and both ends of the residual scale."""
    counts = colour_counts(png, box)
    print('pixels in the view: %s' % counts)
    wanted = {'white': counts['all'] // 2, 'black': 20, 'grey': 50, 'red': 20, 'blue': 20}
    short = ['%s (%d, wanted %d)' % (name, counts[name], least)
             for name, least in wanted.items() if counts[name] < least]
    if short:
        raise Failure('the picture lacks ' + ', '.join(short))


# ---- Runs -------------------------------------------------------------------------------

def run_selftest(browser, page, timeout, required=()):
    browser.open(page_url(page) + '#selftest')
    browser.wait_ready()
    text = browser.wait_until(
        '(() => { const t = document.getElementById("selftest").textContent; '
        'return /\\d+ passed, \\d+ failed$/.test(t) ? t : ""; })()', timeout, 'the self-test')
    print(text)
    passed, failed = map(int, re.search(r'(\d+) passed, (\d+) failed$', text).groups())
    if failed or not passed:
        raise Failure('the self-test failed')
    checked = [line[len('ok     '):] for line in text.split('\n') if line.startswith('ok     ')]
    for check in required:
        if not any(name.startswith(check) for name in checked):
            raise Failure('the self-test did not check: ' + check)


def state(browser):
    return browser.evaluate('trilaxApp.settled().then(() => trilaxApp.view.state())')


def canvas_box(browser):
    return browser.evaluate('(() => { const r = document.getElementById("view").getBoundingClientRect(); '
                            'return [r.left, r.top, r.width, r.height]; })()')


def quaternion_angle(a, b):
    dot = abs(sum(x * y for x, y in zip(a, b)))
    return 2 * math.acos(min(1.0, dot))


def expect(condition, what, detail=''):
    print(('ok     ' if condition else 'FAILED ') + what + ('' if condition else '  ' + str(detail)))
    return condition


def run_events(browser, page):
    browser.open(page_url(page))
    browser.wait_ready()
    left, top, width, height = canvas_box(browser)
    cx, cy = left + width / 2, top + height / 2
    good = True

    # A drag across the view turns the network about its centre.
    before = state(browser)
    browser.mouse('mouseMoved', cx, cy)
    browser.mouse('mousePressed', cx, cy, button='left', buttons=1, clickCount=1)
    for step in range(1, 9):
        browser.mouse('mouseMoved', cx + 10 * step, cy, button='left', buttons=1)
    browser.mouse('mouseReleased', cx + 80, cy, button='left', buttons=0, clickCount=1)
    after = state(browser)
    angle = quaternion_angle(before['orientation'], after['orientation'])
    good &= expect(abs(angle - 80 * before['turnPerPixel']) < 1e-6,
                   'a drag of 80 pixels turns the view by 80 times the rate', (angle, before['turnPerPixel']))
    good &= expect(after['target'] == before['target'] and after['distance'] == before['distance'],
                   'and keeps its centre and distance')

    # The wheel zooms.
    browser.mouse('mouseWheel', cx, cy, deltaX=0, deltaY=100)
    zoomed = state(browser)
    factor = math.exp(100 * before['wheelRate'])
    good &= expect(abs(zoomed['distance'] / after['distance'] - factor) < 1e-9,
                   'the wheel moves the camera out by its factor', (zoomed['distance'], after['distance']))

    # A right-drag moves the view with the pointer.
    target = zoomed['target']
    browser.mouse('mousePressed', cx, cy, button='right', buttons=2, clickCount=1)
    for step in range(1, 5):
        browser.mouse('mouseMoved', cx + 10 * step, cy - 5 * step, button='right', buttons=2)
    browser.mouse('mouseReleased', cx + 40, cy - 20, button='right', buttons=0, clickCount=1)
    state(browser)
    at = browser.evaluate('trilaxApp.view.project(%s)' % json.dumps(target))
    good &= expect(abs(at['x'] - (width / 2 + 40)) < 1e-6 and abs(at['y'] - (height / 2 - 20)) < 1e-6,
                   'a right-drag moves what was at the centre with the pointer', at)

    # Hovering over a point finds it; double-clicking it centres the view on it.
    point = browser.evaluate(ISOLATED_POINT)
    if not expect(point is not None, 'a point stands alone on screen'):
        return False
    x, y = left + point['x'], top + point['y']
    browser.mouse('mouseMoved', x, y)
    hovered = browser.wait_until('trilaxApp.hovered ? trilaxApp.hovered : null', 10, 'the hover')
    good &= expect(hovered == {'kind': 'point', 'index': point['index']}, 'hovering finds the point', hovered)
    for count in (1, 2):
        browser.mouse('mousePressed', x, y, button='left', buttons=1, clickCount=count)
        browser.mouse('mouseReleased', x, y, button='left', buttons=0, clickCount=count)
    centred = state(browser)
    good &= expect(all(abs(a - b) <= 1e-9 * max(1.0, abs(b)) for a, b in zip(centred['target'], point['place'])),
                   'double-clicking it centres the view on it', (centred['target'], point['place']))
    return good


# A point of the drawing at least 16 pixels from every other on screen, with its place.
ISOLATED_POINT = '''(() => {
    const app = trilaxApp, net = app.net, c = net.centre;
    const places = [];
    for (let i = 0; i < net.n; ++i) {
        if (!net.finite[i]) { places.push(null); continue; }
        const local = [0, 1, 2].map((a) => net.positions[3 * i + a] - c[a]);
        const at = app.view.project(local);
        places.push(at.inFront ? {x: at.x, y: at.y, place: local} : null);
    }
    for (let i = 0; i < places.length; ++i) {
        const p = places[i];
        if (!p || p.x < 20 || p.y < 20 || p.x > app.view.width - 20 || p.y > app.view.height - 20) continue;
        if (places.every((q, j) => j === i || !q || Math.hypot(q.x - p.x, q.y - p.y) >= 16))
            return {index: i, x: p.x, y: p.y, place: p.place};
    }
    return null;
})()'''


def run_screenshot(browser, page, png_path, copy):
    browser.open(page_url(page))
    browser.wait_ready()
    state(browser)
    left, top, width, height = canvas_box(browser)
    if copy:
        # The kept picture shows the figures of the worst distance, as hovering shows them.
        at = browser.evaluate(WORST_MIDDLE)
        browser.mouse('mouseMoved', left + at['x'], top + at['y'])
        browser.wait_until('Boolean(trilaxApp.hovered)', 10, 'the hover')
        state(browser)
    shot = browser.call('Page.captureScreenshot', {'format': 'png'})
    png = base64.b64decode(shot['data'])
    for path in [png_path] + ([copy] if copy else []):
        with open(path, 'wb') as out:
            out.write(png)
    check_picture(png, (int(left), int(top), int(left + width), int(top + height)))


# Where the middle of the first distance of the table shows.
WORST_MIDDLE = '''(() => {
    const app = trilaxApp, net = app.net, c = net.centre;
    const k = Number(document.querySelector('#worst tbody tr').dataset.distance);
    const middle = [0, 1, 2].map((a) => (net.positions[3 * net.pairs[2 * k] + a] +
        net.positions[3 * net.pairs[2 * k + 1] + a]) / 2 - c[a]);
    return app.view.project(middle);
})()'''


# The report's words for a distance's flag, and the page's short name for it in the table.
FLAG_NAMES = {'suspected blunder': 'blunder', 'uncontrolled': 'uncontrolled',
              'weakly controlled': 'weak', 'misplaced': 'misplaced'}
# What the legend calls each flag's colour, where it is not the report's word.
LEGEND_TEXT = {'misplaced': 'off because a misplaced point is'}


def report_flags(report):
    """{(point1, point2): flag word} from the report: the rows of its table of distances by |w|
    (made with --all, so every tested distance is there) and its list of uncontrolled ones,
    which are not tested."""
    flags = {}
    in_table = False
    for line in report.split('\n'):
        if line.startswith('Distances by |w|'):
            in_table = True
            continue
        if in_table and not line.strip():
            in_table = False
        if in_table:
            fields = line.split()
            if len(fields) > 8 and fields[0].isdigit():
                flags[(int(fields[0]), int(fields[1]))] = ' '.join(fields[8:])
        found = re.match(r'\s+uncontrolled\s+\d+: (.*) \(r <', line)
        if found:
            for pair in found.group(1).replace(' and ', ', ').split(', '):
                a, b = pair.split('<->')
                flags[(int(a), int(b))] = 'uncontrolled'
    return flags


# For each pair [a, b] (numbered from 1): the distance's index, the flag its figures show when
# chosen, its row of the table of the worst (or null), and its line's colour.
PAGE_FLAGS = '''((pairs) => {
    const app = trilaxApp, net = app.net;
    return pairs.map(([a, b]) => {
        let k = -1;
        for (let j = 0; j < net.m && k < 0; ++j)
            if ((net.pairs[2 * j] === a - 1 && net.pairs[2 * j + 1] === b - 1) ||
                (net.pairs[2 * j] === b - 1 && net.pairs[2 * j + 1] === a - 1)) k = j;
        if (k < 0) return null;
        app.choose({kind: 'distance', index: k});
        const info = Array.from(document.querySelectorAll('#info tr')).find((tr) => tr.firstChild.textContent === 'flag');
        const row = document.querySelector('#worst tbody tr[data-distance="' + k + '"]');
        const line = Array.from(net.lines).indexOf(k);
        return {k, shown: info ? info.lastChild.textContent : '', table: row ? row.lastChild.textContent : null,
            colour: Array.from(app.drawing.lineColours.array.subarray(6 * line, 6 * line + 3))};
    });
})'''

# The legend's swatches: {text: [r, g, b]}.
LEGEND_SWATCHES = '''(() => {
    const swatches = {};
    for (const mark of document.querySelectorAll('#legend .mark[style]')) {
        const rgb = mark.style.background.match(/\\d+/g).map(Number);
        swatches[mark.parentElement.textContent] = rgb;
    }
    return swatches;
})()'''


def run_flags(browser, page, report):
    browser.open(page_url(page))
    browser.wait_ready()
    expected = report_flags(report)
    kinds = sorted(set(expected.values()))
    good = expect(sorted(FLAG_NAMES) == kinds, 'the report flags distances of all four kinds', kinds)
    pairs = sorted(expected)
    shown = browser.evaluate(PAGE_FLAGS + '(%s)' % json.dumps(pairs))
    swatches = browser.evaluate(LEGEND_SWATCHES)
    for pair, found in zip(pairs, shown):
        word = expected[pair]
        name = '%d-%d (%s)' % (pair[0], pair[1], word)
        if not expect(found is not None, name + ' is a distance of the page'):
            good = False
            continue
        good &= expect(found['shown'] == word, name + ': its figures name the flag', found['shown'])
        if found['table'] is not None:
            good &= expect(found['table'] == FLAG_NAMES[word], name + ': the table names it',
                           found['table'])
        legend = LEGEND_TEXT.get(word, word)
        swatch = next((rgb for text, rgb in swatches.items() if text.startswith(legend)), None)
        if word != 'suspected blunder':  # blunders darken by |w| from the swatch's red
            good &= expect(swatch == found['colour'], name + ': drawn in its colour in the legend',
                           (found['colour'], swatch))
    return good


def run_timing(browser, pages, runs):
    """For each page, the run with the earliest first frame: milliseconds from asking for the
    page to its script starting (reading and parsing the file, linking the modules), decoding
    the data, building the drawing, and drawing and finishing the first frame."""
    print('%-28s %8s %8s %8s %8s %8s %10s' % ('page', 'MB', 'parse', 'decode', 'build', 'frame',
                                              'to frame'))
    for page in pages:
        best = None
        for _ in range(runs):
            asked = time.time() * 1000
            # Watching the network would have DevTools keep a copy of the page as it loads.
            browser.open(page_url(page), domains=('Runtime', 'Log', 'Page'))
            browser.wait_ready(timeout=600)
            t = browser.evaluate('trilaxApp.timing')
            row = (t['startedAt'] - asked, t['decoded'] - t['started'], t['built'] - t['decoded'],
                   t['firstFrame'] - t['built'], t['firstFrameAt'] - asked)
            if best is None or row[-1] < best[-1]:
                best = row
        print('%-28s %8.1f %8.0f %8.0f %8.0f %8.0f %10.0f' % ((os.path.basename(page), os.path.getsize(page) / 1e6) + best))


def make_page(command):
    """Runs the command that makes the page and returns what it printed (its report), which
    it also passes on."""
    if not command:
        return ''
    done = subprocess.run(command, stdout=subprocess.PIPE, universal_newlines=True)
    sys.stdout.write(done.stdout)
    if done.returncode != 0:
        raise Failure('making the page failed: ' + ' '.join(command))
    return done.stdout


def main():
    arguments = sys.argv[1:]
    command = []
    if '--make' in arguments:
        at = arguments.index('--make')
        end = arguments.index('--', at) if '--' in arguments[at:] else len(arguments)
        command = arguments[at + 1:end]
        arguments = arguments[:at] + arguments[end + 1:]
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('mode', choices=['selftest', 'events', 'screenshot', 'picture', 'flags', 'timing'])
    parser.add_argument('files', nargs='+')
    parser.add_argument('--runs', type=int, default=3)
    parser.add_argument('--timeout', type=float, default=300)
    parser.add_argument('--require', action='append', default=[])
    options = parser.parse_args(arguments)

    if options.mode == 'picture':
        with open(options.files[0], 'rb') as png:
            check_picture(png.read())
        return 0
    executable = find_chromium()
    if executable is None:
        print('SKIPPED: no Chromium found (install Debian\'s chromium package)')
        return SKIPPED
    report = make_page(command)
    browser = Browser(executable)
    good = True
    try:
        if options.mode == 'selftest':
            run_selftest(browser, options.files[0], options.timeout, options.require)
        elif options.mode == 'events':
            good = run_events(browser, options.files[0])
        elif options.mode == 'flags':
            good = run_flags(browser, options.files[0], report)
        elif options.mode == 'screenshot':
            run_screenshot(browser, options.files[0], options.files[1],
                           options.files[2] if len(options.files) > 2 else None)
        else:
            run_timing(browser, options.files, options.runs)
    except Failure as failure:
        print('FAILED: %s' % failure)
        good = False
    finally:
        problems = browser.problems()
        for warning in browser.warnings():
            print(warning)
        browser.close()
    for problem in problems:
        print('FAILED: ' + problem)
    return 0 if good and not problems else 1


if __name__ == '__main__':
    sys.exit(main())
