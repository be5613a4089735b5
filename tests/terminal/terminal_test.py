#!/usr/bin/env python3
"""Runs trilax with standard error on a pseudo-terminal and checks the status line of a long fit.

The fit is made long without a slow network: once "Fitting:" has arrived, the process is stopped
for a while and continued, which the steady clock counts as time spent fitting. Checks:
  - a short fit on a terminal writes exactly the reports, byte for byte (line ends as the
    terminal turns them into carriage return and line feed);
  - a long fit shows status lines, cut to the terminal's width, and erases the last one, so that the screen ends up showing exactly what a run to a file writes;
  - the run to a file holds no control character of the status line;
  - Ctrl-C typed during a long fit ends trilax by SIGINT, leaves no half status line on the
    screen and no result file, and leaves the input as it was.
Usage: terminal_test.py <trilax> <worked example input> <worked example expected stderr>
"""

import os
import pty
import re
import select
import signal
import subprocess
import sys
import tempfile
import time
import fcntl
import struct
import termios

COLUMNS = 40
DRAW = re.compile(rb'\r([^\r\n\x1b]*)\x1b\[K')
STATUS = re.compile(r'pass (\d+)  mean squared error ')

failures = []


def fail(text):
    failures.append(text)
    print('FAIL: ' + text)


def grid_network(side):
    """A rigid grid of side^3 points at unit spacing, four of them fixed, the others estimated a
    fixed pseudo-random amount off the grid; each point is tied to its +x, +y and +z neighbours
    and the three face diagonals."""
    state = 12345

    def noise():
        nonlocal state
        state = (state * 1103515245 + 12345) % 2**31
        return 0.6 * (state / 2**31 - 0.5)

    def index(i, j, k):
        return (i * side + j) * side + k + 1

    fixed = {(0, 0, 0), (side - 1, 0, 0), (0, side - 1, 0), (0, 0, side - 1)}
    cells = [(i, j, k) for i in range(side) for j in range(side) for k in range(side)]
    lines = [str(side**3)]
    for i, j, k in cells:
        n = index(i, j, k)
        if (i, j, k) in fixed:
            lines += ['x %d %d' % (n, i), 'y %d %d' % (n, j), 'z %d %d' % (n, k)]
        else:
            lines.append('e %d %.3f %.3f %.3f' % (n, i + noise(), j + noise(), k + noise()))
    steps = ((1, 0, 0), (0, 1, 0), (0, 0, 1), (1, 1, 0), (1, 0, 1), (0, 1, 1))
    for i, j, k in cells:
        for di, dj, dk in steps:
            if i + di < side and j + dj < side and k + dk < side:
                length = (di * di + dj * dj + dk * dk)**0.5
                lines.append('d %d %d %.4f' %
                             (index(i, j, k), index(i + di, j + dj, k + dk), length))
    return '\n'.join(lines) + '\n'


class TerminalRun:
    """trilax with standard input and standard error on a new pseudo-terminal."""

    def __init__(self, trilax, args, cwd, controlling=False, ignore_interrupt=False):
        """With `controlling`, the terminal is trilax's controlling terminal, so that the keys
        written by type() reach it as a user's would (Ctrl-C as SIGINT); `ignore_interrupt`
        starts trilax with SIGINT ignored, as nohup and shells' traps do."""
        self.master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack('HHHH', 24, COLUMNS, 0, 0))
        self.stdout_path = os.path.join(cwd, 'terminal.stdout')

        def prepare():
            if controlling:
                fcntl.ioctl(0, termios.TIOCSCTTY, 0)
            if ignore_interrupt:
                signal.signal(signal.SIGINT, signal.SIG_IGN)

        with open(self.stdout_path, 'wb') as stdout:
            self.process = subprocess.Popen([trilax] + args, cwd=cwd, stdin=slave,
                                            stdout=stdout, stderr=slave,
                                            start_new_session=True, preexec_fn=prepare)
        os.close(slave)
        self.output = b''
        self.closed = False

    def read_until(self, found, timeout):
        """Reads the terminal until found(output) holds, the terminal closes or time runs out;
        returns whether found(output) holds."""
        deadline = time.monotonic() + timeout
        while not found(self.output) and not self.closed:
            left = deadline - time.monotonic()
            if left <= 0:
                break
            ready, _, _ = select.select([self.master], [], [], left)
            if not ready:
                continue
            try:
                chunk = os.read(self.master, 65536)
            except OSError:  # EIO: every writer has closed the terminal
                chunk = b''
            if not chunk:
                self.closed = True
            self.output += chunk
        return found(self.output)

    def type(self, keys):
        os.write(self.master, keys)

    def finish(self):
        self.read_until(lambda output: False, 60)
        os.close(self.master)
        status = self.process.wait(60)
        with open(self.stdout_path, 'rb') as stdout:
            if stdout.read():
                fail('standard output is not empty')
        return status


