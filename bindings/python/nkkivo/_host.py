"""The host objects: a loaded Library, the Tag wrappers of its trees and
the Parser that builds them. The package's docstring tells the rules they
keep."""

import functools
import itertools
import weakref

from ._declaration import may_become_declaration, without_declared_encoding
from ._loader import Functions, load_library
from ._refusal import Diagnosis, library_reads_encoding
from ._strings import to_bytes, to_str
from ._writer import tree_bytes

# The length argument is a C int; longer input is fed in pieces of this size.
_MAX_PIECE = 1 << 30

# The pieces parse_file() reads and feeds.
FILE_PIECE_BYTES = 64 * 1024


def _text_properties(getter, setter, what):
    """A tag's bytes and str properties over one of its strings (name or
    value): both read the same bytes, and both accept str or bytes."""

    def read(tag):
        return getattr(tag._lib.c, getter)(tag._h())

    def write(tag, text):
        if not getattr(tag._lib.c, setter)(tag._h(), to_bytes(text, what)):
            raise MemoryError(f"{setter} failed")

    return property(read, write), property(lambda tag: to_str(read(tag)), write)


class Library:
    """One loaded copy of the library and the wrappers of its live tags.

    `path` names the library file; without it the library is looked for
    as the package's notes say (NKKIVO_LIBRARY, beside the package, the
    system's loader), and LibraryNotFoundError tells what each place gave."""

    def __init__(self, path=None):
        self.path, self._dll = load_library(path)
        self.c = Functions(self._dll)
        # One wrapper per live tag handle, so identity and ownership are
        # tracked in one place; a wrapper leaves when it is collected.
        self._tags = weakref.WeakValueDictionary()

    def create_tag(self, name):
        """Returns a new owned tag named `name`; ValueError for an empty name."""
        name = to_bytes(name, "name")
        if not name:
            raise ValueError("a tag needs a non-empty name")
        handle = self.c.nkCreateKivoTag(name)
        if not handle:
            raise MemoryError("nkCreateKivoTag failed")
        return self._take(handle)

    def parser(self):
        """Returns a new Parser for one document."""
        return Parser(self)

    def parse(self, text):
        """Parses a whole document, str or bytes, and returns its owned top tag.

        Raises ParseError when the library refuses the text."""
        with Parser(self, streaming=False) as parser:
            if not parser.feed(text, final=True):
                raise parser.error
            return parser.take_root()

    def parse_file(self, path, piece_size=FILE_PIECE_BYTES):
        """Parses the file at `path`, read and fed in pieces of `piece_size`
        bytes, and returns its owned top tag; neither the file nor a copy of
        it is ever held whole.

        Raises ParseError when the library refuses the text, OSError when the
        file cannot be read."""
        with open(path, "rb") as file, self.parser() as parser:
            piece = file.read(piece_size)
            while True:
                following = file.read(piece_size) if piece else b""
                if not parser.feed(piece, final=not following):
                    raise parser.error
                if not following:
                    return parser.take_root()
                piece = following

    def _wrap(self, handle, holder):
        tag = self._tags.get(handle)
        if tag is None:
            tag = Tag(self, handle, holder)
            self._tags[handle] = tag
        return tag

    def _wrap_with_ancestors(self, handle):
        """Wraps a tag whose parent may not be wrapped yet (top down)."""
        chain = []
        while handle and handle not in self._tags:
            chain.append(handle)
            handle = self.c.nkGetKivoTagParentTag(handle)
        holder = self._tags.get(handle) if handle else None
        for unwrapped in reversed(chain):
            holder = self._wrap(unwrapped, holder)
        return holder

    def _take(self, handle):
        """Wraps a top tag the host has just come to own."""
        tag = self._wrap(handle, None)
        tag._holder = None
        tag._owned = True
        return tag

    def _forget_subtree(self, top, include_top):
        """Closes every wrapper of a tag under `top` (and `top` itself when
        `include_top`), before or after that subtree is destroyed.

        Works on the wrappers' holder links only, so it never reads the
        destroyed tags. Each wrapper's chain is walked once: a status once
        known is remembered for everything below it."""
        if len(self._tags) == 1 and include_top:
            top._forget()
            return
        inside = {id(top): True}
        wrappers = list(self._tags.values())
        for tag in wrappers:
            path = []
            node = tag
            while id(node) not in inside:
                path.append(node)
                node = node._holder
                if not isinstance(node, Tag):
                    inside[id(path[-1])] = False
                    node = path.pop()
                    break
            verdict = inside[id(node)]
            for passed in path:
                inside[id(passed)] = verdict
        for tag in wrappers:
            if inside[id(tag)] and (include_top or tag is not top):
                tag._forget()


