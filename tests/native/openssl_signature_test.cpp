// Signed lists on OpenSSL's libcrypto: the verifier on its own, signing as
// the publisher tool does, and the updater of a signed host over libcurl
// against the real test server.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/native/curl_http.h"
#include "platform/native/openssl_signature.h"
#include "server/signed_updater_suite.h"
#include "support/signature_suite.h"

namespace tamber::test {
namespace {

INSTANTIATE_TYPED_TEST_SUITE_P(openssl, signature_verifier_suite, native::openssl_verifier);

struct curl_openssl_traits {
    using client = native::curl_http;
    using verifier = native::openssl_verifier;
};
INSTANTIATE_TYPED_TEST_SUITE_P(curl_openssl, signed_updater_suite, curl_openssl_traits);

const std::string keys = TAMBER_TEST_KEYS_DIR "/";

TEST(openssl_signing, signs_what_the_verifier_accepts_and_refuses_keys_that_are_not_p256_private_keys) {
    std::vector<uint8_t> der;
    std::string error;
    ASSERT_TRUE(native::sign_with_key_file(keys + "content_key.pem", as_bytes(signed_fixture::catalogue), der, error))
        << error;
    p256_signature raw{};
    ASSERT_TRUE(parse_der_signature(der, raw));
    EXPECT_TRUE(native::openssl_verifier().verify(signed_fixture::content_key, as_bytes(signed_fixture::catalogue), raw));

    scratch_store folder;
    const auto write = [&](const char* name, const std::string& text) {
        std::ofstream(folder.path() / name, std::ios::binary) << text;
        return (folder.path() / name).string();
    };
    // A private key, on another curve.
    const std::string p384_key = write("p384.pem",
                                 "-----BEGIN PRIVATE KEY-----\n"
                                 "MIG2AgEAMBAGByqGSM49AgEGBSuBBAAiBIGeMIGbAgEBBDDr9a3ZriqvvAbGAIN2\n"
                                 "5HDEY0L2C6NMMZBImgQYuY47+kmrAyidxmLKmtsIIm3cUaGhZANiAATjNWF+zJid\n"
                                 "tWW3Z52y3H9ubBd0gLT23y2dJKJ0tEPRGK4/O+1h++gtQL6DTYhwXBV9IdbZVxml\n"
                                 "O2JdpppyvHzEyPHNZ56wnWmUfplIhlAIdRuxI/1og36JRNHrKszJDfA=\n"
                                 "-----END PRIVATE KEY-----\n");
    const std::string cases[] = {keys + "content_key.pub.pem", write("garbage.pem", "not a key\n"), p384_key,
                                 (folder.path() / "missing.pem").string()};
    for (const std::string& path : cases) {
        der.clear();
        error.clear();
        EXPECT_FALSE(native::sign_with_key_file(path, as_bytes(signed_fixture::catalogue), der, error)) << path;
        EXPECT_FALSE(error.empty()) << path;
    }
}

}  // namespace
}  // namespace tamber::test
