#include <gmock/gmock.h>

#include <filesystem>
#include <memory>

#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include "server/certificate_store.h"
#include "support/temp_dir.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

struct X509Deleter {
  void operator()(X509* x) const { X509_free(x); }
};
using Cert = std::unique_ptr<X509, X509Deleter>;

std::vector<Cert> readChain(const std::string& pem) {
  std::vector<Cert> certs;
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  while (X509* x = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) certs.emplace_back(x);
  BIO_free(bio);
  return certs;
}

// Verifies `leaf` against `ca` for the host or address, as a browser trusting the CA would.
bool verifies(X509* leaf, X509* ca, const char* host, const char* ip = nullptr) {
  X509_STORE* store = X509_STORE_new();
  X509_STORE_add_cert(store, ca);
  X509_STORE_CTX* ctx = X509_STORE_CTX_new();
  X509_STORE_CTX_init(ctx, store, leaf, nullptr);
  X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(ctx);
  if (host) X509_VERIFY_PARAM_set1_host(param, host, 0);
  if (ip) X509_VERIFY_PARAM_set1_ip_asc(param, ip);
  const bool ok = X509_verify_cert(ctx) == 1;
  X509_STORE_CTX_free(ctx);
  X509_STORE_free(store);
  return ok;
}

TEST(CertificateTest, GeneratedChainServesLocalhostOnly) {
  const GeneratedCertificate generated = generateLocalCertificate();
  EXPECT_THAT(generated.serverPrivateKey, testing::StartsWith("-----BEGIN PRIVATE KEY-----"));
  auto server = readChain(generated.serverCertificate);
  auto ca = readChain(generated.caCertificate);
  ASSERT_EQ(server.size(), 1u);
  ASSERT_EQ(ca.size(), 1u);

  EXPECT_TRUE(verifies(server[0].get(), ca[0].get(), "localhost"));
  EXPECT_TRUE(verifies(server[0].get(), ca[0].get(), nullptr, "127.0.0.1"));
  EXPECT_FALSE(verifies(server[0].get(), ca[0].get(), "example.com"));

  // The CA is bound by name constraints to localhost and 127.0.0.1.
  int critical = 0;
  auto* constraints = static_cast<NAME_CONSTRAINTS*>(
      X509_get_ext_d2i(ca[0].get(), NID_name_constraints, &critical, nullptr));
  ASSERT_NE(constraints, nullptr);
  EXPECT_EQ(critical, 1);
  EXPECT_EQ(sk_GENERAL_SUBTREE_num(constraints->permittedSubtrees), 2);
  NAME_CONSTRAINTS_free(constraints);

  // The key matches the certificate, RSA 2048.
  BIO* bio = BIO_new_mem_buf(generated.serverPrivateKey.data(),
                             static_cast<int>(generated.serverPrivateKey.size()));
  EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(EVP_PKEY_get_bits(key), 2048);
  EXPECT_EQ(X509_check_private_key(server[0].get(), key), 1);
  EVP_PKEY_free(key);
}

TEST(CertificateTest, SettingsWinOverGeneratedFiles) {
  TempDir dir;
  Settings settings;
  settings.tlsCertificateChain = "CHAIN";
  settings.tlsPrivateKey = "KEY";
  const Certificate certificate = loadOrCreateCertificate(settings, dir.path());
  EXPECT_EQ(certificate.certificateChain, "CHAIN");
  EXPECT_EQ(certificate.privateKey, "KEY");
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(CertificateTest, GeneratedOnceStoredOwnerOnlyAndReused) {
  TempDir dir;
  const std::string folder = dir / "config/quillon";
  testing::internal::CaptureStdout();
  const Certificate first = loadOrCreateCertificate(Settings{}, folder);
  testing::internal::GetCapturedStdout();
  // Server certificate first, then the CA.
  const auto chain = readChain(first.certificateChain);
  ASSERT_EQ(chain.size(), 2u);
  EXPECT_TRUE(verifies(chain[0].get(), chain[1].get(), "localhost"));

  const auto keyPath = folder + "/" + privateKeyFileName;
  EXPECT_EQ(fs::status(keyPath).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::status(folder + "/" + certificateChainFileName).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);

  const Certificate second = loadOrCreateCertificate(Settings{}, folder);
  EXPECT_EQ(second.privateKey, first.privateKey);
  EXPECT_EQ(second.certificateChain, first.certificateChain);
}

TEST(CertificateTest, AnUnreadableStoredCertificateIsReplaced) {
  TempDir dir;
  test::writeAll(dir / certificateChainFileName, "garbage");
  test::writeAll(dir / privateKeyFileName, "garbage");
  testing::internal::CaptureStdout();
  const Certificate certificate = loadOrCreateCertificate(Settings{}, dir.path());
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(readChain(certificate.certificateChain).size(), 2u);
}

}  // namespace
}  // namespace quillon
