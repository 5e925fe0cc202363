#pragma once

#include <cstdint>
#include <string>

// The wait that Value, the text of an answer's Retry-After header, asks for,
// in whole seconds from Now (seconds since 1970, UTC), capped at
// MaxRetryAfterSeconds: delta-seconds (decimal digits only) as they stand, an
// HTTP-date from 1970 on (the IMF-fixdate "Sun, 06 Nov 1994 08:49:37 GMT", or the obsolete
// RFC 850 and asctime forms) as the seconds until it, 0 for a date that has
// passed. Gives -1 for any other text, which asks for no wait. Spaces and
// tabs around the value are passed over. Raises only when memory runs out.
std::int32_t RetryAfterSeconds(const std::string& Value, std::int64_t Now);
