/*
 * ORVA_Msg.h - the platform's message-buffer library (C ABI).
 *
 * A message has a 32-bit name ID and holds typed values under 32-bit field
 * IDs. Repeated puts to one field form a list read by index from 0. A value is
 * one of: signed 32-bit, unsigned 32-bit, narrow text, wide (UTF-16) text,
 * binary blob, nested message. A nested message is stored as a value of the
 * field that equals its own name ID, so ORVA_Msg_GetSizeOf(h, nameID) counts
 * the nested messages of that name together with any other values put there.
 *
 * Conventions of this header:
 *  - Every function returns a signed 32-bit result: ORVA_MSG_OK (0) on
 *    success, a negative ORVA_MSG_E_* code on failure. No function crashes on
 *    a null pointer or an empty handle; it answers ORVA_MSG_E_INVALIDARG.
 *  - MsgDataHandle is a 16-byte value passed by value. All-zero is the empty
 *    handle. A filled handle holds one reference on its message; destroy each
 *    filled handle exactly once with ORVA_Msg_DestroyDataHandle (destroying an
 *    empty handle is a no-op that succeeds).
 *  - Whoever creates a handle (Create, Share, Duplicate) destroys it (Take
 *    passes that duty on with the handle it fills). Every handle the library
 *    fills has a value of its own (a share is not a copy of the original's
 *    bytes). Handles are looked up in a table of live
 *    handles: a value that was never filled, was forged, or whose handle was
 *    already destroyed answers ORVA_MSG_E_INVALIDARG and is never
 *    dereferenced.
 *  - Out parameters are left as preset whenever the result is negative (the
 *    one exception: *puiLength of a getter answering BUFFER_TOO_SMALL).
 *  - Reference counts are thread-safe: handles on one message may be
 *    destroyed from several threads (if one handle value is destroyed from
 *    two threads, exactly one succeeds). The content of one message is not
 *    locked; it belongs to the thread that handles the request (reads
 *    included: GetDataAt and GetStartAddress change how a message is kept,
 *    though not what it holds, and so does Reserve).
 *  - Limits: nested messages reach at most 64 levels below a root; a
 *    serialised message is at most 0x7FFFFFFF bytes. Operations that would
 *    pass them answer ORVA_MSG_E_TOO_LARGE and change nothing.
 *  - Texts are counted in characters and carry no terminator inside the
 *    message; text getters follow the length protocol described below.
 */
#ifndef ORVA_MSG_H
#define ORVA_MSG_H

#include <stddef.h>
#include <stdint.h>
#ifndef __cplusplus
#include <uchar.h>
#endif

#if defined(ORVA_MSG_BUILD)
#define ORVA_MSG_API __attribute__((visibility("default")))
#else
#define ORVA_MSG_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* 16 bytes: a 32-bit field at byte 0, a 64-bit reference at byte 8. */
typedef struct MsgDataHandle {
    uint32_t uiTag;      /* 0 in an empty handle */
    uint32_t uiReserved; /* always 0 */
    uint64_t ullRef;     /* 0 in an empty handle */
} MsgDataHandle;

#define ORVA_MSG_OK                 0
#define ORVA_MSG_E_INVALIDARG       ((int32_t)0xE01B0001) /* null pointer or empty/unknown handle */
#define ORVA_MSG_E_NOT_FOUND        ((int32_t)0xE01B0002) /* no value at that field and index */
#define ORVA_MSG_E_TYPE_MISMATCH    ((int32_t)0xE01B0003) /* the value there is of another kind */
#define ORVA_MSG_E_BUFFER_TOO_SMALL ((int32_t)0xE01B0004) /* buffer cannot hold value (+ terminator) */
#define ORVA_MSG_E_NO_MEMORY        ((int32_t)0xE01B0005) /* allocation failed */
#define ORVA_MSG_E_BAD_FORMAT       ((int32_t)0xE01B0006) /* bytes given to Load are not a message */
#define ORVA_MSG_E_TOO_LARGE        ((int32_t)0xE01B0007) /* a size would pass the library's limits */

/* Creates a new empty message named uiNameID into *phOut (which must be empty
 * or it is overwritten without release). */
