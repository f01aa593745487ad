/* A Windows client library for the tests of the Windows programs under Wine:
 * a Winelib DLL (built twice, as gds32.dll and as fbclient.dll) whose entry
 * points forward each call to the Linux client library, libfbclient.so.2, and
 * so to the tests' private Firebird servers.
 *
 * The exports use the Windows x64 calling convention, as the programs call
 * them; the Linux library's functions are called with the System V one. The
 * Linux library is loaded with RTLD_LOCAL and this file's functions have
 * names of their own, so neither side's symbols interpose on the other's.
 *
 * Text. A Windows client takes its names in the ANSI code page and converts
 * them itself; the Linux one takes UTF-8 and passes them on unchanged, and
 * the server refuses the code page's bytes ("Bad international character").
 * So the names forwarded here are converted from the ANSI code page to UTF-8:
 * the service and database names and the name items of the parameter
 * buffers. The text coming back (the service's output lines and the status
 * texts) is a choice, VENDRILL_BRIDGE_RETURNED_TEXT:
 *   ansi  (the default) UTF-8 is converted to the ANSI code page, so the
 *         program receives its text as from a server whose system text is
 *         the code page's;
 *   utf8  the Linux library's bytes are passed on unchanged.
 * The backup data of a backup to standard output is never converted. */
#include <dlfcn.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

typedef intptr_t ISC_STATUS;
typedef int ISC_LONG;
typedef unsigned int HANDLE32;
typedef struct XSQLDA XSQLDA; /* the same layout on both systems: shorts, chars, pointers */

_Static_assert(sizeof(ISC_STATUS) == 8, "a status vector entry is 8 bytes");
_Static_assert(sizeof(ISC_LONG) == 4, "ISC_LONG is 4 bytes");
_Static_assert(sizeof(HANDLE32) == 4, "the client library's handles are 4 bytes");

#define EXPORT __attribute__((ms_abi))

/* Parameter codes of the buffers that carry names. */
enum {
    kUserName = 28,
    kPassword = 29,
    kSpbVersion2 = 2,
    kSpbBackupFile = 5,
    kSpbDatabaseName = 106,
    kSpbVerbose = 107,
    kSpbOptions = 108,
    kActionBackup = 1,
    kInfoLine = 62,
    kInfoToEof = 63,
    kInfoEnd = 1,
    kInfoTruncated = 2,
    kInfoNotReady = 4,
    kInfoTimeout = 64,
    kInfoStdin = 78,
};

/* ---- the Linux library ---- */

/* The Linux library sets handlers of its own for SIGINT and SIGTERM on its
 * first attach, which drop every connection. Wine brings Ctrl-C to a program
 * as a SIGINT, which its own handler turns into the console event, as
 * Windows sends it; a Windows client library knows nothing of signals. So
 * the library is made to set them at once (an attach with a parameter
 * buffer of an unknown version, which it refuses), and Wine's are put back. */
static void* Library(void) {
    static void* library;
    if (!library) {
        struct sigaction interrupt, terminate;
        sigaction(SIGINT, NULL, &interrupt);
        sigaction(SIGTERM, NULL, &terminate);
        library = dlopen("libfbclient.so.2", RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            fprintf(stderr, "client bridge: %s\n", dlerror());
            abort();
        }
        typedef ISC_STATUS (*ServiceAttach)(ISC_STATUS*, unsigned short, const char*, HANDLE32*,
                                            unsigned short, const char*);
        const ServiceAttach attach = (ServiceAttach)dlsym(library, "isc_service_attach");
        if (attach) {
            ISC_STATUS status[20] = {0};
            HANDLE32 handle = 0;
            const char parameters[] = {99};
            attach(status, 11, "service_mgr", &handle, 1, parameters);
        }
        sigaction(SIGINT, &interrupt, NULL);
        sigaction(SIGTERM, &terminate, NULL);
    }
    return library;
}

static void* Entry(const char* name) {
    void* entry = dlsym(Library(), name);
    if (!entry) {
        fprintf(stderr, "client bridge: no %s in libfbclient.so.2\n", name);
        abort();
    }
    return entry;
}

