"""A tag as Python code expects one: typed reads of attributes and values,
truth, the sequence of sub tags (slices, `in`, `del`, assignment), the
attribute mapping, copies and pickles, names checked where they are given,
and parsing from file objects and path-like objects.

Run from this folder with the built package on the path (the README says how):
    python3 -m unittest -v test_pythonic
"""

import copy
import decimal
import gc
import inspect
import io
import os
import pathlib
import pickle
import unittest
import xml.parsers.expat

import nkkivo
from testkit import HostTest, file_holding, flat_tree, needs_test_hook

CONFIG = b"""<config>
  <server name="a" port="8080" debug="true" ratio="0.25"/>
  <server name="b" port="80x0" debug="yes" ratio="1e999"/>
  <timeout>30</timeout>
  <empty/>
</config>"""


class TypedReadTest(HostTest):
    def test_numbers_and_booleans_read_by_the_cxx_layers_rules(self):
        with self.lib.parse(CONFIG) as config:
            good = config.find("server")
            cases = [
                ("int", good.attr_as("port", int), 8080),
                ("float", good.attr_as("ratio", float), 0.25),
                ("bool", good.attr_as("debug", bool), True),
                ("str", good.attr_as("port", str), "8080"),
                ("bytes", good.attr_as("port", bytes), b"8080"),
                ("a callable", good.attr_as("ratio", decimal.Decimal), decimal.Decimal("0.25")),
                ("missing, no default", good.attr_as("nope", int), None),
                ("missing, a default", good.attr_as("nope", int, 7), 7),
                ("default by keyword", good.attr_as("nope", kind=int, default=0), 0),
                ("a value", config.find("timeout").value_as(int), 30),
                ("an empty value", config.find("empty").value_as(int, -1), -1),
                ("a sub tag's value", config.sub_value("timeout", int), 30),
                ("a sub tag's value as str", config.sub_value("timeout"), "30"),
                ("no such sub tag", config.sub_value("retries", int, 3), 3),
                ("an empty sub tag", config.sub_value("empty", int, 4), 4),
            ]
            for label, got, expected in cases:
                with self.subTest(label):
                    self.assertEqual(got, expected)
                    self.assertIs(type(got), type(expected))

    def test_a_text_that_does_not_convert_names_the_tag_the_attribute_and_the_text(self):
        with self.lib.parse(CONFIG) as config:
            bad = config.find_all("server")[1]
            cases = [
                (
                    "int",
                    lambda: bad.attr_as("port", int),
                    ("server", "port", "80x0"),
                    'the attribute "port" of tag "server" is "80x0", not a number of type',
                ),
                (
                    "bool",
                    lambda: bad.attr_as("debug", bool),
                    ("server", "debug", "yes"),
                    'the attribute "debug" of tag "server" is "yes", not a bool',
                ),
                (
                    "float out of range",
                    lambda: bad.attr_as("ratio", float),
                    ("server", "ratio", "1e999"),
                    "out of the range of type double",
                ),
                (
                    "an int past 64 bits",
                    lambda: self.lib.parse(b"<a n='99999999999999999999'/>").attr_as("n", int),
                    ("a", "n", "99999999999999999999"),
                    "out of the range of type long long",
                ),
                (
                    "white space is not read past",
                    lambda: self.lib.parse(b"<a n=' 8'/>").attr_as("n", int),
                    ("a", "n", " 8"),
                    'is " 8", not a number',
                ),
                (
                    "a value",
                    lambda: self.lib.parse(b"<a>3.5</a>").value_as(int),
                    ("a", None, "3.5"),
                    'the value of tag "a" is "3.5", not a number of type',
                ),
                (
                    "a sub tag's value",
                    lambda: self.lib.parse(b"<a><n>x</n></a>").sub_value("n", float),
                    ("n", None, "x"),
                    'the value of tag "n" is "x"',
                ),
            ]
            for label, read, (tag, attr, text), message in cases:
                with self.subTest(label):
                    with self.assertRaises(nkkivo.ConversionError) as caught:
                        read()
                    error = caught.exception
                    self.assertIsInstance(error, ValueError)
                    self.assertEqual((error.tag, error.attr, error.text), (tag, attr, text))
                    self.assertIn(message, str(error))

    def test_a_callables_error_becomes_the_cause_and_interrupts_pass(self):
        with self.lib.parse(b"<a v='x'/>") as tag:
            with self.assertRaises(nkkivo.ConversionError) as caught:
                tag.attr_as("v", decimal.Decimal)
            self.assertIsInstance(caught.exception.__cause__, decimal.InvalidOperation)
            self.assertIn('is "x", refused by Decimal', str(caught.exception))

            def interrupt(text):
                raise KeyboardInterrupt

            with self.assertRaises(KeyboardInterrupt):
                tag.attr_as("v", interrupt)
            with self.assertRaises(TypeError):
                tag.attr_as("v", 3)


