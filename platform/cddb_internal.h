#pragma once

// Internals of the CDDB calls that tests and kestra-cli reach.

#include <string>

#include "platform/cddb_http.h"

namespace kestra::platform::akrip {

// The public server asked when neither option 0 nor KESTRA_CDDB_SERVER names one.
inline constexpr const char* kDefaultCddbServer = "gnudb.gnudb.org";
inline constexpr const char* kDefaultCddbCgi = "/~cddb/cddb.cgi";

// Replaces the time limits of the calls that follow, for every thread (tests shorten them).
void SetCddbTimeLimits(const cddb::TimeLimits& limits);

// Why the last failed CDDB call of this thread failed; empty after a call that succeeded.
std::string LastCddbError();

// The address the next call would ask, with `command` as its cmd (words separated by blanks).
std::string CddbUrl(const std::string& command);

}  // namespace kestra::platform::akrip
