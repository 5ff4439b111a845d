#pragma once
// The installation's two secrets for the local API service, kept in instance.key in
// the application data directory. Never logged, shown or sent anywhere but into the
// service's environment.

#include <string>

#include "framework/app/app_handle.hpp"
#include "framework/base/result.hpp"
#include "src/backend/instance_key_text.hpp"

namespace zelv {

// The stored pair when both of the file's first two lines, trimmed, are at least 32
// bytes long; otherwise (no file at all, or lines too short) a new pair, written in
// place of the file. A file that is there but cannot be read is a failure, and nothing
// is written.
fw::Result<InstanceSecrets> load_instance_secrets(const fw::AppHandle& app);

// 64 lower-case hexadecimal digits: two random version-4 UUIDs without hyphens. The
// failure text is the random source's.
fw::Result<std::string> generate_instance_secret();

}  // namespace zelv
