// The README's C++ example written for pugixml, so that the two compile
// side by side: the same steps, each as pugixml spells it.
#include <pugixml.hpp>

#include <iostream>

int main() {
    pugi::xml_document doc;
    if (!doc.load_string("<doc lang='en'><item id='1'>first</item><item id='2'/></doc>")) {
        return 1;
    }
    pugi::xml_node top = doc.document_element();
    std::cout << top.name() << " lang=" << top.attribute("lang").as_string("?") << '\n';
    for (const pugi::xml_node item : top.children()) {
        std::cout << "  " << item.name() << " id=" << item.attribute("id").value() << " value='"
                  << item.child_value() << "'\n";
    }

    pugi::xml_node note = top.prepend_child("note");
    note.text().set("added by hand & kept");
    pugi::xml_document second;
    second.append_copy(top.find_child_by_attribute("item", "id", "2"));
    top.remove_child(top.find_child_by_attribute("item", "id", "2"));
    top.print(std::cout, "", pugi::format_raw);
    std::cout << '\n';

    pugi::xml_document refused;
    const pugi::xml_parse_result result = refused.load_string("<a>\n  <b>\n</a>");
    if (!result) {
        std::cout << "refused: offset " << result.offset << ": " << result.description() << '\n';
    }
    return 0;
}
