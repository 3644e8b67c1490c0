// A value or an error, the return type of everything in the runtime that can
// fail. The runtime never throws across its boundary. It is the web library's
// type, so that a parser's failure passes through the runtime as it is.
#pragma once

#include <murvo/web/result.h>

namespace murvo::runtime {

using web::Error;
using web::Result;
using web::Status;

} // namespace murvo::runtime
