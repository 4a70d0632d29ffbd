#!/usr/bin/env python3
"""Runs every example of docs/http-api.md and compares its output with the page.

Every command of a ```console block (a line starting with "$ ", continued by lines ending in "\\") runs in
order, as written, in a network namespace of its own with both daemons on their default ports: plcnetEndpoint
on the simulator's mixed HomePlug AV network (test bed) with the router-detection script of the demo,
deviceEndpoint on the stand-in bus and device services with "-U admin -P secret -R device". Commands run in a
scratch folder that links plcnet/ and device/ of the source tree, with the built programs first in PATH. The
lines after a command are its expected output (standard output and error together), compared line by line:

- "..." inside a line stands for any text; a line that begins and ends with "..." stands for any number of lines;
- "Date:" header lines are not compared; trailing blanks and carriage returns are ignored.

A plain ``` block right after a console block whose lines are log lines ("2026-12-14T12:34:56.789Z ERROR file.cpp:12 ...") names
lines that the daemons must have logged; their time and line numbers are not compared.

Exit status 0 when everything matches, 1 otherwise, 77 when it cannot run here (not root, tools missing).
"""

import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SKIP = 77
TIME_STAMP = r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z"
LOG_LINE = re.compile(r"^" + TIME_STAMP + r" (DEBUG|INFO|WARNING|ERROR) \S+:\d+ ")


def parse_examples(text):
    """[(command, expected lines, expected log lines)] in page order."""
    examples = []
    lines = text.splitlines()
    index = 0
    last_console = None
    while index < len(lines):
        fence = lines[index].strip()
        if not fence.startswith("```"):
            index += 1
            continue
        language = fence[3:].strip()
        end = index + 1
        while end < len(lines) and not lines[end].strip().startswith("```"):
            end += 1
        body = lines[index + 1:end]
        if language == "console":
            last_console = parse_console(body)
            examples.extend(last_console)
        elif language == "" and body and all(LOG_LINE.match(line) for line in body) and last_console:
            last_console[-1][2].extend(body)
        else:
            last_console = None
        index = end + 1
    return examples


def parse_console(body):
    commands = []
    index = 0
    while index < len(body):
        line = body[index]
        if not line.startswith("$ "):
            raise ValueError("console block line outside a command's output: " + line)
        command = line[2:]
        while command.endswith("\\"):
            index += 1
            command += "\n" + body[index]
        index += 1
        expected = []
        while index < len(body) and not body[index].startswith("$ "):
            expected.append(body[index])
            index += 1
        commands.append((command, expected, []))
    return commands


def normalised(lines):
    result = [line.rstrip("\r").rstrip() for line in lines if not line.startswith("Date: ")]
    while result and result[-1] == "":
        result.pop()
    return result


def line_pattern(expected):
    parts = expected.split("...")
    return re.compile(".*".join(re.escape(part) for part in parts) + r"\Z", re.DOTALL)


def is_elision(expected):
    stripped = expected.strip()
    return len(stripped) >= 6 and stripped.startswith("...") and stripped.endswith("...")


def matches(expected, actual):
    expected, actual = normalised(expected), normalised(actual)
    patterns = [None if is_elision(line) else line_pattern(line) for line in expected]
    memo = {}

    def match(i, j):
        if (i, j) in memo:
            return memo[(i, j)]
        if i == len(expected):
            result = j == len(actual)
        elif patterns[i] is None:
            result = any(match(i + 1, k) for k in range(j, len(actual) + 1))
        else:
            result = j < len(actual) and patterns[i].match(actual[j]) is not None and match(i + 1, j + 1)
        memo[(i, j)] = result
        return result

    return match(0, 0)


def log_pattern(line):
    """The log line with any time of day and any source line number."""
    text = TIME_STAMP + re.escape(line[line.index(" "):])
    text = re.sub(r"(\\\.cpp:)\d+", lambda found: found.group(1) + r"\d+", text)
    return re.compile(r"^" + text + r"$", re.MULTILINE)


