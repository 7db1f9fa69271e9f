/* An outside caller of qbEVE in C: loads the library by name, binds its three
 * routines by name, and fetches from servers on 127.0.0.1 that this program
 * starts (an origin answering 200 and 404, one that never answers), with the
 * bad input a caller may pass. Strings are the automation layer's system
 * strings. Exit status 0 when every check holds. */
#include "platform/com/Ole.h"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

/* These types are the only description of the library's routines here. dlsym hands back an untyped
   address and the casts in main are unchecked, so a signature that differs from the library's
   makes the call undefined behaviour. */
typedef int32_t (*InitFn)(BSTR);
typedef void (*SetDataFn)(uint32_t, int32_t, int32_t);
typedef int32_t (*GetXMLFn)(BSTR, BSTR, BSTR*, int32_t);
typedef BSTR (*AllocFn)(const char*);
typedef void (*FreeFn)(BSTR);
typedef UINT (*LenFn)(BSTR);

/* Set once in main, before the server thread starts. Fetch and SameText call through them, so
   neither can run before the dlsym calls or after dlclose. */
static InitFn tnlInit;
static SetDataFn tnlSetData;
static GetXMLFn tnlGetXML;
static AllocFn Alloc;
static FreeFn Free;
static LenFn ByteLen;
/* A plain int is enough because Serve makes no CHECK, so the main thread alone counts. */
static int failures;

/* A failed check is counted and the run goes on, so code after a CHECK still executes with
   whatever state the failure left. */
#define CHECK(cond, what)                                                                          \
    do {                                                                                           \
        if (!(cond)) {                                                                             \
            fprintf(stderr, "FAIL: %s (%s:%d)\n", what, __FILE__, __LINE__);                       \
            ++failures;                                                                            \
        }                                                                                          \
    } while (0)

static const char kDocument[] = "<eveapi version=\"2\"><result/></eveapi>";

/* A socket on 127.0.0.1 and a free port; listening, or bound only (a
 * connection to it is refused). */
static int Bind(int* port, int listening) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_in a;
    /* The port stays 0 from this memset, which asks the kernel to pick a free one. */
    memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    /* With a backlog the kernel completes connections even if accept is never called. That is how
       the silent server works: a client connects, sends, then waits for an answer. */
    if (bind(fd, (struct sockaddr*)&a, len) != 0 || (listening && listen(fd, 8) != 0)) return -1;
    /* The chosen port is known only after bind, so it is read back here. */
    getsockname(fd, (struct sockaddr*)&a, &len);
    *port = ntohs(a.sin_port);
    return fd;
}

