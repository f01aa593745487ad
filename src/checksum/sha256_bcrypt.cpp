/*
 * Computes SHA-256 through Windows' BCrypt functions. The constructor opens the provider, asks it
 * for the size of its work buffer and of the digest, and starts a hash; Update feeds that hash,
 * and HexDigest ends it, starts the next one and returns the digest as text. A failing call throws
 * an Exception that names the step and the status.
 */
#include <windows.h>
// After windows.h, which it needs.
#include <bcrypt.h>

#include <cstdio>
#include <vector>

#include "checksum/sha256.h"
#include "errors/exceptions.h"

namespace vendrill {

struct TSha256::TState {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    std::vector<UCHAR> hashObject;
    DWORD digestSize = 0;
    void Begin();
    // The body runs before hashObject is freed, which matters because the hash works in that
    // buffer until it is destroyed. It also cleans up when the TSha256 constructor throws, since
    // state_ is complete by then.
    ~TState() {
        if (hash) BCryptDestroyHash(hash);
        if (algorithm) BCryptCloseAlgorithmProvider(algorithm, 0);
    }
};

namespace {

// Warnings and errors have the top bit of the status set, so 0xC0000008 reads as a negative
// number.
constexpr bool Succeeded(NTSTATUS status) {
    return status >= 0;
}

[[noreturn]] void Fail(const char* step, NTSTATUS status) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(status));
    throw Exception(std::string("The SHA-256 of the system's BCrypt provider failed (") + step +
                    ", " + code + ")");
}

DWORD PropertyOf(BCRYPT_ALG_HANDLE algorithm, LPCWSTR property) {
    DWORD value = 0;
    ULONG size = 0;
    const NTSTATUS status = BCryptGetProperty(algorithm, property, reinterpret_cast<PUCHAR>(&value),
                                              sizeof value, &size, 0);
    if (!Succeeded(status)) Fail("property", status);
    return value;
}

}  // namespace

void TSha256::TState::Begin() {
    const NTSTATUS status = BCryptCreateHash(algorithm, &hash, hashObject.data(),
                                             static_cast<ULONG>(hashObject.size()), nullptr, 0, 0);
    if (!Succeeded(status)) {
        hash = nullptr;
        Fail("create", status);
    }
}

TSha256::TSha256() : state_(std::make_unique<TState>()) {
    NTSTATUS status =
        BCryptOpenAlgorithmProvider(&state_->algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0);
    if (!Succeeded(status)) {
        state_->algorithm = nullptr;
        Fail("open", status);
    }
    state_->hashObject.resize(PropertyOf(state_->algorithm, BCRYPT_OBJECT_LENGTH));
    state_->digestSize = PropertyOf(state_->algorithm, BCRYPT_HASH_LENGTH);
    state_->Begin();
}

TSha256::~TSha256() = default;

void TSha256::Update(std::string_view bytes) {
    // BCryptHashData takes at most 4 GB at a time.
    constexpr std::size_t kMaxPiece = 1u << 30;
    // 2.5 GiB go in as pieces of 1, 1 and 0.5 GiB; empty input makes no call.
    while (!bytes.empty()) {
        const std::string_view piece = bytes.substr(0, kMaxPiece);
        const NTSTATUS status =
            BCryptHashData(state_->hash, reinterpret_cast<PUCHAR>(const_cast<char*>(piece.data())),
                           static_cast<ULONG>(piece.size()), 0);
        if (!Succeeded(status)) Fail("hash", status);
        bytes.remove_prefix(piece.size());
    }
}

std::string TSha256::HexDigest() {
    std::vector<UCHAR> digest(state_->digestSize);
    const NTSTATUS status =
        BCryptFinishHash(state_->hash, digest.data(), static_cast<ULONG>(digest.size()), 0);
    if (!Succeeded(status)) Fail("finish", status);
    // The old hash has to go before Begin, which puts a new one into the same buffer and the same
    // handle.
    BCryptDestroyHash(state_->hash);
    state_->hash = nullptr;
    state_->Begin();
    return HexText(digest.data(), digest.size());
}

}  // namespace vendrill
