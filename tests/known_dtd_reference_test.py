#!/usr/bin/env python3
"""The known DTDs' entities as the library expands them, against the real
DTDs as xmllint reads them through its XML catalog (Debian's w3c-sgml-lib).

    python3 tests/known_dtd_reference_test.py DUMP_PROGRAM WORK_DIR ON|OFF

DUMP_PROGRAM is tests/entity_reference_dump.c built, WORK_DIR a folder this
test empties for its documents, ON or OFF NKKIVO_MULTIBYTE_ENCODINGS. Each
public identifier the generator lists gets, per encoding below and per place
(element text, attribute, attribute default of the internal subset), one
document using its entities: all for XHTML 1.0 Strict, a sample for the
others. Every tag must come out as xmllint's. Without xmllint or the XHTML
1.0 Strict DTD the test skips.
"""

import pathlib
import re
import shutil
import subprocess
import sys
import xml.etree.ElementTree as ElementTree

SOURCE = pathlib.Path(__file__).resolve().parent.parent
sys.path.insert(0, str(SOURCE / "src" / "entities"))
import generate_entities  # noqa: E402  pylint: disable=wrong-import-position

SKIP = "NKKIVO_SKIP"
STRICT = "-//W3C//DTD XHTML 1.0 Strict//EN"
XMLLINT = ["xmllint", "--noent", "--loaddtd", "--dtdattr", "--nonet", "--dropdtd",
           "--encode", "UTF-8"]
SAMPLE_STEP = 23
SHOWN = 8

# (label, Python codec, declared name, literal text the encoding holds, what
# separates "<?xml" from "version"). The last one is a white space other
# than a space there, which the library must read alike.
ENCODINGS = [
    ("UTF-8", "utf-8", "UTF-8", "é€日", " "),
    ("ISO-8859-1", "iso-8859-1", "ISO-8859-1", "é", " "),
    ("windows-1252", "cp1252", "windows-1252", "é€", " "),
    ("UTF-16", "utf-16", "UTF-16", "é€日", " "),
    ("Shift_JIS", "shift_jis", "Shift_JIS", "日本", " "),
    ("EUC-JP", "euc_jp", "EUC-JP", "日本", " "),
    ("windows-1252, newline after <?xml", "cp1252", "windows-1252", "é€", "\n"),
]
MULTIBYTE = ("Shift_JIS", "EUC-JP")
PLACES = ("text", "attribute", "default")


def document(public_id, encoding, place, names, reference=False):
    """A document using each name once, as bytes in the encoding."""
    _, codec, declared, literal, gap = encoding
    external = f' PUBLIC "{public_id}" "unread.dtd"'
    subset = ""
    if place == "default":
        subset = "".join(f'<!ATTLIST d-{name} v CDATA "&{name};{literal}">\n' for name in names)
        if reference:
            # xmllint reads the internal subset before the external one, so a
            # default there would use the entities before the DTD declares
            # them: its copy reads the same DTD first, as a parameter entity.
            subset = f'<!ENTITY % dtd{external}>\n%dtd;\n' + subset
            external = ""
        subset = f" [\n{subset}]"
    tags = {
        "text": "<t-{0}>&{0};{1}</t-{0}>",
        "attribute": '<a-{0} v="&{0};{1}"/>',
        "default": "<d-{0}/>",
    }[place]
    body = "".join(tags.format(name, literal) for name in names)
    text = (f'<?xml{gap}version="1.0" encoding="{declared}"?>\n'
            f"<!DOCTYPE doc{external}{subset}>\n<doc>{body}</doc>\n")
    return text.encode(codec)


def reference_tree(path):
    """xmllint's tags as (depth, name, value, attributes), or its complaint."""
    run = subprocess.run(XMLLINT + [str(path)], capture_output=True, check=False)
    if run.returncode != 0 or run.stderr:
        return None, run.stderr.decode("utf-8", "replace").strip() or f"exit {run.returncode}"
    tags = []

    def walk(element, depth):
        value = (element.text or "") + "".join(child.tail or "" for child in element)
        tags.append((depth, element.tag, value, tuple(sorted(element.attrib.items()))))
        for child in element:
            walk(child, depth + 1)

    walk(ElementTree.fromstring(run.stdout), 0)
    return tags, ""


def slug(text):
    return re.sub(r"[^A-Za-z0-9]+", "-", text).strip("-")


def unescape(field):
    return re.sub(r"\\(.)", lambda m: {"t": "\t", "r": "\r", "n": "\n"}.get(m[1], m[1]), field)


