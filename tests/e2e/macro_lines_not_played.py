#!/usr/bin/env python3
"""Macro files as users save them, played with -offscreen: each line that is
a command in all but its form is named and not played, and the run then
ends with status 1 and a last line counting them; a file of which no line
can be played (UTF-16, a grid, one unclosed comment) fails naming why;
UTF-8 with a byte-order mark and CRLF line ends play; remarks stay silent.

Each command writes a marker file (SaveAttributes), so what was played is
what is on disc afterwards.

Usage: macro_lines_not_played.py <kovir> <attributes directory>
"""
import os
import subprocess
import sys
import tempfile


def cmd(marker):
    return 'set("Project", "SaveAttributes", "%s.atr")' % marker


GOOD = cmd("a")
ODD_FORMS = [
    ("  " + cmd("blank"), "a command line begins with set( or get( at its first character"),
    ('set ("Project", "SaveAttributes", "space.atr")', "no blank may stand between set and"),
    ('Set("Project", "SaveAttributes", "upper.atr")', "lower case"),
    ('SET ("Project", "SaveAttributes", "shout.atr")', "no blank may stand between set and"),
    ('set("Project", "SaveAttributes", "paren.atr"', "is not closed"),
    ('set("Project", "SaveAttributes", "quote.atr)', "is not closed"),
]
REMARKS = ["# a remark", "", "   ", "// another", "settings for the class exercise",
           "/*", "set(\"Project\", \"SaveAttributes\", \"inblock.atr\")", "*/"]
ASCII = "\n".join([GOOD, "set(\"Project\", \"SaveAttributes\", \"z.atr\")"]) + "\n"
GRID = "ncols 3\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 10\n1 2 3\n4 5 6\n"

# name, file bytes, exit status, texts the output holds, markers played,
# markers not played
CASES = [
    ("plain", ASCII.encode(), 0, [], ["a", "z"], []),
    ("remarks only", "\n".join(REMARKS[:4]).encode() + b"\n", 0, [], [], []),
    ("remarks and a closed block", ("\n".join(REMARKS) + "\n" + GOOD + "\n").encode(), 0, [],
     ["a"], ["inblock"]),
    ("utf-8 with a mark and crlf", b"\xef\xbb\xbf" + ASCII.replace("\n", "\r\n").encode(), 0, [],
     ["a", "z"], []),
    ("odd forms among good lines",
     ("\n".join([GOOD] + [line for line, _ in ODD_FORMS] + REMARKS[:5] + [cmd("z")]) + "\n").encode(),
     1,
     ["line %d" % (i + 2) for i in range(len(ODD_FORMS))] + [why for _, why in ODD_FORMS] +
     ["6 lines were not played"],
     ["a", "z"], ["blank", "space", "upper", "shout", "paren", "quote"]),
    ("utf-16 le with a mark", b"\xff\xfe" + ASCII.encode("utf-16-le"), 1,
     ["UTF-16 text (little-endian)", "save it as UTF-8"], [], ["a", "z"]),
    ("utf-16 be with a mark", b"\xfe\xff" + ASCII.encode("utf-16-be"), 1,
     ["UTF-16 text (big-endian)", "save it as UTF-8"], [], ["a", "z"]),
    ("utf-16 le without a mark", ASCII.encode("utf-16-le"), 1,
     ["UTF-16 text (little-endian)"], [], ["a", "z"]),
    ("utf-16 be without a mark", ASCII.encode("utf-16-be"), 1,
     ["UTF-16 text (big-endian)"], [], ["a", "z"]),
    ("a terrain grid", GRID.encode(), 1, ["no line could be played", "terrain grid"], [], []),
    ("free text only", b"slope A, class exercise\nsee the sheet\n", 1,
     ["no line could be played", "no set(...) or get(...) line"], [], []),
    ("an unclosed comment over everything",
     ("/* class exercise: slope A */\n" + ASCII).encode(), 1,
     ["never closed", "no line could be played"], [], ["a", "z"]),
]


def main():
    kovir, attributes = sys.argv[1], sys.argv[2]
    failures = []
    for name, data, status, texts, played, not_played in CASES:
        with tempfile.TemporaryDirectory() as tmp:
            home = os.path.join(tmp, "home")
            os.makedirs(home)
            with open(os.path.join(tmp, "case.macro"), "wb") as f:
                f.write(data)
            env = dict(os.environ, HOME=home)
            env.pop("KOVIR_USER_ATTRIBUTES", None)
            r = subprocess.run([kovir, "-files", attributes, "-offscreen", "case.macro"],
                               cwd=tmp, env=env, stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
            out = r.stdout.decode(errors="replace")
            problems = []
            if r.returncode != status:
                problems.append("exit %d, expected %d" % (r.returncode, status))
            for t in texts:
                if t not in out:
                    problems.append("output lacks %r" % t)
            if status == 1 and not out.rstrip().splitlines()[-1].startswith("ERROR: macro '"):
                problems.append("the last line does not say why the macro failed")
            if status == 0 and "not played" in out:
                problems.append("a line was named not played")
            for m in played:
                if not os.path.exists(os.path.join(tmp, m + ".atr")):
                    problems.append("%s was not played" % m)
            for m in not_played:
                if os.path.exists(os.path.join(tmp, m + ".atr")):
                    problems.append("%s was played" % m)
            if problems:
                failures.append("%s: %s\n%s" % (name, "; ".join(problems), out))
    for f in failures:
        print("FAIL", f)
    print("%d of %d macro files as expected" % (len(CASES) - len(failures), len(CASES)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
