// One HTTP(S) request, standing in for the server-side HTTP request object the
// system downloads with: time-outs per phase, named proxy with credentials,
// headers sent as set, asynchronous send with a pollable ready state and a
// bounded wait (libcurl's multi interface underneath; no threads of its own).
#pragma once

#include "platform/RuntimeError.h"
#include "platform/xml/Document.h"

#include <memory>
#include <string>

namespace http {

// Proxy modes of setProxy, numbered as the platform object numbers them.
enum ProxyMode { ProxyDefault = 0, ProxyDirect = 1, ProxyNamed = 2 };

// Ready states: no answer yet (0 fresh, 1 opened or sending), answer arriving
// (2 status and headers, 3 body), 4 complete.
enum ReadyState { Uninitialized = 0, Opened = 1, HeadersReceived = 2, Loading = 3, Done = 4 };

// Every failure raises RuntimeError with a WinHTTP-style number (errnum::Http*):
// a name that does not resolve, a refused connection, a time-out, a proxy that
// fails, a connection dropped mid-answer, or reading the answer of a request
// that has not completed. The request progresses only while the owner calls
// send (synchronous), ReadyState or WaitForResponse; call them from one thread.
class Request {
public:
    Request();
    ~Request();
    Request(Request&&) noexcept;
    Request& operator=(Request&&) noexcept;
    Request(const Request&) = delete;
    Request& operator=(const Request&) = delete;

    // Limits in milliseconds for name resolution, connecting, sending and
    // receiving; 0 is no limit. Send and receive limit the time without
    // progress. Defaults: no limit, 60 s, 30 s, 30 s.
    void SetTimeouts(long resolveMs, long connectMs, long sendMs, long receiveMs);
    // A limit on the whole answer in milliseconds, from the moment the request
    // has gone out until the answer is complete (over redirects too), however
    // steadily it arrives (0: none, the default). A request over it fails with
    // HttpTimeout.
    void SetAnswerLimit(long ms);
    // The largest body accepted, in bytes (0: any, the default). A larger
    // answer fails with HttpInvalidResponse as soon as it is known to be
    // larger (its Content-Length, or the bytes received).
    void SetMaxAnswerSize(long long bytes);

    // Starts a new request (any earlier one of this object is abandoned).
    // Asynchronous: Send returns at once; synchronous: Send returns when complete.
    void Open(const std::string& method, const std::string& url, bool async = true);

    // ProxyNamed sends through server ("host:port"); bypass is a list of host
    // names separated by ";" or ",". The other modes connect directly.
    void SetProxy(int mode, const std::string& server = "", const std::string& bypass = "");
    void SetProxyCredentials(const std::string& user, const std::string& password);

    // Sent exactly as given; a header set again replaces the earlier value.
    // A caller's Content-Length replaces the one the client would compute.
    void SetRequestHeader(const std::string& name, const std::string& value);

    // Whether a redirect is followed (the default): only to the same scheme,
    // host and port, since a request's body or headers may carry a secret; a
    // redirect anywhere else (https to http included) fails the request
    // (HttpRedirectFailed). 307 and 308 repeat the request as it was, 301,
    // 302 and 303 ask for the target by GET without the body. Turned off, a
    // redirect is the answer.
    void SetFollowRedirects(bool follow);

    // Sends body unchanged (also with GET); an empty body with POST is a zero-length body.
    void Send(const std::string& body = std::string());

    int ReadyState();
    // Waits at most seconds for completion; true once complete. Raises the
    // request's failure if it failed.
    bool WaitForResponse(double seconds);
    // Ends the request; afterwards the answer raises HttpOperationCancelled.
    void Abort();

    // Status line of the answer; raise unless the request completed.
    long Status() const;
    std::string StatusText() const;
    // The value of the answer's header of that name (any case); empty when it has none.
    std::string GetResponseHeader(const std::string& name) const;
    // The body as received, and as a parsed document (empty, with its parse
    // error, when the body is not well-formed XML).
    const std::string& ResponseText() const;
    const xml::Document& ResponseXML() const;
    // The body handed over to the caller without a copy; the answer's text
    // and document are empty afterwards.
    std::string TakeResponseText();
    // The parsed document handed over to the caller; a later ResponseXML()
    // parses the body again.
    xml::Document TakeResponseXML();

    struct State;

private:
    std::unique_ptr<State> s_;
};

} // namespace http
