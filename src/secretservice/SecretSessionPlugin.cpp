// The module's root object: Diffie-Hellman over RFC 2409's 1024-bit group, HKDF-SHA256 and
// AES-128-CBC with PKCS#7 padding, as the Secret Service's encrypted sessions use them. Built on
// libgcrypt, which is small to load (the launch waits for this module) and which the Secret
// Service's own client library uses for the same work.
#include "platform/SecretSessionModule.h"

#include <QObject>

#include <gcrypt.h>

#include <algorithm>
#include <array>
#include <memory>

namespace veltrona::keyring {

namespace {

// RFC 2409, 6.2: the second Oakley group's prime; its generator is 2.
constexpr char oakleyGroup2Prime[] =
    "FFFFFFFFFFFFFFFFC90FDAA22168C234C4C6628B80DC1CD129024E088A67CC74020BBEA63B139B22514A08798E3404DD"
    "EF9519B3CD3A431B302B0A6DF25F14374FE1356D6D51C245E485B576625E7EC6F44C42E9A637ED6B0BFF5CB6F406B7ED"
    "EE386BFB5A899FA5AE9F24117C4B1FE649286651ECE65381FFFFFFFFFFFFFFFF";
constexpr size_t primeBytes = 128;
constexpr size_t keyBytes = 16;
constexpr size_t blockBytes = 16;
constexpr size_t digestBytes = 32;

bool initialised()
{
    // Another user of the library in this process (the client library's module) may have
    // initialised it already; asking again changes nothing then.
    static const bool ready = [] {
        if (!gcry_check_version(GCRYPT_VERSION))
            return false;
        if (!gcry_control(GCRYCTL_INITIALIZATION_FINISHED_P))
            gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
        return true;
    }();
    return ready;
}

struct NumberFree {
    void operator()(gcry_mpi_t number) const { gcry_mpi_release(number); }
};
using Number = std::unique_ptr<gcry_mpi, NumberFree>;

struct CipherFree {
    void operator()(gcry_cipher_hd_t cipher) const { gcry_cipher_close(cipher); }
};

struct DigestFree {
    void operator()(gcry_md_hd_t digest) const { gcry_md_close(digest); }
};

Number scan(const unsigned char* bytes, size_t length)
{
    gcry_mpi_t number = nullptr;
    if (gcry_mpi_scan(&number, GCRYMPI_FMT_USG, bytes, length, nullptr) != 0)
        return nullptr;
    return Number(number);
}

// HMAC-SHA-256 of `data` under `key`.
bool hmac(const unsigned char* key, size_t keyLength, const unsigned char* data, size_t dataLength,
          std::array<unsigned char, digestBytes>& out)
{
    gcry_md_hd_t opened = nullptr;
    if (gcry_md_open(&opened, GCRY_MD_SHA256, GCRY_MD_FLAG_HMAC | GCRY_MD_FLAG_SECURE) != 0)
        return false;
    const std::unique_ptr<gcry_md_handle, DigestFree> digest(opened);
    if (gcry_md_setkey(digest.get(), key, keyLength) != 0)
        return false;
    gcry_md_write(digest.get(), data, dataLength);
    const unsigned char* result = gcry_md_read(digest.get(), GCRY_MD_SHA256);
    if (!result)
        return false;
    std::copy(result, result + digestBytes, out.begin());
    return true;
}

class Keys final : public SecretSessionKeys {
public:
    ~Keys() override
    {
        gcry_mpi_release(private_);
        gcry_mpi_release(prime_);
        std::fill(key_.begin(), key_.end(), 0);
    }

    // Picks the private value below the prime and computes the public one, 2^x mod p.
    bool generate()
    {
        if (gcry_mpi_scan(&prime_, GCRYMPI_FMT_HEX, oakleyGroup2Prime, 0, nullptr) != 0)
            return false;
        private_ = gcry_mpi_snew(primeBytes * 8);
        while (gcry_mpi_cmp_ui(private_, 1) <= 0) {
            gcry_mpi_randomize(private_, primeBytes * 8 - 1, GCRY_STRONG_RANDOM);
            gcry_mpi_clear_highbit(private_, primeBytes * 8 - 1);
        }
        const Number generator(gcry_mpi_set_ui(nullptr, 2));
        const Number value(gcry_mpi_new(primeBytes * 8));
        gcry_mpi_powm(value.get(), generator.get(), private_, prime_);
        unsigned char* bytes = nullptr;
        size_t length = 0;
        if (gcry_mpi_aprint(GCRYMPI_FMT_USG, &bytes, &length, value.get()) != 0)
            return false;
        public_ = QByteArray(reinterpret_cast<const char*>(bytes), static_cast<qsizetype>(length));
        gcry_free(bytes);
        return true;
    }

