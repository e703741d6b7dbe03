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
// Password: callers pass null for the process's default password. It is the
// value of the environment variable ORVA_CFG_PASSWORD when that is set and
// not empty, otherwise the built-in default; it is settled once per process
// at first use (thread-safe) and never reaches a log record.
//
// Records go to the module "Util COMMON" (source "util_OrvaDataCrypto"):
// level-2 progress notes, level-5 failure records.
//
// Thread-safe: no shared state besides the default password.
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

} // namespace OrvaCryptoDetail

#endif // ORVA_UTIL_ORVA_DATA_CRYPTO_H
