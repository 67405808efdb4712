#!/usr/bin/env python3
"""A newcomer's first hour: clones the checkout into a temporary folder and
runs the commands of the README's "Your first hour" section there as they
are written, on free loopback ports, each long-running one in a terminal of
its own (a pseudo-terminal, so Ctrl+C is the one a user types).

The commands come from the README itself, in its order; only the ports, the
printed password and the token are filled in. A command that fails, an
answer that does not match the "# ..." lines under it (where "…" stands for
anything), or a README command this script does not run, fails the test.
Everything started is stopped at the end, also on failure.

    tests/app/first_hour_test.py [checkout]      (default: this script's checkout)

Cost: `make run` in a fresh clone builds the server (release) and runs
`npm ci` from the machine's npm cache; JOBS from the environment or from the
calling make's command line limits the build as it does for make.
"""
import json
import os
import pty
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
import urllib.request

SKIP = 77
STRONG_PASSWORD = 'Quiet-Harbor-4817-lamp'
BUILD_TIMEOUT = 1200


def log(text):
    print(f'first-hour: {text}', flush=True)


class Failure(Exception):
    pass


# --- the README -------------------------------------------------------------

class Command:
    def __init__(self, text):
        self.text = text
        self.expected = []  # the "# ..." lines shown under it
        self.taken = False


def first_hour_commands(readme):
    """The commands of the section in order, each with the output lines the
    README shows for it. A block of "#" lines alone belongs to the command
    before it."""
    section = re.search(r'^## Your first hour\n(.*?)(?=^## )', readme, re.M | re.S)
    if not section:
        raise Failure('README.md has no "## Your first hour" section')
    commands = []
    pending = ''
    for line in section.group(1).splitlines():
        if not line.startswith('    '):
            continue
        line = line[4:]
        if pending:
            pending += '\n' + line
        elif line.startswith('#'):
            if not commands:
                raise Failure(f'README output line before any command: {line}')
            commands[-1].expected.append(line[1:].strip())
            continue
        else:
            pending = line
        if pending.endswith('\\'):
            continue
        commands.append(Command(pending))
        pending = ''
    return commands


class Readme:
    def __init__(self, text, ports):
        self.commands = first_hour_commands(text)
        self.ports = ports
        self.values = {}
        self.at = 0

    def take(self, pred, what):
        """The next command after the last one taken that `pred` accepts."""
        for i in range(self.at, len(self.commands)):
            if pred(self.commands[i].text):
                self.at = i + 1
                self.commands[i].taken = True
                return self.commands[i]
        raise Failure(f'README "Your first hour" has no {what} after the commands already run')

    def fill(self, text):
        for default, port in self.ports.items():
            text = text.replace(f'127.0.0.1:{default}', f'127.0.0.1:{port}')
        for name, value in self.values.items():
            text = text.replace(f'<{name}>', value)
        return text

    def pattern(self, line):
        parts = re.split(r'(…|<[^>]+>)', self.fill(line))
        return ''.join('.*' if p == '…' or (p.startswith('<') and p.endswith('>')) else re.escape(p) for p in parts)

    def check(self, command, output, what):
        """Each "# ..." line matches a whole line of the output, in order."""
        lines = [l.strip() for l in output.replace('\r', '').split('\n')]
        at = 0
        for expected in command.expected:
            regex = re.compile(self.pattern(expected))
            while at < len(lines) and not regex.fullmatch(lines[at]):
                at += 1
            if at == len(lines):
                raise Failure(f'{what}: no line like "{expected}" in:\n{output}')
            at += 1

    def not_taken(self):
        return [c.text for c in self.commands if not c.taken]


# --- processes --------------------------------------------------------------

def session_members(sid):
    pids = []
    for entry in os.listdir('/proc'):
        if not entry.isdigit():
            continue
        try:
            with open(f'/proc/{entry}/stat') as f:
                fields = f.read().rsplit(')', 1)[1].split()
        except OSError:
            continue
        if int(fields[3]) == sid:  # state ppid pgrp session
            pids.append(int(entry))
    return pids


