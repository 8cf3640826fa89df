// Test certificates made with OpenSSL at run time: nothing secret or
// long-lived is kept in the source tree.
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "tests/fakes/fake_server.h"

namespace fakes {
namespace {

[[noreturn]] void die(const char* what) {
    std::fprintf(stderr, "test PKI: %s failed\n", what);
    std::abort();
}

struct KeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertDeleter {
    void operator()(X509* cert) const { X509_free(cert); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyDeleter>;
using CertPtr = std::unique_ptr<X509, CertDeleter>;

KeyPtr make_key() {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    if (!key) die("EVP_EC_gen");
    return KeyPtr(key);
}

void add_extension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext) die("X509V3_EXT_conf_nid");
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// issuer == nullptr: self-signed CA.
CertPtr make_cert(EVP_PKEY* key, const std::string& common_name, X509* issuer, EVP_PKEY* issuer_key,
                  const char* subject_alt_names) {
    CertPtr cert(X509_new());
    if (!cert) die("X509_new");
    X509_set_version(cert.get(), 2);
    unsigned char serial_bytes[16];
    if (RAND_bytes(serial_bytes, sizeof serial_bytes) != 1) die("RAND_bytes");
    serial_bytes[0] &= 0x7F;
    BIGNUM* serial = BN_bin2bn(serial_bytes, sizeof serial_bytes, nullptr);
    BN_to_ASN1_INTEGER(serial, X509_get_serialNumber(cert.get()));
    BN_free(serial);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7 * 24 * 3600);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("Loopback Test"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(common_name.c_str()), -1, -1,
                               0);
    X509* signer = issuer ? issuer : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
    if (!issuer) {
        add_extension(cert.get(), cert.get(), NID_basic_constraints, "critical,CA:TRUE");
        add_extension(cert.get(), cert.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
        add_extension(cert.get(), cert.get(), NID_subject_key_identifier, "hash");
    } else {
        add_extension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
        add_extension(cert.get(), signer, NID_key_usage, "critical,digitalSignature");
        add_extension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
        add_extension(cert.get(), signer, NID_subject_key_identifier, "hash");
        add_extension(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
        add_extension(cert.get(), signer, NID_subject_alt_name, subject_alt_names);
    }
    if (X509_sign(cert.get(), issuer_key ? issuer_key : key, EVP_sha256()) == 0) die("X509_sign");
    return cert;
}

void write_cert(const std::string& path, X509* cert) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || PEM_write_X509(f, cert) != 1) die("PEM_write_X509");
    std::fclose(f);
}

void write_key(const std::string& path, EVP_PKEY* key) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr) != 1)
        die("PEM_write_PrivateKey");
    std::fclose(f);
}

std::string g_dir_to_remove;

void remove_dir() {
    std::error_code ignored;
    if (!g_dir_to_remove.empty()) std::filesystem::remove_all(g_dir_to_remove, ignored);
}

TestPki make_pki() {
    TestPki pki;
    std::string pattern = (std::filesystem::temp_directory_path() / "qv-test-pki-XXXXXX").string();
    if (!mkdtemp(pattern.data())) die("mkdtemp");
    pki.dir = pattern;
    g_dir_to_remove = pki.dir;
    std::atexit(remove_dir);

    const char* loopback_names = "IP:127.0.0.1,IP:::1,DNS:localhost";
    KeyPtr ca_key = make_key();
    CertPtr ca = make_cert(ca_key.get(), "Loopback Test CA", nullptr, nullptr, nullptr);
    KeyPtr server_key = make_key();
    CertPtr server =
        make_cert(server_key.get(), "127.0.0.1", ca.get(), ca_key.get(), loopback_names);

    KeyPtr rogue_ca_key = make_key();
    CertPtr rogue_ca =
        make_cert(rogue_ca_key.get(), "Untrusted Test CA", nullptr, nullptr, nullptr);
    KeyPtr rogue_key = make_key();
    CertPtr rogue =
        make_cert(rogue_key.get(), "127.0.0.1", rogue_ca.get(), rogue_ca_key.get(), loopback_names);

    KeyPtr wrong_key = make_key();
    CertPtr wrong =
        make_cert(wrong_key.get(), "other.invalid", ca.get(), ca_key.get(), "DNS:other.invalid");

    auto file = [&](const char* name) { return pki.dir + "/" + name; };
    pki.ca_cert_file = file("ca.pem");
    pki.server_cert_file = file("server.pem");
    pki.server_key_file = file("server-key.pem");
    pki.rogue_cert_file = file("rogue.pem");
    pki.rogue_key_file = file("rogue-key.pem");
    pki.wrong_name_cert_file = file("wrong-name.pem");
    pki.wrong_name_key_file = file("wrong-name-key.pem");
    write_cert(pki.ca_cert_file, ca.get());
    write_cert(pki.server_cert_file, server.get());
    write_key(pki.server_key_file, server_key.get());
    write_cert(pki.rogue_cert_file, rogue.get());
    write_key(pki.rogue_key_file, rogue_key.get());
    write_cert(pki.wrong_name_cert_file, wrong.get());
    write_key(pki.wrong_name_key_file, wrong_key.get());
    return pki;
}

}  // namespace

const TestPki& TestPki::shared() {
    static const TestPki pki = make_pki();
    return pki;
}

}  // namespace fakes
