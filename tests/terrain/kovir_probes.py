"""Runs the real program on a macro in a fresh directory and reads back the
answers the macro gathered ("get" lines into variables, written as the
controller's MacroFileName into probes.atr), for the checks of files made by
real tools.
"""
import os
import subprocess
import tempfile


class Run:
    def __init__(self):
        self.tmp = tempfile.mkdtemp()
        self.dir = os.path.join(self.tmp, "run")
        os.makedirs(self.dir)
        self.failures = []

    def path(self, name):
        return os.path.join(self.dir, name)

    def check(self, what, got, want):
        if got != want:
            self.failures.append(f"{what}: got {got!r}, want {want!r}")

    def play(self, kovir, attributes, macro, keep_lists=()):
        """Plays the macro; answers the exit result and the probes by name
        (list answers named in keep_lists keep their separators)."""
        with open(self.path("case.macro"), "w") as f:
            f.write(macro)
        result = subprocess.run([kovir, "-offscreen", "case.macro", "-files", attributes],
                                cwd=self.dir, env={**os.environ, "HOME": self.tmp},
                                capture_output=True, text=True)
        probes = {}
        probe_file = self.path("probes.atr")
        if os.path.exists(probe_file):
            with open(probe_file) as f:
                for line in f:
                    if '"MacroFileName"' not in line:
                        continue
                    text = line.split('"MacroFileName", "', 1)[1].rsplit('")', 1)[0]
                    for item in text.split("%TQ_SEP%$"):
                        if "=" in item:
                            key, value = item.lstrip("$").split("=", 1)
                            probes[key] = value if key in keep_lists else value.rstrip("%TQ_SEP%")
        return result, probes
