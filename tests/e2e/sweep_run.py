"""Runs the sweep programs under Wine and reads their message box as a user sees it.

Shared by the end-to-end tests: where the programs are, what the Report's lines
read, placing files in a prefix, and running a program through box_reader.exe.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "support"))

from wineprefix import WinePrefix, exe_path, wait_for, windows_path  # noqa: E402,F401

THREAT_NAME = b"CoolWWWSearch.SmartKiller (v1/v2)"
NOT_FOUND = THREAT_NAME + b" has not been found on your system.\r\n"
CURRENT_VERSION_KEY = "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion"
DEFAULT_PROGRAM_FILES = "C:\\Program Files"

FIXTURE_FILES = {
    "threat_a": os.path.join(HERE, "fixtures", "threat_a.bin"),
    "threat_b": os.path.join(HERE, "fixtures", "threat_b.bin"),
}
# Bytes at a known location whose digest is in no catalogue.
HARMLESS = b"An ordinary program that happens to live where the threat would.\r\n"


def as_text(report):
    """Report bytes as a str of the same bytes (latin-1), so a failing
    comparison shows a line-by-line diff."""
    return report.decode("latin-1") if report is not None else None


def outcome_line(path, outcome):
    """A Report line: NAME (PATH) OUTCOME CR LF."""
    return THREAT_NAME + b" (" + path.encode("latin-1") + b") " + outcome.encode("ascii") + b"\r\n"


def removed(path):
    return outcome_line(path, "removed.")


def not_removed(path):
    return outcome_line(path, "NOT removed.")


def terminated(path):
    return outcome_line(path, "terminated.")


def not_terminated(path):
    return outcome_line(path, "NOT terminated.")


def found(path):
    return outcome_line(path, "found.")


def not_checked(path):
    return outcome_line(path, "could not be checked.")


def _c_string_literals(text):
    """Decodes adjacent C string literals ("a" "b") into their bytes."""
    simple = {"n": 10, "r": 13, "t": 9, "\\": 92, '"': 34, "'": 39, "0": 0, "a": 7}
    out = bytearray()
    for literal in re.findall(r'"((?:[^"\\\n]|\\.)*)"', text):
        i = 0
        while i < len(literal):
            c = literal[i]
            if c != "\\":
                out += c.encode("latin-1")
                i += 1
                continue
            nxt = literal[i + 1]
            if nxt == "x":
                digits = re.match(r"[0-9a-fA-F]+", literal[i + 2:]).group(0)
                out.append(int(digits, 16) & 0xFF)
                i += 2 + len(digits)
            elif nxt in "01234567":
                digits = re.match(r"[0-7]{1,3}", literal[i + 1:]).group(0)
                out.append(int(digits, 8) & 0xFF)
                i += 1 + len(digits)
            else:
                out.append(simple[nxt])
                i += 2
    return bytes(out)


def project_version():
    with open(os.path.join(SOURCE_DIR, "CMakeLists.txt"), encoding="utf-8") as f:
        return re.search(r"project\(\s*\S+\s+VERSION\s+([0-9.]+)", f.read()).group(1)


def banner_line():
    """The banner line, without its line end, as the program's source defines it."""
    source = os.path.join(SOURCE_DIR, "src", "removal", "banner.cpp")
    with open(source, encoding="latin-1") as f:
        text = f.read()
    found = re.search(r"\bkBanner\b[^=;]*=\s*((?:\"(?:[^\"\\\n]|\\.)*\"\s*)+);", text)
    if not found:
        raise AssertionError("no string constant kBanner in " + source)
    return _c_string_literals(found.group(1)).rstrip(b"\r\n")


def report_start():
    """What every Report begins with: the banner line, CR LF and an empty line."""
    return banner_line() + b"\r\n\r\n"


class Box:
    def __init__(self):
        self.title = None
        self.text = None
        self.buttons = []  # (id, visible, text)
        self.icon = None  # "none", "0" or "1"
        self.dialogs = None
        self.windows = None


class Outcome:
    """What box_reader saw: every box in the order shown, and how the program ended."""

    def __init__(self, record):
        self.record = record
        self.boxes = []
        self.box_count = None
        self.timed_out = False
        self.exit_code = None
        self._parse(record)

    @property
    def box(self):
        """The one box the program showed."""
        if len(self.boxes) != 1:
            raise AssertionError("expected one message box, saw %d:\n%s" % (len(self.boxes), self.record))
        return self.boxes[0]

    @property
    def report(self):
        return self.box.text

    def _parse(self, record):
        box = None
        for line in record.splitlines():
            key, _, value = line.partition(" ")
            if key == "box":
                box = Box()
            elif key == "title":
                box.title = bytes.fromhex(value)
            elif key == "text":
                box.text = bytes.fromhex(value)
            elif key == "button":
                ident, visible, text = (value.split(" ") + [""])[:3]
                box.buttons.append((int(ident), visible == "1", bytes.fromhex(text)))
            elif key == "icon":
                box.icon = value
            elif key == "dialogs":
                box.dialogs = int(value)
            elif key == "windows":
                box.windows = int(value)
            elif key == "end-box":
                self.boxes.append(box)
                box = None
            elif key == "boxes":
                self.box_count = int(value)
            elif key == "timeout":
                self.timed_out = True
            elif key == "exit":
                self.exit_code = int(value)


