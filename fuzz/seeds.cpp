// Writes one seed file per message type into the folder given as the argument: the selector bytes
// followed by the encoding of a default message, and of a message decoded from a few filler bytes.
#include <cstdio>
#include <string>

#include "fuzz/message_roundtrip.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus-folder>\n", argv[0]);
        return 2;
    }
    const auto& table = zenth::fuzz::entries();
    for (size_t i = 0; i < table.size(); ++i) {
        std::vector<uint8_t> seed = {static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8)};
        auto payload = table[i].sample();
        seed.insert(seed.end(), payload.begin(), payload.end());
        std::string path = std::string(argv[1]) + "/" + table[i].name;
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) return 1;
        std::fwrite(seed.data(), 1, seed.size(), f);
        std::fclose(f);
    }
    std::printf("%zu seeds\n", table.size());
    return 0;
}
