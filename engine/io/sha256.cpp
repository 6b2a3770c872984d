// SHA-256 on OpenSSL's EVP digest API.
#include "engine/io/sha256.h"

#include "engine/core/assert.h"

#include <openssl/evp.h>

namespace engine {

// Computes SHA-256 through an OpenSSL context held behind a pointer, so the header needs no
// OpenSSL types. The context is ready for input from construction on: finish() and reset() both
// start it again. A moved-from hasher has no state, so the methods that need one create it first.
// The one-shot helpers run a temporary hasher through the same path.
struct Sha256::State
{
    EVP_MD_CTX* ctx = nullptr;

    State()
        : ctx(EVP_MD_CTX_new())
    {
        start();
    }
    ~State() { EVP_MD_CTX_free(ctx); }
    // The context is a raw owning pointer; a copy would free it twice.
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    void start()
    {
        // Initialising an existing context again drops its unfinished input, which is what lets
        // reset() reuse it.
        const bool ok = ctx != nullptr && EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) == 1;
        VT_ASSERT(ok, "SHA-256 digest could not be initialised");
    }
};

Sha256::Sha256()
    : _state(std::make_unique<State>())
{
}

// Defaulted here and not in the header, because unique_ptr needs the complete State to delete it.
Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&& other) noexcept = default;
Sha256& Sha256::operator=(Sha256&& other) noexcept = default;

void Sha256::update(std::string_view data)
{
    update(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(data.data()), data.size()));
}

void Sha256::update(std::span<const uint8_t> data)
{
    if (!_state)
    {
        _state = std::make_unique<State>();  // a moved-from hasher starts over
    }
    if (!data.empty())
    {
        const bool ok = EVP_DigestUpdate(_state->ctx, data.data(), data.size()) == 1;
        VT_ASSERT(ok, "SHA-256 update failed");
    }
}

Sha256Digest Sha256::finish()
{
    if (!_state)
    {
        // Without a state there was no input, so the result is the digest of the empty message.
        _state = std::make_unique<State>();
    }
    Sha256Digest digest{};
    unsigned int length = 0;
    const bool ok = EVP_DigestFinal_ex(_state->ctx, digest.data(), &length) == 1 && length == digest.size();
    VT_ASSERT(ok, "SHA-256 finish failed");
    // A finalised context takes no more data until it is initialised again.
    _state->start();
    return digest;
}

std::string Sha256::finish_hex()
{
    const Sha256Digest digest = finish();
    return to_hex(digest);
}

void Sha256::reset()
{
    if (!_state)
    {
        _state = std::make_unique<State>();
        return;
    }
    _state->start();
}

Sha256Digest sha256_bytes(std::string_view data)
{
    Sha256 hasher;
    hasher.update(data);
    return hasher.finish();
}

std::string sha256_hex(std::string_view data)
{
    Sha256 hasher;
    hasher.update(data);
    return hasher.finish_hex();
}

std::string to_hex(std::span<const uint8_t> bytes)
{
    static constexpr char HEX[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (uint8_t b : bytes)
    {
        // High half first: 0xaf gives 10 and 15, written as "af".
        out += HEX[b >> 4u];
        out += HEX[b & 0x0fu];
    }
    return out;
}

}  // namespace engine
