#!/usr/bin/env python3
"""Every relative link of the README, the changelog and docs/ reaches a file
of the repository, and every #anchor a heading of the page it names.

    python3 tests/markdown_links_test.py [REPOSITORY]

A link is [text](target), ![alt](target) or a reference definition
`[name]: target`, outside fenced code blocks and code spans. A target with a
scheme (https:, mailto:) is left alone; any other must name a file or folder
inside the repository, relative to the page, as a forge's web view resolves
it. An anchor, on the same page or on another Markdown page, must be one a
forge makes of a heading: the heading's text without its markup, lower-cased,
every character but letters, digits, spaces, hyphens and underscores dropped,
each space made a hyphen, and -1, -2, ... added to a repeated one. An
`id` or `name` given in HTML on the page counts too.

The first test builds a small repository of broken links and checks that each
is reported, so that this check can fail.
"""

import os
import pathlib
import re
import sys
import tempfile
import unittest
import urllib.parse

REPOSITORY = pathlib.Path(__file__).resolve().parent.parent

_FENCE = re.compile(r"^ {0,3}(`{3,}|~{3,})")
_CODE_SPAN = re.compile(r"(`+)(?:(?!\1).)+?\1")
_INLINE_LINK = re.compile(
    r"!?\[(?:[^\[\]]|\[[^\]]*\])*\]\(\s*(<[^>]*>|[^()\s]+)(?:\s+\"[^\"]*\"|\s+'[^']*')?\s*\)"
)
_REFERENCE = re.compile(r"^ {0,3}\[[^\]]+\]:\s*(<[^>]*>|\S+)")
_ATX_HEADING = re.compile(r"^ {0,3}(#{1,6})(?:\s+(.*?))?(?:\s+#+)?\s*$")
_SETEXT_UNDERLINE = re.compile(r"^ {0,3}(=+|-+)\s*$")
_HTML_ID = re.compile(r"""<[^>]+\s(?:id|name)\s*=\s*["']([^"']+)["']""")
_SCHEME = re.compile(r"^[A-Za-z][A-Za-z0-9+.-]*:")


def pages_to_check(repository):
    """The pages whose links are checked: README.md, CHANGELOG.md, docs/*.md."""
    pages = [repository / "README.md", repository / "CHANGELOG.md"]
    pages += sorted((repository / "docs").glob("*.md"))
    return [page for page in pages if page.is_file()]


def prose_lines(text):
    """(line number, line) for each line outside fenced code blocks."""
    fence = None
    for number, line in enumerate(text.split("\n"), 1):
        opening = _FENCE.match(line)
        if fence is None:
            if opening:
                fence = opening.group(1)
                continue
            yield number, line
        elif opening and opening.group(1)[0] == fence[0] and len(opening.group(1)) >= len(fence):
            if not line.strip()[len(opening.group(1)) :].strip():
                fence = None


def heading_text(markdown):
    """A heading's text as a reader sees it: links by their text, images and
    markup left out."""
    text = re.sub(r"!\[[^\]]*\]\([^)]*\)", "", markdown)
    text = re.sub(r"\[([^\]]*)\]\([^)]*\)", r"\1", text)
    text = re.sub(r"<[^>]+>", "", text)
    return text.replace("`", "").replace("*", "")


def slug(text):
    """The anchor a forge gives a heading of this text."""
    text = heading_text(text).strip().lower()
    text = re.sub(r"[^\w\- ]", "", text)
    return text.replace(" ", "-")


def anchors(text):
    """Every anchor a page offers: its headings' and its HTML ids."""
    found = set()
    seen = {}
    lines = list(prose_lines(text))
    for index, (number, line) in enumerate(lines):
        heading = _ATX_HEADING.match(line)
        title = None
        if heading:
            title = heading.group(2) or ""
        elif (
            index + 1 < len(lines)
            and lines[index + 1][0] == number + 1
            and _SETEXT_UNDERLINE.match(lines[index + 1][1])
            and line.strip()
            and not line.lstrip().startswith(("|", "-", "*", ">"))
        ):
            title = line
        if title is not None:
            base = slug(title)
            count = seen.get(base, 0)
            seen[base] = count + 1
            found.add(base if count == 0 else f"{base}-{count}")
        found.update(_HTML_ID.findall(line))
    return found