def screen(output):
    """The lines a terminal shows after receiving `output`: a carriage return goes back to the
    start of the line, ESC [ K erases from the cursor to the end of the line, a line feed ends
    the line; other characters overwrite the line at the cursor."""
    shown = []
    for raw in output.split(b'\n'):
        line = bytearray()
        column = 0
        for piece in re.split(rb'(\r|\x1b\[K)', raw):
            if piece == b'\r':
                column = 0
            elif piece == b'\x1b[K':
                del line[column:]
            else:
                line[column:column + len(piece)] = piece
                column += len(piece)
        shown.append(bytes(line))
    return shown


def short_fit(trilax, worked_input, worked_stderr, work):
    with open(worked_input, 'rb') as source, open(os.path.join(work, 'in.par'), 'wb') as copy:
        copy.write(source.read())
    run = TerminalRun(trilax, ['in.par', 'out.par'], work)
    status = run.finish()
    with open(worked_stderr, 'rb') as expected_file:
        expected = expected_file.read().replace(b'\n', b'\r\n')
    if status != 0:
        fail('short fit: status %d' % status)
    if run.output != expected:
        fail('short fit: the terminal received %r, expected %r' % (run.output, expected))


def long_fit(trilax, work):
    with open(os.path.join(work, 'grid.par'), 'w') as network:
        network.write(grid_network(10))

    with open(os.path.join(work, 'file.stderr'), 'wb') as stderr:
        file_status = subprocess.run([trilax, 'grid.par', 'file.par'], cwd=work,
                                     stdout=subprocess.DEVNULL, stderr=stderr).returncode
    with open(os.path.join(work, 'file.stderr'), 'rb') as stderr:
        reports = stderr.read()
    if file_status != 0:
        fail('long fit to a file: status %d' % file_status)
    if b'\r' in reports or b'\x1b' in reports:
        fail('the run to a file received control characters')

    run = TerminalRun(trilax, ['grid.par', 'terminal.par'], work)
    if not run.read_until(lambda output: b'Fitting:\r\n' in output, 60):
        fail('"Fitting:" never arrived')
    # Three pauses: the first longer than the delay before the line shows, the others longer
    # than the time between two draws. Each time the process runs on, a draw must follow.
    for pause in (1.2, 0.4, 0.4):
        draws = len(DRAW.findall(run.output))
        run.process.send_signal(signal.SIGSTOP)
        time.sleep(pause)
        run.process.send_signal(signal.SIGCONT)
        if not run.read_until(lambda output: len(DRAW.findall(output)) > draws, 30):
            fail('no status line after a pause of %.1f s (the fit may be too short)' % pause)
            break
    status = run.finish()
    if status != 0:
        fail('long fit on a terminal: status %d' % status)

    # Every status line is longer than the terminal is wide, so each draw shows the first
    # COLUMNS - 1 characters: the width was read from the terminal.
    fitting = run.output[run.output.index(b'Fitting:\r\n'):]
    texts = [text.decode() for text in DRAW.findall(fitting) if text]
    passes = []
    for text in texts:
        match = STATUS.match(text)
        if match is None or len(text) != COLUMNS - 1:
            fail('unexpected status line %r' % text)
        else:
            passes.append(int(match.group(1)))
    if len(texts) < 3:
        fail('%d status lines drawn, expected at least 3' % len(texts))
    if passes != sorted(set(passes)):
        fail('pass numbers do not increase: %r' % passes)
    if not fitting.split(b'Total error:')[0].endswith(b'\r\x1b[K'):
        fail('the status line is not erased right before "Total error:"')

    results = []
    for name in ('file.par', 'terminal.par'):
        path = os.path.join(work, name)
        results.append(open(path, 'rb').read() if os.path.exists(path) else None)
    if results[0] is None or results[0] != results[1]:
        fail('the result files of the two runs differ or are missing')
    if screen(run.output) != screen(reports.replace(b'\n', b'\r\n')):
        fail('the terminal does not end up showing exactly the reports')
    if DRAW.sub(b'', run.output) != reports.replace(b'\n', b'\r\n'):
        fail('the terminal received more than the reports and the status lines')
    print('%d status lines, passes %r' % (len(texts), passes))


