/*
 * Serves the HTTP requests of the sandbox. One handler takes every GET and POST: control requests
 * are split off first, the others are logged, matched against the fault rules and then answered by
 * a fault, by the login or ESI routes, or by BuildAnswer from files below the root. Bind must
 * succeed before Run, which blocks until Stop is called from elsewhere. A request sitting in a
 * fault delay waits on the condition variable that Stop signals, so shutting down does not have to
 * wait for it.
 */
#include "SandboxServer.h"

#include "ApiDocument.h"
#include "FormFields.h"
#include "KeyList.h"
#include "PriceDocument.h"
#include "ServerTime.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <set>
#include <sstream>
#include <vector>

namespace {

// How a stored file may be specialised by the fields of the request.
enum class Selector { Public, Key, KeyAndCharacter, KeyAndAccount };

// One row of the table that maps a request path to its stored file. The selector decides which
// request fields may refine the file name and, unless it is Public, that a valid key pair is
// required.
struct Endpoint {
    const char* path;
    const char* file; // below the root, without ".xml"
    Selector selector;
    const char* pagingId; // id attribute of the paged rowset, or nullptr
};

// Every endpoint of the game API that the system asks for.
constexpr Endpoint kEndpoints[] = {
    {"/account/Characters.xml.aspx", "account/Characters", Selector::Key, nullptr},
    {"/account/AccountStatus.xml.aspx", "account/AccountStatus", Selector::Key, nullptr},
    {"/char/AccountBalance.xml.aspx", "char/AccountBalance", Selector::KeyAndCharacter, nullptr},
    {"/corp/AccountBalance.xml.aspx", "corp/AccountBalance", Selector::Key, nullptr},
    {"/char/WalletJournal.xml.aspx", "char/WalletJournal", Selector::KeyAndCharacter, "refID"},
    {"/corp/WalletJournal.xml.aspx", "corp/WalletJournal", Selector::KeyAndAccount, "refID"},
    {"/char/WalletTransactions.xml.aspx", "char/WalletTransactions", Selector::KeyAndCharacter,
     "transactionID"},
    {"/corp/WalletTransactions.xml.aspx", "corp/WalletTransactions", Selector::KeyAndAccount,
     "transactionID"},
    {"/eve/RefTypes.xml.aspx", "eve/RefTypes", Selector::Public, nullptr},
    {"/corp/MemberTracking.xml.aspx", "corp/MemberTracking", Selector::Key, nullptr},
    {"/char/MarketOrders.xml.aspx", "char/MarketOrders", Selector::KeyAndCharacter, nullptr},
    {"/corp/MarketOrders.xml.aspx", "corp/MarketOrders", Selector::Key, nullptr},
    {"/eve/ConquerableStationList.xml.aspx", "eve/ConquerableStationList", Selector::Public,
     nullptr},
    {"/char/AssetList.xml.aspx", "char/AssetList", Selector::KeyAndCharacter, nullptr},
    {"/corp/AssetList.xml.aspx", "corp/AssetList", Selector::Key, nullptr},
};

// The two XML price paths stay out of the table above: they need no key, read from prices/ and
// filter by a list of item types.
constexpr const char* kMarketStatPath = "/api/marketstat";
constexpr const char* kItemPricesPath = "/api/item_prices.xml";

// An exact, case-sensitive comparison with the whole path. The pointer refers to the constant
// table, so it stays valid; nullptr means that the path is not a game endpoint.
const Endpoint* FindEndpoint(const std::string& path) {
    for (const Endpoint& e : kEndpoints)
        if (path == e.path) return &e;
    return nullptr;
}

// Keeps "no such file" (nullopt) apart from "file with no content" (an empty string):
// CandidateFiles' next name is tried only for the former.
std::optional<std::string> ReadFile(const std::filesystem::path& file) {
    std::error_code ec;
    // The error_code form does not throw for a missing path, and a directory of that name is
    // refused too.
    if (!std::filesystem::is_regular_file(file, ec)) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The candidate file names, most specific first. Only plain decimal ids go
// into a name, so no request field can reach outside the root.
std::vector<std::string> CandidateFiles(const Endpoint& e, const FormFields& fields) {
    std::string keyID = fields.Get("keyID");
    std::string second, secondTag;
    if (e.selector == Selector::KeyAndCharacter) {
        second = fields.Get("characterID");
        secondTag = "char";
    } else if (e.selector == Selector::KeyAndAccount) {
        // The default applies only when the field is absent. A field that is present but no
        // decimal id makes other false below, and the account-specific names are left out.
        second = fields.Has("accountKey") ? fields.Get("accountKey") : "1000";
        secondTag = "acct";
    }
    std::string base = e.file;
    std::vector<std::string> names;
    bool key = e.selector != Selector::Public && IsDecimalId(keyID);
    bool other = !secondTag.empty() && IsDecimalId(second);
    // Example for corp/WalletJournal with keyID 12 and accountKey 1001:
    // WalletJournal.key12.acct1001.xml, WalletJournal.acct1001.xml, WalletJournal.key12.xml,
    // WalletJournal.xml. The order of the push_backs is the priority, because BuildAnswer takes
    // the first file that exists.
    if (key && other) names.push_back(base + ".key" + keyID + "." + secondTag + second + ".xml");
    if (other) names.push_back(base + "." + secondTag + second + ".xml");
    if (key) names.push_back(base + ".key" + keyID + ".xml");
    names.push_back(base + ".xml");
    return names;
}

std::string HtmlPage(int status, const std::string& title, const std::string& text) {
    // Not well-formed XML on purpose (<br>, &nbsp;): a client must not take it
    // for a document.
    return "<!DOCTYPE html>\n<html><head><title>" + std::to_string(status) + " " + title +
           "</title></head>\n<body><h1>" + title + "</h1><p>" + text +
           "<br>&nbsp;</p></body></html>\n";
}

// Closes the connection the request came in on before any answer is written.
// cpp-httplib does not hand out the socket, so it is found among the open
// descriptors by its two end points; shutdown() keeps the descriptor itself
// valid until the server closes it.
void DropConnection(const httplib::Request& req) {
    // Linux lists the open descriptors of the process here, one entry per number.
    DIR* dir = opendir("/proc/self/fd");
    if (!dir) return;
    while (dirent* entry = readdir(dir)) {
        char* end = nullptr;
        long fd = std::strtol(entry->d_name, &end, 10);
        // "." and ".." are no numbers and stop strtol early. The descriptor opened for this
        // listing is in the list as well and is passed over.
        if (*end != '\0' || fd < 0 || fd == dirfd(dir)) continue;
        sockaddr_in local{}, peer{};
        socklen_t localLen = sizeof local, peerLen = sizeof peer;
        // getsockname fails for descriptors that are no sockets, and getpeername for the listening
        // socket, which has no peer. What remains are connected sockets, narrowed to IPv4.
        if (getsockname(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&local), &localLen) !=
                0 ||
            getpeername(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&peer), &peerLen) != 0 ||
            local.sin_family != AF_INET || peer.sin_family != AF_INET)
            continue;
        char peerAddr[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &peer.sin_addr, peerAddr, sizeof peerAddr);
        // Ports in a sockaddr are in network byte order, hence ntohs. The peer's address and port
        // tell this connection from the others that share the local port. A negative local_port
        // counts as unknown and is not compared.
        if (ntohs(peer.sin_port) == req.remote_port && req.remote_addr == peerAddr &&
            (req.local_port < 0 || ntohs(local.sin_port) == req.local_port)) {
            // Shuts both directions, so the client sees the connection end and whatever the server
            // still writes to it does not arrive.
            shutdown(static_cast<int>(fd), SHUT_RDWR);
            closedir(dir);
            return;
        }
    }
    closedir(dir);
    std::cerr << "eveapi-sandbox: could not find the connection to drop for " << req.path << '\n';
}

