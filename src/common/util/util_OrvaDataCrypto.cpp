// util_OrvaDataCrypto.cpp - RC4 file cipher with an MD5-derived key (see
// util_OrvaDataCrypto.h).
//
// A call walks a fixed sequence of steps (set up a context, start a hash,
// hash the password, derive the key, drop the hash, allocate, transform
// piece by piece, release), and each step writes its progress note or its
// failure text. Those records are part of the contract: operators and tests
// recognise a run by them, so the sequence and the texts stay fixed. With
// Nettle only the allocations can really fail; the other steps cannot, but
// they still announce themselves so that every run leaves the same trail.
//
// Nettle reports no errors from hashing or the cipher, and a fault inside it
// is a crash, not an error code that could be caught and reported. So no
// step has a guard of its own and no record speaks of an exception inside a
// step; the one catch below covers the allocations of this function's own
// bookkeeping (the record builder, the shared pointer).
//
// The transform itself is an XOR with the key's stream from the key-stream
// cache (KeyStreamCache.h), which runs RC4 only for bytes no earlier call
// needed; when the cache cannot help (closed at exit, no memory for a
// mapping) the call runs RC4 in pieces as it always did. Either way the
// bytes and the records are the same.
//
// Key material (the digest, the RC4 state) is wiped before its memory is
// released. No data passes through the work buffer (the transform goes
// straight from input to output), so it holds nothing to wipe.
#include "util_OrvaDataCrypto.h"

#include "KeyStreamCache.h"
#include "LogRecord.h"
#include "OsError.h"

#include <nettle/arcfour.h>
#include <nettle/md5.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string.h> // explicit_bzero

namespace {

const char16_t kSource[] = u"util_OrvaDataCrypto";

// The built-in password's ingredients. Changing any of them makes every
// existing configuration file unreadable.
struct UuidConstant {
    uint32_t uiData1;
    uint16_t usData2;
    uint16_t usData3;
    uint8_t aucData4[8];
};
constexpr UuidConstant kPasswordUuid = {0x7c3e91a4, 0x52d0, 0x4b8f, {0x9e, 0x16, 0xa2, 0x5d, 0xc4, 0x07, 0x3b, 0xe8}};
const char kPiece1[] = "R4";
const char kPiece2[] = "v9";
const char kPasswordVariable[] = "ORVA_CFG_PASSWORD";

struct DefaultPassword {
    bool bBuilt = false;
    std::string strPassword;
    // Its RC4 key, derived once with it: the stores seal and open every file
    // with this password, and for a small file hashing it again would cost
    // as much as the XOR itself. No more secret than the text beside it.
    uint8_t aucKey[OrvaCryptoDetail::kKeySize] = {};
};

// Settled once per process at first use; the static's initialisation is the
// one-time guard (thread-safe since C++11).
const DefaultPassword& GetDefaultPassword() {
    static const DefaultPassword s_Password = [] {
        DefaultPassword password;
        password.bBuilt = OrvaCryptoDetail::BuildDefaultPassword(std::getenv(kPasswordVariable), password.strPassword);
        if (password.bBuilt) OrvaCryptoDetail::DeriveKey(password.strPassword.c_str(), password.aucKey);
        return password;
    }();
    return s_Password;
}

// The context of one call: its hash and key state, on the C heap so that
// setting it up is a real allocation whose failure is reported as a step.
struct CryptoContext {
    md5_ctx hash;
    arcfour_ctx key;
};

void ReportFailure(const char* pszStep) {
    // Read before any record is built: building a record may itself call
    // into the OS layer.
    const uint32_t uiError = OsGetLastError();
    ORVA_LOG(5, LOG_MODULE_UTIL_COMMON, kSource) << u"OrvaDataCrypto error. " << pszStep;
    ORVA_LOG(5, LOG_MODULE_UTIL_COMMON, kSource)
        << u"error(" << uiError << u"). Msg = \"" << OsFormatMessage(uiError) << u"\"";
}

// A macro, so that each progress note carries the line of its step.
#define ORVA_CRYPTO_NOTE(text) ORVA_LOG(2, LOG_MODULE_UTIL_COMMON, kSource) << (text)

// Frees a call's context; key material it held is wiped first. The hash
// part was wiped when the key was derived (step 6); the RC4 schedule exists
// only when the call ran RC4 itself.
void ReleaseContext(CryptoContext* pContext, bool bScheduled) {
    if (pContext == nullptr) return;
    if (bScheduled) explicit_bzero(&pContext->key, sizeof(pContext->key));
    std::free(pContext);
}

} // namespace