class Terminal:
    """A command in a terminal of its own, as a user starts it in a new
    window: its own session with a pseudo-terminal, output kept as it comes."""

    def __init__(self, command, cwd, env, name):
        self.name = name
        self.output = ''
        self.lock = threading.Lock()
        self.status = None
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            try:
                os.chdir(cwd)
                os.execve('/bin/bash', ['bash', '-c', command], env)
            finally:
                os._exit(127)
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        while True:
            try:
                data = os.read(self.fd, 65536)
            except OSError:
                break
            if not data:
                break
            with self.lock:
                self.output += data.decode('utf-8', 'replace')

    def text(self):
        """The output as the terminal shows it, near enough: a line keeps
        what was written after its last return to the first column."""
        with self.lock:
            raw = self.output
        raw = re.sub(r'\x1b\[\d*G', '\r', raw)
        lines = []
        for line in raw.split('\n'):
            parts = [p for p in line.split('\r') if p]
            lines.append(re.sub(r'\x1b\[[0-9;?]*[A-Za-z]', '', parts[-1] if parts else ''))
        return '\n'.join(lines)

    def wait_for(self, regex, timeout):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if m := re.search(regex, self.text(), re.M):
                return m
            if self.poll() is not None:
                time.sleep(0.2)  # the last output
                if m := re.search(regex, self.text(), re.M):
                    return m
                raise Failure(f'{self.name} ended (status {self.status}) before "{regex}":\n{self.text()}')
            time.sleep(0.1)
        raise Failure(f'{self.name}: no "{regex}" within {timeout} s:\n{self.text()[-4000:]}')

    def poll(self):
        if self.status is None:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                self.status = os.waitstatus_to_exitcode(status)
        return self.status

    def wait(self, timeout, unless=None):
        """Its status once it ends; fails when it runs on for `timeout`
        seconds or prints a line matching `unless` first."""
        deadline = time.monotonic() + timeout
        while self.poll() is None:
            if unless and re.search(unless, self.text(), re.M):
                raise Failure(f'{self.name} printed "{unless}":\n{self.text()[-4000:]}')
            if time.monotonic() > deadline:
                raise Failure(f'{self.name} still running after {timeout} s:\n{self.text()[-4000:]}')
            time.sleep(0.1)
        self.reader.join(5)
        return self.status

    def ctrl_c(self):
        os.write(self.fd, b'\x03')

    def kill_all(self):
        """Everything of its session, left over or not."""
        self.poll()
        for sig in (signal.SIGTERM, signal.SIGKILL):
            members = session_members(self.pid)
            for pid in members:
                try:
                    os.kill(pid, sig)
                except ProcessLookupError:
                    pass
            if not members:
                break
            time.sleep(1)
        if self.status is None:
            try:
                os.waitpid(self.pid, 0)
            except ChildProcessError:
                pass
        try:
            os.close(self.fd)
        except OSError:
            pass


def free_ports(count):
    sockets = []
    for _ in range(count):
        s = socket.socket()
        s.bind(('127.0.0.1', 0))
        sockets.append(s)
    ports = [s.getsockname()[1] for s in sockets]
    for s in sockets:
        s.close()
    return ports


def listening(port):
    with socket.socket() as s:
        s.settimeout(1)
        return s.connect_ex(('127.0.0.1', port)) == 0


def run(command, cwd, env, what):
    done = subprocess.run(['bash', '-c', command], cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                          capture_output=True, text=True, timeout=60)
    if done.returncode != 0:
        raise Failure(f'{what} failed (status {done.returncode}):\n{command}\n{done.stdout}{done.stderr}')
    return done.stdout


def http_get(url, token=None):
    request = urllib.request.Request(url, headers={'authorization': f'Bearer {token}'} if token else {})
    with urllib.request.urlopen(request, timeout=10) as answer:
        return answer.status, answer.headers.get('content-type', ''), answer.read().decode()


# --- the clone --------------------------------------------------------------

def clone(source, into):
    """A clone of the checkout's commit with its uncommitted changes and new
    files on top, so the test covers the working tree being tested."""
    subprocess.run(['git', '-c', 'advice.detachedHead=false', 'clone', '--quiet', '--no-hardlinks', source, into],
                   check=True)
    diff = subprocess.run(['git', '-C', source, 'diff', 'HEAD', '--binary'], check=True, capture_output=True).stdout
    if diff:
        subprocess.run(['git', '-C', into, 'apply', '--whitespace=nowarn'], input=diff, check=True)
    others = subprocess.run(['git', '-C', source, 'ls-files', '--others', '--exclude-standard', '-z'], check=True,
                            capture_output=True, text=True).stdout
    for name in filter(None, others.split('\0')):
        os.makedirs(os.path.dirname(os.path.join(into, name)), exist_ok=True)
        shutil.copy2(os.path.join(source, name), os.path.join(into, name))
    if diff or others:
        log('the checkout has uncommitted changes; they are applied to the clone')


