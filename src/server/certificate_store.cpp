/*
 * Creates and stores the TLS identity of the local server with OpenSSL. generateLocalCertificate
 * builds a self-signed RSA CA, then a localhost server certificate signed by it, and returns the
 * parts as PEM. Each helper wraps one OpenSSL step and turns its failure into a std::runtime_error
 * through fail. loadOrCreateCertificate prefers the two settings, then a stored pair whose first
 * certificate has not expired, and only otherwise generates and writes a new pair. Every OpenSSL
 * object sits in a unique_ptr with its matching free function, so a throw midway frees what was
 * already made.
 */
#include "server/certificate_store.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "core/folders.h"
#include "core/logger.h"
#include "core/text_file.h"

namespace quillon {

namespace {

// Lets unique_ptr call a plain OpenSSL free function through a stateless deleter, so each handle
// stays the size of a raw pointer.
template <class T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using BnPtr = std::unique_ptr<BIGNUM, Deleter<BIGNUM, BN_free>>;
using ExtPtr = std::unique_ptr<X509_EXTENSION, Deleter<X509_EXTENSION, X509_EXTENSION_free>>;

// Reports the oldest queued OpenSSL error, then empties the queue so the error cannot show up in a
// later message. With nothing queued, the reason stays "unknown error".
[[noreturn]] void fail(const std::string& step) {
  const unsigned long code = ERR_get_error();
  char reason[256] = "unknown error";
  if (code != 0) ERR_error_string_n(code, reason, sizeof reason);
  ERR_clear_error();
  throw std::runtime_error("certificate generation failed at " + step + ": " + reason);
}

// The OpenSSL calls checked here return 1 on success, so any other value, including 0 and negative
// ones, fails the step.
void check(int ok, const char* step) {
  if (ok != 1) fail(step);
}

KeyPtr newRsaKey() {
  KeyPtr key(EVP_RSA_gen(2048));
  if (!key) fail("key generation");
  return key;
}

void setRandomSerial(X509* cert) {
  BnPtr serial(BN_new());
  if (!serial) fail("serial");
  // 127 random bits give a value below 2^127, which fits the 20-octet limit on certificate
  // serials.
  check(BN_rand(serial.get(), 127, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY), "serial");
  if (BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(cert)) == nullptr) fail("serial");
}

void addExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  // The issuer is needed for keyid:always, which copies the issuer's subject key identifier. For
  // the CA, issuer and subject are the same certificate.
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  ExtPtr ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value));
  if (!ext) fail(std::string("extension ") + OBJ_nid2sn(nid));
  check(X509_add_ext(cert, ext.get(), -1), "add extension");
}

CertPtr newCertificate(EVP_PKEY* key, const char* commonName, long days) {
  CertPtr cert(X509_new());
  if (!cert) fail("certificate");
  // The version field counts from zero, so 2 means X.509 v3, which extensions require.
  check(X509_set_version(cert.get(), 2), "version");
  setRandomSerial(cert.get());
  // Validity starts one day back, so a client whose clock runs up to a day behind still accepts
  // the certificate. For notAfter, 825 days adds 71,280,000 seconds to the current time.
  if (X509_gmtime_adj(X509_getm_notBefore(cert.get()), -24 * 3600) == nullptr) fail("validity");
  if (X509_gmtime_adj(X509_getm_notAfter(cert.get()), days * 24 * 3600) == nullptr)
    fail("validity");
  // Set before any extension is added, because the subject key identifier "hash" is computed from
  // this public key.
  check(X509_set_pubkey(cert.get(), key), "public key");
  X509_NAME* name = X509_get_subject_name(cert.get());
  check(X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>("Quillon"), -1, -1, 0),
        "name");
  check(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0),
        "name");
  return cert;
}

// Writes through a memory BIO and copies its bytes into the string before the BIO is freed.
std::string pem(const std::function<int(BIO*)>& write) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  if (!bio) fail("PEM");
  check(write(bio.get()), "PEM");
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<size_t>(size));
}

