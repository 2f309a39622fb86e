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
  write-raw-binary PATH               binary, written by hand: strings no XML can hold, in values
                                      and in a key (Latin-1 bytes, a lone UTF-16 surrogate, U+0001)
  show PATH                           prints what the file holds (Python's repr), or why it is refused
  codes FOLDER                        for each file of the folder, in name order, one line: the
                                      JSON of its "freeboxcode" (null when absent), or "refused"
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


def raw_binary():
    """A binary property list of one dictionary, each string as given: (kind, bytes), kind 5 for
    one byte per character, 6 for UTF-16BE units. plistlib would refuse to write such strings."""
    entries = [
        ((5, b"freeboxcode"), (5, b"1234")),
        ((5, b"latin"), (5, b"caf\xe9")),
        ((5, b"lone"), (6, b"\xd8\x00\x00A")),
        ((5, b"control"), (5, b"a\x01b")),
        ((5, b"k\xff"), (5, b"v")),
        ((6, b"\x00k\x00\x01"), (5, b"w")),
    ]
    objects = []

    def string(kind, data):
        count = len(data) // (2 if kind == 6 else 1)
        assert count < 15
        return bytes([kind << 4 | count]) + data

    refs = []
    for key, _ in entries:
        objects.append(string(*key))
    for _, value in entries:
        objects.append(string(*value))
    top = bytes([0xD0 | len(entries)]) + bytes(range(1, 1 + 2 * len(entries)))
    objects.insert(0, top)
    out = b"bplist00"
    offsets = []
    for obj in objects:
        offsets.append(len(out))
        out += obj
    table = len(out)
    out += bytes(offsets)
    out += bytes(6) + bytes([1, 1]) + len(objects).to_bytes(8, "big") + (0).to_bytes(8, "big") + table.to_bytes(8, "big")
    return out


def show(path):
    try:
        return repr(load(path))
    except Exception as error:  # noqa: BLE001 - any refusal is the answer
        return f"refused: {type(error).__name__}"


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
    elif command == "write-raw-binary":
        with open(path, "wb") as f:
            f.write(raw_binary())
    elif command == "show":
        print(show(path))
    elif command == "codes":
        import os

        for name in sorted(os.listdir(path)):
            try:
                print(json.dumps(load(os.path.join(path, name)).get("freeboxcode")))
            except Exception:  # noqa: BLE001 - any refusal is the answer
                print("refused")
    else:
        print(__doc__)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
