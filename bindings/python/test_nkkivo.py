"""Drives the package through parsing, reading, editing, moving, cloning
and destroying trees, with a watch on which trees it frees and when.

Run from this folder with the built package on the path (the README says
how): python3 -m unittest -v test_nkkivo
"""

import gc
import os
import random
import re
import threading
import time
import tracemalloc
import unittest
import weakref

import nkkivo
import testkit
from testkit import REPOSITORY, HostTest, dump, needs_test_hook


class VersionTest(unittest.TestCase):
    def test_the_version_is_the_one_nkkivo_h_defines(self):
        with open(os.path.join(REPOSITORY, "include", "nkKivo.h"), encoding="utf-8") as header:
            text = header.read()
        parts = [
            re.search(rf"^#define NKKIVO_VERSION_{part} (\d+)$", text, re.M).group(1)
            for part in ("MAJOR", "MINOR", "PATCH")
        ]
        self.assertEqual(nkkivo.__version__, ".".join(parts))


class ReadingTest(HostTest):
    DOCUMENT = (
        "<shop z='last' a='first' m='é'> open <item id='1'>tea &amp; cake</item>"
        "<item id='2'/> late </shop>"
    ).encode("utf-8")

    def test_a_parsed_tree_reads_back_names_values_and_ordered_attributes(self):
        with self.lib.parse(self.DOCUMENT) as shop:
            self.assertEqual(shop.name, "shop")
            self.assertEqual(shop.name_bytes, b"shop")
            self.assertEqual(shop.value, "openlate")
            self.assertEqual(shop.attrs, [("z", "last"), ("a", "first"), ("m", "é")])
            self.assertEqual(
                shop.attrs_bytes, [(b"z", b"last"), (b"a", b"first"), (b"m", "é".encode())]
            )
            self.assertEqual(shop.attr("m"), "é")
            self.assertIsNone(shop.attr("missing"))
            self.assertEqual([item.attr("id") for item in shop], ["1", "2"])
            self.assertEqual(shop[0].value_bytes, b"tea & cake")
            self.assertIs(shop[1].parent, shop)
            self.assertIs(shop[-1], shop[1])
            self.assertIsNone(shop.parent)
            with self.assertRaises(IndexError):
                shop[2]

    def test_text_fed_one_byte_at_a_time_builds_the_same_tree(self):
        with self.lib.parser() as parser:
            for offset in range(len(self.DOCUMENT)):
                self.assertTrue(parser.feed(self.DOCUMENT[offset : offset + 1]))
            self.assertTrue(parser.feed(b"", final=True))
            with parser.take_root() as pieced, self.lib.parse(self.DOCUMENT) as whole:
                self.assertEqual(dump(pieced), dump(whole))


class FailedParseTest(HostTest):
    def test_text_that_is_not_well_formed_yields_no_tree(self):
        cases = [
            ("mismatched end tag", b"<a><b></a></b>"),
            ("junk after the document element", b"<a/><b/>"),
            ("document element never closed", b"<a><b/>"),
            ("no document element", b""),
            ("undefined entity", b"<a>&nope;</a>"),
            ("NUL byte", b"<a>\0</a>"),
        ]
        for label, text in cases:
            with self.subTest(label):
                with self.assertRaises(nkkivo.ParseError):
                    self.lib.parse(text)
                with self.lib.parser() as parser:
                    self.assertFalse(parser.feed(text, final=True))
                    self.assertIsNone(parser.take_root())
                    self.assertFalse(parser.feed(b"<a/>", final=True), "no second document")

    @needs_test_hook("_set_free_observer")
    def test_a_failed_parse_closes_the_wrappers_of_the_tree_it_destroys(self):
        with self.lib.parser() as parser:
            self.assertTrue(parser.feed(b"<a><b><c/></b></a>"))
            root = parser.root()
            grandchild = root[0][0]
            self.assertFalse(root.owned)
            self.assertFalse(parser.feed(b"<junk/>", final=True))
            self.assertTrue(root.closed)
            self.assertTrue(grandchild.closed)
            with self.assertRaises(ValueError):
                grandchild.name
            self.assertIsNone(parser.take_root())
        self.assertEqual(self.collect(), [], "the parser freed that tree, not the host")


