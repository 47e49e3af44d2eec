/*
 * Checks the generated certificates with OpenSSL's own verifier and name matching, as a TLS client
 * would, and compares the PEM file with the PEM text. A second TestCa serves as the authority that
 * must be refused.
 */
#include "testing/test_ca.h"

#include <gtest/gtest.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <memory>

namespace tavrin::testing {
namespace {

// Whether `authority` vouches for the server certificate of `issued`.
bool chains_to(const TestCa& issued, const TestCa& authority) {
  std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> store(X509_STORE_new(), X509_STORE_free);
  std::unique_ptr<X509_STORE_CTX, decltype(&X509_STORE_CTX_free)> context(X509_STORE_CTX_new(),
                                                                          X509_STORE_CTX_free);
  // The store holds this one authority and no system roots, so the result depends on `authority`
  // alone.
  X509_STORE_add_cert(store.get(), authority.ca_certificate());
  X509_STORE_CTX_init(context.get(), store.get(), issued.server_certificate(), nullptr);
  // Set after the init call, which resets the context. It makes verification also require that the
  // certificate may serve TLS servers.
  X509_STORE_CTX_set_purpose(context.get(), X509_PURPOSE_SSL_SERVER);
  return X509_verify_cert(context.get()) == 1;
}

TEST(TestCaTest, ServerCertificateNamesTheLoopbackHostAndChainsOnlyToItsAuthority) {
  const TestCa ca;
  const TestCa stranger;
  // Stops here on null, since the calls below need a real certificate.
  ASSERT_NE(ca.server_certificate(), nullptr);

  EXPECT_EQ(X509_check_ip_asc(ca.server_certificate(), "127.0.0.1", 0), 1);
  EXPECT_EQ(X509_check_host(ca.server_certificate(), "localhost", 0, 0, nullptr), 1);
  // X509_check_host gives 1 only for a match.
  EXPECT_NE(X509_check_host(ca.server_certificate(), "example.com", 0, 0, nullptr), 1);
  EXPECT_EQ(X509_check_private_key(ca.server_certificate(), ca.server_key()), 1);

  EXPECT_TRUE(chains_to(ca, ca));
  // Both authorities bear the same name, so the refusals turn on their keys.
  EXPECT_FALSE(chains_to(ca, stranger));
  EXPECT_FALSE(chains_to(stranger, ca));
}

TEST(TestCaTest, AuthorityIsGivenAsPemTextAndFile) {
  const TestCa ca;
  EXPECT_TRUE(ca.ca_pem().starts_with("-----BEGIN CERTIFICATE-----\n"));
  EXPECT_EQ(read_file(ca.ca_file()), ca.ca_pem());
}

}  // namespace
}  // namespace tavrin::testing
