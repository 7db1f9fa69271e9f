// The database provider as automation objects: a connection ("ADODB.Connection")
// with its recordsets, fields and field values, all reached through IDispatch,
// so that a caller of a companion library queries the database it was handed.
#pragma once

#include "platform/Database.h"
#include "platform/com/ComPtr.h"
#include "platform/com/Ole.h"

#include <string>

namespace com::ado {

// The connection interface (_Connection) of these objects; a dispatch interface.
extern const IID IID_Connection;

// A new, closed connection object.
ComPtr<IDispatch> CreateConnection();

// The provider connection behind an object of CreateConnection; null for any
// other object.
db::Connection* ConnectionOf(IUnknown* object);

// Sets the connection string of an object of CreateConnection and opens it;
// raises the provider's RuntimeError when it does not open.
void Open(IUnknown* object, const std::string& connectionString);

// ADO's object states.
inline constexpr int32_t kStateClosed = 0, kStateOpen = 1;

} // namespace com::ado