class _ClosedOnExit:
    """`with` support for the owners of a handle: leaving the block calls
    close()."""

    __slots__ = ()

    def __enter__(self):
        return self

    def __exit__(self, *exc_info):
        self.close()


class Tag(_ClosedOnExit):
    """A tag of a tree: its name, value, attributes and sub tags.

    Wrappers are unique per tag, so `a is b` tells whether two wrappers are
    the same tag. Sub tags are indexed like a Python list."""

    __slots__ = ("_lib", "_handle", "_holder", "_owned", "__weakref__")

    def __init__(self, lib, handle, holder):
        self._lib = lib
        self._handle = handle
        self._holder = holder  # parent Tag, Parser holding the tree, or None
        self._owned = False

    def __repr__(self):
        if self._handle is None:
            return "<nkkivo.Tag closed>"
        state = "owned" if self._owned else "held"
        return f"<nkkivo.Tag {self.name!r} {state}>"

    # ---- lifetime

    @property
    def owned(self):
        """True when this wrapper owns the tag's tree and will free it."""
        return self._owned

    @property
    def closed(self):
        """True once the tag was destroyed (or this owner closed)."""
        return self._handle is None

    def close(self):
        """Frees the tree when this wrapper owns it; otherwise does nothing
        (the tag belongs to its parent or its parser)."""
        if not self._owned or self._handle is None:
            return
        handle = self._handle
        self._lib._forget_subtree(self, include_top=True)
        self._lib.c.nkDeleteKivoTag(handle)

    def __del__(self):
        # Only reached when no wrapper below this tag is alive any more,
        # since each of them holds its parent's wrapper.
        if self._owned and self._handle is not None:
            try:
                self._lib.c.nkDeleteKivoTag(self._handle)
            except Exception:  # interpreter shutdown: the module may be gone
                pass
            self._handle = None

    def _forget(self):
        if self._lib._tags.get(self._handle) is self:
            del self._lib._tags[self._handle]
        self._handle = None
        self._holder = None
        self._owned = False

    def _h(self):
        if self._handle is None:
            raise ValueError("the tag was destroyed or closed")
        return self._handle

    # ---- name and value

    name_bytes, name = _text_properties("nkGetKivoTagName", "nkSetKivoTagName", "name")
    value_bytes, value = _text_properties("nkGetKivoTagValue", "nkSetKivoTagValue", "value")

    # ---- attributes

    @property
    def attrs_bytes(self):
        """The attributes in order, as a list of (name, value) bytes pairs."""
        handle, c = self._h(), self._lib.c
        return [
            (c.nkGetKivoTagAttrName(handle, i), c.nkGetKivoTagAttrValue(handle, i))
            for i in range(c.nkGetKivoTagAttrCount(handle))
        ]

    @property
    def attrs(self):
        """The attributes in order, as a list of (name, value) str pairs."""
        return [(to_str(name), to_str(value)) for name, value in self.attrs_bytes]

    def attr_bytes(self, name):
        """Returns the value of attribute `name` as bytes, or None."""
        return self._lib.c.nkGetKivoTagAttr(self._h(), to_bytes(name, "name"))

    def attr(self, name):
        """Returns the value of attribute `name` as str, or None."""
        return to_str(self.attr_bytes(name))

    def set_attr(self, name, value):
        """Sets attribute `name`: an existing one keeps its place, a new one
        goes last."""
        if not self._lib.c.nkSetKivoTagAttr(
            self._h(), to_bytes(name, "name"), to_bytes(value, "value")
        ):
            raise MemoryError("nkSetKivoTagAttr failed")

    def del_attr(self, name):
        """Removes attribute `name`; returns False when there was none."""
        return bool(self._lib.c.nkDelKivoTagAttr(self._h(), to_bytes(name, "name")))

    def clear_attrs(self):
        self._lib.c.nkClearKivoTagAttr(self._h())

    # ---- hierarchy

    @property
    def parent(self):
        """The parent tag, or None for a top tag."""
        handle = self._lib.c.nkGetKivoTagParentTag(self._h())
        return self._lib._wrap_with_ancestors(handle) if handle else None

    def __len__(self):
        return self._lib.c.nkGetKivoTagSubTagCount(self._h())

    def _index(self, index):
        count = len(self)
        if index < 0:
            index += count
        if not 0 <= index < count:
            raise IndexError("sub tag index out of range")
        return index

    def __getitem__(self, index):
        handle = self._lib.c.nkGetKivoTagSubTag(self._h(), self._index(index), 0)
        return self._lib._wrap(handle, self)

    def __iter__(self):
        index = 0
        while index < len(self):
            yield self[index]
            index += 1

    def detach(self, index):
        """Removes the sub tag at `index` and returns it, now owned by the host."""
        handle = self._lib.c.nkGetKivoTagSubTag(self._h(), self._index(index), 1)
        return self._lib._take(handle)

    def insert(self, index, tag):
        """Puts `tag` (with its subtree) under this tag before position
        `index`, as list.insert does. A tag under another parent moves; a
        tag the host owned now belongs to this tree. Returns `tag`.

        Raises ValueError when `tag` is this tag or one of its ancestors, or
        the top of a tree still held by a parser."""
        if not isinstance(tag, Tag) or tag._lib is not self._lib:
            raise TypeError("insert() needs a Tag of the same Library")
        if isinstance(tag._holder, Parser):
            raise ValueError("take the tree from its parser before moving its top tag")
        count = len(self)
        if index < 0:
            index = max(index + count, 0)
        index = min(index, count)
        if not self._lib.c.nkAddKivoTagSubTag(self._h(), index, tag._h()):
            raise ValueError("refused: the tag is this tag or one of its ancestors")
        tag._holder = self
        tag._owned = False
        return tag

    def append(self, tag):
        """Puts `tag` last under this tag; see insert()."""
        return self.insert(len(self), tag)

    def remove(self, tag):
        """Destroys the direct sub tag `tag` with its subtree; returns False
        (nothing destroyed) when `tag` is not a direct sub tag."""
        handle = tag._h()
        if not isinstance(tag._holder, Tag) or tag._holder is not self:
            return False
        self._lib._forget_subtree(tag, include_top=True)
        return bool(self._lib.c.nkDelKivoTagSubTag(self._h(), handle))

    def clear(self):
        """Destroys every sub tag."""
        self._lib._forget_subtree(self, include_top=False)
        self._lib.c.nkClearKivoTagSubTag(self._h())

    def clone(self):
        """Returns an owned deep copy of this tag and its subtree."""
        handle = self._lib.c.nkCloneKivoTag(self._h())
        if not handle:
            raise MemoryError("nkCloneKivoTag failed")
        return self._lib._take(handle)

    # ---- walking and finding

    def walk(self):
        """Yields this tag, then every tag below it, depth first: each tag
        before its sub tags, sub tags in order.

        The path from this tag down lives on a stack of the walk's own, not
        Python's, so any depth works. Names, values and attributes may be
        edited during the walk; adding, moving or removing tags may not."""
        yield self
        wrap, sub_tag = self._lib._wrap, self._lib.c.nkGetKivoTagSubTag
        # [tag, index of its next sub tag] from this tag down to the last one
        # yielded.
        path = [[self, 0]]
        while path:
            innermost = path[-1]
            tag, index = innermost
            handle = sub_tag(tag._h(), index, 0)
            if not handle:
                path.pop()
                continue
            innermost[1] = index + 1
            sub = wrap(handle, tag)
            yield sub
            path.append([sub, 0])

    def find(self, name, *, deep=False):
        """Returns the first sub tag named `name` (str or bytes, compared
        byte for byte), or None. With `deep`, looks at every tag below this
        one in walk() order, not only the direct sub tags."""
        return next(self._named(name, deep), None)

    def find_all(self, name, *, deep=False):
        """Returns the list of sub tags named `name`, in order; `deep` as
        for find()."""
        return list(self._named(name, deep))

    def _named(self, name, deep):
        wanted = to_bytes(name, "name")
        candidates = itertools.islice(self.walk(), 1, None) if deep else iter(self)
        return (tag for tag in candidates if tag.name_bytes == wanted)

    # ---- writing

    def to_xml_bytes(self):
        """Returns this tag and its subtree as compact XML, as UTF-8 bytes.

        The same bytes as the C++ layer's writer: no XML declaration, no
        indentation or line breaks; `<name a="v">`, the value, the sub tags,
        `</name>`, or `<name a="v"/>` when the value is empty and there are
        no sub tags. Text escapes & < > " ' and CR; attribute values also
        escape tab and LF. Raises ValueError, naming the tag or attribute,
        for a name that is not an XML name or a control byte other than tab,
        LF and CR.

        This is a copy of the tree, not of any text it was parsed from: a
        tag's value comes before its sub tags, as one text. Parsing the
        output gives the same tree again, as long as no value begins or ends
        with a tab, LF, CR or space (a parse trims those, so a parsed tree
        never has them; a value set by hand may)."""
        return tree_bytes(self._lib.c, self._h())

    def to_xml(self):
        """Returns to_xml_bytes() as str (bytes that are not UTF-8 kept as
        surrogate escapes)."""
        return to_str(self.to_xml_bytes())


