#pragma once
// What the HTTPS server offers and the check of its certificate and key before it starts.

#include <optional>
#include <string>

// libmicrohttpd's HTTPS priorities (a GnuTLS priority string): TLS 1.3 and 1.2 only, forward-secret key
// exchange, and AEAD ciphers only (AES-GCM, ChaCha20-Poly1305); no CBC suites, no TLS 1.0 or 1.1.
extern const char* const httpsPriorities;

// Why the PEM certificate and private key cannot serve together (unreadable, or the key does not belong to
// the certificate); nothing when they can.
std::optional<std::string> tlsPairProblem(const std::string& certificatePem, const std::string& keyPem);
