// The themes a user can pick: the three built in and every theme file shipped in themes/.
#pragma once

#include <string>
#include <vector>

#include "client/ui/theme.hpp"

namespace zenth::client {

inline std::vector<Theme> every_theme() {
    std::vector<Theme> out = {Theme::dark(), Theme::light(), Theme::ostra()};
    const std::string folder = std::string(VYN_SOURCE_DIR) + "/themes";
    for (const std::string& file : list_theme_files(folder)) {
        Theme t;
        if (t.load(folder + "/" + file)) out.push_back(t);
    }
    return out;
}

}  // namespace zenth::client
