#include "client/media/uploads.hpp"

namespace zenth::client {

std::string upload_file_to_channel(const std::string&, AppState&, NetworkClient&, bool) {
    return "File uploads are not available in this version";
}

std::string upload_file_to_dm(const std::string&, AppState&, NetworkClient&, bool) {
    return "File uploads are not available in this version";
}

}  // namespace zenth::client
