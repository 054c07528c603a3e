/*
 * Lists the loaded modules, picks the GL driver ones by name and marks them as not to be unloaded.
 */
#include "shared/util/gl_driver_modules.hpp"

#include <dlfcn.h>
#include <link.h>

#include <cstring>
#include <string>
#include <vector>

namespace zenth {
namespace {

int collect_driver_module(struct dl_phdr_info* info, size_t, void* out) {
    const char* name = info->dlpi_name;
    if (name && (std::strstr(name, "_dri.so") || std::strstr(name, "libGLX_mesa") || std::strstr(name, "libLLVM"))) {
        static_cast<std::vector<std::string>*>(out)->push_back(name);
    }
    // Zero tells dl_iterate_phdr to go on; any other value would end the walk at this module.
    return 0;
}

}  // namespace

void pin_gl_driver_modules() {
    std::vector<std::string> modules;
    dl_iterate_phdr(collect_driver_module, &modules);
    // RTLD_NOLOAD only finds modules already loaded, and RTLD_NODELETE then makes them permanent.
    for (const std::string& m : modules) dlopen(m.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

}  // namespace zenth
