"""/eventlog under Wine, end to end: the real program's events as Wine's
Event Log functions record them. Those are stubs that print each ReportEventW
call on the advapi channel (handle, type, category, event ID, the number of
strings) and then each insertion string on the eventlog channel, so a run
with WINEDEBUG=fixme+advapi,+eventlog shows exactly what the program
reported. Also the source's registration in the prefix's registry, and that
a run without the switch reports nothing there. Run under a virtual display
(ctest wraps this in xvfb-run -a).
"""

import os
import re
import subprocess
import tempfile
import unittest

from sweep_run import (NOT_FOUND, PrefixTestCase, as_text, place, removed, report_start,
                       running_processes, terminated, project_version)

IEXPLORER = "C:\\windows\\IEXPLORER.EXE"
UPDATER = "C:\\users\\Public\\d\\updater.exe"
SOURCE_KEY = "HKLM\\SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\SmartKiller Sweep"
THREAT = "CoolWWWSearch.SmartKiller (v1/v2)"
EVENT_DEBUG = "fixme+advapi,+eventlog"
NO_BOX_TIMEOUT = 90

CALL = re.compile(r"^[0-9a-f]+:fixme:advapi:ReportEventW \([0-9A-Fa-f]+,0x([0-9a-f]{4}),0x([0-9a-f]{4}),"
                  r"0x([0-9a-f]{8}),[0-9A-Fa-f]+,0x([0-9a-f]{4}),")
STRING = re.compile(r'^[0-9a-f]+:(?:trace|warn|err):eventlog:ReportEventW L"(.*)"(\.\.\.)?$')


class Cut(str):
    """A string Wine printed only the start of (it ends them with "...")."""

    def __eq__(self, other):
        return isinstance(other, str) and other.startswith(str(self)) and len(other) > len(self)

    __hash__ = str.__hash__


def unescape(text):
    """A string as Wine's debugstr_w wrote it, back to its characters."""
    simple = {"\\": "\\", '"': '"', "r": "\r", "n": "\n", "t": "\t"}
    out = []
    i = 0
    while i < len(text):
        if text[i] != "\\":
            out.append(text[i])
            i += 1
        elif text[i + 1] == "x":
            digits = re.match(r"[0-9a-fA-F]+", text[i + 2:]).group(0)
            out.append(chr(int(digits, 16)))
            i += 2 + len(digits)
        elif re.match(r"[0-9a-fA-F]{4}", text[i + 1:i + 5]):  # any other control character
            out.append(chr(int(text[i + 1:i + 5], 16)))
            i += 5
        else:
            out.append(simple[text[i + 1]])
            i += 2
    return "".join(out)


def read_events(stderr):
    """(type, event ID, [strings]) of each ReportEventW call, in order."""
    events = []
    lines = stderr.decode("latin-1").splitlines()
    for at, line in enumerate(lines):
        call = CALL.match(line)
        if not call:
            continue
        count = int(call.group(4), 16)
        strings = []
        for following in lines[at + 1:]:
            string = STRING.match(following)
            if string:
                text = unescape(string.group(1))
                strings.append(Cut(text) if string.group(2) else text)
                if len(strings) == count:
                    break
        events.append((int(call.group(1), 16), int(call.group(3), 16), strings))
    return events


class Run:
    """One run with its standard output a file and Wine's event channels on."""

    def __init__(self, prefix, program, *arguments):
        env = dict(prefix.env, WINEDEBUG=EVENT_DEBUG)
        # Files, not pipes: Wine's services, started by the first program in
        # a prefix, inherit the handles and would keep a pipe open.
        with tempfile.TemporaryFile() as stdout, tempfile.TemporaryFile() as stderr:
            process = subprocess.run(["wine", program, *arguments], env=env, stdin=subprocess.DEVNULL,
                                     stdout=stdout, stderr=stderr, timeout=NO_BOX_TIMEOUT)
            stdout.seek(0)
            stderr.seek(0)
            self.output = stdout.read()
            self.stderr = stderr.read()
        self.exit_code = process.returncode
        self.events = read_events(self.stderr)


