#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Every kind of document mpio-probe --json prints, checked against its schema.

Each row runs the probe as a user would, on the simulated server or with a
fault, and names the schema its document must meet: every command on
success and on failure, with --trace and --trace=full, several devices and
several jobs, a replay, a usage error. Then each schema is shown to refuse
what it must: a document of its command with a required member taken away,
and one with a member that no schema names.

  check_json_documents.py PROBE SCHEMA_DIR
"""

import copy
import json
import os
import subprocess
import sys
import tempfile
from pathlib import Path

import jsonschema

try:
    from referencing import Registry, Resource
except ImportError:  # jsonschema before 4.18 resolves through a store
    Registry = None

BASE = "https://veritasdmp.org/schemas/mpio-probe/1/"
FAULTY = ("disk good auto - - online\npath good sda\npath good sdb\n"
          "disk bad auto - - online\npath bad sdc\npath bad sdd\n"
          "fault args=vxdmpadm,getsubpaths,dmpnodename=bad exit=3 stderr=no%20paths\n")

# (schema, arguments, extra environment, exit status)
ROWS = [
    ("list", ["--simulate", "list"], {}, 0),
    ("list", ["--simulate", "--trace", "list"], {}, 0),
    ("list", ["--simulate", "--trace=full", "--jobs", "4", "list"], {}, 0),
    ("list", ["--topology", "{faulty}", "list"], {}, 1),
    ("list", ["--plugin", "{folder}/missing.so", "list"], {}, 1),
    ("list", ["list"], {"PATH": "/usr/bin:/bin"}, 1),
    ("list", ["--replay", "{capture}", "list"], {}, 0),
    ("is", ["--simulate", "is", "emc0_01a2"], {}, 0),
    ("is", ["--simulate", "--trace", "is", "/dev/vx/dmp/sdf"], {}, 1),
    ("is", ["--simulate", "is", "nope"], {}, 2),
    ("paths", ["--simulate", "paths", "emc0_01a2"], {}, 0),
    ("paths", ["--simulate", "--trace=full", "paths", "emc0_01a2", "emc0_01a3"], {}, 0),
    ("paths", ["--topology", "{faulty}", "paths", "bad"], {}, 1),
    ("paths", ["--topology", "{faulty}", "--jobs", "2", "paths", "good", "bad"], {}, 1),
    ("offline", ["--simulate", "offline", "--yes", "emc0_01a2"], {}, 0),
    ("offline", ["--simulate", "--trace", "offline", "--yes", "nope"], {}, 2),
    ("offline", ["--simulate", "offline", "--yes", "--force", "nope"], {}, 1),
    ("offline", ["--simulate", "offline", "--yes", "sdf"], {}, 2),
    ("why", ["--simulate", "why", "emc0_01a2"], {}, 0),
    ("why", ["--simulate", "why", "sdf"], {}, 1),
    ("why", ["--simulate", "why", "/dev/sdb"], {}, 1),
    ("why", ["--simulate", "--trace", "why", "nope"], {}, 2),
    ("doctor", ["--simulate", "doctor"], {}, 0),
    ("doctor", ["--simulate", "--trace=full", "doctor"], {}, 0),
    ("doctor", ["doctor"], {"PATH": "/usr/bin:/bin"}, 1),
    ("conform", ["conform", "--only", "^(names|hostile)"], {}, 0),
    ("conform", ["conform", "--plugin", "{folder}/missing.so"], {}, 1),
    ("usage-error", ["--bogus", "list"], {}, 2),
    ("usage-error", ["is"], {}, 2),
    ("usage-error", ["--simulate", "capture", "--output", "{folder}/c"], {}, 2),
    ("usage-error", ["--timeout", "soon", "list"], {}, 2),
]


def validators(schema_dir):
    schemas = {path.name: json.loads(path.read_text())
               for path in sorted(schema_dir.glob("*.schema.json"))}
    for name, schema in schemas.items():
        jsonschema.Draft202012Validator.check_schema(schema)
        if schema.get("$id") != BASE + name:
            sys.exit(f"check_json_documents: {name} has the $id {schema.get('$id')}")
    if Registry is not None:
        registry = Registry().with_resources(
            (schema["$id"], Resource.from_contents(schema)) for schema in schemas.values())
        make = lambda schema: jsonschema.Draft202012Validator(schema, registry=registry)
    else:
        store = {schema["$id"]: schema for schema in schemas.values()}
        make = lambda schema: jsonschema.Draft202012Validator(
            schema, resolver=jsonschema.RefResolver.from_schema(schema, store=store))
    return {name[:-len(".schema.json")]: make(schema)
            for name, schema in schemas.items() if name != "common.schema.json"}


def run_probe(probe, arguments, environment, folder):
    env = {"LC_ALL": "C", "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
           "TMPDIR": str(folder), "HOME": str(folder)}
    env.update(environment)
    return subprocess.run([probe, "--json"] + arguments, capture_output=True, env=env,
                          cwd=folder, timeout=120, check=False)


def required_members(schema, document):
    """The members `schema` requires of `document`: always, and for its kind."""
    required = list(schema.get("required", []))
    if "error" not in document:
        branch = schema.get("else", {})
        for form in branch.get("oneOf", [branch]):
            if all(member in document for member in form.get("required", [])):
                required += form.get("required", [])
    return required


def problems(validator, document):
    return [f"{'/'.join(map(str, error.absolute_path)) or '(document)'}: {error.message}"
            for error in validator.iter_errors(document)]


def main():
    probe, schema_dir = str(Path(sys.argv[1]).resolve()), Path(sys.argv[2])
    checks = validators(schema_dir)
    failures = []
    kept = {}
    with tempfile.TemporaryDirectory() as name:
        folder = Path(name)
        (folder / "faulty.topology").write_text(FAULTY)
        made = subprocess.run([probe, "--simulate", "--quiet", "capture", "--output",
                               str(folder / "server.capture")],
                              capture_output=True, env=dict(os.environ, TMPDIR=str(folder)),
                              timeout=120, check=False)
        if made.returncode != 0:
            sys.exit(f"check_json_documents: no capture to replay: {made.stderr.decode()}")
        places = {"folder": str(folder), "faulty": str(folder / "faulty.topology"),
                  "capture": str(folder / "server.capture")}
        for schema, arguments, environment, status in ROWS:
            words = [word.format(**places) for word in arguments]
            shown = " ".join(words)
            run = run_probe(probe, words, environment, folder)
            if run.returncode != status:
                failures.append(f"{shown}: exit status {run.returncode}, not {status}: "
                                f"{run.stderr.decode(errors='replace')[:300]}")
                continue
            try:
                document = json.loads(run.stdout)
            except ValueError as error:
                failures.append(f"{shown}: not one JSON document: {error}")
                continue
            found = problems(checks[schema], document)
            failures += [f"{shown}: {schema}.schema.json: {problem}" for problem in found]
            # The document to break below: one of success where there is one.
            if schema not in kept or ("error" in kept[schema] and "error" not in document):
                kept[schema] = document
    if sorted(kept) != sorted(checks):
        failures.append(f"no document was checked against: {sorted(set(checks) - set(kept))}")
    # What each schema must refuse, from a document it accepts.
    for schema, document in kept.items():
        for member in ["version"] + required_members(checks[schema].schema, document):
            broken = copy.deepcopy(document)
            broken.pop(member, None)
            if not problems(checks[schema], broken):
                failures.append(f"{schema}.schema.json accepts a document without {member}")
        broken = dict(copy.deepcopy(document), unnamed_member=1)
        if not problems(checks[schema], broken):
            failures.append(f"{schema}.schema.json accepts a member it does not name")
    for failure in failures:
        print(f"FAIL: {failure}", file=sys.stderr)
    if failures:
        return 1
    print(f"{len(ROWS)} documents of {len(kept)} schemas valid; each schema refuses a "
          "document without its required members or with a member it does not name")
    return 0


if __name__ == "__main__":
    sys.exit(main())