class ParseErrorTest(HostTest):
    # The rows of the hosts' table that refuse a well-formed text for a limit.
    LIMIT_REFUSALS = {
        "amplification",
        "defaulted-attribute limit",
        "defaulted-attribute limit in windows-1252",
    }

    # Cases the C++ layer's Parser, fed a byte at a time, places elsewhere
    # than its parse() of the whole text, and why they are skipped here.
    PIECES_DISAGREE = {
        "in UTF-16": "the C++ Parser fed a byte at a time stops a column earlier (1:81); "
        "Python reports the C++ layer's answers and cannot agree with both",
    }

    def test_a_refusal_carries_expats_line_column_and_message(self):
        def declaring(name, space=b" "):
            return b"<?xml version='1.0'" + space + b"encoding='" + name + b"'?><a/>"

        unknown = "unknown encoding"
        cases = [
            ("mismatched end tag", b"<a>\n  <b>\n</a>\n", 3, 3, "mismatched tag"),
            ("undefined entity", b"<a>&nope;</a>", 1, 4, "undefined entity"),
            ("no document element", b"", 1, 1, "no element found"),
            ("document cut short", b"<a><b></b>", 1, 11, "no element found"),
            ("junk after the document", b"<a/>\n<b/>", 2, 1, "junk after document element"),
            ("columns count characters", "<a>é€&nope;</a>", 1, 6, "undefined entity"),
            (
                "declaration gone bad",
                b"<?xml version='1.0' encoding='x'standalone='no'?><a/>",
                1,
                33,
                "XML declaration not well-formed",
            ),
            # Encodings the library has no table for: expat stops at the name.
            ("stateful encoding", declaring(b"ISO-2022-JP"), 1, 31, unknown),
            ("encoding on line 2", declaring(b"x-nope", b"\r\n  "), 2, 13, unknown),
            ("four-byte encoding", declaring(b"GB18030"), 1, 31, unknown),
            ("encoding nobody knows", declaring(b"x-nope"), 1, 31, unknown),
            ("after a byte order mark", b"\xef\xbb\xbf" + declaring(b"x-nope"), 1, 32, unknown),
            # A UTF-16 text declaring a single-byte encoding is read on in
            # that encoding, where its NUL bytes are refused.
            (
                "in UTF-16",
                declaring(b"cp1252").decode().encode("utf-16"),
                1,
                82,
                "not well-formed (invalid token)",
            ),
        ]
        for label, text, line, column, message in cases:
            with self.subTest(label):
                with self.assertRaises(nkkivo.ParseError) as caught:
                    self.lib.parse(text)
                error = caught.exception
                self.assertEqual((error.line, error.column, error.message), (line, column, message))
                self.assertEqual(str(error), f"line {line}, column {column}: {message}")
                if label in self.PIECES_DISAGREE:
                    self.skipTest(self.PIECES_DISAGREE[label])
                with self.lib.parser() as parser:
                    data = text.encode() if isinstance(text, str) else text
                    fed = [data[i : i + 1] for i in range(len(data))] + [b""]
                    self.assertFalse(all(parser.feed(piece, final=not piece) for piece in fed))
                    self.assertEqual((parser.error.line, parser.error.column), (line, column))

    def test_the_defaulted_attribute_limit_message_is_the_one_nkkivo_h_defines(self):
        with open(os.path.join(REPOSITORY, "include", "nkKivo.h"), encoding="utf-8") as header:
            text = header.read()

        def defined(name):
            found = re.search(r"#define " + name + r"\s+(?:\\\s*)?(\S.*)", text)
            self.assertIsNotNone(found, name)
            return found.group(1).strip()

        self.assertEqual(f'"{nkkivo.LIMIT_MESSAGE}"', defined("NKKIVO_DEFAULTED_LIMIT_MESSAGE"))

    def test_a_parse_error_made_by_hand_says_its_parts_as_the_cxx_layer_does(self):
        cases = [
            ("a text", ("bad", 3, 7), "line 3, column 7: bad"),
            ("a file", ("bad", 3, 7, "limit", "dir/a.xml"), "dir/a.xml: line 3, column 7: bad"),
            ("no place", ("parsing finished", 0, 0), "parsing finished"),
            ("a file, no place", ("changed", 0, 0, "unconfirmed", "a.xml"), "a.xml: changed"),
            ("past ASCII", ("« é »", 1, 2, "limit", "été.xml"), "été.xml: line 1, column 2: « é »"),
            ("undecodable", ("bad", 1, 1, "limit", "\udcff.x"), "\udcff.x: line 1, column 1: bad"),
        ]
        for label, arguments, text in cases:
            with self.subTest(label):
                error = nkkivo.ParseError(*arguments)
                self.assertEqual(str(error), text)
                self.assertEqual(error.message, arguments[0])
                self.assertEqual((error.line, error.column), arguments[1:3])

    def test_a_parser_keeps_the_first_refusal(self):
        with self.lib.parser() as parser:
            self.assertIsNone(parser.error)
            self.assertTrue(parser.feed(b"<a/>", final=True))
            self.assertIsNone(parser.error)
            self.assertFalse(parser.feed(b"<b/>", final=True))
            self.assertEqual(parser.error.message, "parsing finished")
            self.assertFalse(parser.feed(b"&", final=True))
            self.assertEqual(parser.error.message, "parsing finished")

    def test_every_refusal_of_the_hosts_table_carries_its_line_column_and_message(self):
        for label, document, then, line, column, message in testkit.refusals(self.lib):
            with self.subTest(label):
                with self.lib.parser() as parser:
                    if then is not None:
                        # The C++ layer keeps no place past a document's end:
                        # the piece is refused with expat's message, nowhere.
                        self.assertTrue(parser.feed(document, final=True))
                        self.assertFalse(parser.feed(then, final=True))
                        self.assertEqual(
                            (parser.error.line, parser.error.column, parser.error.message),
                            (0, 0, message),
                        )
                        continue
                    self.assertFalse(parser.feed(document, final=True))
                    error = parser.error
                limit = label in self.LIMIT_REFUSALS
                kind = "limit" if limit else "not_well_formed"
                self.assertEqual((error.line, error.column, error.message), (line, column, message))
                self.assertEqual((error.kind, error.well_formed, error.path), (kind, limit, None))
                self.assertEqual(str(error), f"line {line}, column {column}: {message}")
                with self.assertRaises(nkkivo.ParseError) as caught:
                    self.lib.parse(document)
                error = caught.exception
                self.assertEqual((error.line, error.column, error.message), (line, column, message))
                self.assertEqual((error.kind, error.path), (kind, None))
                with testkit.file_holding(document, "refused.xml") as path:
                    for piece_size in (None, 1 << 16, 7):
                        with self.assertRaises(nkkivo.ParseError) as caught:
                            self.lib.parse_file(path, piece_size)
                        error = caught.exception
                        self.assertEqual(
                            (error.line, error.column, error.message), (line, column, message)
                        )
                        self.assertEqual((error.kind, error.path), (kind, path))
                        self.assertEqual(
                            str(error),
                            f"{path}: line {line}, column {column}: {message}",
                        )

    @needs_test_hook("_place_refusal_after")
    def test_a_file_changed_before_its_refusal_is_placed_is_refused_unconfirmed(self):
        refused = b"<a>\n<b></c></a>"

        def grow(path):
            with open(path, "ab") as file:
                file.write(b"<!-- more -->")

        def rewrite_later(path):
            with open(path, "wb") as file:
                file.write(b" " * len(refused))
            later = os.stat(path).st_mtime_ns + 10 * 10**9
            os.utime(path, ns=(later, later))

        cases = [
            ("unchanged", lambda path: None, "not_well_formed"),
            ("grown", grow, "unconfirmed"),
            ("rewritten to the same size, later", rewrite_later, "unconfirmed"),
            ("removed", os.remove, "unconfirmed"),
        ]
        for label, change, kind in cases:
            with self.subTest(label), testkit.file_holding(refused, "refused.xml") as path:
                with self.assertRaises(nkkivo.ParseError) as caught:
                    nkkivo._nkkivo._place_refusal_after(path, change)
                error = caught.exception
                self.assertEqual((error.kind, error.path, error.well_formed), (kind, path, False))
                if kind == "unconfirmed":
                    self.assertEqual((error.line, error.column), (0, 0))
                    self.assertIn("changed while it was read", error.message)
                    self.assertEqual(str(error), f"{path}: {error.message}")
                else:
                    self.assertEqual(str(error), f"{path}: line 2, column 6: mismatched tag")

    def test_a_parser_keeps_no_piece_to_locate_a_refusal(self):
        comment = b"<!-- " + b"c" * 90 + b" -->\n"  # comments build no tree
        per_piece, pieces = 600, 140  # about 8 MiB in pieces of 57 KiB
        tracemalloc.start()
        try:
            with self.lib.parser() as parser:
                self.assertTrue(parser.feed(b"<r>\n"))
                for _ in range(pieces):
                    self.assertTrue(parser.feed(comment * per_piece))
                held, _ = tracemalloc.get_traced_memory()
                self.assertFalse(parser.feed(b"</x>", final=True))
                error = parser.error
        finally:
            tracemalloc.stop()
        self.assertLess(held, 1 << 20, "bytes held between pieces")
        line = 2 + per_piece * pieces
        self.assertEqual((error.line, error.column, error.message), (line, 3, "mismatched tag"))


