#!/usr/bin/env python3
"""Small OOXML packages whose lists name one relationship or one part again and again: each lookup
of a relationship by id, or each rendering of a listed slide, costs a reader that scans or
repeats. Each function gives (bytes of the file, inflated bytes), as bench/conversion_memory.py
takes its cases.

    pptx_many_slide_entries()    41 KiB: 200,000 sldId entries naming the last of 200,000 relationships
    pptx_missing_slide_parts()   a slide, then 200,000 sldId entries each naming a part the package lacks
    xlsx_many_sheets()           200,000 <sheet> entries naming the last of 200,000 relationships
    pptx_many_hyperlinks()       a slide of 200,000 linked runs naming the last of 200,000 relationships
    pptx_slide_listed_large()    136 KiB: an empty slide listed 1,800,000 times
    pptx_slide_listed_small()    45 KiB: a titled slide listed 600,000 times
    xlsb_shared_formula_past_cap()   3,000 cells showing one shared formula whose text passes the cap

    bench/crafted_ooxml.py FOLDER   writes each as FOLDER/<function name>.<extension>
"""

import io
import struct
import pathlib
import sys
import zipfile

PML = ('xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main" '
       'xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" '
       'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"')
SML = ('xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" '
       'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"')
REL = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships/'
RELS_NS = 'xmlns="http://schemas.openxmlformats.org/package/2006/relationships"'
CONTENT_TYPES = b'<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>'
ENTRIES = 200_000
PADDING = '<Relationship Id="pad" Type="t" Target="u"/>'


def zipped(entries):
    out = io.BytesIO()
    with zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED, compresslevel=9) as z:
        for name, data in entries:
            z.writestr(zipfile.ZipInfo(name, (1980, 1, 1, 0, 0, 0)), data, zipfile.ZIP_DEFLATED)
    return out.getvalue(), sum(len(data) for _, data in entries)


def rels(*entries, padding=0):
    """`padding` relationships of one other id come first, so a scan passes all of them."""
    body = PADDING * padding
    body += ''.join(f'<Relationship Id="{i}" Type="{REL}{kind}" Target="{target}"/>' for i, kind, target in entries)
    return f'<Relationships {RELS_NS}>{body}</Relationships>'.encode()


def sp(inner, placeholder=''):
    nv = f'<p:nvPr>{placeholder}</p:nvPr>' if placeholder else '<p:nvPr/>'
    return f'<p:sp><p:nvSpPr><p:cNvPr id="2" name="s"/><p:cNvSpPr/>{nv}</p:nvSpPr><p:spPr/>{inner}</p:sp>'


def text_body(runs):
    return f'<p:txBody><a:bodyPr/><a:p>{runs}</a:p></p:txBody>'


def slide(shapes):
    return (f'<p:sld {PML}><p:cSld><p:spTree><p:nvGrpSpPr><p:cNvPr id="1" name=""/><p:cNvGrpSpPr/><p:nvPr/>'
            f'</p:nvGrpSpPr><p:grpSpPr/>{shapes}</p:spTree></p:cSld></p:sld>').encode()


def pptx(slide_ids, presentation_rels, slide_xml, slide_rels=None):
    presentation = f'<p:presentation {PML}><p:sldIdLst>{slide_ids}</p:sldIdLst></p:presentation>'.encode()
    entries = [
        ('[Content_Types].xml', CONTENT_TYPES),
        ('_rels/.rels', rels(('rId1', 'officeDocument', 'ppt/presentation.xml'))),
        ('ppt/presentation.xml', presentation),
        ('ppt/_rels/presentation.xml.rels', presentation_rels),
        ('ppt/slides/slide1.xml', slide_xml),
    ]
    if slide_rels is not None:
        entries.append(('ppt/slides/_rels/slide1.xml.rels', slide_rels))
    return zipped(entries)


def pptx_many_slide_entries(entries=ENTRIES):
    return pptx('<p:sldId id="256" r:id="rIdS"/>' * entries,
                rels(('rIdS', 'slide', 'slides/slide1.xml'), padding=entries - 1),
                slide(sp(text_body('<a:r><a:t>listed</a:t></a:r>'))))


def pptx_missing_slide_parts(entries=ENTRIES):
    """One slide part, then 200,000 entries each naming a part of its own that the package lacks."""
    ids = '<p:sldId id="256" r:id="rIdS"/>' + ''.join(f'<p:sldId id="{257 + i}" r:id="r{i}"/>' for i in range(entries))
    missing = [(f'r{i}', 'slide', f'slides/missing{i}.xml') for i in range(entries)]
    return pptx(ids, rels(('rIdS', 'slide', 'slides/slide1.xml'), *missing),
                slide(sp(text_body('<a:r><a:t>present</a:t></a:r>'))))