class SequenceTest(HostTest):
    def test_a_found_tag_is_true_even_without_sub_tags(self):
        with self.lib.parse(b"<a><b/></a>") as top:
            found = top.find("b")
            self.assertEqual(len(found), 0)
            self.assertTrue(found)
            self.assertTrue(bool(top))

    def test_slices_and_membership(self):
        with self.lib.parse(b"<a><b/><c/><d/><e/></a>") as top:
            names = lambda tags: [tag.name for tag in tags]  # noqa: E731
            self.assertEqual(names(top[1:3]), ["c", "d"])
            self.assertEqual(names(top[::-2]), ["e", "c"])
            self.assertEqual(names(top[-2:]), ["d", "e"])
            self.assertEqual(top[5:9], [])
            self.assertIs(top[1:2][0], top[1])
            self.assertIn("c", top)
            self.assertNotIn("z", top)
            self.assertIn(top[0], top)
            self.assertNotIn(top, top)
            with self.lib.parse(b"<c/>") as other:
                self.assertNotIn(other, top)

    def test_del_destroys_and_assignment_replaces(self):
        def written(top):
            return top.to_xml()

        with self.lib.parse(b"<a><b/><c/><d/><e/><f/></a>") as top:
            doomed = top[0]
            del top[0]
            self.assertTrue(doomed.closed)
            self.assertEqual(written(top), "<a><c/><d/><e/><f/></a>")
            del top[1:3]
            self.assertEqual(written(top), "<a><c/><f/></a>")
            new = nkkivo.create_tag("n")
            top[-1] = new
            self.assertFalse(new.owned)
            self.assertIs(new.parent, top)
            self.assertEqual(written(top), "<a><c/><n/></a>")
            # A sub tag already there moves into the place, as assigning it
            # anywhere else would.
            top.append(nkkivo.create_tag("m"))
            top[0] = top[2]
            self.assertEqual(written(top), "<a><m/><n/></a>")
            top[0] = top[0]
            self.assertEqual(written(top), "<a><m/><n/></a>")
            with self.assertRaises(IndexError):
                del top[2]
            with self.assertRaises(TypeError):
                top[0] = "x"
            with self.assertRaises(TypeError):
                top[0:1] = [nkkivo.create_tag("x")]
            with self.assertRaises(ValueError):
                top[0] = top
            self.assertEqual(written(top), "<a><m/><n/></a>")
            del top[:]
            self.assertEqual(written(top), "<a/>")


class AttributeMapTest(HostTest):
    def test_reads_in_document_order_and_edits_the_tag(self):
        with self.lib.parse(b"<a z='1' y='2' x=''/>") as tag:
            attrib = tag.attrib
            self.assertEqual(list(attrib), ["z", "y", "x"])
            self.assertEqual(attrib.items(), [("z", "1"), ("y", "2"), ("x", "")])
            self.assertEqual((attrib["y"], attrib.get("x"), attrib.get("w", "d")), ("2", "", "d"))
            self.assertEqual(len(attrib), 3)
            self.assertTrue("x" in attrib and b"x" in attrib)
            self.assertFalse("w" in attrib or 3 in attrib)
            self.assertEqual(attrib, {"x": "", "y": "2", "z": "1"})
            with self.assertRaises(KeyError):
                attrib["w"]
            attrib["y"] = "two"
            attrib["w"] = "new"
            del attrib["z"]
            with self.assertRaises(KeyError):
                del attrib["z"]
            self.assertEqual(tag.to_xml(), '<a y="two" x="" w="new"/>')
            attrib.update(v="5")
            self.assertEqual(tag.attrs[-1], ("v", "5"))
            attrib.clear()
            self.assertEqual(tag.to_xml(), "<a/>")

    def test_a_closed_tags_mapping_raises(self):
        tag = self.lib.parse(b"<a k='v'/>")
        attrib = tag.attrib
        tag.close()
        with self.assertRaises(ValueError):
            attrib["k"]


    def test_a_name_asked_again_and_again_is_read_afresh_when_it_can_change(self):
        # The package remembers the last name it checked; a mutable buffer
        # must still be read each time, and a refused name refused each time.
        with self.lib.parse(b"<t id='1' i='2'/>") as tag:
            name = "id"
            self.assertEqual([tag.attr(name) for _ in range(3)], ["1"] * 3)
            self.assertEqual((tag.attr(b"id"), tag.attr("i"), tag.attr(name)), ("1", "2", "1"))
            changing = bytearray(b"id")
            self.assertEqual(tag.attr(changing), "1")
            changing[:] = b"i"
            self.assertEqual(tag.attr(changing), "2")
            for bad in ("i\0d", b"i\0d"):
                for _ in range(2):
                    with self.assertRaises(ValueError):
                        tag.attr(bad)
            self.assertEqual(tag.attr(name), "1")


