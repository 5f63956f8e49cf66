"""Walks, searches and writes trees: the depth-first walk (down a chain a
million tags deep), finding sub tags by name, selecting tags by a path, and
the XML writer's escapes, layout, refusals and round trip over the
repository's documents.

Run from this folder with the built package on the path (the README says how):
    python3 -m unittest -v test_tree
"""

import unittest

import nkkivo
from testkit import (
    HostTest,
    flat_tree,
    indent_cases,
    malformed_path_cases,
    needs_test_hook,
    path_cases,
    path_fixture,
    sample_documents,
    writer_cases,
)

SHOP = (
    "<shop><item id='1'><item id='1.1'/><é id='e'/></item>"
    "<note id='n'/><item id='2'><deep><item id='2.1'/></deep></item></shop>"
).encode("utf-8")


def build(lib, shape):
    """A tree built by hand from nested (name, [sub shapes]) pairs."""
    name, subs = shape
    tag = lib.create_tag(name)
    for sub in subs:
        tag.append(build(lib, sub))
    return tag


class WalkTest(HostTest):
    def test_each_tag_comes_before_its_sub_tags_and_sub_tags_in_order(self):
        cases = [
            ("a single tag", ("a", []), "a"),
            ("a flat list", ("a", [("b", []), ("c", []), ("d", [])]), "a b c d"),
            ("a chain", ("a", [("b", [("c", [("d", [])])])]), "a b c d"),
            (
                "branches of uneven depth",
                ("a", [("b", [("c", [("d", [])]), ("e", [])]), ("f", []), ("g", [("h", [])])]),
                "a b c d e f g h",
            ),
        ]
        for label, shape, order in cases:
            with self.subTest(label), build(self.lib, shape) as top:
                self.assertEqual(" ".join(tag.name for tag in top.walk()), order)

    def test_destroying_a_tag_the_walk_reached_is_a_clear_error(self):
        with self.lib.parse(b"<a><b><c/></b><d/></a>") as top:
            walk = top.walk()
            self.assertEqual([next(walk).name, next(walk).name], ["a", "b"])
            top.remove(top[0])
            with self.assertRaisesRegex(RuntimeError, r"the tree changed during walk\(\)"):
                next(walk)
            # Collected first, the same tags are removed safely.
            for tag in [tag for tag in top.walk() if tag.name == "d"]:
                top.remove(tag)
            self.assertEqual(top.to_xml(), "<a/>")

    def test_the_walk_gives_the_wrappers_indexing_gives_and_starts_anywhere(self):
        with self.lib.parse(SHOP) as shop:
            walked = list(shop[0].walk())
            self.assertEqual([tag.attr("id") for tag in walked], ["1", "1.1", "e"])
            self.assertIs(walked[1], shop[0][0])
            self.assertIs(walked[2].parent, walked[0])
            for tag in shop.walk():  # edits that leave the shape alone are allowed
                tag.value = tag.name
                tag.set_attr("seen", "yes")
            self.assertEqual({tag.attr("seen") for tag in shop.walk()}, {"yes"})

    def test_a_chain_a_million_tags_deep_is_walked_searched_and_written(self):
        depth = 1_000_000
        document = b"<a>" * depth + b"bottom" + b"</a>" * depth
        with self.lib.parse(document) as top:
            count, last = 0, None
            for last in top.walk():
                count += 1
            self.assertEqual((count, last.value), (depth, "bottom"))
            self.assertIs(top.find("a", deep=True), top[0])
            self.assertEqual(top.to_xml_bytes(), document)
            del last


class FindTest(HostTest):
    def test_sub_tags_are_found_by_name_directly_below_or_anywhere_below(self):
        cases = [
            ("direct sub tags only", "item", False, ["1", "2"]),
            ("every tag below, in walk order", "item", True, ["1", "1.1", "2", "2.1"]),
            ("a name given as bytes", b"note", False, ["n"]),
            ("a name beyond ASCII", "é", True, ["e"]),
            ("a name only deeper down", "é", False, []),
            ("not the tag searched from", "shop", True, []),
            ("no such name", "missing", True, []),
            ("names compare byte for byte", "ITEM", True, []),
        ]
        with self.lib.parse(SHOP) as shop:
            for label, name, deep, ids in cases:
                with self.subTest(label):
                    found = shop.find_all(name, deep=deep)
                    self.assertEqual([tag.attr("id") for tag in found], ids)
                    first = shop.find(name, deep=deep)
                    self.assertIs(first, found[0] if found else None)
            self.assertIs(shop.find("note"), shop[1])