// The words that go with a status on the HTML pages. A code outside the list, such as 418, is
// shown as "Error".
const char* StatusTitle(int status) {
    switch (status) {
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    case 504:
        return "Gateway Timeout";
    default:
        return "Error";
    }
}

// Handles both ways of asking for several types: typeid=34&typeid=35 arrives as two values,
// type_ids=34,35 as one value with commas. The set drops repeats, and pieces that are no decimal
// ids are skipped: "34, 35,x,34" gives 34 and 35.
std::set<std::string> RequestedIds(const std::vector<std::string>& values) {
    std::set<std::string> ids;
    for (const std::string& value : values) {
        std::istringstream list(value);
        for (std::string id; std::getline(list, id, ',');) {
            // For a piece of nothing but spaces find_first_not_of gives npos and the whole piece
            // is erased; on the next line npos + 1 wraps to 0, which is valid for an empty string.
            id.erase(0, id.find_first_not_of(' '));
            id.erase(id.find_last_not_of(' ') + 1);
            if (IsDecimalId(id)) ids.insert(id);
        }
    }
    return ids;
}

} // namespace

// Members are built in the order the class declares them, not in the order written here. options_,
// started_ and sso_ must stay declared ahead of the members that take them as arguments. The
// initialisers read options_ because the parameter has been moved from.
SandboxServer::SandboxServer(SandboxOptions options)
    : options_(std::move(options)), started_(std::time(nullptr)), log_(options_.requestLog),
      jsonPrices_(options_.root, options_.cacheSeconds), sso_(options_.root),
      esi_(options_.root, options_.cacheSeconds, started_, sso_) {
    // Captures this, so the object has to stay at its address as long as http_ can call the
    // handler.
    auto handler = [this](const httplib::Request& req, httplib::Response& res) {
        Handle(req, res);
    };
    http_.Get(".*", handler);
    http_.Post(".*", handler);
    // a port another server listens on is refused, not shared with it
    http_.set_socket_options([](socket_t sock) {
        // This callback replaces the socket options httplib would set by itself. SO_REUSEADDR lets
        // a restarted sandbox bind its old port while earlier connections are still in TIME_WAIT.
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    });
}