def user_env():
    """The environment of a new terminal: no trace of a calling make but the
    JOBS it was given."""
    env = {k: v for k, v in os.environ.items() if k not in ('MAKEFLAGS', 'MFLAGS', 'MAKELEVEL', 'MAKE_TERMOUT',
                                                            'MAKE_TERMERR', 'DREMO_BIND', 'DREMO_WEB_PORT',
                                                            'DREMO_DATA_DIR')}
    jobs = re.search(r'(?:^|\s)JOBS=(\d+)', os.environ.get('MAKEFLAGS', ''))
    if jobs and 'JOBS' not in env:
        env['JOBS'] = jobs.group(1)
    env.setdefault('TERM', 'dumb')
    return env


# --- the first hour ---------------------------------------------------------

def first_hour(work, terminals):
    readme_text = open(os.path.join(work, 'README.md'), encoding='utf-8').read()
    api, web, setup_api, other_web = free_ports(4)
    readme = Readme(readme_text, {8787: api, 8080: web, 8788: setup_api})
    env = user_env()
    run_env = dict(env, DREMO_BIND=f'127.0.0.1:{api}', DREMO_WEB_PORT=str(web))
    demo_line = r'^Demo data loaded\. Manager: (\S+) / (\S+)  Employee: \S+ / \S+$'
    started = time.monotonic()

    def start_make_run(command, name):
        t = Terminal(command.text, work, run_env, name)
        terminals.append(t)
        return t

    def stop(t, what):
        t.ctrl_c()
        status = t.wait(30)
        if status != 0:
            raise Failure(f'{what}: Ctrl+C ended with status {status}, not 0:\n{t.text()[-3000:]}')

    # make run, as the README says, on the ports it names.
    make_run = readme.take(lambda c: c == 'make run', '"make run"')
    first = start_make_run(make_run, 'make run')
    first.wait_for(r'^Dremo web UI: open ', BUILD_TIMEOUT)
    log(f'make run in a fresh clone is up after {time.monotonic() - started:.0f} s')
    readme.check(make_run, first.text(), 'make run')
    for step in ('setup:', 'configure:', 'build:', 'web packages:', 'web bundle:', 'start:'):
        if not re.search(rf'^{step} ', first.text(), re.M):
            raise Failure(f'make run printed no "{step}" line:\n{first.text()[-3000:]}')
    readme.values['password'] = first.wait_for(demo_line, 1).group(2)

    # A second one on a port in use stops with the server's error and starts
    # no web front. Its own data folder, so the port is all the two share.
    taken_env = dict(run_env, DREMO_WEB_PORT=str(other_web), DREMO_DATA_DIR=os.path.join(work, 'other-data'))
    taken = Terminal(make_run.text, work, taken_env, 'make run on a taken port')
    terminals.append(taken)
    status = taken.wait(120, unless=r'^Dremo web UI')
    if status == 0 or f'cannot listen on 127.0.0.1:{api}' not in taken.text():
        raise Failure(f'make run on a taken port: status {status}, expected the server\'s error:\n{taken.text()}')
    if listening(other_web):
        raise Failure('make run on a taken port left a web front listening')

    health = readme.take(lambda c: '/api/health' in c, 'health check')
    readme.check(health, run(readme.fill(health.text), work, env, 'health'), 'health')
    status, media, page = http_get(f'http://127.0.0.1:{web}/')
    if status != 200 or not media.startswith('text/html') or '<html' not in page.lower():
        raise Failure(f'the web UI on port {web} answered {status} {media}')

    # Stopped and started again on the kept data: no new passwords, and the
    # line says how to get them.
    stop(first, 'make run')
    again = start_make_run(make_run, 'make run again')
    again.wait_for(r'^Dremo web UI: open ', 300)
    if not re.search(r'^Database is not empty; demo data not loaded\. .*empty data folder', again.text(), re.M):
        raise Failure(f'make run on kept data does not say how to get new passwords:\n{again.text()}')
    if re.search(demo_line, again.text(), re.M):
        raise Failure('make run on kept data printed passwords again')
    stop(again, 'make run again')

    # New passwords from an empty folder.
    rm = readme.take(lambda c: c.startswith('rm -rf data'), '"rm -rf data"')
    run(rm.text, work, env, rm.text)
    fresh = start_make_run(readme.take(lambda c: c == 'make run', 'second "make run"'), 'make run on empty data')
    fresh.wait_for(r'^Dremo web UI: open ', 300)
    readme.values['password'] = fresh.wait_for(demo_line, 1).group(2)

    login = readme.take(lambda c: '/api/login' in c, 'sign-in')
    answer = run(readme.fill(login.text), work, env, 'sign-in')
    readme.check(login, answer, 'sign-in')
    readme.values['token'] = json.loads(answer)['token']
    items = readme.take(lambda c: '/api/items' in c, 'item list')
    readme.check(items, run(readme.fill(items.text), work, env, 'item list'), 'item list')

    # One keyed save sent twice: saved once, the second a marked replay.
    keyed = readme.take(lambda c: 'Idempotency-Key' in c, 'keyed save')
    once = run(readme.fill(keyed.text), work, env, 'keyed save')
    twice = run(readme.fill(keyed.text), work, env, 'keyed save, again')
    if 'idempotent-replay' in once.lower():
        raise Failure(f'the first keyed save is marked as a replay:\n{once}')
    readme.check(keyed, twice, 'keyed save, again')
    if once.replace('\r', '').split('\n\n', 1)[1] != twice.replace('\r', '').split('\n\n', 1)[1]:
        raise Failure(f'the replay differs from the first answer:\n{once}\n{twice}')
    saved = json.loads(once.replace('\r', '').split('\n\n', 1)[1])
    _, _, customers = http_get(f'http://127.0.0.1:{api}/api/customers?q={urllib.parse.quote(saved["name"])}',
                               readme.values['token'])
    if sum(1 for c in json.loads(customers) if c.get('name') == saved['name']) != 1:
        raise Failure(f'the keyed save was not saved exactly once: {customers}')

    # The shop without demo data, beside make run.
    empty = readme.take(lambda c: 'dremo-server' in c, 'server without demo data')
    bare = Terminal(readme.fill(empty.text), work, env, 'dremo-server without demo data')
    terminals.append(bare)
    bare.wait_for(r'listening on ', 120)
    readme.check(empty, bare.text(), 'dremo-server without demo data')
    health = readme.take(lambda c: '/api/health' in c, 'health check of the empty shop')
    readme.check(health, run(readme.fill(health.text), work, env, 'health of the empty shop'), 'health of the empty shop')
    readme.values['a strong password'] = STRONG_PASSWORD
    setup = readme.take(lambda c: '/api/setup' in c, 'first-run setup')
    readme.check(setup, run(readme.fill(setup.text), work, env, 'first-run setup'), 'first-run setup')
    stop(bare, 'dremo-server without demo data')
    stop(fresh, 'make run on empty data')

    for port in (api, web, setup_api):
        if listening(port):
            raise Failure(f'port {port} still answers after Ctrl+C')
    if left := readme.not_taken():
        raise Failure('README commands this test does not run: ' + '; '.join(left))
    log(f'done in {time.monotonic() - started:.0f} s after the clone')


def main():
    source = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..', '..'))
    if subprocess.run(['git', '-C', source, 'rev-parse', '--git-dir'], capture_output=True).returncode != 0:
        log(f'{source} is not a git checkout; skipped')
        return SKIP
    top = tempfile.mkdtemp(prefix='dremo-first-hour-')
    terminals = []
    try:
        started = time.monotonic()
        work = os.path.join(top, 'dremo')
        clone(source, work)
        log(f'cloned into {work} in {time.monotonic() - started:.1f} s')
        first_hour(work, terminals)
        return 0
    except Failure as failure:
        print(f'first-hour: FAILED: {failure}', file=sys.stderr, flush=True)
        return 1
    finally:
        for t in terminals:
            t.kill_all()
        shutil.rmtree(top, ignore_errors=True)


if __name__ == '__main__':
    sys.exit(main())
