#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The quarn authors
"""Validates the JSON document in DOCUMENT against the JSON schema in SCHEMA:
exit status 0 when it holds, 1 with the faults on standard error, 77 when
python3-jsonschema is not installed."""
import json
import sys

try:
    import jsonschema
except ImportError:
    sys.exit(77)

with open(sys.argv[1], encoding="utf-8") as f:
    schema = json.load(f)
with open(sys.argv[2], encoding="utf-8") as f:
    document = json.load(f)
validator = jsonschema.Draft7Validator(schema)
faults = sorted(validator.iter_errors(document), key=lambda e: list(e.path))
for fault in faults:
    print("/".join(str(p) for p in fault.path) + ": " + fault.message, file=sys.stderr)
sys.exit(1 if faults else 0)
