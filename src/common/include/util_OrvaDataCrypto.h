// util_OrvaDataCrypto.h - the cipher of the configuration files.
//
// File format: the file is the cipher text only (no header, length, salt or
// checksum), exactly as long as the plain text. The cipher is RC4 with a
// 128-bit key, the MD5 digest of the password's narrow bytes (no
// terminator); every call starts a fresh key stream, so a whole file is one
// RC4 stream from its first byte and encrypting equals decrypting. Any
// standard RC4 reads the files, e.g.
//   openssl enc -d -rc4 -K <md5 hex of the password> -nosalt -provider legacy -provider default
//
// Key streams: since every file is the same RC4 stream of its key, the
// routine keeps the stream of its two most recently used keys (keyed by the
// MD5 digest, never by the password text), as long as the longest file it
// has sealed or opened, and XORs the data with it. The first call of a
// process (and the first after OrvaDataCryptoReleaseKeyStreams) runs plain
// RC4 and keeps nothing: a process that ciphers one file never pays for a
// stream. A stream is bounded
// (kKeyStreamBound; past it RC4 continues from the stream's end), lives in
// memory excluded from core dumps and locked against swap where the limit
// permits, is never written anywhere, and is wiped when it is released:
// evicted by a third key, by OrvaDataCryptoReleaseKeyStreams, or at exit.
// The bytes are exactly RC4's; the records are the same as without it.
//
// Password: callers pass null for the process's default password. It is the
// value of the environment variable ORVA_CFG_PASSWORD when that is set and
// not empty, otherwise the built-in default; it is settled once per process
// at first use (thread-safe) and never reaches a log record.
//
// Records go to the module "Util COMMON" (source "util_OrvaDataCrypto"):
// level-2 progress notes, level-5 failure records.
//
// Thread-safe: the default password is settled under a one-time guard; the
// key streams are shared by every thread (readers never wait for another
// thread that extends a stream, only for the bytes they need themselves).
#ifndef ORVA_UTIL_ORVA_DATA_CRYPTO_H
#define ORVA_UTIL_ORVA_DATA_CRYPTO_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

// Releases an output buffer of OrvaDataCrypto (allocated with the C heap).
struct CryptoBuffDeleter {
    void operator()(uint8_t* pBuffer) const { std::free(pBuffer); }
};

// Encrypts (bEncrypt) or decrypts uiInputSize bytes at pInput with the key of
// pszPassword (null: the default password).
// Success: true; spOutput holds uiOutputSize == uiInputSize bytes (a buffer
// also for an empty input, size 0), owned by the caller through spOutput.
// Failure: false, with the step's records written; spOutput and uiOutputSize
// are whatever was allocated by then (possibly null and 0) and must be
// ignored. Fails for a missing default password, an allocation failure, or a
// null pInput with a non-zero size. Never throws.
[[nodiscard]] bool OrvaDataCrypto(bool bEncrypt, const char* pszPassword, const void* pInput, uint32_t uiInputSize,
                    std::shared_ptr<uint8_t>& spOutput, uint32_t& uiOutputSize);

// OrvaDataCrypto over uiSize bytes at pData, the result written over them:
// the same steps, records and failures, without an output buffer (a store
// file is decrypted where it was read). On failure pData holds an
// unspecified mix of input and output. Never throws.
[[nodiscard]] bool OrvaDataCryptoInPlace(bool bEncrypt, const char* pszPassword, void* pData, uint32_t uiSize);

// OrvaDataCrypto(false, ...).
[[nodiscard]] bool DecryptData(const char* pszPassword, const void* pInput, uint32_t uiInputSize,
                 std::shared_ptr<uint8_t>& spOutput, uint32_t& uiOutputSize);
// OrvaDataCrypto(true, ...).
[[nodiscard]] bool EncryptData(const char* pszPassword, const void* pInput, uint32_t uiInputSize,
                 std::shared_ptr<uint8_t>& spOutput, uint32_t& uiOutputSize);

// Drops the kept key streams; each is wiped and unmapped once no call uses
// it any more. The next call builds its stream again. Runs by itself at
// process exit (and when a module holding this library is unloaded).
void OrvaDataCryptoReleaseKeyStreams() noexcept;

// Building blocks, exposed for the tests and the benchmark; the stores use
// the functions above.
namespace OrvaCryptoDetail {

constexpr size_t kKeySize = 16;   // 128-bit RC4 key = MD5 digest size
constexpr size_t kPieceSize = 1000; // input bytes per transformed piece
constexpr size_t kWorkSize = 1008;  // the work buffer the pieces pass through

// The RC4 key of a password: the MD5 digest of its bytes (no terminator).
// REQUIRES: pszPassword != nullptr.
void DeriveKey(const char* pszPassword, uint8_t (&key)[kKeySize]);

// One plain RC4 pass with a raw key over uiSize bytes (pIn may equal pOut).
// REQUIRES: 1 <= uiKeySize <= 256.
void Rc4Pass(const uint8_t* pKey, size_t uiKeySize, const uint8_t* pIn, uint8_t* pOut, size_t uiSize);

// The default password construction: pszOverride (when not null and not
// empty) is the password; otherwise the built-in one is built from its UUID
// constant. false (strPassword empty) when the UUID text cannot be made.
[[nodiscard]] bool BuildDefaultPassword(const char* pszOverride, std::string& strPassword);

// The key-stream cache.
constexpr size_t kKeyStreamBound = size_t{64} << 20; // longest stream kept per key
constexpr size_t kKeyStreamGrain = 4096;             // a stream grows in multiples of this
constexpr size_t kKeyStreamSlots = 2;                // keys kept, most recently used first

struct KeyStreamCacheStats {
    size_t uiStreams = 0;      // streams the cache holds now
    size_t uiLongest = 0;      // bytes generated in the longest of them
    uint64_t ullReleased = 0;  // streams wiped and unmapped since the process started
    uint64_t ullWipedBytes = 0; // stream bytes those wipes cleared
};
KeyStreamCacheStats GetKeyStreamCacheStats() noexcept;

// Tests: the bound of the streams made from now on (0: nothing is cached,
// every call runs RC4); releases the current streams. Answers the previous.
size_t SetKeyStreamBound(size_t uiBound) noexcept;

// Tests: called with a released stream's bytes and length after they were
// wiped, just before they are unmapped (null: none). Runs on whichever
// thread dropped the last reference.
using KeyStreamWipeObserver = void (*)(const uint8_t* pStream, size_t uiLength);
void SetKeyStreamWipeObserver(KeyStreamWipeObserver pfnObserver) noexcept;

} // namespace OrvaCryptoDetail

#endif // ORVA_UTIL_ORVA_DATA_CRYPTO_H
