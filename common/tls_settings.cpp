/*
 * Holds the GnuTLS priority string the HTTPS server offers, and checks a PEM certificate and key
 * by loading them into throwaway credentials and turning the GnuTLS result into a reason; without
 * TLS support the check reports a problem for every pair.
 */
#include "common/tls_settings.h"

#if PLC_WITH_TLS
#include <gnutls/gnutls.h>
#endif

const char* const httpsPriorities =
    "SECURE:-VERS-ALL:+VERS-TLS1.3:+VERS-TLS1.2:-CIPHER-ALL:+AES-256-GCM:"
    "+CHACHA20-POLY1305:+AES-128-GCM:-MAC-ALL:+AEAD:-KX-ALL:+ECDHE-ECDSA:+ECDHE-RSA";

#if PLC_WITH_TLS
std::optional<std::string> tlsPairProblem(const std::string& certificatePem, const std::string& keyPem)
{
    gnutls_certificate_credentials_t credentials = nullptr;
    if (gnutls_certificate_allocate_credentials(&credentials) != GNUTLS_E_SUCCESS)
        return std::string("no memory to check the certificate");
    // The datums point at the strings' own bytes, so both strings must stay alive until the
    // loading call below returns.
    gnutls_datum_t certificate{reinterpret_cast<unsigned char*>(const_cast<char*>(certificatePem.data())),
                               static_cast<unsigned>(certificatePem.size())};
    gnutls_datum_t key{reinterpret_cast<unsigned char*>(const_cast<char*>(keyPem.data())),
                       static_cast<unsigned>(keyPem.size())};
    const int result = gnutls_certificate_set_x509_key_mem(credentials, &certificate, &key, GNUTLS_X509_FMT_PEM);
    // Freed before the result is examined, so no return below leaks the credentials.
    gnutls_certificate_free_credentials(credentials);
    if (result == GNUTLS_E_CERTIFICATE_KEY_MISMATCH)
        return std::string("the private key does not match the certificate");
    if (result < 0)
        return std::string("certificate or key not usable: ") + gnutls_strerror(result);
    return std::nullopt;
}
#else
std::optional<std::string> tlsPairProblem(const std::string&, const std::string&)
{
    return std::string("this program is built without TLS support");
}
#endif