class PathTest(HostTest):
    @staticmethod
    def by_id(top, wanted):
        return next(tag for tag in top.walk() if tag.attr("id") == wanted)

    def test_each_path_selects_the_shared_tables_tags_in_document_order(self):
        with nkkivo.parse(path_fixture()) as config:
            for start, path, ids in path_cases():
                with self.subTest(f"{start}: {path}"):
                    origin = self.by_id(config, start)
                    selected = origin.select(path)
                    self.assertEqual([tag.attr("id") for tag in selected], ids)
                    self.assertIs(origin.select_first(path), selected[0] if selected else None)
                    self.assertEqual(
                        [tag.attr("id") for tag in origin.select(path.encode())], ids
                    )

    def test_selected_tags_are_the_wrappers_the_tree_already_has(self):
        with nkkivo.parse(path_fixture()) as config:
            host = config.select_first("//server[@name='gamma lab']/host")
            self.assertIs(host.parent.parent.parent, config.select_first("server[@name='beta']"))
            self.assertIs(host.select_first("/config"), config)
            self.assertIs(host.select_first(".."), host.parent)

    def test_a_malformed_path_raises_value_error_saying_where(self):
        with nkkivo.parse(path_fixture()) as config:
            for path, offset, expected in malformed_path_cases():
                with self.subTest(path):
                    for select in (config.select, config.select_first):
                        with self.assertRaises(ValueError) as caught:
                            select(path)
                        message = str(caught.exception)
                        self.assertTrue(message.startswith("malformed path "), message)
                        self.assertTrue(
                            message.endswith(f": at offset {offset}, expected {expected}"), message
                        )
            with self.assertRaises(TypeError):
                config.select(3)

    def test_a_path_the_grammar_does_not_know_raises_rather_than_selecting_nothing(self):
        end = "'[', '/', '//' or the end"
        cases = [
            ("//server[@id>1]", "\"//server[@id>1]\": at offset 12, expected '=' or ']'"),
            ("//host/text()", f"\"//host/text()\": at offset 11, expected {end}"),
            ("//server,host", f"\"//server,host\": at offset 8, expected {end}"),
            ('//server[@name="beta"', "'//server[@name=\"beta\"': at offset 21, expected ']'"),
        ]
        with nkkivo.parse(path_fixture()) as config:
            for path, message in cases:
                with self.subTest(path):
                    for select in (config.select, config.select_first):
                        with self.assertRaises(ValueError) as caught:
                            select(path)
                        self.assertEqual(str(caught.exception), "malformed path " + message)

    @needs_test_hook("_set_free_observer")
    def test_tags_selected_from_a_destroyed_tree_raise_value_error(self):
        config = nkkivo.parse(path_fixture())
        hosts = config.select("//host")
        server = config.select_first("server")
        self.assertEqual(len(hosts), 3)
        handle = config._handle
        config.close()
        self.assertEqual(self.collect(), [handle])
        for tag in hosts + [server, config]:
            self.assertTrue(tag.closed)
            with self.assertRaises(ValueError):
                tag.name
            with self.assertRaises(ValueError):
                tag.select("*")
            with self.assertRaises(ValueError):
                tag.select_first("..")

    def test_a_subtree_removed_from_its_tree_closes_what_was_selected_in_it(self):
        with nkkivo.parse(path_fixture()) as config:
            beta = config.select_first("server[@name='beta']")
            inside = beta.select("//host")  # the whole tree's hosts
            deeper = beta.select(".//host")
            config.remove(beta)
            self.assertTrue(all(tag.closed for tag in deeper))
            self.assertFalse(inside[0].closed)
            self.assertEqual([tag.attr("id") for tag in config.select("//host")], ["h1"])


