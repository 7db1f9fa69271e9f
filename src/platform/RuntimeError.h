// The run-time error that the platform layers raise where the Windows pieces
// would: a number, the source that raised it and a description.
#pragma once

#include <cstdint>
#include <exception>
#include <stdexcept>
#include <string>

class RuntimeError : public std::runtime_error {
public:
    RuntimeError(long number, std::string source, std::string description)
        : std::runtime_error(description), number_(number), source_(std::move(source)),
          description_(std::move(description)) {}

    long Number() const { return number_; }
    const std::string& Source() const { return source_; }
    const std::string& Description() const { return description_; }

    // Any other exception as a run-time error (number 440, the automation error).
    static RuntimeError From(const std::exception& e, const std::string& source = "Tarnfetch");

private:
    long number_;
    std::string source_;
    std::string description_;
};

// Stable error numbers used across the system.
namespace errnum {
// VB conversion errors
constexpr long SubscriptOutOfRange = 9;
constexpr long Overflow = 6;
constexpr long TypeMismatch = 13;
constexpr long InvalidProcedureCall = 5;
constexpr long InvalidUseOfNull = 94;
constexpr long ObjectRequired = 424;
constexpr long DuplicateKey = 457;
constexpr long FileNotFound = 53;
constexpr long PathNotFound = 76;
constexpr long PermissionDenied = 70;
constexpr long AutomationError = 440;
// ADO / database
constexpr long DbSqlError = -2147217900;         // syntax error or access violation
constexpr long DbNumericOverflow = -2147217833;  // numeric value out of range
constexpr long DbCannotOpen = -2147467259;       // unspecified error opening the data source
constexpr long DbProviderNotFound = -2146824582; // provider cannot be found
constexpr long DbConnectionClosed = -2146824584; // operation not allowed when the object is closed
constexpr long DbBofEof = -2146825267;           // either BOF or EOF is true
constexpr long DbItemNotFound = -2146825023;     // item not found in the collection
constexpr long DbConstraint = -2147217873;       // integrity constraint violation
constexpr long DbBusy = -2147217871;             // time-out expired (database locked)
constexpr long DbTypeMismatch = -2147217913;     // data type mismatch in criteria expression
constexpr long DbDiskFull = -2147024784;         // the disk (or the database's size limit) is full
constexpr long DbIOError = -2147023779;          // the file could not be read or written
constexpr long DbReadOnly = -2147024877;         // the database cannot be written
constexpr long DbConnectionLost = -2147024663;   // the database server's connection is gone
constexpr long DbSerialization = -2147168231;    // the server aborted the transaction: retry it
// WinHTTP-style transport numbers
constexpr long HttpTimeout = -2147012894;            // ERROR_WINHTTP_TIMEOUT 12002
constexpr long HttpNameNotResolved = -2147012889;    // ERROR_WINHTTP_NAME_NOT_RESOLVED 12007
constexpr long HttpCannotConnect = -2147012867;      // ERROR_WINHTTP_CANNOT_CONNECT 12029
constexpr long HttpConnectionError = -2147012866;    // ERROR_WINHTTP_CONNECTION_ERROR 12030
constexpr long HttpInvalidResponse = -2147012744;    // ERROR_WINHTTP_INVALID_SERVER_RESPONSE 12152
constexpr long HttpOperationCancelled = -2147012879; // ERROR_WINHTTP_OPERATION_CANCELLED 12017
constexpr long HttpIncorrectState = -2147012877;     // ERROR_WINHTTP_INCORRECT_HANDLE_STATE 12019
constexpr long HttpUnrecognizedScheme = -2147012890; // ERROR_WINHTTP_UNRECOGNIZED_SCHEME 12006
constexpr long HttpSecureFailure = -2147012721;      // ERROR_WINHTTP_SECURE_FAILURE 12175
constexpr long HttpProxyFailure = -2147012868;   // cannot connect through the proxy (12028 family)
constexpr long HttpNotReady = -2147483638;       // E_PENDING: data not yet available
constexpr long HttpInvalidUrl = -2147012891;     // ERROR_WINHTTP_INVALID_URL 12005
constexpr long HttpInternalError = -2147012892;  // ERROR_WINHTTP_INTERNAL_ERROR 12004
constexpr long HttpRedirectFailed = -2147012740; // ERROR_WINHTTP_REDIRECT_FAILED 12156
// XML document
constexpr long XmlXPathError = -2147467259; // E_FAIL, as the DOM reports a bad XPath expression
// Digest
constexpr long CryptoFailure = -2146893792; // NTE_FAIL: the digest could not be computed
} // namespace errnum
