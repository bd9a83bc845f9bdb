#!/usr/bin/env python3
"""Runs every qorvane-cli command with --json on simulated boxes, in good and failing runs,
and checks each output against the documented JSON Schema. Exits 1 listing every output that
does not validate (or is not one JSON object), 0 when all do."""

import argparse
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


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", required=True)
    parser.add_argument("--schema", required=True)
    parser.add_argument("--several-boxes", help="a scenario with several boxes")
    args = parser.parse_args()

    with open(args.schema, encoding="utf-8") as f:
        schema = json.load(f)
    validator = jsonschema.Draft202012Validator(schema)

    home = tempfile.mkdtemp(prefix="qorvane_json_")
    for sub in ("run", "config", "xdg"):
        os.makedirs(os.path.join(home, sub), mode=0o700)
    config = os.path.join(home, "setting.cfg")
    with open(config, "w", encoding="utf-8") as f:
        f.write("DevIDNum=1\nDevDrvID0=USB\\VID_2E7A&PID_0C01\nEnable_HDCP_KEY=0\n")
    elsewhere = os.path.join(home, "elsewhere.cfg")
    with open(elsewhere, "w", encoding="utf-8") as f:
        f.write("DevIDNum=1\nDevDrvID0=VID_1111&PID_2222\n")
    empty = os.path.join(home, "empty.cfg")
    open(empty, "w", encoding="utf-8").close()
    env = dict(os.environ, XDG_RUNTIME_DIR=os.path.join(home, "run"),
               XDG_CONFIG_HOME=os.path.join(home, "config"),
               XDG_CONFIG_DIRS=os.path.join(home, "xdg"))
    env.pop("QORVANE_TRACE", None)

    runs = []
    for box in range(7):
        for command in COMMANDS_ON_A_BOX:
            runs.append(["--config", config, "--simulate", str(box)] + command)
    # Failures: no box of the configured identity, no box configured, unusable files,
    # usage errors, a box that fails every transfer.
    for command in COMMANDS_ON_A_BOX:
        runs.append(["--config", elsewhere, "--simulate", "0"] + command)
    runs += [
        ["--config", empty, "--simulate", "0", "status"],
        ["--config", empty, "udev-rules"],
        ["--config", os.path.join(home, "missing.cfg"), "status"],
        ["--config", home, "status"],
        ["--config", config, "--simulate", "9", "status"],
        ["--config", config, "--simulate", "0", "--wire-log", home, "status"],
        ["stauts"],
        ["volume", "mic", "99"],
        ["hdcp", "maybe"],
        ["--config", config, "--simulate", "0", "--device", "5", "status"],
        ["--config", config, "--simulate", "0", "--device", "not a box", "status"],
    ]
    if args.several_boxes:
        for device in ("0", "1", "2", "2e7a:0c01"):
            for command in (["status"], ["hdcp", "off"], ["volume", "mic", "-1"], ["list"]):
                runs.append(["--config", config, "--simulate", args.several_boxes,
                             "--device", device] + command)

    failures = []
    for run in runs:
        argv = [args.cli, "--json"] + run
        done = subprocess.run(argv, env=env, cwd=home, capture_output=True, timeout=120,
                              check=False)
        what = " ".join(run)
        try:
            out = json.loads(done.stdout)
        except json.JSONDecodeError:
            failures.append(f"{what}: not one JSON object: {done.stdout!r} {done.stderr!r}")
            continue
        errors = sorted(validator.iter_errors(out), key=lambda e: list(e.path))
        for e in errors:
            failures.append(f"{what}: {'/'.join(map(str, e.path)) or '(top)'}: {e.message}")
        if out.get("ok") is not (done.returncode == 0):
            failures.append(f"{what}: ok is {out.get('ok')} but the exit status is "
                            f"{done.returncode}")

    shutil.rmtree(home, ignore_errors=True)
    print(f"{len(runs)} runs, {len(failures)} problems")
    for f in failures:
        print(f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