class WriterTest(HostTest):
    def test_each_character_is_written_as_the_shared_table_says(self):
        for label, stored, as_value, as_attribute in writer_cases():
            with self.subTest(label), self.lib.create_tag("t") as tag:
                tag.value = stored
                tag.set_attr("a", stored)
                expected = b'<t a="' + as_attribute + b'">' + as_value + b"</t>"
                self.assertEqual(tag.to_xml_bytes(), expected)
                self.assertEqual(tag.to_xml(), expected.decode("utf-8", "surrogateescape"))

    def test_an_indent_lays_out_each_case_as_the_shared_table_says(self):
        for label, spaces, document, written in indent_cases():
            with self.subTest(label), nkkivo.parse(document) as top:
                self.assertEqual(top.to_xml_bytes(indent=spaces), written)
                self.assertEqual(top.to_xml_bytes(spaces), written)
                self.assertEqual(top.to_xml(indent=spaces), written.decode("utf-8"))
                with nkkivo.parse(written) as again:
                    self.assertEqual(flat_tree(again), flat_tree(top))

    def test_an_indent_must_be_a_whole_number_of_spaces(self):
        with nkkivo.parse(b"<r><a/></r>") as top:
            self.assertEqual(top.to_xml(indent=0), top.to_xml())
            for bad, error in ((-1, ValueError), ("2", TypeError), (1.5, TypeError)):
                with self.subTest(repr(bad)):
                    with self.assertRaises(error):
                        top.to_xml(indent=bad)
                    with self.assertRaises(error):
                        top.to_xml_bytes(indent=bad)
        with self.assertRaises(ValueError):
            top.to_xml(indent=2)

    def test_tags_are_written_compact_with_the_value_before_the_sub_tags(self):
        cases = [
            ("an empty tag closes itself", b"<a/>", b"<a/>"),
            ("attributes in order", b"<a z='1' b='' m='3'/>", b'<a z="1" b="" m="3"/>'),
            ("value and sub tags", b"<a>text<b/></a>", b"<a>text<b/></a>"),
            ("text runs join before the sub tags", b"<p> a <b/> c </p>", b"<p>ac<b/></p>"),
            (
                "no white space added between tags",
                b"<a>\n  <b k='v'>\n    <c>x</c>\n  </b>\n</a>\n",
                b'<a><b k="v"><c>x</c></b></a>',
            ),
            (
                "what the parse replaced comes back escaped",
                b"<?xml version='1.0'?><!DOCTYPE a [<!ATTLIST a d CDATA 'x&lt;'>]>"
                b"<a><![CDATA[<&>]]><!-- gone --></a>",
                b'<a d="x&lt;">&lt;&amp;&gt;</a>',
            ),
            (
                "a namespace stays as written",
                b"<p:a xmlns:p='u' p:k='v'/>",
                b'<p:a xmlns:p="u" p:k="v"/>',
            ),
        ]
        for label, document, written in cases:
            with self.subTest(label), self.lib.parse(document) as top:
                self.assertEqual(top.to_xml_bytes(), written)

    def test_names_are_checked_against_the_xml_name_rules(self):
        valid = ["a", "_", ":", "a:b:c", "a-b.c·9", "é", "日本語", "a\u0300\u203f", "\U00010000"]
        # Empty, a digit, '-', '.' or U+00B7 first; a space, U+00D7, '>';
        # bytes that are not UTF-8.
        invalid = [b"", b"1a", b"-a", b".a", "·a".encode()]
        invalid += [b"a b", "a×".encode(), b"a>", b"\xff"]
        for name in valid:
            with self.subTest(valid=name), self.lib.create_tag(name) as tag:
                tag.set_attr(name, "v")
                self.assertEqual(tag.to_xml(), f'<{name} {name}="v"/>')
        # Refused where the name is given, as the writer would refuse it, and
        # the tag left as it was.
        for name in invalid:
            with self.subTest(invalid=name), self.lib.create_tag("t") as tag:
                tag.set_attr("k", "v")
                for give in (
                    lambda: self.lib.create_tag(name),
                    lambda: setattr(tag, "name", name),
                    lambda: tag.set_attr(name, "v"),
                    lambda: tag.attrib.__setitem__(name, "v"),
                ):
                    with self.assertRaisesRegex(ValueError, "is not an XML name"):
                        give()
                self.assertEqual(tag.to_xml(), '<t k="v"/>')

    def test_a_refusal_names_the_tag_or_attribute_at_fault(self):
        cases = [
            (
                "a control byte in a value",
                lambda tag: setattr(tag, "value", "a\x01b"),
                'the value of tag "leaf" holds a control byte XML cannot carry',
            ),
            (
                "a control byte in an attribute",
                lambda tag: tag.set_attr("k", "\x1b[0m"),
                'the attribute "k" of tag "leaf" holds a control byte XML cannot carry',
            ),
            (
                "vertical tab and form feed",
                lambda tag: setattr(tag, "value", "\x0b\x0c"),
                'the value of tag "leaf" holds a control byte',
            ),
        ]
        for label, spoil, message in cases:
            with self.subTest(label), self.lib.parse(b"<doc><item><leaf/></item></doc>") as doc:
                spoil(doc[0][0])
                with self.assertRaises(ValueError) as caught:
                    doc.to_xml_bytes()
                self.assertIn(message, str(caught.exception))

    def test_parsing_what_is_written_gives_the_same_tree_for_every_sample(self):
        written_count = 0
        for path, document in sample_documents():
            try:
                parsed = self.lib.parse(document)
            except nkkivo.ParseError:
                continue
            with self.subTest(path), parsed:
                written = parsed.to_xml_bytes()
                with self.lib.parse(written) as again:
                    self.assertEqual(flat_tree(again), flat_tree(parsed))
                    self.assertEqual(again.to_xml_bytes(), written)
                written_count += 1
        self.assertGreater(written_count, 50, "the sample documents were not found")


if __name__ == "__main__":
    unittest.main()
