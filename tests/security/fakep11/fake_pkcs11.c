// SPDX-License-Identifier: GPL-3.0-or-later
/* A small PKCS#11 driver for tests of the key sources. One slot with an
 * initialised token that needs a login (PIN "1234"), holding the certificate
 * whose DER file ZT_FAKE_P11_CERT names and a private key with the same
 * CKA_ID that refuses to decrypt (a signature-only key).
 * ZT_FAKE_P11_HANG names a call that never returns: "initialize", "slots" or
 * "login". Built with ZT_NO_FUNCTION_LIST it exports its functions one by one
 * and no C_GetFunctionList. */
#include <p11-kit/pkcs11.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

// When ZT_FAKE_P11_HANG equals call, sleeps 60 seconds over and over, so the calling thread stays
// in this function for good.
static void MaybeHang(const char* call) {
    const char* hang = getenv("ZT_FAKE_P11_HANG");
    if (hang && strcmp(hang, call) == 0)
        for (;;) sleep(60);
}

// The certificate is read into this fixed buffer; fread stops at 8192 bytes, so only that much of
// a larger file is kept.
static unsigned char cert[8192];
// Zero means no certificate: the search then finds no certificate object and CKA_VALUE comes back
// empty.
static unsigned long certLength;
// Class asked for by the current search, or (CK_OBJECT_CLASS)-1 when the template named none.
static CK_OBJECT_CLASS findClass;
// Set by the first C_FindObjects call so the next one returns no handles and the caller's search
// loop ends.
static int findDone;

// Reread on every C_Initialize, so ZT_FAKE_P11_CERT may change between loads; an unset variable or
// unreadable file leaves no certificate.
static void ReadCert(void) {
    const char* path = getenv("ZT_FAKE_P11_CERT");
    certLength = 0;
    if (!path) return;
    FILE* f = fopen(path, "rb");
    if (!f) return;
    certLength = (unsigned long)fread(cert, 1, sizeof cert, f);
    fclose(f);
}

#ifdef ZT_NO_FUNCTION_LIST
// With ZT_NO_FUNCTION_LIST the functions are exported under their PKCS#11 names; otherwise they
// are static with a fake_ prefix and reachable only through C_GetFunctionList.
#define ZT_API CK_RV
#define FN(name) name
#else
#define ZT_API static CK_RV
#define FN(name) fake_##name
#endif