class CopyAndPickleTest(HostTest):
    DOCUMENT = "<r a='1'><s k='&lt;v&gt;'>  text  <t/></s><é x='ü'/></r>".encode("utf-8")

    def test_copies_are_owned_clones(self):
        with self.lib.parse(self.DOCUMENT) as top:
            for make in (copy.copy, copy.deepcopy):
                with self.subTest(make.__name__), make(top[0]) as copied:
                    self.assertTrue(copied.owned)
                    self.assertIsNone(copied.parent)
                    self.assertIsNot(copied, top[0])
                    self.assertEqual(flat_tree(copied), flat_tree(top[0]))

    def test_a_pickle_gives_the_same_tree_owned(self):
        with self.lib.parse(self.DOCUMENT) as top:
            top[0].value = "  kept as it stands  "
            top[0].set_attr("raw", b"\xff")
            for tag in (top, top[0], top[0][0]):
                with self.subTest(tag.name):
                    for protocol in range(pickle.HIGHEST_PROTOCOL + 1):
                        with pickle.loads(pickle.dumps(tag, protocol)) as again:
                            self.assertTrue(again.owned)
                            self.assertEqual(flat_tree(again), flat_tree(tag))
                            self.assertEqual(again.to_xml_bytes(), tag.to_xml_bytes())

    def test_a_chain_a_hundred_thousand_deep_pickles(self):
        top = nkkivo.create_tag("a")
        at = top
        for _ in range(100_000):
            at = at.append(nkkivo.create_tag("b"))
        with top, pickle.loads(pickle.dumps(top)) as again:
            self.assertEqual(sum(1 for _ in again.walk()), 100_001)

    def test_records_no_tree_gives_are_refused(self):
        rebuild = nkkivo._nkkivo._rebuild
        cases = [
            ("nothing", []),
            ("two tops", [(1, b"a", b"", ()), (1, b"b", b"", ())]),
            ("a level skipped", [(1, b"a", b"", ()), (3, b"b", b"", ())]),
            ("an attribute without value", [(1, b"a", b"", (b"k",))]),
            ("an empty name", [(1, b"", b"", ())]),
        ]
        for label, records in cases:
            with self.subTest(label), self.assertRaises(ValueError):
                rebuild(records)

    def test_a_closed_tag_neither_copies_nor_pickles(self):
        tag = self.lib.parse(b"<a/>")
        tag.close()
        for act in (copy.copy, copy.deepcopy, pickle.dumps):
            with self.subTest(act.__name__), self.assertRaises(ValueError):
                act(tag)


class FileObjectTest(HostTest):
    def test_parse_and_parse_file_take_binary_files_and_paths(self):
        document = b"<a><b>x</b></a>"
        with file_holding(document) as path:

            def from_file(parse):
                with open(path, "rb") as file:
                    return parse(file)

            cases = [
                ("parse, bytes", lambda: nkkivo.parse(io.BytesIO(document))),
                ("parse, a file", lambda: from_file(nkkivo.parse)),
                ("parse_file, a file", lambda: from_file(nkkivo.parse_file)),
                ("parse_file, a Path", lambda: nkkivo.parse_file(pathlib.Path(path))),
                ("parse_file, bytes path", lambda: nkkivo.parse_file(os.fsencode(path))),
            ]
            for label, parse in cases:
                with self.subTest(label), parse() as top:
                    self.assertEqual(top.to_xml_bytes(), document)

    def test_a_refusal_from_a_file_object_is_placed_and_names_it(self):
        body = b"<a>" + b"<b/>" * 40_000 + b"\n</c>"
        with file_holding(body, "bad.xml") as path:
            with open(path, "rb") as file, self.assertRaises(nkkivo.ParseError) as caught:
                nkkivo.parse_file(file)
            error = caught.exception
            self.assertEqual((error.line, error.column, error.path), (2, 3, path))
            with self.assertRaises(nkkivo.ParseError) as caught:
                nkkivo.parse(io.BytesIO(body))
            self.assertEqual((caught.exception.line, caught.exception.path), (2, None))

    def test_a_text_file_is_a_type_error(self):
        with self.assertRaisesRegex(TypeError, "binary mode"):
            nkkivo.parse(io.StringIO("<a/>"))