def interrupted_fit(trilax, work):
    with open(os.path.join(work, 'grid.par'), 'w') as network:
        network.write(grid_network(12))
    with open(os.path.join(work, 'grid.par'), 'rb') as network:
        input_before = network.read()
    with open(os.path.join(work, 'file.stderr'), 'wb') as stderr:
        subprocess.run([trilax, 'grid.par', 'file.par'], cwd=work, stdout=subprocess.DEVNULL,
                       stderr=stderr)
    with open(os.path.join(work, 'file.stderr'), 'rb') as stderr:
        reports = stderr.read()
    up_to_fitting = reports[:reports.index(b'Fitting:\n') + len(b'Fitting:\n')]

    def run_and_interrupt(result, ignore_interrupt=False):
        """Types Ctrl-C mid-fit, with a status line shown; returns the run and its status."""
        run = TerminalRun(trilax, ['grid.par', result], work, controlling=True,
                          ignore_interrupt=ignore_interrupt)
        if not run.read_until(lambda output: b'Fitting:\r\n' in output, 60):
            fail('interrupted fit: "Fitting:" never arrived')
        # A pause longer than the delay before the line shows, then Ctrl-C while the process is
        # stopped again right after a draw: the signal waits, and arrives mid-fit with a line
        # shown.
        run.process.send_signal(signal.SIGSTOP)
        time.sleep(1.2)
        run.process.send_signal(signal.SIGCONT)
        if not run.read_until(lambda output: DRAW.search(output) is not None, 30):
            fail('interrupted fit: no status line was drawn')
        run.process.send_signal(signal.SIGSTOP)
        run.type(b'\x03')
        run.process.send_signal(signal.SIGCONT)
        return run, run.finish()

    run, status = run_and_interrupt('interrupted.par')

    if status != -signal.SIGINT:
        fail('interrupted fit: status %d, expected death by SIGINT' % status)
    if b'Total error:' in run.output:
        fail('interrupted fit: the fit ran to its end before Ctrl-C arrived')
    shown = screen(run.output)
    expected = screen(up_to_fitting.replace(b'\n', b'\r\n'))
    if shown != expected:
        fail('interrupted fit: the screen shows %r at its end, expected %r' %
             (shown[-3:], expected[-3:]))
    if os.path.exists(os.path.join(work, 'interrupted.par')):
        fail('interrupted fit: a result file was written')
    with open(os.path.join(work, 'grid.par'), 'rb') as network:
        if network.read() != input_before:
            fail('interrupted fit: the input changed')

    # Started with SIGINT ignored, trilax keeps ignoring it and fits to the end.
    run, status = run_and_interrupt('ignored.par', ignore_interrupt=True)
    if status != 0 or not os.path.exists(os.path.join(work, 'ignored.par')):
        fail('fit with SIGINT ignored: status %d, or no result file' % status)


def main():
    trilax, worked_input, worked_stderr = sys.argv[1:4]
    with tempfile.TemporaryDirectory() as work:
        short_fit(trilax, worked_input, worked_stderr, work)
        long_fit(trilax, work)
        interrupted_fit(trilax, work)
    print('%d failed' % len(failures) if failures else 'terminal checks passed')
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