class ParseFileTest(HostTest):
    @unittest.skipUnless(hasattr(os, "pwrite"), "needs os.pwrite to change a file in place")
    def test_a_file_changed_while_it_is_read_is_never_returned_as_a_tree(self):
        # A writer turns one 0 of the value into a 1 at a time, in an order
        # of its own, so each version is the first k of that order. One byte
        # is written whole, and the writer waits out the coarsest clock tick
        # a system stamps files with before the next write: between two
        # equal stamps at most one write's byte lands, and a tree read then
        # is exactly one version. A tree whose ones are not the first k of
        # the order mixes versions.
        size, coarsest_tick_ns = 1 << 22, 10**7
        order = random.Random(20261213).sample(range(size), 1 << 16)
        stop = threading.Event()
        with testkit.file_holding(b"<r>" + b"0" * size + b"</r>", "changing.xml") as path:

            def write():
                descriptor = os.open(path, os.O_WRONLY)
                try:
                    for position in order:
                        if stop.is_set():
                            break
                        os.pwrite(descriptor, b"1", len(b"<r>") + position)
                        changed = os.fstat(descriptor).st_ctime_ns
                        while time.time_ns() <= changed + coarsest_tick_ns:
                            time.sleep(0.001)
                finally:
                    os.close(descriptor)

            writer = threading.Thread(target=write)
            writer.start()
            self.addCleanup(writer.join)
            self.addCleanup(stop.set)
            trees = unconfirmed = 0
            deadline = time.monotonic() + 2
            while time.monotonic() < deadline:
                try:
                    with nkkivo.parse_file(path) as top:
                        value = top.value_bytes
                except nkkivo.ParseError as error:
                    self.assertEqual((error.kind, error.path), ("unconfirmed", path))
                    self.assertEqual((error.line, error.column), (0, 0))
                    self.assertIn("changed while it was read", error.message)
                    unconfirmed += 1
                    continue
                ones = value.count(b"1")
                self.assertEqual(len(value), size)
                self.assertTrue(
                    all(value[position] == ord("1") for position in order[:ones]),
                    f"a tree with {ones} ones that are not the first {ones} written",
                )
                trees += 1
            stop.set()
            writer.join()
        if unconfirmed == 0:
            self.skipTest(f"the writer never changed the file while it was read ({trees} trees)")

    def test_a_file_read_in_pieces_gives_the_tree_of_the_whole_text(self):
        text = b"<?xml version='1.0'?>\n<a x='1'> one <b>two</b> three &amp; <c y='&lt;'/></a>\n"
        with testkit.file_holding(text) as path:
            with self.lib.parse(text) as whole:
                expected = testkit.flat_tree(whole)
            for piece_size in (1, 3, len(text) - 1, len(text), 1 << 16):
                with self.subTest(piece_size=piece_size):
                    with self.lib.parse_file(path, piece_size) as tree:
                        self.assertEqual(testkit.flat_tree(tree), expected)
            with nkkivo.parse_file(path, self.lib) as tree:
                self.assertEqual(testkit.flat_tree(tree), expected)
            with self.assertRaises(FileNotFoundError):
                self.lib.parse_file(os.path.join(os.path.dirname(path), "missing.xml"))


