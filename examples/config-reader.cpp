/*
 * Prints one line per server and one for the log from an XML configuration, filling in defaults; a
 * value that fails to convert costs only its own server's line.
 */
#include <nkKivo.hpp>

#include <iostream>

int main(int argc, char** argv) {
    try {
        const auto [config, places] =
            nkKivo::parseFile(argc > 1 ? argv[1] : "config.xml", nkKivo::withPlaces);
        std::cout << std::boolalpha;
        for (const nkKivo::Tag server : nkKivo::select(config.root(), "/config/server")) {
            // Inside the loop, so that after a bad value the next server is still read.
            try {
                // All three values are converted before anything is printed, so a failure leaves
                // no half-written line.
                const int port = server.attrAs<int>("port", 80);
                const bool debug = server.attrAs<bool>("debug", false);
                const double timeout = server.find("timeout").valueAs<double>(10.0);
                std::cout << server.attr("name").value_or("?") << ": port " << port << ", debug "
                          << debug << ", timeout " << timeout << " s\n";
            } catch (const nkKivo::ConversionError& error) {
                // A typo is not the default: say where it is.
                std::cout << places.where(error) << '\n';
            }
        }
        // The log is read outside the inner handler, so a conversion error here isn't reported
        // with its place.
        const nkKivo::Tag log = nkKivo::selectFirst(config.root(), "//log[@level]");
        std::cout << "log " << log.attr("level").value_or("warning") << ", kept "
                  << log.attrAs<unsigned>("keep", 1) << " days\n";
    } catch (const std::exception& error) {
        std::cout << "refused: " << error.what() << '\n';
    }
    return 0;
}