int SandboxServer::Bind(std::string& problem) {
    // Cleared so that the message below reflects this bind and not an earlier failed call.
    errno = 0;
    // bind_to_any_port returns the port it picked, bind_to_port only whether it worked; both are
    // brought to "the port, or -1".
    const int port = options_.port == 0
                         ? http_.bind_to_any_port("127.0.0.1")
                         : (http_.bind_to_port("127.0.0.1", options_.port) ? options_.port : -1);
    if (port <= 0)
        problem = errno == EADDRINUSE ? "the port is in use by another program"
                  : errno != 0        ? std::strerror(errno)
                                      : "the address cannot be bound";
    return port;
}

bool SandboxServer::Run() {
    // Blocks the calling thread. The socket must already have been bound by Bind.
    return http_.listen_after_bind();
}

void SandboxServer::Stop() {
    {
        // The flag changes under the mutex; otherwise a Delay that has just tested it and is about
        // to sleep could miss the signal. It is not reset, so later delays end at once.
        std::lock_guard lock(stopMutex_);
        stopping_ = true;
    }
    // Wakes every request in a delay, not just one, since several can be waiting on their own
    // handler threads.
    stopSignal_.notify_all();
    http_.stop();
}

bool SandboxServer::Delay(long ms) {
    std::unique_lock lock(stopMutex_);
    // wait_for returns the value of the predicate, so the negation gives true when the full time
    // has passed and false when stopping_ was set. The predicate also covers spurious wakeups. The
    // mutex is released during the wait, so delays of different requests run side by side.
    return !stopSignal_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping_; });
}

void SandboxServer::HandleControl(const httplib::Request& req, httplib::Response& res) {
    // The login service's control paths share the /_sandbox/ prefix and are handed on before the
    // server's own are tested.
    if (SsoRoutes::OwnsControl(req.path)) {
        sso_.Control(req, res);
        return;
    }
    if (req.method == "POST" && req.path == "/_sandbox/faults") {
        std::string error;
        // The body holds rules in the form of faults.txt. When they are refused, the reason goes
        // back with status 400.
        if (faults_.SetControlRules(req.body, error)) {
            res.set_content("ok\n", "text/plain");
        } else {
            res.status = 400;
            res.set_content(error + "\n", "text/plain");
        }
        return;
    }
    res.status = 404;
    res.set_content("unknown control request\n", "text/plain");
}