/* The origin: "/doc.xml" answers 200 with the document, anything else 404. */
static void* Serve(void* arg) {
    /* The argument points at a local of main, which stays valid because main joins this thread
       before it returns. */
    int fd = *(int*)arg;
    for (;;) {
        int c = accept(fd, NULL, NULL);
        /* The way out of the loop: main shuts the listening socket down, accept fails and the
           thread ends. */
        if (c < 0) return NULL;
        char request[8192];
        size_t got = 0;
        ssize_t n;
        /* One byte is held back for the terminator that strstr needs. The loop also ends when the
           client closes, on an error, or when the buffer is full. */
        while (got < sizeof request - 1 &&
               (n = recv(c, request + got, sizeof request - 1 - got, 0)) > 0) {
            got += (size_t)n;
            request[got] = '\0';
            char* end = strstr(request, "\r\n\r\n");
            /* The headers may arrive in pieces, so reading goes on until the blank line is there. */
            if (!end) continue;
            const char* cl = strstr(request, "CONTENT-LENGTH: ");
            if (!cl) cl = strstr(request, "Content-Length: ");
            /* Both spellings of the header are 16 characters long, so the number starts at the
               same offset. Without the header the body counts as empty. */
            size_t body = cl ? (size_t)atol(cl + 16) : 0;
            /* The body is read too, since closing a socket with unread data can reset the
               connection and lose the answer. With the blank line at offset 120 and a length of 3,
               the request is complete at 120 + 4 + 3 = 127 bytes. */
            if (got >= (size_t)(end + 4 - request) + body) break;
        }
        /* Needed when the client sends nothing: the loop then never wrote a terminator and the
           buffer is uninitialised. */
        request[got] = '\0';
        char answer[512];
        /* The 13 characters include the space after the path, so "/doc.xml?a=1" gets the 404. */
        if (strncmp(request, "GET /doc.xml ", 13) == 0)
            snprintf(answer, sizeof answer,
                     "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: %zu\r\n"
                     "Connection: close\r\n\r\n%s",
                     strlen(kDocument), kDocument);
        else
            snprintf(answer, sizeof answer,
                     "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        /* If the client has already gone, the flag turns a SIGPIPE that would end the whole
           program into a plain error. */
        send(c, answer, strlen(answer), MSG_NOSIGNAL);
        close(c);
    }
}

/* The lengths are compared first, so memcmp never reads past the shorter string. A null string
   equals no text, not even "". */
static int SameText(BSTR s, const char* text) {
    return s && ByteLen(s) == strlen(text) && memcmp(s, text, strlen(text)) == 0;
}

/* One fetch: the caller's text afterwards, in a buffer of the caller. */
static void Fetch(const char* url, const char* params, const char* before, char* after,
                  size_t size) {
    /* A null argument stays a null string and "" becomes an allocated empty one, so the two cases
       reach the library as different inputs. */
    BSTR u = url ? Alloc(url) : NULL, p = params ? Alloc(params) : NULL;
    /* Passed by address because the call may put another string in its place. Whichever string is
       there afterwards belongs to the caller and is freed below. */
    BSTR text = before ? Alloc(before) : NULL;
    CHECK(tnlGetXML(u, p, &text, 0) == 0, "tnlGetXML answers 0");
    CHECK(!url || SameText(u, url), "the URL the caller passed is left as it was");
    /* A null text is written as "(null)", 6 characters, so the caller can compare with strcmp in
       every case. */
    snprintf(after, size, "%.*s", text ? (int)ByteLen(text) : 6, text ? text : "(null)");
    Free(u);
    Free(p);
    Free(text);
}

int main(void) {
    /* RTLD_NOW makes an unresolved symbol fail at this line and not in the middle of a later
       check. */
    void* lib = dlopen("libqbEVE.so", RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        fprintf(stderr, "FAIL: libqbEVE.so does not load: %s\n", dlerror());
        return 1;
    }
    tnlInit = (InitFn)dlsym(lib, "tnlInit");
    tnlSetData = (SetDataFn)dlsym(lib, "tnlSetData");
    tnlGetXML = (GetXMLFn)dlsym(lib, "tnlGetXML");
    /* The string routines come through the same handle as the fetch routines, so both sides
       allocate and free with the same allocator. */
    Alloc = (AllocFn)dlsym(lib, "SysAllocString");
    Free = (FreeFn)dlsym(lib, "SysFreeString");
    ByteLen = (LenFn)dlsym(lib, "SysStringByteLen");
    if (!tnlInit || !tnlSetData || !tnlGetXML || !Alloc || !Free || !ByteLen) {
        fprintf(stderr, "FAIL: a routine is not exported by name\n");
        return 1;
    }

    int originPort = 0, silentPort = 0, closedPort = 0;
    /* The third socket is bound without listening and kept open to the end, so no other process
       can take the port that has to refuse. */
    int origin = Bind(&originPort, 1), silent = Bind(&silentPort, 1),
        refusing = Bind(&closedPort, 0);
    if (origin < 0 || silent < 0 || refusing < 0) {
        fprintf(stderr, "FAIL: no listening socket on 127.0.0.1\n");
        return 1;
    }
    pthread_t server;
    pthread_create(&server, NULL, Serve, &origin);
    char doc[128], missing[128], never[128], closed[128];
    snprintf(doc, sizeof doc, "http://127.0.0.1:%d/doc.xml", originPort);
    snprintf(missing, sizeof missing, "http://127.0.0.1:%d/missing.xml", originPort);
    snprintf(never, sizeof never, "http://127.0.0.1:%d/never.xml", silentPort);
    snprintf(closed, sizeof closed, "http://127.0.0.1:%d/doc.xml", closedPort);
    char after[256];

    /* before tnlInit: no proxy, no time-outs */
    Fetch(doc, "", "old", after, sizeof after);
    CHECK(strcmp(after, kDocument) == 0, "a fetch before tnlInit replaces the text on 200");

    /* An array and not a pointer to a literal, because mkdtemp writes the final name over the X's. */
    char dir[] = "/tmp/qbeve-test-XXXXXX";
    CHECK(mkdtemp(dir) != NULL, "a temporary folder");
    char ini[256];
    snprintf(ini, sizeof ini, "%s/Tarnlog.ini", dir);
    FILE* f = fopen(ini, "w");
    /* Short time-outs in seconds, so the server that never answers costs the run about one second. */
    fprintf(f, "[EVEApi]\nXMLConnectTO=2\nXMLReceiveTO=1\n");
    fclose(f);

    /* tnlInit with what a caller may pass */
    BSTR path = Alloc(ini), none = Alloc("/nonexistent/Tarnlog.ini"), folder = Alloc(dir);
    /* The unusable paths go first and the real file last, so its time-outs are the ones set when
       the table of cases runs. */
    CHECK(tnlInit(NULL) == 0, "tnlInit of a null string answers 0");
    CHECK(tnlInit(none) == 0, "tnlInit of a missing file answers 0");
    CHECK(tnlInit(folder) == 0, "tnlInit of a folder answers 0");
    CHECK(tnlInit(path) == 0, "tnlInit answers 0");
    CHECK(tnlInit(path) == 0, "a second tnlInit answers 0");
    CHECK(SameText(path, ini), "tnlInit leaves the caller's string as it was");
    Free(path);
    Free(none);
    Free(folder);

    /* tnlSetData returns nothing, so the check is simply that each call comes back. */
    const uint32_t selectors[] = {0, 100, 4096, 7};
    for (size_t i = 0; i < sizeof selectors / sizeof selectors[0]; ++i)
        tnlSetData(selectors[i], 1, 2);

    /* A null in the before column starts the fetch with a null text. Where the text is to be kept,
       expected repeats before. */
    struct {
        const char* what;
        const char* url;
        const char* params;
        const char* before;
        const char* expected;
    } cases[] = {
        {"status 200 replaces the text", doc, "", "old", kDocument},
        {"status 200 fills a null text", doc, NULL, NULL, kDocument},
        {"status 404 keeps the text", missing, "a=1", "old", "old"},
        {"an empty URL keeps the text", "", "", "old", "old"},
        {"a null URL keeps the text", NULL, NULL, "old", "old"},
        {"a closed port keeps the text", closed, "", "old", "old"},
        {"a host that does not resolve keeps the text", "http://tarnfetch-test.invalid/doc.xml", "",
         "old", "old"},
        {"a server that never answers keeps the text", never, "", "old", "old"},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        time_t start = time(NULL);
        Fetch(cases[i].url, cases[i].params, cases[i].before, after, sizeof after);
        CHECK(strcmp(after, cases[i].expected) == 0, cases[i].what);
        /* time counts whole seconds, so the limit is set well above the 2 and 1 seconds of the ini
           file. */
        CHECK(time(NULL) - start < 15, "the fetch ends within the time-outs");
    }
    BSTR u = Alloc(doc);
    CHECK(tnlGetXML(u, NULL, NULL, 0) == 0, "no place for the text: 0 and nothing else");
    Free(u);

    /* The order matters: shutdown wakes the blocked accept, join waits for the thread, and only
       then is the descriptor closed, so its number cannot be reused while Serve still holds it. */
    shutdown(origin, SHUT_RDWR);
    pthread_join(server, NULL);
    close(origin);
    close(silent);
    close(refusing);
    /* The file goes first because rmdir removes only an empty folder. */
    remove(ini);
    rmdir(dir);
    dlclose(lib);
    if (failures == 0) printf("qbEVE from C: all checks hold\n");
    return failures == 0 ? 0 : 1;
}