def require_display():
    if not os.environ.get("DISPLAY"):
        raise AssertionError("no DISPLAY: run these tests under xvfb-run -a (ctest does)")


def run_with_box(prefix, program, without_env=(), with_env=None, cwd=None, wine_env=None,
                 program_args=()):
    """Runs a Windows program (a Linux path) through box_reader, with
    program_args as its arguments; its Outcome. wine_env adds variables to
    the environment Wine itself starts with."""
    result_dir = tempfile.mkdtemp(prefix="box-")
    try:
        result = os.path.join(result_dir, "result.txt")
        args = [windows_path(result)]
        for name in without_env:
            args += ["--without-env", name]
        for name, value in (with_env or {}).items():
            args += ["--with-env", name + "=" + value]
        if cwd:
            args += ["--cwd", cwd]
        args.append(windows_path(program))
        args += list(program_args)
        run = prefix.run(exe_path("box_reader.exe"), args, timeout=240, env=wine_env)
        if run.returncode != 0 or not os.path.exists(result):
            raise AssertionError("box_reader failed (%d): %s"
                                 % (run.returncode, run.stderr.decode("latin-1")))
        with open(result, encoding="ascii") as f:
            return Outcome(f.read())
    finally:
        shutil.rmtree(result_dir, ignore_errors=True)


def fixture_bytes(name):
    """The contents of a fixture: a committed threat file, the built waiter,
    watchdog or idler (a harmless program), or harmless bytes."""
    if name == "harmless":
        return HARMLESS
    path = exe_path(name + ".exe") if name in ("waiter", "watchdog", "idler") else FIXTURE_FILES[name]
    with open(path, "rb") as f:
        return f.read()


def place(prefix, path, fixture, read_only=False):
    """Writes a fixture at a C:\\ path of the prefix; read_only as attrib +r sets it."""
    host = prefix.host_path(path)
    os.makedirs(os.path.dirname(host), exist_ok=True)
    with open(host, "wb") as f:
        f.write(fixture_bytes(fixture))
    if read_only:
        prefix.run("cmd", ["/c", "attrib", "+r", path], check=True)
    return host


def remove_placed(prefix, path):
    host = prefix.host_path(path)
    if os.path.lexists(host):
        os.chmod(host, 0o644)
        os.remove(host)


def exists(prefix, path):
    return os.path.exists(prefix.host_path(path))


def contents(prefix, path):
    with open(prefix.host_path(path), "rb") as f:
        return f.read()


def running_processes(prefix):
    """(id, image path) of every process the prefix runs, as PSAPI lists them
    (in UTF-16, of any length)."""
    listed = prefix.run(exe_path("process_list.exe"), check=True, timeout=60)
    processes = []
    for line in listed.stdout.decode("utf-8", "replace").splitlines():
        ident, _, path = line.partition("\t")
        processes.append((int(ident), path))
    return processes


def running_paths(prefix):
    return [path for _, path in running_processes(prefix)]


class RunningWaiters:
    """Copies of the waiter started in a prefix; whatever still runs is ended at the end."""

    def __init__(self, prefix):
        self.prefix = prefix
        self.started = []

    def start(self, path, count=1, args=()):
        """Starts count instances of path (with args); returns once PSAPI lists them all."""
        for _ in range(count):
            self.started.append(self.prefix.start(path, args))
        listed = wait_for(lambda: running_paths(self.prefix).count(path) >= count, timeout=60)
        if not listed:
            raise AssertionError("%d instance(s) of %s never appeared" % (count, path))

    def ended(self, timeout=20):
        """Exit codes of the instances that end within timeout; None for those still running."""
        codes = []
        for process in self.started:
            try:
                codes.append(process.wait(timeout=timeout))
            except subprocess.TimeoutExpired:
                codes.append(None)
                timeout = 0
        return codes

    def stop_all(self):
        for process in self.started:
            if process.poll() is None:
                process.kill()
            process.wait()
            process.stdout.close()
            process.stderr.close()