ORVA_MSG_API int32_t ORVA_Msg_CreateDataHandle(uint32_t uiNameID, MsgDataHandle* phOut);
/* Releases the handle's reference and zeroes *ph. The message is freed with
 * its last handle. A handle whose ullRef is 0 is empty: OK, nothing to do.
 * An unknown or already destroyed handle: ORVA_MSG_E_INVALIDARG, *ph as it
 * was. */
ORVA_MSG_API int32_t ORVA_Msg_DestroyDataHandle(MsgDataHandle* ph);
/* A second handle on the same message (one more reference). */
ORVA_MSG_API int32_t ORVA_Msg_ShareDataHandle(MsgDataHandle h, MsgDataHandle* phOut);
/* A handle on a new, independent deep copy of the message. */
ORVA_MSG_API int32_t ORVA_Msg_DuplicateDataHandle(MsgDataHandle h, MsgDataHandle* phOut);
/* Passes the message of *ph on as *phOut, a handle that shares its message
 * with nobody: the same as DuplicateDataHandle(*ph, phOut) followed by
 * DestroyDataHandle(ph), but without the copy when *ph is the only
 * reference to a root message (*ph itself then moves to *phOut). Either way
 * *ph is empty afterwards and *phOut is the caller's to destroy (it must be
 * empty or it is overwritten without release). On failure both are as they
 * were; ph == phOut is ORVA_MSG_E_INVALIDARG. REQUIRES: no other thread uses
 * *ph's handle meanwhile. */
ORVA_MSG_API int32_t ORVA_Msg_TakeDataHandle(MsgDataHandle* ph, MsgDataHandle* phOut);
ORVA_MSG_API int32_t ORVA_Msg_GetNameID(MsgDataHandle h, uint32_t* puiNameID);

/* Puts append one value to the field's list. ORVA_MSG_E_TOO_LARGE when the
 * value alone would pass the serialised size limit. */
ORVA_MSG_API int32_t ORVA_Msg_PutInt32(MsgDataHandle h, uint32_t uiFieldID, int32_t iValue);
ORVA_MSG_API int32_t ORVA_Msg_PutUInt32(MsgDataHandle h, uint32_t uiFieldID, uint32_t uiValue);
/* uiLength characters of pszText (no terminator counted; the text may hold
 * NUL characters). A null text is accepted only with length 0. */
ORVA_MSG_API int32_t ORVA_Msg_PutString(MsgDataHandle h, uint32_t uiFieldID, const char* pszText, uint32_t uiLength);
ORVA_MSG_API int32_t ORVA_Msg_PutWString(MsgDataHandle h, uint32_t uiFieldID, const char16_t* pwszText, uint32_t uiLength);
ORVA_MSG_API int32_t ORVA_Msg_PutBinary(MsgDataHandle h, uint32_t uiFieldID, const void* pBytes, uint32_t uiByteCount);
/* Appends a deep copy of the source message to the target, under the field
 * equal to the source's name ID; later changes to either are not seen in the
 * other. A message cannot be put into itself (ORVA_MSG_E_INVALIDARG, also
 * through a share); an ancestor may be put into its descendant (it is copied
 * as it was). ORVA_MSG_E_TOO_LARGE when the copy would reach deeper than 64
 * levels below the target's root. */
ORVA_MSG_API int32_t ORVA_Msg_PutData(MsgDataHandle hTarget, MsgDataHandle hSource);

/* Number of values in the field (0 for a field never put; still OK). */
ORVA_MSG_API int32_t ORVA_Msg_GetSizeOf(MsgDataHandle h, uint32_t uiFieldID, uint32_t* puiCount);
/* Number of fields that hold values (0 for an empty message). */
ORVA_MSG_API int32_t ORVA_Msg_GetFieldCount(MsgDataHandle h, uint32_t* puiCount);

/* Kinds of values, as ORVA_Msg_GetKindAt reports them. */
#define ORVA_MSG_KIND_INT32   1u
#define ORVA_MSG_KIND_UINT32  2u
#define ORVA_MSG_KIND_STRING  3u /* narrow text */
#define ORVA_MSG_KIND_WSTRING 4u /* wide (UTF-16) text */
#define ORVA_MSG_KIND_BINARY  5u
#define ORVA_MSG_KIND_MESSAGE 6u
/* The kind of the value at (field, index): one of ORVA_MSG_KIND_*;
 * ORVA_MSG_E_NOT_FOUND when the field has no value at that index. Tells
 * apart what the 32-bit getters do not (a signed from an unsigned value). */
