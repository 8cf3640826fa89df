#pragma once
// Fetching one address into one file: what a finished download leaves is the whole body of a
// 2xx answer under the final name, never a partial file or an error page.

#include <string>
#include <string_view>

namespace quivero {

// GET of `url` (http/https only, redirects followed, certificates checked) written to the
// native (UTF-8) path `native_file`, whose folder must exist. The body is written as it
// arrives into a temporary file beside the target (memory stays small whatever the size),
// which replaces the final name only when the answer was a 2xx and the body was written
// whole; on any failure the temporary file is removed and an earlier file under the final
// name is left as it was. True on success. Any thread.
bool download_to_file(std::string_view url, const std::string& native_file);

}  // namespace quivero
