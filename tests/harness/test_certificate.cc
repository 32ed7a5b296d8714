#include "harness/test_certificate.h"

#include <stdexcept>

#include "harness/child_process.h"

namespace pavlet {

TlsFiles MakeSelfSignedCertificate(const TempDir& dir) {
  TlsFiles files{dir.Path("cert.pem"), dir.Path("key.pem")};
  int status = RunProgram(
      {"/usr/bin/openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
       "ec_paramgen_curve:prime256v1", "-nodes", "-days", "1", "-subj", "/CN=127.0.0.1", "-addext",
       "subjectAltName=IP:127.0.0.1", "-keyout", files.key_path, "-out", files.certificate_path},
      dir.Path("openssl.txt"));
  if (status != 0) throw std::runtime_error("openssl failed: " + dir.Read("openssl.txt"));
  return files;
}

}  // namespace pavlet