def expat_places(document, piece_size):
    """(line, column from 1, byte offset) of each start tag, as Python's own
    expat reports them, fed in pieces of `piece_size`."""
    parser = xml.parsers.expat.ParserCreate()
    places = []
    parser.StartElementHandler = lambda name, attributes: places.append(
        (parser.CurrentLineNumber, parser.CurrentColumnNumber + 1, parser.CurrentByteIndex)
    )
    for at in range(0, len(document), piece_size):
        parser.Parse(document[at : at + piece_size], False)
    parser.Parse(b"", True)
    return places


PLACED_DOCUMENTS = [
    ("UTF-8", "<a>\n  <b c='\u00e9'/>\u20ac<d/>\n</a>".encode("utf-8")),
    ("UTF-16", "<a>\n <b/>\u20ac<c/></a>".encode("utf-16")),
    ("windows-1252", "<?xml version='1.0' encoding='windows-1252'?>\n<a>\u00e9<b/>\n\u201c<c/></a>"
     .encode("windows-1252")),
    ("CR LF", b"<a>\r\n<b/>\r\n\r\n  <c/>\r\n</a>"),
    ("lone CR", b"<a>\r<b/>\r\r  <c>\r</c><d/></a>"),
]


class PlacesTest(HostTest):
    def test_each_tag_is_placed_where_expat_places_its_start_tag(self):
        for label, document in PLACED_DOCUMENTS:
            with self.subTest(label), nkkivo.parse(document, places=True) as top:
                found = [(p.line, p.column, p.byte_offset) for p in (t.place for t in top.walk())]
                for piece_size in (1, 2, 3, 7, len(document)):
                    self.assertEqual(found, expat_places(document, piece_size))

    def test_a_placing_parser_places_as_a_whole_parse_does(self):
        for label, document in PLACED_DOCUMENTS:
            for piece_size in (1, 3, 7):
                with self.subTest(label, piece_size=piece_size), nkkivo.Parser(
                    places=True
                ) as parser:
                    for at in range(0, len(document), piece_size):
                        self.assertTrue(parser.feed(document[at : at + piece_size]))
                    self.assertTrue(parser.feed(b"", True))
                    with parser.take_root() as top:
                        found = [(t.place.line, t.place.column, t.place.byte_offset)
                                 for t in top.walk()]
                    self.assertEqual(found, expat_places(document, piece_size))
        with nkkivo.Parser(places=True) as parser:
            self.assertFalse(parser.feed(b"<a>\n<b></a>", True))
            self.assertEqual((parser.error.line, parser.error.column), (2, 6))
        with nkkivo.Parser() as parser:
            parser.feed(b"<a/>", True)
            with parser.take_root() as top:
                self.assertIsNone(top.place)

    def test_a_file_names_itself_and_a_bad_value_says_where(self):
        with file_holding(CONFIG, "config.xml") as path:
            for source in (path, pathlib.Path(path)):
                with self.subTest(type(source).__name__), nkkivo.parse_file(
                    source, places=True
                ) as config:
                    second = config.find_all("server")[1]
                    offset = CONFIG.index(b'<server name="b"')
                    self.assertEqual(second.place, nkkivo.Place(3, 3, offset, path))
                    self.assertEqual(str(second.place), f"{path}:3:3")
                    with self.assertRaises(nkkivo.ConversionError) as caught:
                        second.attr_as("port", int)
                    self.assertEqual(caught.exception.place, second.place)
                    self.assertTrue(str(caught.exception).startswith(f"{path}:3:3: the attribute"))
            with open(path, "rb") as file, nkkivo.parse_file(file, places=True) as config:
                self.assertEqual(str(config.place), f"{path}:1:1")

    def test_only_parsed_tags_of_a_living_tree_have_places(self):
        with nkkivo.parse(CONFIG) as plain:
            self.assertIsNone(plain[0].place)
        top = nkkivo.parse(CONFIG, places=True)
        self.assertIsNone(nkkivo.create_tag("made").place)
        with top.clone() as clone:
            self.assertIsNone(clone[0].place)
        with self.assertRaises(nkkivo.ConversionError) as caught:
            nkkivo.parse(CONFIG)[1].attr_as("port", int)
        self.assertIsNone(caught.exception.place)
        self.assertNotIn(":", str(caught.exception).split(" ")[0])
        # A sub tag held alone keeps its tree, and the tree its places.
        timeout = top.find("timeout")
        del top
        self.assertEqual((timeout.place.line, timeout.place.column), (4, 3))
        timeout.close()
        # A placed tree moved under another tag keeps its places while it
        # lives there, its own top's wrapper long gone.
        with nkkivo.create_tag("other") as other:
            other.append(nkkivo.parse(CONFIG, places=True))
            gc.collect()
            timeout = other.find("timeout", deep=True)
            self.assertEqual((timeout.place.line, timeout.place.column), (4, 3))

    def test_a_refusal_with_places_is_the_same_refusal(self):
        for document in (b"<a><b></a>", b"", b"<a>&nope;</a>"):
            with self.subTest(document=document):
                with self.assertRaises(nkkivo.ParseError) as plain:
                    nkkivo.parse(document)
                with self.assertRaises(nkkivo.ParseError) as placed:
                    nkkivo.parse(document, places=True)
                self.assertEqual(str(placed.exception), str(plain.exception))


