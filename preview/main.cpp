// Entry of vyn_stream_preview.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    unsigned port = 0;
    int width = 1280, height = 720;
    std::string title = "Stream Preview";
    for (int i = 1; i + 1 < argc; ++i) {
        if (!std::strcmp(argv[i], "--port")) port = static_cast<unsigned>(std::atoi(argv[++i])) & 0xFFFF;
        else if (!std::strcmp(argv[i], "--width")) width = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--height")) height = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--title")) title = argv[++i];
    }
    if (port == 0) std::fprintf(stderr, "[Preview] Error: --port is required\n");
    else if (width <= 0 || height <= 0) std::fprintf(stderr, "[Preview] Error: Invalid dimensions %dx%d\n", width, height);
    std::fprintf(stderr, "Usage: %s --port <port> [--parent-port <port>] --width <w> --height <h> [--title <title>]\n",
                 argv[0]);
    return 1;
}
