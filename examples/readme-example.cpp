#include <nkKivo.hpp>

#include <iostream>

int main() {
    try {
        nkKivo::Tree doc =
            nkKivo::parse("<doc lang='en'><item id='1'>first</item><item id='2'/></doc>");
        std::cout << doc->name() << " lang=" << doc->attr("lang").value_or("?") << '\n';
        for (const nkKivo::Tag item : doc->subTags()) { // views: doc still owns them
            std::cout << "  " << item.name() << " id=" << *item.attr("id") << " value='"
                      << item.value() << "'\n";
        }

        nkKivo::Tree note("note"); // owned here ...
        note->setValue("added by hand & kept");
        doc->insert(0, std::move(note));      // ... until doc takes it
        nkKivo::Tree second = doc->detach(2); // the second item is ours now
        nkKivo::write(std::cout, doc.root());
        std::cout << '\n';

        nkKivo::parse("<a>\n  <b>\n</a>");
    } catch (const nkKivo::ParseError& error) {
        std::cout << "refused: " << error.what() << '\n';
    }
    return 0; // every Tree frees its tree as it goes out of scope
}
