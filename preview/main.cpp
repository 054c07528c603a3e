// vyn_stream_preview: the window that shows the user the screen they are sharing. The client
// starts it with the command line of preview_options.hpp and feeds it frames over loopback.
#include <cstdio>

#include "preview/preview_options.hpp"
#include "preview/preview_program.hpp"

int main(int argc, char** argv) {
    zenth::preview::PreviewOptions options;
    if (!zenth::preview::parse_preview_args(argc, argv, options)) {
        std::fputs(zenth::preview::preview_usage(argc > 0 ? argv[0] : nullptr).c_str(), stderr);
        return 1;
    }
    return zenth::preview::run_preview(options).exit_code;
}