#define LINUX(type, name, ...)        \
    static type (*name)(__VA_ARGS__); \
    if (!name) name = (type(*)(__VA_ARGS__))Entry(#name)

/* ---- text ---- */

static int IsAscii(const char* text, size_t length) {
    for (size_t i = 0; i < length; ++i)
        if ((unsigned char)text[i] >= 0x80) return 0;
    return 1;
}

/* Converts between code pages; returns a malloc'ed copy and its length. */
static char* Convert(const char* text, size_t length, UINT from, UINT to, size_t* converted) {
    char* copy;
    if (length == 0 || IsAscii(text, length)) {
        copy = malloc(length + 1);
        memcpy(copy, text, length);
        *converted = length;
        return copy;
    }
    int wideLength = MultiByteToWideChar(from, 0, text, (int)length, NULL, 0);
    WCHAR* wide = malloc(sizeof(WCHAR) * (size_t)(wideLength + 1));
    MultiByteToWideChar(from, 0, text, (int)length, wide, wideLength);
    int size = WideCharToMultiByte(to, 0, wide, wideLength, NULL, 0, NULL, NULL);
    copy = malloc((size_t)size + 1);
    WideCharToMultiByte(to, 0, wide, wideLength, copy, size, NULL, NULL);
    free(wide);
    *converted = (size_t)size;
    return copy;
}

static char* ToLinux(const char* text, size_t length, size_t* converted) {
    return Convert(text, length, CP_ACP, CP_UTF8, converted);
}

static int ReturnedTextInCodePage(void) {
    const char* choice = getenv("VENDRILL_BRIDGE_RETURNED_TEXT");
    return !choice || strcmp(choice, "utf8") != 0;
}

/* A text the Linux library wrote into a buffer, in the code page in place:
 * never longer than its UTF-8. */
static void ReturnedTextInPlace(char* text) {
    if (!ReturnedTextInCodePage()) return;
    size_t length = strlen(text), converted = 0;
    char* copy = Convert(text, length, CP_UTF8, CP_ACP, &converted);
    if (converted <= length) {
        memcpy(text, copy, converted);
        text[converted] = '\0';
    }
    free(copy);
}

/* ---- parameter buffers ---- */

struct Bytes {
    char* data;
    size_t size;
};

static void Append(struct Bytes* bytes, const void* data, size_t size) {
    bytes->data = realloc(bytes->data, bytes->size + size + 1);
    memcpy(bytes->data + bytes->size, data, size);
    bytes->size += size;
}

/* An attach buffer (a version byte or two, then items of a one-byte length)
 * with its user name and password in UTF-8. */
static struct Bytes AttachBuffer(const char* buffer, size_t size, size_t versionBytes) {
    struct Bytes out = {NULL, 0};
    size_t at = versionBytes < size ? versionBytes : size;
    Append(&out, buffer, at);
    while (at + 2 <= size && at + 2 + (unsigned char)buffer[at + 1] <= size) {
        const char code = buffer[at];
        const size_t length = (unsigned char)buffer[at + 1];
        size_t converted = length;
        char* text = code == kUserName || code == kPassword
                         ? ToLinux(buffer + at + 2, length, &converted)
                         : NULL;
        if (text && converted <= 255) {
            const char header[2] = {code, (char)converted};
            Append(&out, header, 2);
            Append(&out, text, converted);
        } else {
            Append(&out, buffer + at, 2 + length);
        }
        free(text);
        at += 2 + length;
    }
    Append(&out, buffer + at, size - at);
    return out;
}

/* Whether the service last started backs up to standard output, and a
 * character of its text that the last bulk reply cut in two, carried to the
 * next. */
static int backupToStdout;
static char carried[4];
static size_t carriedLength;

/* A start request with its database and backup file names in UTF-8. Items
 * after one of a code not known here pass on unchanged. */
static struct Bytes StartRequest(const char* buffer, size_t size) {
    struct Bytes out = {NULL, 0};
    if (size == 0) return out;
    Append(&out, buffer, 1);
    const int backup = buffer[0] == kActionBackup;
    backupToStdout = 0;
    carriedLength = 0;
    size_t at = 1;
    while (at < size) {
        const unsigned char code = (unsigned char)buffer[at];
        if (code == kSpbDatabaseName || code == kSpbBackupFile) {
            if (at + 3 > size) break;
            const size_t length =
                (unsigned char)buffer[at + 1] | (size_t)(unsigned char)buffer[at + 2] << 8;
            if (at + 3 + length > size) break;
            size_t converted = 0;
            char* text = ToLinux(buffer + at + 3, length, &converted);
            if (backup && code == kSpbBackupFile && length == 6 &&
                memcmp(buffer + at + 3, "stdout", 6) == 0)
                backupToStdout = 1;
            const char header[3] = {(char)code, (char)(converted & 0xFF), (char)(converted >> 8)};
            Append(&out, header, 3);
            Append(&out, text, converted);
            free(text);
            at += 3 + length;
        } else if (code == kSpbVerbose) {
            Append(&out, buffer + at, 1);
            at += 1;
        } else if (code == kSpbOptions || (code >= 6 && code <= 11)) {
            if (at + 5 > size) break;
            Append(&out, buffer + at, 5);
            at += 5;
        } else {
            break;
        }
    }
    Append(&out, buffer + at, size - at);
    return out;
}

/* The bytes at the end of a text that start a UTF-8 character the text does
 * not complete: 0 to 3. */
static size_t IncompleteTail(const char* text, size_t length) {
    for (size_t back = 1; back <= 3 && back <= length; ++back) {
        const unsigned char byte = (unsigned char)text[length - back];
        if ((byte & 0xC0) == 0x80) continue; /* a continuation byte */
        const size_t needed = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        return needed > back ? back : 0;
    }
    return 0;
}

/* The text item of a query reply in the code page, shortened in place and the
 * buffer closed up behind it; returns the item's new data length. */
static size_t TextItemInCodePage(char* buffer, size_t size, size_t at, size_t length, int bulk) {
    struct Bytes text = {NULL, 0};
    Append(&text, carried, carriedLength);
    Append(&text, buffer + at + 3, length);
    size_t keep = bulk && length > 3 ? IncompleteTail(text.data, text.size) : 0;
    size_t converted = 0;
    char* codePage = Convert(text.data, text.size - keep, CP_UTF8, CP_ACP, &converted);
    if (converted <= length) {
        memcpy(carried, text.data + text.size - keep, keep);
        carriedLength = keep;
        memmove(buffer + at + 3 + converted, buffer + at + 3 + length, size - at - 3 - length);
        memcpy(buffer + at + 3, codePage, converted);
        buffer[at + 1] = (char)(converted & 0xFF);
        buffer[at + 2] = (char)(converted >> 8);
        length = converted;
    }
    free(codePage);
    free(text.data);
    return length;
}

/* The text items of a query reply in the code page. */
static void ReplyTextInCodePage(char* buffer, size_t size) {
    if (!ReturnedTextInCodePage() || backupToStdout) return;
    size_t at = 0;
    while (at < size && (unsigned char)buffer[at] != kInfoEnd) {
        const unsigned char item = (unsigned char)buffer[at];
        if (item == kInfoStdin) {
            at += 5;
        } else if (item == kInfoTimeout || item == kInfoNotReady || item == kInfoTruncated) {
            at += 1;
        } else if (item == kInfoLine || item == kInfoToEof) {
            if (at + 3 > size) return;
            const size_t length =
                (unsigned char)buffer[at + 1] | (size_t)(unsigned char)buffer[at + 2] << 8;
            if (at + 3 + length > size) return;
            at += 3 + TextItemInCodePage(buffer, size, at, length, item == kInfoToEof);
        } else {
            return;
        }
    }
}

/* ---- the services ---- */

EXPORT ISC_STATUS bridge_service_attach(ISC_STATUS* status, unsigned short nameLength,
                                        const char* name, HANDLE32* handle,
                                        unsigned short spbLength, const char* spb) {
    LINUX(ISC_STATUS, isc_service_attach, ISC_STATUS*, unsigned short, const char*, HANDLE32*,
          unsigned short, const char*);
    size_t length = 0;
    char* linuxName = ToLinux(name, nameLength ? nameLength : strlen(name), &length);
    struct Bytes parameters =
        AttachBuffer(spb, spbLength, spbLength && spb[0] == kSpbVersion2 ? 2 : 1);
    const ISC_STATUS result = isc_service_attach(status, (unsigned short)length, linuxName, handle,
                                                 (unsigned short)parameters.size, parameters.data);
    free(linuxName);
    free(parameters.data);
    return result;
}

EXPORT ISC_STATUS bridge_service_detach(ISC_STATUS* status, HANDLE32* handle) {
    LINUX(ISC_STATUS, isc_service_detach, ISC_STATUS*, HANDLE32*);
    return isc_service_detach(status, handle);
}

EXPORT ISC_STATUS bridge_service_query(ISC_STATUS* status, HANDLE32* handle, HANDLE32* reserved,
                                       unsigned short sendLength, const char* send,
                                       unsigned short requestLength, const char* request,
                                       unsigned short bufferLength, char* buffer) {
    LINUX(ISC_STATUS, isc_service_query, ISC_STATUS*, HANDLE32*, HANDLE32*, unsigned short,
          const char*, unsigned short, const char*, unsigned short, char*);
    const ISC_STATUS result = isc_service_query(status, handle, reserved, sendLength, send,
                                                requestLength, request, bufferLength, buffer);
    ReplyTextInCodePage(buffer, bufferLength);
    return result;
}

EXPORT ISC_STATUS bridge_service_start(ISC_STATUS* status, HANDLE32* handle, HANDLE32* reserved,
                                       unsigned short length, const char* request) {
    LINUX(ISC_STATUS, isc_service_start, ISC_STATUS*, HANDLE32*, HANDLE32*, unsigned short,
          const char*);
    struct Bytes converted = StartRequest(request, length);
    const ISC_STATUS result =
        isc_service_start(status, handle, reserved, (unsigned short)converted.size, converted.data);
    free(converted.data);
    return result;
}

EXPORT ISC_LONG bridge_vax_integer(const char* bytes, short length) {
    LINUX(ISC_LONG, isc_vax_integer, const char*, short);
    return isc_vax_integer(bytes, length);
}

EXPORT ISC_LONG bridge_sqlcode(const ISC_STATUS* status) {
    LINUX(ISC_LONG, isc_sqlcode, const ISC_STATUS*);
    return isc_sqlcode(status);
}

EXPORT void bridge_sql_interprete(short code, char* buffer, short length) {
    LINUX(void, isc_sql_interprete, short, char*, short);
    isc_sql_interprete(code, buffer, length);
    ReturnedTextInPlace(buffer);
}

EXPORT ISC_LONG bridge_fb_interpret(char* buffer, unsigned int length, const ISC_STATUS** status) {
    LINUX(ISC_LONG, fb_interpret, char*, unsigned int, const ISC_STATUS**);
    const ISC_LONG written = fb_interpret(buffer, length, status);
    if (written > 0) {
        ReturnedTextInPlace(buffer);
        return (ISC_LONG)strlen(buffer);
    }
    return written;
}

/* ---- the SQL entry points of the size query ---- */

EXPORT ISC_STATUS bridge_attach_database(ISC_STATUS* status, short nameLength, const char* name,
                                         HANDLE32* handle, short dpbLength, const char* dpb) {
    LINUX(ISC_STATUS, isc_attach_database, ISC_STATUS*, short, const char*, HANDLE32*, short,
          const char*);
    size_t length = 0;
    char* linuxName = ToLinux(name, nameLength ? (size_t)nameLength : strlen(name), &length);
    struct Bytes parameters = AttachBuffer(dpb, (size_t)dpbLength, 1);
    const ISC_STATUS result = isc_attach_database(status, (short)length, linuxName, handle,
                                                  (short)parameters.size, parameters.data);
    free(linuxName);
    free(parameters.data);
    return result;
}

EXPORT ISC_STATUS bridge_detach_database(ISC_STATUS* status, HANDLE32* handle) {
    LINUX(ISC_STATUS, isc_detach_database, ISC_STATUS*, HANDLE32*);
    return isc_detach_database(status, handle);
}

EXPORT ISC_STATUS bridge_drop_database(ISC_STATUS* status, HANDLE32* handle) {
    LINUX(ISC_STATUS, isc_drop_database, ISC_STATUS*, HANDLE32*);
    return isc_drop_database(status, handle);
}

EXPORT ISC_STATUS bridge_database_info(ISC_STATUS* status, HANDLE32* handle, short itemsLength,
                                       const char* items, short bufferLength, char* buffer) {
    LINUX(ISC_STATUS, isc_database_info, ISC_STATUS*, HANDLE32*, short, const char*, short, char*);
    return isc_database_info(status, handle, itemsLength, items, bufferLength, buffer);
}

/* One database of a transaction, as isc_start_multiple takes them. */
struct TransactionDatabase {
    HANDLE32* database;
    int parametersLength;
    const char* parameters;
};

EXPORT ISC_STATUS bridge_start_transaction(ISC_STATUS* status, HANDLE32* transaction, short count,
                                           ...) {
    LINUX(ISC_STATUS, isc_start_multiple, ISC_STATUS*, HANDLE32*, short, void*);
    if (count <= 0 || count > 16) {
        status[0] = 1;
        status[1] = 335544415; /* isc_bad_teb_form */
        status[2] = 0;
        return status[1];
    }
    struct TransactionDatabase databases[16];
    __builtin_ms_va_list arguments;
    __builtin_ms_va_start(arguments, count);
    for (short i = 0; i < count; ++i) {
        databases[i].database = __builtin_va_arg(arguments, HANDLE32*);
        databases[i].parametersLength = __builtin_va_arg(arguments, int);
        databases[i].parameters = __builtin_va_arg(arguments, const char*);
    }
    __builtin_ms_va_end(arguments);
    return isc_start_multiple(status, transaction, count, databases);
}

EXPORT ISC_STATUS bridge_commit_transaction(ISC_STATUS* status, HANDLE32* transaction) {
    LINUX(ISC_STATUS, isc_commit_transaction, ISC_STATUS*, HANDLE32*);
    return isc_commit_transaction(status, transaction);
}

EXPORT ISC_STATUS bridge_rollback_transaction(ISC_STATUS* status, HANDLE32* transaction) {
    LINUX(ISC_STATUS, isc_rollback_transaction, ISC_STATUS*, HANDLE32*);
    return isc_rollback_transaction(status, transaction);
}

EXPORT ISC_STATUS bridge_dsql_allocate_statement(ISC_STATUS* status, HANDLE32* database,
                                                 HANDLE32* statement) {
    LINUX(ISC_STATUS, isc_dsql_allocate_statement, ISC_STATUS*, HANDLE32*, HANDLE32*);
    return isc_dsql_allocate_statement(status, database, statement);
}

EXPORT ISC_STATUS bridge_dsql_prepare(ISC_STATUS* status, HANDLE32* transaction,
                                      HANDLE32* statement, unsigned short length, const char* text,
                                      unsigned short dialect, XSQLDA* sqlda) {
    LINUX(ISC_STATUS, isc_dsql_prepare, ISC_STATUS*, HANDLE32*, HANDLE32*, unsigned short,
          const char*, unsigned short, XSQLDA*);
    return isc_dsql_prepare(status, transaction, statement, length, text, dialect, sqlda);
}

EXPORT ISC_STATUS bridge_dsql_execute(ISC_STATUS* status, HANDLE32* transaction,
                                      HANDLE32* statement, unsigned short dialect,
                                      const XSQLDA* sqlda) {
    LINUX(ISC_STATUS, isc_dsql_execute, ISC_STATUS*, HANDLE32*, HANDLE32*, unsigned short,
          const XSQLDA*);
    return isc_dsql_execute(status, transaction, statement, dialect, sqlda);
}

EXPORT ISC_STATUS bridge_dsql_fetch(ISC_STATUS* status, HANDLE32* statement, unsigned short dialect,
                                    const XSQLDA* sqlda) {
    LINUX(ISC_STATUS, isc_dsql_fetch, ISC_STATUS*, HANDLE32*, unsigned short, const XSQLDA*);
    return isc_dsql_fetch(status, statement, dialect, sqlda);
}

EXPORT ISC_STATUS bridge_dsql_free_statement(ISC_STATUS* status, HANDLE32* statement,
                                             unsigned short option) {
    LINUX(ISC_STATUS, isc_dsql_free_statement, ISC_STATUS*, HANDLE32*, unsigned short);
    return isc_dsql_free_statement(status, statement, option);
}
