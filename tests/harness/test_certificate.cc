/*
 * Makes certificates and keys as PEM files, either by running the openssl command or by calling
 * libcrypto. TestAuthority creates a key and a self-signed certificate on construction and keeps
 * both in memory, and Issue() signs server certificates with them. Both follow one order: an
 * unsigned certificate with its subject and public key, then the issuer name, the extensions, the
 * signature and finally the files. A failing step ends in an exception.
 */
#include "harness/test_certificate.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <stdexcept>
#include <utility>
#include <vector>

#include "harness/child_process.h"

namespace pavlet {
namespace {

void Check(bool ok, const char* step) {
  if (!ok) throw std::runtime_error(std::string("test certificate: ") + step + " failed");
}

EVP_PKEY* NewKey() {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  Check(key != nullptr, "making a key");
  return key;
}

// `value` uses OpenSSL's configuration syntax, such as "critical,CA:TRUE". `issuer` is the source
// for the authority key identifier and `certificate` for the subject's; a CA passes itself as
// both.
void AddExtension(X509* certificate, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX context;
  X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
  Check(extension != nullptr, "making an extension");
  // X509_add_ext stores a copy, so the extension is freed here in either case, before Check can
  // throw.
  const bool added = X509_add_ext(certificate, extension, -1) == 1;
  X509_EXTENSION_free(extension);
  Check(added, "adding an extension");
}

// A certificate of `key` named `common_name`, valid in the window given, not yet signed.
X509* NewCertificate(EVP_PKEY* key, const std::string& common_name, long not_before,
                     long not_after) {
  X509* certificate = X509_new();
  Check(certificate != nullptr, "making a certificate");
  unsigned char serial[16];
  Check(RAND_bytes(serial, sizeof serial) == 1, "drawing a serial number");
  // BN_bin2bn reads the most significant byte first, so clearing the top bit here keeps the whole
  // number within 127 bits: a first byte of 0x9c becomes 0x1c.
  serial[0] &= 0x7f;  // positive
  BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
  // The number is written into the certificate's own serial field, so only the BIGNUM needs
  // freeing.
  Check(number != nullptr && BN_to_ASN1_INTEGER(number, X509_get_serialNumber(certificate)),
        "setting the serial number");
  BN_free(number);
  Check(X509_set_version(certificate, X509_VERSION_3) == 1, "setting the version");
  // Both limits are offsets in seconds from now: -3600 is an hour ago and 7 * 86400 = 604800 is a
  // week ahead. A negative `not_after` gives a certificate that has already expired.
  Check(X509_gmtime_adj(X509_getm_notBefore(certificate), not_before) != nullptr &&
            X509_gmtime_adj(X509_getm_notAfter(certificate), not_after) != nullptr,
        "setting the validity");
  X509_NAME* name = X509_get_subject_name(certificate);
  Check(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                                   reinterpret_cast<const unsigned char*>(common_name.c_str()), -1,
                                   -1, 0) == 1,
        "naming the subject");
  // The certificate takes its own reference to the key, so the caller still has to free `key`.
  Check(X509_set_pubkey(certificate, key) == 1, "setting the public key");
  return certificate;
}

// Writes the certificate when there is one, otherwise the key; callers pass null for the other.
// The key is written unencrypted, as no cipher is given.
void WritePem(const std::string& path, X509* certificate, EVP_PKEY* key) {
  FILE* out = std::fopen(path.c_str(), "w");
  Check(out != nullptr, "opening a PEM file");
  bool written = certificate != nullptr
                     ? PEM_write_X509(out, certificate) == 1
                     : PEM_write_PrivateKey(out, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
  // fclose comes first in the condition so that the file is closed even after a failed write. Its
  // result counts too, because buffered data may reach the disk only then.
  written = std::fclose(out) == 0 && written;
  Check(written, "writing a PEM file");
}

}  // namespace

TlsFiles MakeSelfSignedCertificate(const TempDir& dir) {
  TlsFiles files{dir.Path("cert.pem"), dir.Path("key.pem")};
  // "-nodes" leaves the key without a passphrase, so a server can load it unattended. The address
  // is also given as a subject alternative name, where clients look for it.
  int status = RunProgram(
      {"/usr/bin/openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
       "ec_paramgen_curve:prime256v1", "-nodes", "-days", "1", "-subj", "/CN=127.0.0.1", "-addext",
       "subjectAltName=IP:127.0.0.1", "-keyout", files.key_path, "-out", files.certificate_path},
      dir.Path("openssl.txt"));
  if (status != 0) throw std::runtime_error("openssl failed: " + dir.Read("openssl.txt"));
  return files;
}

// `dir` is kept by reference and used again by Issue(), so it must outlive this object.
TestAuthority::TestAuthority(const TempDir& dir, const std::string& name)
    : dir_(dir), certificate_path_(dir.Path(name + "-ca.pem")) {
  key_ = NewKey();
  certificate_ = NewCertificate(key_, name + " test CA", -3600, 7 * 86400);
  // Issuer and subject are the same name, which marks the certificate as a root.
  Check(X509_set_issuer_name(certificate_, X509_get_subject_name(certificate_)) == 1,
        "naming the issuer");
  AddExtension(certificate_, certificate_, NID_basic_constraints, "critical,CA:TRUE");
  AddExtension(certificate_, certificate_, NID_key_usage, "critical,keyCertSign,cRLSign");
  // "hash" is derived from the public key, which NewCertificate has already set. Issue() needs
  // this extension on the CA, since "keyid" copies its value into each server certificate.
  AddExtension(certificate_, certificate_, NID_subject_key_identifier, "hash");
  Check(X509_sign(certificate_, key_, EVP_sha256()) > 0, "signing the CA certificate");
  WritePem(certificate_path_, certificate_, nullptr);
}

TestAuthority::~TestAuthority() {
  X509_free(certificate_);
  EVP_PKEY_free(key_);
}

TlsFiles TestAuthority::Issue(const std::string& name, const std::string& subject_alt_name,
                              long not_before_seconds, long not_after_seconds) const {
  EVP_PKEY* key = NewKey();
  X509* certificate = NewCertificate(key, name, not_before_seconds, not_after_seconds);
  // A verifier finds the CA by this name, so it must equal the CA's subject exactly.
  Check(X509_set_issuer_name(certificate, X509_get_subject_name(certificate_)) == 1,
        "naming the issuer");
  AddExtension(certificate, certificate_, NID_basic_constraints, "critical,CA:FALSE");
  AddExtension(certificate, certificate_, NID_key_usage, "critical,digitalSignature");
  AddExtension(certificate, certificate_, NID_ext_key_usage, "serverAuth");
  AddExtension(certificate, certificate_, NID_authority_key_identifier, "keyid");
  AddExtension(certificate, certificate_, NID_subject_alt_name, subject_alt_name);
  // The signature covers the names, validity and extensions, so nothing in the certificate may
  // change after this. It is made with the CA's key_, not with the new key.
  Check(X509_sign(certificate, key_, EVP_sha256()) > 0, "signing a server certificate");
  TlsFiles files{dir_.Path(name + "-cert.pem"), dir_.Path(name + "-key.pem")};
  WritePem(files.certificate_path, certificate, nullptr);
  WritePem(files.key_path, nullptr, key);
  X509_free(certificate);
  EVP_PKEY_free(key);
  return files;
}

}  // namespace pavlet