class Bed:
    """The namespace, the simulated network, the bus, the services and both daemons."""

    def __init__(self, build, source, work):
        self.build, self.source, self.work = build, source, work
        self.namespace = "docs%d" % (os.getpid() % 100000)
        self.testbed_id = "dc%d" % (os.getpid() % 1000000)
        self.processes = []

    def inside(self, arguments):
        return ["ip", "netns", "exec", self.namespace] + arguments

    def start(self):
        subprocess.run(["ip", "netns", "add", self.namespace], check=True)
        subprocess.run(["ip", "-n", self.namespace, "link", "set", "lo", "up"], check=True)
        interfaces = subprocess.run(
            self.inside([os.path.join(self.source, "tools/testbed/testbed-up"), "--id", self.testbed_id, "--sim",
                         os.path.join(self.build, "tools/plcsim/plcsim"),
                         os.path.join(self.source, "tools/plcsim/scenarios/mixed-homeplug-av.json")]),
            check=True, capture_output=True, text=True).stdout.split()
        router = os.path.join(self.work, "router-detection")
        with open(router, "w") as script:
            script.write("#!/bin/sh\necho 02:00:00:00:20:01\n")
        os.chmod(router, 0o755)
        socket = os.path.join(self.work, "ubus.sock")
        ready = os.path.join(self.work, "services.ready")
        self.spawn("bus", [self.program("tools/ubusbus/ubus-standin-bus"), "-s", socket])
        self.wait_for(lambda: os.path.exists(socket), "the bus")
        self.spawn("services", [self.program("tools/deviceservices/device-services"), "-s", socket, "-f",
                                os.path.join(self.work, "services.json"), "--ready-file", ready])
        self.wait_for(lambda: os.path.exists(ready), "the device services")
        self.spawn("plcnet", [self.program("plcnet/plcnetEndpoint"), "-i", " ".join(interfaces), "-n", "hpav",
                              "-r", router])
        self.spawn("device", [self.program("device/deviceEndpoint"), "--ubus-socket", socket, "-U", "admin", "-P",
                              "secret", "-R", "device"])
        for port in (47912, 14791):
            self.wait_for(lambda: self.run("curl -s -o /dev/null http://localhost:%d/" % port, 10)[0] == 0,
                          "port %d" % port)

    def program(self, relative):
        return os.path.join(self.build, relative)

    def spawn(self, name, arguments):
        log = open(os.path.join(self.work, name + ".log"), "w")
        self.processes.append(subprocess.Popen(self.inside(arguments), stdout=log, stderr=subprocess.STDOUT))

    @staticmethod
    def wait_for(condition, what):
        for _ in range(100):
            if condition():
                return
            time.sleep(0.1)
        raise RuntimeError(what + " did not come up")

    def run(self, command, timeout, previous_status=0):
        environment = dict(os.environ)
        environment["PATH"] = os.pathsep.join(
            [self.program("tools/apiclient"), self.program("plcnet"), self.program("device"), environment["PATH"]])
        environment.pop("PLC_API_PASSWORD", None)
        script = "(exit %d)\n%s" % (previous_status, command)
        try:
            done = subprocess.run(self.inside(["bash", "-c", script]), cwd=os.path.join(self.work, "examples"),
                                  env=environment, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=timeout)
        except subprocess.TimeoutExpired:
            return 124, "(no end within %d s)" % timeout
        return done.returncode, done.stdout.decode("utf-8", "replace")

    def logs(self):
        text = ""
        for name in ("plcnet", "device"):
            with open(os.path.join(self.work, name + ".log"), errors="replace") as log:
                text += log.read()
        return text

    def stop(self):
        for process in self.processes:
            process.send_signal(signal.SIGTERM)
        for process in self.processes:
            try:
                process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        subprocess.run(self.inside([os.path.join(self.source, "tools/testbed/testbed-down"), "--id",
                                    self.testbed_id, "--quiet"]))
        subprocess.run(["ip", "netns", "del", self.namespace], stderr=subprocess.DEVNULL)


def main():
    arguments = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    arguments.add_argument("--build", required=True)
    arguments.add_argument("--source", required=True)
    arguments.add_argument("--doc", default="docs/http-api.md")
    arguments.add_argument("--show", action="store_true", help="print every command's actual output")
    options = arguments.parse_args()
    options.build, options.source = os.path.abspath(options.build), os.path.abspath(options.source)
    if os.geteuid() != 0:
        print("needs root: the examples run in a network namespace with a simulated network")
        return SKIP
    for tool in ("curl", "protoc", "xxd", "md5sum", "ip"):
        if shutil.which(tool) is None:
            print("%s not found" % tool)
            return SKIP
    with open(os.path.join(options.source, options.doc)) as page:
        examples = parse_examples(page.read())
    work = tempfile.mkdtemp(prefix="http-api-examples-")
    os.mkdir(os.path.join(work, "examples"))
    for tree in ("plcnet", "device"):
        os.symlink(os.path.join(options.source, tree), os.path.join(work, "examples", tree))
    bed = Bed(options.build, options.source, work)
    failures = 0
    try:
        bed.start()
        status = 0
        for command, expected, log_lines in examples:
            status, output = bed.run(command, 120, status)
            if options.show:
                print("$ " + command + "\n" + output, end="" if output.endswith("\n") else "\n")
            if not matches(expected, output.splitlines()):
                failures += 1
                print("MISMATCH: $ %s\n--- expected\n%s\n--- actual\n%s" % (command, "\n".join(expected), output))
        logs = bed.logs()
        for _, _, log_lines in examples:
            for line in log_lines:
                if not log_pattern(line).search(logs):
                    failures += 1
                    print("NOT LOGGED: " + line)
        print("%d commands, %d log lines, %d failures" %
              (len(examples), sum(len(e[2]) for e in examples), failures))
    finally:
        bed.stop()
        if failures == 0:
            shutil.rmtree(work, ignore_errors=True)
        else:
            print("daemon logs kept in " + work)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
