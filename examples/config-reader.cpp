#include <nkKivo.hpp>

#include <iostream>

int main(int argc, char** argv) {
    try {
        const nkKivo::Tree config = nkKivo::parseFile(argc > 1 ? argv[1] : "config.xml");
        std::cout << std::boolalpha;
        for (const nkKivo::Tag server : nkKivo::select(config.root(), "/config/server")) {
            std::cout << server.attr("name").value_or("?") << ": port "
                      << server.attrAs<int>("port", 80) << ", debug "
                      << server.attrAs<bool>("debug", false) << ", timeout "
                      << server.find("timeout").valueAs<double>(10.0) << " s\n";
        }
        const nkKivo::Tag log = nkKivo::selectFirst(config.root(), "//log[@level]");
        std::cout << "log " << log.attr("level").value_or("warning") << ", kept "
                  << log.attrAs<unsigned>("keep", 1) << " days\n";

        const nkKivo::Tree typo = nkKivo::parse("<server port='80x0'/>");
        std::cout << typo->attrAs<int>("port", 80) << '\n'; // throws: a typo is not the default
    } catch (const std::exception& error) {
        std::cout << "refused: " << error.what() << '\n';
    }
    return 0;
}
