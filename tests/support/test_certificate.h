// A self-signed certificate for 127.0.0.1, made at test time with the openssl command.
#pragma once

#include <string>

#include "support/stub_http_server.h"
#include "support/temp_dir.h"

namespace pavlet {

// Writes "cert.pem" and "key.pem" (an EC P-256 key) into `dir`; throws when openssl fails.
TlsFiles MakeSelfSignedCertificate(const TempDir& dir);

}  // namespace pavlet
