"""A Wine prefix of the tests' own, and running Windows programs in it."""

import atexit
import fcntl
import os
import re
import shutil
import subprocess
import tempfile
import time

BUILD_DIR = os.environ.get("SWEEP_BUILD_DIR", os.path.join(os.path.dirname(__file__), "..", "..", "build", "windows"))
PREFIX_ROOT = os.path.join(BUILD_DIR, "wine-prefixes")
# Booted prefixes that new ones are copied from. scripts/test gives each of
# its runs a folder of its own; without one they stay beside the prefixes,
# one per Wine version and kind.
TEMPLATE_ROOT = os.environ.get("SWEEP_WINE_TEMPLATES") or os.path.join(PREFIX_ROOT, "templates")
WINE_ENV = {"WINEDEBUG": "-all", "WINEDLLOVERRIDES": "mscoree,mshtml="}
# No window manager runs on the virtual display, and Wine waits two seconds
# for one to withdraw each window it hides that a manager would own (a box
# dismissed, a progress window destroyed). Windows that no manager owns are
# the same windows to every Win32 call the tests make, and go at once.
UNMANAGED = ["HKCU\\Software\\Wine\\X11 Driver", "/v", "Managed", "/d", "N", "/f"]


def exe_path(name):
    """Path of a program the windows preset built; there must be one only."""
    found = []
    for folder, subfolders, files in os.walk(BUILD_DIR):
        subfolders[:] = [d for d in subfolders if d not in ("wine-prefixes", "run-prefix", "CMakeFiles")]
        if name in files:
            found.append(os.path.abspath(os.path.join(folder, name)))
    if len(found) != 1:
        raise FileNotFoundError("%s: %d built copies %s" % (name, len(found), found))
    return found[0]


def windows_path(linux_path):
    """Z:\\ is the Linux root in every prefix."""
    return "Z:" + os.path.abspath(linux_path).replace("/", "\\")


