#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets that read outside input: small inputs made here by
hand or with the standard library, plus copies of a few of the repository's own small fixtures.
Run from anywhere; it rewrites corpus/<target>/ for the targets below and leaves the others."""

import io
import json
import pathlib
import shutil
import struct
import zipfile

here = pathlib.Path(__file__).resolve().parent
corpus = here / "corpus"
fixtures = here.parent / "fixtures"
records_fixtures = here.parent / "records" / "fixtures"


def write(target, seeds):
    folder = corpus / target
    if folder.exists():
        shutil.rmtree(folder)
    folder.mkdir(parents=True)
    for name, data in seeds.items():
        (folder / name).write_bytes(data.encode() if isinstance(data, str) else data)


def zip_bytes(entries, compression=zipfile.ZIP_DEFLATED):
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", compression) as archive:
        for name, data in entries:
            # A fixed time, so that the seeds come out the same on every run.
            archive.writestr(zipfile.ZipInfo(name, date_time=(2026, 1, 1, 0, 0, 0)), data, compression)
    return out.getvalue()


# text, 0x01, an offset byte, the quote
write("research_excerpt_fuzz", {
    "ascii": b"hello world, hello again\x01\x06world",
    "repeated": b"ab ab ab ab\x01\x03ab",
    "cjk": "研究笔记：引文在这里\x01\x05引文".encode(),
    "surrogates": "a😀b😀c\x01\x03b".encode(),
    "past_end": b"short\x01\xf0rt",
})

multipart_body = (
    "--XyZ\r\n"
    'Content-Disposition: form-data; name="file"; filename="notes.md"\r\n'
    "Content-Type: text/markdown; charset=utf-8\r\n\r\n"
    "# Notes\r\nline\r\n"
    "--XyZ\r\n"
    'Content-Disposition: form-data; name="title"\r\n\r\n'
    "标题\r\n"
    "--XyZ--\r\n")
write("http_multipart_fuzz", {
    "two_parts": "multipart/form-data; boundary=XyZ\n" + multipart_body,
    "quoted_boundary": 'Multipart/Form-Data; boundary="a b:c"\n'
                       "preamble\r\n--a b:c\r\nContent-Disposition: form-data; name=x\r\n\r\n\r\n--a b:c--",
    "utf16": b"multipart/form-data; boundary=q\n--q\r\nContent-Type: text/plain; charset=utf-16\r\n"
             b"Content-Disposition: form-data; name=\"f\"; filename=\"a\\\"b.txt\"\r\n\r\n"
             b"\xff\xfeh\x00i\x00=\xd8\x00\xde\r\n--q--",
    "no_close": "multipart/form-data; boundary=XyZ\n--XyZ\r\nContent-Disposition: form-data; name=a\r\n\r\nrest",
    "fixed_boundary": "text/plain\n--b0undary\r\n\r\nplain\r\n--b0undary--",
})

write("convert_zip_reader_fuzz", {
    "deflated.zip": zip_bytes([("word/document.xml", "<w:document><w:body/></w:document>" * 4),
                               ("[Content_Types].xml", "<Types/>")]),
    "stored.zip": zip_bytes([("a.txt", "hello"), ("dir/", ""), ("dir/b.txt", "")], zipfile.ZIP_STORED),
    "empty.zip": zip_bytes([]),
    "repetitive.zip": zip_bytes([("big.txt", "a" * 100000)]),
    "letter_case.zip": zip_bytes([("Word/Document.XML", "<w:document/>"), ("word\\document.xml", "<x/>"),
                                  ("[Content_Types].xml", "<Types/>")]),
    "hand_made.ods": (fixtures / "convert/sheets/hand_made.ods").read_bytes(),
    "no_body.docx": (fixtures / "convert/no_body.docx").read_bytes(),
})

write("convert_xml_fuzz", {
    "document.xml": '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
                    '<w:document xmlns:w="http://w"><w:body><w:p><w:r><w:t xml:space="preserve">a &amp; b</w:t>'
                    '</w:r></w:p><w:p/></w:body></w:document>',
    "references": "<a x='&lt;&#65;&#x1F600;' y=\"&quot;\">t&gt;&#x41;<![CDATA[<raw>]]><!-- c --><?pi data?></a>",
    "alternate": '<r xmlns:mc="m"><mc:AlternateContent><mc:Choice Requires="x"><p id="1"/></mc:Choice>'
                 '<mc:Fallback><p id="2"/></mc:Fallback></mc:AlternateContent><p val="3">研究</p></r>',
    "doctype": '<!DOCTYPE r [<!ENTITY e "x">]><r>&e;</r>',
    "mismatched": "<a><b></a></b>",
    "nested": "<a>" * 40 + "</a>" * 40,
    # An empty quoted run after an attribute, which an attribute lookup must not walk forever.
    "stray_quotes": b'<?xml v sone="yes"?>\n<w:document xmlns:w="h://w"><w:body>lllllll<w:p><w:r>'
                    b'<w:t xmlace="pr\x00\x1feses"">a\x02\x00\x00\x00</w:t></w:r></w:p>p/></w:body></w:document>',
})

write("convert_compound_file_fuzz", {
    pathlib.Path(name).name: (fixtures / "convert" / name).read_bytes()
    for name in ("sheets/cfb_cycle.xls", "sheets/sheetjs_values.xls", "sheets/xlwt_formulas.xls",
                 "sheets/shared_formula.xls", "presentations/legacy_dual_storage.ppt")
})


def notebook(cells, language="python"):
    return json.dumps({"cells": cells, "metadata": {"language_info": {"name": language}},
                       "nbformat": 4, "nbformat_minor": 5}, ensure_ascii=False)


write("convert_notebook_fuzz", {
    "mixed.ipynb": notebook([
        {"cell_type": "markdown", "source": ["# Title\n", "text"]},
        {"cell_type": "code", "source": "print(1)\n```\nx = '````'"},
        {"cell_type": "raw", "source": []}]),
    "no_language.ipynb": json.dumps({"cells": [{"cell_type": "code", "source": ["a", "b"]}]}),
    "bad_line.ipynb": notebook([{"cell_type": "code", "source": ["a", 1]}]),
    "no_cells.ipynb": '{"cells": {}}',
    "no_source.ipynb": notebook([{"cell_type": "markdown"}]),
})

bounds = {"x": 0, "y": 0, "width": 1, "height": 1}
tool_output = {
    "answer": "a",
    "create_documents": [{"key": "k", "title": "t", "text": "x $a^2$", "kind": "note", "bounds": bounds}],
    "create_relations": [{"key": "r", "source_kind": "created", "source_id": "k", "target_kind": "existing",
                          "target_id": "o1", "kind": "supports", "label": "l"}],
}
write("proposals_canvas_output_fuzz", {
    "tool_output": json.dumps(tool_output, ensure_ascii=False),
    "fenced": "```json\n" + json.dumps({"answer": "b", "actions": []}) + "\n```\n",
    "tilde_fence": "~~~\n[\"only an answer\"]\n~~~",
    "text_after": "```\n{}\n```\nmore",
    "indented": "    {\"answer\": \"a\"}",
    "indentation_tabs": "~~~\n" + "\t" * 51 + "[\"a\"]\n~~~",
    "nul_in_block": "```json\n{\"answer\": \"a\0b\", \"actions\": []}\n```",
})


def uuid(n):
    return f"00000000-0000-4000-8000-{n:012d}"


time = "2026-01-02T03:04:05.000Z"
workspace = {"id": uuid(0), "name": "研究", "created_at": time, "updated_at": time}
empty_lists = {key: [] for key in ("documents", "versions", "canvases", "relations", "anchors", "contexts",
                                   "runs", "proposals", "canvas_proposals", "assets", "projects",
                                   "project_entries")}
content = {"blocks": [{"id": "b1", "text": "hello world"}]}
document = {"id": uuid(1), "workspace_id": uuid(0), "title": "Alpha", "kind": "note", "current_version": 1,
            "metadata": {}, "content": content, "created_at": time, "updated_at": time}
with_document = dict(empty_lists)
with_document.update({
    "documents": [document],
    "versions": [{"document_id": uuid(1), "version": 1, "title": "Alpha", "content": content,
                  "created_at": time, "reason": "create"}],
    "canvases": [{"id": uuid(3), "workspace_id": uuid(0), "name": "板", "revision": 1,
                  "objects": [{"id": "o1", "document_id": uuid(1), "x": 0, "y": 0, "width": 100, "height": 50}],
                  "updated_at": time}],
    "anchors": [[uuid(4), uuid(0), uuid(1), 1, "b1", "world", 6, "hello ", "", 1, time]],
    "assets": [{"id": uuid(11), "workspace_id": uuid(0), "mime_type": "text/plain", "data_base64": "aGVsbG8=",
                "created_at": time}],
})
write("transfer_archive_fuzz", {
    "workspace_only.json": json.dumps({"format_version": 4, "workspace": workspace, **empty_lists},
                                      ensure_ascii=False),
    "first_version.json": json.dumps({"format_version": 1, "workspace": workspace,
                                      **{k: v for k, v in empty_lists.items()
                                         if k not in ("canvas_proposals", "projects", "project_entries")}}),
    "document.json": json.dumps({"format_version": 4, "workspace": workspace, **with_document},
                                ensure_ascii=False, indent=1),
    "every_record.json": (records_fixtures / "workspace_archive.json").read_bytes(),
})