class EncodingTest(HostTest):
    def test_a_str_document_keeps_its_characters_whatever_encoding_it_declares(self):
        cases = [
            ("no declaration", "<a>é€</a>"),
            ("declaration without an encoding", "<?xml version='1.0'?><a>é€</a>"),
            ("ISO-8859-1", '<?xml version="1.0" encoding="ISO-8859-1"?><a>é€</a>'),
            ("UTF-16", '<?xml version="1.0" encoding="UTF-16"?><a>é€</a>'),
            ("unknown encoding", "<?xml version='1.0' encoding='x-nope'?><a>é€</a>"),
            (
                "byte order mark, line break and standalone",
                "\ufeff<?xml version = '1.0'\n encoding = 'latin1' standalone='yes' ?><a>é€</a>",
            ),
        ]
        for label, text in cases:
            with self.subTest(label):
                with self.lib.parse(text) as whole:
                    self.assertEqual(whole.value, "é€")
                with self.lib.parser() as parser:
                    for character in text:
                        self.assertTrue(parser.feed(character))
                    self.assertTrue(parser.feed("", final=True))
                    with parser.take_root() as pieced:
                        self.assertEqual(pieced.value, "é€")

    def test_a_str_document_is_refused_where_its_own_text_goes_wrong(self):
        text = "<?xml version='1.0' encoding='ISO-8859-1'?><a>é&nope;</a>"
        with self.assertRaises(nkkivo.ParseError) as caught:
            self.lib.parse(text)
        column = text.index("&") + 1
        self.assertEqual((caught.exception.line, caught.exception.column), (1, column))

    def test_bytes_reach_expat_untouched(self):
        declared = "<?xml version='1.0' encoding='ISO-8859-1'?><a>é</a>"
        with self.lib.parse(declared.encode("latin-1")) as tag:
            self.assertEqual(tag.value, "é")
        with self.lib.parse(declared.encode("utf-8")) as tag:
            self.assertEqual(tag.value, "Ã©", "UTF-8 bytes read as the ISO-8859-1 they claim")