ORVA_MSG_API int32_t ORVA_Msg_GetKindAt(MsgDataHandle h, uint32_t uiFieldID, uint32_t uiIndex, uint32_t* puiKind);
/* Value getters: ORVA_MSG_E_NOT_FOUND when the field has no value at that
 * index, ORVA_MSG_E_TYPE_MISMATCH when the value there is of another kind
 * (a signed and an unsigned 32-bit value are one kind to these two getters:
 * either reads the other's 32 bits). */
ORVA_MSG_API int32_t ORVA_Msg_GetInt32At(MsgDataHandle h, uint32_t uiFieldID, uint32_t uiIndex, int32_t* piValue);
ORVA_MSG_API int32_t ORVA_Msg_GetUInt32At(MsgDataHandle h, uint32_t uiFieldID, uint32_t uiIndex, uint32_t* puiValue);
/* Text getters. With a null buffer and size 0: *puiLength = the length in
 * characters without terminator, result OK (puiLength must not be null then;
 * a null buffer with a non-zero size is ORVA_MSG_E_INVALIDARG). With a
 * buffer of at least length + 1 characters: the text and a terminator are
 * written, *puiLength = length. A smaller buffer:
 * ORVA_MSG_E_BUFFER_TOO_SMALL, nothing written except *puiLength = the length
 * without terminator (the buffer needs one more). puiLength may be null when
 * a buffer is given. */
ORVA_MSG_API int32_t ORVA_Msg_GetStringAt(MsgDataHandle h, uint32_t uiFieldID, uint32_t uiIndex,
                                          char* pszBuffer, uint32_t uiBufferSize, uint32_t* puiLength);
ORVA_MSG_API int32_t ORVA_Msg_GetWStringAt(MsgDataHandle h, uint32_t uiFieldID, uint32_t uiIndex,
                                           char16_t* pwszBuffer, uint32_t uiBufferSize, uint32_t* puiLength);
/* Blob getter: the same protocol in bytes, without terminator (a buffer of
 * exactly the byte count is enough). */
ORVA_MSG_API int32_t ORVA_Msg_GetBinaryAt(MsgDataHandle h, uint32_t uiFieldID, uint32_t uiIndex,
                                          void* pBuffer, uint32_t uiBufferSize, uint32_t* puiByteCount);
/* Nested message number uiIndex of name uiNameID. *phOut must hold a message
 * the caller created (any name ID, usually 0).
 * GetDataAt: *phOut is re-pointed at the nested message itself (the message
 *   the caller created is released); changes made through *phOut are seen in
 *   the parent. The caller still destroys *phOut once.
 * ReadDataAt: the caller's message becomes an independent copy of the nested
 *   message (name ID and values); *phOut keeps designating it.
 *   ORVA_MSG_E_TOO_LARGE when the caller's message is itself nested so deep
 *   that the copy would pass the depth limit.
 * ORVA_MSG_E_INVALIDARG when phOut is null or *phOut is not a live handle;
 * ORVA_MSG_E_NOT_FOUND when there is no value at that index;
 * ORVA_MSG_E_TYPE_MISMATCH when the value there is not a message. *phOut is
 * unchanged on any failure. */
ORVA_MSG_API int32_t ORVA_Msg_GetDataAt(MsgDataHandle h, uint32_t uiNameID, uint32_t uiIndex, MsgDataHandle* phOut);
ORVA_MSG_API int32_t ORVA_Msg_ReadDataAt(MsgDataHandle h, uint32_t uiNameID, uint32_t uiIndex, MsgDataHandle* phOut);

/* The whole message as contiguous serialised bytes (versioned,
 * little-endian, length-prefixed; the library's own form). The bytes are
 * cached: asking again without a change costs nothing. The pointer stays
 * valid until the message, or any message nested in it, is next changed, or
 * the message is freed. GetDataLen gives their count (without making the
 * bytes when they are not cached). ORVA_MSG_E_TOO_LARGE past 0x7FFFFFFF
 * bytes. */
