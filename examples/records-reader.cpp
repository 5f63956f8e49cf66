/*
 * Goes through an XML file one "node" record at a time, printing each and summing the sizes, then
 * reports the total with an attribute of the tree left over.
 */
#include <nkKivo.hpp>

#include <iostream>

int main(int argc, char** argv) {
    try {
        long total = 0;
        // Each node is a tree of its own, freed when the call returns.
        const nkKivo::Tree rest = nkKivo::forEachRecord(
            argc > 1 ? argv[1] : "export.xml", nkKivo::RecordRule::named("node"),
            [&total](const nkKivo::Tree& node) {
                // A node without a size adds 0 to the total.
                total += node->attrAs<long>("size", 0);
                std::cout << node->attr("id").value_or("?") << ": " << node->find("name").value()
                          << '\n';
            });
        std::cout << "from " << rest->attr("source").value_or("?") << ", total size " << total
                  << '\n';
    } catch (const std::exception& error) {
        std::cout << "refused: " << error.what() << '\n';
    }
    return 0;
}
