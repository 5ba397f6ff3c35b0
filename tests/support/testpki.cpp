/*
 * Builds a throwaway certificate chain in memory with OpenSSL. The TestPki constructor makes a
 * self-signed P-256 authority, and issueServer signs leaf certificates with that authority's key.
 * Both use makeCert for the common fields and addExtension for each v3 extension, and sign with
 * SHA-256 only at the end, so the signature covers every extension. Keys and certificates sit in
 * shared_ptrs with OpenSSL deleters, so copies of a TestCertificate share one object.
 */
#include "support/testpki.h"

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <fstream>
#include <stdexcept>

namespace orvane::testing {

namespace {

std::shared_ptr<EVP_PKEY> newKey() {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    if (!key) throw std::runtime_error("EVP_EC_gen failed");
    return std::shared_ptr<EVP_PKEY>(key, PkeyFree{});
}

void addExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    if (!ext) throw std::runtime_error("bad certificate extension " + value);
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

std::shared_ptr<X509> makeCert(const std::string& commonName, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuerKey,
                               long serial) {
    X509* x = X509_new();
    // The version field is zero-based, so 2 means X.509 v3, which extensions need.
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), serial);
    // Validity runs from one hour before now to 86400 seconds (one day) after now.
    X509_gmtime_adj(X509_getm_notBefore(x), -3600);
    X509_gmtime_adj(X509_getm_notAfter(x), 86400);
    X509_set_pubkey(x, key);
    X509_NAME* name = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName.c_str()),
                               -1, -1, 0);
    // With no issuer, the subject name doubles as issuer name, which makes the authority
    // self-issued.
    X509_set_issuer_name(x, issuer ? X509_get_subject_name(issuer) : name);
    return std::shared_ptr<X509>(x, X509Free{});
}

}  // namespace

std::string TestCertificate::pem() const {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert.get());
    char* data = nullptr;
    // The returned buffer belongs to the BIO, so it is copied by length before BIO_free.
    const long n = BIO_get_mem_data(bio, &data);
    std::string out(data, static_cast<std::size_t>(n));
    BIO_free(bio);
    return out;
}

TestPki::TestPki(const std::string& name) {
    // Authority serials count from 1 and server serials from 1000, each per process.
    static long serial = 1;
    m_ca.key = newKey();
    m_ca.cert = makeCert(name, m_ca.key.get(), nullptr, nullptr, serial++);
    X509* x = m_ca.cert.get();
    addExtension(x, x, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(x, x, NID_key_usage, "critical,keyCertSign,cRLSign");
    addExtension(x, x, NID_subject_key_identifier, "hash");
    if (!X509_sign(x, m_ca.key.get(), EVP_sha256())) throw std::runtime_error("signing the test CA failed");
}

TestCertificate TestPki::issueServer(const std::vector<std::string>& altNames) const {
    static long serial = 1000;
    TestCertificate out;
    out.key = newKey();
    out.cert = makeCert("localhost", out.key.get(), m_ca.cert.get(), m_ca.key.get(), serial++);
    X509* x = out.cert.get();
    addExtension(x, m_ca.cert.get(), NID_basic_constraints, "critical,CA:FALSE");
    addExtension(x, m_ca.cert.get(), NID_key_usage, "critical,digitalSignature,keyEncipherment");
    addExtension(x, m_ca.cert.get(), NID_ext_key_usage, "serverAuth");
    // keyid copies the authority's subject key identifier, which the constructor adds with hash.
    addExtension(x, m_ca.cert.get(), NID_authority_key_identifier, "keyid");
    std::string san;
    for (const auto& n : altNames) san += (san.empty() ? "" : ",") + n;
    if (!san.empty()) addExtension(x, m_ca.cert.get(), NID_subject_alt_name, san);
    if (!X509_sign(x, m_ca.key.get(), EVP_sha256())) throw std::runtime_error("signing a test certificate failed");
    return out;
}

void TestPki::writeAuthority(const std::filesystem::path& file) const {
    std::ofstream(file, std::ios::binary) << m_ca.pem();
}

}  // namespace orvane::testing
