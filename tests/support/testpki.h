#pragma once
// Certificates made at test time with OpenSSL: a certificate authority and
// server certificates it signs, for the loopback HTTPS servers.

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace orvane::testing {

struct X509Free {
    void operator()(X509* x) const { X509_free(x); }
};
struct PkeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};

struct TestCertificate {
    std::shared_ptr<X509> cert;
    std::shared_ptr<EVP_PKEY> key;
    std::string pem() const;
};

class TestPki {
public:
    // A fresh authority named `name` (P-256 keys, valid for a day).
    explicit TestPki(const std::string& name = "Orvane Test CA");

    const TestCertificate& authority() const { return m_ca; }
    // A server certificate signed by this authority, with the given subject
    // alternative names ("DNS:localhost", "IP:127.0.0.1").
    TestCertificate issueServer(const std::vector<std::string>& altNames = {"DNS:localhost", "IP:127.0.0.1"}) const;
    // Writes the authority's certificate as PEM (a CA bundle for the client).
    void writeAuthority(const std::filesystem::path& file) const;

private:
    TestCertificate m_ca;
};

}  // namespace orvane::testing
