"""Threads parse at once: whole documents, files and pieces fed to parsers
of their own, each giving its own tree, while the library works without
the GIL. Run under the sanitizers too, where a race on shared state shows.

    python3 -m unittest -v test_threads
"""

import os
import tempfile
import threading
import unittest

import nkkivo
from testkit import flat_tree, parse_in_pieces

THREADS = 4
ROUNDS = 20


def document(number):
    items = "".join(f"<item id='{number}.{i}'>text {i} &amp; more</item>" for i in range(300))
    return f"<doc n='{number}'>{items}</doc>".encode()


class ThreadTest(unittest.TestCase):
    def test_threads_parsing_at_once_each_get_their_own_tree(self):
        with tempfile.TemporaryDirectory() as folder:
            texts, paths, expected = [], [], []
            for number in range(THREADS):
                texts.append(document(number))
                paths.append(os.path.join(folder, f"{number}.xml"))
                with open(paths[-1], "wb") as file:
                    file.write(texts[-1])
                with nkkivo.parse(texts[-1]) as tree:
                    expected.append(flat_tree(tree))
            ways = [
                ("parse", lambda n: nkkivo.parse(texts[n])),
                ("parse_file", lambda n: nkkivo.parse_file(paths[n])),
                ("pieces", lambda n: parse_in_pieces(texts[n], 1000)),
                ("refused", lambda n: nkkivo.parse(texts[n] + b"<junk/>")),
            ]
            results = {}

            def work(number):
                for round_number in range(ROUNDS):
                    label, parse = ways[(number + round_number) % len(ways)]
                    try:
                        with parse(number) as tree:
                            answer = flat_tree(tree)
                    except nkkivo.ParseError as error:
                        answer = (error.line, error.message)
                    results[number, round_number] = (label, answer)

            threads = [threading.Thread(target=work, args=(n,)) for n in range(THREADS)]
            for thread in threads:
                thread.start()
            for thread in threads:
                thread.join()
        self.assertEqual(len(results), THREADS * ROUNDS)
        for (number, _), (label, answer) in sorted(results.items()):
            with self.subTest(thread=number, way=label):
                if label == "refused":
                    self.assertEqual(answer, (1, "junk after document element"))
                else:
                    self.assertEqual(answer, expected[number])

    def test_a_parser_fed_by_one_thread_refuses_a_second_at_the_same_time(self):
        started = threading.Event()
        outcome = []
        with nkkivo.Parser() as parser:

            def feed_slowly():
                started.set()
                for _ in range(200):
                    parser.feed(b"<!--" + b"c" * 200_000 + b"-->")

            feeder = threading.Thread(target=feed_slowly)
            feeder.start()
            started.wait()
            for _ in range(2000):
                try:
                    parser.feed(b"")
                except RuntimeError as error:
                    outcome.append(str(error))
                    break
            feeder.join()
        if not outcome:
            self.skipTest("the feeding thread never ran while this one asked (no overlap seen)")
        self.assertIn("another thread", outcome[0])

    def test_a_bytearray_resized_by_another_thread_is_parsed_as_it_was(self):
        body = b"<doc>" + b"<item>x</item>" * 100_000
        for _ in range(ROUNDS):
            text = bytearray(body + b"</doc>")
            stop = threading.Event()

            def resize():
                while not stop.is_set():
                    try:
                        text.extend(b" ")
                    except BufferError:
                        pass

            resizer = threading.Thread(target=resize)
            resizer.start()
            try:
                with nkkivo.parse(text) as top:
                    self.assertEqual(len(top), 100_000)
            finally:
                stop.set()
                resizer.join()
        # Whether the resizer ran while the text was held depends on the
        # scheduler; the parse must be right either way, never MemoryError.


if __name__ == "__main__":
    unittest.main()