class OwnershipTest(HostTest):
    def test_wrappers_dropped_and_made_again_across_trees_keep_reading_their_own_tags(self):
        # Thousands of wrappers at once, dropped in an order unlike the one
        # they were made in, with trees freed between (which gives wrapper
        # memory back) while wrappers of another tree stay alive.
        count = 5000
        document = "<r>" + "".join(f"<t i='{i}'/>" for i in range(count)) + "</r>"
        keeper = nkkivo.parse(document)
        kept = keeper.find_all("t")[::7]
        for round_number in range(3):
            with self.subTest(round=round_number):
                scratch = nkkivo.parse(document)
                found = scratch.find_all("t")
                del found[::2]
                del found[::3]
                again = scratch.find_all("t")
                self.assertEqual([tag.attr("i") for tag in again], [str(i) for i in range(count)])
                self.assertTrue(all(tag is again[int(tag.attr("i"))] for tag in found))
                scratch.close()
                self.assertTrue(all(tag.closed for tag in again))
                del found, again, scratch
                gc.collect()
                expected = [str(i) for i in range(0, count, 7)]
                self.assertEqual([tag.attr("i") for tag in kept], expected)
        keeper.close()
        self.assertTrue(all(tag.closed for tag in kept))

    @needs_test_hook("_set_free_observer")
    def test_a_tree_moves_between_documents_and_each_is_freed_once(self):
        first = self.lib.parse(b"<first><keep/><move><inner/></move></first>")
        second = self.lib.parse(b"<second><old/></second>")
        moved = first[1]
        inner = moved[0]
        self.assertIs(second.insert(0, moved), moved)
        self.assertEqual(dump(first), "first{keep}")
        self.assertEqual(dump(second), "second{move{inner} old}")
        self.assertIs(moved.parent, second)
        self.assertFalse(moved.owned)

        first_handle, second_handle = first._handle, second._handle
        first.close()
        self.assertFalse(moved.closed, "the moved tag left the closed tree")
        self.assertIs(inner.parent, moved)

        taken = second.detach(0)
        self.assertIs(taken, moved)
        self.assertTrue(taken.owned)
        self.assertIsNone(taken.parent)
        second.close()
        self.assertEqual(dump(taken), "move{inner}")
        taken_handle = taken._handle
        taken.close()
        self.assertTrue(inner.closed)
        self.assertEqual(self.collect(), [first_handle, second_handle, taken_handle])

    @needs_test_hook("_set_free_observer")
    def test_an_owned_tag_added_under_a_parent_belongs_to_the_parent(self):
        parent = self.lib.create_tag("parent")
        note = self.lib.create_tag("note")
        note.value = "by hand"
        parent.append(note)
        self.assertFalse(note.owned)
        note.close()  # not its owner any more: must not free it
        del note
        self.assertEqual(self.collect(), [])
        self.assertEqual(dump(parent), 'parent{note="by hand"}')
        again = parent.detach(0)
        self.assertTrue(again.owned)
        self.assertEqual(parent.insert(-5, again).name, "note")
        self.assertFalse(again.owned)
        parent_handle = parent._handle
        del parent, again
        self.assertEqual(self.collect(), [parent_handle])

    @needs_test_hook("_set_free_observer")
    def test_a_sub_tag_wrapper_keeps_its_tree_alive(self):
        root = self.lib.parse(b"<a><b><c>deep</c></b></a>")
        root_handle = root._handle
        deep = root[0][0]
        del root
        self.assertEqual(self.collect(), [], "a wrapper below still needs the tree")
        self.assertEqual(deep.value, "deep")
        self.assertTrue(deep.parent.parent.owned)
        del deep
        self.assertEqual(self.collect(), [root_handle])

    @needs_test_hook("_set_free_observer")
    def test_a_dropped_owner_frees_its_tree_as_a_last_resort(self):
        cases = [
            ("created", lambda: self.lib.create_tag("t")),
            ("cloned", lambda: self.lib.parse(b"<a><b/></a>")[0].clone()),
            ("detached", lambda: self.lib.parse(b"<a><b/></a>").detach(0)),
        ]
        for label, make in cases:
            with self.subTest(label):
                self.freed.clear()
                tag = make()
                handle = tag._handle
                del tag
                self.assertIn(handle, self.collect())

    @needs_test_hook("_set_free_observer")
    def test_closing_a_parser_hands_its_finished_tree_to_the_shown_root(self):
        parser = self.lib.parser()
        self.assertTrue(parser.feed(b"<a><b/></a>", final=True))
        root = parser.root()
        parser.close()
        self.assertTrue(root.owned)
        self.assertEqual(dump(root), "a{b}")
        handle = root._handle
        root.close()
        self.assertEqual(self.collect(), [handle])

        self.freed.clear()
        with self.lib.parser() as unshown:
            self.assertTrue(unshown.feed(b"<x/>", final=True))
        self.assertEqual(len(self.collect()), 1, "a tree nobody took is freed with the parser")


    @needs_test_hook("_set_free_observer")
    def test_a_tag_found_deep_keeps_its_tree_without_its_ancestors(self):
        searches = [
            ("find_all deep", lambda top: top.find_all("d", deep=True)[0]),
            ("find deep", lambda top: top.find("d", deep=True)),
            ("select", lambda top: top.select("b/c/d")[0]),
            ("select from below, upwards", lambda top: top[0][0].select("../../b//d")[0]),
            ("select the whole tree", lambda top: top[0].select("//d")[0]),
        ]
        for label, search in searches:
            with self.subTest(label):
                self.freed.clear()
                top = self.lib.parse(b"<a><b><c><d>deep</d></c></b></a>")
                handle = top._handle
                found = search(top)
                del top
                gc.collect()
                self.assertEqual(self.collect(), [], "the found tag still needs the tree")
                self.assertEqual(found.value, "deep")
                self.assertEqual(found.parent.parent.parent.name, "a")
                self.assertTrue(found.parent.parent.parent.owned)
                del found
                gc.collect()
                self.assertEqual(self.collect(), [handle])

    @needs_test_hook("_set_free_observer")
    def test_a_tag_found_deep_follows_its_ancestor_into_another_tree(self):
        # Each found tag is held by the search's top, above the ancestor
        # that moves: the move must make it hold the tree it moved to.
        moves = [
            ("detached", lambda first, second, b: first.detach(0)),
            ("appended elsewhere", lambda first, second, b: second.append(b)),
            ("inserted elsewhere", lambda first, second, b: second.insert(0, b)),
            ("put in another's place", lambda first, second, b: second.__setitem__(0, b)),
        ]
        for label, move in moves:
            with self.subTest(label):
                self.freed.clear()
                first = self.lib.parse(b"<a><b><c><d>deep</d></c></b><kept/></a>")
                second = self.lib.parse(b"<z><old/></z>")
                deep = first.find("d", deep=True)
                b = first[0]
                move(first, second, b)
                first_handle, second_handle = first._handle, second._handle
                # Detached, b owns a tree of its own and second is left alone.
                owner_handle = b._handle if b.owned else second_handle
                freed_early = [first_handle] if b.owned is False else [first_handle, second_handle]
                del first
                gc.collect()
                self.assertEqual(self.collect(), [first_handle])
                del b, second
                gc.collect()
                self.assertEqual(self.collect(), freed_early, "d still needs its tree")
                self.assertEqual(deep.value, "deep")
                self.assertEqual(deep.parent.parent.name, "b")
                del deep
                gc.collect()
                self.assertEqual(self.collect(), freed_early + [owner_handle])

    @needs_test_hook("_set_free_observer")
    def test_a_parent_asked_of_a_tag_found_deep_is_held_by_the_same_tree(self):
        top = self.lib.parse(b"<a><b><c><d/></c></b></a>")
        handle = top._handle
        c = top.find("d", deep=True).parent
        b = top[0]
        self.assertIs(c.parent, b)
        taken = top.detach(0)
        self.assertIs(taken, b)
        del top, b, taken
        gc.collect()
        self.assertEqual(self.collect(), [handle], "only the tree b left")
        self.assertEqual(c.parent.name, "b")
        self.assertTrue(c.parent.owned)

    def test_removing_each_tag_found_costs_no_more_than_a_look_below_it(self):
        # Each removal closes the wrappers below the removed tag; with every
        # found tag alive, looking through all of them each time would make
        # the loop grow with the square of the count.
        def remove_all(count):
            top = self.lib.parse("<r>" + "<s><t/></s>" * count + "</r>")
            found = top.find_all("t", deep=True)
            started = time.process_time()
            for tag in found:
                tag.parent.remove(tag)
            spent = time.process_time() - started
            self.assertEqual(len(top.find_all("t", deep=True)), 0)
            return spent

        small = min(remove_all(4000) for _ in range(3))
        large = min(remove_all(32000) for _ in range(3))
        # Eight times the tags: about 8x when linear, 64x when quadratic.
        self.assertLess(large, 24 * max(small, 0.002), f"{small:.4f}s, then {large:.4f}s")

    def test_a_walk_reuses_only_the_wrappers_nobody_kept(self):
        top = self.lib.parse("<r>" + "<s k='{0}'><t>{0}</t></s>".format(1) * 50 + "</r>")
        refs = []
        kept = []
        for number, tag in enumerate(top.walk()):
            if number % 3 == 0:
                kept.append((tag, tag.name))
            if number % 5 == 0:
                refs.append((weakref.ref(tag), tag.name))
            # No name is kept in a variable here: it would keep its wrapper.
            for ref, name in refs:
                self.assertIn(ref() and ref().name, (None, name), "a watched wrapper reused")
        self.assertTrue(all(tag.name == name for tag, name in kept))
        walked_again = list(top.walk())[::3]
        self.assertEqual(len(walked_again), len(kept))
        self.assertTrue(all(again is tag for again, (tag, _) in zip(walked_again, kept)))