class WinePrefix:
    """One prefix, copied from a booted one on first use, with its own
    wineserver.

    arch is "win32" or "win64"; version is one of Wine's version names
    (win98, nt40, win2k, winxp, win7, win10) or None for Wine's default.
    """

    def __init__(self, name, arch="win32", version=None, fresh=True):
        os.makedirs(PREFIX_ROOT, exist_ok=True)
        self.path = os.path.abspath(os.path.join(PREFIX_ROOT, name))
        self.arch = arch
        if fresh and os.path.exists(self.path):
            self._server("-k")
            shutil.rmtree(self.path)
        self.env = dict(os.environ, WINEPREFIX=self.path, WINEARCH=arch, **WINE_ENV)
        if not os.path.exists(os.path.join(self.path, "system.reg")):
            if os.path.lexists(self.path):
                self._server("-k")
                shutil.rmtree(self.path)
            # A copy of a booted one: a fraction of a second, where a boot takes seconds.
            subprocess.run(["cp", "-a", booted_template(arch), self.path], check=True, timeout=300)
        # Keep the server up between calls: each wine start is then quick.
        subprocess.Popen(["wineserver", "-p"], env=self.env,
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).wait()
        if version:
            self.set_version(version)
        if os.environ.get("SWEEP_REMOVE_WINE_PREFIXES") == "1":
            atexit.register(self.remove)

    @property
    def drive_c(self):
        return os.path.join(self.path, "drive_c")

    def host_path(self, windows_path_text):
        """The Linux path of a C:\\ path in this prefix; existing folders and
        files are matched ignoring case, as Windows does."""
        assert windows_path_text[:3].upper() == "C:\\", windows_path_text
        path = self.drive_c
        for part in [p for p in windows_path_text[3:].split("\\") if p]:
            if os.path.isdir(path):
                for entry in os.listdir(path):
                    if entry.lower() == part.lower():
                        part = entry
                        break
            path = os.path.join(path, part)
        return path

    def reg_add(self, key, value, data, kind="REG_SZ"):
        self.run("reg", ["add", key, "/v", value, "/t", kind, "/d", data, "/f"], check=True)

    def set_version(self, version, exe_name=None):
        key = "HKCU\\Software\\Wine"
        if exe_name:
            key += "\\AppDefaults\\" + exe_name
        self.reg_add(key, "Version", version)

    def run(self, program, args=(), check=False, timeout=120, env=None, cwd=None):
        """Runs a Windows program to its end; returns the CompletedProcess.

        Output goes through files, not pipes: the first program in a prefix
        starts Wine's own services, which inherit its handles and would keep
        a pipe open long after the program ended.
        """
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            process = subprocess.Popen(["wine", program, *args], env=self._env(env), cwd=cwd,
                                       stdin=subprocess.DEVNULL, stdout=out, stderr=err)
            try:
                code = process.wait(timeout=timeout)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
                raise
            out.seek(0)
            err.seek(0)
            result = subprocess.CompletedProcess(process.args, code, out.read(), err.read())
        if check:
            result.check_returncode()
        return result

    def start(self, program, args=(), env=None, cwd=None):
        """Starts a Windows program and returns at once with its Popen."""
        return subprocess.Popen(["wine", program, *args], env=self._env(env), cwd=cwd,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    def kill(self):
        self._server("-k")

    def remove(self):
        """Stops it and takes it away (scripts/test, when the test ends: a
        whole run's prefixes would take some 15 GB at once)."""
        self._server("-k")
        self._server("-w")
        shutil.rmtree(self.path, ignore_errors=True)

    def _env(self, extra):
        env = dict(self.env)
        if extra:
            env.update(extra)
        return env

    def _server(self, flag):
        env = dict(os.environ, WINEPREFIX=self.path)
        subprocess.run(["wineserver", flag], env=env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=120)


def wine_version():
    return subprocess.run(["wine", "--version"], capture_output=True, text=True, check=True,
                          timeout=60).stdout.strip()


def booted_template(arch):
    """A booted prefix of that kind with Wine's defaults but one (see
    UNMANAGED), stopped; booted once per template folder and Wine version.
    Copy it, never use it.

    One per kind, not per Windows version too: most versions serve one test
    only, and each template takes about 600 MB; setting the version is one
    quick reg call in the copy.

    ctest runs tests side by side: the first to want a template boots it
    under a lock, in a folder of its own that is renamed into place only once
    the prefix is complete; the others wait for the lock and copy it."""
    os.makedirs(TEMPLATE_ROOT, exist_ok=True)
    name = re.sub(r"[^A-Za-z0-9.+-]+", "_", wine_version()) + "-" + arch + "-unmanaged"
    path = os.path.join(TEMPLATE_ROOT, name)
    with open(path + ".lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if not os.path.isdir(path):
            boot_template(path, arch)
    return path


def boot_template(path, arch):
    part = tempfile.mkdtemp(prefix=os.path.basename(path) + ".part.", dir=os.path.dirname(path))
    prefix = os.path.join(part, "prefix")
    env = dict(os.environ, WINEPREFIX=prefix, WINEARCH=arch, **WINE_ENV)
    quiet = {"env": env, "stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL}
    try:
        subprocess.run(["wineboot", "-i"], check=True, timeout=300, **quiet)
        subprocess.run(["wine", "reg", "add"] + UNMANAGED, check=True, timeout=300, **quiet)
        # Stopped before anything copies it.
        subprocess.run(["wineserver", "-k"], timeout=120, **quiet)
        subprocess.run(["wineserver", "-w"], timeout=120, **quiet)
        os.rename(prefix, path)
    finally:
        shutil.rmtree(part, ignore_errors=True)


def wait_for(predicate, timeout=30.0, interval=0.1):
    """Polls predicate until it holds; False if it never did."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(interval)
    return predicate()