// False when the first certificate of the PEM text cannot be read or has expired.
bool isCurrent(const std::string& chain) {
  BioPtr bio(BIO_new_mem_buf(chain.data(), static_cast<int>(chain.size())));
  if (!bio) return false;
  CertPtr cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
  // Clears any errors a failed read left queued, so a later fail reports its own error.
  ERR_clear_error();
  if (!cert) return false;
  // Only the expiry of the first certificate is checked, which in a generated chain is the server
  // certificate. A comparison error returns 0 and counts as expired.
  return X509_cmp_current_time(X509_get0_notAfter(cert.get())) > 0;
}

}  // namespace

GeneratedCertificate generateLocalCertificate() {
  KeyPtr caKey = newRsaKey();
  CertPtr ca = newCertificate(caKey.get(), "Quillon Local CA", 3650);
  // Self-signed: the CA's issuer is its own subject.
  check(X509_set_issuer_name(ca.get(), X509_get_subject_name(ca.get())), "issuer");
  // pathlen:0 lets the CA sign only end-entity certificates, not further CAs.
  addExtension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE,pathlen:0");
  addExtension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
  addExtension(ca.get(), ca.get(), NID_name_constraints,
               "critical,permitted;DNS:localhost,permitted;IP:127.0.0.1/255.255.255.255");
  // Added before the server certificate is built, since keyid:always on the server copies this
  // identifier.
  addExtension(ca.get(), ca.get(), NID_subject_key_identifier, "hash");
  if (X509_sign(ca.get(), caKey.get(), EVP_sha256()) == 0) fail("CA signature");

  KeyPtr serverKey = newRsaKey();
  CertPtr server = newCertificate(serverKey.get(), "localhost", 825);
  check(X509_set_issuer_name(server.get(), X509_get_subject_name(ca.get())), "issuer");
  addExtension(server.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE");
  addExtension(server.get(), ca.get(), NID_key_usage, "critical,digitalSignature,keyEncipherment");
  addExtension(server.get(), ca.get(), NID_ext_key_usage, "serverAuth");
  addExtension(server.get(), ca.get(), NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1");
  addExtension(server.get(), ca.get(), NID_subject_key_identifier, "hash");
  addExtension(server.get(), ca.get(), NID_authority_key_identifier, "keyid:always");
  // Signed with the CA's key, not the server's own.
  if (X509_sign(server.get(), caKey.get(), EVP_sha256()) == 0) fail("server signature");

  GeneratedCertificate result;
  result.caCertificate = pem([&](BIO* b) { return PEM_write_bio_X509(b, ca.get()); });
  result.serverCertificate = pem([&](BIO* b) { return PEM_write_bio_X509(b, server.get()); });
  result.serverPrivateKey = pem([&](BIO* b) {
    return PEM_write_bio_PrivateKey(b, serverKey.get(), nullptr, nullptr, 0, nullptr, nullptr);
  });
  return result;
}

Certificate loadOrCreateCertificate(const Settings& settings, const std::string& folder) {
  // Settings take precedence when both are set. Their content is used as given, without an expiry
  // check.
  if (settings.tlsCertificateChain && settings.tlsPrivateKey) {
    return Certificate{*settings.tlsPrivateKey, *settings.tlsCertificateChain};
  }
  if (settings.tlsCertificateChain || settings.tlsPrivateKey) {
    logger().error(
        "Only one of tlsCertificateChain and tlsPrivateKey is set; using the generated "
        "certificate");
  }
  const std::string chainPath = folder + "/" + certificateChainFileName;
  const std::string keyPath = folder + "/" + privateKeyFileName;
  auto chain = readTextFile(chainPath);
  auto key = readTextFile(keyPath);
  // Reuse needs both files. If either is missing or unreadable, or the chain's first certificate
  // has expired, a new pair replaces both files.
  if (chain && key && isCurrent(*chain)) return Certificate{*key, *chain};

  logger().info("Generating a local certificate for localhost in " + folder);
  const GeneratedCertificate generated = generateLocalCertificate();
  std::filesystem::create_directories(pathFromUtf8(folder));
  // The server certificate comes first and the CA second, so a later isCurrent checks the server
  // certificate's expiry.
  Certificate certificate{generated.serverPrivateKey,
                          generated.serverCertificate + generated.caCertificate};
  writeFileReplacing(keyPath, certificate.privateKey, true);
  writeFileReplacing(chainPath, certificate.certificateChain, true);
  return certificate;
}

}  // namespace quillon