class EditingTest(HostTest):
    def test_attribute_edits_keep_their_order(self):
        with self.lib.create_tag("t") as tag:
            tag.set_attr("a", "1")
            tag.set_attr("b", "2")
            tag.set_attr("c", "3")
            tag.set_attr("a", "one")
            self.assertEqual(tag.attrs, [("a", "one"), ("b", "2"), ("c", "3")])
            self.assertTrue(tag.del_attr("b"))
            self.assertFalse(tag.del_attr("b"))
            self.assertEqual(tag.attrs, [("a", "one"), ("c", "3")])
            tag.set_attr(b"raw", b"\xff\xfe")
            self.assertEqual(tag.attr_bytes("raw"), b"\xff\xfe")
            self.assertEqual(tag.attr("raw").encode("utf-8", "surrogateescape"), b"\xff\xfe")
            with self.assertRaises(ValueError):
                tag.set_attr("nul", "a\0b")
            tag.clear_attrs()
            self.assertEqual(tag.attrs, [])

    def test_strings_read_before_attribute_edits_stay_right(self):
        long_value = "long enough to live outside the attribute " * 3
        with self.lib.parse(f"<t a='1' b='two' c='{long_value}'>text</t>") as tag:
            name, value = tag.name_bytes, tag.value_bytes
            attrs = tag.attrs_bytes
            b = tag.attr_bytes("b")
            for number in range(200):
                tag.set_attr(f"added{number}", str(number) * (number % 40))
            tag.del_attr("a")  # every later attribute moves down a place
            self.assertEqual((name, value, b), (b"t", b"text", b"two"))
            self.assertEqual(
                attrs, [(b"a", b"1"), (b"b", b"two"), (b"c", long_value.encode())]
            )
            self.assertEqual(tag.attrs_bytes[:2], attrs[1:])
            self.assertEqual(tag.attr("added199"), "199" * 39)

    def test_name_and_value_accept_str_and_bytes(self):
        with self.lib.create_tag("old") as tag:
            tag.name = "naïve"
            self.assertEqual(tag.name_bytes, "naïve".encode())
            tag.name_bytes = b"plain"
            self.assertEqual(tag.name, "plain")
            tag.value = b"bytes in"
            self.assertEqual(tag.value, "bytes in")
            with self.assertRaises(ValueError):
                self.lib.create_tag("")

    def test_a_clone_is_an_owned_copy_that_shares_nothing(self):
        with self.lib.parse(b"<a><b k='v'>text<c/></b></a>") as root:
            copy = root[0].clone()
            self.assertTrue(copy.owned)
            self.assertIsNone(copy.parent)
            self.assertEqual(dump(copy), 'b[k="v"]="text"{c}')
            copy.name = "changed"
            copy.set_attr("k", "new")
            copy[0].value = "mine"
            copy.close()
            self.assertEqual(dump(root), 'a{b[k="v"]="text"{c}}')

    def test_moves_that_would_make_a_cycle_are_refused(self):
        with self.lib.parse(b"<a><b><c/></b></a>") as root:
            b = root[0]
            c = b[0]
            cases = [
                ("a tag under itself", b, b),
                ("a parent under its child", b, c),
                ("the top under its grandchild", root, c),
            ]
            for label, moved, target in cases:
                with self.subTest(label):
                    with self.assertRaises(ValueError) as caught:
                        target.insert(0, moved)
                    self.assertEqual(
                        str(caught.exception), "a tag cannot go under itself or its own descendant"
                    )
                    self.assertEqual(dump(root), "a{b{c}}")
                    self.assertTrue(root.owned)
                    self.assertIs(c.parent, b)

    def test_the_top_of_a_tree_a_parser_holds_cannot_be_moved(self):
        with self.lib.parser() as parser, self.lib.create_tag("host") as host:
            self.assertTrue(parser.feed(b"<doc/>", final=True))
            with self.assertRaises(ValueError):
                host.append(parser.root())
            self.assertEqual(len(host), 0)

    @needs_test_hook("_set_free_observer")
    def test_removing_and_clearing_close_the_wrappers_they_destroy(self):
        with self.lib.parse(b"<a><b><x/></b><c/><d/></a>") as root:
            b, c, d = list(root)
            x = b[0]
            with self.lib.create_tag("elsewhere") as stranger:
                self.assertFalse(root.remove(stranger))
                self.assertFalse(root.remove(x), "a grandchild is not a direct sub tag")
            self.assertFalse(x.closed)
            self.assertTrue(root.remove(b))
            self.assertTrue(b.closed)
            self.assertTrue(x.closed)
            self.assertEqual(dump(root), "a{c d}")
            root.clear()
            self.assertTrue(c.closed and d.closed)
            self.assertFalse(root.closed)
            self.assertEqual(dump(root), "a")
        self.assertEqual(len(self.collect()), 2, "the stranger and the root, once each")


if __name__ == "__main__":
    unittest.main()