def library_trees(dump, paths):
    """The library's tags per path, as reference_tree gives them; None when refused."""
    run = subprocess.run([dump, *map(str, paths)], capture_output=True, check=False)
    if run.returncode != 0:
        raise SystemExit(f"{dump} failed (exit {run.returncode}): {run.stderr.decode()}")
    trees, path = {}, None
    for line in run.stdout.decode("utf-8", "backslashreplace").splitlines():
        kind, *fields = [unescape(field) for field in line.split("\t")]
        if kind == "file":
            path = fields[0]
            trees[path] = []
        elif kind == "refused":
            trees[path] = None
        else:
            attributes = tuple(sorted(zip(fields[3::2], fields[4::2])))
            trees[path].append((int(fields[0]), fields[1], fields[2], attributes))
    if len(trees) != len(paths):
        raise SystemExit(f"{dump} answered for {len(trees)} of {len(paths)} files")
    return trees


def show(tag):
    if isinstance(tag, str) or tag is None:
        return tag or "refused the document"
    return f"<{tag[1]}> value {tag[2]!r} attributes {dict(tag[3])!r}"


def compare(dump, folder, public_id, encoding, place, names):
    """The mismatches of one case, as (name, library's tag, reference's tag)."""
    path = folder / f"{place}.xml"
    path.write_bytes(document(public_id, encoding, place, names))
    reference_path = path
    if place == "default":
        reference_path = folder / f"{place}.reference.xml"
        reference_path.write_bytes(document(public_id, encoding, place, names, reference=True))
    expected, complaint = reference_tree(reference_path)
    if expected is None:
        return [("the document", None, f"failed on {reference_path.name}: {complaint}")]
    actual = library_trees(dump, [path])[str(path)]
    if actual is None:
        # One document per name says which expansions the library refuses.
        singles = [folder / f"{place}-{index}.xml" for index in range(len(names))]
        for single, name in zip(singles, names):
            single.write_bytes(document(public_id, encoding, place, [name]))
        trees = library_trees(dump, singles)
        actual = [expected[0]] + [(trees[str(single)] or [None, None])[1] for single in singles]
    if len(actual) != len(expected):
        return [("the document", None, f"{len(expected)} tags, the library {len(actual)}")]
    labels = ["<doc>"] + [f"&{name};" for name in names]
    return [(label, got, want) for label, got, want in zip(labels, actual, expected) if got != want]


def report(label, public_id, encoding, place, mismatches):
    print(f"MISMATCH [{label}]: {len(mismatches)} entities differ from xmllint's")
    for name, got, want in mismatches[:SHOWN]:
        print(f"  {name} library: {show(got)}; xmllint: {show(want)}")
    if len(mismatches) > SHOWN:
        print("  and", " ".join(name for name, _, _ in mismatches[SHOWN:]))
    if mismatches[0][0].startswith("&"):
        print("  document:", document(public_id, encoding, place, [mismatches[0][0][1:-1]]))


def main():
    if len(sys.argv) != 4 or sys.argv[3] not in ("ON", "OFF"):
        raise SystemExit(__doc__.split("\n\n")[1])
    dump, work, multibyte = sys.argv[1], pathlib.Path(sys.argv[2]), sys.argv[3] == "ON"
    if shutil.which("xmllint") is None:
        print(f"{SKIP}: xmllint (Debian package libxml2-utils) is not installed")
        return 0
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir(parents=True)
    sets = generate_entities.entity_sets()
    encodings = [e for e in ENCODINGS if multibyte or e[0] not in MULTIBYTE]
    if not multibyte:
        print("not compared:", ", ".join(MULTIBYTE), "(library built without multi-byte encodings)")
    failures = compared = 0
    for public_id, kind in generate_entities.DTDS:
        names = sorted(sets[kind])
        if public_id != STRICT:
            names = sorted(set(names[::SAMPLE_STEP]) | {names[-1]} | ({"apos", "euro"} & set(names)))
        folder = work / slug(public_id)
        folder.mkdir()
        probe = folder / "probe.xml"
        probe.write_bytes(document(public_id, ENCODINGS[0], "text", names[:1]))
        tags, complaint = reference_tree(probe)
        if tags is None:
            why = (f"xmllint cannot read the DTD of {public_id} offline through its XML catalog "
                   f"(Debian package w3c-sgml-lib): {complaint.splitlines()[0]}")
            if public_id == STRICT:
                print(f"{SKIP}: {why}")
                return 0
            print("not compared:", why)
            continue
        for encoding in encodings:
            for place in PLACES:
                label = f"{public_id}, {encoding[0]}, {place}"
                case = folder / slug(encoding[0])
                case.mkdir(exist_ok=True)
                mismatches = compare(dump, case, public_id, encoding, place, names)
                compared += len(names)
                if mismatches:
                    failures += 1
                    report(label, public_id, encoding, place, mismatches)
    print(f"{compared} entity uses compared, {failures} cases differ from xmllint's")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
