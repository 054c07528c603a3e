#include "client/app/credential_store.hpp"

#include <libsecret/secret.h>

#include <cstdint>
#include <cstdio>

#include "shared/crypto/sealed_box.hpp"

namespace zenth::client {

namespace {

// Storing and looking up must use the same schema, or items stored by one are invisible to the other.
const SecretSchema* credential_schema() {
    static const SecretSchema schema = {
        "com.vyn.credentials",
        SECRET_SCHEMA_NONE,
        {
            {"field", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return &schema;
}

constexpr const char* CREDENTIAL_LABEL = "Vyn Credential";

bool is_reference(const std::string& value) {
    return value.rfind(KEYRING_REFERENCE_PREFIX, 0) == 0;
}

std::string reference_id(const std::string& value) {
    return value.substr(std::char_traits<char>::length(KEYRING_REFERENCE_PREFIX));
}

}  // namespace

std::string new_credential_id() {
    uint8_t bytes[8];
    random_bytes(bytes, sizeof bytes);
    static const char digits[] = "0123456789abcdef";
    std::string id = "cred-";
    for (uint8_t b : bytes) {
        id += digits[b >> 4];
        id += digits[b & 0x0F];
    }
    return id;
}

std::string store_saved_password(const std::string& secret, const std::string& id) {
    if (secret.empty()) return "";
    const std::string field = id.empty() ? new_credential_id() : id;
    GError* error = nullptr;
    // An item with the same attributes in the same collection is replaced, so one identifier is one item.
    gboolean ok = secret_password_store_sync(credential_schema(), SECRET_COLLECTION_DEFAULT, CREDENTIAL_LABEL,
                                             secret.c_str(), nullptr, &error, "field", field.c_str(), nullptr);
    if (error != nullptr) {
        std::fprintf(stderr, "[crypto] libsecret store failed: %s\n", error->message);
        g_error_free(error);
        return "";
    }
    if (!ok) {
        std::fprintf(stderr, "[crypto] libsecret store failed: %s\n", "unknown error");
        return "";
    }
    return std::string(KEYRING_REFERENCE_PREFIX) + field;
}

std::string load_saved_password(const std::string& value) {
    if (value.empty()) return "";
    if (value.size() < 8 || !is_reference(value)) {
        // The older in-file form was only obfuscated with a key built into the program; it is not
        // read back, so the login form asks for the password once and the keyring takes over.
        std::fprintf(stderr, "[crypto] ignoring a remembered password stored in the settings file\n");
        return "";
    }
    const std::string field = reference_id(value);
    GError* error = nullptr;
    gchar* found = secret_password_lookup_sync(credential_schema(), nullptr, &error, "field", field.c_str(),
                                               nullptr);
    if (error != nullptr) {
        std::fprintf(stderr, "[crypto] libsecret lookup failed: %s\n", error->message);
        g_error_free(error);
        if (found != nullptr) secret_password_free(found);
        return "";
    }
    if (found == nullptr) {
        std::fprintf(stderr, "[crypto] libsecret: credential not found\n");
        return "";
    }
    std::string secret(found);
    secret_password_free(found);  // wipes the keyring's copy before freeing it
    return secret;
}

bool clear_saved_password(const std::string& value) {
    if (!is_reference(value)) return false;
    const std::string field = reference_id(value);
    GError* error = nullptr;
    secret_password_clear_sync(credential_schema(), nullptr, &error, "field", field.c_str(), nullptr);
    if (error != nullptr) {
        std::fprintf(stderr, "[crypto] libsecret clear failed: %s\n", error->message);
        g_error_free(error);
        return false;
    }
    return true;
}

}  // namespace zenth::client