class EventLog(PrefixTestCase):
    prefix_name = "e2e-eventlog"

    def place(self, path, fixture):
        self.placed.append(path)
        place(self.prefix, path, fixture)

    def registration(self):
        query = self.prefix.run("reg", ["query", SOURCE_KEY])
        return query.returncode, query.stdout.decode("latin-1")

    def test_a_run_with_matches_reports_each_action_and_its_end(self):
        version = project_version()
        self.place(UPDATER, "waiter")
        self.place(IEXPLORER, "threat_a")
        self.waiters.start(UPDATER)
        pid = [ident for ident, path in running_processes(self.prefix) if path == UPDATER][0]
        run = Run(self.prefix, self.program, "/q", "/eventlog")
        report = report_start() + terminated(UPDATER) + removed(UPDATER) + removed("C:\\WINDOWS\\IEXPLORER.EXE")
        self.assertEqual(as_text(run.output), as_text(report))
        self.assertEqual(run.exit_code, 2)

        def action(kind, path, outcome, process=""):
            line = "%s (%s) %s." % (THREAT, path, outcome)
            return (2, kind, [line, THREAT, path, outcome, process, version])

        self.assertEqual(run.events, [
            action(101, UPDATER, "terminated", str(pid)),
            action(103, UPDATER, "removed"),
            action(103, "C:\\WINDOWS\\IEXPLORER.EXE", "removed"),
            (2, 202, [as_text(report), "2", "/q /eventlog", version]),
        ], run.stderr.decode("latin-1")[-3000:])
        # Registered where it was missing, with Windows' own message file.
        code, values = self.registration()
        self.assertEqual(code, 0, values)
        self.assertRegex(values, r"EventMessageFile\s+REG_EXPAND_SZ\s+%SystemRoot%\\System32\\EventCreate\.exe")
        self.assertRegex(values, r"TypesSupported\s+REG_DWORD\s+0x7")

    def test_a_clean_run_reports_its_end_as_information(self):
        run = Run(self.prefix, self.program, "-E", "/quiet")
        self.assertEqual(as_text(run.output), as_text(report_start() + NOT_FOUND))
        self.assertEqual(run.exit_code, 0)
        self.assertEqual(run.events, [(4, 200, [as_text(report_start() + NOT_FOUND), "0", "-E /quiet",
                                                project_version()])])

    def test_someone_elses_source_is_left_as_it_is(self):
        self.prefix.run("reg", ["delete", SOURCE_KEY, "/f"])
        self.prefix.run("reg", ["add", SOURCE_KEY, "/v", "EventMessageFile", "/t", "REG_SZ", "/d",
                                "C:\\Other\\messages.dll", "/f"], check=True)
        try:
            run = Run(self.prefix, self.program, "/q", "/e")
            self.assertEqual(run.exit_code, 0)
            self.assertEqual([event[1] for event in run.events], [200])
            _, values = self.registration()
            self.assertRegex(values, r"EventMessageFile\s+REG_SZ\s+C:\\Other\\messages\.dll")
            self.assertNotIn("TypesSupported", values)
        finally:
            self.prefix.run("reg", ["delete", SOURCE_KEY, "/f"])

    def test_no_event_string_holds_a_control_character_of_the_logs_name(self):
        log = "C:\\nodir\\a\tb\x01c\x1bd.log"
        printed = "C:\\nodir\\a?b?c?d.log"
        run = Run(self.prefix, self.program, "/q", "/e", "/log", log)
        line = 'The log "%s" could not be written: Windows error 3.' % printed
        report = report_start() + NOT_FOUND + line.encode("latin-1") + b"\r\n"
        self.assertEqual(as_text(run.output), as_text(report))
        self.assertEqual(run.exit_code, 0)
        version = project_version()
        self.assertEqual(run.events, [
            (2, 120, [line, printed, version]),
            (4, 200, [as_text(report), "0", '/q /e /log "%s"' % printed, version]),
        ], run.stderr.decode("latin-1")[-3000:])
        for _, event, strings in run.events:
            for number, text in enumerate(strings):
                if event == 200 and number == 0:
                    text = text.replace("\r\n", "")
                self.assertFalse(any(ord(c) < 0x20 or ord(c) == 0x7F for c in text), (event, number + 1, text))

    def test_without_the_switch_nothing_is_reported_or_registered(self):
        self.prefix.run("reg", ["delete", SOURCE_KEY, "/f"])
        self.place(IEXPLORER, "threat_a")
        run = Run(self.prefix, self.program, "/q", "/log", "C:\\sweep-events.log")
        self.placed.append("C:\\sweep-events.log")
        self.assertEqual(run.exit_code, 2)
        self.assertEqual(as_text(run.output), as_text(report_start() + removed("C:\\WINDOWS\\IEXPLORER.EXE")))
        self.assertEqual(run.events, [])
        self.assertNotIn(b"EventSource", run.stderr)
        self.assertNotEqual(self.registration()[0], 0)



class EventLogOn98(PrefixTestCase):
    """Windows 98 has no Event Log: the switch is accepted, nothing is
    registered or reported, and the Report says so in its last line."""

    prefix_name = "e2e-eventlog-98"
    version = "win98"

    def test_the_switch_writes_nothing_and_the_report_says_so(self):
        self.prefix.run("reg", ["delete", SOURCE_KEY, "/f"])
        run = Run(self.prefix, self.program, "/q", "/eventlog")
        self.assertEqual(as_text(run.output), as_text(
            report_start() + NOT_FOUND +
            b"The events were not written: Windows 95, 98 and ME have no Event Log.\r\n"))
        self.assertEqual(run.exit_code, 0)
        self.assertEqual(run.events, [])
        self.assertNotIn(b"RegisterEventSource", run.stderr)
        self.assertNotEqual(self.prefix.run("reg", ["query", SOURCE_KEY]).returncode, 0)

if __name__ == "__main__":
    unittest.main()
