// examples/config-reader.cpp written for pugixml, so that the two compile
// side by side: the same file, the same paths, the same typed reads with
// their defaults. pugixml has no checked numbers, so a port of "80x0" reads
// as 80 here where nkKivo says where the typo is.
#include <pugixml.hpp>

#include <iostream>

int main(int argc, char** argv) {
    pugi::xml_document config;
    const pugi::xml_parse_result parsed = config.load_file(argc > 1 ? argv[1] : "config.xml");
    if (!parsed) {
        std::cout << "refused: offset " << parsed.offset << ": " << parsed.description() << '\n';
        return 0;
    }
    std::cout << std::boolalpha;
    for (const pugi::xpath_node found : config.select_nodes("/config/server")) {
        const pugi::xml_node server = found.node();
        const int port = server.attribute("port").as_int(80);
        const bool debug = server.attribute("debug").as_bool(false);
        const double timeout = server.child("timeout").text().as_double(10.0);
        std::cout << server.attribute("name").as_string("?") << ": port " << port << ", debug "
                  << debug << ", timeout " << timeout << " s\n";
    }
    const pugi::xml_node log = config.select_node("//log[@level]").node();
    std::cout << "log " << log.attribute("level").as_string("warning") << ", kept "
              << log.attribute("keep").as_uint(1) << " days\n";
    return 0;
}
