"""Writes a small seed corpus for fuzz_zip into the given directory: game
archives made by Python's zipfile, with and without ZIP64 records, a
comment, a symbolic link and names that the archive rules refuse.

usage: python3 make_zip_seeds.py CORPUS_DIR
"""
import io
import os
import sys
import warnings
import zipfile

REQUIRED = ("main.lua", "conf.lua", "native_updates.lua")


def archive(entries, comment=b"", zip64_limit=None, force_zip64=False):
    saved = zipfile.ZIP64_LIMIT
    if zip64_limit is not None:
        zipfile.ZIP64_LIMIT = zip64_limit
    try:
        buffer = io.BytesIO()
        with zipfile.ZipFile(buffer, "w") as out:
            for name, data, attributes in entries:
                info = zipfile.ZipInfo(name)
                if attributes is not None:
                    info.create_system = 3
                    info.external_attr = attributes
                with out.open(info, "w", force_zip64=force_zip64 or zip64_limit is not None) as entry:
                    entry.write(data)
            out.comment = comment
        return buffer.getvalue()
    finally:
        zipfile.ZIP64_LIMIT = saved


def game(*extra):
    return list(extra) + [(name, b"-- lua\n", None) for name in REQUIRED]


def main():
    warnings.simplefilter("ignore")  # the duplicate-name seed is deliberate
    corpus = sys.argv[1]
    os.makedirs(corpus, exist_ok=True)
    seeds = {
        "empty": archive([]),
        "game": archive(game(("assets/", b"", 0o40755 << 16), ("assets/a.png", b"\x89PNG", None))),
        "comment": archive(game(), comment=b"release 1.2"),
        "force_zip64": archive(game(), force_zip64=True),
        "zip64_extra": archive(game(("data.bin", b"x" * 200, None)), zip64_limit=64),
        "link": archive(game(("assets/link", b"target", 0o120777 << 16))),
        "parent": archive(game(("../escape.lua", b"", None))),
        "bootstrap": archive(game(("_bootstrap/main.lua", b"", None))),
        "duplicate": archive(game(("main.lua", b"", None))),
        "incomplete": archive([("main.lua", b"", None)]),
    }
    for name, data in seeds.items():
        with open(os.path.join(corpus, name + ".zip"), "wb") as file:
            file.write(data)


main()