class PrefixTestCase(unittest.TestCase):
    """A test class whose setUpClass makes cls.prefix, a Wine prefix of its
    own named prefix_name (set to Windows version, if given), and cls.program,
    the test build; the waiters a test starts and the files it places are
    cleared after it."""

    maxDiff = None
    prefix_name = None
    version = None

    @classmethod
    def setUpClass(cls):
        require_display()
        cls.prefix = WinePrefix(cls.prefix_name, version=cls.version)
        cls.program = exe_path("smartkiller-sweep-fixtures.exe")

    @classmethod
    def tearDownClass(cls):
        cls.prefix.kill()

    def setUp(self):
        self.waiters = RunningWaiters(self.prefix)
        self.placed = []

    def tearDown(self):
        self.waiters.stop_all()
        for path in self.placed:
            remove_placed(self.prefix, path)


# --- Full scans: Z: removed first -------------------------------------------
#
# Under Wine Z: is the whole Linux root and counts as a fixed drive, so a
# full scan would walk the host. Every /full run here happens with Z: taken
# out of the prefix; the programs it needs are copied to C: beforehand.

TOOLS_FOLDER = "C:\\sweep-tools"
FULL_SCAN_SUMMARY = re.compile(
    rb"Full scan: ([0-9,]+) files? in ([0-9,]+) folders? examined, ([0-9,]+) executables? digested"
    rb"(?:; (.*))?\.\r\n")


def full_scan_summary(report):
    """The summary line's counts: {"files": n, "folders": n, "digested": n,
    phrase: n for each passed-over count}; None when there is no summary."""
    lines = [line for line in report.split(b"\r\n") if line.startswith(b"Full scan: ")]
    if len(lines) != 1:
        return None
    match = FULL_SCAN_SUMMARY.fullmatch(lines[0] + b"\r\n")
    if not match:
        raise AssertionError("summary reads: %r" % lines[0])
    number = lambda digits: int(digits.replace(b",", b""))
    counts = {"files": number(match.group(1)), "folders": number(match.group(2)),
              "digested": number(match.group(3))}
    for part in re.findall(rb"(?:^|, )([0-9][0-9,]*) ([^,]+)", match.group(4) or b""):
        counts[part[1].decode("latin-1")] = number(part[0])
    return counts


class HostDriveRemoved:
    """Within it the prefix has no Z: (and the drives given in extra_drives,
    {letter: linux folder}, mapped as fixed drives or as Wine's registry says);
    afterwards Z: is the Linux root again and the extra drives are gone."""

    def __init__(self, prefix, extra_drives=None, programs=()):
        self.prefix = prefix
        self.extra = extra_drives or {}
        self.programs = programs

    def __enter__(self):
        for program in self.programs:
            host = self.prefix.host_path(tools_path(program))
            os.makedirs(os.path.dirname(host), exist_ok=True)
            shutil.copyfile(exe_path(program), host)
        dosdevices = os.path.join(self.prefix.path, "dosdevices")
        os.remove(os.path.join(dosdevices, "z:"))
        for letter, folder in self.extra.items():
            os.symlink(os.path.abspath(folder), os.path.join(dosdevices, letter.lower() + ":"))
        self.prefix.kill()
        return self

    def __exit__(self, *exc):
        self.prefix.kill()
        dosdevices = os.path.join(self.prefix.path, "dosdevices")
        for letter in self.extra:
            link = os.path.join(dosdevices, letter.lower() + ":")
            if os.path.lexists(link):
                os.remove(link)
        os.symlink("/", os.path.join(dosdevices, "z:"))
        return False


def tools_path(program):
    """Where HostDriveRemoved copies a built program in the prefix."""
    return TOOLS_FOLDER + "\\" + program


def run_from_c_with_box(prefix, program, program_args=(), with_env=None):
    """Like run_with_box for a program copied to C: by HostDriveRemoved
    (box_reader.exe among them): no Z: path is needed."""
    result = tools_path("result.txt")
    host_result = prefix.host_path(result)
    if os.path.exists(host_result):
        os.remove(host_result)
    env_args = []
    for name, value in (with_env or {}).items():
        env_args += ["--with-env", name + "=" + value]
    run = prefix.run(prefix.host_path(tools_path("box_reader.exe")),
                     [result, *env_args, tools_path(program), *program_args], timeout=600)
    if run.returncode != 0 or not os.path.exists(host_result):
        raise AssertionError("box_reader failed (%d): %s" % (run.returncode, run.stderr.decode("latin-1")))
    with open(host_result, encoding="ascii") as f:
        outcome = Outcome(f.read())
    os.remove(host_result)
    return outcome


def run_from_c_quietly(prefix, program, program_args=(), timeout=600):
    """Runs a program copied to C: with its standard output a file: (exit code, output)."""
    with tempfile.TemporaryDirectory(prefix="quiet-") as folder:
        output = os.path.join(folder, "report.txt")
        with open(output, "wb") as stdout:
            process = subprocess.run(["wine", prefix.host_path(tools_path(program)), *program_args],
                                     env=prefix.env, stdin=subprocess.DEVNULL, stdout=stdout,
                                     stderr=subprocess.DEVNULL, timeout=timeout)
        with open(output, "rb") as f:
            return process.returncode, f.read()
