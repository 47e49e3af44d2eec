/*
 * Builds a small certificate chain with OpenSSL: two keys, a self-signed authority, then a server
 * certificate signed with the authority's key. The constructor drives the helpers in that order,
 * since each step needs the results of the one before. The helpers return raw pointers that the
 * caller owns, null on failure, and the constructor puts them straight into the unique_ptr
 * members. Each OpenSSL step reports through check, which fails the test and passes the result on,
 * so callers can chain steps and stop early.
 */
#include "testing/test_ca.h"

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <string_view>
#include <utility>
#include <vector>

namespace tavrin::testing {
namespace {

constexpr long valid_before_now_seconds = 60L * 60;  // tolerates a clock a little behind
// Counted from the moment of making: a certificate made at noon runs from 11:00 until noon the
// next day, 25 hours in all.
constexpr long valid_after_now_seconds = 24L * 60 * 60;
constexpr int serial_bits = 64;

// The newest OpenSSL errors of this thread as one line, emptying the queue.
std::string openssl_errors() {
  std::string text;
  // ERR_get_error removes the entry it returns, oldest first, so a later failure does not report
  // these errors again.
  while (unsigned long code = ERR_get_error()) {
    char buffer[256];
    ERR_error_string_n(code, buffer, sizeof buffer);
    if (!text.empty()) text += "; ";
    text += buffer;
  }
  return text.empty() ? "no OpenSSL error recorded" : text;
}

bool check(bool ok, std::string_view step) {
  if (!ok) ADD_FAILURE() << "test authority: " << step << " failed: " << openssl_errors();
  return ok;
}

EVP_PKEY* make_key() {
  EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", const_cast<char*>("P-256"));
  check(key != nullptr, "P-256 key generation");
  return key;
}

bool add_extension(X509* issuer, X509* subject, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  // Values such as "hash" and "keyid:always" are worked out from these two certificates: the first
  // from the subject's public key, the second from the issuer's key identifier. Both must be in
  // place before this call.
  X509V3_set_ctx(&context, issuer, subject, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  if (!check(extension != nullptr, value)) return false;
  const bool added = X509_add_ext(subject, extension, -1) == 1;
  // X509_add_ext stores a copy, so this one is freed whether or not it was added.
  X509_EXTENSION_free(extension);
  return check(added, "adding an extension");
}

bool set_random_serial(X509* cert) {
  BIGNUM* serial = BN_new();
  const bool ok = serial != nullptr &&
                  BN_rand(serial, serial_bits, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) == 1 &&
                  BN_to_ASN1_INTEGER(serial, X509_get_serialNumber(cert)) != nullptr;
  BN_free(serial);
  return check(ok, "serial number");
}

// A certificate for `key` named `common_name`, signed by `issuer_key`; a null
// `issuer` makes it self-signed. Extensions are (nid, value) pairs.
X509* make_certificate(EVP_PKEY* key, const char* common_name, X509* issuer, EVP_PKEY* issuer_key,
                       const std::vector<std::pair<int, const char*>>& extensions) {
  X509* cert = X509_new();
  if (!check(cert != nullptr, "certificate allocation")) return nullptr;
  X509_NAME* subject = X509_get_subject_name(cert);
  // The && chain stops at the first failure. Its order matters: a self-signed certificate copies
  // its issuer name from `subject`, so the CN entry must come first, and the public key must be
  // set before the extensions below hash it.
  bool ok = X509_set_version(cert, X509_VERSION_3) == 1 && set_random_serial(cert) &&
            X509_gmtime_adj(X509_getm_notBefore(cert), -valid_before_now_seconds) != nullptr &&
            X509_gmtime_adj(X509_getm_notAfter(cert), valid_after_now_seconds) != nullptr &&
            X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC,
                                       reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0) == 1 &&
            X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : subject) == 1 &&
            X509_set_pubkey(cert, key) == 1;
  ok = check(ok, "certificate fields");
  for (const auto& [nid, value] : extensions) {
    ok = ok && add_extension(issuer ? issuer : cert, cert, nid, value);
  }
  // Signing comes last because the signature covers all the fields and extensions. X509_sign
  // returns the signature's length, hence the test for more than zero.
  ok = ok && check(X509_sign(cert, issuer_key, EVP_sha256()) > 0, "signing");
  if (!ok) {
    X509_free(cert);
    return nullptr;
  }
  return cert;
}

std::string to_pem(X509* cert) {
  BIO* bio = BIO_new(BIO_s_mem());
  std::string pem;
  if (check(bio != nullptr && PEM_write_bio_X509(bio, cert) == 1, "PEM encoding")) {
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    // `data` points into the BIO's own buffer, so the text is copied before BIO_free.
    pem.assign(data, static_cast<std::size_t>(size));
  }
  BIO_free(bio);
  return pem;
}

}  // namespace

void TestCa::FreeKey::operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
void TestCa::FreeCert::operator()(X509* cert) const { X509_free(cert); }

// ca_file_ is built from folder_, which works because the header declares folder_ first; members
// are initialised in declaration order.
TestCa::TestCa() : ca_file_(folder_ / "test-ca.pem") {
  ca_key_.reset(make_key());
  server_key_.reset(make_key());
  if (!ca_key_ || !server_key_) return;

  ca_cert_.reset(make_certificate(ca_key_.get(), "Tavrin Test Authority", nullptr, ca_key_.get(),
                                  {{NID_basic_constraints, "critical,CA:TRUE"},
                                   {NID_key_usage, "critical,keyCertSign,cRLSign"},
                                   {NID_subject_key_identifier, "hash"}}));
  if (!ca_cert_) return;
  // The authority's certificate must exist by now: it supplies the issuer name and the key
  // identifier that the last extension copies.
  server_cert_.reset(make_certificate(server_key_.get(), "localhost", ca_cert_.get(), ca_key_.get(),
                                      {{NID_basic_constraints, "critical,CA:FALSE"},
                                       {NID_key_usage, "critical,digitalSignature"},
                                       {NID_ext_key_usage, "serverAuth"},
                                       {NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost"},
                                       {NID_subject_key_identifier, "hash"},
                                       {NID_authority_key_identifier, "keyid:always"}}));

  ca_pem_ = to_pem(ca_cert_.get());
  write_file(ca_file_, ca_pem_);
}

TestCa::~TestCa() = default;

}  // namespace tavrin::testing
