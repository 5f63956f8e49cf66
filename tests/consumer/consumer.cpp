// A C++ host that knows nkKivo only through nkKivo.hpp and the target
// nkKivo::cxx: it reads numbers and a path from a small document and writes
// it back indented, and exits 0 only when everything matched.
#include <nkKivo.hpp>

#include <cstdio>
#include <exception>
#include <string>

namespace {

int failures = 0;

void Expect(bool holds, const char* what) {
    if (!holds) {
        std::fprintf(stderr, "failed: %s\n", what);
        ++failures;
    }
}

void CheckDocument() {
    const nkKivo::Tree order =
        nkKivo::parse("<order id='7'><item qty='2'>pear</item><item>fig</item></order>");
    Expect(order->attrAs<int>("id") == 7, "the order's id reads as a number");
    const nkKivo::Tag counted = nkKivo::selectFirst(order.root(), "/order/item[@qty]");
    Expect(counted.value() == "pear", "a path selects the counted item");
    Expect(counted.attrAs<unsigned>("qty", 1) == 2, "its quantity reads as a number");
    Expect(order->subTags()[1].attrAs<unsigned>("qty", 1) == 1, "an absent quantity is 1");
    Expect(nkKivo::toXml(order.root(), nkKivo::WriteOptions{2}) ==
               "<order id=\"7\">\n  <item qty=\"2\">pear</item>\n  <item>fig</item>\n</order>",
           "the order is written indented");
}

// The place comes from nkKivoCheck, which nkKivo::cxx must bring along.
void CheckRefusal() {
    try {
        nkKivo::parse("<a>\n  <b>\n</a>");
        Expect(false, "a mismatched end tag is refused");
    } catch (const nkKivo::ParseError& error) {
        Expect(error.line() == 3 && error.column() == 3,
               "the refusal is placed at line 3, column 3");
    }
}

} // namespace

int main() {
    try {
        CheckDocument();
        CheckRefusal();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "failed: %s\n", error.what());
        return 1;
    }
    if (failures != 0) {
        return 1;
    }
    std::puts("nkKivo C++ consumer: document parsed and checked");
    return 0;
}