class IterparseTest(HostTest):
    DOCUMENT = (
        b"<?xml version='1.0' encoding='windows-1252'?>\n"
        b"<!DOCTYPE export [<!ENTITY e 'E'><!ATTLIST node k CDATA 'v'>]>\n"
        b"<export version='2'>head"
        + b"".join(b"\n <node id='%d'>&e;\xe9<tag a='&e;'/></node>" % i for i in range(300))
        + b"\n <other/>tail</export>"
    )

    def test_each_record_is_the_subtree_a_whole_parse_gives(self):
        with nkkivo.parse(self.DOCUMENT) as whole:
            expected = [node.to_xml() for node in whole.find_all("node")]
        for piece_size in (1, 7, 4096):
            for rule in ({"tag": "node"}, {"depth": 2}):
                with self.subTest(piece_size=piece_size, **rule):
                    records = nkkivo.iterparse(
                        io.BytesIO(self.DOCUMENT), piece_size=piece_size, **rule
                    )
                    found = [record.to_xml() for record in records]
                    want = expected + (["<other/>"] if "depth" in rule else [])
                    self.assertEqual(found, want)

    def test_a_refusal_is_placed_in_the_whole_file_after_the_records_before_it(self):
        bad = self.DOCUMENT.replace(b"</export>", b"</exp>")
        with nkkivo.parse(self.DOCUMENT) as whole:
            self.assertEqual(len(whole), 301)
        with file_holding(bad, "export.xml") as path:
            with self.assertRaises(nkkivo.ParseError) as plain:
                nkkivo.parse_file(path)
            seen = []
            with self.assertRaises(nkkivo.ParseError) as caught:
                for record in nkkivo.iterparse(pathlib.Path(path), tag="node", piece_size=100):
                    seen.append(record.attr("id"))
            self.assertEqual(str(caught.exception), str(plain.exception))
            self.assertEqual(caught.exception.path, path)
        self.assertEqual(seen, [str(i) for i in range(300)])

    def test_records_need_a_rule_below_the_document_element(self):
        with self.assertRaises(TypeError):
            next(nkkivo.iterparse(io.BytesIO(b"<a/>")))
        with self.assertRaises(ValueError):
            next(nkkivo.iterparse(io.BytesIO(b"<a/>"), depth=1))


class NamesAndSignaturesTest(HostTest):
    def test_every_method_shows_its_parameters(self):
        for owner in (nkkivo.Tag, nkkivo.Parser):
            for name, member in vars(owner).items():
                if name.startswith("_") or not callable(member):
                    continue
                with self.subTest(f"{owner.__name__}.{name}"):
                    inspect.signature(member)
        for function in (nkkivo.parse, nkkivo.parse_file, nkkivo.create_tag):
            with self.subTest(function.__name__):
                inspect.signature(function)
        self.assertEqual(
            str(inspect.signature(nkkivo.Tag.attr_as)), "(self, /, name, kind, default=None)"
        )

    def test_errors_are_named_where_they_are_imported_from(self):
        for error in (nkkivo.ParseError, nkkivo.ConversionError):
            self.assertEqual(f"{error.__module__}.{error.__qualname__}", f"nkkivo.{error.__name__}")

    @needs_test_hook("_set_free_observer")
    def test_a_refused_name_frees_nothing_and_keeps_the_tag(self):
        with self.lib.create_tag("t") as tag:
            with self.assertRaisesRegex(ValueError, 'the tag name "a b" is not an XML name'):
                tag.name = "a b"
            self.assertEqual(tag.name, "t")
        self.assertEqual(len(self.collect()), 1)


if __name__ == "__main__":
    unittest.main()
