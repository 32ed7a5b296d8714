// Certificates made at test time: a self-signed one for 127.0.0.1 (made with the openssl
// command), and a certificate authority that issues server certificates with the names and
// validity a test asks for (made with libcrypto, which can date a certificate in the past).
#pragma once

#include <openssl/types.h>

#include <memory>
#include <string>

#include "fakes/temp_dir.h"
#include "harness/stub_http_server.h"

namespace pavlet {

// Writes "cert.pem" and "key.pem" (an EC P-256 key) into `dir`; throws when openssl fails.
TlsFiles MakeSelfSignedCertificate(const TempDir& dir);

class TestAuthority {
 public:
  // A fresh CA named `name` with an EC P-256 key; its certificate is written to
  // `dir`/<name>-ca.pem. Throws when libcrypto fails.
  TestAuthority(const TempDir& dir, const std::string& name);
  ~TestAuthority();
  TestAuthority(const TestAuthority&) = delete;
  TestAuthority& operator=(const TestAuthority&) = delete;

  // The CA certificate in PEM form, as a trust store holds it.
  const std::string& certificate_path() const { return certificate_path_; }

  // A server certificate and its key, `dir`/<name>-cert.pem and -key.pem, for
  // `subject_alt_name` ("IP:127.0.0.1", "DNS:other.invalid"), valid from `not_before_seconds`
  // to `not_after_seconds` from now.
  TlsFiles Issue(const std::string& name, const std::string& subject_alt_name,
                 long not_before_seconds = -3600, long not_after_seconds = 86400) const;

 private:
  const TempDir& dir_;
  std::string certificate_path_;
  EVP_PKEY* key_ = nullptr;
  X509* certificate_ = nullptr;
};

}  // namespace pavlet