void SandboxServer::Handle(const httplib::Request& req, httplib::Response& res) {
    // Comes before the log and the faults. A rule for "*" therefore cannot block the control
    // request that is meant to clear it.
    if (req.path.rfind("/_sandbox/", 0) == 0) {
        HandleControl(req, res);
        return;
    }
    // Written before any fault is played, so delayed and dropped requests are in the log too.
    log_.Write(req.method, req.target, req.body);

    // Read again for each request, so edits take effect without a restart; a missing file counts
    // as one without rules.
    std::string faultsText = ReadFile(options_.root / "faults.txt").value_or("");
    FaultRules::Decision fault = faults_.Decide(req.path, faultsText);
    // The delay comes ahead of the other fault, so "delay" and "status" can act on the same
    // request. If the sandbox stops meanwhile, the connection is cut instead of answered.
    if (fault.delayMs > 0 && !Delay(fault.delayMs)) {
        DropConnection(req);
        return;
    }

    // Starts as status 200 with an XML content type; the cases below change only what differs from
    // that.
    Answer answer;
    switch (fault.kind) {
    case FaultRules::Kind::Drop:
        DropConnection(req);
        return;
    case FaultRules::Kind::Status:
        answer.status = fault.status;
        answer.body = HtmlPage(fault.status, StatusTitle(fault.status),
                               "The sandbox was told to answer this way.");
        answer.contentType = "text/html";
        break;
    case FaultRules::Kind::Empty:
        answer.body.clear();
        break;
    // Writes the response itself and returns, so the common ending below is passed by.
    case FaultRules::Kind::Redirect:
        res.status = fault.status;
        res.set_header("Location", fault.location);
        res.set_content(HtmlPage(fault.status, StatusTitle(fault.status), "Moved."), "text/html");
        return;
    case FaultRules::Kind::Html:
        answer.body = HtmlPage(200, "Service Unavailable",
                               "The service is temporarily unable to answer your request.");
        answer.contentType = "text/html";
        break;
    case FaultRules::Kind::Xhtml:
        answer.body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>Down for "
                      "maintenance</title></head><body><p>The API is down for maintenance."
                      "</p></body></html>";
        answer.contentType = "application/xhtml+xml";
        break;
    case FaultRules::Kind::ApiError:
        // Here fault.status carries the game's error code for the document, not an HTTP status;
        // the answer itself keeps status 200.
        answer.body = ApiDocument::Error(fault.status, "The sandbox was told to answer this way.")
                          .Text(options_.cacheSeconds);
        answer.contentType = "text/xml";
        break;
    // Both "no fault" and Truncate come here, since a truncated answer needs the real one first.
    default:
        if (SsoRoutes::Owns(req.path)) {
            SsoRoutes::Reply reply = sso_.Answer(req);
            // Only a successful answer is cut; errors and redirects stay whole. The integer
            // division turns a body of 101 bytes into 50.
            if (fault.kind == FaultRules::Kind::Truncate && reply.status == 200)
                reply.body.resize(reply.body.size() / 2);
            res.status = reply.status;
            for (const auto& [name, value] : reply.headers)
                res.set_header(name, value);
            res.set_content(reply.body, reply.contentType);
            return;
        }
        if (EsiRoutes::Claims(req.path)) {
            esi_.Answer(req, res);
            if (fault.kind == FaultRules::Kind::Truncate && res.status == 200)
                res.body.resize(res.body.size() / 2);
            return;
        }
        // a cut-off answer is one with a body: no 304 to an If-None-Match then
        answer = BuildAnswer(req, fault.kind != FaultRules::Kind::Truncate);
        if (fault.kind == FaultRules::Kind::Truncate && answer.status == 200)
            answer.body.resize(answer.body.size() / 2);
        break;
    }
    res.status = answer.status;
    for (const auto& [name, value] : answer.headers)
        res.set_header(name, value);
    // A 304 has no body by definition, so neither content nor content type is set.
    if (answer.status != 304) res.set_content(answer.body, answer.contentType);
    // Genuine ESI answers returned above, so this line serves the ESI paths that a fault answered.
    if (EsiRoutes::Claims(req.path)) esi_.LimitHeaders(res);
}

