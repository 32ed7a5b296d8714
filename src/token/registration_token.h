// Decryption of the registration token that an install request carries in hexadecimal.
#pragma once

#include <string>
#include <string_view>

#include "common/error.h"
#include "common/secret.h"
#include "env/env.h"

namespace pavlet {

// Decodes `token` as hexadecimal and opens it with AES-256-GCM under the registration token key,
// read afresh from `key_file` through `env` (a secret file; the plug-in setting
// "RegistrationTokenKeyFile": 64 hexadecimal digits, white space around them ignored).
//
// Errors, none of which carry the token or any key material:
//   "Failed to decode RegistrationToken with error : <hex error> " for malformed hexadecimal;
//   "Failed to Decrypt RegistrationToken with error : <cause> " when the key is unavailable
//   (file unset, unreadable or malformed) or the data does not open. The token is decoded
//   before the key is read, so an empty token fails with "ErrCiphertextTooShort" as the cause
//   whenever the key is fine.
Result<SecretString> DecryptRegistrationToken(Env& env, std::string_view token,
                                              const std::string& key_file);

// Reads the registration token key from `key_file` as decryption does, keeping none of it.
// Returns the same "registration token key is unavailable: <reason>" error decryption would
// report (naming the file, never its content), or no error when the key is usable.
Error CheckRegistrationTokenKey(Env& env, const std::string& key_file);

}  // namespace pavlet
