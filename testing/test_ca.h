// A throw-away certificate authority for loopback HTTPS tests.
//
// Each TestCa makes, in memory and at run time, its own P-256 authority and a
// server certificate it signed for 127.0.0.1 and localhost (subjectAltName
// IP:127.0.0.1 and DNS:localhost), valid from an hour ago for one day. No key
// is ever read from or written to disk; only the authority's certificate is
// written, as PEM, into a temporary folder that lives as long as the value.
//
// Clients under test trust an authority explicitly, through ca_pem() or
// ca_file(). Two TestCa values are unrelated authorities, so a second one is
// the "untrusted" authority of a refusal test. Failures fail the current test.
#pragma once

#include <openssl/types.h>

#include <filesystem>
#include <memory>
#include <string>

#include "testing/temp_dir.h"

namespace tavrin::testing {

class TestCa {
 public:
  TestCa();
  ~TestCa();
  TestCa(const TestCa&) = delete;
  TestCa& operator=(const TestCa&) = delete;

  // The authority's certificate as PEM text, and the file holding that text.
  const std::string& ca_pem() const { return ca_pem_; }
  const std::filesystem::path& ca_file() const { return ca_file_; }

  // Owned by this value; OpenSSL users take their own reference.
  X509* ca_certificate() const { return ca_cert_.get(); }
  X509* server_certificate() const { return server_cert_.get(); }
  EVP_PKEY* server_key() const { return server_key_.get(); }

 private:
  struct FreeKey {
    void operator()(EVP_PKEY* key) const;
  };
  struct FreeCert {
    void operator()(X509* cert) const;
  };

  std::unique_ptr<EVP_PKEY, FreeKey> ca_key_;
  std::unique_ptr<X509, FreeCert> ca_cert_;
  std::unique_ptr<EVP_PKEY, FreeKey> server_key_;
  std::unique_ptr<X509, FreeCert> server_cert_;
  std::string ca_pem_;
  TempDir folder_;
  std::filesystem::path ca_file_;
};

}  // namespace tavrin::testing