ZT_API FN(C_Initialize)(void* args) {
    (void)args;
    MaybeHang("initialize");
    ReadCert();
    return CKR_OK;
}
ZT_API FN(C_Finalize)(void* reserved) {
    (void)reserved;
    return CKR_OK;
}
ZT_API FN(C_GetSlotList)(CK_BBOOL present, CK_SLOT_ID* list, CK_ULONG* count) {
    (void)present;
    MaybeHang("slots");
    // A null list is the size query of the PKCS#11 two-call pattern: only the count, 1, is
    // returned.
    if (!list) {
        *count = 1;
        return CKR_OK;
    }
    // A caller's array with no room for the one slot gets the needed count and
    // CKR_BUFFER_TOO_SMALL.
    if (*count < 1) {
        *count = 1;
        return CKR_BUFFER_TOO_SMALL;
    }
    // The one slot has ID 1; the slot argument of the other calls is ignored.
    list[0] = 1;
    *count = 1;
    return CKR_OK;
}
ZT_API FN(C_GetTokenInfo)(CK_SLOT_ID slot, CK_TOKEN_INFO* info) {
    (void)slot;
    // PKCS#11 text fields are padded with spaces, not terminated, so the structure is blanked
    // before the label "Fake" and the flags are set.
    memset(info, ' ', sizeof *info);
    memcpy(info->label, "Fake", 4);
    info->flags = CKF_TOKEN_INITIALIZED | CKF_LOGIN_REQUIRED;
    return CKR_OK;
}
ZT_API FN(C_OpenSession)(CK_SLOT_ID slot, CK_FLAGS flags, void* app, CK_NOTIFY notify, CK_SESSION_HANDLE* session) {
    (void)slot, (void)flags, (void)app, (void)notify;
    *session = 7;
    return CKR_OK;
}
ZT_API FN(C_CloseSession)(CK_SESSION_HANDLE session) {
    (void)session;
    return CKR_OK;
}
ZT_API FN(C_Login)(CK_SESSION_HANDLE session, CK_USER_TYPE user, CK_UTF8CHAR* pin, CK_ULONG length) {
    (void)session, (void)user;
    MaybeHang("login");
    // Only the four bytes 1234 log in; any other PIN or length gives CKR_PIN_INCORRECT.
    return length == 4 && memcmp(pin, "1234", 4) == 0 ? CKR_OK : CKR_PIN_INCORRECT;
}
ZT_API FN(C_Logout)(CK_SESSION_HANDLE session) {
    (void)session;
    return CKR_OK;
}
ZT_API FN(C_FindObjectsInit)(CK_SESSION_HANDLE session, CK_ATTRIBUTE* tmpl, CK_ULONG count) {
    (void)session;
    // Without a CKA_CLASS entry the class stays at -1, which matches neither branch in
    // C_FindObjects, so the search finds nothing.
    findClass = (CK_OBJECT_CLASS)-1;
    for (CK_ULONG i = 0; i < count; ++i)
        if (tmpl[i].type == CKA_CLASS) findClass = *(CK_OBJECT_CLASS*)tmpl[i].pValue;
    findDone = 0;
    return CKR_OK;
}
ZT_API FN(C_FindObjects)(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE* found, CK_ULONG max, CK_ULONG* count) {
    (void)session;
    *count = 0;
    // One batch per search: the first call returns at most one handle; later calls, and calls with
    // room for none, return zero.
    if (findDone || max < 1) return CKR_OK;
    findDone = 1;
    // Handle 1 is the certificate, present only when a file was read; handle 2 is the private key.
    if (findClass == CKO_CERTIFICATE && certLength) found[(*count)++] = 1;
    if (findClass == CKO_PRIVATE_KEY) found[(*count)++] = 2;
    return CKR_OK;
}
ZT_API FN(C_FindObjectsFinal)(CK_SESSION_HANDLE session) {
    (void)session;
    return CKR_OK;
}
// The object handle is ignored, so the certificate and the key both report CKA_ID 01 and label
// "fake", which is how they share an ID.
ZT_API FN(C_GetAttributeValue)(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object, CK_ATTRIBUTE* attrs, CK_ULONG n) {
    (void)session, (void)object;
    for (CK_ULONG i = 0; i < n; ++i) {
        const void* value = NULL;
        unsigned long length = 0;
        // An attribute other than these three ends the whole call with CKR_ATTRIBUTE_TYPE_INVALID,
        // leaving later attributes untouched.
        if (attrs[i].type == CKA_VALUE) value = cert, length = certLength;
        else if (attrs[i].type == CKA_ID) value = "\x01", length = 1;
        else if (attrs[i].type == CKA_LABEL) value = "fake", length = 4;
        else return CKR_ATTRIBUTE_TYPE_INVALID;
        // A null pValue asks only for the length, which is filled in before moving to the next
        // attribute.
        if (!attrs[i].pValue) {
            attrs[i].ulValueLen = length;
            continue;
        }
        // A buffer too small gets the needed length and ends the call with CKR_BUFFER_TOO_SMALL;
        // earlier attributes have already been copied.
        if (attrs[i].ulValueLen < length) {
            attrs[i].ulValueLen = length;
            return CKR_BUFFER_TOO_SMALL;
        }
        memcpy(attrs[i].pValue, value, length);
        attrs[i].ulValueLen = length;
    }
    return CKR_OK;
}
ZT_API FN(C_DecryptInit)(CK_SESSION_HANDLE session, CK_MECHANISM* mechanism, CK_OBJECT_HANDLE key) {
    (void)session, (void)mechanism, (void)key;
    // Decryption is refused for every key; since no C_DecryptInit succeeds, C_Decrypt reports that
    // no operation was started.
    return CKR_KEY_FUNCTION_NOT_PERMITTED;
}
ZT_API FN(C_Decrypt)(CK_SESSION_HANDLE session, CK_BYTE* in, CK_ULONG inLength, CK_BYTE* out, CK_ULONG* outLength) {
    (void)session, (void)in, (void)inLength, (void)out, (void)outLength;
    return CKR_OPERATION_NOT_INITIALIZED;
}

#ifndef ZT_NO_FUNCTION_LIST
// Static storage starts zeroed, so each entry not assigned below is a null pointer.
static CK_FUNCTION_LIST table;

CK_RV C_GetFunctionList(CK_FUNCTION_LIST** list) {
    table.version.major = 2;
    table.version.minor = 20;
    table.C_Initialize = FN(C_Initialize);
    table.C_Finalize = FN(C_Finalize);
    table.C_GetSlotList = FN(C_GetSlotList);
    table.C_GetTokenInfo = FN(C_GetTokenInfo);
    table.C_OpenSession = FN(C_OpenSession);
    table.C_CloseSession = FN(C_CloseSession);
    table.C_Login = FN(C_Login);
    table.C_Logout = FN(C_Logout);
    table.C_FindObjectsInit = FN(C_FindObjectsInit);
    table.C_FindObjects = FN(C_FindObjects);
    table.C_FindObjectsFinal = FN(C_FindObjectsFinal);
    table.C_GetAttributeValue = FN(C_GetAttributeValue);
    table.C_DecryptInit = FN(C_DecryptInit);
    table.C_Decrypt = FN(C_Decrypt);
    *list = &table;
    return CKR_OK;
}
#endif
