#!/usr/bin/env python3
"""Legacy PPT files crafted for the memory benchmarks, built with the fixture writer of
tests/fixtures/convert/presentations (records after the published PowerPoint binary format
description, packed in a compound file). Their bytes are not inflated.

    bench/crafted_ppt.py NOTES_CHARS SLIDES OUT   writes notes_named_by_every_slide to OUT
"""

import pathlib
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / 'tests/fixtures/convert/presentations'))
import make_legacy_ppt as ppt  # noqa: E402


def notes_named_by_every_slide(notes_chars, slides):
    """Compound file bytes of `slides` empty slides that all name one notes slide of `notes_chars`
    characters (3,000 and 80,000 give 376 KiB, whose notes under every slide would come just under
    the 256 MiB Markdown limit)."""
    notes_id = 0x100
    listed = [(3 + index, 256 + index, []) for index in range(slides)]
    records = [ppt.document_record(listed, [(2, notes_id)]), ppt.notes_record('n' * notes_chars)]
    records += [ppt.slide_record([], notes_id) for _ in range(slides)]
    stream, user = ppt.ppt_streams(records, {1: 0, **{2 + index: 1 + index for index in range(slides + 1)}})
    return ppt.compound_file({'PowerPoint Document': stream, 'Current User': user})


if __name__ == '__main__':
    notes_chars, slides, out = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
    pathlib.Path(out).write_bytes(notes_named_by_every_slide(notes_chars, slides))
