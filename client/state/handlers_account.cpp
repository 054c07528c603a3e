// Login, registration and the second factor: the handlers of these messages.
//
// Each handler decodes its structure and returns without any change when that fails. A handler
// whose model change is not built yet only decodes: the message is accepted and has no effect.
#include "client/state/handler_support.hpp"

namespace zenth::client {

void AppState::on_login_response(ByteReader& r) {
    LoginResponse message;
    if (!decode_message(r, message)) return;
}

void AppState::on_register_response(ByteReader& r) {
    RegisterResponse message;
    if (!decode_message(r, message)) return;
}

void AppState::on_two_factor_required_response(ByteReader& r) {
    TwoFactorRequiredResponse message;
    if (!decode_message(r, message)) return;
}

void AppState::on_two_factor_verify_response(ByteReader& r) {
    TwoFactorVerifyResponse message;
    if (!decode_message(r, message)) return;
}

void AppState::on_two_factor_setup_response(ByteReader& r) {
    TwoFactorSetupResponse message;
    if (!decode_message(r, message)) return;
}

void AppState::on_two_factor_enable_response(ByteReader& r) {
    TwoFactorEnableResponse message;
    if (!decode_message(r, message)) return;
}

void AppState::on_two_factor_disable_response(ByteReader& r) {
    TwoFactorDisableResponse message;
    if (!decode_message(r, message)) return;
}

void AppState::on_two_factor_reset_response(ByteReader& r) {
    TwoFactorResetResponse message;
    if (!decode_message(r, message)) return;
}

void AppState::on_login_salt_broadcast(ByteReader& r) {
    LoginSaltBroadcast message;
    if (!decode_message(r, message)) return;
}

void AppState::on_change_password_response(ByteReader& r) {
    ChangePasswordResponse message;
    if (!decode_message(r, message)) return;
}

}  // namespace zenth::client
