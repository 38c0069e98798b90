#!/usr/bin/env python3
"""Hostile XLS workbooks (BIFF8) whose few bytes name long texts of their globals again and again,
for the memory and time benchmarks. Each function returns the file's bytes.

    extern_names_per_entry(kib)   one SUPBOOK with many one-letter EXTERNNAMEs, then as many
                                  6-byte EXTERNSHEET entries naming it: half the file each
    long_extern_path(kib)         one SUPBOOK whose path is 65,000 quotes, doubled in every 3-D
                                  prefix, and 6-byte EXTERNSHEET entries naming two of its sheets
    shared_formula_past_cap(cells)  that SUPBOOK, and a shared formula of five references to it
                                  (past the 1 MiB formula cap) shown by `cells` cells
    named_function_past_cap(cells)  that SUPBOOK, and `cells` formulas of four references to it
                                  (just under the cap) whose sum names a function (FuncVar 255)

    bench/crafted_xls.py DIR      writes them to DIR at the sizes the benchmarks use
"""

import pathlib
import struct
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / 'tests/fixtures/convert/sheets'))
sys.path.insert(0, str(ROOT / 'tests/fixtures/convert/presentations'))
import make_hand_xls as xls  # noqa: E402
from make_legacy_ppt import compound_file  # noqa: E402

KIB = 1024
EXTERNSHEET_ENTRIES = 1370  # per record, within Excel's 8,224 bytes
QUOTES = 65_000


def workbook(globals_records, cells):
    biff = xls.Biff(8, 'latin-1')
    head = xls.record(xls.CODEPAGE, struct.pack('<H', 1200)) + b''.join(
        xls.record(xls.XF, struct.pack('<HHHBBBBIIH', 0, 0, 0xFFF5 if i == 0 else 1, 0x20, 0, 0, 0, 0, 0, 0))
        for i in range(2))
    return compound_file({'Workbook': biff.workbook(head + globals_records, [('S', cells)])})


def extern_sheets(entry, count):
    out = b''
    while count > 0:
        part = min(count, EXTERNSHEET_ENTRIES)
        out += xls.extern_sheet([entry] * part)
        count -= part
    return out


def extern_names_per_entry(kib):
    names = kib * KIB // 2 // 13  # an EXTERNNAME of one letter takes 13 bytes
    entries = kib * KIB // 2 // 6
    globals_records = (xls.supbook('b.xls', ['S']) + b''.join(xls.extern_name('n') for _ in range(names)) +
                       extern_sheets((0, 0, 0), entries))
    return workbook(globals_records, xls.number(0, 0, 1))


def quoted_book():
    return xls.supbook("'" * QUOTES, ['S', 'T'])


def long_extern_path(kib):
    entries = max(kib * KIB - QUOTES, 0) // 6
    return workbook(quoted_book() + extern_sheets((0, 0, 1), entries), xls.number(0, 0, 1))


def shared_formula_past_cap(cells):
    biff = xls.Biff(8, 'latin-1')
    tokens = xls.ref3d8(0, 0, 1) + (xls.ref3d8(0, 0, 1) + xls.ADD) * 4
    shared = xls.record(xls.SHRFMLA, struct.pack('<HHBBBBH', 0, cells - 1, 0, 0, 0, min(cells, 255), len(tokens)) + tokens)
    rows = [biff.formula(row, 0, xls.number_result(row), xls.exp(0, 0), shared=True) for row in range(cells)]
    return workbook(quoted_book() + extern_sheets((0, 0, 1), 1), rows[0] + shared + b''.join(rows[1:]))


def named_function_past_cap(cells):
    biff = xls.Biff(8, 'latin-1')
    tokens = xls.ref3d8(0, 0, 1) + (xls.ref3d8(0, 0, 1) + xls.ADD) * 3 + xls.func_var(1, 255)
    rows = b''.join(biff.formula(row, 0, xls.number_result(row), tokens) for row in range(cells))
    return workbook(quoted_book() + extern_sheets((0, 0, 1), 1), rows)


def sized(data):
    """(bytes, inflated bytes) as bench/conversion_memory.py takes its cases: XLS inflates nothing."""
    return data, len(data)


# The sizes the benchmarks run: name → (extension, maker).
CRAFTED = {
    'xls_extern_names_78k': ('xls', lambda: sized(extern_names_per_entry(78))),
    'xls_extern_names_420k': ('xls', lambda: sized(extern_names_per_entry(420))),
    'xls_long_extern_path_120k': ('xls', lambda: sized(long_extern_path(120))),
    'xls_shared_formula_past_cap': ('xls', lambda: sized(shared_formula_past_cap(30_000))),
    'xls_named_function_past_cap': ('xls', lambda: sized(named_function_past_cap(15_000))),
}


def main():
    directory = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else '.')
    for name, (extension, make) in CRAFTED.items():
        data, _ = make()
        (directory / f'{name}.{extension}').write_bytes(data)
        print(f'{name}.xls: {len(data)} bytes')


if __name__ == '__main__':
    main()
