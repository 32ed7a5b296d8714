// A self-signed certificate for 127.0.0.1, made at test time with the openssl command.
#pragma once

#include <string>

#include "fakes/temp_dir.h"
#include "harness/stub_http_server.h"

namespace pavlet {

// Writes "cert.pem" and "key.pem" (an EC P-256 key) into `dir`; throws when openssl fails.
TlsFiles MakeSelfSignedCertificate(const TempDir& dir);

}  // namespace pavlet