def links(text):
    """(line number, target) for every link on a page."""
    for number, line in prose_lines(text):
        reference = _REFERENCE.match(line)
        if reference:
            yield number, reference.group(1)
            continue
        line = _CODE_SPAN.sub(lambda span: " " * len(span.group(0)), line)
        for found in _INLINE_LINK.finditer(line):
            yield number, found.group(1)


def problems(repository):
    """A line for each link that does not reach its file or heading."""
    repository = repository.resolve()
    cache = {}

    def anchors_of(path):
        if path not in cache:
            cache[path] = anchors(path.read_text(encoding="utf-8"))
        return cache[path]

    found = []
    for page in pages_to_check(repository):
        name = page.relative_to(repository).as_posix()
        for number, target in links(page.read_text(encoding="utf-8")):
            target = target.strip("<>")
            if _SCHEME.match(target):
                continue
            path_part, _, anchor = target.partition("#")
            path_part = urllib.parse.unquote(path_part)
            if path_part.startswith("/"):
                found.append(f"{name}:{number}: {target}: an absolute path, not a relative link")
                continue
            destination = (page.parent / path_part).resolve() if path_part else page
            if destination != repository and repository not in destination.parents:
                found.append(f"{name}:{number}: {target}: outside the repository")
                continue
            if not destination.exists():
                found.append(f"{name}:{number}: {target}: no such file")
                continue
            if anchor:
                if destination.is_dir() or destination.suffix.lower() != ".md":
                    found.append(f"{name}:{number}: {target}: an anchor in a page that is not Markdown")
                elif urllib.parse.unquote(anchor) not in anchors_of(destination):
                    found.append(f"{name}:{number}: {target}: no heading with that anchor")
    return found


class MarkdownLinksTest(unittest.TestCase):
    def test_a_broken_link_or_anchor_is_reported(self):
        with tempfile.TemporaryDirectory() as folder:
            root = pathlib.Path(folder)
            (root / "docs").mkdir()
            (root / "examples").mkdir()
            (root / "examples" / "a.c").write_text("int main(void) { return 0; }\n")
            (root / "README.md").write_text(
                "# Front page\n\n## Using it from C\n\n## Using the C++ layer\n\n"
                "[guide](docs/guide.md) [missing](docs/missing.md)\n"
                "[here](#using-it-from-c) [there](#using-the-c-layer) [gone](#no-such)\n"
                "[web](https://example.org/x) `[code](docs/nothing.md)`\n"
                "[escape](../outside.md)\n\n"
                "```sh\n[in a block](docs/nothing.md)\n```\n",
                encoding="utf-8",
            )
            (root / "docs" / "guide.md").write_text(
                "# Guide\n\n## Reading a configuration\n\n## Notes\n\n## Notes\n\n"
                "[example](../examples/a.c) [lost](../examples/b.c)\n"
                "[back](../README.md#front-page) [wrong](../README.md#front)\n"
                "[repeat](#notes-1) [config](#reading-a-configuration)\n",
                encoding="utf-8",
            )
            self.assertEqual(
                problems(root),
                [
                    "README.md:7: docs/missing.md: no such file",
                    "README.md:8: #no-such: no heading with that anchor",
                    "README.md:10: ../outside.md: outside the repository",
                    "docs/guide.md:9: ../examples/b.c: no such file",
                    "docs/guide.md:10: ../README.md#front: no heading with that anchor",
                ],
            )

    def test_a_heading_gets_the_anchor_a_forge_gives_it(self):
        self.assertEqual(slug("Using the C++ layer"), "using-the-c-layer")
        self.assertEqual(slug("kivo-dump, the example host"), "kivo-dump-the-example-host")
        self.assertEqual(slug("`nkKivo::Tree` and [tags](x.md)"), "nkkivotree-and-tags")
        self.assertEqual(slug("What a tree keeps, and what it does not"),
                         "what-a-tree-keeps-and-what-it-does-not")

    def test_every_link_of_the_pages_reaches_its_file_and_heading(self):
        repository = pathlib.Path(os.environ.get("NKKIVO_SOURCE_DIR") or REPOSITORY)
        self.assertTrue(pages_to_check(repository), f"no pages found in {repository}")
        self.assertEqual(problems(repository), [])


if __name__ == "__main__":
    if len(sys.argv) > 1 and not sys.argv[1].startswith("-"):
        os.environ["NKKIVO_SOURCE_DIR"] = sys.argv.pop(1)
    unittest.main()
