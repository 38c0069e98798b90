#!/usr/bin/env python3
"""Peak and idle memory of the server binary while it imports hostile office files: small uploads
that inflate to large XML (a slide of empty elements, a huge relationships part, a huge slide
layout), ODS repeat bombs (past the cell limit, just under it, past the Markdown limit, empty
repeats over the whole sheet, a million texts, bytes that are not UTF-8), an ODS row of long
texts, and an XLSX whose cell reference is 50 MB long. For each file it prints the inflated size, the import's outcome, the
peak resident memory above the idle server and that peak per inflated byte, and the idle memory
after the import. Four of the 16 MiB slides at once are run too, and after every case the
"Markdown too large" ODS is imported six times more to show whether memory comes back. The
crafted files of bench/crafted_xls.py and crafted_ooxml.py (each module's CRAFTED
table: name to extension and a maker giving bytes and inflated bytes) are cases too, with the
import's time and the idle memory after it beside the idle memory before; a module that is not
there is named and skipped.

    bench/conversion_memory.py   QW_SERVER_BIN (default build/src/main/quillweave),
                                 QW_ANCHOR_BIN (an older build, run alternately beside it),
                                 QW_BENCH_RUNS (default 3), QW_BENCH_CASES (comma list of names)
"""

import importlib
import io
import json
import os
import pathlib
import sys
import time
import uuid
import zipfile

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from crafted_ooxml import PML, REL, RELS_NS, rels, zipped  # noqa: E402
from crafted_ppt import notes_named_by_every_slide  # noqa: E402
from server_under_load import Server, in_parallel, median  # noqa: E402

ROOT = pathlib.Path(__file__).resolve().parent.parent
MIB = 1 << 20
SETTLE_SECONDS = 1.0

ODS_NS = ('xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
          'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
          'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"')


