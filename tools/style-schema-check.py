#!/usr/bin/python3
"""Checks style documents against the style schema with the python3-jsonschema validator.

Usage: style-schema-check.py SCHEMA DOCUMENT...
Prints "valid PATH" or "invalid PATH" for every document; exits with 2 when the schema itself is
not a schema that the validator accepts."""

import json
import sys

import jsonschema


def main(arguments):
    if len(arguments) < 1:
        print(__doc__, file=sys.stderr)
        return 2

    with open(arguments[0], encoding="utf-8") as f:
        schema = json.load(f)

    validator_class = jsonschema.validators.validator_for(schema)

    try:
        validator_class.check_schema(schema)
    except jsonschema.exceptions.SchemaError as error:
        print("schema rejected: " + error.message, file=sys.stderr)
        return 2

    validator = validator_class(schema)

    for path in arguments[1:]:
        with open(path, encoding="utf-8") as f:
            document = json.load(f)
        print(("valid " if validator.is_valid(document) else "invalid ") + path)

    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
