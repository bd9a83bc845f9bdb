#!/usr/bin/env python3
"""Runs every qorvane-cli command with --json on simulated boxes, in good and failing runs,
and checks each output against the documented JSON Schema, and "ok" against the exit status.
Exits 1 listing every output that does not validate (or is not one JSON object), 0 when all
do. Each group of runs has a user of its own (runtime and config folders), so groups run in
parallel without sharing a simulated box."""

import argparse
import concurrent.futures
import json
import os
import shutil
import subprocess
import sys
import tempfile

import jsonschema

COMMANDS_ON_A_BOX = [
    ["list"],
    ["status"],
    ["capabilities"],
    ["hdcp"],
    ["hdcp", "on"],
    ["hdcp", "off"],
    ["volume", "headphone"],
    ["volume", "mic", "7"],
    ["volume", "aux", "+1"],
    ["mute", "mic"],
    ["mute", "aux", "on"],
    ["save"],
    ["restore"],
    ["default"],
    ["config"],
    ["udev-rules"],
]


def write(path, text):
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
    return path


def groups_of_runs(files):
    """Lists of argument lists; the runs of one list share a user and go in order."""
    groups = []
    for box in range(7):
        groups.append([["--config", files["config"], "--simulate", str(box)] + c
                       for c in COMMANDS_ON_A_BOX])
    # No box of the configured identity, no box configured, unusable files, usage errors.
    failures = [["--config", files["elsewhere"], "--simulate", "0"] + c
                for c in COMMANDS_ON_A_BOX]
    failures += [
        ["--config", files["empty"], "--simulate", "0", "status"],
        ["--config", files["empty"], "udev-rules"],
        ["--config", files["missing"], "status"],
        ["--config", files["folder"], "status"],
        ["--config", files["config"], "--simulate", "9", "status"],
        ["--config", files["config"], "--simulate", "0", "--wire-log", files["folder"], "status"],
        ["stauts"],
        ["volume", "mic", "99"],
        ["hdcp", "maybe"],
        ["--config", files["config"], "--simulate", "0", "--device", "5", "status"],
        ["--config", files["config"], "--simulate", "0", "--device", "not a box", "status"],
    ]
    groups.append(failures)
    # config add: the user's new file, the identity again, the --config file, bad words.
    groups.append([
        ["--config", files["added"], "config", "add", "1b3f:2248"],
        ["--config", files["added"], "config", "add", "VID_1B3F&PID_2248"],
        ["config", "add", "1b3f:2248"],
        ["config", "add", "0:2248"],
        ["config", "drop", "1b3f:2248"],
    ])
    # A box whose audio unit answers nothing: values unknown, writes refused.
    groups.append([["--config", files["config"], "--simulate", files["unanswered"]] + c
                   for c in COMMANDS_ON_A_BOX])
    # Three boxes, two of one identity, each selected.
    three = []
    for device in ("0", "1", "2", "2e7a:0c01", "3-3", "7"):
        for c in (["list"], ["status"], ["capabilities"], ["hdcp", "off"],
                  ["volume", "mic", "-1"], ["mute", "headphone", "yes"], ["restore"]):
            three.append(["--config", files["both"], "--simulate", files["three"],
                          "--device", device] + c)
    groups.append(three)
    return groups


def run_group(cli, validator, base, number, runs):
    home = os.path.join(base, f"user{number}")
    for sub in ("run", "config", "xdg"):
        os.makedirs(os.path.join(home, sub), mode=0o700)
    env = dict(os.environ, XDG_RUNTIME_DIR=os.path.join(home, "run"),
               XDG_CONFIG_HOME=os.path.join(home, "config"),
               XDG_CONFIG_DIRS=os.path.join(home, "xdg"))
    env.pop("QORVANE_TRACE", None)
    problems = []
    for run in runs:
        done = subprocess.run([cli, "--json"] + run, env=env, cwd=home, capture_output=True,
                              timeout=120, check=False)
        what = " ".join(run)
        try:
            out = json.loads(done.stdout)
        except json.JSONDecodeError:
            problems.append(f"{what}: not one JSON object: {done.stdout!r} {done.stderr!r}")
            continue
        for e in sorted(validator.iter_errors(out), key=lambda e: list(e.path)):
            problems.append(f"{what}: {'/'.join(map(str, e.path)) or '(top)'}: {e.message}")
        if out.get("ok") is not (done.returncode == 0):
            problems.append(f"{what}: ok is {out.get('ok')} but the exit status is "
                            f"{done.returncode}")
    return problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", required=True)
    parser.add_argument("--schema", required=True)
    args = parser.parse_args()
    args.cli = os.path.abspath(args.cli)

    with open(args.schema, encoding="utf-8") as f:
        validator = jsonschema.Draft202012Validator(json.load(f))

    base = tempfile.mkdtemp(prefix="qorvane_json_")
    try:
        files = {
            "config": write(os.path.join(base, "setting.cfg"),
                            "DevIDNum=1\nDevDrvID0=USB\\VID_2E7A&PID_0C01\nEnable_HDCP_KEY=0\n"),
            "elsewhere": write(os.path.join(base, "elsewhere.cfg"),
                               "DevIDNum=1\nDevDrvID0=VID_1111&PID_2222\n"),
            "empty": write(os.path.join(base, "empty.cfg"), ""),
            "both": write(os.path.join(base, "both.cfg"),
                          "DevIDNum=2\nDevDrvID0=VID_2E7A&PID_0C01\n"
                          "DevDrvID1=VID_1B80&PID_E409\n"),
            "three": write(os.path.join(base, "three.json"), json.dumps({"boxes": [
                {"type": 5, "port": "1-4.2", "serial": "A1"},
                {"type": 6, "vendor": "0x1B80", "product": "0xE409", "port": "2-1"},
                {"type": 0, "port": "3-3"}]})),
            "unanswered": write(os.path.join(base, "unanswered.json"), json.dumps({
                "boxes": [{"type": 1}],
                "faults": [{"op": "xu.get", "action": "fail"},
                           {"op": "xu.set", "action": "fail"}]})),
            "missing": os.path.join(base, "missing.cfg"),
            "added": os.path.join(base, "added.cfg"),
            "folder": base,
        }
        groups = groups_of_runs(files)
        with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
            results = list(pool.map(lambda g: run_group(args.cli, validator, base, *g),
                                     enumerate(groups)))
    finally:
        shutil.rmtree(base, ignore_errors=True)

    problems = [p for r in results for p in r]
    print(f"{sum(len(g) for g in groups)} runs, {len(problems)} problems")
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