    QByteArray publicValue() const override { return public_; }

    bool agree(const QByteArray& servicePublicValue) override
    {
        const Number peer = scan(reinterpret_cast<const unsigned char*>(servicePublicValue.constData()),
                                 static_cast<size_t>(servicePublicValue.size()));
        if (!peer)
            return false;
        // 1 and p - 1 (and anything outside) would give the session's key away.
        const Number highest(gcry_mpi_new(primeBytes * 8));
        gcry_mpi_sub_ui(highest.get(), prime_, 1);
        if (gcry_mpi_cmp_ui(peer.get(), 1) <= 0 || gcry_mpi_cmp(peer.get(), highest.get()) >= 0)
            return false;
        const Number shared(gcry_mpi_snew(primeBytes * 8));
        gcry_mpi_powm(shared.get(), peer.get(), private_, prime_);
        // The shared value counts as many bytes as the prime, zeros first, on both sides.
        std::array<unsigned char, primeBytes> material{};
        size_t written = 0;
        if (gcry_mpi_print(GCRYMPI_FMT_USG, material.data(), material.size(), &written, shared.get()) != 0)
            return false;
        std::move_backward(material.begin(), material.begin() + written, material.end());
        std::fill(material.begin(), material.end() - written, 0);
        const bool derived = derive(material);
        std::fill(material.begin(), material.end(), 0);
        agreed_ = derived;
        return derived;
    }

    std::optional<QByteArray> decrypt(const QByteArray& parameters, const QByteArray& value) const override
    {
        if (!agreed_ || parameters.size() != static_cast<qsizetype>(blockBytes) || value.isEmpty() ||
            value.size() % static_cast<qsizetype>(blockBytes) != 0)
            return std::nullopt;
        gcry_cipher_hd_t opened = nullptr;
        if (gcry_cipher_open(&opened, GCRY_CIPHER_AES128, GCRY_CIPHER_MODE_CBC, GCRY_CIPHER_SECURE) != 0)
            return std::nullopt;
        const std::unique_ptr<gcry_cipher_handle, CipherFree> cipher(opened);
        QByteArray plain = value;
        if (gcry_cipher_setkey(cipher.get(), key_.data(), key_.size()) != 0 ||
            gcry_cipher_setiv(cipher.get(), parameters.constData(), blockBytes) != 0 ||
            gcry_cipher_decrypt(cipher.get(), plain.data(), static_cast<size_t>(plain.size()), nullptr, 0) != 0)
            return std::nullopt;
        // PKCS#7: the last byte tells how many bytes of that value end the text.
        const auto padding = static_cast<unsigned char>(plain.back());
        bool padded = padding >= 1 && padding <= blockBytes;
        for (qsizetype i = plain.size() - padding; padded && i < plain.size(); ++i)
            padded = static_cast<unsigned char>(plain[i]) == padding;
        if (!padded) {
            plain.fill('\0');
            return std::nullopt;
        }
        plain.chop(padding);
        return plain;
    }

private:
    // HKDF (RFC 5869) with SHA-256, no salt and no information, to the AES key's 16 bytes.
    bool derive(const std::array<unsigned char, primeBytes>& material)
    {
        const std::array<unsigned char, digestBytes> noSalt{};
        std::array<unsigned char, digestBytes> pseudoRandomKey{};
        std::array<unsigned char, digestBytes> block{};
        const unsigned char first = 1;
        const bool done = hmac(noSalt.data(), noSalt.size(), material.data(), material.size(), pseudoRandomKey) &&
                          hmac(pseudoRandomKey.data(), pseudoRandomKey.size(), &first, 1, block);
        if (done)
            std::copy(block.begin(), block.begin() + keyBytes, key_.begin());
        std::fill(pseudoRandomKey.begin(), pseudoRandomKey.end(), 0);
        std::fill(block.begin(), block.end(), 0);
        return done;
    }

    gcry_mpi_t prime_ = nullptr;
    gcry_mpi_t private_ = nullptr;
    QByteArray public_;
    std::array<unsigned char, keyBytes> key_{};
    bool agreed_ = false;
};

}  // namespace

class SecretSessionPlugin final : public QObject, public SecretSessionModule {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID VeltronaSecretSessionModule_iid)
    Q_INTERFACES(veltrona::keyring::SecretSessionModule)

public:
    std::unique_ptr<SecretSessionKeys> newKeys() override
    {
        if (!initialised())
            return nullptr;
        auto keys = std::make_unique<Keys>();
        if (!keys->generate())
            return nullptr;
        return keys;
    }
};

}  // namespace veltrona::keyring

#include "SecretSessionPlugin.moc"