namespace OrvaCryptoDetail {

void DeriveKey(const char* pszPassword, uint8_t (&key)[kKeySize]) {
    md5_ctx hash;
    md5_init(&hash);
    md5_update(&hash, std::strlen(pszPassword), reinterpret_cast<const uint8_t*>(pszPassword));
    md5_digest(&hash, kKeySize, key);
    explicit_bzero(&hash, sizeof(hash));
}

void Rc4Pass(const uint8_t* pKey, size_t uiKeySize, const uint8_t* pIn, uint8_t* pOut, size_t uiSize) {
    arcfour_ctx key;
    arcfour_set_key(&key, uiKeySize, pKey);
    arcfour_crypt(&key, uiSize, pOut, pIn);
    explicit_bzero(&key, sizeof(key));
}

bool BuildDefaultPassword(const char* pszOverride, std::string& strPassword) {
    strPassword.clear();
    try {
        if (pszOverride != nullptr && *pszOverride != '\0') {
            strPassword = pszOverride;
            return true;
        }
        // 1. UUID to its 36-character text (lower-case hex, hyphens, no braces).
        char szText[40] = {};
        const UuidConstant& u = kPasswordUuid;
        int iLength = std::snprintf(szText, sizeof(szText), "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                                    u.uiData1, u.usData2, u.usData3, u.aucData4[0], u.aucData4[1], u.aucData4[2],
                                    u.aucData4[3], u.aucData4[4], u.aucData4[5], u.aucData4[6], u.aucData4[7]);
        if (iLength != 36) return false;
        // 2. Upper case.
        for (char* p = szText; *p != '\0'; ++p)
            if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
        // 3. Positions 14-15 and 16-17 (the third group) replaced by the pieces.
        std::memcpy(szText + 14, kPiece1, 2);
        std::memcpy(szText + 16, kPiece2, 2);
        strPassword.assign(szText, 36);
        explicit_bzero(szText, sizeof(szText));
        return true;
    } catch (...) {
        strPassword.clear();
        return false;
    }
}

} // namespace OrvaCryptoDetail

namespace {

// The steps of OrvaDataCrypto with the output written to pTarget: a buffer
// of uiInputSize bytes that the caller owns, which may be pInput itself
// (RC4 transforms in place). When pTarget is null, the output is allocated
// with malloc (step 8) and handed to *ppAllocated. Writes the same records
// either way, so a reader that decrypts in place reads as one that does
// not. Never throws.
bool CryptInto(bool bEncrypt, const char* pszPassword, const void* pInput, uint32_t uiInputSize, uint8_t* pTarget,
               uint8_t** ppAllocated) {
    using namespace OrvaCryptoDetail;
    // 1. The password; for the default one its key is already derived.
    const uint8_t* pDefaultKey = nullptr;
    if (pszPassword == nullptr) {
        const DefaultPassword& password = GetDefaultPassword();
        if (!password.bBuilt) {
            ORVA_LOG(5, LOG_MODULE_UTIL_COMMON, kSource) << u"failed to get default key ";
            return false;
        }
        pDefaultKey = password.aucKey;
    }

    CryptoContext* pContext = nullptr;
    uint8_t aucKey[kKeySize] = {};
    uint8_t* pWork = nullptr;
    uint8_t* pOutput = nullptr;
    bool bAllocated = false;
    bool bScheduled = false; // pContext->key holds an RC4 schedule
    bool bResult = true;
    try {
        do {
            // 2. The context.
            pContext = static_cast<CryptoContext*>(std::malloc(sizeof(CryptoContext)));
            if (pContext == nullptr) {
                OsSetLastError(ENOMEM);
                ReportFailure("Error during CryptAcquireContext!");
                bResult = false;
                break;
            }
            ORVA_CRYPTO_NOTE(u"A cryptographic provider has been acquired.");
            // 3.-5. Hash object, password bytes, key derivation: MD5 digest as
            // the 128-bit RC4 key (the default password's was derived when it
            // was settled; the notes are the same either way). The RC4
            // schedule is made in step 9, only when the key stream cache
            // cannot serve the call.
            md5_init(&pContext->hash);
            ORVA_CRYPTO_NOTE(u"A hash object has been created.");
            if (pDefaultKey == nullptr)
                md5_update(&pContext->hash, std::strlen(pszPassword), reinterpret_cast<const uint8_t*>(pszPassword));
            ORVA_CRYPTO_NOTE(u"The password has been added to the hash.");
            if (pDefaultKey == nullptr)
                md5_digest(&pContext->hash, kKeySize, aucKey);
            else
                std::memcpy(aucKey, pDefaultKey, kKeySize);
            ORVA_CRYPTO_NOTE(u"An encryption key is derived from the password hash.");
            // 6. The hash object is done with.
            if (pDefaultKey == nullptr) explicit_bzero(&pContext->hash, sizeof(pContext->hash));

            // 7. The work buffer.
            pWork = static_cast<uint8_t*>(std::malloc(kWorkSize));
            if (pWork == nullptr) {
                OsSetLastError(ENOMEM);
                ReportFailure("Out of memory.");
                bResult = false;
                break;
            }
            ORVA_CRYPTO_NOTE(u"Memory has been allocated for the buffer.");

            // 8. The output: RC4 is a stream cipher, so the cipher text of the
            // whole input is exactly as long as the input and needs no size
            // query. A caller's buffer is already that long.
            if (pTarget != nullptr) {
                pOutput = pTarget;
            } else {
                // malloc(0) may answer null; an empty result still gets a buffer.
                pOutput = static_cast<uint8_t*>(std::malloc(uiInputSize != 0 ? uiInputSize : 1));
                if (pOutput == nullptr) {
                    OsSetLastError(ENOMEM);
                    ReportFailure("Out of memory.");
                    bResult = false;
                    break;
                }
                bAllocated = true;
            }
            ORVA_CRYPTO_NOTE(u"Memory has been allocated for output buffer.");

            // 9. The transform: XOR with the cached key stream, or, without
            // one, RC4 in pieces of at most 1000 bytes (an empty input is
            // one empty final piece), each straight from the input to the
            // output (the same bytes the work buffer would carry).
            const char* pszTransformFailure = bEncrypt ? "Error during CryptEncrypt." : "Error during CryptDecrypt.";
            if (pInput == nullptr && uiInputSize != 0) {
                OsSetLastError(OS_ERROR_INVALID_PARAMETER);
                ReportFailure(pszTransformFailure);
                bResult = false;
                break;
            }
            const uint8_t* pSource = static_cast<const uint8_t*>(pInput);
            if (uiInputSize == 0) break; // nothing to transform: no stream made for it
            // Held for the XOR: the stream is not unmapped while we read it,
            // even if another thread evicts it meanwhile.
            const std::shared_ptr<KeyStream> spStream = TheKeyStreamCache().Find(aucKey);
            if (spStream) {
                spStream->Apply(pSource, pOutput, uiInputSize);
                break;
            }
            arcfour_set_key(&pContext->key, kKeySize, aucKey);
            bScheduled = true;
            for (uint32_t uiDone = 0; uiDone < uiInputSize;) {
                const uint32_t uiPiece = std::min<uint32_t>(uiInputSize - uiDone, static_cast<uint32_t>(kPieceSize));
                arcfour_crypt(&pContext->key, uiPiece, pOutput + uiDone, pSource + uiDone);
                uiDone += uiPiece;
            }
        } while (false);

        // 10. Release: work buffer, key, context. None of these can fail here.
        explicit_bzero(aucKey, sizeof(aucKey));
        std::free(pWork);
        pWork = nullptr;
        ReleaseContext(pContext, bScheduled);
        pContext = nullptr;
        // 11. Hand over whatever was allocated, also after a failure.
        if (bAllocated) *ppAllocated = pOutput;
        return bResult;
    } catch (...) {
        // Only allocations of the record builder can throw; the call fails
        // without leaking.
        explicit_bzero(aucKey, sizeof(aucKey));
        std::free(pWork);
        ReleaseContext(pContext, bScheduled);
        if (bAllocated) std::free(pOutput);
        return false;
    }
}

} // namespace

