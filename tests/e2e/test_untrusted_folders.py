"""The program under Wine, end to end, where a standard user has a say: the
folder a running threat was started from, and the folder the program itself
was started from. Run under a virtual display (ctest wraps this in xvfb-run -a).
"""

import os
import shutil
import subprocess
import threading
import time
import unittest

from sweep_run import (HARMLESS, PrefixTestCase, as_text, contents, exe_path, fixture_bytes,
                       not_removed, place, removed, report_start, run_with_box, running_paths,
                       terminated, windows_path)

PUBLIC = "C:\\users\\Public"
THREAT_FOLDER = PUBLIC + "\\d"
THREAT = THREAT_FOLDER + "\\updater.exe"
MOVED_THREAT = PUBLIC + "\\d2\\updater.exe"
OTHER_FOLDER = PUBLIC + "\\other"
OTHER = OTHER_FOLDER + "\\updater.exe"
DOWNLOADS = PUBLIC + "\\Downloads"
KAZAA = "C:\\windows\\system32\\Kazaa.exe"


class UntrustedFolders(PrefixTestCase):
    prefix_name = "e2e-untrusted-folders"

    def tearDown(self):
        super().tearDown()
        for folder in (THREAT_FOLDER, PUBLIC + "\\d2", OTHER_FOLDER, DOWNLOADS):
            host = self.prefix.host_path(folder)
            if os.path.islink(host):
                os.remove(host)
            elif os.path.isdir(host):
                shutil.rmtree(host)

    def assertReport(self, outcome, *lines):
        self.assertEqual((len(outcome.boxes), outcome.exit_code), (1, 0), outcome.record)
        self.assertEqual(as_text(outcome.report), as_text(report_start() + b"".join(lines)))

    def test_folder_swapped_for_a_link_during_the_pause_deletes_nothing(self):
        place(self.prefix, THREAT, "waiter")
        place(self.prefix, OTHER, "harmless")
        self.waiters.start(THREAT)
        waiter = self.waiters.started[0]

        # The sweep runs on; the moment it has ended the waiter, within the
        # 200 ms before the deletion, the folder is moved aside and a link to
        # another folder takes its name (a junction, on Windows).
        swapped = {}

        def swap_once_terminated():
            waiter.wait(timeout=120)
            folder = self.prefix.host_path(THREAT_FOLDER)
            os.rename(folder, folder + "2")
            os.symlink(self.prefix.host_path(OTHER_FOLDER), folder)
            swapped["at"] = time.monotonic()

        swapper = threading.Thread(target=swap_once_terminated)
        swapper.start()
        outcome = run_with_box(self.prefix, self.program)
        swapper.join(timeout=130)

        self.assertIn("at", swapped, "the waiter was never terminated")
        self.assertReport(outcome, terminated(THREAT), not_removed(THREAT))
        self.assertEqual(contents(self.prefix, OTHER), HARMLESS)
        self.assertEqual(contents(self.prefix, MOVED_THREAT), fixture_bytes("waiter"))

    def test_psapi_dll_beside_the_exe_is_not_loaded(self):
        # The program and a planted PSAPI.dll in a user's Downloads folder;
        # Wine told to prefer a DLL found on disk, as NT 4.0, 2000 and XP do
        # for a DLL that is not a known one.
        folder = self.prefix.host_path(DOWNLOADS)
        os.makedirs(folder, exist_ok=True)
        planted = os.path.join(folder, "psapi.dll")
        shutil.copy(exe_path("psapi.dll"), planted)
        sweep = os.path.join(folder, "smartkiller-sweep.exe")
        shutil.copy(self.program, sweep)
        shutil.copy(exe_path("bare_name_loader.exe"), folder)
        native_first = {"WINEDLLOVERRIDES": "psapi=n,b;mscoree,mshtml="}
        note = os.path.join(folder, "planted-psapi.loaded")

        # The plant works: a program loading PSAPI.dll by its bare name takes it.
        loader = self.prefix.run(os.path.join(folder, "bare_name_loader.exe"), env=native_first)
        self.assertEqual(loader.returncode, 0)
        self.assertTrue(os.path.exists(note), "the planted DLL was not loaded by a bare name")
        os.remove(note)

        place(self.prefix, THREAT, "waiter")
        self.waiters.start(THREAT)
        outcome = run_with_box(self.prefix, sweep, wine_env=native_first)

        self.assertFalse(os.path.exists(note), "the sweep loaded the planted PSAPI.dll")
        self.assertReport(outcome, terminated(THREAT), removed(THREAT))
        self.assertNotIn(THREAT, running_paths(self.prefix))

    def test_match_held_without_delete_sharing_is_not_removed(self):
        self.placed.append(KAZAA)
        path = place(self.prefix, KAZAA, "threat_a")
        holder = subprocess.Popen(["wine", exe_path("file_holder.exe"), windows_path(path), "readwrite"],
                                  env=self.prefix.env, stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        try:
            self.assertEqual(holder.stdout.readline().decode().strip(), "ready")
            outcome = run_with_box(self.prefix, self.program)
        finally:
            holder.stdin.close()
            holder.wait(timeout=150)
            holder.stdout.close()
        self.assertReport(outcome, not_removed("C:\\WINDOWS\\SYSTEM32\\KAZAA.EXE"))
        self.assertEqual(contents(self.prefix, KAZAA), fixture_bytes("threat_a"))


if __name__ == "__main__":
    unittest.main()