// Tries the sources in turn: JSON prices, XML prices, then the table of game endpoints. Whatever
// matches none of them, or has no stored file, gets the 404 page.
SandboxServer::Answer SandboxServer::BuildAnswer(const httplib::Request& req,
                                                 bool conditional) const {
    FormFields fields;
    // Fields may come in the body of a POST, in the query, or in both; they are gathered in one
    // FormFields, so the code below need not care about the method.
    if (req.method == "POST") fields.Add(req.body);
    if (size_t query = req.target.find('?'); query != std::string::npos)
        fields.Add(req.target.substr(query + 1));

    Answer notFound{404, HtmlPage(404, "Not Found", "No such document."), "text/html"};
    // The answer files are chosen from the table below, never from the
    // request path, so ".." or an absolute path in a request cannot reach
    // any other file.
    if (req.path.find("..") != std::string::npos) return notFound;

    // An empty optional means that the path is not a JSON price route and the search goes on. With
    // conditional false the client's If-None-Match is withheld, which keeps a 304 out of the way
    // of Truncate.
    if (std::optional<JsonPriceRoutes::Answer> json = jsonPrices_.Handle(
            req.path, req.params, conditional ? req.get_header_value("If-None-Match") : ""))
        return {json->status, std::move(json->body), json->contentType, std::move(json->headers)};

    if (req.path == kMarketStatPath || req.path == kItemPricesPath) {
        bool marketStat = req.path == kMarketStatPath;
        // The shared_ptr keeps the parsed file alive until this request is done, even if the cache
        // lets go of it meanwhile. The lambda expands time tokens against started_, as for the
        // game files.
        std::shared_ptr<const PriceFileCache::File> file = priceFiles_.Get(
            options_.root / "prices" / (marketStat ? "marketstat.xml" : "item_prices.xml"),
            marketStat ? "type" : "price", [this](const std::string& stored) {
                return ServerTime::ExpandTokens(stored, started_);
            });
        if (!file) return notFound;
        std::set<std::string> ids = RequestedIds(fields.All(marketStat ? "typeid" : "type_ids"));
        // When Select yields no value, the text of the whole file is served instead.
        return {200, file->document->Select(ids).value_or(file->text)};
    }

    const Endpoint* endpoint = FindEndpoint(req.path);
    if (!endpoint) return notFound;

    // The pair is checked before any answer file is looked for, so a bad key gives error 203 even
    // where no file exists. The game reports this inside the document, hence status 200.
    if (endpoint->selector != Selector::Public &&
        !KeyList::Read(options_.root / "keys.txt")
             .IsValid(fields.Get("keyID"), fields.Get("vCode")))
        return {200,
                ApiDocument::Error(203, "Authentication failure.").Text(options_.cacheSeconds)};

    // The first name that exists wins; an existing file is served even if it is empty or
    // malformed, without falling back to a less specific one.
    for (const std::string& name : CandidateFiles(*endpoint, fields)) {
        std::optional<std::string> stored = ReadFile(options_.root / name);
        if (!stored) continue;
        std::string text = ServerTime::ExpandTokens(*stored, started_);
        std::optional<ApiDocument> doc = ApiDocument::FromStored(text);
        // Text that FromStored does not accept goes out as stored, apart from the expanded tokens:
        // no wrapping, no paging.
        if (!doc) return {200, text};
        // Set only for the wallet journal and transactions. Paging has to come before Text, which
        // writes out the rows that are left.
        if (endpoint->pagingId)
            doc->ApplyPaging(endpoint->pagingId, fields.Get("rowCount"), fields.Get("fromID"));
        return {200, doc->Text(options_.cacheSeconds)};
    }
    return notFound;
}
