#pragma once

#include <string>

#include "core/settings.h"
#include "server/certificate.h"

namespace quillon {

// A freshly made local certificate authority and a server certificate signed by it.
struct GeneratedCertificate {
  std::string caCertificate;      // PEM; name-constrained to localhost and 127.0.0.1
  std::string serverCertificate;  // PEM; for localhost and 127.0.0.1
  std::string serverPrivateKey;   // PEM, unencrypted PKCS#8, RSA 2048
};

// Makes a new CA (whose name constraints let it vouch only for localhost and 127.0.0.1, so
// that trusting it cannot vouch for any other site) and a server certificate signed by it.
// The CA's private key is discarded. Throws std::runtime_error on an OpenSSL failure.
GeneratedCertificate generateLocalCertificate();

// The TLS identity to serve: the settings' tlsCertificateChain and tlsPrivateKey when both
// are given; otherwise the one generated earlier into `folder`, or a new one generated now
// (also when the stored one has expired). Generated files are owner-only (0600).
Certificate loadOrCreateCertificate(const Settings& settings, const std::string& folder);

inline constexpr const char* certificateChainFileName = "tls-certificate-chain.pem";
inline constexpr const char* privateKeyFileName = "tls-private-key.pem";

}  // namespace quillon