class Parser(_ClosedOnExit):
    """Builds one document's tree from text fed in pieces."""

    def __init__(self, lib, streaming=True):
        """`streaming=False` is for a document fed whole, in one call: the
        second expat then reads it only once the library refused it, rather
        than beside the library."""
        self._lib = lib
        self._handle = lib.c.nkCreateKivoParser()
        if not self._handle:
            raise MemoryError("nkCreateKivoParser failed")
        self._shown_root = None  # weak reference to the wrapper root() gave
        # The start of a str document, held back until it is known whether
        # it declares an encoding; None once the first bytes went over.
        self._held = ""
        # A second expat reading every piece given to the library, to say
        # where and why it refused one (a piece after the final one
        # included); dropped once the library refused one.
        self._diagnosis = self._new_diagnosis() if streaming else None
        self._streaming = streaming
        self._error = None

    def _new_diagnosis(self):
        return Diagnosis(functools.partial(library_reads_encoding, self._lib.c))

    def _h(self):
        if self._handle is None:
            raise ValueError("the parser is closed")
        return self._handle

    @property
    def error(self):
        """The ParseError of the refused document (MemoryError when the
        library ran out of memory), or None."""
        return self._error

    def feed(self, text, final=False):
        """Parses the next piece of the document; `final` marks the last one.

        Pieces may be str or bytes (see the module's notes on encodings);
        the start of a str document is held back until its XML declaration,
        if any, has arrived whole. Returns False when the library refuses the
        text: `error` then says where and why, the parser destroys its tree
        (a tag got from root() is closed with it) and takes no further text.
        No piece is kept: a second expat reads each one as it arrives, so a
        refusal is placed with memory for the tree and little more. Raises
        MemoryError, and takes no further text, when the library ran out of
        memory."""
        handle = self._h()
        data = self._document_bytes(text, final)
        if data is None:
            return True
        pieces = [data[i : i + _MAX_PIECE] for i in range(0, len(data), _MAX_PIECE)] or [b""]
        for number, piece in enumerate(pieces, start=1):
            is_final = 1 if final and number == len(pieces) else 0
            if self._diagnosis is not None:
                self._diagnosis.feed(piece, is_final)
            if not self._lib.c.nkParserKivoBuffer(handle, piece, len(piece), is_final):
                self._forget_shown_root()
                if not self._streaming and self._error is None:
                    self._diagnosis = self._new_diagnosis()
                    for earlier, before in enumerate(pieces[:number], start=1):
                        self._diagnosis.feed(before, 1 if final and earlier == len(pieces) else 0)
                if self._diagnosis is not None:
                    self._error = self._diagnosis.error()
                    self._diagnosis = None
                    if isinstance(self._error, MemoryError):
                        raise self._error
                return False
        return True

    def _document_bytes(self, text, final):
        """The bytes to give the library for `text`, or None while the start
        of a str document is held back."""
        held, self._held = self._held, None
        if isinstance(text, str):
            if held is not None:
                text = held + text
                if not final and may_become_declaration(text):
                    self._held = text
                    return None
                text = without_declared_encoding(text)
            return text.encode("utf-8", "surrogateescape")
        if not held:
            return bytes(text)
        return without_declared_encoding(held).encode("utf-8", "surrogateescape") + bytes(text)

    def _forget_shown_root(self):
        root = self._shown_root() if self._shown_root else None
        if root is not None and root._holder is self:
            self._lib._forget_subtree(root, include_top=True)

    def root(self):
        """The finished tree's top tag, still held by the parser, or None.

        The parser destroys it on a later failed parse; take_root() hands it
        to the host instead."""
        handle = self._lib.c.nkGetParserKivo(self._h(), 0)
        if not handle:
            return None
        root = self._lib._wrap(handle, self)
        self._shown_root = weakref.ref(root)
        return root

    def take_root(self):
        """Takes the finished tree: returns its owned top tag, or None when
        the document has not ended or did not parse."""
        handle = self._lib.c.nkGetParserKivo(self._h(), 1)
        return self._lib._take(handle) if handle else None

    def close(self):
        """Destroys the parser. A finished tree it still holds is handed to
        the wrapper root() gave, or destroyed when there is none."""
        if self._handle is None:
            return
        self._release_held_tree()
        self._lib.c.nkDeleteKivoParser(self._handle)
        self._handle = None
        self._fed = []

    def _release_held_tree(self):
        handle = self._lib.c.nkGetParserKivo(self._handle, 1)
        if not handle:
            return
        shown = self._lib._tags.get(handle)
        if shown is not None:
            self._lib._take(handle)
        else:
            self._lib.c.nkDeleteKivoTag(handle)

    def __del__(self):
        if getattr(self, "_handle", None) is not None:
            try:
                self.close()
            except Exception:  # interpreter shutdown: the module may be gone
                pass


def parse_file(path, library=None):
    """Parses the file at `path` in pieces with `library` (a Library loaded
    as Library() finds it when not given) and returns its owned top tag, as
    Library.parse_file() does."""
    return (library or Library()).parse_file(path)