def repeated(unit, total):
    return unit * (total // len(unit))


def spree(inner):
    return (f'<p:spTree><p:nvGrpSpPr><p:cNvPr id="1" name=""/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr>'
            f'<p:grpSpPr/>{inner}</p:spTree>')


def pptx(slide_filler=b'', layout_filler=b''):
    slide = (f'<p:sld {PML}><p:cSld>{spree("")}'.encode()[:-len('</p:spTree>')] + slide_filler
             + b'</p:spTree></p:cSld></p:sld>')
    layout = (f'<p:sldLayout {PML}><p:cSld>'.encode() + f'{spree("")}'.encode()[:-len('</p:spTree>')]
              + layout_filler + b'</p:spTree></p:cSld></p:sldLayout>')
    master = f'<p:sldMaster {PML}><p:cSld>{spree("")}</p:cSld></p:sldMaster>'.encode()
    presentation = (f'<p:presentation {PML}><p:sldIdLst><p:sldId id="256" r:id="rId2"/></p:sldIdLst>'
                    '</p:presentation>').encode()
    return zipped([
        ('[Content_Types].xml', b'<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>'),
        ('_rels/.rels', rels(('rId1', 'officeDocument', 'ppt/presentation.xml'))),
        ('ppt/presentation.xml', presentation),
        ('ppt/_rels/presentation.xml.rels', rels(('rId2', 'slide', 'slides/slide1.xml'))),
        ('ppt/slides/slide1.xml', slide),
        ('ppt/slides/_rels/slide1.xml.rels', rels(('rId1', 'slideLayout', '../slideLayouts/slideLayout1.xml'))),
        ('ppt/slideLayouts/slideLayout1.xml', layout),
        ('ppt/slideLayouts/_rels/slideLayout1.xml.rels', rels(('rId1', 'slideMaster', '../slideMasters/slideMaster1.xml'))),
        ('ppt/slideMasters/slideMaster1.xml', master),
    ])


def xlsx(workbook_rels=None, sheet=None):
    ns = 'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"'
    workbook = (f'<workbook {ns} xmlns:r="{REL[:-1]}"><sheets><sheet name="S" sheetId="1" r:id="rId1"/></sheets>'
                '</workbook>').encode()
    if workbook_rels is None:
        workbook_rels = rels(('rId1', 'worksheet', 'worksheets/sheet1.xml'))
    if sheet is None:
        sheet = f'<worksheet {ns}><sheetData><row r="1"><c r="A1"><v>1</v></c></row></sheetData></worksheet>'.encode()
    return zipped([
        ('[Content_Types].xml', b'<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>'),
        ('_rels/.rels', rels(('rId1', 'officeDocument', 'xl/workbook.xml'))),
        ('xl/workbook.xml', workbook),
        ('xl/_rels/workbook.xml.rels', workbook_rels),
        ('xl/worksheets/sheet1.xml', sheet),
    ])


def ods(table_body, raw_text=None):
    """raw_text: bytes put in place of each RAW in the table body."""
    content = (f'<office:document-content {ODS_NS}><office:body><office:spreadsheet>'
               f'<table:table table:name="S">{table_body}</table:table>'
               '</office:spreadsheet></office:body></office:document-content>').encode()
    if raw_text is not None:
        content = content.replace(b'RAW', raw_text)
    return zipped([('mimetype', b'application/vnd.oasis.opendocument.spreadsheet'), ('content.xml', content)])


def slide_of_empty_elements(mib):
    return pptx(slide_filler=repeated(b'<a:b/>', mib * MIB))


def huge_workbook_rels():
    # Relationships of distinct ids, each kept by the reader, to 32 MiB.
    unit = len(b'<Relationship Id="r0000000" Type="t" Target="u"/>')
    filler = b''.join(b'<Relationship Id="r%07d" Type="t" Target="u"/>' % i for i in range(32 * MIB // unit))
    return xlsx(workbook_rels=f'<Relationships {RELS_NS}>'.encode() + filler
                + f'<Relationship Id="rId1" Type="{REL}worksheet" Target="worksheets/sheet1.xml"/>'
                  '</Relationships>'.encode())


def huge_layout():
    return pptx(layout_filler=repeated(b'<a:b/>', 32 * MIB))


def ods_cell_bomb():
    # 4,000 rows × 4,000 columns of one number: 16 million cells from one cell element.
    return ods('<table:table-row table:number-rows-repeated="4000">'
               '<table:table-cell table:number-columns-repeated="4000" office:value-type="float" office:value="1">'
               '<text:p>1</text:p></table:table-cell></table:table-row>')


def ods_under_cell_limit():
    # 3,000 × 3,300 repeats of one number: 9.9 million cells, just under the limit, all shown.
    return ods('<table:table-row table:number-rows-repeated="3000">'
               '<table:table-cell table:number-columns-repeated="3300" office:value-type="float" office:value="1">'
               '<text:p>1</text:p></table:table-cell></table:table-row>')


def ods_markdown_bomb():
    # A 29-character text in 3,000 × 3,300 cells: under the cell limit, past the 256 MiB of Markdown.
    return ods('<table:table-row table:number-rows-repeated="3000">'
               '<table:table-cell table:number-columns-repeated="3300" office:value-type="string">'
               '<text:p>twenty-nine characters of tx</text:p></table:table-cell></table:table-row>')


def ods_text_cells():
    # A million 20-character texts: an import that succeeds with a million small blocks.
    return ods('<table:table-row table:number-rows-repeated="1000">'
               '<table:table-cell table:number-columns-repeated="1000" office:value-type="string">'
               '<text:p>twenty characters tx</text:p></table:table-cell></table:table-row>')


def ods_row_of_long_texts():
    # 20,000 distinct cells of 65,536 spaces in one row: 1.3 GB of text from 1.6 MB of XML.
    cell = '<table:table-cell><text:p><text:s text:c="65536"/></text:p></table:table-cell>'
    return ods('<table:table-row>' + cell * 20000 + '</table:table-row>')


def ods_invalid_utf8():
    # Ten bytes that are not UTF-8 in 3,000 × 3,300 cells: 99 MB as stored, 297 MB as U+FFFD.
    return ods('<table:table-row table:number-rows-repeated="3000">'
               '<table:table-cell table:number-columns-repeated="3300"><text:p>RAW</text:p>'
               '</table:table-cell></table:table-row>', raw_text=b'\xff' * 10)


def ods_empty_repeats():
    # Empty cells repeated across the whole sheet, then one value: nothing to expand.
    return ods('<table:table-row table:number-rows-repeated="1048575">'
               '<table:table-cell table:number-columns-repeated="16384"/></table:table-row>'
               '<table:table-row><table:table-cell office:value-type="float" office:value="7"><text:p>7</text:p>'
               '</table:table-cell></table:table-row>')


def long_cell_reference():
    ns = 'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"'
    sheet = (f'<worksheet {ns}><sheetData><row r="1"><c r="'.encode() + b'A' * (50 * 1000 * 1000)
             + b'"><v>1</v></c></row></sheetData></worksheet>')
    return xlsx(sheet=sheet)


# Legacy PPTs whose slide list names one slide again and again: 380 times a 5,000-character text
# box (18 KB), 2,000 times a 100,000-character one (156 KB); and ones whose 3,000 slides all name
# one notes slide of 100,000 characters (346 KB) or 80,000 (376 KiB), shown once. Their bytes are
# not inflated.
def legacy_ppt_builder():
    sys.path.insert(0, str(ROOT / 'tests/fixtures/convert/presentations'))
    import make_legacy_ppt  # noqa: E402
    return make_legacy_ppt


def ppt_slide_listed(text_chars, listings):
    data = legacy_ppt_builder().repeated_slide_deck(text_chars, listings)
    return data, len(data)


def ppt_notes_named_by_every_slide(notes_chars, slides):
    data = notes_named_by_every_slide(notes_chars, slides)
    return data, len(data)


CASES = {
    'slide_16mib': ('pptx', lambda: slide_of_empty_elements(16)),
    'slide_64mib': ('pptx', lambda: slide_of_empty_elements(64)),
    'slide_128mib': ('pptx', lambda: slide_of_empty_elements(128)),
    'workbook_rels_32mib': ('xlsx', huge_workbook_rels),
    'layout_32mib': ('pptx', huge_layout),
    'ods_cell_bomb': ('ods', ods_cell_bomb),
    'ods_under_cell_limit': ('ods', ods_under_cell_limit),
    'ods_empty_repeats': ('ods', ods_empty_repeats),
    'ods_text_cells': ('ods', ods_text_cells),
    'ods_markdown_bomb': ('ods', ods_markdown_bomb),
    'ods_row_of_long_texts': ('ods', ods_row_of_long_texts),
    'ods_invalid_utf8': ('ods', ods_invalid_utf8),
    'long_cell_reference': ('xlsx', long_cell_reference),
    'ppt_slide_listed_380': ('ppt', lambda: ppt_slide_listed(5000, 380)),
    'ppt_slide_listed_2000': ('ppt', lambda: ppt_slide_listed(100_000, 2000)),
    'ppt_notes_named_by_every_slide': ('ppt', lambda: ppt_notes_named_by_every_slide(100_000, 3000)),
    'ppt_notes_under_markdown_limit': ('ppt', lambda: ppt_notes_named_by_every_slide(80_000, 3000)),
}
PARALLEL = 'four_slides_16mib'


def multipart(filename, data):
    boundary = uuid.uuid4().hex
    head = (f'--{boundary}\r\nContent-Disposition: form-data; name="file"; filename="{filename}"\r\n'
            'Content-Type: application/octet-stream\r\n\r\n').encode()
    return boundary, head + data + f'\r\n--{boundary}--\r\n'.encode()


def import_file(server, workspace, filename, data):
    """(answer status, text status, message, answer bytes, seconds)."""
    boundary, body = multipart(filename, data)
    connection = server.open()
    started = time.monotonic()
    try:
        connection.request('POST', f'/api/workspaces/{workspace}/imports', body=body,
                           headers={'Content-Type': f'multipart/form-data; boundary={boundary}'})
        reply = connection.getresponse()
        answer = reply.read()
    finally:
        connection.close()
    seconds = time.monotonic() - started
    if reply.status != 201:
        raise SystemExit(f'{filename}: import answered {reply.status}: {answer[:300]!r}')
    parsed = json.loads(answer)
    return reply.status, parsed['text_status'], parsed.get('message') or '', len(answer), seconds


def measure(binary, name, files):
    """One fresh server: idle RSS, one import (or four at once), peak and idle after, and the
    outcome of the first import to answer."""
    server = Server(binary, max_request_bytes=16 * MIB)
    try:
        status, body = server.call('POST', '/api/workspaces', {'name': 'bench'})
        assert status == 201, body
        workspace = json.loads(body)['id']
        time.sleep(SETTLE_SECONDS)
        idle = server.rss()
        server.reset_peak()
        outcomes = []
        in_parallel([lambda f=f: outcomes.append(import_file(server, workspace, *f)) for f in files])
        peak = server.peak()
        time.sleep(SETTLE_SECONDS)
        after = server.rss()
        return idle, peak, after, outcomes[0]
    finally:
        server.stop()


# Modules of crafted files beside this script, each with a CRAFTED table of cases.
CRAFTED_MODULES = ('crafted_xls', 'crafted_ooxml')


def repeated_failures(binary, data):
    """Idle RSS after one and after seven "Markdown too large" imports, one at a time."""
    server = Server(binary, max_request_bytes=16 * MIB)
    try:
        status, body = server.call('POST', '/api/workspaces', {'name': 'bench'})
        workspace = json.loads(body)['id']
        time.sleep(SETTLE_SECONDS)
        idle = server.rss()
        figures = []
        for count in range(1, 8):
            import_file(server, workspace, 'bomb.ods', data)
            if count in (1, 2, 7):
                time.sleep(SETTLE_SECONDS)
                figures.append((count, server.rss()))
        return idle, figures
    finally:
        server.stop()


def crafted_cases():
    """The CRAFTED tables of the crafted-file modules beside this script; a missing one is named."""
    cases = {}
    for module_name in CRAFTED_MODULES:
        try:
            module = importlib.import_module(module_name)
        except ModuleNotFoundError as missing:
            print(f'skipped: bench/{module_name}.py cannot be loaded ({missing})')
            continue
        table = getattr(module, 'CRAFTED', None)
        if table is None:
            print(f'skipped: bench/{module_name}.py has no CRAFTED table')
            continue
        cases.update(table)
    return cases


def summary(label, runs, inflated):
    """Medians over one binary's runs of (growth, seconds, idle after - idle before)."""
    growth, seconds, kept = (median([run[i] for run in runs]) for i in range(3))
    print(f'  {label}: median peak growth {growth:.0f} MiB ({growth * MIB / inflated:.2f} B per inflated byte), '
          f'time {seconds:.2f} s, idle after {kept:+.0f} MiB')


def main():
    # Absolute: the servers run in folders of their own.
    server_bin = str(pathlib.Path(os.environ.get('QW_SERVER_BIN', ROOT / 'build/src/main/quillweave')).resolve())
    anchor_bin = os.environ.get('QW_ANCHOR_BIN')
    anchor_bin = str(pathlib.Path(anchor_bin).resolve()) if anchor_bin else None
    runs = int(os.environ.get('QW_BENCH_RUNS', '3'))
    chosen = os.environ.get('QW_BENCH_CASES')
    cases = {**CASES, **crafted_cases()}
    names = chosen.split(',') if chosen else list(cases) + [PARALLEL]
    binaries = [('server', server_bin)] + ([('anchor', anchor_bin)] if anchor_bin else [])
    for name in names:
        if name == PARALLEL:
            data, inflated = slide_of_empty_elements(16)
            files = [(f'slides{i}.pptx', data) for i in range(4)]
            inflated *= 4
        else:
            if name not in cases:
                print(f'{name}: skipped, no such case (its crafted-file module may be missing)')
                continue
            extension, make = cases[name]
            data, inflated = make()
            files = [(f'{name}.{extension}', data)]
        print(f'{name}: {len(data) / 1024:.1f} KiB on disk, {inflated / 1024:.0f} KiB inflated', flush=True)
        figures = {label: [] for label, _ in binaries}
        for run in range(runs):
            order = binaries if run % 2 == 0 else list(reversed(binaries))
            for label, binary in order:
                idle, peak, after, outcome = measure(binary, name, files)
                status, text_status, message, answer_bytes, seconds = outcome
                figures[label].append((peak - idle, seconds, after - idle))
                print(f'  run {run + 1} {label}: {status} {text_status} in {seconds:.2f} s, message {len(message)} '
                      f'chars, answer {answer_bytes / 1024:.0f} KiB; idle {idle:.0f} MiB, peak {peak:.0f} MiB '
                      f'(+{peak - idle:.0f} MiB, {(peak - idle) * MIB / inflated:.2f} B per inflated byte), '
                      f'idle after {after:.0f} MiB ({after - idle:+.0f})  [{message[:80]!r}]', flush=True)
        for label, values in figures.items():
            summary(label, values, inflated)
        if anchor_bin:
            pairs = list(zip(figures['server'], figures['anchor']))
            for title, index in (('growth', 0), ('time', 1), ('idle after', 2)):
                ratios = [s[index] / a[index] if a[index] > 0 else float('nan') for s, a in pairs]
                print(f'  per-run {title} ratios server/anchor: ' + ', '.join(f'{r:.3f}' for r in ratios))
    if not chosen or 'ods_markdown_bomb' in names:
        data, _ = ods_markdown_bomb()
        print('repeated "Markdown too large" imports, idle RSS:')
        for label, binary in binaries:
            idle, figures = repeated_failures(binary, data)
            print(f'  {label}: before {idle:.0f} MiB; ' + ', '.join(f'after {n}: {rss:.0f} MiB' for n, rss in figures))

if __name__ == '__main__':
    main()
