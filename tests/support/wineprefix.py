"""A Wine prefix of the tests' own, and running Windows programs in it."""

import os
import shutil
import subprocess
import tempfile
import time

BUILD_DIR = os.environ.get("SWEEP_BUILD_DIR", os.path.join(os.path.dirname(__file__), "..", "..", "build", "windows"))
PREFIX_ROOT = os.path.join(BUILD_DIR, "wine-prefixes")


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
    """One prefix, created on first use, with its own wineserver.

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
        self.env = dict(os.environ, WINEPREFIX=self.path, WINEARCH=arch, WINEDEBUG="-all",
                        WINEDLLOVERRIDES="mscoree,mshtml=")
        if not os.path.exists(os.path.join(self.path, "system.reg")):
            subprocess.run(["wineboot", "-i"], env=self.env, check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=300)
            self._server("-w")
        # Keep the server up between calls: each wine start is then quick.
        subprocess.Popen(["wineserver", "-p"], env=self.env,
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).wait()
        if version:
            self.set_version(version)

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

    def _env(self, extra):
        env = dict(self.env)
        if extra:
            env.update(extra)
        return env

    def _server(self, flag):
        env = dict(os.environ, WINEPREFIX=self.path)
        subprocess.run(["wineserver", flag], env=env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=120)


def wait_for(predicate, timeout=30.0, interval=0.1):
    """Polls predicate until it holds; False if it never did."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(interval)
    return predicate()
