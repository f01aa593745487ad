/*
 * Computes SHA-256 through OpenSSL's EVP functions, with one context for the object's whole life.
 * The constructor creates and starts it, Update adds bytes, and HexDigest finishes it and starts
 * it again; a failing call throws.
 */
#include <openssl/evp.h>

#include "checksum/sha256.h"
#include "errors/exceptions.h"

namespace vendrill {

struct TSha256::TState {
    EVP_MD_CTX* context = nullptr;
    ~TState() { EVP_MD_CTX_free(context); }
};

namespace {

[[noreturn]] void Fail(const char* step) {
    throw Exception(std::string("The SHA-256 of the system's crypto library failed (") + step +
                    ")");
}

void Begin(EVP_MD_CTX* context) {
    if (EVP_DigestInit_ex(context, EVP_sha256(), nullptr) != 1) Fail("init");
}

}  // namespace

TSha256::TSha256() : state_(std::make_unique<TState>()) {
    state_->context = EVP_MD_CTX_new();
    if (!state_->context) Fail("new");
    Begin(state_->context);
}

TSha256::~TSha256() = default;

void TSha256::Update(std::string_view bytes) {
    if (bytes.empty()) return;
    if (EVP_DigestUpdate(state_->context, bytes.data(), bytes.size()) != 1) Fail("update");
}

std::string TSha256::HexDigest() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_DigestFinal_ex(state_->context, digest, &size) != 1) Fail("final");
    // A finished context takes no more bytes until it is started again; this makes the object
    // ready for the next text.
    Begin(state_->context);
    return HexText(digest, size);
}

}  // namespace vendrill
