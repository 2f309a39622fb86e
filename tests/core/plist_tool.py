#!/usr/bin/env python3
"""Writes and checks property lists with Python's plistlib: an independent reader and writer for the
tests of the options file.

  write PATH xml|binary JSON          the JSON value as a property list
  write-extras PATH xml|binary        a dictionary with a value of every type and no "version"
  check-extras PATH CODE              PATH holds those values, in order, with "freeboxcode" = CODE
  check PATH JSON                     PATH holds exactly the JSON object: same keys, order and types
  write-deep PATH xml|binary LEVELS   {"freeboxcode": "1", "deep": [[...]]} nested LEVELS levels in all
  write-shared PATH LEVELS            binary; each level an array holding the next one twice, by one
                                      shared reference: a small file that expands to 2^LEVELS values
"""
import datetime
import json
import plistlib
import sys

FORMATS = {"xml": plistlib.FMT_XML, "binary": plistlib.FMT_BINARY}


def extras():
    return {
        "freeboxcode": "0000",
        "aString": 'é ü <&> "quoted"',
        "emptyString": "",
        "anInteger": 42,
        "negative": -7,
        "int64Min": -(2**63),
        "int64Max": 2**63 - 1,
        "uint64Max": 2**64 - 1,
        "aReal": 0.1,
        "bigReal": 1e300,
        "infinity": float("inf"),
        "yes": True,
        "no": False,
        "aDate": datetime.datetime(2021, 3, 4, 5, 6, 7),
        "someData": b"\x00\x01\xfe\xff",
        "emptyData": b"",
        "anArray": [1, "two", [3.5, False]],
        "emptyArray": [],
        "aDict": {"nested": {"deeper": [True, b"x"]}},
        "emptyDict": {},
    }


def same(a, b):
    """Equal values of the same types, dictionaries in the same order (True is no 1, 1.0 no 1)."""
    if type(a) is not type(b):
        return False
    if isinstance(a, dict):
        return list(a) == list(b) and all(same(a[k], b[k]) for k in a)
    if isinstance(a, list):
        return len(a) == len(b) and all(same(x, y) for x, y in zip(a, b))
    return a == b


def load(path):
    with open(path, "rb") as f:
        return plistlib.load(f)


def dump(path, value, fmt):
    with open(path, "wb") as f:
        plistlib.dump(value, f, fmt=FORMATS[fmt], sort_keys=False)


def expect(path, wanted):
    got = load(path)
    if not same(got, wanted):
        print(f"read:     {got!r}\nexpected: {wanted!r}")
        return 1
    return 0


def main(argv):
    command, path = argv[1], argv[2]
    if command == "write":
        dump(path, json.loads(argv[4]), argv[3])
    elif command == "write-extras":
        dump(path, extras(), argv[3])
    elif command == "check-extras":
        wanted = extras()
        wanted["freeboxcode"] = argv[3]
        return expect(path, wanted)
    elif command == "check":
        return expect(path, json.loads(argv[3]))
    elif command == "write-deep":
        sys.setrecursionlimit(4 * int(argv[4]) + 1000)
        deep = []
        for _ in range(int(argv[4]) - 2):
            deep = [deep]
        dump(path, {"freeboxcode": "1", "deep": deep}, argv[3])
    elif command == "write-shared":
        shared = [1]
        for _ in range(int(argv[3])):
            shared = [shared, shared]  # plistlib writes one object and refers to it twice
        dump(path, {"freeboxcode": "1", "shared": shared}, "binary")
    else:
        print(__doc__)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