bool OrvaDataCrypto(bool bEncrypt, const char* pszPassword, const void* pInput, uint32_t uiInputSize,
                    std::shared_ptr<uint8_t>& spOutput, uint32_t& uiOutputSize) {
    spOutput.reset();
    uiOutputSize = 0;
    uint8_t* pAllocated = nullptr;
    const bool bResult = CryptInto(bEncrypt, pszPassword, pInput, uiInputSize, nullptr, &pAllocated);
    if (pAllocated == nullptr) return bResult;
    try {
        spOutput.reset(pAllocated, CryptoBuffDeleter()); // frees pAllocated itself if this throws
    } catch (...) {
        return false;
    }
    uiOutputSize = uiInputSize;
    return bResult;
}

bool OrvaDataCryptoInPlace(bool bEncrypt, const char* pszPassword, void* pData, uint32_t uiSize) {
    if (pData == nullptr && uiSize != 0) {
        OsSetLastError(OS_ERROR_INVALID_PARAMETER);
        return false;
    }
    uint8_t aucEmpty[1];
    uint8_t* pTarget = pData != nullptr ? static_cast<uint8_t*>(pData) : aucEmpty;
    return CryptInto(bEncrypt, pszPassword, pTarget, uiSize, pTarget, nullptr);
}

bool DecryptData(const char* pszPassword, const void* pInput, uint32_t uiInputSize,
                 std::shared_ptr<uint8_t>& spOutput, uint32_t& uiOutputSize) {
    return OrvaDataCrypto(false, pszPassword, pInput, uiInputSize, spOutput, uiOutputSize);
}

bool EncryptData(const char* pszPassword, const void* pInput, uint32_t uiInputSize,
                 std::shared_ptr<uint8_t>& spOutput, uint32_t& uiOutputSize) {
    return OrvaDataCrypto(true, pszPassword, pInput, uiInputSize, spOutput, uiOutputSize);
}