def xlsx_many_sheets(entries=ENTRIES):
    sheets = '<sheet name="S" sheetId="1" r:id="rIdS"/>' * entries
    workbook = f'<workbook {SML}><sheets>{sheets}</sheets></workbook>'
    sheet = f'<worksheet {SML}><sheetData><row r="1"><c r="A1"><v>1</v></c></row></sheetData></worksheet>'
    return zipped([
        ('[Content_Types].xml', CONTENT_TYPES),
        ('_rels/.rels', rels(('rId1', 'officeDocument', 'xl/workbook.xml'))),
        ('xl/workbook.xml', workbook.encode()),
        ('xl/_rels/workbook.xml.rels', rels(('rIdS', 'worksheet', 'worksheets/sheet1.xml'), padding=entries - 1)),
        ('xl/worksheets/sheet1.xml', sheet.encode()),
    ])


def pptx_many_hyperlinks(entries=ENTRIES):
    linked = '<a:r><a:rPr><a:hlinkClick r:id="rIdL"/></a:rPr><a:t>x</a:t></a:r>' * entries
    return pptx('<p:sldId id="256" r:id="rIdS"/>', rels(('rIdS', 'slide', 'slides/slide1.xml')),
                slide(sp(text_body(linked))),
                f'<Relationships {RELS_NS}>{PADDING * (entries - 1)}<Relationship Id="rIdL" Type="{REL}hyperlink" Target="https://example.org/" '
                'TargetMode="External"/></Relationships>'.encode())


def pptx_slide_listed(text_chars, listings, title=''):
    text = ('Forty-two ' * (text_chars // 10 + 1))[:text_chars]
    shapes = sp(text_body(f'<a:r><a:t>{title}</a:t></a:r>'), '<p:ph type="title"/>') if title else ''
    if text_chars:
        shapes += sp(text_body(f'<a:r><a:t>{text}</a:t></a:r>'))
    # Without shapes, the smallest slide part: each reading of it inflates a few bytes only.
    slide_xml = slide(shapes) if shapes else b'<p:sld xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main"/>'
    return pptx('<p:sldId id="256" r:id="rIdS"/>' * listings, rels(('rIdS', 'slide', 'slides/slide1.xml')), slide_xml)


def pptx_slide_listed_large():
    return pptx_slide_listed(0, 1_800_000)


def pptx_slide_listed_small():
    return pptx_slide_listed(0, 600_000, title='Listed')


def biff12(records):
    """BIFF12 records: each a varint type, a varint length and its data."""
    def varint(v):
        out = bytearray()
        while True:
            byte, v = v & 0x7F, v >> 7
            out.append(byte | (0x80 if v else 0))
            if not v:
                return bytes(out)
    return b''.join(varint(kind) + varint(len(data)) + data for kind, data in records)


def xlsb_shared_formula_past_cap(cells=3000, terms=600_000):
    """A shared formula 1+1+…+1 whose text passes the 1 MiB formula cap, and `cells` cells of one
    column that show it through PtgExp: a reader that decompiles it again for each cell does its
    3.6 MB of tokens that many times."""
    u32 = lambda v: struct.pack('<I', v)  # noqa: E731
    parsed = lambda tokens: u32(len(tokens)) + tokens + u32(0)  # noqa: E731
    tokens = b'\x1e' + struct.pack('<H', 1) + (b'\x1e' + struct.pack('<H', 1) + b'\x03') * (terms - 1)
    exp = parsed(b'\x01' + u32(0))
    records = []
    for row in range(cells):
        records.append((0, u32(row) + bytes(13)))
        records.append((9, u32(0) + u32(0) + struct.pack('<d', 1) + struct.pack('<H', 0) + exp))
        if row == 0:
            records.append((426, u32(0) + u32(cells - 1) + u32(0) + u32(0) + parsed(tokens)))
    name = 'Calc'
    bundle = u32(0) + u32(1) + u32(4) + 'rIdS'.encode('utf-16-le') + u32(len(name)) + name.encode('utf-16-le')
    return zipped([
        ('xl/workbook.bin', biff12([(156, bundle)])),
        ('xl/_rels/workbook.bin.rels', rels(('rIdS', 'worksheet', 'worksheets/sheet1.bin'))),
        ('xl/worksheets/sheet1.bin', biff12(records)),
    ])


CRAFTED = {
    'pptx_many_slide_entries': ('pptx', pptx_many_slide_entries),
    'pptx_missing_slide_parts': ('pptx', pptx_missing_slide_parts),
    'xlsx_many_sheets': ('xlsx', xlsx_many_sheets),
    'xlsb_shared_formula_past_cap': ('xlsb', xlsb_shared_formula_past_cap),
    'pptx_many_hyperlinks': ('pptx', pptx_many_hyperlinks),
    'pptx_slide_listed_large': ('pptx', pptx_slide_listed_large),
    'pptx_slide_listed_small': ('pptx', pptx_slide_listed_small),
}


def main():
    folder = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else '.')
    folder.mkdir(parents=True, exist_ok=True)
    for name, (extension, make) in CRAFTED.items():
        data, inflated = make()
        (folder / f'{name}.{extension}').write_bytes(data)
        print(f'{name}.{extension}: {len(data) / 1024:.1f} KiB, {inflated / 1024:.0f} KiB inflated')


if __name__ == '__main__':
    main()
