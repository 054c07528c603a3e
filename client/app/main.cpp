// Entry of vyn_client. For now it answers the command line's help; the application object takes
// over the rest of start-up.
#include <cstring>

namespace zenth::client {
void print_usage();
}

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            zenth::client::print_usage();
            return 0;
        }
    }
    zenth::client::print_usage();
    return 1;
}