ORVA_MSG_API int32_t ORVA_Msg_GetStartAddress(MsgDataHandle h, const void** ppStart);
ORVA_MSG_API int32_t ORVA_Msg_GetDataLen(MsgDataHandle h, uint32_t* puiByteCount);
/* Replaces the content (name ID and values) of the caller's message with the
 * message serialised in the bytes (which may be the message's own bytes).
 * Any truncated, oversized, inconsistent or random input, or nesting that
 * would pass the depth limit counted from the caller's message, gives
 * ORVA_MSG_E_BAD_FORMAT and leaves the message unchanged. Only the canonical
 * form that GetStartAddress produces is accepted, so an accepted input
 * re-serialises to the same bytes. A null pBytes is ORVA_MSG_E_INVALIDARG. */
ORVA_MSG_API int32_t ORVA_Msg_Load(MsgDataHandle h, const void* pBytes, uint32_t uiByteCount);

/* Nested messages as serialised bytes, without a handle of their own: a
 * reader that keeps a nested message for later, or a writer that passes one
 * on unchanged, costs one copy of its bytes instead of a handle per level.
 *
 * GetSerialisedAt: nested message number uiIndex of name uiNameID in the
 *   form GetStartAddress gives for a root message of the same name ID and
 *   values (Load of these bytes makes a copy of it). The blob length
 *   protocol of GetBinaryAt, in bytes: with a null buffer and size 0,
 *   *puiByteCount = the count; a buffer too small gives
 *   ORVA_MSG_E_BUFFER_TOO_SMALL and the count, nothing written.
 *   ORVA_MSG_E_NOT_FOUND / ORVA_MSG_E_TYPE_MISMATCH as GetDataAt;
 *   ORVA_MSG_E_TOO_LARGE past 0x7FFFFFFF bytes. Only reads: the message is
 *   kept as it was (unlike GetDataAt and GetStartAddress).
 * PutSerialised: appends the message serialised in the bytes under the
 *   field equal to its name ID, exactly as Load into a new message followed
 *   by PutData would. Bytes Load refuses (into a root) give
 *   ORVA_MSG_E_BAD_FORMAT; a message that would reach deeper than 64 levels
 *   below the target's root gives ORVA_MSG_E_TOO_LARGE; the target is then
 *   unchanged. A null pBytes is ORVA_MSG_E_INVALIDARG. */
ORVA_MSG_API int32_t ORVA_Msg_GetSerialisedAt(MsgDataHandle h, uint32_t uiNameID, uint32_t uiIndex, void* pBuffer,
                                              uint32_t uiBufferSize, uint32_t* puiByteCount);
ORVA_MSG_API int32_t ORVA_Msg_PutSerialised(MsgDataHandle hTarget, const void* pBytes, uint32_t uiByteCount);

/* Empties the message and names it uiNameID, keeping the memory it holds
 * for what is put next (unless it is very large), so that a scratch message
 * filled again and again allocates only the first time. As after any put,
 * every handle on the message sees the change. A nested message (handed out
 * by GetDataAt) is filed under its name: a new name for it is
 * ORVA_MSG_E_INVALIDARG, the message unchanged. */
ORVA_MSG_API int32_t ORVA_Msg_Reset(MsgDataHandle h, uint32_t uiNameID);

/* Makes room for uiValueCount more values whose texts, blobs and nested
 * messages take uiByteCount more bytes, so that a builder that knows what it
 * will put allocates once instead of growing the message put by put. The
 * content is unchanged; puts beyond the room still succeed (the message then
 * grows as usual). ORVA_MSG_E_TOO_LARGE for counts no serialised message can
 * hold (more than 0x7FFFFFFF bytes, or values of at least 5 bytes each);
 * ORVA_MSG_E_NO_MEMORY when the room cannot be had. */
ORVA_MSG_API int32_t ORVA_Msg_Reserve(MsgDataHandle h, uint32_t uiValueCount, uint32_t uiByteCount);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
static_assert(sizeof(MsgDataHandle) == 16, "MsgDataHandle is 16 bytes");
static_assert(offsetof(MsgDataHandle, uiTag) == 0, "32-bit field at byte 0");
static_assert(offsetof(MsgDataHandle, ullRef) == 8, "64-bit reference at byte 8");
#endif

#endif /* ORVA_MSG_H */
