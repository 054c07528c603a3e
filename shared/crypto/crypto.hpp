// Everything of the crypto library in one include.
#pragma once

#include "shared/crypto/hashes.hpp"
#include "shared/crypto/jpeg_strip.hpp"
#include "shared/crypto/keys.hpp"
#include "shared/crypto/labels.hpp"
#include "shared/crypto/message_signature.hpp"
#include "shared/crypto/sealed_box.hpp"
#include "shared/crypto/totp.hpp"
